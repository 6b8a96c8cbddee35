// The command set beyond vmr6400api.h (which includes this file): the record
// VMR6400_getStoredText fills and the host-name read with the caller's room.
// Command entries check their arguments first (15 for a null pointer; value
// checks 8, 25, 7), then take apiMutex (27 after 10000 ms), run one command
// with the link check, check the reply (7; 8 for the device information and
// 0x5024) and only then write their results: a failed entry leaves them
// untouched, except VMR6400_getDeviceInfo, which clears its record first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vmr6400types.h"

#pragma pack(push, 1)
// What 0x100E hands back (the record given to VMR6400_getStoredText): the
// 64 text bytes and the length byte.
struct VMR6400_StoredTextReply_t {
    char text[64];
    uint8_t length;
};
static_assert(sizeof(VMR6400_StoredTextReply_t) == 65, "stored text reply is 65 bytes");
#pragma pack(pop)

// VMR6400_getHostname writes at most 255 bytes (no terminator): a reply
// that claims more than 256 words is refused with 7, and a longer name is cut
// at 255. This variant also cuts it at the caller's room.
int VMR6400_getHostnameInto(APIHandle_t handle, char *name, std::size_t room, uint8_t *length);
