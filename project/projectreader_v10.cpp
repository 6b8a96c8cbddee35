// Format 1.0: one sensor, keys without a sensor index, up to 20 event zones
// without conditions, ignore zones without the ignore-everything flag, no
// sensor count, no maximum stop time and no text labels. An indexed key
// matches when it holds the family prefix and the field suffix anywhere; the
// index is what remains when both are removed.

#include "projectreader.h"

#include <cstring>

#include "projectreader_detail.h"

using namespace projectreader_detail;

namespace {

// Format 1.0 knew 20 event zones.
constexpr int kV10EventZones = 20;

QString without(QString text, const QString &a)
{
    return text.remove(a);
}

bool sensorKey(const QString &name, const QString &value, sw_sensor_t &sen)
{
    float f = 0.0f;
    int i = 0;
    struct FloatKey {
        const char *key;
        float sw_sensor_t::*field;
        float (*bound)(float);
    };
    static const FloatKey floats[] = {
        {"Radarsensor_Position_X", &sw_sensor_t::positionX, bounds::coordinate},
        {"Radarsensor_Position_Y", &sw_sensor_t::positionY, bounds::coordinate},
        {"Radarsensor_AzimuthAngle", &sw_sensor_t::azimuthAngle, bounds::angle180},
        {"Radarsensor_ElevationAngle", &sw_sensor_t::elevationAngle, bounds::tilt},
        {"Radarsensor_RoadGradientAngle", &sw_sensor_t::roadGradientAngle, bounds::tilt},
        {"Radarsensor_InstallationHeight", &sw_sensor_t::installationHeight,
         [](float v) {
             return qBound(bounds::kMinInstallationHeight, v, bounds::kMaxInstallationHeight);
         }},
        {"Radarsensor_Gps_lng", &sw_sensor_t::gpsLng, [](float v) { return qBound(-180.0f, v, 180.0f); }},
        {"Radarsensor_Gps_lat", &sw_sensor_t::gpsLat, [](float v) { return qBound(-90.0f, v, 90.0f); }},
    };
    for (const FloatKey &k : floats) {
        if (name == QLatin1String(k.key)) {
            if (toFloatValue(value, f))
                sen.*(k.field) = k.bound(f);
            return true;
        }
    }
    if (name == QLatin1String("Radarsensor_HighwayMode")) {
        if (toIntValue(value, i))
            sen.highwayMode = uint8_t(i) != 0 ? 1 : 0;
        return true;
    }
    if (name == QLatin1String("Radarsensor_FrequencyChannel")) {
        // The field's low 8 bits, then the channels the wizard offers.
        if (toIntValue(value, i))
            sen.frequencyChannel = uint8_t(qBound(bounds::kMinFrequencyChannel, int(uint8_t(i)),
                                                  bounds::kMaxFrequencyChannel));
        return true;
    }
    return false;
}

// The zone index of a plain indexed key, or -1.
int plainIndex(const QString &name, const QString &prefix, const QString &suffix, int count)
{
    int z = 0;
    return toIndex(without(without(name, prefix), suffix), count - 1, z) ? z : -1;
}

// Zone and point of a point key ("EventZone_3_ZonePoint_12_X"), false when
// either is no number or out of range.
bool pointIndex(const QString &name, const QString &prefix, const QString &axis, int zones,
                int points, int &z, int &k)
{
    const QStringList parts = name.split(QStringLiteral("_ZonePoint_"));
    return parts.size() == 2 && toIndex(without(parts[0], prefix), zones - 1, z)
           && toIndex(without(parts[1], axis), points - 1, k);
}

void eventZoneKey(const QString &name, const QString &value, sw_sensor_t &sen)
{
    const QString prefix = QStringLiteral("EventZone_");
    if (!name.contains(prefix))
        return;
    enum Kind { Flag, Int, Float, Text };
    struct Rule {
        const char *suffix;
        Kind kind;
        void (*store)(sw_eventzones_t &, int, float);
    };
    static const Rule before[] = {
        {"_Enable", Flag, [](sw_eventzones_t &z, int i, float) { z.enable = uint8_t(i); }},
        {"_ZoneName", Text, nullptr},
        {"_NrOfZonePoints", Int,
         [](sw_eventzones_t &z, int i, float) {
             z.nrOfZonePoints = qBound(0, i, int(SW_MAX_EVENT_ZONE_POINTS));
         }},
        {"_ZoneType", Int,
         [](sw_eventzones_t &z, int i, float) { z.zoneType = qBound(0, i, bounds::kMaxZoneType); }},
        {"_PhaseNumber", Int, [](sw_eventzones_t &z, int i, float) { z.phaseNumber = uint8_t(i); }},
        {"_OutputNumber", Int, [](sw_eventzones_t &z, int i, float) { z.outputNumber = uint8_t(i); }},
        // Kept to the seconds the wizard offers.
        {"_EventMessageDelay", Int,
         [](sw_eventzones_t &z, int i, float) { z.eventMessageDelay = bounds::eventMessageTime(i); }},
        {"_EventMessageExtend", Int,
         [](sw_eventzones_t &z, int i, float) { z.eventMessageExtend = bounds::eventMessageTime(i); }},
    };
    static const Rule after[] = {
        {"_EtaEnable", Flag, [](sw_eventzones_t &z, int i, float) { z.etaEnable = uint8_t(i); }},
        {"_EtaPoint_X", Float,
         [](sw_eventzones_t &z, int, float f) { z.etaPointX = bounds::coordinate(f); }},
        {"_EtaPoint_Y", Float,
         [](sw_eventzones_t &z, int, float f) { z.etaPointY = bounds::coordinate(f); }},
    };
    auto run = [&](const Rule &r) {
        const QString suffix = QLatin1String(r.suffix);
        if (!name.contains(suffix))
            return;
        int i = 0;
        float f = 0.0f;
        if ((r.kind == Flag || r.kind == Int) && !toIntValue(value, i))
            return;
        if (r.kind == Float && !toFloatValue(value, f))
            return;
        if (r.kind == Flag)
            i = i != 0 ? 1 : 0;
        const int z = plainIndex(name, prefix, suffix, kV10EventZones);
        if (z < 0)
            return;
        sw_eventzones_t &zone = sen.eventZones[z];
        if (r.store)
            r.store(zone, i, f);
        else
            storeText(value, zone.zoneName, SW_NAME_SIZE, zone.zoneNameLength);
    };
    for (const Rule &r : before)
        run(r);
    if (name.contains(QLatin1String("_ZonePoint"))) {
        for (int axis = 0; axis < 2; ++axis) {
            const QString a = axis == 0 ? QStringLiteral("_X") : QStringLiteral("_Y");
            float f = 0.0f;
            int z = 0, k = 0;
            if (name.contains(a) && toFloatValue(value, f)
                && pointIndex(name, prefix, a, kV10EventZones, SW_MAX_EVENT_ZONE_POINTS, z, k))
                (axis == 0 ? sen.eventZones[z].zonePoints[k].x : sen.eventZones[z].zonePoints[k].y) =
                    bounds::coordinate(f);
        }
    }
    for (const Rule &r : after)
        run(r);
}

void ignoreZoneKey(const QString &name, const QString &value, sw_sensor_t &sen)
{
    const QString prefix = QStringLiteral("IgnoreZone_");
    if (!name.contains(prefix))
        return;
    int i = 0, z = 0;
    if (name.contains(QLatin1String("_Enable")) && toIntValue(value, i)
        && (z = plainIndex(name, prefix, QStringLiteral("_Enable"), SW_MAX_IGNORE_ZONES)) >= 0)
        sen.ignoreZones[z].enable = i != 0 ? 1 : 0;
    if (name.contains(QLatin1String("_ZoneName"))
        && (z = plainIndex(name, prefix, QStringLiteral("_ZoneName"), SW_MAX_IGNORE_ZONES)) >= 0)
        storeText(value, sen.ignoreZones[z].zoneName, SW_NAME_SIZE, sen.ignoreZones[z].zoneNameLength);
    if (name.contains(QLatin1String("_NrOfZonePoints")) && toIntValue(value, i)
        && (z = plainIndex(name, prefix, QStringLiteral("_NrOfZonePoints"), SW_MAX_IGNORE_ZONES)) >= 0)
        sen.ignoreZones[z].nrOfZonePoints = qBound(0, i, int(SW_MAX_IGNORE_ZONE_POINTS));
    if (name.contains(QLatin1String("_ZonePoint"))) {
        for (int axis = 0; axis < 2; ++axis) {
            const QString a = axis == 0 ? QStringLiteral("_X") : QStringLiteral("_Y");
            float f = 0.0f;
            int k = 0;
            if (name.contains(a) && toFloatValue(value, f)
                && pointIndex(name, prefix, a, SW_MAX_IGNORE_ZONES, SW_MAX_IGNORE_ZONE_POINTS, z, k))
                (axis == 0 ? sen.ignoreZones[z].zonePoints[k].x : sen.ignoreZones[z].zonePoints[k].y) =
                    bounds::coordinate(f);
        }
    }
}

} // namespace

bool parseProjectV10(QIODevice *device, ProjectSite &site, ProjectParseNotes &notes, QString *error)
{
    // Format 1.0 replaces the zones of both sensors (it fills the first);
    // lineals and labels keep what the plan held unless the file names them.
    clearZones(site);
    return readDocument(device, error, [&](const QXmlStreamAttribute &a) {
        const QString name = a.name().toString();
        const QString value = a.value().toString();
        if (applyPlanKey(name, value, site, notes))
            return;
        if (sensorKey(name, value, site.sensors[0]))
            return;
        eventZoneKey(name, value, site.sensors[0]);
        ignoreZoneKey(name, value, site.sensors[0]);
        linealRules(name, value, site);
    });
}
