// Stop-and-go on hand-made tracks: the stop decision by class, radial speed
// and its rate; the standing countdown and its removal; leaving both zone
// kinds; the re-centring 20 cycles after the stop; exclusion by a track
// driving through; the two identity hand-overs.

#include <QtTest>

#include <cmath>
#include <cstring>
#include <memory>

#include "tt_stages.h"
#include "tt_stopandgo.h"

namespace {

// The stage functions work on a whole context, so each test that needs one builds a Fixture of its
// own, places tracks in chosen slots, calls one stage and reads the result through the same
// references. Nothing carries over between tests. The references stay good while the fixture
// lives, since the tracks sit inside the context it owns.
struct Fixture {
    std::unique_ptr<tt_context_t> ctx{new tt_context_t()};

    Fixture()
    {
        // The parameters below are written after the init call, so that its defaults cannot
        // replace them.
        tt_init(ctx.get(), 0.05f);
        ctx->removed_count = 0;   // as a pass starts: init logs every slot
        tt_parameters_t& p = ctx->parameters;
        // The expected numbers in the tests rest on these values: 41 hits can stop and 40 cannot,
        // a countdown begins at 30, and a track 8.5 m away lies beyond the exclusion range.
        p.stop_and_go_min_activation_speed = 1.0f;
        p.stop_and_go_min_age_counter = 40;
        p.stop_and_go_max_static_frames = 30;
        p.stop_and_go_window_size = 1.5f;
        p.stop_and_go_exclusion_range = 8.0f;
        // The tests refer to these indices by number. Index 1 in a track's presence field, for
        // example, points at a loop zone and so at the wrong kind.
        zone(0, TT_ZONE_PRESENCE);
        zone(1, TT_ZONE_LOOP);
        zone(2, TT_ZONE_MOTION);
    }

    // No outline is given to the zone. The tests write zone indices straight into the tracks, so
    // only the active flag and the kind are set here.
    void zone(uint16_t i, int32_t type)
    {
        ctx->event_zones[i].active = 1;
        ctx->event_zones[i].zone_type = type;
    }

    // A released, visible, moving car at (x, y), heading along (0, -1),
    // without a target this pass.
    tt_track_t& track(uint16_t slot, float x, float y)
    {
        tt_track_t& t = ctx->tracks[slot];
        t.state = TT_TRACK_RUNNING;
        t.released = t.visible = 1;
        // Both identities derive from the slot, so a test can tell whose id a track carries: slot
        // 1 starts with object id 101, slot 4 with 104.
        t.track_number = 10 + slot;
        t.object_id = 100 + slot;
        // Well above the minimum of 40, so the hits do not stand in the way of a stop unless a
        // test lowers them.
        t.age = t.hits = 100;
        // Too old for either hand-over: the tests accept 5 and refuse 21 in one, accept 3 and
        // refuse 4 in the other. A hand-over test has to lower it.
        t.released_age = 50;
        t.restart_age = 65535;
        t.coarse_class = t.class_code = TT_CLASS_CAR;
        // Current, predicted and start position coincide, so the track covers no path until a test
        // moves one of them.
        t.current.x = t.predicted.x = t.start.x = x;
        t.current.y = t.predicted.y = t.start.y = y;
        t.current.dir_y = -1.0f;
        t.target_index = -1;
        // The tests for leaving the zones write -1 themselves; this start value is a different
        // one.
        t.motion_zone = t.presence_zone = t.sidewalk_zone = t.loop_zone = -2;
        tt_setStartZone(&t.start, -1);
        // Read from the parameter at this moment, so a test that changes the maximum has to do so
        // before it creates the track.
        t.static_countdown = ctx->parameters.stop_and_go_max_static_frames;
        return t;
    }

    // The stop decision is bypassed: the flag is set by hand and the track put into presence zone
    // 0, with the full countdown from track() still ahead of it.
    tt_track_t& standing(uint16_t slot, float x, float y)
    {
        tt_track_t& t = track(slot, x, y);
        t.stopped = 1;
        t.presence_zone = 0;
        return t;
    }
};

} // namespace

// Qt Test runs each private slot as a test. Where a slot with the same name plus _data exists, it
// fills a table first and the test runs once per row. Names and types in QFETCH have to match the
// columns there.
class TestTtStopAndGo : public QObject {
    Q_OBJECT

private slots:
    // The rows vary a car that stops: 2.5 m/s, slowing, 41 hits, in presence zone 0. In the class
    // column 30 is a car, 10 a pedestrian and 2 neither.
    void stopDecision_data()
    {
        QTest::addColumn<int>("coarseClass");
        QTest::addColumn<float>("vrad");
        QTest::addColumn<float>("rate");
        QTest::addColumn<int>("hits");
        QTest::addColumn<int>("presenceZone");
        QTest::addColumn<int>("loopZone");
        QTest::addColumn<bool>("stops");
        // Speed and rate of opposite sign mean the magnitude shrinks. 2.5 with -0.2 stops and 2.5
        // with 0.2 does not; the receding row mirrors both signs and stops again.
        QTest::newRow("car slowing down") << 30 << 2.5f << -0.2f << 41 << 0 << -2 << true;
        QTest::newRow("car speeding up") << 30 << 2.5f << 0.2f << 41 << 0 << -2 << false;
        QTest::newRow("car slowing, receding") << 30 << -2.5f << 0.2f << 41 << 0 << -2 << true;
        // At 1.5 m/s a mild increase is tolerated: 0.3 still stops and 0.4 does not, whereas at
        // 2.5 m/s even 0.2 was too much.
        QTest::newRow("car slow, rate below 0.35") << 30 << 1.5f << 0.3f << 41 << 0 << -2 << true;
        QTest::newRow("car slow, rate above 0.35") << 30 << 1.5f << 0.4f << 41 << 0 << -2 << false;
        QTest::newRow("car too fast") << 30 << 3.5f << -0.2f << 41 << 0 << -2 << false;
        // Pedestrians have tighter bounds. 0.5 m/s passes and 1.2 fails even with a rate of zero;
        // a rate of 0.2 passes and 0.4 fails.
        QTest::newRow("pedestrian, rate 0.2") << 10 << 0.5f << 0.2f << 41 << 0 << -2 << true;
        QTest::newRow("pedestrian, rate 0.4") << 10 << 0.5f << 0.4f << 41 << 0 << -2 << false;
        QTest::newRow("pedestrian too fast") << 10 << 1.2f << 0.0f << 41 << 0 << -2 << false;
        QTest::newRow("other class") << 2 << 0.1f << -0.2f << 41 << 0 << -2 << false;
        QTest::newRow("hits not above the minimum") << 30 << 2.5f << -0.2f << 40 << 0 << -2 << false;
        // Either field is enough alone: here the presence field holds no zone and the loop field
        // points at zone 1.
        QTest::newRow("in a loop zone") << 30 << 2.5f << -0.2f << 41 << -2 << 1 << true;
        QTest::newRow("in a motion zone") << 30 << 2.5f << -0.2f << 41 << 2 << -2 << false;
        QTest::newRow("presence index names a loop zone") << 30 << 2.5f << -0.2f << 41 << 1 << -2 << false;
        QTest::newRow("in no zone") << 30 << 2.5f << -0.2f << 41 << -2 << -2 << false;
    }
    // One step is run on a single moving track. The values set beforehand are chosen so that a
    // stop and an untouched track leave different traces.
    void stopDecision()
    {
        QFETCH(int, coarseClass);
        QFETCH(float, vrad);
        QFETCH(float, rate);
        QFETCH(int, hits);
        QFETCH(int, presenceZone);
        QFETCH(int, loopZone);
        QFETCH(bool, stops);
        Fixture f;
        tt_track_t& t = f.track(0, 0.0f, 50.0f);
        t.coarse_class = coarseClass;
        t.current.vrad = vrad;
        t.current.vrad_rate = rate;
        // Non-zero on purpose, as a stop has to clear both components.
        t.current.vx = 0.3f;
        t.current.vy = -2.0f;
        t.hits = uint16_t(hits);
        t.presence_zone = int16_t(presenceZone);
        t.loop_zone = int16_t(loopZone);
        // Neither 0 nor the maximum of 30, so a reloaded countdown and an untouched one can be
        // told apart.
        t.static_countdown = 7;
        tt_stopAndGoStep(f.ctx.get(), 0);
        // Stopping is a flag beside the state: the track stays running in either outcome.
        QCOMPARE(int(t.state), int(TT_TRACK_RUNNING));
        QCOMPARE(int(t.stopped), stops ? 1 : 0);
        if (stops) {
            QCOMPARE(t.current.vx, 0.0f);
            QCOMPARE(t.current.vy, 0.0f);
            QCOMPARE(int(t.static_countdown), 30);
            QCOMPARE(int(t.misses), int(f.ctx->parameters.prediction_count));
        } else {
            QCOMPARE(int(t.static_countdown), 7);
        }
    }

    // With N maximum static frames the track goes in the (N + 1)-th step
    // after the stop.
    void standingTimesOut()
    {
        Fixture f;
        tt_track_t& t = f.track(0, 0.0f, 50.0f);
        t.presence_zone = 0;
        t.current.vrad = 0.5f;
        t.current.vrad_rate = -0.1f;
        // This step makes the stop and loads the countdown with 30. The steps counted below come
        // after it.
        tt_stopAndGoStep(f.ctx.get(), 0);
        QCOMPARE(int(t.stopped), 1);
        int removedAt = -1;
        // The loop ends at the first removal, so no step runs on the freed slot. If the track
        // never goes, removedAt stays -1 and the comparison fails.
        for (int step = 1; step <= 40 && removedAt < 0; ++step) {
            tt_stopAndGoStep(f.ctx.get(), 0);
            if (t.state == TT_TRACK_FREE)
                removedAt = step;
        }
        // Thirty steps bring the countdown from 30 to 0, and the next one removes the track.
        QCOMPARE(removedAt, 31);
        // This count is exact only because the fixture reset it after init.
        QCOMPARE(int(f.ctx->removed_count), 1);
        QCOMPARE(f.ctx->removed_tracks[0].object_id, 100u);
    }

    // With both fields at -1 the track ends in the first step, although its countdown still stands
    // at 30.
    void standingOutsideBothZoneKindsEnds()
    {
        Fixture f;
        tt_track_t& t = f.standing(0, 0.0f, 50.0f);
        t.presence_zone = -1;
        t.loop_zone = -1;
        tt_stopAndGoStep(f.ctx.get(), 0);
        QCOMPARE(int(t.state), int(TT_TRACK_FREE));

        // In a zone of the wrong kind it neither counts down nor ends.
        tt_track_t& u = f.standing(1, 0.0f, 60.0f);
        u.presence_zone = 2;
        tt_stopAndGoStep(f.ctx.get(), 1);
        QCOMPARE(int(u.state), int(TT_TRACK_RUNNING));
        QCOMPARE(int(u.static_countdown), 30);
    }

    // A moving target ends the standing countdown's hold on the track.
    void movingTargetSkipsTheZoneRule()
    {
        Fixture f;
        tt_track_t& t = f.standing(0, 0.0f, 50.0f);
        t.presence_zone = -1;
        t.loop_zone = -1;
        // The zone fields are those that end a standing track in the test before; the moving
        // target and the restart age set here are what differ.
        t.target_index = 0;
        f.ctx->targets[0].radial_velocity = -1.0f;
        t.restart_age = 1;
        tt_stopAndGoStep(f.ctx.get(), 0);
        QCOMPARE(int(t.state), int(TT_TRACK_RUNNING));
    }

    // Twenty cycles after the stop a 6 m track with front distance 3 moves
    // 1 m along its direction; front 2, back -4.
    void recentredAfterTwentyCycles()
    {
        Fixture f;
        // Set before track() reads it. A countdown from 100 makes the twentieth step easy to
        // recognise, as it then stands at 80.
        f.ctx->parameters.stop_and_go_max_static_frames = 100;
        tt_track_t& t = f.track(0, 0.0f, 50.0f);
        t.presence_zone = 0;
        t.length = 6.0f;
        t.front_distance = 3.0f;
        t.back_distance = -3.0f;
        t.current.vrad = 0.5f;
        t.current.vrad_rate = -0.1f;
        tt_stopAndGoStep(f.ctx.get(), 0);
        QCOMPARE(int(t.stopped), 1);
        // Nineteen steps, one short of the shift, so the position must still be the old one.
        for (int step = 1; step < 20; ++step)
            tt_stopAndGoStep(f.ctx.get(), 0);
        QCOMPARE(t.current.y, 50.0f);
        tt_stopAndGoStep(f.ctx.get(), 0);
        QCOMPARE(int(t.static_countdown), 80);
        // The outline stays where it was while the reference point moves to 49. With direction (0,
        // -1) the front was at 50 - 3 = 47 and is now at 49 - 2 = 47; the back was at 50 + 3 = 53
        // and is now at 49 + 4 = 53.
        QCOMPARE(t.current.x, 0.0f);
        QCOMPARE(t.current.y, 49.0f);
        QCOMPARE(t.front_distance, 2.0f);
        QCOMPARE(t.back_distance, -4.0f);
        // The running means have to follow the shift. If old distances stayed in the rings, later
        // averages would pull front and back towards 3 and -3 again.
        const tt_class_statistics_t& s = t.classification.statistics;
        QCOMPARE(s.front_mean.mean, 2.0f);
        QCOMPARE(s.back_mean.mean, -4.0f);
        for (int k = 0; k < 10; ++k) {
            QCOMPARE(s.front_mean.ring[k], 2.0f);
            QCOMPARE(s.back_mean.ring[k], -4.0f);
        }
        tt_stopAndGoStep(f.ctx.get(), 0);
        QCOMPARE(t.current.y, 49.0f);   // once only
    }

    // Touching counts as crossing: the point (1, 1) lies on the second segment. Parallel segments
    // do not count, not even collinear ones that overlap, as the row sharing x from 1 to 2 shows.
    // In the last row the lines meet at x = 3, past the second segment's end at 2.
    void segments_data()
    {
        QTest::addColumn<QPointF>("p0");
        QTest::addColumn<QPointF>("p1");
        QTest::addColumn<QPointF>("q0");
        QTest::addColumn<QPointF>("q1");
        QTest::addColumn<bool>("crossing");
        QTest::newRow("cross") << QPointF(0, 0) << QPointF(2, 2) << QPointF(0, 2) << QPointF(2, 0) << true;
        QTest::newRow("end on the side") << QPointF(0, 0) << QPointF(1, 1) << QPointF(0, 2) << QPointF(2, 0) << true;
        QTest::newRow("short of it") << QPointF(0, 0) << QPointF(0.9, 0.9) << QPointF(0, 2) << QPointF(2, 0) << false;
        QTest::newRow("parallel") << QPointF(0, 0) << QPointF(2, 0) << QPointF(0, 1) << QPointF(2, 1) << false;
        QTest::newRow("collinear") << QPointF(0, 0) << QPointF(2, 0) << QPointF(1, 0) << QPointF(3, 0) << false;
        QTest::newRow("beside") << QPointF(3, 0) << QPointF(3, 5) << QPointF(0, 2) << QPointF(2, 2) << false;
    }
    void segments()
    {
        QFETCH(QPointF, p0);
        QFETCH(QPointF, p1);
        QFETCH(QPointF, q0);
        QFETCH(QPointF, q1);
        QFETCH(bool, crossing);
        // QPointF holds doubles while the function takes floats, hence the explicit narrowing.
        auto pt = [](QPointF p) { return tt_point_t{float(p.x()), float(p.y())}; };
        QCOMPARE(tt_segmentsIntersect(pt(p0), pt(p1), pt(q0), pt(q1)), crossing);
    }

    // "from" becomes the other track's current position and "to" its predicted one, so the pair is
    // the path driven in this pass.
    void exclusion_data()
    {
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<bool>("assigned");
        QTest::addColumn<bool>("removed");
        // The standing track is at (0, 50); the square's half-width is
        // sqrt(1.5) = 1.22 m.
        QTest::newRow("drives through") << QPointF(0, 53) << QPointF(0, 47) << true << true;
        QTest::newRow("drives past in the next lane") << QPointF(3, 53) << QPointF(3, 47) << true << false;
        // There is no path to cross here, but the distance is about 1.12 m, below 1.5.
        QTest::newRow("within the window size") << QPointF(1, 50.5) << QPointF(1, 50.5) << true << true;
        QTest::newRow("without a target this pass") << QPointF(0, 53) << QPointF(0, 47) << false << false;
        // The path does run through the standing track, but it begins 8.5 m away and the range is
        // 8.
        QTest::newRow("beyond the exclusion range") << QPointF(0, 58.5) << QPointF(0, 45) << true << false;
    }
    void exclusion()
    {
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        QFETCH(bool, assigned);
        QFETCH(bool, removed);
        Fixture f;
        f.standing(5, 0.0f, 50.0f);
        tt_track_t& o = f.track(2, float(from.x()), float(from.y()));
        o.predicted.x = float(to.x());
        o.predicted.y = float(to.y());
        o.target_index = assigned ? 0 : -1;
        // The return value is 0 whether or not the track goes, so the removal has to be read from
        // the state.
        QCOMPARE(tt_excludeStoppedTrack(f.ctx.get(), 5), 0);
        QCOMPARE(f.ctx->tracks[5].state == TT_TRACK_FREE, removed);
        QCOMPARE(int(o.state), int(TT_TRACK_RUNNING));
    }

    // The first row qualifies: 5 m ahead of the standing track, same direction, same zone, slow
    // and freshly released. Each later row spoils one of these conditions.
    void handOverFromStanding_data()
    {
        QTest::addColumn<QPointF>("position");
        QTest::addColumn<float>("speed");
        QTest::addColumn<int>("releasedAge");
        QTest::addColumn<int>("presenceZone");
        QTest::addColumn<float>("dirY");
        QTest::addColumn<bool>("handedOver");
        QTest::newRow("pulls away from it") << QPointF(0, 45) << 3.0f << 5 << 0 << -1.0f << true;
        QTest::newRow("too fast") << QPointF(0, 45) << 8.0f << 5 << 0 << -1.0f << false;
        QTest::newRow("released long ago") << QPointF(0, 45) << 3.0f << 21 << 0 << -1.0f << false;
        // Zone 3 is a presence zone too, so it is the differing index and not the kind that
        // refuses the hand-over.
        QTest::newRow("another zone") << QPointF(0, 45) << 3.0f << 5 << 3 << -1.0f << false;
        QTest::newRow("opposite way") << QPointF(0, 45) << 3.0f << 5 << 0 << 1.0f << false;
        QTest::newRow("behind it") << QPointF(0, 55) << 3.0f << 5 << 0 << -1.0f << false;
        // 50 - 29 puts it 21 m ahead.
        QTest::newRow("too far") << QPointF(0, 29) << 3.0f << 5 << 0 << -1.0f << false;
    }
    void handOverFromStanding()
    {
        QFETCH(QPointF, position);
        QFETCH(float, speed);
        QFETCH(int, releasedAge);
        QFETCH(int, presenceZone);
        QFETCH(float, dirY);
        QFETCH(bool, handedOver);
        Fixture f;
        f.zone(3, TT_ZONE_PRESENCE);
        f.standing(1, 0.0f, 50.0f);
        tt_track_t& t = f.track(4, float(position.x()), float(position.y()));
        t.current.speed = speed;
        t.current.dir_y = dirY;
        t.released_age = uint16_t(releasedAge);
        t.presence_zone = int16_t(presenceZone);
        QCOMPARE(tt_handOverFromStanding(f.ctx.get(), 4), 0);
        // On a hand-over the moving track takes 101 from slot 1, and the standing one is freed so
        // that the id does not live twice. Otherwise it keeps its own 104.
        QCOMPARE(t.object_id, handedOver ? 101u : 104u);
        QCOMPARE(f.ctx->tracks[1].state == TT_TRACK_FREE, handedOver);
    }

    // A track that started just behind a standing one and moves away from
    // it takes the identity of the nearest qualifying standing track.
    void handOverBehindStanding()
    {
        Fixture f;
        // Both standing tracks qualify, so the choice is between distances: the new track's start
        // at (0, 53) is 3 m from this one and about 5 m from the one at (0.5, 48).
        tt_track_t& near = f.standing(1, 0.0f, 50.0f);
        near.start.y = 40.0f;
        tt_track_t& far = f.standing(2, 0.5f, 48.0f);
        far.start.y = 40.0f;
        tt_track_t& t = f.track(6, 0.0f, 56.0f);
        t.start.x = 0.0f;
        t.start.y = 53.0f;
        tt_setStartZone(&t.start, 0);
        // Away from the standing tracks, towards larger y.
        t.current.dir_y = 1.0f;
        t.current.speed = 3.0f;
        t.released_age = 3;
        t.age = 20;
        QCOMPARE(tt_handOverBehindStanding(f.ctx.get(), 6), 0);
        QCOMPARE(t.object_id, 101u);
        QCOMPARE(int(f.ctx->tracks[1].state), int(TT_TRACK_FREE));
        QCOMPARE(int(f.ctx->tracks[2].state), int(TT_TRACK_RUNNING));

        // Not in its first cycles after release any more: no hand-over.
        t.released_age = 4;
        QCOMPARE(tt_handOverBehindStanding(f.ctx.get(), 6), 0);
        QCOMPARE(t.object_id, 101u);
        QCOMPARE(int(f.ctx->tracks[2].state), int(TT_TRACK_RUNNING));
        // Started in another zone: none either.
        t.released_age = 3;
        tt_setStartZone(&t.start, 3);
        QCOMPARE(tt_handOverBehindStanding(f.ctx.get(), 6), 0);
        QCOMPARE(int(f.ctx->tracks[2].state), int(TT_TRACK_RUNNING));
        // With zone and released age back in place the remaining standing track does hand over,
        // which shows that each refusal above came from the one value changed.
        tt_setStartZone(&t.start, 0);
        QCOMPARE(tt_handOverBehindStanding(f.ctx.get(), 6), 0);
        QCOMPARE(t.object_id, 102u);
    }
};

// Runs without a GUI application. The moc output is included below because the Q_OBJECT class is
// defined in a source file.
QTEST_GUILESS_MAIN(TestTtStopAndGo)
#include "tst_ttstopandgo.moc"
