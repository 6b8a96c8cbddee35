#include "lossnote.h"

#include "filecopy.h"
#include "qplaybackdata.h"
#include "recheader.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

namespace recording {

namespace {
const char kNotInFile[] = "lists not in the file";
const char kRecords[] = "records";
const char kFirst[] = "first time stamp";
const char kLast[] = "last time stamp";
// A note is a few short lines; anything larger is not one.
constexpr qint64 kNoteMaxBytes = 4096;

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

bool readRecordsIdentity(const QString &dataFileName, RecordsIdentity *identity)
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
    if (payload % length != 0 || payload / length < 1)
        return false;
    RecordsIdentity id;
    id.records = payload / length;
    if (!readStamp(file, FileHeaderSize, &id.firstStamp)
        || !readStamp(file, FileHeaderSize + (id.records - 1) * length, &id.lastStamp))
        return false;
    *identity = id;
    return true;
}

bool writeLossNote(const QString &dataFileName, uint32_t notInFile, QString *error)
{
    const QString name = lossNoteFor(dataFileName);
    if (notInFile == 0) {
        // A note of an earlier recording under this name must not stay.
        if (QFile::exists(name) && !QFile::remove(name))
            return *error = QStringLiteral("an old %1 cannot be removed").arg(name), false;
        return true;
    }
    RecordsIdentity id;
    if (!readRecordsIdentity(dataFileName, &id))
        return *error = QStringLiteral("%1 is no whole recording").arg(dataFileName), false;
    QByteArray text;
    text += QByteArray(kNotInFile) + ": " + QByteArray::number(notInFile) + '\n';
    text += QByteArray(kRecords) + ": " + QByteArray::number(qint64(id.records)) + '\n';
    text += QByteArray(kFirst) + ": " + QByteArray::number(qint64(id.firstStamp)) + '\n';
    text += QByteArray(kLast) + ": " + QByteArray::number(qint64(id.lastStamp)) + '\n';
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly))
        return *error = file.errorString(), false;
    file.write(text);
    return platform::commitWhole(file, error);
}

uint32_t readLossNote(const QString &dataFileName, const RecordsIdentity &identity)
{
    QFile file(lossNoteFor(dataFileName));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kNoteMaxBytes)
        return 0;
    bool haveCount = false, haveRecords = false, haveFirst = false, haveLast = false;
    qulonglong count = 0;
    qlonglong records = 0, first = 0, last = 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const int colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray key = line.left(colon).trimmed(), value = line.mid(colon + 1).trimmed();
        bool ok = false;
        if (key == kNotInFile) {
            count = value.toULongLong(&ok);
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
