// Mouse and key handling of plottingWidget: coordinates under the mouse, axis
// selection by click, right-click coordinates, nearest graph points and the
// measurement mode.

#include "plottingwidget.h"
#include "plottingwidget_p.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <qwt_plot.h>
#include <qwt_plot_magnifier.h>
#include <qwt_plot_panner.h>
#include <qwt_scale_widget.h>

#include <cmath>

namespace {
// Item names the measurement mode creates in a subplot.
const QString measureGraph = QStringLiteral("_0x_BEEFDEAD_____");
// Texts 1 and 2 stand at the two measured points and text 3 at their midpoint.
// toggleMeasurementMode creates and deletes the items by these names and measurementClick fills
// them, so both must use the same constants.
const QString measureText1 = QStringLiteral("_0x_BEEFDEAD_____1");
const QString measureText2 = QStringLiteral("_0x_BEEFDEAD_____2");
const QString measureText3 = QStringLiteral("_0x_BEEFDEAD_____3");
const QString measureLabel = QStringLiteral("_0x_BEEFDEAD_____Label");

// Format 'f' never switches to an exponent: 1234567.891 gives 1234567.89, and 0.004 gives 0.00.
QString fixed2(double v) { return QString::number(v, 'f', 2); }
QString pointText(double x, double y)
{
    return QStringLiteral("x: ") + fixed2(x) + QStringLiteral("\ny: ") + fixed2(y);
}
} // namespace

// Finds the subplot by comparing canvas addresses. The index runs along the rows, so idx / cols is
// the row and idx % cols the column, both from zero; -1 tells eventFilter that the object is no
// canvas of ours.
int plottingWidget::subplotOfCanvas(const QObject* canvas) const
{
    for (int i = 0; i < rows * cols; ++i)
        if (subplots[i]->canvas() == canvas)
            return i;
    return -1;
}

// Only the bottom and left scales are recognised. *axis is written on a match alone, so the
// caller's value stays when the result is -1.
int plottingWidget::subplotOfAxisWidget(const QObject* widget, int* axis) const
{
    for (int i = 0; i < rows * cols; ++i) {
        if (subplots[i]->axisWidget(QwtPlot::xBottom) == widget) {
            *axis = QwtPlot::xBottom;
            return i;
        }
        if (subplots[i]->axisWidget(QwtPlot::yLeft) == widget) {
            *axis = QwtPlot::yLeft;
            return i;
        }
    }
    return -1;
}

// Sets the flag that eventFilter reads on a left click in the canvas; toggleMeasurementMode
// overwrites the same flag. Returns 1, or -1 for an address outside the grid.
int plottingWidget::setXyGraphPointByMouseClickEnable(int row, int col, bool enable)
{
    const int idx = subplotIndex(row, col);
    if (idx < 0)
        return -1;
    records[size_t(idx)].pickGraphPoints = enable;
    return 1;
}

int plottingWidget::setXyCoordinatesByMouseClickEnable(int row, int col, bool enable)
{
    const int idx = subplotIndex(row, col);
    if (idx < 0)
        return -1;
    records[size_t(idx)].pickGraphPoints = enable;
    return 1;
}

void plottingWidget::getSelectedPoint(QPolygon)
{
    QMutexLocker locker(&mutex);
}

void plottingWidget::highlightAxisTitle(QwtScaleWidget* widget, bool selected)
{
    const QColor color = selected ? QColor(Qt::blue) : QColor(Qt::black);
    QFont font = widget->font();
    font.setWeight(selected ? QFont::Bold : QFont::Normal);
    widget->setFont(font);
    QPalette palette = widget->palette();
    // Every colour group is set, so the colour holds while the window is inactive or disabled too.
    // Qwt draws the tick labels with Text and the backbone and ticks with WindowText.
    for (int g = 0; g < QPalette::NColorGroups; ++g) {
        palette.setColor(QPalette::ColorGroup(g), QPalette::Text, color);
        palette.setColor(QPalette::ColorGroup(g), QPalette::WindowText, color);
    }
    widget->setPalette(palette);
    // title() returns a copy, so the recoloured text has to be set back on the widget.
    QwtText title = widget->title();
    title.setColor(color);
    widget->setTitle(title);
}

// Returning true swallows the event. That happens for the measurement key over a canvas and for a
// handled axis click; mouse moves and canvas presses go on to the base class, so the canvas and
// its other tools still receive them.
bool plottingWidget::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Less) {
            const int idx = subplotOfCanvas(watched);
            if (idx >= 0) {
                toggleMeasurementMode(idx);
                replot(idx / cols + 1, idx % cols + 1);
                return true;
            }
        }
        break;
    }
    case QEvent::MouseMove: {
        const int idx = subplotOfCanvas(watched);
        if (idx >= 0) {
            const QPoint pos = static_cast<QMouseEvent*>(event)->pos();
            const QwtPlot* plot = subplots[idx];
            // Qt reports the position in canvas pixels; invTransform turns it into values on the
            // current bottom and left scales.
            emit signalMouseMove(plot->invTransform(QwtPlot::xBottom, pos.x()),
                                 plot->invTransform(QwtPlot::yLeft, pos.y()));
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        QMutexLocker locker(&mutex);
        // A press may select an axis or change a mode: the next replot draws.
        for (subplot_t& r : records)
            r.stale = true;

        int axis = -1;
        const int axisIdx = subplotOfAxisWidget(watched, &axis);
        if (axisIdx >= 0) {
            subplot_t& rec = records[size_t(axisIdx)];
            // Axis selection works only while zooming covers both axes; otherwise the click passes
            // on and the selection stays as it is.
            if (!rec.zoomBothAxes)
                break;
            QwtPlot* plot = subplots[axisIdx];
            QwtScaleWidget* xWidget = plot->axisWidget(QwtPlot::xBottom);
            QwtScaleWidget* yWidget = plot->axisWidget(QwtPlot::yLeft);
            if (axis == QwtPlot::xBottom) {
                rec.xAxisSelected = !rec.xAxisSelected;
                highlightAxisTitle(xWidget, rec.xAxisSelected);
                if (rec.xAxisSelected) {
                    // At most one axis is selected at a time, so selecting one clears the other
                    // and its highlight.
                    rec.yAxisSelected = false;
                    highlightAxisTitle(yWidget, false);
                }
            } else {
                rec.yAxisSelected = !rec.yAxisSelected;
                highlightAxisTitle(yWidget, rec.yAxisSelected);
                if (rec.yAxisSelected) {
                    rec.xAxisSelected = false;
                    highlightAxisTitle(xWidget, false);
                }
            }
            // No selection means that both axes zoom and pan. With x selected, a click on y leaves
            // onX false and onY true; a second click on y clears the selection and both become
            // true.
            const bool none = !rec.xAxisSelected && !rec.yAxisSelected;
            const bool onX = none || rec.xAxisSelected;
            const bool onY = none || rec.yAxisSelected;
            rec.magnifier->setAxisEnabled(QwtPlot::xBottom, onX);
            rec.magnifier->setAxisEnabled(QwtPlot::yLeft, onY);
            rec.panner->setAxisEnabled(QwtPlot::xBottom, onX);
            rec.panner->setAxisEnabled(QwtPlot::yLeft, onY);
            return true;
        }

        const int idx = subplotOfCanvas(watched);
        if (idx < 0)
            break;
        const QwtPlot* plot = subplots[idx];
        const double x = plot->invTransform(QwtPlot::xBottom, mouse->pos().x());
        const double y = plot->invTransform(QwtPlot::yLeft, mouse->pos().y());
        // The signals carry row and column from zero, unlike the calls by row and column elsewhere
        // in this file, which count from one.
        const int gridRow = idx / cols;
        const int gridCol = idx % cols;
        subplot_t& rec = records[size_t(idx)];

        if (mouse->button() == Qt::RightButton) {
            // The mode is copied under the lock because rec must not be read after the unlock.
            // measurementClick takes the mutex itself, and a receiver of the signal may call a
            // slot that does.
            const bool measuring = rec.measurementMode;
            locker.unlock();
            if (measuring)
                measurementClick(idx, x, y);
            else
                emit signalSendXyCoordinates(gridRow, gridCol, x, y);
            break;
        }
        if (mouse->button() == Qt::LeftButton && rec.pickGraphPoints) {
            QVector<double> xs, ys, distances;
            QStringList names;
            for (int k = 0; k < rec.curves.size(); ++k) {
                // The search reads the stored data rather than the curve's own copy, which a
                // hidden curve does not hold.
                const std::vector<double>& gx = rec.stores[size_t(k)].x;
                const std::vector<double>& gy = rec.stores[size_t(k)].y;
                if (gx.empty())
                    continue;
                // Each graph with x values gets one entry in all four lists, which keeps them
                // aligned. The entry stays zero with an empty name if no point comes closer than
                // the starting bound, for instance when y is empty or the values are NaN.
                xs.append(0.0);
                ys.append(0.0);
                distances.append(0.0);
                names.append(QString());
                double best = 99999999999.9;
                // A y vector shorter than x (replaced by the vector form of
                // addData) is only read as far as it goes.
                const int n = int(std::min(gx.size(), gy.size()));
                for (int j = 0; j < n; ++j) {
                    // The distance is in axis units, not pixels, so an axis with large values
                    // dominates. For a click at (3, 4), the point (0, 0) lies at 5.
                    const double d = std::sqrt((gx[size_t(j)] - x) * (gx[size_t(j)] - x)
                                               + (gy[size_t(j)] - y) * (gy[size_t(j)] - y));
                    // The strict comparison keeps the earliest of several equally near points.
                    if (d < best) {
                        xs.last() = gx[size_t(j)];
                        ys.last() = gy[size_t(j)];
                        distances.last() = d;
                        names.last() = rec.graphNames.at(k);
                        best = d;
                    }
                }
            }
            locker.unlock();
            emit signalSendXyPointsFromGraph(gridRow, gridCol, xs, ys, distances, names, x, y);
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void plottingWidget::toggleMeasurementMode(int idx)
{
    const int row = idx / cols + 1;
    const int col = idx % cols + 1;
    bool switchOn;
    {
        // The lock covers only the flags and ends with this block, since the slots called below
        // take the mutex themselves.
        QMutexLocker locker(&mutex);
        subplot_t& rec = records[size_t(idx)];
        switchOn = !rec.measurementMode;
        rec.measurementMode = switchOn;
        rec.pickGraphPoints = switchOn;
        // Starting from zero makes the next right click a first point, whatever an earlier
        // measurement left in the record.
        if (switchOn)
            rec.measurementClicks = 0;
    }
    if (switchOn) {
        // In the plotstyle mappings, line style 3 is dashed, scatter style 1 an ellipse and
        // position style 3 a marker without a line.
        addGraph(row, col, measureGraph, QColor("black"), lineStyle_t(3), 1.0, scatterStyle_t(1),
                 8.0, itemTextAlignment_t(5), itemTextPositionStyle_t(3), QColor(Qt::black), 8,
                 false);
        for (const QString& name : {measureText1, measureText2, measureText3}) {
            addExtraItemText(row, col, name, itemTextAlignment_t(2), itemTextPositionStyle_t(3),
                             QColor(Qt::black), 8, false, QString(), 0.0, 0.0);
            setExtraItemTextVisible(row, col, name, true);
        }
        // In this mode the right button sets measuring points, so it must not zoom as well;
        // leaving the mode turns that zooming on again.
        setZoomingOnRightMouseEnable(row, col, false);
        addExtraTextLabel(row, col, measureLabel, itemTextAlignment_t(5), QColor(Qt::black), 8,
                          false, QString());
        setExtraTextLabelVisible(row, col, measureLabel, true);
        setExtraTextLabel(row, col, measureLabel, QStringLiteral("Measurement Mode Active"), true);
    } else {
        deleteGraph(row, col, measureGraph);
        deleteExtraItemText(row, col, measureText1);
        deleteExtraItemText(row, col, measureText2);
        deleteExtraItemText(row, col, measureText3);
        // The label is only hidden, whereas the graph and the three texts are deleted.
        setExtraTextLabelVisible(row, col, measureLabel, false);
        setZoomingOnRightMouseEnable(row, col, true);
    }
}

// Moves the measurement on by one right click: the points are updated and copied out under the
// lock, then drawn from the copies without it.
void plottingWidget::measurementClick(int idx, double x, double y)
{
    const int row = idx / cols + 1;
    const int col = idx % cols + 1;
    quint8 clicks;
    double x1, y1, x2, y2;
    {
        QMutexLocker locker(&mutex);
        subplot_t& rec = records[size_t(idx)];
        clicks = rec.measurementClicks;
        if (clicks == 0) {
            rec.measurementClicks = 1;
            rec.measureFirstX = x;
            rec.measureFirstY = y;
        } else if (clicks == 1) {
            rec.measurementClicks = 2;
            rec.measureSecondX = x;
            rec.measureSecondY = y;
        } else {
            // From the third click on, the old second point becomes the first and the count stays
            // at 2, so measurements chain. Clicks at (0, 0), (3, 4) and (3, 10) give 5.00 and then
            // 6.00, the last text standing at (3, 7).
            rec.measureFirstX = rec.measureSecondX;
            rec.measureFirstY = rec.measureSecondY;
            rec.measureSecondX = x;
            rec.measureSecondY = y;
        }
        x1 = rec.measureFirstX;
        y1 = rec.measureFirstY;
        x2 = rec.measureSecondX;
        y2 = rec.measureSecondY;
    }

    // With one point there is no distance yet. x2 and y2 may still hold values of an earlier
    // measurement, so this branch returns before they are used.
    if (clicks == 0) {
        addData(row, col, measureGraph, x, y, true);
        setExtraItemText(row, col, measureText1, x, y, pointText(x, y), true);
        replot(row, col);
        return;
    }
    const double d = std::sqrt((x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2));
    const double mx = (x1 + x2) * 0.5;
    const double my = (y1 + y2) * 0.5;
    if (clicks == 1) {
        addData(row, col, measureGraph, x, y, false);
        setExtraItemText(row, col, measureText2, x, y, pointText(x, y), true);
        setExtraItemText(row, col, measureText3, mx, my, QStringLiteral("Distance: ") + fixed2(d),
                         true);
    } else {
        // Both ends have moved, so both points and all three texts are handed over again, the
        // first point with true and the second with false, as in the first two clicks.
        addData(row, col, measureGraph, x1, y1, true);
        setExtraItemText(row, col, measureText1, x1, y1, pointText(x1, y1), true);
        addData(row, col, measureGraph, x2, y2, false);
        setExtraItemText(row, col, measureText2, x2, y2, pointText(x2, y2), true);
        setExtraItemText(row, col, measureText3, mx, my,
                         QStringLiteral("Distance: ") + fixed2(d) + QStringLiteral(" m"), true);
    }
    replot(row, col);
}
