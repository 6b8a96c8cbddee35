// Zone editing slots (the records they leave and the signals they send) and
// the two zone layers.

#include <QSignalSpy>
#include <QTest>
#include <cstring>

#include "prompts.h"
#include "sitetestutil.h"
#include "swplot.h"

using namespace sitetest;

namespace {

// The name field need not end in a zero byte, so the text is built from the stored length; reading
// it as a C string could run on past the field.
QByteArray nameOf(const sw_eventzones_t &z) { return QByteArray(z.zoneName, z.zoneNameLength); }
QByteArray nameOf(const sw_ignorezones_t &z) { return QByteArray(z.zoneName, z.zoneNameLength); }

} // namespace

// The tests write zone records directly into a plan, call a slot or draw a layer, then check the
// record, the signals counted by spies, or pixels of the drawn image. Spies count only from their
// creation, so where they are set up matters.
class tst_sitezones : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { isolate(); }

    // Slots 0, 1 and 3 are taken, so the new zone must fill the gap at index 2 rather than go
    // after the last one. Names count from one, hence "EventZone 3".
    void addEventZoneTakesFirstFreeSlot()
    {
        auto plan = makePlan(400, 400);
        plan->zoom = 0.5f;
        for (int i : {0, 1, 3})
            plan->sensors[1].eventZones[i].enable = 1;
        QSignalSpy settings(plan.get(), &swplot::signalSendEventZoneSettings);
        QSignalSpy addNew(plan.get(), &swplot::signalAddNewEventZone);
        // The text NEWZONE asks for a numbered name; other text is stored as the zone's name.
        plan->slotAddEventZone(1, QStringLiteral("NEWZONE"));
        const sw_eventzones_t &z = plan->sensors[1].eventZones[2];
        QCOMPARE(int(z.enable), 1);
        QCOMPARE(nameOf(z), QByteArray("EventZone 3"));
        QCOMPARE(z.nrOfZonePoints, 4);
        // Points are stored in plan pixels, so widget distances are divided by the zoom: 150 / 0.5
        // = 300, and 250 / 0.5 = 500 for the lower edge.
        QCOMPARE(z.zonePoints[0].x, 300.0f);       // 150 widget pixels at zoom 0.5
        QCOMPARE(z.zonePoints[2].y, 500.0f);
        QCOMPARE(z.zoneType, 0);
        QCOMPARE(settings.count(), 1);
        // The signal carries the record first and then its index, which counts from zero, unlike
        // the name.
        QCOMPARE(int(settings.at(0).at(1).value<uint8_it>()), 2);
        QCOMPARE(nameOf(settings.at(0).at(0).value<sw_eventzones_t>()), QByteArray("EventZone 3"));
        // Adding a zone by slot reports its settings only; this second signal is the one
        // copyEventZone sends as well.
        QCOMPARE(addNew.count(), 0);
    }

    // With all 64 slots taken, adding does not fail but reuses index 63. Name, type and outline
    // are replaced, the nine points becoming four, while the conditions already there survive.
    void fullSensorOverwritesLastZoneKeepingConditions()
    {
        swplot plan(nullptr, 6100, 1);      // this look creates presence zones
        for (auto &z : plan.sensors[0].eventZones)
            z.enable = 1;
        plan.sensors[0].eventZones[63].conditions[4].enable = 1;
        plan.sensors[0].eventZones[63].conditions[4].velocityMax = 77;
        plan.sensors[0].eventZones[63].nrOfZonePoints = 9;
        plan.slotAddEventZone(0, QStringLiteral("NEWZONE"));
        const sw_eventzones_t &z = plan.sensors[0].eventZones[63];
        QCOMPARE(nameOf(z), QByteArray("EventZone 64"));
        QCOMPARE(z.nrOfZonePoints, 4);
        QCOMPARE(z.zoneType, 1);
        QCOMPARE(z.conditions[4].velocityMax, 77.0f);
    }

    void namesAreCutAtTheirField()
    {
        swplot plan(nullptr, 6100, 0);
        // A marker behind the name being written: a copy that ran on into the following record
        // could change this 9.
        plan.sensors[0].eventZones[1].conditions[0].enable = 9;   // the next record
        plan.slotAddEventZone(0, QStringLiteral("A name much longer than twenty bytes"));
        QCOMPARE(nameOf(plan.sensors[0].eventZones[0]), QByteArray("A name much longer t"));
        QCOMPARE(int(plan.sensors[0].eventZones[0].zoneNameLength), 20);
        QCOMPARE(int(plan.sensors[0].eventZones[1].conditions[0].enable), 9);
        // The two UTF-8 bytes c3 9f are one character and are stored as the single byte df, as in
        // Latin-1. The literal is split before the "e" because a hex escape would otherwise take
        // it in as another digit.
        plan.slotAddIgnoreZone(0, QString::fromUtf8("Stra\xc3\x9f" "e"));
        QCOMPARE(nameOf(plan.sensors[0].ignoreZones[0]), QByteArray("Stra\xdf" "e"));
        plan.slotAddIgnoreZone(0, QStringLiteral("NEWZONE"));
        // The first ignore zone already holds slot 0, so this one gets index 1 and the number 2.
        QCOMPARE(nameOf(plan.sensors[0].ignoreZones[1]), QByteArray("IgnoreZone 2"));
    }

    void removeZeroesTheRecordSilently()
    {
        swplot plan(nullptr, 6100, 0);
        plan.slotAddEventZone(0, QStringLiteral("NEWZONE"));
        plan.sensors[0].eventZones[0].conditions[3].enable = 1;
        // Created after the zone was added, so the signal from adding it is not counted.
        QSignalSpy settings(&plan, &swplot::signalSendEventZoneSettings);
        plan.slotRemoveEventZone(0, 0);
        sw_eventzones_t zero;
        std::memset(&zero, 0, sizeof(zero));
        // Compares every byte, padding included, so the record has to be cleared as a whole and
        // not field by field. That is also why the reference record is filled with memset.
        QCOMPARE(std::memcmp(&zero, &plan.sensors[0].eventZones[0], sizeof(zero)), 0);
        QCOMPARE(settings.count(), 0);
        // Indices outside the arrays are refused.
        plan.slotRemoveEventZone(2, 0);
        // 64 is one past the last event zone, as 10 is for ignore zones in the next call.
        plan.slotRemoveEventZone(0, 64);
        plan.slotRemoveIgnoreZone(0, 10);
        plan.slotAddEventZone(7, QStringLiteral("NEWZONE"));
        QCOMPARE(settings.count(), 0);
    }

    void removeVertexKeepsTheOthersInOrder()
    {
        swplot plan(nullptr, 6100, 0);
        sw_eventzones_t &z = plan.sensors[0].eventZones[4];
        polygon(z, {{0, 0}, {10, 0}, {20, 5}, {10, 10}, {0, 10}});
        QSignalSpy settings(&plan, &swplot::signalSendEventZoneSettings);
        // The arguments are sensor, zone, vertex. Taking out vertex 2, (20, 5), moves the later
        // points down one place, so index 2 now holds (10, 10) and index 3 holds (0, 10).
        plan.removeEventZoneVertex(0, 4, 2);
        QCOMPARE(z.nrOfZonePoints, 4);
        QCOMPARE(z.zonePoints[2].x, 10.0f);
        QCOMPARE(z.zonePoints[2].y, 10.0f);
        QCOMPARE(z.zonePoints[3].x, 0.0f);
        QCOMPARE(z.zonePoints[4].x, 0.0f);
        QCOMPARE(settings.count(), 1);
        // Four points are the minimum.
        plan.removeEventZoneVertex(0, 4, 0);
        QCOMPARE(z.nrOfZonePoints, 4);
        // The refused call must stay silent too, so the count is still the one from the first
        // removal.
        QCOMPARE(settings.count(), 1);
    }

    void removeSubPoint()
    {
        swplot plan(nullptr, 6100, 0);
        sw_eventzones_t &z = plan.sensors[0].eventZones[0];
        polygon(z, {{1, 1}, {2, 2}, {3, 3}});
        QSignalSpy settings(&plan, &swplot::signalSendEventZoneSettings);
        // The order here is sensor, point, zone, unlike removeEventZoneVertex. Nor does the
        // minimum of four apply: a triangle goes down to two points, and the freed last place is
        // zeroed.
        plan.slotRemoveEventZoneSubPoint(0, 0, 0);
        QCOMPARE(z.nrOfZonePoints, 2);
        QCOMPARE(z.zonePoints[0].x, 2.0f);
        QCOMPARE(z.zonePoints[1].x, 3.0f);
        QCOMPARE(z.zonePoints[2].x, 0.0f);
        QCOMPARE(settings.count(), 1);
        // A zone without points keeps its count at zero.
        sw_ignorezones_t &iz = plan.sensors[0].ignoreZones[3];
        iz.enable = 1;
        QSignalSpy ign(&plan, &swplot::signalSendIgnoreZoneSettings);
        // Zone 3 is the last argument. With no points to remove, the count must not drop below
        // zero and no signal is sent.
        plan.slotRemoveIgnoreZoneSubPoint(0, 0, 3);
        QCOMPARE(iz.nrOfZonePoints, 0);
        QCOMPARE(ign.count(), 0);
        plan.slotRemoveEventZoneSubPoint(0, 20, 0);   // beyond the point array
        QCOMPARE(z.nrOfZonePoints, 2);
    }

    // Five metres at 0.25 metres per pixel are 20 pixels, added to both x and y: 100 becomes 120
    // and 180 becomes 200. The copy takes the outline, type, phase, output and delay, but not the
    // ETA switch or the conditions, and gets a numbered name of its own.
    void copyLiesFiveMetresAway()
    {
        swplot plan(nullptr, 6100, 0);      // 0.25 m per pixel: 20 pixels
        sw_eventzones_t &src = plan.sensors[0].eventZones[0];
        polygon(src, {{100, 100}, {200, 100}, {150, 180}});
        src.zoneType = 3;
        src.phaseNumber = 2;
        src.outputNumber = 6;
        src.eventMessageDelay = 4;
        src.etaEnable = 1;
        src.conditions[0].enable = 1;
        std::memcpy(src.zoneName, "Lane", 4);
        src.zoneNameLength = 4;
        QSignalSpy settings(&plan, &swplot::signalSendEventZoneSettings);
        QSignalSpy addNew(&plan, &swplot::signalAddNewEventZone);
        plan.copyEventZone(0, 0);
        const sw_eventzones_t &dst = plan.sensors[0].eventZones[1];
        QCOMPARE(dst.nrOfZonePoints, 3);
        QCOMPARE(dst.zonePoints[0].x, 120.0f);
        QCOMPARE(dst.zonePoints[2].y, 200.0f);
        QCOMPARE(dst.zoneType, 3);
        QCOMPARE(int(dst.phaseNumber), 2);
        QCOMPARE(int(dst.outputNumber), 6);
        QCOMPARE(int(dst.eventMessageDelay), 4);
        QCOMPARE(int(dst.etaEnable), 0);
        QCOMPARE(int(dst.conditions[0].enable), 0);
        QCOMPARE(nameOf(dst), QByteArray("EventZone 2"));
        // A copy sends both signals once: the settings, and the new zone with its name and
        // zero-based index.
        QCOMPARE(settings.count(), 1);
        QCOMPARE(addNew.count(), 1);
        QCOMPARE(addNew.at(0).at(0).toBool(), true);
        QCOMPARE(addNew.at(0).at(1).toString(), QStringLiteral("EventZone 2"));
        QCOMPARE(int(addNew.at(0).at(2).value<uint8_it>()), 1);

        sw_ignorezones_t &isrc = plan.sensors[0].ignoreZones[0];
        isrc.enable = 1;
        isrc.nrOfZonePoints = 1;
        isrc.zonePoints[0] = {10, 10};
        isrc.ignoreEverything = 1;
        QSignalSpy addIgnore(&plan, &swplot::signalAddNewIgnoreZone);
        plan.copyIgnoreZone(0, 0);
        QCOMPARE(plan.sensors[0].ignoreZones[1].zonePoints[0].x, 30.0f);
        // The shape moves by the same 20 pixels, 10 to 30, but the ignoreEverything switch is not
        // carried over.
        QCOMPARE(int(plan.sensors[0].ignoreZones[1].ignoreEverything), 0);
        QCOMPARE(addIgnore.at(0).at(1).toString(), QStringLiteral("IgnoreZone 2"));
    }

    // At a scale a project may hold (1e-39 m a pixel) the copy's 5 m are
    // more pixels than a position holds: no copy is made, and the box says
    // why, rather than a zone at "inf" that a saved project could not open.
    void copyBeyondPositionsIsRefused()
    {
        swplot plan(nullptr, 6100, 0);
        // 5 / 1e-39 is 5e39 pixels, above the float limit of about 3.4e38, so the shifted points
        // would be infinite.
        plan.meterPerPixel = 1e-39f;
        polygon(plan.sensors[0].eventZones[0], {{100, 100}, {200, 100}, {150, 180}});
        plan.sensors[0].ignoreZones[0].enable = 1;
        plan.sensors[0].ignoreZones[0].nrOfZonePoints = 1;
        plan.sensors[0].ignoreZones[0].zonePoints[0] = {10, 10};
        ScriptedPrompts prompts;
        Prompts::install(&prompts);
        QSignalSpy addNew(&plan, &swplot::signalAddNewEventZone);
        QSignalSpy addIgnore(&plan, &swplot::signalAddNewIgnoreZone);
        plan.copyEventZone(0, 0);
        plan.copyIgnoreZone(0, 0);
        // Taken out before the first check: a failing QCOMPARE leaves the function at once, and
        // the installed pointer would then outlive the local prompts object.
        Prompts::install(nullptr);
        QCOMPARE(addNew.count() + addIgnore.count(), 0);
        QCOMPARE(int(plan.sensors[0].eventZones[1].enable), 0);
        QCOMPARE(int(plan.sensors[0].ignoreZones[1].enable), 0);
        // One box for each refused copy, the event zone's and the ignore zone's.
        QCOMPARE(prompts.records.size(), 2);
        QCOMPARE(prompts.lastText(), QStringLiteral("The zone was not copied: at 1e-39 metres per pixel its copy 5 m "
                                                    "away would lie beyond the positions a site can hold."));
    }

    void eventZoneColours_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QColor>("fill");
        QTest::newRow("motion") << 0 << QColor(81, 217, 104);
        QTest::newRow("presence") << 1 << QColor(100, 177, 255);
        QTest::newRow("sidewalk") << 2 << QColor(63, 72, 204);
        QTest::newRow("loop") << 3 << QColor(255, 150, 0);
        // A type without a colour of its own is drawn like type 0.
        QTest::newRow("unknown type") << 9 << QColor(81, 217, 104);
    }

    // Type sets the colour and occupancy only the opacity: alpha is about 77 of 255 (30 percent)
    // when free and above 195 when occupied. The layer is an image made by the draw call, so it
    // has to be drawn again after the record changes.
    void eventZoneColours()
    {
        QFETCH(int, type);
        QFETCH(QColor, fill);
        auto plan = makePlan(400, 400);
        sw_eventzones_t &z = plan->sensors[0].eventZones[0];
        polygon(z, {{100, 100}, {200, 100}, {200, 200}, {100, 200}});
        z.zoneType = type;
        plan->drawEventZoneLayer();
        QColor c = image(plan->eventZoneLayer).pixelColor(150, 170);
        QVERIFY2(near(c, fill, 3) && qAbs(c.alpha() - 77) <= 2, qPrintable(c.name()));
        z.occupied = 1;
        plan->drawEventZoneLayer();
        c = image(plan->eventZoneLayer).pixelColor(150, 170);
        QVERIFY2(near(c, fill, 3) && c.alpha() > 195, qPrintable(c.name()));
    }

    void otherSensorGreyInEventMode()
    {
        auto plan = makePlan(400, 400);
        plan->nrOfSensors = 2;
        plan->sensors[1].present = 1;
        polygon(plan->sensors[0].eventZones[0], {{20, 200}, {120, 200}, {120, 300}, {20, 300}});
        polygon(plan->sensors[1].eventZones[0], {{200, 200}, {300, 200}, {300, 300}, {200, 300}});
        // Type 3 would be orange, so the grey found below shows that edit mode overrides the type
        // colour for zones of a sensor that is not selected.
        plan->sensors[1].eventZones[0].zoneType = 3;
        plan->editMode = EDIT_MODE_EVENT_ZONES;
        plan->selectedSensor = 0;
        plan->selectedItem = 0;
        plan->drawEventZoneLayer();
        QImage img = image(plan->eventZoneLayer);
        QVERIFY(near(img.pixelColor(250, 270), QColor(65, 65, 65), 3));
        QVERIFY(near(img.pixelColor(70, 270), QColor(128, 255, 182), 3));   // selected
        QVERIFY(hasColourNear(img, 20, 200, QColor(0, 255, 0), 1, 3));      // its handle
        // Outside the edit mode the other sensor keeps its type colour.
        plan->editMode = EDIT_MODE_NONE;
        plan->drawEventZoneLayer();
        img = image(plan->eventZoneLayer);
        QVERIFY(near(img.pixelColor(250, 270), QColor(255, 150, 0), 3));
        // selectedItem is still 0 here, so it is the edit mode, not the selection alone, that
        // brings out the handles.
        QVERIFY(!hasColourNear(img, 20, 200, QColor(0, 255, 0), 1, 3));
        // A sensor that is not present shows no zones.
        plan->sensors[1].present = 0;
        plan->drawEventZoneLayer();
        // Full transparency also shows that a redraw clears what the previous one painted.
        QCOMPARE(qAlpha(image(plan->eventZoneLayer).pixel(250, 270)), 0);
    }

    void ignoreZoneHatch()
    {
        auto plan = makePlan(400, 400);
        sw_ignorezones_t &z = plan->sensors[0].ignoreZones[0];
        z.enable = 1;
        z.nrOfZonePoints = 4;
        z.zonePoints[0] = {100, 100};
        z.zonePoints[1] = {200, 100};
        z.zonePoints[2] = {200, 200};
        z.zonePoints[3] = {100, 200};
        // Red must exceed green by more than 60, so white, grey and green pixels do not count.
        auto reddish = [](QColor c) { return c.alpha() > 0 && c.red() > c.green() + 60; };
        // Looks at the 60 by 60 pixels in the middle of the zone, 20 away from its edges, so the
        // outline cannot add to the count. The layer is fetched on each call, so a draw must come
        // first.
        auto count = [&](std::function<bool(QColor)> pred) {
            const QImage img = image(plan->ignoreZoneLayer);
            int n = 0;
            for (int y = 120; y < 180; ++y)
                for (int x = 120; x < 180; ++x)
                    n += pred(img.pixelColor(x, y)) ? 1 : 0;
            return n;
        };
        plan->drawIgnoreZoneLayer();
        QCOMPARE(count(reddish), 0);
        const QColor fill = image(plan->ignoreZoneLayer).pixelColor(150, 151);
        // The two halves together accept an alpha from 75 upwards, so a denser pixel at this spot
        // passes as well.
        QVERIFY(qAbs(fill.alpha() - 77) <= 2 || fill.alpha() > 77);
        z.ignoreEverything = 1;
        plan->drawIgnoreZoneLayer();
        // More than 200 of the 3600 pixels looked at must be red, enough for hatch lines without
        // asking for a solid fill.
        QVERIFY(count(reddish) > 200);
        // Selected in its edit mode: white hatching over the light green fill.
        plan->editMode = EDIT_MODE_IGNORE_ZONES;
        plan->selectedItem = 0;
        plan->drawIgnoreZoneLayer();
        // ignoreEverything is still set, yet no red may remain: white has equal red and green, and
        // the light green has less red than green.
        QCOMPARE(count(reddish), 0);
    }
};

// Supplies main() and runs the private slots as tests. The moc file is included below because the
// Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(tst_sitezones)
#include "tst_sitezones.moc"
