// The object and track layer, its hand-over to the object table, and the
// lane adjustment.

#include <QApplication>
#include <QFontMetrics>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <cstring>

#include "sitetestutil.h"
#include "swplot.h"

using namespace sitetest;

namespace {

bool translucent(const QImage &img, int x, int y, QColor c, int minAlpha, int maxAlpha, int tol = 4)
{
    if (!img.valid(x, y))
        return false;
    const QColor p = img.pixelColor(x, y);
    return p.alpha() >= minAlpha && p.alpha() <= maxAlpha && near(p, c, tol);
}

int countPixels(const QImage &img, QRect box, std::function<bool(QColor)> pred)
{
    int n = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (img.valid(x, y) && pred(img.pixelColor(x, y)))
                ++n;
    return n;
}

int listCount(const VMR6400_ObjectList_t &l) { return swFrameCount(&l); }

void square(sw_eventzones_t &z, float x0, float y0, float x1, float y1, int type)
{
    z.enable = 1;
    z.zoneType = type;
    z.nrOfZonePoints = 4;
    z.zonePoints[0] = {x0, y0};
    z.zonePoints[1] = {x1, y0};
    z.zonePoints[2] = {x1, y1};
    z.zonePoints[3] = {x0, y1};
}

} // namespace

class tst_siteobjects : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { isolate(); }

    void objectsInClassColoursWithLegend()
    {
        auto plan = makePlan(600, 600, 297, 397);   // centre (300, 400)
        plan->meterPerPixel = 0.1f;
        VMR6400_ObjectList_t list = emptyObjects();
        const int classes[5] = {12, 30, 60, 70, 40};
        const QColor colours[5] = {QColor("lime"), QColor("red"), QColor("cyan"), QColor("blue"), QColor("red")};
        for (int i = 0; i < 5; ++i)
            setObject(list, i, object(100 + i, classes[i], -10.0f + 5.0f * i, 10.0f, 0, 1, 5, 3));
        plan->slotObjectList({list, emptyObjects()});
        const QImage img = image(plan->objectLayer);
        for (int i = 0; i < 5; ++i) {
            // Outline from 12 m to 7.5 m ahead, 2 m wide: the middle of the
            // body, clear of the front marker and the text.
            const int x = 300 + int((-10.0f + 5.0f * i) / 0.1f);
            QVERIFY2(translucent(img, x, 310, colours[i], 90, 110),
                     qPrintable(QString("%1: %2 a%3").arg(i).arg(img.pixelColor(x, 310).name())
                                    .arg(img.pixelColor(x, 310).alpha())));
            QCOMPARE(qAlpha(img.pixel(x, 340)), 0);   // behind the back edge
            QCOMPARE(qAlpha(img.pixel(x + 15, 310)), 0);   // beside the 2 m body
        }
        // The legend box and its first square, over the objects' top-left
        // corner, as the plan shows them.
        QCOMPARE(plan->objectLegendRect().topLeft(), QPoint(0, 0));
        const QImage frame = plan->composedFrame();
        QVERIFY(hasColourNear(frame, 120, 50, QColor(160, 160, 160), 0, 2));
        QVERIFY(near(frame.pixelColor(20, 20), QColor(97, 197, 97), 6));
        // With the class hidden every object is red.
        plan->slotHideClass(true);
        QVERIFY(translucent(image(plan->objectLayer), 200, 310, QColor(255, 0, 0), 90, 110));
    }

    // The legend box is 130 pixels wide, and wider where the face "times"
    // finds here needs more room for "PEDESTRIAN/BIKE" (bold, 10 pixels).
    void legendBoxHoldsItsLongestText()
    {
        auto plan = makePlan(600, 600, 297, 397);
        plan->slotObjectList({emptyObjects(), emptyObjects()});
        const QImage img = plan->objectLegend();
        QFont font(QStringLiteral("times"));
        font.setWeight(75);
        font.setPixelSize(10);
        const int text = 30 + QFontMetrics(font).horizontalAdvance(QStringLiteral("PEDESTRIAN/BIKE"));
        int border = -1;  // the box's right edge, on the row between two squares
        for (int x = 130; x < img.width() && border < 0; ++x)
            if (near(img.pixelColor(x, 50), QColor(Qt::black), 40) && qAlpha(img.pixel(x, 50)) == 255)
                border = x;
        QVERIFY(border >= 134);
        QVERIFY2(border > text, qPrintable(QString("edge %1, text to %2").arg(border).arg(text)));
        QVERIFY(hasColourNear(img, border - 2, 50, QColor(160, 160, 160), 0, 2));
        QCOMPARE(qAlpha(img.pixel(border + 2, 50)), 0);
        // Opaque wherever it is not clear: it hides what lies under it alike
        // whatever it is blended over.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                QVERIFY2(qAlpha(img.pixel(x, y)) == 0 || qAlpha(img.pixel(x, y)) == 255,
                         qPrintable(QString("alpha %1 at %2,%3").arg(qAlpha(img.pixel(x, y))).arg(x).arg(y)));
    }

    void directionTurnsTheOutline()
    {
        auto plan = makePlan(600, 600, 297, 397);
        plan->meterPerPixel = 0.1f;
        VMR6400_ObjectList_t list = emptyObjects();
        setObject(list, 0, object(1, 30, 0, 10, 1, 0, 5, 3));   // travelling right
        plan->slotObjectList({list, emptyObjects()});
        const QImage img = image(plan->objectLayer);
        // Body from 2.5 m behind to 2 m ahead of (300, 300), along x.
        QVERIFY(translucent(img, 290, 300, QColor("red"), 90, 110));
        QCOMPARE(qAlpha(img.pixel(300, 320)), 0);
        QCOMPARE(qAlpha(img.pixel(260, 300)), 0);
    }

    void tableColoursAndSignals()
    {
        auto plan = makePlan(400, 400, 197, 297);
        VMR6400_ObjectList_t a = emptyObjects(), b = emptyObjects();
        setObject(a, 0, object(1, 30, 0, 10, 0, 1, 0.05f, 3));
        setObject(a, 1, object(2, 30, 0, 20, 0, 1, 5, 3));
        setObject(a, 2, object(3, 30, 0, 30, 0, 1, 5, -3));
        setObject(b, 0, object(4, 30, 0, 30, 0, 1, 5, 0));
        QSignalSpy grid(plan.get(), &swplot::signalSetDataGrid);
        plan->slotObjectList({a, b});
        QCOMPARE(grid.count(), 2);
        QCOMPARE(int(grid.at(0).at(0).value<uint8_it>()), 0);
        QCOMPARE(listCount(grid.at(0).at(1).value<VMR6400_ObjectList_t>()), 3);
        const QList<QColor> c0 = grid.at(0).at(2).value<QList<QColor>>();
        QCOMPARE(c0, (QList<QColor>{Qt::black, Qt::darkGreen, Qt::red}));
        QCOMPARE(grid.at(1).at(2).value<QList<QColor>>(), QList<QColor>{QColor(Qt::red)});
        // A hidden static object keeps its black row but is not drawn.
        plan->slotHideStaticTargets(true);
        VMR6400_ObjectList_t c = emptyObjects();
        setObject(c, 0, object(5, 30, 0, 10, 0, 1, 5, 0.15f));
        setObject(c, 1, object(6, 30, 0, 20, 0, 1, 5, -0.2f));
        grid.clear();
        plan->slotObjectList({c, emptyObjects()});
        QCOMPARE(grid.at(0).at(2).value<QList<QColor>>(), (QList<QColor>{Qt::black, Qt::red}));
        QCOMPARE(int(grid.at(1).at(2).value<QList<QColor>>().size()), 0);
    }

    void zoneTextAndOccupancy()
    {
        auto plan = makePlan(600, 600, 297, 397);
        plan->meterPerPixel = 0.1f;
        square(plan->sensors[0].eventZones[2], 250, 250, 350, 350, 1);
        plan->drawEventZoneLayer();
        const int before = qAlpha(image(plan->eventZoneLayer).pixel(340, 340));
        QVERIFY(before > 60 && before < 95);
        VMR6400_ObjectList_t list = emptyObjects();
        tt_ext_track_list_t o = object(1, 30, 0, 10, 0, 1, 5, 3);
        o.presence_zone = 2;
        o.motion_zone = 70;     // no such zone: ignored
        o.loop_zone = -1;
        setObject(list, 0, o);
        sw_sensor_t second;
        std::memcpy(&second, &plan->sensors[1], sizeof(second));
        plan->slotObjectList({list, emptyObjects()});
        QCOMPARE(int(plan->sensors[0].eventZones[2].occupied), 1);
        QVERIFY(qAlpha(image(plan->eventZoneLayer).pixel(340, 340)) > 180);
        QCOMPARE(std::memcmp(&second, &plan->sensors[1], sizeof(second)), 0);
        // The next list without the object clears the mark.
        plan->slotObjectList({emptyObjects(), emptyObjects()});
        QCOMPARE(int(plan->sensors[0].eventZones[2].occupied), 0);
    }

    void objectCountIsClampedToTheFrame()
    {
        auto plan = makePlan(400, 400, 197, 297);
        VMR6400_ObjectList_t list = emptyObjects();
        for (int k = 0; k < 714; ++k)
            setObject(list, k, object(k, 30, 0, 10, 0, 1, 5, 3));
        swSetFrameCount(&list, 60000);
        QSignalSpy grid(plan.get(), &swplot::signalSetDataGrid);
        plan->slotObjectList({list, emptyObjects()});
        QCOMPARE(plan->objectHistory[0].size(), 714);
        QCOMPARE(grid.at(0).at(2).value<QList<QColor>>().size(), 714);
        QCOMPARE(listCount(grid.at(0).at(1).value<VMR6400_ObjectList_t>()), 714);
    }

    void newDataWinsOverPendingRedraw()
    {
        auto plan = makePlan(400, 400, 197, 297);
        VMR6400_ObjectList_t a = emptyObjects(), b = emptyObjects();
        setObject(a, 0, object(1, 30, 0, 10, 0, 1, 5, 3));
        setObject(b, 0, object(2, 30, 0, 20, 0, 1, 5, 3));
        setObject(b, 1, object(3, 30, 0, 30, 0, 1, 5, 3));
        plan->slotObjectList({a, emptyObjects()});
        plan->redrawObjects = 1;     // left pending by a writer
        QSignalSpy grid(plan.get(), &swplot::signalSetDataGrid);
        plan->slotObjectList({b, emptyObjects()});
        QCOMPARE(grid.count(), 2);
        QCOMPARE(plan->objectHistory[0].size(), 2);
        // A view change redraws the last objects at once and keeps them.
        grid.clear();
        plan->slotShowObjectID(true);
        QCOMPARE(grid.count(), 0);
        QCOMPARE(plan->objectHistory[0].size(), 2);
        QCOMPARE(int(plan->redrawObjects), 0);
    }

    void largeViewsDrawEverySecondList()
    {
        auto plan = makePlan(2600, 1000, 197, 297);
        QSignalSpy grid(plan.get(), &swplot::signalSetDataGrid);
        plan->slotObjectList({emptyObjects(), emptyObjects()});
        QCOMPARE(grid.count(), 0);
        plan->slotObjectList({emptyObjects(), emptyObjects()});
        QCOMPARE(grid.count(), 2);
    }

    void tracksDrawnForTheDataSensor()
    {
        auto plan = makePlan(400, 400, 197, 297);
        plan->dataSensor = 1;
        tt_ext_track_list_t t = object(77, 60, 1, 12, 0, 1, 5, 3);
        t.age = 9;
        QSignalSpy grid(plan.get(), &swplot::signalSetDataGrid);
        QSignalSpy ready(plan.get(), &swplot::signalSetReadyForNextFrameFlag);
        plan->slotPlotTrackData({t, t});
        QCOMPARE(grid.count(), 2);
        QCOMPARE(listCount(grid.at(0).at(1).value<VMR6400_ObjectList_t>()), 0);
        const VMR6400_ObjectList_t l1 = grid.at(1).at(1).value<VMR6400_ObjectList_t>();
        QCOMPARE(swFrameCount(&l1), 2);
        QCOMPARE(objectAt(l1, 1).object_id, 77u);
        QCOMPARE(int(objectAt(l1, 1).age), 0);      // not carried
        QCOMPARE(ready.count(), 1);
        QCOMPARE(ready.at(0).at(0).toBool(), true);
        QCOMPARE(plan->objectHistory[1].size(), 2);
    }

    void bannersOnlyForExactlyOne()
    {
        auto plan = makePlan(600, 400, 197, 297);
        plan->sensors[1].simulationMode = 2;
        plan->slotObjectList({emptyObjects(), emptyObjects()});
        auto white = [](QColor c) { return c.alpha() > 200 && c.red() > 240 && c.green() > 240 && c.blue() > 240; };
        const QRect banner(150, 25, 300, 30);
        QCOMPARE(countPixels(image(plan->objectLayer), banner, white), 0);
        plan->sensors[1].simulationMode = 1;
        plan->slotObjectList({emptyObjects(), emptyObjects()});
        QVERIFY(countPixels(image(plan->objectLayer), banner, white) > 50);
    }

    void pointInPolygon_data()
    {
        QTest::addColumn<bool>("clockwise");
        QTest::newRow("anticlockwise") << false;
        QTest::newRow("clockwise") << true;
    }

    void pointInPolygon()
    {
        QFETCH(bool, clockwise);
        sw_point_t sq[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        if (clockwise)
            std::swap(sq[1], sq[3]);
        QCOMPARE(swplot::pointInPolygon(0.5f, 0.5f, sq, 4), 1);
        QCOMPARE(swplot::pointInPolygon(1.5f, 0.5f, sq, 4), 0);
        QCOMPARE(swplot::pointInPolygon(0.5f, 0.0f, sq, 4), 1);
        QCOMPARE(swplot::pointInPolygon(0.5f, 1.0f, sq, 4), 0);
        QCOMPARE(swplot::pointInPolygon(0.5f, 0.5f, sq, 0), 0);
    }

    void laneAdjustment_data()
    {
        QTest::addColumn<int>("zoneType");
        QTest::addColumn<QPointF>("pixel");      // object position, image pixels
        QTest::addColumn<QPointF>("dir");
        QTest::addColumn<QPointF>("expectedPixel");
        QTest::addColumn<QPointF>("expectedDir");
        // Zone (100,100)-(140,400); sensor centre (100, 500), 1 m per pixel.
        QTest::newRow("upright presence") << 1 << QPointF(130, 250) << QPointF(0.6, 0.8)
                                          << QPointF(120, 250) << QPointF(0, 1);
        QTest::newRow("direction signs kept") << 3 << QPointF(105, 300) << QPointF(-0.6, -0.8)
                                              << QPointF(120, 300) << QPointF(0, -1);
        QTest::newRow("dir_x 0 keeps direction") << 1 << QPointF(130, 250) << QPointF(0, 1)
                                                 << QPointF(120, 250) << QPointF(0, 1);
        QTest::newRow("motion zone untouched") << 0 << QPointF(130, 250) << QPointF(0.6, 0.8)
                                               << QPointF(130, 250) << QPointF(0.6, 0.8);
        QTest::newRow("scan line misses") << 1 << QPointF(130, 450) << QPointF(0.6, 0.8)
                                          << QPointF(130, 450) << QPointF(0.6, 0.8);
    }

    void laneAdjustment()
    {
        QFETCH(int, zoneType);
        QFETCH(QPointF, pixel);
        QFETCH(QPointF, dir);
        QFETCH(QPointF, expectedPixel);
        QFETCH(QPointF, expectedDir);
        swplot plan(nullptr, 6100, 0);
        plan.sensors[0].positionX = 97;
        plan.sensors[0].positionY = 497;
        plan.meterPerPixel = 1.0f;
        square(plan.sensors[0].eventZones[2], 100, 100, 140, 400, zoneType);
        square(plan.sensors[0].eventZones[5], 0, 0, 10, 10, 1);
        const sw_point_t m = plan.pixelToMetres(0, float(pixel.x()), float(pixel.y()));
        tt_ext_track_list_t o = object(1, 30, m.x, m.y, float(dir.x()), float(dir.y()), 5, 3);
        o.loop_zone = 2;
        o.presence_zone = 5;     // the loop zone comes first
        plan.adjustToLane(o, 0);
        const sw_point_t p = plan.metresToPixel(0, o.x, o.y);
        QVERIFY2(qAbs(p.x - expectedPixel.x()) < 0.02 && qAbs(p.y - expectedPixel.y()) < 0.02,
                 qPrintable(QString("%1,%2").arg(p.x).arg(p.y)));
        QVERIFY2(qAbs(o.dir_x - expectedDir.x()) < 1e-4 && qAbs(o.dir_y - expectedDir.y()) < 1e-4,
                 qPrintable(QString("%1,%2").arg(o.dir_x).arg(o.dir_y)));
    }

    void lyingLaneCentresVertically()
    {
        swplot plan(nullptr, 6100, 0);
        plan.sensors[0].positionX = 97;
        plan.sensors[0].positionY = 497;
        plan.meterPerPixel = 1.0f;
        // A lane lying along x, its lower edge slanted: the middle follows
        // the cross-section at the object's x.
        sw_eventzones_t &z = plan.sensors[0].eventZones[0];
        z.enable = 1;
        z.zoneType = 1;
        z.nrOfZonePoints = 4;
        z.zonePoints[0] = {100, 200};
        z.zonePoints[1] = {400, 200};
        z.zonePoints[2] = {400, 260};
        z.zonePoints[3] = {100, 240};
        const sw_point_t m = plan.pixelToMetres(0, 250, 205);
        tt_ext_track_list_t o = object(1, 30, m.x, m.y, 0.3f, 0.4f, 5, 3);
        o.presence_zone = 0;
        plan.adjustToLane(o, 0);
        const sw_point_t p = plan.metresToPixel(0, o.x, o.y);
        QVERIFY(qAbs(p.x - 250) < 0.02);
        QVERIFY2(qAbs(p.y - 225) < 0.02, qPrintable(QString::number(p.y)));
        // Along the top edge from the corner (100, 200) to the entry.
        QVERIFY(qAbs(o.dir_x - 1.0f) < 1e-4 && qAbs(o.dir_y) < 1e-4);
    }

    void layerAdjustsNewListsOnly()
    {
        auto plan = makePlan(600, 600, 97, 497);
        plan->meterPerPixel = 1.0f;
        square(plan->sensors[0].eventZones[2], 100, 100, 140, 400, 1);
        const sw_point_t m = plan->pixelToMetres(0, 130, 250);
        VMR6400_ObjectList_t list = emptyObjects();
        tt_ext_track_list_t o = object(1, 30, m.x, m.y, 0, 1, 5, 3);
        o.presence_zone = 2;
        setObject(list, 0, o);
        plan->slotAdjustTrackToLane(true);
        QSignalSpy grid(plan.get(), &swplot::signalSetDataGrid);
        plan->slotObjectList({list, emptyObjects()});
        const tt_ext_track_list_t shown = objectAt(grid.at(0).at(1).value<VMR6400_ObjectList_t>(), 0);
        QVERIFY(qAbs(plan->metresToPixel(0, shown.x, shown.y).x - 120) < 0.02);
        QCOMPARE(plan->objectHistory[0][0].x, shown.x);
    }
};

QTEST_MAIN(tst_siteobjects)
#include "tst_siteobjects.moc"
