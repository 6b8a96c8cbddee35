/*
 * These helpers let tests address a plotting widget by grid cell and inspect the Qwt plot behind
 * it. Lookups go through the live layout and the plot's item list, and give nullptr or an empty
 * list when nothing fits. Pixel mapping depends on a laid-out plot, so showWithScales comes before
 * canvasPoint.
 */
#include "plottesthelpers.h"
#include "plottingwidget_p.h"
#include "testdeadline.h"

#include <QGridLayout>
#include <QTest>
#include <QLayoutItem>

#include <qwt_plot_canvas.h>

namespace plottest {

QwtPlot* plotAt(plottingWidget& w, int row, int col)
{
    auto* grid = qobject_cast<QGridLayout*>(w.layout());
    if (!grid)
        return nullptr;
    // Layout cells count from 0, so plot (1, 1) is cell (0, 0).
    QLayoutItem* item = grid->itemAtPosition(row - 1, col - 1);
    return item ? qobject_cast<QwtPlot*>(item->widget()) : nullptr;
}

QList<QwtPlotItem*> items(QwtPlot* plot, int rtti)
{
    auto* own = dynamic_cast<plotQwt*>(plot);
    QList<QwtPlotItem*> out;
    for (QwtPlotItem* item : own ? own->allItems() : plot->itemList())
        if (item->rtti() == rtti)
            out.append(item);
    return out;
}

QwtPlotItem* itemNamed(QwtPlot* plot, int rtti, const QString& title)
{
    for (QwtPlotItem* item : items(plot, rtti))
        if (item->title().text() == title)
            return item;
    return nullptr;
}

QPoint canvasPoint(QwtPlot* plot, double x, double y)
{
    return QPoint(qRound(plot->transform(QwtPlot::xBottom, x)),
                  qRound(plot->transform(QwtPlot::yLeft, y)));
}

bool showWithScales(plottingWidget& w, double xMin, double xMax, double yMin, double yMax)
{
    w.resize(640, 480);
    w.show();
    if (!QTest::qWaitForWindowExposed(&w, loadScaledMs(5000)))
        return false;
    // Invalid cells are skipped, so one loop serves grids of up to 8 by 8.
    for (int r = 1; r <= 8; ++r)
        for (int c = 1; c <= 8; ++c)
            if (w.isValidSubplot(r, c)) {
                w.setXYAxisScale(r, c, axisProperty_t(2), axisProperty_t(2), float(xMin),
                                 float(xMax), float(yMin), float(yMax));
                w.replot(r, c);
            }
    // Lets pending layout and paint events run before pixels are mapped.
    QCoreApplication::processEvents();
    return true;
}

} // namespace plottest
