// The tracker object and its cycle: initialisation, calls without a context,
// the gap and time-step rules, the event countdown, zones, the processing
// order, the track output block, failure without side effects, determinism
// and the built-in simulation scene.

#include <QtTest>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "tt_context.h"
#include "tt_tracker.h"

namespace {

// A clock that advances 50 ms per reading and counts its readings: one
// reading per pass.
struct CountingClock {
    // The first reading reports 50 ms after this second, because the clock advances before it
    // reports.
    uint32_t seconds = 1700000000;
    uint32_t millis = 0;
    int readings = 0;
};

void countingClock(void* user, uint32_t* s, uint32_t* ms)
{
    // The user pointer is the one registered along with the function, so each tracker can have a
    // clock of its own.
    auto* c = static_cast<CountingClock*>(user);
    ++c->readings;
    c->millis += 50;
    // Carries into the seconds: 950 + 50 becomes 0 ms of the next second, so the milliseconds stay
    // below 1000.
    if (c->millis >= 1000) {
        c->millis -= 1000;
        ++c->seconds;
    }
    *s = c->seconds;
    *ms = c->millis;
}

std::unique_ptr<tt_target_list_advanced_t> makeFrame()
{
    std::unique_ptr<tt_target_list_advanced_t> f(new tt_target_list_advanced_t());
    std::memset(f.get(), 0, sizeof(*f));
    return f;
}

// Both outputs lie in one block, so a test can fill them with a pattern or compare them in a
// single step.
struct Outputs {
    tt_track_list_t tracks;
    tt_event_message_t events[TT_MAX_EVENT_SLOTS];
};

tt_context_t* contextOf(tt_tracker& t)
{
    // Stays null when the tracker has no context. The pointer is a view into the tracker, which
    // keeps ownership.
    void* h = nullptr;
    t.getCoreHandle(&h);
    return static_cast<tt_context_t*>(h);
}

// Writes a confirmed track straight into a slot, past the normal creation of tracks. Neither the
// object id counter nor the free list learns of it.
void plantTrack(tt_context_t* c, uint16_t slot, uint32_t objectId)
{
    tt_track_t& t = c->tracks[slot];
    t.state = TT_TRACK_RUNNING;
    t.slot = slot;
    // Differs from the slot so that a mix-up of the two shows: slot 3 gets number 103.
    t.track_number = int32_t(slot) + 100;
    // The output lists a track only if it is both released and visible.
    t.released = 1;
    t.visible = 1;
    t.object_id = objectId;
    t.age = 50;
    t.quality = 80.0f;
    // Confirmed in every earlier cycle, so that a pass without targets
    // coasts it instead of ending it.
    t.terminable = 1;
    t.hits = 50;
    t.cost = 0.0f;
    for (uint16_t& h : t.hit_history)
        h = 1;
}

} // namespace

class TestTtCycle : public QObject {
    Q_OBJECT

private:
    // Shared by the tests and replaced by init() before each of them. The clock must stay in place
    // while the tracker is in use, because the tracker is given its address.
    std::unique_ptr<tt_tracker> tracker;
    std::unique_ptr<Outputs> out;
    std::unique_ptr<tt_target_list_advanced_t> frame;
    CountingClock clock;

    // Feeds one frame. Counter, stamp and target count are set here, while the other frame fields
    // stay as the test left them. Returns the result of process(), 0 for success.
    int call(int16_t counter, uint32_t stamp, uint16_t targets = 0)
    {
        frame->frame_counter = counter;
        frame->timestamp_ms = stamp;
        frame->target_count = targets;
        return tracker->process(frame.get(), &out->tracks, out->events);
    }

private slots:
    // QtTest calls a slot of this name before each test function and each data row, so it is
    // preparation and not a test.
    void init()
    {
        clock = CountingClock();
        tracker.reset(new tt_tracker);
        // The clock can be set before the context exists, and it stays in use across a later init.
        tracker->setClock(countingClock, &clock);
        QCOMPARE(tracker->init(0.05f), 0);
        out.reset(new Outputs);
        std::memset(out.get(), 0, sizeof(*out));
        frame = makeFrame();
    }

    // The expected values are those of a context that has not yet seen a frame, so the checks come
    // before the single call at the end.
    void freshInit()
    {
        const tt_context_t* c = contextOf(*tracker);
        QVERIFY(c);
        QCOMPARE(int(c->max_tracks), 128);
        QCOMPARE(int(c->max_targets), 512);
        // The smoothed time starts a tenth above the given 0.05 s, while the cycle time itself is
        // taken over unchanged.
        QCOMPARE(c->smoothed_cycle_time, 0.055f);
        QCOMPARE(c->cycle_time, 0.05f);
        QCOMPARE(c->cycle_rate, 20.0f);
        QCOMPARE(int(c->distance_unit), 0);
        QCOMPARE(int(c->velocity_unit), 1);
        QCOMPARE(c->track_counter, 1);
        // Every slot is logged once as removed, with the zeroed identity it
        // had before its reset; the first pass empties the log.
        QCOMPARE(int(c->removed_count), 128);
        for (const tt_object_id_t& id : c->removed_tracks) {
            QCOMPARE(id.track_number, 0);
            QCOMPARE(id.slot, 0);
            QCOMPARE(id.object_id, 0u);
        }
        for (const tt_track_t& t : c->tracks) {
            QCOMPARE(t.state, 0);
            // An unused slot carries -1, not its own index. The removal log above shows 0 because
            // it was written before this value was set.
            QCOMPARE(t.slot, -1);
            QCOMPARE(t.quality, 50.0f);
            QCOMPARE(int(t.restart_age), 65535);
            QCOMPARE(t.ca_filter.dt, 0.05f);
            QCOMPARE(t.height_filter.dt, 0.05f);
        }
        char date[16] = {};
        uint16_t len = 0;
        QCOMPARE(tracker->getCompileDate(date, &len), 0);
        QCOMPARE(int(len), 11);
        // One pass without targets is enough to empty the log of 128 entries.
        QCOMPARE(tracker->process(frame.get(), &out->tracks, out->events), 0);
        QCOMPARE(int(c->removed_count), 0);
    }

    void secondInitDiscardsTracksAndZones()
    {
        tt_context_t* c = contextOf(*tracker);
        plantTrack(c, 4, 9);
        // Active and with three points, which is enough for the zone to be accepted.
        tt_event_zone_t zone = {};
        zone.active = 1;
        zone.point_count = 3;
        QCOMPARE(tracker->setEventZones(&zone, 1), 0);
        // The context is cleared in place, so handles fetched earlier stay usable, but tracks and
        // zones set before are gone and must be set again.
        QCOMPARE(tracker->init(0.05f), 0);
        QCOMPARE(contextOf(*tracker), c);   // same block, reused
        QCOMPARE(c->tracks[4].state, 0);
        QCOMPARE(int(c->event_zones[0].active), 0);
    }

    // A cycle time of 0 or less is refused before anything is touched.
    void initRefusesNonPositiveCycleTime()
    {
        std::unique_ptr<tt_tracker> fresh(new tt_tracker);
        QCOMPARE(fresh->init(0.0f), 1);
        QCOMPARE(fresh->init(-0.05f), 1);
        // Starts as a non-null value, so the null found afterwards must have been written by the
        // call. A refused init leaves the tracker without a context.
        void* h = reinterpret_cast<void*>(1);
        QCOMPARE(fresh->getCoreHandle(&h), 1);
        QVERIFY(h == nullptr);

        tt_context_t* c = contextOf(*tracker);
        plantTrack(c, 2, 5);
        // A copy of the whole context, so that the smallest change made by a refused init is
        // noticed.
        std::vector<char> before(reinterpret_cast<char*>(c), reinterpret_cast<char*>(c) + sizeof(*c));
        QCOMPARE(tracker->init(0.0f), 1);
        QVERIFY(std::memcmp(before.data(), c, sizeof(*c)) == 0);
        // The same refusal is reported as 5 by the core function and as 1 by the tracker's method.
        QCOMPARE(tt_init(c, -1.0f), 5);
        // A comparison with NaN is false, so a test for "0 or less" alone would let it through.
        QCOMPARE(tt_init(c, std::nanf("")), 5);
        QVERIFY(std::memcmp(before.data(), c, sizeof(*c)) == 0);
    }

    // Before init every method answers 1 (the version ids and the build date
    // need no context).
    void callsWithoutContext()
    {
        std::unique_ptr<tt_tracker> t(new tt_tracker);
        // The arguments are valid memory of the full size, so the answer 1 comes from the missing
        // context and not from a null pointer.
        tt_ignore_zone_t iz[10] = {};
        tt_event_zone_t ez[64] = {};
        float f = 0;
        uint16_t u = 0;
        int16_t s = 0;
        QCOMPARE(t->process(frame.get(), &out->tracks, out->events), 1);
        QCOMPARE(t->resetAllTracks(), 1);
        QCOMPARE(t->getIgnoreZones(iz), 1);
        QCOMPARE(t->getEventZones(ez), 1);
        QCOMPARE(t->setIgnoreZones(iz, 1), 1);
        QCOMPARE(t->setEventZones(ez, 1), 1);
        QCOMPARE(t->setUnitTypes(TT_UNIT_FEET, TT_UNIT_MPH), 1);
        QCOMPARE(t->setInstallationHeight(3.0f), 1);
        QCOMPARE(t->getInstallationHeight(&f), 1);
        QCOMPARE(t->setInstallationAngle(3.0f), 1);
        QCOMPARE(t->getInstallationAngle(&f), 1);
        QCOMPARE(t->setHighwayMode(1), 1);
        QCOMPARE(t->getHighwayMode(&u), 1);
        QCOMPARE(t->setSimulationMode(1), 1);
        QCOMPARE(t->getSimulationMode(&u), 1);
        QCOMPARE(t->setParameterF32(32, 1.0f), 1);
        QCOMPARE(t->getParameterF32(32, &f), 1);
        QCOMPARE(t->setParameterUI16(34, 1), 1);
        QCOMPARE(t->getParameterUI16(34, &u), 1);
        QCOMPARE(t->setParameterSI16(771, 5), 1);
        QCOMPARE(t->getParameterSI16(771, &s), 1);
        QCOMPARE(t->setParameterUI32(96, 5), 1);
        // The zone array merely serves as a non-null destination; the call ends before writing to
        // it.
        QCOMPARE(t->getTrackList(iz, &u), 1);
        QCOMPARE(t->getEventMessages(ez), 1);
        QCOMPARE(t->setDefaultParameters(7320, 0), 1);
    }

    // Frame counter and stamp of a second frame after a first one at
    // (100, 10000 ms): passes run and time step of each pass. dt -1 stands
    // for "the smoothed cycle time" (no usable stamp difference).
    void gapRule_data()
    {
        QTest::addColumn<int>("firstCounter");
        QTest::addColumn<int>("counter");
        QTest::addColumn<int>("elapsedMs");
        QTest::addColumn<int>("passes");
        QTest::addColumn<float>("dt");
        QTest::newRow("next frame") << 100 << 101 << 50 << 1 << 0.05f;
        // The counter difference of 3 gives three passes, each with 150 / 3 = 50 ms.
        QTest::newRow("two lost: share of the elapsed time") << 100 << 103 << 150 << 3 << 0.05f;
        QTest::newRow("20 passes") << 100 << 120 << 1000 << 20 << 0.05f;
        // A difference of 21 is over the limit: the gap is not filled, and the single pass covers
        // the full 1.05 s.
        QTest::newRow("jump above 20: one pass") << 100 << 121 << 1050 << 1 << 1.05f;
        // Counters are compared as 16-bit differences: -1 is 65535 unsigned, and the step to 0 is
        // 1.
        QTest::newRow("16-bit wrap 65535 -> 0") << -1 << 0 << 50 << 1 << 0.05f;
        QTest::newRow("signed wrap 32767 -> -32768") << 32767 << -32768 << 50 << 1 << 0.05f;
        // 90 - 100 is 65526 as an unsigned 16-bit difference, far over 20, so a counter that goes
        // back counts as a jump.
        QTest::newRow("backward counter: jump") << 100 << 90 << 50 << 1 << 0.05f;
        QTest::newRow("same stamp") << 100 << 101 << 0 << 1 << -1.0f;
        QTest::newRow("stamp went back") << 100 << 101 << -50 << 1 << -1.0f;
        // The counter still decides the number of passes; the missing stamp difference affects
        // just their length.
        QTest::newRow("same stamp, two lost") << 100 << 103 << 0 << 3 << -1.0f;
    }
    void gapRule()
    {
        QFETCH(int, firstCounter);
        QFETCH(int, counter);
        QFETCH(int, elapsedMs);
        QFETCH(int, passes);
        QFETCH(float, dt);
        // Sets the counter and stamp from which the next frame is measured.
        QCOMPARE(call(int16_t(firstCounter), 10000), 0);
        const tt_context_t* c = contextOf(*tracker);
        // Read before the second call, because the passes update the smoothed time themselves.
        const float smoothed = c->smoothed_cycle_time;
        const int before = clock.readings;
        // Added as signed numbers first: -50 gives 9950, an earlier stamp and not a huge one.
        QCOMPARE(call(int16_t(counter), uint32_t(10000 + elapsedMs)), 0);
        // The clock is read once per pass, so its readings count the passes.
        QCOMPARE(clock.readings - before, passes);
        const float expected = dt < 0 ? smoothed : dt;
        QVERIFY2(std::fabs(c->cycle_time - expected) < 1e-6f, qPrintable(QString::number(c->cycle_time)));
        // A time step of 0 taken at face value would make the rate infinite.
        QVERIFY(std::isfinite(c->cycle_rate));
        QVERIFY(std::isfinite(c->smoothed_cycle_time));
        QVERIFY(c->smoothed_cycle_time > 0.0f);
    }

    // The first frame after init or a reset runs one pass, whatever its
    // counter, with the cycle time given to init.
    void firstFrameRunsOnePass()
    {
        QCOMPARE(call(15, 123456), 0);
        QCOMPARE(clock.readings, 1);
        QCOMPARE(contextOf(*tracker)->cycle_time, 0.05f);

        // Leaves a high counter and a late stamp behind. If init did not forget them, the next
        // frame would appear to go back in time.
        QCOMPARE(call(500, 200000), 0);     // a jump
        QCOMPARE(tracker->init(0.05f), 0);  // a new start, e.g. playback
        clock.readings = 0;
        QCOMPARE(call(15, 1000), 0);
        QCOMPARE(clock.readings, 1);
        QCOMPARE(contextOf(*tracker)->cycle_time, 0.05f);

        QCOMPARE(tracker->resetAllTracks(), 0);
        clock.readings = 0;
        // Counter 18 after 15 would mean three passes if the reset had kept the last counter.
        QCOMPARE(call(18, 900), 0);
        QCOMPARE(clock.readings, 1);
    }

    // Two trackers never see each other's frames as gaps.
    void trackersAreIndependent()
    {
        // A clock of its own, so that the passes of the other tracker do not enter the count.
        CountingClock otherClock;
        std::unique_ptr<tt_tracker> other(new tt_tracker);
        other->setClock(countingClock, &otherClock);
        QCOMPARE(other->init(0.05f), 0);
        QCOMPARE(call(100, 1000), 0);
        // The frame object is reused with a far higher counter and stamp. If they leaked into the
        // first tracker, its next stamp would appear to go back and the step would not be 50 ms.
        frame->frame_counter = 300;
        frame->timestamp_ms = 50000;
        QCOMPARE(other->process(frame.get(), &out->tracks, out->events), 0);
        clock.readings = 0;
        QCOMPARE(call(101, 1050), 0);
        QCOMPARE(clock.readings, 1);
        QCOMPARE(contextOf(*tracker)->cycle_time, 0.05f);
    }

    // A repeated counter runs no pass. The output is written again from the tracks as they stand,
    // with the header taken from the new frame, and no event is reported.
    void sameFrameAgain()
    {
        tt_context_t* c = contextOf(*tracker);
        plantTrack(c, 7, 42);
        frame->system_state = 0x11;
        QCOMPARE(call(100, 1000), 0);
        QCOMPARE(int(out->tracks.track_count), 1);
        c->event_slots[0].valid = 1;   // would be due at once
        // The pattern makes sure that the values checked below were written by the repeated call
        // and are not left over from the first.
        std::memset(out.get(), 0xAB, sizeof(*out));
        frame->system_state = 0x22;
        const int before = clock.readings;
        QCOMPARE(call(100, 1050), 0);
        QCOMPARE(clock.readings, before);   // no pass
        QCOMPARE(int(out->tracks.track_count), 1);
        QCOMPARE(out->tracks.tracks[0].object_id, 42u);
        QCOMPARE(out->tracks.system_state, 0x22u);
        QCOMPARE(out->tracks.timestamp_ms, 1050u);
        for (const tt_event_message_t& e : out->events)
            QCOMPARE(int(e.valid), 0);
        // The next frame is measured from the repeated frame's stamp.
        QCOMPARE(call(101, 1100), 0);
        QCOMPARE(c->cycle_time, 0.05f);
    }

    // A slot written in the first pass with delay d and extend e is in the
    // output of passes d+1 .. d+e+1.
    void eventCountdown_data()
    {
        // With delay 2 and extend 1 the slot waits for two passes, is reported in the third and
        // once more in the fourth.
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("extend");
        QTest::addColumn<QList<int>>("reported");
        QTest::newRow("delay 2, extend 1") << 2 << 1 << QList<int>{3, 4};
        QTest::newRow("immediate") << 0 << 0 << QList<int>{1};
        QTest::newRow("extend 2") << 0 << 2 << QList<int>{1, 2, 3};
    }
    void eventCountdown()
    {
        QFETCH(int, delay);
        QFETCH(int, extend);
        QFETCH(QList<int>, reported);
        tt_context_t* c = contextOf(*tracker);
        // A reference into the context, so the check at the end sees the slot as the last pass
        // left it. Slot and output entry have the same index.
        tt_event_message_t& slot = c->event_slots[5];
        slot.valid = 1;
        slot.zone = 3;
        slot.delay = int16_t(delay);
        slot.extend = int16_t(extend);
        // Five characters without a terminator; the length field says where the text ends.
        std::memcpy(slot.text, "MZ;x\n", 5);
        slot.length = 5;
        QList<int> seen;
        // Six passes run past the last expected report, so a slot that failed to switch itself off
        // would be seen.
        for (int pass = 1; pass <= 6; ++pass) {
            QCOMPARE(call(int16_t(pass), uint32_t(pass * 50)), 0);
            for (int i = 0; i < int(TT_MAX_EVENT_SLOTS); ++i)
                if (i != 5)
                    QCOMPARE(int(out->events[i].valid), 0);
            if (out->events[5].valid == 1) {
                seen << pass;
                QCOMPARE(int(out->events[5].zone), 3);
                QCOMPARE(int(out->events[5].length), 5);
                QVERIFY(std::memcmp(out->events[5].text, "MZ;x\n", 5) == 0);
            }
        }
        QCOMPARE(seen, reported);
        QCOMPARE(int(slot.valid), 0);
    }

    // Lost frames count events down once per pass.
    void eventCountdownAcrossLostFrames()
    {
        tt_context_t* c = contextOf(*tracker);
        // Without a first frame the next one would run a single pass, whatever its counter.
        QCOMPARE(call(1, 50), 0);
        c->event_slots[0].valid = 1;
        c->event_slots[0].delay = 2;
        // Counters 1 to 4 make three passes. A delay of 2 makes the event due in the third, whose
        // result is what the output holds.
        QCOMPARE(call(4, 200), 0);   // three passes
        QCOMPARE(int(out->events[0].valid), 1);
    }

    void failingProcessLeavesOutputsUntouched()
    {
        tt_context_t* c = contextOf(*tracker);
        plantTrack(c, 1, 77);
        // One good frame first, so that the context has a last counter and stamp which the refused
        // frame could damage.
        QCOMPARE(call(10, 500), 0);
        std::memset(out.get(), 0xAB, sizeof(*out));
        std::vector<char> before(reinterpret_cast<char*>(out.get()), reinterpret_cast<char*>(out.get()) + sizeof(*out));
        std::vector<char> ctxBefore(reinterpret_cast<char*>(c), reinterpret_cast<char*>(c) + sizeof(*c));
        // 513 is one more than the context can hold.
        QCOMPARE(call(11, 550, 513), 1);
        QVERIFY(std::memcmp(before.data(), out.get(), sizeof(*out)) == 0);
        // The refused frame did not count as seen either.
        QVERIFY(std::memcmp(ctxBefore.data(), c, sizeof(*c)) == 0);
        clock.readings = 0;
        // The same counter as the refused frame. Had it been remembered, this call would count as
        // a repetition and run no pass.
        QCOMPARE(call(11, 550), 0);
        QCOMPARE(clock.readings, 1);
        QCOMPARE(c->cycle_time, 0.05f);

        tt_target_list_rv_t targets[1] = {};
        // The core functions tell the causes apart: 7 for too many targets, 5 for a time step that
        // is not positive, 1 for a null pointer. The null target list is refused even with a count
        // of 0.
        QCOMPARE(tt_runPass(c, targets, 513, 0.05f), 7);
        QCOMPARE(tt_runPass(c, targets, 1, 0.0f), 5);
        QCOMPARE(tt_runPass(c, nullptr, 0, 0.05f), 1);
        QCOMPARE(tt_process(c, frame.get(), nullptr, out->events), 1);
    }

    void trackOutputBlock()
    {
        tt_context_t* c = contextOf(*tracker);
        // Slot 9 is planted before slot 3, so the order found in the output comes from the slots
        // and not from the planting.
        plantTrack(c, 9, 1234);
        plantTrack(c, 3, 99);
        tt_track_t& t = c->tracks[9];
        // Distinct values in the fields, so that two swapped fields in the output record would be
        // noticed.
        t.misses = 2;
        t.static_countdown = 333;
        t.class_code = 30;
        t.motion_zone = 1;
        t.presence_zone = -2;
        t.loop_zone = -1;
        t.current.x = -5.0f;
        t.current.y = 80.0f;
        t.current.vx = 0.5f;
        t.current.vy = -15.0f;
        // Agrees with the velocity components: the root of 0.25 + 225 is about 15.01.
        t.current.speed = 15.01f;
        t.current.dir_x = 0.0f;
        t.current.dir_y = -1.0f;
        t.front_distance = 2.0f;
        t.back_distance = -2.5f;
        t.length = 4.5f;
        t.width = 1.8f;
        plantTrack(c, 20, 5);
        c->tracks[20].visible = 0;   // hidden: not reported
        plantTrack(c, 21, 6);
        c->tracks[21].released = 0;  // not confirmed: not reported
        frame->system_state = 0xCAFE;
        std::memset(&out->tracks, 0xEE, sizeof(out->tracks));
        // A negative counter shows that the output keeps it as a signed 16-bit number.
        QCOMPARE(call(-7, 4242), 0);
        const tt_track_list_t& l = out->tracks;
        QCOMPARE(l.system_state, 0xCAFEu);
        QCOMPARE(l.timestamp_ms, 4242u);
        QCOMPARE(int(l.frame_counter), -7);
        QCOMPARE(int(l.track_count), 2);
        QCOMPARE(l.tracks[0].object_id, 99u);   // slot order
        // The pass has moved the track on (it coasted without targets); the
        // record reports the track as the pass left it.
        const tt_ext_track_list_t& o = l.tracks[1];
        const tt_track_t& r = c->tracks[9];
        QCOMPARE(o.object_id, 1234u);
        QCOMPARE(int(o.age), int(r.age));
        // Planted as 50, plus one pass.
        QCOMPARE(int(o.age), 51);
        QCOMPARE(int(o.misses), int(r.misses));
        // This value and the length, width, front and back distances below pass through a coasting
        // cycle unchanged, so they are compared with the planted numbers.
        QCOMPARE(int(o.static_countdown), 333);
        QCOMPARE(o.quality, r.quality);
        QCOMPARE(o.class_code, 30);
        QCOMPARE(int(o.motion_zone), int(r.motion_zone));
        QCOMPARE(int(o.presence_zone), int(r.presence_zone));
        QCOMPARE(int(o.loop_zone), int(r.loop_zone));
        QCOMPARE(o.x, r.current.x);
        QCOMPARE(o.y, r.current.y);
        QCOMPARE(o.vx, r.current.vx);
        QCOMPARE(o.vy, r.current.vy);
        QCOMPARE(o.speed, r.current.speed);
        QCOMPARE(o.dir_y, r.current.dir_y);
        QCOMPARE(o.front_distance, 2.0f);
        QCOMPARE(o.back_distance, -2.5f);
        QCOMPARE(o.length, 4.5f);
        QCOMPARE(o.width, 1.8f);
        // The reader of an object list finds x and y at bytes 28 and 32 of a
        // record that starts at byte 20 + 72 k.
        const char* raw = reinterpret_cast<const char*>(&l);
        float x = 0, y = 0;
        // The second record starts at 20 + 72 = 92, so x lies at byte 120 and y at byte 124.
        // Copying the bytes reads the layout without assuming alignment.
        std::memcpy(&x, raw + 20 + 72 + 28, 4);
        std::memcpy(&y, raw + 20 + 72 + 32, 4);
        QCOMPARE(x, r.current.x);
        QCOMPARE(y, r.current.y);
        uint16_t count = 0;
        // The track count occupies the two bytes just before the first record.
        std::memcpy(&count, raw + 18, 2);
        QCOMPARE(int(count), 2);
        // getTrackList hands the same records out.
        tt_ext_track_list_t copy[TT_MAX_TRACKS];
        uint16_t n = 0;
        // The destination has room for the maximum number of tracks, since the caller learns the
        // count only afterwards.
        QCOMPARE(tracker->getTrackList(copy, &n), 0);
        QCOMPARE(int(n), 2);
        QVERIFY(std::memcmp(copy, l.tracks, 2 * sizeof(tt_ext_track_list_t)) == 0);
    }

    void processingOrder()
    {
        tt_context_t* c = contextOf(*tracker);
        // Sets just the fields that decide group and key. The stage is called directly, because a
        // full pass would change these values before they could be checked.
        auto set = [c](uint16_t s, int state, int released, int age, float quality, int stopped = 0) {
            tt_track_t& t = c->tracks[s];
            t.state = state;
            t.released = uint16_t(released);
            t.age = uint16_t(age);
            t.quality = quality;
            t.stopped = uint16_t(stopped);
        };
        set(0, 3, 1, 100, 60.0f);     // group 1, key 60
        set(1, 1, 0, 0, 0.0f);        // group 4
        // Tracks in group 4 are ordered by the signal of their target: slot 7 with 9 comes before
        // slot 1 with 5.
        c->tracks[1].target.snr = 5.0f;
        set(2, 3, 1, 10, 0.0f);       // group 2, key 10
        set(3, 3, 0, 30, 0.0f);       // group 3, key 30
        set(4, 3, 1, 100, 90.0f);     // group 1, key 90
        set(5, 3, 1, 100, 60.0f);     // group 1, key 60: after slot 0
        set(6, 3, 0, 200, 0.0f, 1);   // stopped and still: group 2, key 200
        set(7, 2, 0, 1, 0.0f);        // group 4
        c->tracks[7].target.snr = 9.0f;
        tt_buildProcessingOrder(c);
        QList<int> order;
        for (uint16_t i = 0; i < c->order_count; ++i)
            order << c->order[i].slot;
        // Within a group the larger key goes first and equal keys keep slot order: 4 (90), 0 and 5
        // (60 each), then 6 (200) and 2 (10), then 3, then 7 and 1.
        QCOMPARE(order, (QList<int>{4, 0, 5, 6, 2, 3, 7, 1}));
        // 128 slots less the eight in use; the free list begins with the lowest free slot.
        QCOMPARE(int(c->free_count), 120);
        QCOMPARE(int(c->free_slots[0]), 8);
    }

    void resetAllTracks()
    {
        tt_context_t* c = contextOf(*tracker);
        plantTrack(c, 3, 30);
        plantTrack(c, 8, 80);
        // Values other than zero, so that the reset of each counter can be seen.
        c->static_count = 17;
        c->object_id_counter = 500;
        // The free list is made empty by hand. Its count of 2 afterwards shows that the reset
        // returns the slots that held tracks and leaves the unused ones alone.
        c->free_count = 0;
        // Sets the installation height, to show that a reset keeps the parameters, unlike the
        // tracks.
        QCOMPARE(tracker->setParameterF32(32, 6.0f), 0);
        QCOMPARE(tracker->resetAllTracks(), 0);
        QCOMPARE(int(c->removed_count), 2);
        QCOMPARE(c->removed_tracks[0].object_id, 30u);
        // The log holds the identity from before the slot was cleared; the track itself has slot
        // -1 by then.
        QCOMPARE(c->removed_tracks[0].slot, 3);
        QCOMPARE(c->removed_tracks[0].track_number, 103);
        QCOMPARE(c->removed_tracks[1].object_id, 80u);
        QCOMPARE(int(c->free_count), 2);
        QCOMPARE(c->tracks[3].state, 0);
        QCOMPARE(c->tracks[3].slot, -1);
        QCOMPARE(int(c->static_count), 0);
        // Differs from init, which leaves this counter at 1.
        QCOMPARE(c->track_counter, 0);
        QCOMPARE(c->object_id_counter, 0);
        QCOMPARE(c->parameters.installation_height, 6.0f);
    }

    void ignoreZones()
    {
        // One entry more than the ten zones allowed, so that the refused call still reads valid
        // memory.
        tt_ignore_zone_t zones[11] = {};
        zones[0].active = 1;
        zones[0].point_count = 3;
        zones[0].points[0] = {1, 1};
        zones[0].points[1] = {2, 1};
        zones[0].points[2] = {2, 3};
        std::memcpy(zones[0].name, "kerb", 4);
        zones[0].ignore_everything = 1;
        QCOMPARE(tracker->setIgnoreZones(zones, 1), 0);
        tt_ignore_zone_t stored[10];
        QCOMPARE(tracker->getIgnoreZones(stored), 0);
        QCOMPARE(int(stored[0].active), 1);
        QCOMPARE(int(stored[0].ignore_everything), 1);
        // The bounding box is computed from the points when the zone is stored; the caller left it
        // at zero.
        QCOMPARE(stored[0].box_max_y, 3.0f);
        QCOMPARE(stored[0].name[0], '\0');   // names are not kept
        // Eleven zones are refused and nothing changes.
        QCOMPARE(tracker->setIgnoreZones(zones, 11), 4);
        QCOMPARE(tracker->getIgnoreZones(stored), 0);
        QCOMPARE(int(stored[0].active), 1);
        // None clears them all.
        QCOMPARE(tracker->setIgnoreZones(zones, 0), 0);
        QCOMPARE(tracker->getIgnoreZones(stored), 0);
        for (const tt_ignore_zone_t& z : stored)
            QCOMPARE(int(z.active), 0);
        // Too many points in one zone are reported as 1, a different code from that for too many
        // zones.
        zones[0].point_count = 11;
        QCOMPARE(tracker->setIgnoreZones(zones, 1), 1);
    }

    void eventZones()
    {
        std::vector<tt_event_zone_t> zones(5);
        std::memset(zones.data(), 0, zones.size() * sizeof(tt_event_zone_t));
        for (auto& z : zones) {
            z.active = 1;
            z.point_count = 3;
            // The corners are not in order of size, so the box from (-5, 10) to (5, 20) has to be
            // searched for among them.
            z.points[0] = {5, 10};
            z.points[1] = {-5, 10};
            z.points[2] = {0, 20};
        }
        zones[1].zone_type = TT_ZONE_LOOP;
        // The third condition rather than the first, to show that conditions further back are
        // stored too.
        zones[1].conditions[2].used = 1;
        zones[1].conditions[2].velocity_max = 50.0f;
        // 21 points make this zone invalid. The call answers 1, but the two zones before it are
        // stored, while this one and those after it end up inactive.
        zones[2].point_count = 21;
        QCOMPARE(tracker->setEventZones(zones.data(), 5), 1);
        std::vector<tt_event_zone_t> stored(64);
        QCOMPARE(tracker->getEventZones(stored.data()), 0);
        QCOMPARE(int(stored[0].active), 1);
        QCOMPARE(int(stored[1].active), 1);
        QCOMPARE(int(stored[2].active), 0);
        QCOMPARE(int(stored[3].active), 0);
        QCOMPARE(int(stored[4].active), 0);
        QCOMPARE(stored[0].box_min_x, -5.0f);
        QCOMPARE(stored[0].box_min_y, 10.0f);
        QCOMPARE(stored[0].box_max_x, 5.0f);
        QCOMPARE(stored[0].box_max_y, 20.0f);
        QCOMPARE(stored[1].conditions[2].velocity_max, 50.0f);
        // Derived from the stored zones: zone 1 is a loop. The flag falls again when the zones are
        // cleared.
        QCOMPARE(int(contextOf(*tracker)->loop_zone_present), 1);
        std::vector<tt_event_zone_t> tooMany(65);
        // Too many zones are refused with 4, as for the ignore zones.
        QCOMPARE(tracker->setEventZones(tooMany.data(), 65), 4);
        QCOMPARE(tracker->setEventZones(zones.data(), 0), 0);
        QCOMPARE(int(contextOf(*tracker)->loop_zone_present), 0);
        QCOMPARE(tracker->setUnitTypes(TT_UNIT_FEET, TT_UNIT_MPH), 0);
        // Feet and miles per hour are stored as 2 and 3; a fresh context has 0 and 1.
        QCOMPARE(int(contextOf(*tracker)->distance_unit), 2);
        QCOMPARE(int(contextOf(*tracker)->velocity_unit), 3);
    }

    // A step is 50 ms, so step 199 is 9.95 s and step 200 is 10 s. The rows sit on both sides of
    // the change from eight targets to two, and include a moment with an empty scene.
    void simulationScene_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("count");
        QTest::newRow("t 0") << 0 << 8;
        QTest::newRow("t 9.95") << 199 << 8;
        QTest::newRow("t 10") << 200 << 2;
        QTest::newRow("t 20.5") << 410 << 2;
        QTest::newRow("t 22") << 440 << 0;
        QTest::newRow("t 25") << 500 << 2;
        QTest::newRow("t 30") << 600 << 2;
    }
    void simulationScene()
    {
        QFETCH(int, step);
        QFETCH(int, count);
        // A value planted in a field that the scene leaves alone; the count of 77, by contrast,
        // must be replaced.
        frame->targets[0].elevation = 1.25f;
        frame->target_count = 77;
        tt_simulateScene(frame.get(), uint16_t(step));
        QCOMPARE(int(frame->target_count), count);
        if (count == 0)
            return;
        // The second half of the list repeats the first half at 0.1 m more range and the same
        // angle, so entry "half" is the partner of entry 0.
        const int half = count / 2;
        QCOMPARE(frame->targets[0].elevation, 1.25f);   // not written
        QCOMPARE(frame->targets[0].amplitude, 70.0f);
        QVERIFY(std::fabs(frame->targets[half].range - frame->targets[0].range - 0.1f) < 1e-4f);
        QCOMPARE(frame->targets[half].azimuth, frame->targets[0].azimuth);
        QVERIFY(frame->targets[0].radial_velocity > 0.0f);   // approaching
    }

    void simulationSceneValues()
    {
        tt_simulateScene(frame.get(), 0);
        // (-12.5, 180) approaching at 15 m/s
        QVERIFY(std::fabs(frame->targets[0].azimuth - 3.9726f) < 1e-3f);
        QVERIFY(std::fabs(frame->targets[0].range - 180.4335f) < 1e-3f);
        QVERIFY(std::fabs(frame->targets[0].radial_velocity - 14.9640f) < 1e-3f);
        // (7.5, 25) receding
        QVERIFY(frame->targets[2].radial_velocity < 0.0f);
        // x = 7.5 lies on the other side, so the sign of the angle turns.
        QVERIFY(frame->targets[2].azimuth < 0.0f);
    }

    // The scene counter runs through 601 steps, 0 to 600, and starts again at 0. After 601 frames
    // it is back at 0 and one more frame brings it to 1.
    void simulationModeCounter()
    {
        QCOMPARE(tracker->setSimulationMode(1), 0);
        const tt_context_t* c = contextOf(*tracker);
        for (int i = 0; i < 601; ++i)
            QCOMPARE(call(int16_t(i), uint32_t(i * 50)), 0);
        QCOMPARE(int(c->simulation_counter), 0);
        QCOMPARE(call(601, 601 * 50), 0);
        QCOMPARE(int(c->simulation_counter), 1);
    }

    // Identical frames give byte-identical outputs and contexts.
    void determinism()
    {
        // Two clocks with the same start, so both trackers read the same times while neither
        // advances the other's.
        CountingClock clockA, clockB;
        std::unique_ptr<tt_tracker> a(new tt_tracker), b(new tt_tracker);
        a->setClock(countingClock, &clockA);
        b->setClock(countingClock, &clockB);
        QCOMPARE(a->init(0.05f), 0);
        QCOMPARE(b->init(0.05f), 0);
        QCOMPARE(a->setSimulationMode(1), 0);
        QCOMPARE(b->setSimulationMode(1), 0);
        plantTrack(contextOf(*a), 3, 7);
        plantTrack(contextOf(*b), 3, 7);
        std::unique_ptr<Outputs> oa(new Outputs), ob(new Outputs);
        // Clears the padding as well, which the byte comparison below would otherwise see.
        std::memset(oa.get(), 0, sizeof(*oa));
        std::memset(ob.get(), 0, sizeof(*ob));
        for (int i = 0; i < 80; ++i) {
            // Now and then the counter is doubled to mix the gap cases. At i = 10 it goes from 9
            // to 20, eleven passes; at i = 24 it goes from 23 to 48, a jump with one pass; the
            // frame after each doubling goes back.
            frame->frame_counter = int16_t(i * (i % 7 == 3 ? 2 : 1));
            frame->timestamp_ms = uint32_t(i * 50);
            QCOMPARE(a->process(frame.get(), &oa->tracks, oa->events), 0);
            QCOMPARE(b->process(frame.get(), &ob->tracks, ob->events), 0);
            QVERIFY(std::memcmp(oa.get(), ob.get(), sizeof(Outputs)) == 0);
        }
        tt_context_t* ca = contextOf(*a);
        tt_context_t* cb = contextOf(*b);
        // The two clock addresses must differ, so they are removed before the comparison. No frame
        // may be processed after this, since the clock function would follow a null pointer.
        ca->clock_user = cb->clock_user = nullptr;
        QVERIFY(std::memcmp(ca, cb, sizeof(tt_context_t)) == 0);
    }
};

QTEST_GUILESS_MAIN(TestTtCycle)
#include "tst_ttcycle.moc"
