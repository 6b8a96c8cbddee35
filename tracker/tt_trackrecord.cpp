// Track record: filter set-up, per-pass prediction set-up, slot reset and
// removal, and the output record.

#include <cfloat>
#include <cstring>

#include "tt_context.h"

// The zone number lives as two raw bytes inside a float field, so it has to be read with this
// function. Reading start_zone as a float would not give the number.
int16_t tt_startZone(const tt_track_state_t* s)
{
    int16_t z;
    std::memcpy(&z, &s->start_zone, sizeof(z));
    return z;
}

void tt_setStartZone(tt_track_state_t* s, int16_t zone)
{
    // Clears all four bytes first, because the copy below overwrites just two and would leave
    // remains of an older value in the others.
    s->start_zone = 0.0f;
    std::memcpy(&s->start_zone, &zone, sizeof(zone));
}

int tt_initTrackFilters(tt_context_t* ctx, uint16_t slot)
{
    if (!ctx || slot >= TT_MAX_TRACKS)
        return TT_ERR_NULL;
    tt_track_t& t = ctx->tracks[slot];
    const float dt = ctx->cycle_time;
    // The chain stops at the first failure, so the filters after it are not set up and the slot
    // must not be used.
    if (tt_caInit(&t.ca_filter, dt, 2.0f, 2.0f) != TT_FILTER_OK
        || tt_polarInit(&t.polar_filter, dt, 0.4f, 1.5f, 0.7f) != TT_FILTER_OK
        || tt_k1Init(&t.vrad_filter, dt, 1.5f, 1.0f) != TT_FILTER_OK
        || tt_k1Init(&t.azimuth_filter, dt, 1.5f, 1.0f) != TT_FILTER_OK
        || tt_abInit(&t.elevation_filter, dt) != TT_FILTER_OK
        || tt_abInit(&t.height_filter, dt) != TT_FILTER_OK)
        return TT_ERR_FILTER;
    return TT_OK;
}

int tt_setupPrediction(tt_context_t* ctx, float dt)
{
    if (!ctx)
        return TT_ERR_NULL;
    // Refuses NaN as well as zero and negative steps.
    if (!(dt > 0.0f))
        return TT_ERR_RANGE;
    // Free slots are included, so a track that starts later in the pass finds its filters set for
    // this time step. On a failure the slots before it already have the new step.
    for (uint16_t s = 0; s < TT_MAX_TRACKS; ++s) {
        tt_track_t& t = ctx->tracks[s];
        if (tt_caSetF(&t.ca_filter, dt) != TT_FILTER_OK || tt_caSetQ(&t.ca_filter, 0.05f) != TT_FILTER_OK
            || tt_polarSetF(&t.polar_filter, dt) != TT_FILTER_OK
            || tt_polarSetQ(&t.polar_filter, 0.05f) != TT_FILTER_OK
            || tt_k1SetF(&t.vrad_filter, dt) != TT_FILTER_OK || tt_k1SetQ(&t.vrad_filter, 1.0f) != TT_FILTER_OK
            || tt_k1SetF(&t.azimuth_filter, dt) != TT_FILTER_OK
            || tt_k1SetQ(&t.azimuth_filter, 1.0f) != TT_FILTER_OK
            || tt_abSetDt(&t.elevation_filter, dt) != TT_FILTER_OK
            || tt_abSetDt(&t.height_filter, dt) != TT_FILTER_OK)
            return TT_ERR_FILTER;
    }
    return TT_OK;
}

// Clears the life-cycle data but not the object id, snapshots, filters or zone indices; the start
// functions write those when the slot is used again.
void tt_resetTrackSlot(tt_context_t* ctx, uint16_t slot)
{
    if (!ctx || slot >= TT_MAX_TRACKS)
        return;
    tt_track_t& t = ctx->tracks[slot];
    t.slot = -1;
    t.track_number = 0;
    t.state = TT_TRACK_FREE;
    t.class_code = TT_CLASS_OTHER;
    t.coarse_class = TT_CLASS_OTHER;
    t.nm_reached = 0;
    t.visible = 0;
    t.released = 0;
    t.release_pending = 0;
    t.terminable = 0;
    t.stopped = 0;
    t.age_at_release = 0;
    t.age_at_n = 0;
    t.age = 0;
    t.released_age = 0;
    t.hits = 0;
    t.misses = 0;
    // The largest 16-bit value means no restart is in progress: tt_updateTrack() acts on ages up
    // to 4.
    t.restart_age = 65535;
    t.sidewalk_frames = 0;
    t.static_countdown = ctx->parameters.stop_and_go_max_static_frames;
    t.quality = 50.0f;
    t.cost = FLT_MAX;
    t.length = 0.0f;
    t.width = 0.0f;
    t.front_distance = 0.0f;
    t.back_distance = 0.0f;
    t.target_index = -1;
    t.term_n = t.term_m = t.release_n = t.release_m = 0;
    t.mz_pending = 0;
    t.lz_pending = 0;
    std::memset(t.hit_history, 0, sizeof(t.hit_history));
}

void tt_removeTrack(tt_context_t* ctx, uint16_t slot)
{
    // The test for a free slot keeps a second removal from recording the track twice or listing
    // its slot twice.
    if (!ctx || slot >= TT_MAX_TRACKS || ctx->tracks[slot].state == TT_TRACK_FREE)
        return;
    const tt_track_t& t = ctx->tracks[slot];
    if (ctx->removed_count < TT_MAX_TRACKS) {
        // Must be filled before the reset below, since `t` refers to the live slot and the reset
        // sets its number to 0 and its slot to -1. With a full list the record is dropped, but the
        // track is still removed.
        tt_object_id_t& id = ctx->removed_tracks[ctx->removed_count++];
        id.track_number = t.track_number;
        id.slot = t.slot;
        id.object_id = t.object_id;
    }
    tt_resetTrackSlot(ctx, slot);
    if (ctx->free_count < ctx->max_tracks && ctx->free_count < TT_MAX_TRACKS)
        ctx->free_slots[ctx->free_count++] = slot;
}

// Position, velocity and direction come from the current snapshot, so the record shows the last
// rebuilt estimate and not the prediction. Neither pointer is checked.
void tt_fillOutputTrack(const tt_track_t* t, tt_ext_track_list_t* out)
{
    out->object_id = t->object_id;
    out->age = t->age;
    out->misses = t->misses;
    out->static_countdown = t->static_countdown;
    out->quality = t->quality;
    out->class_code = t->class_code;
    out->motion_zone = t->motion_zone;
    out->presence_zone = t->presence_zone;
    out->loop_zone = t->loop_zone;
    out->x = t->current.x;
    out->y = t->current.y;
    out->vx = t->current.vx;
    out->vy = t->current.vy;
    out->speed = t->current.speed;
    out->dir_x = t->current.dir_x;
    out->dir_y = t->current.dir_y;
    out->front_distance = t->front_distance;
    out->back_distance = t->back_distance;
    out->length = t->length;
    out->width = t->width;
}
