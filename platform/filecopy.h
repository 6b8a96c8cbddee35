#pragma once
// Putting a file into a folder of the user's without ever leaving a partial
// file there under a name the user sees: the bytes go into a hidden name in
// the target's folder (".<name>.verdanta-part"), are flushed to the disk and
// renamed over the target in one step. While the copy runs, the hidden name
// is noted in the private temporary folder, so that the next start finds and
// removes what a killed run left (removeLeftPartFiles()).
//
// Thread contract: every function may run in any thread; the note of copies
// in progress is guarded by a lock of its own.

#include <QString>
#include <QStringList>

class QFileDevice;
class QSaveFile;

#include <functional>

namespace platform {

// The hidden name a copy to `target` is written under.
QString partFileFor(const QString &target);

// Copies the first `bytes` bytes of `source` (all of it when negative) to
// `target` through partFileFor(target); an existing target is replaced only
// by the complete copy. False with `error` set when it could not be done
// (the hidden file is removed again), saying which side failed: the source's
// read ("the source could not be read: <why>", or where it ended early) or
// the target's write (systemErrorText). `report` gets 0..100.
bool copyIntoPlace(const QString &source, const QString &target, qint64 bytes, QString *error,
                   const std::function<void(int)> &report = nullptr);
// The same from an open descriptor, read from its start without moving its
// offset: a file that has lost its name (removed or moved by another
// program) while it is held open.
bool copyIntoPlace(int sourceFd, const QString &target, qint64 bytes, QString *error,
                   const std::function<void(int)> &report = nullptr);

// Ends a QSaveFile's writing: flushes it, and only when every byte reached
// the disk replaces the target with it; else removes the temporary file and
// leaves the target as it was. QSaveFile::commit() alone renames a file
// whose last buffered bytes failed to reach a full disk (the write error of
// its closing flush is not kept), so a small file would replace the old one
// empty. False with `error` (when given) set to the reason.
bool commitWhole(QSaveFile &file, QString *error = nullptr);

// The system's reason a write to `file` failed, `savedErrno` taken right
// after the failing call (set errno to 0 before it). QFileDevice keeps no
// text when a write stopped part-way, as one does on a full disk, and then
// says "Unknown error"; errno still says why. Without either, a full disk
// under `file` is named as such.
QString writeErrorText(const QFileDevice &file, int savedErrno);

// The words for a failure `savedErrno` of a file at `path`: a full file
// system is "no room on <its mount point>", which says where room is
// missing; anything else is the system's text.
QString systemErrorText(int savedErrno, const QString &path);

// Notes a hidden file being written (and forgets it when done), for files
// another writer fills (a video remuxed into place).
void notePartFile(const QString &part);
void forgetPartFile(const QString &part);

// Removes the hidden files that copies of ended runs were writing when they
// ended (named in their private temporary folders). Returns those removed.
QStringList removeLeftPartFiles();

} // namespace platform
