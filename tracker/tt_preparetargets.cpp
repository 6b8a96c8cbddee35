// Target stage of a pass: the static-target memory and filter, conversion of
// the polar targets to the ground plane, the limit, ignore-zone, zone-index
// and track-box marks, clustering with its features, and the multipath marks.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "tt_geometry.h"
#include "tt_stages.h"

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr uint16_t kStaticLearnHits = 25;       // sightings before a static target is passed on
constexpr uint16_t kStaticForgetMisses = 500;   // consecutive misses before it is forgotten
constexpr uint16_t kStaticRelearnHits = 1500;   // sightings after which it is held back again
constexpr uint16_t kStaticMaxAge = 6000;

void deleteStaticEntry(tt_context_t* ctx, uint16_t k)
{
    const uint16_t last = uint16_t(ctx->static_count - 1);
    if (k != last) {
        ctx->static_targets[k] = ctx->static_targets[last];
        ctx->static_states[k] = ctx->static_states[last];
    }
    ctx->static_count = last;
}

// Entries of the static memory by range. Matching needs an equal range, so
// only the entries in a target's chain are compared with it; a chain lists
// its entries in index order, which keeps the first-match rule of a scan over
// all entries.
class StaticIndex {
public:
    void clear() { std::memset(used_, 0, sizeof(used_)); }

    void add(float range, uint16_t entry)
    {
        if (std::isnan(range))
            return;   // equal to nothing
        const uint32_t k = key(range);
        uint32_t s = slot(k);
        next_[entry] = -1;
        if (!used_[s]) {
            used_[s] = 1;
            keys_[s] = k;
            head_[s] = tail_[s] = int16_t(entry);
        } else {
            next_[tail_[s]] = int16_t(entry);
            tail_[s] = int16_t(entry);
        }
    }

    // First entry of the chain of `range`, -1 for none.
    int first(float range) const
    {
        if (std::isnan(range))
            return -1;
        const uint32_t k = key(range);
        const uint32_t s = slot(k);
        return used_[s] ? head_[s] : -1;
    }

    int next(int entry) const { return next_[entry]; }

private:
    enum : uint32_t { kSlots = 4096 };   // more than twice the entries ever held

    static uint32_t key(float range)
    {
        if (range == 0.0f)
            range = 0.0f;   // -0 and +0 are the same range
        uint32_t k;
        std::memcpy(&k, &range, sizeof(k));
        return k;
    }

    // Open addressing: the slot holding k, or the empty slot where it goes.
    uint32_t slot(uint32_t k) const
    {
        uint32_t s = (k * 2654435761u) >> 20;
        while (used_[s] && keys_[s] != k)
            s = (s + 1) & (kSlots - 1);
        return s;
    }

    uint8_t used_[kSlots];
    uint32_t keys_[kSlots];
    int16_t head_[kSlots];
    int16_t tail_[kSlots];
    int16_t next_[TT_STATIC_MEMORY_SIZE];
};

StaticIndex& staticIndex()
{
    // Scratch space, rebuilt by every pass; a context is used by one thread
    // at a time.
    thread_local StaticIndex index;
    return index;
}

} // namespace

uint16_t tt_filterStaticTargets(tt_context_t* ctx, tt_target_list_rv_t* targets, uint16_t count)
{
    bool anyStatic = false;
    for (uint16_t i = 0; i < count && !anyStatic; ++i)
        anyStatic = targets[i].radial_velocity == 0.0f;
    StaticIndex& index = staticIndex();

    // Learning: every static target claims the first matching entry (equal
    // range, azimuth within 0.25 degrees) not yet seen in this pass, or
    // becomes a new entry.
    if (anyStatic) {
        index.clear();
        for (uint16_t k = 0; k < ctx->static_count; ++k)
            index.add(ctx->static_targets[k].range, k);
    }
    for (uint16_t i = 0; i < count; ++i) {
        const tt_target_list_rv_t& r = targets[i];
        if (r.radial_velocity != 0.0f)
            continue;
        bool matched = false;
        bool taken = false;
        for (int k = index.first(r.range); k >= 0; k = index.next(k)) {
            if (!(std::fabs(ctx->static_targets[k].azimuth - r.azimuth) <= 0.25f))
                continue;
            matched = true;
            if (ctx->static_states[k].seen == 0) {
                ctx->static_targets[k] = r;
                ctx->static_states[k].seen = 1;
                taken = true;
                break;
            }
        }
        if (taken || matched)
            continue;
        if (ctx->static_count < TT_STATIC_MEMORY_USED) {
            const uint16_t k = ctx->static_count++;
            ctx->static_targets[k] = r;
            ctx->static_states[k] = {1, 1, 0, 0, 0, 0};
            index.add(r.range, k);
        }
    }

    // Ageing. A deletion moves the last entry into place k, which is then
    // aged in the same pass.
    uint16_t k = 0;
    while (k < ctx->static_count) {
        tt_static_state_t& s = ctx->static_states[k];
        if (s.seen == 1) {
            if (s.hits < 65535)
                ++s.hits;
            s.misses = 0;
        } else if (s.misses < 65535) {
            ++s.misses;
        }
        s.seen = 0;
        if (s.misses == kStaticForgetMisses) {
            deleteStaticEntry(ctx, k);
            continue;
        }
        if (s.age != kStaticMaxAge)
            ++s.age;
        bool remove = false;
        if (s.learning == 1) {
            if (s.hits == kStaticLearnHits) {
                s.learning = 0;
                s.confirmed = 1;
            } else if (s.age == kStaticLearnHits) {
                remove = true;
            }
        } else {
            if (s.hits == kStaticRelearnHits) {
                s.confirmed = 0;
                s.age = 0;
                s.hits = 0;
            } else if (s.age == kStaticMaxAge) {
                remove = true;
            }
        }
        if (remove) {
            deleteStaticEntry(ctx, k);
            continue;
        }
        ++k;
    }

    // Filter: moving targets pass; a static one only while its entry is
    // confirmed.
    std::memcpy(ctx->input_targets, targets, sizeof(tt_target_list_rv_t) * count);
    if (anyStatic) {
        index.clear();
        for (uint16_t k = 0; k < ctx->static_count; ++k)
            if (ctx->static_states[k].confirmed == 1)
                index.add(ctx->static_targets[k].range, k);
    }
    uint16_t kept = 0;
    for (uint16_t i = 0; i < count; ++i) {
        const tt_target_list_rv_t& r = ctx->input_targets[i];
        bool keep = r.radial_velocity != 0.0f;
        if (!keep) {
            for (int k = index.first(r.range); k >= 0 && !keep; k = index.next(k))
                keep = ctx->static_targets[k].azimuth == r.azimuth;
        }
        if (keep)
            targets[kept++] = r;
    }
    return kept;
}

void tt_convertTarget(tt_context_t* ctx, const tt_target_list_rv_t* r, uint16_t index)
{
    const tt_parameters_t& p = ctx->parameters;
    tt_target_list_xy_t& t = ctx->targets[index];
    std::memset(&t, 0, sizeof(t));
    const float v = r->radial_velocity;
    const float R = r->range;

    // The sensor folds radial velocities beyond its unambiguous span; near
    // the sensor the folded value is the likelier one, far away a second
    // hypothesis is kept for the association to choose.
    bool hasAlternative = true;
    float w = 0.0f;
    if (v < -32.353092f)
        w = -v - 97.43988f;
    else if (v > 32.353092f)
        w = 97.43988f - v;
    else
        hasAlternative = false;
    float f;
    if (v < -16.23998f)
        f = -v - 32.47996f;
    else if (v > 16.23998f)
        f = 32.47996f - v;
    else
        f = -v;
    const float u = R < 20.0f ? f : -v;

    float h = p.installation_height - 1.2f;
    float G = R;
    float g = u;
    if (h < 0.0f) {
        h = 0.0f;
    } else if (p.use_angle_correction != 0 && h != 0.0f && R > h) {
        G = std::sqrt(R * R - h * h);
        g = R * u / G;
    }
    const float a = r->azimuth * kDegToRad;
    const float sa = std::sin(a);
    const float ca = std::cos(a);
    t.x = -G * sa;
    t.y = G * ca;
    t.vx = -g * sa;
    t.vy = g * ca;
    if (hasAlternative) {
        t.alternative_velocity = R * w / G;
        t.alternative_vx = -sa * t.alternative_velocity;
        t.alternative_vy = ca * t.alternative_velocity;
    } else {
        t.alternative_velocity = t.alternative_vx = t.alternative_vy = FLT_MAX;
    }
    t.height = h + R * std::sin(r->elevation * kDegToRad);
    t.signal = r->signal;
    t.snr = r->snr;
    t.amplitude = r->amplitude;
    t.range = R;
    t.azimuth = r->azimuth;
    t.elevation = r->elevation;
    t.radial_velocity = u;
    t.azimuth_corrected = r->azimuth;
    t.range_corrected = G;
    t.radial_velocity_corrected = g;
    t.folded_velocity = f;
    t.within_limits = 1;
    t.in_ignore_zone = 0;
    t.state = TT_TARGET_FREE;
    t.state_set_by = TT_SET_BY_CONVERSION;
    t.event_zone = -1;
    t.event_zone_second = -1;
    t.track_index = -1;
    t.track_id = 0;
    t.predicted_track_index = -1;
    t.predicted_track_id = -1;
    t.cluster_id = -1;
    t.cluster_size = 1;
    t.cluster_area = 0.0f;
}

namespace {

void applyLimits(const tt_parameters_t& p, tt_target_list_xy_t& t)
{
    const float av = std::fabs(t.radial_velocity);
    const bool inside = t.range >= p.target_limit_range_min && t.range <= p.target_limit_range_max
                        && t.azimuth >= p.target_limit_angle_min && t.azimuth <= p.target_limit_angle_max
                        && av >= p.target_limit_velocity_min && av <= p.target_limit_velocity_max;
    if (inside) {
        if (t.radial_velocity == 0.0f) {
            t.state = TT_TARGET_SET_ASIDE;
            t.state_set_by = TT_SET_BY_LIMITS;
        }
    } else {
        t.state = TT_TARGET_USED;
        t.state_set_by = TT_SET_BY_LIMITS;
        t.within_limits = 0;
    }
}

void markIgnoreZone(const tt_context_t* ctx, tt_target_list_xy_t& t)
{
    for (const tt_ignore_zone_t& z : ctx->ignore_zones) {
        if (z.active == 1 && tt_pointInIgnoreZone(&z, t.x, t.y)) {
            t.in_ignore_zone = 1;
            t.state = TT_TARGET_SET_ASIDE;
            t.state_set_by = TT_SET_BY_IGNORE_ZONE;
            return;
        }
    }
}

int16_t zoneIndex(const tt_context_t* ctx, float x, float y)
{
    int16_t field = -1;
    for (int16_t k = 0; k < int16_t(TT_MAX_EVENT_ZONES); ++k) {
        const tt_event_zone_t& z = ctx->event_zones[k];
        if (z.active != 1)
            continue;
        // Outside the box the zone's test answers no; checked here, where it
        // costs no call for each of hundreds of targets and dozens of zones.
        if (x >= z.box_min_x && x <= z.box_max_x && y >= z.box_min_y && y <= z.box_max_y
            && tt_pointInEventZone(&z, x, y))
            return k;
        if (field < 0 || field == k)
            field = -2;
    }
    return field;
}

// Along (x) and cross (y) offsets of (x, y) from a track; the same
// arithmetic as tt_toTrackFrame, inlined for the loops over all targets.
inline tt_point_t trackFrame(float x, float y, tt_point_t pos, tt_point_t dir)
{
    const float dx = x - pos.x;
    const float dy = y - pos.y;
    return {dir.x * dx + dir.y * dy, dir.y * dx - dir.x * dy};
}

bool unitLength(float x, float y)
{
    const float n = tt_norm(x, y);
    return n >= 0.99f && n <= 1.01f;
}

// Cell of coordinate v on an axis of `cells` cells from v0; values outside
// go to the end cells. Never decreases as v grows.
inline uint16_t gridCell(float v, float v0, float inv, uint16_t cells)
{
    const float f = (v - v0) * inv;
    if (!(f >= 0.0f))
        return 0;
    if (!(f < float(cells)))
        return uint16_t(cells - 1);
    return std::min(uint16_t(f), uint16_t(cells - 1));
}

// Smallest width of a grid cell, m: about a default gate, so a look around
// a track covers a few cells.
constexpr float kGridCellMin = 3.0f;

// Fills the target grid from the targets whose x and y are numbers, in
// index order so that each cell lists its targets ascending. Left empty
// (grid_count 0) when a y is not a number, as the y index is then not used.
void buildTargetGrid(tt_context_t* ctx)
{
    ctx->grid_count = 0;
    const uint16_t n = ctx->target_count;
    if (n == 0 || ctx->by_y_count != n)
        return;
    const tt_target_list_xy_t* T = ctx->targets;
    float minX = INFINITY, maxX = -INFINITY;
    for (uint16_t i = 0; i < n; ++i) {
        if (std::isnan(T[i].x))
            continue;
        minX = std::fmin(minX, T[i].x);
        maxX = std::fmax(maxX, T[i].x);
    }
    // y runs ascending through targets_by_y.
    const float minY = T[ctx->targets_by_y[0]].y;
    const float maxY = T[ctx->targets_by_y[n - 1]].y;
    if (!(minX <= maxX) || !std::isfinite(minX) || !std::isfinite(maxX) || !std::isfinite(minY)
        || !std::isfinite(maxY))
        return;
    const float extent = std::fmax(maxX - minX, maxY - minY);
    const float cell = std::fmax(kGridCellMin, extent / float(TT_TARGET_GRID_SIDE - 1));
    if (!std::isfinite(cell))
        return;
    ctx->grid_x0 = minX;
    ctx->grid_y0 = minY;
    ctx->grid_inv_cell = 1.0f / cell;
    ctx->grid_w = uint16_t(std::min<float>(float(TT_TARGET_GRID_SIDE), std::floor((maxX - minX) / cell) + 1.0f));
    ctx->grid_h = uint16_t(std::min<float>(float(TT_TARGET_GRID_SIDE), std::floor((maxY - minY) / cell) + 1.0f));
    const uint32_t cells = uint32_t(ctx->grid_w) * ctx->grid_h;
    uint16_t cellOf[TT_MAX_TARGETS];
    std::fill(ctx->grid_start, ctx->grid_start + cells + 1, uint16_t(0));
    for (uint16_t i = 0; i < n; ++i) {
        if (std::isnan(T[i].x))
            continue;
        const uint16_t c = uint16_t(gridCell(T[i].y, ctx->grid_y0, ctx->grid_inv_cell, ctx->grid_h) * ctx->grid_w
                                    + gridCell(T[i].x, ctx->grid_x0, ctx->grid_inv_cell, ctx->grid_w));
        cellOf[i] = c;
        ++ctx->grid_start[c + 1];
    }
    for (uint32_t c = 0; c < cells; ++c)
        ctx->grid_start[c + 1] = uint16_t(ctx->grid_start[c + 1] + ctx->grid_start[c]);
    uint16_t fill[TT_TARGET_GRID_CELLS];
    std::copy(ctx->grid_start, ctx->grid_start + cells, fill);
    uint16_t placed = 0;
    for (uint16_t i = 0; i < n; ++i) {
        if (std::isnan(T[i].x))
            continue;
        ctx->grid_targets[fill[cellOf[i]]++] = i;
        ++placed;
    }
    ctx->grid_count = placed;
}

} // namespace

void tt_sortTargetsByY(tt_context_t* ctx)
{
    uint16_t n = 0;
    for (uint16_t i = 0; i < ctx->target_count; ++i)
        if (!std::isnan(ctx->targets[i].y))
            ctx->targets_by_y[n++] = i;
    const tt_target_list_xy_t* T = ctx->targets;
    std::stable_sort(ctx->targets_by_y, ctx->targets_by_y + n,
                     [T](uint16_t a, uint16_t b) { return T[a].y < T[b].y; });
    ctx->by_y_count = n;
    buildTargetGrid(ctx);
}

uint16_t tt_targetsNearY(const tt_context_t* ctx, float y, float reach, uint16_t* out)
{
    uint16_t n = 0;
    if (!std::isfinite(y) || !std::isfinite(reach) || ctx->by_y_count != ctx->target_count) {
        // A target with y not a number is never near anything, but the
        // callers' own tests say so; hand them everything.
        for (uint16_t i = 0; i < ctx->target_count; ++i)
            out[n++] = i;
        return n;
    }
    const uint16_t* b = ctx->targets_by_y;
    const uint16_t* e = b + ctx->by_y_count;
    const tt_target_list_xy_t* T = ctx->targets;
    const uint16_t* lo = std::lower_bound(b, e, y - reach, [T](uint16_t i, float v) { return T[i].y < v; });
    for (const uint16_t* it = lo; it != e && T[*it].y <= y + reach; ++it)
        out[n++] = *it;
    std::sort(out, out + n);
    return n;
}

uint16_t tt_targetsNear(const tt_context_t* ctx, float x, float y, float reach, uint16_t* out)
{
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(reach) || ctx->grid_count == 0
        || ctx->by_y_count != ctx->target_count)
        return tt_targetsNearY(ctx, y, reach, out);
    const tt_target_list_xy_t* T = ctx->targets;
    // The bounds are the same floats the targets are tested against, and
    // the cell of a value grows with it, so no target inside them lies in a
    // cell outside the cells looked at.
    const float x0 = x - reach, x1 = x + reach;
    const float y0 = y - reach, y1 = y + reach;
    const uint16_t cx0 = gridCell(x0, ctx->grid_x0, ctx->grid_inv_cell, ctx->grid_w);
    const uint16_t cx1 = gridCell(x1, ctx->grid_x0, ctx->grid_inv_cell, ctx->grid_w);
    const uint16_t cy0 = gridCell(y0, ctx->grid_y0, ctx->grid_inv_cell, ctx->grid_h);
    const uint16_t cy1 = gridCell(y1, ctx->grid_y0, ctx->grid_inv_cell, ctx->grid_h);
    uint16_t n = 0;
    // The cells of one row are one run of grid_targets.
    for (uint32_t cy = cy0; cy <= cy1; ++cy) {
        const uint32_t row = cy * ctx->grid_w;
        for (uint32_t k = ctx->grid_start[row + cx0]; k < ctx->grid_start[row + cx1 + 1]; ++k) {
            const uint16_t i = ctx->grid_targets[k];
            if (T[i].x >= x0 && T[i].x <= x1 && T[i].y >= y0 && T[i].y <= y1)
                out[n++] = i;
        }
    }
    std::sort(out, out + n);
    return n;
}

void tt_markTrackBoxes(tt_context_t* ctx)
{
    if (ctx->target_count == 0)
        return;
    uint16_t near[TT_MAX_TARGETS];
    for (uint16_t o = 0; o < ctx->order_count; ++o) {
        const tt_track_t& T = ctx->tracks[ctx->order[o].slot];
        if (T.released != 1 || !unitLength(T.predicted.dir_x, T.predicted.dir_y))
            continue;
        const tt_point_t pos = {T.predicted.x, T.predicted.y};
        const tt_point_t dir = {T.predicted.dir_x, T.predicted.dir_y};
        const float back = T.front_distance - T.length - 0.5f;
        const float front = T.front_distance + 0.5f;
        // Every point of the box lies within this distance of the track's
        // position (the direction may be 1 % short of unit length).
        const float reach = (std::fmax(std::fabs(back), std::fabs(front)) + 1.5f) * 1.02f + 0.01f;
        const uint16_t count = tt_targetsNear(ctx, pos.x, pos.y, reach, near);
        for (uint16_t k = 0; k < count; ++k) {
            tt_target_list_xy_t& t = ctx->targets[near[k]];
            if (t.state == TT_TARGET_USED || t.predicted_track_index == -2)
                continue;
            const tt_point_t f = trackFrame(t.x, t.y, pos, dir);
            if (!(f.y > -1.5f && f.y < 1.5f && f.x > back && f.x < front))
                continue;
            if (t.predicted_track_id == -1) {
                t.state = TT_TARGET_SET_ASIDE;
                t.predicted_track_id = T.track_number;
                t.predicted_track_index = T.slot;
            } else {
                t.predicted_track_id = -2;
                t.predicted_track_index = -2;
            }
        }
    }
}

void tt_markMultipath(tt_context_t* ctx)
{
    const uint16_t n = ctx->target_count;
    if (n == 0)
        return;
    // Targets by azimuth, for the search of reflections on the same bearing.
    // A bearing that is not a number sorts last and matches nothing.
    uint16_t byAzimuth[TT_MAX_TARGETS];
    float key[TT_MAX_TARGETS];
    for (uint16_t i = 0; i < n; ++i) {
        byAzimuth[i] = i;
        key[i] = std::isnan(ctx->targets[i].azimuth) ? INFINITY : ctx->targets[i].azimuth;
    }
    std::stable_sort(byAzimuth, byAzimuth + n, [&key](uint16_t a, uint16_t b) { return key[a] < key[b]; });

    for (uint16_t o = 0; o < ctx->order_count; ++o) {
        const tt_track_t& T = ctx->tracks[ctx->order[o].slot];
        if (T.released != 1)
            continue;
        const tt_point_t pos = {T.predicted.x, T.predicted.y};
        const tt_point_t dir = {T.predicted.dir_x, T.predicted.dir_y};
        const float b = T.predicted.range;
        // Both marks need the track within 100 m.
        if (!(b <= 100.0f))
            continue;
        const bool directionOk = unitLength(dir.x, dir.y);
        // Only targets that can take a mark are visited, in index order as a
        // scan of all would visit them: for the ghost mark those strictly
        // between the track's front and back bearings, for the reflection
        // mark those inside the track's box (within `reach` of its position
        // whatever the direction's 1 % of slack). The rest would be passed
        // over without a change, so the marks are the same.
        uint16_t candidates[2 * TT_MAX_TARGETS];
        uint16_t count = 0;
        const float F0 = T.predicted.azimuth_front;
        const float B0 = T.predicted.azimuth_back;
        if (!std::isnan(F0) && !std::isnan(B0)) {
            const float lo = std::fmin(F0, B0), hi = std::fmax(F0, B0);
            const uint16_t* it = std::upper_bound(byAzimuth, byAzimuth + n, lo,
                                                  [&key](float v, uint16_t a) { return v < key[a]; });
            // A ghost lies beyond the track; a target on the bearings nearer
            // than that can only take the reflection mark, and then lies in
            // the box, whose targets are added below.
            for (; it != byAzimuth + n && key[*it] < hi; ++it)
                if (b < ctx->targets[*it].range_corrected)
                    candidates[count++] = *it;
        }
        if (directionOk) {
            const float back = T.front_distance - T.length - 2.0f;
            const float front = T.front_distance + 2.0f;
            const float reach = (std::fmax(std::fabs(back), std::fabs(front)) + 2.0f) * 1.02f + 0.01f;
            count = uint16_t(count + tt_targetsNear(ctx, pos.x, pos.y, reach, candidates + count));
        }
        std::sort(candidates, candidates + count);
        count = uint16_t(std::unique(candidates, candidates + count) - candidates);
        for (uint16_t k = 0; k < count; ++k) {
            const uint16_t j = candidates[k];
            tt_target_list_xy_t& tj = ctx->targets[j];
            if (tj.state == TT_TARGET_USED)
                continue;
            const float c = tj.range_corrected;
            // Nearer than the track by 12 m: neither mark applies.
            if (!(b < c) && !(c >= b - 12.0f))
                continue;
            const tt_point_t fj = trackFrame(tj.x, tj.y, pos, dir);
            // A ghost beside the track at about the track's own velocity.
            const int32_t pti = tj.predicted_track_index;
            if (pti != -2 && (pti < 0 || (pti < int32_t(TT_MAX_TRACKS) && ctx->tracks[pti].age > 59)) && b < c) {
                if (b > 100.0f)
                    continue;
                const float across = std::fabs(fj.y);
                if (across >= 2.5f && across <= 14.0f) {
                    const float e = tj.folded_velocity;
                    const float pv = T.predicted.vrad;
                    const bool velocity = e != tj.radial_velocity ? std::fabs(e - pv) <= 2.5f
                                                                  : std::fabs(e - pv) <= 1.0f;
                    const float F = T.predicted.azimuth_front;
                    const float B = T.predicted.azimuth_back;
                    const float m = tj.azimuth;
                    // Compared with pi although the azimuths are in degrees; kept
                    // as the tracker has always done it.
                    const bool azimuth = (F - B < 3.1415927f) ? (F < m && m < B) : (B < m && m < F);
                    if (velocity && azimuth) {
                        tj.state = TT_TARGET_USED;
                        tj.state_set_by = TT_SET_BY_MULTIPATH_SIMILAR;
                    }
                }
            }
            // Reflections of the track's own targets at twice or three times
            // their range and velocity on the same bearing.
            if (!(c >= b - 12.0f && b <= 100.0f && directionOk))
                continue;
            if (!(fj.y >= -2.0f && fj.y <= 2.0f && fj.x >= T.front_distance - T.length - 2.0f
                  && fj.x <= T.front_distance + 2.0f))
                continue;
            const float u = tj.radial_velocity;
            const float lo = tj.azimuth - 1.0f;
            const float hi = tj.azimuth + 1.0f;
            const uint16_t* first = std::lower_bound(byAzimuth, byAzimuth + n, lo,
                                                     [&key](uint16_t a, float v) { return key[a] < v; });
            for (const uint16_t* it = first; it != byAzimuth + n; ++it) {
                tt_target_list_xy_t& tk = ctx->targets[*it];
                if (key[*it] > hi)
                    break;
                if (tk.state == TT_TARGET_USED || tk.predicted_track_index != -1
                    || !(std::fabs(tk.azimuth - tj.azimuth) <= 1.0f))
                    continue;
                const float across = std::fabs(trackFrame(tk.x, tk.y, pos, dir).y);
                if (!(across >= 2.0f && across <= 30.0f))
                    continue;
                const float t = tk.radial_velocity;
                const float rho = tk.range_corrected / tj.range_corrected;
                if ((2.0f * u - 1.0f < t && t < 2.0f * u + 1.0f && rho > 1.5f && rho < 2.3f)
                    || (3.0f * u - 1.0f < t && t < 3.0f * u + 1.0f && rho > 2.7f && rho < 3.2f)) {
                    tk.state = TT_TARGET_USED;
                    tk.state_set_by = TT_SET_BY_MULTIPATH_MULTIPLE;
                }
            }
        }
    }
}

int tt_prepareTargets(tt_context_t* ctx, tt_target_list_rv_t* targets, uint16_t* count)
{
    if (!ctx || !targets || !count)
        return TT_ERR_NULL;
    uint16_t n = *count <= TT_MAX_TARGETS ? *count : uint16_t(TT_MAX_TARGETS);
    n = tt_filterStaticTargets(ctx, targets, n);

    ctx->target_count = 0;
    for (uint16_t i = 0; i < n; ++i) {
        tt_convertTarget(ctx, &targets[i], i);
        tt_target_list_xy_t& t = ctx->targets[i];
        applyLimits(ctx->parameters, t);
        markIgnoreZone(ctx, t);
        // Both zone fields come from the same search over the same zones.
        t.event_zone = zoneIndex(ctx, t.x, t.y);
        t.event_zone_second = t.event_zone;
        ++ctx->target_count;
    }
    *count = ctx->target_count;

    tt_sortTargetsByY(ctx);
    tt_markTrackBoxes(ctx);
    tt_clusterMovingTargets(ctx);
    tt_sortTargetsByCluster(ctx);
    tt_computeClusterFeatures(ctx);
    tt_markMultipath(ctx);
    return TT_OK;
}
