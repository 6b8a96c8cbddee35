#pragma once
// The Linux layer for what the workstation program took from its operating
// system: where its own files live, a private temporary folder, the 8-bit
// text encoding of names in records and files, and the start of helper
// programs.
//
// Thread contract: applicationFolder()/privateTempFolder()/localCodec() may be
// called from any thread; setApplicationFolder() is meant for start-up and
// tests, before other threads read the folder.

#include <QByteArray>
#include <QString>
#include <QStringList>

class QTextCodec;

namespace platform {

// The folder of the executable, where `oem.dat`, `resolution.cfg`,
// `manual.pdf`, `videos/`, `tools/` and `mapviewer/` are looked up.
QString applicationFolder();
// Points applicationFolder() elsewhere (tests); an empty path restores it.
void setApplicationFolder(const QString &folder);
// applicationFolder() + "/" + name.
QString applicationFile(const QString &name);

// One folder per process, mode 0700, created exclusively under the system
// temporary folder on first use and removed when the process exits. Files that
// live under a fixed name in "the temporary folder" go here, so no other user
// can plant or redirect them. Returns "" only if no folder could be created.
QString privateTempFolder();
// privateTempFolder() + "/" + name.
QString privateTempFile(const QString &name);
// Makes the private temporary folder again, as privateTempFolder() made it
// (mode 0700, naming its owner), where another program of the user removed
// it; a folder still there is kept when it is our own private folder. False
// with `error` set when the name is taken by anything else or the folder
// cannot be made. Any thread.
bool restorePrivateTempFolder(QString *error);
// Leaves this process's private temporary folder in place at exit: it holds
// data that could not be saved anywhere else. The next start finds it among
// stalePrivateTempFolders().
void keepPrivateTempFolder();
// While held (a count: every hold has its release), the private temporary
// folder is left in place at exit too: it holds a recording that has not been
// saved yet. Any thread.
void holdPrivateTempFolder();
void releasePrivateTempFolder();
// Private temporary folders of this user left by earlier runs whose process
// has ended (killed, crashed, or kept on purpose). Each folder names its
// owning process (process id and start time) in a file "owner"; a folder
// whose owner is still running, or that names no owner, is never listed.
QStringList stalePrivateTempFolders();
// A folder of the same kind in `parent` (made when missing): "verdanta-XXXXXX",
// mode 0700, naming this process as its owner, for data that must outlive
// the run where the temporary folder has no room. Nothing removes it at
// exit; once this process has ended, staleOwnedFolders(parent) lists it.
// "" with `error` set when it cannot be made (nothing is left behind).
// Any thread.
QString makeOwnedFolder(const QString &parent, QString *error);
// The folders of that kind in `parent` whose owning process has ended
// (never this process's private temporary folder, never one reached
// through a link).
QStringList staleOwnedFolders(const QString &parent);

// Names in records and files are Windows-1252 on every platform, so that a
// 20-byte name field holds 20 characters and files stay byte-identical to
// those written on other workstations.
QTextCodec *localCodec();
QByteArray toLocal8(const QString &text);
QString fromLocal8(const char *data, int maxBytes);
// Writes text into a fixed field of `size` bytes: cut at the field (the last
// byte kept for the terminating zero when `terminated`), the rest zero-filled.
void toFixedField(const QString &text, char *field, int size, bool terminated = true);

// Creates `path` as a new file that only its owner may read and write from
// its first byte (mode 0600, whatever the umask), holding `data`. The file
// appears under its name only whole (written to a hidden temporary beside it,
// then renamed without replacing), so a kill never leaves an empty or short
// one. A file, or a link, already in its place is left alone and refused.
// False when the file was not created whole.
bool writeNewPrivateFile(const QString &path, const QByteArray &data);
// For a store another writer fills (QSettings): makes sure `path` exists and
// is private to its owner before that writer's first byte, creating it empty
// with mode 0600 (and its folder with 0700) when missing, and narrowing an
// existing file to 0600. Writers that replace the file keep the mode of the
// one they replace. False when it could not be done.
bool ensurePrivateFile(const QString &path);

// Resolves a helper program named the workstation way ("tools\\flash.exe")
// against the application folder: backslashes become slashes, ".exe" is
// dropped. The result may not exist; callers check before starting it.
QString resolveHelperProgram(const QString &relativePath);
// A helper's exit status as the workstation read it: 244..255 are -12..-1.
int signedExitStatus(int status);

} // namespace platform
