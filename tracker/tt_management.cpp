// Track management: the start snapshot and release thresholds of a new
// track, the release evaluation inside each update, the miss rules after an
// unassigned association, and the management pass over all tracks (wind
// filter, plausibility, quality, stop-and-go checks, duplicate suppression,
// release with a new object id).

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tt_geometry.h"
#include "tt_stages.h"

namespace {

constexpr float kTwoPi = 6.2831855f;

// Hits among the last `count` cycles, newest first: entry (age - i) mod 50.
int recentHits(const tt_track_t& t, int count)
{
    int h = 0;
    for (int i = 1; i <= count; ++i) {
        const int idx = ((int(t.age) - i) % int(TT_HIT_HISTORY) + int(TT_HIT_HISTORY)) % int(TT_HIT_HISTORY);
        h += t.hit_history[idx] == 1 ? 1 : 0;
    }
    return h;
}

bool assignedThisCycle(const tt_track_t& t)
{
    return t.target_index != -1;
}

// The prediction-count rule; true when the track is to be removed.
bool predictionCountRemoves(const tt_context_t* ctx, const tt_track_t& t)
{
    const tt_parameters_t& p = ctx->parameters;
    if (int(t.misses) >= int(p.prediction_count) && p.nm_initialization_active == 0)
        return true;
    return !(t.hits > t.misses);
}

} // namespace

int tt_releaseHits(const tt_track_t* t)
{
    const int n = t->age < TT_HIT_HISTORY ? int(t->age) : int(TT_HIT_HISTORY);
    int h = 0;
    for (int i = 0; i < n; ++i)
        h += t->hit_history[i] == 1 ? 1 : 0;
    return h;
}

void tt_setReleaseNM(tt_context_t* ctx, uint16_t slot)
{
    tt_track_t& t = ctx->tracks[slot];
    tt_releaseNM(&ctx->parameters, t.start.range, std::fabs(t.start.vrad), &t.release_n, &t.release_m);
}

void tt_setTerminationNM(tt_context_t* ctx, uint16_t slot)
{
    tt_track_t& t = ctx->tracks[slot];
    tt_terminationNM(&ctx->parameters, t.predicted.range, &t.term_n, &t.term_m);
}

void tt_fillStartSnapshot(tt_context_t* ctx, uint16_t slot)
{
    tt_track_t& t = ctx->tracks[slot];
    if (t.target_index < 0 || t.target_index >= int16_t(ctx->target_count))
        return;
    const tt_target_list_xy_t& g = ctx->targets[t.target_index];
    std::memset(&t.start, 0, sizeof(t.start));
    t.start.x = g.x;
    t.start.y = g.y;
    t.start.vx = g.vx;
    t.start.vy = g.vy;
    tt_setStartZone(&t.start, -1);
    t.start.dir_x = 0.0f;
    t.start.dir_y = 0.0f;
    t.start.range = g.range_corrected;
    t.start.azimuth = g.azimuth;
    t.start.vrad_track = g.radial_velocity_corrected;
    t.start.vrad = g.radial_velocity_corrected;
    t.start.vrad_rate = 0.0f;
    t.start.height = g.height;
    t.target = g;
    t.current = t.start;
    t.predicted = t.start;
}

void tt_evaluateRelease(tt_context_t* ctx, uint16_t slot)
{
    const tt_parameters_t& p = ctx->parameters;
    tt_track_t& t = ctx->tracks[slot];
    if (p.nm_initialization_active == 1) {
        if (t.state == TT_TRACK_RUNNING)
            t.terminable = 1;
    } else if (t.age == p.initialisation_count) {
        t.terminable = 1;
    }
    if (t.released == 1) {
        t.release_pending = 0;
        return;
    }
    if (t.state != TT_TRACK_RUNNING)
        return;
    if (p.nm_initialization_active == 1) {
        if (!assignedThisCycle(t))
            return;
        const int h = tt_releaseHits(&t);
        if (h >= int(t.release_n)) {
            t.release_pending = 1;
            t.nm_reached = 1;
            if (h == int(t.release_n))
                t.age_at_n = t.age;
        }
    } else if (t.age >= p.initialisation_count && assignedThisCycle(t)) {
        t.release_pending = 1;
    }
}

void tt_applyMissRules(tt_context_t* ctx, uint16_t slot)
{
    const tt_parameters_t& p = ctx->parameters;
    tt_track_t& t = ctx->tracks[slot];
    // A tentative track must be confirmed in every cycle until it becomes
    // terminable.
    if (t.terminable != 1) {
        tt_removeTrack(ctx, slot);
        return;
    }
    if (t.misses != 65535)
        ++t.misses;
    t.hit_history[(t.age - 1u) % TT_HIT_HISTORY] = 0;

    bool remove;
    if (t.released == 1 && p.nm_termination_active == 1) {
        tt_setTerminationNM(ctx, slot);
        const int d = int(t.age) - int(t.age_at_release);
        const int M = t.term_m;
        if (d >= M) {
            remove = recentHits(t, M) < int(t.term_n);
        } else {
            // The cycles before the release count as hits.
            remove = recentHits(t, d) + (M - d) < int(t.term_n);
        }
        if (!remove)
            remove = predictionCountRemoves(ctx, t);
    } else if (t.released != 1 && t.nm_reached == 0 && p.nm_initialization_active == 1) {
        if (int(t.age) - 1 > int(t.release_m)) {
            remove = true;   // the release window has run out
        } else {
            const int h = tt_releaseHits(&t);
            remove = h + (int(t.release_m) - int(t.age)) < int(t.release_n);
            if (!remove)
                remove = !(t.hits > t.misses);
        }
    } else {
        remove = predictionCountRemoves(ctx, t);
    }
    if (remove)
        tt_removeTrack(ctx, slot);
}

namespace {

// Result of one check of the management pass: 0 go on, else the handling of
// the track ends (1 release cancelled, 2 removed).
int windFilter(tt_context_t* ctx, uint16_t slot)
{
    const tt_parameters_t& p = ctx->parameters;
    tt_track_t& t = ctx->tracks[slot];
    if (p.wind_filter_active == 0 || t.release_pending != 1)
        return 0;
    const float d = tt_distance({t.start.x, t.start.y}, {t.predicted.x, t.predicted.y});
    if (!(d < p.wind_filter_distance))
        return 0;
    if (t.age > 200) {
        tt_removeTrack(ctx, slot);
        return 2;
    }
    t.release_pending = 0;
    return 1;
}

int plausibility(tt_context_t* ctx, uint16_t slot)
{
    const tt_parameters_t& p = ctx->parameters;
    tt_track_t& t = ctx->tracks[slot];
    if (t.release_pending != 1)
        return 0;
    if (ctx->highway_mode == 0) {
        if (t.current.accel > 10.0f || t.predicted.accel > 10.0f) {
            tt_removeTrack(ctx, slot);
            return 2;
        }
        if (std::fabs(t.current.vrad_track - t.current.vrad) > p.plausibilisation_radial_velocity_diff) {
            if (t.age > 40) {
                tt_removeTrack(ctx, slot);
                return 2;
            }
            t.release_pending = 0;
            return 1;
        }
    }
    const float dx = t.target.x - t.current.x;
    const float dy = t.target.y - t.current.y;
    if (dx * dx + dy * dy > 25.0f) {
        tt_removeTrack(ctx, slot);
        return 2;
    }
    return 0;
}

float heading(const tt_track_state_t& s)
{
    return std::atan2(s.dir_y, s.dir_x);
}

// Is q a duplicate of the released track p?
bool isDuplicate(const tt_context_t* ctx, const tt_track_t& P, const tt_track_t& Q)
{
    const tt_parameters_t& par = ctx->parameters;
    // A young track right on p is one; the distance is only needed then
    // (the pair test runs for every pair of tracks, most of them old).
    if (!(Q.hits > 14)) {
        const float d = tt_distance({P.current.x, P.current.y}, {Q.current.x, Q.current.y});
        if (!(d >= 1.0f))
            return true;
    }
    const tt_point_t f = tt_toTrackFrame({Q.predicted.x, Q.predicted.y}, {P.predicted.x, P.predicted.y},
                                         {P.predicted.dir_x, P.predicted.dir_y});
    if (!(f.y > -1.5f && f.y < 1.5f && f.x > P.front_distance - P.length && f.x < P.front_distance))
        return false;
    if (!(std::fabs(P.current.vrad - Q.current.vrad) < par.plausibilisation_velocity_max))
        return false;
    float dh = std::fabs(heading(P.current) - heading(Q.current));
    if (dh > kTwoPi)
        dh -= kTwoPi;
    return dh < par.plausibilisation_direction_max;
}

// The tracks of the processing order that can be a duplicate of a released
// track only near it: a track with more than 14 hits is one only when its
// predicted position lies in the other's box. Those are kept sorted by
// predicted y, so the test of a track looks at the few within reach of its
// box instead of every later track. Young tracks (tested on their current
// position too) and positions that are not numbers are always looked at.
// Positions and hits do not change during the management pass (its checks
// only remove tracks and hand over object ids), so the index built at its
// start holds for the whole pass.
struct DuplicateIndex {
    uint16_t byY[TT_MAX_TRACKS];       // order indexes, ascending predicted y
    float y[TT_MAX_TRACKS];            // their predicted y, in the same order
    uint16_t byYCount = 0;
    uint16_t always[TT_MAX_TRACKS];    // order indexes, ascending
    uint16_t alwaysCount = 0;

    void build(const tt_context_t* ctx)
    {
        byYCount = 0;
        alwaysCount = 0;
        for (uint16_t k = 0; k < ctx->order_count && k < TT_MAX_TRACKS; ++k) {
            const tt_track_t& Q = ctx->tracks[ctx->order[k].slot];
            if (!(Q.hits > 14) || !std::isfinite(Q.predicted.x) || !std::isfinite(Q.predicted.y))
                always[alwaysCount++] = k;
            else
                byY[byYCount++] = k;
        }
        const tt_context_t* c = ctx;
        std::sort(byY, byY + byYCount, [c](uint16_t a, uint16_t b) {
            const float ya = c->tracks[c->order[a].slot].predicted.y;
            const float yb = c->tracks[c->order[b].slot].predicted.y;
            return ya < yb || (ya == yb && a < b);
        });
        for (uint16_t i = 0; i < byYCount; ++i)
            y[i] = ctx->tracks[ctx->order[byY[i]].slot].predicted.y;
    }

    // Writes, ascending, the order indexes after `after` that may be
    // duplicates of P; false when P's box cannot be bounded (then every later
    // track is to be looked at).
    bool candidates(const tt_context_t* ctx, const tt_track_t& P, uint16_t after, uint16_t* out,
                    uint16_t* count) const
    {
        const double px = P.predicted.x, py = P.predicted.y;
        const double dx = P.predicted.dir_x, dy = P.predicted.dir_y;
        const double lengthSquared = dx * dx + dy * dy;
        const double along =
            std::fmax(std::fabs(double(P.front_distance - P.length)), std::fabs(double(P.front_distance)));
        if (!std::isfinite(px) || !std::isfinite(py) || !std::isfinite(along) || !(lengthSquared >= 1.0e-6)
            || !std::isfinite(lengthSquared))
            return false;
        // A point in the box is at most this far from P's position: the box
        // offsets are the distance times the direction's length, give or
        // take the rounding of the float arithmetic the test uses.
        const double reach = std::sqrt((along * along + 2.25) / lengthSquared) * 1.01 + 0.01;
        uint16_t n = 0;
        const float* lo = std::lower_bound(y, y + byYCount, float(py - reach));
        for (uint16_t i = uint16_t(lo - y); i < byYCount; ++i) {
            if (double(y[i]) > py + reach)
                break;
            const uint16_t k = byY[i];
            if (k <= after)
                continue;
            const tt_track_t& Q = ctx->tracks[ctx->order[k].slot];
            if (std::fabs(double(Q.predicted.x) - px) <= reach && std::fabs(double(Q.predicted.y) - py) <= reach)
                out[n++] = k;
        }
        for (uint16_t i = 0; i < alwaysCount; ++i)
            if (always[i] > after)
                out[n++] = always[i];
        std::sort(out, out + n);
        *count = n;
        return true;
    }
};

// Removes the duplicates of the track at `orderIndex` among the later tracks,
// looking only at `candidates` when given (ascending order indexes that hold
// every possible duplicate), else at every later track. Returns true when p
// itself was removed.
bool suppressDuplicates(tt_context_t* ctx, uint16_t orderIndex, const DuplicateIndex* index)
{
    const uint16_t ps = ctx->order[orderIndex].slot;
    tt_track_t& P = ctx->tracks[ps];
    if (P.released != 1)
        return false;
    uint16_t near[TT_MAX_TRACKS];
    uint16_t nearCount = 0;
    const bool indexed = index && index->candidates(ctx, P, orderIndex, near, &nearCount);
    const uint16_t maxHits = ctx->parameters.plausibilisation_max_assignments;
    const uint16_t later = uint16_t(ctx->order_count - std::min(ctx->order_count, uint16_t(orderIndex + 1)));
    const uint16_t steps = indexed ? nearCount : later;
    for (uint16_t i = 0; i < steps; ++i) {
        const uint16_t k = indexed ? near[i] : uint16_t(orderIndex + 1 + i);
        const uint16_t qs = ctx->order[k].slot;
        tt_track_t& Q = ctx->tracks[qs];
        if (Q.state == TT_TRACK_FREE || Q.stopped == 1 || !isDuplicate(ctx, P, Q))
            continue;
        if (Q.released != 1 || Q.visible != 1 || P.quality > Q.quality) {
            if (!(Q.hits > maxHits))
                tt_removeTrack(ctx, qs);
        } else if (!(P.hits > maxHits)) {
            tt_removeTrack(ctx, ps);
            return true;
        }
    }
    return false;
}

void manageTracks(tt_context_t* ctx, bool useIndex)
{
    if (!ctx)
        return;
    DuplicateIndex index;
    if (useIndex)
        index.build(ctx);
    for (uint16_t o = 0; o < ctx->order_count; ++o) {
        const uint16_t s = ctx->order[o].slot;
        tt_track_t& t = ctx->tracks[s];
        if (t.state == TT_TRACK_FREE)
            continue;
        if (windFilter(ctx, s) != 0 || plausibility(ctx, s) != 0)
            continue;
        if (t.release_pending == 1 && t.quality < 30.0f) {
            t.release_pending = 0;
            continue;
        }
        // Stop-and-go checks (exclusion of a stopped track, identity
        // hand-overs from and behind standing tracks) come here, in that
        // order; each lets the handling go on.
        tt_excludeStoppedTrack(ctx, s);
        tt_handOverFromStanding(ctx, s);
        tt_handOverBehindStanding(ctx, s);
        if (suppressDuplicates(ctx, o, useIndex ? &index : nullptr))
            continue;
        if (t.release_pending == 1) {
            t.visible = 1;
            t.released = 1;
            t.age_at_release = t.age;
            // Ids run from 1 to 99999. The start step winds the counter back
            // only when it starts a track from a target, so releases that
            // follow each other without one wrap here, as a start from a
            // static cluster does.
            ctx->object_id_counter = ctx->object_id_counter < 99999 ? ctx->object_id_counter + 1 : 1;
            t.object_id = uint32_t(ctx->object_id_counter);
        }
    }
}

} // namespace

void tt_manageTracks(tt_context_t* ctx)
{
    manageTracks(ctx, true);
}

void tt_manageTracksComparingAll(tt_context_t* ctx)
{
    manageTracks(ctx, false);
}
