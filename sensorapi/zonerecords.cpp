// Zone blocks: the point-count checks, the set and get entries over the data
// port, and the converting variants in feet.
#include "datatransfer.h"

#include "commandset.h"

#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

namespace sensorapi {

namespace {

// Metres times this give feet, and feet divided by it give metres: 10 m become 32.8084 ft.
constexpr float kFeetPerMetre = 3.28084f;

// A count equal to the limit passes: with a limit of 10, a zone with 10 points is accepted and one
// with 11 fails the whole block.
template <typename Block>
bool pointsWithinLimit(const Block &block, uint32_t limit)
{
    for (const auto &zone : block.zone)
        if (zone.pointCount > limit)
            return false;
    return true;
}

// The struct's raw bytes are what is sent, which works because the block is packed to the layout
// on the wire: 1120 bytes for ignore zones, 44032 for event zones. Nothing is sent when a count is
// too high.
template <typename Block>
int setZones(APIHandle_t handle, const Block &zones, uint32_t limit, uint32_t id)
{
    // Every slot counts, enabled or not: the sensor reads them all.
    if (!pointsWithinLimit(zones, limit))
        return VMR6400_COUNT_MISMATCH;
    return ApiImplementation::instance().sendTransfer(handle, id, &zones, sizeof zones);
}

// Receives into a temporary buffer and fills *zones only after the transfer succeeded, so the
// caller's block is untouched when an error status comes back.
template <typename Block>
int getZones(APIHandle_t handle, Block *zones, uint32_t id)
{
    if (!zones)
        return VMR6400_NULL_POINTER;
    // The transfer takes apiMutex for its request only.
    CommandFrame request;
    // The result of findCommand is dereferenced directly, so each id passed in needs an entry in
    // the command table.
    commandset::encodeRequest(*commandset::findCommand(id), nullptr, 0, &request);
    std::vector<unsigned char> bytes;
    // The memcpy below reads sizeof *zones bytes and relies on the exact size demanded here.
    if (int status = ApiImplementation::instance().receiveTransfer(handle, request,
                                                                   TransferSize::exact(sizeof *zones), &bytes))
        return status;
    std::memcpy(zones, bytes.data(), sizeof *zones);
    return 0;
}

// Converts the enabled zones' points (and ETA points) by factor, in slot
// order; 7 at the first enabled zone over the limit (earlier ones converted).
template <typename Block>
int convertZones(Block *zones, uint32_t limit, bool toFeet, bool hasEta)
{
    auto convert = [toFeet](float &v) { v = toFeet ? v * kFeetPerMetre : v / kFeetPerMetre; };
    for (auto &zone : zones->zone) {
        // A disabled slot keeps its coordinates as they were, and its count is not looked at here.
        // On the way to the sensor setZones still refuses the block if that count is too high.
        if (!zone.enabled)
            continue;
        // Must come before the loop: the points array has exactly limit entries, 10 or 20, so a
        // larger count would index past its end.
        if (zone.pointCount > limit)
            return VMR6400_COUNT_MISMATCH;
        for (uint32_t i = 0; i < zone.pointCount; ++i) {
            convert(zone.points[i].x);
            convert(zone.points[i].y);
        }
        // Ignore zones have no etaPoint, so this has to be decided at compile time; a plain if
        // would not compile for them.
        if constexpr (std::is_same_v<Block, VMR6400_EventZones_t>) {
            if (hasEta) {
                convert(zone.etaPoint.x);
                convert(zone.etaPoint.y);
            }
        }
    }
    return 0;
}

} // namespace

} // namespace sensorapi

using namespace sensorapi;

int VMR6400_setIgnoreZones(APIHandle_t handle, VMR6400_IgnoreZones_t zones)
{
    return setZones(handle, zones, VMR6400_IGNORE_ZONE_POINTS, 0x9902);
}

int VMR6400_setEventZones(APIHandle_t handle, VMR6400_EventZones_t zones)
{
    return setZones(handle, zones, VMR6400_EVENT_ZONE_POINTS, 0x9900);
}

int VMR6400_setIgnoreZonesFromBuffer(APIHandle_t handle, const VMR6400_IgnoreZones_t *zones)
{
    if (!zones)
        return VMR6400_NULL_POINTER;
    VMR6400_IgnoreZones_t copy;
    std::memcpy(&copy, zones, sizeof copy);
    return setZones(handle, copy, VMR6400_IGNORE_ZONE_POINTS, 0x9902);
}

int VMR6400_setEventZonesFromBuffer(APIHandle_t handle, const char *bytes)
{
    if (!bytes)
        return VMR6400_NULL_POINTER;
    // The block of 44032 bytes is copied to the heap instead of the stack. A failed allocation
    // becomes a status code, so bad_alloc does not leave this function.
    std::unique_ptr<VMR6400_EventZones_t> copy;
    try {
        copy = std::make_unique<VMR6400_EventZones_t>();
    } catch (const std::bad_alloc &) {
        return VMR6400_NO_MEMORY;
    }
    std::memcpy(copy.get(), bytes, sizeof *copy);
    return setZones(handle, *copy, VMR6400_EVENT_ZONE_POINTS, 0x9900);
}

int VMR6400_getIgnoreZones(APIHandle_t handle, VMR6400_IgnoreZones_t *zones)
{
    return getZones(handle, zones, 0x9903);
}

int VMR6400_getEventZones(APIHandle_t handle, VMR6400_EventZones_t *zones)
{
    return getZones(handle, zones, 0x9901);
}

int VMR6400_setIgnoreZonesImperial(APIHandle_t handle, VMR6400_IgnoreZones_t zones)
{
    // zones is this function's own copy, so the caller's block stays in feet.
    if (int status = convertZones(&zones, VMR6400_IGNORE_ZONE_POINTS, false, false))
        return status;
    return VMR6400_setIgnoreZones(handle, zones);
}

int VMR6400_setEventZonesImperial(APIHandle_t handle, VMR6400_EventZones_t zones)
{
    if (int status = convertZones(&zones, VMR6400_EVENT_ZONE_POINTS, false, true))
        return status;
    return VMR6400_setEventZones(handle, zones);
}

int VMR6400_getIgnoreZonesImperial(APIHandle_t handle, VMR6400_IgnoreZones_t *zones)
{
    // A null pointer is turned away inside this call, before convertZones would dereference it.
    if (int status = VMR6400_getIgnoreZones(handle, zones))
        return status;
    return convertZones(zones, VMR6400_IGNORE_ZONE_POINTS, true, false);
}

int VMR6400_getEventZonesImperial(APIHandle_t handle, VMR6400_EventZones_t *zones)
{
    if (int status = VMR6400_getEventZones(handle, zones))
        return status;
    // The counts now come from the sensor and are checked during conversion. On a mismatch the
    // caller's block is already filled, with the zones before the bad one in feet and the rest in
    // metres.
    return convertZones(zones, VMR6400_EVENT_ZONE_POINTS, true, true);
}
