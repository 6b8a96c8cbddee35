// Spot renders of the plotting widget: what ends up on the canvas after the
// data changes (the spectrogram's paint cache, curves after a redraw).
// test-options: STOCKDRAW

#include "plottesthelpers.h"
#include "plottingwidget_p.h"

#include "drawingpath.h"
#include "testdeadline.h"

#include <QRandomGenerator>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QStandardPaths>
#include <QWindow>
#include <QTest>

#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_point_data.h>
#include <qwt_plot_marker.h>
#include <qwt_symbol.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

using namespace plottest;

class tst_plotrender : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void spectrogramShowsNewData();
    void curveDrawnAfterReplotOnly();
    void wideLinesDrawnAsQwtStrokesThem_data();
    void wideLinesDrawnAsQwtStrokesThem();
    void curvesDrawnAsQwtCurvesDrawThem_data();
    void curvesDrawnAsQwtCurvesDrawThem();
    void canvasPaintedAsQwtPaintsIt_data();
    void canvasPaintedAsQwtPaintsIt();
    void underlayFollowsChanges_data();
    void underlayFollowsChanges();
    void itemsDrawnAsQwtDrawsThem_data();
    void itemsDrawnAsQwtDrawsThem();
    void hiddenItemsKeepTheirPlace_data();
    void hiddenItemsKeepTheirPlace();
    void frameKeptWhileUnchanged_data();
    void frameKeptWhileUnchanged();
};

static QImage canvasImage(QwtPlot* plot)
{
    QCoreApplication::processEvents();
    return plot->canvas()->grab().toImage();
}

static int gray(const QImage& image, QPoint p)
{
    return qGray(image.pixel(p));
}

void tst_plotrender::spectrogramShowsNewData()
{
    plottingWidget w(1, 1);
    QVERIFY(showWithScales(w, 0, 2, 0, 1));
    QwtPlot* plot = plotAt(w, 1, 1);
    QCOMPARE(w.addSpectrogram(1, 1, "S", predefinedColorMap_t(2)), 1);  // white -> black

    spectroData_t d;
    d.numberOfColumns = 2;
    d.xMin = 0;
    d.xMax = 2;
    d.yMin = 0;
    d.yMax = 1;
    d.values = {0, 1, 0, 1};  // left low (white), right high (black)
    QCOMPARE(w.setSpectrogram(1, 1, "", d), 1);
    w.replot(1, 1);
    const QPoint left = canvasPoint(plot, 0.25, 0.5);
    const QPoint right = canvasPoint(plot, 1.75, 0.5);
    QImage image = canvasImage(plot);
    QVERIFY2(gray(image, left) > 200, qPrintable(QString::number(gray(image, left))));
    QVERIFY2(gray(image, right) < 60, qPrintable(QString::number(gray(image, right))));

    // New data on an unchanged canvas must be drawn, not the cached picture.
    d.values = {1, 0, 1, 0};
    QCOMPARE(w.setSpectrogram(1, 1, "", d), 1);
    w.replot(1, 1);
    image = canvasImage(plot);
    QVERIFY2(gray(image, left) < 60, qPrintable(QString::number(gray(image, left))));
    QVERIFY2(gray(image, right) > 200, qPrintable(QString::number(gray(image, right))));
}

static int redPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 80 && c.blue() < 80)
                ++n;
        }
    return n;
}

void tst_plotrender::curveDrawnAfterReplotOnly()
{
    plottingWidget w(1, 1);
    QVERIFY(showWithScales(w, 0, 10, 0, 10));
    QwtPlot* plot = plotAt(w, 1, 1);
    w.addGraph(1, 1, "g", Qt::red, lineStyle_t(1), 3.0);
    w.addData(1, 1, QString("g"), QVector<double>{1, 9}, QVector<double>{5, 5});
    plot->replot();  // a redraw by the plot itself does not take the stored data
    QCOMPARE(redPixels(canvasImage(plot)), 0);

    w.replot(1, 1);
    QImage image = canvasImage(plot);
    QVERIFY(redPixels(image) > 100);
    const QPoint mid = canvasPoint(plot, 5, 5);
    QCOMPARE(image.pixelColor(mid).red() > 200 && image.pixelColor(mid).green() < 80, true);

    w.setGraphVisible(1, 1, "g", false);
    w.replot(1, 1);
    QCOMPARE(redPixels(canvasImage(plot)), 0);
}

void tst_plotrender::wideLinesDrawnAsQwtStrokesThem_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("penStyle");
    QTest::addColumn<double>("width");
    QTest::addColumn<QVector<double>>("xs");
    QTest::addColumn<QVector<double>>("ys");

    // A gate: 63 points on a small circle, open on one side.
    QVector<double> gx, gy;
    for (int k = 0; k <= 62; ++k) {
        gx << 4.3 + 0.3 * std::cos(-3.1415927410125732 + 0.1 * k);
        gy << 5.2 + 0.3 * std::sin(-3.1415927410125732 + 0.1 * k);
    }
    // A trail that stands still for a while (repeated points), bends and
    // leaves the canvas (cut at its edge, off the pixel grid).
    QVector<double> tx, ty;
    for (int k = 0; k < 80; ++k) {
        const int m = k < 20 ? k : (k < 40 ? 20 : k - 20);
        tx << 1.0 + 0.05 * m + 0.02 * std::sin(0.3 * m);
        ty << 9.0 - 0.16 * m;
    }
    QTest::newRow("dashed gate") << int(lineStyleDash) << int(Qt::DashLine) << 4.0 << gx << gy;
    QTest::newRow("solid trail") << int(lineStyleSolid) << int(Qt::SolidLine) << 4.0 << tx << ty;
    QTest::newRow("dotted trail") << int(lineStyleDot) << int(Qt::DotLine) << 3.0 << tx << ty;
    QTest::newRow("direction line") << int(lineStyleSolid) << int(Qt::SolidLine) << 2.0 << QVector<double>{6.1, 6.13}
                                    << QVector<double>{3.2, 3.3};
}

// Whatever the data, the colour or the scale, a wide line on the canvas must
// be what Qwt's own curve draws, also when drawn again with the same points.
void tst_plotrender::wideLinesDrawnAsQwtStrokesThem()
{
    QFETCH(int, style);
    QFETCH(int, penStyle);
    QFETCH(double, width);
    QFETCH(QVector<double>, xs);
    QFETCH(QVector<double>, ys);

    plottingWidget w(1, 1);
    QVERIFY(showWithScales(w, 0, 10, 0, 10));
    QwtPlot* plot = plotAt(w, 1, 1);
    QCOMPARE(w.addGraph(1, 1, "g", Qt::darkRed, lineStyle_t(style), width), 0);
    QCOMPARE(w.addData(1, 1, QString("g"), xs, ys), 1);

    auto* reference = new QwtPlotCurve(QStringLiteral("reference"));
    reference->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    reference->setPaintAttribute(QwtPlotCurve::FilterPoints, false);
    reference->setSamples(xs, ys);
    reference->setVisible(false);
    reference->attach(plot);

    auto compare = [&](const QColor& colour) {
        reference->setPen(colour, width, Qt::PenStyle(penStyle));
        reference->setVisible(false);
        w.setGraphVisible(1, 1, "g", true);
        w.replot(1, 1);
        const QImage ours = canvasImage(plot);
        w.setGraphVisible(1, 1, "g", false);
        reference->setVisible(true);
        plot->replot();
        const QImage qwt = canvasImage(plot);
        return ours == qwt;
    };
    QVERIFY(compare(Qt::darkRed));
    QVERIFY(compare(Qt::darkRed));  // drawn again

    // Another colour with the same geometry, then another scale.
    QCOMPARE(w.changeGraphColor(1, 1, "g", Qt::darkBlue), 1);
    QVERIFY(compare(Qt::darkBlue));
    // Back to the first colour (copies kept in both), and once more.
    QCOMPARE(w.changeGraphColor(1, 1, "g", Qt::darkRed), 1);
    QVERIFY(compare(Qt::darkRed));
    QCOMPARE(w.changeGraphColor(1, 1, "g", Qt::darkBlue), 1);
    QVERIFY(compare(Qt::darkBlue));
    w.setXYAxisScale(1, 1, axisPropertyFixed, axisPropertyFixed, 1.5, 7.5, 2, 9.5);
    QVERIFY(compare(Qt::darkBlue));
    // Fewer points, from further on: every run of the curve differs from
    // the one drawn in its place before.
    if (xs.size() > 4) {
        QCOMPARE(w.addData(1, 1, QString("g"), xs.mid(3), ys.mid(3)), 1);
        reference->setSamples(xs.mid(3), ys.mid(3));
        QVERIFY(compare(Qt::darkBlue));
    }
    delete reference;
}

void tst_plotrender::curvesDrawnAsQwtCurvesDrawThem_data()
{
    QTest::addColumn<int>("lineStyle");
    QTest::addColumn<double>("width");
    QTest::addColumn<int>("scatter");
    QTest::addColumn<bool>("fullBrush");
    QTest::addColumn<bool>("smooth");  // the painter antialiased, as for the views' curves
    QTest::newRow("wide line, diamonds") << int(lineStyleSolid) << 3.0 << 7 << false << true;
    QTest::newRow("dashed wide line, no symbol") << int(lineStyleDash) << 4.0 << 0 << false << true;
    QTest::newRow("filled squares alone") << int(lineStyleNone) << 0.0 << 6 << true << true;
    QTest::newRow("crosses alone, not antialiased") << int(lineStyleNone) << 0.0 << 2 << false << false;
    QTest::newRow("thin line, ellipses") << int(lineStyleSolid) << 1.0 << 4 << false << true;
    QTest::newRow("wide line, not antialiased") << int(lineStyleSolid) << 3.0 << 9 << false << false;
    QTest::newRow("sticks") << int(lineStyleSticks) << 2.0 << 0 << false << true;
}

// A curve of the widget draws its line and symbols without the painter
// states Qwt saves around them, skips the line of a curve without a pen and
// maps and cuts its line itself: what it draws, and the painter it hands
// back, must be those of a plain Qwt curve with the same settings and
// points (some of them off the canvas, some on the same pixel).
void tst_plotrender::curvesDrawnAsQwtCurvesDrawThem()
{
    QFETCH(int, lineStyle);
    QFETCH(double, width);
    QFETCH(int, scatter);
    QFETCH(bool, fullBrush);
    QFETCH(bool, smooth);

    plottingWidget w(1, 1);
    QVERIFY(showWithScales(w, 0, 10, 0, 10));
    QwtPlot* plot = plotAt(w, 1, 1);
    QCOMPARE(w.addGraph(1, 1, "g", Qt::darkMagenta, lineStyle_t(lineStyle), width, scatterStyle_t(scatter), 12), 0);
    if (fullBrush)
        QVERIFY(w.setScatterFullBrush(1, 1, "g", QColor(30, 160, 60, 120)) >= 0);
    QVector<double> xs, ys;
    for (int k = 0; k < 90; ++k) {
        xs << -1.0 + 0.14 * k + 0.3 * std::sin(0.4 * k);
        ys << 5.0 + 6.5 * std::sin(0.11 * k);
    }
    xs << 4.0 << 4.0 << 4.001;  // the same pixel three times
    ys << 4.0 << 4.0 << 4.001;
    QCOMPARE(w.addData(1, 1, QString("g"), xs, ys), 1);
    w.replot(1, 1);
    QCoreApplication::processEvents();
    auto* ours = dynamic_cast<plotCurve*>(itemNamed(plot, QwtPlotItem::Rtti_PlotCurve, "g"));
    QVERIFY(ours);

    QwtPlotCurve reference;
    reference.setPen(ours->pen());
    reference.setBrush(ours->brush());
    reference.setStyle(ours->style());
    reference.setPaintAttribute(QwtPlotCurve::FilterPoints, false);
    reference.setRenderHint(QwtPlotItem::RenderAntialiased, true);
    const QwtSymbol* mark = ours->symbol();
    QVERIFY(mark);
    reference.setSymbol(new QwtSymbol(mark->style(), mark->brush(), mark->pen(), mark->size()));
    reference.setSamples(xs, ys);

    const QwtScaleMap xMap = plot->canvasMap(QwtPlot::xBottom);
    const QwtScaleMap yMap = plot->canvasMap(QwtPlot::yLeft);
    const QRectF rect = plot->canvas()->contentsRect();
    // Our curve's symbol made its cached picture when the canvas was
    // painted, antialiased; the reference's is made the same way.
    {
        QImage scratch(plot->canvas()->size(), QImage::Format_ARGB32_Premultiplied);
        QPainter p(&scratch);
        p.setRenderHint(QPainter::Antialiasing, true);
        reference.draw(&p, xMap, yMap, rect);
    }
    const QPen outerPen(QColor(10, 20, 30), 2.5, Qt::DashDotLine);
    auto draw = [&](const QwtPlotItem& item, QPen* penAfter, QBrush* brushAfter, QPainter::RenderHints* hintsAfter) {
        QImage image(plot->canvas()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, smooth);
        p.setPen(outerPen);
        p.setBrush(QBrush(Qt::yellow, Qt::Dense4Pattern));
        for (int pass = 0; pass < 2; ++pass)  // the second from what the first kept
            item.draw(&p, xMap, yMap, rect);
        *penAfter = p.pen();
        *brushAfter = p.brush();
        *hintsAfter = p.renderHints();
        return image;
    };
    QPen oursPen, qwtPen;
    QBrush oursBrush, qwtBrush;
    QPainter::RenderHints oursHints, qwtHints;
    const QImage qwt = draw(reference, &qwtPen, &qwtBrush, &qwtHints);
    const QImage drawn = draw(*ours, &oursPen, &oursBrush, &oursHints);
    QVERIFY(drawn == qwt);
    QCOMPARE(oursPen, qwtPen);
    QCOMPARE(oursPen, outerPen);
    QCOMPARE(oursBrush, qwtBrush);
    QCOMPARE(int(oursHints), int(qwtHints));
}

void tst_plotrender::canvasPaintedAsQwtPaintsIt_data()
{
    QTest::addColumn<QColor>("background");
    QTest::addColumn<int>("frame");
    QTest::addColumn<bool>("legend");

    QTest::newRow("white, thin frame") << QColor(Qt::white) << 1 << false;
    QTest::newRow("coloured, wide frame, legend") << QColor(250, 240, 200) << 3 << true;
    QTest::newRow("no frame") << QColor(Qt::white) << 0 << false;
}

// The canvas draws its layer once per replot and copies it at every paint;
// the pixels, on screen and grabbed, must be those of Qwt's own canvas in
// a twin widget built with stock drawing: background, frame, shapes, curves
// with symbols, the graph's item text and a text label, drawn twice so
// that the layer's old contents are under the second.
void tst_plotrender::canvasPaintedAsQwtPaintsIt()
{
    QFETCH(QColor, background);
    QFETCH(int, frame);
    QFETCH(bool, legend);

    auto build = [&](plottingWidget& w) {
        QVERIFY(showWithScales(w, 0, 10, 0, 10));
        QVERIFY(w.setBackgroundColor(1, 1, background) >= 0);
        QVERIFY(w.setBoxLayout(1, 1, frame) >= 0);
        QVERIFY(w.addShapeItem(1, 1, "area", QPen(QColor("#dddddd")), QBrush(QColor::fromHsv(200, 76, 102, 76)), true) >= 0);
        QVector<double> sx{5.0}, sy{0.0};
        for (int a = -55; a <= 55; a += 5) {
            sx << 5.0 + 7.0 * std::sin(a * 0.0174533);
            sy << 7.0 * std::cos(a * 0.0174533);
        }
        QVERIFY(w.setShapeItem(1, 1, "area", sx, sy, true) >= 0);
        QVERIFY(w.addGraph(1, 1, "trail", Qt::darkGreen, lineStyleSolid, 3.0, scatterStyle_t(0), 0) >= 0);
        QVERIFY(w.addData(1, 1, QString("trail"), QVector<double>{1.1, 2.3, 3.7, 5.2}, QVector<double>{8.9, 7.1, 6.6, 4.05}) >= 0);
        QVERIFY(w.addScatter(1, 1, "marks", Qt::black, QColor(200, 0, 0, 90), scatterStyle_t(7), 14, true, false) >= 0);
        QVERIFY(w.addData(1, 1, QString("marks"), QVector<double>{2, 4.5, 9.9}, QVector<double>{2, 5.25, 0.2}) >= 0);
        QVERIFY(w.setGraphItemText(1, 1, "marks", 4.5, 5.25, "label", true) >= 0);
        QVERIFY(w.addExtraTextLabel(1, 1, "note", itemTextAlignment_t(7), Qt::blue, 8, true, "a note") >= 0);
        if (legend) {
            QVERIFY(w.setLegendVisible(1, 1, true) >= 0);
            QVERIFY(w.setLegendEntryVisible(1, 1, "trail", true) >= 0);
        }
        w.replot(1, 1);
        QCoreApplication::processEvents();
        QVERIFY(w.addData(1, 1, QString("trail"), QVector<double>{1.3, 2.2, 3.9, 5.1}, QVector<double>{8.1, 7.3, 6.2, 4.5}) >= 0);
        w.replot(1, 1);
    };
    // What the window shows of the canvas.
    auto onScreen = [](QWidget* canvas) {
        QWidget* window = canvas->window();
        const QPoint at = canvas->mapTo(window, QPoint(0, 0));
        return window->windowHandle()->screen()->grabWindow(window->winId(), at.x(), at.y(), canvas->width(),
                                                              canvas->height()).toImage();
    };

    plottingWidget w(1, 1);
    build(w);
    if (QTest::currentTestFailed())
        return;
    QwtPlot* plot = plotAt(w, 1, 1);
    auto* canvas = dynamic_cast<plotCanvas*>(plot->canvas());
    QVERIFY(canvas);
    const bool layered = !drawing::stockDrawing();
    QCOMPARE(canvas->redrawsKeptPixmap(), layered);
    QCoreApplication::processEvents();
    QVERIFY(!canvas->redrawsKeptPixmap());  // drawn once, copied since
    const QImage oursShown = onScreen(canvas);
    const QImage ours = canvas->grab().toImage();
    // A paint of part of the canvas (under a rubber band) copies the layer.
    QPixmap part(canvas->size());
    part.fill(Qt::black);
    canvas->render(&part, QPoint(), QRegion(0, 0, canvas->width() / 2, canvas->height()));
    QVERIFY(!canvas->redrawsKeptPixmap());
    QVERIFY(part.toImage().copy(0, 0, canvas->width() / 2, canvas->height())
            == ours.copy(0, 0, canvas->width() / 2, canvas->height()));

    const bool before = drawing::stockDrawing();
    drawing::setStockDrawing(true);
    plottingWidget twin(1, 1);
    drawing::setStockDrawing(before);
    build(twin);
    if (QTest::currentTestFailed())
        return;
    QCoreApplication::processEvents();
    QWidget* qwtCanvas = plotAt(twin, 1, 1)->canvas();
    QVERIFY(!dynamic_cast<plotCanvas*>(qwtCanvas)->redrawsKeptPixmap());
    const QImage qwtShown = onScreen(qwtCanvas);
    const QImage qwt = qwtCanvas->grab().toImage();
    QCOMPARE(ours.size(), qwt.size());
    QVERIFY(ours == qwt);
    QCOMPARE(oursShown.size(), canvas->size());
    QVERIFY(oursShown == qwtShown);
}

// The canvas as drawn from its layer, then as Qwt draws it with no backing
// store of its own or ours: they must be the same.
static void canvasSameAsQwt(plotCanvas* canvas)
{
    QVERIFY(!canvas->redrawsKeptPixmap());
    const QImage ours = canvas->grab().toImage();
    canvas->setPaintAttribute(QwtPlotCanvas::BackingStore, false);
    const QImage qwt = canvas->grab().toImage();
    canvas->setPaintAttribute(QwtPlotCanvas::BackingStore, true);
    QVERIFY(ours == qwt);
}

void tst_plotrender::underlayFollowsChanges_data()
{
    QTest::addColumn<int>("change");
    QTest::newRow("nothing") << 0;
    QTest::newRow("area moved") << 1;
    QTest::newRow("area coloured") << 2;
    QTest::newRow("area hidden") << 3;
    QTest::newRow("background") << 4;
    QTest::newRow("scale") << 5;
    QTest::newRow("resized") << 6;
    QTest::newRow("grid lines") << 7;
    QTest::newRow("box stops") << 8;
    QTest::newRow("area deleted") << 9;
}

// The lowest items that stay unchanged (the coverage area under a moving
// box, the grid) are copied from an underlay drawn once; after any change
// of what it shows the canvas must still be what Qwt draws, and the
// underlay must have been used before the change (or the test shows
// nothing).
void tst_plotrender::underlayFollowsChanges()
{
    if (drawing::stockDrawing())
        QSKIP("the canvas layer is off with stock drawing");
    QFETCH(int, change);

    plottingWidget w(1, 1);
    QVERIFY(showWithScales(w, 0, 10, 0, 10));
    QwtPlot* plot = plotAt(w, 1, 1);
    auto* canvas = dynamic_cast<plotCanvas*>(plot->canvas());
    QVERIFY(canvas);
    const QPen areaPen(QColor("#dddddd"));
    QVERIFY(w.addShapeItem(1, 1, "area", areaPen, QBrush(QColor::fromHsv(200, 76, 102, 76)), true) >= 0);
    QVector<double> sx{5.0}, sy{0.0};
    for (int a = -55; a <= 55; ++a) {
        sx << 5.0 + 9.0 * std::sin(a * 0.0174533);
        sy << 9.0 * std::cos(a * 0.0174533);
    }
    QVERIFY(w.setShapeItem(1, 1, "area", sx, sy, true) >= 0);
    QVERIFY(w.addShapeItem(1, 1, "box", QPen(QColor("#888888")), QBrush(QColor("#AAAAAA")), true) >= 0);
    QVERIFY(w.addScatter(1, 1, "marks", Qt::black, QColor(200, 0, 0, 90), scatterStyle_t(7), 14, true, false) >= 0);
    QVERIFY(w.addData(1, 1, QString("marks"), QVector<double>{2, 4.5, 9.9}, QVector<double>{2, 5.25, 0.2}) >= 0);

    double boxAt = 1.0;
    auto replot = [&](bool moveBox) {
        if (moveBox) {
            boxAt += 0.37;
            QVERIFY(w.setShapeItem(1, 1, "box", QVector<double>{boxAt, boxAt + 1, boxAt + 1, boxAt, boxAt},
                                   QVector<double>{3, 3, 4.5, 4.5, 3}, true) >= 0);
        }
        w.replot(1, 1);
        plot->replot();  // a redraw also when nothing changed
        QCoreApplication::processEvents();
    };
    auto sameAsQwt = [&] { canvasSameAsQwt(canvas); };

    for (int k = 0; k < 3; ++k)
        replot(true);
    QCOMPARE(canvas->usedUnderlay(), 1);  // the area; the box moves
    sameAsQwt();
    if (QTest::currentTestFailed())
        return;

    bool moveBox = true;
    switch (change) {
    case 1:
        for (double& y : sy)
            y += 0.5;
        QVERIFY(w.setShapeItem(1, 1, "area", sx, sy, true) >= 0);
        break;
    case 2: QVERIFY(w.setShapeItemColor(1, 1, "area", areaPen, QBrush(QColor(200, 40, 40, 60))) >= 0); break;
    case 3: QVERIFY(w.setShapeItemVisible(1, 1, "area", false) >= 0); break;
    case 4: QVERIFY(w.setBackgroundColor(1, 1, QColor(250, 240, 200)) >= 0); break;
    case 5: QVERIFY(w.setXYAxisScale(1, 1, axisPropertyFixed, axisPropertyFixed, 1.5, 7.5, 2, 9.5) >= 0); break;
    case 6: w.resize(w.width() - 37, w.height() + 23); break;
    case 7: QVERIFY(w.setGridAxis(1, 1, false) >= 0); break;
    case 8: moveBox = false; break;
    case 9: QVERIFY(w.deleteShapeItem(1, 1, "area") >= 0); break;
    default: break;
    }
    // Right after the change, then from an underlay made after it.
    for (int k = 0; k < 3; ++k) {
        replot(moveBox);
        sameAsQwt();
        if (QTest::currentTestFailed())
            return;
    }
    if (change == 8)
        QVERIFY(canvas->usedUnderlay() > 1);  // the box and the grid too
    if (change == 3)
        QCOMPARE(canvas->usedUnderlay(), 0);  // grid lines alone are not worth a copy
}

void tst_plotrender::frameKeptWhileUnchanged_data()
{
    QTest::addColumn<bool>("underlay");
    QTest::addColumn<int>("change");
    const char* const changes[] = {"nothing", "focus", "disabled", "frame colour", "background",
                                   "line width", "frame shape", "resized", "style"};
    for (bool underlay : {false, true})
        for (int c = 0; c < int(sizeof changes / sizeof *changes); ++c)
            QTest::newRow(qPrintable(QString::fromLatin1("%1%2").arg(underlay ? "underlay, " : "", changes[c])))
                << underlay << c;
}

// A replot leaves the frame area of the layer (outside the contents)
// as the last one drew it while nothing the frame is drawn from changed;
// after a change of any of those, the canvas must still be what Qwt draws,
// and the frame is drawn again once. With a filled area the contents come
// from the underlay, without it from a fill.
void tst_plotrender::frameKeptWhileUnchanged()
{
    if (drawing::stockDrawing())
        QSKIP("the canvas layer is off with stock drawing");
    QFETCH(bool, underlay);
    QFETCH(int, change);

    // Styles outlive the widget that uses them.
    std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QVERIFY(windows && fusion);
    plottingWidget w(1, 1);
    QVERIFY(showWithScales(w, 0, 10, 0, 10));
    QwtPlot* plot = plotAt(w, 1, 1);
    auto* canvas = dynamic_cast<plotCanvas*>(plot->canvas());
    QVERIFY(canvas);
    // A styled frame that leaves a ring of the background between it and
    // the contents, drawn in the shades of the palette.
    canvas->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    canvas->setStyle(windows.get());
    if (underlay) {
        QVERIFY(w.addShapeItem(1, 1, "area", QPen(QColor("#dddddd")), QBrush(QColor(40, 90, 160, 80)), true) >= 0);
        QVERIFY(w.setShapeItem(1, 1, "area", QVector<double>{1, 9, 9, 1}, QVector<double>{1, 1, 8, 8}, true) >= 0);
    }
    QVERIFY(w.addShapeItem(1, 1, "box", QPen(QColor("#888888")), QBrush(QColor("#AAAAAA")), true) >= 0);
    double boxAt = 1.0;
    auto replot = [&] {
        boxAt += 0.37;
        QVERIFY(w.setShapeItem(1, 1, "box", QVector<double>{boxAt, boxAt + 1, boxAt + 1, boxAt, boxAt},
                               QVector<double>{3, 3, 4.5, 4.5, 3}, true) >= 0);
        w.replot(1, 1);
        QCoreApplication::processEvents();
    };
    auto sameAsQwt = [&] { canvasSameAsQwt(canvas); };

    for (int k = 0; k < 3; ++k)
        replot();
    QCOMPARE(canvas->usedUnderlay(), underlay ? 1 : 0);
    sameAsQwt();
    if (QTest::currentTestFailed())
        return;
    replot();
    const int drawn = canvas->frameDraws();
    replot();
    QCOMPARE(canvas->frameDraws(), drawn);  // nothing changed: the frame stays

    switch (change) {
    case 1:
        canvas->setFocusPolicy(Qt::StrongFocus);
        canvas->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(canvas->hasFocus(), loadScaledMs(5000));
        break;
    case 2: {
        QPalette palette = canvas->palette();
        palette.setColor(QPalette::Disabled, QPalette::Dark, QColor(30, 160, 30));
        palette.setColor(QPalette::Disabled, QPalette::Shadow, QColor(30, 30, 200));
        canvas->setPalette(palette);
        QCoreApplication::processEvents();
        replot();
        canvas->setEnabled(false);
        break;
    }
    case 3: {
        QPalette palette = canvas->palette();
        palette.setColor(QPalette::Dark, QColor(30, 160, 30));
        palette.setColor(QPalette::Shadow, QColor(30, 30, 200));
        canvas->setPalette(palette);
        break;
    }
    case 4: QVERIFY(w.setBackgroundColor(1, 1, QColor(250, 240, 200)) >= 0); break;
    case 5:
        canvas->setFrameStyle(QFrame::Box | QFrame::Sunken);
        canvas->setMidLineWidth(1);
        QCoreApplication::processEvents();
        replot();
        QVERIFY(w.setBoxLayout(1, 1, 3) >= 0);
        break;
    case 6: canvas->setFrameStyle(QFrame::Panel | QFrame::Raised); break;
    case 7: w.resize(w.width() - 37, w.height() + 23); break;
    case 8: canvas->setStyle(fusion.get()); break;
    default: break;
    }
    for (int k = 0; k < 3; ++k) {
        replot();
        sameAsQwt();
        if (QTest::currentTestFailed())
            return;
    }
    // Drawn once more for the change (Qwt's own paints above draw their own).
    replot();
    const int after = canvas->frameDraws();
    replot();
    QCOMPARE(canvas->frameDraws(), after);
    if (change == 0)
        QCOMPARE(after, drawn);
}

QTEST_MAIN(tst_plotrender)
#include "tst_plotrender.moc"

void tst_plotrender::itemsDrawnAsQwtDrawsThem_data()
{
    QTest::addColumn<bool>("painterSmooth");
    QTest::addColumn<bool>("grid");
    QTest::newRow("plain painter") << false << false;
    QTest::newRow("antialiased painter, grid") << true << true;
}

// Our curves are drawn without a painter state of their own and skipped
// when empty; everything must still come out as Qwt's own drawItems puts
// it: curves antialiased and not, wide and thin, with symbols, empty ones
// between, shapes below and above them, a grid and an item text, and the
// painter handed back with the hints it came with.
void tst_plotrender::itemsDrawnAsQwtDrawsThem()
{
    QFETCH(bool, painterSmooth);
    QFETCH(bool, grid);

    plottingWidget w(1, 1);
    QVERIFY(showWithScales(w, 0, 10, 0, 10));
    QwtPlot* plot = plotAt(w, 1, 1);
    QVERIFY(dynamic_cast<plotQwt*>(plot));
    if (grid)
        QVERIFY(w.setGridAxis(1, 1, true) >= 0);
    QVERIFY(w.addShapeItem(1, 1, "below", QPen(QColor("#dddddd")), QBrush(QColor(40, 90, 160, 80)), true) >= 0);
    QVERIFY(w.setShapeItem(1, 1, "below", QVector<double>{1, 8, 6, 1.5}, QVector<double>{1, 2.5, 9, 7}, true) >= 0);
    QVERIFY(w.addGraph(1, 1, "wide", Qt::darkGreen, lineStyleSolid, 3.0, scatterStyle_t(0), 0) >= 0);
    QVERIFY(w.addData(1, 1, QString("wide"), QVector<double>{1.1, 2.3, 3.7, 5.2}, QVector<double>{8.9, 7.1, 6.6, 4.05}) >= 0);
    QVERIFY(w.addGraph(1, 1, "empty", Qt::red, lineStyleSolid, 2.0) >= 0);
    QVERIFY(w.addGraph(1, 1, "thin", Qt::blue, lineStyleSolid, 1.0) >= 0);
    QVERIFY(w.addData(1, 1, QString("thin"), QVector<double>{0.5, 9.5, 3.3}, QVector<double>{0.7, 4.4, 9.1}) >= 0);
    QVERIFY(w.addScatter(1, 1, "marks", Qt::black, QColor(200, 0, 0, 90), scatterStyle_t(7), 14, true, false) >= 0);
    QVERIFY(w.addData(1, 1, QString("marks"), QVector<double>{2, 4.5, 9.9}, QVector<double>{2, 5.25, 0.2}) >= 0);
    QVERIFY(w.setGraphItemText(1, 1, "marks", 4.5, 5.25, "label", true) >= 0);
    QVERIFY(w.addShapeItem(1, 1, "above", QPen(Qt::black, 2.0), QBrush(Qt::NoBrush), true) >= 0);
    QVERIFY(w.setShapeItem(1, 1, "above", QVector<double>{3, 7, 7, 3}, QVector<double>{3, 3, 6, 6}, true) >= 0);
    w.replot(1, 1);
    QCoreApplication::processEvents();
    // The thin line drawn without antialiasing, the wide one with it.
    int curves = 0;
    for (QwtPlotItem* item : plot->itemList()) {
        if (item->rtti() != QwtPlotItem::Rtti_PlotCurve)
            continue;
        ++curves;
        if (item->title().text() == QLatin1String("thin"))
            item->setRenderHint(QwtPlotItem::RenderAntialiased, false);
    }
    QCOMPARE(curves, 4);

    QwtScaleMap maps[QwtPlot::axisCnt];
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis)
        maps[axis] = plot->canvasMap(axis);
    const QRectF rect = plot->canvas()->contentsRect();
    auto draw = [&](bool ours, QPainter::RenderHints* after) {
        QImage image(plot->canvas()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, painterSmooth);
        if (ours)
            plot->drawItems(&p, rect, maps);
        else
            plot->QwtPlot::drawItems(&p, rect, maps);
        *after = p.renderHints();
        return image;
    };
    QPainter::RenderHints oursAfter, qwtAfter;
    const QImage ours = draw(true, &oursAfter);
    const QImage qwt = draw(false, &qwtAfter);
    QVERIFY(ours == qwt);
    QCOMPARE(int(oursAfter), int(qwtAfter));
    QCOMPARE(oursAfter.testFlag(QPainter::Antialiasing), painterSmooth);
}

void tst_plotrender::hiddenItemsKeepTheirPlace_data()
{
    // Steps: "+g" make graph g (with an item text), "-g" delete it, "h g"
    // hide, "s g" show, "t g" show its item text, "u g" hide its item text,
    // "|" check. Graphs a..f are made first, all shown.
    QTest::addColumn<QString>("steps");
    QTest::newRow("hidden and shown again") << "h b h d | s d | s b | h a h f | s f s a |";
    QTest::newRow("deleted and made again") << "h c | -c | +c | h c s c | -a +a | h e -e +e s e |";
    QTest::newRow("another track selected")
        << "h a h b h c | s d s e s f | h d h e h f s a s b s c | h a h b h c s d s e s f |";
    QTest::newRow("item texts") << "t c | t a | u c | t e | t c | h c | s c | -a | +a t a |";
}

// Hidden curves and item texts are detached and come back to the place
// they had: after every step the items drawn, their order among each
// other and the pixels must be what a plain Qwt plot shows with every item
// kept in its list (the curves cross each other, so the order shows).
void tst_plotrender::hiddenItemsKeepTheirPlace()
{
    QFETCH(QString, steps);

    plottingWidget w(1, 1);
    QVERIFY(showWithScales(w, 0, 10, 0, 10));
    auto* plot = dynamic_cast<plotQwt*>(plotAt(w, 1, 1));
    QVERIFY(plot);
    QVERIFY(w.setGridAxis(1, 1, false) >= 0);  // the reference has none

    // What Qwt would hold: every graph in the order made, with whether its
    // curve and its item text are shown.
    struct Graph {
        QString name;
        bool shown = true;
        bool text = false;
    };
    QVector<Graph> model;
    const QColor colours[] = {Qt::red, Qt::darkGreen, Qt::blue, Qt::magenta, Qt::darkYellow, Qt::cyan};
    auto make = [&](const QString& name) {
        const int k = name.at(0).unicode() - 'a';
        if (w.addGraph(1, 1, name, colours[k], lineStyleSolid, 5.0, scatterStyle_t(6), 9) < 0)
            return false;
        // Every line crosses every other at a few places.
        QVector<double> x, y;
        for (int i = 0; i <= 10; ++i) {
            x << i;
            y << 5.0 + 4.0 * std::sin(0.9 * i + 1.1 * k);
        }
        w.addData(1, 1, name, x, y);
        model.append({name, true, false});
        return true;
    };
    for (char c = 'a'; c <= 'f'; ++c)
        QVERIFY(make(QString(QChar(c))));

    QwtScaleMap maps[QwtPlot::axisCnt];
    auto check = [&]() {
        w.replot(1, 1);
        QCoreApplication::processEvents();
        // The shown items in our list, in order, against the model.
        QStringList drawn, expected;
        for (QwtPlotItem* item : plot->itemList()) {
            QVERIFY(!plot->isDetached(item));
            if (!item->isVisible())
                continue;
            if (item->rtti() == QwtPlotItem::Rtti_PlotCurve)
                drawn << item->title().text();
            else if (item->rtti() == QwtPlotItem::Rtti_PlotMarker)
                drawn << static_cast<QwtPlotMarker*>(item)->label().text();
        }
        for (const Graph& g : qAsConst(model))
            if (g.shown)
                expected << g.name;
        for (const Graph& g : qAsConst(model))
            if (g.text)
                expected << QStringLiteral("text ") + g.name;
        QCOMPARE(drawn, expected);
        // Every item is in Qwt's list or detached, never both, and hidden
        // curves and item texts are detached (unless drawing is stock).
        int aside = 0;
        for (QwtPlotItem* item : plot->allItems()) {
            aside += plot->isDetached(item) ? 1 : 0;
            QCOMPARE(item->plot() == plot, !plot->isDetached(item));
            if (item->rtti() == QwtPlotItem::Rtti_PlotCurve || item->rtti() == QwtPlotItem::Rtti_PlotMarker)
                QCOMPARE(plot->isDetached(item), !item->isVisible() && !drawing::stockDrawing());
        }
        QCOMPARE(plot->allItems().size(), plot->itemList().size() + aside);

        // The pixels: a plain Qwt plot holding twins of every item,
        // hidden ones included, in the model's order.
        QwtPlot reference;
        for (const Graph& g : qAsConst(model)) {
            auto* ours = static_cast<QwtPlotCurve*>(itemNamed(plot, QwtPlotItem::Rtti_PlotCurve, g.name));
            QVERIFY(ours);
            auto* twin = new QwtPlotCurve(g.name);
            twin->setPen(ours->pen());
            auto* symbol = new QwtSymbol(ours->symbol()->style(), ours->symbol()->brush(), ours->symbol()->pen(),
                                         ours->symbol()->size());
            twin->setSymbol(symbol);
            twin->setPaintAttribute(QwtPlotCurve::FilterPoints, false);
            twin->setRenderHint(QwtPlotItem::RenderAntialiased, true);
            QVector<double> x, y;
            w.getGraphData(1, 1, g.name, &x, &y);
            twin->setSamples(x, y);
            twin->setVisible(g.shown);
            twin->attach(&reference);
        }
        for (const Graph& g : qAsConst(model)) {
            auto* twin = new QwtPlotMarker();
            twin->setValue(5.0, 5.0);
            twin->setLineStyle(QwtPlotMarker::NoLine);
            twin->setLabelAlignment(Qt::AlignBottom | Qt::AlignLeft);
            QwtText label(QStringLiteral("text ") + g.name);
            label.setFont(QFont(QStringLiteral("Helvetica"), 8));
            label.setColor(Qt::black);
            twin->setLabel(label);
            twin->setVisible(g.text);
            twin->attach(&reference);
        }
        for (int axis = 0; axis < QwtPlot::axisCnt; ++axis)
            maps[axis] = plot->canvasMap(axis);
        const QRectF rect = plot->canvas()->contentsRect();
        auto draw = [&](const QwtPlot* from) {
            QImage image(plot->canvas()->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter p(&image);
            if (from == plot)
                plot->drawItems(&p, rect, maps);
            else
                from->QwtPlot::drawItems(&p, rect, maps);
            return image;
        };
        QVERIFY(draw(plot) == draw(&reference));
    };
    auto graph = [&](const QString& name) -> Graph* {
        for (Graph& g : model)
            if (g.name == name)
                return &g;
        return nullptr;
    };

    check();
    if (QTest::currentTestFailed())
        return;
    const QStringList tokens = steps.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (int i = 0; i < tokens.size(); ++i) {
        const QString t = tokens.at(i);
        if (t == QLatin1String("|")) {
            check();
            if (QTest::currentTestFailed()) {
                qWarning("after step %d of '%s'", i, qPrintable(steps));
                return;
            }
            continue;
        }
        if (t.startsWith(QLatin1Char('+'))) {
            QVERIFY(make(t.mid(1)));
            continue;
        }
        if (t.startsWith(QLatin1Char('-'))) {
            QVERIFY(w.deleteGraph(1, 1, t.mid(1)) > 0);
            model.remove(int(graph(t.mid(1)) - model.begin()));
            continue;
        }
        const QString name = tokens.at(++i);
        Graph* g = graph(name);
        QVERIFY(g);
        if (t == QLatin1String("h") || t == QLatin1String("s")) {
            g->shown = t == QLatin1String("s");
            QVERIFY(w.setGraphVisible(1, 1, name, g->shown) > 0);
        } else {
            g->text = t == QLatin1String("t");
            QVERIFY(w.setGraphItemText(1, 1, name, 5.0, 5.0, QStringLiteral("text ") + name, g->text) > 0);
        }
    }
}
