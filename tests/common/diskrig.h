#pragma once
// A disk that misbehaves on request, for the tests of every road that saves a
// user's file: a small tmpfs that can be filled to the last byte (ENOSPC), and
// a folder whose tmpfs can be switched read-only (EROFS: permissions alone do
// not stop root, who runs these tests), both in a private mount namespace.
// prepare() must run before the process has a second thread (unshare of the
// mount namespace refuses a threaded process): call it first in main(). Where
// it cannot be made (not root, no namespace), why() says so and the test
// reports a missing peer. Thread contract: the test's main thread only.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace verdanta_test {

class DiskRig
{
public:
    static DiskRig &instance()
    {
        static DiskRig rig;
        return rig;
    }

    // Makes the namespace and both mounts under a fresh folder of /tmp.
    void prepare(const char *smallSize = "size=2m")
    {
        if (::geteuid() != 0)
            return fail(QStringLiteral("a private mount namespace needs root"));
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return fail(QStringLiteral("no private mount namespace: ") + errnoText());
        char folder[] = "/tmp/verdanta-diskrig-XXXXXX";
        if (!::mkdtemp(folder))
            return fail(QStringLiteral("mkdtemp: ") + errnoText());
        m_root = QString::fromLocal8Bit(folder);
        QDir().mkpath(small());
        QDir().mkpath(readOnly());
        QDir().mkpath(plain());
        const QByteArray s = QFile::encodeName(small()), r = QFile::encodeName(readOnly());
        if (::mount("tmpfs", s.constData(), "tmpfs", 0, smallSize) != 0
            || ::mount("tmpfs", r.constData(), "tmpfs", 0, "size=1m") != 0)
            return fail(QStringLiteral("tmpfs: ") + errnoText());
        m_ready = true;
    }

    void release()
    {
        if (m_root.isEmpty())
            return;
        unfill();
        ::umount2(QFile::encodeName(small()).constData(), MNT_DETACH);
        ::umount2(QFile::encodeName(readOnly()).constData(), MNT_DETACH);
        QDir(m_root).removeRecursively();
    }

    bool ready() const { return m_ready; }
    QString why() const { return m_why; }

    // The small file system, the switchable one and an ordinary folder.
    QString small() const { return m_root + QStringLiteral("/small"); }
    QString readOnly() const { return m_root + QStringLiteral("/readonly"); }
    QString plain() const { return m_root + QStringLiteral("/plain"); }

    // Fills the small file system until a write fails with ENOSPC, then
    // frees `room` bytes again (whole pages), so that a write of more than
    // that fails part-way.
    bool fill(qint64 room = 0)
    {
        const QByteArray name = QFile::encodeName(small() + QStringLiteral("/.filler"));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        static const QByteArray block(4096, 'f');
        for (int size = block.size(); size > 0;) {
            const ssize_t n = ::write(fd, block.constData(), size_t(size));
            if (n < 0 && errno == ENOSPC)
                size /= 2; // down to the last byte
            else if (n < 0)
                break;
        }
        bool full = ::write(fd, "x", 1) < 0 && errno == ENOSPC;
        const off_t size = ::lseek(fd, 0, SEEK_END);
        if (full && room > 0)
            full = size >= room && ::ftruncate(fd, size - off_t(room)) == 0;
        ::close(fd);
        return full;
    }
    void unfill() { QFile::remove(small() + QStringLiteral("/.filler")); }

    // Switches the read-only folder's file system.
    bool setReadOnly(bool on)
    {
        const QByteArray r = QFile::encodeName(readOnly());
        return ::mount(nullptr, r.constData(), nullptr, MS_REMOUNT | (on ? MS_RDONLY : 0), nullptr) == 0;
    }

    // Empties a folder of the rig (the switchable one is made writable).
    void clear()
    {
        unfill();
        setReadOnly(false);
        for (const QString &folder : {small(), readOnly(), plain()}) {
            QDir dir(folder);
            for (const QFileInfo &entry :
                 dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
                if (entry.isDir() && !entry.isSymLink())
                    QDir(entry.absoluteFilePath()).removeRecursively();
                else
                    QFile::remove(entry.absoluteFilePath());
            }
        }
    }

private:
    static QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }
    void fail(const QString &why) { m_why = why; }

    QString m_root;
    QString m_why;
    bool m_ready = false;
};

} // namespace verdanta_test
