#pragma once
// One ignore zone and one event zone for a site a test sends: triangles
// whose last corner, like the event zone's output, moves with `n`, so that
// the zones of two sensors or of two sends in a row differ.

#include "swtypes.h"

#include <cstring>

namespace apptest {

inline void fillZones(sw_sensor_t &sensor, int n)
{
    sw_ignorezones_t &iz = sensor.ignoreZones[0];
    iz.enable = 1;
    iz.nrOfZonePoints = 3;
    iz.zonePoints[1].x = 40.0f;
    iz.zonePoints[2].y = 30.0f + float(n);
    std::memcpy(iz.zoneName, "kerb", 4);
    iz.zoneNameLength = 4;
    sw_eventzones_t &ez = sensor.eventZones[0];
    ez.enable = 1;
    ez.nrOfZonePoints = 3;
    ez.zonePoints[1].x = 20.0f;
    ez.zonePoints[2].y = 20.0f + float(n);
    ez.outputNumber = uint8_t(7 + n);
    std::memcpy(ez.zoneName, "stopline", 8);
    ez.zoneNameLength = 8;
}

} // namespace apptest
