// Public records of the sensor API. Every record that crosses the wire or is
// stored in a file is packed, little-endian, and its size is pinned below.
#pragma once

#include <cstddef>
#include <cstdint>

// Opaque connection handle: points to the address record of one connection.
// A closed handle stays a valid pointer that no longer matches a connection.
struct VMR6400_AddressRecord;
typedef VMR6400_AddressRecord *APIHandle_t;

#pragma pack(push, 1)

// Reply of command 0x1000: word 0 product code, word 1 serial number, words 2
// and 3 the firmware number, 4 and 5 not interpreted, 6 and 7 always 0.
struct VMR6400_DeviceInfo_t {
    uint32_t word[8];
};
static_assert(sizeof(VMR6400_DeviceInfo_t) == 32, "device information is 8 words");

// Destination mode of the sensor's UDP event-message output.
typedef int32_t VMR6400_Udp_Mode_t;
enum : int32_t {
    VMR6400_UDP_BROADCAST = 0,
    VMR6400_UDP_MULTICAST = 1, // group 239.255.43.21
    VMR6400_UDP_UNICAST = 2,   // one given IPv4 address
};

// One target of a target list (same layout as the tracker's tt_target_list_rv_t).
struct VMR6400_Target_t {
    float azimuthDeg;     // 0
    uint32_t word4;       // 4, carried unchanged
    float rangeM;         // 8
    float radialSpeedMs;  // 12, 0 = static
    float level;          // 16, colours the target in the site plan
    uint32_t word20;      // 20, carried unchanged
    float signalLevel;    // 24
    uint32_t word28[3];   // 28..39, carried unchanged
};
static_assert(sizeof(VMR6400_Target_t) == 40, "target record is 40 bytes");

enum : int {
    VMR6400_MAX_TARGETS = 512,
    VMR6400_MAP_ROWS = 256,
    VMR6400_MAP_COLUMNS = 320,
    VMR6400_MAX_OBJECTS = 714,
};

// Common 20-byte header of target and object lists.
struct VMR6400_ListHeader_t {
    int16_t format;       // 0: 0 in a target list, 1 in an object list
    int16_t word2;        // 2, carried unchanged
    uint32_t timeWord;    // 4
    int32_t listState;    // 8, written by the getter
    uint32_t timeMs;      // 12
    int16_t frameCounter; // 16, counts up by one per list
    uint16_t count;       // 18, targets or objects in use
};
static_assert(sizeof(VMR6400_ListHeader_t) == 20, "list header is 20 bytes");

// Full target list as the full target-list stream delivers it (675876 bytes).
struct VMR6400_TargetList_t {
    VMR6400_ListHeader_t header;                                   // 0
    VMR6400_Target_t targets[VMR6400_MAX_TARGETS];                 // 20
    float magnitudeMap[VMR6400_MAP_ROWS][VMR6400_MAP_COLUMNS];     // 20500
    float thresholdMap[VMR6400_MAP_ROWS][VMR6400_MAP_COLUMNS];     // 348180
    float tail[4];                                                 // 675860
};
static_assert(sizeof(VMR6400_TargetList_t) == 675876, "target list is 675876 bytes");
static_assert(offsetof(VMR6400_TargetList_t, magnitudeMap) == 20500, "first map at 20500");
static_assert(offsetof(VMR6400_TargetList_t, thresholdMap) == 348180, "second map at 348180");
static_assert(offsetof(VMR6400_TargetList_t, tail) == 675860, "tail at 675860");

// Block of the reduced target-list stream: header, targets, tail; no maps.
enum : uint32_t { VMR6400_REDUCED_BLOCK_LENGTH = 20516 };

// Reduced list without the maps and without the fourth tail word.
struct VMR6400_TargetListCompact_t {
    VMR6400_ListHeader_t header;
    VMR6400_Target_t targets[VMR6400_MAX_TARGETS];
    float tail[3];
};
static_assert(sizeof(VMR6400_TargetListCompact_t) == 20512, "compact list is 20512 bytes");

// One sensor object (laid out like the tracker's tt_ext_track_list_t).
struct VMR6400_Object_t {
    uint32_t id;          // 0
    int16_t word4;        // 4, carried unchanged
    int16_t word6;        // 6
    int16_t word8;        // 8
    int16_t word10;       // 10
    float quality;        // 12
    int32_t objectType;   // 16, class
    int16_t zone1;        // 20, negative = none
    int16_t zone2;        // 22
    int16_t word24;       // 24
    int16_t word26;       // 26
    float x;              // 28, metres
    float y;              // 32, metres
    float vx;             // 36, m/s
    float vy;             // 40, m/s
    float speed;          // 44, m/s, the speed the object table shows
    int32_t word48;       // 48
    int32_t word52;       // 52
    float length[4];      // 56..71, metres
};
static_assert(sizeof(VMR6400_Object_t) == 72, "object record is 72 bytes");
static_assert(offsetof(VMR6400_Object_t, x) == 28, "x at 28");
static_assert(offsetof(VMR6400_Object_t, speed) == 44, "speed at 44");

// One object-list block (51496 bytes).
struct VMR6400_ObjectList_t {
    VMR6400_ListHeader_t header;                        // format word 1
    VMR6400_Object_t objects[VMR6400_MAX_OBJECTS];      // 20
    uint8_t trailer[68];                                // 51428, carried unchanged
};
static_assert(sizeof(VMR6400_ObjectList_t) == 51496, "object list is 51496 bytes");
static_assert(offsetof(VMR6400_ObjectList_t, trailer) == 51428, "trailer at 51428");

#pragma pack(pop)

// The last still image the API received. Not a wire record.
struct VMR6400_StillImage_t {
    uint64_t size;          // bytes
    unsigned char *data;    // owned by the API
};

// List-state values written at byte 8 of a list by the getters.
enum : int32_t {
    VMR6400_LIST_NEW = 0,
    VMR6400_TARGETLIST_READ_BEFORE = 2,
    VMR6400_TARGETLIST_NONE = 3,
    VMR6400_TARGETLIST_SILENT = 4,
    VMR6400_OBJECTLIST_READ_BEFORE = 3,
    VMR6400_OBJECTLIST_NONE = 4,
    VMR6400_OBJECTLIST_SILENT = 7,
};
