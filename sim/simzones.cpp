// The zone blocks a fresh simulated sensor holds: two event zones over the
// approaching and receding lanes 40 to 60 m out, with a motion condition each,
// and one ignore zone over the pavement.
#include "simtransfer.h"

#include "zonerecords.h"

#include <cstring>

namespace sim {

namespace {
// Copies at most VMR6400_ZONE_NAME_LENGTH bytes and no terminating zero; nameLength alone tells
// where the text ends. It works for both zone types because it needs only their name and
// nameLength members.
template <typename Zone>
void name(Zone &zone, const char *text)
{
    const std::size_t n = std::min<std::size_t>(std::strlen(text), VMR6400_ZONE_NAME_LENGTH);
    std::memcpy(zone.name, text, n);
    zone.nameLength = uint8_t(n);
}
} // namespace

std::vector<unsigned char> defaultEventZones()
{
    VMR6400_EventZones_t zones;
    // The whole struct is returned as raw bytes, so unused zones and conditions must be zero too:
    // they stay at enabled = 0.
    std::memset(&zones, 0, sizeof zones);
    for (int lane = 0; lane < 2; ++lane) {
        VMR6400_EventZone_t &z = zones.zone[lane];
        z.enabled = 1;
        name(z, lane == 0 ? "Approaching" : "Receding");
        // Lane 0 spans x from -3.5 to 0 and lane 1 from 0 to 3.5, so the two zones share the edge
        // x = 0.
        const float x0 = lane == 0 ? -3.5f : 0.0f;
        z.pointCount = 4;
        z.points[0] = {x0, 40.0f};
        z.points[1] = {x0 + 3.5f, 40.0f};
        z.points[2] = {x0 + 3.5f, 60.0f};
        z.points[3] = {x0, 60.0f};
        z.zoneType = 0;
        z.outputNumber = uint8_t(lane + 1);
        VMR6400_Condition_t &c = z.conditions[0];
        c.enabled = 1;
        c.outputNumber = uint8_t(lane + 1);
        c.direction = lane == 0 ? 1 : 2;
        c.velocityMin = 0.0f;
        // A maximum left out here would stay 0 from the memset, not become unlimited.
        c.velocityMax = 250.0f;
        c.queueLengthMax = 200.0f;
        c.etaMax = 60.0f;
        c.pedestriansMax = c.carsMax = c.smallTrucksMax = c.bigTrucksMax = 255;
    }
    const auto *p = reinterpret_cast<const unsigned char *>(&zones);
    return std::vector<unsigned char>(p, p + sizeof zones);
}

std::vector<unsigned char> defaultIgnoreZones()
{
    VMR6400_IgnoreZones_t zones;
    std::memset(&zones, 0, sizeof zones);
    VMR6400_IgnoreZone_t &z = zones.zone[0];
    z.enabled = 1;
    name(z, "Pavement");
    z.pointCount = 4;
    // The corners run round the rectangle in order, as in the event zones.
    z.points[0] = {7.0f, 5.0f};
    z.points[1] = {9.0f, 5.0f};
    z.points[2] = {9.0f, 120.0f};
    z.points[3] = {7.0f, 120.0f};
    const auto *p = reinterpret_cast<const unsigned char *>(&zones);
    return std::vector<unsigned char>(p, p + sizeof zones);
}

} // namespace sim
