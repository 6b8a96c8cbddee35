// Mouse and key interaction of the plotting widget: the measurement mode
// driven by "<" and right clicks, right-click coordinates, picking the
// nearest graph points, axis selection by click and mouse-move reports.

#include "plottesthelpers.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <qwt_plot_curve.h>
#include <qwt_plot_magnifier.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_panner.h>
#include <qwt_plot_textlabel.h>
#include <qwt_plot_zoomer.h>
#include <qwt_scale_widget.h>

#include <cmath>

using namespace plottest;

namespace {
// Both the curve lookup and getGraphData go by this name, so it has to equal the one used by the
// widget character for character.
const QString graphName = QStringLiteral("_0x_BEEFDEAD_____");

// Item-text markers of the measurement (the graph's own marker comes first).
QList<QwtPlotMarker*> measureTexts(QwtPlot* plot)
{
    QList<QwtPlotMarker*> out;
    const auto all = items(plot, QwtPlotItem::Rtti_PlotMarker);
    // Skipping index 0 relies on the graph's marker being attached before the texts. Four markers
    // give three texts; with one marker or none the list is empty.
    for (int i = 1; i < all.size(); ++i)
        out.append(static_cast<QwtPlotMarker*>(all.at(i)));
    return out;
}

// Takes axis coordinates and turns them into a whole pixel, so the position the widget reads back
// is only close to x and y. Tests therefore compare with a tolerance or with the values read back.
void rightClick(QwtPlot* plot, double x, double y)
{
    const QPoint p = canvasPoint(plot, x, y);
    QTest::mousePress(plot->canvas(), Qt::RightButton, Qt::NoModifier, p);
    QTest::mouseRelease(plot->canvas(), Qt::RightButton, Qt::NoModifier, p);
}

QString f2(double v) { return QString::number(v, 'f', 2); }
} // namespace

// Each test first shows a new widget with fixed scales, because the conversion between axis values
// and pixels needs a laid-out canvas. Events then go straight to the canvas or an axis widget, and
// signal spies or the Qwt objects show the effect.
class tst_plotmouse : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void measurementMode();
    void measurementModeTwiceAddsHiddenLabel();
    void rightClickReportsCoordinates();
    void leftClickPicksNearestPoints();
    void axisClickSelects();
    void axisClicksOffWithoutBothAxes();
    void axisSelectableFilter();
    void mouseMoveReportsCoordinates();
};

void tst_plotmouse::measurementMode()
{
    plottingWidget w(1, 1);
    QVERIFY(showWithScales(w, 0, 10, 0, 10));
    QwtPlot* plot = plotAt(w, 1, 1);
    auto* zoomer = plot->canvas()->findChild<QwtPlotZoomer*>();
    // Watches for the normal right-click report, which has to stay silent as long as measuring
    // takes the clicks.
    QSignalSpy coords(&w, &plottingWidget::signalSendXyCoordinates);

    QTest::keyClick(plot->canvas(), Qt::Key_Less);
    QVERIFY(itemNamed(plot, QwtPlotItem::Rtti_PlotCurve, graphName));
    QCOMPARE(measureTexts(plot).size(), 3);
    for (QwtPlotMarker* m : measureTexts(plot))
        QVERIFY(m->isVisible());
    const auto labels = items(plot, QwtPlotItem::Rtti_PlotTextLabel);
    QCOMPARE(labels.size(), 1);
    auto* label = static_cast<QwtPlotTextLabel*>(labels.at(0));
    QVERIFY(label->isVisible());
    QCOMPARE(label->text().text(), QString("Measurement Mode Active"));
    QVERIFY(!zoomer->isEnabled());

    // First click: one point and its coordinates.
    rightClick(plot, 1, 1);
    QVector<double> x, y;
    QCOMPARE(w.getGraphData(1, 1, graphName, &x, &y), 1);
    QCOMPARE(x.size(), 1);
    // The expected text is built from the stored point, not from 1 and 1, since pixel rounding
    // could change the second decimal.
    QCOMPARE(measureTexts(plot).at(0)->label().text(), "x: " + f2(x[0]) + "\ny: " + f2(y[0]));

    // Second click: the distance without a unit, at the midpoint.
    rightClick(plot, 4, 5);
    QCOMPARE(w.getGraphData(1, 1, graphName, &x, &y), 1);
    QCOMPARE(x.size(), 2);
    // From (1, 1) to (4, 5) the steps are 3 and 4, so the distance is 5 up to pixel rounding.
    double d = std::hypot(x[1] - x[0], y[1] - y[0]);
    QVERIFY2(std::abs(d - 5.0) < 0.1, qPrintable(QString::number(d)));
    // Of the three texts, index 2 shows the distance; index 0 belongs to the first point of the
    // pair.
    QwtPlotMarker* distance = measureTexts(plot).at(2);
    QCOMPARE(distance->label().text(), "Distance: " + f2(d));
    QCOMPARE(distance->value(), QPointF((x[0] + x[1]) * 0.5, (y[0] + y[1]) * 0.5));
    const QPointF second(x[1], y[1]);

    // Third click: the pair shifts and the distance ends with " m".
    rightClick(plot, 7, 9);
    QCOMPARE(w.getGraphData(1, 1, graphName, &x, &y), 1);
    QCOMPARE(x.size(), 2);
    // Compared exactly, because the former second point is carried over as stored and not
    // converted from pixels again. The new pair is again 3 and 4 apart, so the distance stays near
    // 5.
    QCOMPARE(QPointF(x[0], y[0]), second);
    d = std::hypot(x[1] - x[0], y[1] - y[0]);
    QVERIFY(std::abs(d - 5.0) < 0.1);
    QCOMPARE(distance->label().text(), "Distance: " + f2(d) + " m");
    QCOMPARE(measureTexts(plot).at(0)->value(), second);
    // None of the three clicks so far was reported as a plain coordinate click.
    QCOMPARE(coords.count(), 0);

    // "<" again restores the subplot.
    QTest::keyClick(plot->canvas(), Qt::Key_Less);
    QVERIFY(!itemNamed(plot, QwtPlotItem::Rtti_PlotCurve, graphName));
    // No marker at all may remain, so the graph's own marker has to go together with the three
    // texts.
    QCOMPARE(items(plot, QwtPlotItem::Rtti_PlotMarker).size(), 0);
    // The label is only hidden, not deleted, which is why the pointer taken at the start can still
    // be used.
    QVERIFY(!label->isVisible());
    QVERIFY(zoomer->isEnabled());
    rightClick(plot, 2, 3);
    QCOMPARE(coords.count(), 1);
}

void tst_plotmouse::measurementModeTwiceAddsHiddenLabel()
{
    plottingWidget w(1, 1);
    QVERIFY(showWithScales(w, 0, 10, 0, 10));
    QwtPlot* plot = plotAt(w, 1, 1);
    // Three presses switch the mode on, off and on again. The label of the first round is shown
    // again, and the second round adds another one that stays hidden.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(plot->canvas(), Qt::Key_Less);
    const auto labels = items(plot, QwtPlotItem::Rtti_PlotTextLabel);
    QCOMPARE(labels.size(), 2);
    QVERIFY(labels.at(0)->isVisible());
    QVERIFY(!labels.at(1)->isVisible());
    // The click counter restarts: one click gives one point.
    rightClick(plot, 5, 5);
    QVector<double> x, y;
    w.getGraphData(1, 1, graphName, &x, &y);
    QCOMPARE(x.size(), 1);
}

void tst_plotmouse::rightClickReportsCoordinates()
{
    plottingWidget w(2, 2);
    QVERIFY(showWithScales(w, 0, 100, -50, 50));
    QSignalSpy coords(&w, &plottingWidget::signalSendXyCoordinates);
    // Row 2, column 1 is reported as 1 and 0, because the signal counts from zero while the calls
    // count from one. Using different numbers for row and column also reveals a swap of the two.
    QwtPlot* plot = plotAt(w, 2, 1);
    rightClick(plot, 30, 20);
    QCOMPARE(coords.count(), 1);
    const QList<QVariant> args = coords.takeFirst();
    QCOMPARE(args.at(0).toInt(), 1);
    QCOMPARE(args.at(1).toInt(), 0);
    QVERIFY(std::abs(args.at(2).toDouble() - 30) < 1.0);
    QVERIFY(std::abs(args.at(3).toDouble() - 20) < 1.0);
}

void tst_plotmouse::leftClickPicksNearestPoints()
{
    plottingWidget w(1, 1);
    QVERIFY(showWithScales(w, -5, 15, -5, 15));
    QwtPlot* plot = plotAt(w, 1, 1);
    w.addGraph(1, 1, "empty");
    w.addGraph(1, 1, "line");
    // Seen from the click at (4, 0), the point (0, 0) is 4 away and (10, 0) is 6 away, so the
    // first has to win.
    w.addData(1, 1, QString("line"), QVector<double>{0, 10}, QVector<double>{0, 0});
    w.addGraph(1, 1, "far");
    w.addData(1, 1, QString("far"), 1e12, 1e12);
    QSignalSpy picks(&w, &plottingWidget::signalSendXyPointsFromGraph);

    const QPoint p = canvasPoint(plot, 4, 0);
    QTest::mouseClick(plot->canvas(), Qt::LeftButton, Qt::NoModifier, p);
    QCOMPARE(picks.count(), 0);  // picking is off

    // The same click is repeated after switching picking on, so the setting alone accounts for the
    // different result.
    QCOMPARE(w.setXyGraphPointByMouseClickEnable(1, 1, true), 1);
    QTest::mouseClick(plot->canvas(), Qt::LeftButton, Qt::NoModifier, p);
    QCOMPARE(picks.count(), 1);
    const QList<QVariant> args = picks.takeFirst();
    QCOMPARE(args.at(0).toInt(), 0);
    QCOMPARE(args.at(1).toInt(), 0);
    // Arguments 2 to 5 are parallel lists with one entry for each graph that has data, so an index
    // here is not the index of the graph in the subplot.
    const auto xs = args.at(2).value<QVector<double>>();
    const auto ys = args.at(3).value<QVector<double>>();
    const auto ds = args.at(4).value<QVector<double>>();
    const auto names = args.at(5).toStringList();
    QCOMPARE(xs.size(), 2);  // the empty graph has no entry
    QCOMPARE(xs.at(0), 0.0);
    QCOMPARE(ys.at(0), 0.0);
    QVERIFY(std::abs(ds.at(0) - 4.0) < 0.2);
    QCOMPARE(names.at(0), QString("line"));
    // Every point farther than the start distance: the entry keeps its start.
    QCOMPARE(xs.at(1), 0.0);
    // A distance of 0 alone doesn't mean an exact hit; the empty name is what tells an entry
    // without a point from a real one.
    QCOMPARE(ds.at(1), 0.0);
    QCOMPARE(names.at(1), QString());
    QVERIFY(std::abs(args.at(6).toDouble() - 4.0) < 0.2);
}

// Needs both the bold font and the blue text, so a negative result doesn't say which one is
// missing. The test below therefore also checks that the colour went back to black.
static bool highlighted(QwtScaleWidget* widget)
{
    return widget->font().weight() == QFont::Bold
        && widget->palette().color(QPalette::WindowText) == QColor(Qt::blue);
}

void tst_plotmouse::axisClickSelects()
{
    plottingWidget w(1, 1);
    QVERIFY(showWithScales(w, 0, 10, 0, 10));
    QwtPlot* plot = plotAt(w, 1, 1);
    QwtScaleWidget* xAxis = plot->axisWidget(QwtPlot::xBottom);
    QwtScaleWidget* yAxis = plot->axisWidget(QwtPlot::yLeft);
    auto* magnifier = plot->canvas()->findChild<QwtPlotMagnifier*>();
    auto* panner = plot->canvas()->findChild<QwtPlotPanner*>();

    // The position is in pixels of the axis widget, not in scale values. Selecting x leaves wheel
    // zoom and panning to x by switching the y axis off.
    QTest::mouseClick(xAxis, Qt::LeftButton, Qt::NoModifier, QPoint(20, 5));
    QVERIFY(highlighted(xAxis));
    QVERIFY(magnifier->isAxisEnabled(QwtPlot::xBottom));
    QVERIFY(!magnifier->isAxisEnabled(QwtPlot::yLeft));
    QVERIFY(!panner->isAxisEnabled(QwtPlot::yLeft));

    // Clicking the other axis moves the selection instead of adding to it, so at most one axis is
    // highlighted.
    QTest::mouseClick(yAxis, Qt::LeftButton, Qt::NoModifier, QPoint(5, 20));
    QVERIFY(highlighted(yAxis));
    QVERIFY(!highlighted(xAxis));
    QCOMPARE(xAxis->palette().color(QPalette::WindowText), QColor(Qt::black));
    QVERIFY(!magnifier->isAxisEnabled(QwtPlot::xBottom));
    QVERIFY(magnifier->isAxisEnabled(QwtPlot::yLeft));
    QVERIFY(!panner->isAxisEnabled(QwtPlot::xBottom));

    // A second click on the selected axis clears the selection and gives both axes back to
    // magnifier and panner.
    QTest::mouseClick(yAxis, Qt::LeftButton, Qt::NoModifier, QPoint(5, 20));
    QVERIFY(!highlighted(yAxis));
    QVERIFY(magnifier->isAxisEnabled(QwtPlot::xBottom));
    QVERIFY(magnifier->isAxisEnabled(QwtPlot::yLeft));
    QVERIFY(panner->isAxisEnabled(QwtPlot::xBottom));
    QVERIFY(panner->isAxisEnabled(QwtPlot::yLeft));
}

void tst_plotmouse::axisClicksOffWithoutBothAxes()
{
    plottingWidget w(1, 1);
    QVERIFY(showWithScales(w, 0, 10, 0, 10));
    QwtPlot* plot = plotAt(w, 1, 1);
    auto* magnifier = plot->canvas()->findChild<QwtPlotMagnifier*>();
    // This call turns wheel zoom off for both axes. A click must then neither highlight the axis
    // nor switch the magnifier on again, as a normal selection would.
    QCOMPARE(w.changePlotZoomingByWheel(1, 1, axisType_t(4), false), 1);
    QTest::mouseClick(plot->axisWidget(QwtPlot::xBottom), Qt::LeftButton, Qt::NoModifier, QPoint(20, 5));
    QVERIFY(!highlighted(plot->axisWidget(QwtPlot::xBottom)));
    QVERIFY(!magnifier->isAxisEnabled(QwtPlot::xBottom));
    QVERIFY(!magnifier->isAxisEnabled(QwtPlot::yLeft));
}

void tst_plotmouse::axisSelectableFilter()
{
    plottingWidget w(1, 1);
    QVERIFY(showWithScales(w, 0, 10, 0, 10));
    QwtPlot* plot = plotAt(w, 1, 1);
    QwtScaleWidget* xAxis = plot->axisWidget(QwtPlot::xBottom);
    QCOMPARE(w.setXAxisSelectable(1, 1, false), 1);
    QTest::mouseClick(xAxis, Qt::LeftButton, Qt::NoModifier, QPoint(20, 5));
    QVERIFY(!highlighted(xAxis));
    // Setting the label size installs the filter again.
    QCOMPARE(w.setAxisLabelSize(1, 1, axisType_t(0), 9), 1);
    QTest::mouseClick(xAxis, Qt::LeftButton, Qt::NoModifier, QPoint(20, 5));
    QVERIFY(highlighted(xAxis));
}

void tst_plotmouse::mouseMoveReportsCoordinates()
{
    plottingWidget w(1, 1);
    QVERIFY(showWithScales(w, 0, 10, 100, 200));
    QwtPlot* plot = plotAt(w, 1, 1);
    QSignalSpy moves(&w, &plottingWidget::signalMouseMove);
    const QPoint p = canvasPoint(plot, 2.5, 150);
    // Built by hand so that the left button counts as held during the move, while the button
    // argument stays NoButton because a move has no button of its own.
    QMouseEvent move(QEvent::MouseMove, p, plot->canvas()->mapToGlobal(p), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    // Delivered at once, so the spy can be read on the next line. sendEvent doesn't take
    // ownership, which allows an event on the stack.
    QCoreApplication::sendEvent(plot->canvas(), &move);
    QCOMPARE(moves.count(), 1);
    // Each tolerance is one percent of its axis range, 10 for x and 100 for y, to absorb the pixel
    // rounding.
    QVERIFY(std::abs(moves.at(0).at(0).toDouble() - 2.5) < 0.1);
    QVERIFY(std::abs(moves.at(0).at(1).toDouble() - 150) < 1.0);
}

QTEST_MAIN(tst_plotmouse)
#include "tst_plotmouse.moc"
