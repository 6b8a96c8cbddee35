// Declarations of the command set that go beyond vmr6400api.h (which
// includes this file): the record VMR6400_getStoredText fills and the
// host-name read with the caller's room. The command entries themselves are
// declared in vmr6400api.h and built on the descriptor table (commandset.h).
//
// All command entries follow the API's calling contract: argument checks first
// (15 for a required null pointer, the value checks 8, 25 and 7), then
// apiMutex for at most 10000 ms (27), one command transaction with the link
// check, the reply checks (7, or 8 for the device information and 0x5024),
// and only then the result pointers are written. A failed entry leaves its
// results untouched, except VMR6400_getDeviceInfo, which clears its record
// first. Callable from any thread; apiMutex serialises them.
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
