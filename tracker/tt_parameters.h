#pragma once
// The tracker's parameter block and the numeric ids by which the outside
// reaches it. Every stage reads its tunables from tt_context_t::parameters.
// Plain C++17; no Qt.

#include <cstdint>

struct tt_context_t;

// Parameter ids. F32 ids are set and read with tt_setParameterF32 /
// tt_getParameterF32, UI16 ids with ..UI16, SI16 with ..SI16, UI32 with ..UI32.
enum : uint32_t {
    TT_PARAMETER_F32_CYCLE_TIME = 16,
    TT_PARAMETER_F32_INSTALLATION_HEIGHT = 32,
    TT_PARAMETER_F32_INSTALLATION_PITCH_ANGLE = 33,
    TT_PARAMETER_UI16_USE_ANGLE_CORRECTION = 34,
    TT_PARAMETER_UI16_PRODUCT_CODE = 35,
    TT_PARAMETER_UI16_CONSTANT_ACCELERATION_ACTIVE = 36,
    TT_PARAMETER_UI16_RESET_TO_DEFAULT = 48,
    TT_PARAMETER_UI16_CLEAR_ALL_IGNORE_ZONES = 80,
    TT_PARAMETER_UI16_CLEAR_IGNORE_ZONE = 81,
    TT_PARAMETER_UI32_TRACK_HIDE_OBJECT_ID = 96,
    TT_PARAMETER_F32_TARGET_LIMIT_ANGLE_MIN = 256,
    TT_PARAMETER_F32_TARGET_LIMIT_ANGLE_MAX = 257,
    TT_PARAMETER_F32_TARGET_LIMIT_RANGE_MIN = 258,
    TT_PARAMETER_F32_TARGET_LIMIT_RANGE_MAX = 259,
    TT_PARAMETER_F32_TARGET_LIMIT_VELOCITY_RADIAL_MIN = 260,
    TT_PARAMETER_F32_TARGET_LIMIT_VELOCITY_RADIAL_MAX = 261,
    TT_PARAMETER_UI16_CLUSTERING_DB_SCAN_MIN_NUMBER_TARGETS = 336,
    TT_PARAMETER_F32_CLUSTERING_DB_SCAN_EPSILON_DIST_MIN = 337,
    TT_PARAMETER_F32_CLUSTERING_DB_SCAN_EPSILON_DIST_MIN_DIST = 338,
    TT_PARAMETER_F32_CLUSTERING_DB_SCAN_EPSILON_DIST_MAX = 339,
    TT_PARAMETER_F32_CLUSTERING_DB_SCAN_EPSILON_DIST_MAX_DIST = 340,
    TT_PARAMETER_F32_CLUSTERING_DB_SCAN_EPSILON_VEL_MIN = 341,
    TT_PARAMETER_F32_CLUSTERING_DB_SCAN_EPSILON_VEL_MIN_DIST = 342,
    TT_PARAMETER_F32_CLUSTERING_DB_SCAN_EPSILON_VEL_MAX = 343,
    TT_PARAMETER_F32_CLUSTERING_DB_SCAN_EPSILON_VEL_MAX_DIST = 344,
    TT_PARAMETER_F32_GATE_DISTANCE_RADIAL_MIN = 512,
    TT_PARAMETER_F32_GATE_DISTANCE_RADIAL_MIN_DIST = 513,
    TT_PARAMETER_F32_GATE_DISTANCE_RADIAL_MAX = 514,
    TT_PARAMETER_F32_GATE_DISTANCE_RADIAL_MAX_DIST = 515,
    TT_PARAMETER_F32_GATE_DISTANCE_RADIAL_RESERVED = 516,
    TT_PARAMETER_F32_GATE_VELOCITY_RADIAL_MIN = 517,
    TT_PARAMETER_F32_GATE_VELOCITY_RADIAL_MIN_DIST = 518,
    TT_PARAMETER_F32_GATE_VELOCITY_RADIAL_MAX = 519,
    TT_PARAMETER_F32_GATE_VELOCITY_RADIAL_MAX_DIST = 520,
    TT_PARAMETER_UI16_NM_INITIALIZATION_ACTIVE = 768,
    TT_PARAMETER_UI16_NM_TERMINATION_ACTIVE = 769,
    TT_PARAMETER_UI16_INITIALISATION_COUNT = 770,
    TT_PARAMETER_SI16_PREDICTION_COUNT = 771,
    TT_PARAMETER_UI16_PREDICTION_COUNT_DECREMENT = 772,
    TT_PARAMETER_UI16_RELEASE_N_MIN = 773,
    TT_PARAMETER_F32_RELEASE_N_MIN_DIST = 774,
    TT_PARAMETER_UI16_RELEASE_N_MAX = 775,
    TT_PARAMETER_F32_RELEASE_N_MAX_DIST = 776,
    TT_PARAMETER_UI16_RELEASE_M_MIN = 777,
    TT_PARAMETER_F32_RELEASE_M_MIN_DIST = 778,
    TT_PARAMETER_UI16_RELEASE_M_MAX = 779,
    TT_PARAMETER_F32_RELEASE_M_MAX_DIST = 780,
    TT_PARAMETER_UI16_TERMINATION_N_MIN = 781,
    TT_PARAMETER_F32_TERMINATION_N_MIN_DIST = 782,
    TT_PARAMETER_UI16_TERMINATION_N_MAX = 783,
    TT_PARAMETER_F32_TERMINATION_N_MAX_DIST = 784,
    TT_PARAMETER_UI16_TERMINATION_M_MIN = 785,
    TT_PARAMETER_F32_TERMINATION_M_MIN_DIST = 786,
    TT_PARAMETER_UI16_TERMINATION_M_MAX = 787,
    TT_PARAMETER_F32_TERMINATION_M_MAX_DIST = 788,
    TT_PARAMETER_F32_PLAUSIBILISATION_DISTANCE_MAX = 1024,
    TT_PARAMETER_F32_PLAUSIBILISATION_DIRECTION_MAX = 1025,
    TT_PARAMETER_UI16_PLAUSIBILISATION_MAX_ASSIGNMENTS = 1026,
    TT_PARAMETER_F32_PLAUSIBILISATION_VELOCITY_MAX = 1027,
    TT_PARAMETER_F32_PLAUSIBILISATION_RADIAL_VELOCITY_DIFF = 1028,
    TT_PARAMETER_F32_WIND_FILTER_DISTANCE = 1040,
    TT_PARAMETER_UI16_WIND_FILTER_ACTIVE = 1041,
    TT_PARAMETER_UI16_STOP_AND_GO_MIN_AGE_COUNTER = 1056,
    TT_PARAMETER_UI16_STOP_AND_GO_MAX_STATIC_FRAMES = 1057,
    TT_PARAMETER_F32_STOP_AND_GO_WINDOW_SIZE = 1058,
    TT_PARAMETER_F32_STOP_AND_GO_MIN_DISTANCE_COVERED = 1059,
    TT_PARAMETER_F32_STOP_AND_GO_MIN_ACTIVATION_SPEED = 1060,
    TT_PARAMETER_F32_STOP_AND_GO_EXCLUSION_RANGE = 1061,
    TT_PARAMETER_UI16_HIGHWAY_MODE = 1281,
    TT_PARAMETER_UI16_SIMULATION_MODE = 1282,

    TT_PARAMETER_UI32_VERSION_MAJOR = 1,
    TT_PARAMETER_UI32_VERSION_MINOR_DIGITS = 2,
    TT_PARAMETER_UI32_VERSION_MINOR = 3,
    TT_PARAMETER_UI32_RELEASE_DATE = 4,
};

// Library version as the version ids report it ("v3.037", 20.09.2024).
enum : uint32_t {
    TT_VERSION_MAJOR = 3,
    TT_VERSION_MINOR_DIGITS = 3,
    TT_VERSION_MINOR = 37,
    TT_RELEASE_DATE = 20240920,
};

// The product whose default list setDefaultParameters applies.
enum : uint16_t { TT_PRODUCT_CODE_DEFAULT = 7320 };

// Largest maximum stop time the parameter accepts, in 50-ms frames (3000 s).
enum : uint32_t { TT_MAX_STATIC_FRAMES_LIMIT = 60000 };

// A range-dependent pair of counts: `min` applies at `min_dist`, `max` at
// `max_dist`. The sets "by speed" read the distances as speeds (m/s).
struct tt_nm_range_t {
    uint16_t min;
    uint16_t max;
    float min_dist;
    float max_dist;
};

// The parameter block. Field order and names are read in place by the
// workbench views.
struct tt_parameters_t {
    uint16_t constant_acceleration_active;
    float installation_height;
    float target_limit_angle_min;
    float target_limit_angle_max;
    float target_limit_range_min;
    float target_limit_range_max;
    float target_limit_velocity_min;
    float target_limit_velocity_max;
    float installation_pitch_angle;     // stored and read back; drives no rule
    uint16_t use_angle_correction;
    float epsilon_dist_min;
    float epsilon_dist_max;
    float epsilon_dist_min_dist;
    float epsilon_dist_max_dist;
    float epsilon_vel_min;
    float epsilon_vel_max;
    float epsilon_vel_min_dist;
    float epsilon_vel_max_dist;
    uint16_t db_scan_min_number_targets;
    float gate_distance_min;
    float gate_distance_max;
    float gate_distance_min_dist;
    float gate_distance_max_dist;
    float gate_velocity_min;
    float gate_velocity_max;
    float gate_velocity_min_dist;
    float gate_velocity_max_dist;
    uint16_t nm_initialization_active;
    uint16_t nm_termination_active;
    tt_nm_range_t release_n;
    tt_nm_range_t release_n_by_speed;
    tt_nm_range_t release_m;
    tt_nm_range_t release_m_by_speed;
    tt_nm_range_t termination_n;
    tt_nm_range_t termination_n_by_speed;   // not evaluated
    tt_nm_range_t termination_m;
    tt_nm_range_t termination_m_by_speed;   // not evaluated
    uint16_t initialisation_count;
    int16_t prediction_count;               // at least 1: a divisor of the quality
    uint16_t prediction_count_decrement;
    uint16_t plausibilisation_max_assignments;
    float plausibilisation_distance_max;    // stored and read back; drives no rule
    float plausibilisation_direction_max;   // radians
    float plausibilisation_velocity_max;
    uint16_t wind_filter_active;
    float wind_filter_distance;
    float plausibilisation_radial_velocity_diff;
    uint16_t stop_and_go_max_static_frames; // in cycles of the current cycle time
    uint16_t stop_and_go_min_age_counter;
    float stop_and_go_min_activation_speed;
    float stop_and_go_min_distance_covered; // stored and read back; drives no rule
    float stop_and_go_window_size;
    float stop_and_go_exclusion_range;
    // The maximum stop time as it was given, in 50-ms frames, so that reading
    // it back returns what was set whatever the cycle time did meanwhile.
    uint16_t stop_and_go_max_static_frames_given;
};

// Loads the internal defaults into the block and switches highway and
// simulation mode off (id 48 and initialisation).
void tt_loadDefaultParameters(tt_context_t* ctx);

// Core setters and getters: 0 stored/read; 1 null context or pointer;
// 4 id unknown to this setter/getter; 5 out of range (nothing stored).
int tt_setParameterF32(tt_context_t* ctx, uint32_t id, float value);
int tt_getParameterF32(tt_context_t* ctx, uint32_t id, float* value);
int tt_setParameterUI16(tt_context_t* ctx, uint32_t id, uint16_t value);
int tt_getParameterUI16(tt_context_t* ctx, uint32_t id, uint16_t* value);
int tt_setParameterSI16(tt_context_t* ctx, uint32_t id, int16_t value);
int tt_getParameterSI16(tt_context_t* ctx, uint32_t id, int16_t* value);
int tt_setParameterUI32(tt_context_t* ctx, uint32_t id, uint32_t value);
// Version ids need no context.
int tt_getParameterUI32(tt_context_t* ctx, uint32_t id, uint32_t* value);

// Applies the product default list entry by entry; stops at the first refused
// entry and returns its status (0 when all were taken).
int tt_applyProductDefaults(tt_context_t* ctx, uint16_t productCode);

// One entry of the product default list (for tests and the editor).
struct tt_default_entry_t {
    char type;          // 'F' F32, 'U' UI16, 'S' SI16
    uint32_t id;
    float value;
};
const tt_default_entry_t* tt_productDefaultList(uint16_t* count);

// Rounding of the tracker: to the nearest whole number, halves away from zero.
int tt_roundHalfAway(float v);

// Range-dependent value: `minValue` below `minDist`, `maxValue` above
// `maxDist`, linear in between. A degenerate range (min_dist == max_dist)
// gives `minValue` at or below it and `maxValue` above, never a division by 0.
float tt_rangeValue(float minValue, float maxValue, float minDist, float maxDist, float r);

// Termination N and M for a track at range r (rounded interpolation with the
// consistency steps); writes *n and *m.
void tt_terminationNM(const tt_parameters_t* p, float r, uint8_t* n, uint8_t* m);

// Release N and M for a track starting at range r with radial speed s.
void tt_releaseNM(const tt_parameters_t* p, float r, float s, uint8_t* n, uint8_t* m);
