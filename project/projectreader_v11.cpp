// Format 1.1: keys carry the sensor index. A key in the writer's own shape
// ("Radarsensor_1_EventZone_12_Condition_3_VelocityMax") is read in one pass
// and a table look-up; any other key is tried against every rule in the order
// of the format's tables. A rule matches by fragments anywhere in the name and
// splits at fixed texts, so a key that also holds a second rule's fragments
// (a condition's "_Enable" holds the zone's) gives it no number: it stores
// nothing. Both roads store exactly the same.

#include "projectreader.h"

#include <QHash>

#include <cmath>
#include <cstring>
#include <type_traits>

#include "projectreader_detail.h"

using namespace projectreader_detail;

namespace {

// The split texts that follow carry an underscore on both sides, so a cut leaves bare indices:
// "4_ZonePoint_2_X" cut at "_ZonePoint_" gives "4" and "2_X".
const QString kSensor = QStringLiteral("Radarsensor_");
const QString kEventZoneSplit = QStringLiteral("_EventZone_");
const QString kIgnoreZoneSplit = QStringLiteral("_IgnoreZone_");
const QString kConditionSplit = QStringLiteral("_Condition_");
const QString kPointSplit = QStringLiteral("_ZonePoint_");

// Works on its own copy, so the caller's name stays whole for the next rule. Each occurrence of
// the second text goes, not just one at the end.
QString without(QString text, const QString &a)
{
    return text.remove(a);
}

// The rule tables hold their texts as C strings; each is made a QString
// once, not for every attribute it is tried on.
const QString &cachedText(const char *text)
{
    // The hash is keyed by the pointer, not by the characters, so a text passed here must live as
    // long as the program, as the tables' literals do.
    static QHash<const char *, QString> cache;
    auto it = cache.find(text);
    if (it == cache.end())
        it = cache.insert(text, QString::fromLatin1(text));
    return it.value();
}

// The fragments may stand in any order and at any place; an empty list matches every name.
bool containsAll(const QString &name, std::initializer_list<const char *> fragments)
{
    for (const char *f : fragments)
        if (!name.contains(QLatin1String(f)))
            return false;
    return true;
}

// {s} from the text in front of the split: "Radarsensor_1" gives 1.
bool sensorIndex(const QString &front, int &s)
{
    // The upper bound keeps s inside site.sensors, which the callers index with it unchecked.
    return toIndex(without(front, kSensor), SW_MAX_SENSORS - 1, s);
}

// ---- zones: the same key shapes for event and ignore zones -----------------


template <typename Zone, size_t Zones, size_t N>
void applyZoneRules(const ZoneRule<Zone> (&rules)[N], const QString &name, const QString &value,
                    ProjectSite &site, ProjectParseNotes &notes, const QString &zoneSplit,
                    Zone (sw_sensor_t::*zones)[Zones])
{
    // There is no stop after a match: each rule is tried, and a rule stores only if taking its
    // suffix away leaves an index. "Radarsensor_1_EventZone_12_ZoneName" is cut into
    // "Radarsensor_1" and "12_ZoneName", which give sensor 1 and zone 12.
    for (const ZoneRule<Zone> &r : rules) {
        const QString &suffix = cachedText(r.suffix);
        if (!name.contains(suffix))
            continue;
        const QStringList parts = name.split(zoneSplit);
        int s = 0, z = 0;
        if (parts.size() != 2 || !sensorIndex(parts[0], s)
            || !toIndex(without(parts[1], suffix), int(Zones) - 1, z))
            continue;
        // The value is looked at only after both indices are in range, so a key that names no zone
        // cannot put a refusal into the notes.
        Value v;
        if (!take(r.kind, name, value, notes, v))
            continue;
        Zone &zone = (site.sensors[s].*zones)[z];
        // A rule without a store function is the text rule: zoneName is filled from the raw value,
        // not from v.
        if (r.store)
            r.store(zone, v);
        else
            storeText(value, zone.zoneName, SW_NAME_SIZE, zone.zoneNameLength);
    }
}

// "Radarsensor_{s}<zone split>{z}_ZonePoint_{k}_X" (or "_Y"): one coordinate.
template <typename Zone, size_t Zones>
void applyZonePoint(const QString &name, const QString &value, ProjectSite &site,
                    ProjectParseNotes &notes, const QString &zoneSplit,
                    Zone (sw_sensor_t::*zones)[Zones])
{
    if (!name.contains(QLatin1String("_ZonePoint")))
        return;
    // The limit comes from the record's own array, so it follows a change of that array's size, as
    // the one in zoneKey does.
    constexpr int points = int(std::extent<decltype(Zone::zonePoints)>::value);
    for (int axis = 0; axis < 2; ++axis) {
        const QString a = axis == 0 ? QStringLiteral("_X") : QStringLiteral("_Y");
        if (!name.contains(a))
            continue;
        // "Radarsensor_0_IgnoreZone_4_ZonePoint_2_X" is cut into "Radarsensor_0" and
        // "4_ZonePoint_2_X", the second again into "4" and "2_X". That makes sensor 0, zone 4,
        // point 2, and the axis text has to go before the 2 can be read.
        const QStringList parts = name.split(zoneSplit);
        int s = 0, z = 0, k = 0;
        if (parts.size() != 2 || !sensorIndex(parts[0], s))
            continue;
        const QStringList inner = parts[1].split(kPointSplit);
        if (inner.size() != 2 || !toIndex(inner[0], int(Zones) - 1, z)
            || !toIndex(without(inner[1], a), points - 1, k))
            continue;
        Value v;
        if (!take(Kind::Float, name, value, notes, v))
            continue;
        sw_point_t &p = (site.sensors[s].*zones)[z].zonePoints[k];
        (axis == 0 ? p.x : p.y) = v.f;
    }
}

// ---- per-sensor keys (the sensor's own settings) ---------------------------

struct SensorRule {
    // All of these must be in the name before the rule applies; only the rules look at them, not
    // the one-pass reader.
    std::initializer_list<const char *> fragments;
    // Where the rules cut the key; the text in front must be the sensor's prefix and index.
    const char *split;
    const char *suffix;     // what follows the index in a key of the writer's shape
    Kind kind;
    // Reads the member of Value that belongs to the rule's kind, so kind and store must be changed
    // together.
    void (*store)(sw_sensor_t &, const Value &);
};

// Both roads use this table. In it and the tables below, a Float rule reads v.f and the other
// kinds with a store function read v.i. The casts narrow v.i to the field's width, so the kind has
// to match the field.
const SensorRule kSensorRules[] = {
    {{"_Position", "_X"}, "_Position_", "_Position_X", Kind::Float,
     [](sw_sensor_t &s, const Value &v) { s.positionX = v.f; }},
    {{"_Position", "_Y"}, "_Position_", "_Position_Y", Kind::Float,
     [](sw_sensor_t &s, const Value &v) { s.positionY = v.f; }},
    {{"_AzimuthAngle"}, "_AzimuthAngle", "_AzimuthAngle", Kind::Float,
     [](sw_sensor_t &s, const Value &v) { s.azimuthAngle = v.f; }},
    {{"_ElevationAngle"}, "_ElevationAngle", "_ElevationAngle", Kind::Float,
     [](sw_sensor_t &s, const Value &v) { s.elevationAngle = v.f; }},
    {{"_RoadGradientAngle"}, "_RoadGradientAngle", "_RoadGradientAngle", Kind::Float,
     [](sw_sensor_t &s, const Value &v) { s.roadGradientAngle = v.f; }},
    {{"_InstallationHeight"}, "_InstallationHeight", "_InstallationHeight", Kind::Float,
     [](sw_sensor_t &s, const Value &v) { s.installationHeight = v.f; }},
    {{"_Gps_lng"}, "_Gps_lng", "_Gps_lng", Kind::Float,
     [](sw_sensor_t &s, const Value &v) { s.gpsLng = v.f; }},
    {{"_Gps_lat"}, "_Gps_lat", "_Gps_lat", Kind::Float,
     [](sw_sensor_t &s, const Value &v) { s.gpsLat = v.f; }},
    {{"_HighwayMode"}, "_HighwayMode", "_HighwayMode", Kind::U8,
     [](sw_sensor_t &s, const Value &v) { s.highwayMode = uint8_t(v.i); }},
    {{"_MaxStopTime"}, "_MaxStopTime", "_MaxStopTime", Kind::U16,
     [](sw_sensor_t &s, const Value &v) { s.maxStopTime = uint16_t(v.i); }},
    {{"_FrequencyChannel"}, "_FrequencyChannel", "_FrequencyChannel", Kind::U8,
     [](sw_sensor_t &s, const Value &v) { s.frequencyChannel = uint8_t(v.i); }},
};

void sensorRules(const QString &name, const QString &value, ProjectSite &site,
                 ProjectParseNotes &notes)
{
    for (const SensorRule &r : kSensorRules) {
        if (!containsAll(name, r.fragments))
            continue;
        // Only the text in front of the split is used: "Radarsensor_1_Position_X" gives
        // "Radarsensor_1" and "X", and the axis was already settled by the fragments. Two
        // occurrences of the split text give three parts and store nothing.
        const QStringList parts = name.split(QLatin1String(r.split));
        int s = 0;
        if (parts.size() != 2 || !sensorIndex(parts[0], s))
            continue;
        Value v;
        if (!take(r.kind, name, value, notes, v))
            continue;
        r.store(site.sensors[s], v);
    }
}

// ---- event zones, their conditions and points -----------------------------


struct CondRule {
    const char *suffix;
    Kind kind;
    // Set in every condition rule, since a condition has no text field; storeCondition calls it
    // without a null test.
    void (*store)(sw_condition_t &, const Value &);
};

// A named function rather than a lambda in the table, because storeCondition recognises the enable
// rule by this address.
void enableCondition(sw_condition_t &c, const Value &v)
{
    c.enable = uint8_t(v.i);
}

// No suffix here is contained in another, so a name ending in one of them does not also match its
// neighbour. A new suffix should keep to that, as the rules look for it anywhere in the name.
const CondRule kConditionRules[] = {
    {"_Enable", Kind::Flag, enableCondition},
    {"_OutputNumber", Kind::U8,
     [](sw_condition_t &c, const Value &v) { c.outputNumber = uint8_t(v.i); }},
    {"_ConditionClass", Kind::Int, [](sw_condition_t &c, const Value &v) { c.conditionClass = v.i; }},
    {"_Direction", Kind::Int, [](sw_condition_t &c, const Value &v) { c.direction = v.i; }},
    {"_VelocityMin", Kind::Float, [](sw_condition_t &c, const Value &v) { c.velocityMin = v.f; }},
    {"_VelocityMax", Kind::Float, [](sw_condition_t &c, const Value &v) { c.velocityMax = v.f; }},
    {"_QueuelengthMin", Kind::Float,
     [](sw_condition_t &c, const Value &v) { c.queuelengthMin = v.f; }},
    {"_QueuelengthMax", Kind::Float,
     [](sw_condition_t &c, const Value &v) { c.queuelengthMax = v.f; }},
    {"_EtaMin", Kind::Float, [](sw_condition_t &c, const Value &v) { c.etaMin = v.f; }},
    {"_EtaMax", Kind::Float, [](sw_condition_t &c, const Value &v) { c.etaMax = v.f; }},
    {"_NrPedestMin", Kind::U8,
     [](sw_condition_t &c, const Value &v) { c.nrPedestMin = uint8_t(v.i); }},
    {"_NrPedestMax", Kind::U8,
     [](sw_condition_t &c, const Value &v) { c.nrPedestMax = uint8_t(v.i); }},
    {"_NrCarsMin", Kind::U8, [](sw_condition_t &c, const Value &v) { c.nrCarsMin = uint8_t(v.i); }},
    {"_NrCarsMax", Kind::U8, [](sw_condition_t &c, const Value &v) { c.nrCarsMax = uint8_t(v.i); }},
    {"_NrSmallTrucksMin", Kind::U8,
     [](sw_condition_t &c, const Value &v) { c.nrSmallTrucksMin = uint8_t(v.i); }},
    {"_NrSmallTrucksMax", Kind::U8,
     [](sw_condition_t &c, const Value &v) { c.nrSmallTrucksMax = uint8_t(v.i); }},
    {"_NrBigTrucksMin", Kind::U8,
     [](sw_condition_t &c, const Value &v) { c.nrBigTrucksMin = uint8_t(v.i); }},
    {"_NrBigTrucksMax", Kind::U8,
     [](sw_condition_t &c, const Value &v) { c.nrBigTrucksMax = uint8_t(v.i); }},
    // A real cut toward zero ("2.9" is 2) into the record's 16 bits.
    {"_EventMessageDelay", Kind::TruncU16,
     [](sw_condition_t &c, const Value &v) { c.eventMessageDelay = uint16_t(v.i); }},
    {"_EventMessageExtend", Kind::TruncU16,
     [](sw_condition_t &c, const Value &v) { c.eventMessageExtend = uint16_t(v.i); }},
};

// Shared by both roads, so that switching a condition on has the same side effect whichever of
// them read the key. rawValue is the attribute's text as an integer, 0 if it is not one, while v
// holds what take made of it.
void storeCondition(const CondRule &r, sw_condition_t &cond, const Value &v, int rawValue)
{
    r.store(cond, v);
    // A condition switched on with exactly 1 starts from open limits; the
    // writer puts "_Enable" first, so the file's own limits follow.
    if (r.store == enableCondition && rawValue == 1) {
        // This overwrites whatever limits were stored earlier. With "_Enable" as 1 and then
        // "_EtaMax" as 30, etaMax ends at 30; in the opposite order it would end at 999. Velocity
        // and queue length limits are left as they are.
        cond.etaMin = 0.0f;
        cond.etaMax = 999.0f;
        cond.nrPedestMin = cond.nrCarsMin = cond.nrSmallTrucksMin = cond.nrBigTrucksMin = 0;
        // 255 is the largest count the uint8_t casts in the table can store, so no count lies
        // above the limit.
        cond.nrPedestMax = cond.nrCarsMax = cond.nrSmallTrucksMax = cond.nrBigTrucksMax = 255;
    }
}

// Runs the zone, condition and point rules one after another on the same key. None of them reports
// a match; each finds out from the indices whether the key is its own.
void eventZoneRules(const QString &name, const QString &value, ProjectSite &site,
                    ProjectParseNotes &notes)
{
    if (!name.contains(QLatin1String("_EventZone")))
        return;
    applyZoneRules(kEventZoneRules, name, value, site, notes, kEventZoneSplit,
                   &sw_sensor_t::eventZones);

    if (name.contains(QLatin1String("_Condition"))) {
        for (const CondRule &r : kConditionRules) {
            const QString &suffix = cachedText(r.suffix);
            if (!name.contains(suffix))
                continue;
            const QStringList parts = name.split(kEventZoneSplit);
            int s = 0, z = 0, c = 0;
            if (parts.size() != 2 || !sensorIndex(parts[0], s))
                continue;
            // The trailing underscore of the split text matters here: "3_ConditionClass" holds
            // "_Condition" but not "_Condition_". So "2_Condition_3_ConditionClass" gives exactly
            // two parts, zone 2 and condition 3.
            const QStringList inner = parts[1].split(kConditionSplit);
            if (inner.size() != 2 || !toIndex(inner[0], SW_MAX_EVENT_ZONES - 1, z)
                || !toIndex(without(inner[1], suffix), SW_MAX_CONDITIONS - 1, c))
                continue;
            Value v;
            if (!take(r.kind, name, value, notes, v))
                continue;
            // The raw integer goes along because the open limits depend on the text being exactly
            // 1, not on the flag made from it.
            storeCondition(r, site.sensors[s].eventZones[z].conditions[c], v, value.toInt());
        }
    }

    applyZonePoint(name, value, site, notes, kEventZoneSplit, &sw_sensor_t::eventZones);
}

// ---- ignore zones -----------------------------------------------------------

const ZoneRule<sw_ignorezones_t> kIgnoreZoneRules[] = {
    {"_Enable", Kind::Flag, [](sw_ignorezones_t &z, const Value &v) { z.enable = uint8_t(v.i); }},
    {"_IgnoreEverything", Kind::Flag,
     [](sw_ignorezones_t &z, const Value &v) { z.ignoreEverything = uint8_t(v.i); }},
    {"_ZoneName", Kind::Text, nullptr},
    {"_NrOfZonePoints", Kind::IgnorePoints,
     [](sw_ignorezones_t &z, const Value &v) { z.nrOfZonePoints = v.i; }},
};

// The same course as for event zones without the condition step, with the ignore zones' own table
// and split text.
void ignoreZoneRules(const QString &name, const QString &value, ProjectSite &site,
                     ProjectParseNotes &notes)
{
    if (!name.contains(QLatin1String("_IgnoreZone")))
        return;
    applyZoneRules(kIgnoreZoneRules, name, value, site, notes, kIgnoreZoneSplit,
                   &sw_sensor_t::ignoreZones);
    applyZonePoint(name, value, site, notes, kIgnoreZoneSplit, &sw_sensor_t::ignoreZones);
}

} // namespace

// ---- lineals (shared with format 1.0, same keys) ----------------------------

namespace projectreader_detail {

// Any p other than 0 goes to the second end point, so callers have to limit p to 0 and 1 first, as
// both roads do with an upper bound of 1.
void storeLinealPoint(sw_lineal_t &l, int p, int axis, float f)
{
    if (p == 0)
        (axis == 0 ? l.point0X : l.point0Y) = f;
    else
        (axis == 0 ? l.point1X : l.point1Y) = f;
}

void linealRules(const QString &name, const QString &value, ProjectSite &site,
                 ProjectParseNotes &notes)
{
    const QString prefix = QStringLiteral("Lineals_");
    if (!name.contains(prefix))
        return;
    Value v;
    if (name.contains(QLatin1String("_Enable"))) {
        int j = 0;
        // "Lineals_3_Enable" loses its prefix and then its suffix, which leaves 3. The index is
        // tested first, so take never sees the value of a key without a valid one.
        if (toIndex(without(without(name, prefix), QStringLiteral("_Enable")), SW_MAX_LINEALS - 1, j)
            && take(Kind::Flag, name, value, notes, v))
            site.lineals[j].enable = uint8_t(v.i);
    }
    if (name.contains(QLatin1String("_Point"))) {
        for (int axis = 0; axis < 2; ++axis) {
            const QString a = axis == 0 ? QStringLiteral("_X") : QStringLiteral("_Y");
            if (!name.contains(a))
                continue;
            // "Lineals_3_Point_1_Y" gives "Lineals_3" and "1_Y", so lineal 3, end point 1. The
            // bound of 1 stands for the two end points a lineal has.
            const QStringList parts = name.split(QStringLiteral("_Point_"));
            int j = 0, p = 0;
            if (parts.size() != 2 || !toIndex(without(parts[0], prefix), SW_MAX_LINEALS - 1, j)
                || !toIndex(without(parts[1], a), 1, p))
                continue;
            if (take(Kind::Float, name, value, notes, v))
                storeLinealPoint(site.lineals[j], p, axis, v.f);
        }
    }
}

} // namespace projectreader_detail

namespace {

struct LabelRule {
    const char *suffix;
    Kind kind;
    bool split;     // the index is the text in front of the suffix
    // Null for the text rule, whose value goes through storeText instead.
    void (*store)(sw_label_t &, const Value &);
};

const LabelRule kLabelRules[] = {
    {"_Enable", Kind::Flag, false, [](sw_label_t &l, const Value &v) { l.enable = uint8_t(v.i); }},
    {"_Position_X", Kind::Float, true, [](sw_label_t &l, const Value &v) { l.positionX = v.f; }},
    {"_Position_Y", Kind::Float, true, [](sw_label_t &l, const Value &v) { l.positionY = v.f; }},
    {"_Text", Kind::Text, false, nullptr},
    {"_FontSize", Kind::U8, false,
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

void labelRules(const QString &name, const QString &value, ProjectSite &site,
                ProjectParseNotes &notes)
{
    const QString prefix = QStringLiteral("Textlabel_");
    if (!name.contains(prefix))
        return;
    // Each rule is tried here too, and "_Text" is also found in the colour keys. For
    // "Textlabel_2_Textcolor_Red" that rule is left with "2color_Red", which is no index, so only
    // the "_Textcolor_Red" rule stores.
    for (const LabelRule &r : kLabelRules) {
        const QString &suffix = cachedText(r.suffix);
        if (!name.contains(suffix))
            continue;
        Value v;
        int j = 0;
        // With split set, only the text in front of the suffix has to be an index and what follows
        // is ignored; otherwise all that is left after both removals must be one.
        if (r.split) {
            const QStringList parts = name.split(suffix);
            if (parts.size() != 2 || !toIndex(without(parts[0], prefix), SW_MAX_LABELS - 1, j))
                continue;
        } else if (!toIndex(without(without(name, prefix), suffix), SW_MAX_LABELS - 1, j)) {
            continue;
        }
        if (!take(r.kind, name, value, notes, v))
            continue;
        sw_label_t &l = site.labels[j];
        if (r.store)
            r.store(l, v);
        else
            storeText(value, l.text, SW_LABEL_TEXT_SIZE, l.textLength);
    }
}

void applyV11(const QString &name, const QString &value, ProjectSite &site, ProjectParseNotes &notes)
{
    // A key taken as a plan key ends here and is not tried against the sensor, lineal and label
    // rules.
    if (applyPlanKey(name, value, site, notes))
        return;
    // Has to come before the test for the sensor prefix, which this name holds as well. It returns
    // even when the count is refused, leaving nrOfSensors and the second sensor's present flag as
    // they were.
    if (name == QLatin1String("Radarsensor_nrOfSensors")) {
        // The plan holds two sensor records; other counts are refused.
        int n = 0;
        if (toIntValue(value, n) && (n == 1 || n == 2)) {
            site.nrOfSensors = uint8_t(n);
            // A one-sensor site has no second sensor: one left from the plan
            // before would be neither saved nor sent.
            site.sensors[1].present = n == 2 ? 1 : 0;
            // Set only for an accepted count, so it tells a document that gave a usable one from a
            // document that did not.
            notes.sensorCount = true;
        }
        return;
    }
    // The prefix may stand anywhere in the name. All three rule sets then see the key, and each
    // turns away what lacks its own fragments or indices.
    if (name.contains(kSensor)) {
        sensorRules(name, value, site, notes);
        eventZoneRules(name, value, site, notes);
        ignoreZoneRules(name, value, site, notes);
    }
    // These two run for sensor keys as well and return at once when their own prefix is not in the
    // name.
    linealRules(name, value, site, notes);
    labelRules(name, value, site, notes);
}

} // namespace

// ---- keys of the writer's shape ------------------------------------------------

namespace {

// One attribute of the writer's shape: its texts and where a refusal goes.
struct Attribute {
    // References only: the attribute's name and value must outlive this object, which is made for
    // a single call.
    const QStringRef &name;
    const QStringRef &value;
    ProjectParseNotes &notes;

    bool take(Kind kind, Value &v) const
    {
        // The qualified name is needed, since the member take hides the free function of the same
        // name.
        return projectreader_detail::take(kind, name, value, notes, v);
    }
};

// Walks a key from its start. Indices are 1 to 3 decimal digits within
// their range; anything else leaves the key to the rules.
struct KeyCursor {
    // A view into the key that owns no characters. Copying the cursor is cheap, and a copy can be
    // walked ahead while the first one keeps its place.
    QStringView rest;

    // Moves on only when the text matches, so after a false the next text can be tried from the
    // same place.
    bool take(QLatin1String text)
    {
        if (!rest.startsWith(text))
            return false;
        rest = rest.mid(text.size());
        return true;
    }
    // An index followed by '_'.
    bool index(int max, int &out)
    {
        // At most four digits are read, which keeps v at 9999 or less and free of overflow; the
        // fourth is read only so that the test below can refuse it.
        int v = 0, n = 0;
        while (n < rest.size() && n < 4 && rest.at(n) >= QLatin1Char('0') && rest.at(n) <= QLatin1Char('9'))
            v = v * 10 + (rest.at(n++).unicode() - '0');
        // With a max of 15, "12_Enable" gives 12 and leaves "Enable", and "007_X" gives 7. "16_X",
        // "0012_X" and a "12" at the end of the key are refused, with rest and out untouched.
        if (n == 0 || n > 3 || v > max || n >= rest.size() || rest.at(n) != QLatin1Char('_'))
            return false;
        rest = rest.mid(n + 1);
        out = v;
        return true;
    }
    // "X" or "Y" and nothing after: 0 or 1; -1 otherwise.
    int axis() const
    {
        if (rest.size() != 1)
            return -1;
        return rest.at(0) == QLatin1Char('X') ? 0 : rest.at(0) == QLatin1Char('Y') ? 1 : -1;
    }
    // The rest equals a table's suffix without its leading '_'.
    bool is(const char *suffix) const
    {
        // index() has already consumed the underscore, so the table's own is skipped here. Every
        // suffix must therefore begin with one.
        const QLatin1String s(suffix + 1);
        return rest.size() == s.size() && rest == s;
    }
};

// Mine means the key was recognised, even if its value was refused. NotMine promises that nothing
// was stored or noted, so the rules can start afresh on the whole name.
enum class Shape { Mine, NotMine };

// Expects the cursor behind "EventZone_" or "IgnoreZone_", at the zone's index. A point key is
// tried first, then the zone's table by exact suffix.
template <typename Zone, size_t Zones, size_t N>
Shape zoneKey(KeyCursor &k, const ZoneRule<Zone> (&rules)[N], const Attribute &a,
              sw_sensor_t &sensor, Zone (sw_sensor_t::*zones)[Zones])
{
    constexpr int points = int(std::extent<decltype(Zone::zonePoints)>::value);
    int z = 0;
    if (!k.index(int(Zones) - 1, z))
        return Shape::NotMine;
    Zone &zone = (sensor.*zones)[z];
    // The point is walked on a copy: if it turns out not to be one, k still stands at the suffix
    // that the table look-up compares.
    KeyCursor point = k;
    int p = 0, axis = -1;
    if (point.take(QLatin1String("ZonePoint_")) && point.index(points - 1, p)
        && (axis = point.axis()) >= 0) {
        Value v;
        if (a.take(Kind::Float, v))
            (axis == 0 ? zone.zonePoints[p].x : zone.zonePoints[p].y) = v.f;
        return Shape::Mine;
    }
    // Unlike the rules, this stops at the first match, as the whole remaining text has to equal
    // the suffix.
    for (const ZoneRule<Zone> &r : rules) {
        if (!k.is(r.suffix))
            continue;
        Value v;
        // A refused value still counts as Mine. With NotMine the rules would hand the same value
        // to take again, and the notes with it.
        if (!a.take(r.kind, v))
            return Shape::Mine;
        if (r.store)
            r.store(zone, v);
        else
            storeText(a.value.toString(), zone.zoneName, SW_NAME_SIZE, zone.zoneNameLength);
        return Shape::Mine;
    }
    return Shape::NotMine;
}

// Expects the cursor behind "Condition_". The table and storeCondition are those of the rules, so
// the open limits of a condition switched on apply here too.
Shape conditionKey(KeyCursor &k, const Attribute &a, sw_eventzones_t &zone)
{
    int c = 0;
    if (!k.index(SW_MAX_CONDITIONS - 1, c))
        return Shape::NotMine;
    for (const CondRule &r : kConditionRules) {
        if (!k.is(r.suffix))
            continue;
        Value v;
        if (a.take(r.kind, v))
            storeCondition(r, zone.conditions[c], v, a.value.toInt());
        return Shape::Mine;
    }
    return Shape::NotMine;
}

Shape sensorKey(KeyCursor &k, const Attribute &a, ProjectSite &site)
{
    int s = 0;
    // This is also where "Radarsensor_nrOfSensors" drops out: no digit follows the prefix, so the
    // key goes on to applyV11, which handles the count.
    if (!k.index(SW_MAX_SENSORS - 1, s))
        return Shape::NotMine;
    sw_sensor_t &sensor = site.sensors[s];
    if (k.take(QLatin1String("EventZone_"))) {
        // The look ahead for "Condition_" is made on a copy, because zoneKey reads the zone's
        // index itself and needs k still in front of it.
        KeyCursor inner = k;
        int z = 0;
        if (inner.index(SW_MAX_EVENT_ZONES - 1, z) && inner.take(QLatin1String("Condition_")))
            return conditionKey(inner, a, sensor.eventZones[z]);
        return zoneKey(k, kEventZoneRules, a, sensor, &sw_sensor_t::eventZones);
    }
    if (k.take(QLatin1String("IgnoreZone_")))
        return zoneKey(k, kIgnoreZoneRules, a, sensor, &sw_sensor_t::ignoreZones);
    // Neither zone text matched, so k stands right behind the sensor's index and "Position_X" is
    // compared with the table's "_Position_X".
    for (const SensorRule &r : kSensorRules) {
        if (!k.is(r.suffix))
            continue;
        Value v;
        if (a.take(r.kind, v))
            r.store(sensor, v);
        return Shape::Mine;
    }
    return Shape::NotMine;
}

Shape linealKey(KeyCursor &k, const Attribute &a, ProjectSite &site)
{
    int j = 0, p = 0, axis = -1;
    if (!k.index(SW_MAX_LINEALS - 1, j))
        return Shape::NotMine;
    Value v;
    // Comparing does not move the cursor, so the point test below still starts right behind the
    // lineal's index.
    if (k.is("_Enable")) {
        if (a.take(Kind::Flag, v))
            site.lineals[j].enable = uint8_t(v.i);
        return Shape::Mine;
    }
    // A walk that fails halfway leaves k moved on, which does no harm: NotMine follows and the
    // rules work from the full name.
    if (k.take(QLatin1String("Point_")) && k.index(1, p) && (axis = k.axis()) >= 0) {
        if (a.take(Kind::Float, v))
            storeLinealPoint(site.lineals[j], p, axis, v.f);
        return Shape::Mine;
    }
    return Shape::NotMine;
}

// The split flag of the rules plays no part here, as the cursor has already separated the index
// from the suffix.
Shape labelKey(KeyCursor &k, const Attribute &a, ProjectSite &site)
{
    int j = 0;
    if (!k.index(SW_MAX_LABELS - 1, j))
        return Shape::NotMine;
    for (const LabelRule &r : kLabelRules) {
        if (!k.is(r.suffix))
            continue;
        Value v;
        if (!a.take(r.kind, v))
            return Shape::Mine;
        sw_label_t &l = site.labels[j];
        if (r.store)
            r.store(l, v);
        else
            storeText(a.value.toString(), l.text, SW_LABEL_TEXT_SIZE, l.textLength);
        return Shape::Mine;
    }
    return Shape::NotMine;
}

// A key of the writer's shape, stored as the rules would store it.
Shape writerShapedKey(const Attribute &a, ProjectSite &site)
{
    // The three prefixes must stand at the very start, while the rules accept them anywhere; a key
    // with something in front of its prefix is left to them.
    KeyCursor k{QStringView(a.name.constData(), a.name.size())};
    if (k.take(QLatin1String("Radarsensor_")))
        return sensorKey(k, a, site);
    if (k.take(QLatin1String("Lineals_")))
        return linealKey(k, a, site);
    if (k.take(QLatin1String("Textlabel_")))
        return labelKey(k, a, site);
    return Shape::NotMine;
}

} // namespace

bool parseProjectV11(QIODevice *device, ProjectSite &site, ProjectParseNotes &notes, QString *error)
{
    // Only keys present in the document store anything, so without this step old lineals and
    // labels would survive into the new plan. It comes before the read, so they are gone even when
    // the read fails.
    clearZones(site);
    std::memset(site.lineals, 0, sizeof(site.lineals));
    std::memset(site.labels, 0, sizeof(site.labels));
    return readDocument(device, error, notes, [&](const QXmlStreamAttribute &a) {
        // These point into the attribute's text and are used only within this call. A key of the
        // writer's shape is thus matched without building a QString for its name.
        const QStringRef name = a.name(), value = a.value();
        if (writerShapedKey(Attribute{name, value, notes}, site) == Shape::Mine)
            return;
        // The rules split and cut the name, which takes full strings; they are built only for keys
        // the one-pass reader left alone.
        applyV11(a.name().toString(), a.value().toString(), site, notes);
    });
}
