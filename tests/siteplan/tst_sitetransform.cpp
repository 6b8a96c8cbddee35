// Scale, the pixel-to-metre transform and what the local tracker receives.

#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <cstring>
#include <vector>

#include "sitetestutil.h"
#include "swplot.h"

using namespace sitetest;

namespace {
// What a receiver of the zone signals keeps: a copy made during the call.
struct ZoneCatcher : QObject {
    std::vector<tt_event_zone_t> events;
    std::vector<tt_ignore_zone_t> ignores;
    uint16_t eventCount = 0, ignoreCount = 0;
    // Runs inside the emit, because sender and receiver live in the same thread. assign replaces
    // what was there, so after several signals the last one is kept.
    void onEvents(tt_event_zone_t *b, uint16_it n)
    {
        eventCount = n;
        events.assign(b, b + n);
    }
    void onIgnores(tt_ignore_zone_t *b, uint16_it n)
    {
        ignoreCount = n;
        ignores.assign(b, b + n);
    }
};
} // namespace

// Each test builds its own swplot, writes the public fields directly, calls one conversion or send
// method and compares what comes out. No plan is shared, so the tests can run in any order.
class tst_sitetransform : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { isolate(); }

    // The expected scale is the length divided by the pixel distance between the ends: 10 / 40 =
    // 0.25, and for sides 3 and 4 the distance is 5, so 10 / 5 = 2. With both ends in one place
    // there is nothing to divide by, and the length itself becomes the scale.
    void meterPerPixelFollowsReferenceLine_data()
    {
        QTest::addColumn<QVector<float>>("line");
        QTest::addColumn<float>("length");
        QTest::addColumn<float>("expected");
        QTest::addColumn<bool>("taken");
        QTest::newRow("40 px, 10 m") << QVector<float>{0, 0, 40, 0} << 10.0f << 0.25f << true;
        QTest::newRow("3-4-5") << QVector<float>{10, 10, 13, 14} << 10.0f << 2.0f << true;
        QTest::newRow("same place") << QVector<float>{5, 5, 5, 5} << 10.0f << 10.0f << true;
        // Four equal values put both ends in one place, so an unset line gives the same 10 as the
        // row above.
        QTest::newRow("unset") << QVector<float>{SW_UNSET, SW_UNSET, SW_UNSET, SW_UNSET} << 10.0f << 10.0f << true;
        // Ends a project may hold, farther apart than a float: the scale
        // would be 0; the one before (0.25) stays.
        QTest::newRow("ends beyond a float") << QVector<float>{-3e38f, 0, 3e38f, 0} << 10.0f << 0.25f << false;
    }

    // A new plan starts at 0.25 metres per pixel, which is what the refused row expects to find
    // unchanged. The return value tells whether the new scale was taken.
    void meterPerPixelFollowsReferenceLine()
    {
        QFETCH(QVector<float>, line);
        QFETCH(float, length);
        QFETCH(float, expected);
        QFETCH(bool, taken);
        swplot plan(nullptr, 6100, 0);
        // Copies as many floats as the row holds, so a row must give exactly x and y of both ends.
        std::copy(line.begin(), line.end(), plan.referenceLine);
        plan.referenceLength = length;
        QCOMPARE(plan.updateMeterPerPixel(), taken);
        QCOMPARE(plan.meterPerPixel, expected);
    }

    // The slot works backwards from the scale: it sets the length to 10 m and lays a level line of
    // matching pixel length, 10 / 0.5 = 20, so x runs from 97 to 117. The line starts 3 pixels
    // left of and above the background position. The 33 set beforehand shows that the old length
    // is overwritten.
    void mapCaptureScaleSetsTenMetreLine()
    {
        swplot plan(nullptr, 6100, 0);
        plan.backgroundPosX = 100;
        plan.backgroundPosY = 50;
        plan.referenceLength = 33;
        plan.slotSetMeterPerPixel(0.5f);
        QCOMPARE(plan.meterPerPixel, 0.5f);
        QCOMPARE(plan.referenceLength, 10.0f);
        QCOMPARE(plan.referenceLine[0], 97.0f);
        QCOMPARE(plan.referenceLine[1], 47.0f);
        QCOMPARE(plan.referenceLine[2], 117.0f);
        QCOMPARE(plan.referenceLine[3], 47.0f);
        // A scale of zero would make every conversion infinite, one of
        // 1e-39 the line's end; refused, the line and length stay.
        for (float refused : {0.0f, 1e-39f}) {
            // 10 m at 1e-39 metres per pixel would be 1e40 pixels, while a float ends near 3.4e38.
            QVERIFY(!plan.slotSetMeterPerPixel(refused));
            QCOMPARE(plan.meterPerPixel, 0.5f);
            QCOMPARE(plan.referenceLine[2], 117.0f);
        }
    }

    // Metres are relative to the sensor: x to its right, y ahead. Pixel y grows downwards, so a
    // point 20 pixels higher at 0.5 metres per pixel is y = +10. The angle used is azimuth minus
    // background rotation; for an angle a, the unrotated (x, y) becomes (x cos a + y sin a, y cos
    // a - x sin a).
    void pixelToMetres_data()
    {
        QTest::addColumn<float>("azimuth");
        QTest::addColumn<float>("bgRotation");
        QTest::addColumn<float>("mpp");
        QTest::addColumn<QPointF>("pixel");
        QTest::addColumn<QPointF>("metres");
        // Sensor centre at (103, 203).
        QTest::newRow("centre, any angle") << 37.0f << 11.0f << 0.25f << QPointF(103, 203) << QPointF(0, 0);
        QTest::newRow("ahead") << 0.0f << 0.0f << 0.5f << QPointF(103, 183) << QPointF(0, 10);
        QTest::newRow("right") << 0.0f << 0.0f << 0.5f << QPointF(123, 203) << QPointF(10, 0);
        // A point 10 m to the right on screen ends up behind the sensor: x = 10 cos 90 = 0, y =
        // -10 sin 90 = -10.
        QTest::newRow("azimuth 90") << 90.0f << 0.0f << 1.0f << QPointF(113, 203) << QPointF(0, -10);
        QTest::newRow("azimuth 90 less background 90") << 90.0f << 90.0f << 1.0f << QPointF(113, 203)
                                                       << QPointF(10, 0);
        // An angle that is no multiple of 90 exposes swapped or wrongly signed terms: (0, 10)
        // becomes (5, 8.66).
        QTest::newRow("azimuth 30") << 30.0f << 0.0f << 1.0f << QPointF(103, 193)
                                    << QPointF(10 * std::sin(M_PI / 6), 10 * std::cos(M_PI / 6));
    }

    void pixelToMetres()
    {
        QFETCH(float, azimuth);
        QFETCH(float, bgRotation);
        QFETCH(float, mpp);
        QFETCH(QPointF, pixel);
        QFETCH(QPointF, metres);
        swplot plan(nullptr, 6100, 0);
        // The stored position is not the centre. The centre lies 3 pixels further on both axes,
        // here (103, 203), and distances are measured from there.
        plan.sensors[0].positionX = 100;
        plan.sensors[0].positionY = 200;
        plan.sensors[0].azimuthAngle = azimuth;
        plan.backgroundRotation = bgRotation;
        plan.meterPerPixel = mpp;
        const sw_point_t m = plan.pixelToMetres(0, float(pixel.x()), float(pixel.y()));
        QVERIFY2(qAbs(m.x - metres.x()) < 1e-3 && qAbs(m.y - metres.y()) < 1e-3,
                 qPrintable(QString("%1,%2").arg(m.x).arg(m.y)));
        // The way back must undo scale, rotation and offset together. The tolerance covers float
        // rounding in the sines and cosines.
        const sw_point_t back = plan.metresToPixel(0, m.x, m.y);
        QVERIFY(qAbs(back.x - pixel.x()) < 1e-3 && qAbs(back.y - pixel.y()) < 1e-3);
    }

    void eventZonesReachTrackerInMetres()
    {
        swplot plan(nullptr, 6100, 0);
        plan.sensors[0].positionX = 97;
        plan.sensors[0].positionY = 197;   // centre (100, 200)
        plan.meterPerPixel = 0.5f;
        plan.distanceUnit = 2;
        plan.velocityUnit = 3;
        sw_eventzones_t &z = plan.sensors[0].eventZones[5];
        z.enable = 1;
        z.nrOfZonePoints = 3;
        z.zonePoints[0] = {100, 180};     // 10 m ahead
        z.zonePoints[1] = {120, 180};     // 10 m right, 10 m ahead
        z.zonePoints[2] = {120, 220};     // 10 m right, 10 m behind
        // Were this point converted, x would be (555 - 100) * 0.5 = 227.5; the zero checked below
        // shows that conversion stops at nrOfZonePoints.
        z.zonePoints[3] = {555, 555};     // beyond the count
        // All 20 bytes are used and no terminating zero is copied, so only zoneNameLength tells
        // where the name ends.
        std::memcpy(z.zoneName, "EXACTLY20CHARSLONG!!", 20);
        z.zoneNameLength = 20;
        z.zoneType = 3;
        z.phaseNumber = 4;
        z.outputNumber = 9;
        z.eventMessageDelay = 12;
        z.eventMessageExtend = 13;
        z.etaEnable = 0;
        z.etaPointX = 100;
        z.etaPointY = 160;                // converted also while disabled
        sw_condition_t &c = z.conditions[2];
        c.enable = 1;
        c.outputNumber = 3;
        c.conditionClass = 5;
        c.direction = 2;
        c.velocityMin = 10;
        c.velocityMax = 50;
        c.queuelengthMax = 80;
        c.etaMax = 4.5f;
        c.nrBigTrucksMax = 8;
        // Sensor 2's zones never reach the local tracker.
        plan.nrOfSensors = 2;
        plan.sensors[1].present = 1;
        plan.sensors[1].eventZones[0].enable = 1;

        ZoneCatcher catcher;
        // The connection must exist before the slot is called. A member function pointer works
        // here although ZoneCatcher has no Q_OBJECT.
        connect(&plan, &swplot::signalSetEventZone, &catcher, &ZoneCatcher::onEvents);
        QSignalSpy units(&plan, &swplot::signalSetUnitTypes);
        plan.slotSendEventZonesToTracker();
        // The whole array is sent, used or not, so an entry's index is the zone's index and zone 5
        // is found at events[5].
        QCOMPARE(int(catcher.eventCount), 64);
        // The units go out once with the same call: distanceUnit 2 arrives as feet and
        // velocityUnit 3 as mph.
        QCOMPARE(units.count(), 1);
        QCOMPARE(units.at(0).at(0).value<tt_UnitType_t>(), TT_UNIT_FEET);
        QCOMPARE(units.at(0).at(1).value<tt_UnitType_t>(), TT_UNIT_MPH);
        const tt_event_zone_t &t = catcher.events[5];
        QCOMPARE(int(t.active), 1);
        QCOMPARE(int(t.point_count), 3);
        QCOMPARE(QByteArray(t.name, 20), QByteArray("EXACTLY20CHARSLONG!!"));
        QCOMPARE(int(t.name_length), 20);
        QCOMPARE(t.points[0].x, 0.0f);
        QCOMPARE(t.points[0].y, 10.0f);
        QCOMPARE(t.points[1].x, 10.0f);
        QCOMPARE(t.points[2].y, -10.0f);
        QCOMPARE(t.points[3].x, 0.0f);
        QCOMPARE(t.box_min_x, 0.0f);
        QCOMPARE(t.zone_type, 3);
        QCOMPARE(int(t.phase_number), 4);
        QCOMPARE(int(t.output_number), 9);
        QCOMPARE(int(t.message_delay), 12);
        QCOMPARE(int(t.message_extend), 13);
        QCOMPARE(int(t.eta_enabled), 0);
        QCOMPARE(t.eta_y, 20.0f);
        const tt_event_condition_t &tc = t.conditions[2];
        QCOMPARE(int(tc.used), 1);
        QCOMPARE(int(tc.output_number), 3);
        QCOMPARE(tc.object_class, 5);
        QCOMPARE(tc.direction, 2);
        QCOMPARE(tc.velocity_max, 50.0f);
        QCOMPARE(tc.queue_max, 80.0f);
        QCOMPARE(tc.eta_max, 4.5f);
        QCOMPARE(int(tc.big_trucks_max), 8);
        // Zone 0 is enabled on the second sensor but not on the first, so an active entry here
        // would mean the sensors were mixed up.
        QCOMPARE(int(catcher.events[0].active), 0);
        QCOMPARE(int(catcher.events[0].point_count), 0);
    }

    // Position -3 puts the sensor's centre at pixel (0, 0). At 2 metres per pixel (5, -5) becomes
    // x = 10, y = 10, the sign of y turning because pixels count downwards. Zone 9 is the last of
    // the ten sent.
    void ignoreZonesReachTrackerAndBadCountsAreCut()
    {
        swplot plan(nullptr, 6100, 0);
        plan.sensors[0].positionX = -3;
        plan.sensors[0].positionY = -3;
        plan.meterPerPixel = 2.0f;
        sw_ignorezones_t &z = plan.sensors[0].ignoreZones[9];
        z.enable = 1;
        z.nrOfZonePoints = 4;
        z.zonePoints[0] = {0, 0};
        z.zonePoints[1] = {5, 0};
        z.zonePoints[2] = {5, -5};
        z.zonePoints[3] = {0, -5};
        z.ignoreEverything = 1;
        // A corrupt count is cut to the point array.
        plan.sensors[0].ignoreZones[1].enable = 1;
        // Only 10 points fit, so a loop trusting 1000 would read far past the record.
        plan.sensors[0].ignoreZones[1].nrOfZonePoints = 1000;
        ZoneCatcher catcher;
        connect(&plan, &swplot::signalSetIgnoreZone, &catcher, &ZoneCatcher::onIgnores);
        plan.slotSendIgnoreZonesToTracker();
        QCOMPARE(int(catcher.ignoreCount), 10);
        const tt_ignore_zone_t &t = catcher.ignores[9];
        QCOMPARE(int(t.active), 1);
        QCOMPARE(int(t.point_count), 4);
        QCOMPARE(t.points[1].x, 10.0f);
        QCOMPARE(t.points[2].y, 10.0f);
        QCOMPARE(int(t.ignore_everything), 1);
        QCOMPARE(int(catcher.ignores[1].point_count), 10);
    }

    void settingsPassThrough()
    {
        swplot plan(nullptr, 6100, 0);
        QSignalSpy elev(&plan, &swplot::signalSetElevationAngle);
        QSignalSpy height(&plan, &swplot::signalSetInstallationHeight);
        QSignalSpy stop(&plan, &swplot::signalSetMaxStopTime);
        QSignalSpy hw(&plan, &swplot::signalSetHighwayMode);
        QSignalSpy sim(&plan, &swplot::signalSetSimulationMode);
        plan.slotSendElevationAngleToTracker(5.0f);
        plan.slotSendInstallationHeightToTracker(6.5f);
        plan.slotSendMaxStopTimeToTracker(400);
        plan.slotSendHighwayModeToTracker(1);
        plan.slotSendSimulationModeToTracker(1);
        // The elevation angle is the one value that changes on the way: its sign is turned. The
        // others arrive as given, and 400 needs the 16-bit type.
        QCOMPARE(elev.at(0).at(0).value<float32_it>(), -5.0f);
        QCOMPARE(height.at(0).at(0).value<float32_it>(), 6.5f);
        QCOMPARE(int(stop.at(0).at(0).value<uint16_it>()), 400);
        QCOMPARE(int(hw.at(0).at(0).value<uint8_it>()), 1);
        QCOMPARE(int(sim.at(0).at(0).value<uint8_it>()), 1);
    }

    // Both functions change their argument in place and turn the same way: at 90 degrees (10, 0)
    // goes to (0, -10) and (0, 10) to (10, 0). Note that rotatePolygon takes the angle first.
    void rotatePointMatchesFormula()
    {
        float p[2] = {10, 0};
        QCOMPARE(swplot::rotatePoint(p, 90), 1);
        QVERIFY(qAbs(p[0]) < 1e-5f);
        QVERIFY(qAbs(p[1] + 10) < 1e-5f);
        QPolygonF poly({QPointF(0, 10)});
        swplot::rotatePolygon(90, poly);
        QVERIFY(qAbs(poly[0].x() - 10) < 1e-5);
    }
};

QTEST_MAIN(tst_sitetransform)
#include "tst_sitetransform.moc"
