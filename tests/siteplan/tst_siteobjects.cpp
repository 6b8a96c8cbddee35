// The object and track layer, its hand-over to the object table, and the
// lane adjustment.

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <cstring>

#include "legendstrip.h"
#include "sitetestutil.h"
#include "swplot.h"

using namespace sitetest;

namespace {

// The alpha is checked as a range and the colour with a tolerance, since a colour read back from a
// translucent pixel can be off by rounding. A point outside the image counts as no match.
bool translucent(const QImage &img, int x, int y, QColor c, int minAlpha, int maxAlpha, int tol = 4)
{
    if (!img.valid(x, y))
        return false;
    const QColor p = img.pixelColor(x, y);
    return p.alpha() >= minAlpha && p.alpha() <= maxAlpha && near(p, c, tol);
}

// QRect's bottom() and right() are the last row and column inside the box, hence the <= in both
// loops. Pixels outside the image are skipped, so the box may reach over its edge.
int countPixels(const QImage &img, QRect box, std::function<bool(QColor)> pred)
{
    int n = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (img.valid(x, y) && pred(img.pixelColor(x, y)))
                ++n;
    return n;
}

// swFrameCount() takes a pointer. The reference parameter here lets a test pass the temporary that
// QVariant::value() returns.
int listCount(const VMR6400_ObjectList_t &l) { return swFrameCount(&l); }

// The corners go round the outline in order, from (x0, y0) along the y0 side and back along the y1
// side. Zones are read as closed outlines, so another order would cross the edges.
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

// Most tests feed lists through slotObjectList() and look at two results: the pixels of the plan's
// layers and the signalSetDataGrid emissions that fill the table. These come as one per sensor,
// holding the sensor, its list and one colour per row. Others check the legend strip below the
// drawing surface, or call the polygon test and the lane adjustment directly without drawing.
class tst_siteobjects : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { isolate(); }

    void objectsInClassColoursNothingOver()
    {
        auto plan = makePlan(600, 600, 297, 397);   // centre (300, 400)
        plan->meterPerPixel = 0.1f;
        VMR6400_ObjectList_t list = emptyObjects();
        // Class 40 shares its red with class 30, so five classes give four colours, the same four
        // that the legend names.
        const int classes[5] = {12, 30, 60, 70, 40};
        const QColor colours[5] = {QColor("lime"), QColor("red"), QColor("cyan"), QColor("blue"), QColor("red")};
        for (int i = 0; i < 5; ++i)
            setObject(list, i, object(100 + i, classes[i], -10.0f + 5.0f * i, 10.0f, 0, 1, 5, 3));
        // The slot takes one list per sensor. The second is empty, so whatever is drawn belongs to
        // sensor 0.
        plan->slotObjectList({list, emptyObjects()});
        const QImage img = image(plan->objectLayer);
        for (int i = 0; i < 5; ++i) {
            // Outline from 12 m to 7.5 m ahead, 2 m wide: the middle of the
            // body, clear of the front marker and the text.
            const int x = 300 + int((-10.0f + 5.0f * i) / 0.1f);
            // At 0.1 m per pixel from the centre (300, 400), the objects stand at x = 200 to 400
            // in steps of 50. The sample at y = 310 is 9 m ahead, between the front at y = 280 and
            // the back at y = 325.
            QVERIFY2(translucent(img, x, 310, colours[i], 90, 110),
                     qPrintable(QString("%1: %2 a%3").arg(i).arg(img.pixelColor(x, 310).name())
                                    .arg(img.pixelColor(x, 310).alpha())));
            QCOMPARE(qAlpha(img.pixel(x, 340)), 0);   // behind the back edge
            // The body is 2 m wide, so it ends 10 pixels from its middle, and 15 pixels aside must
            // be empty.
            QCOMPARE(qAlpha(img.pixel(x + 15, 310)), 0);   // beside the 2 m body
        }
        // Nothing lies over the plan's top-left corner: an object there shows
        // in the frame as its layer has it over what the plan showed there.
        QImage over(1, 1, QImage::Format_ARGB32_Premultiplied);
        // This reads the frame before the sixth object is added, so it holds what the plan shows
        // at that point without it. Reading it later would mix the object in twice.
        over.fill(plan->composedFrame().pixelColor(60, 48));
        // The object at (-24, 35) is drawn around x = 300 - 240 = 60 and y = 400 - 350 = 50, so
        // the sample at (60, 48) lies in its body.
        setObject(list, 5, object(105, 30, -24.0f, 35.0f, 0, 1, 5, 3));
        plan->slotObjectList({list, emptyObjects()});
        {
            // The painter lives in its own block, so it has finished with the image before the
            // pixel is read.
            QPainter p(&over);
            p.fillRect(over.rect(), QColor(255, 0, 0, 100));
        }
        const QImage corner = plan->composedFrame();
        QVERIFY(translucent(image(plan->objectLayer), 60, 48, QColor("red"), 90, 110));
        // The frame must equal red at alpha 100 painted over the old pixel. Anything else drawn on
        // top in that corner would shift the colour.
        QVERIFY2(near(corner.pixelColor(60, 48), over.pixelColor(0, 0), 4),
                 qPrintable(corner.pixelColor(60, 48).name()));
        // With the class hidden every object is red.
        plan->slotHideClass(true);
        // This was the lime object of class 12. The slot redraws the last list by itself, as no
        // new one is sent.
        QVERIFY(translucent(image(plan->objectLayer), 200, 310, QColor(255, 0, 0), 90, 110));
    }

    // The class legend: its four texts and colours, in their order, each
    // square in its colour over the grey box with its text in white.
    void legendTextsAndColours()
    {
        auto plan = makePlan(800, 500, 397, 397);
        LegendStrip *strip = plan->legendStrip();
        const QVector<LegendStrip::Entry> entries = strip->entries();
        QCOMPARE(entries.size(), 4);
        const QStringList texts{"PEDESTRIAN/BIKE", "CAR", "SMALL TRUCK", "BIG TRUCK"};
        const QList<QColor> colours{QColor("lime"), QColor("red"), QColor("cyan"), QColor("blue")};
        // grab() renders the strip into a pixmap. The conversion gives plain ARGB pixels to
        // compare.
        const QImage img = strip->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QVERIFY(near(img.pixelColor(0, 0), Qt::black, 40));
        for (int i = 0; i < 4; ++i) {
            const LegendStrip::Entry &e = entries.at(i);
            QCOMPARE(e.text, texts.at(i));
            QCOMPARE(e.colour, colours.at(i));
            QCOMPARE(e.square.size(), QSize(10, 10));
            // The edge in the colour, the inside in it at alpha 100 over the box.
            QVERIFY2(near(img.pixelColor(e.square.left(), e.square.center().y()), colours.at(i), 6),
                     qPrintable(img.pixelColor(e.square.left(), e.square.center().y()).name()));
            QColor inside = colours.at(i);
            inside.setAlpha(100);
            QImage blend(1, 1, QImage::Format_ARGB32_Premultiplied);
            // The expected inside is blended here the way the strip should do it. For lime over
            // grey 160, red and blue fall to about 97 and green rises to about 197.
            blend.fill(QColor(160, 160, 160));
            {
                QPainter p(&blend);
                p.fillRect(blend.rect(), inside);
            }
            QVERIFY(near(img.pixelColor(e.square.center()), blend.pixelColor(0, 0), 6));
            // More than ten white pixels within the text's rectangle show that the text is really
            // painted there and not just listed in the entries.
            QVERIFY(countPixels(img, e.textRect, [](QColor c) { return near(c, Qt::white, 10); }) > 10);
            // Four pixels past the text the box must still be grey, so it reaches beyond the end
            // of the text.
            QVERIFY(hasColourNear(img, e.textRect.right() + 4, e.square.center().y(), QColor(160, 160, 160), 0, 2));
        }
    }

    // The legend stands in a strip of its own below the drawing surface, at
    // any width: its entries whole, one row where the plan is wide and as
    // many as it needs where the plan is narrow, with the mouse help too.
    void legendBesideThePlan_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("help");
        // Five widths with and without the help make ten rows. addRow() formats the name, so that
        // a failing width can be told from the output.
        for (int width : {180, 260, 420, 900, 1900})
            for (bool help : {false, true})
                QTest::addRow("%d px%s", width, help ? ", help" : "") << width << help;
    }
    void legendBesideThePlan()
    {
        QFETCH(int, width);
        QFETCH(bool, help);
        auto plan = makePlan(width, 500, width / 2 - 3.0f, 397);
        plan->slotSetEditMode(0, help ? EDIT_MODE_EVENT_ZONES : EDIT_MODE_NONE);
        // The change of mode can alter the strip's height, and the layout settles when events are
        // processed. Geometry read before that could be out of date.
        QCoreApplication::processEvents();
        LegendStrip *strip = plan->legendStrip();
        QWidget *surface = plan->drawingSurface();
        // Both rectangles are mapped into the plan's coordinates. Left in the coordinates of their
        // own widgets, they could not be compared.
        const QRect stripRect(strip->mapTo(plan.get(), QPoint(0, 0)), strip->size());
        // Where the plan shows what it draws: the surface as far as it is seen.
        const QRect seen = surface->visibleRegion().boundingRect();
        const QRect surfaceRect(surface->mapTo(plan.get(), seen.topLeft()), seen.size());
        // An empty rectangle intersects nothing, so without this check a surface that is not
        // visible would pass the next one.
        QVERIFY(!surfaceRect.isEmpty());
        QVERIFY(!stripRect.intersects(surfaceRect));
        QVERIFY(stripRect.top() > surfaceRect.bottom());
        QVERIFY(plan->rect().contains(stripRect));
        // The strip's height depends on its width, because entries wrap into more rows. The layout
        // has to give it the height it asks for at the width it got.
        QCOMPARE(strip->height(), strip->heightForWidth(strip->width()));
        const QVector<LegendStrip::Entry> entries = strip->entries();
        // The help's lines, each whole or cut between words where the strip
        // is narrower than it.
        QStringList helpTexts;
        // The class entries carry a colour and the help lines an invalid one, which is how the two
        // kinds are told apart here.
        for (const LegendStrip::Entry &e : entries)
            if (!e.colour.isValid())
                helpTexts << e.text;
        QCOMPARE(entries.size() - helpTexts.size(), 4);
        // Pieces of a wrapped line are separate entries. Joined with single spaces they must give
        // the full text at every width, which shows that lines break between words and that
        // nothing is lost.
        QCOMPARE(helpTexts.join(QLatin1Char(' ')),
                 help ? QStringLiteral("MOUSE LEFT: Move Zone or Point from Zone MOUSE LEFT DOUBLECLICK: Add Points to "
                                       "Zone MOUSE RIGHT: Scale Zone (4 Points only) MOUSE RIGHT CLICK: Remove Points "
                                       "from Zone MOUSE MIDDLE CLICK: Copy Zone")
                      : QString());
        int rows = 0;
        for (int i = 0; i < entries.size(); ++i) {
            const LegendStrip::Entry &e = entries.at(i);
            // Help lines have no square, so their text rectangle alone is what they cover.
            const QRect whole = e.square.isEmpty() ? e.textRect : (e.square | e.textRect);
            QVERIFY2(strip->rect().contains(whole), qPrintable(e.text));
            // Each entry is compared with those before it, so every pair is checked once.
            for (int j = 0; j < i; ++j) {
                const LegendStrip::Entry &o = entries.at(j);
                QVERIFY2(!whole.intersects(o.square.isEmpty() ? o.textRect : (o.square | o.textRect)),
                         qPrintable(e.text + QStringLiteral(" over ") + o.text));
            }
            // Rows count from 0, so the number of rows is the highest row plus one. One row gives
            // a strip of 30 pixels, three give 70.
            rows = qMax(rows, e.row + 1);
        }
        // The strip is as high as its rows: one for the legend where it fits.
        QCOMPARE(strip->height(), 10 + 20 * rows);
        if (width >= 900)
            QCOMPARE(entries.at(3).row, 0);
    }

    // The mouse help shows beside the legend while zones are edited, and
    // takes its room from the plan's lower edge: the plan does not move.
    void mouseHelpWhileEditingZones()
    {
        auto plan = makePlan(420, 500, 207, 397);
        LegendStrip *strip = plan->legendStrip();
        QWidget *surface = plan->drawingSurface();
        // The surface's top corner is taken before any mode is set. It has to stay there through
        // the modes, so the room for the help can come from the lower edge alone.
        const QPoint top = surface->mapTo(plan.get(), QPoint(0, 0));
        // This is the strip's height in pixels without the help, not a number of rows.
        const int rows = strip->height();
        const struct
        {
            edit_mode_t mode;
            // Modes with and without the help alternate, so the loop also checks that the help
            // goes away again and the strip shrinks back.
            bool help;
        } modes[] = {{EDIT_MODE_EVENT_ZONES, true},
                     {EDIT_MODE_BACKGROUND, false},
                     {EDIT_MODE_IGNORE_ZONES, true},
                     {EDIT_MODE_NONE, false}};
        for (const auto &m : modes) {
            plan->slotSetEditMode(0, m.mode);
            QCoreApplication::processEvents();
            QCOMPARE(strip->mouseHelp(), m.help);
            QCOMPARE(surface->mapTo(plan.get(), QPoint(0, 0)), top);
            QCOMPARE(strip->height() > rows, m.help);
            QStringList texts;
            for (const LegendStrip::Entry &e : strip->entries())
                texts << e.text;
            QCOMPARE(texts.contains(QStringLiteral("MOUSE MIDDLE CLICK: Copy Zone")), m.help);
            // The zone layers draw no help over the plan.
            const QImage zones = image(m.mode == EDIT_MODE_IGNORE_ZONES ? plan->ignoreZoneLayer : plan->eventZoneLayer);
            // The box covers x 140 to 399 and y 15 to 99 of the zone layer. A single pixel that is
            // not fully transparent there fails the test.
            QCOMPARE(countPixels(zones, QRect(140, 15, 260, 85), [](QColor c) { return c.alpha() != 0; }), 0);
        }
    }

    // With a window over the plan's right part, the legend and the help
    // stand left of it, where the user sees them.
    void legendBesideACoveringWindow()
    {
        auto plan = makePlan(900, 500, 447, 397);
        QWidget cover;
        const QPoint planAt = plan->mapToGlobal(QPoint(0, 0));
        // The cover has no parent, so its geometry is in screen coordinates and the plan's corner
        // has to be mapped to them first. It hides the plan from x = 460 to its right edge.
        cover.setGeometry(QRect(planAt + QPoint(460, 0), QSize(440, 500)));
        cover.show();
        plan->setCoveringWindow(&cover);
        plan->slotSetEditMode(0, EDIT_MODE_EVENT_ZONES);
        QCoreApplication::processEvents();
        LegendStrip *strip = plan->legendStrip();
        // The cover's left edge is brought into the strip's coordinates, where the entries'
        // rectangles are given.
        const int coverLeft = strip->mapFromGlobal(cover.geometry().topLeft()).x();
        for (const LegendStrip::Entry &e : strip->entries())
            QVERIFY2(e.textRect.right() < coverLeft, qPrintable(e.text));
        // Gone, the window leaves the whole strip to them.
        cover.hide();
        QCoreApplication::processEvents();
        int right = 0;
        for (const LegendStrip::Entry &e : strip->entries())
            right = qMax(right, e.textRect.right());
        // Some text must now reach past the place where the cover began. This shows that the strip
        // was laid out again and did not keep the narrow arrangement.
        QVERIFY(right >= coverLeft);
    }

    // The body lies along the travel direction. With the object at (300, 300) heading right, it
    // spans x = 275 to 320 and y = 290 to 310. The point (300, 320) is empty here, but would be
    // inside the outline of an object heading straight ahead.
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
        // Both sensors report, one signal each in the order of their index, even when a list is
        // empty.
        QCOMPARE(grid.count(), 2);
        QCOMPARE(int(grid.at(0).at(0).value<uint8_it>()), 0);
        QCOMPARE(listCount(grid.at(0).at(1).value<VMR6400_ObjectList_t>()), 3);
        const QList<QColor> c0 = grid.at(0).at(2).value<QList<QColor>>();
        // The first row is black because its seventh value is just 0.05. For the others the sign
        // of the last value decides: 3 gives dark green, -3 and also 0 give red. The extra
        // parentheses keep the commas of the list from splitting the macro's arguments.
        QCOMPARE(c0, (QList<QColor>{Qt::black, Qt::darkGreen, Qt::red}));
        QCOMPARE(grid.at(1).at(2).value<QList<QColor>>(), QList<QColor>{QColor(Qt::red)});
        // A hidden static object keeps its black row but is not drawn.
        plan->slotHideStaticTargets(true);
        VMR6400_ObjectList_t c = emptyObjects();
        setObject(c, 0, object(5, 30, 0, 10, 0, 1, 5, 0.15f));
        setObject(c, 1, object(6, 30, 0, 20, 0, 1, 5, -0.2f));
        // Clearing the spy makes index 0 the first signal of the next list again.
        grid.clear();
        plan->slotObjectList({c, emptyObjects()});
        // With static targets hidden, a last value of 0.15 gives a black row while -0.2 still
        // gives a red one. Both rows stay in the table.
        QCOMPARE(grid.at(0).at(2).value<QList<QColor>>(), (QList<QColor>{Qt::black, Qt::red}));
        QCOMPARE(int(grid.at(1).at(2).value<QList<QColor>>().size()), 0);
    }

    void zoneTextAndOccupancy()
    {
        auto plan = makePlan(600, 600, 297, 397);
        plan->meterPerPixel = 0.1f;
        square(plan->sensors[0].eventZones[2], 250, 250, 350, 350, 1);
        plan->drawEventZoneLayer();
        // The sample point is in a corner of the zone, clear of the object's body around (300,
        // 300), so its alpha is that of the zone's fill alone. It is below 95 when free and above
        // 180 when occupied.
        const int before = qAlpha(image(plan->eventZoneLayer).pixel(340, 340));
        QVERIFY(before > 60 && before < 95);
        VMR6400_ObjectList_t list = emptyObjects();
        tt_ext_track_list_t o = object(1, 30, 0, 10, 0, 1, 5, 3);
        // The object names its zones by index. Zone 2 exists and gets marked, 70 is out of range,
        // and -1 stands for no zone.
        o.presence_zone = 2;
        o.motion_zone = 70;     // no such zone: ignored
        o.loop_zone = -1;
        setObject(list, 0, o);
        sw_sensor_t second;
        // The bytes of the next sensor are kept, because a mark written past the zones of sensor 0
        // could land there. The comparison after the list would show it.
        std::memcpy(&second, &plan->sensors[1], sizeof(second));
        plan->slotObjectList({list, emptyObjects()});
        QCOMPARE(int(plan->sensors[0].eventZones[2].occupied), 1);
        QVERIFY(qAlpha(image(plan->eventZoneLayer).pixel(340, 340)) > 180);
        QCOMPARE(std::memcmp(&second, &plan->sensors[1], sizeof(second)), 0);
        // The next list without the object clears the mark.
        plan->slotObjectList({emptyObjects(), emptyObjects()});
        // The marks are set anew from every list, so an empty one is enough to free the zone.
        QCOMPARE(int(plan->sensors[0].eventZones[2].occupied), 0);
    }

    void objectCountIsClampedToTheFrame()
    {
        auto plan = makePlan(400, 400, 197, 297);
        VMR6400_ObjectList_t list = emptyObjects();
        for (int k = 0; k < 714; ++k)
            setObject(list, k, object(k, 30, 0, 10, 0, 1, 5, 3));
        // The count is raised after the loop, because setObject() keeps it up to date and would
        // undo it. The frame holds 714 objects while the count claims 60000, and the history, the
        // colours and the list passed on must all stop at 714.
        swSetFrameCount(&list, 60000);
        QSignalSpy grid(plan.get(), &swplot::signalSetDataGrid);
        plan->slotObjectList({list, emptyObjects()});
        QCOMPARE(plan->objectHistory[0].size(), 714);
        QCOMPARE(grid.at(0).at(2).value<QList<QColor>>().size(), 714);
        QCOMPARE(listCount(grid.at(0).at(1).value<VMR6400_ObjectList_t>()), 714);
    }

    // A pending redraw must not make the plan draw the old objects and drop the new list. The
    // first list has one object and the second two, so a history of size 2 proves that the new one
    // was taken.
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
        // A view change draws from the stored history and leaves the table alone, so no grid
        // signal may come. The redraw flag is cleared once the drawing is done.
        QCOMPARE(grid.count(), 0);
        QCOMPARE(plan->objectHistory[0].size(), 2);
        QCOMPARE(int(plan->redrawObjects), 0);
    }

    // At this size the first list is passed over, with no drawing and no table update. The second
    // produces the usual two signals, one per sensor.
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
        // Track data comes without a sensor of its own and is assigned to dataSensor. The other
        // sensor still gets its signal, with an empty list.
        plan->dataSensor = 1;
        tt_ext_track_list_t t = object(77, 60, 1, 12, 0, 1, 5, 3);
        t.age = 9;
        QSignalSpy grid(plan.get(), &swplot::signalSetDataGrid);
        QSignalSpy ready(plan.get(), &swplot::signalSetReadyForNextFrameFlag);
        plan->slotPlotTrackData({t, t});
        QCOMPARE(grid.count(), 2);
        QCOMPARE(listCount(grid.at(0).at(1).value<VMR6400_ObjectList_t>()), 0);
        // The list is kept in a variable because swFrameCount() needs an address and the list is
        // read again below.
        const VMR6400_ObjectList_t l1 = grid.at(1).at(1).value<VMR6400_ObjectList_t>();
        QCOMPARE(swFrameCount(&l1), 2);
        QCOMPARE(objectAt(l1, 1).object_id, 77u);
        // The track had an age of 9, but the table's entry has 0: this field is not copied from
        // the track.
        QCOMPARE(int(objectAt(l1, 1).age), 0);      // not carried
        // One ready signal with true is expected per call, telling the sender that the next frame
        // can come.
        QCOMPARE(ready.count(), 1);
        QCOMPARE(ready.at(0).at(0).toBool(), true);
        QCOMPARE(plan->objectHistory[1].size(), 2);
    }

    // The banner depends on simulationMode being exactly 1. The value 2 is tested first, so a
    // plain test for non-zero would fail here.
    void bannersOnlyForExactlyOne()
    {
        auto plan = makePlan(600, 400, 197, 297);
        plan->sensors[1].simulationMode = 2;
        plan->slotObjectList({emptyObjects(), emptyObjects()});
        // Nearly opaque white is what the banner's text is made of. The translucent fills of the
        // objects do not pass the alpha limit.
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
        // Edges count on one side only: the point on y = 0 is inside, the one on y = 1 is outside.
        // Two zones sharing such an edge therefore do not both claim a point on it. With no points
        // at all the answer is 0.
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
        // adjustToLane() needs just the plan's fields, so the plan is built directly on the stack
        // with no window set up around it.
        swplot plan(nullptr, 6100, 0);
        plan.sensors[0].positionX = 97;
        plan.sensors[0].positionY = 497;
        plan.meterPerPixel = 1.0f;
        square(plan.sensors[0].eventZones[2], 100, 100, 140, 400, zoneType);
        // Zone 5 is far from the object. If the presence zone were taken before the loop zone, the
        // line through the object would miss it and the position would stay unadjusted.
        square(plan.sensors[0].eventZones[5], 0, 0, 10, 10, 1);
        // The table's pixels become metres as seen from the sensor: (130, 250) lies 30 m to the
        // right and 250 m ahead. After the adjustment the result is converted back, and the small
        // tolerance covers float rounding on both ways.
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
        // Zone 0 is a real zone here. The value for none is negative, so a test for non-zero would
        // miss it.
        o.presence_zone = 0;
        plan.adjustToLane(o, 0);
        const sw_point_t p = plan.metresToPixel(0, o.x, o.y);
        QVERIFY(qAbs(p.x - 250) < 0.02);
        // At x = 250 the upper edge is at 200 and the slanted lower one halfway between 240 and
        // 260, at 250. The middle is 225, so the object moves there from 205 while its x stays.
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
        // The adjustment is switched on before the list is sent, since it is applied when a list
        // comes in.
        plan->slotAdjustTrackToLane(true);
        QSignalSpy grid(plan.get(), &swplot::signalSetDataGrid);
        plan->slotObjectList({list, emptyObjects()});
        const tt_ext_track_list_t shown = objectAt(grid.at(0).at(1).value<VMR6400_ObjectList_t>(), 0);
        QVERIFY(qAbs(plan->metresToPixel(0, shown.x, shown.y).x - 120) < 0.02);
        // The table and the history hold the same adjusted position. Later redraws use the
        // history, so they show the object where the table has it.
        QCOMPARE(plan->objectHistory[0][0].x, shown.x);
    }
};

QTEST_MAIN(tst_siteobjects)
#include "tst_siteobjects.moc"
