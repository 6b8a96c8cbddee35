#pragma once
// Small helpers for the plotting widget tests: reach the plot of a grid cell
// and the items of a plot, and map plot coordinates to canvas pixels.

#include "plottingwidget.h"

#include <QPoint>
#include <QString>

#include <qwt_plot.h>
#include <qwt_plot_item.h>

namespace plottest {

// The plot in grid row `row`, column `col` (both from 1), found through the
// widget's layout as a user sees it.
QwtPlot* plotAt(plottingWidget& w, int row, int col);

// Items of one kind in the plot's order, with those detached
// while hidden in their places.
QList<QwtPlotItem*> items(QwtPlot* plot, int rtti);

// First attached item of one kind with that title, or nullptr.
QwtPlotItem* itemNamed(QwtPlot* plot, int rtti, const QString& title);

// Canvas pixel of plot coordinates (x on the bottom, y on the left axis).
QPoint canvasPoint(QwtPlot* plot, double x, double y);

// Shows the widget at a fixed size with fixed axis ranges and waits until the
// plot layout has settled, so pixel <-> coordinate maps are stable.
bool showWithScales(plottingWidget& w, double xMin, double xMax, double yMin, double yMax);

} // namespace plottest
