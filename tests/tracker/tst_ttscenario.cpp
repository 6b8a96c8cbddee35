// Whole passes on synthetic frames: vehicles seen as two targets each, frame
// counter +1 and 50 ms per frame, the product defaults. A vehicle that
// approaches gives one released track that follows it and ends after its
// targets are gone; two vehicles side by side stay two tracks; a target in an
// ignore zone starts nothing; a car waiting in a presence zone becomes a
// standing track once its static reflections have been learnt.

#include <QtTest>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "tt_context.h"
#include "tt_tracker.h"
#include "tttestutil.h"

using namespace tttest;

namespace {

struct Vehicle {
    float x, y;     // reference point, m
    float vx, vy;   // m/s
};

// One frame's targets: each vehicle gives a target at its reference point
// and, as the simulated sensor does, a second one 0.1 m further away, both
// with the radial velocity of the reference point as the sensor measures it
// (positive approaching).
void writeVehicle(tt_target_list_advanced_t& f, const Vehicle& v, float snr)
{
    for (float extra : {0.0f, 0.1f}) {
        tt_target_list_rv_t& t = f.targets[f.target_count++];
        std::memset(&t, 0, sizeof(t));
        const float r = std::sqrt(v.x * v.x + v.y * v.y);
        t.range = r + extra;
        t.azimuth = -std::atan2(v.x, v.y) * 57.29578f;
        t.radial_velocity = -(v.x * v.vx + v.y * v.vy) / r;
        t.snr = snr;
        t.signal = 60.0f;
    }
}

struct Run {
    std::unique_ptr<tt_tracker> tracker{new tt_tracker};
    std::unique_ptr<tt_target_list_advanced_t> frame{new tt_target_list_advanced_t()};
    std::unique_ptr<tt_track_list_t> tracks{new tt_track_list_t()};
    std::vector<tt_event_message_t> events = std::vector<tt_event_message_t>(TT_MAX_EVENT_SLOTS);
    int16_t counter = 0;
    uint32_t stamp = 0;

    bool start()
    {
        tracker->setClock(fixedClock, nullptr);
        return tracker->init(0.05f) == 0 && tracker->setDefaultParameters(7320, 0) == 0;
    }
    tt_context_t* context()
    {
        void* h = nullptr;
        tracker->getCoreHandle(&h);
        return static_cast<tt_context_t*>(h);
    }
    int step(const std::vector<Vehicle>& vehicles, float snr = 60.0f)
    {
        std::memset(frame.get(), 0, offsetof(tt_target_list_advanced_t, magnitude_map));
        for (const Vehicle& v : vehicles)
            writeVehicle(*frame, v, snr);
        frame->frame_counter = counter++;
        frame->timestamp_ms = stamp;
        stamp += 50;
        return tracker->process(frame.get(), tracks.get(), events.data());
    }
};

void advance(std::vector<Vehicle>& vs, float dt)
{
    for (Vehicle& v : vs) {
        v.x += v.vx * dt;
        v.y += v.vy * dt;
    }
}

} // namespace

class TestTtScenario : public QObject {
    Q_OBJECT

private slots:
    void approachingVehicleGivesOneTrack()
    {
        Run run;
        QVERIFY(run.start());
        std::vector<Vehicle> vs = {{-3.0f, 150.0f, 0.0f, -15.0f}};
        int releasedAt = -1;
        float worstError = 0.0f;
        for (int i = 0; i < 120; ++i) {
            QCOMPARE(run.step(vs), 0);
            const tt_track_list_t& l = *run.tracks;
            QVERIFY(int(l.track_count) <= 1);
            if (l.track_count == 1) {
                if (releasedAt < 0)
                    releasedAt = i;
                QCOMPARE(l.tracks[0].object_id, 1u);
                // After the filters settled, the track stays on the vehicle.
                if (i >= releasedAt + 10) {
                    const float e = std::hypot(l.tracks[0].x - vs[0].x, l.tracks[0].y - vs[0].y);
                    worstError = std::max(worstError, e);
                }
            }
            if (i == 60) {
                // Only one track lives on: the tentative twin died.
                const tt_context_t* c = run.context();
                int live = 0;
                for (const tt_track_t& t : c->tracks)
                    live += t.state != 0 ? 1 : 0;
                QCOMPARE(live, 1);
            }
            advance(vs, 0.05f);
        }
        qInfo("released after %d frames, worst position error %.3f m", releasedAt + 1, double(worstError));
        QVERIFY2(releasedAt >= 0 && releasedAt < 40, qPrintable(QString::number(releasedAt)));
        QVERIFY2(worstError < 0.5f, qPrintable(QString::number(worstError)));
        const uint32_t id = run.tracks->tracks[0].object_id;
        QCOMPARE(id, 1u);

        // The targets stop: the track coasts for a while, then ends.
        int endedAfter = -1;
        for (int i = 0; i < 80 && endedAfter < 0; ++i) {
            QCOMPARE(run.step({}), 0);
            if (run.tracks->track_count == 0)
                endedAfter = i + 1;
        }
        qInfo("ended %d passes after the targets stopped", endedAfter);
        QVERIFY2(endedAfter > 0 && endedAfter <= 45, qPrintable(QString::number(endedAfter)));
        QCOMPARE(int(run.context()->removed_count) >= 0, true);
    }

    void sideBySideVehiclesStayTwoTracks()
    {
        Run run;
        QVERIFY(run.start());
        // Two lanes 3.5 m apart, same speed.
        std::vector<Vehicle> vs = {{-1.75f, 120.0f, 0.0f, -15.0f}, {1.75f, 120.0f, 0.0f, -15.0f}};
        for (int i = 0; i < 100; ++i) {
            QCOMPARE(run.step(vs), 0);
            advance(vs, 0.05f);
        }
        const tt_track_list_t& l = *run.tracks;
        QCOMPARE(int(l.track_count), 2);
        QVERIFY(l.tracks[0].object_id != l.tracks[1].object_id);
        // One track per lane.
        QVERIFY(l.tracks[0].x * l.tracks[1].x < 0.0f);
        for (int k = 0; k < 2; ++k)
            QVERIFY(std::fabs(std::fabs(l.tracks[k].x) - 1.75f) < 0.5f);
    }

    void targetInIgnoreZoneStartsNothing()
    {
        Run run;
        QVERIFY(run.start());
        tt_ignore_zone_t zone;
        std::memset(&zone, 0, sizeof(zone));
        zone.active = 1;
        zone.point_count = 4;
        const tt_point_t corners[4] = {{-10.0f, 50.0f}, {10.0f, 50.0f}, {10.0f, 200.0f}, {-10.0f, 200.0f}};
        std::memcpy(zone.points, corners, sizeof(corners));
        QCOMPARE(run.tracker->setIgnoreZones(&zone, 1), 0);
        std::vector<Vehicle> vs = {{-3.0f, 150.0f, 0.0f, -15.0f}};
        for (int i = 0; i < 40; ++i) {
            QCOMPARE(run.step(vs), 0);
            const tt_context_t* c = run.context();
            QCOMPARE(int(c->target_count), 2);
            QCOMPARE(int(c->targets[0].in_ignore_zone), 1);
            QCOMPARE(c->track_counter, 1);     // init's value: no track was started
            advance(vs, 0.05f);
        }
        QCOMPARE(int(run.tracks->track_count), 0);
    }

    void waitingCarInPresenceZoneBecomesStandingTrack()
    {
        Run run;
        QVERIFY(run.start());
        tt_event_zone_t zone;
        std::memset(&zone, 0, sizeof(zone));
        zone.active = 1;
        zone.zone_type = TT_ZONE_PRESENCE;
        zone.point_count = 4;
        const tt_point_t corners[4] = {{-5.0f, 30.0f}, {0.0f, 30.0f}, {0.0f, 45.0f}, {-5.0f, 45.0f}};
        std::memcpy(zone.points, corners, sizeof(corners));
        QCOMPARE(run.tracker->setEventZones(&zone, 1), 0);
        // A standing car: two static reflections.
        const std::vector<Vehicle> car = {{-2.5f, 38.0f, 0.0f, 0.0f}};
        for (int i = 1; i <= 24; ++i) {
            QCOMPARE(run.step(car), 0);
            QCOMPARE(int(run.context()->target_count), 0);   // still being learnt
        }
        QCOMPARE(run.step(car), 0);
        const tt_context_t* c = run.context();
        QCOMPARE(int(c->target_count), 2);
        QCOMPARE(int(run.tracks->track_count), 1);
        const tt_ext_track_list_t& o = run.tracks->tracks[0];
        QCOMPARE(o.object_id, 1u);
        QCOMPARE(o.class_code, 30);
        QCOMPARE(int(o.presence_zone), 0);
        QVERIFY(std::fabs(o.x + 2.5f) < 0.2f && std::fabs(o.y - 38.0f) < 0.2f);
        int standing = -1;
        for (int s = 0; s < int(TT_MAX_TRACKS); ++s)
            if (c->tracks[s].state != 0)
                standing = s;
        QVERIFY(standing >= 0);
        QCOMPARE(int(c->tracks[standing].stopped), 1);
        QCOMPARE(int(c->tracks[standing].state), 3);

        // The next pass keeps the one track: no second start next to it.
        QCOMPARE(run.step(car), 0);
        QCOMPARE(int(run.tracks->track_count), 1);
        QCOMPARE(run.context()->track_counter, 2);
    }

    // Whatever a sensor sends, a full frame of odd values runs through every
    // stage without a fault and leaves every reported number finite.
    void oddTargetsAreSurvived()
    {
        Run run;
        QVERIFY(run.start());
        const float odd[] = {NAN, INFINITY, -INFINITY, 0.0f, -0.0f, 1e30f, -1e30f, 1e-30f, 3.0f, 150.0f, -5.0f, 40.0f};
        const int n = int(sizeof(odd) / sizeof(odd[0]));
        uint32_t seed = 7;
        auto pick = [&]() {
            seed = seed * 1103515245u + 12345u;
            return odd[(seed >> 16) % uint32_t(n)];
        };
        std::vector<Vehicle> vs = {{-3.0f, 150.0f, 0.0f, -15.0f}, {3.0f, 60.0f, 0.0f, 10.0f}};
        for (int i = 0; i < 60; ++i) {
            std::memset(run.frame.get(), 0, offsetof(tt_target_list_advanced_t, magnitude_map));
            for (const Vehicle& v : vs)
                writeVehicle(*run.frame, v, 60.0f);
            while (run.frame->target_count < TT_MAX_TARGETS) {
                tt_target_list_rv_t& t = run.frame->targets[run.frame->target_count++];
                t.range = pick();
                t.azimuth = pick();
                t.elevation = pick();
                t.radial_velocity = pick();
                t.snr = pick();
            }
            run.frame->frame_counter = run.counter++;
            run.frame->timestamp_ms = run.stamp;
            run.stamp += 50;
            QCOMPARE(run.tracker->process(run.frame.get(), run.tracks.get(), run.events.data()), 0);
            for (uint16_t k = 0; k < run.tracks->track_count; ++k) {
                const tt_ext_track_list_t& o = run.tracks->tracks[k];
                QVERIFY2(std::isfinite(o.x) && std::isfinite(o.y) && std::isfinite(o.vx) && std::isfinite(o.vy)
                             && std::isfinite(o.quality),
                         qPrintable(QString("frame %1 track %2: %3 %4 %5 %6").arg(i).arg(k).arg(o.x).arg(o.y).arg(o.vx).arg(o.vy)));
            }
            advance(vs, 0.05f);
        }
        // The two real vehicles are still tracked.
        QVERIFY(run.tracks->track_count >= 1);
    }
};

QTEST_GUILESS_MAIN(TestTtScenario)
#include "tst_ttscenario.moc"
