// Association of the pass's targets to one track: gates, the cheapest
// admissible target (moving ones first), the hand-over of a reserved target
// to the track whose cluster it shares, the reservation of the rest of the
// chosen target's cluster, taking over the measurement with its second
// velocity hypothesis, and the hit and miss book-keeping.

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "tt_geometry.h"
#include "tt_stages.h"

namespace {

// FLT_MAX in alternative_velocity marks a target without a second velocity hypothesis. Test this
// before reading any of the alternative fields.
bool hasAlternative(const tt_target_list_xy_t& t)
{
    return t.alternative_velocity != FLT_MAX;
}

// Falls linearly from 1 at an SNR of 40 to 0 at 80, with no jump at either end; an SNR of 60 costs
// 2 - 1.5 = 0.5.
float signalTerm(float snr)
{
    if (snr > 80.0f)
        return 0.0f;
    if (snr < 40.0f)
        return 1.0f;
    return 2.0f - 0.025f * snr;
}

// Rises linearly from 0 at a distance of 0.5 to 1 at 2.5; a distance of 1.5 costs 0.75 - 0.25 =
// 0.5.
float spreadTerm(float d)
{
    if (d > 2.5f)
        return 1.0f;
    if (d < 0.5f)
        return 0.0f;
    return 0.5f * d - 0.25f;
}

// The chosen target, or -1; *costOut its cost.
int chooseTarget(tt_context_t* ctx, tt_track_t& t, float* costOut)
{
    const float gd = t.gate_distance;
    const float gv = t.gate_velocity;
    const tt_point_t pos = {t.predicted.x, t.predicted.y};
    const tt_point_t dir = {t.predicted.dir_x, t.predicted.dir_y};
    const float u = t.predicted.vrad;
    int chosen = -1;
    float best = FLT_MAX;
    bool movingTaken = false;
    // Only targets within the distance gate in x and in y can pass it; they
    // are visited in index order as the choice rules need. The margin covers
    // the rounding of the distance test below.
    uint16_t near[TT_MAX_TARGETS];
    // A negative gate makes the quotient below zero or negative, so it admits every distance. The
    // search radius must then be infinite, or far targets would be lost before the test.
    const uint16_t count = gd >= 0.0f ? tt_targetsNear(ctx, pos.x, pos.y, gd * 1.001f + 1e-3f, near)
                                      : tt_targetsNear(ctx, pos.x, pos.y, INFINITY, near);
    for (uint16_t k = 0; k < count; ++k) {
        const uint16_t i = near[k];
        const tt_target_list_xy_t& c = ctx->targets[i];
        if (c.state == TT_TARGET_USED)
            continue;
        // Targets set aside or reserved in this pass are open to released tracks only.
        if ((c.state == TT_TARGET_SET_ASIDE || c.state == TT_TARGET_RESERVED) && t.released != 1)
            continue;
        // While restart_age is at most 30, a target is refused if both zones of the track are
        // known and both differ from the target's. One match is enough: track zones 3 and 5 accept
        // a target with zones 3 and 7.
        if (t.restart_age <= 30 && t.presence_zone >= 0 && t.presence_zone != c.event_zone && t.loop_zone >= 0
            && t.loop_zone != c.event_zone_second)
            continue;
        const bool moving = c.radial_velocity_corrected != 0.0f;
        if ((t.coarse_class == TT_CLASS_OTHER || t.coarse_class == TT_CLASS_PEDESTRIAN) && !moving)
            continue;
        // A gate of 0 admits nothing: the quotient is then infinite or not a
        // number, and both fail the test.
        const float dn = tt_distance({c.x, c.y}, pos) / gd;
        if (!(dn <= 1.0f))
            continue;
        // The nearer of the two hypotheses counts. With a predicted velocity of 10, a primary of
        // -12 and an alternative of 11, w is 1 and not 22.
        float w = std::fabs(c.radial_velocity_corrected - u);
        if (hasAlternative(c)) {
            const float wa = std::fabs(c.alternative_velocity - u);
            if (wa < w)
                w = wa;
        }
        const float vn = w / gv;
        if (!(vn <= 1.0f))
            continue;
        // Shortly after a restart, a target behind the predicted position is refused, so the track
        // is not pulled backwards.
        if (t.restart_age <= 5 && tt_toTrackFrame({c.x, c.y}, pos, dir).x < 0.0f)
            continue;
        const float zone = (t.loop_zone < 0 || t.loop_zone != c.event_zone_second) ? 0.5f : 0.0f;
        // Lower is better. An SNR of 60, a cluster centre distance of 1.5, a matching loop zone,
        // half the distance gate and a fifth of the velocity gate give 0.5 + 0.5 + 0 + 0.5 + 0.2 =
        // 1.7.
        const float cost = signalTerm(c.snr) + spreadTerm(c.cluster_centre_distance) + zone + dn + vn;
        if (moving) {
            // The first moving target replaces a static choice even when it costs more: a moving
            // target at 3.0 beats a static one at 0.4. After that only a cheaper moving target
            // wins, and on equal cost the lower index stays.
            if (!movingTaken || cost < best) {
                movingTaken = true;
                best = cost;
                chosen = i;
            }
        } else if (!movingTaken && cost < best) {
            best = cost;
            chosen = i;
        }
    }
    *costOut = best;
    return chosen;
}

// Range of sorted_targets holding cluster `id` (sorted largest id first).
void clusterRun(const tt_context_t* ctx, int16_t id, uint16_t* first, uint16_t* last)
{
    // Both searches rely on the descending order, hence the reversed comparisons. For ids 7, 5, 5,
    // 2 and id 5 the range is [1, 3); an absent id 4 gives the empty range [3, 3), so callers'
    // loops simply do not run.
    const tt_sorted_target_t* b = ctx->sorted_targets;
    const tt_sorted_target_t* e = b + ctx->sorted_count;
    const tt_sorted_target_t* lo =
        std::lower_bound(b, e, id, [](const tt_sorted_target_t& s, int16_t v) { return s.cluster_id > v; });
    const tt_sorted_target_t* hi =
        std::upper_bound(lo, e, id, [](int16_t v, const tt_sorted_target_t& s) { return v > s.cluster_id; });
    *first = uint16_t(lo - b);
    *last = uint16_t(hi - b);
}

// A reserved target that lies in the lane of a track already holding a
// member of its cluster goes to that track.
bool handedOver(tt_context_t* ctx, const tt_track_t& t, uint16_t chosen)
{
    tt_target_list_xy_t& c = ctx->targets[chosen];
    // chooseTarget offers reserved targets to released tracks only, so for other tracks this test
    // ends the hand-over at once. A noise target has no cluster to share.
    if (c.state != TT_TARGET_RESERVED || c.cluster_id < 0)
        return false;
    uint16_t first, last;
    clusterRun(ctx, c.cluster_id, &first, &last);
    for (uint16_t k = first; k < last; ++k) {
        const tt_target_list_xy_t& m = ctx->targets[ctx->sorted_targets[k].target];
        if (ctx->sorted_targets[k].target == chosen || m.track_index == -1)
            continue;
        if (m.track_index < 0 || m.track_index >= int32_t(TT_MAX_TRACKS))
            continue;
        const tt_track_t& o = ctx->tracks[m.track_index];
        // The other track must match the target in at least one of the two zones.
        if (!(o.presence_zone == c.event_zone || o.loop_zone == c.event_zone_second))
            continue;
        const tt_point_t f = tt_toTrackFrame({c.x, c.y}, {o.predicted.x, o.predicted.y},
                                             {o.predicted.dir_x, o.predicted.dir_y});
        if (f.y <= 2.0f && std::fabs(o.predicted.vrad - t.predicted.vrad) <= 1.5f) {
            // Marking the target used hides it from the tracks associated later, because
            // chooseTarget skips that state. The caller then leaves t without a target; it does
            // not try the next cheapest one.
            c.state = TT_TARGET_USED;
            c.state_set_by = TT_SET_BY_ASSOCIATION;
            return true;
        }
    }
    return false;
}

// Marks the rest of the chosen target's cluster so that tracks not yet released leave it alone. A
// noise target has no cluster, so nothing is reserved for it.
void reserveCluster(tt_context_t* ctx, const tt_track_t& t, uint16_t chosen)
{
    const int16_t id = ctx->targets[chosen].cluster_id;
    if (id < 0 || ctx->sorted_count == 0)
        return;
    uint16_t first, last;
    clusterRun(ctx, id, &first, &last);
    float bestDiff = FLT_MAX;
    const float reference = t.current.elevation;
    for (uint16_t k = first; k < last; ++k) {
        tt_target_list_xy_t& m = ctx->targets[ctx->sorted_targets[k].target];
        // Elevations beyond 15 either way are not carried over, which also rejects the huge
        // negative number that stands for a missing elevation.
        if (std::fabs(m.elevation) <= 15.0f) {
            if (t.age == 1) {
                m.track_elevation = m.elevation;
                m.track_height = m.height;
            } else {
                const float diff = std::fabs(reference - m.elevation);
                if (diff <= bestDiff) {
                    bestDiff = diff;
                    m.track_elevation = m.elevation;
                    m.track_height = m.height;
                }
            }
        }
        // Members already used keep that state. This includes the chosen target, which the caller
        // has to mark as used before this call.
        if (m.state != TT_TARGET_USED)
            m.state = TT_TARGET_RESERVED;
    }
}

// Copies the chosen target into the track and settles which velocity hypothesis the track works
// with. The corrections go to the copy in t.target; the context's target list keeps both
// hypotheses.
void takeOverMeasurement(tt_context_t* ctx, tt_track_t& t)
{
    // A copy is needed, since the next assignment to t.target overwrites the start target, whose
    // position and second hypothesis are read below.
    const tt_target_list_xy_t startTarget = t.target;
    const tt_target_list_xy_t& n = ctx->targets[t.target_index];
    t.target = n;
    if (t.state == TT_TRACK_STARTED) {
        if (!hasAlternative(startTarget))
            return;
        // u points from the new position back to the start, and l is where it should point if the
        // primary velocity is right. With a start at (0, 50), a velocity of +10 and a new target
        // at (0, 52), both are (0, -1) and the primary stands. A new target at (0, 48) turns u to
        // (0, 1), the product is -1 and the alternative is taken.
        const tt_point_t u = tt_normalise(startTarget.x - n.x, startTarget.y - n.y);
        const tt_point_t away = tt_normalise(startTarget.x, startTarget.y);
        const tt_point_t l = startTarget.radial_velocity_corrected > 0.0f ? tt_point_t{-away.x, -away.y} : away;
        if (tt_dot(u, l) < 0.0f) {
            // The travel contradicts the primary radial velocity: the start
            // target was folded, so its second hypothesis holds.
            const float v = startTarget.alternative_velocity;
            // Start and current state are corrected along with the measurement, so that all three
            // agree on the same hypothesis.
            t.start.vrad = t.current.vrad = v;
            t.target.radial_velocity = t.target.radial_velocity_corrected = v;
            t.start.vx = t.current.vx = t.target.vx = startTarget.alternative_vx;
            t.start.vy = t.current.vy = t.target.vy = startTarget.alternative_vy;
        }
        return;
    }
    // Later on the prediction decides. With 12 predicted, -13 primary and 11 alternative, the
    // differences are 25 and 1, so the alternative is used; on a tie the primary stays.
    if (hasAlternative(n)
        && std::fabs(n.alternative_velocity - t.predicted.vrad) < std::fabs(n.radial_velocity_corrected - t.predicted.vrad)) {
        t.target.radial_velocity = t.target.radial_velocity_corrected = n.alternative_velocity;
        t.target.vx = n.alternative_vx;
        t.target.vy = n.alternative_vy;
    }
}

} // namespace

// Runs one association pass for a track. Tracks handled earlier change the target states that
// later ones see, so the result depends on the order in which slots are processed.
void tt_associateTrack(tt_context_t* ctx, uint16_t slot)
{
    if (!ctx || slot >= TT_MAX_TRACKS)
        return;
    tt_track_t& t = ctx->tracks[slot];
    if (t.state == TT_TRACK_FREE)
        return;
    const tt_parameters_t& p = ctx->parameters;

    t.gate_distance = tt_rangeValue(p.gate_distance_min, p.gate_distance_max, p.gate_distance_min_dist,
                                    p.gate_distance_max_dist, t.predicted.range);
    t.gate_velocity = tt_rangeValue(p.gate_velocity_min, p.gate_velocity_max, p.gate_velocity_min_dist,
                                    p.gate_velocity_max_dist, t.predicted.range);
    // A stopped or recently restarted track gets a fixed distance gate in place of the one derived
    // from range; the velocity gate is kept.
    if (t.stopped == 1 || t.restart_age <= 60)
        t.gate_distance = 2.0f;

    // Cleared first, so that a pass without a choice or with a hand-over counts as a miss instead
    // of reusing the last index.
    t.target_index = -1;
    if (ctx->target_count != 0) {
        float cost = FLT_MAX;
        const int chosen = chooseTarget(ctx, t, &cost);
        if (chosen >= 0 && !handedOver(ctx, t, uint16_t(chosen))) {
            tt_target_list_xy_t& c = ctx->targets[chosen];
            t.target_index = int16_t(chosen);
            c.track_index = t.slot;
            c.track_id = uint32_t(t.track_number);
            c.state = TT_TARGET_USED;
            t.cost = cost;
            reserveCluster(ctx, t, uint16_t(chosen));
        }
    }
    if (t.target_index != -1)
        takeOverMeasurement(ctx, t);

    // Book-keeping.
    if (t.age != 65535)
        ++t.age;
    // Like the other counters here, it stops at 65535 instead of wrapping to 0, which would make
    // an old track look new.
    if (t.released == 1 && t.released_age != 65535)
        ++t.released_age;
    // The age was raised just above and is at least 1, so the subtraction cannot underflow; age 1
    // writes slot 0. Once the age is saturated, the slot no longer moves.
    const uint16_t h = uint16_t((t.age - 1u) % TT_HIT_HISTORY);
    if (t.target_index != -1) {
        t.hit_history[h] = 1;
        if (t.hits != 65535)
            ++t.hits;
        // The subtraction is clamped at 0 because the counter is unsigned: with a decrement of 2,
        // 5 misses become 3 and 1 miss becomes 0.
        t.misses = t.misses > p.prediction_count_decrement ? uint16_t(t.misses - p.prediction_count_decrement) : 0;
        // A static hit counts as a hit but leaves the stop state, the countdown and restart_age
        // untouched.
        if (t.target.radial_velocity != 0.0f) {
            // Must come before stopped is cleared below. The first moving hit after a stop sets
            // restart_age to 0, and the increment that follows makes it 1.
            if (t.stopped == 1)
                t.restart_age = 0;
            t.static_countdown = p.stop_and_go_max_static_frames;
            t.stopped = 0;
            if (t.restart_age != 65535)
                ++t.restart_age;
        }
    } else if (t.stopped != 1) {
        // A stopped track is expected to give no moving target, so its misses are not held against
        // it here.
        tt_applyMissRules(ctx, slot);
    }
}
