/*
 * Builds the text lines of the event messages as byte arrays, without state or I/O. A line
 * function starts with its kind, appends the timestamp and then the fields in fixed order, with
 * dec() and padded() giving them their form, and ends with a newline. The loop line also carries a
 * checksum, taken over the text built so far.
 */
#include "eventmessageformat.h"

namespace simevents {

namespace {
QByteArray dec(double v)
{
    return QByteArray::number(v, 'f', 2);
}
QByteArray padded(long long v, int width)
{
    // The width is a minimum: 7 at width 2 gives "07", while 123 stays "123".
    return QByteArray::number(v).rightJustified(width, '0');
}
} // namespace

QByteArray timestamp(const QDateTime &time)
{
    const QDateTime local = time.toLocalTime();
    return local.toString(QStringLiteral("yyyy.MM.dd_HH.mm.ss.zzz")).toLatin1();
}

uint8_t crc8(const QByteArray &data)
{
    uint8_t crc = 0;
    for (char c : data) {
        // The byte is folded in and shifted out from the top bit down; 0x07 is mixed in when a set
        // bit leaves. The single byte 0x01 gives 0x07.
        crc ^= uint8_t(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) ? uint8_t((crc << 1) ^ 0x07) : uint8_t(crc << 1);
    }
    return crc;
}

QByteArray motionZoneLine(const QDateTime &time, int zone, double speed, int classCode,
                          int direction, int systemState, int output, int phase,
                          uint32_t objectId, double eta, double objectLength)
{
    QByteArray l = "MZ;";
    l += timestamp(time) + ';' + padded(zone, 2) + ';' + dec(speed) + ';' + padded(classCode, 2)
         + ';' + QByteArray::number(direction) + ';' + QByteArray::number(systemState) + ';'
         + QByteArray::number(output) + ';' + QByteArray::number(phase) + ';'
         + QByteArray::number(objectId) + ';' + dec(eta) + ';' + dec(objectLength) + '\n';
    return l;
}

QByteArray presenceZoneLine(const QDateTime &time, int zone, int queueLength, int staticObjects,
                            int systemState, int output, int phase, int pedestriansBikes,
                            int cars, int smallTrucks, int bigTrucks)
{
    QByteArray l = "PZ;";
    l += timestamp(time) + ';' + padded(zone, 2) + ';' + padded(queueLength, 3) + ';'
         + padded(staticObjects, 2) + ';' + QByteArray::number(systemState) + ';'
         + QByteArray::number(output) + ';' + QByteArray::number(phase) + ';'
         + padded(pedestriansBikes, 2) + ';' + padded(cars, 2) + ';' + padded(smallTrucks, 2)
         + ';' + padded(bigTrucks, 2) + '\n';
    return l;
}

QByteArray loopZoneLine(const QDateTime &time, uint32_t loopMask, int systemState)
{
    QByteArray l = "LZ;";
    l += timestamp(time) + ';' + QByteArray::number(loopMask, 16).toUpper().rightJustified(8, '0')
         + ';' + QByteArray::number(systemState) + ';';
    // The CRC is computed before the append changes l, so it does not cover itself. Small values
    // keep two digits: 7 becomes "07".
    l += QByteArray::number(crc8(l), 16).toUpper().rightJustified(2, '0') + '\n';
    return l;
}

QByteArray heartbeatLine(const QDateTime &time)
{
    return "HB;" + timestamp(time) + '\n';
}

} // namespace simevents
