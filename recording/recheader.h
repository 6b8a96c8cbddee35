#pragma once
// The recording description and the 168-byte header of a recording data file.
//
// A data file is the header followed by records of [i64 time stamp in ms since
// the epoch][frameSize frame bytes], little-endian, without index or trailer.
// The header re-lays the description's fields (the serial number sits at 64,
// four bytes later than in the in-memory record), so it is always assembled
// and taken apart field by field, never copied as one block.
//
// Thread contract: plain values and pure functions; any thread.

#include <QMetaType>
#include <QString>

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct recHeader_t {
    uint32_t appVersionMajor = 0;
    uint32_t appVersionFixed = 0;
    uint32_t appVersionMinor = 0;
    uint32_t productCode = 0;
    uint16_t fwVersionMajor = 0, fwVersionFixed = 0, fwVersionMinor = 0;
    uint16_t rfeVersionMajor = 0, rfeVersionFixed = 0, rfeVersionMinor = 0;
    uint16_t dspVersionMajor = 0, dspVersionFixed = 0, dspVersionMinor = 0;
    uint16_t miniPcVersionMajor = 0, miniPcVersionFixed = 0, miniPcVersionMinor = 0;
    uint64_t serialNumber = 0;
    uint32_t frameSize = 0;
    uint32_t reserved[20] = {};
};
// Packed, so the record has no padding bytes: isEmpty() and any byte-wise
// comparison or copy see field bytes only. Laid out naturally it would take
// 136 bytes, the same fields plus four trailing padding bytes. It is never
// stored as a block; the file's own layout is recFileHeader_t.
static_assert(sizeof(recHeader_t) == 132, "recording description is 132 bytes packed");

struct recFileHeader_t {
    uint32_t startMagic1;        // 0
    uint32_t startMagic2;        // 4
    uint32_t formatWord1;        // 8
    uint32_t formatWord2;        // 12
    uint32_t formatWord3;        // 16
    uint32_t appVersionMajor;    // 20
    uint32_t appVersionFixed;    // 24
    uint32_t appVersionMinor;    // 28
    uint32_t productCode;        // 32
    uint16_t fwVersionMajor, fwVersionFixed, fwVersionMinor;          // 36
    uint16_t rfeVersionMajor, rfeVersionFixed, rfeVersionMinor;       // 42
    uint16_t dspVersionMajor, dspVersionFixed, dspVersionMinor;       // 48
    uint16_t miniPcVersionMajor, miniPcVersionFixed, miniPcVersionMinor; // 54
    uint8_t padding1[4];         // 60
    uint64_t serialNumber;       // 64
    uint32_t frameSize;          // 72
    uint32_t reserved[20];       // 76
    uint32_t endMagic1;          // 156
    uint32_t endMagic2;          // 160
    uint8_t padding2[4];         // 164
};
#pragma pack(pop)
static_assert(sizeof(recFileHeader_t) == 168, "file header is 168 bytes");
static_assert(offsetof(recFileHeader_t, serialNumber) == 64, "serial number at 64");
static_assert(offsetof(recFileHeader_t, frameSize) == 72, "frame size at 72");
static_assert(offsetof(recFileHeader_t, endMagic1) == 156, "end magic at 156");

Q_DECLARE_METATYPE(recHeader_t)

namespace recording {

constexpr uint32_t Magic1 = 0xCA55A11Au;
constexpr uint32_t Magic2 = 0xBADC0DEDu;
constexpr int FileHeaderSize = 168;
constexpr int TimeStampSize = 8;
constexpr uint32_t TargetListSize = 675876;          // frames written by this system
constexpr int SensorTimeOffset = 12;                 // u32 inside a frame: the sensor's time (ms)
constexpr int FrameCounterOffset = 16;               // u16 inside a frame
constexpr uint32_t ProductCodeDefault = 6400;

// The 168 header bytes for a description (magics, format words 1, 3, 0,
// padding zero), little-endian.
void packHeader(const recHeader_t &header, unsigned char out[FileHeaderSize]);
// The description stored in 168 header bytes; `magicOk` tells whether the
// four magic words are right (the format words are not looked at).
recHeader_t unpackHeader(const unsigned char in[FileHeaderSize], bool *magicOk = nullptr);
// All fields zero: "no recording loaded".
bool isEmpty(const recHeader_t &header);

// The numbers a sensor gave when it was connected, kept as numbers so that a
// recording's header never has to be read back from label texts.
struct SensorIdentity {
    uint32_t productCode = 0;
    uint32_t serialWord = 0;           // device word 1
    int32_t firmware[3] = {0, 3, 0};   // sensor application: major, digits of minor, minor
    uint32_t dspWords[2] = {0, 0};     // device words 2 and 3 ("Firmware:", minor shown with 3 digits)
    int32_t secondary[3] = {0, 3, 0};  // secondary version; (0, 3, 0) when it could not be read
};

// The description a recording of that sensor starts with: application version
// 1.085 (1, 3, 85), the product code, the serial number as the window shows
// it (decimal) stored by serialNumberFromText, the version triples with their
// digit counts, RF front-end (0, 3, 0) and frame size 675876. Values outside
// 16 bits are clamped.
recHeader_t headerFromSensor(const SensorIdentity &sensor);

// The header's serial number for a serial text: the text read as a signed
// 32-bit decimal number, sign-extended to 64 bits. A text that is not such a
// number, or does not fit 32 signed bits (3000000000), is stored as 0, so
// that every reader of the header finds the same value.
uint64_t serialNumberFromText(const QString &text);

// Interval statistics of record time stamps. Stamps come from a file and may
// be anything: differences and sums saturate instead of overflowing.
struct IntervalStats {
    void add(int64_t previousStamp, int64_t stamp);
    int64_t count = 0;
    int64_t minInterval = 0;
    int64_t maxInterval = 0;
    double mean() const { return count ? sum / double(count) : 0.0; }

private:
    double sum = 0; // wide enough for any number of 64-bit intervals
};

// Record length for a frame size, computed in 64 bits so that it never wraps.
inline int64_t recordLength(uint32_t frameSize) { return int64_t(frameSize) + TimeStampSize; }

} // namespace recording
