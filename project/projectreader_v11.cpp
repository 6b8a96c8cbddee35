// Format 1.1: keys carry the sensor index; every key of the format is tried
// against every rule, in the order of the format's tables. A rule matches by
// the fragments it finds anywhere in the name and takes its indices by
// splitting the name at fixed texts, so a key that satisfies the fragments of
// a second rule (a condition's "_Enable" also holds the zone's "_Enable")
// gives that rule an index text that is no number, and it stores nothing.

#include "projectreader.h"

#include <QHash>

#include <cstring>
#include <type_traits>

#include "projectreader_detail.h"

using namespace projectreader_detail;

namespace {

const QString kSensor = QStringLiteral("Radarsensor_");
const QString kEventZoneSplit = QStringLiteral("_EventZone_");
const QString kIgnoreZoneSplit = QStringLiteral("_IgnoreZone_");
const QString kConditionSplit = QStringLiteral("_Condition_");
const QString kPointSplit = QStringLiteral("_ZonePoint_");

QString without(QString text, const QString &a)
{
    return text.remove(a);
}

// The rule tables hold their texts as C strings; each is made a QString
// once, not for every attribute it is tried on.
const QString &cachedText(const char *text)
{
    static QHash<const char *, QString> cache;
    auto it = cache.find(text);
    if (it == cache.end())
        it = cache.insert(text, QString::fromLatin1(text));
    return it.value();
}

bool containsAll(const QString &name, std::initializer_list<const char *> fragments)
{
    for (const char *f : fragments)
        if (!name.contains(QLatin1String(f)))
            return false;
    return true;
}

enum class Kind { Float, Int, Flag, Text, Truncated };

struct Value {
    float f = 0.0f;
    int i = 0;
};

bool parse(Kind kind, const QString &text, Value &v)
{
    switch (kind) {
    case Kind::Float:
        return toFloatValue(text, v.f);
    case Kind::Int:
        return toIntValue(text, v.i);
    case Kind::Flag:
        if (!toIntValue(text, v.i))
            return false;
        v.i = v.i != 0 ? 1 : 0;
        return true;
    case Kind::Truncated:
        return toTruncated(text, v.i);
    case Kind::Text:
        return true;
    }
    return false;
}

// {s} from the text in front of the split: "Radarsensor_1" gives 1.
bool sensorIndex(const QString &front, int &s)
{
    return toIndex(without(front, kSensor), SW_MAX_SENSORS - 1, s);
}

// ---- zones: the same key shapes for event and ignore zones -----------------

// A setting of a zone: "Radarsensor_{s}<zone split>{z}<suffix>".
template <typename Zone>
struct ZoneRule {
    const char *suffix;
    Kind kind;
    void (*store)(Zone &, const Value &); // none: the zone's name
};

template <typename Zone, size_t Zones, size_t N>
void applyZoneRules(const ZoneRule<Zone> (&rules)[N], const QString &name, const QString &value,
                    ProjectSite &site, const QString &zoneSplit, Zone (sw_sensor_t::*zones)[Zones])
{
    for (const ZoneRule<Zone> &r : rules) {
        const QString &suffix = cachedText(r.suffix);
        if (!name.contains(suffix))
            continue;
        Value v;
        if (!parse(r.kind, value, v))
            continue;
        const QStringList parts = name.split(zoneSplit);
        int s = 0, z = 0;
        if (parts.size() != 2 || !sensorIndex(parts[0], s)
            || !toIndex(without(parts[1], suffix), int(Zones) - 1, z))
            continue;
        Zone &zone = (site.sensors[s].*zones)[z];
        if (r.store)
            r.store(zone, v);
        else
            storeText(value, zone.zoneName, SW_NAME_SIZE, zone.zoneNameLength);
    }
}

// "Radarsensor_{s}<zone split>{z}_ZonePoint_{k}_X" (or "_Y"): one coordinate.
template <typename Zone, size_t Zones>
void applyZonePoint(const QString &name, const QString &value, ProjectSite &site,
                    const QString &zoneSplit, Zone (sw_sensor_t::*zones)[Zones])
{
    if (!name.contains(QLatin1String("_ZonePoint")))
        return;
    constexpr int points = int(std::extent<decltype(Zone::zonePoints)>::value);
    for (int axis = 0; axis < 2; ++axis) {
        const QString a = axis == 0 ? QStringLiteral("_X") : QStringLiteral("_Y");
        if (!name.contains(a))
            continue;
        Value v;
        if (!parse(Kind::Float, value, v))
            continue;
        const QStringList parts = name.split(zoneSplit);
        int s = 0, z = 0, k = 0;
        if (parts.size() != 2 || !sensorIndex(parts[0], s))
            continue;
        const QStringList inner = parts[1].split(kPointSplit);
        if (inner.size() != 2 || !toIndex(inner[0], int(Zones) - 1, z)
            || !toIndex(without(inner[1], a), points - 1, k))
            continue;
        sw_point_t &p = (site.sensors[s].*zones)[z].zonePoints[k];
        (axis == 0 ? p.x : p.y) = v.f;
    }
}

// ---- per-sensor keys (the sensor's own settings) ---------------------------

void sensorRules(const QString &name, const QString &value, ProjectSite &site)
{
    struct Rule {
        std::initializer_list<const char *> fragments;
        const char *split;
        Kind kind;
        void (*store)(sw_sensor_t &, const Value &);
    };
    static const Rule rules[] = {
        {{"_Position", "_X"}, "_Position_", Kind::Float,
         [](sw_sensor_t &s, const Value &v) { s.positionX = v.f; }},
        {{"_Position", "_Y"}, "_Position_", Kind::Float,
         [](sw_sensor_t &s, const Value &v) { s.positionY = v.f; }},
        {{"_AzimuthAngle"}, "_AzimuthAngle", Kind::Float,
         [](sw_sensor_t &s, const Value &v) { s.azimuthAngle = v.f; }},
        {{"_ElevationAngle"}, "_ElevationAngle", Kind::Float,
         [](sw_sensor_t &s, const Value &v) { s.elevationAngle = v.f; }},
        {{"_RoadGradientAngle"}, "_RoadGradientAngle", Kind::Float,
         [](sw_sensor_t &s, const Value &v) { s.roadGradientAngle = v.f; }},
        {{"_InstallationHeight"}, "_InstallationHeight", Kind::Float,
         [](sw_sensor_t &s, const Value &v) { s.installationHeight = v.f; }},
        {{"_Gps_lng"}, "_Gps_lng", Kind::Float,
         [](sw_sensor_t &s, const Value &v) { s.gpsLng = v.f; }},
        {{"_Gps_lat"}, "_Gps_lat", Kind::Float,
         [](sw_sensor_t &s, const Value &v) { s.gpsLat = v.f; }},
        {{"_HighwayMode"}, "_HighwayMode", Kind::Int,
         [](sw_sensor_t &s, const Value &v) { s.highwayMode = uint8_t(v.i); }},
        {{"_MaxStopTime"}, "_MaxStopTime", Kind::Int,
         [](sw_sensor_t &s, const Value &v) { s.maxStopTime = uint16_t(v.i); }},
        {{"_FrequencyChannel"}, "_FrequencyChannel", Kind::Int,
         [](sw_sensor_t &s, const Value &v) { s.frequencyChannel = uint8_t(v.i); }},
    };
    for (const Rule &r : rules) {
        if (!containsAll(name, r.fragments))
            continue;
        Value v;
        if (!parse(r.kind, value, v))
            continue;
        const QStringList parts = name.split(QLatin1String(r.split));
        int s = 0;
        if (parts.size() != 2 || !sensorIndex(parts[0], s))
            continue;
        r.store(site.sensors[s], v);
    }
}

// ---- event zones, their conditions and points -----------------------------

void eventZoneRules(const QString &name, const QString &value, ProjectSite &site)
{
    if (!name.contains(QLatin1String("_EventZone")))
        return;
    static const ZoneRule<sw_eventzones_t> rules[] = {
        {"_Enable", Kind::Flag, [](sw_eventzones_t &z, const Value &v) { z.enable = uint8_t(v.i); }},
        {"_ZoneName", Kind::Text, nullptr},
        {"_NrOfZonePoints", Kind::Int,
         [](sw_eventzones_t &z, const Value &v) {
             z.nrOfZonePoints = qBound(0, v.i, int(SW_MAX_EVENT_ZONE_POINTS));
         }},
        {"_ZoneType", Kind::Int, [](sw_eventzones_t &z, const Value &v) { z.zoneType = v.i; }},
        {"_PhaseNumber", Kind::Int,
         [](sw_eventzones_t &z, const Value &v) { z.phaseNumber = uint8_t(v.i); }},
        {"_OutputNumber", Kind::Int,
         [](sw_eventzones_t &z, const Value &v) { z.outputNumber = uint8_t(v.i); }},
        // The fields hold 16 bits and the writer writes all of them.
        {"_EventMessageDelay", Kind::Int,
         [](sw_eventzones_t &z, const Value &v) { z.eventMessageDelay = uint16_t(v.i); }},
        {"_EventMessageExtend", Kind::Int,
         [](sw_eventzones_t &z, const Value &v) { z.eventMessageExtend = uint16_t(v.i); }},
        {"_EtaEnable", Kind::Flag,
         [](sw_eventzones_t &z, const Value &v) { z.etaEnable = uint8_t(v.i); }},
        {"_EtaPoint_X", Kind::Float, [](sw_eventzones_t &z, const Value &v) { z.etaPointX = v.f; }},
        {"_EtaPoint_Y", Kind::Float, [](sw_eventzones_t &z, const Value &v) { z.etaPointY = v.f; }},
    };
    applyZoneRules(rules, name, value, site, kEventZoneSplit, &sw_sensor_t::eventZones);

    if (name.contains(QLatin1String("_Condition"))) {
        struct CondRule {
            const char *suffix;
            Kind kind;
            void (*store)(sw_condition_t &, const Value &);
        };
        static const CondRule conds[] = {
            {"_Enable", Kind::Flag,
             [](sw_condition_t &c, const Value &v) { c.enable = uint8_t(v.i); }},
            {"_OutputNumber", Kind::Int,
             [](sw_condition_t &c, const Value &v) { c.outputNumber = uint8_t(v.i); }},
            {"_ConditionClass", Kind::Int,
             [](sw_condition_t &c, const Value &v) { c.conditionClass = v.i; }},
            {"_Direction", Kind::Int, [](sw_condition_t &c, const Value &v) { c.direction = v.i; }},
            {"_VelocityMin", Kind::Float,
             [](sw_condition_t &c, const Value &v) { c.velocityMin = v.f; }},
            {"_VelocityMax", Kind::Float,
             [](sw_condition_t &c, const Value &v) { c.velocityMax = v.f; }},
            {"_QueuelengthMin", Kind::Float,
             [](sw_condition_t &c, const Value &v) { c.queuelengthMin = v.f; }},
            {"_QueuelengthMax", Kind::Float,
             [](sw_condition_t &c, const Value &v) { c.queuelengthMax = v.f; }},
            {"_EtaMin", Kind::Float, [](sw_condition_t &c, const Value &v) { c.etaMin = v.f; }},
            {"_EtaMax", Kind::Float, [](sw_condition_t &c, const Value &v) { c.etaMax = v.f; }},
            {"_NrPedestMin", Kind::Int,
             [](sw_condition_t &c, const Value &v) { c.nrPedestMin = uint8_t(v.i); }},
            {"_NrPedestMax", Kind::Int,
             [](sw_condition_t &c, const Value &v) { c.nrPedestMax = uint8_t(v.i); }},
            {"_NrCarsMin", Kind::Int,
             [](sw_condition_t &c, const Value &v) { c.nrCarsMin = uint8_t(v.i); }},
            {"_NrCarsMax", Kind::Int,
             [](sw_condition_t &c, const Value &v) { c.nrCarsMax = uint8_t(v.i); }},
            {"_NrSmallTrucksMin", Kind::Int,
             [](sw_condition_t &c, const Value &v) { c.nrSmallTrucksMin = uint8_t(v.i); }},
            {"_NrSmallTrucksMax", Kind::Int,
             [](sw_condition_t &c, const Value &v) { c.nrSmallTrucksMax = uint8_t(v.i); }},
            {"_NrBigTrucksMin", Kind::Int,
             [](sw_condition_t &c, const Value &v) { c.nrBigTrucksMin = uint8_t(v.i); }},
            {"_NrBigTrucksMax", Kind::Int,
             [](sw_condition_t &c, const Value &v) { c.nrBigTrucksMax = uint8_t(v.i); }},
            {"_EventMessageDelay", Kind::Truncated,
             [](sw_condition_t &c, const Value &v) { c.eventMessageDelay = uint16_t(v.i); }},
            {"_EventMessageExtend", Kind::Truncated,
             [](sw_condition_t &c, const Value &v) { c.eventMessageExtend = uint16_t(v.i); }},
        };
        for (const CondRule &r : conds) {
            const QString &suffix = cachedText(r.suffix);
            if (!name.contains(suffix))
                continue;
            Value v;
            if (!parse(r.kind, value, v))
                continue;
            const QStringList parts = name.split(kEventZoneSplit);
            int s = 0, z = 0, c = 0;
            if (parts.size() != 2 || !sensorIndex(parts[0], s))
                continue;
            const QStringList inner = parts[1].split(kConditionSplit);
            if (inner.size() != 2 || !toIndex(inner[0], SW_MAX_EVENT_ZONES - 1, z)
                || !toIndex(without(inner[1], suffix), SW_MAX_CONDITIONS - 1, c))
                continue;
            sw_condition_t &cond = site.sensors[s].eventZones[z].conditions[c];
            r.store(cond, v);
            // A condition switched on with exactly 1 starts from open limits;
            // the writer puts "_Enable" first, so the file's own limits follow.
            if (r.store == conds[0].store && value.toInt() == 1) {
                cond.etaMin = 0.0f;
                cond.etaMax = 999.0f;
                cond.nrPedestMin = cond.nrCarsMin = cond.nrSmallTrucksMin = cond.nrBigTrucksMin = 0;
                cond.nrPedestMax = cond.nrCarsMax = cond.nrSmallTrucksMax = cond.nrBigTrucksMax = 255;
            }
        }
    }

    applyZonePoint(name, value, site, kEventZoneSplit, &sw_sensor_t::eventZones);
}

// ---- ignore zones -----------------------------------------------------------

void ignoreZoneRules(const QString &name, const QString &value, ProjectSite &site)
{
    if (!name.contains(QLatin1String("_IgnoreZone")))
        return;
    static const ZoneRule<sw_ignorezones_t> rules[] = {
        {"_Enable", Kind::Flag, [](sw_ignorezones_t &z, const Value &v) { z.enable = uint8_t(v.i); }},
        {"_IgnoreEverything", Kind::Flag,
         [](sw_ignorezones_t &z, const Value &v) { z.ignoreEverything = uint8_t(v.i); }},
        {"_ZoneName", Kind::Text, nullptr},
        {"_NrOfZonePoints", Kind::Int,
         [](sw_ignorezones_t &z, const Value &v) {
             z.nrOfZonePoints = qBound(0, v.i, int(SW_MAX_IGNORE_ZONE_POINTS));
         }},
    };
    applyZoneRules(rules, name, value, site, kIgnoreZoneSplit, &sw_sensor_t::ignoreZones);
    applyZonePoint(name, value, site, kIgnoreZoneSplit, &sw_sensor_t::ignoreZones);
}

} // namespace

// ---- lineals (shared with format 1.0, same keys) ----------------------------

namespace projectreader_detail {

void linealRules(const QString &name, const QString &value, ProjectSite &site)
{
    const QString prefix = QStringLiteral("Lineals_");
    if (!name.contains(prefix))
        return;
    if (name.contains(QLatin1String("_Enable"))) {
        int v = 0, j = 0;
        if (toIntValue(value, v)
            && toIndex(without(without(name, prefix), QStringLiteral("_Enable")), SW_MAX_LINEALS - 1, j))
            site.lineals[j].enable = v != 0 ? 1 : 0;
    }
    if (name.contains(QLatin1String("_Point"))) {
        for (int axis = 0; axis < 2; ++axis) {
            const QString a = axis == 0 ? QStringLiteral("_X") : QStringLiteral("_Y");
            float f = 0.0f;
            if (!name.contains(a) || !toFloatValue(value, f))
                continue;
            const QStringList parts = name.split(QStringLiteral("_Point_"));
            int j = 0, p = 0;
            if (parts.size() != 2 || !toIndex(without(parts[0], prefix), SW_MAX_LINEALS - 1, j)
                || !toIndex(without(parts[1], a), 1, p))
                continue;
            sw_lineal_t &l = site.lineals[j];
            if (p == 0)
                (axis == 0 ? l.point0X : l.point0Y) = f;
            else
                (axis == 0 ? l.point1X : l.point1Y) = f;
        }
    }
}

} // namespace projectreader_detail

namespace {

void labelRules(const QString &name, const QString &value, ProjectSite &site)
{
    const QString prefix = QStringLiteral("Textlabel_");
    if (!name.contains(prefix))
        return;
    struct Rule {
        const char *suffix;
        Kind kind;
        bool split;     // the index is the text in front of the suffix
        void (*store)(sw_label_t &, const Value &);
    };
    static const Rule rules[] = {
        {"_Enable", Kind::Flag, false, [](sw_label_t &l, const Value &v) { l.enable = uint8_t(v.i); }},
        {"_Position_X", Kind::Float, true, [](sw_label_t &l, const Value &v) { l.positionX = v.f; }},
        {"_Position_Y", Kind::Float, true, [](sw_label_t &l, const Value &v) { l.positionY = v.f; }},
        {"_Text", Kind::Text, false, nullptr},
        {"_FontSize", Kind::Int, false,
         [](sw_label_t &l, const Value &v) { l.fontSize = uint8_t(v.i); }},
        {"_FontBold", Kind::Flag, false,
         [](sw_label_t &l, const Value &v) { l.fontBold = uint8_t(v.i); }},
        {"_FontUnderline", Kind::Flag, false,
         [](sw_label_t &l, const Value &v) { l.fontUnderline = uint8_t(v.i); }},
        {"_FontItalic", Kind::Flag, false,
         [](sw_label_t &l, const Value &v) { l.fontItalic = uint8_t(v.i); }},
        {"_RotationAngle", Kind::Float, false,
         [](sw_label_t &l, const Value &v) { l.rotationAngle = v.f; }},
        {"_Textcolor_Red", Kind::Int, false,
         [](sw_label_t &l, const Value &v) { l.textcolorRed = v.i; }},
        {"_Textcolor_Green", Kind::Int, false,
         [](sw_label_t &l, const Value &v) { l.textcolorGreen = v.i; }},
        {"_Textcolor_Blue", Kind::Int, false,
         [](sw_label_t &l, const Value &v) { l.textcolorBlue = v.i; }},
    };
    for (const Rule &r : rules) {
        const QString &suffix = cachedText(r.suffix);
        if (!name.contains(suffix))
            continue;
        Value v;
        if (!parse(r.kind, value, v))
            continue;
        int j = 0;
        if (r.split) {
            const QStringList parts = name.split(suffix);
            if (parts.size() != 2 || !toIndex(without(parts[0], prefix), SW_MAX_LABELS - 1, j))
                continue;
        } else if (!toIndex(without(without(name, prefix), suffix), SW_MAX_LABELS - 1, j)) {
            continue;
        }
        sw_label_t &l = site.labels[j];
        if (r.store)
            r.store(l, v);
        else
            storeText(value, l.text, SW_LABEL_TEXT_SIZE, l.textLength);
    }
}

void applyV11(const QString &name, const QString &value, ProjectSite &site, ProjectParseNotes &notes)
{
    if (applyPlanKey(name, value, site, notes))
        return;
    if (name == QLatin1String("Radarsensor_nrOfSensors")) {
        // The plan holds two sensor records; other counts are refused.
        int n = 0;
        if (toIntValue(value, n) && (n == 1 || n == 2)) {
            site.nrOfSensors = uint8_t(n);
            // A one-sensor site has no second sensor: one left from the plan
            // before would be neither saved nor sent.
            site.sensors[1].present = n == 2 ? 1 : 0;
            notes.sensorCount = true;
        }
        return;
    }
    if (name.contains(kSensor)) {
        sensorRules(name, value, site);
        eventZoneRules(name, value, site);
        ignoreZoneRules(name, value, site);
    }
    linealRules(name, value, site);
    labelRules(name, value, site);
}

} // namespace

bool parseProjectV11(QIODevice *device, ProjectSite &site, ProjectParseNotes &notes, QString *error)
{
    clearZones(site);
    std::memset(site.lineals, 0, sizeof(site.lineals));
    std::memset(site.labels, 0, sizeof(site.labels));
    return readDocument(device, error, [&](const QString &name, const QString &value) {
        applyV11(name, value, site, notes);
    });
}
