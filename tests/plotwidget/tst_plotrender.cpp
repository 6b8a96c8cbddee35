// Spot renders of the plotting widget: what ends up on the canvas after the
// data changes (the spectrogram's paint cache, curves after a redraw).

#include "plottesthelpers.h"

#include <QStandardPaths>
#include <QTest>

#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>

#include <cmath>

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

QTEST_MAIN(tst_plotrender)
#include "tst_plotrender.moc"
