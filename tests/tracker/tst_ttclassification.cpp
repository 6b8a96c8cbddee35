// Track features and the rule classifier on hand-made tracks and clusters:
// the statistics kinds, the measurement of a cluster in the track's frame,
// frozen statistics for shared clusters, the rule list by range band and the
// sidewalk rules.

#include <QtTest>

#include <cmath>
#include <cstring>
#include <memory>

#include "tt_classification.h"
#include "tt_stages.h"

namespace {

// Runs the feature and rule stages on a context filled by hand, without going through full tracker
// cycles. Apart from the statistics test, each test makes a Fixture, prepares a slot with track(),
// lays targets with cluster() where a measurement is wanted, calls a stage and reads the result
// from the track. Both helpers write into the same context that the stage then reads, so they have
// to come before the stage call. Fields a test wants to differ are overwritten after the helpers
// return, since the helpers would reset them.
struct Fixture {
    // Held on the heap because the context contains whole arrays of tracks and targets. The empty
    // parentheses value-initialise it, so plain members start at zero.
    std::unique_ptr<tt_context_t> ctx{new tt_context_t()};

    Fixture()
    {
        tt_init(ctx.get(), 0.05f);
        ctx->removed_count = 0;   // as a pass starts: init logs every slot
    }

    // A running, released track at (0, 50) approaching the sensor.
    tt_track_t& track(uint16_t slot)
    {
        // The reference points into the context, so what a test changes through it afterwards is
        // seen directly by the next stage call. It is valid as long as the Fixture lives.
        tt_track_t& t = ctx->tracks[slot];
        t.state = TT_TRACK_RUNNING;
        t.released = t.visible = 1;
        t.rule_class_active = 1;
        t.class_code = t.coarse_class = TT_CLASS_OTHER;
        // Far beyond the restart limits tested below (9 holds a class back, 30 blocks the
        // measurement), so a track counts as long running unless a test lowers it.
        t.restart_age = 65535;
        t.predicted.x = t.current.x = 0.0f;
        t.predicted.y = t.current.y = 50.0f;
        // The heading (0, -1) points from (0, 50) to the sensor at the origin. A smaller y is
        // therefore ahead: a target at y = 48 lies at +2 along the track, one at y = 52 at -2.
        t.predicted.dir_y = t.current.dir_y = -1.0f;
        t.current.speed = 10.0f;
        // Zone indices count from 0, so a zeroed field would place the track in the first zone; -2
        // stands for no zone.
        t.motion_zone = t.presence_zone = t.sidewalk_zone = t.loop_zone = -2;
        // Also sets the sidewalk delay, which is why a test that wants another delay writes it
        // after this call.
        tt_initClassification(ctx.get(), slot);
        return t;
    }

    // Targets of one cluster (or noise with cluster -2), all moving.
    void cluster(std::initializer_list<tt_point_t> points, int16_t id, int assigned, uint16_t slot)
    {
        // Filling starts at index 0 on each call, so a second call replaces the frame of the
        // first. Entries left over from a longer frame stay in the array but lie beyond the new
        // target_count.
        uint16_t n = 0;
        for (const tt_point_t& p : points) {
            tt_target_list_xy_t& t = ctx->targets[n];
            // Clears the state as well, so a target marked as used in an earlier frame is free
            // again.
            std::memset(&t, 0, sizeof(t));
            t.x = p.x;
            t.y = p.y;
            t.range = std::sqrt(p.x * p.x + p.y * p.y);
            t.radial_velocity = t.radial_velocity_corrected = -10.0f;
            // Rising values let a test tell the maximum from the others: three targets get 20, 21
            // and 22.
            t.snr = 20.0f + n;
            t.cluster_id = id;
            t.cluster_size = int16_t(points.size());
            t.cluster_area = 2.0f;
            t.elevation = t.height = -3.4028235e38f;
            t.predicted_track_index = int32_t(slot);
            t.track_index = -1;
            // Index order is already a valid sort by cluster, because the targets of one call
            // share one id; the sort stage is not needed.
            ctx->sorted_targets[n] = {n, id};
            ++n;
        }
        ctx->target_count = ctx->sorted_count = n;
        tt_track_t& t = ctx->tracks[slot];
        t.target_index = int16_t(assigned);
        // The mark and the track index are set in the list before the target is copied into the
        // track, so that the track's own copy carries both.
        ctx->targets[assigned].state = TT_TARGET_USED;
        ctx->targets[assigned].track_index = slot;
        t.target = ctx->targets[assigned];
    }
};

} // namespace

// Has no data members, so nothing carries over from one test to the next.
class TestTtClassification : public QObject {
    Q_OBJECT

private slots:
    void statisticsKinds()
    {
        // A zeroed structure is the empty state of each accumulator used here; there is no
        // separate start call.
        tt_cumulative_mean_t c = {};
        for (float x : {1.0f, 2.0f, 3.0f, 4.0f})
            tt_addCumulativeMean(&c, x);
        QCOMPARE(c.mean, 2.5f);

        tt_ten_sample_mean_t m = {};
        for (float x : {1.0f, 2.0f, 3.0f})
            tt_addTenSampleMean(&m, x);
        QCOMPARE(m.mean, 2.0f);     // over the samples so far, not over ten
        // Samples 4 to 12 bring the total to twelve, so 1 and 2 have left the window of ten: 75 /
        // 10 = 7.5.
        for (int x = 4; x <= 12; ++x)
            tt_addTenSampleMean(&m, float(x));
        QCOMPARE(m.mean, 7.5f);     // 3..12
        // 70000 calls exceed the range of a 16-bit counter, so an index that wrapped and restarted
        // the filling phase would show up here. By the end the ten stored samples are all 1.
        for (int k = 0; k < 70000; ++k)   // the write index never falls back
            tt_addTenSampleMean(&m, 1.0f);
        QCOMPARE(m.mean, 1.0f);

        tt_three_sample_max_t x3 = {};
        // Three negative samples fill the window and still give 0: the maximum does not go below
        // zero.
        for (float x : {-1.0f, -2.0f, -3.0f})
            tt_addThreeSampleMax(&x3, x);
        QCOMPARE(x3.max, 0.0f);
        // The 5 counts while it is among the last three samples (5, 1, 1) and drops out with the
        // fourth (1, 1, 1).
        for (float x : {5.0f, 1.0f, 1.0f})
            tt_addThreeSampleMax(&x3, x);
        QCOMPARE(x3.max, 5.0f);
        tt_addThreeSampleMax(&x3, 1.0f);
        QCOMPARE(x3.max, 1.0f);

        tt_running_deviation_t d = {};
        // The sum is 40, so the mean is 5. The squared differences add up to 32, and 32 / 8 = 4
        // gives a deviation of 2. The divisor is the number of samples; one less would give about
        // 2.14.
        for (float x : {2.0f, 4.0f, 4.0f, 4.0f, 5.0f, 5.0f, 7.0f, 9.0f})
            tt_addRunningDeviation(&d, x);
        QCOMPARE(d.mean, 5.0f);
        QVERIFY(std::fabs(d.deviation - 2.0f) < 1e-5f);
    }

    // Three targets 2 m ahead, 2 m behind and beside the reference point,
    // 0.5 m to either side: length 4, front 2, back -2, width 1.
    void clusterMeasuredInTheTrackFrame()
    {
        Fixture f;
        tt_track_t& t = f.track(3);
        // The third target is the assigned one. At 0.5 m behind the reference point it lies inside
        // the extremes and does not affect length or width.
        f.cluster({{0.5f, 48.0f}, {-0.5f, 52.0f}, {0.0f, 50.5f}}, 0, 2, 3);
        tt_updateFeatures(f.ctx.get(), 3);
        // A reference, so the checks further down see the values of the later updates too.
        const tt_class_area_t& c = t.classification;
        QCOMPARE(int(c.cluster_shared), 0);
        QCOMPARE(int(c.nr_targets), 3);
        QCOMPARE(c.feat_length, 4.0f);
        QCOMPARE(c.feat_front, 2.0f);
        QCOMPARE(c.feat_back, -2.0f);
        QCOMPARE(c.feat_width, 1.0f);
        QCOMPARE(c.feat_max_signal, 22.0f);
        // Taken over from the cluster area stored in the targets, which the fixture sets to 2; the
        // triangle formed by these three points has an area of only 0.25.
        QCOMPARE(c.feat_surface, 2.0f);
        QCOMPARE(t.length, 4.0f);
        QCOMPARE(t.width, 1.0f);
        QCOMPARE(t.front_distance, 2.0f);
        QCOMPARE(t.back_distance, -2.0f);

        // A shorter object later: the length never shrinks.
        for (int k = 0; k < 15; ++k) {
            // Front 1 and back -1 make a length of 2. After fifteen such frames the first 4 no
            // longer weighs in the smoothed mean, yet the track keeps the larger length.
            f.cluster({{0.5f, 49.0f}, {-0.5f, 51.0f}, {0.0f, 50.5f}}, 0, 2, 3);
            tt_updateFeatures(f.ctx.get(), 3);
        }
        QCOMPARE(c.statistics.length_smoothed.mean, 2.0f);
        QCOMPARE(t.length, 4.0f);

        // Over 16.5 m the measured length is capped.
        f.cluster({{0.0f, 40.0f}, {0.0f, 60.0f}}, 0, 0, 3);
        // The targets lie 10 m ahead and 10 m behind, a span of 20 m.
        tt_updateFeatures(f.ctx.get(), 3);
        QCOMPARE(c.feat_length, 16.5f);
    }

    // A target that belongs to no cluster gives a length for the frame, but that length goes
    // neither into the length statistics nor into the track. The velocity statistics do count it,
    // once per frame.
    void singleTargetKeepsTheLength()
    {
        Fixture f;
        tt_track_t& t = f.track(0);
        for (int k = 0; k < 5; ++k) {
            f.cluster({{0.0f, 48.0f}}, -2, 0, 0);
            tt_updateFeatures(f.ctx.get(), 0);
        }
        const tt_class_area_t& c = t.classification;
        QCOMPARE(int(c.nr_targets), 1);
        QCOMPARE(c.feat_length, 2.0f);               // measured ...
        QCOMPARE(int(c.statistics.length_mean.count), 0);   // ... but not kept
        QCOMPARE(int(c.statistics.velocity_mean.count), 5);
        QCOMPARE(t.length, 0.0f);
    }

    // A cluster is shared as soon as a second target in it is already used. The track then gets no
    // new samples and the length rules are held back, even though its stored length would make it
    // a big truck.
    void sharedClusterFreezesStatisticsAndRules()
    {
        Fixture f;
        tt_track_t& t = f.track(0);
        // Age and hits lie inside the window in which the rules act, so it is the sharing that
        // stops them and not the age.
        t.age = 100;
        t.hits = 100;
        t.classification.statistics.length_max = 14.0f;   // a big truck by the rules
        f.cluster({{0.0f, 48.0f}, {0.0f, 52.0f}}, 0, 0, 0);
        // Has to follow cluster(), which clears the state of each target it lays.
        f.ctx->targets[1].state = TT_TARGET_USED;          // assigned to another track
        tt_classifyTrack(f.ctx.get(), 0);
        QCOMPARE(int(t.classification.cluster_shared), 1);
        QCOMPARE(int(t.classification.statistics.velocity_mean.count), 0);
        QCOMPARE(t.class_code, int(TT_CLASS_CAR));         // only "other" became "car"
        // The likelihoods still say "other" although the class code is now car: this change of
        // class does not pass through them.
        QCOMPARE(t.classification.class_likelihood[TT_LIKELIHOOD_OTHER], 1.0f);
        QCOMPARE(t.classification.class_likelihood[TT_LIKELIHOOD_BIG_TRUCK], 0.0f);
    }

    // Standing tracks and tracks just restarted are not measured.
    void noMeasurementWhileStandingOrRestarting()
    {
        // The two blocked cases run before the allowed one on purpose. A skipped update leaves the
        // old value standing, so the zeros mean something only while nothing has been measured.
        Fixture f;
        tt_track_t& t = f.track(0);
        f.cluster({{0.0f, 48.0f}, {0.0f, 52.0f}}, 0, 0, 0);
        t.stopped = 1;
        tt_updateFeatures(f.ctx.get(), 0);
        QCOMPARE(t.classification.feat_length, 0.0f);
        t.stopped = 0;
        t.restart_age = 30;
        tt_updateFeatures(f.ctx.get(), 0);
        QCOMPARE(t.classification.feat_length, 0.0f);
        // The limit lies between 30 and 31 frames since the restart; from 31 on the span from y =
        // 48 to y = 52 is measured as 4.
        t.restart_age = 31;
        tt_updateFeatures(f.ctx.get(), 0);
        QCOMPARE(t.classification.feat_length, 4.0f);
    }

    // One row per rule or limit. The class codes are 2 other, 10 pedestrian, 30 car, 60 small
    // truck and 70 big truck. The class before usually differs from the expected one, so a rule
    // that fails to fire is noticed; rows marked as kept, unchanged, too young or too old expect
    // the same code back.
    void rules_data()
    {
        // Rows must list their values in column order and with matching types, since QtTest checks
        // each value against its column. This is why the numbers carry an f suffix.
        QTest::addColumn<float>("range");
        QTest::addColumn<float>("length");
        QTest::addColumn<float>("speed");
        QTest::addColumn<int>("age");
        QTest::addColumn<int>("hits");
        QTest::addColumn<int>("before");
        QTest::addColumn<float>("lengthMean");
        QTest::addColumn<int>("targetsMean");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<float>("quality");
        QTest::addColumn<int>("restartAge");
        QTest::addColumn<int>("expected");
        // range, L, v, age, hits, class before, length mean, targets, stopped, quality, restart age
        QTest::newRow("14 m at 60 m, 20 m/s: big truck") << 60.f << 14.f << 20.f << 100 << 100 << 2 << 0.f << 0 << false << 50.f << 65535 << 70;
        // Same track as the row before except for the speed: a long object at 40 m/s is taken for
        // a small truck.
        QTest::newRow("14 m at 60 m, 40 m/s: small truck") << 60.f << 14.f << 40.f << 100 << 100 << 2 << 0.f << 0 << false << 50.f << 65535 << 60;
        QTest::newRow("8 m at 150 m: small truck") << 150.f << 8.f << 20.f << 100 << 100 << 2 << 0.f << 0 << false << 50.f << 65535 << 60;
        // Beyond this range the length of 14 m no longer counts. The sole change is from other to
        // car; a pedestrian stays as it is.
        QTest::newRow("beyond 183 m: other becomes car") << 200.f << 14.f << 20.f << 100 << 100 << 2 << 0.f << 0 << false << 50.f << 65535 << 30;
        QTest::newRow("beyond 183 m: pedestrian stays") << 200.f << 14.f << 20.f << 100 << 100 << 10 << 0.f << 0 << false << 50.f << 65535 << 10;
        QTest::newRow("within 30 m: unchanged") << 25.f << 14.f << 20.f << 100 << 100 << 2 << 0.f << 0 << false << 50.f << 65535 << 2;
        // This row and the next bracket the age window: 49 is refused, 100 passes in the rows
        // above, and 1001 is refused again.
        QTest::newRow("too young") << 60.f << 14.f << 20.f << 49 << 49 << 2 << 0.f << 0 << false << 50.f << 65535 << 2;
        QTest::newRow("too old") << 60.f << 14.f << 20.f << 1001 << 1001 << 2 << 0.f << 0 << false << 50.f << 65535 << 2;
        QTest::newRow("far, short, fast: car") << 120.f << 3.f << 10.f << 100 << 100 << 2 << 0.f << 0 << false << 50.f << 65535 << 30;
        QTest::newRow("far, short, slow pedestrian: car") << 120.f << 2.f << 1.f << 100 << 100 << 10 << 0.f << 0 << false << 50.f << 65535 << 30;
        QTest::newRow("far, short, slow small truck: kept") << 120.f << 2.f << 1.f << 100 << 100 << 60 << 0.f << 0 << false << 50.f << 65535 << 60;
        QTest::newRow("middle, 3 m, few hits: car") << 60.f << 3.f << 1.f << 100 << 79 << 2 << 1.f << 0 << false << 50.f << 65535 << 30;
        // This row and the next two show what makes a 3 m object a car: a mean length of 2.0 where
        // 1.5 gives a pedestrian, or a mean of three targets.
        QTest::newRow("middle, 3 m, narrow mean: pedestrian") << 60.f << 3.f << 1.f << 300 << 200 << 2 << 1.5f << 0 << false << 50.f << 65535 << 10;
        QTest::newRow("middle, 3 m, long mean: car") << 60.f << 3.f << 1.f << 300 << 200 << 10 << 2.0f << 0 << false << 50.f << 65535 << 30;
        QTest::newRow("middle, 3 m, many targets: car") << 60.f << 3.f << 1.f << 300 << 200 << 10 << 1.8f << 3 << false << 50.f << 65535 << 30;
        // The ratio of hits to age decides here: 200 / 250 = 0.8 gives a pedestrian, 200 / 400 =
        // 0.5 in the next row a car.
        QTest::newRow("middle, 3 m, steady hits: pedestrian") << 60.f << 3.f << 1.f << 250 << 200 << 2 << 1.8f << 1 << false << 50.f << 65535 << 10;
        QTest::newRow("middle, 3 m, patchy hits: car") << 60.f << 3.f << 1.f << 400 << 200 << 2 << 1.8f << 1 << false << 50.f << 65535 << 30;
        QTest::newRow("middle, 3 m, just restarted: kept") << 60.f << 3.f << 1.f << 250 << 200 << 2 << 1.8f << 1 << false << 50.f << 9 << 2;
        QTest::newRow("middle, 3 m, standing, few hits: car") << 60.f << 3.f << 0.f << 250 << 149 << 2 << 1.8f << 1 << true << 50.f << 65535 << 30;
        QTest::newRow("middle, 2 m, small truck: kept") << 60.f << 2.f << 1.f << 250 << 200 << 60 << 1.f << 1 << false << 50.f << 65535 << 60;
        QTest::newRow("middle, exactly 2.5 m: car") << 60.f << 2.5f << 1.f << 250 << 200 << 10 << 1.f << 1 << false << 50.f << 65535 << 30;
        QTest::newRow("middle, 2 m, fast: car") << 60.f << 2.f << 6.94f << 250 << 200 << 10 << 1.f << 1 << false << 50.f << 65535 << 30;
        // Standing objects depend on the quality: at 50 the track becomes a car, at 80 in the next
        // row it keeps its class.
        QTest::newRow("middle, 2 m, standing, poor, far: car") << 60.f << 2.f << 0.f << 250 << 200 << 2 << 1.f << 1 << true << 50.f << 65535 << 30;
        QTest::newRow("middle, 2 m, standing, good: kept") << 60.f << 2.f << 0.f << 250 << 200 << 2 << 1.f << 1 << true << 80.f << 65535 << 2;
        QTest::newRow("middle, 2 m, steady hits: pedestrian") << 60.f << 2.f << 1.f << 250 << 200 << 2 << 1.f << 1 << false << 80.f << 65535 << 10;
    }
    void rules()
    {
        QFETCH(float, range);
        QFETCH(float, length);
        QFETCH(float, speed);
        QFETCH(int, age);
        QFETCH(int, hits);
        QFETCH(int, before);
        QFETCH(float, lengthMean);
        QFETCH(int, targetsMean);
        QFETCH(bool, stopped);
        QFETCH(float, quality);
        QFETCH(int, restartAge);
        QFETCH(int, expected);
        Fixture f;
        tt_track_t& t = f.track(0);
        // The range is written to the target and to the track state alike, so that both agree for
        // the range bands.
        t.target.range = range;
        t.current.range = range;
        t.current.speed = speed;
        t.age = uint16_t(age);
        t.hits = uint16_t(hits);
        t.class_code = before;
        // The coarse class knows two outcomes here: pedestrian, or car for everything else,
        // including other and the trucks.
        t.coarse_class = before == TT_CLASS_PEDESTRIAN ? TT_CLASS_PEDESTRIAN : TT_CLASS_CAR;
        t.start.vrad = -5.0f;
        t.start.range = 90.0f;
        t.stopped = stopped ? 1 : 0;
        t.quality = quality;
        t.restart_age = uint16_t(restartAge);
        tt_class_statistics_t& s = t.classification.statistics;
        // The statistics are planted instead of measured. No cluster is laid and the rule stage is
        // called directly, so the values reach the rules as the row gives them.
        s.length_max = length;
        s.length_mean.mean = lengthMean;
        s.nr_targets_mean_int = uint16_t(targetsMean);
        tt_classifyByRules(f.ctx.get(), 0);
        QCOMPARE(t.class_code, expected);
        // An unchanged class says nothing about the coarse class, which for "other" was simply set
        // to car above.
        if (expected != before)
            QCOMPARE(t.coarse_class, expected == TT_CLASS_PEDESTRIAN ? int(TT_CLASS_PEDESTRIAN) : int(TT_CLASS_CAR));
    }

    void sidewalkRules()
    {
        Fixture f;
        tt_track_t& t = f.track(0);
        t.class_code = t.coarse_class = TT_CLASS_CAR;
        // No targets are laid in this test; the sidewalk rules work from the zone, the frame
        // counts and the length planted in the track.
        t.sidewalk_zone = 1;
        t.sidewalk_frames = 81;
        // The first three steps only count the sidewalk delay down.
        for (int k = 0; k < 3; ++k) {
            tt_classifyTrack(f.ctx.get(), 0);
            QCOMPARE(t.class_code, int(TT_CLASS_CAR));
        }
        tt_classifyTrack(f.ctx.get(), 0);
        QCOMPARE(t.class_code, int(TT_CLASS_PEDESTRIAN));
        QCOMPARE(t.coarse_class, int(TT_CLASS_PEDESTRIAN));
        // The switch that track() had set to 1 is off once the sidewalk has decided.
        QCOMPARE(int(t.rule_class_active), 0);

        // Just released, short and a while on the sidewalk: pedestrian group.
        Fixture g;
        tt_track_t& u = g.track(0);
        u.class_code = u.coarse_class = TT_CLASS_CAR;
        // Without the delay the first call already applies the rules, so the result depends on
        // released_age alone.
        u.classification.sidewalk_delay = 0;
        u.sidewalk_zone = 1;
        u.sidewalk_frames = 21;
        u.length = 4.0f;
        u.released_age = 3;
        tt_classifyTrack(g.ctx.get(), 0);
        QCOMPARE(u.class_code, int(TT_CLASS_CAR));
        // A released age of 3 is too old and 2 is young enough. The refused case comes first
        // because the class would otherwise already be pedestrian.
        u.released_age = 2;
        tt_classifyTrack(g.ctx.get(), 0);
        QCOMPARE(u.class_code, int(TT_CLASS_PEDESTRIAN));
    }

    // The same targets would measure 2 in front and -2 behind. In simulation mode both distances
    // are 2.5, and the back one is positive.
    void simulationModeFixesTheGeometry()
    {
        Fixture f;
        f.ctx->simulation_mode = 1;
        tt_track_t& t = f.track(0);
        f.cluster({{0.0f, 48.0f}, {0.0f, 52.0f}}, 0, 0, 0);
        tt_updateFeatures(f.ctx.get(), 0);
        QCOMPARE(t.length, 4.0f);
        QCOMPARE(t.front_distance, 2.5f);
        QCOMPARE(t.back_distance, 2.5f);
    }
};

// Runs without a GUI application, so the tests need no display.
QTEST_GUILESS_MAIN(TestTtClassification)
#include "tst_ttclassification.moc"
