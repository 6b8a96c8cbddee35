// Spot renders of the plotting widget: what ends up on the canvas after the
// data changes (the spectrogram's paint cache, curves after a redraw).

#include "plottesthelpers.h"
#include "plottingwidget_p.h"

#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QStandardPaths>
#include <QWindow>
#include <QTest>

#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>

#include <cmath>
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
    void canvasPaintedAsQwtPaintsIt_data();
    void canvasPaintedAsQwtPaintsIt();
    void underlayFollowsChanges_data();
    void underlayFollowsChanges();
    void itemsDrawnAsQwtDrawsThem_data();
    void itemsDrawnAsQwtDrawsThem();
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

// The widget's curves reuse drawn runs of wide lines; whatever the data, the
// colour or the scale, the canvas must show what Qwt's own curve draws.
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
    QVERIFY(compare(Qt::darkRed));  // drawn again from what the first draw kept

    // Another colour with the same geometry, then another scale.
    QCOMPARE(w.changeGraphColor(1, 1, "g", Qt::darkBlue), 1);
    QVERIFY(compare(Qt::darkBlue));
    w.setXYAxisScale(1, 1, axisPropertyFixed, axisPropertyFixed, 1.5, 7.5, 2, 9.5);
    QVERIFY(compare(Qt::darkBlue));
    delete reference;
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

// After a replot the canvas is drawn into the pixmap it keeps instead of a
// new one of Qwt's; the pixels, on screen and grabbed, must be those of
// Qwt's own path (which a paint of part of the canvas still takes):
// background, frame, shapes, curves with symbols, the graph's item text and
// a text label, drawn twice so that the kept pixmap's old contents are
// under the second.
void tst_plotrender::canvasPaintedAsQwtPaintsIt()
{
    QFETCH(QColor, background);
    QFETCH(int, frame);
    QFETCH(bool, legend);

    plottingWidget w(1, 1);
    QVERIFY(showWithScales(w, 0, 10, 0, 10));
    QwtPlot* plot = plotAt(w, 1, 1);
    auto* canvas = dynamic_cast<plotCanvas*>(plot->canvas());
    QVERIFY(canvas);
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

    // What the window shows of the canvas.
    auto onScreen = [canvas] {
        QWidget* window = canvas->window();
        const QPoint at = canvas->mapTo(window, QPoint(0, 0));
        return window->windowHandle()->screen()->grabWindow(window->winId(), at.x(), at.y(), canvas->width(),
                                                              canvas->height()).toImage();
    };

    // Drawn into the kept pixmap after a replot, on screen and when grabbed;
    // the second time over the first drawing, with the curve moved.
    w.replot(1, 1);
    QCoreApplication::processEvents();
    QVERIFY(w.addData(1, 1, QString("trail"), QVector<double>{1.3, 2.2, 3.9, 5.1}, QVector<double>{8.1, 7.3, 6.2, 4.5}) >= 0);
    w.replot(1, 1);
    QVERIFY(canvas->redrawsKeptPixmap());
    QCoreApplication::processEvents();
    QVERIFY(!canvas->redrawsKeptPixmap());  // Qwt's pixmap shares it now
    const QImage directShown = onScreen();
    plot->replot();
    QVERIFY(canvas->redrawsKeptPixmap());
    const QImage direct = canvas->grab().toImage();
    plot->replot();

    // Qwt's own path: a paint of part of the canvas makes its pixmap, which a
    // paint of the whole then copies.
    QPixmap part(canvas->size());
    canvas->render(&part, QPoint(), QRegion(0, 0, canvas->width() / 2, canvas->height()));
    QVERIFY(!canvas->redrawsKeptPixmap());
    QVERIFY(canvas->backingStore()->size() == canvas->size());
    canvas->repaint();
    const QImage qwtShown = onScreen();
    const QImage qwt = canvas->grab().toImage();
    QCOMPARE(direct.size(), qwt.size());
    QVERIFY(direct == qwt);
    QCOMPARE(directShown.size(), canvas->size());
    QVERIFY(directShown == qwtShown);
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
    // The canvas as replotted, then as Qwt draws it from scratch.
    auto sameAsQwt = [&] {
        QVERIFY(!canvas->redrawsKeptPixmap());
        const QImage ours = canvas->grab().toImage();
        plot->replot();
        QPixmap part(canvas->size());
        canvas->render(&part, QPoint(), QRegion(0, 0, canvas->width() / 2, canvas->height()));
        QVERIFY(canvas->backingStore()->size() == canvas->size());
        const QImage qwt = canvas->grab().toImage();
        QVERIFY(ours == qwt);
    };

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

// A replot leaves the frame area of the kept pixmap (outside the contents)
// as the last one drew it while nothing the frame is drawn from changed;
// after a change of any of those, the canvas must still be what Qwt draws,
// and the frame is drawn again once. With a filled area the contents come
// from the underlay, without it from a fill.
void tst_plotrender::frameKeptWhileUnchanged()
{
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
    auto sameAsQwt = [&] {
        QVERIFY(!canvas->redrawsKeptPixmap());
        const QImage ours = canvas->grab().toImage();
        plot->replot();
        QPixmap part(canvas->size());
        canvas->render(&part, QPoint(), QRegion(0, 0, canvas->width() / 2, canvas->height()));
        QVERIFY(canvas->backingStore()->size() == canvas->size());
        const QImage qwt = canvas->grab().toImage();
        QVERIFY(ours == qwt);
    };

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
        QTRY_VERIFY(canvas->hasFocus());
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
