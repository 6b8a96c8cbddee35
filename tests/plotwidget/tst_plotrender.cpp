// Spot renders of the plotting widget: what ends up on the canvas after the
// data changes (the spectrogram's paint cache, curves after a redraw).

#include "plottesthelpers.h"

#include <QStandardPaths>
#include <QTest>

#include <qwt_plot_canvas.h>

using namespace plottest;

class tst_plotrender : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void spectrogramShowsNewData();
    void curveDrawnAfterReplotOnly();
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

QTEST_MAIN(tst_plotrender)
#include "tst_plotrender.moc"
