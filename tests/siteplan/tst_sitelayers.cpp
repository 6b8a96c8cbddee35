// The background, reference, sensor and target layers, rendered offscreen.
// Geometry and colours are checked with a small tolerance; glyphs never.

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "prompts.h"
#include "sitetestutil.h"
#include "swplot.h"
#include "testdeadline.h"

#include <QScreen>
#include <QWindow>

namespace {

// What the screen (the window's backing store) shows of `surface`, against
// what painting it afresh gives: a repaint that left out a changed band
// leaves stale pixels on screen.
bool screenIsFresh(QWidget *surface)
{
    QWidget *top = surface->window();
    const QRect visible = surface->visibleRegion().boundingRect();
    if (visible.isEmpty() || !top->windowHandle())
        return false;
    const QPoint at = surface->mapTo(top, visible.topLeft());
    const QImage shown = top->windowHandle()->screen()->grabWindow(top->winId(), at.x(), at.y(), visible.width(),
                                                                    visible.height()).toImage();
    return shown == surface->grab(visible).toImage().convertToFormat(shown.format());
}

// The pixels of the paint events a widget gets, summed.
class PaintArea : public QObject
{
public:
    qint64 area = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            for (const QRect &r : static_cast<QPaintEvent *>(event)->region())
                area += qint64(r.width()) * r.height();
        return false;
    }
};

} // namespace

using namespace sitetest;

class tst_sitelayers : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString imagePath;

private slots:
    void initTestCase()
    {
        isolate();
        QVERIFY(dir.isValid());
        QImage img(1000, 600, QImage::Format_RGB32);
        img.fill(QColor(0, 0, 255));
        imagePath = dir.filePath("site.png");
        QVERIFY(img.save(imagePath));
    }

    void backgroundIsCentredOnSensorOne()
    {
        auto plan = makePlan(1200, 1200, 500, 700);
        plan->slotSetBackgroundImage(imagePath);
        QCOMPARE(plan->backgroundPosX, 0.0f);
        QCOMPARE(plan->backgroundPosY, 400.0f);
        const QImage bg = image(plan->backgroundLayer);
        QVERIFY(hasColourNear(bg, 5, 405, QColor(0, 0, 255), 0));
        QVERIFY(hasColourNear(bg, 995, 995, QColor(0, 0, 255), 0));
        QCOMPARE(alphaAt(bg, 5, 395), 0);
        QCOMPARE(alphaAt(bg, 1005, 405), 0);
        // Rotation handle 60 image pixels above the image centre.
        QCOMPARE(plan->backgroundRotationHandle.x, 500.0f);
        QVERIFY(qAbs(plan->backgroundRotationHandle.y - 640.0f) < 1e-3f);
    }

    void backgroundScaleAndRotation_data()
    {
        QTest::addColumn<float>("scale");
        QTest::addColumn<float>("rotation");
        QTest::addColumn<float>("zoom");
        QTest::addColumn<QSize>("drawn");
        QTest::newRow("scale 50") << 50.0f << 0.0f << 1.0f << QSize(500, 300);
        QTest::newRow("rotation 90") << 100.0f << 90.0f << 1.0f << QSize(600, 1000);
        QTest::newRow("zoom 0.5") << 100.0f << 0.0f << 0.5f << QSize(500, 300);
    }

    void backgroundScaleAndRotation()
    {
        QFETCH(float, scale);
        QFETCH(float, rotation);
        QFETCH(float, zoom);
        QFETCH(QSize, drawn);
        auto plan = makePlan(1200, 1200, 500, 700);
        plan->slotSetBackgroundImage(imagePath);
        plan->backgroundPosX = 20;
        plan->backgroundPosY = 30;
        plan->backgroundScale = scale;
        plan->backgroundRotation = rotation;
        plan->zoom = zoom;
        plan->drawBackgroundLayer(true);
        const QImage bg = image(plan->backgroundLayer);
        const int x0 = int(20 * zoom), y0 = int(30 * zoom);
        const int x1 = x0 + drawn.width(), y1 = y0 + drawn.height();
        QVERIFY(hasColourNear(bg, x0 + 2, y0 + 2, QColor(0, 0, 255), 0));
        QVERIFY(hasColourNear(bg, x1 - 3, y1 - 3, QColor(0, 0, 255), 0));
        QCOMPARE(alphaAt(bg, x1 + 3, y0 + 5), 0);
        QCOMPARE(alphaAt(bg, x0 + 5, y1 + 3), 0);
    }

    void missingBackgroundIsReportedAndChangesNothing()
    {
        ScriptedPrompts prompts;
        Prompts::install(&prompts);
        auto plan = makePlan(400, 400, 500, 700);
        plan->backgroundPosX = 12;
        const QString missing = dir.filePath("nothing-here.png");
        plan->slotSetBackgroundImage(missing);
        Prompts::install(nullptr);
        QCOMPARE(prompts.count(Prompts::Kind::Information), 1);
        QCOMPARE(prompts.lastText(), QStringLiteral("Could not find Backgroundimage: ") + missing);
        QCOMPARE(plan->backgroundPosX, 12.0f);
        QVERIFY(plan->backgroundSource->isNull());
    }

    void sensorSymbolBeamAndHandle()
    {
        auto plan = makePlan(800, 800, 397, 597);   // centre (400, 600)
        plan->meterPerPixel = 1.0f;
        plan->drawSensorLayer();
        QImage img = image(plan->sensorLayer);
        // The beam points up the plan: 300 m ahead is inside, 360 m is not,
        // 100 m behind is not.
        QVERIFY(alphaAt(img, 400, 350) > 0);
        QVERIFY(alphaAt(img, 400, 300) > 0);
        QCOMPARE(alphaAt(img, 400, 600 - 360), 0);
        QCOMPARE(alphaAt(img, 400, 700), 0);
        QCOMPARE(plan->sensors[0].rotationHandle.x, 400.0f);
        QVERIFY(qAbs(plan->sensors[0].rotationHandle.y - 580.0f) < 1e-3f);

        // Azimuth counts anticlockwise: at 90 degrees the beam points left.
        plan->sensors[0].azimuthAngle = 90;
        plan->drawSensorLayer();
        img = image(plan->sensorLayer);
        QVERIFY(alphaAt(img, 150, 600) > 0);
        QCOMPARE(alphaAt(img, 400, 350), 0);
        QVERIFY(qAbs(plan->sensors[0].rotationHandle.x - 380.0f) < 1e-3f);

        plan->slotHideSensorBeam(true);
        img = image(plan->sensorLayer);
        QCOMPARE(alphaAt(img, 150, 600), 0);
        QVERIFY(alphaAt(img, 400, 600) > 0);   // the symbol remains
    }

    void beamOutlinesHaveTheirRanges()
    {
        const float ahead[11] = {350, 346, 341, 334, 328, 320, 311, 301, 288, 274, 250};
        for (int e = 0; e <= 10; ++e) {
            QVERIFY(qAbs(swBeamOutlineY(e)[61] - ahead[e]) < 1e-3f);
            QVERIFY(qAbs(swBeamOutlineX(e)[61]) < 1e-3f);
        }
        float minX = 0, maxX = 0;
        for (int i = 0; i < 123; ++i) {
            minX = qMin(minX, swBeamOutlineX(0)[i]);
            maxX = qMax(maxX, swBeamOutlineX(0)[i]);
        }
        QVERIFY(qAbs(minX + 199.2f) < 2.0f);
        QVERIFY(qAbs(maxX - 194.2f) < 2.0f);
        QVERIFY(qAbs(std::hypot(swBeamOutlineX(0)[0], swBeamOutlineY(0)[0]) - 19.0f) < 1e-3f);
    }

    void referenceLineJoinsCircleCentres()
    {
        auto plan = makePlan(400, 400);
        plan->referenceLine[0] = 50;
        plan->referenceLine[1] = 100;
        plan->referenceLine[2] = 250;
        plan->referenceLine[3] = 100;
        plan->drawReferenceLengthLayer();
        const QImage img = image(plan->referenceLayer);
        QVERIFY(hasColourNear(img, 150, 103, Qt::red, 1, 10));
        QCOMPARE(alphaAt(img, 150, 130), 0);
    }

    // At a zoom that leaves fractions, the symbols, texts and lines of the
    // sensor and reference layers stand on whole pixels: their positions
    // are truncated, pixel for pixel as the painter draws them there.
    void fixedLayersStandOnWholePixels()
    {
        const float zoom = 1.37f;
        auto plan = makePlan(600, 600, 203.7f, 301.45f);
        plan->zoom = zoom;
        plan->referenceLine[0] = 50.7f;
        plan->referenceLine[1] = 100.4f;
        plan->referenceLine[2] = 250.2f;
        plan->referenceLine[3] = 130.9f;
        plan->slotHideSensorBeam(true);
        plan->drawSensorLayer();
        plan->drawReferenceLengthLayer();
        auto at = [zoom](float x, float y) { return QPoint(int(x * zoom), int(y * zoom)); };

        const QImage sensor = image(plan->sensorLayer).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QImage expected(sensor.size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        {
            QPainter p(&expected);
            p.setPen(QPen(Qt::black, 1));
            QColor symbol(Qt::red);
            symbol.setAlpha(100);
            p.setBrush(symbol);
            const int side = int(6 * zoom);
            p.drawEllipse(QRect(at(203.7f, 301.45f), QSize(side, side)));
            p.setPen(QPen(QColor(255, 255, 0), 3));
            p.drawText(at(203.7f, 301.45f), QStringLiteral("Sensor 1"));
        }
        QVERIFY(sensor == expected);

        const QImage reference = image(plan->referenceLayer).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        expected = QImage(reference.size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        {
            QPainter p(&expected);
            QColor clear(Qt::red);
            clear.setAlpha(0);
            p.setBrush(clear);
            p.setPen(QPen(QBrush(Qt::red), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            const int side = int(6 * zoom);
            p.drawEllipse(QRect(at(50.7f, 100.4f), QSize(side, side)));
            p.drawEllipse(QRect(at(250.2f, 130.9f), QSize(side, side)));
            QFont font(QStringLiteral("times"));
            font.setWeight(75);
            font.setPixelSize(int(8 * zoom));
            p.setFont(font);
            p.drawText(QPoint(int(zoom * (50.7f + 250.2f) * 0.5f), int(zoom * (100.4f + 130.9f) * 0.5f)),
                       plan->referenceLengthText());
            p.drawLine(at(53.7f, 103.4f), at(253.2f, 133.9f));
        }
        QVERIFY(reference == expected);
    }

    // A frame that arrives while a redraw from the history is pending (a
    // point-size change the gate held back) shows its own targets.
    void newDataWinsOverPendingRedraw()
    {
        auto plan = makePlan(400, 400, 197, 297);
        plan->hideTargets = 0;
        plan->hideTargetsXY = 0;
        tt_target_list_xy_t t{};
        t.x = 0;
        t.y = 50;
        t.vy = 2;
        t.amplitude = 12;
        plan->slotPlotTargetListXy({t});
        QCOMPARE(plan->targetHistory.size(), 1);
        plan->slotChangePointSize(2.0);  // a sensor frame: held back while x/y targets show
        QCOMPARE(int(plan->redrawTargets), 1);
        tt_target_list_xy_t u = t, v = t;
        u.y = 80;
        v.y = 120;
        plan->slotPlotTargetListXy({u, v});
        QCOMPARE(plan->targetHistory.size(), 2);
        QCOMPARE(plan->targetHistory.at(0).y, 80.0);
        QCOMPARE(plan->targetHistory.at(1).y, 120.0);
        QCOMPARE(int(plan->redrawTargets), 0);
    }

    void targetsLandOnTheirPixelInTheirColour_data()
    {
        QTest::addColumn<float>("azimuth");
        QTest::addColumn<float>("range");
        QTest::addColumn<float>("speed");
        QTest::addColumn<QPointF>("metres");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("ahead, receding fast") << 0.0f << 100.0f << 2.0f << QPointF(0, 100) << QColor("#EF2500");
        QTest::newRow("left, slow negative") << 60.0f << 50.0f << -0.3f << QPointF(-43.301, 25) << QColor("#144600");
        QTest::newRow("-30 deg, static") << -30.0f << 80.0f << 0.005f << QPointF(40, 69.282) << QColor(Qt::black);
        QTest::newRow("fast negative") << 20.0f << 120.0f << -7.0f
                                       << QPointF(-120 * std::sin(M_PI / 9), 120 * std::cos(M_PI / 9))
                                       << QColor("#A0EF60");
    }

    void targetsLandOnTheirPixelInTheirColour()
    {
        QFETCH(float, azimuth);
        QFETCH(float, range);
        QFETCH(float, speed);
        QFETCH(QPointF, metres);
        QFETCH(QColor, colour);
        auto plan = makePlan(600, 600, 297, 397);   // centre (300, 400)
        plan->hideTargets = 0;
        auto frame = emptyFrame();
        setTarget(frame.get(), 0, azimuth, range, speed, 12.0f);   // size 42
        setCount(frame.get(), 1);
        plan->slotPlotTargetData(frame.get());
        QCOMPARE(plan->targetHistory.size(), 1);
        const QImage img = image(plan->targetLayer);
        const double X = 300 + metres.x(), Y = 400 - metres.y();
        // The dot (42 px, drawn 21 across) is centred half a radius down and
        // right of the position; sample above the level text.
        const double f = 42.0;
        const double cx = int(X - 0.25 * f) + 0.25 * f, cy = int(Y - 0.25 * f) + 0.25 * f;
        QVERIFY2(hasColourNear(img, int(cx), int(cy - 6), colour, 1, 3),
                 qPrintable(img.pixelColor(int(cx), int(cy - 6)).name()));
        QCOMPARE(alphaAt(img, int(cx), int(cy - 20)), 0);
        // And the same through the composed frame.
        const QImage frameImg = plan->composedFrame();
        QVERIFY(near(frameImg.pixelColor(int(cx), int(cy - 6)), colour));
    }

    // The live lists of one event-loop turn compose one frame, and it is the
    // frame composing after every list gives: pixel for pixel, on the plan
    // and on screen, while targets and objects move from cycle to cycle.
    void liveListsOfOneTurnShareOneFrame()
    {
        auto each = makePlan(500, 500, 247, 397);
        auto once = makePlan(500, 500, 247, 397);
        once->setCoalesceLiveFrames(true);
        for (swplot *plan : {each.get(), once.get()})
            plan->hideTargets = 0;
        for (int cycle = 0; cycle < 12; ++cycle) {
            auto frame = emptyFrame();
            const int n = 3 + cycle % 4;
            for (int k = 0; k < n; ++k)
                setTarget(frame.get(), k, -40.0f + 13.0f * k + 2.5f * cycle, 30.0f + 11.0f * k + 3.0f * cycle,
                          k % 2 ? 2.0f : -0.8f, 4.0f + 7.0f * k);
            setCount(frame.get(), n);
            VMR6400_ObjectList_t objects = emptyObjects();
            const int m = 1 + cycle % 3;
            for (int k = 0; k < m; ++k)
                setObject(objects, k, object(uint32_t(k + 1), 30, -20.0f + 15.0f * k, 40.0f + 9.0f * cycle + 20.0f * k,
                                             0, 1, 12, 12));
            const quint32 e0 = each->fpsFrameCount, o0 = once->fpsFrameCount;
            for (swplot *plan : {each.get(), once.get()}) {
                plan->slotPlotTargetData(frame.get());
                plan->slotObjectList({objects, emptyObjects()});
            }
            // The layers are drawn at once; only the frame waits for the turn.
            QCOMPARE(once->targetHistory.size(), each->targetHistory.size());
            QVERIFY(image(once->targetLayer) == image(each->targetLayer));
            QCOMPARE(once->fpsFrameCount, o0);
            QCoreApplication::processEvents();
            QCOMPARE(each->fpsFrameCount - e0, 2u);
            QCOMPARE(once->fpsFrameCount - o0, 1u);
            QVERIFY2(once->composedFrame() == each->composedFrame(), qPrintable(QString::number(cycle)));
            QVERIFY(once->drawingSurface()->grab().toImage() == each->drawingSurface()->grab().toImage());
        }
        // Switched off with a frame pending, the plan composes it at once.
        auto frame = emptyFrame();
        setTarget(frame.get(), 0, 5, 60, 2, 12);
        setCount(frame.get(), 1);
        each->slotPlotTargetData(frame.get());
        once->slotPlotTargetData(frame.get());
        once->setCoalesceLiveFrames(false);
        QVERIFY(once->composedFrame() == each->composedFrame());
    }

    // A live frame is painted over the one two frames back, band by band;
    // it must be, pixel for pixel and on screen, the frame a plan that never
    // showed anything composes whole from the same lists. Targets and
    // objects come, move, leave bands and return; whichever live layers
    // exist (no target list at all, as by default; no objects), a cycle
    // repaints only the bands that changed, never the whole plan.
    void liveFrameInPlaceIsTheWholeFrame_data()
    {
        QTest::addColumn<bool>("targets");
        QTest::addColumn<bool>("objects");
        QTest::newRow("targets and objects") << true << true;
        QTest::newRow("objects without a target list") << false << true;
        QTest::newRow("targets without objects") << true << false;
    }
    void liveFrameInPlaceIsTheWholeFrame()
    {
        QFETCH(bool, targets);
        QFETCH(bool, objects);
        auto live = makePlan(520, 460, 257, 407);
        live->setCoalesceLiveFrames(true);
        live->hideTargets = targets ? 0 : 1;
        QWidget *surface = live->drawingSurface();
        PaintArea painted;
        surface->installEventFilter(&painted);
        for (int cycle = 0; cycle < 10; ++cycle) {
            auto frame = emptyFrame();
            const int n = cycle == 6 ? 0 : 2 + (cycle * 5) % 7;
            for (int k = 0; k < n; ++k)
                setTarget(frame.get(), k, -55.0f + 17.0f * k + 4.0f * cycle,
                          20.0f + 13.0f * k + (cycle % 3) * 9.0f, k % 2 ? 2.0f : -0.8f, 3.0f + 6.0f * k);
            setCount(frame.get(), n);
            VMR6400_ObjectList_t list = emptyObjects();
            const int m = objects ? cycle % 4 : 0;
            for (int k = 0; k < m; ++k)
                setObject(list, k, object(uint32_t(k + 1), 30, -30.0f + 18.0f * k,
                                          30.0f + 11.0f * ((cycle + k) % 5), 0, 1, 12, 12));
            painted.area = 0;
            if (targets)
                live->slotPlotTargetData(frame.get());
            live->slotObjectList({list, emptyObjects()});
            QCoreApplication::processEvents();

            auto whole = makePlan(520, 460, 257, 407);
            whole->hideTargets = live->hideTargets;
            if (targets)
                whole->slotPlotTargetData(frame.get());
            whole->slotObjectList({list, emptyObjects()});
            QCoreApplication::processEvents();
            // Before anything grabs the surface (a grab paints all of it).
            const qint64 repainted = painted.area;
            const QString at = QStringLiteral("cycle %1").arg(cycle);
            QVERIFY2(live->composedFrame() == whole->composedFrame(), qPrintable(at));
            // Only the changed bands were repainted: the screen must show
            // what painting the whole plan afresh gives.
            QTRY_VERIFY2_WITH_TIMEOUT(screenIsFresh(surface), qPrintable(at), loadScaledMs(2000));
            if (cycle > 0) {
                const qint64 all = qint64(surface->width()) * surface->height();
                QVERIFY2(repainted * 3 < all,
                         qPrintable(at + QStringLiteral(": %1 of %2 pixels repainted").arg(repainted).arg(all)));
            }
            QVERIFY2(surface->grab().toImage() == whole->drawingSurface()->grab().toImage(), qPrintable(at));
        }
        QCOMPARE(live->targetLayer != nullptr, targets);
    }

    // A banner lies over the objects, inside their layer: objects passing
    // under it look the same whether it came up between two live passes or
    // was there all along, on the plan and on screen, and a banner that goes
    // again leaves nothing behind. The objects pass the plan's top-left
    // corner, which nothing covers.
    void bannerComesAndGoesCleanly()
    {
        auto over = makePlan(520, 460, 257, 407);
        auto inside = makePlan(520, 460, 257, 407);
        for (swplot *plan : {over.get(), inside.get()}) {
            plan->setCoalesceLiveFrames(true);
            plan->hideTargets = 0;
        }
        inside->sensors[0].simulationMode = 1;
        const QRect banner(145, 0, 520 - 145, 70);
        auto outsideBanner = [&](const QImage &frame) {
            QImage img = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QPainter p(&img);
            p.fillRect(banner, Qt::black);
            return img;
        };
        bool throughCorner = false;
        for (int cycle = 0; cycle < 14; ++cycle) {
            VMR6400_ObjectList_t objects = emptyObjects();
            for (int k = 0; k < 3; ++k)
                setObject(objects, k, object(uint32_t(k + 1), 30, -250.0f + 11.0f * cycle + 35.0f * k,
                                             325.0f + 4.0f * cycle + 15.0f * k, 0, 1, 12, 12));
            if (cycle == 9)
                over->sensors[0].simulationMode = 1;
            if (cycle == 11)
                over->sensors[0].simulationMode = 0;
            auto frame = emptyFrame();
            for (int k = 0; k < 4; ++k)
                setTarget(frame.get(), k, -50.0f + 5.0f * cycle + 12.0f * k, 60.0f + 20.0f * k, 2.0f, 10.0f);
            setCount(frame.get(), 4);
            for (swplot *plan : {over.get(), inside.get()}) {
                plan->slotPlotTargetData(frame.get());
                plan->slotObjectList({objects, emptyObjects()});
            }
            QCoreApplication::processEvents();
            const QString at = QStringLiteral("cycle %1").arg(cycle);
            const QImage layer = image(over->objectLayer);
            for (int y = 0; y < 100 && !throughCorner; ++y)
                for (int x = 0; x < 140 && !throughCorner; ++x)
                    throughCorner = qAlpha(layer.pixel(x, y)) != 0;
            if (cycle == 9 || cycle == 10) {
                QVERIFY2(over->composedFrame() == inside->composedFrame(), qPrintable(at));
            } else {
                QVERIFY2(outsideBanner(over->composedFrame()) == outsideBanner(inside->composedFrame()),
                         qPrintable(at));
                QVERIFY2(outsideBanner(over->drawingSurface()->grab().toImage())
                             == outsideBanner(inside->drawingSurface()->grab().toImage()),
                         qPrintable(at));
            }
        }
        QVERIFY(throughCorner);
    }

    void nothingWhileTargetsAreHidden()
    {
        auto plan = makePlan(400, 400, 197, 297);
        auto frame = emptyFrame();
        setTarget(frame.get(), 0, 0, 50, 2, 12);
        setCount(frame.get(), 1);
        plan->slotPlotTargetData(frame.get());      // hidden at start
        QVERIFY(!plan->targetLayer);
        plan->slotHideTargets(false);
        plan->slotPlotTargetData(frame.get());
        QCOMPARE(plan->targetHistory.size(), 1);
        plan->slotHideTargets(true);
        QCOMPARE(plan->targetHistory.size(), 0);
        const QImage img = image(plan->targetLayer);
        for (int y = 0; y < img.height(); y += 3)
            for (int x = 0; x < img.width(); x += 3)
                QCOMPARE(qAlpha(img.pixel(x, y)), 0);
        plan->slotPlotTargetData(frame.get());
        QCOMPARE(plan->targetHistory.size(), 0);
    }

    void windowAndStaticFilters()
    {
        auto plan = makePlan(400, 400, 197, 297);
        plan->hideTargets = 0;
        auto frame = emptyFrame();
        setTarget(frame.get(), 0, 0, 60, 2, 12);       // (0, 60)
        setTarget(frame.get(), 1, 180, 1, 2, 12);      // behind: y = -1
        setTarget(frame.get(), 2, 0, 30, 0, 12);       // static
        setCount(frame.get(), 3);
        plan->slotPlotTargetData(frame.get());
        QCOMPARE(plan->targetHistory.size(), 2);
        plan->slotDistanceYMax(50);
        plan->slotPlotTargetData(frame.get());
        QCOMPARE(plan->targetHistory.size(), 1);
        plan->slotHideMovingTargets(true);
        plan->slotPlotTargetData(frame.get());
        QCOMPARE(plan->targetHistory.size(), 1);
        QCOMPARE(plan->targetHistory[0].fillColour, QColor(Qt::black));
        plan->slotHideStaticTargets(true);
        plan->slotPlotTargetData(frame.get());
        QCOMPARE(plan->targetHistory.size(), 0);
    }

    void targetCountAboveTheFrameIsClamped()
    {
        auto plan = makePlan(400, 400, 197, 297);
        plan->hideTargets = 0;
        auto frame = emptyFrame();
        for (int k = 0; k < 512; ++k)
            setTarget(frame.get(), k, 0, 10, 2, 12);
        // The maps behind the records hold what would pass as targets.
        float *maps = reinterpret_cast<float *>(reinterpret_cast<unsigned char *>(frame.get()) + 20500);
        for (int i = 0; i < 2000; ++i)
            maps[i] = 5.0f;
        setCount(frame.get(), 60000);
        plan->slotPlotTargetData(frame.get());
        QCOMPARE(plan->targetHistory.size(), 512);
    }

    // Dots and level texts come from painted copies while the caches have
    // room and are painted in place once they are full: a frame must look
    // the same either way. Levels of different fractions that print alike
    // (12.2 and 12.4 both print "12") are part of the frame.
    void targetsLookAlikeWithFullCaches()
    {
        auto frameOf = [](int first, float fraction) {
            auto f = emptyFrame();
            for (int k = 0; k < 512; ++k)
                setTarget(f.get(), k, -50.0f + float(k % 101), 5.0f + float(k % 37) * 2.5f,
                          float(k % 9) - 4.0f, float(first + k) + fraction);
            setCount(f.get(), 512);
            return f;
        };
        auto fresh = makePlan(600, 600, 297, 500);
        auto full = makePlan(600, 600, 297, 500);
        fresh->hideTargets = full->hideTargets = 0;
        // 9 x 512 texts never seen before: more than either cache holds.
        for (int i = 0; i < 9; ++i)
            full->slotPlotTargetData(frameOf(1000 + 512 * i, 0.5f).get());
        const auto frame = frameOf(-60, 0.2f);
        fresh->slotPlotTargetData(frame.get());
        full->slotPlotTargetData(frame.get());
        const QImage a = image(fresh->targetLayer), b = image(full->targetLayer);
        QCOMPARE(a.size(), b.size());
        int drawn = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                drawn += qAlpha(p) > 0;
                if (qAbs(qRed(p) - qRed(q)) > 2 || qAbs(qGreen(p) - qGreen(q)) > 2
                    || qAbs(qBlue(p) - qBlue(q)) > 2 || qAbs(qAlpha(p) - qAlpha(q)) > 2)
                    QFAIL(qPrintable(QString("pixel (%1, %2): %3 vs %4")
                                         .arg(x).arg(y).arg(p, 8, 16).arg(q, 8, 16)));
            }
        QVERIFY(drawn > 1000);
    }

    void pointSizeRedrawsFromHistory()
    {
        auto plan = makePlan(400, 400, 197, 297);
        plan->hideTargets = 0;
        auto frame = emptyFrame();
        setTarget(frame.get(), 0, 0, 50, 2, 12);
        setCount(frame.get(), 1);
        plan->slotPlotTargetData(frame.get());
        plan->slotChangePointSize(3.0);
        QCOMPARE(plan->targetHistory.size(), 1);
        const QImage img = image(plan->targetLayer);
        // 42 * 3 = 126 px: drawn 63 across from X - 31.5.
        QVERIFY(hasColourNear(img, 200, 228, QColor("#EF2500"), 1));
        QCOMPARE(alphaAt(img, 200, 175), 0);
    }

    void styleTable_data()
    {
        QTest::addColumn<float>("level");
        QTest::addColumn<float>("speed");
        QTest::addColumn<double>("size");
        QTest::addColumn<int>("moving");
        QTest::newRow("-60") << -60.0f << 1.0f << 28.0 << 1;
        QTest::newRow("0 is band 2") << 0.0f << 1.0f << 30.0 << 1;
        QTest::newRow("60") << 60.0f << 1.0f << 53.0 << 1;
        QTest::newRow("75") << 75.0f << 1.0f << 54.0 << 1;
        QTest::newRow("static") << 10.0f << 0.005f << 38.0 << 0;
    }

    void styleTable()
    {
        QFETCH(float, level);
        QFETCH(float, speed);
        QFETCH(double, size);
        QFETCH(int, moving);
        swplot plan(nullptr, 6100, 0);
        double s = 0;
        int m = -1;
        plan.targetStyle(level, speed, nullptr, &s, &m);
        QCOMPARE(s, size);
        QCOMPARE(m, moving);
    }
};

QTEST_MAIN(tst_sitelayers)
#include "tst_sitelayers.moc"
