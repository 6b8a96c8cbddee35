// The life of a track: association choices, the miss rules and release
// windows, the management pass (wind filter, duplicates, release with object
// ids), and the starts from single targets and static clusters.

#include <QtTest>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "tt_context.h"
#include "tt_stages.h"
#include "tt_tracker.h"
#include "tttestutil.h"

using namespace tttest;

namespace {

// Appends a target to the context and returns it, so that a test can adjust single fields
// afterwards. Range is worked out from x and y here and does not follow later changes to them. The
// caller keeps the number of targets within the array.
tt_target_list_xy_t& addTarget(tt_context_t* c, float x, float y, float v, float snr = 60.0f)
{
    tt_target_list_xy_t& t = c->targets[c->target_count++];
    std::memset(&t, 0, sizeof(t));
    t.x = x;
    t.y = y;
    t.range = t.range_corrected = std::hypot(x, y);
    t.radial_velocity = t.radial_velocity_corrected = v;
    // FLT_MAX stands for "no second velocity hypothesis". Zero would not do, as it is a real
    // velocity.
    t.alternative_velocity = t.alternative_vx = t.alternative_vy = FLT_MAX;
    t.snr = snr;
    // Zero is a valid index, so the cleared fields need -1 to mean none.
    t.event_zone = t.event_zone_second = -1;
    t.track_index = -1;
    t.predicted_track_index = -1;
    t.predicted_track_id = -1;
    t.cluster_id = -1;
    t.cluster_size = 1;
    return t;
}

// A released, running track at (x, y) heading towards the sensor.
tt_track_t& runningTrack(tt_context_t* c, uint16_t slot, float x, float y, float vrad)
{
    tt_track_t& t = c->tracks[slot];
    t.state = TT_TRACK_RUNNING;
    t.slot = slot;
    t.track_number = 100 + slot;
    // A terminable, released track falls under the N-of-M rule, whereas a tentative one that is
    // not yet terminable ends at its first miss.
    t.released = t.visible = t.terminable = 1;
    t.age = 60;
    t.hits = 60;
    t.coarse_class = TT_CLASS_CAR;
    // A full history of hits keeps a single miss from ending the track.
    for (uint16_t& h : t.hit_history)
        h = 1;
    // Current and predicted state agree, so a gate around the prediction lies around the position
    // given. Only these fields are filled; a test that needs azimuths or a velocity vector sets
    // them itself.
    for (tt_track_state_t* s : {&t.current, &t.predicted}) {
        s->x = x;
        s->y = y;
        s->range = std::hypot(x, y);
        s->dir_y = -1.0f;
        s->vrad = vrad;
    }
    t.motion_zone = t.presence_zone = t.sidewalk_zone = t.loop_zone = -1;
    return t;
}

} // namespace

// The tests set up a fresh context and call single stages on it in the order a pass needs them;
// only tentativeTrackMustBeConfirmed drives the whole tracker through its public interface.
class TestTtTrackLife : public QObject {
    Q_OBJECT

private slots:
    void earlierTrackTakesSharedTarget()
    {
        auto c = newContext();
        runningTrack(c.get(), 0, 0.0f, 50.0f, -10.0f);
        runningTrack(c.get(), 1, 0.5f, 50.0f, -10.0f);
        addTarget(c.get(), 0.2f, 50.0f, -10.0f);
        // Slot 1 goes first and gets the target, although slot 0 is nearer to it (0.2 m against
        // 0.3 m). The order of the calls decides, not the distance.
        tt_associateTrack(c.get(), 1);
        tt_associateTrack(c.get(), 0);
        QCOMPARE(int(c->tracks[1].target_index), 0);
        QCOMPARE(int(c->tracks[0].target_index), -1);
        QCOMPARE(c->targets[0].track_index, 1);
        QCOMPARE(int(c->targets[0].state), 1);
        // The unassigned one booked a miss but lives on.
        QCOMPARE(int(c->tracks[0].state), 3);
        QCOMPARE(int(c->tracks[0].misses), 1);
        // The history is a ring of 50 indexed by age - 1: with age 60 this cycle's entry is number
        // 9.
        QCOMPARE(int(c->tracks[0].hit_history[(c->tracks[0].age - 1) % 50]), 0);
    }

    // The track sits at y = 50 and heads towards smaller y. A target at 90 is far outside the
    // gate, so such rows leave just one target to choose from.
    void choiceRules_data()
    {
        QTest::addColumn<int>("coarseClass");
        QTest::addColumn<int>("restartAge");
        QTest::addColumn<float>("staticY");
        QTest::addColumn<float>("movingY");
        QTest::addColumn<int>("expected");
        // Target 0 is static with a strong echo, target 1 moving with a weak one.
        QTest::newRow("moving beats cheaper static") << int(TT_CLASS_CAR) << 65535 << 50.0f << 51.0f << 1;
        QTest::newRow("static when nothing moves") << int(TT_CLASS_CAR) << 65535 << 50.0f << 90.0f << 0;
        QTest::newRow("never static for class 2") << int(TT_CLASS_OTHER) << 65535 << 50.0f << 90.0f << -1;
        QTest::newRow("never static for pedestrians") << int(TT_CLASS_PEDESTRIAN) << 65535 << 50.0f << 90.0f << -1;
        // 51 is 1 m behind the track and 49 is 1 m ahead. Both are inside the gate, so the side
        // alone decides between these two rows.
        QTest::newRow("restarting ignores targets behind") << int(TT_CLASS_CAR) << 3 << 90.0f << 51.0f << -1;
        QTest::newRow("restarting takes targets ahead") << int(TT_CLASS_CAR) << 3 << 90.0f << 49.0f << 1;
        // Each target is 10 m from the prediction.
        QTest::newRow("outside both gates") << int(TT_CLASS_CAR) << 65535 << 60.0f << 40.0f << -1;
    }

    void choiceRules()
    {
        QFETCH(int, coarseClass);
        QFETCH(int, restartAge);
        QFETCH(float, staticY);
        QFETCH(float, movingY);
        QFETCH(int, expected);
        auto c = newContext();
        tt_track_t& t = runningTrack(c.get(), 0, 0.0f, 50.0f, -1.0f);
        t.coarse_class = coarseClass;
        t.restart_age = uint16_t(restartAge);
        // The static target gets the much stronger echo and in the first row also the better
        // position, so it would win on cost. That the moving one is chosen shows that motion ranks
        // before cost.
        addTarget(c.get(), 0.0f, staticY, 0.0f, 90.0f).state = 2;
        addTarget(c.get(), 0.0f, movingY, -1.0f, 10.0f);
        tt_associateTrack(c.get(), 0);
        QCOMPARE(int(t.target_index), expected);
    }

    // The cost of the chosen target, worked out by hand: signal term, spread
    // term, zone term, normalised distance and velocity difference. The
    // track sits at (0, 50) with a radial velocity of -1 m/s; the default
    // gates there are 3 m and 2 m/s.
    void associationCost_data()
    {
        QTest::addColumn<float>("dx");
        QTest::addColumn<float>("dy");
        QTest::addColumn<float>("vrad");
        QTest::addColumn<float>("alternative");
        QTest::addColumn<float>("snr");
        QTest::addColumn<float>("spread");
        QTest::addColumn<int>("loopZone");
        QTest::addColumn<float>("cost");
        // The same marker addTarget uses when there is no alternative velocity.
        const float none = FLT_MAX;
        //                                       dx     dy    vrad   alt    snr    spread loop   cost
        QTest::newRow("on the prediction")  << 0.0f << 0.0f << -1.0f << none << 90.0f << 0.2f << -1 << 0.5f;    // 0+0+0.5+0+0
        // The distance is 1.5 of 3 m and the velocity difference 1 of 2 m/s, so each gives 0.5.
        // Signal and spread are past the ends of their ramps and give 1 each.
        QTest::newRow("weak and spread")    << 1.5f << 0.0f << -2.0f << none << 30.0f << 3.0f << -1 << 3.5f;    // 1+1+0.5+0.5+0.5
        // The signal term falls from 1 at 40 to 0 at 80, so 60 gives 0.5. The spread term rises
        // from 0 at 0.5 to 1 at 2.5, so 1.5 gives 0.5. Then 0.9 / 3 and 0.4 / 2 follow.
        QTest::newRow("middle of the ramps") << 0.0f << 0.9f << -1.4f << none << 60.0f << 1.5f << -1 << 2.0f;   // 0.5+0.5+0.5+0.3+0.2
        // A target exactly on the distance gate is still accepted, with the full distance term of
        // 1.
        QTest::newRow("ramp ends")          << 3.0f << 0.0f << -1.0f << none << 40.0f << 0.5f << -1 << 2.5f;    // 1+0+0.5+1+0
        QTest::newRow("upper ramp ends")    << 0.0f << 0.0f << -1.0f << none << 80.0f << 2.5f << -1 << 1.5f;    // 0+1+0.5+0+0
        QTest::newRow("same loop zone")     << 0.0f << 0.0f << -1.0f << none << 90.0f << 0.0f << 3 << 0.0f;     // zone term 0
        // The primary velocity is 2 m/s off and the alternative 0.5 m/s. The smaller difference
        // counts, which gives 0.25 beside the zone term of 0.5.
        QTest::newRow("closer alternative") << 0.0f << 0.0f << -3.0f << -1.5f << 90.0f << 0.0f << -1 << 0.75f;  // vn from 0.5 / 2
    }
    void associationCost()
    {
        QFETCH(float, dx);
        QFETCH(float, dy);
        QFETCH(float, vrad);
        QFETCH(float, alternative);
        QFETCH(float, snr);
        QFETCH(float, spread);
        QFETCH(int, loopZone);
        QFETCH(float, cost);
        auto c = newContext();
        tt_track_t& t = runningTrack(c.get(), 0, 0.0f, 50.0f, -1.0f);
        t.restart_age = 65535;
        t.loop_zone = int16_t(loopZone);
        tt_target_list_xy_t& g = addTarget(c.get(), dx, 50.0f + dy, vrad, snr);
        g.cluster_centre_distance = spread;
        g.alternative_velocity = alternative;
        // The same in each row, so the zone term depends on the track alone: loop zone 3 matches
        // and costs 0, -1 does not and costs 0.5.
        g.event_zone_second = 3;
        tt_associateTrack(c.get(), 0);
        // The gates are the divisors of the last two terms. Checking them first keeps a changed
        // default from looking like an error in the cost.
        QCOMPARE(t.gate_distance, 3.0f);
        QCOMPARE(t.gate_velocity, 2.0f);
        QCOMPARE(int(t.target_index), 0);
        // On failure the message carries nine significant digits, enough to identify a float
        // exactly.
        QVERIFY2(std::fabs(t.cost - cost) < 1e-5f, qPrintable(QString::number(double(t.cost), 'g', 9)));
    }

    // The track quality after one update, worked out by hand:
    // n = round(cycle time * 500), f = 100 - cost * 16.66665
    // - misses / prediction count * 33.3333 - (hits < n ? (n - hits) / n * 33.3333 : 0),
    // quality += 0.3 (f - quality), kept within 0..100.
    void trackQuality_data()
    {
        QTest::addColumn<float>("cycleTime");
        QTest::addColumn<float>("cost");
        QTest::addColumn<int>("misses");
        QTest::addColumn<int>("hits");
        QTest::addColumn<float>("before");
        QTest::addColumn<float>("after");
        QTest::newRow("perfect")          << 0.05f << 0.0f << 0 << 60 << 50.0f << 65.0f;        // f = 100
        QTest::newRow("cost 1")           << 0.05f << 1.0f << 0 << 60 << 50.0f << 60.000005f;   // f = 83.33335
        QTest::newRow("a third missed")   << 0.05f << 0.0f << 33 << 60 << 50.0f << 61.66667f;   // f = 88.8889
        QTest::newRow("few hits")         << 0.05f << 0.0f << 0 << 5 << 50.0f << 57.000008f;    // n 25: f = 73.33336
        // Cost takes 99.9999 and the misses another 33.3333, so f is about -33.3 and the quality
        // would drop to -10 without the lower bound.
        QTest::newRow("kept at 0")        << 0.05f << 6.0f << 99 << 60 << 0.0f << 0.0f;         // f < 0
        QTest::newRow("n from 0.1 s")     << 0.1f << 0.0f << 0 << 25 << 100.0f << 95.000005f;   // n 50: f = 83.33335
        // With n = 13 one hit is missing: f = 100 - 33.3333 / 13 = 97.4359, and 0.3 of the gap
        // takes off 0.77. With n = 12 nothing would be missing and the quality would stay at 100.
        QTest::newRow("n rounds up")      << 0.025f << 0.0f << 0 << 12 << 100.0f << 99.230769f; // 12.5 gives 13, not 12
    }
    void trackQuality()
    {
        QFETCH(float, cycleTime);
        QFETCH(float, cost);
        QFETCH(int, misses);
        QFETCH(int, hits);
        QFETCH(float, before);
        QFETCH(float, after);
        auto c = newContext();
        // Written after the context is set up, because n is derived from it: 25 at 0.05 s, 50 at
        // 0.1 s.
        c->cycle_time = cycleTime;
        tt_track_t& t = runningTrack(c.get(), 0, 0.0f, 50.0f, -10.0f);
        t.restart_age = 65535;
        t.cost = cost;
        t.misses = uint16_t(misses);
        t.hits = uint16_t(hits);
        t.quality = before;
        // Without a target the update coasts and works with the cost, misses and hits given above.
        t.target_index = -1;
        // The expected values divide by this default. If it changes, the test stops here instead
        // of failing on the quality figures.
        QCOMPARE(c->parameters.prediction_count, int16_t(99));
        QCOMPARE(tt_updateTrack(c.get(), 0), 0);
        QVERIFY2(std::fabs(t.quality - after) < 1e-3f, qPrintable(QString::number(double(t.quality), 'g', 9)));
    }

    // Association, the track boxes and the multipath marks look only at the
    // targets near a track (a grid of cells over the targets); on crowded
    // random frames they must mark and choose exactly what a look at every
    // target does. Rows vary the gate, the spread of the scene (wider scenes
    // get wider cells), targets whose x is not a number and the seed.
    void nearTargetsOnlyChangeNothing_data()
    {
        QTest::addColumn<float>("gate");
        QTest::addColumn<float>("halfWidth");
        QTest::addColumn<int>("nanEvery");
        QTest::addColumn<unsigned>("seed");
        QTest::newRow("default gate") << 3.0f << 30.0f << 0 << 5u;
        QTest::newRow("default gate, seed 11") << 3.0f << 30.0f << 0 << 11u;
        QTest::newRow("default gate, narrow road") << 3.0f << 8.0f << 0 << 23u;
        QTest::newRow("default gate, wide scene") << 3.0f << 400.0f << 0 << 31u;
        QTest::newRow("wide gate") << 40.0f << 30.0f << 0 << 5u;
        QTest::newRow("wide gate, seed 47") << 40.0f << 60.0f << 0 << 47u;
        // With a gate of zero nothing may be assigned; the check at the end of the test treats
        // this row separately.
        QTest::newRow("no gate") << 0.0f << 30.0f << 0 << 5u;
        QTest::newRow("x not a number now and then") << 3.0f << 30.0f << 37 << 59u;
    }

    // Each round builds one scene and copies it. One copy gets the target index, the other has
    // none and falls back to looking at every target; both then go through the same stages in the
    // same order and have to end up alike.
    void nearTargetsOnlyChangeNothing()
    {
        QFETCH(float, gate);
        QFETCH(float, halfWidth);
        QFETCH(int, nanEvery);
        QFETCH(unsigned, seed);
        // The seed makes a run repeatable with the same standard library. The distributions may
        // give other numbers with another one, so the scenes, and with them the totals checked at
        // the end, can differ there.
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> px(-halfWidth, halfWidth), py(20.0f, 120.0f), pv(-3.0f, 3.0f),
            turn(-0.6f, 0.6f);
        std::uniform_int_distribution<int> pick(0, 9);
        // Totals over all rounds. They show that the scenes really led to assignments, boxed
        // targets and multipath marks, as two idle runs would also agree.
        int assigned = 0, boxed = 0, multipath = 0;
        for (int round = 0; round < 20; ++round) {
            auto a = newContext();
            // Equal minimum and maximum pin the gate, wherever in the scene a track lies.
            a->parameters.gate_distance_min = a->parameters.gate_distance_max = gate;
            for (int i = 0; i < 400; ++i) {
                float x = px(rng), y = py(rng);
                // Every fifth target a reflection of an earlier one: the same
                // bearing at twice its range and velocity.
                if (i % 5 == 4) {
                    // i % 5 is 4 here, so i - 1 exists and is never itself a reflection. Doubling
                    // x and y keeps the bearing and doubles the range.
                    const tt_target_list_xy_t& e = a->targets[i - 1];
                    x = 2.0f * e.x;
                    y = 2.0f * e.y;
                }
                // About one ordinary target in ten gets a velocity of exactly zero, so static ones
                // occur too.
                const float v = i % 5 == 4 ? 2.0f * a->targets[i - 1].radial_velocity : (pick(rng) == 0 ? 0.0f : pv(rng));
                tt_target_list_xy_t& t = addTarget(a.get(), x, y, v, 30.0f + pick(rng) * 6.0f);
                // Azimuth is in degrees and counts negative towards positive x, the same
                // convention as the track azimuths below.
                t.azimuth = -std::atan2(x, y) * 57.29578f;
                t.folded_velocity = t.radial_velocity;
                t.cluster_centre_distance = 0.3f * pick(rng);
                // One target in ten or so enters with a random state, since the stages also have
                // to treat targets already marked in the same way.
                if (pick(rng) == 0)
                    t.state = uint8_t(pick(rng) % 4);
                if (nanEvery > 0 && i % nanEvery == 0)
                    t.x = NAN;
            }
            for (uint16_t s = 0; s < 100; ++s) {
                tt_track_t& t = runningTrack(a.get(), s, px(rng), py(rng), pv(rng));
                t.released = pick(rng) < 7 ? 1 : 0;
                t.length = 4.5f;
                t.front_distance = 2.0f;
                if (pick(rng) < 5) {   // a heading off the road's axis
                    // The heading is turned by up to 0.6 rad, about 34 degrees, from (0, -1) and
                    // keeps unit length.
                    const float h = turn(rng);
                    t.predicted.dir_x = std::sin(h);
                    t.predicted.dir_y = -std::cos(h);
                }
                // runningTrack leaves the azimuths unset. They are placed here 1.5 degrees to
                // either side of the track's bearing.
                const float az = -std::atan2(t.predicted.x, t.predicted.y) * 57.29578f;
                t.predicted.azimuth_front = az - 1.5f;
                t.predicted.azimuth_back = az + 1.5f;
            }
            // Built before the copy, so both contexts hold the same order.
            tt_buildProcessingOrder(a.get());
            std::unique_ptr<tt_context_t> b(new tt_context_t(*a));
            // The index describes the positions at this moment, so it comes after the last change
            // to a target and before the stages that use it.
            tt_sortTargetsByY(a.get());
            b->by_y_count = 0;   // no index: every target is looked at
            tt_markTrackBoxes(a.get());
            tt_markTrackBoxes(b.get());
            // Counting in one context is enough, as the targets of both are compared byte by byte
            // below.
            for (uint16_t i = 0; i < a->target_count; ++i)
                boxed += a->targets[i].state == TT_TARGET_SET_ASIDE ? 1 : 0;
            tt_markMultipath(a.get());
            tt_markMultipath(b.get());
            for (uint16_t i = 0; i < a->target_count; ++i)
                multipath += a->targets[i].state_set_by == TT_SET_BY_MULTIPATH_SIMILAR
                                     || a->targets[i].state_set_by == TT_SET_BY_MULTIPATH_MULTIPLE
                                 ? 1
                                 : 0;
            // A target taken by one track is gone for the next, so both contexts have to be walked
            // in the same order.
            for (uint16_t o = 0; o < a->order_count; ++o) {
                tt_associateTrack(a.get(), a->order[o].slot);
                tt_associateTrack(b.get(), b->order[o].slot);
            }
            // Comparing bytes also works for targets whose x is not a number; such a value never
            // equals itself with ==.
            for (uint16_t i = 0; i < a->target_count; ++i)
                QVERIFY(std::memcmp(&a->targets[i], &b->targets[i], sizeof(tt_target_list_xy_t)) == 0);
            for (uint16_t s = 0; s < 100; ++s) {
                QCOMPARE(a->tracks[s].target_index, b->tracks[s].target_index);
                QCOMPARE(a->tracks[s].state, b->tracks[s].state);
                assigned += a->tracks[s].target_index != -1 ? 1 : 0;
            }
        }
        // The lower bounds guard against a scene so thin that the comparison would prove nothing.
        QVERIFY(gate == 0.0f ? assigned == 0 : assigned > 100);
        QVERIFY(boxed > 100 && multipath > 20);
    }

    // The look around a point hands out, in index order, every target within
    // the reach in x and in y, and nothing outside the y band, whatever the
    // reach against the grid's cells.
    void targetsNearHandsOutTheSquare_data()
    {
        QTest::addColumn<float>("halfWidth");
        QTest::addColumn<unsigned>("seed");
        // The half-widths range from a few metres to 2 km, so the same y range of 250 m meets very
        // different spreads in x.
        QTest::newRow("road") << 30.0f << 3u;
        QTest::newRow("narrow road") << 4.0f << 7u;
        QTest::newRow("wide scene") << 2000.0f << 13u;
    }

    void targetsNearHandsOutTheSquare()
    {
        QFETCH(float, halfWidth);
        QFETCH(unsigned, seed);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> px(-halfWidth, halfWidth), py(0.0f, 250.0f), reach(0.0f, 30.0f);
        auto c = newContext();
        // The list is filled to its last entry, which puts the index under its largest load.
        for (int i = 0; i < int(TT_MAX_TARGETS); ++i)
            addTarget(c.get(), px(rng), py(rng), 1.0f);
        // Some exactly on cell borders and on each other.
        for (int i = 0; i < 40; ++i)
            c->targets[i].x = c->targets[i + 40].x = float(i) * 3.0f - 60.0f;
        // The index is built only now, after the x values above were moved to multiples of 3 from
        // -60 to 57.
        tt_sortTargetsByY(c.get());
        // Every target has to be in the grid. Otherwise the lookups below might fall back to
        // another path and the grid would go untested.
        QVERIFY(c->grid_count == TT_MAX_TARGETS);
        // Room for the whole list, since a wide reach in a narrow scene can return a large part of
        // it.
        uint16_t got[TT_MAX_TARGETS];
        for (int q = 0; q < 300; ++q) {
            // A third of the lookups are centred exactly on a target, where rounding at the
            // borders matters most.
            const bool onTarget = q % 3 == 0;
            const float x = onTarget ? c->targets[q].x : px(rng);
            const float y = onTarget ? c->targets[q].y : py(rng);
            // A reach of zero must still find a target at the very point. When q is a multiple of
            // 21, the lookup has a zero reach and a target at its centre.
            const float r = q % 7 == 0 ? 0.0f : reach(rng);
            const uint16_t n = tt_targetsNear(c.get(), x, y, r, got);
            // The reference answer comes from a plain scan in index order. Its bounds are
            // inclusive, so a target exactly at the reach belongs to the result.
            std::vector<uint16_t> want;
            for (uint16_t i = 0; i < c->target_count; ++i) {
                const tt_target_list_xy_t& t = c->targets[i];
                if (t.x >= x - r && t.x <= x + r && t.y >= y - r && t.y <= y + r)
                    want.push_back(i);
            }
            // Comparing the vectors checks the order and any duplicates as well as the content.
            QCOMPARE(std::vector<uint16_t>(got, got + n), want);
        }
    }

    void updateRebuildsSnapshots_data()
    {
        QTest::addColumn<float>("vx");
        QTest::addColumn<float>("vy");
        QTest::addColumn<int>("coarseClass");
        QTest::addColumn<int>("direction");
        QTest::addColumn<bool>("keepsOldHeading");
        // The direction column is 1 for towards the sensor, 2 for away and 0 for neither.
        QTest::newRow("towards the sensor") << 0.0f << -15.0f << int(TT_CLASS_CAR) << 1 << false;
        QTest::newRow("away from the sensor") << 0.0f << 15.0f << int(TT_CLASS_CAR) << 2 << false;
        // The factors are the sine and cosine of 70 degrees, so the speed is 15 m/s and the motion
        // lies 70 degrees off the y axis.
        QTest::newRow("crossing at 70 degrees") << 15.0f * 0.9396926f << 15.0f * 0.3420201f << int(TT_CLASS_CAR) << 0 << false;
        // At 1 m/s the car keeps the old heading (1, 0), and the direction follows that heading,
        // not the velocity. The pedestrian in the next row has the same velocity, takes the new
        // heading and so gets direction 1.
        QTest::newRow("slow car keeps its heading") << 0.0f << -1.0f << int(TT_CLASS_CAR) << 0 << true;   // across the axis
        QTest::newRow("slow pedestrian turns") << 0.0f << -1.0f << int(TT_CLASS_PEDESTRIAN) << 1 << false;
    }

    void updateRebuildsSnapshots()
    {
        QFETCH(float, vx);
        QFETCH(float, vy);
        QFETCH(int, coarseClass);
        QFETCH(int, direction);
        QFETCH(bool, keepsOldHeading);
        auto c = newContext();
        tt_track_t& t = runningTrack(c.get(), 0, 0.0f, 50.0f, 0.0f);
        t.coarse_class = coarseClass;
        t.restart_age = 65535;
        // At right angles to most of the new velocities, so a heading that was kept is easy to
        // tell from a rebuilt one.
        t.current.dir_x = 1.0f;     // an earlier heading
        t.current.dir_y = 0.0f;
        t.current.vx = 0.5f;
        t.current.vy = 0.5f;
        t.current.speed = 0.7071f;
        // Both filters get the same state (x, y, vx, vy) and a prediction one cycle of 0.05 s
        // ahead; at -15 m/s that is y = 49.25. The expected results then do not depend on which
        // filter the update reads.
        const float s0[4] = {0.0f, 50.0f, vx, vy};
        const float p0[4] = {vx * 0.05f, 50.0f + vy * 0.05f, vx, vy};
        std::memcpy(t.polar_filter.state, s0, sizeof(s0));
        std::memcpy(t.polar_filter.predicted, p0, sizeof(p0));
        std::memcpy(t.ca_filter.state, s0, sizeof(s0));
        std::memcpy(t.ca_filter.predicted, p0, sizeof(p0));
        t.target_index = -1;        // coasting
        QCOMPARE(tt_updateTrack(c.get(), 0), 0);
        const tt_track_state_t& cur = t.current;
        // The old current state has to move to previous before it is overwritten, as the
        // differences below start from it.
        QCOMPARE(t.previous.vx, 0.5f);
        // Accelerations are finite differences over the cycle, not filter values.
        QVERIFY(std::fabs(cur.ax - (cur.vx - 0.5f) * 20.0f) < 1e-3f);
        // The factor 20 is one over the cycle time of 0.05 s. From 0.5 to -15 m/s this gives -310
        // m/s².
        QVERIFY(std::fabs(cur.ay - (cur.vy - 0.5f) * 20.0f) < 1e-3f);
        QVERIFY(std::fabs(cur.accel - (cur.speed - 0.7071f) * 20.0f) < 1e-2f);
        if (keepsOldHeading) {
            QCOMPARE(cur.dir_x, 1.0f);
            QCOMPARE(cur.dir_y, 0.0f);
        } else {
            // For a unit heading the product with the velocity equals the speed only when the two
            // are parallel, so one check covers the direction and its sign.
            QVERIFY(std::fabs(cur.dir_x * cur.vx + cur.dir_y * cur.vy - cur.speed) < 1e-3f);
        }
        QCOMPARE(t.direction, direction);
        // Range has to be recomputed from the new position. A value left from before would
        // disagree with x and y as soon as the track moves.
        QVERIFY(std::fabs(cur.range - std::hypot(cur.x, cur.y)) < 1e-3f);
        QVERIFY(std::fabs(t.predicted.range - std::hypot(t.predicted.x, t.predicted.y)) < 1e-3f);
        QVERIFY(t.quality >= 0.0f && t.quality <= 100.0f);
    }

    void secondHypothesisWhenCloser()
    {
        auto c = newContext();
        // The primary velocity of -37 is 97 m/s away from the track's 60, the alternative of 59
        // only 1 m/s.
        tt_track_t& t = runningTrack(c.get(), 0, 0.0f, 50.0f, 60.0f);
        tt_target_list_xy_t& g = addTarget(c.get(), 0.0f, 50.0f, -37.0f);
        g.alternative_velocity = 59.0f;
        g.alternative_vx = 0.0f;
        g.alternative_vy = 59.0f;
        tt_associateTrack(c.get(), 0);
        QCOMPARE(int(t.target_index), 0);
        // The track's copy of the target carries the chosen hypothesis, and its velocity vector is
        // swapped along with the radial value so that the two stay consistent.
        QCOMPARE(t.target.radial_velocity_corrected, 59.0f);
        QCOMPARE(t.target.vy, 59.0f);
        // Unset: the primary value stays.
        auto d = newContext();
        tt_track_t& u = runningTrack(d.get(), 0, 0.0f, 50.0f, -10.0f);
        addTarget(d.get(), 0.0f, 50.0f, -9.0f);
        tt_associateTrack(d.get(), 0);
        QCOMPARE(u.target.radial_velocity_corrected, -9.0f);
    }

    void missRules_data()
    {
        QTest::addColumn<int>("released");
        QTest::addColumn<int>("terminable");
        QTest::addColumn<int>("age");
        QTest::addColumn<int>("ageAtRelease");
        QTest::addColumn<int>("recentHits");   // hits among the newest entries before this miss
        QTest::addColumn<bool>("removed");
        // Tentative, release N 20 of M 25.
        QTest::newRow("not yet terminable") << 0 << 0 << 5 << 0 << 4 << true;
        // At age 10 there are 15 cycles of the 25 left. 9 hits could still grow to 24 and reach
        // the 20 needed; 4 hits could reach only 19, so the next row is removed at once.
        QTest::newRow("20 still reachable") << 0 << 1 << 10 << 0 << 9 << false;
        QTest::newRow("20 out of reach") << 0 << 1 << 10 << 0 << 4 << true;
        // Age 27 is past the window of 25, so the track goes even with 25 hits behind it.
        QTest::newRow("window run out") << 0 << 1 << 27 << 0 << 25 << true;
        // Released, termination N 5 of M 40.
        QTest::newRow("4 hits in 40") << 1 << 1 << 100 << 50 << 4 << true;
        // Five hits are just enough: the track goes only when there are fewer than N.
        QTest::newRow("5 hits in 40") << 1 << 1 << 100 << 50 << 5 << false;
        // Released at age 90, it has 10 cycles since then. The other 30 of the 40 count as hits,
        // so no hit of its own is needed yet.
        QTest::newRow("young release counts earlier cycles as hits") << 1 << 1 << 100 << 90 << 0 << false;
        // Released at 62, 38 cycles count for themselves. The 2 before that count as hits, and
        // with 2 real ones that makes 4, below the 5 needed.
        QTest::newRow("young release, too many misses") << 1 << 1 << 100 << 62 << 2 << true;
    }

    // The track is set up by hand, as runningTrack would fill the history with hits and fix the
    // age.
    void missRules()
    {
        QFETCH(int, released);
        QFETCH(int, terminable);
        QFETCH(int, age);
        QFETCH(int, ageAtRelease);
        QFETCH(int, recentHits);
        QFETCH(bool, removed);
        auto c = newContext();
        tt_track_t& t = c->tracks[3];
        t.state = TT_TRACK_RUNNING;
        t.slot = 3;
        t.track_number = 7;
        t.released = uint16_t(released);
        t.terminable = uint16_t(terminable);
        t.age = uint16_t(age);
        t.age_at_release = uint16_t(ageAtRelease);
        t.release_n = 20;
        t.release_m = 25;
        t.predicted.range = 50.0f;
        // Index age - 1 belongs to the miss that is about to be booked, so the hits below begin at
        // age - 2 and go backwards. The extra + 50 keeps the index positive, because % gives a
        // negative result for a negative operand.
        std::memset(t.hit_history, 0, sizeof(t.hit_history));
        // The newest entries before this cycle's miss are hits.
        for (int i = 2; i < 2 + recentHits; ++i)
            t.hit_history[((age - i) % 50 + 50) % 50] = 1;
        t.hits = uint16_t(released ? 50 : recentHits);
        t.misses = 0;
        tt_applyMissRules(c.get(), 3);
        QCOMPARE(t.state == 0, removed);
        if (!removed) {
            QCOMPARE(int(t.misses), 1);
            // The window chosen for a released track is written back to it; checking it confirms
            // that the rows really ran against N = 5.
            if (released)
                QCOMPARE(int(t.term_n), 5);
        }
    }

    // With N-of-M release a new track becomes terminable in the third pass
    // after its start; a miss before that ends it.
    void tentativeTrackMustBeConfirmed_data()
    {
        // The track starts in pass 1, so the row with 3 seen passes misses in the very pass in
        // which it becomes terminable and is still lost. One more seen pass saves it.
        QTest::addColumn<int>("seenPasses");
        QTest::addColumn<bool>("survives");
        QTest::newRow("miss in pass 2") << 1 << false;
        QTest::newRow("miss in pass 3") << 2 << false;
        QTest::newRow("miss in pass 4") << 3 << false;
        QTest::newRow("miss in pass 5") << 4 << true;
    }

    void tentativeTrackMustBeConfirmed()
    {
        QFETCH(int, seenPasses);
        QFETCH(bool, survives);
        tt_tracker tracker;
        // A fixed clock takes real time out of the test.
        tracker.setClock(fixedClock, nullptr);
        QCOMPARE(tracker.init(0.05f), 0);
        void* h = nullptr;
        // The handle is an untyped pointer to the tracker's own context, so the tracks can be
        // inspected without going through the output list.
        tracker.getCoreHandle(&h);
        tt_context_t* c = static_cast<tt_context_t*>(h);
        std::unique_ptr<tt_target_list_advanced_t> f(new tt_target_list_advanced_t());
        std::unique_ptr<tt_track_list_t> out(new tt_track_list_t());
        std::unique_ptr<tt_event_message_t[]> ev(new tt_event_message_t[TT_MAX_EVENT_SLOTS]);
        // One pass more than was seen: the last frame stays empty and is the miss under test.
        for (int pass = 1; pass <= seenPasses + 1; ++pass) {
            // Only the part before the map is cleared for each frame. The map was zeroed when the
            // list was created and nothing here writes to it.
            std::memset(f.get(), 0, offsetof(tt_target_list_advanced_t, magnitude_map));
            f->frame_counter = int16_t(pass);
            // 50 ms per pass matches the cycle time of 0.05 s given to init.
            f->timestamp_ms = uint32_t(pass * 50);
            if (pass <= seenPasses) {
                // Two reflections: a lonely target is noise and starts nothing.
                f->target_count = 2;
                for (int k = 0; k < 2; ++k) {
                    // 0.75 m per pass is 15 m/s times 0.05 s, so range and velocity describe the
                    // same motion. In this input list an approaching target has a positive
                    // velocity.
                    f->targets[k].range = 60.0f - 0.75f * pass + 0.1f * k;
                    f->targets[k].radial_velocity = 15.0f;
                    f->targets[k].snr = 60.0f;
                }
            }
            QCOMPARE(tracker.process(f.get(), out.get(), ev.get()), 0);
        }
        // Two reflections may start more than one track, so the test asks only whether a slot is
        // still in use.
        int live = 0;
        for (const tt_track_t& t : c->tracks)
            live += t.state != 0 ? 1 : 0;
        QCOMPARE(live > 0, survives);
    }

    void windFilterHoldsRelease()
    {
        auto c = newContext();
        tt_track_t& t = runningTrack(c.get(), 0, 0.0f, 50.0f, -1.0f);
        t.released = t.visible = 0;
        t.release_pending = 1;
        t.quality = 80.0f;
        t.start.x = 0.0f;
        t.start.y = 49.0f;     // moved only 1 m since the start
        // The management pass works through this order, so it has to exist before the first call.
        tt_buildProcessingOrder(c.get());
        // The track has moved only 1 m in 60 cycles. It is not released and loses its pending
        // flag, but it lives on.
        tt_manageTracks(c.get());
        QCOMPARE(int(t.released), 0);
        QCOMPARE(int(t.release_pending), 0);
        // The pass before cleared the flag, so it has to be set again to put the track up for
        // release. At age 201 the same short way ends it.
        t.release_pending = 1;
        t.age = 201;
        tt_manageTracks(c.get());
        QCOMPARE(t.state, 0);
    }

    void releaseGivesObjectIdsAndRemovesDuplicates()
    {
        auto c = newContext();
        // A released track with a tentative twin 0.5 m behind it.
        tt_track_t& p = runningTrack(c.get(), 0, 0.0f, 50.0f, -10.0f);
        p.object_id = 7;
        p.quality = 80.0f;
        p.length = 4.5f;
        p.front_distance = 2.0f;
        // The twin has the same velocity and lies within the 4.5 m length of the released track,
        // but it is younger and not released, so it is the one to go.
        tt_track_t& q = runningTrack(c.get(), 1, 0.0f, 50.5f, -10.0f);
        q.released = q.visible = 0;
        q.age = 10;
        q.hits = 10;
        // Elsewhere a track whose release is due.
        tt_track_t& r = runningTrack(c.get(), 2, 10.0f, 50.0f, -10.0f);
        r.released = r.visible = 0;
        r.release_pending = 1;
        r.quality = 80.0f;
        // Agrees with the radial velocity given above, which lets the release through. The track y
        // further down leaves this field alone and is held back.
        r.current.vrad_track = -10.0f;
        r.start.x = 10.0f;
        r.start.y = 80.0f;
        r.target.x = 10.0f;
        r.target.y = 50.0f;
        // The counter holds the last id given out, so the release has to yield 42.
        c->object_id_counter = 41;
        tt_buildProcessingOrder(c.get());
        tt_manageTracks(c.get());
        QCOMPARE(q.state, 0);
        // Exactly one removal, the twin in slot 1. Neither the released track nor the one due for
        // release may be logged.
        QCOMPARE(int(c->removed_count), 1);
        QCOMPARE(c->removed_tracks[0].slot, 1);
        QCOMPARE(p.state, 3);
        QCOMPARE(p.object_id, 7u);
        QCOMPARE(int(r.released), 1);
        QCOMPARE(int(r.visible), 1);
        QCOMPARE(r.object_id, 42u);
        // The age at release is recorded because the miss rule later counts the cycles before it
        // as hits.
        QCOMPARE(int(r.age_at_release), 60);

        // A radial velocity that does not fit the motion holds the release
        // back while the track is young, and ends an old one.
        auto d = newContext();
        tt_track_t& y = runningTrack(d.get(), 0, 10.0f, 50.0f, -10.0f);
        y.released = y.visible = 0;
        y.release_pending = 1;
        y.quality = 80.0f;
        y.age = 30;
        // 30 m from its present position, so the wind filter cannot be what holds the release
        // back.
        y.start.y = 80.0f;
        y.target = r.target;
        tt_buildProcessingOrder(d.get());
        tt_manageTracks(d.get());
        QCOMPARE(int(y.released), 0);
        QCOMPARE(y.state, 3);
        y.release_pending = 1;
        // Age 30 was held back and 41 is removed. The flag is set again because the track has to
        // be up for release in this pass as well.
        y.age = 41;
        tt_manageTracks(d.get());
        QCOMPARE(y.state, 0);
    }

    // Several releases in one pass run past the last id: ids stay within
    // 1..99999 and go on from 1, whatever the start step did before.
    void releasesInOnePassWrapObjectIds()
    {
        auto c = newContext();
        for (uint16_t s = 0; s < 3; ++s) {
            // The tracks are 20 m apart, too far for one to be taken as a duplicate of another.
            tt_track_t& r = runningTrack(c.get(), s, -20.0f + 20.0f * s, 50.0f, -10.0f);
            r.released = r.visible = 0;
            r.release_pending = 1;
            r.quality = 80.0f;
            r.current.vrad_track = -10.0f;
            r.start.x = r.current.x;
            r.start.y = 80.0f;
            r.target.x = r.current.x;
            r.target.y = 50.0f;
        }
        // Two below the wrap: the three releases get 99999, then 1 and 2. Zero is skipped because
        // it means that no id has been given.
        c->object_id_counter = 99998;
        tt_buildProcessingOrder(c.get());
        tt_manageTracks(c.get());
        QList<uint32_t> ids;
        for (uint16_t s = 0; s < 3; ++s) {
            QCOMPARE(int(c->tracks[s].released), 1);
            ids << c->tracks[s].object_id;
        }
        // Sorted because the test does not fix which slot is released first, only which ids are
        // given out.
        std::sort(ids.begin(), ids.end());
        QCOMPARE(ids, (QList<uint32_t>{1, 2, 99999}));
        QCOMPARE(c->object_id_counter, 2);
    }

    // The duplicate test of the management pass looks only at the tracks
    // near each released one; on crowded random scenes (tracks in twos and
    // threes on one spot, young and old, turned, standing, with directions
    // off unit length) it must remove, release and hand over exactly what a
    // comparison of every pair does. Rows vary the box, odd values and seed.
    void nearDuplicatesOnlyChangeNothing_data()
    {
        QTest::addColumn<float>("length");
        QTest::addColumn<int>("oddEvery");
        QTest::addColumn<unsigned>("seed");
        QTest::newRow("cars") << 4.5f << 0 << 3u;
        QTest::newRow("cars, seed 17") << 4.5f << 0 << 17u;
        QTest::newRow("long trucks") << 18.0f << 0 << 29u;
        // Every seventh slot may get a value that breaks a distance or a direction, and the
        // narrowed search must then decide as the full one does.
        QTest::newRow("odd directions and positions") << 4.5f << 7 << 41u;
    }

    // Each scene is copied after its order is built. One copy goes through the normal management
    // pass, the other through the one comparing every pair, and afterwards the two contexts have
    // to be identical.
    void nearDuplicatesOnlyChangeNothing()
    {
        QFETCH(float, length);
        QFETCH(int, oddEvery);
        QFETCH(unsigned, seed);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> px(-20.0f, 20.0f), py(20.0f, 150.0f), near(-2.0f, 2.0f),
            turn(-0.3f, 0.3f), quality(20.0f, 100.0f), scale(0.5f, 1.5f);
        std::uniform_int_distribution<int> pick(0, 9), hits(0, 40);
        int removed = 0, released = 0;
        for (int round = 0; round < 30; ++round) {
            auto a = newContext();
            float bx = 0.0f, by = 0.0f;
            for (uint16_t s = 0; s < TT_MAX_TRACKS; ++s) {
                // About four slots in ten reuse the last spot. With up to 2 m of offset in x and y
                // this gives groups of near twins for the duplicate test.
                if (pick(rng) < 6) {   // a new spot, else a twin of the last one
                    bx = px(rng);
                    by = py(rng);
                }
                // Some tracks differ by 2 m/s, so twins in one place can disagree in velocity.
                const float vrad = pick(rng) < 8 ? -10.0f : -12.0f;
                tt_track_t& t = runningTrack(a.get(), s, bx + near(rng), by + near(rng), vrad);
                // Hits are drawn first and the age set 5 above them, so a track never has more
                // hits than cycles.
                t.hits = uint16_t(hits(rng));
                t.age = uint16_t(t.hits + 5);
                t.released = t.visible = pick(rng) < 7 ? 1 : 0;
                t.release_pending = pick(rng) < 3 ? 1 : 0;
                t.stopped = pick(rng) == 0 ? 1 : 0;
                t.quality = quality(rng);
                t.length = length;
                t.front_distance = 0.4f * length;
                t.start.x = t.current.x - 50.0f;   // far from its start: no wind filter
                t.target.x = t.current.x;
                t.target.y = t.current.y;
                const float h = turn(rng);
                // Turned by at most 0.3 rad from (0, -1) and of unit length; only the odd cases
                // below break that.
                t.current.dir_x = t.predicted.dir_x = std::sin(h);
                t.current.dir_y = t.predicted.dir_y = -std::cos(h);
                // Equal values keep the velocity check from holding back releases, so that enough
                // of them happen.
                t.current.vrad_track = t.current.vrad;
                if (oddEvery > 0 && s % oddEvery == 0) {
                    // The cases cover a position that is not a number, an infinite one, a heading
                    // of zero length and one whose length is off by up to half.
                    switch (pick(rng) % 5) {
                    case 0: t.predicted.x = NAN; break;
                    case 1: t.predicted.y = INFINITY; break;
                    case 2: t.predicted.dir_x = t.predicted.dir_y = 0.0f; break;
                    case 3: t.current.x = NAN; break;
                    default: t.predicted.dir_x *= scale(rng); t.predicted.dir_y *= scale(rng); break;
                    }
                }
            }
            tt_buildProcessingOrder(a.get());
            std::unique_ptr<tt_context_t> b(new tt_context_t(*a));
            tt_manageTracks(a.get());
            tt_manageTracksComparingAll(b.get());
            // The counts come first because a difference there is easier to read than unequal
            // bytes.
            QCOMPARE(a->removed_count, b->removed_count);
            QCOMPARE(a->object_id_counter, b->object_id_counter);
            for (uint16_t s = 0; s < TT_MAX_TRACKS; ++s)
                QVERIFY2(std::memcmp(&a->tracks[s], &b->tracks[s], sizeof(tt_track_t)) == 0,
                         qPrintable(QString::number(s)));
            // Covers what the separate checks leave out, such as the log of removed tracks and the
            // processing order. Bytes are compared so that values that are not numbers match their
            // copies.
            QVERIFY(std::memcmp(a.get(), b.get(), sizeof(tt_context_t)) == 0);
            removed += a->removed_count;
            // The scene sets no object ids, so a non-zero one was given during the management
            // pass.
            for (uint16_t s = 0; s < TT_MAX_TRACKS; ++s)
                released += a->tracks[s].object_id != 0 ? 1 : 0;
        }
        // Minimum totals show that duplicates and releases did occur often enough for the
        // comparison to mean something.
        QVERIFY2(removed > 200 && released > 50, qPrintable(QStringLiteral("%1 %2").arg(removed).arg(released)));
    }

    void startFromTargets()
    {
        auto c = newContext();
        // Five targets 0.3 m apart in one cluster, each of which is expected to start a track of
        // its own.
        for (int i = 0; i < 5; ++i)
            addTarget(c.get(), 0.3f * i, 50.0f, -10.0f).cluster_id = 0;
        addTarget(c.get(), 20.0f, 50.0f, -10.0f).cluster_id = -2;   // noise starts nothing
        // Eight free slots.
        for (uint16_t s = 8; s < TT_MAX_TRACKS; ++s)
            runningTrack(c.get(), s, 100.0f, 100.0f, 0.0f);
        // This step also counts the free slots the start step draws on, so it has to run after the
        // slots are filled.
        tt_buildProcessingOrder(c.get());
        QCOMPARE(int(c->free_count), 8);
        const int32_t before = c->track_counter;
        tt_startTracksFromTargets(c.get());
        // Six targets but five starts: the noise target uses up neither a slot nor a number.
        QCOMPARE(c->track_counter, before + 5);
        for (uint16_t s = 0; s < 5; ++s) {
            const tt_track_t& t = c->tracks[s];
            // State 1 is a track that has just started, in contrast to 3 for a running one.
            QCOMPARE(t.state, 1);
            QCOMPARE(int(t.target_index), int(s));
            // Zero until release; only a released track gets an object id.
            QCOMPARE(t.object_id, 0u);
            QCOMPARE(int(t.hit_history[0]), 1);
            QCOMPARE(t.start.x, 0.3f * s);
            QCOMPARE(int(t.release_n), 20);     // near: 20 of 25
            QCOMPARE(int(t.release_m), 25);
            // The target is marked as taken and points back at its track, so that it cannot start
            // or feed another.
            QCOMPARE(int(c->targets[s].state), 1);
            QCOMPARE(c->targets[s].track_index, int32_t(s));
        }
        // The next free slot is untouched, so the noise target was refused although there was
        // room.
        QCOMPARE(c->tracks[5].state, 0);

        // No free slot: nothing starts and the counter stays.
        for (uint16_t s = 0; s < 8; ++s)
            runningTrack(c.get(), s, 100.0f, 100.0f, 0.0f);
        // Rebuilt because slots 0 to 7 are in use now; the earlier count of free slots would still
        // say otherwise.
        tt_buildProcessingOrder(c.get());
        // Makes the target available again, so the missing slot is the only thing in the way of a
        // start.
        c->targets[0].state = 0;
        tt_startTracksFromTargets(c.get());
        QCOMPARE(c->track_counter, before + 5);
    }

    void startFromStaticClusterWrapsObjectId()
    {
        auto c = newContext();
        addTarget(c.get(), 0.0f, 30.0f, 0.0f);
        tt_buildProcessingOrder(c.get());
        // The last valid id. The next one has to be 1, since 0 means none.
        c->object_id_counter = 99999;
        // The arguments after the target index are a position of their own. The target sits at x =
        // 0 and the track is expected at 0.1, so the position passed in counts and not the
        // target's.
        QCOMPARE(tt_startTrackFromCluster(c.get(), 0, 0.1f, 30.0f), 0);
        const tt_track_t& t = c->tracks[0];
        QCOMPARE(t.object_id, 1u);
        // Unlike a start from a moving target, this track skips the tentative phase: it is
        // running, released and stopped at once, and so needs its object id immediately.
        QCOMPARE(t.state, 3);
        QCOMPARE(int(t.stopped), 1);
        QCOMPARE(int(t.released), 1);
        QCOMPARE(t.class_code, 30);
        QCOMPARE(t.current.x, 0.1f);
        // One static echo says nothing about the size, so the car starts with a fixed length.
        QCOMPARE(t.length, 4.0f);
    }
};

// The stages need no window system, so the tests run on a plain core application.
QTEST_GUILESS_MAIN(TestTtTrackLife)
#include "tst_tttracklife.moc"
