// Density clustering of moving and static targets, the sort by cluster and
// the cluster features. The grid search must give exactly the clusters of a
// plain scan over all targets; a scan written here from the rules is the
// reference on random frames.

#include <QtTest>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "tt_context.h"
#include "tt_stages.h"
#include "tttestutil.h"

using namespace tttest;

namespace {

// Puts targets into a fresh context, runs the clustering stages and reads cluster ids, counts and
// shape features back from the same context; the geometry test calls its functions directly. The
// stages run in a fixed order: moving clusters first, then either the sort and the features or the
// static clusters, whose numbers continue after the moving ones. The random test has the reference
// scan compute its ids before the stage writes its own into the targets. The function below
// appends one target and returns a reference into the context, through which a test can adjust it.
tt_target_list_xy_t& addTarget(tt_context_t* c, float x, float y, float v, int16_t zone = -1)
{
    // Takes the next entry and raises the count in one step. The caller keeps the count within the
    // array; the largest frame here has 512 targets.
    tt_target_list_xy_t& t = c->targets[c->target_count++];
    std::memset(&t, 0, sizeof(t));
    t.x = x;
    t.y = y;
    // The reach for distance and velocity is looked up by this range, so it has to match the
    // position.
    t.range_corrected = std::hypot(x, y);
    t.radial_velocity = v;
    t.radial_velocity_corrected = v;
    // Both zone indices get the same value. Two targets given different zones therefore differ in
    // both, which is what the clustering needs to keep them apart.
    t.event_zone = t.event_zone_second = zone;
    // -1 means not yet visited; the scan skips a target that starts with another id.
    t.cluster_id = -1;
    t.cluster_size = 1;
    t.predicted_track_index = -1;
    return t;
}

// The rules of the moving clustering, as a scan over every target.
std::vector<int16_t> referenceMoving(const tt_context_t* c)
{
    const tt_parameters_t& p = c->parameters;
    const uint16_t n = c->target_count;
    // Works on a copy, so the context stays as the stage under test expects it.
    std::vector<tt_target_list_xy_t> T(c->targets, c->targets + n);
    auto neighbours = [&](uint16_t q) {
        std::vector<uint16_t> out;
        const tt_target_list_xy_t& P = T[q];
        // The reach depends on the range of the target asked about, not on its partner. When it
        // grows with range the relation is one-sided: a far target may reach a near one that does
        // not reach back.
        const float ed = tt_rangeValue(p.epsilon_dist_min, p.epsilon_dist_max, p.epsilon_dist_min_dist,
                                       p.epsilon_dist_max_dist, P.range_corrected);
        const float ev = tt_rangeValue(p.epsilon_vel_min, p.epsilon_vel_max, p.epsilon_vel_min_dist,
                                       p.epsilon_vel_max_dist, P.range_corrected);
        for (uint16_t i = 0; i < n; ++i) {
            const tt_target_list_xy_t& Q = T[i];
            // A target is not its own neighbour, so the minimum number counts the others: with a
            // minimum of 1, two targets make a cluster. Targets outside the limits and static ones
            // neither have nor are neighbours.
            if (i == q || P.state == 1 || Q.state == 1 || P.radial_velocity == 0 || Q.radial_velocity == 0)
                continue;
            // A distance equal to the reach still counts, so with a reach of 0 two targets on the
            // same spot are neighbours.
            if (std::sqrt((P.x - Q.x) * (P.x - Q.x) + (P.y - Q.y) * (P.y - Q.y)) > ed)
                continue;
            if (std::fabs(P.radial_velocity_corrected - Q.radial_velocity_corrected) > ev)
                continue;
            // Negative only when the signs differ. A corrected velocity of exactly 0 passes this
            // test.
            if (P.radial_velocity_corrected * Q.radial_velocity_corrected < 0)
                continue;
            // Zones separate two targets only if the four indices are valid and both pairs differ.
            // Zones (1, 1) and (2, 2) are kept apart, while (1, 5) and (2, 5), or (1, 1) and (-2,
            // -2), may join.
            if (P.event_zone >= 0 && Q.event_zone >= 0 && P.event_zone != Q.event_zone && P.event_zone_second >= 0
                && Q.event_zone_second >= 0 && P.event_zone_second != Q.event_zone_second)
                continue;
            out.push_back(i);
        }
        return out;
    };
    // Goes up only after a cluster has been formed, so the ids run from 0 without gaps.
    int16_t c_ = 0;
    for (uint16_t i = 0; i < n; ++i) {
        if (T[i].state == 1) {
            T[i].cluster_id = -1;
            continue;
        }
        if (T[i].radial_velocity == 0) {
            T[i].cluster_id = -4;
            continue;
        }
        if (T[i].cluster_id != -1)
            continue;
        std::vector<uint16_t> N = neighbours(i);
        if (N.size() < p.db_scan_min_number_targets) {
            // Provisional: a cluster found later may still take this target in.
            T[i].cluster_id = -2;
            continue;
        }
        T[i].cluster_id = c_;
        // The first neighbours get the new id whatever they had before, so one that was noise or
        // on the edge of an earlier cluster changes over. The targets reached later are treated
        // more carefully.
        for (uint16_t q : N)
            T[q].cluster_id = c_;
        // The list grows while it is walked, so it is indexed and its size read again at each
        // step; appending may move the storage and would break iterators.
        for (size_t k = 0; k < N.size(); ++k) {
            const std::vector<uint16_t> M = neighbours(N[k]);
            // A target with too few neighbours belongs to the cluster but does not extend it.
            if (M.size() < p.db_scan_min_number_targets)
                continue;
            for (uint16_t m : M) {
                if (T[m].cluster_id == -1) {
                    // Marking the target together with queueing it keeps it from being queued
                    // twice.
                    N.push_back(m);
                    T[m].cluster_id = c_;
                } else if (T[m].cluster_id == -2) {
                    // Former noise joins without being queued: it was found to have too few
                    // neighbours, so it could not extend the cluster anyway.
                    T[m].cluster_id = c_;
                }
            }
        }
        ++c_;
    }
    std::vector<int16_t> ids;
    for (const auto& t : T)
        ids.push_back(t.cluster_id);
    return ids;
}

} // namespace

class TestTtClustering : public QObject {
    Q_OBJECT

private slots:
    void pairs_data()
    {
        QTest::addColumn<float>("dx");
        QTest::addColumn<float>("v1");
        QTest::addColumn<float>("v2");
        QTest::addColumn<int>("zone1");
        QTest::addColumn<int>("zone2");
        QTest::addColumn<bool>("joined");
        // The default reach is 2.5 m, so this row and the next lie on either side of it.
        QTest::newRow("2 m apart join") << 2.0f << -5.0f << -5.0f << -2 << -2 << true;
        QTest::newRow("3 m apart do not") << 3.0f << -5.0f << -5.0f << -2 << -2 << false;
        QTest::newRow("opposite velocities never") << 0.5f << -5.0f << 5.0f << -2 << -2 << false;
        QTest::newRow("different zones do not") << 1.0f << -5.0f << -5.0f << 1 << 2 << false;
        QTest::newRow("zone and no zone may") << 1.0f << -5.0f << -5.0f << 1 << -2 << true;
    }

    void pairs()
    {
        QFETCH(float, dx);
        QFETCH(float, v1);
        QFETCH(float, v2);
        QFETCH(int, zone1);
        QFETCH(int, zone2);
        QFETCH(bool, joined);
        auto c = newContext();
        // Both targets sit at y = 50, so their distance is exactly dx.
        addTarget(c.get(), 0.0f, 50.0f, v1, int16_t(zone1));
        addTarget(c.get(), dx, 50.0f, v2, int16_t(zone2));
        tt_clusterMovingTargets(c.get());
        if (joined) {
            QCOMPARE(int(c->cluster_count), 1);
            QCOMPARE(int(c->targets[0].cluster_id), 0);
            QCOMPARE(int(c->targets[1].cluster_id), 0);
        } else {
            // With one neighbour needed, a lonely target is noise.
            QCOMPARE(int(c->cluster_count), 0);
            // Noise is not counted as a cluster; it is recognised by its id of -2.
            QCOMPARE(int(c->targets[0].cluster_id), -2);
            QCOMPARE(int(c->targets[1].cluster_id), -2);
        }
    }

    void specialTargets()
    {
        auto c = newContext();
        addTarget(c.get(), 0.0f, 50.0f, -5.0f);
        // This target and the next lie within reach of the two ordinary ones, so it is their state
        // and their zero velocity that keep them out.
        addTarget(c.get(), 1.0f, 50.0f, -5.0f).state = 1;   // outside the limits
        addTarget(c.get(), 0.5f, 50.0f, 0.0f);               // static
        addTarget(c.get(), 0.2f, 50.0f, -5.0f);
        tt_clusterMovingTargets(c.get());
        QCOMPARE(int(c->targets[1].cluster_id), -1);
        QCOMPARE(int(c->targets[2].cluster_id), -4);
        QCOMPARE(int(c->targets[0].cluster_id), 0);
        QCOMPARE(int(c->targets[3].cluster_id), 0);
        // A single target is noise.
        auto d = newContext();
        addTarget(d.get(), 0.0f, 50.0f, -5.0f);
        tt_clusterMovingTargets(d.get());
        QCOMPARE(int(d->targets[0].cluster_id), -2);
    }

    void sortAndFeatures()
    {
        auto c = newContext();
        // Noise is placed first in the list so that the sort has to move it to the end.
        addTarget(c.get(), 30.0f, 30.0f, -5.0f);   // noise
        addTarget(c.get(), 0.0f, 50.0f, -5.0f);
        addTarget(c.get(), 2.0f, 50.0f, -5.0f);
        addTarget(c.get(), 0.0f, 52.0f, -5.0f);
        addTarget(c.get(), -20.0f, 60.0f, -3.0f);
        addTarget(c.get(), -20.0f, 61.0f, -3.0f);
        tt_clusterMovingTargets(c.get());
        // The sort orders by cluster id and therefore needs the finished clustering.
        tt_sortTargetsByCluster(c.get());
        tt_computeClusterFeatures(c.get());
        QCOMPARE(int(c->cluster_count), 2);
        QCOMPARE(int(c->sorted_count), 6);
        // Largest id first, noise last; equal ids keep index order.
        const int expected[6][2] = {{4, 1}, {5, 1}, {1, 0}, {2, 0}, {3, 0}, {0, -2}};
        for (int k = 0; k < 6; ++k) {
            QCOMPARE(int(c->sorted_targets[k].target), expected[k][0]);
            QCOMPARE(int(c->sorted_targets[k].cluster_id), expected[k][1]);
        }
        const tt_target_list_xy_t& a = c->targets[1];
        QCOMPARE(int(a.cluster_size), 3);
        // The points (0, 50), (2, 50) and (0, 52) form a right triangle with legs of 2 m, which
        // has an area of 2.
        QVERIFY(std::fabs(a.cluster_area - 2.0f) < 1e-4f);
        // Mean (0.667, 50.667): distance of (0, 50) is 0.943.
        QVERIFY(std::fabs(a.cluster_centre_distance - 0.9428f) < 1e-3f);
        // Noise keeps a size of 1 and no centre distance.
        QCOMPARE(int(c->targets[0].cluster_size), 1);
        QCOMPARE(c->targets[0].cluster_centre_distance, 0.0f);
        // Two targets on a line along y: direction (0, 1), no minor spread.
        const tt_target_list_xy_t& b = c->targets[4];
        QCOMPARE(int(b.cluster_size), 2);
        QCOMPARE(b.cluster_area, 0.0f);
        QVERIFY(std::fabs(b.cluster_direction_y - 1.0f) < 1e-5f);
        // The points lie 0.5 m to either side of their mean. The squares add up to 0.5, divided by
        // 2 - 1, and the root is 0.7071. Dividing by the number of points would give 0.5.
        QVERIFY(std::fabs(b.cluster_spread_major - 0.70711f) < 1e-4f);
        QVERIFY(std::fabs(b.cluster_spread_minor) < 1e-4f);
    }

    void hullAndAxes()
    {
        const float xs[5] = {0, 4, 4, 0, 2};
        const float ys[5] = {0, 0, 3, 3, 1};
        // A rectangle of 4 by 3 whose fifth point lies inside and must not count. Two points, or
        // points on one line, enclose nothing and give exactly 0.
        QVERIFY(std::fabs(tt_convexHullArea(xs, ys, 5) - 12.0f) < 1e-4f);
        QCOMPARE(tt_convexHullArea(xs, ys, 2), 0.0f);
        const float lx[3] = {0, 1, 2};
        const float ly[3] = {0, -1, -2};
        QCOMPARE(tt_convexHullArea(lx, ly, 3), 0.0f);
        // Small and large clusters (held on the stack or the heap): a square
        // of side 6 with every point of a 1-m lattice inside, in a scrambled
        // order, plus the four corners: 64 and 65 points lie on either side of
        // the stack's room.
        for (int count : {9, 49, 60, 61, 300}) {
            std::vector<float> sx, sy;
            for (int i = 0; i < count; ++i) {
                // 37 shares no factor with the counts used, so each index comes up exactly once,
                // in scrambled order.
                const int j = (i * 37) % count;
                sx.push_back(float(j % 7));
                // The rows repeat after 49 points, so the larger counts contain duplicate points
                // that the hull has to cope with.
                sy.push_back(float((j / 7) % 7));
            }
            // The corners fix the hull at 6 by 6 even for the count of 9, which fills little of
            // the lattice.
            sx.push_back(0.0f); sy.push_back(0.0f);
            sx.push_back(6.0f); sy.push_back(6.0f);
            sx.push_back(0.0f); sy.push_back(6.0f);
            sx.push_back(6.0f); sy.push_back(0.0f);
            QVERIFY2(std::fabs(tt_convexHullArea(sx.data(), sy.data(), uint16_t(sx.size())) - 36.0f) < 1e-4f,
                     qPrintable(QString::number(count)));
        }
        float dx, dy, major, minor;
        tt_principalAxes(lx, ly, 3, &dx, &dy, &major, &minor);
        // Larger component positive; equal magnitudes keep x positive.
        QVERIFY(std::fabs(dx - 0.70711f) < 1e-4f && std::fabs(dy + 0.70711f) < 1e-4f);
        // The points lie at -1.414, 0 and 1.414 along the line. The squares add up to 4, divided
        // by 3 - 1 gives 2, and the root is 1.414.
        QVERIFY(std::fabs(major - std::sqrt(2.0f)) < 1e-4f);
        // A single point has no spread, and a divisor of one less than the count would be 0; the
        // direction must still be a finite number.
        tt_principalAxes(lx, ly, 1, &dx, &dy, &major, &minor);
        QCOMPARE(major, 0.0f);
        QVERIFY(std::isfinite(dx) && std::isfinite(dy));
    }

    void staticClusters()
    {
        auto c = newContext();
        // Two moving targets form cluster 0, so that the static numbering has something to
        // continue from.
        addTarget(c.get(), 0.0f, 50.0f, -5.0f);
        addTarget(c.get(), 0.5f, 50.0f, -5.0f);
        addTarget(c.get(), 0.0f, 30.0f, 0.0f, 4);
        // Moving targets in this situation could join; static ones need to agree in the zone, so
        // both end up as noise.
        addTarget(c.get(), 1.0f, 30.0f, 0.0f, -2);   // 1 m away but outside the zone
        addTarget(c.get(), 10.0f, 30.0f, 0.0f, -2);
        addTarget(c.get(), 11.0f, 30.0f, 0.0f, -2);
        tt_clusterMovingTargets(c.get());
        QCOMPARE(int(c->cluster_count), 1);
        // Must follow the moving pass, whose cluster count is the first number used here. The
        // static count covers the static clusters alone.
        tt_clusterStaticTargets(c.get());
        QCOMPARE(int(c->static_cluster_count), 1);
        QCOMPARE(int(c->targets[2].cluster_id), -2);
        QCOMPARE(int(c->targets[3].cluster_id), -2);
        QCOMPARE(int(c->targets[4].cluster_id), 1);   // numbered after the moving ones
        QCOMPARE(int(c->targets[5].cluster_id), 1);
    }

    // The grid finds exactly what a scan over every target finds, whatever
    // the reach and however crowded the frame.
    void gridMatchesFullScan_data()
    {
        QTest::addColumn<float>("epsMin");
        QTest::addColumn<float>("epsMax");
        QTest::addColumn<int>("minPoints");
        QTest::addColumn<int>("count");
        QTest::addColumn<float>("spread");
        QTest::newRow("defaults, sparse") << 2.5f << 2.5f << 1 << 100 << 200.0f;
        QTest::newRow("defaults, crowded") << 2.5f << 2.5f << 1 << 512 << 60.0f;
        // The reach grows with range, so neighbours are not always mutual; together with a minimum
        // of 2 this makes the order of visits matter.
        QTest::newRow("growing reach") << 1.0f << 7.5f << 2 << 512 << 100.0f;
        QTest::newRow("zero reach") << 0.0f << 0.0f << 1 << 300 << 5.0f;
        QTest::newRow("huge reach") << 99.0f << 99.0f << 3 << 200 << 300.0f;
    }

    void gridMatchesFullScan()
    {
        QFETCH(float, epsMin);
        QFETCH(float, epsMax);
        QFETCH(int, minPoints);
        QFETCH(int, count);
        QFETCH(float, spread);
        // A fixed seed gives the same frames on each run with the same standard library, so a
        // failure can be repeated. The five rounds draw on from one generator and thus differ.
        std::mt19937 rng(1234);
        std::uniform_real_distribution<float> pos(-spread, spread);
        // Whole numbers include 0, which gives static targets, and often differ by exactly the
        // velocity reach of 2, which tests the limit itself.
        std::uniform_int_distribution<int> vel(-3, 3);
        std::uniform_int_distribution<int> zone(-2, 3);
        for (int round = 0; round < 5; ++round) {
            auto c = newContext();
            c->parameters.epsilon_dist_min = epsMin;
            c->parameters.epsilon_dist_max = epsMax;
            c->parameters.epsilon_vel_min = 2.0f;
            c->parameters.epsilon_vel_max = 2.0f;
            c->parameters.db_scan_min_number_targets = uint16_t(minPoints);
            for (int i = 0; i < count; ++i) {
                // Some on the very same spot (zero reach still joins them).
                const float x = (i % 7 == 3 && i > 0) ? c->targets[i - 1].x : pos(rng);
                // The absolute value plus 3 keeps freshly drawn targets at least 3 m in front of
                // the sensor.
                const float y = (i % 7 == 3 && i > 0) ? c->targets[i - 1].y : std::fabs(pos(rng)) + 3.0f;
                tt_target_list_xy_t& t = addTarget(c.get(), x, y, float(vel(rng)), int16_t(zone(rng)));
                if (i % 13 == 5)
                    t.state = 1;
            }
            // Must come before the stage, which overwrites the cluster ids that the scan starts
            // from.
            const std::vector<int16_t> expected = referenceMoving(c.get());
            tt_clusterMovingTargets(c.get());
            for (int i = 0; i < count; ++i)
                QCOMPARE(int(c->targets[i].cluster_id), int(expected[i]));
        }
    }
};

QTEST_GUILESS_MAIN(TestTtClustering)
#include "tst_ttclustering.moc"
