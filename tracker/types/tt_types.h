#pragma once
// Types that cross the local tracker's boundary: input frame and targets,
// track output, the views' x/y targets, zones, event-message slots, unit types
// and track identity. The frame-sized records are byte images of what the
// sensor sends and recordings store (packed, little-endian); the in-memory
// ones keep natural alignment. Both spell out every gap, so that sizes and
// offsets do not depend on the compiler. Plain C++17; no Qt.

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Sizes that fix the tracker's tables.
enum : uint32_t {
    TT_MAX_TARGETS = 512,           // targets in one input frame and one pass
    TT_MAX_TRACKS = 128,            // track slots of the context
    TT_MAX_OUTPUT_OBJECTS = 714,    // object records that fit the 51496-byte output block
    TT_MAX_IGNORE_ZONES = 10,
    TT_MAX_IGNORE_ZONE_POINTS = 10,
    TT_MAX_EVENT_ZONES = 64,
    TT_MAX_EVENT_ZONE_POINTS = 20,
    TT_MAX_ZONE_CONDITIONS = 10,
    TT_MAX_EVENT_SLOTS = 256,
    TT_ZONE_NAME_SIZE = 20,
    TT_EVENT_TEXT_SIZE = 128,
    TT_MAP_ROWS = 256,
    TT_MAP_COLUMNS = 320,
};

// Status codes of the core functions (`tt_...` on a context).
enum : int {
    TT_OK = 0,
    TT_ERR_NULL = 1,            // null context or argument; a zone with too many points
    TT_ERR_UNKNOWN_ID = 4,      // unknown parameter id; too many zones in one call
    TT_ERR_RANGE = 5,           // value out of range; time step not positive
    TT_ERR_TOO_MANY_TARGETS = 7,
    TT_ERR_FILTER = 8,          // a filter set-up failed
};

// Status codes of the tt_tracker methods.
enum : int {
    TT_TRACKER_OK = 0,
    TT_TRACKER_FAILED = 1,          // core failure, or no context yet
    TT_TRACKER_NO_MEMORY = 2,
    TT_TRACKER_PARAMETER_FAILED = 3,
    TT_TRACKER_TOO_MANY_ZONES = 4,
};

// ---------------------------------------------------------------------------
#pragma pack(push, 1)

// One input target in polar form, as the sensor sends it (40 bytes).
struct tt_target_list_rv_t {
    float azimuth;          // degrees
    float elevation;        // degrees
    float range;            // slant range, metres
    float radial_velocity;  // m/s, positive approaching, exactly 0 for a static target
    float signal;           // signal level
    float snr;              // signal-to-noise ratio
    float amplitude;        // third level value; copied, not evaluated
    uint32_t reserved[3];   // carried unchanged
};
static_assert(sizeof(tt_target_list_rv_t) == 40, "target record is 40 bytes");
static_assert(offsetof(tt_target_list_rv_t, radial_velocity) == 12, "layout");
static_assert(offsetof(tt_target_list_rv_t, signal) == 16, "layout");
static_assert(offsetof(tt_target_list_rv_t, amplitude) == 24, "layout");

// The tracker's input frame: byte for byte one sensor target-list frame
// (675876 bytes). The tracker reads the header words and the targets.
struct tt_target_list_advanced_t {
    int16_t format_word;        // 0 in a valid target list
    int16_t reserved2;          // carried unchanged
    uint32_t system_state;      // sensor state word
    int32_t list_state;         // written by the sensor API's getter
    uint32_t timestamp_ms;      // millisecond time stamp
    int16_t frame_counter;      // +1 per frame; gaps mean lost frames
    uint16_t target_count;      // valid targets, at most 512
    tt_target_list_rv_t targets[TT_MAX_TARGETS];
    float magnitude_map[TT_MAP_ROWS * TT_MAP_COLUMNS];   // range-Doppler magnitude
    float threshold_map[TT_MAP_ROWS * TT_MAP_COLUMNS];   // detection threshold
    float tail[4];              // carried unchanged
};
static_assert(sizeof(tt_target_list_advanced_t) == 675876, "target-list frame is 675876 bytes");
static_assert(offsetof(tt_target_list_advanced_t, system_state) == 4, "layout");
static_assert(offsetof(tt_target_list_advanced_t, list_state) == 8, "layout");
static_assert(offsetof(tt_target_list_advanced_t, timestamp_ms) == 12, "layout");
static_assert(offsetof(tt_target_list_advanced_t, frame_counter) == 16, "layout");
static_assert(offsetof(tt_target_list_advanced_t, target_count) == 18, "layout");
static_assert(offsetof(tt_target_list_advanced_t, targets) == 20, "layout");
static_assert(offsetof(tt_target_list_advanced_t, magnitude_map) == 20500, "layout");
static_assert(offsetof(tt_target_list_advanced_t, threshold_map) == 348180, "layout");
static_assert(offsetof(tt_target_list_advanced_t, tail) == 675860, "layout");

// One output track, laid out like one sensor object record (72 bytes), so that
// tracks and sensor objects are drawn by the same code.
struct tt_ext_track_list_t {
    uint32_t object_id;
    uint16_t age;
    uint16_t misses;
    uint16_t static_countdown;
    uint16_t reserved10;        // not written
    float quality;              // percent
    int32_t class_code;
    int16_t motion_zone;        // event-zone index, negative = none
    int16_t presence_zone;
    int16_t loop_zone;
    uint16_t reserved26;        // not written
    float x, y;                 // metres, sensor frame
    float vx, vy;               // m/s
    float speed;                // m/s
    float dir_x, dir_y;         // unit direction of travel
    float front_distance;       // metres from the reference point to the front
    float back_distance;
    float length;
    float width;
};
static_assert(sizeof(tt_ext_track_list_t) == 72, "object record is 72 bytes");
static_assert(offsetof(tt_ext_track_list_t, age) == 4, "layout");
static_assert(offsetof(tt_ext_track_list_t, misses) == 6, "layout");
static_assert(offsetof(tt_ext_track_list_t, static_countdown) == 8, "layout");
static_assert(offsetof(tt_ext_track_list_t, quality) == 12, "layout");
static_assert(offsetof(tt_ext_track_list_t, class_code) == 16, "layout");
static_assert(offsetof(tt_ext_track_list_t, motion_zone) == 20, "layout");
static_assert(offsetof(tt_ext_track_list_t, presence_zone) == 22, "layout");
static_assert(offsetof(tt_ext_track_list_t, loop_zone) == 24, "layout");
static_assert(offsetof(tt_ext_track_list_t, x) == 28, "layout");
static_assert(offsetof(tt_ext_track_list_t, y) == 32, "layout");
static_assert(offsetof(tt_ext_track_list_t, vx) == 36, "layout");
static_assert(offsetof(tt_ext_track_list_t, vy) == 40, "layout");
static_assert(offsetof(tt_ext_track_list_t, speed) == 44, "layout");
static_assert(offsetof(tt_ext_track_list_t, dir_x) == 48, "layout");
static_assert(offsetof(tt_ext_track_list_t, dir_y) == 52, "layout");
static_assert(offsetof(tt_ext_track_list_t, front_distance) == 56, "layout");
static_assert(offsetof(tt_ext_track_list_t, back_distance) == 60, "layout");
static_assert(offsetof(tt_ext_track_list_t, length) == 64, "layout");
static_assert(offsetof(tt_ext_track_list_t, width) == 68, "layout");

// The track output block of one tracker call: the size and header of one
// sensor object-list frame (51496 bytes). Only system_state, timestamp_ms,
// frame_counter, track_count and the first track_count records are written.
struct tt_track_list_t {
    int16_t format_word;        // not written by the tracker
    int16_t reserved2;          // not written
    uint32_t system_state;      // copy of the input's
    int32_t list_state;         // not written
    uint32_t timestamp_ms;      // copy of the input's
    int16_t frame_counter;      // copy of the input's
    uint16_t track_count;       // at most 128
    tt_ext_track_list_t tracks[TT_MAX_OUTPUT_OBJECTS];
    uint8_t tail[68];           // not written
};
static_assert(sizeof(tt_track_list_t) == 51496, "track output block is 51496 bytes");
static_assert(offsetof(tt_track_list_t, system_state) == 4, "layout");
static_assert(offsetof(tt_track_list_t, timestamp_ms) == 12, "layout");
static_assert(offsetof(tt_track_list_t, frame_counter) == 16, "layout");
static_assert(offsetof(tt_track_list_t, track_count) == 18, "layout");
static_assert(offsetof(tt_track_list_t, tracks) == 20, "layout");
static_assert(offsetof(tt_track_list_t, tail) == 51428, "layout");

// One event-message slot (140 bytes); 256 per tracker call.
struct tt_event_message_t {
    int16_t valid;              // 0 free, 1 holds a message
    int16_t zone;               // event zone index; -1 for the loop-zone line
    uint8_t output;             // output number of the zone or condition
    uint8_t reserved5;
    int16_t delay;              // passes before the message is handed out
    int16_t extend;             // passes it stays active after that
    char text[TT_EVENT_TEXT_SIZE];  // Latin-1 line ending in "\n", not terminated
    int16_t length;             // characters of text, the "\n" included
};
static_assert(sizeof(tt_event_message_t) == 140, "event slot is 140 bytes");
static_assert(offsetof(tt_event_message_t, output) == 4, "layout");
static_assert(offsetof(tt_event_message_t, delay) == 6, "layout");
static_assert(offsetof(tt_event_message_t, extend) == 8, "layout");
static_assert(offsetof(tt_event_message_t, text) == 10, "layout");
static_assert(offsetof(tt_event_message_t, length) == 138, "layout");

#pragma pack(pop)

// ---------------------------------------------------------------------------
// In-memory records (natural alignment, gaps spelt out).

// Identity of one track.
struct tt_object_id_t {
    int32_t track_number;
    int32_t slot;
    uint32_t object_id;
};
static_assert(sizeof(tt_object_id_t) == 12, "track identity is 12 bytes");

// Display unit of lengths and speeds in event-message texts. Any int32 value
// may be stored; only TT_UNIT_FEET (distance) and TT_UNIT_MPH (velocity)
// switch the texts away from metres and km/h.
enum tt_UnitType_t : int32_t {
    TT_UNIT_METRE = 0,
    TT_UNIT_KMH = 1,
    TT_UNIT_FEET = 2,
    TT_UNIT_MPH = 3,
};
static_assert(sizeof(tt_UnitType_t) == 4, "unit type is an int32");

struct tt_point_t {
    float x;
    float y;
};
static_assert(sizeof(tt_point_t) == 8, "layout");

// Values of tt_target_list_xy_t::state_set_by.
enum : uint8_t {
    TT_SET_BY_CONVERSION = 0,
    TT_SET_BY_TRACK_START = 1,
    TT_SET_BY_LIMITS = 2,
    TT_SET_BY_IGNORE_ZONE = 3,
    TT_SET_BY_ASSOCIATION = 4,
    TT_SET_BY_MULTIPATH_MULTIPLE = 6,
    TT_SET_BY_MULTIPATH_SIMILAR = 7,
};

// Values of tt_target_list_xy_t::state.
enum : uint8_t {
    TT_TARGET_FREE = 0,
    TT_TARGET_USED = 1,
    TT_TARGET_SET_ASIDE = 2,
    TT_TARGET_RESERVED = 3,
};

// One preprocessed target in the ground plane (152 bytes).
struct tt_target_list_xy_t {
    float signal;
    float snr;
    float amplitude;
    float range;                        // slant range, m
    float azimuth;                      // deg
    float elevation;                    // deg
    float radial_velocity;              // m/s, positive away from the sensor, 0 = static
    float azimuth_corrected;            // deg
    float range_corrected;              // ground range, m
    float radial_velocity_corrected;    // projected to the ground, m/s
    float x, y;                         // m; y along the sensor axis, x across it
    float vx, vy;                       // radial velocity split into x and y, m/s
    float height;                       // height of the reflection, m
    float folded_velocity;              // m/s
    float alternative_velocity;         // FLT_MAX = none
    float alternative_vx, alternative_vy;   // FLT_MAX = none
    int16_t within_limits;              // 1 inside the target limits
    int16_t in_ignore_zone;             // 1 inside an ignore zone
    uint8_t state;                      // TT_TARGET_...
    uint8_t state_set_by;               // TT_SET_BY_...
    int16_t event_zone;                 // -2 none, -1 no zone active
    int16_t event_zone_second;
    uint16_t reserved86;
    int32_t track_index;                // -1 none
    uint32_t track_id;
    int32_t predicted_track_index;      // -1 none, -2 more than one
    uint32_t reserved100;
    int64_t predicted_track_id;         // -1 none, -2 more than one
    int16_t cluster_id;                 // >= 0 cluster, -1 not visited, -2 noise, -4 static
    int16_t cluster_size;
    float cluster_area;                 // m^2
    float track_elevation;
    float track_height;
    float cluster_centre_distance;      // m
    float cluster_direction_x, cluster_direction_y;
    float cluster_spread_major, cluster_spread_minor;  // m
    uint32_t reserved148;
};
static_assert(sizeof(tt_target_list_xy_t) == 152, "x/y target is 152 bytes");
static_assert(offsetof(tt_target_list_xy_t, x) == 40, "layout");
static_assert(offsetof(tt_target_list_xy_t, within_limits) == 76, "layout");
static_assert(offsetof(tt_target_list_xy_t, state) == 80, "layout");
static_assert(offsetof(tt_target_list_xy_t, event_zone) == 82, "layout");
static_assert(offsetof(tt_target_list_xy_t, track_index) == 88, "layout");
static_assert(offsetof(tt_target_list_xy_t, predicted_track_id) == 104, "layout");
static_assert(offsetof(tt_target_list_xy_t, cluster_id) == 112, "layout");
static_assert(offsetof(tt_target_list_xy_t, cluster_spread_minor) == 144, "layout");

// Zone types of tt_event_zone_t::zone_type.
enum : int32_t {
    TT_ZONE_MOTION = 0,
    TT_ZONE_PRESENCE = 1,
    TT_ZONE_SIDEWALK = 2,
    TT_ZONE_LOOP = 3,
};

// One output condition of an event zone (48 bytes).
struct tt_event_condition_t {
    uint16_t used;
    uint8_t output_number;
    uint8_t reserved3;
    int32_t object_class;   // 0 all, 1 car, 2 bicycle/pedestrian, 3 small truck, 4 big truck,
                            // 5 car+big truck, 6 car+small truck, 7 car+small+big truck
    int32_t direction;      // 0 both, 1 approaching, 2 receding
    float velocity_min, velocity_max;   // km/h
    float queue_min, queue_max;         // m
    uint16_t message_delay, message_extend;  // s
    float eta_min, eta_max;             // s
    uint8_t pedestrians_min, pedestrians_max;
    uint8_t cars_min, cars_max;
    uint8_t small_trucks_min, small_trucks_max;
    uint8_t big_trucks_min, big_trucks_max;
};
static_assert(sizeof(tt_event_condition_t) == 48, "condition is 48 bytes");
static_assert(offsetof(tt_event_condition_t, object_class) == 4, "layout");
static_assert(offsetof(tt_event_condition_t, message_delay) == 28, "layout");
static_assert(offsetof(tt_event_condition_t, eta_min) == 32, "layout");
static_assert(offsetof(tt_event_condition_t, pedestrians_min) == 40, "layout");

// One event zone in metres in the sensor's x/y frame (704 bytes).
struct tt_event_zone_t {
    uint16_t active;                    // 0 = empty slot
    uint16_t point_count;               // at most 20
    char name[TT_ZONE_NAME_SIZE];       // not stored by the tracker
    uint8_t name_length;
    uint8_t reserved25[3];
    float box_min_x, box_min_y, box_max_x, box_max_y;  // filled by the tracker
    tt_point_t points[TT_MAX_EVENT_ZONE_POINTS];
    tt_event_condition_t conditions[TT_MAX_ZONE_CONDITIONS];
    int32_t zone_type;                  // TT_ZONE_...
    uint8_t phase_number;
    uint8_t output_number;
    uint16_t message_delay;             // s
    uint16_t message_extend;            // s
    uint16_t eta_enabled;
    float eta_x, eta_y;                 // ETA reference point, m
};
static_assert(sizeof(tt_event_zone_t) == 704, "event zone is 704 bytes");
static_assert(offsetof(tt_event_zone_t, name) == 4, "layout");
static_assert(offsetof(tt_event_zone_t, name_length) == 24, "layout");
static_assert(offsetof(tt_event_zone_t, box_min_x) == 28, "layout");
static_assert(offsetof(tt_event_zone_t, points) == 44, "layout");
static_assert(offsetof(tt_event_zone_t, conditions) == 204, "layout");
static_assert(offsetof(tt_event_zone_t, zone_type) == 684, "layout");
static_assert(offsetof(tt_event_zone_t, message_delay) == 690, "layout");
static_assert(offsetof(tt_event_zone_t, eta_x) == 696, "layout");

// One ignore zone in metres in the sensor's x/y frame (128 bytes).
struct tt_ignore_zone_t {
    uint16_t active;
    uint16_t point_count;               // at most 10
    char name[TT_ZONE_NAME_SIZE];       // not stored by the tracker
    uint8_t name_length;
    uint8_t reserved25[3];
    float box_min_x, box_min_y, box_max_x, box_max_y;  // filled by the tracker
    tt_point_t points[TT_MAX_IGNORE_ZONE_POINTS];
    uint16_t ignore_everything;         // 1 = tracks inside are deleted as well
    uint16_t reserved126;
};
static_assert(sizeof(tt_ignore_zone_t) == 128, "ignore zone is 128 bytes");
static_assert(offsetof(tt_ignore_zone_t, box_min_x) == 28, "layout");
static_assert(offsetof(tt_ignore_zone_t, points) == 44, "layout");
static_assert(offsetof(tt_ignore_zone_t, ignore_everything) == 124, "layout");
