// Zone geometry and the zone stage of a track: point in polygon, segment
// crossing (which must never move a stored corner), motion-zone crossing and
// membership, loop-zone samples, sidewalk counting and ignore-everything
// removal.

#include <QtTest>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "tt_context.h"
#include "tt_geometry.h"
#include "tt_stages.h"
#include "tttestutil.h"

using namespace tttest;

namespace {

struct Fixture {
    std::unique_ptr<tt_context_t> c{new tt_context_t()};
    Fixture()
    {
        std::memset(c.get(), 0, sizeof(*c));
        tt_setClock(c.get(), fixedClock, nullptr);
        tt_init(c.get(), 0.05f);
        c->removed_count = 0;   // as a pass starts: init logs every slot
    }
    // A released, visible track moving from q to p.
    tt_track_t& track(uint16_t slot, tt_point_t q, tt_point_t p)
    {
        tt_track_t& t = c->tracks[slot];
        t.state = TT_TRACK_RUNNING;
        t.slot = slot;
        t.track_number = slot + 1;
        t.released = 1;
        t.visible = 1;
        t.released_age = 10;
        t.previous.x = q.x;
        t.previous.y = q.y;
        t.current.x = p.x;
        t.current.y = p.y;
        t.current.dir_y = -1.0f;
        t.motion_zone = t.presence_zone = t.sidewalk_zone = t.loop_zone = -1;
        tt_setStartZone(&t.start, -1);
        return t;
    }
    void zone(uint16_t slot, const tt_event_zone_t& z) { QVERIFY(tt_storeEventZone(c.get(), &z, slot) == 0); }
};

} // namespace

class TestTtZones : public QObject {
    Q_OBJECT

private slots:
    void pointInPolygon_data()
    {
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");
        QTest::addColumn<bool>("inside");
        QTest::newRow("centre") << 2.0f << 2.0f << true;
        QTest::newRow("right side excluded") << 4.0f << 2.0f << false;
        QTest::newRow("left side included") << 0.0f << 2.0f << true;
        QTest::newRow("upper side excluded") << 2.0f << 4.0f << false;
        QTest::newRow("lower side included") << 2.0f << 0.0f << true;
        QTest::newRow("outside") << 5.0f << 2.0f << false;
    }

    void pointInPolygon()
    {
        QFETCH(float, x);
        QFETCH(float, y);
        QFETCH(bool, inside);
        const tt_point_t square[4] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
        QCOMPARE(tt_pointInPolygon({x, y}, square, 4), inside);
        const tt_event_zone_t z = rect(0, 0, 4, 4, TT_ZONE_MOTION);
        Fixture f;
        f.zone(0, z);
        QCOMPARE(tt_pointInEventZone(&f.c->event_zones[0], x, y), inside);
        // A concave zone: the notch is outside.
        const tt_point_t u[8] = {{0, 0}, {6, 0}, {6, 6}, {4, 6}, {4, 2}, {2, 2}, {2, 6}, {0, 6}};
        QCOMPARE(tt_pointInPolygon({3, 4}, u, 8), false);
        QCOMPARE(tt_pointInPolygon({1, 4}, u, 8), true);
        QCOMPARE(tt_pointInPolygon({1, 1}, u, 0), false);
    }

    void segmentsCross_data()
    {
        QTest::addColumn<QPointF>("a");
        QTest::addColumn<QPointF>("b");
        QTest::addColumn<QPointF>("c");
        QTest::addColumn<QPointF>("d");
        QTest::addColumn<bool>("crosses");
        QTest::newRow("straight along y over a horizontal side") << QPointF(-2, 5) << QPointF(2, 5) << QPointF(0, 7) << QPointF(0, 3) << true;
        QTest::newRow("not reaching the side") << QPointF(-2, 5) << QPointF(2, 5) << QPointF(0, 7) << QPointF(0, 5.5) << false;
        QTest::newRow("standing still") << QPointF(-2, 5) << QPointF(2, 5) << QPointF(0, 5) << QPointF(0, 5) << false;
        QTest::newRow("beside the side") << QPointF(-2, 5) << QPointF(2, 5) << QPointF(3, 7) << QPointF(3, 3) << false;
        QTest::newRow("diagonal") << QPointF(0, 0) << QPointF(4, 4) << QPointF(0, 4) << QPointF(4, 0) << true;
        QTest::newRow("parallel") << QPointF(0, 0) << QPointF(4, 4) << QPointF(1, 0) << QPointF(5, 4) << false;
        QTest::newRow("across a vertical side") << QPointF(0, 0) << QPointF(0, 5) << QPointF(-1, 2) << QPointF(1, 2) << true;
    }

    void segmentsCross()
    {
        QFETCH(QPointF, a);
        QFETCH(QPointF, b);
        QFETCH(QPointF, c);
        QFETCH(QPointF, d);
        QFETCH(bool, crosses);
        auto pt = [](QPointF p) { return tt_point_t{float(p.x()), float(p.y())}; };
        QCOMPARE(tt_segmentsCross(pt(a), pt(b), pt(c), pt(d)), crosses);
    }

    // Reading a zone never changes it: the tilt of a side parallel to an
    // axis is made on a copy.
    void crossingLeavesStoredCornersAlone()
    {
        Fixture f;
        tt_event_zone_t z;
        std::memset(&z, 0, sizeof(z));
        z.active = 1;
        z.zone_type = TT_ZONE_MOTION;
        z.point_count = 4;
        const tt_point_t pts[4] = {{0, 0}, {0, 5}, {3, 5}, {3, 0}};
        std::memcpy(z.points, pts, sizeof(pts));
        f.zone(0, z);
        tt_event_zone_t before = f.c->event_zones[0];
        f.track(0, {-1, 2}, {1, 2});
        QCOMPARE(tt_evaluateTrackZones(f.c.get(), 0), 0);
        QCOMPARE(int(f.c->tracks[0].mz_pending), 1);
        QVERIFY(std::memcmp(&before, &f.c->event_zones[0], sizeof(before)) == 0);
        QCOMPARE(f.c->event_zones[0].points[1].x, 0.0f);
    }

    void motionZoneCrossedWithinOneCycle()
    {
        Fixture f;
        // 0.5 m deep across the lane; the track jumps over it in one cycle.
        f.zone(0, rect(-2, 20, 2, 20.5f, TT_ZONE_MOTION));
        tt_track_t& t = f.track(0, {0, 21.0f}, {0, 19.8f});
        QCOMPARE(tt_evaluateTrackZones(f.c.get(), 0), 0);
        QCOMPARE(int(t.mz_pending), 1);
        QCOMPARE(int(t.motion_zone), 0);
    }

    void motionMembership()
    {
        Fixture f;
        f.zone(3, rect(-2, 10, 2, 20, TT_ZONE_MOTION));
        f.zone(5, rect(-2, 30, 2, 40, TT_ZONE_MOTION));
        f.zone(6, rect(-2, 50, 2, 60, TT_ZONE_MOTION));
        // Inside zone 5: it stays 5 while zones 3 and 6 are examined.
        tt_track_t& t = f.track(0, {0, 35.2f}, {0, 35.0f});
        QCOMPARE(tt_evaluateTrackZones(f.c.get(), 0), 0);
        QCOMPARE(int(t.motion_zone), 5);
        QCOMPARE(int(t.mz_pending), 1);   // entered
        t.mz_pending = 0;
        QCOMPARE(tt_evaluateTrackZones(f.c.get(), 0), 0);
        QCOMPARE(int(t.mz_pending), 0);   // still inside: nothing new
        // Leaving zone 5 (without crossing another).
        t.previous = t.current;
        t.current.y = 45.0f;
        t.previous.y = 45.2f;
        QCOMPARE(tt_evaluateTrackZones(f.c.get(), 0), 0);
        QCOMPARE(int(t.motion_zone), -2);
        // Not released: no motion or presence search at all.
        tt_track_t& u = f.track(1, {0, 35.2f}, {0, 35.0f});
        u.released = 0;
        QCOMPARE(tt_evaluateTrackZones(f.c.get(), 1), 0);
        QCOMPARE(int(u.motion_zone), -1);
    }

    void presenceAndStartZone()
    {
        Fixture f;
        f.zone(2, rect(-2, 10, 2, 20, TT_ZONE_PRESENCE));
        tt_track_t& t = f.track(0, {0, 15.2f}, {0, 15.0f});
        t.released_age = 2;
        t.start.x = 0.0f;
        t.start.y = 18.0f;
        QCOMPARE(tt_evaluateTrackZones(f.c.get(), 0), 0);
        QCOMPARE(int(t.presence_zone), 2);
        QCOMPARE(int(tt_startZone(&t.start)), 2);
        // A track outside that started near a corner of the zone.
        tt_track_t& u = f.track(1, {0, 30.2f}, {0, 30.0f});
        u.released_age = 2;
        u.start.x = 5.0f;
        u.start.y = 25.0f;
        tt_setStartZone(&u.start, -1);
        QCOMPARE(tt_evaluateTrackZones(f.c.get(), 1), 0);
        QCOMPARE(int(u.presence_zone), -2);
        QCOMPARE(int(tt_startZone(&u.start)), 2);
    }

    void loopZoneSamples()
    {
        Fixture f;
        // The track stands at (0, 10) heading down y, 4.5 m long, front 2 m
        // ahead: its footprint runs from y = 8 to y = 12.5, x from -1 to 1.
        f.zone(1, rect(-3, 10, 3, 11, TT_ZONE_LOOP));      // the middle: 3 samples
        f.zone(4, rect(-3, 0, 3, 9.9f, TT_ZONE_LOOP));     // front part: 5 samples
        tt_track_t& t = f.track(0, {0, 10}, {0, 10});
        t.front_distance = 2.0f;
        t.length = 4.5f;
        QCOMPARE(tt_evaluateTrackZones(f.c.get(), 0), 0);
        QCOMPARE(int(t.loop_zone), 4);
        QCOMPARE(int(t.loop_zone_samples), 5);
        QCOMPARE(int(t.lz_pending), 1);
        // Equal counts: the later zone wins.
        Fixture g;
        g.zone(1, rect(-3, 10, 3, 11, TT_ZONE_LOOP));
        g.zone(2, rect(-3, 10, 3, 11, TT_ZONE_LOOP));
        tt_track_t& u = g.track(0, {0, 10}, {0, 10});
        u.front_distance = 2.0f;
        u.length = 4.5f;
        QCOMPARE(tt_evaluateTrackZones(g.c.get(), 0), 0);
        QCOMPARE(int(u.loop_zone), 2);
        QCOMPARE(int(u.loop_zone_samples), 3);
    }

    void loopZonesMatchTheOutlineWalk()
    {
        // Loop zones of 3 to 8 corners in random shapes, tracks in random
        // poses around and on them: the zone stage (which passes over a zone
        // whose box a sample lies outside) finds the same zone and count as
        // walking every outline with every sample, in the stage's order.
        std::mt19937 rng(20);
        std::uniform_real_distribution<float> pos(-30.0f, 30.0f), spread(0.5f, 12.0f), unit(-1.0f, 1.0f);
        int compared = 0, found = 0;
        for (int round = 0; round < 40; ++round) {
            Fixture f;
            std::vector<tt_event_zone_t> zones;
            for (uint16_t k = 0; k < 12; ++k) {
                tt_event_zone_t z = rect(0, 0, 1, 1, TT_ZONE_LOOP);
                z.point_count = uint16_t(3 + rng() % 6);
                const float cx = pos(rng), cy = pos(rng), r = spread(rng);
                for (uint16_t i = 0; i < z.point_count; ++i) {
                    // A star-like outline, sometimes self-crossing.
                    const float a = float(i) * 6.2831853f / float(z.point_count) + 0.3f * unit(rng);
                    const float d = r * (0.4f + 0.6f * std::fabs(unit(rng)));
                    z.points[i] = {cx + d * std::cos(a), cy + d * std::sin(a)};
                }
                f.zone(k, z);
                zones.push_back(z);
            }
            for (int n = 0; n < 60; ++n) {
                const tt_point_t p = {pos(rng), pos(rng)};
                tt_track_t& t = f.track(0, p, p);
                const float a = 3.1415927f * unit(rng);
                t.current.dir_x = std::cos(a);
                t.current.dir_y = std::sin(a);
                t.front_distance = 2.0f * std::fabs(unit(rng));
                t.length = 1.0f + 10.0f * std::fabs(unit(rng));
                t.loop_zone = -1;
                t.loop_zone_samples = 0;
                // The stage's twelve samples over the track's footprint.
                const tt_point_t P = {t.current.x, t.current.y}, d = {t.current.dir_x, t.current.dir_y};
                const tt_point_t F = tt_vectorSum(P, tt_scaleVector(t.front_distance, d));
                const tt_point_t R = tt_vectorSum(P, tt_scaleVector(t.front_distance - t.length, d));
                const tt_point_t nv = {-d.y, d.x};
                const tt_point_t fl = tt_vectorDifference(F, nv), fr = tt_vectorSum(F, nv);
                const tt_point_t rl = tt_vectorDifference(R, nv), rr = tt_vectorSum(R, nv);
                auto mid = [](tt_point_t u, tt_point_t v) { return tt_point_t{(u.x + v.x) * 0.5f, (u.y + v.y) * 0.5f}; };
                const tt_point_t ml = mid(fl, rl), mr = mid(fr, rr);
                const tt_point_t samples[12] = {P, F, fl, fr, rl, rr, ml, mid(ml, fl), mid(ml, rl), mr, mid(mr, fr), mid(mr, rr)};
                int16_t zone = -1;
                uint16_t best = 0;
                for (int16_t k = 0; k < int16_t(zones.size()); ++k) {
                    uint16_t m = 0;
                    for (const tt_point_t& s : samples)
                        m = uint16_t(m + (tt_pointInPolygon(s, zones[size_t(k)].points, zones[size_t(k)].point_count) ? 1 : 0));
                    if (m > 0 && m >= best) {
                        best = m;
                        zone = k;
                    } else if (zone < 0 || zone == k) {
                        zone = -2;
                        best = 0;
                    }
                }
                QCOMPARE(tt_evaluateTrackZones(f.c.get(), 0), 0);
                QCOMPARE(int(t.loop_zone), int(zone));
                QCOMPARE(int(t.loop_zone_samples), int(best));
                ++compared;
                found += zone >= 0 ? 1 : 0;
            }
        }
        QCOMPARE(compared, 2400);
        QVERIFY(found > 200);  // the fixture does put tracks on zones
    }

    void motionZonesMatchWithoutTheBoxes()
    {
        // Motion zones of four random corners and random ways of tracks: the
        // stage, which tries no crossing of a zone the way passes wholly
        // beside, finds what it finds when every box spans all of x (so that
        // every side is tried).
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> pos(-40.0f, 40.0f), step(-6.0f, 6.0f), unit(-1.0f, 1.0f);
        int compared = 0, crossed = 0;
        for (int round = 0; round < 30; ++round) {
            Fixture f, g;
            for (uint16_t k = 0; k < 10; ++k) {
                tt_event_zone_t z = rect(0, 0, 1, 1, TT_ZONE_MOTION);
                const float cx = pos(rng), cy = pos(rng);
                for (uint16_t i = 0; i < 4; ++i) {
                    const float a = float(i) * 1.5707963f + 0.4f * unit(rng);
                    const float d = 2.0f + 8.0f * std::fabs(unit(rng));
                    z.points[i] = {cx + d * std::cos(a), cy + d * std::sin(a)};
                }
                if (k % 3 == 0)  // a side parallel to an axis, tilted by the test
                    z.points[1].x = z.points[0].x;
                f.zone(k, z);
                g.zone(k, z);
                g.c->event_zones[k].box_min_x = -FLT_MAX;
                g.c->event_zones[k].box_max_x = FLT_MAX;
            }
            for (int n = 0; n < 80; ++n) {
                const tt_point_t q = {pos(rng), pos(rng)};
                const tt_point_t p = {q.x + step(rng), q.y + step(rng)};
                tt_track_t& t = f.track(0, q, p);
                tt_track_t& u = g.track(0, q, p);
                QCOMPARE(tt_evaluateTrackZones(f.c.get(), 0), 0);
                QCOMPARE(tt_evaluateTrackZones(g.c.get(), 0), 0);
                QCOMPARE(int(t.motion_zone), int(u.motion_zone));
                QCOMPARE(int(t.mz_pending), int(u.mz_pending));
                ++compared;
                crossed += t.mz_pending ? 1 : 0;
            }
        }
        QCOMPARE(compared, 2400);
        QVERIFY(crossed > 100);  // the fixture does cross zones
    }

    void sidewalkFramesCountDown()
    {
        Fixture f;
        f.zone(0, rect(10, 10, 12, 20, TT_ZONE_SIDEWALK));
        f.zone(1, rect(20, 10, 22, 20, TT_ZONE_SIDEWALK));
        f.zone(2, rect(30, 10, 32, 20, TT_ZONE_SIDEWALK));
        tt_track_t& t = f.track(0, {0, 15}, {0, 15});
        t.released = 0;     // sidewalks are searched for every track
        t.sidewalk_frames = 2;
        QCOMPARE(tt_evaluateTrackZones(f.c.get(), 0), 0);
        QCOMPARE(int(t.sidewalk_zone), -2);
        QCOMPARE(int(t.sidewalk_frames), 0);   // one per zone, not below 0
        t.current.x = 11.0f;
        QCOMPARE(tt_evaluateTrackZones(f.c.get(), 0), 0);
        QCOMPARE(int(t.sidewalk_zone), 0);
        QCOMPARE(int(t.sidewalk_frames), 1);
    }

    void ignoreEverythingRemovesTrack_data()
    {
        QTest::addColumn<int>("ignoreEverything");
        QTest::addColumn<bool>("removed");
        QTest::newRow("targets only") << 0 << false;
        QTest::newRow("everything") << 1 << true;
    }

    void ignoreEverythingRemovesTrack()
    {
        QFETCH(int, ignoreEverything);
        QFETCH(bool, removed);
        Fixture f;
        tt_ignore_zone_t z;
        std::memset(&z, 0, sizeof(z));
        z.active = 1;
        z.point_count = 4;
        const tt_point_t pts[4] = {{-5, 0}, {5, 0}, {5, 10}, {-5, 10}};
        std::memcpy(z.points, pts, sizeof(pts));
        z.ignore_everything = uint16_t(ignoreEverything);
        QCOMPARE(tt_storeIgnoreZone(f.c.get(), &z, 0), 0);
        f.track(7, {0, 5.2f}, {0, 5});
        QCOMPARE(tt_evaluateTrackZones(f.c.get(), 7), 0);
        QCOMPARE(f.c->tracks[7].state == 0, removed);
        QCOMPARE(int(f.c->removed_count), removed ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(TestTtZones)
#include "tst_ttzones.moc"
