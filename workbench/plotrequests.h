#pragma once
// The plotting requests that ktl_plot and ktl_historyPlot send to their
// plottingWidget, joined in one place: both views declare a signal per request
// with the same signature. Joining is unique, because the debugging button
// joins again on every press; parting takes back exactly these connections.
//
// Thread contract: called in the GUI thread, where the view and the widget live.

#include "plottingwidget.h"

#include <QObject>

namespace plotrequests {

// Joins (enable) or parts one signal and slot; the workbench's other links
// that its debugging button switches use it too.
template <class Sender, class Signal, class Receiver, class Slot>
void join(Sender *sender, Signal signal, Receiver *receiver, Slot slot, bool enable)
{
    if (enable)
        QObject::connect(sender, signal, receiver, slot, Qt::UniqueConnection);
    else
        QObject::disconnect(sender, signal, receiver, slot);
}

// The requests both views send.
template <class View>
void joinCommon(View *view, plottingWidget *plot, bool enable)
{
    using W = plottingWidget;
    join(view, &View::addGraph, plot,
         qOverload<int, int, QString, QColor, lineStyle_t, double, scatterStyle_t, double>(
             &W::slotAddGraph), enable);
    join(view, &View::addData, plot,
         qOverload<int, int, QString, double, double, bool>(&W::addData), enable);
    join(view, &View::addScatter, plot, &W::addScatter, enable);
    join(view, &View::deleteGraph, plot, qOverload<int, int, QString>(&W::deleteGraph), enable);
    join(view, &View::clearGraph, plot, qOverload<int, int, QString>(&W::clearData), enable);
    join(view, &View::signalReplot, plot, &W::replot, enable);
    join(view, &View::setScatterFull, plot, &W::setScatterFullBrush, enable);
    join(view, &View::changeScatterSize, plot, &W::changeScatterSize, enable);
    join(view, &View::changeLineSize, plot, &W::changeGraphLineSize, enable);
    join(view, &View::setGraphVisible, plot, &W::setGraphVisible, enable);
    join(view, &View::changeGraphColor, plot, &W::changeGraphColor, enable);
    join(view, &View::applyUpdates, plot, &W::applyUpdates, enable);
}

} // namespace plotrequests
