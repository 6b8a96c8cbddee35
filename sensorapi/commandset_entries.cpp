// The command entries: each one builds its request words, runs one
// transaction through the descriptor table and reads its results.
#include "vmr6400api.h"
#include "vmr6400commands.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "commandset.h"
#include "commandset_channel.h"

using namespace commandset;

namespace {

// The descriptor's value checks, made before the lock: no traffic on failure.
int valuesRefused(uint32_t id, std::initializer_list<uint32_t> words)
{
    // An id without a descriptor gives 17 here, before the pointer is used, so a wrong id is
    // refused as early as a wrong value is.
    const CommandDescriptor *d = findCommand(id);
    return d ? checkValues(*d, words.begin(), words.size()) : 17;
}

// A command without results: argument words in, status out.
int send(APIHandle_t h, uint32_t id, std::initializer_list<uint32_t> words = {})
{
    if (int status = valuesRefused(id, words))
        return status;
    // The lambda holds a reference to the argument words, whose array lives just as long as the
    // caller's full expression. It must therefore run before this call returns and must not be
    // stored for later.
    return underApiLock([&]() -> int {
        CommandFrame reply;
        return transact(h, id, words.begin(), words.size(), &reply);
    });
}

// A command with results: `read` runs only after the transaction and its
// count check succeeded, so a failure never touches the caller's results.
template <class Read>
int query(APIHandle_t h, uint32_t id, std::initializer_list<uint32_t> words, Read &&read)
{
    return underApiLock([&]() -> int {
        CommandFrame reply;
        const int status = transact(h, id, words.begin(), words.size(), &reply);
        if (status)
            return status;
        // The return value of the reader becomes the status of the whole entry. That lets a reader
        // refuse a reply after a successful transaction, as hostnameInto does with 7 and
        // VMR6400_command9802 with 7 or 22.
        return read(reply);
    });
}

template <class... P> bool anyNull(P *...p)
{
    // The fold stops at the first null pointer, and an empty argument list gives false. Callers
    // run it before query, so a null result pointer costs neither the lock nor a request to the
    // sensor.
    return ((p == nullptr) || ...);
}

// The index counts 32-bit payload words from 0, not bytes. It is cast to an unsigned size, so a
// negative index would turn into a huge one.
uint32_t w(const CommandFrame &f, int i) { return payloadWord(f, std::size_t(i)); }
// Keeps the low 16 bits and reads them as signed: the word 0x0000FFFF gives -1 and 0x00018000
// gives -32768.
int16_t w16(const CommandFrame &f, int i) { return int16_t(w(f, i)); }
// Keeps the low 8 bits and drops the rest without a complaint: 0x1FF gives 255 and 0x100 gives 0.
uint8_t w8(const CommandFrame &f, int i) { return uint8_t(w(f, i)); }
float wf(const CommandFrame &f, int i) { return bitsFloat(w(f, i)); }
// Cuts an int argument to its low byte before it becomes a request word: 256 turns into 0 and -1
// into 255. The value checks of the descriptor run on the words after this cut, so they see 0 and
// not 256.
uint32_t b8(int v) { return uint32_t(uint8_t(v)); }

int getFlag(APIHandle_t h, uint32_t id, int16_t *on)
{
    if (!on)
        return 15;
    // Any nonzero word becomes 1, so callers may compare the flag with 1. The whole 32-bit word is
    // tested: 0x100 gives 1 here, while getByte would give 0 for it.
    return query(h, id, {}, [&](const CommandFrame &r) { *on = w(r, 0) != 0 ? 1 : 0; return 0; });
}

int getByte(APIHandle_t h, uint32_t id, uint8_t *on)
{
    if (!on)
        return 15;
    // The low byte is handed on as it came, not reduced to 0 or 1 as getFlag does: a reply of 2
    // stays 2.
    return query(h, id, {}, [&](const CommandFrame &r) { *on = w8(r, 0); return 0; });
}

int getInt(APIHandle_t h, uint32_t id, int32_t *v)
{
    if (!v)
        return 15;
    // The whole word is taken as a signed number, so 0xFFFFFFFF reads as -1.
    return query(h, id, {}, [&](const CommandFrame &r) { *v = int32_t(w(r, 0)); return 0; });
}

int getShort(APIHandle_t h, uint32_t id, int16_t *v)
{
    if (!v)
        return 15;
    return query(h, id, {}, [&](const CommandFrame &r) { *v = w16(r, 0); return 0; });
}

int getFloat(APIHandle_t h, uint32_t id, float *v)
{
    if (!v)
        return 15;
    return query(h, id, {}, [&](const CommandFrame &r) { *v = wf(r, 0); return 0; });
}

int versionTriple(APIHandle_t h, uint32_t id, int32_t *major, int32_t *digits, int32_t *minor)
{
    if (anyNull(major, digits, minor))
        return 15;
    // Goes past query because readVersionTriple takes the handle and the id and not a finished
    // reply. The lock is held around the whole call, whatever exchanges it makes.
    return underApiLock([&]() { return readVersionTriple(h, id, major, digits, minor); });
}

// 0x9600, 0x9601 and 0x960B: a signed integer read as a float, and a 16-bit value.
int scaledPair(APIHandle_t h, uint32_t id, float *value, int16_t *b)
{
    if (anyNull(value, b))
        return 15;
    // The first word is converted as a number and not reinterpreted as float bits, in contrast to
    // the readers that use wf. A float holds integers exactly up to 16777216; 16777217 comes out
    // as 16777216.
    return query(h, id, {}, [&](const CommandFrame &r) {
        *value = float(int32_t(w(r, 0)));
        *b = w16(r, 1);
        return 0;
    });
}

// x, a, b in; w0 out (0x5016 and 0x501C).
int floatIntIntToShort(APIHandle_t h, uint32_t id, int16_t *result, float x, int32_t a, int32_t b)
{
    if (!result)
        return 15;
    // The three request words keep a fixed order, x first as float bits, then a and b as two's
    // complement words, so a = -1 travels as 0xFFFFFFFF. The result is the low half of the first
    // reply word.
    return query(h, id, {floatBits(x), uint32_t(a), uint32_t(b)},
                 [&](const CommandFrame &r) { *result = w16(r, 0); return 0; });
}

int floatToShort(APIHandle_t h, uint32_t id, float x, int16_t *result)
{
    if (!result)
        return 15;
    return query(h, id, {floatBits(x)}, [&](const CommandFrame &r) { *result = w16(r, 0); return 0; });
}

// Closes the connection after a successful change of its address: the
// sensor is reachable only under the new one.
int sendThenClose(APIHandle_t h, uint32_t id, std::initializer_list<uint32_t> words)
{
    if (int status = valuesRefused(id, words))
        return status;
    // This repeats the body of send because the close has to happen under the same hold of the
    // lock as the transaction. With two separate locked steps another thread could use the handle
    // in between, while the sensor has already left the old address.
    return underApiLock([&]() -> int {
        CommandFrame reply;
        const int status = transact(h, id, words.begin(), words.size(), &reply);
        // After a failed transaction the connection stays open, and the caller gets the status and
        // may try again on the same handle.
        if (status == 0)
            channelCloseConnection(h);
        return status;
    });
}

int hostnameInto(APIHandle_t h, char *name, std::size_t room, uint8_t *length)
{
    if (anyNull(name, length))
        return 15;
    return query(h, 0x101E, {}, [&](const CommandFrame &r) -> int {
        // The count comes from the sensor: it must fit the payload, and the
        // name is cut to what a length byte and the caller's room can hold.
        const uint32_t count = replyCount(r);
        // One character travels per 32-bit word, and the payload has 1024 bytes, hence 256 words.
        // A larger count would lead the loop below past the payload, so it is refused and nothing
        // is written to the caller.
        if (count > 256)
            return 7;
        std::size_t n = count;
        if (n > 255)
            n = 255;
        if (n > room)
            n = room;
        // The limits are applied one after the other: a count of 256 is cut to 255, and with a
        // room of 64 to 64. With a room of 0 the loop writes nothing and the length is 0. No
        // terminating zero is written, so the caller must go by the length.
        for (std::size_t i = 0; i < n; ++i)
            name[i] = char(uint8_t(w(r, int(i))));
        *length = uint8_t(n);
        // The length was at most 255 when it was stored, so the cast to a byte lost nothing.
        return 0;
    });
}

} // namespace

// ---- device and versions ----------------------------------------------------

int VMR6400_getFirmwareVersion(APIHandle_t h, int32_t *major, int32_t *digits, int32_t *minor)
{
    return versionTriple(h, 0x500C, major, digits, minor);
}

int VMR6400_getSecondaryVersion(APIHandle_t h, int32_t *major, int32_t *digits, int32_t *minor)
{
    return versionTriple(h, 0x500B, major, digits, minor);
}

// ---- network and outputs ----------------------------------------------------

int VMR6400_setNetworkSettings(APIHandle_t h, int a0, int a1, int a2, int a3, int m0, int m1, int m2, int m3,
                               int g0, int g1, int g2, int g3)
{
    // Twelve words in the order of the parameters, each int cut to a byte by b8. On success the
    // connection is closed, so the handle needs a new connection before the next command.
    return sendThenClose(h, 0x1005, {b8(a0), b8(a1), b8(a2), b8(a3), b8(m0), b8(m1), b8(m2), b8(m3),
                                     b8(g0), b8(g1), b8(g2), b8(g3)});
}

int VMR6400_setNetworkDhcp(APIHandle_t h)
{
    return sendThenClose(h, 0x1006, {});
}

int VMR6400_getNetworkSettings(APIHandle_t h, int32_t *mode, uint8_t *a0, uint8_t *a1, uint8_t *a2, uint8_t *a3,
                               uint8_t *m0, uint8_t *m1, uint8_t *m2, uint8_t *m3,
                               uint8_t *g0, uint8_t *g1, uint8_t *g2, uint8_t *g3)
{
    if (anyNull(mode, a0, a1, a2, a3, m0, m1, m2, m3, g0, g1, g2, g3))
        return 15;
    return query(h, 0x1007, {}, [&](const CommandFrame &r) {
        // Word 0 of the reply is the mode, so the twelve bytes start at word 1: a0 comes from word
        // 1, m0 from word 5, g0 from word 9 and g3 from word 12.
        uint8_t *out[12] = {a0, a1, a2, a3, m0, m1, m2, m3, g0, g1, g2, g3};
        *mode = int32_t(w(r, 0));
        for (int i = 0; i < 12; ++i)
            *out[i] = w8(r, i + 1);
        return 0;
    });
}

int VMR6400_setHostname(APIHandle_t h, const char *name, uint8_t length)
{
    // A null name is accepted together with a length of 0, since the copy loop then reads nothing.
    if (!name && length)
        return 15;
    // The number of words is known only at run time, and an initializer list has a fixed size, so
    // this entry calls transact itself and does not go through send. The early value check of send
    // is therefore not made here.
    return underApiLock([&]() -> int {
        // The length is a byte, so 255 words hold the longest name. Words past the length stay
        // uninitialized, and transact gets the length as the count so that it is told of the
        // filled ones only.
        uint32_t words[255];
        for (int i = 0; i < length; ++i)
            words[i] = signExtended(name[i]);
        CommandFrame reply;
        return transact(h, 0x101D, words, length, &reply);
    });
}

int VMR6400_getHostname(APIHandle_t h, char *name, uint8_t *length)
{
    // There is no parameter for the size of the buffer, so the caller must provide 255 characters.
    // A caller with a smaller buffer has to use VMR6400_getHostnameInto and state its room.
    return hostnameInto(h, name, 255, length);
}

int VMR6400_getHostnameInto(APIHandle_t h, char *name, std::size_t room, uint8_t *length)
{
    return hostnameInto(h, name, room, length);
}

int VMR6400_setMacAddress(APIHandle_t h, uint8_t m0, uint8_t m1, uint8_t m2, uint8_t m3, uint8_t m4, uint8_t m5,
                          int32_t code)
{
    // The bytes widen to words by themselves, but the signed code needs the explicit cast: a brace
    // list does not allow an implicit conversion from a signed variable to uint32_t.
    return send(h, 0x1026, {m0, m1, m2, m3, m4, m5, uint32_t(code)});
}

int VMR6400_setInterfaceBoardVersion(APIHandle_t h, int32_t version) { return send(h, 0x1027, {uint32_t(version)}); }
int VMR6400_getInterfaceBoardVersion(APIHandle_t h, int32_t *version) { return getInt(h, 0x1028, version); }
int VMR6400_setIperf3Mode(APIHandle_t h, uint16_t on) { return send(h, 0x102A, {on}); }

int VMR6400_setUdpSettings(APIHandle_t h, VMR6400_Udp_Mode_t mode, uint16_t port, uint8_t d0, uint8_t d1, uint8_t d2,
                           uint8_t d3)
{
    // The mode goes through int32_t first, so a negative enumerator would travel as its 32-bit
    // two's complement. VMR6400_getUdpSettings reads its six reply words in the same order: mode,
    // port, d0 to d3.
    return send(h, 0x101A, {uint32_t(int32_t(mode)), port, d0, d1, d2, d3});
}

int VMR6400_getUdpSettings(APIHandle_t h, int32_t *mode, uint16_t *port, uint8_t *d0, uint8_t *d1, uint8_t *d2,
                           uint8_t *d3)
{
    if (anyNull(mode, port, d0, d1, d2, d3))
        return 15;
    return query(h, 0x101B, {}, [&](const CommandFrame &r) {
        *mode = int32_t(w(r, 0));
        *port = uint16_t(w(r, 1));
        *d0 = w8(r, 2);
        *d1 = w8(r, 3);
        *d2 = w8(r, 4);
        *d3 = w8(r, 5);
        return 0;
    });
}

// The value is sent as given, while the getter on 0x102C reduces the reply to 0 or 1. Code that
// writes and reads back should compare for zero or nonzero and not for the same number. The RS485
// and TCP pairs below work alike.
int VMR6400_setUdpOutputEnable(APIHandle_t h, uint16_t on) { return send(h, 0x102B, {on}); }
int VMR6400_getUdpOutputEnable(APIHandle_t h, int16_t *on) { return getFlag(h, 0x102C, on); }
int VMR6400_setRs485OutputEnable(APIHandle_t h, uint16_t on) { return send(h, 0x102D, {on}); }
int VMR6400_getRs485OutputEnable(APIHandle_t h, int16_t *on) { return getFlag(h, 0x102E, on); }
int VMR6400_setTcpOutputEnable(APIHandle_t h, uint16_t on) { return send(h, 0x102F, {on}); }
int VMR6400_getTcpOutputEnable(APIHandle_t h, int16_t *on) { return getFlag(h, 0x1030, on); }

// ---- time -------------------------------------------------------------------

int VMR6400_getDateTime(APIHandle_t h, uint16_t *year, uint16_t *month, uint16_t *day, uint16_t *hour,
                        uint16_t *minute, uint16_t *second, int32_t *zone)
{
    if (anyNull(year, month, day, hour, minute, second, zone))
        return 15;
    return query(h, 0x1009, {}, [&](const CommandFrame &r) {
        // The order of this array is the order of reply words 0 to 5, and the zone follows in word
        // 6 as a signed 32-bit value. VMR6400_setDateTime sends its seven words in the same order,
        // so a change here has to be made there as well.
        uint16_t *out[6] = {year, month, day, hour, minute, second};
        for (int i = 0; i < 6; ++i)
            *out[i] = uint16_t(w(r, i));
        *zone = int32_t(w(r, 6));
        return 0;
    });
}

int VMR6400_setDateTime(APIHandle_t h, uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                        uint16_t second, int32_t zone)
{
    return send(h, 0x1008, {year, month, day, hour, minute, second, uint32_t(zone)});
}

int VMR6400_getGpsTimeSyncEnable(APIHandle_t h, int16_t *on) { return getFlag(h, 0x100A, on); }
int VMR6400_setGpsTimeSyncEnable(APIHandle_t h, uint16_t on) { return send(h, 0x100B, {on}); }
// For NTP the getter has the higher id (0x1021) and the setter the lower (0x1020), while for GPS
// it is the other way round (0x100A reads, 0x100B writes). One id cannot be derived from the
// other.
int VMR6400_getNtpTimeSyncEnable(APIHandle_t h, int16_t *on) { return getFlag(h, 0x1021, on); }
int VMR6400_setNtpTimeSyncEnable(APIHandle_t h, uint16_t on) { return send(h, 0x1020, {on}); }

// ---- geometry and modes -------------------------------------------------------

int VMR6400_setElevationAngle(APIHandle_t h, float degrees)
{
    return send(h, 0x1011, {floatBits(degrees)});
}

int VMR6400_getElevationAngle(APIHandle_t h, float *degrees) { return getFloat(h, 0x1013, degrees); }
int VMR6400_setInstallationHeight(APIHandle_t h, float metres) { return send(h, 0x1012, {floatBits(metres)}); }
int VMR6400_getInstallationHeight(APIHandle_t h, float *metres) { return getFloat(h, 0x1014, metres); }

int VMR6400_setInstallationHeightImperial(APIHandle_t h, float feet)
{
    // Goes through the metric entry, so the descriptor checks the value in metres: about 16.4 feet
    // is checked and sent as about 5. The division rounds, so reading back may differ in the last
    // digits.
    return VMR6400_setInstallationHeight(h, feet / FeetPerMetre);
}

int VMR6400_getInstallationHeightImperial(APIHandle_t h, float *feet)
{
    // The metric getter receives the address of a local variable and could not notice a null
    // pointer from the caller, so it is caught here before the sensor is asked.
    if (!feet)
        return 15;
    float metres = 0.0f;
    const int status = VMR6400_getInstallationHeight(h, &metres);
    // On a failure the caller's value stays as it was; the 0 in the local variable is not passed
    // on as a height.
    if (status == 0)
        *feet = metres * FeetPerMetre;
    return status;
}

int VMR6400_getGpsPosition(APIHandle_t h, float *first, float *second)
{
    if (anyNull(first, second))
        return 15;
    return query(h, 0x100C, {}, [&](const CommandFrame &r) {
        *first = wf(r, 0);
        *second = wf(r, 1);
        return 0;
    });
}

int VMR6400_getInclination(APIHandle_t h, float *pitch, float *roll)
{
    if (anyNull(pitch, roll))
        return 15;
    return query(h, 0x9950, {}, [&](const CommandFrame &r) {
        *pitch = wf(r, 0);
        *roll = wf(r, 1);
        return 0;
    });
}

int VMR6400_setMaxStopTime(APIHandle_t h, uint16_t seconds) { return send(h, 0x9906, {seconds}); }
int VMR6400_getMaxStopTime(APIHandle_t h, int16_t *seconds) { return getShort(h, 0x9907, seconds); }
int VMR6400_setHighwayMode(APIHandle_t h, uint8_t on) { return send(h, 0x9909, {on}); }
// This and the other mode getters on bytes hand on the low byte of the reply, so a caller should
// test for nonzero and not for 1.
int VMR6400_getHighwayMode(APIHandle_t h, uint8_t *on) { return getByte(h, 0x990A, on); }
int VMR6400_setSimulationMode(APIHandle_t h, uint8_t on) { return send(h, 0x990B, {on}); }
int VMR6400_getSimulationMode(APIHandle_t h, uint8_t *on) { return getByte(h, 0x990C, on); }
int VMR6400_setPlaybackMode(APIHandle_t h, uint8_t on) { return send(h, 0x990F, {on}); }
int VMR6400_getPlaybackMode(APIHandle_t h, uint8_t *on) { return getByte(h, 0x9910, on); }

int VMR6400_setUnitTypes(APIHandle_t h, int32_t distanceUnit, int32_t velocityUnit)
{
    return send(h, 0x990D, {uint32_t(distanceUnit), uint32_t(velocityUnit)});
}

int VMR6400_getUnitTypes(APIHandle_t h, int32_t *distanceUnit, int32_t *velocityUnit)
{
    if (anyNull(distanceUnit, velocityUnit))
        return 15;
    return query(h, 0x990E, {}, [&](const CommandFrame &r) {
        *distanceUnit = int32_t(w(r, 0));
        *velocityUnit = int32_t(w(r, 1));
        return 0;
    });
}

int VMR6400_setFrequencyChannel(APIHandle_t h, int32_t channel) { return send(h, 0x9609, {uint32_t(channel)}); }
int VMR6400_getFrequencyChannel(APIHandle_t h, int32_t *channel) { return getInt(h, 0x960A, channel); }

int VMR6400_setPllFrequency(APIHandle_t h, int32_t frequency, uint8_t selector)
{
    return send(h, 0x9605, {uint32_t(frequency), selector});
}

int VMR6400_setModulation(APIHandle_t h, uint16_t on) { return send(h, 0x5000, {on}); }
int VMR6400_setOvervelocityFix(APIHandle_t h, int32_t on) { return send(h, 0x502C, {uint32_t(on)}); }
int VMR6400_getOvervelocityFix(APIHandle_t h, int32_t *on) { return getInt(h, 0x502D, on); }
int VMR6400_removeTrack(APIHandle_t h, int32_t id) { return send(h, 0x9908, {uint32_t(id)}); }
// A request without words. Unlike the entries that change the address, this one leaves the
// connection open on success and returns just the status of the exchange.
int VMR6400_restartSystem(APIHandle_t h) { return send(h, 0x1001); }
int VMR6400_restartRtsp(APIHandle_t h) { return send(h, 0x9804); }

// ---- further commands ------------------------------------------------------------

int VMR6400_setStoredText(APIHandle_t h, VMR6400_StoredText_t text)
{
    return underApiLock([&]() -> int {
        // One word counted, 65 payload bytes announced at byte 8.
        uint32_t words[17] = {};
        // The buffer is 17 whole words: 64 text bytes, the length byte at index 64 and 3 bytes of
        // padding. Starting from zeros keeps leftovers of the stack out of the frame when the text
        // is shorter than 64 bytes.
        unsigned char bytes[68] = {};
        std::memcpy(bytes, text.text, std::min<std::size_t>(text.length, 64));
        bytes[64] = text.length;
        std::memcpy(words, bytes, sizeof(bytes));
        // The result is used without a null test, so 0x100D must stay in the descriptor table.
        const CommandDescriptor &d = *findCommand(0x100D);
        // The words are built inside the lock here, so the value check runs here too, still before
        // a frame exists or anything is sent.
        if (int status = checkValues(d, words, 17))
            return status;
        CommandFrame request;
        encodeRequest(d, words, 17, &request);
        // This has to come after encodeRequest, which was given 17 words, so that the count of 1
        // is what stays in the frame.
        setFrameWord(request, 4, 1);
        // The finished frame goes out directly, because transact takes words and not a frame and
        // could not carry the changed count. The reply then lies in the same frame and is not
        // read, apart from the status.
        const int status = channelExchange(h, &request, DefaultTimeoutMs);
        return status;
    });
}

int VMR6400_getStoredText(APIHandle_t h, void *record65)
{
    if (!record65)
        return 15;
    return query(h, 0x100E, {}, [&](const CommandFrame &r) {
        // The copied size is fixed by the reply type and does not depend on the length of the
        // text, so the caller's record must have room for the whole type.
        std::memcpy(record65, payloadBytes(r), sizeof(VMR6400_StoredTextReply_t));
        return 0;
    });
}

int VMR6400_commandSequence5016(APIHandle_t h, int16_t *result, int16_t *result2, float x, int32_t a, int32_t b)
{
    if (anyNull(result, result2))
        return 15;
    // One hold of the lock covers the three transactions, so no other entry that takes the lock
    // can put a command between them.
    return underApiLock([&]() -> int {
        CommandFrame r;
        const uint32_t first[] = {floatBits(x), uint32_t(a), uint32_t(b)};
        int status = transact(h, 0x5016, first, 3, &r);
        if (status)
            return status;
        *result = w16(r, 0);
        // The second step sends a single word, the bits of 0.0f, and its reply replaces the first
        // result. If the second step fails, the caller keeps the value of the first one; results
        // may thus be partly written although the status is not 0.
        const uint32_t zero = floatBits(0.0f);
        status = transact(h, 0x5017, &zero, 1, &r);
        if (status)
            return status;
        *result = w16(r, 0);
        // The third step sends no words and fills the second result. The same frame served the
        // earlier steps, so each result had to be taken out before the next transaction.
        status = transact(h, 0x5018, &r);
        if (status)
            return status;
        *result2 = w16(r, 0);
        return 0;
    });
}

int VMR6400_command1002(APIHandle_t h, int32_t v) { return send(h, 0x1002, {uint32_t(v)}); }
int VMR6400_command1004(APIHandle_t h) { return send(h, 0x1004); }
int VMR6400_command1016(APIHandle_t h, int32_t *v) { return getInt(h, 0x1016, v); }
int VMR6400_command1018(APIHandle_t h, int32_t v) { return send(h, 0x1018, {uint32_t(v)}); }
int VMR6400_command1019(APIHandle_t h, int32_t *v) { return getInt(h, 0x1019, v); }

int VMR6400_command101F(APIHandle_t h, int b0, int b1, int b2, int b3, int b4, int b5)
{
    return send(h, 0x101F, {b8(b0), b8(b1), b8(b2), b8(b3), b8(b4), b8(b5)});
}

int VMR6400_command1022(APIHandle_t h) { return send(h, 0x1022); }
int VMR6400_command1029(APIHandle_t h) { return send(h, 0x1029); }
int VMR6400_command5004(APIHandle_t h, int32_t v) { return send(h, 0x5004, {uint32_t(v)}); }
int VMR6400_command5010(APIHandle_t h, int16_t *v) { return getShort(h, 0x5010, v); }

int VMR6400_command5011(APIHandle_t h, uint8_t b, float x)
{
    // x travels as an integer, cut toward zero; out-of-range values saturate
    // instead of invoking an undefined conversion.
    double t = std::trunc(double(x));
    // NaN is tested first because it compares false with both limits and would otherwise reach the
    // cast. The limits are exact in a double. For example -2.7 gives -2, and 3e9 gives INT32_MAX.
    int32_t xi = 0;
    if (std::isnan(t))
        xi = 0;
    else if (t >= 2147483647.0)
        xi = INT32_MAX;
    else if (t <= -2147483648.0)
        xi = INT32_MIN;
    else
        xi = int32_t(t);
    // Two fixed zero words come first, so b is word 2 and the integer word 3. VMR6400_command5012
    // likewise takes words 2 and 3 of its reply.
    return send(h, 0x5011, {floatBits(0.0f), 0u, b, uint32_t(xi)});
}

int VMR6400_command5012(APIHandle_t h, uint8_t *b, float *y)
{
    if (anyNull(b, y))
        return 15;
    return query(h, 0x5012, {}, [&](const CommandFrame &r) {
        *b = w8(r, 2);
        *y = wf(r, 3);
        return 0;
    });
}

int VMR6400_command5014(APIHandle_t h, uint8_t b) { return send(h, 0x5014, {b}); }
int VMR6400_command5015(APIHandle_t h, uint16_t v) { return send(h, 0x5015, {v}); }

int VMR6400_command5016(APIHandle_t h, int16_t *result, float x, int32_t a, int32_t b)
{
    // Just the first step of VMR6400_commandSequence5016; the caller has to send 0x5017 and 0x5018
    // itself, and other commands may come in between.
    return floatIntIntToShort(h, 0x5016, result, x, a, b);
}

int VMR6400_command5017(APIHandle_t h, float x, int16_t *result) { return floatToShort(h, 0x5017, x, result); }
int VMR6400_command5018(APIHandle_t h, int16_t *result) { return getShort(h, 0x5018, result); }
int VMR6400_command501B(APIHandle_t h, uint16_t v) { return send(h, 0x501B, {v}); }

int VMR6400_command501C(APIHandle_t h, int16_t *result, float x, int32_t a, int32_t b)
{
    return floatIntIntToShort(h, 0x501C, result, x, a, b);
}

int VMR6400_command501D(APIHandle_t h, float x, int16_t *result) { return floatToShort(h, 0x501D, x, result); }
int VMR6400_command501E(APIHandle_t h, int16_t *result) { return getShort(h, 0x501E, result); }
int VMR6400_command5021(APIHandle_t h, int16_t *v) { return getShort(h, 0x5021, v); }
int VMR6400_command5022(APIHandle_t h, int16_t *v) { return getShort(h, 0x5022, v); }
int VMR6400_command5023(APIHandle_t h, uint16_t a, float x) { return send(h, 0x5023, {a, floatBits(x)}); }

int VMR6400_command5024(APIHandle_t h, int16_t *a, float *x)
{
    if (anyNull(a, x))
        return 15;
    return query(h, 0x5024, {}, [&](const CommandFrame &r) {
        *a = w16(r, 0);
        *x = wf(r, 1);
        return 0;
    });
}

int VMR6400_command5025(APIHandle_t h) { return send(h, 0x5025); }
int VMR6400_command5028(APIHandle_t h, uint8_t b) { return send(h, 0x5028, {b}); }
int VMR6400_command5029(APIHandle_t h, uint8_t *b) { return getByte(h, 0x5029, b); }
int VMR6400_command502A(APIHandle_t h, int32_t v) { return send(h, 0x502A, {uint32_t(v)}); }
int VMR6400_command502B(APIHandle_t h, int32_t *v) { return getInt(h, 0x502B, v); }
int VMR6400_command9600(APIHandle_t h, float *value, int16_t *b) { return scaledPair(h, 0x9600, value, b); }
int VMR6400_command9601(APIHandle_t h, float *value, int16_t *b) { return scaledPair(h, 0x9601, value, b); }
int VMR6400_command960B(APIHandle_t h, float *value, int16_t *b) { return scaledPair(h, 0x960B, value, b); }

int VMR6400_command9604(APIHandle_t h, uint8_t index, uint8_t *b0, uint8_t *b1, uint8_t *b2, uint8_t *b3,
                        uint8_t *b4, uint8_t *b5)
{
    if (anyNull(b0, b1, b2, b3, b4, b5))
        return 15;
    // A query that also sends a word: the index selects what is read, and reply words 0 to 5 go to
    // b0 to b5 in that order.
    return query(h, 0x9604, {index}, [&](const CommandFrame &r) {
        uint8_t *out[6] = {b0, b1, b2, b3, b4, b5};
        for (int i = 0; i < 6; ++i)
            *out[i] = w8(r, i);
        return 0;
    });
}

int VMR6400_command9802(APIHandle_t h, void **block)
{
    if (!block)
        return 15;
    return query(h, 0x9802, {}, [&](const CommandFrame &r) -> int {
        // The count is a byte count here; it cannot exceed the payload.
        const uint32_t bytes = replyCount(r);
        // The check comes before the allocation and the copy, since a larger count would make
        // memcpy read past the payload.
        if (bytes > 1024)
            return 7;
        // malloc(0) may return null, which would look like a lack of memory. Asking for at least
        // one byte keeps an empty block a success with a valid pointer. The caller owns the block
        // and releases it with free.
        void *p = std::malloc(bytes ? bytes : 1);
        if (!p)
            return 22;
        // The caller's pointer is set after the copy, so after a refused count or a failed
        // allocation it still has its old value.
        std::memcpy(p, payloadBytes(r), bytes);
        *block = p;
        return 0;
    });
}

int VMR6400_command9951(APIHandle_t h, float *v) { return getFloat(h, 0x9951, v); }
int VMR6400_command9952(APIHandle_t h) { return send(h, 0x9952); }

int VMR6400_command9953(APIHandle_t h, float *a, float *b)
{
    if (anyNull(a, b))
        return 15;
    return query(h, 0x9953, {}, [&](const CommandFrame &r) {
        *a = wf(r, 0);
        *b = wf(r, 1);
        return 0;
    });
}

int VMR6400_command9954(APIHandle_t h, float a, float b) { return send(h, 0x9954, {floatBits(a), floatBits(b)}); }
int VMR6400_command9955(APIHandle_t h) { return send(h, 0x9955); }

// ---- entries without a command ------------------------------------------------

int VMR6400_getUploadStatus(APIHandle_t h, uint8_t *progress, int32_t *state)
{
    if (anyNull(progress, state))
        return 15;
    // Nothing is sent to the sensor: the two values are copied out of the connection record. They
    // are read under the lock, and the record pointer is not kept beyond it.
    return sensorapi::withApiLock([&](sensorapi::ApiImplementation &api) -> int {
        sensorapi::VMR6400_handleIntern_t *connection = api.findConnection(h);
        if (!connection)
            return VMR6400_INCOMPLETE;
        *progress = connection->uploadProgress;
        *state = connection->uploadState;
        return 0;
    });
}
