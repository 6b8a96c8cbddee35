// The target stage: static-target memory, conversion with velocity folding,
// height correction and the second velocity hypothesis, limits, zone
// indexes, track boxes and the multipath marks.

#include <QtTest>

#include <cfloat>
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

// Builds a raw target as the sensor reports it: azimuth and elevation in degrees, azimuth positive
// to the left, velocity positive when approaching. The memset zeroes the fields that are not set
// here, so that targets built from the same values also compare equal with memcmp in the full-scan
// test.
tt_target_list_rv_t polar(float range, float azimuth, float v, float elevation = 0.0f)
{
    tt_target_list_rv_t t;
    std::memset(&t, 0, sizeof(t));
    t.range = range;
    t.azimuth = azimuth;
    t.radial_velocity = v;
    t.elevation = elevation;
    return t;
}

// Runs the static memory alone for one pass with the given targets; returns
// how many were passed on.
uint16_t staticPass(tt_context_t* c, std::initializer_list<tt_target_list_rv_t> targets)
{
    // The filter compacts the array in place and returns the new count. The buffer is dropped on
    // return, so a caller that wants to know which target survived has to look in the context. The
    // list must not hold more than TT_MAX_TARGETS entries.
    tt_target_list_rv_t buf[TT_MAX_TARGETS];
    uint16_t n = 0;
    for (const tt_target_list_rv_t& t : targets)
        buf[n++] = t;
    return tt_filterStaticTargets(c, buf, n);
}

} // namespace

// Each test builds its own context, so learnt static entries, zones and tracks never carry over
// from one test or data row to the next. The early tests call single steps of the stage directly;
// the later ones go through tt_prepareTargets with hand-filled memory, zones or tracks, which
// saves running the many passes that would normally produce them.
class TestTtPrepareTargets : public QObject {
    Q_OBJECT

private slots:
    // Qt runs conversion() once for each row here; QFETCH finds the columns by name, so names and
    // types must agree in both methods. The alternative column holds the value before the height
    // correction, and FLT_MAX stands for "no second hypothesis".
    void conversion_data()
    {
        QTest::addColumn<float>("height");
        QTest::addColumn<float>("range");
        QTest::addColumn<float>("velocity");
        QTest::addColumn<float>("groundRange");
        QTest::addColumn<float>("radial");
        QTest::addColumn<float>("folded");
        QTest::addColumn<float>("ground");
        QTest::addColumn<float>("alternative");
        // Heights below 1.2 m make no correction; near the sensor the folded
        // velocity is used.
        QTest::newRow("near, folded") << 1.0f << 10.0f << 20.0f << 10.0f << 12.47996f << 12.47996f << 12.47996f << FLT_MAX;
        // The conversion flips the sign, so 20 becomes -20. One folding interval in these rows is
        // 32.47996 m/s: -20 + 32.47996 = 12.47996. At 30 m the unfolded -20 stays the radial
        // velocity, while at 10 m in the row above the folded value replaces it.
        QTest::newRow("far, unfolded") << 1.0f << 30.0f << 20.0f << 30.0f << -20.0f << 12.47996f << -20.0f << FLT_MAX;
        QTest::newRow("slow") << 1.0f << 30.0f << -5.0f << 30.0f << 5.0f << 5.0f << 5.0f << FLT_MAX;
        // The height that counts is 6.2 - 1.2 = 5 m, so the ground range is sqrt(13² - 5²) = 12 m.
        // The velocity along the ground grows by the same ratio: -2 * 13 / 12 = -2.1667.
        QTest::newRow("height corrected") << 6.2f << 13.0f << 2.0f << 12.0f << -2.0f << -2.0f << -2.0f * 13.0f / 12.0f << FLT_MAX;
        // The second hypothesis lies three folding intervals away, towards the opposite sign: -40
        // + 3 * 32.47996 = 57.43988. In the next row -30 is too slow to get one.
        QTest::newRow("second hypothesis") << 1.0f << 30.0f << 40.0f << 30.0f << -40.0f << -7.52004f << -40.0f << 57.43988f;
        QTest::newRow("no second hypothesis") << 1.0f << 30.0f << 30.0f << 30.0f << -30.0f << 2.47996f << -30.0f << FLT_MAX;
        // The mirrored case, at close range and with height correction: 40 - 32.47996 = 7.52004 is
        // used as the radial velocity, while the alternative is still counted from the unfolded
        // 40: 40 - 97.43988 = -57.43988.
        QTest::newRow("negative second") << 6.2f << 13.0f << -40.0f << 12.0f << 7.52004f << 7.52004f << 7.52004f * 13.0f / 12.0f
                                         << -57.43988f;
    }

    void conversion()
    {
        QFETCH(float, height);
        QFETCH(float, range);
        QFETCH(float, velocity);
        QFETCH(float, groundRange);
        QFETCH(float, radial);
        QFETCH(float, folded);
        QFETCH(float, ground);
        QFETCH(float, alternative);
        auto c = newContext();
        QVERIFY(c);
        c->parameters.installation_height = height;
        c->parameters.use_angle_correction = 1;
        const tt_target_list_rv_t r = polar(range, 30.0f, velocity);
        tt_convertTarget(c.get(), &r, 0);
        const tt_target_list_xy_t& t = c->targets[0];
        QVERIFY(std::fabs(t.range_corrected - groundRange) < 1e-4f);
        QVERIFY(std::fabs(t.radial_velocity - radial) < 1e-4f);
        QVERIFY(std::fabs(t.folded_velocity - folded) < 1e-4f);
        QVERIFY(std::fabs(t.radial_velocity_corrected - ground) < 1e-4f);
        if (alternative == FLT_MAX) {
            QCOMPARE(t.alternative_velocity, FLT_MAX);
            QCOMPARE(t.alternative_vx, FLT_MAX);
        } else {
            // The alternative gets the same slant-to-ground scaling as the main velocity. For the
            // last row that is -57.43988 * 13 / 12 = -62.2265. Its x component is then minus half
            // of it, because sin 30° = 0.5 and x is negative to the left.
            const float expected = alternative * range / groundRange;
            QVERIFY2(std::fabs(t.alternative_velocity - expected) < 1e-3f, qPrintable(QString::number(t.alternative_velocity)));
            QVERIFY(std::fabs(t.alternative_vx + 0.5f * t.alternative_velocity) < 1e-3f);
        }
        // Azimuth 30 degrees: x to the left of the axis is negative.
        QVERIFY(std::fabs(t.x + groundRange * 0.5f) < 1e-3f);
        QVERIFY(std::fabs(t.y - groundRange * 0.8660254f) < 1e-3f);
        QCOMPARE(int(t.cluster_id), -1);
        QCOMPARE(int(t.cluster_size), 1);
        QCOMPARE(t.track_index, -1);
        QCOMPARE(t.predicted_track_id, int64_t(-1));
    }

    void staticTargetIsLearntIn25Passes()
    {
        auto c = newContext();
        QVERIFY(c);
        for (int pass = 1; pass <= 24; ++pass)
            QCOMPARE(int(staticPass(c.get(), {polar(40.0f, 3.0f, 0.0f)})), 0);
        QCOMPARE(int(staticPass(c.get(), {polar(40.0f, 3.0f, 0.0f)})), 1);
        // Passed on up to the 1499th sighting, held back from the 1500th.
        for (int pass = 26; pass <= 1499; ++pass)
            QCOMPARE(int(staticPass(c.get(), {polar(40.0f, 3.0f, 0.0f)})), 1);
        QCOMPARE(int(staticPass(c.get(), {polar(40.0f, 3.0f, 0.0f)})), 0);
        // Reaching 1500 sightings restarts the entry's counters but does not return it to
        // learning, so a reflection that stays in view remains held back instead of being
        // confirmed again 25 passes later.
        QCOMPARE(int(staticPass(c.get(), {polar(40.0f, 3.0f, 0.0f)})), 0);
        // Moving targets always pass.
        QCOMPARE(int(staticPass(c.get(), {polar(40.0f, 3.0f, 5.0f)})), 1);
    }

    void staticMemoryEdgeCases()
    {
        auto c = newContext();
        QVERIFY(c);
        // One missed pass during learning deletes the entry: learning starts over.
        for (int pass = 1; pass <= 10; ++pass)
            staticPass(c.get(), {polar(40.0f, 3.0f, 0.0f)});
        staticPass(c.get(), {});
        // Ten sightings, one miss and these fourteen make 25 passes with 24 hits. The entry
        // reaches the end of its learning time one hit short and is deleted in the fourteenth
        // pass.
        for (int pass = 1; pass <= 14; ++pass)
            staticPass(c.get(), {polar(40.0f, 3.0f, 0.0f)});
        // This sighting therefore founds a new entry with a single hit: nothing is passed on, and
        // the count of 1 below is the new entry, not the old one.
        QCOMPARE(int(staticPass(c.get(), {polar(40.0f, 3.0f, 0.0f)})), 0);
        QCOMPARE(int(c->static_count), 1);

        // A drift of 0.2 degrees per pass stays the same entry; 0.3 never does.
        auto d = newContext();
        uint16_t passed = 0;
        // The match window is 0.25 degrees around the last sighting, and the entry moves along
        // with the target. At 60 m the azimuth ends at 4.8 degrees, far from where it began, yet
        // it is still one entry with 25 hits. At 80 m each step of 0.3 misses the window and
        // founds another entry that never collects its hits.
        for (int pass = 0; pass < 25; ++pass)
            passed = staticPass(d.get(), {polar(60.0f, 0.2f * pass, 0.0f), polar(80.0f, 0.3f * pass, 0.0f)});
        QCOMPARE(int(passed), 1);
        QCOMPARE(d->input_targets[0].range, 60.0f);

        // Same range, 0.1 degrees apart: the second one is never learnt.
        auto e = newContext();
        // The first target takes the entry for this pass. The second lies within the window of an
        // entry already taken, so it neither updates it nor founds one of its own, and its azimuth
        // of 1.1 does not equal the stored 1.0 that the output is compared with.
        for (int pass = 0; pass < 25; ++pass)
            passed = staticPass(e.get(), {polar(50.0f, 1.0f, 0.0f), polar(50.0f, 1.1f, 0.0f)});
        QCOMPARE(int(passed), 1);
        QCOMPARE(int(e->static_count), 1);
    }

    void staticMemoryIsFull()
    {
        auto c = newContext();
        QVERIFY(c);
        c->static_count = TT_STATIC_MEMORY_USED;
        // The slots hold ranges from 1000 m upwards, so none can match the target at 20 m. With no
        // free slot the target is neither learnt nor passed on, and a single missed pass is not
        // enough to delete one of the stored entries.
        for (uint16_t k = 0; k < TT_STATIC_MEMORY_USED; ++k) {
            c->static_targets[k] = polar(1000.0f + k, 0.0f, 0.0f);
            c->static_states[k] = {0, 0, 1, 1, 30, 0};
        }
        QCOMPARE(int(staticPass(c.get(), {polar(20.0f, 0.0f, 0.0f)})), 0);
        QCOMPARE(int(c->static_count), int(TT_STATIC_MEMORY_USED));
    }

    // The memory looks entries up by range; a plain scan over all entries,
    // written here from the rules, must pass on the same targets pass by pass.
    void staticMemoryMatchesFullScan()
    {
        struct Entry {
            tt_target_list_rv_t t;
            tt_static_state_t s;
        };
        std::vector<Entry> ref;
        // One pass in three steps whose order matters: match the static targets to entries, then
        // age the entries, then choose the output. Because ageing comes before the output, the
        // 25th sighting is already passed on in its own pass and the 1500th is already held back.
        auto refPass = [&ref](const std::vector<tt_target_list_rv_t>& in) {
            for (const tt_target_list_rv_t& r : in) {
                if (r.radial_velocity != 0.0f)
                    continue;
                bool matched = false, taken = false;
                for (Entry& e : ref) {
                    // Ranges must be exactly equal, only the azimuth has a tolerance. -0.0 and 0.0
                    // count as the same range, while NaN equals nothing, so a NaN target founds a
                    // new entry in each pass that has room.
                    if (e.t.range == r.range && std::fabs(e.t.azimuth - r.azimuth) <= 0.25f) {
                        matched = true;
                        if (e.s.seen == 0) {
                            e.t = r;
                            e.s.seen = 1;
                            taken = true;
                            break;
                        }
                    }
                }
                // A target that matched only entries already taken in this pass must not found
                // another one; otherwise two close reflections would each get an entry.
                if (!taken && !matched && ref.size() < TT_STATIC_MEMORY_USED)
                    ref.push_back({r, {1, 1, 0, 0, 0, 0}});
            }
            size_t k = 0;
            while (k < ref.size()) {
                tt_static_state_t& s = ref[k].s;
                if (s.seen) {
                    ++s.hits;
                    s.misses = 0;
                } else {
                    ++s.misses;
                }
                s.seen = 0;
                // The misses are consecutive, since a sighting sets them back to 0. An entry past
                // learning is also dropped at age 6000 unless it reaches 1500 hits first, which
                // restarts its age. Once dropped, the reflection can be learnt again.
                bool del = s.misses == 500;
                if (!del) {
                    if (s.age != 6000)
                        ++s.age;
                    if (s.learning) {
                        if (s.hits == 25) {
                            s.learning = 0;
                            s.confirmed = 1;
                        } else if (s.age == 25) {
                            del = true;
                        }
                    } else if (s.hits == 1500) {
                        s.confirmed = 0;
                        s.age = 0;
                        s.hits = 0;
                    } else if (s.age == 6000) {
                        del = true;
                    }
                }
                if (del) {
                    // The last entry fills the gap, and k stays where it is so that the moved
                    // entry is aged in this pass too.
                    ref[k] = ref.back();
                    ref.pop_back();
                    continue;
                }
                ++k;
            }
            std::vector<tt_target_list_rv_t> out;
            for (const tt_target_list_rv_t& r : in) {
                // Moving targets pass without a look at the memory. A static one needs a confirmed
                // entry with exactly its range and azimuth, which holds for the target that took
                // the entry and for exact duplicates of it.
                bool keep = r.radial_velocity != 0.0f;
                for (const Entry& e : ref)
                    keep = keep || (e.t.range == r.range && e.t.azimuth == r.azimuth && e.s.confirmed == 1);
                if (keep)
                    out.push_back(r);
            }
            return out;
        };

        auto c = newContext();
        QVERIFY(c);
        std::mt19937 rng(99);
        std::uniform_int_distribution<int> rangeStep(0, 40);   // few distinct ranges: many equal ones
        std::uniform_int_distribution<int> azStep(-40, 40);
        std::uniform_int_distribution<int> coin(0, 9);
        std::vector<tt_target_list_rv_t> scene;
        for (int i = 0; i < 300; ++i)
            scene.push_back(polar(10.0f + 0.5f * rangeStep(rng), 0.1f * azStep(rng), coin(rng) == 0 ? 3.0f : 0.0f));
        // The two zeros differ in sign but compare equal, so they compete for one entry. The NaN
        // target keeps adding entries that die at age 25, which exercises deletion and lookup with
        // a value that has no order.
        scene.push_back(polar(-0.0f, 0.0f, 0.0f));
        scene.push_back(polar(0.0f, 0.1f, 0.0f));
        scene.push_back(polar(NAN, 0.0f, 0.0f));
        int staticPassed = 0;
        // In 400 passes no counter can reach 500, 1500 or 6000, so this run exercises matching,
        // learning, confirmation and the deletion at age 25. The 1500-sighting limit is covered by
        // staticTargetIsLearntIn25Passes.
        for (int pass = 0; pass < 400; ++pass) {
            // Most reflections stay, some come and go, some drift a little.
            std::vector<tt_target_list_rv_t> in;
            for (tt_target_list_rv_t t : scene) {
                const int k = coin(rng);
                if (k == 0 && pass % 3 != 0)
                    continue;
                // t is a copy, so the shift lasts for this pass only. At 0.2 degrees it stays
                // inside the match window, and the entry follows it there and back.
                if (k == 1)
                    t.azimuth += 0.2f;
                in.push_back(t);
            }
            const std::vector<tt_target_list_rv_t> expected = refPass(in);
            std::vector<tt_target_list_rv_t> buf = in;
            const uint16_t kept = tt_filterStaticTargets(c.get(), buf.data(), uint16_t(buf.size()));
            QCOMPARE(int(kept), int(expected.size()));
            QCOMPARE(int(c->static_count), int(ref.size()));
            for (uint16_t i = 0; i < kept; ++i) {
                // A bytewise comparison also tells -0.0 from 0.0 and checks the order of the
                // targets that were kept.
                QVERIFY(std::memcmp(&buf[i], &expected[i], sizeof(tt_target_list_rv_t)) == 0);
                staticPassed += buf[i].radial_velocity == 0.0f ? 1 : 0;
            }
        }
        QVERIFY(staticPassed > 1000);   // the memory did confirm entries
    }

    void limitsAndZoneIndexes()
    {
        auto c = newContext();
        QVERIFY(c);
        c->parameters.installation_height = 1.0f;
        const tt_event_zone_t z3 = rect(-10, 10, 10, 40, TT_ZONE_MOTION);
        const tt_event_zone_t z7 = rect(-10, 20, 10, 60, TT_ZONE_PRESENCE);
        QCOMPARE(tt_storeEventZone(c.get(), &z3, 3), 0);
        QCOMPARE(tt_storeEventZone(c.get(), &z7, 7), 0);
        tt_target_list_rv_t in[4] = {
            polar(30.0f, 0.0f, 0.0f),    // static, inside zones 3 and 7
            polar(50.0f, 0.0f, -5.0f),   // moving, only zone 7
            polar(30.0f, 80.0f, -5.0f),  // outside the angle limit
            polar(100.0f, 0.0f, -5.0f),  // outside every zone
        };
        // Learn the static target first.
        c->static_count = 1;
        // tt_prepareTargets runs the static memory as well. Without this ready-made confirmed
        // entry the first target would be held back as not yet learnt, and the indexes checked
        // below would shift.
        c->static_targets[0] = in[0];
        c->static_states[0] = {0, 0, 1, 30, 30, 0};
        uint16_t n = 4;
        QCOMPARE(tt_prepareTargets(c.get(), in, &n), 0);
        // Targets outside the limits or the zones are marked, not removed, so the count stays at 4
        // and the order is that of the input.
        QCOMPARE(int(n), 4);
        const tt_target_list_xy_t* t = c->targets;
        QCOMPARE(int(t[0].state), 2);
        QCOMPARE(int(t[0].state_set_by), 2);
        // The target at y = 30 lies in both zones, and the lower index is reported. In the checks
        // below, -2 means that zones are active but none contains the target, while -1 means that
        // no zone is active at all.
        QCOMPARE(int(t[0].event_zone), 3);
        QCOMPARE(int(t[0].event_zone_second), 3);
        QCOMPARE(int(t[0].cluster_id), -4);
        QCOMPARE(int(t[1].state), 0);
        QCOMPARE(int(t[1].event_zone), 7);
        QCOMPARE(int(t[2].state), 1);
        QCOMPARE(int(t[2].state_set_by), 2);
        QCOMPARE(int(t[2].within_limits), 0);
        QCOMPARE(int(t[2].cluster_id), -1);
        QCOMPARE(int(t[3].event_zone), -2);

        // Without an active zone the index says so.
        tt_resetEventZones(c.get());
        tt_target_list_rv_t one[1] = {polar(30.0f, 0.0f, -5.0f)};
        n = 1;
        QCOMPARE(tt_prepareTargets(c.get(), one, &n), 0);
        QCOMPARE(int(c->targets[0].event_zone), -1);
        QCOMPARE(tt_prepareTargets(c.get(), nullptr, &n), 1);
        QCOMPARE(tt_prepareTargets(c.get(), one, nullptr), 1);
    }

    void trackBoxes()
    {
        auto c = newContext();
        QVERIFY(c);
        c->parameters.installation_height = 1.0f;
        // Two released tracks heading towards the sensor, 1 m apart across.
        for (uint16_t s = 0; s < 2; ++s) {
            tt_track_t& t = c->tracks[s];
            t.state = TT_TRACK_RUNNING;
            t.released = 1;
            t.slot = s;
            t.track_number = 10 + s;
            t.predicted.x = s == 0 ? 0.0f : 1.0f;
            t.predicted.y = 50.0f;
            t.predicted.dir_y = -1.0f;
            t.front_distance = 2.0f;
            t.length = 4.5f;
        }
        // The order is built from the tracks' state, so it must come after they are filled in and
        // before the targets are prepared.
        tt_buildProcessingOrder(c.get());
        tt_target_list_rv_t in[3] = {
            polar(50.0f, -std::atan2(0.5f, 50.0f) * 57.29578f, -5.0f),  // in both boxes
            polar(51.0f, 1.6f, -5.0f),                                   // x about -1.4: only track 0
            polar(60.0f, 0.0f, -5.0f),                                   // in neither
        };
        uint16_t n = 3;
        QCOMPARE(tt_prepareTargets(c.get(), in, &n), 0);
        // -2 marks a target claimed by more than one box, -1 one claimed by none. For a single
        // match the index is the track's slot and the id its track number, here 0 and 10.
        QCOMPARE(c->targets[0].predicted_track_index, -2);
        QCOMPARE(c->targets[0].predicted_track_id, int64_t(-2));
        QCOMPARE(c->targets[1].predicted_track_index, 0);
        QCOMPARE(c->targets[1].predicted_track_id, int64_t(10));
        QCOMPARE(int(c->targets[1].state), 2);
        QCOMPARE(c->targets[2].predicted_track_index, -1);
        QCOMPARE(int(c->targets[2].state), 0);
    }

    void multipleVelocityGhost()
    {
        auto c = newContext();
        QVERIFY(c);
        c->parameters.installation_height = 1.0f;
        tt_track_t& t = c->tracks[0];
        t.state = TT_TRACK_RUNNING;
        t.released = 1;
        t.slot = 0;
        t.track_number = 5;
        t.age = 100;
        t.predicted.x = -40.0f * std::sin(10.0f * 0.017453292f);
        t.predicted.y = 40.0f * std::cos(10.0f * 0.017453292f);
        // Nothing in this test derives the range from x and y, so the three values must be kept
        // consistent by hand: x is about -6.95 and y about 39.39, at 40 m and 10 degrees.
        t.predicted.range = 40.0f;
        t.predicted.dir_y = -1.0f;
        t.front_distance = 2.0f;
        t.length = 4.5f;
        tt_buildProcessingOrder(c.get());
        // The real target at 40 m; a reflection at twice its range and
        // velocity half a degree off its bearing, 7.6 m to the side of the
        // track; another one 2.5 degrees off.
        tt_target_list_rv_t in[3] = {polar(40.0f, 10.0f, 5.0f), polar(80.0f, 10.5f, 10.0f), polar(80.0f, 12.5f, 10.0f)};
        uint16_t n = 3;
        QCOMPARE(tt_prepareTargets(c.get(), in, &n), 0);
        QCOMPARE(int(c->targets[0].state), 2);    // in the track's box
        QCOMPARE(int(c->targets[1].state), 1);
        // The reflection is discarded with 6 as the reason, which sets it apart from the 2 that
        // the limits leave behind. The third target has the same doubled range and velocity, but
        // 2.5 degrees is too far off the track's bearing, so it stays unmarked.
        QCOMPARE(int(c->targets[1].state_set_by), 6);
        QCOMPARE(int(c->targets[2].state), 0);
    }
};

// The generated main needs no display. The .moc file has to be included below because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTtPrepareTargets)
#include "tst_ttpreparetargets.moc"
