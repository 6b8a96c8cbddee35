// One tracker call and one pass: frame gaps, time step, processing order,
// the stages in order, the event countdown and the track output.

#include <cmath>
#include <cstring>

#include "tt_context.h"
#include "tt_stages.h"

namespace {

// Stable insertion sort, largest key first: equal keys keep slot order, so
// identical input gives identical order. At most 128 entries, no allocation.
void sortDescending(tt_order_entry_t* e, uint16_t n)
{
    for (uint16_t i = 1; i < n; ++i) {
        const tt_order_entry_t v = e[i];
        int j = int(i) - 1;
        while (j >= 0 && e[j].key < v.key) {
            e[j + 1] = e[j];
            --j;
        }
        e[j + 1] = v;
    }
}

} // namespace

void tt_buildProcessingOrder(tt_context_t* ctx)
{
    tt_order_entry_t groups[4][TT_MAX_TRACKS];
    uint16_t sizes[4] = {0, 0, 0, 0};
    ctx->order_count = 0;
    ctx->free_count = 0;
    const uint16_t n = ctx->max_tracks < TT_MAX_TRACKS ? ctx->max_tracks : uint16_t(TT_MAX_TRACKS);
    for (uint16_t s = 0; s < n; ++s) {
        const tt_track_t& t = ctx->tracks[s];
        int group;
        float key;
        if (t.state == TT_TRACK_FREE) {
            ctx->free_slots[ctx->free_count++] = s;
            continue;
        } else if (t.state == TT_TRACK_STARTED || t.state == TT_TRACK_SECOND) {
            group = 3;
            key = t.target.snr;
        } else if (t.stopped == 1 && t.current.speed == 0.0f) {
            group = 1;
            key = float(t.age);
        } else if (t.released == 1 && t.age >= 40) {
            group = 0;
            key = t.quality;
        } else if (t.released == 1) {
            group = 1;
            key = float(t.age);
        } else {
            group = 2;
            key = float(t.age);
        }
        groups[group][sizes[group]++] = {s, key};
    }
    for (int g = 0; g < 4; ++g) {
        sortDescending(groups[g], sizes[g]);
        std::memcpy(ctx->order + ctx->order_count, groups[g], sizeof(tt_order_entry_t) * sizes[g]);
        ctx->order_count = uint16_t(ctx->order_count + sizes[g]);
    }
}

void tt_countDownEvents(tt_context_t* ctx, tt_event_message_t* events)
{
    for (uint32_t i = 0; i < TT_MAX_EVENT_SLOTS; ++i) {
        tt_event_message_t& slot = ctx->event_slots[i];
        if (slot.valid != 1)
            continue;
        if (slot.delay != 0) {
            --slot.delay;
            continue;
        }
        if (slot.extend != 0)
            --slot.extend;
        else
            slot.valid = 0;
        events[i] = slot;
        events[i].valid = 1;
    }
}

void tt_collectOutputTracks(tt_context_t* ctx)
{
    ctx->output_count = 0;
    for (uint16_t s = 0; s < TT_MAX_TRACKS; ++s) {
        const tt_track_t& t = ctx->tracks[s];
        if (t.state != TT_TRACK_FREE && t.released == 1 && t.visible == 1)
            tt_fillOutputTrack(&t, &ctx->output_tracks[ctx->output_count++]);
    }
}

int tt_runPass(tt_context_t* ctx, tt_target_list_rv_t* targets, uint16_t count, float dt)
{
    if (!ctx || !targets)
        return TT_ERR_NULL;
    ctx->previous_time_s = ctx->time_s;
    ctx->previous_time_ms = ctx->time_ms;
    (ctx->clock ? ctx->clock : tt_systemClock)(ctx->clock_user, &ctx->time_s, &ctx->time_ms);
    if (count > ctx->max_targets)
        return TT_ERR_TOO_MANY_TARGETS;
    // A time step that is not positive would divide by zero in every rate;
    // the call chooses a usable one (tt_process), a direct caller is refused.
    if (!(dt > 0.0f) || !std::isfinite(dt))
        return TT_ERR_RANGE;

    ctx->target_count = 0;
    ctx->cluster_count = 0;
    ctx->static_cluster_count = 0;
    ctx->output_count = 0;
    ctx->removed_count = 0;

    ctx->cycle_time = dt;
    ctx->cycle_rate = 1.0f / dt;
    if (dt < 1.0f)
        ctx->smoothed_cycle_time = 0.95f * ctx->smoothed_cycle_time + 0.05f * dt;

    tt_setupPrediction(ctx, dt);
    tt_buildProcessingOrder(ctx);

    uint16_t prepared = count;
    const int prc = tt_prepareTargets(ctx, targets, &prepared);
    if (prc != TT_OK)
        return prc;

    for (uint16_t i = 0; i < ctx->order_count; ++i) {
        const uint16_t s = ctx->order[i].slot;
        tt_associateTrack(ctx, s);
        const int urc = tt_updateTrack(ctx, s);
        if (urc != TT_OK)
            return urc;
        tt_evaluateTrackZones(ctx, s);
        tt_classifyTrack(ctx, s);
    }

    tt_manageTracks(ctx);
    tt_writeEvents(ctx);
    tt_startStaticTracks(ctx);
    tt_startTracksFromTargets(ctx);
    tt_collectOutputTracks(ctx);
    return TT_OK;
}

int tt_process(tt_context_t* ctx, tt_target_list_advanced_t* frame, tt_track_list_t* tracks,
               tt_event_message_t* events)
{
    if (!ctx || !frame || !tracks || !events)
        return TT_ERR_NULL;
    // Refuse an impossible frame before anything changes.
    if (!ctx->simulation_mode && frame->target_count > ctx->max_targets)
        return TT_ERR_TOO_MANY_TARGETS;

    if (ctx->simulation_mode == 1) {
        tt_simulateScene(frame, ctx->simulation_counter);
        ctx->simulation_counter = ctx->simulation_counter >= TT_SIMULATION_LAST_STEP
                                      ? 0
                                      : uint16_t(ctx->simulation_counter + 1);
    }

    ctx->system_state = frame->system_state;
    tracks->system_state = frame->system_state;
    tracks->timestamp_ms = frame->timestamp_ms;
    tracks->frame_counter = frame->frame_counter;

    const uint16_t counter = uint16_t(frame->frame_counter);
    uint32_t passes = 1;
    float dt = ctx->cycle_time;
    const bool first = !ctx->have_previous_frame;
    const uint16_t gap = uint16_t(counter - ctx->previous_frame_counter);
    const int32_t elapsedMs = int32_t(frame->timestamp_ms - ctx->previous_timestamp_ms);
    ctx->previous_frame_counter = counter;
    ctx->have_previous_frame = 1;

    std::memset(events, 0, sizeof(tt_event_message_t) * TT_MAX_EVENT_SLOTS);

    if (!first) {
        if (gap == 0) {
            // The same frame again: nothing new to track.
            ctx->previous_timestamp_ms = frame->timestamp_ms;
            return TT_OK;
        }
        passes = gap > TT_MAX_GAP_PASSES ? 1u : gap;
        // Each pass predicts by its own share of the elapsed time. A stamp
        // that did not advance (or went back) carries no time step; the
        // smoothed cycle time stands in for it.
        if (elapsedMs > 0)
            dt = float(elapsedMs) * 0.001f / float(passes);
        else
            dt = ctx->smoothed_cycle_time;
    }
    // The first frame after init or a reset runs one pass with the cycle time
    // given to init: there is no earlier frame to measure a gap against.
    ctx->previous_timestamp_ms = frame->timestamp_ms;

    for (uint32_t p = 0; p < passes; ++p) {
        const bool targetPass = p + 1 == passes;
        const int rc = tt_runPass(ctx, frame->targets, targetPass ? frame->target_count : 0, dt);
        if (rc != TT_OK)
            return rc;
        tracks->track_count = ctx->output_count;
        std::memcpy(tracks->tracks, ctx->output_tracks, sizeof(tt_ext_track_list_t) * ctx->output_count);
        tt_countDownEvents(ctx, events);
    }
    return TT_OK;
}
