// Zone geometry and the zone stage of one track: motion-zone crossing,
// presence, sidewalk and loop membership, the start zone, and the removal of
// tracks standing in an ignore-everything zone.

#include "tt_geometry.h"
#include "tt_stages.h"

#include <cmath>

bool tt_pointInPolygon(tt_point_t p, const tt_point_t* pts, uint16_t count)
{
    if (!pts || count == 0)
        return false;
    // Winding number; a point on the right or upper side counts as outside,
    // so two zones sharing a side never both contain a point of it.
    int w = 0;
    for (uint16_t j = 0; j < count; ++j) {
        const tt_point_t a = pts[j];
        const tt_point_t b = pts[j + 1 < count ? j + 1 : 0];
        // A side entirely above or below the point counts for nothing.
        if ((a.y > p.y && b.y > p.y) || (a.y < p.y && b.y < p.y))
            continue;
        const float c = (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
        if (a.y <= p.y && p.y < b.y && c > 0.0f)
            ++w;
        else if (b.y <= p.y && p.y < a.y && c < 0.0f)
            --w;
    }
    return (w & 1) != 0;
}

namespace {

template <typename Zone>
bool inBox(const Zone& z, float x, float y)
{
    return x >= z.box_min_x && x <= z.box_max_x && y >= z.box_min_y && y <= z.box_max_y;
}

// Whether the zone may contain p, before its outline is walked. Below or
// above the box nothing can count: the winding test compares y values only,
// exactly. Left or right of the box a margin far above the rounding of the
// winding test's cross products keeps the answer the outline would give.
template <typename Zone>
bool mayContain(const Zone& z, tt_point_t p)
{
    if (p.y < z.box_min_y || p.y > z.box_max_y)
        return false;
    const float margin = 1e-3f * (1.0f + std::fabs(p.x) + std::fabs(z.box_min_x) + std::fabs(z.box_max_x));
    return p.x >= z.box_min_x - margin && p.x <= z.box_max_x + margin;
}

// Whether the way from q to p may cross a side of the zone. A crossing found
// by tt_segmentsCross lies on the way and, in x, on the side (tilted by at
// most 1 cm); so a way wholly left or right of the box, by more than that
// and a margin for rounding, crosses nothing. Nothing is concluded from y:
// there the crossing point of nearly parallel lines is not bounded by the
// side.
template <typename Zone>
bool mayCross(const Zone& z, tt_point_t q, tt_point_t p)
{
    const float lo = std::fmin(q.x, p.x), hi = std::fmax(q.x, p.x);
    const float margin =
        0.02f + 1e-3f * (1.0f + std::fabs(lo) + std::fabs(hi) + std::fabs(z.box_min_x) + std::fabs(z.box_max_x));
    return !(hi < z.box_min_x - margin || lo > z.box_max_x + margin);
}

template <typename Zone>
bool inZone(const Zone& z, float x, float y)
{
    return z.point_count != 0 && inBox(z, x, y) && tt_pointInPolygon({x, y}, z.points, z.point_count);
}

} // namespace

bool tt_pointInEventZone(const tt_event_zone_t* zone, float x, float y)
{
    return zone && zone->point_count <= TT_MAX_EVENT_ZONE_POINTS && inZone(*zone, x, y);
}

bool tt_pointInIgnoreZone(const tt_ignore_zone_t* zone, float x, float y)
{
    return zone && zone->point_count <= TT_MAX_IGNORE_ZONE_POINTS && inZone(*zone, x, y);
}

bool tt_segmentsCross(tt_point_t a, tt_point_t b, tt_point_t c, tt_point_t d)
{
    if (c.x == d.x && c.y == d.y)
        return false;
    // A side parallel to an axis would divide by zero below; tilt it by 1 cm.
    // `b` is our own copy: the stored zone keeps its corners.
    if (a.x == b.x)
        b.x += 0.01f;
    if (a.y == b.y)
        b.y += 0.01f;
    const float dx1 = b.x - a.x;
    const float dy1 = b.y - a.y;
    const float dx2 = d.x - c.x;
    const float dy2 = d.y - c.y;
    const float slope1 = dx1 / dy1;
    if (dx2 / dy2 == slope1)
        return false;
    const float s = ((c.x - a.x) - (c.y - a.y) * slope1) / (dy2 * slope1 - dx2);
    if (!(s >= 0.0f && s <= 1.0f))
        return false;
    const float t = ((c.x - a.x) + s * dx2) / dx1;
    return t >= 0.0f && t <= 1.0f;
}

void tt_searchZoneMembership(tt_context_t* ctx, uint16_t slot, int kind)
{
    tt_track_t& t = ctx->tracks[slot];
    if (kind != 2 && !(t.released == 1 && t.visible == 1))
        return;
    const tt_point_t P = {t.current.x, t.current.y};
    const tt_point_t Q = {t.previous.x, t.previous.y};
    for (int16_t i = 0; i < int16_t(TT_MAX_EVENT_ZONES); ++i) {
        const tt_event_zone_t& z = ctx->event_zones[i];
        if (z.active != 1 || z.point_count > TT_MAX_EVENT_ZONE_POINTS)
            continue;
        if (kind == 0 && z.zone_type == TT_ZONE_MOTION && z.point_count == 4 && mayCross(z, Q, P)) {
            const tt_point_t* c = z.points;
            const bool first = tt_segmentsCross(c[0], c[1], Q, P);
            const bool crossed = (first && tt_segmentsCross(c[2], c[3], Q, P))
                                 || (!first && tt_segmentsCross(c[1], c[2], Q, P)
                                     && tt_segmentsCross(c[0], c[3], Q, P));
            if (crossed) {
                t.mz_pending = 1;
                t.motion_zone = i;
                return;
            }
        }
        if (z.zone_type == TT_ZONE_PRESENCE && t.released_age == 2 && mayContain(z, {t.start.x, t.start.y})
            && tt_pointInPolygon({t.start.x, t.start.y}, z.points, z.point_count))
            tt_setStartZone(&t.start, i);
        if (!inBox(z, P.x, P.y) && t.released_age == 2 && z.zone_type == TT_ZONE_PRESENCE
            && tt_startZone(&t.start) < 0) {
            for (uint16_t k = 0; k < z.point_count; ++k) {
                if (tt_distance(z.points[k], {t.start.x, t.start.y}) < 10.0f) {
                    tt_setStartZone(&t.start, i);
                    break;
                }
            }
        }
        if (inZone(z, P.x, P.y)) {
            if (kind == 2 && z.zone_type == TT_ZONE_SIDEWALK) {
                t.sidewalk_zone = i;
                ++t.sidewalk_frames;
                return;
            }
            if (kind == 1 && z.zone_type == TT_ZONE_PRESENCE) {
                t.presence_zone = i;
                return;
            }
            if (kind == 0 && z.zone_type == TT_ZONE_MOTION) {
                if (t.motion_zone != i)
                    t.mz_pending = 1;
                t.motion_zone = i;
                return;
            }
            continue;
        }
        if (kind == 0) {
            if (t.motion_zone < 0 || t.motion_zone == i)
                t.motion_zone = -2;
        } else if (kind == 1) {
            if (t.presence_zone < 0 || t.presence_zone == i)
                t.presence_zone = -2;
        } else if (t.sidewalk_zone < 0 || t.sidewalk_zone == i) {
            t.sidewalk_zone = -2;
            if (t.sidewalk_frames != 0)
                --t.sidewalk_frames;
        }
    }
}

namespace {

void searchLoopZones(tt_context_t* ctx, tt_track_t& t)
{
    const tt_point_t P = {t.current.x, t.current.y};
    const tt_point_t d = {t.current.dir_x, t.current.dir_y};
    const tt_point_t F = tt_vectorSum(P, tt_scaleVector(t.front_distance, d));
    const tt_point_t R = tt_vectorSum(P, tt_scaleVector(t.front_distance - t.length, d));
    const tt_point_t n = {-d.y, d.x};
    const tt_point_t fl = tt_vectorDifference(F, n), fr = tt_vectorSum(F, n);
    const tt_point_t rl = tt_vectorDifference(R, n), rr = tt_vectorSum(R, n);
    auto mid = [](tt_point_t a, tt_point_t b) { return tt_point_t{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; };
    const tt_point_t ml = mid(fl, rl), mr = mid(fr, rr);
    const tt_point_t samples[12] = {P, F, fl, fr, rl, rr, ml, mid(ml, fl), mid(ml, rl), mr, mid(mr, fr), mid(mr, rr)};

    t.loop_zone_samples = 0;
    for (int16_t i = 0; i < int16_t(TT_MAX_EVENT_ZONES); ++i) {
        const tt_event_zone_t& z = ctx->event_zones[i];
        if (z.active != 1 || z.zone_type != TT_ZONE_LOOP || z.point_count > TT_MAX_EVENT_ZONE_POINTS)
            continue;
        uint16_t m = 0;
        for (const tt_point_t& s : samples)
            if (mayContain(z, s) && tt_pointInPolygon(s, z.points, z.point_count))
                ++m;
        if (m > 0 && m >= t.loop_zone_samples) {
            t.loop_zone_samples = m;
            t.lz_pending = 1;
            t.loop_zone = i;
        } else {
            if (t.loop_zone >= 0)
                t.lz_pending = 1;
            if (t.loop_zone < 0 || t.loop_zone == i) {
                t.loop_zone = -2;
                t.loop_zone_samples = 0;
            }
        }
    }
}

} // namespace

int tt_evaluateTrackZones(tt_context_t* ctx, uint16_t slot)
{
    if (!ctx || slot >= TT_MAX_TRACKS || ctx->tracks[slot].state == TT_TRACK_FREE)
        return TT_OK;
    tt_track_t& t = ctx->tracks[slot];
    tt_searchZoneMembership(ctx, slot, 0);
    tt_searchZoneMembership(ctx, slot, 1);
    tt_searchZoneMembership(ctx, slot, 2);
    searchLoopZones(ctx, t);
    for (const tt_ignore_zone_t& z : ctx->ignore_zones) {
        if (z.active == 1 && z.ignore_everything != 0 && tt_pointInIgnoreZone(&z, t.current.x, t.current.y)) {
            tt_removeTrack(ctx, slot);
            break;
        }
    }
    return TT_OK;
}
