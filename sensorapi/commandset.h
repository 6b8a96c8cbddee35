// The sensor's command set as one table of descriptors, and the engine that
// turns a descriptor plus payload words into one command transaction. A
// descriptor holds all that differs between commands: word counts, the status
// a reply mismatch gives, unset header words, reply time-out, argument checks.
// Thread contract: the table is immutable and may be read from any thread.
// transact() and the encoders that talk to a sensor run only in the thread of
// an entry that holds apiMutex (they use the command channel's shared state).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vmr6400types.h"

struct CommandFrame;

namespace commandset {

// Header words a request sets besides the status word, count and id.
enum HeaderFlag : uint8_t {
    SetsByte8 = 1,        // word at byte 8 carries 0
    SetsByte24 = 2,       // word at byte 24 carries 512
    Byte8PayloadBytes = 4 // word at byte 8 carries the payload byte count (65)
};
constexpr uint8_t StandardHeader = SetsByte8 | SetsByte24;

// Where the command's data travels.
enum class Route : uint8_t {
    Command,     // request and reply on the command channel
    NoReply,     // request written, reply never read (the upload runs on)
    Transfer,    // the request opens a bulk transfer on the data port
    StillImage,  // the request starts a still image on the image port
    Opening      // sent only while a connection is opened
};

// Checks made on the caller's values before apiMutex is taken (no traffic).
enum class ValueCheck : uint8_t {
    None,
    ElevationNotPositive, // an angle above 0 gives 8
    NetworkAddress,       // 0.0.0.0, or a last byte of 0 or 255, gives 25
    StoredTextLength      // a text longer than 64 bytes gives 7 (after the lock)
};

constexpr int16_t AnyCount = -1;       // reply count is not checked
constexpr int16_t VariableCount = -2;  // request count given by the caller
constexpr int DefaultTimeoutMs = 5000;

struct CommandDescriptor {
    uint32_t id;
    const char *entry;      // the entry that sends it ("" when none)
    int16_t requestWords;   // payload words of the request, or VariableCount
    int16_t replyWords;     // payload words the reply must carry, or AnyCount
    uint8_t countStatus;    // status when the reply count is wrong (7 or 8)
    uint8_t header;         // HeaderFlag bits
    int32_t timeoutMs;
    ValueCheck check;
    Route route;
};

// The whole table, sorted by id.
const CommandDescriptor *commandTable(std::size_t *count);
// The descriptor of a command id, or null for an id the API never sends.
const CommandDescriptor *findCommand(uint32_t id);

// Fills a request frame: status 0, count, id, the header words the
// descriptor sets, the payload words, zero elsewhere.
void encodeRequest(const CommandDescriptor &d, const uint32_t *words, std::size_t count, CommandFrame *frame);

// The value checks of the command's descriptor on its request words: 0 when
// they pass, else the status (8, 25, 7). Callers run it before apiMutex is
// taken, except for the stored text, whose check follows the lock.
int checkValues(const CommandDescriptor &d, const uint32_t *words, std::size_t count);

// One transaction of command `id` with the link check: encodes the request,
// exchanges it and checks the reply status and count. On 0 the reply frame
// is in *reply. Must run under apiMutex.
int transact(APIHandle_t handle, uint32_t id, const uint32_t *words, std::size_t count, CommandFrame *reply);
int transact(APIHandle_t handle, uint32_t id, CommandFrame *reply);

// Runs f() under apiMutex (at most 10000 ms; 27 when it is not obtained).
// Never lets an exception out of an entry: memory that cannot be allocated
// becomes 9, as in withApiLock; anything else thrown becomes 22.
int underApiLock(int (*f)(void *), void *context);
template <class F> int underApiLock(F &&f)
{
    return underApiLock([](void *c) -> int { return (*static_cast<F *>(c))(); }, &f);
}

// Reading and writing a frame by byte offset, little-endian.
uint32_t frameWord(const CommandFrame &frame, std::size_t byteOffset);
void setFrameWord(CommandFrame &frame, std::size_t byteOffset, uint32_t value);
inline uint32_t payloadWord(const CommandFrame &frame, std::size_t i) { return frameWord(frame, 32 + 4 * i); }
inline uint32_t replyCount(const CommandFrame &frame) { return frameWord(frame, 4); }
const unsigned char *payloadBytes(const CommandFrame &frame);

inline uint32_t floatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
inline float bitsFloat(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
// A host-name character travels sign-extended.
inline uint32_t signExtended(char c) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c))); }

// Unit factors of the converting entries.
constexpr float FeetPerMetre = 3.28084f;
constexpr float MphPerMetrePerSecond = 2.236934f;

// Encoders of the command layer that no entry reaches; kept so that every
// command the sensor knows has one codec. Each runs under apiMutex.
int readBytes1003(APIHandle_t handle, void *buffer, std::size_t room, std::size_t *received);
int sendTriple(APIHandle_t handle, uint32_t id, int32_t a, int32_t b, int32_t c); // 0x5001..0x5003
int readVersionTriple(APIHandle_t handle, uint32_t id, int32_t *major, int32_t *digits, int32_t *minor); // 0x5005..0x5008, 0x500A, 0x500B, 0x500C
int readWord(APIHandle_t handle, uint32_t id, int32_t *value);      // 0x5009, 0x500D
int send16(APIHandle_t handle, uint32_t id, uint16_t value);        // 0x500F
int read16(APIHandle_t handle, uint32_t id, int16_t *value);        // 0x5013

} // namespace commandset
