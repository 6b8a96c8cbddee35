// Format 1.0: one sensor, keys without a sensor index, up to 20 event zones
// without conditions, ignore zones without the ignore-everything flag, no
// sensor count, no maximum stop time and no text labels. An indexed key
// matches when it holds the family prefix and the field suffix anywhere; the
// index is what remains when both are removed.

#include "projectreader.h"

#include <cstring>
#include <utility>

#include "projectreader_detail.h"

using namespace projectreader_detail;

namespace {

// Format 1.0 knew 20 event zones.
constexpr int kV10EventZones = 20;

// Takes the text by value because QString::remove edits in place; the caller's key stays whole for
// the next test. Every occurrence goes, not just the first.
QString without(QString text, const QString &a)
{
    return text.remove(a);
}

// Returns true when the key is one of the sensor's own, even if its value was refused: the key is
// then used up and the refusal waits in the notes until readDocument ends. False sends the key on
// to the zone and lineal handlers.
bool sensorKey(const QString &name, const QString &value, sw_sensor_t &sen,
               ProjectParseNotes &notes)
{
    Value v;
    // Names are compared whole here, unlike the zone keys, so a key with a sensor index such as
    // "Radarsensor_0_Position_X" matches nothing in this table.
    static const std::pair<const char *, float sw_sensor_t::*> floats[] = {
        {"Radarsensor_Position_X", &sw_sensor_t::positionX},
        {"Radarsensor_Position_Y", &sw_sensor_t::positionY},
        {"Radarsensor_AzimuthAngle", &sw_sensor_t::azimuthAngle},
        {"Radarsensor_ElevationAngle", &sw_sensor_t::elevationAngle},
        {"Radarsensor_RoadGradientAngle", &sw_sensor_t::roadGradientAngle},
        {"Radarsensor_InstallationHeight", &sw_sensor_t::installationHeight},
        {"Radarsensor_Gps_lng", &sw_sensor_t::gpsLng},
        {"Radarsensor_Gps_lat", &sw_sensor_t::gpsLat},
    };
    for (const auto &k : floats) {
        if (name == QLatin1String(k.first)) {
            if (take(Kind::Float, name, value, notes, v))
                sen.*(k.second) = v.f;
            return true;
        }
    }
    // These fields are one byte wide, so a value such as 300 is refused by Kind::U8 before the
    // cast could cut it to 44.
    static const std::pair<const char *, uint8_t sw_sensor_t::*> bytes[] = {
        {"Radarsensor_HighwayMode", &sw_sensor_t::highwayMode},
        {"Radarsensor_FrequencyChannel", &sw_sensor_t::frequencyChannel},
    };
    for (const auto &k : bytes) {
        if (name == QLatin1String(k.first)) {
            if (take(Kind::U8, name, value, notes, v))
                sen.*(k.second) = uint8_t(v.i);
            return true;
        }
    }
    return false;
}

// The zone index of a plain indexed key, or -1.
int plainIndex(const QString &name, const QString &prefix, const QString &suffix, int count)
{
    int z = 0;
    // "EventZone_7_PhaseNumber" loses its prefix and suffix and leaves "7". With a count of 20 the
    // highest index accepted is 19. If other text remains, it is no index and the result is -1.
    return toIndex(without(without(name, prefix), suffix), count - 1, z) ? z : -1;
}

// Zone and point of a point key ("EventZone_3_ZonePoint_12_X"), false when
// either is no number or out of range.
bool pointIndex(const QString &name, const QString &prefix, const QString &axis, int zones,
                int points, int &z, int &k)
{
    const QStringList parts = name.split(QStringLiteral("_ZonePoint_"));
    // The size test comes first because parts[1] exists only if the separator was found. z may
    // already be written when the point index fails, so callers use z and k only after true.
    return parts.size() == 2 && toIndex(without(parts[0], prefix), zones - 1, z)
           && toIndex(without(parts[1], axis), points - 1, k);
}

void eventZoneKey(const QString &name, const QString &value, sw_sensor_t &sen,
                  ProjectParseNotes &notes)
{
    const QString prefix = QStringLiteral("EventZone_");
    if (!name.contains(prefix))
        return;
    // The loop does not stop at a match: containing a suffix is only a first filter, and
    // plainIndex decides whether the rest is a usable index.
    for (const ZoneRule<sw_eventzones_t> &r : kEventZoneRules) {
        const QString suffix = QLatin1String(r.suffix);
        if (!name.contains(suffix))
            continue;
        const int z = plainIndex(name, prefix, suffix, kV10EventZones);
        Value v;
        // The index is tested before the value. A key for zone 20 is therefore skipped, while a
        // bad value for zone 19 is noted and refuses the file.
        if (z < 0 || !take(r.kind, name, value, notes, v))
            continue;
        sw_eventzones_t &zone = sen.eventZones[z];
        // A name needs its text and its length stored together, which a Value cannot carry, so its
        // rule has no store function.
        if (r.store)
            r.store(zone, v);
        else
            storeText(value, zone.zoneName, SW_NAME_SIZE, zone.zoneNameLength);
    }
    if (name.contains(QLatin1String("_ZonePoint"))) {
        for (int axis = 0; axis < 2; ++axis) {
            const QString a = axis == 0 ? QStringLiteral("_X") : QStringLiteral("_Y");
            Value v;
            int z = 0, k = 0;
            // take stands last so that only a key with valid indices can note a refusal. The point
            // is stored whatever nrOfZonePoints holds, so the order of the attributes does not
            // matter.
            if (name.contains(a)
                && pointIndex(name, prefix, a, kV10EventZones, SW_MAX_EVENT_ZONE_POINTS, z, k)
                && take(Kind::Float, name, value, notes, v))
                (axis == 0 ? sen.eventZones[z].zonePoints[k].x : sen.eventZones[z].zonePoints[k].y) = v.f;
        }
    }
}

void ignoreZoneKey(const QString &name, const QString &value, sw_sensor_t &sen,
                   ProjectParseNotes &notes)
{
    const QString prefix = QStringLiteral("IgnoreZone_");
    if (!name.contains(prefix))
        return;
    // Shared by the tests below; each sets it anew before using it as an index.
    int z = 0;
    Value v;
    if (name.contains(QLatin1String("_Enable"))
        && (z = plainIndex(name, prefix, QStringLiteral("_Enable"), SW_MAX_IGNORE_ZONES)) >= 0
        && take(Kind::Flag, name, value, notes, v))
        sen.ignoreZones[z].enable = uint8_t(v.i);
    if (name.contains(QLatin1String("_ZoneName"))
        && (z = plainIndex(name, prefix, QStringLiteral("_ZoneName"), SW_MAX_IGNORE_ZONES)) >= 0)
        storeText(value, sen.ignoreZones[z].zoneName, SW_NAME_SIZE, sen.ignoreZones[z].zoneNameLength);
    if (name.contains(QLatin1String("_NrOfZonePoints"))
        && (z = plainIndex(name, prefix, QStringLiteral("_NrOfZonePoints"), SW_MAX_IGNORE_ZONES)) >= 0
        && take(Kind::IgnorePoints, name, value, notes, v))
        sen.ignoreZones[z].nrOfZonePoints = v.i;
    if (name.contains(QLatin1String("_ZonePoint"))) {
        for (int axis = 0; axis < 2; ++axis) {
            const QString a = axis == 0 ? QStringLiteral("_X") : QStringLiteral("_Y");
            int k = 0;
            if (name.contains(a)
                && pointIndex(name, prefix, a, SW_MAX_IGNORE_ZONES, SW_MAX_IGNORE_ZONE_POINTS, z, k)
                && take(Kind::Float, name, value, notes, v))
                (axis == 0 ? sen.ignoreZones[z].zonePoints[k].x : sen.ignoreZones[z].zonePoints[k].y) = v.f;
        }
    }
}

} // namespace

bool parseProjectV10(QIODevice *device, ProjectSite &site, ProjectParseNotes &notes, QString *error)
{
    // Format 1.0 replaces the zones of both sensors (it fills the first);
    // lineals and labels keep what the plan held unless the file names them.
    clearZones(site);
    // A refused value does not stop the reading. The handlers run on to the end of the document,
    // and only then does readDocument report the first refusal.
    return readDocument(device, error, notes, [&](const QXmlStreamAttribute &a) {
        const QString name = a.name().toString();
        const QString value = a.value().toString();
        if (applyPlanKey(name, value, site, notes))
            return;
        if (sensorKey(name, value, site.sensors[0], notes))
            return;
        // The remaining handlers all see the key, as they return nothing; the two zone handlers
        // each leave at once if their prefix is missing.
        eventZoneKey(name, value, site.sensors[0], notes);
        ignoreZoneKey(name, value, site.sensors[0], notes);
        linealRules(name, value, site, notes);
    });
}
