#include "platform.h"
#include "filecopy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QTextCodec>

#include <cstdlib>
#include <cstring>
#include <stdio.h> // renameat2
#include <stdlib.h>
#include <unistd.h>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

namespace {
QMutex g_mutex;
QString g_appFolderOverride;
QString g_tempFolder;
bool g_tempTried = false;
bool g_keepTemp = false;
int g_tempHolds = 0;

void removeTempFolder()
{
    QMutexLocker lock(&g_mutex);
    if (!g_tempFolder.isEmpty() && !g_keepTemp && g_tempHolds == 0)
        QDir(g_tempFolder).removeRecursively();
}

// "<pid> <start time in clock ticks since boot>": a process id alone may be
// reused by another process after a restart of the machine or a long run.
QByteArray processIdentity(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    if (close < 0)
        return QByteArray();
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 20)
        return QByteArray();
    return QByteArray::number(pid) + ' ' + fields.at(19); // field 22: start time
}

const char kOwnerFile[] = "owner";

QString executableFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return QDir::currentPath();
    buf[n] = 0;
    return QFileInfo(QString::fromLocal8Bit(buf)).absolutePath();
}
} // namespace

QString applicationFolder()
{
    {
        QMutexLocker lock(&g_mutex);
        if (!g_appFolderOverride.isEmpty())
            return g_appFolderOverride;
    }
    return executableFolder();
}

void setApplicationFolder(const QString &folder)
{
    QMutexLocker lock(&g_mutex);
    g_appFolderOverride = folder;
}

QString applicationFile(const QString &name)
{
    return applicationFolder() + QLatin1Char('/') + name;
}

QString privateTempFolder()
{
    QMutexLocker lock(&g_mutex);
    if (!g_tempTried) {
        g_tempTried = true;
        QByteArray templ = QFile::encodeName(QDir::tempPath() + QStringLiteral("/verdanta-XXXXXX"));
        // mkdtemp creates the folder exclusively with mode 0700.
        if (char *made = ::mkdtemp(templ.data())) {
            g_tempFolder = QFile::decodeName(made);
            std::atexit(removeTempFolder);
            QFile owner(g_tempFolder + QLatin1Char('/') + QLatin1String(kOwnerFile));
            if (owner.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                owner.write(processIdentity(::getpid()));
        }
    }
    return g_tempFolder;
}

QString privateTempFile(const QString &name)
{
    const QString folder = privateTempFolder();
    if (folder.isEmpty())
        return QString();
    return folder + QLatin1Char('/') + name;
}

bool restorePrivateTempFolder(QString *error)
{
    QMutexLocker lock(&g_mutex);
    if (g_tempFolder.isEmpty()) {
        *error = QStringLiteral("no private temporary folder");
        return false;
    }
    const QByteArray path = QFile::encodeName(g_tempFolder);
    struct stat st;
    if (::lstat(path.constData(), &st) != 0) {
        // Gone: made again exclusively; a name someone takes meanwhile
        // fails the mkdir and is refused below.
        bool made = errno == ENOENT && ::mkdir(path.constData(), 0700) == 0;
        if (made)
            made = ::chmod(path.constData(), 0700) == 0; // whatever the umask
        if ((!made && errno != EEXIST) || ::lstat(path.constData(), &st) != 0) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
    }
    // Only a folder of our own that no one else may enter (never one
    // reached through a link) takes the recording's files.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        *error = QStringLiteral("%1 is no private folder of this program any more").arg(g_tempFolder);
        return false;
    }
    const QString owner = g_tempFolder + QLatin1Char('/') + QLatin1String(kOwnerFile);
    if (!QFileInfo::exists(owner)) {
        // The next start tells a folder of an ended run by it.
        QFile file(owner);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
            || file.write(processIdentity(::getpid())) <= 0) {
            *error = file.errorString();
            return false;
        }
    }
    return true;
}

void keepPrivateTempFolder()
{
    QMutexLocker lock(&g_mutex);
    g_keepTemp = true;
}

void holdPrivateTempFolder()
{
    QMutexLocker lock(&g_mutex);
    ++g_tempHolds;
}

void releasePrivateTempFolder()
{
    QMutexLocker lock(&g_mutex);
    if (g_tempHolds > 0)
        --g_tempHolds;
}

QStringList stalePrivateTempFolders()
{
    return staleOwnedFolders(QDir::tempPath());
}

QString makeOwnedFolder(const QString &parent, QString *error)
{
    if (!QDir().mkpath(parent)) {
        *error = QFileInfo::exists(parent) ? QStringLiteral("%1 is not a folder").arg(QDir::toNativeSeparators(parent))
                                           : QStringLiteral("%1 cannot be made").arg(QDir::toNativeSeparators(parent));
        return QString();
    }
    QByteArray templ = QFile::encodeName(parent + QStringLiteral("/verdanta-XXXXXX"));
    // mkdtemp creates the folder exclusively with mode 0700.
    if (!::mkdtemp(templ.data())) {
        *error = systemErrorText(errno, parent);
        return QString();
    }
    const QString folder = QFile::decodeName(templ);
    QFile owner(folder + QLatin1Char('/') + QLatin1String(kOwnerFile));
    const QByteArray identity = processIdentity(::getpid());
    errno = 0;
    if (!owner.open(QIODevice::WriteOnly | QIODevice::NewOnly) || owner.write(identity) != identity.size()
        || !owner.flush()) {
        const int saved = errno;
        *error = saved ? systemErrorText(saved, folder) : owner.errorString();
        owner.close();
        QDir(folder).removeRecursively();
        return QString();
    }
    return folder;
}

QStringList staleOwnedFolders(const QString &parent)
{
    QString own;
    {
        QMutexLocker lock(&g_mutex);
        own = g_tempFolder;
    }
    QStringList stale;
    const QDir temp(parent);
    const QFileInfoList candidates = temp.entryInfoList({QStringLiteral("verdanta-??????")},
                                                        QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &folder : candidates) {
        // Only our own, private folders; never one reached through a link.
        if (folder.isSymLink() || folder.ownerId() != ::getuid() || folder.absoluteFilePath() == own)
            continue;
        QFile owner(folder.absoluteFilePath() + QLatin1Char('/') + QLatin1String(kOwnerFile));
        if (!owner.open(QIODevice::ReadOnly))
            continue;
        const QByteArray identity = owner.read(64).trimmed();
        bool ok = false;
        const qint64 pid = identity.split(' ').value(0).toLongLong(&ok);
        if (!ok || pid <= 0)
            continue;
        if (processIdentity(pid) == identity)
            continue; // still running
        stale << folder.absoluteFilePath();
    }
    return stale;
}

QTextCodec *localCodec()
{
    static QTextCodec *codec = [] {
        QTextCodec *c = QTextCodec::codecForName("Windows-1252");
        return c ? c : QTextCodec::codecForName("ISO-8859-1");
    }();
    return codec;
}

QByteArray toLocal8(const QString &text)
{
    return localCodec()->fromUnicode(text);
}

QString fromLocal8(const char *data, int maxBytes)
{
    if (!data || maxBytes <= 0)
        return QString();
    const void *zero = std::memchr(data, 0, static_cast<size_t>(maxBytes));
    const int len = zero ? int(static_cast<const char *>(zero) - data) : maxBytes;
    return localCodec()->toUnicode(data, len);
}

void toFixedField(const QString &text, char *field, int size, bool terminated)
{
    if (!field || size <= 0)
        return;
    std::memset(field, 0, static_cast<size_t>(size));
    const QByteArray bytes = toLocal8(text);
    const int room = terminated ? size - 1 : size;
    const int n = qMin(room, bytes.size());
    if (n > 0)
        std::memcpy(field, bytes.constData(), static_cast<size_t>(n));
}

QString resolveHelperProgram(const QString &relativePath)
{
    QString p = relativePath;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (p.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        p.chop(4);
    if (QDir::isAbsolutePath(p))
        return QDir::cleanPath(p);
    return QDir::cleanPath(applicationFolder() + QLatin1Char('/') + p);
}

int signedExitStatus(int status)
{
    return (status >= 244 && status <= 255) ? status - 256 : status;
}

bool writeNewPrivateFile(const QString &path, const QByteArray &data)
{
    const QFileInfo info(path);
    const QByteArray name = QFile::encodeName(info.absoluteFilePath());
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    if (QFileInfo(info.absoluteFilePath()).isSymLink() || QFileInfo::exists(info.absoluteFilePath()))
        return false; // checked again, atomically, when the file is put in place
    // The content goes into a hidden private file beside the target first and
    // takes the target's name only once it is whole: a kill at any moment
    // leaves either no file or the complete one, never an empty or short one.
    QByteArray temp = QFile::encodeName(info.absolutePath() + QStringLiteral("/.")
                                        + info.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // mkostemp creates 0600 less the umask; exactly 0600 before any byte.
    bool ok = ::fchmod(fd, 0600) == 0;
    const char *p = data.constData();
    qint64 left = data.size();
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= n;
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok) {
        // Never over a file or link another writer put in place meanwhile.
        if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, name.constData(), RENAME_NOREPLACE) == 0) {
            temp.clear();
        } else if (errno == EINVAL || errno == ENOSYS) {
            // A file system without the no-replace rename: a hard link is
            // just as atomic and just as refused when the name is taken.
            ok = ::link(temp.constData(), name.constData()) == 0;
        } else {
            ok = false;
        }
    }
    if (!temp.isEmpty())
        ::unlink(temp.constData());
    if (ok) {
        // The new name itself survives a power loss.
        const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
    }
    return ok;
}

bool ensurePrivateFile(const QString &path)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir()) {
        if (!QDir().mkpath(folder))
            return false;
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // An existing file keeps its content; only its mode is narrowed.
    const bool ok = ::fchmod(fd, 0600) == 0;
    return ::close(fd) == 0 && ok;
}

} // namespace platform
