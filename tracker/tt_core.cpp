// Initialisation, reset of all tracks, the clock, zone storage and the
// handles onto the context's tables.

#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstring>

#include "tt_context.h"

// Sets up and resets a tracker context, stores its zones and hands out its tables. Initialisation
// wipes the block except for the clock, then loads parameters, empties the zones and prepares
// every track slot; the reset of all tracks is the lighter path and leaves zones and parameters
// alone. Storing a zone copies the caller's data and derives the bounding box from it, and every
// change to event zones also refreshes the loop-zone flag. The getters return pointers into the
// context itself, not copies.
void tt_systemClock(void* /*user*/, uint32_t* seconds, uint32_t* millis)
{
    using namespace std::chrono;
    // Both outputs come from one reading, so they cannot straddle a second: 1234567 ms splits into
    // 1234 s and 567 ms.
    const auto now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    *seconds = uint32_t(now / 1000);
    *millis = uint32_t(now % 1000);
}

int tt_setClock(tt_context_t* ctx, tt_clock_fn clock, void* user)
{
    if (!ctx)
        return TT_ERR_NULL;
    // A null clock also drops the user pointer, which the workstation clock ignores.
    ctx->clock = clock ? clock : tt_systemClock;
    ctx->clock_user = clock ? user : nullptr;
    return TT_OK;
}

void tt_clearZoneStatistics(tt_context_t* ctx)
{
    std::memset(ctx->zone_statistics, 0, sizeof(ctx->zone_statistics));
}

int tt_init(tt_context_t* ctx, float cycleTime)
{
    if (!ctx)
        return TT_ERR_NULL;
    // A cycle time that is not positive would make every filter refuse its
    // set-up; refuse it before the context is touched.
    if (!(cycleTime > 0.0f) || !std::isfinite(cycleTime))
        return TT_ERR_RANGE;

    // Saved because the memset below would erase it. The pointer is read from the context as it
    // stands, so a context must be zeroed before its first init.
    const tt_clock_fn clock = ctx->clock;
    void* const clockUser = ctx->clock_user;
    std::memset(ctx, 0, sizeof(*ctx));
    ctx->clock = clock ? clock : tt_systemClock;
    ctx->clock_user = clock ? clockUser : nullptr;

    ctx->max_tracks = TT_MAX_TRACKS;
    ctx->max_targets = TT_MAX_TARGETS;
    ctx->track_counter = 1;
    ctx->distance_unit = TT_UNIT_METRE;
    ctx->velocity_unit = TT_UNIT_KMH;
    // Must be set before the slot loop: tt_initTrackFilters receives only the context and the
    // slot.
    ctx->cycle_time = cycleTime;
    ctx->cycle_rate = 1.0f / cycleTime;
    ctx->smoothed_cycle_time = 0.055f;
    ctx->static_count = 0;

    tt_loadDefaultParameters(ctx);
    // Needed even after the memset, because an empty box is an inverted one and not all zeros.
    tt_resetIgnoreZones(ctx);
    tt_resetEventZones(ctx);

    // Every slot starts as a removed track would end, with its filters set up
    // for the cycle time. Each slot is logged as a removal logs it, with the
    // (zeroed) identity it held; the first pass empties the log.
    for (uint16_t s = 0; s < TT_MAX_TRACKS; ++s) {
        const tt_track_t& t = ctx->tracks[s];
        // Logged before tt_resetTrackSlot touches the slot. The count starts at 0 after the
        // memset, so one entry per slot exactly fills the log.
        ctx->removed_tracks[ctx->removed_count++] = tt_object_id_t{t.track_number, t.slot, t.object_id};
        tt_resetTrackSlot(ctx, s);
        const int rc = tt_initTrackFilters(ctx, s);
        // A failure leaves the context half set up: later slots have not been reset or given
        // filters.
        if (rc != TT_OK)
            return rc;
    }
    tt_clearZoneStatistics(ctx);
    return TT_OK;
}

int tt_resetAllTracks(tt_context_t* ctx)
{
    if (!ctx)
        return TT_ERR_NULL;
    ctx->target_count = 0;
    ctx->cluster_count = 0;
    ctx->output_count = 0;
    // Emptied before the removals below; clearing it afterwards would discard what they log.
    ctx->removed_count = 0;
    ctx->track_counter = 0;
    ctx->object_id_counter = 0;
    for (uint16_t s = 0; s < TT_MAX_TRACKS; ++s)
        if (ctx->tracks[s].state != TT_TRACK_FREE)
            tt_removeTrack(ctx, s);
    // Only the count is cleared; the old entries stay in the arrays but no longer count as
    // remembered.
    ctx->static_count = 0;
    // The next frame starts afresh rather than being measured against a frame
    // from before the reset.
    ctx->have_previous_frame = 0;
    ctx->previous_frame_counter = 0;
    ctx->previous_timestamp_ms = 0;
    ctx->simulation_counter = 0;
    return TT_OK;
}

// --- zones ---------------------------------------------------------------

namespace {

// Rescans every zone, because a replaced or cleared zone may have been the only active loop zone
// or one of several.
void updateLoopZonePresent(tt_context_t* ctx)
{
    ctx->loop_zone_present = 0;
    for (const tt_event_zone_t& z : ctx->event_zones)
        if (z.active == 1 && z.zone_type == TT_ZONE_LOOP)
            ctx->loop_zone_present = 1;
}

// Points (1,5) and (4,2) give a box from (1,2) to (4,5). Without points the box is left as it was;
// fmin and fmax skip a NaN coordinate if the other value is a number.
template <typename Zone>
void boundingBox(Zone& z)
{
    if (z.point_count == 0)
        return;
    float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
    for (uint16_t i = 0; i < z.point_count; ++i) {
        minX = std::fmin(minX, z.points[i].x);
        minY = std::fmin(minY, z.points[i].y);
        maxX = std::fmax(maxX, z.points[i].x);
        maxY = std::fmax(maxY, z.points[i].y);
    }
    z.box_min_x = minX;
    z.box_min_y = minY;
    z.box_max_x = maxX;
    z.box_max_y = maxY;
}

// On/off and the points of a zone whose count the caller has checked; the
// slots past the count are emptied.
template <typename Zone>
void copyOutline(Zone& z, const Zone& zone)
{
    z.active = zone.active;
    z.point_count = zone.point_count;
    // The points are cleared before the copy, so the source must not be the slot being written.
    std::memset(z.points, 0, sizeof(z.points));
    std::memcpy(z.points, zone.points, sizeof(tt_point_t) * zone.point_count);
}

// With the minimum above the maximum, no point can lie inside the box.
template <typename Zone>
void emptyBox(Zone& z)
{
    z.box_min_x = FLT_MAX;
    z.box_min_y = FLT_MAX;
    z.box_max_x = -FLT_MAX;
    z.box_max_y = -FLT_MAX;
}

} // namespace

// The box is computed here and never taken from the caller, so it matches the points just copied.
int tt_storeEventZone(tt_context_t* ctx, const tt_event_zone_t* zone, uint16_t slot)
{
    // Too many points are refused with the same code as a null pointer, before copyOutline could
    // write past the array.
    if (!ctx || !zone || zone->point_count > TT_MAX_EVENT_ZONE_POINTS)
        return TT_ERR_NULL;
    if (slot >= TT_MAX_EVENT_ZONES)
        return TT_ERR_UNKNOWN_ID;
    tt_event_zone_t& z = ctx->event_zones[slot];
    copyOutline(z, *zone);
    std::memcpy(z.conditions, zone->conditions, sizeof(z.conditions));
    z.zone_type = zone->zone_type;
    z.phase_number = zone->phase_number;
    z.output_number = zone->output_number;
    z.message_delay = zone->message_delay;
    z.message_extend = zone->message_extend;
    z.eta_enabled = zone->eta_enabled;
    z.eta_x = zone->eta_x;
    z.eta_y = zone->eta_y;
    boundingBox(z);
    updateLoopZonePresent(ctx);
    return TT_OK;
}

int tt_storeIgnoreZone(tt_context_t* ctx, const tt_ignore_zone_t* zone, uint16_t slot)
{
    if (!ctx || !zone || zone->point_count > TT_MAX_IGNORE_ZONE_POINTS)
        return TT_ERR_NULL;
    if (slot >= TT_MAX_IGNORE_ZONES)
        return TT_ERR_UNKNOWN_ID;
    tt_ignore_zone_t& z = ctx->ignore_zones[slot];
    copyOutline(z, *zone);
    z.ignore_everything = zone->ignore_everything;
    boundingBox(z);
    return TT_OK;
}

// Leaves output numbers and message times in place, since an inactive zone is marked by active and
// point_count. The loop flag needs no scan because no zone stays active.
void tt_resetEventZones(tt_context_t* ctx)
{
    for (tt_event_zone_t& z : ctx->event_zones) {
        z.active = 0;
        z.point_count = 0;
        emptyBox(z);
        std::memset(z.points, 0, sizeof(z.points));
        for (tt_event_condition_t& c : z.conditions)
            c.used = 0;
        z.zone_type = 0;
        z.eta_enabled = 0;
    }
    tt_clearZoneStatistics(ctx);
    ctx->loop_zone_present = 0;
}

// An out-of-range slot is ignored silently. The zone type, box and statistics keep their values.
void tt_clearEventZone(tt_context_t* ctx, uint16_t slot)
{
    if (slot >= TT_MAX_EVENT_ZONES)
        return;
    tt_event_zone_t& z = ctx->event_zones[slot];
    z.active = 0;
    z.point_count = 0;
    z.eta_enabled = 0;
    std::memset(z.points, 0, sizeof(z.points));
    for (tt_event_condition_t& c : z.conditions)
        c.used = 0;
    // Must follow the change to active, or the scan would still count this zone.
    updateLoopZonePresent(ctx);
}

void tt_resetIgnoreZones(tt_context_t* ctx)
{
    for (tt_ignore_zone_t& z : ctx->ignore_zones) {
        z.active = 0;
        z.point_count = 0;
        emptyBox(z);
        std::memset(z.points, 0, sizeof(z.points));
    }
}

void tt_clearIgnoreZone(tt_context_t* ctx, uint16_t slot)
{
    if (slot >= TT_MAX_IGNORE_ZONES)
        return;
    tt_ignore_zone_t& z = ctx->ignore_zones[slot];
    z.active = 0;
    z.point_count = 0;
    std::memset(z.points, 0, sizeof(z.points));
}

// --- handles ---------------------------------------------------------------

int tt_getOutputTracks(tt_context_t* ctx, tt_ext_track_list_t** tracks, uint16_t* count)
{
    // The count is a snapshot while the pointer stays live, so fetch both again after the next
    // pass.
    if (!ctx || !tracks || !count)
        return TT_ERR_NULL;
    *tracks = ctx->output_tracks;
    *count = ctx->output_count;
    return TT_OK;
}

int tt_getEventSlots(tt_context_t* ctx, tt_event_message_t** slots)
{
    if (!ctx || !slots)
        return TT_ERR_NULL;
    *slots = ctx->event_slots;
    return TT_OK;
}

// The size is the table's capacity, not the number of active zones; check active on each entry.
int tt_getIgnoreZoneTable(tt_context_t* ctx, tt_ignore_zone_t** zones, uint16_t* size)
{
    if (!ctx || !zones || !size)
        return TT_ERR_NULL;
    *zones = ctx->ignore_zones;
    *size = TT_MAX_IGNORE_ZONES;
    return TT_OK;
}

// Writing through this handle updates neither the bounding box nor loop_zone_present;
// tt_storeEventZone does both.
int tt_getEventZoneTable(tt_context_t* ctx, tt_event_zone_t** zones, uint16_t* size)
{
    if (!ctx || !zones || !size)
        return TT_ERR_NULL;
    *zones = ctx->event_zones;
    *size = TT_MAX_EVENT_ZONES;
    return TT_OK;
}
