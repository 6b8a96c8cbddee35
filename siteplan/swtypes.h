#pragma once
// The site plan's records: the sensors with their zones, text labels and
// lineals, as the wizard, the project files and the configuration sender read
// and write them in place. Geometry is kept in pixels of the background image
// at scale 100 % and zoom 1; -9999.0 marks an unset coordinate. Names and
// texts are Windows-1252 bytes without terminator, with a length byte.
//
// These are in-memory records with natural alignment; every gap is spelt out
// so that the sizes (which the project files and the sensor blocks rely on)
// do not depend on the compiler.

#include <QFont>
#include <QMetaType>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tt_types.h"

#include "vmr6400types.h"

// Scalar names of the signal and slot signatures.
typedef uint8_t uint8_it;
typedef uint16_t uint16_it;
typedef uint32_t uint32_it;
typedef float float32_it;
typedef bool bool_it;

static_assert(sizeof(VMR6400_TargetList_t) == 675876, "target-list frame");
static_assert(sizeof(VMR6400_ObjectList_t) == 51496, "object-list frame");

enum : int {
    SW_MAX_SENSORS = 2,
    SW_MAX_EVENT_ZONES = 64,
    SW_MAX_EVENT_ZONE_POINTS = 20,
    SW_MAX_IGNORE_ZONES = 10,
    SW_MAX_IGNORE_ZONE_POINTS = 10,
    SW_MAX_CONDITIONS = 10,
    SW_MAX_LABELS = 100,
    SW_MAX_LINEALS = 100,
    SW_NAME_SIZE = 20,
    SW_LABEL_TEXT_SIZE = 255,
    SW_MAX_TARGETS_PER_FRAME = 512,
    SW_MAX_OBJECTS_PER_LIST = 714,
};

// The face of the site plan's own texts (level figures, legend, banners,
// zone names, lengths); callers set size and weight. Text labels carry a
// font of their own.
inline QFont swPlanFont()
{
    return QFont(QStringLiteral("times"));
}

// Frames are read by their byte layout (count at byte 18, records of 40 or 72
// bytes from byte 20), whatever the producer names the fields.
template <typename Frame>
inline int swFrameCount(const Frame *frame)
{
    uint16_t n;
    std::memcpy(&n, reinterpret_cast<const unsigned char *>(frame) + 18, sizeof(n));
    return n;
}

template <typename Record, typename Frame>
inline Record swFrameRecord(const Frame *frame, int k)
{
    Record r;
    std::memcpy(&r, reinterpret_cast<const unsigned char *>(frame) + 20 + size_t(k) * sizeof(Record),
                sizeof(Record));
    return r;
}

template <typename Record, typename Frame>
inline void swSetFrameRecord(Frame *frame, int k, const Record &r)
{
    std::memcpy(reinterpret_cast<unsigned char *>(frame) + 20 + size_t(k) * sizeof(Record), &r,
                sizeof(Record));
}

template <typename Frame>
inline void swSetFrameCount(Frame *frame, int n)
{
    const uint16_t v = uint16_t(n);
    std::memcpy(reinterpret_cast<unsigned char *>(frame) + 18, &v, sizeof(v));
}

// Marks a coordinate that has not been placed yet (exact comparison).
constexpr float SW_UNSET = -9999.0f;

struct sw_point_t {
    float x;
    float y;
};

// One output condition of an event zone (48 bytes).
struct sw_condition_t {
    uint8_t enable;
    uint8_t outputNumber;
    uint8_t reserved2[2];
    int32_t conditionClass;     // 0 ALL .. 7 CAR + SMALL + BIG TRUCK
    int32_t direction;          // 0 BOTH, 1 APPROACHING, 2 RECEDING
    float velocityMin, velocityMax;         // km/h
    float queuelengthMin, queuelengthMax;   // metres
    uint16_t eventMessageDelay, eventMessageExtend;
    float etaMin, etaMax;                   // seconds
    uint8_t nrPedestMin, nrPedestMax;
    uint8_t nrCarsMin, nrCarsMax;
    uint8_t nrSmallTrucksMin, nrSmallTrucksMax;
    uint8_t nrBigTrucksMin, nrBigTrucksMax;
};
static_assert(sizeof(sw_condition_t) == 48, "condition is 48 bytes");
static_assert(offsetof(sw_condition_t, eventMessageDelay) == 28, "layout");
static_assert(offsetof(sw_condition_t, nrPedestMin) == 40, "layout");

// One event zone in image pixels (692 bytes).
struct sw_eventzones_t {
    uint8_t enable;
    uint8_t occupied;           // an object of the last drawn list lies inside
    uint8_t reserved2[2];
    int32_t nrOfZonePoints;     // 0..20
    char zoneName[SW_NAME_SIZE];
    uint8_t zoneNameLength;
    uint8_t reserved29[3];
    sw_point_t zonePoints[SW_MAX_EVENT_ZONE_POINTS];
    sw_condition_t conditions[SW_MAX_CONDITIONS];
    int32_t zoneType;           // 0 MOTION, 1 PRESENCE, 2 SIDEWALK, 3 LOOP
    uint8_t phaseNumber;
    uint8_t outputNumber;
    uint16_t eventMessageDelay;
    uint16_t eventMessageExtend;
    uint8_t etaEnable;
    uint8_t reserved683;
    float etaPointX, etaPointY;
};
static_assert(sizeof(sw_eventzones_t) == 692, "event zone is 692 bytes");
static_assert(offsetof(sw_eventzones_t, zonePoints) == 32, "layout");
static_assert(offsetof(sw_eventzones_t, conditions) == 192, "layout");
static_assert(offsetof(sw_eventzones_t, zoneType) == 672, "layout");
static_assert(offsetof(sw_eventzones_t, etaPointX) == 684, "layout");

// One ignore zone in image pixels (116 bytes).
struct sw_ignorezones_t {
    uint8_t enable;
    uint8_t reserved1[3];
    int32_t nrOfZonePoints;     // 0..10
    char zoneName[SW_NAME_SIZE];
    uint8_t zoneNameLength;
    uint8_t reserved29[3];
    sw_point_t zonePoints[SW_MAX_IGNORE_ZONE_POINTS];
    uint8_t ignoreEverything;
    uint8_t reserved113[3];
};
static_assert(sizeof(sw_ignorezones_t) == 116, "ignore zone is 116 bytes");
static_assert(offsetof(sw_ignorezones_t, ignoreEverything) == 112, "layout");

// The site record of one sensor (45500 bytes).
struct sw_sensor_t {
    uint8_t present;
    uint8_t reserved1[3];
    float positionX, positionY;     // top-left of the 6-pixel symbol; the sensor is at +3, +3
    sw_point_t rotationHandle;      // azimuth handle, placed by the sensor layer
    float azimuthAngle;             // degrees
    float elevationAngle;           // degrees
    float roadGradientAngle;        // degrees
    float installationHeight;       // metres
    uint16_t maxStopTime;
    uint8_t frequencyChannel;
    uint8_t highwayMode;
    uint8_t simulationMode;
    uint8_t playbackMode;
    uint8_t reserved42[2];
    float gpsLng, gpsLat;
    sw_ignorezones_t ignoreZones[SW_MAX_IGNORE_ZONES];
    sw_eventzones_t eventZones[SW_MAX_EVENT_ZONES];
};
static_assert(offsetof(sw_sensor_t, highwayMode) == 39, "layout");
static_assert(offsetof(sw_sensor_t, simulationMode) == 40, "layout");
static_assert(offsetof(sw_sensor_t, playbackMode) == 41, "layout");
static_assert(offsetof(sw_sensor_t, ignoreZones) == 52, "layout");
static_assert(offsetof(sw_sensor_t, eventZones) == 1212, "layout");
static_assert(sizeof(sw_sensor_t) == 45500, "sensor record is 45500 bytes");

// One text label (288 bytes).
struct sw_label_t {
    float positionX, positionY;     // top-left anchor
    int32_t textcolorRed, textcolorGreen, textcolorBlue;
    float rotationAngle;            // degrees
    char text[SW_LABEL_TEXT_SIZE];
    uint8_t textLength;
    uint8_t fontSize;               // pixels at zoom 1
    uint8_t fontBold;
    uint8_t fontUnderline;
    uint8_t fontItalic;
    uint8_t enable;
    uint8_t reserved285[3];
};
static_assert(sizeof(sw_label_t) == 288, "label is 288 bytes");
static_assert(offsetof(sw_label_t, textLength) == 279, "layout");
static_assert(offsetof(sw_label_t, enable) == 284, "layout");

// One measuring line (24 bytes).
struct sw_lineal_t {
    float point0X, point0Y, point1X, point1Y;
    float lengthMetres;             // derived; recomputed when drawn or dragged
    uint8_t enable;
    uint8_t reserved21[3];
};
static_assert(sizeof(sw_lineal_t) == 24, "lineal is 24 bytes");

// The mouse edit mode of the site plan.
enum edit_mode_t : int32_t {
    EDIT_MODE_NONE = 0,
    EDIT_MODE_BACKGROUND = 1,
    EDIT_MODE_SENSOR_POSITION = 2,
    EDIT_MODE_REFERENCE_LENGTH = 3,
    EDIT_MODE_EVENT_ZONES = 4,
    EDIT_MODE_IGNORE_ZONES = 5,
    EDIT_MODE_MEASURE_DISTANCE = 6,
    EDIT_MODE_TEXT_LABEL = 7,
};

Q_DECLARE_METATYPE(sw_eventzones_t)
Q_DECLARE_METATYPE(sw_ignorezones_t)
Q_DECLARE_METATYPE(sw_label_t)
Q_DECLARE_METATYPE(edit_mode_t)

// The frames and tracker records that reach the site plan through queued
// connections. Declared here once, for every library that includes the site
// plan; the main window registers them before it connects anything.
#ifndef SW_FRAME_METATYPES_DECLARED
#define SW_FRAME_METATYPES_DECLARED
Q_DECLARE_METATYPE(VMR6400_ObjectList_t)
Q_DECLARE_METATYPE(tt_ext_track_list_t)
Q_DECLARE_METATYPE(tt_target_list_xy_t)
Q_DECLARE_METATYPE(tt_UnitType_t)
#endif
