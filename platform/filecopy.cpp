/*
 * Copies a file under a hidden part name beside its target and renames it once it is whole, so the
 * target's name does not show a half-written copy. While a copy runs, its part name stands in a
 * note in the private temp folder; removeLeftPartFiles() reads the notes in stale folders and
 * deletes the parts an ended run left there. Both copyIntoPlace() forms differ only in how they
 * read and share copyInto() for the rest. The remaining functions finish a QSaveFile and turn
 * failures into texts.
 */
#include "filecopy.h"

#include "platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QStorageInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

const char kPartsFile[] = "parts";
const char kPartSuffix[] = ".verdanta-part";
// Guards g_parts and the note together; rewriteNote() takes no lock itself and relies on its
// callers holding this one.
QMutex g_partsMutex;

// The note is rewritten whole: a handful of lines at most.
void rewriteNote(const QStringList &parts)
{
    const QString note = privateTempFile(QLatin1String(kPartsFile));
    if (note.isEmpty())
        return;
    if (parts.isEmpty()) {
        QFile::remove(note);
        return;
    }
    QFile f(note);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(parts.join(QLatin1Char('\n')).toUtf8() + '\n');
        f.flush();
        ::fdatasync(f.handle());
    }
}

QStringList readNote(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList parts;
    // The note ends in a newline, so "a\nb\n" splits into "a", "b" and an empty piece, which is
    // dropped.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.isEmpty())
            parts << QString::fromUtf8(line);
    return parts;
}

QStringList g_parts;

} // namespace

// For /data/a.bin this gives /data/.a.bin.verdanta-part. Staying in the target's folder lets the
// final rename work without copying across file systems.
QString partFileFor(const QString &target)
{
    const QFileInfo info(target);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1String(kPartSuffix);
}

void notePartFile(const QString &part)
{
    QMutexLocker lock(&g_partsMutex);
    if (!g_parts.contains(part))
        g_parts << part;
    rewriteNote(g_parts);
}

void forgetPartFile(const QString &part)
{
    QMutexLocker lock(&g_partsMutex);
    g_parts.removeAll(part);
    rewriteNote(g_parts);
}

namespace {
// Reads up to `size` bytes at `offset` into `into`: the count, 0 at the end,
// -1 on an error.
using ReadAt = std::function<qint64(char *into, qint64 size, qint64 offset)>;

// Needs a non-null `error`; `report` may be empty. With a size of 0 the loop is skipped and an
// empty target is put in place without a report.
bool copyInto(const ReadAt &readAt, qint64 size, const QString &target, QString *error,
              const std::function<void(int)> &report)
{
    const QString part = partFileFor(target);
    // Noted before the file exists, so that a crash at any later point leaves a part the note
    // knows.
    notePartFile(part);
    // NewOnly refuses an existing file, so a part left by an earlier copy to this target has to go
    // first.
    QFile::remove(part);
    // Unbuffered, so that each write's errno is the one the system gave it
    // (QFile says nothing of a write the disk took only part of).
    QFile out(part);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        *error = out.error() == QFileDevice::OpenError && errno ? systemErrorText(errno, part) : out.errorString();
        forgetPartFile(part);
        return false;
    }
    std::vector<char> chunk(4 << 20);
    qint64 copied = 0;
    bool ok = true;
    while (ok && copied < size) {
        errno = 0;
        // Asks for no more than what is left, so a source that grows meanwhile is cut at `size`.
        // 10 MiB are read as 4, 4 and 2 MiB when each read is full, reporting 40, 80 and 100.
        const qint64 n = readAt(chunk.data(), qMin<qint64>(qint64(chunk.size()), size - copied), copied);
        if (n < 0) {
            *error = QStringLiteral("the source could not be read: ")
                     + QString::fromLocal8Bit(std::strerror(errno ? errno : EIO));
            ok = false;
            break;
        }
        // An early end must fail here: `copied` would stop growing and the loop would not end.
        if (n == 0) {
            *error = QStringLiteral("the source ends after %1 of its %2 bytes").arg(copied).arg(size);
            ok = false;
            break;
        }
        errno = 0;
        if (out.write(chunk.data(), n) != n) {
            *error = writeErrorText(out, errno);
            if (errno)
                *error = systemErrorText(errno, part);
            ok = false;
            break;
        }
        copied += n;
        if (report && size > 0)
            report(int(copied * 100 / size));
    }
    if (ok) {
        errno = 0;
        // The data must reach the disk before the rename; otherwise a power cut could leave the
        // target's name on incomplete contents.
        if (::fdatasync(out.handle()) != 0) {
            *error = systemErrorText(errno, part);
            ok = false;
        }
    }
    out.close();
    // Replaces an existing target in one step; until then the old file is untouched.
    if (ok && std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0) {
        *error = systemErrorText(errno, target);
        ok = false;
    }
    if (!ok)
        QFile::remove(part);
    // Only after the part was renamed or removed, so that a crash in between still finds it noted.
    forgetPartFile(part);
    return ok;
}
} // namespace

bool copyIntoPlace(const QString &source, const QString &target, qint64 bytes, QString *error,
                   const std::function<void(int)> &report)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = in.errorString();
        return false;
    }
    // A negative `bytes` means the whole source, as large as it is now.
    const qint64 size = bytes < 0 ? in.size() : bytes;
    // The offset is ignored: copyInto() reads strictly in order, so the file's own position always
    // matches it.
    return copyInto([&in](char *into, qint64 n, qint64) { return in.read(into, n); }, size, target, error, report);
}

bool copyIntoPlace(int sourceFd, const QString &target, qint64 bytes, QString *error,
                   const std::function<void(int)> &report)
{
    struct stat st;
    if (::fstat(sourceFd, &st) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const qint64 size = bytes < 0 ? qint64(st.st_size) : bytes;
    return copyInto([sourceFd](char *into, qint64 n, qint64 offset) -> qint64 {
        for (;;) {
            // Reads at the given offset from the start of the file and leaves the caller's
            // descriptor position alone. A read interrupted by a signal is repeated, not taken as
            // an error.
            const ssize_t got = ::pread(sourceFd, into, size_t(n), off_t(offset));
            if (got >= 0 || errno != EINTR)
                return got;
        }
    }, size, target, error, report);
}

bool commitWhole(QSaveFile &file, QString *error)
{
    // An error from before this call has nothing to do with the errno seen here, so 0 is passed on
    // for it and the text comes from the file itself.
    const bool earlierError = file.error() != QFileDevice::NoError;
    errno = 0;
    if (file.isOpen() && !earlierError && file.flush() && file.commit())
        return true;
    const int savedErrno = earlierError ? 0 : errno;
    if (error)
        *error = writeErrorText(file, savedErrno); // before a cancel overwrites it
    file.cancelWriting();
    return false;
}

// Goes from the most exact source to the vaguest: the device's own text, the saved errno, a disk
// with no bytes available, then whatever text is left.
QString writeErrorText(const QFileDevice &file, int savedErrno)
{
    // Translated in Qt's own context, so that the comparison below also recognises the placeholder
    // in a translated program.
    const QString unknown = QCoreApplication::translate("QIODevice", "Unknown error");
    const QString text = file.errorString();
    if (file.error() != QFileDevice::NoError && !text.isEmpty() && text != unknown)
        return text;
    if (savedErrno != 0)
        return QString::fromLocal8Bit(std::strerror(savedErrno));
    const QStorageInfo disk(QFileInfo(file.fileName()).absolutePath());
    if (disk.isValid() && disk.bytesAvailable() == 0)
        return QString::fromLocal8Bit(std::strerror(ENOSPC));
    return text.isEmpty() ? unknown : text;
}

QString systemErrorText(int savedErrno, const QString &path)
{
    if (savedErrno == ENOSPC || savedErrno == EDQUOT) {
        // The folder's file system, named by where it is mounted.
        QString folder = QFileInfo(path).absolutePath();
        // Climbs to the nearest folder that exists: with only /mnt present, /mnt/a/b ends at /mnt.
        // The root is its own parent, which ends the loop.
        while (!QFileInfo(folder).isDir() && folder != QFileInfo(folder).absolutePath())
            folder = QFileInfo(folder).absolutePath();
        const QStorageInfo disk(folder);
        const QString where = disk.isValid() ? disk.rootPath() : folder;
        return savedErrno == ENOSPC ? QStringLiteral("no room on %1").arg(QDir::toNativeSeparators(where))
                                    : QStringLiteral("no room left in the disk quota on %1")
                                          .arg(QDir::toNativeSeparators(where));
    }
    return QString::fromLocal8Bit(std::strerror(savedErrno));
}

QStringList removeLeftPartFiles()
{
    QStringList removed;
    for (const QString &folder : stalePrivateTempFolders()) {
        const QString note = folder + QLatin1Char('/') + QLatin1String(kPartsFile);
        for (const QString &part : readNote(note)) {
            // Only what our copies name: a hidden name with our suffix.
            const QFileInfo info(part);
            // The note is only text, so each entry is checked before deletion: links, folders and
            // files already gone are passed over too.
            if (!info.fileName().startsWith(QLatin1Char('.')) || !part.endsWith(QLatin1String(kPartSuffix))
                || info.isSymLink() || !info.isFile())
                continue;
            if (QFile::remove(part))
                removed << part;
        }
        QFile::remove(note);
    }
    return removed;
}

} // namespace platform
