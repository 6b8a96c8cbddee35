// The 1056-byte frame of the command channel: eight 32-bit header words and
// 256 payload words, all little-endian on the wire. The sim uses it too.
#pragma once

#include <cstdint>
#include <cstring>

#pragma pack(push, 1)
struct CommandFrame {
    enum : uint32_t {
        Length = 1056,
        PayloadWords = 256,
        StatusDone = 1,
        StatusUnknown = 0xFFFFFFFEu,
        DefaultByte24 = 0x200,
    };

    uint32_t status = 0;     // request: 0; reply: 1 done, 0xFFFFFFFE unknown, else refused
    uint32_t count = 0;      // payload words used
    uint32_t word8 = 0;      // 0, or a byte count for the few commands that carry one
    uint32_t reserved12 = 0;
    uint32_t id = 0;         // command id
    uint32_t reserved20 = 0;
    uint32_t word24 = 0;     // 0x200 in most requests
    uint32_t reserved28 = 0;
    uint32_t payload[PayloadWords] = {};

    // A request as most commands build it: status 0, count, word8 0, id, 0x200.
    static CommandFrame request(uint32_t commandId, uint32_t payloadCount = 0)
    {
        CommandFrame f;
        f.count = payloadCount;
        f.id = commandId;
        f.word24 = DefaultByte24;
        return f;
    }

    void setFloat(int i, float v) { std::memcpy(&payload[i], &v, 4); }
    float floatAt(int i) const
    {
        float v;
        std::memcpy(&v, &payload[i], 4);
        return v;
    }

    const unsigned char *bytes() const { return reinterpret_cast<const unsigned char *>(this); }
    unsigned char *bytes() { return reinterpret_cast<unsigned char *>(this); }

    // Id of a frame held as raw bytes (offset 16).
    static uint32_t idOf(const unsigned char *frameBytes)
    {
        uint32_t v;
        std::memcpy(&v, frameBytes + 16, 4);
        return v;
    }
};
#pragma pack(pop)
static_assert(sizeof(CommandFrame) == 1056, "command frame is 1056 bytes");

// The host is little-endian (x86-64, arm64 on Linux); records are copied as they are.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "wire records are little-endian");
