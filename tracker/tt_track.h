#pragma once
// The track record: identity and life-cycle counters, the six motion filters,
// the last assigned target, geometry, four kinematic snapshots, the
// classification area and the zone membership. 128 of them live in the
// context's `tracks`; a slot is free while its `state` is 0.

#include <cstdint>

#include "tt_classification_area.h"
#include "tt_filters.h"
#include "tt_types.h"

// Values of tt_track_t::state.
enum : int32_t {
    TT_TRACK_FREE = 0,
    TT_TRACK_STARTED = 1,   // started this cycle
    TT_TRACK_SECOND = 2,    // second cycle: the filters are initialised
    TT_TRACK_RUNNING = 3,
};

// Class codes of tt_track_t::class_code.
enum : int32_t {
    TT_CLASS_OTHER = 2,
    TT_CLASS_PEDESTRIAN = 10,       // pedestrian or bicycle
    TT_CLASS_NON_MOTORISED = 12,
    TT_CLASS_CAR = 30,
    TT_CLASS_SMALL_TRUCK = 60,
    TT_CLASS_BIG_TRUCK = 70,
};

enum : uint32_t { TT_HIT_HISTORY = 50 };

// A kinematic snapshot of a track: 21 consecutive floats.
struct tt_track_state_t {
    float x, y;             // m; y along the sensor axis
    float vx, vy;           // m/s
    float speed;
    float vrad_track;       // radial velocity from position and velocity
    float dir_x, dir_y;     // unit direction of motion
    float ax, ay;           // m/s^2
    float accel;            // change of speed per second
    // In `start` only the first two bytes are used, as an int16: the presence
    // zone in which the track began, -1 = none. Read and write it with
    // tt_startZone / tt_setStartZone.
    float start_zone;
    float range;
    float azimuth;          // deg
    float azimuth_front, azimuth_back;  // deg
    float azimuth_rate;     // deg/s, of the back point
    float elevation;
    float vrad;             // filtered measured radial velocity
    float vrad_rate;
    float height;
};
static_assert(sizeof(tt_track_state_t) == 21 * sizeof(float), "21 floats");

int16_t tt_startZone(const tt_track_state_t* s);
void tt_setStartZone(tt_track_state_t* s, int16_t zone);

struct tt_track_t {
    int32_t state;                  // TT_TRACK_...
    uint16_t nm_reached;
    uint16_t visible;
    uint16_t released;
    uint16_t release_pending;
    uint16_t terminable;
    uint16_t stopped;
    uint16_t rule_class_active;
    uint16_t hit_history[TT_HIT_HISTORY];   // index (age - 1) mod 50
    uint8_t term_n, term_m;
    uint8_t release_n, release_m;
    uint16_t age_at_release;
    uint16_t age_at_n;
    uint16_t age;                   // stops at 65535
    uint16_t released_age;
    uint16_t hits;                  // stops at 65535
    uint16_t misses;
    uint16_t static_countdown;
    uint16_t restart_age;           // 65535 = never stopped
    uint16_t sidewalk_frames;
    float gate_distance;
    float gate_velocity;
    int32_t track_number;
    int32_t slot;
    uint32_t object_id;
    tt_ca_kalman_t ca_filter;
    tt_polar_ekf_t polar_filter;
    tt_kalman1d_t vrad_filter;
    tt_kalman1d_t azimuth_filter;
    tt_alpha_beta_t elevation_filter;
    tt_alpha_beta_t height_filter;
    int16_t target_index;           // -1 none
    tt_target_list_xy_t target;     // copy of the target last assigned
    float cost;                     // association cost ("Decision")
    float quality;                  // percent
    float length, width;
    float front_distance, back_distance;
    tt_track_state_t start, current, predicted, previous;
    tt_class_area_t classification;
    int32_t class_code;
    int32_t coarse_class;
    int16_t motion_zone, presence_zone, sidewalk_zone, loop_zone;
    uint16_t loop_zone_samples;
    int16_t mz_pending;
    int16_t lz_pending;
    int32_t direction;              // 0 crossing/standing, 1 approaching, 2 receding
    float eta;                      // s
};

struct tt_context_t;

// Initialises the slot's six filters for the context's cycle_time; 8 when
// one initialiser refuses, else 0.
int tt_initTrackFilters(tt_context_t* ctx, uint16_t slot);

// Sets every slot's filter matrices for time step dt (all 128 slots, free or
// not). 5 for dt <= 0 (nothing changed), 8 when a filter operation fails.
int tt_setupPrediction(tt_context_t* ctx, float dt);

// Resets the life-cycle fields of a slot as removal does, without logging
// it or touching the free list.
void tt_resetTrackSlot(tt_context_t* ctx, uint16_t slot);

// Ends a track: logs it in removed_tracks, resets the slot and pushes it on
// free_slots. Does nothing for a free slot.
void tt_removeTrack(tt_context_t* ctx, uint16_t slot);

// Fills one output record from a track record.
void tt_fillOutputTrack(const tt_track_t* t, tt_ext_track_list_t* out);
