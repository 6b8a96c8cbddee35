/*
 * Converts a recording's description to and from the fixed little-endian block at the start of a
 * data file, and builds that description from the numbers a sensor reported. The packing and
 * unpacking functions share no layout table: each spells out the same byte offsets, so a field
 * moved in one must move in the other. Separately, it accumulates the intervals between record
 * stamps, which the file check feeds in one pair at a time from the second record on.
 */
#include "recheader.h"

#include <QtEndian>

#include <cstring>

namespace recording {

namespace {
void put32(unsigned char *p, uint32_t v) { qToLittleEndian<quint32>(v, p); }
void put16(unsigned char *p, uint16_t v) { qToLittleEndian<quint16>(v, p); }
uint32_t get32(const unsigned char *p) { return qFromLittleEndian<quint32>(p); }
uint16_t get16(const unsigned char *p) { return qFromLittleEndian<quint16>(p); }

// The parameter is 64 bits wide so that both int32_t and uint32_t arguments arrive unchanged
// before the range test: -1 gives 0 and 70000 gives 65535, where a bare cast would wrap 70000 to
// 4464.
uint16_t clamp16(int64_t v) { return uint16_t(v < 0 ? 0 : v > 0xffff ? 0xffff : v); }

void triple(const int32_t in[3], uint16_t &major, uint16_t &fixed, uint16_t &minor)
{
    major = clamp16(in[0]);
    fixed = clamp16(in[1]);
    minor = clamp16(in[2]);
}
} // namespace

void packHeader(const recHeader_t &h, unsigned char out[FileHeaderSize])
{
    // Bytes 60 to 63 and 164 to 167 are written by no line below, so their zeros come from here.
    std::memset(out, 0, FileHeaderSize);
    put32(out + 0, Magic1);
    put32(out + 4, Magic2);
    put32(out + 8, 1);
    put32(out + 12, 3);
    put32(out + 16, 0);
    put32(out + 20, h.appVersionMajor);
    put32(out + 24, h.appVersionFixed);
    put32(out + 28, h.appVersionMinor);
    put32(out + 32, h.productCode);
    // The order is the file's order, and unpackHeader() must list its pointers in the same one;
    // word i lands at 36 + 2 * i, the last at 58.
    const uint16_t words[12] = {h.fwVersionMajor, h.fwVersionFixed, h.fwVersionMinor,
                                h.rfeVersionMajor, h.rfeVersionFixed, h.rfeVersionMinor,
                                h.dspVersionMajor, h.dspVersionFixed, h.dspVersionMinor,
                                h.miniPcVersionMajor, h.miniPcVersionFixed, h.miniPcVersionMinor};
    for (int i = 0; i < 12; ++i)
        put16(out + 36 + 2 * i, words[i]);
    qToLittleEndian<quint64>(h.serialNumber, out + 64);
    put32(out + 72, h.frameSize);
    for (int i = 0; i < 20; ++i)
        put32(out + 76 + 4 * i, h.reserved[i]);
    put32(out + 156, Magic1);
    put32(out + 160, Magic2);
}

recHeader_t unpackHeader(const unsigned char in[FileHeaderSize], bool *magicOk)
{
    recHeader_t h;
    h.appVersionMajor = get32(in + 20);
    h.appVersionFixed = get32(in + 24);
    h.appVersionMinor = get32(in + 28);
    h.productCode = get32(in + 32);
    uint16_t *words[12] = {&h.fwVersionMajor, &h.fwVersionFixed, &h.fwVersionMinor,
                           &h.rfeVersionMajor, &h.rfeVersionFixed, &h.rfeVersionMinor,
                           &h.dspVersionMajor, &h.dspVersionFixed, &h.dspVersionMinor,
                           &h.miniPcVersionMajor, &h.miniPcVersionFixed, &h.miniPcVersionMinor};
    for (int i = 0; i < 12; ++i)
        *words[i] = get16(in + 36 + 2 * i);
    h.serialNumber = qFromLittleEndian<quint64>(in + 64);
    h.frameSize = get32(in + 72);
    for (int i = 0; i < 20; ++i)
        h.reserved[i] = get32(in + 76 + 4 * i);
    // The fields are filled in even when a magic word is wrong, so a caller that passes no flag
    // cannot tell foreign bytes from a real header.
    if (magicOk)
        *magicOk = get32(in) == Magic1 && get32(in + 4) == Magic2
                   && get32(in + 156) == Magic1 && get32(in + 160) == Magic2;
    return h;
}

bool isEmpty(const recHeader_t &header)
{
    static const recHeader_t zero;
    return std::memcmp(&header, &zero, sizeof zero) == 0;
}

recHeader_t headerFromSensor(const SensorIdentity &sensor)
{
    recHeader_t h;
    h.appVersionMajor = 1;
    h.appVersionFixed = 3;
    h.appVersionMinor = 85;
    h.productCode = sensor.productCode;
    // Going through text applies the signed 32-bit limit: a word of 3000000000 is stored as 0, not
    // widened.
    h.serialNumber = serialNumberFromText(QString::number(sensor.serialWord));
    triple(sensor.firmware, h.fwVersionMajor, h.fwVersionFixed, h.fwVersionMinor);
    h.rfeVersionMajor = 0;
    h.rfeVersionFixed = 3;
    h.rfeVersionMinor = 0;
    h.dspVersionMajor = clamp16(sensor.dspWords[0]);
    h.dspVersionFixed = 3;
    h.dspVersionMinor = clamp16(sensor.dspWords[1]);
    triple(sensor.secondary, h.miniPcVersionMajor, h.miniPcVersionFixed, h.miniPcVersionMinor);
    h.frameSize = TargetListSize;
    return h;
}

uint64_t serialNumberFromText(const QString &text)
{
    bool ok = false;
    const int32_t serial = text.toInt(&ok, 10);
    return ok ? uint64_t(int64_t(serial)) : 0;
}

void IntervalStats::add(int64_t previousStamp, int64_t stamp)
{
    int64_t d;
    // On overflow the true difference has the sign of the comparison, so the interval sticks at
    // that end of the range.
    if (__builtin_sub_overflow(stamp, previousStamp, &d))
        d = stamp < previousStamp ? INT64_MIN : INT64_MAX;
    // The first interval must set both extremes; compared with the initial 0, a minimum over 40
    // and 50 would stay 0.
    if (count == 0 || d < minInterval)
        minInterval = d;
    if (count == 0 || d > maxInterval)
        maxInterval = d;
    sum += double(d);
    ++count;
}

} // namespace recording
