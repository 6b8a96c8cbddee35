// The sensor's own zone blocks as they travel over the data-transfer channel:
// ten ignore zones (1120 bytes) and 64 event zones (44032 bytes), each with
// its records back to back, little-endian, no padding beyond the reserved
// bytes. Coordinates are metres in the sensor's ground frame (origin at the
// sensor, axes turned with its azimuth). Names are 8-bit text in the local
// code page, not terminated, with a separate length.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

enum : uint32_t {
    VMR6400_IGNORE_ZONES = 10,
    VMR6400_IGNORE_ZONE_POINTS = 10,
    VMR6400_EVENT_ZONES = 64,
    VMR6400_EVENT_ZONE_POINTS = 20,
    VMR6400_ZONE_CONDITIONS = 10,
    VMR6400_ZONE_NAME_LENGTH = 20,
};

struct VMR6400_ZonePoint_t {
    float x; // metres
    float y;
};
static_assert(sizeof(VMR6400_ZonePoint_t) == 8, "zone point is 8 bytes");

// One ignore zone: the sensor drops targets inside it.
struct VMR6400_IgnoreZone_t {
    uint8_t enabled;                                           // 0: slot unused, the rest is not used
    uint8_t reserved1;
    char name[VMR6400_ZONE_NAME_LENGTH];                       // first nameLength bytes used
    uint8_t nameLength;                                        // 0..20
    uint8_t reserved23;
    uint32_t pointCount;                                       // at most 10
    VMR6400_ZonePoint_t points[VMR6400_IGNORE_ZONE_POINTS];    // beyond pointCount: not used
    uint8_t ignoreEverything;                                  // 1: the zone's "ignore everything" option
    uint8_t reserved109[3];
};
static_assert(sizeof(VMR6400_IgnoreZone_t) == 112, "ignore zone is 112 bytes");
static_assert(offsetof(VMR6400_IgnoreZone_t, pointCount) == 24, "point count at 24");
static_assert(offsetof(VMR6400_IgnoreZone_t, ignoreEverything) == 108, "ignore-everything flag at 108");

struct VMR6400_IgnoreZones_t {
    VMR6400_IgnoreZone_t zone[VMR6400_IGNORE_ZONES]; // slot 0 first
};
static_assert(sizeof(VMR6400_IgnoreZones_t) == 1120, "ignore-zone block is 1120 bytes");

// One output condition of an event zone (the site plan's sw_condition_t has
// the same layout). Speeds, lengths and times in the site plan's units.
struct VMR6400_Condition_t {
    uint8_t enabled;          // 0: condition unused
    uint8_t outputNumber;
    uint8_t reserved2[2];
    int32_t vehicleClass;     // 0 all, 1 car, 2 bike or pedestrian, 3 small truck, 4 big truck,
                              // 5 car or big truck, 6 car or small truck, 7 car, small or big truck
    int32_t direction;        // 0 both, 1 approaching, 2 receding
    float velocityMin;        // km/h
    float velocityMax;
    float queueLengthMin;     // m
    float queueLengthMax;
    uint16_t eventMessageDelay;
    uint16_t eventMessageExtend;
    float etaMin;             // s
    float etaMax;
    uint8_t pedestriansMin;
    uint8_t pedestriansMax;
    uint8_t carsMin;
    uint8_t carsMax;
    uint8_t smallTrucksMin;
    uint8_t smallTrucksMax;
    uint8_t bigTrucksMin;
    uint8_t bigTrucksMax;
};
static_assert(sizeof(VMR6400_Condition_t) == 48, "condition is 48 bytes");
static_assert(offsetof(VMR6400_Condition_t, eventMessageDelay) == 28, "delay at 28");
static_assert(offsetof(VMR6400_Condition_t, pedestriansMin) == 40, "pedestrian bounds at 40");

// One event zone: raises event messages under its conditions.
struct VMR6400_EventZone_t {
    uint8_t enabled;                                           // 0: slot unused
    uint8_t reserved1;
    char name[VMR6400_ZONE_NAME_LENGTH];
    uint8_t nameLength;                                        // 0..20
    uint8_t reserved23;
    uint32_t pointCount;                                       // at most 20
    VMR6400_ZonePoint_t points[VMR6400_EVENT_ZONE_POINTS];
    VMR6400_Condition_t conditions[VMR6400_ZONE_CONDITIONS];   // condition 0 first
    int32_t zoneType;                                          // 0 motion, 1 presence, 2 sidewalk, 3 loop
    uint8_t phaseNumber;
    uint8_t outputNumber;
    uint16_t eventMessageDelay;
    uint16_t eventMessageExtend;
    uint8_t etaEnabled;                                        // 1: the ETA point is used
    uint8_t reserved679;
    VMR6400_ZonePoint_t etaPoint;                              // metres
};
static_assert(sizeof(VMR6400_EventZone_t) == 688, "event zone is 688 bytes");
static_assert(offsetof(VMR6400_EventZone_t, conditions) == 188, "conditions at 188");
static_assert(offsetof(VMR6400_EventZone_t, zoneType) == 668, "zone type at 668");
static_assert(offsetof(VMR6400_EventZone_t, etaEnabled) == 678, "ETA flag at 678");
static_assert(offsetof(VMR6400_EventZone_t, etaPoint) == 680, "ETA point at 680");

struct VMR6400_EventZones_t {
    VMR6400_EventZone_t zone[VMR6400_EVENT_ZONES]; // slot 0 first
};
static_assert(sizeof(VMR6400_EventZones_t) == 44032, "event-zone block is 44032 bytes");

#pragma pack(pop)
