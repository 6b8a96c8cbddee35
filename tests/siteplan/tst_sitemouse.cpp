// Mouse editing of the site plan with synthetic events on the drawing
// surface, and the lineals and labels it edits.

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <cstring>

#include "sitetestutil.h"
#include "swplot.h"

using namespace sitetest;

namespace {

// sendEvent() delivers the event synchronously, so the plan has finished handling it when this
// returns and a test can check the plan's fields on its next line without running the event loop.
void send(swplot &plan, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent ev(type, pos, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(plan.drawingSurface(), &ev);
}

// The pressed button is passed twice, as the cause of the event and as part of the held buttons,
// because Qt counts a button as already down in its own press event.
void press(swplot &plan, QPointF pos, Qt::MouseButton b = Qt::LeftButton)
{
    send(plan, QEvent::MouseButtonPress, pos, b, b);
}

// Qt reports no causing button for a move. What makes it a drag is the held set, so a right drag
// needs Qt::RightButton passed here.
void moveTo(swplot &plan, QPointF pos, Qt::MouseButtons held = Qt::LeftButton)
{
    send(plan, QEvent::MouseMove, pos, Qt::NoButton, held);
}

// The held set is empty, as Qt no longer counts the released button as down in the release event.
void release(swplot &plan, QPointF pos, Qt::MouseButton b = Qt::LeftButton)
{
    send(plan, QEvent::MouseButtonRelease, pos, b, Qt::NoButton);
}

// Sends the double-click event alone, without the press and release that come before it with a
// real mouse. A test that wants a zone selected first has to send that click itself.
void doubleClick(swplot &plan, QPointF pos)
{
    send(plan, QEvent::MouseButtonDblClick, pos, Qt::LeftButton, Qt::LeftButton);
}

} // namespace

// The tests build a plan of their own with makePlan(), so no selection or geometry carries over
// from one to the next. They set the plan's fields directly, drive it through its slots and the
// helpers above, and then read the same fields, the signals or the drawn label layer. Zones,
// lineals and labels are thus checked in the plan's own data, not in a copy.
class tst_sitemouse : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs this once before the first test function, so isolate() has been called before any
    // plan exists.
    void initTestCase() { isolate(); }

    void editModeLabel_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::newRow("background") << 1 << "Edit Mode: Background";
        QTest::newRow("sensor") << 2 << "Edit Mode: Sensor Position";
        QTest::newRow("reference") << 3 << "Edit Mode: Reference Length";
        QTest::newRow("event zones") << 4 << "Edit Mode: Event Zones";
        QTest::newRow("ignore zones") << 5 << "Edit Mode: Ignore Zones";
        QTest::newRow("lineals") << 6 << "Edit Mode: Measure Distance";
        QTest::newRow("labels") << 7 << "Edit Mode: Text label";
        // A mode past the named ones still shows the label, but with an empty text: the test
        // expects it not hidden for this row too.
        QTest::newRow("beyond") << 9 << "";
    }

    void editModeLabel()
    {
        QFETCH(int, mode);
        QFETCH(QString, text);
        auto plan = makePlan(300, 300);
        // The label is looked up by its object name, so renaming it in the plan breaks this test.
        // findChild() gives null when nothing matches, and the check after it stops the test
        // before the pointer is used.
        QLabel *label = plan->findChild<QLabel *>(QStringLiteral("labelEditMode"));
        QVERIFY(label);
        // isHidden() tells whether the label itself was hidden. isVisible() would also depend on
        // whether its parents are on screen.
        QVERIFY(label->isHidden());
        plan->slotSetEditMode(1, edit_mode_t(mode));
        QVERIFY(!label->isHidden());
        QCOMPARE(label->text(), text);
        // The first argument of slotSetEditMode() is the sensor to edit, and it has to arrive in
        // selectedSensor along with the mode.
        QCOMPARE(int(plan->selectedSensor), 1);
        plan->slotSetEditMode(0, EDIT_MODE_NONE);
        QVERIFY(label->isHidden());
    }

    void panMovesAllGeometryBySameDelta_data()
    {
        QTest::addColumn<float>("zoom");
        QTest::newRow("zoom 1") << 1.0f;
        QTest::newRow("zoom 2") << 2.0f;
    }

    // With no edit mode set, a left drag pans the plan. The cursor's way is in screen pixels and
    // the geometry is in pixels at zoom 1, so the shift is divided by the zoom: the drag by (30,
    // -10) moves everything by (15, -5) at zoom 2.
    void panMovesAllGeometryBySameDelta()
    {
        QFETCH(float, zoom);
        auto plan = makePlan(400, 400, 100, 200);
        plan->zoom = zoom;
        // Sensor 1 gets a position, a zone and an eta point of its own, so that a pan which moved
        // just the first sensor would fail here.
        plan->nrOfSensors = 2;
        plan->sensors[1].present = 1;
        plan->sensors[1].positionX = 50;
        plan->sensors[1].positionY = 60;
        polygon(plan->sensors[1].eventZones[5], {{10, 10}, {20, 10}, {20, 20}});
        plan->sensors[1].eventZones[5].etaPointX = 15;
        plan->sensors[1].eventZones[5].etaPointY = 30;
        plan->sensors[0].ignoreZones[2].enable = 1;
        plan->sensors[0].ignoreZones[2].nrOfZonePoints = 1;
        plan->sensors[0].ignoreZones[2].zonePoints[0] = {7, 8};
        plan->referenceLine[0] = 1;
        plan->referenceLine[1] = 2;
        plan->referenceLine[2] = 3;
        plan->referenceLine[3] = 4;
        plan->slotAddLineal();
        plan->slotAddTextlabel(QString());
        // The start values are copied before the drag, because the pan changes the fields in
        // place. For the lineal, the label and the background the test compares against these
        // copies instead of assuming where they were created.
        const float bgX = plan->backgroundPosX;
        const sw_lineal_t l0 = plan->lineals[0];
        const sw_label_t t0 = plan->labels[0];
        const float handleX = plan->backgroundRotationHandle.x;

        // The press fixes the point the first move is measured from. Without it the delta would
        // depend on whatever position the plan had stored before.
        press(*plan, QPointF(100, 100));
        moveTo(*plan, QPointF(130, 90));
        const float dx = 30 / zoom, dy = -10 / zoom;
        QCOMPARE(plan->backgroundPosX, bgX + dx);
        QCOMPARE(plan->backgroundRotationHandle.x, handleX + dx);
        QCOMPARE(plan->sensors[0].positionX, 100 + dx);
        QCOMPARE(plan->sensors[1].positionY, 60 + dy);
        QCOMPARE(plan->sensors[1].eventZones[5].zonePoints[2].x, 20 + dx);
        QCOMPARE(plan->sensors[1].eventZones[5].etaPointY, 30 + dy);
        QCOMPARE(plan->sensors[0].ignoreZones[2].zonePoints[0].y, 8 + dy);
        QCOMPARE(plan->referenceLine[3], 4 + dy);
        QCOMPARE(plan->lineals[0].point1X, l0.point1X + dx);
        QCOMPARE(plan->labels[0].positionY, t0.positionY + dy);
        // The stored position follows the cursor in undivided screen pixels, so the next move
        // counts from (130, 90) and not from the press.
        QCOMPARE(plan->lastMousePos[0], 130.0f);

        // A right drag does nothing in mode 0.
        moveTo(*plan, QPointF(200, 200), Qt::RightButton);
        QCOMPARE(plan->sensors[0].positionX, 100 + dx);
    }

    // A drag that starts at x = 0 pans vertically alone. The cursor goes 20 pixels right and 30
    // down, yet positionX stays at 100 while positionY goes from 200 to 230.
    void pressOnTheEdgePansOneAxisOnly()
    {
        auto plan = makePlan(400, 400, 100, 200);
        press(*plan, QPointF(0, 100));
        moveTo(*plan, QPointF(20, 130));
        QCOMPARE(plan->sensors[0].positionX, 100.0f);
        QCOMPARE(plan->sensors[0].positionY, 230.0f);
    }

    void vertexDragEmitsSettings()
    {
        auto plan = makePlan(400, 400);
        plan->zoom = 2.0f;
        polygon(plan->sensors[0].eventZones[3], {{50, 50}, {100, 50}, {100, 100}, {50, 100}});
        plan->slotSetEditMode(0, EDIT_MODE_EVENT_ZONES);
        // The spy is created after the mode change, so its count starts with the press: one signal
        // for picking the vertex, a second one for dragging it.
        QSignalSpy settings(plan.get(), &swplot::signalSendEventZoneSettings);
        press(*plan, QPointF(201, 99));               // vertex 1 at (200, 100) on screen
        QCOMPARE(plan->selectedItem, 3);
        QCOMPARE(plan->selectedSubItem, 1);
        // vertexDrag is 0 while a single vertex is dragged and -1 when the press hit the body of
        // the zone, which then moves as a whole.
        QCOMPARE(plan->vertexDrag, 0);
        QCOMPARE(settings.count(), 1);
        // The vertex jumps to the cursor and does not keep the offset of the press: 240 / 2 = 120
        // and 60 / 2 = 30. Adding the cursor's way of 39 / 2 to the old 100 would give 119.5
        // instead.
        moveTo(*plan, QPointF(240, 60));
        QCOMPARE(plan->sensors[0].eventZones[3].zonePoints[1].x, 120.0f);
        QCOMPARE(plan->sensors[0].eventZones[3].zonePoints[1].y, 30.0f);
        QCOMPARE(settings.count(), 2);
        // The signal carries the zone by value and then its index. The second emission must
        // already hold the moved vertex, so the settings have to be sent after the edit.
        const sw_eventzones_t sent = settings.at(1).at(0).value<sw_eventzones_t>();
        QCOMPARE(sent.zonePoints[1].x, 120.0f);
        QCOMPARE(int(settings.at(1).at(1).value<uint8_it>()), 3);
        // The whole zone follows a drag of its body.
        release(*plan, QPointF(240, 60));
        QCOMPARE(plan->selectedItem, 3);              // stays selected in the zone modes
        // At zoom 2 this is the plan point (75, 85), inside the zone and away from its corners.
        // The move by (10, 20) on screen then shifts the points by (5, 10).
        press(*plan, QPointF(150, 170));
        QCOMPARE(plan->vertexDrag, -1);
        moveTo(*plan, QPointF(160, 190));
        QCOMPARE(plan->sensors[0].eventZones[3].zonePoints[0].x, 55.0f);
        QCOMPARE(plan->sensors[0].eventZones[3].zonePoints[2].y, 110.0f);
        // A left click on empty ground clears the selection.
        release(*plan, QPointF(160, 190));
        // The press lands at (195, 195) in the plan, outside the zone. A selectedItem of -1 stands
        // for no selection.
        press(*plan, QPointF(390, 390));
        QCOMPARE(plan->selectedItem, -1);
    }

    void ignoreZoneDragRaisesChangeFlag()
    {
        auto plan = makePlan(400, 400);
        // A reference into the plan, not a copy, so the checks further down see what the mouse did
        // to the zone.
        sw_ignorezones_t &z = plan->sensors[0].ignoreZones[1];
        z.enable = 1;
        z.nrOfZonePoints = 4;
        z.zonePoints[0] = {50, 50};
        z.zonePoints[1] = {100, 50};
        z.zonePoints[2] = {100, 100};
        z.zonePoints[3] = {50, 100};
        plan->slotSetEditMode(0, EDIT_MODE_IGNORE_ZONES);
        QSignalSpy flag(plan.get(), &swplot::signalIgnoreZoneChangeFlag);
        QSignalSpy settings(plan.get(), &swplot::signalSendIgnoreZoneSettings);
        // The point is inside the square and 20 pixels from its nearest edges, so the press takes
        // the body. The move by 5 then carries all corners along, and corner 3 goes from 50 to 55.
        press(*plan, QPointF(70, 70));
        moveTo(*plan, QPointF(75, 70));
        // Four change flags are expected for the press and the move together, while the settings
        // go out twice. The two signals are therefore not sent in step.
        QCOMPARE(flag.count(), 4);
        QCOMPARE(z.zonePoints[3].x, 55.0f);
        QCOMPARE(settings.count(), 2);    // the click on the body, then the drag
    }

    void doubleClickInsertsPoint()
    {
        auto plan = makePlan(400, 400);
        sw_eventzones_t &z = plan->sensors[0].eventZones[0];
        polygon(z, {{100, 100}, {200, 100}, {200, 200}, {100, 200}});
        plan->slotSetEditMode(0, EDIT_MODE_EVENT_ZONES);
        // This click selects the zone, and the selection outlasts the release. The spy is created
        // after it, so the settings signal of the click is not counted.
        press(*plan, QPointF(150, 150));
        release(*plan, QPointF(150, 150));
        QSignalSpy settings(plan.get(), &swplot::signalSendEventZoneSettings);
        // The click is 3 pixels off the edge at y = 100. The new vertex takes the clicked position
        // itself and is not moved onto the edge, hence y = 103. It goes in at index 1, and the old
        // point 1 at (200, 100) moves up to index 2.
        doubleClick(*plan, QPointF(150, 103));        // on the edge from point 0 to point 1
        QCOMPARE(z.nrOfZonePoints, 5);
        QCOMPARE(z.zonePoints[1].x, 150.0f);
        QCOMPARE(z.zonePoints[1].y, 103.0f);
        QCOMPARE(z.zonePoints[2].x, 200.0f);
        QCOMPARE(settings.count(), 1);
        // The closing edge runs from the last point back to point 0. Its new vertex goes in at
        // index 0, so the points that were there move up by one.
        doubleClick(*plan, QPointF(98, 150));         // the closing edge
        QCOMPARE(z.nrOfZonePoints, 6);
        QCOMPARE(z.zonePoints[0].x, 98.0f);
        QCOMPARE(z.zonePoints[1].x, 100.0f);
        // A full zone takes no more.
        z.nrOfZonePoints = 20;
        // The slots from 6 up to 19 get a valid corner, so that the zone really holds the twenty
        // points its count now claims.
        for (int k = 6; k < 20; ++k)
            z.zonePoints[k] = {100, 200};
        doubleClick(*plan, QPointF(150, 103));
        QCOMPARE(z.nrOfZonePoints, 20);
    }

    // The vertex is removed on the press itself, with no release needed, and the points after it
    // close up. Four points are the lower limit: a right press on a vertex still selects it then,
    // but takes nothing away.
    void rightClickRemovesVertex()
    {
        auto plan = makePlan(400, 400);
        sw_eventzones_t &z = plan->sensors[0].eventZones[0];
        polygon(z, {{100, 100}, {150, 80}, {200, 100}, {200, 200}, {100, 200}});
        plan->slotSetEditMode(0, EDIT_MODE_EVENT_ZONES);
        press(*plan, QPointF(150, 80), Qt::RightButton);
        QCOMPARE(z.nrOfZonePoints, 4);
        QCOMPARE(z.zonePoints[1].x, 200.0f);
        press(*plan, QPointF(200, 100), Qt::RightButton);   // four points stay
        QCOMPARE(z.nrOfZonePoints, 4);
        QCOMPARE(plan->selectedSubItem, 1);
    }

    // The dragged corner goes to the cursor, the opposite corner stays, and the two between follow
    // in one coordinate. With corner 2 pulled from (200, 200) to (210, 220), corner 1 takes the
    // new x and corner 3 the new y, so the zone stays a rectangle.
    void rightDragScalesFourPointZone()
    {
        auto plan = makePlan(400, 400);
        sw_eventzones_t &z = plan->sensors[0].eventZones[0];
        polygon(z, {{100, 100}, {200, 100}, {200, 200}, {100, 200}});
        plan->slotSetEditMode(0, EDIT_MODE_EVENT_ZONES);
        press(*plan, QPointF(200, 200), Qt::RightButton);   // picks corner 2
        QSignalSpy settings(plan.get(), &swplot::signalSendEventZoneSettings);
        moveTo(*plan, QPointF(210, 220), Qt::RightButton);
        QCOMPARE(z.zonePoints[2].x, 210.0f);
        QCOMPARE(z.zonePoints[2].y, 220.0f);
        QCOMPARE(z.zonePoints[3].y, 220.0f);
        QCOMPARE(z.zonePoints[3].x, 100.0f);
        QCOMPARE(z.zonePoints[1].x, 210.0f);
        QCOMPARE(z.zonePoints[1].y, 100.0f);
        QCOMPARE(z.zonePoints[0].x, 100.0f);
        QCOMPARE(settings.count(), 1);
    }

    // The copy goes into zone 1 with its points shifted: the first x is 120 where the original has
    // 100, which is 5 m at 0.25 m per pixel. The original stays selected.
    void middleClickCopiesZone()
    {
        auto plan = makePlan(400, 400);
        plan->meterPerPixel = 0.25f;
        sw_eventzones_t &z = plan->sensors[0].eventZones[0];
        polygon(z, {{100, 100}, {200, 100}, {200, 200}, {100, 200}});
        plan->slotSetEditMode(0, EDIT_MODE_EVENT_ZONES);
        QSignalSpy addNew(plan.get(), &swplot::signalAddNewEventZone);
        press(*plan, QPointF(150, 150), Qt::MiddleButton);
        QCOMPARE(addNew.count(), 1);
        QCOMPARE(int(plan->sensors[0].eventZones[1].enable), 1);
        QCOMPARE(plan->sensors[0].eventZones[1].zonePoints[0].x, 120.0f);
        QCOMPARE(plan->selectedItem, 0);
    }

    // An event-zone index left selected by a switch to the ignore-zone mode
    // lies past the ten ignore zones. The bytes where an "ignore zone 12"
    // would lie (inside the event zones) are seeded with a live zone, so an
    // edit that reached them would show as changed bytes.
    void zoneIndexOfOtherKindSelectsNothing()
    {
        auto plan = makePlan(400, 400);
        polygon(plan->sensors[0].eventZones[12], {{100, 100}, {200, 100}, {200, 200}, {100, 200}});
        sw_ignorezones_t fake;
        std::memset(&fake, 0, sizeof(fake));
        fake.enable = 1;
        fake.nrOfZonePoints = 4;
        const sw_point_t corners[4] = {{100, 100}, {200, 100}, {200, 200}, {100, 200}};
        std::memcpy(fake.zonePoints, corners, sizeof(corners));
        char *sensor = reinterpret_cast<char *>(&plan->sensors[0]);
        // The place is worked out in bytes, since indexing the array past its ten elements would
        // be undefined. The check after it makes sure that the whole seeded zone still lies inside
        // the sensor before anything is written.
        const size_t aliased = offsetof(sw_sensor_t, ignoreZones) + 12 * sizeof(sw_ignorezones_t);
        QVERIFY(aliased + sizeof(fake) <= sizeof(sw_sensor_t));
        std::memcpy(sensor + aliased, &fake, sizeof(fake));

        plan->slotSetEditMode(0, EDIT_MODE_EVENT_ZONES);
        press(*plan, QPointF(150, 150));
        QCOMPARE(plan->selectedItem, 12);
        plan->slotSetEditMode(0, EDIT_MODE_IGNORE_ZONES);
        // The switch of mode keeps the old selection. That is the state this test needs, so it is
        // checked before the edits begin.
        QCOMPARE(plan->selectedItem, 12);
        // QByteArray copies the bytes here, so the later comparison is with the state before the
        // edits and not with the live sensor.
        const QByteArray before(sensor, int(sizeof(sw_sensor_t)));
        // The moves follow without a new press, because a press would pick again and replace the
        // leftover index 12.
        moveTo(*plan, QPointF(160, 160));                    // drag the whole zone
        moveTo(*plan, QPointF(170, 170), Qt::RightButton);   // scale it
        doubleClick(*plan, QPointF(150, 100));               // insert a vertex
        QCOMPARE(QByteArray(sensor, int(sizeof(sw_sensor_t))), before);
        QCOMPARE(plan->sensors[0].eventZones[12].nrOfZonePoints, 4);
        QCOMPARE(plan->sensors[0].eventZones[12].zonePoints[0].x, 100.0f);
    }

    // The sensor's centre lies 3 pixels right of and below its position, so a cursor at (153, 253)
    // puts the position at (150, 250). While dragging, selectedItem is 1 for the body and 2 for
    // the azimuth handle. Here the release clears the selection, unlike in the zone modes.
    void sensorMoveAndRotate()
    {
        auto plan = makePlan(400, 400, 100, 200);
        plan->backgroundRotation = 12.0f;
        plan->slotSetEditMode(0, EDIT_MODE_SENSOR_POSITION);
        QSignalSpy azimuth(plan.get(), &swplot::signalUpdateRadarAzimuthAngle);
        press(*plan, QPointF(103, 203));              // the body
        QCOMPARE(plan->selectedItem, 1);
        moveTo(*plan, QPointF(153, 253));
        QCOMPARE(plan->sensors[0].positionX, 150.0f);
        QCOMPARE(plan->sensors[0].positionY, 250.0f);
        release(*plan, QPointF(153, 253));
        QCOMPARE(plan->selectedItem, -1);
        // Grab the azimuth handle and drag it straight above the sensor.
        const sw_point_t h = plan->sensors[0].rotationHandle;
        // The handle is read after the sensor was moved, because it travels with it. Its
        // coordinates are floats and are rounded to a whole pixel as a mouse would give.
        press(*plan, QPointF(qRound(h.x), qRound(h.y)));
        QCOMPARE(plan->selectedItem, 2);
        moveTo(*plan, QPointF(150, 100));
        QCOMPARE(azimuth.count(), 1);
        // Straight above the sensor counts as 0 degrees and the background's rotation is added: 0
        // + 12 = 12, and to the left 90 + 12 = 102. Straight below would give 192, which has to be
        // wrapped into the range.
        QCOMPARE(plan->sensors[0].azimuthAngle, 12.0f);
        moveTo(*plan, QPointF(100, 250));             // to the left: +90
        QCOMPARE(plan->sensors[0].azimuthAngle, 102.0f);
        moveTo(*plan, QPointF(150, 400));             // behind: kept within -180..180
        QVERIFY(plan->sensors[0].azimuthAngle <= 180.0f && plan->sensors[0].azimuthAngle >= -180.0f);
    }

    // referenceLine holds x and y of the first end, then of the second. A press with no line yet
    // creates one from (50, 50) to (150, 50). The later drag moves the end by the cursor's way of
    // 90 pixels to 240, so the line is 190 pixels long and stands for 10 m, which gives the scale.
    void referenceLineSetsScale()
    {
        auto plan = makePlan(400, 400);
        plan->referenceLength = 10.0f;
        plan->slotSetEditMode(0, EDIT_MODE_REFERENCE_LENGTH);
        press(*plan, QPointF(50, 50));                // creates a 100-pixel line
        QCOMPARE(plan->referenceLine[2], 150.0f);
        QCOMPARE(int(plan->showReference), 1);
        release(*plan, QPointF(50, 50));
        press(*plan, QPointF(153, 53));               // its second end
        QCOMPARE(plan->selectedItem, 1);
        moveTo(*plan, QPointF(243, 53));
        QCOMPARE(plan->referenceLine[2], 240.0f);
        QCOMPARE(plan->meterPerPixel, 10.0f / 190.0f);
    }

    void backgroundRotationFollowsTheHandle()
    {
        auto plan = makePlan(400, 400);
        // The pixmap's size and place have to be set before the mode is entered, as the handle is
        // placed from them: 100 pixels wide at x = 100 puts the centre and the handle at x = 150.
        QPixmap bg(100, 100);
        bg.fill(Qt::blue);
        *plan->backgroundSource = bg;
        plan->backgroundPosX = 100;
        plan->backgroundPosY = 100;
        plan->slotSetEditMode(0, EDIT_MODE_BACKGROUND);   // places the handle above the centre
        QCOMPARE(plan->backgroundRotationHandle.x, 150.0f);
        QSignalSpy rotation(plan.get(), &swplot::signalUpdateBackgroundRotationValue);
        press(*plan, QPointF(150, 90));
        QCOMPARE(plan->selectedItem, 1);
        moveTo(*plan, QPointF(90, 150));              // left of the centre
        QCOMPARE(rotation.count(), 1);
        // Left of the centre is +90, the same turning sense as for the sensor azimuth. The angle
        // is compared with a tolerance because it is a computed float.
        QVERIFY(qAbs(plan->backgroundRotation - 90.0f) < 1e-3f);
    }

    void lineals_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<QString>("text");
        QTest::newRow("metres") << 0 << "25.00 m";
        QTest::newRow("feet") << 2 << "82.02 feet";
    }

    void lineals()
    {
        QFETCH(int, unit);
        QFETCH(QString, text);
        auto plan = makePlan(600, 600);
        plan->meterPerPixel = 0.25f;
        plan->distanceUnit = unit;
        plan->slotAddLineal();
        QCOMPARE(plan->countLineals(), 1);
        // The new lineal is 100 pixels long, which makes 25 m at 0.25 m per pixel. In feet that is
        // 25 * 3.2808 = 82.02.
        QCOMPARE(plan->lineals[0].lengthMetres, 25.0f);
        QCOMPARE(plan->linealLengthText(0), text);
        plan->referenceLength = 10.0f;
        QCOMPARE(plan->referenceLengthText(), unit == 2 ? QStringLiteral("32.81 feet") : QStringLiteral("10 m"));
        // Drag its second end in the lineal mode: the length follows.
        plan->slotSetEditMode(0, EDIT_MODE_MEASURE_DISTANCE);
        press(*plan, QPointF(401, 300));
        // In this mode selectedItem is the grabbed end and selectedSubItem the lineal, the other
        // way round from the zones, where the item is the zone and the sub-item its vertex.
        QCOMPARE(plan->selectedItem, 1);
        QCOMPARE(plan->selectedSubItem, 0);
        // The end goes from (400, 300) to (300, 400), again 100 pixels from the first end at (300,
        // 300). The length must therefore stay at 25 m, and the check of point1Y shows that the
        // end did move.
        moveTo(*plan, QPointF(300, 400));
        QCOMPARE(plan->lineals[0].lengthMetres, 25.0f);
        QCOMPARE(plan->lineals[0].point1Y, 400.0f);
        // The big cyan circle marks the dragged end.
        QVERIFY(hasColourNear(image(plan->labelLayer), 300, 390, QColor(0, 255, 255), 1, 3));
        // Coinciding ends measure nothing; ends a hair apart one pixel.
        plan->lineals[0].point1X = plan->lineals[0].point0X;
        plan->lineals[0].point1Y = plan->lineals[0].point0Y;
        // Writing the end points directly does not update the length. It is worked out anew while
        // the label layer is drawn.
        plan->drawLabelLayer(-1);
        QCOMPARE(plan->lineals[0].lengthMetres, 0.0f);
        plan->lineals[0].point1X = plan->lineals[0].point0X + 0.0005f;
        plan->drawLabelLayer(-1);
        // Any distance above zero but below a pixel counts as a full pixel here: 0.0005 pixels
        // give 1 * 0.25 = 0.25 m.
        QCOMPARE(plan->lineals[0].lengthMetres, 0.25f);
        plan->slotRemoveLineal(0);
        QCOMPARE(plan->countLineals(), 0);
        QCOMPARE(plan->lineals[0].point0X, 0.0f);
    }

    void linealCirclesOnlyInTheirMode()
    {
        auto plan = makePlan(600, 600);
        plan->slotAddLineal();
        // The layer image is fetched anew on each call, because changing the mode redraws the
        // layer between the two checks.
        auto white = [&](int x, int y) { return hasColourNear(image(plan->labelLayer), x, y, Qt::white, 0, 3); };
        plan->drawLabelLayer(-1);
        QVERIFY(!white(300, 295));                    // 5 px above the first end
        plan->slotSetEditMode(0, EDIT_MODE_MEASURE_DISTANCE);
        QVERIFY(white(300, 295));
    }

    // A new label reads like the plan's own texts at the zoom it is made at
    // (its size is kept for zoom 1).
    void newLabelIsReadable_data()
    {
        // The size is 12 divided by the zoom, kept within limits: 12 / 0.4 = 30, zoom 2 would give
        // 6 but stays at 12, and zoom 0.05 would give 240 but stops at 120.
        QTest::addColumn<float>("zoom");
        QTest::addColumn<int>("fontSize");
        QTest::newRow("zoom 1") << 1.0f << 12;
        QTest::newRow("zoom 0.4") << 0.4f << 30;
        QTest::newRow("zoom 2") << 2.0f << 12;
        QTest::newRow("zoom 0.05") << 0.05f << 120;
    }
    void newLabelIsReadable()
    {
        QFETCH(float, zoom);
        QFETCH(int, fontSize);
        auto plan = makePlan(600, 600);
        plan->zoom = zoom;
        plan->slotAddTextlabel(QString());
        QCOMPARE(int(plan->labels[0].fontSize), fontSize);
    }

    void labelsAddDragAndRotate()
    {
        auto plan = makePlan(600, 600);
        QSignalSpy settings(plan.get(), &swplot::signalSendTextlabelSettings);
        plan->slotAddTextlabel(QStringLiteral("ignored"));
        QCOMPARE(settings.count(), 1);
        const sw_label_t l = settings.at(0).at(0).value<sw_label_t>();
        // The text is taken by its stored length, so the check does not rely on a terminating
        // zero. The string passed to the slot is not used: the label starts as TEXTLABEL.
        QCOMPARE(QByteArray(l.text, l.textLength), QByteArray("TEXTLABEL"));
        QCOMPARE(int(l.fontSize), 12);
        QCOMPARE(l.positionX, 150.0f);
        plan->slotSetEditMode(0, EDIT_MODE_TEXT_LABEL);
        press(*plan, QPointF(151, 151));
        QCOMPARE(plan->selectedItem, 0);
        // The anchor jumps to the cursor, so it ends at 200 and not at 199, although the press was
        // one pixel beside it.
        moveTo(*plan, QPointF(200, 250));
        QCOMPARE(plan->labels[0].positionX, 200.0f);
        QCOMPARE(settings.count(), 2);
        // A label turned by 90 degrees is drawn with its rotated box at the
        // anchor, not turned about it: nothing above or left of the anchor.
        plan->slotSetEditMode(0, EDIT_MODE_NONE);
        plan->labels[0].rotationAngle = 90;
        plan->labels[0].fontSize = 30;
        plan->drawLabelLayer(-1);
        const QImage img = image(plan->labelLayer);
        int inside = 0, outside = 0;
        for (int y = 150; y < 450; ++y)
            for (int x = 100; x < 400; ++x) {
                if (qAlpha(img.pixel(x, y)) == 0)
                    continue;
                // The anchor is at (200, 250). Any drawn pixel left of it, above it or 40 or more
                // pixels to its right counts as outside, within a scanned area that leaves room on
                // every side.
                if (x >= 200 && y >= 250 && x < 240)
                    ++inside;
                else
                    ++outside;
            }
        // Without this lower bound an empty layer would pass, since it has no pixels outside
        // either.
        QVERIFY(inside > 50);
        QCOMPARE(outside, 0);
        // A full set overwrites label 99.
        for (int i = 0; i < 100; ++i)
            plan->labels[i].enable = 1;
        plan->slotAddTextlabel(QString());
        // The second argument of the signal is the label's index. With no free entry left the new
        // label takes the last one, 99.
        QCOMPARE(int(settings.last().at(1).value<uint8_it>()), 99);
        plan->slotRemoveTextLabel(99);
        QCOMPARE(int(plan->labels[99].enable), 0);
    }
};

// QTEST_MAIN supplies main() with the application object that widgets and pixmaps need. The moc
// file is included below because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(tst_sitemouse)
#include "tst_sitemouse.moc"
