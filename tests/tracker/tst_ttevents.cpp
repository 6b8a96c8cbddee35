// Event messages on hand-made track and zone states: the MZ, PZ and LZ
// texts with their units and clamps, the motion conditions, the presence
// queue and its hold, the loop-zone mask and checksum, the slot choice and
// the clamped delay, extend and hold.

#include <QtTest>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>

#include "tt_classification.h"
#include "tt_events.h"
#include "tt_stages.h"

namespace {

// Bit by bit, without a table: polynomial 0x07, initial value 0.
uint8_t referenceCrc8(const QByteArray& data)
{
    // The carry out of bit 7 decides whether the polynomial is folded in. The byte 0x01 moves up
    // to 0x80 in seven shifts, and the eighth drops that bit and leaves 0x07.
    uint8_t crc = 0;
    for (char ch : data) {
        crc ^= uint8_t(ch);
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x80) ? uint8_t((crc << 1) ^ 0x07) : uint8_t(crc << 1);
    }
    return crc;
}

// This holds together with the clock values set in the Fixture constructor and the UTC zone set in
// initTestCase. Change one and the expected lines no longer match.
const char* const kStamp = "2023.11.14_22.13.20.007";   // 1700000000 s UTC, 7 ms

// Owns one tracker context and fills in the state that the event writer reads. A test adds zones
// and tracks, links them by writing the zone index into the track, calls the writer and then reads
// the messages back from the slots. No detection or tracking runs, so positions and flags stay as
// the test set them.
struct Fixture {
    std::unique_ptr<tt_context_t> ctx{new tt_context_t()};

    Fixture()
    {
        // The pass length is 0.05 s, hence 20 passes a second. The delays and extends expected
        // below rest on this, such as 2 s becoming 40 passes.
        tt_init(ctx.get(), 0.05f);
        ctx->removed_count = 0;   // as a pass starts: init logs every slot
        ctx->time_s = 1700000000;
        ctx->time_ms = 7;
    }

    // Switches on table entry i as a rectangle 20 m wide and 200 m deep. Output, phase, delays and
    // conditions stay as they were, so a test sets just those it needs through the returned
    // reference.
    tt_event_zone_t& zone(uint16_t i, int32_t type)
    {
        tt_event_zone_t& z = ctx->event_zones[i];
        z.active = 1;
        z.zone_type = type;
        z.point_count = 4;
        const tt_point_t corners[4] = {{-10.0f, 0.0f}, {10.0f, 0.0f}, {10.0f, 200.0f}, {-10.0f, 200.0f}};
        std::memcpy(z.points, corners, sizeof(corners));
        // Loop zones also need this context-wide flag. Tests that have other zone types alone
        // expect no LZ line among their messages.
        if (type == TT_ZONE_LOOP)
            ctx->loop_zone_present = 1;
        return z;
    }

    // A released, visible car at (x, y) driving towards the sensor.
    tt_track_t& track(uint16_t slot, float x, float y, float speed)
    {
        // Call this once per slot in a test, because each call also appends the slot to the
        // processing order and a second call would list the track twice.
        tt_track_t& t = ctx->tracks[slot];
        t.state = TT_TRACK_RUNNING;
        t.released = t.visible = 1;
        t.track_number = 100 + slot;
        // Starts at a different base than the track number, so a line that carried the wrong one
        // of the two would show: slot 0 must print 17, not 100.
        t.object_id = 17 + slot;
        t.current.x = x;
        t.current.y = y;
        // In metres per second, whatever unit the message uses; 10 here is written as 36.00 km/h.
        t.current.speed = speed;
        t.current.dir_y = -1.0f;
        t.class_code = t.coarse_class = TT_CLASS_CAR;
        t.direction = 1;
        t.length = 4.5f;
        // Both ends are measured from the reference point, so they span 2.0 + 2.5 = 4.5 m and
        // agree with the length above.
        t.front_distance = 2.0f;
        t.back_distance = -2.5f;
        // Zero is a valid zone index, so a track outside all zones needs a negative value. Left at
        // 0, it would count as being in the first zone of each kind.
        t.motion_zone = t.presence_zone = t.sidewalk_zone = t.loop_zone = -2;
        // Far past the 30 passes in which a moving track still counts as restarting, so a moving
        // car does not enter the presence count unless a test lowers this.
        t.restart_age = 65535;
        ctx->order[ctx->order_count++] = {slot, 0.0f};
        return t;
    }

    // Returns the lines in slot order, which need not be the order of writing once a freed slot
    // has been reused. The stored length bounds each copy, not a terminator.
    QList<QByteArray> texts() const
    {
        QList<QByteArray> out;
        for (const tt_event_message_t& m : ctx->event_slots)
            if (m.valid == 1)
                out << QByteArray(m.text, m.length);
        return out;
    }
    QList<QByteArray> takeTexts()
    {
        // The copies are made before the slots are wiped. Afterwards every slot is free, so the
        // next pass is judged by its own messages alone, while the state of tracks and zones
        // carries on.
        const QList<QByteArray> out = texts();
        std::memset(ctx->event_slots, 0, sizeof(ctx->event_slots));
        return out;
    }
};

// Sets up a condition with wide bands and no filter on class or direction, so that a test can
// narrow a single limit and know that this limit made the difference. The extend time starts at 0.
tt_event_condition_t& condition(tt_event_zone_t& z, int i, uint8_t output)
{
    tt_event_condition_t& c = z.conditions[i];
    std::memset(&c, 0, sizeof(c));
    c.used = 1;
    c.output_number = output;
    c.velocity_min = 0.0f;
    c.velocity_max = 300.0f;
    c.queue_max = 1000.0f;
    c.pedestrians_max = c.cars_max = c.small_trucks_max = c.big_trucks_max = 255;
    return c;
}

} // namespace

// Each slot builds its own Fixture, so no state passes from one test to the next. Qt Test runs a
// slot once per row of the function with the same name and the suffix _data. Most tests go through
// tt_writeEvents for a whole pass; some call a single writer or helper to check it apart from the
// rest.
class TestTtEvents : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The line carries the local time; pin the zone.
        qputenv("TZ", "UTC");
        // Changing the environment is not enough, as the C library may go on using a zone it has
        // already read. Qt Test runs initTestCase before the other slots, so all of them see UTC.
        tzset();
    }

    void crc8()
    {
        // 0xF4 is the well-known check value of this CRC for the nine digits, which ties the
        // function to something other than the reference above.
        QCOMPARE(int(tt_crc8("123456789", 9)), 0xF4);
        QCOMPARE(int(tt_crc8("", 0)), 0);
        // The second input has bytes above 0x7F, which are negative where char is signed and would
        // give a wrong index if used in a table without a cast.
        for (const QByteArray& s : {QByteArray("LZ;2023.11.14_22.13.20.007;00000021;0;"), QByteArray("\xff\x80\x01", 3)})
            QCOMPARE(int(tt_crc8(s.constData(), uint32_t(s.size()))), int(referenceCrc8(s)));
    }

    void motionLine_data()
    {
        QTest::addColumn<int>("distanceUnit");
        QTest::addColumn<int>("velocityUnit");
        QTest::addColumn<float>("speed");
        QTest::addColumn<float>("length");
        QTest::addColumn<QByteArray>("fields");
        // Zones are numbered from 1 in the text, so index 0 prints as 01. The speed is 10 * 3.6 =
        // 36.00.
        QTest::newRow("metres, km/h") << 0 << 1 << 10.0f << 4.5f << QByteArray("01;36.00;30;1;0;3;2;17;0.00;4.50");
        // 10 m/s * 2.23694 gives 22.37 mph and 4.5 m * 3.28084 gives 14.76 ft.
        QTest::newRow("feet, mph") << 2 << 3 << 10.0f << 4.5f << QByteArray("01;22.37;30;1;0;3;2;17;0.00;14.76");
        // Speed and length follow separate settings: the speed is in mph while the length stays in
        // metres.
        QTest::newRow("only mph") << 0 << 3 << 15.0f << 4.5f << QByteArray("01;33.55;30;1;0;3;2;17;0.00;4.50");
        // Values that would not fit the line are written at their bound.
        QTest::newRow("not a number, infinite")
            << 0 << 1 << std::numeric_limits<float>::quiet_NaN() << std::numeric_limits<float>::infinity()
            << QByteArray("01;0.00;30;1;0;3;2;17;0.00;99999.99");
        // Both inputs are finite, but as floats they would overflow once converted. The bound has
        // to hold for that case too, and it keeps the sign.
        QTest::newRow("huge") << 2 << 1 << 3.0e38f << -3.0e38f << QByteArray("01;99999.99;30;1;0;3;2;17;0.00;-99999.99");
    }
    void motionLine()
    {
        QFETCH(int, distanceUnit);
        QFETCH(int, velocityUnit);
        QFETCH(float, speed);
        QFETCH(float, length);
        QFETCH(QByteArray, fields);
        Fixture f;
        f.ctx->distance_unit = tt_UnitType_t(distanceUnit);
        f.ctx->velocity_unit = tt_UnitType_t(velocityUnit);
        tt_event_zone_t& z = f.zone(0, TT_ZONE_MOTION);
        z.phase_number = 2;
        tt_track_t& t = f.track(0, 0.0f, 50.0f, speed);
        t.length = length;
        t.motion_zone = 0;
        // Writes the line directly, without a pending passage or a pass over all tracks. The 3 is
        // the output number, and together with phase 2 it forms the "3;2" in the expected fields.
        tt_writeMotionMessage(f.ctx.get(), 0, 3, 0, 0);
        const QList<QByteArray> lines = f.texts();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0], QByteArray("MZ;") + kStamp + ";" + fields + "\n");
        QVERIFY(lines[0].size() <= int(TT_EVENT_TEXT_SIZE));
        QCOMPARE(int(t.mz_pending), 0);
    }

    // The widest values of every field still give a whole line.
    void longestMotionLineFits()
    {
        Fixture f;
        // The last second a 32-bit unsigned clock can hold lies in the year 2106, so the year
        // still takes four digits.
        f.ctx->time_s = 0xFFFFFFFFu;
        f.ctx->time_ms = 123456;
        f.ctx->system_state = 0x80000000u;
        // 63 is the highest index in the zone table; 64 is already refused in
        // nothingForUnusedZones.
        f.zone(63, TT_ZONE_MOTION).phase_number = 255;
        tt_track_t& t = f.track(0, 0.0f, 50.0f, -3.0e38f);
        t.motion_zone = 63;
        t.class_code = std::numeric_limits<int32_t>::min();
        t.direction = std::numeric_limits<int32_t>::min();
        t.object_id = 0xFFFFFFFFu;
        t.eta = -1.0e30f;
        t.length = -1.0e30f;
        tt_writeMotionMessage(f.ctx.get(), 0, 255, 0, 0);
        const QList<QByteArray> lines = f.texts();
        QCOMPARE(lines.size(), 1);
        // The newline comes last, so a line cut short would lack it.
        QVERIFY(lines[0].endsWith('\n'));
        QVERIFY(lines[0].size() <= int(TT_EVENT_TEXT_SIZE));
        // Twelve fields, the MZ tag, the time stamp and ten values, have eleven separators between
        // them.
        QCOMPARE(lines[0].count(';'), 11);
    }

    void motionZoneWithoutConditionsWritesOncePerPassage()
    {
        Fixture f;
        tt_event_zone_t& z = f.zone(2, TT_ZONE_MOTION);
        // With no conditions in use, the zone's own output, delay and extend go into the message.
        z.output_number = 3;
        z.message_delay = 2;
        z.message_extend = 1;
        tt_track_t& t = f.track(0, 0.0f, 50.0f, 15.0f);
        t.motion_zone = 2;
        // Marks a passage that has not been reported yet. The writer uses it up, so the second
        // pass below stays silent although the track is still in the zone.
        t.mz_pending = 1;
        tt_writeEvents(f.ctx.get());
        int valid = 0;
        for (const tt_event_message_t& m : f.ctx->event_slots) {
            if (m.valid != 1)
                continue;
            ++valid;
            QCOMPARE(int(m.zone), 2);
            QCOMPARE(int(m.output), 3);
            // 2 s * 20 passes = 40, and the 1 s extend below gives 20.
            QCOMPARE(int(m.delay), 40);
            QCOMPARE(int(m.extend), 20);
            QVERIFY(QByteArray(m.text, m.length).startsWith(QByteArray("MZ;") + kStamp + ";03;54.00;30;1;0;3;"));
        }
        QCOMPARE(valid, 1);
        f.takeTexts();
        // Still in the zone, no new passage: nothing more.
        tt_writeEvents(f.ctx.get());
        QCOMPARE(f.texts().size(), 0);
    }

    void motionConditions()
    {
        Fixture f;
        tt_event_zone_t& z = f.zone(0, TT_ZONE_MOTION);
        // Each condition is tested by itself and sends on its own output. The car does 54 km/h in
        // direction 1, so the open condition (4) and the direction 1 condition (5) pass, while the
        // speed limit (6) and direction 2 (7) reject it.
        condition(z, 0, 4);
        tt_event_condition_t& slow = condition(z, 1, 6);
        slow.velocity_max = 30.0f;   // km/h; the car does 54
        condition(z, 2, 5).direction = 1;
        condition(z, 3, 7).direction = 2;
        tt_track_t& t = f.track(0, 0.0f, 50.0f, 15.0f);
        t.motion_zone = 0;
        t.mz_pending = 1;
        tt_writeEvents(f.ctx.get());
        QList<int> outputs;
        for (const tt_event_message_t& m : f.ctx->event_slots)
            if (m.valid == 1)
                outputs << m.output;
        QCOMPARE(outputs, (QList<int>{4, 5}));
        // One passage serves all accepted conditions and is then used up.
        QCOMPARE(int(t.mz_pending), 0);
    }

    void classOfCondition_data()
    {
        QTest::addColumn<int>("objectClass");
        QTest::addColumn<int>("classCode");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("all, truck") << 0 << 70 << true;
        // Code 2, an object of no clear class, passes the single filters for car and pedestrian
        // but not the combined filter 7 further down.
        QTest::newRow("car, other") << 1 << 2 << true;
        QTest::newRow("car, car") << 1 << 30 << true;
        QTest::newRow("car, pedestrian") << 1 << 10 << false;
        QTest::newRow("pedestrian, other") << 2 << 2 << true;
        QTest::newRow("pedestrian, pedestrian") << 2 << 10 << true;
        QTest::newRow("pedestrian, non-motorised") << 2 << 12 << true;
        QTest::newRow("pedestrian, car") << 2 << 30 << false;
        QTest::newRow("small truck, big truck") << 3 << 70 << false;
        QTest::newRow("small truck") << 3 << 60 << true;
        QTest::newRow("big truck") << 4 << 70 << true;
        QTest::newRow("car and big truck, small truck") << 5 << 60 << false;
        QTest::newRow("car and small truck, small truck") << 6 << 60 << true;
        QTest::newRow("car and trucks, other") << 7 << 2 << false;
        QTest::newRow("car and trucks, big truck") << 7 << 70 << true;
        // A filter number outside 0 to 7 does not block the object.
        QTest::newRow("unknown class 9") << 9 << 10 << true;
    }
    void classOfCondition()
    {
        QFETCH(int, objectClass);
        QFETCH(int, classCode);
        QFETCH(bool, accepted);
        Fixture f;
        tt_event_zone_t& z = f.zone(0, TT_ZONE_MOTION);
        tt_event_condition_t& c = condition(z, 0, 1);
        c.object_class = objectClass;
        tt_track_t& t = f.track(0, 0.0f, 50.0f, 15.0f);
        t.class_code = classCode;
        // The match is asked for directly, so the track needs no zone index and no pending passage
        // here.
        QCOMPARE(tt_conditionMatches(f.ctx.get(), &z, &c, &t, false), accepted);
    }

    void etaBandOfCondition_data()
    {
        QTest::addColumn<float>("etaMin");
        QTest::addColumn<float>("etaMax");
        QTest::addColumn<int>("messages");
        // The car arrives in 5 s, which lies in the band from 4 to 6 but not in the one from 0 to
        // 4.
        QTest::newRow("inside") << 4.0f << 6.0f << 1;
        QTest::newRow("outside") << 0.0f << 4.0f << 0;
    }
    void etaBandOfCondition()
    {
        QFETCH(float, etaMin);
        QFETCH(float, etaMax);
        QFETCH(int, messages);
        Fixture f;
        tt_event_zone_t& z = f.zone(0, TT_ZONE_MOTION);
        z.eta_enabled = 1;
        z.eta_x = 0.0f;
        z.eta_y = 0.0f;
        tt_event_condition_t& c = condition(z, 0, 1);
        c.eta_min = etaMin;
        c.eta_max = etaMax;
        tt_track_t& t = f.track(0, 0.0f, 50.0f, 10.0f);   // 50 m at 10 m/s: 5 s
        t.motion_zone = 0;
        t.mz_pending = 1;
        tt_writeEvents(f.ctx.get());
        // The time is stored in the track even when the band rejects the message; the row
        // "outside" checks this as well.
        QCOMPARE(t.eta, 5.0f);
        const QList<QByteArray> lines = f.texts();
        QCOMPARE(lines.size(), messages);
        // The line ends with the ETA and the length. The guard keeps the row without messages from
        // reading an empty list.
        if (messages)
            QVERIFY(lines[0].endsWith(";5.00;4.50\n"));
    }

    // The ETA follows the zone the track points at, also when that zone is
    // cleared while the track is still in it (the track keeps the index).
    void etaOfAClearedZone()
    {
        Fixture f;
        tt_event_zone_t& motion = f.zone(0, TT_ZONE_MOTION);
        motion.eta_enabled = 1;
        tt_event_zone_t& loop = f.zone(1, TT_ZONE_LOOP);
        loop.eta_enabled = 1;
        // Moves the target 10 m closer to the car, so the two zones give different times: (50 -
        // 10) / 10 = 4 s against 50 / 10 = 5 s.
        loop.eta_y = 10.0f;
        tt_track_t& t = f.track(0, 0.0f, 50.0f, 10.0f);
        t.motion_zone = 0;
        tt_writeEvents(f.ctx.get());
        QCOMPARE(t.eta, 5.0f);
        t.loop_zone = 1;
        tt_writeEvents(f.ctx.get());
        QCOMPARE(t.eta, 4.0f);   // the loop zone's ETA replaces the motion zone's
        tt_clearEventZone(f.ctx.get(), 1);
        tt_writeEvents(f.ctx.get());
        // The track still points at the cleared loop zone, and the result is 0, not the motion
        // zone's 5 s. The motion zone takes over again once the loop index below is negative.
        QCOMPARE(t.eta, 0.0f);
        t.loop_zone = -2;
        tt_writeEvents(f.ctx.get());
        QCOMPARE(t.eta, 5.0f);
        tt_clearEventZone(f.ctx.get(), 0);
        tt_writeEvents(f.ctx.get());
        QCOMPARE(t.eta, 0.0f);
    }

    void fullSlotsReplaceTheLast()
    {
        Fixture f;
        // Zone 9 and output 9 differ from those of the message written below, so that message
        // cannot end one of these and free its slot.
        for (tt_event_message_t& m : f.ctx->event_slots) {
            m.valid = 1;
            m.zone = 9;
            m.output = 9;
        }
        // With no free slot the last index is returned, so the newest message overwrites slot 255
        // and the others keep theirs.
        QCOMPARE(int(tt_eventSlotForNewMessage(f.ctx.get())), 255);
        f.zone(0, TT_ZONE_MOTION);
        tt_track_t& t = f.track(0, 0.0f, 50.0f, 10.0f);
        t.motion_zone = 0;
        tt_writeMotionMessage(f.ctx.get(), 0, 1, 0, 0);
        QVERIFY(QByteArray(f.ctx->event_slots[255].text).startsWith("MZ;"));
        QCOMPARE(int(f.ctx->event_slots[255].zone), 0);
        QCOMPARE(int(f.ctx->event_slots[254].zone), 9);
        f.ctx->event_slots[7].valid = 0;
        // As soon as a slot is free it is chosen over the last one.
        QCOMPARE(int(tt_eventSlotForNewMessage(f.ctx.get())), 7);
    }

    // A new message of the same output and zone ends one still extended.
    void newMessageEndsTheExtendedOne()
    {
        Fixture f;
        tt_event_zone_t& z = f.zone(0, TT_ZONE_MOTION);
        z.message_extend = 5;
        tt_track_t& t = f.track(0, 0.0f, 50.0f, 10.0f);
        t.motion_zone = 0;
        tt_writeMotionMessage(f.ctx.get(), 0, 1, 0, 5);
        QCOMPARE(int(f.ctx->event_slots[0].extend), 100);
        tt_writeMotionMessage(f.ctx.get(), 0, 2, 0, 5);   // another output: both stay
        // The old message has to be ended before a slot is chosen: that frees slot 0, which the
        // new message takes. In the other order it would land in slot 2.
        tt_writeMotionMessage(f.ctx.get(), 0, 1, 0, 5);
        QCOMPARE(int(f.ctx->event_slots[0].valid), 1);    // the free slot 0 was reused
        QCOMPARE(int(f.ctx->event_slots[1].valid), 1);
        QCOMPARE(int(f.ctx->event_slots[2].valid), 0);
        QCOMPARE(f.texts().size(), 2);
    }

    void delaysAreClampedNotWrapped_data()
    {
        QTest::addColumn<uint>("seconds");
        QTest::addColumn<int>("slotPasses");
        QTest::addColumn<int>("holdPasses");
        QTest::newRow("0 s") << 0u << 0 << 0;
        QTest::newRow("1 s") << 1u << 20 << 20;
        QTest::newRow("1638 s") << 1638u << 32760 << 32760;
        // 1639 * 20 = 32780 is above the signed 16-bit limit of 32767 but still fits the hold
        // counter. Wrapped, the slot value would become -32756.
        QTest::newRow("1639 s") << 1639u << 32767 << 32780;
        QTest::newRow("3276 s") << 3276u << 32767 << 65520;
        // 3277 * 20 = 65540 exceeds the unsigned 16-bit hold counter as well, and a wrap would
        // leave a hold of just 4 passes.
        QTest::newRow("3277 s") << 3277u << 32767 << 65535;
        QTest::newRow("65535 s") << 65535u << 32767 << 65535;
    }
    void delaysAreClampedNotWrapped()
    {
        QFETCH(uint, seconds);
        QFETCH(int, slotPasses);
        QFETCH(int, holdPasses);
        QCOMPARE(int(tt_secondsToSlotPasses(seconds)), slotPasses);
        QCOMPARE(int(tt_secondsToHoldPasses(seconds)), holdPasses);

        // Through the writer: a long extend never turns negative.
        Fixture f;
        f.zone(0, TT_ZONE_MOTION);
        tt_track_t& t = f.track(0, 0.0f, 50.0f, 10.0f);
        t.motion_zone = 0;
        // The rows stop at 65535, so the cast to 16 bits loses nothing.
        tt_writeMotionMessage(f.ctx.get(), 0, 1, uint16_t(seconds), uint16_t(seconds));
        QCOMPARE(int(f.ctx->event_slots[0].delay), slotPasses);
        QCOMPARE(int(f.ctx->event_slots[0].extend), slotPasses);
    }

    void loopLine()
    {
        Fixture f;
        f.ctx->system_state = 1;
        f.zone(0, TT_ZONE_LOOP);
        f.zone(5, TT_ZONE_LOOP);
        f.zone(40, TT_ZONE_LOOP);
        f.zone(6, TT_ZONE_PRESENCE);
        // Zones 0 and 5 set bits 0 and 5, 0x01 + 0x20 = 0x21. The mask has 32 bits, hence none for
        // zone 40.
        const int16_t zones[4] = {0, 5, 40, 6};
        for (uint16_t s = 0; s < 4; ++s) {
            tt_track_t& t = f.track(s, 0.0f, 50.0f + s, 5.0f);
            t.loop_zone = zones[s];
            t.lz_pending = 1;
        }
        tt_writeEvents(f.ctx.get());
        const QList<QByteArray> lines = f.texts();
        QCOMPARE(lines.size(), 1);
        const QByteArray head = QByteArray("LZ;") + kStamp + ";00000021;1;";
        QVERIFY2(lines[0].startsWith(head), lines[0].constData());
        // The checksum covers everything before it, including the last semicolon, and is appended
        // as two upper-case hex digits.
        const uint8_t crc = referenceCrc8(head);
        QCOMPARE(lines[0], head + QByteArray::number(crc, 16).toUpper().rightJustified(2, '0') + "\n");
        // The line speaks for all loop zones together, so it carries no single zone index.
        QCOMPARE(int(f.ctx->event_slots[0].zone), -1);
        // The zones in the mask consumed their tracks' pending flags; zone 40
        // has no bit, and zone 6 is no loop zone.
        QCOMPARE(int(f.ctx->tracks[0].lz_pending), 0);
        QCOMPARE(int(f.ctx->tracks[1].lz_pending), 0);
        QCOMPARE(int(f.ctx->tracks[2].lz_pending), 1);
        QCOMPARE(int(f.ctx->tracks[3].lz_pending), 1);

        // Every pass writes the line; the checksum follows the time stamp.
        f.takeTexts();
        f.ctx->time_ms = 8;
        tt_writeEvents(f.ctx.get());
        const QList<QByteArray> next = f.texts();
        QCOMPARE(next.size(), 1);
        // The first pass used up the passages in zones 0 and 5, and no new ones were set, so the
        // mask is empty although the tracks have not left.
        QVERIFY(next[0].contains(";00000000;1;"));
        // Cuts off the two checksum digits and the newline.
        const QByteArray nextHead = next[0].left(next[0].size() - 3);
        QCOMPARE(next[0].mid(next[0].size() - 3, 2).toInt(nullptr, 16), int(referenceCrc8(nextHead)));

        // The same occupancy a millisecond later: only the stamp differs,
        // and so does the checksum.
        f.takeTexts();
        f.ctx->time_ms = 9;
        tt_writeLoopMessage(f.ctx.get());
        // Should no line be written, value(0) yields an empty array and the comparison below
        // fails, where an index would run past the list.
        const QByteArray later = f.takeTexts().value(0);
        QCOMPARE(later.left(later.size() - 3).replace(".009;", ".008;"), nextHead);
        // The characters 8 and 9 differ in a single bit, and a CRC detects every single-bit
        // change, so the checksums cannot be equal.
        QVERIFY(later.right(3) != next[0].right(3));
    }

    // A loop zone with conditions keeps the bit only for a track a condition
    // accepts; a standing track without direction passes any direction.
    void loopConditions()
    {
        Fixture f;
        tt_event_zone_t& z = f.zone(3, TT_ZONE_LOOP);
        // The track drives in direction 1, so this condition keeps bit 3 (0x08) out of the first
        // mask.
        condition(z, 0, 1).direction = 2;
        tt_track_t& moving = f.track(0, 0.0f, 50.0f, 5.0f);
        moving.loop_zone = 3;
        moving.lz_pending = 1;
        tt_writeEvents(f.ctx.get());
        QVERIFY(f.takeTexts().value(0).contains(";00000000;"));

        moving.stopped = 1;
        moving.direction = 0;
        moving.current.speed = 0.0f;
        // Set again so that the second pass does not depend on what the rejected one did with the
        // flag.
        moving.lz_pending = 1;
        tt_writeEvents(f.ctx.get());
        QVERIFY(f.takeTexts().value(0).contains(";00000008;"));
    }

    void presenceQueue_data()
    {
        QTest::addColumn<int>("distanceUnit");
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        // One car of 4.5 m; then a second one whose reference point is 8 m
        // behind: gap 8 - 2 + (2 - 4.5) + 4.5 = 8, queue 12.5 -> 13.
        QTest::newRow("metres") << 0 << QByteArray("01;005;01;0;2;1;00;01;00;00")
                                << QByteArray("01;013;02;0;2;1;00;02;00;00");
        // Lengths are converted before they are rounded: 4.5 m is 14.76 ft, written 015, and 12.5
        // m is 41.01 ft, written 041. Rounding to 13 m first would have given 043.
        QTest::newRow("feet") << 2 << QByteArray("01;015;01;0;2;1;00;01;00;00")
                              << QByteArray("01;041;02;0;2;1;00;02;00;00");
    }
    void presenceQueue()
    {
        QFETCH(int, distanceUnit);
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        Fixture f;
        f.ctx->distance_unit = tt_UnitType_t(distanceUnit);
        tt_event_zone_t& z = f.zone(0, TT_ZONE_PRESENCE);
        z.output_number = 2;
        z.phase_number = 1;
        tt_track_t& a = f.track(0, -2.0f, 30.0f, 0.0f);
        a.stopped = 1;
        a.presence_zone = 0;
        tt_writeEvents(f.ctx.get());
        QCOMPARE(f.takeTexts(), QList<QByteArray>{QByteArray("PZ;") + kStamp + ";" + first + "\n"});
        // A presence line marks a change in the zone, unlike the loop line, which is written on
        // every pass.
        tt_writeEvents(f.ctx.get());
        QCOMPARE(f.takeTexts().size(), 0);   // nothing changed

        tt_track_t& b = f.track(1, -2.0f, 38.0f, 0.0f);
        b.stopped = 1;
        b.presence_zone = 0;
        tt_writeEvents(f.ctx.get());
        QCOMPARE(f.takeTexts(), QList<QByteArray>{QByteArray("PZ;") + kStamp + ";" + second + "\n"});
        QCOMPARE(int(f.ctx->zone_statistics[0].count), 2);
        // The statistics keep the queue in metres and unrounded, also in the row that writes feet.
        QCOMPARE(f.ctx->zone_statistics[0].queue, 12.5f);
    }

    // A moving track counts only in its first 30 passes after a restart;
    // a track that is not released is counted but not by class.
    void presenceCountsStandingAndRestartingTracks()
    {
        Fixture f;
        f.zone(0, TT_ZONE_PRESENCE);
        tt_track_t& moving = f.track(0, -2.0f, 30.0f, 5.0f);
        moving.presence_zone = 0;
        tt_track_t& restarted = f.track(1, 2.0f, 30.0f, 1.0f);
        restarted.presence_zone = 0;
        // The last age that still counts: passes 0 to 29 make up the 30. The other track keeps
        // 65535 and is left out.
        restarted.restart_age = 29;
        // The coarse class stays car, so the count of one pedestrian and no cars shows that the
        // class code decides.
        restarted.class_code = TT_CLASS_PEDESTRIAN;
        tt_writeEvents(f.ctx.get());
        QCOMPARE(int(f.ctx->zone_statistics[0].count), 1);
        QCOMPARE(int(f.ctx->zone_statistics[0].pedestrians), 1);
        QCOMPARE(int(f.ctx->zone_statistics[0].cars), 0);
    }

    // A zone delay of 1 s holds the message for 20 passes.
    void zoneDelayHoldsThePresenceMessage()
    {
        Fixture f;
        tt_event_zone_t& z = f.zone(0, TT_ZONE_PRESENCE);
        z.message_delay = 1;
        tt_track_t& a = f.track(0, -2.0f, 30.0f, 0.0f);
        a.stopped = 1;
        a.presence_zone = 0;
        int sentAt = -1;
        // Stops at the first message; the limit of 25 ends the loop with sentAt at -1 if none
        // comes.
        for (int pass = 1; pass <= 25 && sentAt < 0; ++pass) {
            tt_writeEvents(f.ctx.get());
            const QList<QByteArray> lines = f.takeTexts();
            if (!lines.isEmpty()) {
                sentAt = pass;
                QCOMPARE(lines.size(), 1);
                QVERIFY(lines[0].contains(";01;005;01;"));
            }
        }
        // The first pass starts the hold, 20 passes go by, and the message leaves on pass 21.
        QCOMPARE(sentAt, 21);
        QCOMPARE(int(f.ctx->zone_statistics[0].active), 0);
        QCOMPARE(int(f.ctx->zone_statistics[0].send_end), 1);
    }

    // Conditions send only when the queue and all four class counts lie in
    // their bands.
    void presenceConditions()
    {
        Fixture f;
        tt_event_zone_t& z = f.zone(0, TT_ZONE_PRESENCE);
        condition(z, 0, 1).queue_max = 3.0f;          // queue 4.5: outside
        condition(z, 1, 2).cars_min = 1;              // one car: inside
        condition(z, 2, 3).big_trucks_min = 1;        // no truck: outside
        // The bands are left open, so this one sends. Its own extend of 2 s gives 40 passes, while
        // output 2 keeps 0.
        condition(z, 3, 4).message_extend = 2;
        tt_track_t& a = f.track(0, -2.0f, 30.0f, 0.0f);
        a.stopped = 1;
        a.presence_zone = 0;
        tt_writeEvents(f.ctx.get());
        QList<int> outputs;
        for (const tt_event_message_t& m : f.ctx->event_slots)
            if (m.valid == 1) {
                outputs << m.output;
                QCOMPARE(int(m.delay), 0);
                QCOMPARE(int(m.extend), m.output == 4 ? 40 : 0);
            }
        QCOMPARE(outputs, (QList<int>{2, 4}));
    }

    // An unused zone, a hidden track or an index beyond the table writes
    // nothing and reads nothing out of bounds.
    void nothingForUnusedZones()
    {
        Fixture f;
        tt_track_t& t = f.track(0, 0.0f, 50.0f, 10.0f);
        // Three ways to miss: 70 is well beyond the table, 64 is the first index after its end,
        // and loop index 1 is inside it but the zone is not in use.
        t.motion_zone = 70;
        t.presence_zone = 64;
        t.loop_zone = 1;
        t.mz_pending = t.lz_pending = 1;
        tt_writeEvents(f.ctx.get());
        QCOMPARE(f.texts().size(), 0);
        // The single writers have to check the zone themselves, as a direct call skips whatever
        // tt_writeEvents tests beforehand.
        tt_writeMotionMessage(f.ctx.get(), 0, 1, 0, 0);
        tt_writePresenceMessage(f.ctx.get(), 1, 64, 0, 0);
        QCOMPARE(f.texts().size(), 0);

        f.zone(1, TT_ZONE_MOTION);
        t.motion_zone = 1;
        t.visible = 0;
        tt_writeEvents(f.ctx.get());
        QCOMPARE(f.texts().size(), 0);
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestTtEvents)
#include "tst_ttevents.moc"
