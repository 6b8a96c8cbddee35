// Stop-and-go: the step at the start of a track's update and the three
// checks of the management pass.

#include "tt_stopandgo.h"

#include <cmath>

#include "tt_geometry.h"
#include "tt_stages.h"

namespace {

// Turns a slow or braking released track into a standing one when its zone type fits, and ends
// standing tracks. The step stops the track by zeroing its velocity, setting stopped and loading
// static_countdown; later steps without a moving target use up that countdown. The three checks
// compare one slot with the other tracks and read the stopped flags that the step left behind.
// Both hand-overs pass the standing track's object_id to the moving track and then remove the
// standing one, so the identity goes on in another slot.
constexpr uint16_t kRecentreAfter = 20;         // standing cycles
constexpr float kMaxHalfLength = 2.0f;          // m
constexpr float kPedestrianRateLimit = 0.35f;
constexpr float kHandOverMaxSpeed = 7.5f;       // m/s
constexpr float kHandOverMaxAngle = 1.3f;       // rad
constexpr float kHandOverMaxDistance = 20.0f;   // m
constexpr float kBehindStartDistance = 12.5f;   // m
constexpr float kBehindMinAngle = 2.0f;         // rad
constexpr float kBehindMaxDistance = 50.0f;     // m
constexpr float kHalfPi = 1.5707964f;

tt_point_t position(const tt_track_t& t)
{
    return {t.current.x, t.current.y};
}

tt_point_t direction(const tt_track_t& t)
{
    return {t.current.dir_x, t.current.dir_y};
}

// An index of -1 or beyond the table gives null, so callers can pass a track's zone index
// unchecked.
const tt_event_zone_t* zoneAt(const tt_context_t* ctx, int16_t index)
{
    return index >= 0 && index < int16_t(TT_MAX_EVENT_ZONES) ? &ctx->event_zones[index] : nullptr;
}

bool zoneOfType(const tt_context_t* ctx, int16_t index, int32_t type)
{
    const tt_event_zone_t* z = zoneAt(ctx, index);
    return z && z->zone_type == type;
}

bool shouldStop(const tt_context_t* ctx, const tt_track_t& t)
{
    const tt_parameters_t& p = ctx->parameters;
    // The hit count must exceed the parameter; an equal count is not enough.
    if (t.released != 1 || !(t.hits > p.stop_and_go_min_age_counter))
        return false;
    const float v = t.current.vrad;
    const float a = t.current.vrad_rate;
    const float s = p.stop_and_go_min_activation_speed;
    if (t.coarse_class == TT_CLASS_PEDESTRIAN)
        return std::fabs(v) < s && a < kPedestrianRateLimit;
    if (t.coarse_class == TT_CLASS_CAR)
        return (std::fabs(v) < 3.0f * s && ((a > 0.0f && v <= 0.0f) || (a < 0.0f && v >= 0.0f)))
               || (std::fabs(v) < 2.0f * s
                   && ((a > -kPedestrianRateLimit && v <= 0.0f) || (a < kPedestrianRateLimit && v >= 0.0f)));
    return false;
}

// The zone rule; true when the track must go.
bool zoneRule(tt_context_t* ctx, tt_track_t& t)
{
    bool countDown = false;
    // A standing track goes at once when it has neither a presence nor a loop zone. The presence
    // zone takes precedence: if it is set but has another type, the loop zone is not tried.
    if (t.stopped == 1) {
        if (t.presence_zone >= 0)
            countDown = zoneOfType(ctx, t.presence_zone, TT_ZONE_PRESENCE);
        else if (t.loop_zone >= 0)
            countDown = zoneOfType(ctx, t.loop_zone, TT_ZONE_LOOP);
        else
            return true;
    } else {
        const bool inZone = t.presence_zone >= 0 ? zoneOfType(ctx, t.presence_zone, TT_ZONE_PRESENCE)
                                                 : zoneOfType(ctx, t.loop_zone, TT_ZONE_LOOP);
        if (inZone && shouldStop(ctx, t)) {
            t.current.vx = 0.0f;
            t.current.vy = 0.0f;
            t.stopped = 1;
            t.static_countdown = ctx->parameters.stop_and_go_max_static_frames;
            t.misses = uint16_t(ctx->parameters.prediction_count);
        }
        return false;
    }
    // A zone index of the wrong type holds the track without using up its countdown.
    if (!countDown)
        return false;
    // Tested before the decrement: a countdown of 2 survives two counted steps and the track is
    // removed on the third.
    if (t.static_countdown == 0)
        return true;
    --t.static_countdown;
    return false;
}

// Moves the reference point from the front of the object (where the moving
// track measured it) to its middle, at most 2 m behind the front.
void recentre(tt_context_t* ctx, uint16_t slot)
{
    tt_track_t& t = ctx->tracks[slot];
    // The front edge stays where it is while the reference point moves. For length 4.5 and front
    // distance 0, half is 2.0, the point moves 2 m back, and the new distances are 2.0 and -2.5,
    // which still span 4.5.
    const float half = std::fmin(t.length * 0.5f, kMaxHalfLength);
    const float shift = t.front_distance - half;
    t.current.x += t.current.dir_x * shift;
    t.current.y += t.current.dir_y * shift;
    t.front_distance = half;
    t.back_distance = -(t.length - half);
    tt_class_statistics_t& s = t.classification.statistics;
    // The rings are overwritten together with their means, so that distances taken from the old
    // reference point do not remain in the averages.
    for (float& v : s.front_mean.ring)
        v = t.front_distance;
    s.front_mean.mean = t.front_distance;
    for (float& v : s.back_mean.ring)
        v = t.back_distance;
    s.back_mean.mean = t.back_distance;
    // Must follow the shift, because the filters restart from the moved position.
    tt_resetTrackFiltersAt(ctx, slot, t.current.x, t.current.y, 0.0f, 0.0f);
}

// Does the movement of `o` this pass cross the square of half-width w
// around p?
bool pathCrossesSquare(const tt_track_t& o, tt_point_t p, float w)
{
    const tt_point_t a = position(o);
    const tt_point_t b = {o.predicted.x, o.predicted.y};
    const tt_point_t c[4] = {{p.x - w, p.y - w}, {p.x + w, p.y - w}, {p.x + w, p.y + w}, {p.x - w, p.y + w}};
    // The modulo closes the square from the last corner to the first. A path wholly inside cuts no
    // side and gives false; the caller's distance test can still catch it.
    for (int i = 0; i < 4; ++i)
        if (tt_segmentsIntersect(a, b, c[i], c[(i + 1) % 4]))
            return true;
    return false;
}

} // namespace

// Solves p0 + t*r = q0 + u*s with cross products. For (0,0)-(4,0) and (1,-1)-(1,1), denom is 8, t
// is 0.25 and u is 0.5, so they cross. Touching end points count; overlapping segments on one line
// do not.
bool tt_segmentsIntersect(tt_point_t p0, tt_point_t p1, tt_point_t q0, tt_point_t q1)
{
    const float rx = p1.x - p0.x, ry = p1.y - p0.y;
    const float sx = q1.x - q0.x, sy = q1.y - q0.y;
    const float denom = rx * sy - ry * sx;
    if (denom == 0.0f)
        return false;
    const float qpx = q0.x - p0.x, qpy = q0.y - p0.y;
    const float t = (qpx * sy - qpy * sx) / denom;
    const float u = (qpx * ry - qpy * rx) / denom;
    return t >= 0.0f && t <= 1.0f && u >= 0.0f && u <= 1.0f;
}

void tt_stopAndGoStep(tt_context_t* ctx, uint16_t slot)
{
    if (!ctx || slot >= TT_MAX_TRACKS)
        return;
    tt_track_t& t = ctx->tracks[slot];
    if (t.state == TT_TRACK_FREE)
        return;
    // A target with non-zero radial velocity skips the zone rule, so the countdown does not run in
    // that pass.
    if (t.target_index >= 0 && t.target_index < int16_t(TT_MAX_TARGETS)
        && ctx->targets[t.target_index].radial_velocity != 0.0f) {
        // Moving again: the restart begins from where it stood, at rest.
        if (t.restart_age == 1)
            tt_resetTrackFiltersAt(ctx, slot, t.current.x, t.current.y, 0.0f, 0.0f);
        return;
    }
    if (zoneRule(ctx, t)) {
        tt_removeTrack(ctx, slot);
        // The slot is free now and must not reach the re-centring below.
        return;
    }
    // Only a standing track is re-centred (a moving one keeps its countdown
    // at the maximum, but a parameter change could make the difference 20).
    if (t.stopped == 1
        && int32_t(ctx->parameters.stop_and_go_max_static_frames) - int32_t(t.static_countdown) == kRecentreAfter)
        recentre(ctx, slot);
}

int tt_excludeStoppedTrack(tt_context_t* ctx, uint16_t slot)
{
    if (!ctx || slot >= TT_MAX_TRACKS)
        return 0;
    const tt_track_t& s = ctx->tracks[slot];
    if (s.state == TT_TRACK_FREE || s.stopped != 1)
        return 0;
    const tt_parameters_t& p = ctx->parameters;
    const tt_point_t sp = position(s);
    // The clamp keeps a negative setting from producing NaN.
    const float w = std::sqrt(std::fmax(0.0f, p.stop_and_go_window_size));
    for (uint16_t i = 0; i < TT_MAX_TRACKS; ++i) {
        const tt_track_t& o = ctx->tracks[i];
        // The other track needs an assigned target, so one that is merely predicted cannot push
        // out a standing track.
        if (i == slot || o.state == TT_TRACK_FREE || o.released != 1 || o.visible != 1 || o.target_index == -1)
            continue;
        const float d = tt_distance(position(o), sp);
        // The exclusion range limits both tests: a crossing path counts for nothing beyond it.
        if (d <= p.stop_and_go_exclusion_range && (pathCrossesSquare(o, sp, w) || d < p.stop_and_go_window_size)) {
            tt_removeTrack(ctx, slot);
            // The slot has just been reset, so s no longer describes a standing track.
            break;
        }
    }
    return 0;
}

// Here slot is the moving track, tried until its released_age passes 20. The first match in slot
// order wins, not the nearest.
int tt_handOverFromStanding(tt_context_t* ctx, uint16_t slot)
{
    if (!ctx || slot >= TT_MAX_TRACKS)
        return 0;
    tt_track_t& t = ctx->tracks[slot];
    if (t.state == TT_TRACK_FREE || t.released != 1 || t.stopped == 1 || t.released_age > 20)
        return 0;
    for (uint16_t i = 0; i < TT_MAX_TRACKS; ++i) {
        const tt_track_t& s = ctx->tracks[i];
        if (i == slot || s.state == TT_TRACK_FREE || s.released != 1 || s.visible != 1 || s.stopped != 1)
            continue;
        // Both indexes must agree; two tracks without a zone (-1) also match.
        if (s.presence_zone != t.presence_zone || s.loop_zone != t.loop_zone)
            continue;
        // The negated comparisons reject NaN as well as values out of range.
        if (!(t.current.speed <= kHandOverMaxSpeed))
            continue;
        const float turn = tt_angleBetween(direction(t), direction(s));
        if (!(turn >= 0.0f && turn <= kHandOverMaxAngle))
            continue;
        if (!(tt_angleBetween(direction(t), tt_vectorDifference(position(t), position(s))) <= kHalfPi))
            continue;
        if (!(tt_distance(position(t), position(s)) < kHandOverMaxDistance))
            continue;
        t.object_id = s.object_id;
        tt_removeTrack(ctx, i);
        break;
    }
    return 0;
}

// Unlike the hand-over above, this one compares all candidates and takes the nearest, judging by
// where the moving track began as well as where it is now.
int tt_handOverBehindStanding(tt_context_t* ctx, uint16_t slot)
{
    if (!ctx || slot >= TT_MAX_TRACKS)
        return 0;
    tt_track_t& t = ctx->tracks[slot];
    if (t.state == TT_TRACK_FREE || t.released_age > 3 || t.age < 20 || t.stopped == 1 || t.released != 1)
        return 0;
    const tt_point_t start = {t.start.x, t.start.y};
    const int16_t startZone = tt_startZone(&t.start);
    int chosen = -1;
    // Serves as both limit and best so far: a distance of exactly 50 m is refused, and on a tie
    // the lower slot stays.
    float nearest = kBehindMaxDistance;
    for (uint16_t i = 0; i < TT_MAX_TRACKS; ++i) {
        const tt_track_t& s = ctx->tracks[i];
        if (i == slot || s.state == TT_TRACK_FREE || s.released != 1 || s.visible != 1 || s.stopped != 1)
            continue;
        if (s.presence_zone != startZone)
            continue;
        const tt_point_t sp = position(s);
        if (!(tt_distance(start, sp) <= kBehindStartDistance) || !(t.current.speed <= kHandOverMaxSpeed))
            continue;
        if (!(tt_angleBetween(direction(t), tt_vectorDifference(sp, start)) >= kBehindMinAngle))
            continue;
        if (!(tt_angleBetween(direction(t), tt_vectorDifference(sp, position(t))) >= kBehindMinAngle))
            continue;
        const tt_point_t sStart = {s.start.x, s.start.y};
        // The moving track must not have come closer to the standing track's own start. Beginning
        // 5 m from it and now 12 m away passes; now 3 m away fails.
        if (!(tt_distance(start, sStart) <= tt_distance(position(t), sStart)))
            continue;
        const float d = tt_distance(position(t), sp);
        if (d < nearest) {
            nearest = d;
            chosen = i;
        }
    }
    // Removal waits until the loop is over, so that every candidate has been compared.
    if (chosen >= 0) {
        t.object_id = ctx->tracks[chosen].object_id;
        tt_removeTrack(ctx, uint16_t(chosen));
    }
    return 0;
}
