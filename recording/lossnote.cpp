/*
 * Keeps a small text note beside a recording that says how many lists are not in its data file.
 * The note also carries the record count and the first and last time stamps, and the reader takes
 * the count only if these match the identity it is given. A room of newlines can be reserved
 * early; the writer first tries to replace the note as a new file and, if that fails, writes into
 * this room. A note with a count needs the data file's records in place first, because the
 * identity is read from them.
 */
#include "lossnote.h"

#include "filecopy.h"
#include "qplaybackdata.h"
#include "recheader.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recording {

namespace {
// Writer and reader share these keys. A changed text makes notes already on disk read as no loss,
// since all four must be found.
const char kNotInFile[] = "lists not in the file";
const char kRecords[] = "records";
const char kFirst[] = "first time stamp";
const char kLast[] = "last time stamp";
// A note is a few short lines in its reserved room; anything larger is
// not one.
constexpr qint64 kNoteMaxBytes = kLossNoteRoom;

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// The whole note, or nothing when the name holds no regular file of a
// note's size. Opened without blocking (a FIFO's open waits for a writer)
// and looked at before the read (a device would read without end).
bool readNoteBytes(const QString &name, QByteArray *bytes)
{
    const QByteArray path = QFile::encodeName(name);
    struct stat st;
    // Looked at before the open, so that a FIFO or device under the name is not even opened.
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kNoteMaxBytes)
        return false;
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Swapped for something else since the look: taken only as a regular file.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kNoteMaxBytes;
    if (ok) {
        // One byte more than a note may have, so a file that grew shows itself by filling it. It
        // also keeps the requested size above zero, so a read of 0 can only mean the end.
        bytes->resize(int(kNoteMaxBytes) + 1);
        qint64 have = 0;
        for (;;) {
            const ssize_t n = ::read(fd, bytes->data() + have, size_t(bytes->size() - have));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            have += n;
            if (have > kNoteMaxBytes) {
                ok = false; // grew past a note while read
                break;
            }
        }
        bytes->resize(int(have));
    }
    ::close(fd);
    return ok;
}

// Writes `text` over the start of the reserved room and cuts the rest: an
// overwrite of bytes the file holds needs no new room on the disk.
bool writeIntoRoom(const QString &name, const QByteArray &text, QString *error)
{
    const QByteArray path = QFile::encodeName(name);
    // Without O_CREAT a missing reservation fails here, and without O_TRUNC the file keeps the
    // space it holds for the overwrite.
    const int fd = ::open(path.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return *error = errnoText(), false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= text.size();
    if (!ok)
        *error = QStringLiteral("no room was reserved for it");
    qint64 done = 0;
    while (ok && done < text.size()) {
        const ssize_t n = ::pwrite(fd, text.constData() + done, size_t(text.size() - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = n < 0 ? errnoText() : QStringLiteral("nothing written");
            ok = false;
            break;
        }
        done += n;
    }
    // The cut comes only after the whole text is in, and the note counts as written only once the
    // data has been synced.
    if (ok && (::ftruncate(fd, text.size()) != 0 || ::fdatasync(fd) != 0)) {
        *error = errnoText();
        ok = false;
    }
    ::close(fd);
    return ok;
}

// The stamp is a little-endian 64-bit value, so TimeStampSize must be no less than 8. A short read
// leaves the caller's stamp alone.
bool readStamp(QFile &file, qint64 at, int64_t *stamp)
{
    unsigned char bytes[TimeStampSize];
    if (!file.seek(at) || file.read(reinterpret_cast<char *>(bytes), sizeof bytes) != qint64(sizeof bytes))
        return false;
    *stamp = qFromLittleEndian<qint64>(bytes);
    return true;
}
} // namespace

QString lossNoteFor(const QString &dataFileName) { return dataFileName + QStringLiteral(".lost"); }

bool readRecordsIdentity(const QString &dataFileName, RecordsIdentity *identity, int64_t records)
{
    QFile file(dataFileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    recHeader_t header;
    int64_t length = 0;
    QString why;
    if (!readRecordingHeader(file, &header, &length, &why))
        return false;
    const int64_t payload = file.size() - FileHeaderSize;
    RecordsIdentity id;
    if (records > 0) {
        // With a count given, the file may hold more than that: at a length of 100, a payload of
        // 1050 has room for 10 records but not 11. Without one, the same payload is refused, as 50
        // bytes are left over.
        if (payload / length < records)
            return false;
        id.records = records;
    } else {
        if (payload % length != 0 || payload / length < 1)
            return false;
        id.records = payload / length;
    }
    if (!readStamp(file, FileHeaderSize, &id.firstStamp)
        || !readStamp(file, FileHeaderSize + (id.records - 1) * length, &id.lastStamp))
        return false;
    *identity = id;
    // Handed out only when both stamps were read, so a failure leaves the caller's identity
    // unchanged.
    return true;
}

bool reserveLossNote(const QString &dataFileName, QString *error)
{
    QSaveFile file(lossNoteFor(dataFileName));
    if (!file.open(QIODevice::WriteOnly))
        return *error = file.errorString(), false;
    // An untouched reservation holds no colon, so readLossNote finds no key in it and reports no
    // loss.
    file.write(QByteArray(kLossNoteRoom, '\n'));
    return platform::commitWhole(file, error);
}

bool writeLossNote(const QString &dataFileName, uint32_t notInFile, QString *error, int64_t records)
{
    const QString name = lossNoteFor(dataFileName);
    // Zero leaves no file at all. The link test catches a dangling link, which QFile::exists
    // reports as absent.
    if (notInFile == 0) {
        // A note of an earlier recording under this name must not stay, nor
        // an unused reservation.
        if ((QFile::exists(name) || QFileInfo(name).isSymLink()) && !QFile::remove(name))
            return *error = QStringLiteral("an old %1 cannot be removed").arg(name), false;
        return true;
    }
    RecordsIdentity id;
    if (!readRecordsIdentity(dataFileName, &id, records))
        return *error = QStringLiteral("%1 is no whole recording").arg(dataFileName), false;
    QByteArray text;
    text += QByteArray(kNotInFile) + ": " + QByteArray::number(notInFile) + '\n';
    text += QByteArray(kRecords) + ": " + QByteArray::number(qint64(id.records)) + '\n';
    text += QByteArray(kFirst) + ": " + QByteArray::number(qint64(id.firstStamp)) + '\n';
    text += QByteArray(kLast) + ": " + QByteArray::number(qint64(id.lastStamp)) + '\n';
    // The new file needs room of its own beside the old one, which a full disk may refuse; the
    // overwrite below does not.
    QSaveFile file(name);
    QString whyNot;
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text);
        if (platform::commitWhole(file, &whyNot))
            return true;
    } else {
        whyNot = file.errorString();
    }
    QString inRoom;
    if (writeIntoRoom(name, text, &inRoom))
        return true;
    return *error = whyNot + QStringLiteral("; in its reserved room: ") + inRoom, false;
}

// 0 stands both for no loss and for a note that is absent, incomplete or of other records; the
// caller cannot tell them apart.
uint32_t readLossNote(const QString &dataFileName, const RecordsIdentity &identity)
{
    QByteArray bytes;
    if (!readNoteBytes(lossNoteFor(dataFileName), &bytes))
        return 0;
    bool haveCount = false, haveRecords = false, haveFirst = false, haveLast = false;
    qulonglong count = 0;
    qlonglong records = 0, first = 0, last = 0;
    for (const QByteArray &line : bytes.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray key = line.left(colon).trimmed(), value = line.mid(colon + 1).trimmed();
        bool ok = false;
        if (key == kNotInFile) {
            count = value.toULongLong(&ok);
            // A count beyond 32 bits is treated as missing, so the cast at the end loses nothing.
            haveCount = ok && count <= UINT32_MAX;
        } else if (key == kRecords) {
            records = value.toLongLong(&haveRecords);
        } else if (key == kFirst) {
            first = value.toLongLong(&haveFirst);
        } else if (key == kLast) {
            last = value.toLongLong(&haveLast);
        }
    }
    if (!haveCount || !haveRecords || !haveFirst || !haveLast || records != identity.records
        || first != identity.firstStamp || last != identity.lastStamp)
        return 0;
    return uint32_t(count);
}

} // namespace recording
