#pragma once
// The tracker context: one zero-initialised block holding every piece of
// tracker state. Nothing in the library keeps state outside it, so two
// trackers never see each other and init starts a tracker afresh. The
// workbench views read the fields in place through the core handle; their
// names and meanings are part of the interface.
//
// Thread contract: a context is used by one thread at a time. The owner
// serialises the cycle (tt_process) with every parameter, zone and unit call.

#include <cstdint>

#include "tt_parameters.h"
#include "tt_track.h"
#include "tt_types.h"

enum : uint32_t {
    TT_STATIC_MEMORY_SIZE = 1024,   // entries; 1023 are used
    TT_STATIC_MEMORY_USED = 1023,
    TT_MAX_GAP_PASSES = 20,         // a longer gap is treated as a jump: one pass
    TT_SIMULATION_LAST_STEP = 600,  // the built-in scene runs 0..600 steps of 50 ms
    TT_TARGET_GRID_SIDE = 64,       // most cells along each side of the target grid
    TT_TARGET_GRID_CELLS = TT_TARGET_GRID_SIDE * TT_TARGET_GRID_SIDE,
};

// Wall clock of the workstation: seconds since 1970 and milliseconds within
// the second. Tests install a fixed clock so event texts are reproducible.
typedef void (*tt_clock_fn)(void* user, uint32_t* seconds, uint32_t* milliseconds);
void tt_systemClock(void* user, uint32_t* seconds, uint32_t* milliseconds);

// State of one remembered static target.
struct tt_static_state_t {
    uint16_t seen;          // matched in this pass
    uint16_t learning;      // 1 while the entry is new
    uint16_t confirmed;     // static targets matching it are passed on
    uint16_t age;           // passes since creation or last reset, stops at 6000
    uint16_t hits;
    uint16_t misses;        // consecutive passes not seen
};

// Per-event-zone statistics of the event stage.
struct tt_zone_statistics_t {
    int16_t active;         // a presence message is being held
    uint16_t hold;          // countdown in cycles
    int16_t send_end;       // a closing message is due
    uint8_t count;          // objects counted this pass
    float queue;            // queue length this pass, m
    uint8_t last_count;
    float last_queue;
    uint8_t pedestrians;    // pedestrians and bicycles this pass
    uint8_t cars;
    uint8_t small_trucks;
    uint8_t big_trucks;
};

struct tt_sorted_target_t {
    uint16_t target;
    int16_t cluster_id;
};

struct tt_order_entry_t {
    uint16_t slot;
    float key;
};

struct tt_context_t {
    uint32_t time_s, time_ms;                   // clock at the start of this pass
    uint32_t previous_time_s, previous_time_ms;
    uint16_t max_tracks;                        // 128
    uint16_t max_targets;                       // 512
    uint16_t target_count;                      // x/y targets of this pass
    uint16_t cluster_count;
    uint16_t static_cluster_count;
    uint16_t output_count;
    uint16_t removed_count;
    int32_t track_counter;                      // last track_number given
    int32_t object_id_counter;                  // last object_id given, 1..99999
    tt_target_list_xy_t targets[TT_MAX_TARGETS];
    tt_track_t tracks[TT_MAX_TRACKS];
    tt_ext_track_list_t output_tracks[TT_MAX_TRACKS];
    tt_object_id_t removed_tracks[TT_MAX_TRACKS];
    tt_target_list_rv_t input_targets[TT_MAX_TARGETS];
    tt_target_list_rv_t static_targets[TT_STATIC_MEMORY_SIZE];
    tt_static_state_t static_states[TT_STATIC_MEMORY_SIZE];
    uint16_t static_count;
    uint16_t sorted_count;
    tt_sorted_target_t sorted_targets[TT_MAX_TARGETS];
    // The pass's targets by y (ascending), those whose y is not a number
    // left out: the target stage builds it so that association and the track
    // boxes look only at the targets near a track.
    uint16_t by_y_count;
    uint16_t targets_by_y[TT_MAX_TARGETS];
    // The same targets on a grid of square cells over their extent, so that
    // a look around a track costs the targets near it, not a whole band of
    // the road: grid_targets holds them cell by cell, rows of grid_w cells,
    // ascending index within a cell; cell c is [grid_start[c], grid_start[c + 1]).
    // Targets whose x is not a number are left out (nothing near a track
    // can have such an x). Valid while grid_count is not 0.
    float grid_x0, grid_y0;
    float grid_inv_cell;                        // 1 / cell width, 1/m
    uint16_t grid_w, grid_h, grid_count;
    uint16_t grid_start[TT_TARGET_GRID_CELLS + 1];
    uint16_t grid_targets[TT_MAX_TARGETS];
    uint16_t free_count;
    uint16_t free_slots[TT_MAX_TRACKS];
    uint16_t order_count;
    tt_order_entry_t order[TT_MAX_TRACKS];
    tt_ignore_zone_t ignore_zones[TT_MAX_IGNORE_ZONES];
    tt_event_zone_t event_zones[TT_MAX_EVENT_ZONES];
    tt_zone_statistics_t zone_statistics[TT_MAX_EVENT_ZONES];
    tt_UnitType_t distance_unit, velocity_unit;
    float cycle_time;                           // time step of the current pass, s
    float cycle_rate;                           // 1 / cycle_time
    float smoothed_cycle_time;                  // running mean of the time steps
    tt_parameters_t parameters;
    uint16_t loop_zone_present;
    uint8_t highway_mode;
    uint8_t simulation_mode;
    tt_event_message_t event_slots[TT_MAX_EVENT_SLOTS];
    uint32_t system_state;                      // of the last input frame

    // Frame bookkeeping of the cycle. Kept per context and cleared by init and
    // by the reset of all tracks, so that a new start or a playback after
    // live data is not mistaken for a gap.
    uint8_t have_previous_frame;
    uint16_t previous_frame_counter;
    uint32_t previous_timestamp_ms;
    uint16_t simulation_counter;                // 0..600
    uint16_t product_code;                      // of the applied default list

    // The clock; survives init.
    tt_clock_fn clock;
    void* clock_user;
};

// ---------------------------------------------------------------------------
// Core functions (status codes in tt_types.h).

// Initialises a context for cycle time c (s). c <= 0 (or not a number) is
// refused with 5 before anything is touched.
int tt_init(tt_context_t* ctx, float cycleTime);

// Removes every track and forgets the static-target memory and the frame
// bookkeeping; zones, parameters, units and event slots stay.
int tt_resetAllTracks(tt_context_t* ctx);

// Installs the clock (null = the workstation clock).
int tt_setClock(tt_context_t* ctx, tt_clock_fn clock, void* user);

// One tracker call: the gap from the frame counter, one pass per lost frame,
// the event countdown, the track output. The frame may be modified
// (simulation, static filter). 0, or the status of the first failing pass;
// a frame with more than 512 targets is refused with 7 before the context is
// touched.
int tt_process(tt_context_t* ctx, tt_target_list_advanced_t* frame, tt_track_list_t* tracks,
               tt_event_message_t* events);

// One pass with time step dt (s).
int tt_runPass(tt_context_t* ctx, tt_target_list_rv_t* targets, uint16_t count, float dt);

// Fills order/free_slots for this pass (stable: equal keys keep slot order).
void tt_buildProcessingOrder(tt_context_t* ctx);

// Counts the context's event slots down by one pass and mirrors the due ones
// into `events` (256 slots).
void tt_countDownEvents(tt_context_t* ctx, tt_event_message_t* events);

// Appends every released, visible track to output_tracks.
void tt_collectOutputTracks(tt_context_t* ctx);

// Writes the built-in scene for simulation step `step` (0..600, 50 ms each)
// into the frame's targets and target_count.
void tt_simulateScene(tt_target_list_advanced_t* frame, uint16_t step);

// Zones (bounding boxes and loop_zone_present kept up to date).
int tt_storeEventZone(tt_context_t* ctx, const tt_event_zone_t* zone, uint16_t slot);
int tt_storeIgnoreZone(tt_context_t* ctx, const tt_ignore_zone_t* zone, uint16_t slot);
void tt_resetEventZones(tt_context_t* ctx);
void tt_clearEventZone(tt_context_t* ctx, uint16_t slot);
void tt_resetIgnoreZones(tt_context_t* ctx);
void tt_clearIgnoreZone(tt_context_t* ctx, uint16_t slot);
void tt_clearZoneStatistics(tt_context_t* ctx);

// Handles onto the context's tables.
int tt_getOutputTracks(tt_context_t* ctx, tt_ext_track_list_t** tracks, uint16_t* count);
int tt_getEventSlots(tt_context_t* ctx, tt_event_message_t** slots);
int tt_getIgnoreZoneTable(tt_context_t* ctx, tt_ignore_zone_t** zones, uint16_t* size);
int tt_getEventZoneTable(tt_context_t* ctx, tt_event_zone_t** zones, uint16_t* size);
