#include "recheader.h"

#include <QtEndian>

#include <cstring>

namespace recording {

namespace {
void put32(unsigned char *p, uint32_t v) { qToLittleEndian<quint32>(v, p); }
void put16(unsigned char *p, uint16_t v) { qToLittleEndian<quint16>(v, p); }
uint32_t get32(const unsigned char *p) { return qFromLittleEndian<quint32>(p); }
uint16_t get16(const unsigned char *p) { return qFromLittleEndian<quint16>(p); }

// A version text's Major is its first character, its Minor its last three.
void versionFromText(const QString &text, uint16_t &major, uint16_t &fixed, uint16_t &minor)
{
    major = uint16_t(text.left(1).toUInt());
    fixed = 3;
    minor = uint16_t(text.right(3).toUInt());
}
} // namespace

void packHeader(const recHeader_t &h, unsigned char out[FileHeaderSize])
{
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

recHeader_t headerFromSensorTexts(const QString &productCode, const QString &serial,
                                  const QString &firmwareText, const QString &dspText,
                                  const QString &miniPcText)
{
    recHeader_t h;
    h.appVersionMajor = 1;
    h.appVersionFixed = 3;
    h.appVersionMinor = 85;
    h.productCode = productCode.toUInt();
    bool ok = false;
    const int serialValue = serial.toInt(&ok);
    h.serialNumber = ok ? uint64_t(int64_t(serialValue)) : 0;
    versionFromText(firmwareText, h.fwVersionMajor, h.fwVersionFixed, h.fwVersionMinor);
    h.rfeVersionMajor = 0;
    h.rfeVersionFixed = 3;
    h.rfeVersionMinor = 0;
    versionFromText(dspText, h.dspVersionMajor, h.dspVersionFixed, h.dspVersionMinor);
    versionFromText(miniPcText, h.miniPcVersionMajor, h.miniPcVersionFixed, h.miniPcVersionMinor);
    h.frameSize = TargetListSize;
    return h;
}

} // namespace recording
