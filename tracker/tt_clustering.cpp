// Density clustering (DBSCAN) of the pass's x/y targets with a reach that
// grows with range, separately for moving and for static targets, the sort
// of the targets by cluster, and the cluster features (size, hull area,
// centre distances, principal axes).
//
// Neighbour queries go through a grid of cells at least as wide as the
// largest reach, so a query looks at its own and the eight surrounding cells
// instead of every target. The neighbours found are put back into index
// order, so the clusters are exactly those of a scan over all targets.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "tt_stages.h"

namespace {

// Groups the targets of one pass and writes the result back into them. The moving clustering runs
// first, numbers its clusters from 0, marks noise with -2 and zero-velocity targets with -4; the
// static clustering then picks up the -4 marks and continues the numbering from cluster_count. The
// sort orders the targets by descending id, and the feature step depends on it, because it walks
// runs of equal ids and stops at the first negative one. Both clusterings share the expansion
// routine and one grid per thread, which each rebuilds before its queries.
constexpr double kMaxCell = 1.0e9;  // cell coordinates beyond this are scanned directly

// Keeps the members sorted by cell key, so a row of adjacent cells is one contiguous stretch of
// entries_. Members without a usable cell go to far_, and all_ lists every member in index order.
// The grid stores indices only, so target positions must not change between build and the queries.
class NeighbourGrid {
public:
    // Indexes the targets for which member(i) holds.
    template <typename Member>
    void build(const tt_context_t* ctx, float reach, Member member)
    {
        // The floor of 0.5 keeps the cell width above zero when the reach is 0, since cellOf
        // divides by it.
        cell_ = std::max(reach, 0.5f);
        count_ = 0;
        farCount_ = 0;
        allCount_ = 0;
        for (uint16_t i = 0; i < ctx->target_count; ++i) {
            if (!member(i))
                continue;
            all_[allCount_++] = i;
            int64_t key;
            if (keyOf(ctx->targets[i].x, ctx->targets[i].y, &key)) {
                entries_[count_++] = {key, i};
            } else {
                far_[farCount_++] = i;
            }
        }
        std::sort(entries_, entries_ + count_, [](const Entry& a, const Entry& b) {
            return a.key < b.key || (a.key == b.key && a.index < b.index);
        });
    }

    // Appends to `out`, in index order, every member j != p for which
    // accept(j) holds. Only members within one cell of p are offered to
    // accept, which is enough while accept never reaches beyond the cell size.
    template <typename Accept>
    void query(const tt_context_t* ctx, uint16_t p, Accept accept, std::vector<uint16_t>& out) const
    {
        out.clear();
        int64_t cx, cy;
        // Without a cell for p there are no surrounding cells to visit, so every member is
        // offered; all_ is already in index order and needs no sort.
        if (!cellOf(ctx->targets[p].x, ctx->targets[p].y, &cx, &cy)) {
            for (uint16_t k = 0; k < allCount_; ++k)
                if (all_[k] != p && accept(all_[k]))
                    out.push_back(all_[k]);
            return;
        }
        for (int64_t dy = -1; dy <= 1; ++dy) {
            // The keys of three cells side by side are consecutive: cx 5 in a given row runs from
            // that row's key for 4 to its key for 6. One binary search per row therefore finds
            // them all.
            const int64_t lo = pack(cx - 1, cy + dy);
            const int64_t hi = pack(cx + 1, cy + dy);
            const Entry* e = std::lower_bound(entries_, entries_ + count_, lo,
                                              [](const Entry& a, int64_t k) { return a.key < k; });
            for (; e != entries_ + count_ && e->key <= hi; ++e)
                if (e->index != p && accept(e->index))
                    out.push_back(e->index);
        }
        // Members without a cell are offered to every query, since their distance to p cannot be
        // ruled out from the grid.
        for (uint16_t k = 0; k < farCount_; ++k)
            if (far_[k] != p && accept(far_[k]))
                out.push_back(far_[k]);
        // Entries arrive row by row, not by index. The expansion visits seeds in this order and
        // the first cluster to reach a target usually keeps it, so the order affects the result.
        std::sort(out.begin(), out.end());
    }

private:
    struct Entry {
        int64_t key;
        uint16_t index;
    };

    // Gives each cell a unique key, ordered by row and then by column. Columns stay within about
    // 1e9 either side of zero, less than half of 2^32, so rows cannot overlap: cell (-1, 1)
    // becomes 4294967295, still far above the last key of row 0. The multiplication also works for
    // negative rows.
    static int64_t pack(int64_t cx, int64_t cy) { return cy * (int64_t(1) << 32) + cx; }

    bool cellOf(float x, float y, int64_t* cx, int64_t* cy) const
    {
        const double fx = std::floor(double(x) / cell_);
        const double fy = std::floor(double(y) / cell_);
        // Written as a negated comparison so that NaN and infinite coordinates fail too;
        // converting those to int64_t would be undefined.
        if (!(std::fabs(fx) < kMaxCell && std::fabs(fy) < kMaxCell))
            return false;
        *cx = int64_t(fx);
        *cy = int64_t(fy);
        return true;
    }

    bool keyOf(float x, float y, int64_t* key) const
    {
        int64_t cx, cy;
        if (!cellOf(x, y, &cx, &cy))
            return false;
        *key = pack(cx, cy);
        return true;
    }

    float cell_ = 1.0f;
    Entry entries_[TT_MAX_TARGETS];
    uint16_t count_ = 0;
    uint16_t far_[TT_MAX_TARGETS];
    uint16_t farCount_ = 0;
    uint16_t all_[TT_MAX_TARGETS];
    uint16_t allCount_ = 0;
};

float distanceReach(const tt_parameters_t& p, float r)
{
    return tt_rangeValue(p.epsilon_dist_min, p.epsilon_dist_max, p.epsilon_dist_min_dist, p.epsilon_dist_max_dist, r);
}

float velocityReach(const tt_parameters_t& p, float r)
{
    return tt_rangeValue(p.epsilon_vel_min, p.epsilon_vel_max, p.epsilon_vel_min_dist, p.epsilon_vel_max_dist, r);
}

// Sizes the grid cells. A query sees only adjacent cells, so this must not be smaller than
// anything distanceReach returns for the same parameters.
float largestReach(const tt_parameters_t& p)
{
    return std::max(p.epsilon_dist_min, p.epsilon_dist_max);
}

// The limit itself counts as near, and a NaN coordinate makes the comparison false, so such a
// target has no neighbours.
bool withinDistance(const tt_target_list_xy_t& a, const tt_target_list_xy_t& b, float eps)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy) <= eps;
}

// The expansion shared by both clusterings: `unvisited` is the id of targets
// not yet reached (-1 moving, -4 static).
template <typename Neighbours>
bool expand(tt_context_t* ctx, uint16_t p, int16_t c, int16_t unvisited, Neighbours neighbours,
            std::vector<uint16_t>& seeds, std::vector<uint16_t>& more)
{
    const uint16_t minPoints = ctx->parameters.db_scan_min_number_targets;
    neighbours(p, seeds);
    // The neighbour list leaves out p itself, so a minimum of 2 needs three targets close
    // together: p and two others.
    if (seeds.size() < minPoints) {
        // Noise is provisional: a cluster grown later from another target can still take this one
        // in as a border member.
        ctx->targets[p].cluster_id = -2;
        return false;
    }
    ctx->targets[p].cluster_id = c;
    for (uint16_t q : seeds)
        ctx->targets[q].cluster_id = c;
    // seeds doubles as the work queue and grows inside the loop, so it is walked by index;
    // push_back may move its storage and would invalidate iterators. The loop ends because a
    // target is appended only while unvisited and gets its id in the same step.
    for (size_t k = 0; k < seeds.size(); ++k) {
        neighbours(seeds[k], more);
        // A border target keeps the cluster id but does not carry the cluster further.
        if (more.size() < minPoints)
            continue;
        for (uint16_t m : more) {
            int16_t& id = ctx->targets[m].cluster_id;
            if (id == unvisited) {
                seeds.push_back(m);
                id = c;
            } else if (id == -2) {
                // A noise target was already found to have too few neighbours, so it joins without
                // being queued for another query.
                id = c;
            }
        }
    }
    return true;
}

// Returns the same object on every call from a thread, so a later build replaces what an earlier
// clustering indexed.
NeighbourGrid& gridFor()
{
    // One grid per thread; a context is used by one thread at a time.
    thread_local NeighbourGrid grid;
    return grid;
}

} // namespace

// Expects unprocessed targets to arrive with cluster_id -1; a moving target with another id is
// neither started from nor queued. Must run before tt_clusterStaticTargets, which needs both the
// -4 marks and cluster_count.
void tt_clusterMovingTargets(tt_context_t* ctx)
{
    ctx->cluster_count = 0;
    const uint16_t n = ctx->target_count;
    // A single target cannot form a cluster here and becomes noise, whatever its velocity or
    // state.
    if (n < 2) {
        if (n == 1)
            ctx->targets[0].cluster_id = -2;
        return;
    }
    const tt_parameters_t& par = ctx->parameters;
    tt_target_list_xy_t* T = ctx->targets;
    NeighbourGrid& grid = gridFor();
    // Membership replaces a check on the other target: the neighbour test below examines state and
    // raw velocity only for P, because the grid never offers a used or static Q.
    grid.build(ctx, largestReach(par), [T](uint16_t i) {
        return T[i].state != TT_TARGET_USED && T[i].radial_velocity != 0.0f;
    });
    auto neighbours = [ctx, T, &grid, &par](uint16_t p, std::vector<uint16_t>& out) {
        const tt_target_list_xy_t& P = T[p];
        if (P.state == TT_TARGET_USED || P.radial_velocity == 0.0f) {
            out.clear();
            return;
        }
        // Both reaches follow the range of P alone, so with range-dependent limits P may find Q
        // while Q does not find P.
        const float epsD = distanceReach(par, P.range_corrected);
        const float epsV = velocityReach(par, P.range_corrected);
        grid.query(ctx, p, [&](uint16_t i) {
            const tt_target_list_xy_t& Q = T[i];
            if (!withinDistance(P, Q, epsD))
                return false;
            if (!(std::fabs(P.radial_velocity_corrected - Q.radial_velocity_corrected) <= epsV))
                return false;
            // Opposite signs are kept apart even within the velocity reach: 0.3 and -0.2 differ by
            // only 0.5, but their product is negative. A corrected velocity of exactly 0 goes with
            // either sign.
            if (!(P.radial_velocity_corrected * Q.radial_velocity_corrected >= 0.0f))
                return false;
            // Zones separate two targets only if both zone numbers are set and differ. Zones (1,
            // 3) and (2, 3) may join, as may (1, 3) and (2, -1); (1, 3) and (2, 4) may not.
            const bool firstDiffers = P.event_zone >= 0 && Q.event_zone >= 0 && P.event_zone != Q.event_zone;
            const bool secondDiffers = P.event_zone_second >= 0 && Q.event_zone_second >= 0
                                       && P.event_zone_second != Q.event_zone_second;
            return !(firstDiffers && secondDiffers);
        }, out);
    };
    std::vector<uint16_t> seeds, more;
    seeds.reserve(n);
    more.reserve(n);
    int16_t c = 0;
    for (uint16_t i = 0; i < n; ++i) {
        if (T[i].state == TT_TARGET_USED) {
            T[i].cluster_id = -1;
        } else if (T[i].radial_velocity == 0.0f) {
            // Hands the target over to the static clustering, which starts only from targets
            // marked -4.
            T[i].cluster_id = -4;
        } else if (T[i].cluster_id == -1) {
            // The id advances only on success, so noise uses up no number.
            if (expand(ctx, i, c, -1, neighbours, seeds, more))
                ++c;
        }
    }
    ctx->cluster_count = uint16_t(c);
}

// Relies on tt_clusterMovingTargets having run in this pass. Velocity plays no part in the
// neighbour test, since every member has a raw radial velocity of 0.
void tt_clusterStaticTargets(tt_context_t* ctx)
{
    ctx->static_cluster_count = 0;
    const uint16_t n = ctx->target_count;
    if (n < 2) {
        if (n == 1)
            ctx->targets[0].cluster_id = -2;
        return;
    }
    const tt_parameters_t& par = ctx->parameters;
    tt_target_list_xy_t* T = ctx->targets;
    NeighbourGrid& grid = gridFor();
    grid.build(ctx, largestReach(par), [T](uint16_t i) { return T[i].radial_velocity == 0.0f; });
    auto neighbours = [ctx, T, &grid, &par](uint16_t p, std::vector<uint16_t>& out) {
        const tt_target_list_xy_t& P = T[p];
        if (P.radial_velocity != 0.0f) {
            out.clear();
            return;
        }
        const float epsD = distanceReach(par, P.range_corrected);
        grid.query(ctx, p, [&](uint16_t i) {
            const tt_target_list_xy_t& Q = T[i];
            // Stricter than the moving rule: at least one zone pair must be equal, and a negative
            // number is compared like any other. (1, 3) and (2, -1) stay apart here, while (-1,
            // -1) matches itself.
            return withinDistance(P, Q, epsD)
                   && (P.event_zone == Q.event_zone || P.event_zone_second == Q.event_zone_second);
        }, out);
    };
    std::vector<uint16_t> seeds, more;
    seeds.reserve(n);
    more.reserve(n);
    // Static ids follow the moving ones so that both kinds share one id space. With 3 moving
    // clusters the first static one gets id 3, and ending at 5 gives a static count of 2.
    int16_t c = int16_t(ctx->cluster_count);
    for (uint16_t i = 0; i < n; ++i) {
        if (T[i].radial_velocity == 0.0f && T[i].cluster_id == -4) {
            if (expand(ctx, i, c, -4, neighbours, seeds, more))
                ++c;
        }
    }
    ctx->static_cluster_count = uint16_t(c - int16_t(ctx->cluster_count));
}

// Descending order puts all clusters before the negative marks; the stable sort keeps targets of
// one cluster in index order.
void tt_sortTargetsByCluster(tt_context_t* ctx)
{
    const uint16_t n = ctx->target_count;
    for (uint16_t i = 0; i < n; ++i)
        ctx->sorted_targets[i] = {i, ctx->targets[i].cluster_id};
    ctx->sorted_count = n;
    std::stable_sort(ctx->sorted_targets, ctx->sorted_targets + n,
                     [](const tt_sorted_target_t& a, const tt_sorted_target_t& b) { return a.cluster_id > b.cluster_id; });
}

// --- cluster features --------------------------------------------------------

namespace {

// Twice the signed area of the triangle o, a, b: positive for a left turn, 0 on a line. For (0,0),
// (1,0), (1,1) it gives 1.
double cross(const double* o, const double* a, const double* b)
{
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

} // namespace

float tt_convexHullArea(const float* xs, const float* ys, uint16_t n)
{
    if (n < 3)
        return 0.0f;
    // Clusters are a handful of targets: their points and hull live on the
    // stack, so a pass does not allocate per cluster; only a cluster larger
    // than that takes the heap.
    constexpr uint16_t kOnStack = 64;
    std::array<double, 2> pointsOnStack[kOnStack];
    std::array<double, 2> hullOnStack[2 * kOnStack];
    std::vector<std::array<double, 2>> pointsOnHeap, hullOnHeap;
    std::array<double, 2>* p = pointsOnStack;
    std::array<double, 2>* h = hullOnStack;
    if (n > kOnStack) {
        pointsOnHeap.resize(n);
        hullOnHeap.resize(2 * size_t(n));
        p = pointsOnHeap.data();
        h = hullOnHeap.data();
    }
    for (uint16_t i = 0; i < n; ++i)
        p[i] = {double(xs[i]), double(ys[i])};
    // Orders the points by x, then y, as the hull construction requires; the arrays compare
    // element by element.
    std::sort(p, p + n);
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        // Builds the lower hull from left to right. Popping on <= 0 also removes duplicates and
        // points in the middle of an edge.
        while (k >= 2 && cross(h[k - 2].data(), h[k - 1].data(), p[i].data()) <= 0.0)
            --k;
        h[k++] = p[i];
    }
    // Returns from right to left for the upper hull. The limit t keeps the finished lower hull
    // from being popped.
    for (size_t i = n - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(h[k - 2].data(), h[k - 1].data(), p[i - 1].data()) <= 0.0)
            --k;
        h[k++] = p[i - 1];
    }
    // The start point is stored again at the end, so a triangle has k = 4.
    if (k < 4)
        return 0.0f;   // all points on one line
    // Shoelace sum over the closed outline: the unit square adds up to 2, which halves to an area
    // of 1.
    double area = 0.0;
    for (size_t i = 0; i + 1 < k; ++i)
        area += h[i][0] * h[i + 1][1] - h[i + 1][0] * h[i][1];
    return float(std::fabs(area) * 0.5);
}

// Takes the axes from the 2x2 covariance matrix of the positions; major and minor are standard
// deviations along them, not extents. Points (0,0) and (2,2) give a = b = d = 2, eigenvalues 4 and
// 0, direction (0.707, 0.707), major 2 and minor 0.
void tt_principalAxes(const float* xs, const float* ys, uint16_t n, float* dirX, float* dirY, float* major,
                      float* minor)
{
    *dirX = 1.0f;
    *dirY = 0.0f;
    *major = 0.0f;
    *minor = 0.0f;
    if (n < 2)
        return;   // a single position has no spread
    double mx = 0.0, my = 0.0;
    for (uint16_t i = 0; i < n; ++i) {
        mx += xs[i];
        my += ys[i];
    }
    mx /= n;
    my /= n;
    double a = 0.0, b = 0.0, d = 0.0;
    for (uint16_t i = 0; i < n; ++i) {
        const double ex = xs[i] - mx, ey = ys[i] - my;
        a += ex * ex;
        b += ex * ey;
        d += ey * ey;
    }
    a /= (n - 1);
    b /= (n - 1);
    d /= (n - 1);
    const double half = 0.5 * (a + d);
    const double root = std::sqrt(0.25 * (a - d) * (a - d) + b * b);
    const double l1 = half + root;
    // Rounding can push the smaller eigenvalue slightly below 0, and its square root would then be
    // NaN.
    const double l2 = std::max(0.0, half - root);
    double vx, vy;
    // (l1 - d, b) is the eigenvector of the larger eigenvalue. With b = 0 it can shrink to a zero
    // vector, so the coordinate axis with the larger variance is chosen directly.
    if (b != 0.0) {
        vx = l1 - d;
        vy = b;
    } else if (a >= d) {
        vx = 1.0;
        vy = 0.0;
    } else {
        vx = 0.0;
        vy = 1.0;
    }
    const double len = std::sqrt(vx * vx + vy * vy);
    if (len > 0.0) {
        vx /= len;
        vy /= len;
    }
    // The larger component is made positive.
    if ((std::fabs(vx) >= std::fabs(vy) && vx < 0.0) || (std::fabs(vy) > std::fabs(vx) && vy < 0.0)) {
        // Both signs describe the same axis, so flipping loses nothing: (-0.8, 0.6) becomes (0.8,
        // -0.6).
        vx = -vx;
        vy = -vy;
    }
    *dirX = float(vx);
    *dirY = float(vy);
    *major = float(std::sqrt(l1));
    *minor = float(std::sqrt(l2));
}

// Needs sorted_targets from tt_sortTargetsByCluster for the current ids. Targets with a negative
// id are not written, so their feature fields keep their earlier values.
void tt_computeClusterFeatures(tt_context_t* ctx)
{
    const uint16_t n = ctx->sorted_count;
    // The highest id comes first, so a negative one here means the pass has no cluster at all.
    if (n == 0 || ctx->sorted_targets[0].cluster_id < 0)
        return;
    float xs[TT_MAX_TARGETS], ys[TT_MAX_TARGETS];
    uint16_t start = 0;
    while (start < n && ctx->sorted_targets[start].cluster_id >= 0) {
        const int16_t id = ctx->sorted_targets[start].cluster_id;
        uint16_t end = start;
        while (end < n && ctx->sorted_targets[end].cluster_id == id)
            ++end;
        const uint16_t m = uint16_t(end - start);
        double mx = 0.0, my = 0.0;
        for (uint16_t k = 0; k < m; ++k) {
            const tt_target_list_xy_t& t = ctx->targets[ctx->sorted_targets[start + k].target];
            xs[k] = t.x;
            ys[k] = t.y;
            mx += t.x;
            my += t.y;
        }
        const float cx = float(mx / m);
        const float cy = float(my / m);
        float dx, dy, major, minor;
        tt_principalAxes(xs, ys, m, &dx, &dy, &major, &minor);
        const float area = tt_convexHullArea(xs, ys, m);
        // A second walk is needed because the centre, the mean of the positions, is known only
        // after the first. Only the centre distance differs between members; the other values are
        // shared by the whole cluster.
        for (uint16_t k = 0; k < m; ++k) {
            tt_target_list_xy_t& t = ctx->targets[ctx->sorted_targets[start + k].target];
            t.cluster_size = int16_t(m);
            t.cluster_area = area;
            t.cluster_direction_x = dx;
            t.cluster_direction_y = dy;
            t.cluster_spread_major = major;
            t.cluster_spread_minor = minor;
            const float ex = t.x - cx, ey = t.y - cy;
            t.cluster_centre_distance = std::sqrt(ex * ex + ey * ey);
        }
        start = end;
    }
}
