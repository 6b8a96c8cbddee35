// Axes, zoom and pan settings, legend, canvas, visibility and export of the
// plotting widget.

#include "plottesthelpers.h"
#include "testdeadline.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <qwt_date_scale_engine.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_legenditem.h>
#include <qwt_plot_magnifier.h>
#include <qwt_plot_panner.h>
#include <qwt_plot_zoomer.h>
#include <qwt_scale_widget.h>

using namespace plottest;

// Each test function builds its own widget, so no setting carries over between them. A setting is
// made through the widget's calls, which answer 1 on success and -1 on failure, and is then read
// back from the Qwt objects underneath.
class tst_plotaxes : public QObject
{
    Q_OBJECT

private slots:
    // Redirects the standard writable locations to test folders, away from the user's own files.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void constructionDefaults();
    void axisScales();
    void titlesAndLabels();
    void dateTimeAxis();
    void wheelAndPanAxes_data();
    void wheelAndPanAxes();
    void zoomBase();
    void canvasAndVisibility();
    void exportWrites_data();
    void exportWrites();
    void exportFailures_data();
    void exportFailures();
};

void tst_plotaxes::constructionDefaults()
{
    plottingWidget w(1, 1);
    QwtPlot* plot = plotAt(w, 1, 1);
    QVERIFY(plot);
    // Without auto-replot a changed scale isn't laid out until replot(), which is why other tests
    // call it before getAxes().
    QVERIFY(!plot->autoReplot());
    const auto legends = items(plot, QwtPlotItem::Rtti_PlotLegend);
    QCOMPARE(legends.size(), 1);
    QVERIFY(!legends.at(0)->isVisible());
    // The cast relies on items() having filtered by rtti. The 1u matches the unsigned return type,
    // as QCOMPARE needs equal types.
    QCOMPARE(static_cast<QwtPlotLegendItem*>(legends.at(0))->maxColumns(), 1u);
    const auto grids = items(plot, QwtPlotItem::Rtti_PlotGrid);
    QCOMPARE(grids.size(), 1);
    auto* grid = static_cast<QwtPlotGrid*>(grids.at(0));
    QCOMPARE(grid->majorPen().style(), Qt::DotLine);
    QCOMPARE(grid->majorPen().color(), QColor(Qt::gray));
    QVERIFY(!grid->xMinEnabled());
    QCOMPARE(plot->axisFont(QwtPlot::xBottom).family(), QString("Helvetica"));
    QCOMPARE(plot->axisFont(QwtPlot::yLeft).pointSize(), 8);
    QCOMPARE(plot->canvas()->palette().color(QPalette::Window), QColor(Qt::white));
}

void tst_plotaxes::axisScales()
{
    plottingWidget w(1, 1);
    QwtPlot* plot = plotAt(w, 1, 1);
    // Property 2 fixes an axis to the given range, while 1 leaves it autoscaling: x takes -5 to 5,
    // and the 100 to 200 passed for y doesn't fix that axis.
    QCOMPARE(w.setXYAxisScale(1, 1, axisProperty_t(2), axisProperty_t(1), -5, 5, 100, 200), 1);
    QVERIFY(!plot->axisAutoScale(QwtPlot::xBottom));
    QVERIFY(plot->axisAutoScale(QwtPlot::yLeft));
    w.replot(1, 1);
    plotAxes_t axes;
    QCOMPARE(w.getAxes(1, 1, &axes), 1);
    QCOMPARE(axes.xMin, -5.0);
    QCOMPARE(axes.xMax, 5.0);

    // With the range arguments left out, both axes autoscale, which also undoes the fixed x range
    // set above.
    QCOMPARE(w.setXYAxisScale(1, 1), 1);
    QVERIFY(plot->axisAutoScale(QwtPlot::xBottom));
    QVERIFY(plot->axisAutoScale(QwtPlot::yLeft));

    // The reversed range is neither sorted nor refused, so yMin reads 3 and yMax reads 1.
    QCOMPARE(w.setYAxisScale(1, 1, axisProperty_t(2), 3, 1), 1);  // handed over as given
    w.replot(1, 1);
    w.getAxes(1, 1, &axes);
    QCOMPARE(axes.yMin, 3.0);
    QCOMPARE(axes.yMax, 1.0);
}

void tst_plotaxes::titlesAndLabels()
{
    plottingWidget w(1, 1);
    QwtPlot* plot = plotAt(w, 1, 1);
    QCOMPARE(w.setXLabel(1, 1, true, "Range"), 1);
    QCOMPARE(plot->axisTitle(QwtPlot::xBottom).text(), QString("Range"));
    QCOMPARE(plot->axisTitle(QwtPlot::xBottom).font().pointSize(), 8);
    // The flag decides, not the text: false clears the title even though a label is passed.
    QCOMPARE(w.setXLabel(1, 1, false, "Range"), 1);
    QVERIFY(plot->axisTitle(QwtPlot::xBottom).text().isEmpty());
    QCOMPARE(w.setYLabel(1, 1, true, "Speed"), 1);
    QCOMPARE(plot->axisTitle(QwtPlot::yLeft).text(), QString("Speed"));

    QCOMPARE(w.setTitle(1, 1, true, "Track"), 1);
    QCOMPARE(plot->title().font().family(), QString("Helvetica"));
    QCOMPARE(plot->title().font().pointSize(), 12);
    QString title;
    QCOMPARE(w.getTitleOfSubplot(1, 1, &title), 1);
    QCOMPARE(title, QString("Track"));
    QCOMPARE(plot->axisTitle(QwtPlot::yLeft).font().pointSize(), 8);

    QCOMPARE(w.setXTickLabelSize(1, 1, 11), 1);
    QCOMPARE(plot->axisWidget(QwtPlot::xBottom)->font().pointSize(), 11);
    // Axis type 1 is y. The call sets both tick labels and title to 14 points, and x must keep the
    // 11 set just before.
    QCOMPARE(w.setAxisLabelSize(1, 1, axisType_t(1), 14), 1);
    QCOMPARE(plot->axisFont(QwtPlot::yLeft).pointSize(), 14);
    QCOMPARE(plot->axisTitle(QwtPlot::yLeft).font().pointSize(), 14);
    QCOMPARE(plot->axisFont(QwtPlot::xBottom).pointSize(), 11);

    // The defaults hide both axes; the y call that follows must bring back y alone.
    QCOMPARE(w.setAxisVisible(1, 1), 1);
    QVERIFY(!plot->axisEnabled(QwtPlot::xBottom));
    QVERIFY(!plot->axisEnabled(QwtPlot::yLeft));
    QCOMPARE(w.setYaxisVisible(1, 1, true), 1);
    QVERIFY(plot->axisEnabled(QwtPlot::yLeft));
}

void tst_plotaxes::dateTimeAxis()
{
    plottingWidget w(1, 1);
    QwtPlot* plot = plotAt(w, 1, 1);
    // The text argument has no say here: an arbitrary string still installs the date scale draw
    // and the date engine. Both are checked, since one writes the labels and the other places the
    // ticks.
    QCOMPARE(w.setXAxisTimebase(1, 1, "ignored"), 1);
    QVERIFY(dynamic_cast<DateScaleDraw*>(plot->axisScaleDraw(QwtPlot::xBottom)));
    QVERIFY(dynamic_cast<QwtDateScaleEngine*>(plot->axisScaleEngine(QwtPlot::xBottom)));

    const QDateTime t = QDateTime::fromMSecsSinceEpoch(1700000000000LL);
    // The span is in seconds and its fraction is cut, not rounded: -60.7 becomes -60, or 60000 ms,
    // where rounding would give 61000. A negative span makes t the right end of the axis.
    QCOMPARE(w.setXAxisTimeBaseScale(1, 1, t, -60.7), 1);
    w.replot(1, 1);  // the current scale is the one last laid out
    plotAxes_t axes;
    w.getAxes(1, 1, &axes);
    QCOMPARE(axes.xMin, 1700000000000.0 - 60000.0);
    QCOMPARE(axes.xMax, 1700000000000.0);
    // A positive span makes t the left end; 10.9 is cut to 10 seconds, so the axis ends 10000 ms
    // later.
    QCOMPARE(w.setXAxisTimeBaseScale(1, 1, t, 10.9), 1);
    w.replot(1, 1);
    w.getAxes(1, 1, &axes);
    QCOMPARE(axes.xMin, 1700000000000.0);
    QCOMPARE(axes.xMax, 1700000000000.0 + 10000.0);
}

// Types 0, 1 and 4 switch off x, y and both. The last row passes a type outside these and expects
// both axes to stay enabled, although off was requested.
void tst_plotaxes::wheelAndPanAxes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("xOn");
    QTest::addColumn<bool>("yOn");
    QTest::newRow("x off") << 0 << false << false << true;
    QTest::newRow("y off") << 1 << false << true << false;
    QTest::newRow("both off") << 4 << false << false << false;
    QTest::newRow("other, off requested") << 7 << false << true << true;
}

void tst_plotaxes::wheelAndPanAxes()
{
    QFETCH(int, type);
    QFETCH(bool, active);
    QFETCH(bool, xOn);
    QFETCH(bool, yOn);
    plottingWidget w(1, 1);
    QwtPlot* plot = plotAt(w, 1, 1);
    // The magnifier and panner are QObject children of the canvas, so they can be found by type
    // without an accessor on the widget.
    auto* magnifier = plot->canvas()->findChild<QwtPlotMagnifier*>();
    auto* panner = plot->canvas()->findChild<QwtPlotPanner*>();
    QVERIFY(magnifier && panner);
    // Wheel zoom and panning are separate settings but follow the same type rules, so one table
    // row checks both.
    QCOMPARE(w.changePlotZoomingByWheel(1, 1, axisType_t(type), active), 1);
    QCOMPARE(w.changePlotMoving(1, 1, axisType_t(type), active), 1);
    QCOMPARE(magnifier->isAxisEnabled(QwtPlot::xBottom), xOn);
    QCOMPARE(magnifier->isAxisEnabled(QwtPlot::yLeft), yOn);
    QCOMPARE(panner->isAxisEnabled(QwtPlot::xBottom), xOn);
    QCOMPARE(panner->isAxisEnabled(QwtPlot::yLeft), yOn);
}

void tst_plotaxes::zoomBase()
{
    plottingWidget w(1, 1);
    QwtPlot* plot = plotAt(w, 1, 1);
    auto* zoomer = plot->canvas()->findChild<QwtPlotZoomer*>();
    QVERIFY(zoomer);
    // The arguments run x min, x max, y min, y max, so the base spans from (0, -10) to (50, 10),
    // 50 wide and 20 high.
    QCOMPARE(w.setDefaultZoomingRange(1, 1, 0, 50, -10, 10), 1);
    QCOMPARE(zoomer->zoomBase(), QRectF(QPointF(0, -10), QPointF(50, 10)));
    QCOMPARE(w.changeZoomingByMouse(1, 1, false), 1);
    QVERIFY(!zoomer->isEnabled());
    // This setter acts on the same zoomer and must enable it again after the call above disabled
    // it.
    QCOMPARE(w.setZoomingOnRightMouseEnable(1, 1, true), 1);
    QVERIFY(zoomer->isEnabled());
    // The tracker text while dragging a zoom rectangle.
    const QwtText text = static_cast<MyZoomer*>(zoomer)->trackerTextF(QPointF(12.345, 6.78));
    // Both coordinates are rounded to one decimal: 12.345 gives 12.3 and 6.78 gives 6.8.
    QCOMPARE(text.text(), QString("12.3 , 6.8"));
    QCOMPARE(text.backgroundBrush().color().alpha(), 200);
}

void tst_plotaxes::canvasAndVisibility()
{
    plottingWidget w(1, 2);
    // isVisible() is true only while the parents are shown too, so the widget must be on screen
    // before plot visibility is checked. The second column is used to exercise column addressing
    // beyond the first.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w, loadScaledMs(5000)));
    QwtPlot* plot = plotAt(w, 1, 2);
    QCOMPARE(w.setBackgroundColor(1, 2, Qt::yellow), 1);
    QCOMPARE(plot->canvas()->palette().color(QPalette::Window), QColor(Qt::yellow));
    QCOMPARE(w.setBackroundTransparent(1, 2), 1);
    QVERIFY(plot->canvas()->palette().color(QPalette::Window) != QColor(Qt::yellow));
    // A null image is refused with -1.
    QCOMPARE(w.setBackgroundImage(1, 2, nullptr), -1);
    // The number passed ends up as the width of the canvas frame line.
    QCOMPARE(w.setBoxLayout(1, 2, 3), 1);
    QCOMPARE(static_cast<QwtPlotCanvas*>(plot->canvas())->lineWidth(), 3);
    QCOMPARE(w.setPlotVisible(1, 2, false), 1);
    QVERIFY(!plot->isVisible());
    QCOMPARE(w.setPlotVisible(1, 2), 1);
    QVERIFY(plot->isVisible());
    QCOMPARE(w.setLegendVisible(1, 2), 1);
    QVERIFY(items(plot, QwtPlotItem::Rtti_PlotLegend).at(0)->isVisible());
    // Switches off the grid lines of both axes, so the y call below can show that it turns on y
    // alone.
    QCOMPARE(w.setGridAxis(1, 2, false), 1);
    auto* grid = static_cast<QwtPlotGrid*>(items(plot, QwtPlotItem::Rtti_PlotGrid).at(0));
    QVERIFY(!grid->xEnabled() && !grid->yEnabled());
    QCOMPARE(w.setGridYaxis(1, 2, true), 1);
    QVERIFY(!grid->xEnabled() && grid->yEnabled());
}

// Each row pairs a file name with the leading bytes its format must have, so a file in the wrong
// format fails even if saving reports success. The upper-case row needs the suffix to be matched
// without regard to case.
void tst_plotaxes::exportWrites_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("magic");
    QTest::newRow("png") << "plot.png" << QByteArray("\x89PNG");
    QTest::newRow("upper-case suffix") << "plot.PNG" << QByteArray("\x89PNG");
    QTest::newRow("bmp") << "plot.bmp" << QByteArray("BM");
    QTest::newRow("pdf") << "plot.pdf" << QByteArray("%PDF");
    QTest::newRow("svg") << "plot.svg" << QByteArray("<?xml");
}

void tst_plotaxes::exportWrites()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, magic);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    plottingWidget w(1, 1);
    w.addGraph(1, 1, "g", Qt::red);
    w.addData(1, 1, QString("g"), QVector<double>{0, 1, 2}, QVector<double>{0, 1, 0});
    w.setTitle(1, 1, true, "Export");
    w.replot(1, 1);
    const QString path = dir.filePath(name);
    QCOMPARE(w.savePlotAsImage(1, 1, path), 1);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Only as many bytes as the signature holds are read; a shorter or empty file gives fewer and
    // fails.
    QVERIFY(file.read(magic.size()) == magic);
    // Covers both PNG rows, since case is ignored. The expected side is 300 / 25.4 * 85 = 1003.9,
    // rounded to 1004 pixels.
    if (name.endsWith("png", Qt::CaseInsensitive)) {
        // 300 mm at 85 dpi
        QCOMPARE(QImageReader(path).size(), QSize(1004, 1004));
    }
}

// The rows cover a folder that doesn't exist, suffixes that are unsupported or absent, and a
// target that is itself a folder.
void tst_plotaxes::exportFailures_data()
{
    QTest::addColumn<QString>("relative");
    QTest::newRow("missing folder") << "no/such/folder/plot.png";
    QTest::newRow("unknown format") << "plot.xyz";
    QTest::newRow("no suffix") << "plot";
    QTest::newRow("a folder") << "sub";
    QTest::newRow("postscript") << "plot.ps";
}

void tst_plotaxes::exportFailures()
{
    QFETCH(QString, relative);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Creates the folder that the "a folder" row tries to save over.
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    plottingWidget w(1, 1);
    QCOMPARE(w.savePlotAsImage(1, 1, dir.filePath(relative)), -1);
    // Row 2 doesn't exist in a 1 by 1 grid, so the call must fail although the path itself could
    // be written.
    QCOMPARE(w.savePlotAsImage(2, 1, dir.filePath("plot.png")), -1);
    QCOMPARE(w.savePlotAsImage(1, 1, QString()), -1);
    // Nothing half-written is left behind.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files);
    // Listing files only leaves out the "sub" folder made above. On failure the message names what
    // was left.
    QVERIFY2(left.isEmpty(), qPrintable(left.join(',')));
}

// This main creates the application object that widgets need before they can be constructed.
QTEST_MAIN(tst_plotaxes)
#include "tst_plotaxes.moc"
