// Event messages from whole tracker calls on synthetic frames (frame
// counter +1 and 50 ms per frame, the product defaults, a fixed clock):
// a vehicle through a motion zone gives one MZ line; cars that stop in a
// presence zone give PZ lines with their count and queue, held by a zone
// delay; a loop zone gives an LZ line every pass whose checksum an
// independent CRC-8 confirms; the same scene in feet and mph gives the
// converted texts.

#include <QtTest>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "tt_context.h"
#include "tt_tracker.h"

namespace {

void fixedClock(void*, uint32_t* s, uint32_t* ms)
{
    *s = 1700000000;
    *ms = 250;
}

const char* const kStamp = "2023.11.14_22.13.20.250";

uint8_t referenceCrc8(const QByteArray& data)
{
    uint8_t crc = 0;
    for (char ch : data) {
        crc ^= uint8_t(ch);
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x80) ? uint8_t((crc << 1) ^ 0x07) : uint8_t(crc << 1);
    }
    return crc;
}

struct Vehicle {
    float x, y;     // front (nearest the sensor), m
    float vx, vy;   // m/s
    float ay = 0.0f;    // m/s^2 along y, until it stands
};

// A car of 4.5 m: reflections at its front and every 1.5 m behind it,
// each with the radial velocity the sensor measures (positive approaching).
void writeVehicle(tt_target_list_advanced_t& f, const Vehicle& v)
{
    for (float extra : {0.0f, 1.5f, 3.0f, 4.5f}) {
        tt_target_list_rv_t& t = f.targets[f.target_count++];
        std::memset(&t, 0, sizeof(t));
        const float r = std::sqrt(v.x * v.x + v.y * v.y);
        t.range = r + extra;
        t.azimuth = -std::atan2(v.x, v.y) * 57.29578f;
        t.radial_velocity = -(v.x * v.vx + v.y * v.vy) / r;
        t.snr = 60.0f;
        t.signal = 60.0f;
    }
}

void advance(std::vector<Vehicle>& vs, float dt)
{
    for (Vehicle& v : vs) {
        v.x += v.vx * dt;
        v.y += v.vy * dt;
        if (v.ay != 0.0f) {
            const float before = v.vy;
            v.vy += v.ay * dt;
            if (before * v.vy <= 0.0f) {
                v.vy = 0.0f;
                v.ay = 0.0f;
            }
        }
    }
}

tt_event_zone_t rectangle(int32_t type, float x0, float y0, float x1, float y1)
{
    tt_event_zone_t z;
    std::memset(&z, 0, sizeof(z));
    z.active = 1;
    z.zone_type = type;
    z.output_number = 1;
    z.point_count = 4;
    const tt_point_t corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    std::memcpy(z.points, corners, sizeof(corners));
    return z;
}

struct Run {
    std::unique_ptr<tt_tracker> tracker{new tt_tracker};
    std::unique_ptr<tt_target_list_advanced_t> frame{new tt_target_list_advanced_t()};
    std::unique_ptr<tt_track_list_t> tracks{new tt_track_list_t()};
    std::vector<tt_event_message_t> events = std::vector<tt_event_message_t>(TT_MAX_EVENT_SLOTS);
    int16_t counter = 0;
    uint32_t stamp = 0;
    uint32_t systemState = 0;

    bool start(std::vector<tt_event_zone_t> zones, tt_UnitType_t distance = TT_UNIT_METRE,
               tt_UnitType_t velocity = TT_UNIT_KMH)
    {
        tracker->setClock(fixedClock, nullptr);
        return tracker->init(0.05f) == 0 && tracker->setDefaultParameters(7320, 0) == 0
               && tracker->setEventZones(zones.data(), uint16_t(zones.size())) == 0
               && tracker->setUnitTypes(distance, velocity) == 0;
    }
    tt_context_t* context()
    {
        void* h = nullptr;
        tracker->getCoreHandle(&h);
        return static_cast<tt_context_t*>(h);
    }
    // One frame; returns the lines handed out by this call.
    QList<QByteArray> step(const std::vector<Vehicle>& vehicles)
    {
        std::memset(frame.get(), 0, offsetof(tt_target_list_advanced_t, magnitude_map));
        for (const Vehicle& v : vehicles)
            writeVehicle(*frame, v);
        frame->system_state = systemState;
        frame->frame_counter = counter++;
        frame->timestamp_ms = stamp;
        stamp += 50;
        QList<QByteArray> lines;
        if (tracker->process(frame.get(), tracks.get(), events.data()) != 0)
            return {QByteArray("process failed")};
        for (const tt_event_message_t& m : events)
            if (m.valid == 1 && m.length > 0 && m.length <= int16_t(TT_EVENT_TEXT_SIZE))
                lines << QByteArray(m.text, m.length);
        return lines;
    }
};

} // namespace

class TestTtEventScenario : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("TZ", "UTC");
        tzset();
    }

    // A car through a motion zone: exactly one MZ line with the zone, its
    // speed, class and direction, none while it stays inside.
    void motionZoneGivesOneLine_data()
    {
        QTest::addColumn<int>("distanceUnit");
        QTest::addColumn<int>("velocityUnit");
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("length");
        QTest::newRow("metres, km/h") << int(TT_UNIT_METRE) << int(TT_UNIT_KMH) << 54.0 << 4.5;
        QTest::newRow("feet, mph") << int(TT_UNIT_FEET) << int(TT_UNIT_MPH) << 54.0 / 3.6 * 2.236934 << 4.5 * 3.28084;
    }
    void motionZoneGivesOneLine()
    {
        QFETCH(int, distanceUnit);
        QFETCH(int, velocityUnit);
        QFETCH(double, speed);
        QFETCH(double, length);
        Run run;
        // A zone 24 m deep across the lane: the car needs 1.6 s to cross it.
        QVERIFY(run.start({rectangle(TT_ZONE_MOTION, -10.0f, 60.0f, 0.0f, 84.0f)}, tt_UnitType_t(distanceUnit),
                          tt_UnitType_t(velocityUnit)));
        run.systemState = 3;
        std::vector<Vehicle> vs = {{-5.0f, 150.0f, 0.0f, -15.0f}};
        QList<QByteArray> lines;
        int lineAt = -1, passesInZoneAfter = 0;
        for (int i = 0; i < 140; ++i) {
            const QList<QByteArray> got = run.step(vs);
            for (const QByteArray& l : got) {
                QVERIFY2(l.startsWith("MZ;"), l.constData());
                lines << l;
                lineAt = i;
            }
            if (lineAt >= 0 && lineAt < i && run.tracks->track_count == 1 && run.tracks->tracks[0].motion_zone == 0)
                ++passesInZoneAfter;
            advance(vs, 0.05f);
        }
        QCOMPARE(lines.size(), 1);
        QVERIFY2(passesInZoneAfter >= 20, qPrintable(QString::number(passesInZoneAfter)));
        const QList<QByteArray> f = lines[0].split(';');
        QCOMPARE(f.size(), 12);
        QCOMPARE(f[0], QByteArray("MZ"));
        QCOMPARE(f[1], QByteArray(kStamp));
        QCOMPARE(f[2], QByteArray("01"));                 // zone
        QVERIFY2(std::fabs(f[3].toDouble() - speed) < 1.0, f[3].constData());
        QCOMPARE(f[4], QByteArray("30"));                 // car
        QCOMPARE(f[5], QByteArray("1"));                  // approaching
        QCOMPARE(f[6], QByteArray("3"));                  // system state of the frame
        QCOMPARE(f[7], QByteArray("1"));                  // output
        QCOMPARE(f[8], QByteArray("0"));                  // phase
        QCOMPARE(f[9], QByteArray("1"));                  // object id
        QCOMPARE(f[10], QByteArray("0.00"));              // no ETA point
        QVERIFY(f[11].endsWith('\n'));
        QVERIFY2(std::fabs(f[11].trimmed().toDouble() - length) < 0.3 * length / 4.5 + 0.05, f[11].constData());
    }

    // A car slows down and stops in a presence zone; a second one stops
    // behind it. Each stop changes count and queue and gives one PZ line.
    void presenceQueue_data()
    {
        QTest::addColumn<int>("distanceUnit");
        QTest::addColumn<int>("firstQueue");
        QTest::addColumn<int>("secondMin");
        QTest::addColumn<int>("secondMax");
        // 4.5 m, then 4.5 m + about 6 m of gap and car.
        QTest::newRow("metres") << int(TT_UNIT_METRE) << 5 << 10 << 12;
        QTest::newRow("feet") << int(TT_UNIT_FEET) << 15 << 33 << 39;
    }
    void presenceQueue()
    {
        QFETCH(int, distanceUnit);
        QFETCH(int, firstQueue);
        QFETCH(int, secondMin);
        QFETCH(int, secondMax);
        Run run;
        QVERIFY(run.start({rectangle(TT_ZONE_PRESENCE, -10.0f, 30.0f, 0.0f, 60.0f)}, tt_UnitType_t(distanceUnit)));
        std::vector<Vehicle> vs = {{-5.0f, 80.0f, 0.0f, -8.0f, 8.0f * 8.0f / (2.0f * 40.0f)}};
        QList<QByteArray> lines;
        QList<int> at;
        for (int i = 0; i < 600; ++i) {
            if (i == 150)
                vs.push_back({-5.0f, 100.0f, 0.0f, -8.0f, 8.0f * 8.0f / (2.0f * 54.0f)});
            for (const QByteArray& l : run.step(vs)) {
                QVERIFY2(l.startsWith("PZ;"), l.constData());
                lines << l;
                at << i;
            }
            advance(vs, 0.05f);
        }
        QCOMPARE(lines.size(), 2);
        const QList<QByteArray> first = lines[0].split(';');
        QCOMPARE(first.size(), 12);
        QCOMPARE(first[1], QByteArray(kStamp));
        QCOMPARE(first[2], QByteArray("01"));
        QCOMPARE(first[3], QByteArray::number(firstQueue).rightJustified(3, '0'));
        QCOMPARE(first[4], QByteArray("01"));
        QCOMPARE(lines[0].mid(lines[0].indexOf(";01;0;1;0;")), QByteArray(";01;0;1;0;00;01;00;00\n"));

        const QList<QByteArray> second = lines[1].split(';');
        QCOMPARE(second.size(), 12);
        QVERIFY2(second[3].size() == 3 && second[3].toInt() >= secondMin && second[3].toInt() <= secondMax,
                 lines[1].constData());
        QCOMPARE(second[4], QByteArray("02"));
        QVERIFY(lines[1].endsWith(";00;02;00;00\n"));
        // Both cars stand as tracks of the zone.
        QCOMPARE(int(run.tracks->track_count), 2);
        for (int k = 0; k < 2; ++k)
            QCOMPARE(int(run.tracks->tracks[k].presence_zone), 0);
        const tt_context_t* c = run.context();
        int standing = 0;
        for (const tt_track_t& t : c->tracks)
            standing += t.state != 0 && t.stopped == 1 ? 1 : 0;
        QCOMPARE(standing, 2);
        QVERIFY(at[0] < at[1]);
    }

    // With a zone delay of 1 s the line comes 20 passes after the change.
    void zoneDelayHoldsThePresenceLine()
    {
        tt_event_zone_t zone = rectangle(TT_ZONE_PRESENCE, -10.0f, 30.0f, 0.0f, 60.0f);
        zone.message_delay = 1;
        Run run;
        QVERIFY(run.start({zone}));
        std::vector<Vehicle> vs = {{-5.0f, 80.0f, 0.0f, -8.0f, 8.0f * 8.0f / (2.0f * 40.0f)}};
        int counted = -1, sent = -1;
        for (int i = 0; i < 300 && sent < 0; ++i) {
            const QList<QByteArray> lines = run.step(vs);
            if (counted < 0 && run.context()->zone_statistics[0].count > 0)
                counted = i;
            if (!lines.isEmpty()) {
                QCOMPARE(lines.size(), 1);
                QVERIFY(lines[0].startsWith(QByteArray("PZ;") + kStamp + ";01;005;01;"));
                sent = i;
            }
            advance(vs, 0.05f);
        }
        QVERIFY(counted > 0);
        QCOMPARE(sent - counted, 20);
    }

    // A car standing in a presence zone from the start becomes a standing
    // track once its reflections are learnt, and the zone reports it.
    void standingCarBecomesStandingTrack()
    {
        Run run;
        QVERIFY(run.start({rectangle(TT_ZONE_PRESENCE, -10.0f, 30.0f, 0.0f, 60.0f)}));
        const std::vector<Vehicle> car = {{-5.0f, 40.0f, 0.0f, 0.0f}};
        QList<QByteArray> lines;
        for (int i = 0; i < 60; ++i)
            lines << run.step(car);
        QCOMPARE(int(run.tracks->track_count), 1);
        const tt_ext_track_list_t& o = run.tracks->tracks[0];
        QCOMPARE(o.class_code, 30);
        QCOMPARE(int(o.presence_zone), 0);
        QVERIFY(o.object_id > 0);
        int standing = 0;
        for (const tt_track_t& t : run.context()->tracks)
            standing += t.state != 0 && t.stopped == 1 && t.released == 1 ? 1 : 0;
        QCOMPARE(standing, 1);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith(QByteArray("PZ;") + kStamp + ";01;"), lines[0].constData());
        QVERIFY(lines[0].endsWith(";01;0;1;0;00;01;00;00\n"));
    }

    // Every pass gives one LZ line; the bit of zone 0 is set while the car
    // is inside; every checksum agrees with an independent CRC-8.
    void loopZoneLines()
    {
        Run run;
        QVERIFY(run.start({rectangle(TT_ZONE_LOOP, -10.0f, 60.0f, 0.0f, 84.0f)}));
        std::vector<Vehicle> vs = {{-5.0f, 150.0f, 0.0f, -15.0f}};
        int occupied = 0;
        for (int i = 0; i < 140; ++i) {
            run.systemState = 2;
            const QList<QByteArray> lines = run.step(vs);
            QCOMPARE(lines.size(), 1);
            const QByteArray& l = lines[0];
            const QList<QByteArray> f = l.split(';');
            QCOMPARE(f.size(), 5);
            QCOMPARE(f[0], QByteArray("LZ"));
            QCOMPARE(f[1], QByteArray(kStamp));
            QVERIFY(f[2] == "00000000" || f[2] == "00000001");
            QCOMPARE(f[3], QByteArray("2"));
            QCOMPARE(f[4].size(), 3);
            const QByteArray covered = l.left(l.lastIndexOf(';') + 1);
            QCOMPARE(f[4].left(2).toInt(nullptr, 16), int(referenceCrc8(covered)));
            QCOMPARE(f[4].left(2), f[4].left(2).toUpper());
            if (f[2] == "00000001")
                ++occupied;
            advance(vs, 0.05f);
        }
        QVERIFY2(occupied >= 20, qPrintable(QString::number(occupied)));
    }
};

QTEST_GUILESS_MAIN(TestTtEventScenario)
#include "tst_tteventscenario.moc"
