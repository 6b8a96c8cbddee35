// Graphs of the plotting widget: addressing and return codes, names, the
// buffer limit, the data forms, deletion, redraw copies, styles, and calls
// that arrive from another thread through signals connected by signature.
// test-options: STOCKDRAW

#include "plottesthelpers.h"
#include "plottingwidget_p.h"
#include "testdeadline.h"

#include <QImage>
#include <QLayout>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <qwt_plot_curve.h>
#include <qwt_plot_legenditem.h>
#include <qwt_plot_marker.h>
#include <qwt_series_data.h>
#include <qwt_symbol.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace plottest;

// Exercises a plottingWidget through its public calls and checks the result at two levels. Points
// are first stored per graph, where getGraphData reads them, and reach the QwtPlotCurve on a later
// replot or when a hidden graph is shown, so many tests compare the two before and after that
// step. Each test builds its own widget, so no graph carries over and tests can run alone or in
// any order. The _data slots supply rows, and Qt Test runs the slot of the same base name once per
// row. The threaded tests reach the widget either through queued signals, which need a running
// event loop, or by direct calls.
class tst_plotgraphs : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other slots. Test mode moves the writable standard
    // locations to separate directories, so whatever is stored through QStandardPaths stays apart
    // from the user's own files.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void addressing_data();
    void addressing();
    void gridPlacement();
    void duplicateNames();
    void bufferRule_data();
    void bufferRule();
    void addDataForms();
    // Sharing the table is the point: a change to the expected counts then applies to single and
    // batch appends alike, and the two cannot drift apart.
    void batchAppendBufferRule_data() { bufferRule_data(); }
    void batchAppendBufferRule();
    void batchAppend();
    void batchAppendQueued();
    void hiddenGraphsGetDataWhenShown();
    void legendEntries();
    void deleteGraphShiftsFollowers();
    void changedCurvesGetTheirDataAfterADeletion();
    void lookupsStayRightThroughDeletions();
    void handlesFollowTheirGraphs_data();
    void handlesFollowTheirGraphs();
    void replotHandsOverACopy();
    void curveFollowsStoredData_data();
    void curveFollowsStoredData();
    void appendToShownGraphCopiesNoHistory();
    void lineStyleAndSticks();
    void scatterBrush();
    void legendAttributesAccumulate();
    void symbolSlots();
    void queuedFromWorkerThread();
    void directAppendsFromThreadsAreSerialised();
};

// Rows and columns count from 1, so the cases sit just inside and just outside each edge: 0 and -1
// below, and one past the last row or column above.
void tst_plotgraphs::addressing_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");
    QTest::addColumn<bool>("valid");
    QTest::newRow("1x1 (1,1)") << 1 << 1 << 1 << 1 << true;
    QTest::newRow("1x1 (0,0)") << 1 << 1 << 0 << 0 << false;
    QTest::newRow("1x1 (0,1)") << 1 << 1 << 0 << 1 << false;
    QTest::newRow("1x1 (1,2)") << 1 << 1 << 1 << 2 << false;
    // The last cell of a 2x3 grid: its index is (2 - 1) * 3 + (3 - 1) = 5, the highest one there.
    QTest::newRow("2x3 (2,3)") << 2 << 3 << 2 << 3 << true;
    QTest::newRow("2x3 (3,1)") << 2 << 3 << 3 << 1 << false;
    QTest::newRow("2x3 (1,4)") << 2 << 3 << 1 << 4 << false;
    QTest::newRow("2x3 (-1,1)") << 2 << 3 << -1 << 1 << false;
}

// Sends one address through many calls and expects them to agree on whether it exists. The order
// matters: the graph "g" has to be added before the calls that look it up, and it is deleted after
// them.
void tst_plotgraphs::addressing()
{
    QFETCH(int, rows);
    QFETCH(int, cols);
    QFETCH(int, row);
    QFETCH(int, col);
    QFETCH(bool, valid);

    plottingWidget w(rows, cols);
    QCOMPARE(w.isValidSubplot(row, col), valid);
    QCOMPARE(w.subplotIndex(row, col), valid ? (row - 1) * cols + (col - 1) : -1);

    // Two return conventions meet here. Most calls give 1 for success, while addGraph and
    // addHistogram give 0; failure is -1 in both, so a caller must not test all of them for the
    // same success value.
    const int ok = valid ? 1 : -1;
    QCOMPARE(w.addGraph(row, col, "g"), valid ? 0 : -1);
    QCOMPARE(w.addData(row, col, QString("g"), 1.0, 2.0), ok);
    QCOMPARE(w.replot(row, col), ok);
    // The -7 is a value no count can have. It shows that a refused address leaves the caller's
    // variable untouched instead of writing 0 to it.
    int n = -7;
    QCOMPARE(w.getNumberOfGraphs(row, col, &n), ok);
    QCOMPARE(n, valid ? 1 : -7);
    plotAxes_t axes;
    QCOMPARE(w.getAxes(row, col, &axes), ok);
    QCOMPARE(w.setPlotVisible(row, col, true), ok);
    QCOMPARE(w.setZoomingOnRightMouseEnable(row, col, true), ok);
    QCOMPARE(w.addHistogram(row, col, "h"), valid ? 0 : -1);
    QCOMPARE(w.addSpectrogram(row, col), ok);
    QCOMPARE(w.addShapeItem(row, col, "s", QPen(), QBrush()), ok);
    QCOMPARE(w.addExtraItemText(row, col, "t"), ok);
    QCOMPARE(w.addExtraTextLabel(row, col, "l"), ok);
    QCOMPARE(w.setXyGraphPointByMouseClickEnable(row, col, true), ok);
    QCOMPARE(w.setTitle(row, col, true, "x"), ok);
    QCOMPARE(w.deleteGraph(row, col, QString("g")), ok);

    // Slots kept for compatibility accept any address.
    QCOMPARE(w.setTickStepXaxis(row, col, 1.0), 1);
    // Like the other two calls of this group, this one reports 1 even for an address such as (0,
    // 0), so its return value says nothing about whether the subplot exists.
    QCOMPARE(w.setAxis2Visible(row, col), 1);
    QCOMPARE(w.removeDataBefore(row, col, 0.0), 1);

    // An unknown name is -1 on a valid address.
    if (valid) {
        QCOMPARE(w.addData(row, col, QString("nope"), 1.0, 1.0), -1);
        QCOMPARE(w.setGraphVisible(row, col, "nope"), -1);
        QCOMPARE(w.deleteShapeItem(row, col, "nope"), -1);
        QCOMPARE(w.setExtraItemTextColor(row, col, "nope", Qt::red), -1);
        QCOMPARE(w.setExtraTextLabelSize(row, col, "nope", 3), -1);
        QCOMPARE(w.addDataHist(row, col, "nope", {0}, {1}, {1}), -1);
    }
}

// Uses a grid that is not square, so that swapping rows and columns in the index calculation would
// show up.
void tst_plotgraphs::gridPlacement()
{
    plottingWidget w(2, 3);
    // (2 - 1) * 3 + (1 - 1) = 3. With the roles of rows and columns swapped the formula would give
    // another cell.
    QCOMPARE(w.subplotIndex(2, 1), 3);
    QCOMPARE(w.addGraph(2, 1, "here"), 0);
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c) {
            QwtPlot* plot = plotAt(w, r, c);
            QVERIFY(plot);
            // Looks at all six plots, so a graph drawn in the wrong cell or in several cells
            // fails, not only one that is missing from its own.
            const bool expected = (r == 2 && c == 1);
            QCOMPARE(itemNamed(plot, QwtPlotItem::Rtti_PlotCurve, "here") != nullptr, expected);
        }
    // The layout's object name is part of what callers may look up, so renaming it breaks this
    // check even though nothing changes on screen.
    QCOMPARE(w.layout()->objectName(), QString("gridLayout_2"));
}

// A graph name is unique within one subplot and case counts: "Speed" and "speed" live side by
// side, and another subplot may use "Speed" again.
void tst_plotgraphs::duplicateNames()
{
    plottingWidget w(1, 2);
    QCOMPARE(w.addGraph(1, 1, "Speed"), 0);
    QCOMPARE(w.addGraph(1, 1, "Speed", Qt::red), -1);
    QCOMPARE(w.addGraph(1, 1, "speed"), 0);
    QCOMPARE(w.addGraph(1, 2, "Speed"), 0);
    int n = 0;
    w.getNumberOfGraphs(1, 1, &n);
    QCOMPARE(n, 2);
    // The refused second "Speed" must not leave a curve behind in the plot; counting the Qwt items
    // catches one that the widget's own count would miss.
    QCOMPARE(items(plotAt(w, 1, 1), QwtPlotItem::Rtti_PlotCurve).size(), 2);

    // After a deletion the name is free again and lookups still find the
    // graph that moved down.
    QCOMPARE(w.deleteGraph(1, 1, QString("Speed")), 1);
    QCOMPARE(w.addData(1, 1, QString("speed"), 1.0, 2.0), 1);
    QCOMPARE(w.addGraph(1, 1, "Speed"), 0);
    QVector<double> x, y;
    // "speed" was second and is first after the deletion, while the new "Speed" now stands behind
    // it. A name lookup still holding the old positions would return the wrong graph's points
    // here.
    QCOMPARE(w.getGraphData(1, 1, "speed", &x, &y), 1);
    QCOMPARE(x, QVector<double>{1.0});
    QCOMPARE(w.getGraphData(1, 1, "Speed", &x, &y), 1);
    // The new graph of an old name starts empty; it does not inherit the points of the deleted
    // one.
    QVERIFY(x.isEmpty());
}

// The counts follow one rule: an append that finds more than limit points stored first drops limit
// / 2 of the oldest, rounded down but at least one, and then adds its own. The stored count
// therefore swings between about half the limit and limit + 1 instead of staying at the limit.
void tst_plotgraphs::bufferRule_data()
{
    QTest::addColumn<uint>("limit");
    QTest::addColumn<int>("appends");
    QTest::addColumn<int>("kept");
    QTest::newRow("4: 5 appends") << 4u << 5 << 5;
    // The sixth append finds 5 points, more than 4, drops 2 and adds 1: 5 - 2 + 1 = 4. The fifth
    // found only 4, which is not above the limit, so nothing was dropped.
    QTest::newRow("4: 6 appends") << 4u << 6 << 4;
    QTest::newRow("4: 7 appends") << 4u << 7 << 5;
    QTest::newRow("4: 8 appends") << 4u << 8 << 4;
    // An odd limit: the fifth append finds 4 points, drops 3 / 2 = 1 and adds one, which leaves 4.
    QTest::newRow("3: 5 appends") << 3u << 5 << 4;
    QTest::newRow("default: 20001") << 20000u << 20001 << 20001;
    // Finds 20001 points, drops 10000 and adds 1, leaving 10002. From there 9999 more appends
    // reach 20001 again, which is the next row.
    QTest::newRow("default: 20002") << 20000u << 20002 << 10002;
    QTest::newRow("default: 30001") << 20000u << 30001 << 20001;
    QTest::newRow("default: 30002") << 20000u << 30002 << 10002;
    // A limit of 0 or 1 still bounds the graph at limit + 1 points.
    QTest::newRow("0: 1 append") << 0u << 1 << 1;
    // Half of 0 is 0, so without a minimum of one dropped point the graph would grow to 50. With
    // it, each append after the first replaces the one stored point.
    QTest::newRow("0: 50 appends") << 0u << 50 << 1;
    QTest::newRow("1: 2 appends") << 1u << 2 << 2;
    QTest::newRow("1: 50 appends") << 1u << 50 << 2;
    // A huge limit is not read as a negative count.
    QTest::newRow("max: 100 appends") << std::numeric_limits<uint>::max() << 100 << 100;
}

void tst_plotgraphs::bufferRule()
{
    QFETCH(uint, limit);
    QFETCH(int, appends);
    QFETCH(int, kept);

    plottingWidget w(1, 1);
    QCOMPARE(w.addGraph(1, 1, "g"), 0);
    QCOMPARE(w.setMaxDataBufferSize(1, 1, "g", limit), 1);
    // The last argument keeps the stored points. Left out, the call would clear first, and one
    // point would remain whatever the limit is.
    for (int i = 0; i < appends; ++i)
        QCOMPARE(w.addData(1, 1, QString("g"), double(i), double(-i), false), 1);

    QVector<double> x, y;
    QCOMPARE(w.getGraphData(1, 1, "g", &x, &y), 1);
    QCOMPARE(x.size(), kept);
    QCOMPARE(y.size(), kept);
    // The newest points are the ones kept, in order.
    QCOMPARE(x.first(), double(appends - kept));
    QCOMPARE(x.last(), double(appends - 1));
    QCOMPARE(y.last(), double(-(appends - 1)));
}

// A batch of points to one graph keeps what the same single appends keep.
void tst_plotgraphs::batchAppendBufferRule()
{
    QFETCH(uint, limit);
    QFETCH(int, appends);
    QFETCH(int, kept);

    plottingWidget w(1, 1);
    QCOMPARE(w.addGraph(1, 1, "g"), 0);
    QCOMPARE(w.setMaxDataBufferSize(1, 1, "g", limit), 1);
    // Two batches, so that the second one appends to what is stored.
    const int first = appends / 2;
    for (const auto& range : {std::make_pair(0, first), std::make_pair(first, appends)}) {
        QStringList names;
        QVector<double> xs, ys;
        for (int i = range.first; i < range.second; ++i) {
            names << "g";
            xs << double(i);
            ys << double(-i);
        }
        // The limit has to be applied point by point inside the batch. For limit 4 and 6 appends,
        // the second batch starts with 3 stored points; checking only at its start would drop
        // nothing and keep 6 instead of 4.
        QCOMPARE(w.addDataPoints(1, 1, names, xs, ys), 1);
    }

    QVector<double> x, y;
    QCOMPARE(w.getGraphData(1, 1, "g", &x, &y), 1);
    QCOMPARE(x.size(), kept);
    QCOMPARE(y.size(), kept);
    QCOMPARE(x.first(), double(appends - kept));
    QCOMPARE(x.last(), double(appends - 1));
    QCOMPARE(y.last(), double(-(appends - 1)));
}

// Covers how a batch is spread over several graphs and what remains after each kind of refusal. An
// unknown name and lists of unequal length both return -1, but the first still stores the other
// points while the second stores none.
void tst_plotgraphs::batchAppend()
{
    plottingWidget w(1, 1);
    w.addGraph(1, 1, "a");
    w.addGraph(1, 1, "b");
    w.addData(1, 1, QString("a"), 0.0, 0.5, false);
    // Interleaved names, appended in list order after what is stored.
    QCOMPARE(w.addDataPoints(1, 1, {"a", "b", "a", "b", "b"}, {1, 10, 2, 20, 30},
                             {-1, -10, -2, -20, -30}),
             1);
    QVector<double> x, y;
    w.getGraphData(1, 1, "a", &x, &y);
    QCOMPARE(x, QVector<double>({0, 1, 2}));
    QCOMPARE(y, QVector<double>({0.5, -1, -2}));
    w.getGraphData(1, 1, "b", &x, &y);
    QCOMPARE(x, QVector<double>({10, 20, 30}));
    QCOMPARE(y, QVector<double>({-10, -20, -30}));

    // An unknown name: -1, the points of the known names are still stored.
    QCOMPARE(w.addDataPoints(1, 1, {"a", "nope", "b"}, {3, 99, 40}, {-3, 99, -40}), -1);
    w.getGraphData(1, 1, "a", &x, &y);
    QCOMPARE(x.last(), 3.0);
    w.getGraphData(1, 1, "b", &x, &y);
    QCOMPARE(x.last(), 40.0);

    // Lists of different lengths store nothing.
    QCOMPARE(w.addDataPoints(1, 1, {"a", "b"}, {5, 50}, {-5}), -1);
    QCOMPARE(w.addDataPoints(1, 1, {"a"}, {5, 50}, {-5, -50}), -1);
    w.getGraphData(1, 1, "a", &x, &y);
    // Graph "a" holds x = 0, 1, 2, 3 by now. Had either uneven batch stored its matching part, a 5
    // would follow and the size would be 5.
    QCOMPARE(x.size(), 4);
    QCOMPARE(w.addDataPoints(2, 1, {"a"}, {5}, {-5}), -1);
    // An empty batch on a valid address is a success that changes nothing, so callers need not
    // test for it first.
    QCOMPARE(w.addDataPoints(1, 1, {}, {}, {}), 1);
    w.getGraphData(1, 1, "a", &x, &y);
    QCOMPARE(x.size(), 4);
}

// Exists only to emit the batch signal. The parameter types have to be spelled as in the slot,
// because a connection made by signature compares their text.
class batchRequester : public QObject
{
    Q_OBJECT
signals:
    void addDataPoints(int, int, QStringList, QVector<double>, QVector<double>);
};

// Callers in other threads connect by signature; the batch must queue.
void tst_plotgraphs::batchAppendQueued()
{
    plottingWidget w(1, 1);
    w.addGraph(1, 1, "a");
    w.addGraph(1, 1, "b");
    batchRequester requester;
    // Qt resolves these strings at run time, so a mismatch compiles and only makes connect return
    // false; hence the check.
    QVERIFY(connect(&requester, SIGNAL(addDataPoints(int, int, QStringList, QVector<double>, QVector<double>)),
                    &w, SLOT(addDataPoints(int, int, QStringList, QVector<double>, QVector<double>))));
    // The emit runs in the worker while the widget belongs to the main thread, so Qt queues each
    // call with copies of its arguments. That requires every argument type to be known to the
    // metatype system.
    QThread* worker = QThread::create([&requester] {
        for (int cycle = 0; cycle < 10; ++cycle)
            emit requester.addDataPoints(1, 1, {"a", "b"}, {double(cycle), double(cycle)},
                                         {double(cycle), double(2 * cycle)});
    });
    worker->start();
    // The main thread blocks here without handling events, so the ten calls are still waiting in
    // its queue when the worker ends. The thread must have finished before it is deleted.
    QVERIFY(worker->wait(10000));
    delete worker;
    QVector<double> x, y;
    // The macro runs the event loop between tries, which delivers the queued batches. The comma
    // expression fetches x anew on each try before its size is compared, and the extra parentheses
    // stop the preprocessor from splitting it into two arguments.
    QTRY_COMPARE_WITH_TIMEOUT((w.getGraphData(1, 1, "b", &x, &y), x.size()), 10, loadScaledMs(5000));
    QCOMPARE(y.last(), 18.0);
    w.getGraphData(1, 1, "a", &x, &y);
    // Queued calls from one thread arrive in the order of their emission, so the cycle numbers
    // must come out ascending, without gaps.
    QCOMPARE(x, QVector<double>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// A hidden graph keeps its stored data; its curve gets it when shown.
void tst_plotgraphs::hiddenGraphsGetDataWhenShown()
{
    plottingWidget w(1, 1);
    w.addGraph(1, 1, "g");
    // The cast is static because the item was looked up by its curve rtti. The pointer is kept
    // across hiding and showing, so the curve item itself has to survive both.
    auto* curve = static_cast<QwtPlotCurve*>(itemNamed(plotAt(w, 1, 1), QwtPlotItem::Rtti_PlotCurve, "g"));
    for (int i = 0; i < 5; ++i)
        w.addData(1, 1, QString("g"), i, 2 * i, false);
    w.replot(1, 1);
    QCOMPARE(int(curve->dataSize()), 5);
    QCOMPARE(w.setGraphVisible(1, 1, "g", false), 1);
    w.addData(1, 1, QString("g"), 5, 10, false);
    w.replot(1, 1);
    QVERIFY(!curve->isVisible());
    QVector<double> x, y;
    QCOMPARE(w.getGraphData(1, 1, "g", &x, &y), 1);
    QCOMPARE(x.size(), 6);
    QCOMPARE(w.setGraphVisible(1, 1, "g", true), 1);
    QVERIFY(curve->isVisible());
    // Six samples without a replot in between: showing the graph hands over the point added while
    // it was hidden.
    QCOMPARE(int(curve->dataSize()), 6);
    QCOMPARE(curve->sample(5), QPointF(5, 10));
    // Showing a shown graph changes nothing until the next redraw.
    w.addData(1, 1, QString("g"), 6, 12, false);
    QCOMPARE(w.setGraphVisible(1, 1, "g", true), 1);
    // Seven points are stored and six are drawn. Only the change from hidden to shown hands data
    // over, so repeating the call is no substitute for replot.
    QCOMPARE(int(curve->dataSize()), 6);
    w.replot(1, 1);
    QCOMPARE(int(curve->dataSize()), 7);
}

// Entries of the subplot's legend follow the graphs' legend switches.
void tst_plotgraphs::legendEntries()
{
    plottingWidget w(1, 1);
    QwtPlot* plot = plotAt(w, 1, 1);
    // value(0) gives a null pointer for an empty list, where at(0) would assert, so a plot without
    // a legend item fails in the check below instead of crashing.
    auto* legend = static_cast<QwtPlotLegendItem*>(items(plot, QwtPlotItem::Rtti_PlotLegend).value(0));
    QVERIFY(legend);
    w.addGraph(1, 1, "on", Qt::red, lineStyle_t(1), 1.0, scatterStyle_t(0), 6.0, itemTextAlignment_t(5),
               itemTextPositionStyle_t(3), Qt::black, 8, true);
    w.addGraph(1, 1, "off");
    QCOMPARE(w.addScatter(1, 1, "dots", Qt::black, Qt::green, scatterStyle_t(5), 8.0, true, true), 0);
    // Looks the curve up anew on each call, so no pointer to a deleted item is kept by accident.
    auto curve = [plot](const char* name) {
        return itemNamed(plot, QwtPlotItem::Rtti_PlotCurve, name);
    };
    QCOMPARE(legend->legendGeometries(curve("on")).size(), 1);
    QCOMPARE(legend->legendGeometries(curve("off")).size(), 0);
    QCOMPARE(legend->legendGeometries(curve("dots")).size(), 1);

    QCOMPARE(w.setLegendEntryVisible(1, 1, "off", true), 1);
    QCOMPARE(w.setLegendEntryVisible(1, 1, "on", false), 1);
    QCOMPARE(legend->legendGeometries(curve("off")).size(), 1);
    QCOMPARE(legend->legendGeometries(curve("on")).size(), 0);

    // A deleted graph leaves the legend (the pointer is only looked up).
    const QwtPlotItem* gone = curve("dots");
    QCOMPARE(w.deleteGraph(1, 1, QString("dots")), 1);
    QCOMPARE(legend->legendGeometries(gone).size(), 0);

    // A symbol filled anew while the legend is hidden shows in its icon once
    // the legend is shown (the graph has no data: the only blue is the
    // icon).
    auto blue = [&w] {
        const QImage image = w.grab().toImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                n += c.blue() > 200 && c.red() < 60 && c.green() < 60 ? 1 : 0;
            }
        return n;
    };
    QCOMPARE(w.addScatter(1, 1, "marks", Qt::black, Qt::green, scatterStyle_t(5), 12.0, true, true), 0);
    QCOMPARE(w.setScatterFullBrush(1, 1, "marks", Qt::blue), 1);
    w.resize(400, 300);
    QCOMPARE(w.replot(1, 1), 1);
    // Proves that nothing else in the window is blue, without which the count after showing the
    // legend would say nothing.
    QCOMPARE(blue(), 0);

    // The legend shown and drawn with its entries.
    QCOMPARE(w.setLegendVisible(1, 1, true), 1);
    QCOMPARE(w.replot(1, 1), 1);
    QVERIFY(blue() > 0);
}

// Goes through the overloads of addData and clearData, which differ in how the graph is addressed
// and in whether earlier points survive. The steps build on each other: each starts from the
// points its predecessor left.
void tst_plotgraphs::addDataForms()
{
    plottingWidget w(1, 1);
    QCOMPARE(w.addGraph(1, 1, "a"), 0);
    QCOMPARE(w.addGraph(1, 1, "b"), 0);

    // The short forms clear first: one point remains.
    w.addData(1, 1, QString("a"), 1.0, 1.0, false);
    w.addData(1, 1, QString("a"), 2.0, 2.0, false);
    QCOMPARE(w.addData(1, 1, QString("a"), 3.0, 4.0), 1);
    QVector<double> x, y;
    w.getGraphData(1, 1, "a", &x, &y);
    QCOMPARE(x, QVector<double>{3.0});
    QCOMPARE(y, QVector<double>{4.0});

    // By index: 0 <= k < number of graphs.
    QCOMPARE(w.addData(1, 1, 1, 5.0, 6.0), 1);
    QCOMPARE(w.addData(1, 1, 2, 5.0, 6.0), -1);
    QCOMPARE(w.addData(1, 1, -1, 5.0, 6.0), -1);
    w.getGraphData(1, 1, "b", &x, &y);
    QCOMPARE(x, QVector<double>{5.0});

    // Date-time x: milliseconds since the epoch (UTC).
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(1700000000123LL, Qt::UTC);
    QCOMPARE(w.addData(1, 1, QString("a"), t, 7.0), 1);
    w.getGraphData(1, 1, "a", &x, &y);
    // Milliseconds of this size are far below 2^53, so a double holds them exactly and the 123 at
    // the end is not lost.
    QCOMPARE(x, QVector<double>{1700000000123.0});

    // Vectors replace the stored data as given, also of different lengths.
    QCOMPARE(w.addData(1, 1, QString("a"), QVector<double>{1, 2, 3}, QVector<double>{4, 5}, false),
             1);
    w.getGraphData(1, 1, "a", &x, &y);
    QCOMPARE(x.size(), 3);
    QCOMPARE(y.size(), 2);
    QCOMPARE(w.replot(1, 1), 1);
    auto* curve = static_cast<QwtPlotCurve*>(itemNamed(plotAt(w, 1, 1), QwtPlotItem::Rtti_PlotCurve, "a"));
    // x has 3 values and y has 2. The store keeps both as given, and the curve draws only complete
    // pairs, so it gets 2 samples.
    QCOMPARE(int(curve->dataSize()), 2);

    // The speed-text form moves and shows the graph's item text.
    QwtPlot* plot = plotAt(w, 1, 1);
    const auto markers = items(plot, QwtPlotItem::Rtti_PlotMarker);
    // Each graph brings one marker for its item text, created hidden, so two graphs give two
    // markers. The first is taken to be that of "a", which relies on the plot listing them in the
    // order they were added.
    QCOMPARE(markers.size(), 2);
    auto* markerA = static_cast<QwtPlotMarker*>(markers.at(0));
    QVERIFY(!markerA->isVisible());
    QCOMPARE(w.addData(1, 1, QString("a"), 8.0, 9.0, QString("42 km/h"), true), 1);
    QVERIFY(markerA->isVisible());
    QCOMPARE(markerA->value(), QPointF(8.0, 9.0));
    QCOMPARE(markerA->label().text(), QString("42 km/h"));

    // clearData by a missing index is 1 and changes nothing; by name -1.
    QCOMPARE(w.clearData(1, 1, 5), 1);
    QCOMPARE(w.clearData(1, 1, QString("zz")), -1);
    QCOMPARE(w.clearData(1, 1, 0), 1);
    w.getGraphData(1, 1, "a", &x, &y);
    QVERIFY(x.isEmpty());
    QCOMPARE(w.clearAllData(1, 1), 1);
    w.getGraphData(1, 1, "b", &x, &y);
    QVERIFY(x.isEmpty());
}

// Deleting a graph closes the gap: the later graphs move down by one index and take their name,
// points, limit, curve and marker along. Indices held by a caller are stale after this.
void tst_plotgraphs::deleteGraphShiftsFollowers()
{
    plottingWidget w(1, 1);
    for (const char* name : {"g0", "g1", "g2"})
        QCOMPARE(w.addGraph(1, 1, name), 0);
    w.addData(1, 1, QString("g1"), 10.0, 11.0);
    w.setMaxDataBufferSize(1, 1, "g1", 4);
    QCOMPARE(w.deleteGraph(1, 1, 0), 1);
    // Two graphs are left at 0 and 1, so the former index of "g2" no longer exists.
    QCOMPARE(w.deleteGraph(1, 1, 2), -1);
    QCOMPARE(w.deleteGraph(1, 1, QString("g0")), -1);

    QwtPlot* plot = plotAt(w, 1, 1);
    QCOMPARE(items(plot, QwtPlotItem::Rtti_PlotCurve).size(), 2);
    QCOMPARE(items(plot, QwtPlotItem::Rtti_PlotMarker).size(), 2);

    // Former graph 1 is index 0 now, with its name, data and limit.
    QVector<double> x, y;
    QCOMPARE(w.getGraphData(1, 1, "g1", &x, &y), 1);
    QCOMPARE(x, QVector<double>{10.0});
    for (int i = 0; i < 5; ++i)
        QCOMPARE(w.addData(1, 1, 0, double(i), 0.0, false), 1);
    w.getGraphData(1, 1, "g1", &x, &y);
    QCOMPARE(x.size(), 4);  // limit 4 kept: 5 -> drop 2 -> 3 + 1
    // "g2" moved from 2 to 1 and must still be found by name.
    QCOMPARE(w.addData(1, 1, QString("g2"), 1.0, 1.0), 1);
}

// Graphs fed since the last redraw are remembered by position: deleting a
// graph before them must still hand each curve its own data, and none to
// the deleted one.
void tst_plotgraphs::changedCurvesGetTheirDataAfterADeletion()
{
    plottingWidget w(1, 1);
    for (const char* name : {"g0", "g1", "g2", "g3"})
        QCOMPARE(w.addGraph(1, 1, name), 0);
    QwtPlot* plot = plotAt(w, 1, 1);
    auto curve = [plot](const char* name) {
        return static_cast<QwtPlotCurve*>(itemNamed(plot, QwtPlotItem::Rtti_PlotCurve, name));
    };
    // The y values tell the graphs apart, 10 to 13 for "g1" and 30 to 33 for "g3", so a curve
    // given its neighbour's points cannot pass.
    for (int i = 0; i < 4; ++i) {
        w.addData(1, 1, QString("g1"), i, 10 + i, false);
        w.addData(1, 1, QString("g3"), i, 30 + i, false);
    }
    // "g1" moves from 1 to 0 and "g3" from 3 to 2, then to 1 with the second deletion. The changes
    // recorded for positions 1 and 3 must move with them before the replot.
    QCOMPARE(w.deleteGraph(1, 1, QString("g0")), 1);
    QCOMPARE(w.deleteGraph(1, 1, QString("g2")), 1);
    w.replot(1, 1);
    QCOMPARE(int(curve("g1")->dataSize()), 4);
    QCOMPARE(curve("g1")->sample(3), QPointF(3, 13));
    QCOMPARE(int(curve("g3")->dataSize()), 4);
    QCOMPARE(curve("g3")->sample(3), QPointF(3, 33));
    // Fed again: each curve follows its own graph.
    w.addData(1, 1, QString("g3"), 4, 34, false);
    w.replot(1, 1);
    QCOMPARE(int(curve("g1")->dataSize()), 4);
    QCOMPARE(int(curve("g3")->dataSize()), 5);
}

// Deleting in a scattered order must keep every remaining name pointing at
// its own graph (and let equal names of other kinds fall through in order).
void tst_plotgraphs::lookupsStayRightThroughDeletions()
{
    plottingWidget w(1, 1);
    constexpr int n = 60;
    for (int i = 0; i < n; ++i) {
        const QString name = QString::number(i);
        QCOMPARE(w.addGraph(1, 1, name), 0);
        w.addData(1, 1, name, double(i), 0.0);
        QCOMPARE(w.addShapeItem(1, 1, QString::number(i % 7), QPen(), QBrush()), 1);
    }
    QList<int> alive;
    for (int i = 0; i < n; ++i)
        alive << i;
    // A fixed seed and unsigned arithmetic, which wraps in a defined way, give the same sequence
    // on every run, so a failure can be repeated. The low bits of such a generator repeat quickly,
    // hence the shift by 8 before the remainder.
    quint32 seed = 12345;
    while (alive.size() > 1) {
        seed = seed * 1103515245u + 12345u;
        const int victim = alive.takeAt(int((seed >> 8) % quint32(alive.size())));
        if (victim % 2)
            QCOMPARE(w.deleteGraph(1, 1, QString::number(victim)), 1);
        else
            QCOMPARE(w.deleteGraph(1, 1, int(std::lower_bound(alive.begin(), alive.end(), victim) - alive.begin())), 1);
        QCOMPARE(w.addData(1, 1, QString::number(victim), 0.0, 0.0), -1);
        for (int id : qAsConst(alive)) {
            QVector<double> x, y;
            QCOMPARE(w.getGraphData(1, 1, QString::number(id), &x, &y), 1);
            QCOMPARE(x, QVector<double>{double(id)});
        }
    }
    // Shapes share names: each deletion removes the first of its name, and
    // the next one of that name is found afterwards, while deletions of
    // another name shift the positions.
    QwtPlot* plot = plotAt(w, 1, 1);
    QList<QwtPlotItem*> threes;
    for (QwtPlotItem* item : items(plot, QwtPlotItem::Rtti_PlotShape))
        if (item->title().text() == "3")
            threes << item;
    // Shapes were named i % 7 for i from 0 to 59, so "3" was given to 3, 10, 17 and so on up to
    // 59, nine in all.
    QCOMPARE(threes.size(), 9);
    while (!threes.isEmpty()) {
        QCOMPARE(w.setShapeItemVisible(1, 1, "3", false), 1);
        QVERIFY(!threes.first()->isVisible());
        for (int i = 1; i < threes.size(); ++i)
            QVERIFY(threes.at(i)->isVisible());
        QCOMPARE(w.deleteShapeItem(1, 1, "3"), 1);
        // Drops the pointer to the deleted shape, so that the next pass does not touch it and
        // first() is again the shape the widget should find.
        threes.removeFirst();
        // There are nine shapes named "1" as well, so one goes in each pass and the positions keep
        // shifting. The result is not checked, as this call only serves to disturb the lookup.
        w.deleteShapeItem(1, 1, "1");
    }
    QCOMPARE(w.deleteShapeItem(1, 1, "3"), -1);
    QCOMPARE(w.setShapeItemVisible(1, 1, "6", false), 1);
}

// Points addressed by handle land in the graph the handle was given for,
// however the graphs around it were deleted and added; a deleted graph's
// handle addresses nothing, also once a graph of its name is made again.
void tst_plotgraphs::handlesFollowTheirGraphs_data()
{
    QTest::addColumn<bool>("byIndex");
    QTest::addColumn<bool>("remake");
    QTest::addColumn<bool>("oneStep");  // the points of a round as one AddPoints step
    QTest::newRow("deleted by name") << false << false << false;
    QTest::newRow("deleted by position") << true << false << false;
    QTest::newRow("deleted, then made again") << false << true << false;
    QTest::newRow("deleted by position, one step") << true << false << true;
    QTest::newRow("deleted, then made again, one step") << false << true << true;
}

void tst_plotgraphs::handlesFollowTheirGraphs()
{
    QFETCH(bool, byIndex);
    QFETCH(bool, remake);
    QFETCH(bool, oneStep);
    plottingWidget w(1, 1);
    constexpr int n = 24;
    QVector<int> handle(n);
    for (int i = 0; i < n; ++i) {
        QCOMPARE(w.addGraph(1, 1, QString::number(i)), 0);
        handle[i] = w.graphHandle(1, 1, QString::number(i));
        QVERIFY(handle[i] >= 0);
        // All handles given so far must differ, or points sent to one graph could land in another.
        QVERIFY(!handle.mid(0, i).contains(handle[i]));
    }
    QCOMPARE(w.graphHandle(1, 1, "none"), -1);
    QCOMPARE(w.graphHandle(2, 1, "0"), -1);
    QList<int> alive;
    for (int i = 0; i < n; ++i)
        alive << i;
    // Builds the same round of points in either form: one AddPoint step per graph, or a single
    // AddPoints step with matching lists of handles and values. y is the number of the graph,
    // which later proves who received it. The handle table is captured by reference, so handles of
    // graphs added later are seen too.
    auto pointsTo = [&](const QList<int>& graphs, double x) {
        plotUpdateList batch;
        if (oneStep) {
            plotUpdate_t u;
            u.kind = plotUpdate_t::AddPoints;
            u.x = x;
            for (int g : graphs) {
                u.graphs << handle[g];
                u.ys << g;
            }
            batch << u;
            return batch;
        }
        for (int g : graphs) {
            plotUpdate_t u;
            u.kind = plotUpdate_t::AddPoint;
            u.graph = handle[g];
            // "0" is a wrong name for nearly all graphs on purpose: if the name were used, the
            // points would gather in graph 0 or be refused.
            u.name = "0";  // not looked at when a handle is given
            u.x = x;
            u.y = g;
            batch << u;
        }
        return batch;
    };
    quint32 seed = 777;
    // Even rounds remove one graph, odd rounds remove one and add one, so the loop ends although
    // graphs keep being added.
    for (int round = 0; alive.size() > 2; ++round) {
        seed = seed * 1103515245u + 12345u;
        const int victim = alive.takeAt(int((seed >> 8) % quint32(alive.size())));
        const int position = int(std::lower_bound(alive.begin(), alive.end(), victim) - alive.begin());
        QCOMPARE(byIndex ? w.deleteGraph(1, 1, position) : w.deleteGraph(1, 1, QString::number(victim)), 1);
        // A new graph joins at the end every other round.
        if (round % 2) {
            // The new number equals the index its handle gets in the table. It is larger than all
            // earlier ones, so appending it keeps the list sorted, as lower_bound requires.
            const int fresh = handle.size();
            QCOMPARE(w.addGraph(1, 1, QString::number(fresh)), 0);
            handle << w.graphHandle(1, 1, QString::number(fresh));
            alive << fresh;
        }
        if (remake) {
            QCOMPARE(w.addGraph(1, 1, QString::number(victim)), 0);
            QVERIFY(w.graphHandle(1, 1, QString::number(victim)) != handle[victim]);
        }
        // The victim's handle addresses nothing; the others their own graph.
        QCOMPARE(w.applyUpdates(1, 1, pointsTo({victim}, round)), -1);
        QCOMPARE(w.applyUpdates(1, 1, pointsTo(alive, round)), 1);
        for (int g : qAsConst(alive)) {
            QVector<double> x, y;
            QCOMPARE(w.getGraphData(1, 1, QString::number(g), &x, &y), 1);
            QCOMPARE(x.last(), double(round));
            QCOMPARE(y.last(), double(g));
            // Handles stay the same through deletions and additions, so a caller may fetch one
            // once and keep it for the life of the graph.
            QCOMPARE(w.graphHandle(1, 1, QString::number(g)), handle[g]);
        }
        if (remake) {
            QVector<double> x;
            QCOMPARE(w.getGraphData(1, 1, QString::number(victim), &x, nullptr), 1);
            // The remade graph has the victim's name but a new handle, so the point sent to the
            // old handle must not have reached it. It is deleted again to keep the widget's order
            // equal to the list of survivors.
            QVERIFY(x.isEmpty());
            QCOMPARE(w.deleteGraph(1, 1, QString::number(victim)), 1);
        }
    }
    // A step with fewer values than handles stores nothing.
    plotUpdateList shortStep = pointsTo(alive, -1.0);
    shortStep[0].kind = plotUpdate_t::AddPoints;
    shortStep[0].graphs = {handle[alive.first()], handle[alive.last()]};
    shortStep[0].ys = {1.0};
    QCOMPARE(w.applyUpdates(1, 1, shortStep.mid(0, 1)), -1);
    for (int g : qAsConst(alive)) {
        QVector<double> x;
        QCOMPARE(w.getGraphData(1, 1, QString::number(g), &x, nullptr), 1);
        // Neither graph may receive anything, not even the first one, for which a value was
        // present: the lengths have to be compared before the first point is stored.
        QVERIFY(x.last() >= 0.0);
    }
}

// Separates the stored points from those the curve draws. Neither appending nor clearing may alter
// the curve before the next replot, as Qwt may paint from its samples at any time in between.
void tst_plotgraphs::replotHandsOverACopy()
{
    plottingWidget w(1, 1);
    w.addGraph(1, 1, "g");
    auto* curve = static_cast<QwtPlotCurve*>(itemNamed(plotAt(w, 1, 1), QwtPlotItem::Rtti_PlotCurve, "g"));
    for (int i = 0; i < 10; ++i)
        w.addData(1, 1, QString("g"), i, i, false);
    QCOMPARE(int(curve->dataSize()), 0);
    w.replot(1, 1);
    QCOMPARE(int(curve->dataSize()), 10);
    w.addData(1, 1, QString("g"), 99, 99, false);
    w.clearData(1, 1, QString("g"));
    QCOMPARE(int(curve->dataSize()), 10);  // old samples until the next redraw
    QCOMPARE(curve->sample(9), QPointF(9, 9));
    w.replot(1, 1);
    QCOMPARE(int(curve->dataSize()), 0);
}

// A shown curve takes only what changed since its last redraw; whatever
// mix of appends, drops at the front (buffer rule), clears, replaced data
// and hiding came in between, it then draws exactly the stored points.
// Steps: a = append, x = append after clearing, c = clear, s = set three
// points, h = hide, v = show, r = replot (and compare while shown).
void tst_plotgraphs::curveFollowsStoredData_data()
{
    QTest::addColumn<uint>("limit");
    QTest::addColumn<QString>("steps");
    QTest::newRow("appends") << 100u << "aaraaararr";
    QTest::newRow("drops between redraws") << 4u << "aaaaarararaaaaaaaaar";
    // With limit 1 two points are stored. After the first redraw seven appends drop seven points,
    // more than the two drawn, so nothing in the curve's copy can be reused and the drop count
    // must not run past its end.
    QTest::newRow("more dropped than drawn") << 1u << "aaraaaaaaar";
    QTest::newRow("clear and refill") << 4u << "aaaracraaaar";
    QTest::newRow("append after clearing") << 4u << "aaaraaxar";
    QTest::newRow("set then append") << 4u << "aarsrsaaar";
    QTest::newRow("fed while hidden") << 4u << "aarhaaaaaaavraar";
    QTest::newRow("hidden, dropped, shown") << 2u << "aaarhaaaavar";
    // Points that widen the bounds every which way, and some that do not.
    QTest::newRow("wobbling appends") << 100u << "wrwwrwwwrwrwwwwwwwr";
    QTest::newRow("wobbling with drops") << 5u << "wwwwrwwrwwwwwrwrwwwwwwwwr";
    QTest::newRow("wobbling, hidden, shown") << 6u << "wwwrwwhwwwvwwrwr";
}

// Interprets the step letters one by one. The counter rises with each step, also for a redraw, so
// each appended x is new and a stale or shifted sample cannot match by chance.
void tst_plotgraphs::curveFollowsStoredData()
{
    QFETCH(uint, limit);
    QFETCH(QString, steps);

    plottingWidget w(1, 1);
    w.addGraph(1, 1, "g");
    w.setMaxDataBufferSize(1, 1, "g", limit);
    auto* curve = static_cast<QwtPlotCurve*>(itemNamed(plotAt(w, 1, 1), QwtPlotItem::Rtti_PlotCurve, "g"));
    bool shown = true;
    int next = 0;
    // The check macros return only from this lambda when they fail, not from the test; the loop
    // below has to ask for a failure itself.
    auto compare = [&](int step) {
        QVector<double> x, y;
        QCOMPARE(w.getGraphData(1, 1, "g", &x, &y), 1);
        QVERIFY2(int(curve->dataSize()) == x.size(), qPrintable(QString("step %1").arg(step)));
        for (int i = 0; i < x.size(); ++i)
            QVERIFY2(curve->sample(size_t(i)) == QPointF(x.at(i), y.at(i)),
                     qPrintable(QString("step %1, point %2").arg(step).arg(i)));
        // The bounds autoscaling reads are those of the points now drawn,
        // to the last bit as a full pass over them gives them.
        if (!x.isEmpty())
            QCOMPARE(curve->boundingRect().left(), *std::min_element(x.begin(), x.end()));
        QVector<QPointF> points;
        for (int i = 0; i < x.size(); ++i)
            points << QPointF(x.at(i), y.at(i));
        const QRectF full = qwtBoundingRect(QwtPointSeriesData(points));
        const QRectF held = curve->boundingRect();
        // The fields are compared one by one with ==, because the equality of QRectF and the
        // QCOMPARE of doubles both allow a small tolerance, which would hide bounds that drift
        // when they are extended step by step.
        QVERIFY2(full.x() == held.x() && full.y() == held.y() && full.width() == held.width()
                     && full.height() == held.height(),
                 qPrintable(QString("step %1").arg(step)));
    };
    for (int i = 0; i < steps.size(); ++i) {
        ++next;
        switch (steps.at(i).toLatin1()) {
        case 'a': w.addData(1, 1, QString("g"), next, -next, false); break;
        case 'x': w.addData(1, 1, QString("g"), next, -next, true); break;
        // A rising x with a sine on top sometimes steps back, and y swings both ways, so a new
        // point may widen any side of the bounds or none. The fractions also make rounding
        // differences visible.
        case 'w':
            w.addData(1, 1, QString("g"), 0.37 * next + 3.0 * std::sin(1.7 * next),
                      1e3 * std::sin(0.9 * next) + 0.1, false);
            break;
        case 'c': w.clearData(1, 1, QString("g")); break;
        case 's':
            w.addData(1, 1, QString("g"), QVector<double>{1.0 * next, 2.0 * next, 3.0 * next},
                      QVector<double>{1, 2, 3});
            break;
        case 'h': shown = false; w.setGraphVisible(1, 1, "g", false); break;
        // Compared at once, without a redraw, since showing the graph must by itself bring the
        // curve up to date after any appends and drops made while hidden.
        case 'v': shown = true; w.setGraphVisible(1, 1, "g", true); compare(i); break;
        case 'r':
            w.replot(1, 1);
            if (shown)
                compare(i);
            else
                QCOMPARE(int(curve->dataSize()), 0);
            break;
        }
        // Without this, later steps would run on after a failed comparison and bury the first
        // faulty step under further messages.
        if (QTest::currentTestFailed())
            return;
    }
}

// The stored history of a shown graph is not shared with its curve, and the
// curve takes only the new points: an append to a graph followed for a long
// time lands in the curve's copy in place, where sharing or copying anew
// made every append copy the whole history (tens of thousands of points per
// curve and cycle for a long-followed track).
void tst_plotgraphs::appendToShownGraphCopiesNoHistory()
{
    plottingWidget w(1, 1);
    w.addGraph(1, 1, "g");
    for (int i = 0; i < 1000; ++i)
        w.addData(1, 1, QString("g"), i, i, false);
    auto* curve = static_cast<QwtPlotCurve*>(itemNamed(plotAt(w, 1, 1), QwtPlotItem::Rtti_PlotCurve, "g"));
    // A dynamic cast, as the curve could hold another kind of series data; the null check then
    // gives a plain failure.
    auto* copy = dynamic_cast<plotCurveData*>(curve->data());
    QVERIFY(copy);
    w.replot(1, 1);
    // A mark in the copy that a full copy would overwrite.
    QCOMPARE(copy->x.size(), 1000);
    // The stored x of this point is 0, so the -1 exists only in the curve's copy. If it is still
    // there at the end, no redraw rewrote the front.
    copy->x[0] = -1.0;
    int inPlace = 0;
    for (int i = 0; i < 200; ++i) {
        w.replot(1, 1);
        const double* before = copy->x.constData();
        // An append may move the buffer only when a vector is full, so the address is compared
        // only if both had spare capacity beforehand.
        const bool room = copy->x.capacity() > copy->x.size() && copy->y.capacity() > copy->y.size();
        w.addData(1, 1, QString("g"), 1000 + i, i, false);
        w.replot(1, 1);
        if (room) {
            QCOMPARE(copy->x.constData(), before);
            ++inPlace;
        }
    }
    // Guards the check above against never running: QVector grows in large steps, so most of the
    // 200 appends should find room.
    QVERIFY(inPlace > 100);
    QCOMPARE(copy->x.at(0), -1.0);
    QCOMPARE(curve->data(), static_cast<QwtSeriesData<QPointF>*>(copy));
    QCOMPARE(int(curve->dataSize()), 1200);
    // The last append had i = 199, hence x = 1000 + 199 and y = 199.
    QCOMPARE(curve->sample(1199), QPointF(1199, 199));
    QVector<double> x;
    w.getGraphData(1, 1, "g", &x, nullptr);
    QCOMPARE(x.size(), 1200);
    // Copies of a QVector share one buffer until one is written to. Equal addresses would mean
    // that the curve still shares the history, and the next append would have to copy it all.
    QVERIFY(x.constData() != copy->x.constData());
}

void tst_plotgraphs::lineStyleAndSticks()
{
    plottingWidget w(1, 1);
    w.addGraph(1, 1, "g", Qt::blue, lineStyle_t(2), 2.7);
    auto* curve = static_cast<QwtPlotCurve*>(itemNamed(plotAt(w, 1, 1), QwtPlotItem::Rtti_PlotCurve, "g"));
    QCOMPARE(curve->pen().style(), Qt::DotLine);
    QCOMPARE(curve->style(), QwtPlotCurve::Lines);
    QCOMPARE(curve->testPaintAttribute(QwtPlotCurve::FilterPoints), false);

    QCOMPARE(w.changeGraphLineStyle(1, 1, "g", lineStyle_t(10), 3.9), 1);
    QCOMPARE(curve->style(), QwtPlotCurve::Sticks);
    QCOMPARE(curve->pen().style(), Qt::DotLine);
    // The width of 3.9 is cut to 3, not rounded to 4.
    QCOMPARE(curve->pen().width(), 3);
    QCOMPARE(w.changeGraphLineStyle(1, 1, "g", lineStyle_t(1), 1.0), 1);
    QCOMPARE(curve->style(), QwtPlotCurve::Sticks);  // stays sticks
    QCOMPARE(curve->pen().style(), Qt::SolidLine);
    QCOMPARE(w.changeGraphLineStyle(1, 1, "g", lineStyle_t(0), 1.0), 1);
    QCOMPARE(curve->pen().style(), Qt::NoPen);
    // An unknown style number is accepted and drawn solid, so the return value does not reveal it.
    QCOMPARE(w.changeGraphLineStyle(1, 1, "g", lineStyle_t(77), 1.0), 1);
    QCOMPARE(curve->pen().style(), Qt::SolidLine);

    QCOMPARE(w.changeGraphColor(1, 1, "g", Qt::green), 1);
    QColor c;
    QCOMPARE(w.getGraphColor(1, 1, "g", &c), 1);
    QCOMPARE(c, QColor(Qt::green));
    // Changing the graph's colour also recolours the outline of its symbol, so line and points
    // stay in one colour.
    QCOMPARE(curve->symbol()->pen().color(), QColor(Qt::green));
}

void tst_plotgraphs::scatterBrush()
{
    plottingWidget w(1, 1);
    QCOMPARE(w.addScatter(1, 1, "hollow", Qt::red, Qt::blue, scatterStyle_t(6), 9.0, false), 0);
    QCOMPARE(w.addScatter(1, 1, "full", Qt::red, Qt::blue), 0);
    QCOMPARE(w.addScatter(1, 1, "full", Qt::red, Qt::blue), -1);
    QwtPlot* plot = plotAt(w, 1, 1);
    auto* hollow = static_cast<QwtPlotCurve*>(itemNamed(plot, QwtPlotItem::Rtti_PlotCurve, "hollow"));
    auto* full = static_cast<QwtPlotCurve*>(itemNamed(plot, QwtPlotItem::Rtti_PlotCurve, "full"));
    QCOMPARE(hollow->pen().style(), Qt::NoPen);
    QCOMPARE(hollow->symbol()->style(), QwtSymbol::Rect);
    // A scatter that is not filled has a fully transparent brush, so the blue passed in is not
    // seen; the outline keeps its own colour.
    QCOMPARE(hollow->symbol()->brush().color().alpha(), 0);
    QCOMPARE(hollow->symbol()->pen().color(), QColor(Qt::red));
    QCOMPARE(hollow->symbol()->size(), QSize(9, 9));
    // Style, size and filling were left to the defaults here: a filled ellipse of 12.
    QCOMPARE(full->symbol()->style(), QwtSymbol::Ellipse);
    QCOMPARE(full->symbol()->brush().color(), QColor(Qt::blue));
    QCOMPARE(full->symbol()->size(), QSize(12, 12));
}

// The legend icon's parts add up: after both calls symbol and line are on, so neither call takes
// the other's part away. Whether the entry appears at all is a separate switch.
void tst_plotgraphs::legendAttributesAccumulate()
{
    plottingWidget w(1, 1);
    w.addGraph(1, 1, "g");
    auto* curve = static_cast<QwtPlotCurve*>(itemNamed(plotAt(w, 1, 1), QwtPlotItem::Rtti_PlotCurve, "g"));
    QVERIFY(!curve->testItemAttribute(QwtPlotItem::Legend));
    QVERIFY(curve->testLegendAttribute(QwtPlotCurve::LegendShowSymbol));
    QVERIFY(!curve->testLegendAttribute(QwtPlotCurve::LegendShowLine));
    QCOMPARE(w.setLegendSymbol(1, 1, "g", legendStyle_t(1)), 1);
    QCOMPARE(w.setLegendSymbol(1, 1, "g"), 1);
    QVERIFY(curve->testLegendAttribute(QwtPlotCurve::LegendShowSymbol));
    QVERIFY(curve->testLegendAttribute(QwtPlotCurve::LegendShowLine));
    QCOMPARE(w.setLegendEntryVisible(1, 1, "g"), 1);
    QVERIFY(curve->testItemAttribute(QwtPlotItem::Legend));
}

void tst_plotgraphs::symbolSlots()
{
    plottingWidget w(1, 1);
    w.addGraph(1, 1, "g", Qt::black, lineStyle_t(1), 1.0, scatterStyle_t(8));
    auto* curve = static_cast<QwtPlotCurve*>(itemNamed(plotAt(w, 1, 1), QwtPlotItem::Rtti_PlotCurve, "g"));
    QCOMPARE(curve->symbol()->style(), QwtSymbol::Star1);
    // Size 0 is refused on a valid address too, so -1 does not always mean a wrong address or name
    // here.
    QCOMPARE(w.changeScatterSize(1, 1, "g", 0), -1);
    QCOMPARE(w.changeScatterSize(0, 0, "g", 0), -1);
    QCOMPARE(w.changeScatterSize(1, 1, "g", 5), 1);
    QCOMPARE(curve->symbol()->size(), QSize(5, 5));
    QCOMPARE(w.changeScatterStyle(1, 1, "g", scatterStyle_t(99)), 1);
    // An unknown symbol style is accepted and leaves the graph without a symbol.
    QCOMPARE(curve->symbol()->style(), QwtSymbol::NoSymbol);
    QPainterPath path;
    path.addRect(0, 0, 4, 4);
    QCOMPARE(w.setScatterStyle(1, 1, "g", path, QPointF(2, 2)), 1);
    QCOMPARE(curve->symbol()->style(), QwtSymbol::Path);
    // The pin point (2, 2) is the centre of the 4 by 4 rectangle, so the path is centred on the
    // data point instead of hanging from its corner.
    QVERIFY(curve->symbol()->isPinPointEnabled());
    QCOMPARE(w.setGraphItemText(1, 1, "g", 1.0, 2.0, "hi", true), 1);
    QCOMPARE(w.setGraphItemTextVisible(1, 1, "g"), 1);
    auto* marker = static_cast<QwtPlotMarker*>(items(plotAt(w, 1, 1), QwtPlotItem::Rtti_PlotMarker).at(0));
    // Left without its last argument, the call hides the text, but the label set before stays in
    // place.
    QVERIFY(!marker->isVisible());
    QCOMPARE(marker->label().text(), QString("hi"));
    QCOMPARE(marker->label().font().family(), QString("Helvetica"));
}

// The workbench reaches the widget from its tracker thread through its own
// signals connected by signature text; the enumeration metatypes must let
// these queued calls through.
class plotRequester : public QObject
{
    Q_OBJECT
signals:
    void addGraph(int, int, QString, QColor, lineStyle_t, double, scatterStyle_t, double);
    void addData(int, int, QString, double, double, bool);
    void signalReplot(int, int);
};

void tst_plotgraphs::queuedFromWorkerThread()
{
    plottingWidget w(1, 1);
    plotRequester requester;
    // The slot's name differs from the signal's; only the parameter lists have to agree. The
    // enumeration types must be spelled the same on both sides and be registered under that
    // spelling for the queued delivery.
    QVERIFY(connect(&requester,
                    SIGNAL(addGraph(int, int, QString, QColor, lineStyle_t, double, scatterStyle_t, double)),
                    &w, SLOT(slotAddGraph(int, int, QString, QColor, lineStyle_t, double, scatterStyle_t, double))));
    QVERIFY(connect(&requester, SIGNAL(addData(int, int, QString, double, double, bool)), &w,
                    SLOT(addData(int, int, QString, double, double, bool))));
    QVERIFY(connect(&requester, SIGNAL(signalReplot(int, int)), &w, SLOT(replot(int, int))));

    QThread* worker = QThread::create([&requester] {
        emit requester.addGraph(1, 1, "track", Qt::red, lineStyle_t(3), 2.0, scatterStyle_t(5), 4.0);
        for (int i = 0; i < 100; ++i)
            emit requester.addData(1, 1, "track", i, 2 * i, false);
        // Emitted last, so it is also handled last, when the graph exists and all 100 points are
        // stored.
        emit requester.signalReplot(1, 1);
    });
    worker->start();
    QVERIFY(worker->wait(10000));
    delete worker;

    QVector<double> x, y;
    QTRY_COMPARE_WITH_TIMEOUT((w.getGraphData(1, 1, "track", &x, &y), x.size()), 100, loadScaledMs(5000));
    QCOMPARE(y.last(), 198.0);
    auto* curve = static_cast<QwtPlotCurve*>(itemNamed(plotAt(w, 1, 1), QwtPlotItem::Rtti_PlotCurve, "track"));
    QVERIFY(curve);
    QCOMPARE(curve->pen().style(), Qt::DashLine);
    // The points can be complete before the replot call has been handled, so the curve needs a
    // wait of its own.
    QTRY_COMPARE_WITH_TIMEOUT(int(curve->dataSize()), 100, loadScaledMs(5000));
}

// Two threads call addData on the same graph directly, with no queue between them, so the widget
// itself has to keep each append whole.
void tst_plotgraphs::directAppendsFromThreadsAreSerialised()
{
    plottingWidget w(1, 1);
    w.addGraph(1, 1, "g");
    // The limit lies well above the 100000 points to come. Otherwise dropped points could not be
    // told from lost ones.
    w.setMaxDataBufferSize(1, 1, "g", 1000000);
    constexpr int perThread = 50000;
    QThread* worker = QThread::create([&w] {
        for (int i = 0; i < perThread; ++i)
            w.addData(1, 1, QString("g"), 1.0, 1.0, false);
    });
    worker->start();
    for (int i = 0; i < perThread; ++i)
        w.addData(1, 1, QString("g"), 2.0, 2.0, false);
    // No events are handled while waiting here, so addData must be able to finish in the worker
    // without the main thread's help.
    QVERIFY(worker->wait(30000));
    delete worker;
    QVector<double> x, y;
    QCOMPARE(w.getGraphData(1, 1, "g", &x, &y), 1);
    QCOMPARE(x.size(), 2 * perThread);
    QCOMPARE(int(std::count(x.begin(), x.end(), 1.0)), perThread);
    // Each thread writes equal x and y, 1 or 2. If the two values of a point were stored apart,
    // with the other thread in between, some x would stand beside the wrong y although the counts
    // were right.
    QCOMPARE(x, y);
}

// Supplies main with the application object that widgets need. The moc file is included because
// the classes with Q_OBJECT are defined in this source file and not in a header.
QTEST_MAIN(tst_plotgraphs)
#include "tst_plotgraphs.moc"
