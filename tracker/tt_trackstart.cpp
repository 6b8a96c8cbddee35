// Track start at the end of a pass: a cluster of static targets standing in
// a presence zone becomes a released, standing track at once; every other
// free, clustered moving target starts a tentative track in a free slot.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tt_geometry.h"
#include "tt_stages.h"

namespace {

// Shared by both kinds of start, and called before their own values are written: it clears the hit
// history, so a first hit has to be entered afterwards. It also sets the zone indices, which
// tt_resetTrackSlot() leaves alone, to -1.
void startCommon(tt_track_t& t)
{
    std::memset(t.hit_history, 0, sizeof(t.hit_history));
    t.motion_zone = t.presence_zone = t.sidewalk_zone = t.loop_zone = -1;
    t.loop_zone_samples = 0;
    t.direction = 0;
    t.sidewalk_frames = 0;
    t.restart_age = 65535;
    t.cost = 0.0f;
    t.rule_class_active = 1;
    t.mz_pending = 0;
    t.lz_pending = 0;
}

int firstFreeSlot(const tt_context_t* ctx)
{
    // Starting a track does not take its slot off the free list, so entries whose slot is already
    // in use are passed over.
    for (uint16_t k = 0; k < ctx->free_count; ++k)
        if (ctx->tracks[ctx->free_slots[k]].state == TT_TRACK_FREE)
            return ctx->free_slots[k];
    return -1;
}

} // namespace

int tt_startTrackFromCluster(tt_context_t* ctx, uint16_t r, float x, float y)
{
    const int s = firstFreeSlot(ctx);
    // A full tracker is not an error; the cluster just gets no track in this pass.
    if (s < 0)
        return TT_OK;
    const tt_parameters_t& p = ctx->parameters;
    tt_track_t& t = ctx->tracks[s];
    const tt_target_list_xy_t& g = ctx->targets[r];
    t.target_index = int16_t(r);
    // Needed before the filters are initialised, because the elevation and height filters start
    // from the values in t.target.
    t.target = g;

    tt_track_state_t& st = t.start;
    std::memset(&st, 0, sizeof(st));
    st.x = x;
    st.y = y;
    tt_setStartZone(&st, -1);
    st.range = std::sqrt(x * x + y * y);
    st.azimuth = g.azimuth;
    st.elevation = g.elevation;
    st.height = g.height;
    t.current = t.predicted = t.previous = st;

    // The first call sets up the filters from the snapshot and the second then puts the states at
    // the cluster centre with zero velocity. Both run before the state and counters change, so on
    // a failure the slot stays free and no number or id is used up.
    if (tt_initFiltersFromStart(ctx, uint16_t(s)) != TT_OK
        || tt_resetTrackFiltersAt(ctx, uint16_t(s), x, y, 0.0f, 0.0f) != TT_OK)
        return TT_ERR_FILTER;

    ctx->track_counter += 1;
    t.track_number = ctx->track_counter;
    // Ids run from 1 to 99999 and then start at 1 again. This passes over 0, the value a tentative
    // track carries.
    ctx->object_id_counter = ctx->object_id_counter < 99999 ? ctx->object_id_counter + 1 : 1;
    t.object_id = uint32_t(ctx->object_id_counter);
    t.slot = s;

    startCommon(t);
    t.state = TT_TRACK_RUNNING;
    t.class_code = t.coarse_class = TT_CLASS_CAR;
    // Setting all of these at once skips the tentative phase, so the track counts as released and
    // stopped from its first pass.
    t.nm_reached = t.visible = t.released = t.release_pending = t.terminable = t.stopped = 1;
    t.age_at_release = t.age_at_n = 0;
    t.age = t.released_age = t.hits = 1;
    t.misses = 0;
    t.quality = 50.0f;
    t.length = 4.0f;
    t.width = 2.5f;
    t.front_distance = 2.0f;
    t.back_distance = 2.0f;
    t.static_countdown = p.stop_and_go_max_static_frames;
    t.term_n = t.term_m = t.release_n = t.release_m = 0;

    // A standing car usually waits in the lane of the moving traffic nearby.
    int best = -1;
    // Looks for the nearest released and visible track closer than 15. The new track already meets
    // those conditions at distance 0, hence the test against its own slot.
    float bestDistance = 15.0f;
    for (uint16_t k = 0; k < TT_MAX_TRACKS; ++k) {
        const tt_track_t& o = ctx->tracks[k];
        if (k == s || o.state == TT_TRACK_FREE || o.released != 1 || o.visible != 1)
            continue;
        const float d = tt_distance({o.current.x, o.current.y}, {x, y});
        if (d < bestDistance) {
            bestDistance = d;
            best = k;
        }
    }
    if (best >= 0) {
        const float dx = ctx->tracks[best].current.dir_x;
        const float dy = ctx->tracks[best].current.dir_y;
        // The four snapshots are separate copies by now, so each needs the direction. Without a
        // neighbour it stays (0, 0) from the memset.
        for (tt_track_state_t* snap : {&t.start, &t.current, &t.predicted, &t.previous}) {
            snap->dir_x = dx;
            snap->dir_y = dy;
        }
    }

    tt_initClassification(ctx, uint16_t(s));
    tt_searchZoneMembership(ctx, uint16_t(s), 0);
    tt_searchZoneMembership(ctx, uint16_t(s), 1);
    return TT_OK;
}

void tt_startStaticTracks(tt_context_t* ctx)
{
    tt_clusterStaticTargets(ctx);
    if (ctx->static_cluster_count == 0)
        return;

    tt_sorted_target_t pairs[TT_MAX_TARGETS];
    uint16_t n = 0;
    for (uint16_t i = 0; i < ctx->target_count; ++i) {
        const tt_target_list_xy_t& g = ctx->targets[i];
        // Static here means a corrected radial velocity of exactly 0; a negative cluster id leaves
        // the target out.
        if (g.radial_velocity_corrected == 0.0f && g.cluster_id >= 0)
            pairs[n++] = {i, g.cluster_id};
    }
    // Brings equal cluster ids together so each cluster is one run. With ids 0, 2, 0, 2 for
    // targets 0 to 3 the order becomes 1, 3, 0, 2, and the stable sort keeps the target order
    // inside a run.
    std::stable_sort(pairs, pairs + n,
                     [](const tt_sorted_target_t& a, const tt_sorted_target_t& b) { return a.cluster_id > b.cluster_id; });

    uint16_t runs = 0;
    uint16_t begin = 0;
    while (begin < n && runs < ctx->static_cluster_count) {
        uint16_t end = begin;
        while (end < n && pairs[end].cluster_id == pairs[begin].cluster_id)
            ++end;
        ++runs;
        const uint16_t first = begin;
        // Moves on before the checks below, as their `continue` would otherwise visit the same run
        // forever.
        begin = end;

        bool inTrackBox = false;
        double mx = 0.0, my = 0.0;
        for (uint16_t k = first; k < end; ++k) {
            const tt_target_list_xy_t& g = ctx->targets[pairs[k].target];
            // One member predicted to belong to a track is enough to drop the whole cluster.
            inTrackBox = inTrackBox || g.predicted_track_index != -1;
            mx += g.x;
            my += g.y;
        }
        if (inTrackBox)
            continue;
        const float cx = float(mx / (end - first));
        const float cy = float(my / (end - first));
        uint16_t rep = pairs[first].target;
        float repDistance = INFINITY;
        for (uint16_t k = first; k < end; ++k) {
            tt_target_list_xy_t& g = ctx->targets[pairs[k].target];
            g.cluster_centre_distance = tt_distance({g.x, g.y}, {cx, cy});
            // The member nearest the mean position stands for the cluster in the zone test and
            // gives the track its angles and height. On a tie the first one stays.
            if (g.cluster_centre_distance < repDistance) {
                repDistance = g.cluster_centre_distance;
                rep = pairs[k].target;
            }
        }
        const tt_target_list_xy_t& r = ctx->targets[rep];
        // The range test must precede the array access, because event_zone is negative for a
        // target in no zone.
        if (r.event_zone < 0 || r.event_zone >= int16_t(TT_MAX_EVENT_ZONES)
            || ctx->event_zones[r.event_zone].zone_type != TT_ZONE_PRESENCE || r.in_ignore_zone != 0)
            continue;
        bool occupied = false;
        for (uint16_t o = 0; o < ctx->order_count && !occupied; ++o) {
            const tt_track_t& t = ctx->tracks[ctx->order[o].slot];
            // Several cars may queue in one presence zone, so a track there blocks the start only
            // when nearer than 2: a cluster 1.5 away is taken as the same car, one 3 away gets its
            // own track.
            occupied = t.state != TT_TRACK_FREE && t.presence_zone == r.event_zone
                       && tt_distance({t.current.x, t.current.y}, {cx, cy}) < 2.0f;
        }
        if (occupied)
            continue;
        // A filter failure leaves this cluster unstarted; the others go on.
        tt_startTrackFromCluster(ctx, rep, cx, cy);
    }
}

void tt_startTrackFromTarget(tt_context_t* ctx, uint16_t s, uint16_t* next)
{
    // The cursor belongs to the caller and moves forward only, so filling many slots scans the
    // target list once. It stays on the target just used, which the next call skips because its
    // state is no longer free.
    uint16_t p = *next;
    while (p < ctx->target_count && !(ctx->targets[p].cluster_id != -2 && ctx->targets[p].state == TT_TARGET_FREE))
        ++p;
    *next = p;
    if (p >= ctx->target_count)
        return;

    const tt_parameters_t& par = ctx->parameters;
    tt_track_t& t = ctx->tracks[s];
    if (ctx->object_id_counter > 99998)
        ctx->object_id_counter = 0;
    ctx->track_counter += 1;
    t.track_number = ctx->track_counter;
    t.slot = s;
    // A tentative track has no public id yet and takes none from the counter.
    t.object_id = 0;

    startCommon(t);
    t.state = TT_TRACK_STARTED;
    t.age = t.released_age = t.hits = 1;
    t.misses = 0;
    t.target_index = int16_t(p);
    t.static_countdown = par.stop_and_go_max_static_frames;
    t.class_code = t.coarse_class = TT_CLASS_OTHER;
    tt_setStartZone(&t.start, -1);
    t.nm_reached = t.visible = t.released = t.release_pending = t.terminable = t.stopped = 0;
    tt_initClassification(ctx, s);
    // Has to follow startCommon(), which zeroes the history.
    t.hit_history[0] = 1;

    tt_target_list_xy_t& g = ctx->targets[p];
    g.track_index = s;
    g.track_id = uint32_t(t.track_number);
    tt_fillStartSnapshot(ctx, s);
    tt_setReleaseNM(ctx, s);
    g.state = TT_TARGET_USED;
    g.state_set_by = TT_SET_BY_TRACK_START;
}

void tt_startTracksFromTargets(tt_context_t* ctx)
{
    uint16_t p = 0;
    for (uint16_t k = 0; k < ctx->free_count; ++k) {
        const uint16_t s = ctx->free_slots[k];
        if (ctx->tracks[s].state != TT_TRACK_FREE)
            continue;
        tt_startTrackFromTarget(ctx, s, &p);
        // Reached when no usable target was left, in which case the slot was not touched.
        if (p >= ctx->target_count)
            return;
    }
}
