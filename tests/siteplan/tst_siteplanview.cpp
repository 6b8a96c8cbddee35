// The site plan frame: construction, layer sizes, composition, the resize
// handling, wheel zoom and moving the whole site.

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QWindow>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <limits>

#include "labelclass.h"
#include "sitetestutil.h"
#include "swplot.h"
#include "testdeadline.h"

using namespace sitetest;

// Each test builds its own swplot, on the stack or through makePlan(), so no plan state passes
// from one test to the next. Most write the plan's public fields directly to set up a case, send
// in a slot call or a Qt event, and then read back either the stored records or the pixels. The
// pixel path has three stages that can be checked apart: the separate layer pixmaps,
// composedFrame() which stacks them, and shownFrame() on the label that displays the result.
// Functions ending in _data fill the rows for the test of the same name.
class tst_siteplanview : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test function, so isolate() has run before any plan
    // is constructed.
    void initTestCase() { isolate(); }

    // SW_UNSET marks a coordinate that has not been placed, which is different from 0. Spot checks
    // at index 99 of lineals and index 0 of labels show that the arrays start with that marker
    // too, and countLineals() must then find nothing.
    void freshPlanHasItsInitialRecords()
    {
        swplot plan(nullptr, 6100, 0);
        QCOMPARE(int(plan.sensors[0].present), 1);
        QCOMPARE(int(plan.sensors[1].present), 0);
        QCOMPARE(plan.sensors[0].positionX, SW_UNSET);
        QCOMPARE(plan.sensors[0].installationHeight, 1.0f);
        QCOMPARE(int(plan.sensors[0].maxStopTime), 300);
        QCOMPARE(int(plan.sensors[0].frequencyChannel), 1);
        QCOMPARE(plan.meterPerPixel, 0.25f);
        QCOMPARE(plan.referenceLength, 10.0f);
        QCOMPARE(plan.referenceLine[0], SW_UNSET);
        QCOMPARE(int(plan.hideTargets), 1);
        QCOMPARE(int(plan.hideTargetsXY), 1);
        QCOMPARE(int(plan.showRadar), 1);
        QCOMPARE(plan.objectLists.size(), 2);
        QCOMPARE(plan.targetSizeByLevel.size(), 16);
        QCOMPARE(plan.lineals[99].point1Y, SW_UNSET);
        QCOMPARE(plan.labels[0].positionX, SW_UNSET);
        QCOMPARE(plan.countLineals(), 0);
        // The meta-object keeps its signals and slots in their order: the
        // wizard and the shell connect by these signatures.
        const QMetaObject *mo = plan.metaObject();
        // methodOffset() skips the methods inherited from the base classes, so the indices below
        // are the plan's own. Signals come first in a meta-object: 0 to 22 are signals and 23 to
        // 75 are slots, 76 in total. Inserting, removing or reordering a declaration in the plan
        // moves these numbers, and so does a default argument, which takes an entry of its own.
        const int base = mo->methodOffset();
        QCOMPARE(QByteArray(mo->method(base + 0).name()), QByteArray("signalUpdateBackgroundRotationValue"));
        QCOMPARE(QByteArray(mo->method(base + 22).name()), QByteArray("signalSetReadyForNextFrameFlag"));
        QCOMPARE(QByteArray(mo->method(base + 23).name()), QByteArray("slotMouseDoubleClick"));
        QCOMPARE(QByteArray(mo->method(base + 56).name()), QByteArray("slotPlotTargetData"));
        QCOMPARE(QByteArray(mo->method(base + 75).name()), QByteArray("slotSetMeterPerPixel"));
        QCOMPARE(mo->methodCount() - base, 76);
    }

    // No layer has been drawn here, so composing must cope with that and leave just the grey fill.
    // Sampling each seventh pixel in both directions keeps the check quick while still covering
    // the whole frame.
    void frameBeforeAnyPainterIsGrey()
    {
        swplot plan(nullptr, 6100, 0);
        plan.resize(400, 300);
        plan.composeLayers();
        const QImage frame = plan.composedFrame();
        QVERIFY(!frame.isNull());
        for (int y = 0; y < frame.height(); y += 7)
            for (int x = 0; x < frame.width(); x += 7)
                QCOMPARE(QColor(frame.pixel(x, y)), QColor(Qt::gray));
    }

    // A 300 by 1600 plan has a frame of 295 by 1595, but its layers stop at a height of 1435. The
    // bottom 160 rows of the frame therefore have no layer behind them, and code that walks the
    // frame must not assume that a layer reaches as far.
    void layersAreCappedFrameIsNot()
    {
        auto plan = makePlan(300, 1600);
        QCOMPARE(plan->layerSize(), QSize(295, 1435));
        plan->drawSensorLayer();
        plan->composeLayers();
        QCOMPARE(plan->sensorLayer->size(), QSize(295, 1435));
        QCOMPARE(plan->composedFrame().size(), QSize(295, 1595));
        // static_cast does no check at run time, so this relies on the drawing surface really
        // being a labelclass. The same holds for the other casts of drawingSurface() in these
        // tests.
        const QPixmap shown = static_cast<labelclass *>(plan->drawingSurface())->shownFrame();
        QCOMPARE(shown.size(), QSize(295, 1595));
    }

    // When the window's resizes come during start-up varies from run to run:
    // before the first show, between show and the first frame, after it,
    // and how many there are. The plan ends as one built at the final size.
    void sensorFollowsFinalViewSize_data()
    {
        QTest::addColumn<QList<QSize>>("beforeShow");
        QTest::addColumn<QList<QSize>>("beforeFrame");
        QTest::addColumn<QList<QSize>>("afterFrame");
        // One wide, one tall and one larger size, so that successive resizes change both
        // dimensions, and not always in the same direction.
        const QSize a(700, 520), b(520, 700), c(900, 640);
        const QList<QSize> none;
        QTest::newRow("before first show") << QList<QSize>{a, b} << none << none;
        QTest::newRow("between show and first frame") << QList<QSize>{a} << QList<QSize>{b, c} << none;
        QTest::newRow("after a frame") << QList<QSize>{a} << none << QList<QSize>{b};
        // With the final resize in the test body this row makes nine calls: one before show, two
        // before the first frame, five after it and the last one. It catches handling that stops
        // following the view after a fixed number of resizes.
        QTest::newRow("four and more resizes")
            << QList<QSize>{a} << QList<QSize>{b, c} << QList<QSize>{a, b, c, a, b};
    }

    void sensorFollowsFinalViewSize()
    {
        QFETCH(QList<QSize>, beforeShow);
        QFETCH(QList<QSize>, beforeFrame);
        QFETCH(QList<QSize>, afterFrame);
        // Differs from the three sizes in the rows, so the last resize is a real change; Qt sends
        // no resize event for a size the widget already has. Both numbers are odd, which also
        // brings in the rounding of the halved width.
        const QSize finalSize(611, 433);

        // The reference plan gets the final size before it is shown and is never resized again.
        // Its sensor position and its picture are what the other plan has to end up with.
        swplot direct(nullptr, 6400, 0);
        direct.resize(finalSize);
        direct.show();
        QVERIFY(QTest::qWaitForWindowExposed(&direct, loadScaledMs(5000)));

        swplot plan(nullptr, 6400, 0);
        // A hidden widget gets its resize event only when it is shown, so several calls here reach
        // the plan as one event with the last size.
        for (const QSize &s : beforeShow)
            plan.resize(s);
        plan.show();
        for (const QSize &s : beforeFrame)
            plan.resize(s);
        QVERIFY(QTest::qWaitForWindowExposed(&plan, loadScaledMs(5000)));
        // Events are processed after each resize so that the plan reacts to every size in turn and
        // not just to the last one.
        for (const QSize &s : afterFrame) {
            plan.resize(s);
            QApplication::processEvents();
        }
        plan.resize(finalSize);
        QApplication::processEvents();

        const QScrollArea *area = plan.findChild<QScrollArea *>(QStringLiteral("scrollArea"));
        QVERIFY(area);
        QCOMPARE(plan.zoom, 0.5f);
        // The sensor sits at the middle of the scroll area and 50 pixels above its bottom edge.
        // Stored positions are screen positions divided by the zoom, hence the factor 2 at zoom
        // 0.5. The halving is done in integers first: a width of 601 gives 2 * 300 = 600, and
        // writing it as the plain width would fail for odd sizes.
        QCOMPARE(plan.sensors[0].positionX, float(2 * (area->width() / 2)));
        QCOMPARE(plan.sensors[0].positionY, float(2 * (area->height() - 50)));
        QCOMPARE(plan.sensors[0].positionX, direct.sensors[0].positionX);
        QCOMPARE(plan.sensors[0].positionY, direct.sensors[0].positionY);
        const QPixmap shown = static_cast<labelclass *>(plan.drawingSurface())->shownFrame();
        const QPixmap expected = static_cast<labelclass *>(direct.drawingSurface())->shownFrame();
        QCOMPARE(shown.size(), expected.size());
        // Equal coordinates alone would not prove that the layers were redrawn at the final size,
        // so the shown pixels are compared as well.
        QCOMPARE(shown.toImage(), expected.toImage());
    }

    // Once the operator or a loaded site has placed things, a resize keeps
    // the sensor and the zoom where they are.
    void placedSiteStaysOnResize_data()
    {
        QTest::addColumn<QString>("takeOver");
        QTest::newRow("wizard") << QStringLiteral("wizard");
        QTest::newRow("wheel zoom") << QStringLiteral("wheel");
        QTest::newRow("press on the plan") << QStringLiteral("press");
    }

    // Each row takes the plan over in a different way, after which automatic placement must be off
    // for good. The row name picks the branch, and any value other than wizard or wheel falls
    // through to the mouse click.
    void placedSiteStaysOnResize()
    {
        QFETCH(QString, takeOver);
        swplot plan(nullptr, 6400, 0);
        plan.resize(600, 450);
        plan.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plan, loadScaledMs(5000)));
        const QPointF at(150, 120);
        if (takeOver == QLatin1String("wizard")) {
            plan.clearEventFilter();
        } else if (takeOver == QLatin1String("wheel")) {
            QWheelEvent wheel(at, at, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(plan.drawingSurface(), &wheel);
            // Proves that the wheel event was acted on. Without this the row could pass with a
            // plan that had never been taken over.
            QVERIFY(plan.zoom != 0.5f);
        } else {
            QTest::mouseClick(plan.drawingSurface(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
        }
        // The values are recorded after the take-over, because the wheel itself changes the zoom
        // and may move the sensor.
        const float zoom = plan.zoom;
        const float x = plan.sensors[0].positionX;
        const float y = plan.sensors[0].positionY;
        const int count = plan.resizeCount;
        plan.resize(800, 640);
        QApplication::processEvents();
        // An unchanged count shows that the resize was not handled as a start-up one, which is
        // stronger than finding the same coordinates afterwards.
        QCOMPARE(int(plan.resizeCount), count);
        QCOMPARE(plan.zoom, zoom);
        QCOMPARE(plan.sensors[0].positionX, x);
        QCOMPARE(plan.sensors[0].positionY, y);
    }

    void backgroundSkippedButKeptWhenHidden()
    {
        auto plan = makePlan(200, 200);
        // With the sensor layer off, nothing from it can colour the pixel sampled below.
        plan->showRadar = 0;
        QPixmap red(50, 50);
        red.fill(Qt::red);
        *plan->backgroundSource = red;
        plan->backgroundPosX = 140;
        plan->backgroundPosY = 140;
        // The image is hidden before its layer is drawn. The layer must be painted all the same,
        // so that showing it again needs only a new composition.
        plan->slotHideBackgroundImage(true);
        plan->drawBackgroundLayer(true);
        plan->composeLayers();
        QImage frame = plan->composedFrame();
        QCOMPARE(QColor(frame.pixel(160, 160)), QColor(Qt::gray));
        QVERIFY(hasColourNear(image(plan->backgroundLayer), 160, 160, Qt::red, 0));
        // No composeLayers() call follows, so the slot has to bring the frame up to date by
        // itself.
        plan->slotHideBackgroundImage(false);
        frame = plan->composedFrame();
        QVERIFY(near(QColor(frame.pixel(160, 160)), Qt::red));
    }

    // The frame is brought up to date band by band when only the targets
    // moved; it must always equal the eight layers stacked afresh.
    void frameEqualsLayersStackedAfresh()
    {
        auto plan = makePlan(500, 400, 247, 347);
        plan->meterPerPixel = 0.5f;
        plan->hideTargets = 0;
        QPixmap bg(300, 200);
        bg.fill(QColor(40, 90, 60));
        *plan->backgroundSource = bg;
        plan->backgroundPosX = 50;
        plan->backgroundPosY = 60;
        plan->drawBackgroundLayer(true);
        plan->slotAddEventZone(0, QStringLiteral("NEWZONE"));
        VMR6400_ObjectList_t objects = emptyObjects();
        setObject(objects, 0, object(1, 30, 10, 40, 0, 1, 5, 3));
        auto frame = emptyFrame();
        // Builds the expected frame from scratch. It captures by reference and reads the
        // visibility flags at each call, so hiding the background at step 4 changes the
        // expectation from that step on.
        auto stacked = [&]() {
            QImage img(plan->composedFrame().size(), QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::gray);
            QPainter p(&img);
            // The order is the stacking order from bottom to top, and a null entry stands for a
            // layer that is switched off. A new layer in the plan's composition needs an entry at
            // the same place here.
            const QPixmap *layers[] = {plan->hideBackgroundImage ? nullptr : plan->backgroundLayer,
                                       plan->ignoreZoneLayer, plan->eventZoneLayer,
                                       plan->showRadar ? plan->sensorLayer : nullptr, plan->labelLayer,
                                       plan->objectLayer, plan->targetLayer,
                                       plan->showReference ? plan->referenceLayer : nullptr};
            for (const QPixmap *l : layers) {
                if (l)
                    p.drawPixmap(0, 0, *l);
            }
            p.end();
            return img;
        };
        // Targets move at every step: target 0 goes from (-40, 20) to (-33, 25) between steps 0
        // and 1, so its old place must be cleared as well as the new one painted. Step 3 adds an
        // object and step 4 removes the background, changes that reach beyond the areas touched by
        // targets.
        for (int step = 0; step < 6; ++step) {
            setCount(frame.get(), 0);
            for (int k = 0; k < 20; ++k)
                setTarget(frame.get(), k, -40.0f + 4 * k + 7 * step, 20.0f + 5 * ((k + step) % 9),
                          (k % 5) - 2.0f, float(k * 3 - 10));
            setCount(frame.get(), 20);
            if (step == 3)
                plan->slotObjectList({objects, emptyObjects()});
            if (step == 4)
                plan->slotHideBackgroundImage(true);
            plan->slotPlotTargetData(frame.get());
            // QImage equality takes the format into account, so the frame is converted to the
            // format that stacked() paints in.
            const QImage shown = plan->composedFrame().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QVERIFY2(shown == stacked(), qPrintable(QString("step %1").arg(step)));
        }
    }

    // Live lists repaint on screen only the bands that changed since the
    // frame on show: what the screen shows must still be the whole frame,
    // while targets and objects move, objects come and go and a layer below
    // changes.
    void screenFollowsLiveFrames_data()
    {
        QTest::addColumn<bool>("coalesce");
        QTest::newRow("each list composes") << false;
        QTest::newRow("one frame per turn") << true;
    }

    void screenFollowsLiveFrames()
    {
        QFETCH(bool, coalesce);
        auto plan = makePlan(500, 400, 247, 347);
        plan->setCoalesceLiveFrames(coalesce);
        plan->meterPerPixel = 0.5f;
        plan->hideTargets = 0;
        plan->slotAddEventZone(0, QStringLiteral("NEWZONE"));
        auto frame = emptyFrame();
        QWidget *surface = plan->drawingSurface();
        QWidget *window = surface->window();
        for (int step = 0; step < 9; ++step) {
            VMR6400_ObjectList_t objects = emptyObjects();
            // The object counts over the nine steps are 1, 2, 3, 1, 2, 0, 1, 2, 3. Lists thus
            // grow, shrink and empty, and a vanished object must have its area repainted although
            // nothing new is drawn there.
            const int n = step == 5 ? 0 : 1 + step % 3;  // step 5: all gone
            for (int k = 0; k < n; ++k)
                setObject(objects, k, object(uint32_t(k + 1), 30, -20.0f + 9 * step + 15 * k,
                                             30.0f + 11 * step - 7 * k, 0, 1, 5, 3));
            plan->slotObjectList({objects, emptyObjects()});
            setCount(frame.get(), 0);
            // Step 6 sends an empty target list, the same test of clearing for targets, one step
            // after the objects were all gone.
            const int targets = step == 6 ? 0 : 12;
            for (int k = 0; k < targets; ++k)
                setTarget(frame.get(), k, -40.0f + 5 * k + 6 * step, 25.0f + 6 * ((k + 2 * step) % 9),
                          (k % 5) - 2.0f, float(k * 3 - 10));
            setCount(frame.get(), targets);
            if (step == 7)
                plan->slotHideBackgroundImage(true);
            plan->slotPlotTargetData(frame.get());
            QApplication::processEvents();   // composes the turn's frame when coalescing
            QApplication::processEvents();   // and repaints it
            // Reads what is really on the screen, which is where a missed partial repaint would
            // show. The grab of the surface below renders the widget anew and so gives the
            // complete picture to compare with. Both become RGB32 so that alpha plays no part.
            const QImage screen = window->windowHandle()->screen()->grabWindow(window->winId()).toImage()
                                      .convertToFormat(QImage::Format_RGB32);
            const QImage want = surface->grab().toImage().convertToFormat(QImage::Format_RGB32);
            // The surface sits in a scroll area and may be partly hidden, so only its visible part
            // can be compared. That rectangle is in surface coordinates and has to be moved by the
            // surface's offset to index the window grab.
            const QRect visible = surface->visibleRegion().boundingRect();
            QVERIFY(!visible.isEmpty());
            const QPoint at = surface->mapTo(window, QPoint(0, 0));
            QVERIFY2(screen.copy(visible.translated(at)) == want.copy(visible),
                     qPrintable(QString("step %1").arg(step)));
            // And as a stock label shows the same frame on the same background.
            QLabel stock;
            // Style sheet, alignment and size are copied because they decide the background and
            // where the pixmap lies in the label; a difference in any of them would fail the
            // comparison for reasons unrelated to the frame.
            stock.setStyleSheet(surface->styleSheet());
            stock.setAlignment(static_cast<QLabel *>(surface)->alignment());
            stock.resize(surface->size());
            stock.setPixmap(QPixmap::fromImage(plan->composedFrame()));
            QVERIFY2(stock.grab().toImage().convertToFormat(QImage::Format_RGB32).copy(visible)
                         == screen.copy(visible.translated(at)),
                     qPrintable(QString("step %1").arg(step)));
        }
    }

    // The step depends on the current zoom: 0.01 from 0.1, 0.2 from 1 and a tenth of the value
    // from 4. Going down, 0.5 still loses 0.2 while 0.3 loses only 0.01. Deltas of 120 make one
    // notch; smaller ones are collected, so 60 and 60 give a single step, and 240 gives two steps,
    // 1 to 1.2 to 1.4.
    void wheelZoom_data()
    {
        QTest::addColumn<float>("z0");
        QTest::addColumn<QList<int>>("deltas");
        QTest::addColumn<float>("z1");
        QTest::newRow("up from 1") << 1.0f << QList<int>{120} << 1.2f;
        QTest::newRow("up below 0.2") << 0.1f << QList<int>{120} << 0.11f;
        QTest::newRow("up from 4") << 4.0f << QList<int>{120} << 4.4f;
        QTest::newRow("down from 4") << 4.0f << QList<int>{-120} << 3.6f;
        QTest::newRow("down from 0.5") << 0.5f << QList<int>{-120} << 0.3f;
        QTest::newRow("down from 0.3") << 0.3f << QList<int>{-120} << 0.29f;
        QTest::newRow("floor at 0.015") << 0.015f << QList<int>{-120} << 0.015f;
        QTest::newRow("half notches add up") << 1.0f << QList<int>{60, 60} << 1.2f;
        QTest::newRow("fraction does nothing") << 1.0f << QList<int>{15} << 1.0f;
        QTest::newRow("two notches step twice") << 1.0f << QList<int>{240} << 1.4f;
    }

    void wheelZoom()
    {
        QFETCH(float, z0);
        QFETCH(QList<int>, deltas);
        QFETCH(float, z1);
        auto plan = makePlan(600, 500, 100, 200);
        plan->zoom = z0;
        const QPointF mouse(250, 150);
        const float sx0 = (plan->sensors[0].positionX + 3) * z0;
        for (int d : deltas) {
            QWheelEvent ev(mouse, mouse, QPoint(), QPoint(0, d), Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
            QApplication::sendEvent(plan->drawingSurface(), &ev);
        }
        QVERIFY2(qAbs(plan->zoom - z1) < 1e-5f, qPrintable(QString::number(double(plan->zoom))));
        // The point under the mouse stays put: screen distances to it scale
        // by the zoom ratio.
        const float sx1 = (plan->sensors[0].positionX + 3) * plan->zoom;
        // In the first row the sensor is at x 100, so sx0 is 103 and the mouse is 147 to the right
        // of it. At zoom 1.2 that distance becomes 176.4 and the expected position is 250 - 176.4
        // = 73.6. The formula uses the zoom actually reached, so it also holds where the floor
        // stops the step and the ratio is 1.
        const float expected = float(mouse.x()) + (sx0 - float(mouse.x())) * plan->zoom / z0;
        QVERIFY2(qAbs(sx1 - expected) < 0.05f, qPrintable(QString("%1 vs %2").arg(sx1).arg(expected)));
    }

    // A zoom of 0 or less, or not a number, is refused by the plan; a bad
    // factor written past setZoom is not stepped from by the wheel. Either
    // way no stored coordinate turns into NaN or infinity.
    void badZoomNeverReachesCoordinates_data()
    {
        QTest::addColumn<float>("factor");
        QTest::newRow("zero") << 0.0f;
        QTest::newRow("negative") << -1.5f;
        QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN();
        QTest::newRow("infinite") << std::numeric_limits<float>::infinity();
    }
    void badZoomNeverReachesCoordinates()
    {
        QFETCH(float, factor);
        auto plan = makePlan(600, 500, 100, 200);
        plan->zoom = 0.8f;
        // A refused factor must leave the former zoom in place, and the valid call after it shows
        // that a refusal does not block later changes.
        QVERIFY(!plan->setZoom(factor));
        QCOMPARE(plan->zoom, 0.8f);
        QVERIFY(plan->setZoom(2.5f));
        QCOMPARE(plan->zoom, 2.5f);

        sw_eventzones_t &z = plan->sensors[0].eventZones[0];
        // An enabled zone with one point gives the wheel handling a zone coordinate to rescale, so
        // the finite check below covers zones as well as the sensor and the background.
        z.enable = 1;
        z.nrOfZonePoints = 1;
        z.zonePoints[0] = {40, 60};
        plan->zoom = factor; // as an unchecked writer would
        const QPointF mouse(250, 150);
        // Both directions are sent because zooming in and out choose their steps differently, and
        // each must cope with the bad start value.
        for (int d : {120, -120}) {
            QWheelEvent ev(mouse, mouse, QPoint(), QPoint(0, d), Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
            QApplication::sendEvent(plan->drawingSurface(), &ev);
        }
        QVERIFY(std::isfinite(plan->zoom) && plan->zoom > 0.0f);
        for (float v : {plan->sensors[0].positionX, plan->sensors[0].positionY, plan->backgroundPosX,
                        plan->backgroundPosY, z.zonePoints[0].x, z.zonePoints[0].y})
            QVERIFY2(std::isfinite(v), qPrintable(QString::number(double(v))));
    }

    // Each coordinate is tested for SW_UNSET on its own, so a label with x set and y unset moves
    // in x only. Adding the shift to the marker would turn an unplaced item into one placed at a
    // meaningless position.
    void shiftSiteMovesEverythingSetAndNothingUnset()
    {
        auto plan = makePlan(400, 400, 100, 200);
        plan->nrOfSensors = 2;
        plan->sensors[1].present = 1;       // unplaced: stays unplaced
        // This zone belongs to the unplaced sensor. Its points and its eta point still move, so
        // zones must not be skipped on account of their sensor's position.
        sw_eventzones_t &z = plan->sensors[1].eventZones[3];
        z.enable = 1;
        z.nrOfZonePoints = 2;
        z.zonePoints[0] = {10, 20};
        z.zonePoints[1] = {30, 40};
        z.zonePoints[2] = {99, 99};         // beyond the count: untouched
        z.etaPointX = 5;
        z.etaPointY = 6;
        sw_ignorezones_t &iz = plan->sensors[0].ignoreZones[0];
        iz.enable = 1;
        iz.nrOfZonePoints = 1;
        iz.zonePoints[0] = {1, 2};
        plan->referenceLine[0] = 0;
        // Even indices of the reference line hold x and odd ones y: index 2 goes from 10 to 15
        // while index 1 stays unset.
        plan->referenceLine[2] = 10;        // x set, y unset
        plan->lineals[4].enable = 1;
        plan->lineals[4].point0X = 1;
        plan->lineals[4].point1X = 2;
        plan->lineals[4].point0Y = 3;
        plan->lineals[4].point1Y = 4;
        plan->labels[7].enable = 1;
        plan->labels[7].positionX = 50;     // y unset
        plan->shiftSite(5, -3);
        QCOMPARE(plan->backgroundPosX, 5.0f);
        QCOMPARE(plan->backgroundPosY, -3.0f);
        QCOMPARE(plan->sensors[0].positionX, 105.0f);
        QCOMPARE(plan->sensors[0].positionY, 197.0f);
        QCOMPARE(plan->sensors[1].positionX, SW_UNSET);
        QCOMPARE(z.zonePoints[0].x, 15.0f);
        QCOMPARE(z.zonePoints[1].y, 37.0f);
        QCOMPARE(z.zonePoints[2].x, 99.0f);
        QCOMPARE(z.etaPointX, 10.0f);
        QCOMPARE(iz.zonePoints[0].y, -1.0f);
        QCOMPARE(plan->referenceLine[2], 15.0f);
        QCOMPARE(plan->referenceLine[1], SW_UNSET);
        QCOMPARE(plan->lineals[4].point1Y, 1.0f);
        QCOMPARE(plan->labels[7].positionX, 55.0f);
        QCOMPARE(plan->labels[7].positionY, SW_UNSET);
    }

    void settingsGettersAnswerWithCopiesAndRefuseBadIndices()
    {
        swplot plan(nullptr, 6100, 0);
        // The marked records are the last valid ones, zone 63, ignore zone 9 and label 99. The
        // refused calls further down use the next index up, so an off-by-one in a bounds check
        // shows in either direction.
        plan.sensors[1].eventZones[63].phaseNumber = 7;
        plan.sensors[0].ignoreZones[9].ignoreEverything = 1;
        plan.labels[99].fontSize = 33;
        QSignalSpy ev(&plan, &swplot::signalSendEventZoneSettings);
        QSignalSpy ig(&plan, &swplot::signalSendIgnoreZoneSettings);
        QSignalSpy lb(&plan, &swplot::signalSendTextlabelSettings);
        plan.slotGetEventZoneSettings(1, 63);
        plan.slotGetIgnoreZoneSettings(0, 9);
        plan.slotGetTextLabelSettings(99);
        plan.slotGetEventZoneSettings(2, 0);
        plan.slotGetEventZoneSettings(0, 64);
        plan.slotGetIgnoreZoneSettings(0, 10);
        plan.slotGetTextLabelSettings(100);
        // Three requests for event zones and two for each other kind were made, so a count of one
        // means that a bad index emits nothing at all, not even an empty record.
        QCOMPARE(ev.count(), 1);
        QCOMPARE(ig.count(), 1);
        QCOMPARE(lb.count(), 1);
        QCOMPARE(int(ev.at(0).at(0).value<sw_eventzones_t>().phaseNumber), 7);
        QCOMPARE(int(ev.at(0).at(1).value<uint8_it>()), 63);
        QCOMPARE(int(ig.at(0).at(0).value<sw_ignorezones_t>().ignoreEverything), 1);
        QCOMPARE(int(lb.at(0).at(0).value<sw_label_t>().fontSize), 33);
    }

    void helpers()
    {
        swplot plan(nullptr, 6100, 0);
        // A span narrower than some minimum accepts any value: 100 passes for widths of 0 and 0.2.
        // A span of width 1 is really tested, with a small tolerance at its ends, so 2.0005 passes
        // for 1 to 2 and 2.1 does not.
        QVERIFY(swplot::valueInSpan(100, 3, 3));
        QVERIFY(swplot::valueInSpan(100, 1, 1.2f));
        QVERIFY(swplot::valueInSpan(2.0005f, 1, 2));
        QVERIFY(!swplot::valueInSpan(2.1f, 1, 2));
        // The second argument selects the translucent colour, here with alpha 77, and type 7 shows
        // the colour given to a type outside the first few.
        QCOMPARE(swplot::zoneTypeColour(1, true), QColor(0, 202, 132, 77));
        QCOMPARE(swplot::zoneTypeColour(2, false), QColor(255, 128, 0));
        QCOMPARE(swplot::zoneTypeColour(7, false), QColor(0, 162, 232));
        // The first point is the common origin: 1 * 1 - 0 * 0 = 1. Swapping the last two points
        // would change the sign.
        QCOMPARE(swplot::crossProduct({0, 0}, {1, 0}, {0, 1}), 1.0f);
        plan.sensors[0].eventZones[0].enable = 1;
        QCOMPARE(plan.firstFreeEventZone(0), 1);
        for (auto &z : plan.sensors[0].ignoreZones)
            z.enable = 1;
        // With all zones taken the answer is the last index, 9, and not -1, which is returned for
        // a sensor index out of range. A caller cannot tell a full list from one whose last zone
        // is free by this value alone.
        QCOMPARE(plan.firstFreeIgnoreZone(0), 9);
        QCOMPARE(plan.firstFreeIgnoreZone(5), -1);
        const QColor c1 = plan.nextHueColour();
        const QColor c2 = plan.nextHueColour();
        QVERIFY(c1 != c2);
        QCOMPARE(c1.saturation(), 229);
    }
};

// Supplies main() with the QApplication that widgets need. The moc include has to follow the class
// because Q_OBJECT is used in a source file here and not in a header.
QTEST_MAIN(tst_siteplanview)
#include "tst_siteplanview.moc"
