/*
 * Builds recordings in memory for tests, moves whole files to and from disk, and gives a test
 * program its own settings folder. A recording is the packed header, then one record per stamp:
 * the stamp in 8 little-endian bytes and a frame of computable bytes.
 */
#include "rectestutil.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

namespace rectest {

char patternByte(int frame, int offset)
{
    // Wraps at 256: frame 9, offset 0 gives 279, stored as 23.
    return char((frame * 31 + offset * 7) & 0xff);
}

QByteArray recordingBytes(const Spec &spec)
{
    recHeader_t h;
    h.productCode = spec.productCode;
    h.frameSize = spec.frameSize;
    h.serialNumber = 4711;
    QByteArray out(recording::FileHeaderSize, '\0');
    recording::packHeader(h, reinterpret_cast<unsigned char *>(out.data()));
    for (int k = 0; k < spec.stamps.size(); ++k) {
        QByteArray record(int(spec.frameSize) + 8, '\0');
        qToLittleEndian<qint64>(spec.stamps[k], record.data());
        for (int i = 0; i < int(spec.frameSize); ++i)
            record[8 + i] = patternByte(k + 1, i);
        // The counter ends at byte 18 of the frame, so a shorter frame keeps its pattern
        // throughout; otherwise bytes 12 to 17 are overwritten.
        if (spec.frameSize >= 18) {
            const quint16 counter = k < spec.counters.size() ? spec.counters[k] : quint16(k + 1);
            qToLittleEndian<quint16>(counter, record.data() + 8 + 16);
            qToLittleEndian<quint32>(k < spec.times.size() ? spec.times[k] : 0u, record.data() + 8 + 12);
        }
        out += record;
    }
    return out;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

void isolate()
{
    QStandardPaths::setTestModeEnabled(true);
    // Test programs run side by side and all share the test-mode settings
    // folder: each keeps its settings (the recording folder) in its own.
    static QTemporaryDir settings;
    // Affects only QSettings objects created afterwards, so isolate() must run first.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
}

} // namespace rectest

QByteArray rectest::readFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads the same as an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
