// The command descriptor table and the transaction engine behind every
// command entry.
#include "commandset.h"

#include <algorithm>
#include <exception>
#include <new>

#include "commandset_channel.h"

namespace commandset {

namespace {

// One row per command id the API knows, sorted by id. Columns: id, entry,
// request words, reply words (checked), status of a wrong reply count,
// header words set, reply time-out in ms, value check, route.
constexpr CommandDescriptor kTable[] = {
    {0x1000, "VMR6400_getDeviceInfo", 0, 17, 8, 0, 5000, ValueCheck::None, Route::Command},
    {0x1001, "VMR6400_restartSystem", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x1002, "VMR6400_command1002", 1, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x1003, "", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x1004, "VMR6400_command1004", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x1005, "VMR6400_setNetworkSettings", 12, AnyCount, 7, StandardHeader, 5000, ValueCheck::NetworkAddress, Route::Command},
    {0x1006, "VMR6400_setNetworkDhcp", 0, AnyCount, 7, StandardHeader, 10000, ValueCheck::None, Route::Command},
    {0x1007, "VMR6400_getNetworkSettings", 0, 13, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x1008, "VMR6400_setDateTime", 7, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x1009, "VMR6400_getDateTime", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x100A, "VMR6400_getGpsTimeSyncEnable", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x100B, "VMR6400_setGpsTimeSyncEnable", 1, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x100C, "VMR6400_getGpsPosition", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x100D, "VMR6400_setStoredText", 1, AnyCount, 7, SetsByte24 | Byte8PayloadBytes, 5000, ValueCheck::StoredTextLength, Route::Command},
    {0x100E, "VMR6400_getStoredText", 0, 1, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x100F, "VMR6400_uploadConfigFile", VariableCount, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Transfer},
    {0x1010, "VMR6400_downloadConfigFile", VariableCount, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Transfer},
    {0x1011, "VMR6400_setElevationAngle", 1, AnyCount, 7, StandardHeader, 5000, ValueCheck::ElevationNotPositive, Route::Command},
    {0x1012, "VMR6400_setInstallationHeight", 1, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x1013, "VMR6400_getElevationAngle", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x1014, "VMR6400_getInstallationHeight", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x1015, "", 1, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Opening},
    {0x1016, "VMR6400_command1016", 0, 1, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x1017, "VMR6400_downloadFile1017", VariableCount, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Transfer},
    {0x1018, "VMR6400_command1018", 1, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x1019, "VMR6400_command1019", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x101A, "VMR6400_setUdpSettings", 6, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x101B, "VMR6400_getUdpSettings", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x101C, "VMR6400_uploadRecordedFile", 1, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::NoReply},
    {0x101D, "VMR6400_setHostname", VariableCount, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x101E, "VMR6400_getHostname", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x101F, "VMR6400_command101F", 6, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x1020, "VMR6400_setNtpTimeSyncEnable", 1, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x1021, "VMR6400_getNtpTimeSyncEnable", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x1022, "VMR6400_command1022", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x1023, "VMR6400_receiveBlock1023", VariableCount, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Transfer},
    {0x1024, "VMR6400_receiveRecords1024", VariableCount, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Transfer},
    {0x1025, "VMR6400_receiveRecords1025", VariableCount, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Transfer},
    {0x1026, "VMR6400_setMacAddress", 7, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x1027, "VMR6400_setInterfaceBoardVersion", 1, AnyCount, 7, StandardHeader, 30000, ValueCheck::None, Route::Command},
    {0x1028, "VMR6400_getInterfaceBoardVersion", 0, 1, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x1029, "VMR6400_command1029", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x102A, "VMR6400_setIperf3Mode", 1, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x102B, "VMR6400_setUdpOutputEnable", 1, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x102C, "VMR6400_getUdpOutputEnable", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x102D, "VMR6400_setRs485OutputEnable", 1, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x102E, "VMR6400_getRs485OutputEnable", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x102F, "VMR6400_setTcpOutputEnable", 1, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x1030, "VMR6400_getTcpOutputEnable", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x5000, "VMR6400_setModulation", 1, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x5001, "", 3, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x5002, "", 3, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x5003, "", 3, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x5004, "VMR6400_command5004", 1, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x5005, "", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x5006, "", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x5007, "", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x5008, "", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x5009, "", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x500A, "", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x500B, "VMR6400_getSecondaryVersion", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x500C, "VMR6400_getFirmwareVersion", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x500D, "", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x500F, "", 1, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x5010, "VMR6400_command5010", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x5011, "VMR6400_command5011", 4, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x5012, "VMR6400_command5012", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x5013, "", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x5014, "VMR6400_command5014", 1, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x5015, "VMR6400_command5015", 1, AnyCount, 7, SetsByte8, 5000, ValueCheck::None, Route::Command},
    {0x5016, "VMR6400_command5016", 3, AnyCount, 7, SetsByte8, 5000, ValueCheck::None, Route::Command},
    {0x5017, "VMR6400_command5017", 1, AnyCount, 7, SetsByte8, 5000, ValueCheck::None, Route::Command},
    {0x5018, "VMR6400_command5018", 0, AnyCount, 7, SetsByte8, 5000, ValueCheck::None, Route::Command},
    {0x5019, "VMR6400_sendBlock5019", VariableCount, AnyCount, 7, SetsByte8, 5000, ValueCheck::None, Route::Transfer},
    {0x501A, "VMR6400_receiveBlock501A", VariableCount, AnyCount, 7, SetsByte8, 5000, ValueCheck::None, Route::Transfer},
    {0x501B, "VMR6400_command501B", 1, AnyCount, 7, SetsByte8, 5000, ValueCheck::None, Route::Command},
    {0x501C, "VMR6400_command501C", 3, AnyCount, 7, SetsByte8, 5000, ValueCheck::None, Route::Command},
    {0x501D, "VMR6400_command501D", 1, AnyCount, 7, SetsByte8, 5000, ValueCheck::None, Route::Command},
    {0x501E, "VMR6400_command501E", 0, AnyCount, 7, SetsByte8, 5000, ValueCheck::None, Route::Command},
    {0x501F, "VMR6400_sendBlock501F", VariableCount, AnyCount, 7, SetsByte8, 5000, ValueCheck::None, Route::Transfer},
    {0x5020, "VMR6400_receiveBlock5020", VariableCount, AnyCount, 7, SetsByte8, 5000, ValueCheck::None, Route::Transfer},
    {0x5021, "VMR6400_command5021", 0, AnyCount, 7, SetsByte8, 5000, ValueCheck::None, Route::Command},
    {0x5022, "VMR6400_command5022", 0, AnyCount, 7, SetsByte8, 5000, ValueCheck::None, Route::Command},
    {0x5023, "VMR6400_command5023", 2, AnyCount, 7, SetsByte8, 5000, ValueCheck::None, Route::Command},
    {0x5024, "VMR6400_command5024", 0, 2, 8, SetsByte8, 5000, ValueCheck::None, Route::Command},
    {0x5025, "VMR6400_command5025", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x5026, "VMR6400_requestRawDataFile", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x5027, "VMR6400_receiveBlock5027", VariableCount, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Transfer},
    {0x5028, "VMR6400_command5028", 1, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x5029, "VMR6400_command5029", 0, 1, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x502A, "VMR6400_command502A", 1, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x502B, "VMR6400_command502B", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x502C, "VMR6400_setOvervelocityFix", 1, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x502D, "VMR6400_getOvervelocityFix", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x9600, "VMR6400_command9600", 0, 2, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x9601, "VMR6400_command9601", 0, 2, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x9604, "VMR6400_command9604", 1, 6, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x9605, "VMR6400_setPllFrequency", 2, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x9609, "VMR6400_setFrequencyChannel", 1, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x960A, "VMR6400_getFrequencyChannel", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x960B, "VMR6400_command960B", 0, 2, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x9800, "VMR6400_getStillImage", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::StillImage},
    {0x9802, "VMR6400_command9802", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x9804, "VMR6400_restartRtsp", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x9900, "VMR6400_setEventZones", VariableCount, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Transfer},
    {0x9901, "VMR6400_getEventZones", VariableCount, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Transfer},
    {0x9902, "VMR6400_setIgnoreZones", VariableCount, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Transfer},
    {0x9903, "VMR6400_getIgnoreZones", VariableCount, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Transfer},
    {0x9906, "VMR6400_setMaxStopTime", 1, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x9907, "VMR6400_getMaxStopTime", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x9908, "VMR6400_removeTrack", 1, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x9909, "VMR6400_setHighwayMode", 1, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x990A, "VMR6400_getHighwayMode", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x990B, "VMR6400_setSimulationMode", 1, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x990C, "VMR6400_getSimulationMode", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x990D, "VMR6400_setUnitTypes", 2, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x990E, "VMR6400_getUnitTypes", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x990F, "VMR6400_setPlaybackMode", 1, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x9910, "VMR6400_getPlaybackMode", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x9950, "VMR6400_getInclination", 0, 2, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x9951, "VMR6400_command9951", 0, 1, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x9952, "VMR6400_command9952", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x9953, "VMR6400_command9953", 0, 2, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x9954, "VMR6400_command9954", 2, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
    {0x9955, "VMR6400_command9955", 0, AnyCount, 7, StandardHeader, 5000, ValueCheck::None, Route::Command},
};

// Taken from the array itself, so an added row is counted without a second number to keep in step.
constexpr std::size_t kTableSize = sizeof(kTable) / sizeof(kTable[0]);

// Compares each row with the one before it. The test is strictly "less than", so two rows with the
// same id fail just as a wrong order does. Gaps are fine: 0x500D is followed directly by 0x500F.
constexpr bool sortedById()
{
    for (std::size_t i = 1; i < kTableSize; ++i)
        if (!(kTable[i - 1].id < kTable[i].id))
            return false;
    return true;
}

} // namespace

// A caller that needs only the rows may pass null for the count. The pointer refers to the static
// table, so it stays valid for the whole run and must not be freed.
const CommandDescriptor *commandTable(std::size_t *count)
{
    if (count)
        *count = kTableSize;
    return kTable;
}

// Binary search, which only works while the ids ascend. With rows out of order every lookup
// answers null, and transact then gives 17 for every command, so a misplaced row shows at once
// instead of hiding a few ids.
const CommandDescriptor *findCommand(uint32_t id)
{
    // A function-local static, so the order is established once and later lookups only read the
    // result, from whichever thread they come.
    static const bool sorted = sortedById();
    if (!sorted)
        return nullptr;
    const CommandDescriptor *end = kTable + kTableSize;
    // Finds the first row whose id is not below the wanted one, which need not be a match. For
    // 0x500E it stops at the row of 0x500F, and for an id above the last row it gives end; the
    // return line turns both into null.
    const CommandDescriptor *it = std::lower_bound(kTable, end, id,
        [](const CommandDescriptor &d, uint32_t v) { return d.id < v; });
    return (it != end && it->id == id) ? it : nullptr;
}

// 32 header bytes plus 256 payload words of 4 bytes make 1056. The offsets and the limit of 256
// words in encodeRequest depend on this size.
static_assert(FrameBytes == 1056, "a command frame is 1056 bytes");

// Built from single bytes, so the result depends neither on the host's byte order nor on
// alignment. The bytes 10 02 00 00 (hex) give 0x210, which is 528. The offset is not checked: it
// must be at most 1052 so that four bytes remain in the frame.
uint32_t frameWord(const CommandFrame &frame, std::size_t byteOffset)
{
    const unsigned char *p = frameBytes(frame) + byteOffset;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The inverse of frameWord, with the same limit on the offset. The value 512 is stored as the
// bytes 00 02 00 00, lowest byte first.
void setFrameWord(CommandFrame &frame, std::size_t byteOffset, uint32_t value)
{
    unsigned char *p = frameBytes(frame) + byteOffset;
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

// The payload starts after eight header words of 4 bytes. The pointer leads into the caller's
// frame, so it is valid only as long as that frame and shows the new contents once the frame is
// reused.
const unsigned char *payloadBytes(const CommandFrame &frame)
{
    return frameBytes(frame) + 32;
}

// The count comes from the caller and is not compared with the requestWords of the descriptor,
// which is what lets VariableCount rows share this code. The words may be null when the count is
// 0. They must not lie inside the frame itself, because the frame is cleared before they are read.
void encodeRequest(const CommandDescriptor &d, const uint32_t *words, std::size_t count, CommandFrame *frame)
{
    // Caps the payload at what the frame holds: of 300 words the first 256 are sent, and the count
    // word says 256 too. The last one then starts at byte 32 + 4 * 255 = 1052 and ends with the
    // frame.
    count = std::min<std::size_t>(count, 256);
    // Clears what an earlier exchange left in the frame, so no old reply words go out behind a
    // short payload. It also gives byte 8 its 0, which is why SetsByte8 needs no branch of its own
    // below.
    std::memset(frameBytes(*frame), 0, FrameBytes);
    setFrameWord(*frame, 0, 0);
    setFrameWord(*frame, 4, uint32_t(count));
    // 65 is the 64 text bytes plus the length byte behind them, the same layout that checkValues
    // reads. It is a fixed number and does not follow the count argument.
    if (d.header & Byte8PayloadBytes)
        setFrameWord(*frame, 8, 65);
    setFrameWord(*frame, 16, d.id);
    // 512 is 0x200, the value CommandFrame names DefaultByte24. Rows with SetsByte8 alone, such as
    // 0x5015, leave this word at 0.
    if (d.header & SetsByte24)
        setFrameWord(*frame, 24, 512);
    // Word i goes to byte 32 + 4 * i, so word 0 sits at 32 and word 2 at 40.
    for (std::size_t i = 0; i < count; ++i)
        setFrameWord(*frame, 32 + 4 * i, words[i]);
}

// Looks only at the words it is given and sends nothing. transact does not call it, so a caller
// that skips this step sends its values unchecked. Each case tests the count before it reads a
// word, which lets a short or empty request through without a read past its end.
int checkValues(const CommandDescriptor &d, const uint32_t *words, std::size_t count)
{
    switch (d.check) {
    case ValueCheck::None:
        return 0;
    // The word holds the bits of a float, not a number to compare as it is. 0x3F800000 is 1.0 and
    // gives 8; 0xBF800000 is -1.0 and gives 0. With no words there is no angle to refuse, so the
    // answer is 0.
    case ValueCheck::ElevationNotPositive:
        // An installation looks down or level; 0 and negative angles pass.
        return count >= 1 && bitsFloat(words[0]) > 0.0f ? 8 : 0;
    case ValueCheck::NetworkAddress: {
        // Fewer than four words cannot hold an address, so they get the same status as a bad one,
        // before any word is read.
        if (count < 4)
            return 25;
        // Only the low byte of each word counts: a last word of 256 is seen as 0 and refused.
        const uint32_t a0 = words[0] & 0xFF, a1 = words[1] & 0xFF, a2 = words[2] & 0xFF, a3 = words[3] & 0xFF;
        return ((a0 | a1 | a2 | a3) == 0 || a3 == 0 || a3 == 255) ? 25 : 0;
    }
    // The words are treated as a run of bytes. 16 words are 64 bytes, one short of the length
    // byte, and give 7; 17 words are 68 bytes and are enough.
    case ValueCheck::StoredTextLength: {
        // The length byte follows the 64 text bytes.
        if (count * 4 < 65)
            return 7;
        // 68 bytes are exactly the 17 words that the test above makes sure of, so the copy stays
        // inside the caller's array. On a little-endian host byte 64 is the low byte of words[16],
        // the one setFrameWord puts first on the wire.
        unsigned char bytes[68];
        std::memcpy(bytes, words, sizeof bytes);
        // A length of 64 fills the text area and passes; 65 gives 7.
        return bytes[64] > 64 ? 7 : 0;
    }
    }
    // Every named check returns inside the switch, so this line is reached only by a value outside
    // the enumeration.
    return 0;
}

// Looks up the row, encodes, exchanges and then checks the count, stopping at the first status
// that is not 0. One frame serves both directions: the request is built in *reply and the answer
// is read from the same place, so its earlier contents are lost. The caller owns the frame and
// must not pass null. The route of the row plays no part here.
int transact(APIHandle_t handle, uint32_t id, const uint32_t *words, std::size_t count, CommandFrame *reply)
{
    // An id without a row ends here with 17, before the frame is touched or anything is sent.
    const CommandDescriptor *d = findCommand(id);
    if (!d)
        return 17;
    encodeRequest(*d, words, count, reply);
    // A failure of the exchange is handed on unchanged. The count is looked at only after a 0, so
    // countStatus never hides an earlier status.
    const int status = channelExchange(handle, reply, d->timeoutMs);
    if (status != 0)
        return status;
    // AnyCount is -1, so the sign test skips the comparison and keeps the cast from turning it
    // into a huge count. 0x1000 expects 17 words, so a reply with 16 gives 8; 0x1007 expects 13
    // and gives 7 for any other count. After such a status the frame still holds the reply, but it
    // should not be used.
    if (d->replyWords >= 0 && replyCount(*reply) != uint32_t(d->replyWords))
        return d->countStatus;
    return 0;
}

// For commands without payload. The null pointer is never read, because the encoding loop runs
// zero times.
int transact(APIHandle_t handle, uint32_t id, CommandFrame *reply)
{
    return transact(handle, id, nullptr, 0, reply);
}

// Calls f at most once, in the caller's thread, and hands back its status. The context has to live
// only until this returns, which is why the template overload can pass the address of its own
// callable.
int underApiLock(int (*f)(void *), void *context)
{
    // Declared outside the try block, so it is still in scope while a handler picks its status and
    // is destroyed only as the function returns.
    ApiLock lock;
    // Without the lock f is not called at all, so 27 means the work was not started.
    if (!lock.owns())
        return 27;
    // The handler order matters: bad_alloc derives from std::exception, so with the general
    // handler first a failed allocation would give 22 instead of 9.
    try {
        return f(context);
    } catch (const std::bad_alloc &) {
        // The status says nothing about how far f got; traffic it had already caused is not
        // undone.
        return 9; // as withApiLock and opening answer memory that cannot be had
    } catch (const std::exception &) {
        return 22;
    } catch (...) {
        return 22;
    }
}

// ---- encoders without an entry ---------------------------------------------

int readBytes1003(APIHandle_t handle, void *buffer, std::size_t room, std::size_t *received)
{
    // Both pointers are tested before anything is sent, so 15 means that the sensor was not asked.
    if (!buffer || !received)
        return 15;
    CommandFrame reply;
    const int status = transact(handle, 0x1003, &reply);
    if (status)
        return status;
    // For this command the count word is used as a number of bytes, not of payload words as in the
    // row check of transact. The row has AnyCount, so the limit has to be tested here.
    const uint32_t bytes = replyCount(reply);
    // The payload area ends after 256 * 4 = 1024 bytes, and the caller's buffer may be smaller
    // still. With room for 100 bytes a reply of 120 gives 7 and nothing is copied, neither in part
    // nor into *received.
    if (bytes > 1024 || bytes > room)
        return 7;
    // Copies the payload bytes in wire order, without turning them into words. A count of 0 copies
    // nothing and still ends with 0.
    std::memcpy(buffer, payloadBytes(reply), bytes);
    *received = bytes;
    return 0;
}

// The row lookup alone would let any known id through, even 0x5004, which takes one word. The
// range test limits this to the ids with three request words, and answers others with 17, the
// status of an unknown id.
int sendTriple(APIHandle_t handle, uint32_t id, int32_t a, int32_t b, int32_t c)
{
    if (id < 0x5001 || id > 0x5003)
        return 17;
    // The casts keep the bits of negative numbers: -1 travels as 0xFFFFFFFF.
    const uint32_t w[] = {uint32_t(a), uint32_t(b), uint32_t(c)};
    // Needed although no payload is read from it, since transact builds the request in this frame.
    // Only the status goes back to the caller.
    CommandFrame reply;
    return transact(handle, id, w, 3, &reply);
}

// The three results are payload words 0, 1 and 2 in the order of the parameters, so the digits
// come before the minor number. They are written together after a successful exchange; on another
// status the caller's variables keep their old values. The id is not limited here, and one without
// a row gives 17.
int readVersionTriple(APIHandle_t handle, uint32_t id, int32_t *major, int32_t *digits, int32_t *minor)
{
    if (!major || !digits || !minor)
        return 15;
    CommandFrame reply;
    const int status = transact(handle, id, &reply);
    if (status)
        return status;
    *major = int32_t(payloadWord(reply, 0));
    *digits = int32_t(payloadWord(reply, 1));
    *minor = int32_t(payloadWord(reply, 2));
    return 0;
}

// Reads payload word 0 as a signed number: 0xFFFFFFFE becomes -2. *value is changed only when the
// status is 0, so a caller must look at the status before using it.
int readWord(APIHandle_t handle, uint32_t id, int32_t *value)
{
    if (!value)
        return 15;
    CommandFrame reply;
    const int status = transact(handle, id, &reply);
    if (status)
        return status;
    *value = int32_t(payloadWord(reply, 0));
    return 0;
}

// Widens the value without a sign, so 65535 travels as 0x0000FFFF and the upper half of the word
// stays 0.
int send16(APIHandle_t handle, uint32_t id, uint16_t value)
{
    // A local copy of full width, because transact reads whole 32-bit words through the pointer;
    // the address of the 16-bit parameter would not do.
    const uint32_t w = value;
    CommandFrame reply;
    return transact(handle, id, &w, 1, &reply);
}

// Keeps the low 16 bits of payload word 0 and reads them as signed: 0x0000FFFF gives -1 and
// 0x00012345 gives 0x2345, which is 9029. The upper half is dropped without a status. As in
// readWord, *value is left alone on failure.
int read16(APIHandle_t handle, uint32_t id, int16_t *value)
{
    if (!value)
        return 15;
    CommandFrame reply;
    const int status = transact(handle, id, &reply);
    if (status)
        return status;
    *value = int16_t(payloadWord(reply, 0));
    return 0;
}

} // namespace commandset
