// Graphs of plottingWidget: creation, removal, stored data with its buffer
// limit, style, symbols, legend entries and the graph's item text.

#include "plottingwidget.h"
#include "plottingwidget_p.h"

#include <algorithm>

#include <qwt_legend_data.h>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_legenditem.h>
#include <qwt_plot_marker.h>
#include <qwt_symbol.h>

#include <algorithm>
#include <cmath>
#include <memory>

// QwtPlotCurve::drawSeries without the two painter states it saves and
// restores around the line and around the symbols, for plain lines: Qwt's
// drawLines changes nothing on the painter but what it draws (a fill saves
// its own state), and the symbols keep the painter as it is, so the pen is
// all that is set, and set back afterwards. Other styles go to Qwt.
void plotCurve::drawSeries(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                           const QRectF& canvasRect, int from, int to) const
{
    if (!painter || style() != QwtPlotCurve::Lines || !owner || owner->stock) {
        QwtPlotCurve::drawSeries(painter, xMap, yMap, canvasRect, from, to);
        return;
    }
    const int size = int(dataSize());
    if (size <= 0)
        return;
    if (to < 0)
        to = size - 1;
    // Qwt's range check.
    from = qBound(0, from, size - 1);
    to = qBound(0, to, size - 1);
    if (from > to)
        std::swap(from, to);
    const QPen before = painter->pen();
    painter->setPen(pen());
    drawCurve(painter, QwtPlotCurve::Lines, xMap, yMap, canvasRect, from, to);
    painter->setPen(before);
    const QwtSymbol* mark = symbol();
    if (mark && mark->style() != QwtSymbol::NoSymbol)
        drawSymbols(painter, *mark, xMap, yMap, canvasRect, from, to);
}

int plottingWidget::findGraph(const subplot_t& rec, const QString& name) const
{
    return rec.graphIndex.find(name);
}

// Batches name the same graphs cycle after cycle with the same strings.
int plottingWidget::findGraphShared(subplot_t& rec, const QString& name)
{
    const void* key = name.constData();
    // A batch mostly names graphs in the order they were made: the one after
    // the last found is tried before the index (names are unique, so the
    // same characters there are this graph; empty names all share theirs).
    const int next = rec.lastSharedGraph + 1;
    if (!name.isEmpty() && next >= 0 && next < rec.graphNames.size()
        && rec.graphNames.at(next).constData() == key) {
        rec.lastSharedGraph = next;
        return next;
    }
    const auto it = rec.sharedNameIndex.constFind(key);
    if (it != rec.sharedNameIndex.constEnd()) {
        const int k = it.value();
        if (k < rec.graphNames.size() && rec.graphNames.at(k).constData() == key) {
            rec.lastSharedGraph = k;
            return k;
        }
    }
    const int k = findGraph(rec, name);
    rec.lastSharedGraph = k;
    if (k >= 0 && rec.graphNames.at(k).constData() == key) {
        // Only stored names' characters become keys, so the index stays
        // about as large as the list of graphs; stale entries are dropped
        // when it grows beyond that.
        if (rec.sharedNameIndex.size() > 2 * rec.graphNames.size() + 64)
            rec.sharedNameIndex.clear();
        rec.sharedNameIndex.insert(key, k);
    }
    return k;
}

int plottingWidget::addGraph(int row, int col, QString graphName, QColor color,
                             lineStyle_t lStyle, double lineSize, scatterStyle_t sStyle,
                             double scatterSize, itemTextAlignment_t itemTextAlign,
                             itemTextPositionStyle_t itemTextPos, QColor itemTextColor,
                             uchar itemTextSize, bool legendEntry)
{
    PW_ENTER(row, col);
    if (findGraph(rec, graphName) >= 0)
        return -1;

    // Everything is set up before the curve joins the plot, and the curve
    // joins without a legend entry: changes of a detached item cost nothing,
    // and the entry (if any) is then handed to the legend once.
    auto* owner = static_cast<plotQwt*>(plot);
    auto* curve = new plotCurve(graphName, rec.legendItem, owner);
    curve->setPen(color, lineSize, plotstyle::penStyle(lStyle));
    if (int(lStyle) == 10)
        curve->setStyle(QwtPlotCurve::Sticks);

    const int symbolSize = int(scatterSize);
    auto* symbol = new QwtSymbol(plotstyle::symbolStyle(sStyle));
    symbol->setBrush(QBrush(QColor(0, 0, 0, 0), Qt::SolidPattern));  // hollow
    symbol->setPen(color);
    symbol->setSize(symbolSize, symbolSize);
    curve->setSymbol(symbol);

    curve->setPaintAttribute(QwtPlotCurve::FilterPoints, false);
    curve->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    curve->setLegendAttribute(QwtPlotCurve::LegendShowSymbol, true);
    curve->setLegendIconSize(QSize(6, 6));
    curve->setItemAttribute(QwtPlotItem::Legend, false);
    curve->attach(plot);

    auto* marker = new plotMarker(QString(), owner);
    marker->setValue(0.0, 0.0);
    marker->setLineStyle(plotstyle::markerLine(itemTextPos));
    marker->setLinePen(plotstyle::invisibleLinePen());
    marker->setLabelAlignment(plotstyle::alignment(itemTextAlign));
    QwtText label{QString()};
    label.setColor(itemTextColor);
    label.setFont(QFont(QStringLiteral("Helvetica"), itemTextSize));
    marker->setLabel(label);
    marker->attach(plot);
    marker->setVisible(false);  // hidden until its text is set

    rec.curves.append(curve);
    rec.symbols.append(symbol);
    rec.graphNames.append(graphName);
    rec.stores.emplace_back();
    rec.graphItemTexts.append(marker);
    rec.graphIndex.appended(graphName, rec.curves.size() - 1);
    rec.graphHandles.append(rec.handlePositions.size());
    rec.handlePositions.append(rec.curves.size() - 1);

    if (legendEntry)
        curve->setItemAttribute(QwtPlotItem::Legend, true);
    return 0;
}

void plottingWidget::slotAddGraph(int row, int col, QString graphName, QColor color)
{
    addGraph(row, col, graphName, color);
}

void plottingWidget::slotAddGraph(int row, int col, QString graphName, QColor color,
                                  lineStyle_t lStyle, double lineSize)
{
    addGraph(row, col, graphName, color, lStyle, lineSize);
}

void plottingWidget::slotAddGraph(int row, int col, QString graphName, QColor color,
                                  lineStyle_t lStyle, double size, scatterStyle_t sStyle,
                                  double scatterSize)
{
    addGraph(row, col, graphName, color, lStyle, size, sStyle, scatterSize);
}

void plottingWidget::slotAddGraph(int row, int col, QString graphName, QColor color,
                                  lineStyle_t lStyle, double size, scatterStyle_t sStyle,
                                  double scatterSize, itemTextAlignment_t itemTextAlign,
                                  itemTextPositionStyle_t itemTextPos, QColor itemTextColor,
                                  uchar itemTextSize, bool legendEntry)
{
    addGraph(row, col, graphName, color, lStyle, size, sStyle, scatterSize, itemTextAlign,
             itemTextPos, itemTextColor, itemTextSize, legendEntry);
}

int plottingWidget::addScatter(int row, int col, QString graphName, QColor colorPen,
                               QColor colorBrush, scatterStyle_t style, double size,
                               bool fullBrush, bool legendEntry)
{
    // Two locking calls one after the other; the lock is not held here.
    const int result = addGraph(row, col, graphName, colorPen, lineStyle_t(0), 0.0, style, size,
                                itemTextAlignment_t(5), itemTextPositionStyle_t(3),
                                QColor("black"), 8, legendEntry);
    if (result == 0 && fullBrush)
        setScatterFullBrush(row, col, graphName, colorBrush);
    return result;
}

void plottingWidget::removeGraphAt(subplot_t& rec, int k)
{
    delete rec.graphItemTexts.takeAt(k);
    QwtPlotCurve* curve = rec.curves.takeAt(k);
    // The stale list names curves by position: this one leaves it, the
    // ones after it move up by one.
    for (int i = rec.staleCurves.size() - 1; i >= 0; --i) {
        if (rec.staleCurves.at(i) == k)
            rec.staleCurves.removeAt(i);
        else if (rec.staleCurves.at(i) > k)
            --rec.staleCurves[i];
    }
    static_cast<plotCurve*>(curve)->dropLegendEntry();
    delete curve;  // detaches and deletes its symbol
    const QString name = rec.graphNames.takeAt(k);
    rec.symbols.removeAt(k);
    rec.stores.erase(rec.stores.begin() + k);
    rec.graphIndex.removed(name, k, rec.graphNames);
    rec.handlePositions[rec.graphHandles.at(k)] = -1;
    rec.graphHandles.removeAt(k);
    for (int i = k; i < rec.graphHandles.size(); ++i)
        rec.handlePositions[rec.graphHandles.at(i)] = i;
}

int plottingWidget::deleteGraph(int row, int col, QString graphName)
{
    PW_ENTER(row, col);
    const int k = findGraph(rec, graphName);
    if (k < 0)
        return -1;
    removeGraphAt(rec, k);
    return 1;
}

int plottingWidget::deleteGraph(int row, int col, int graphIndex)
{
    PW_ENTER(row, col);
    if (graphIndex < 0 || graphIndex >= rec.curves.size())
        return -1;
    removeGraphAt(rec, graphIndex);
    return 1;
}

int plottingWidget::getNumberOfGraphs(int row, int col, int* nrOfGraphs)
{
    PW_ENTER_DATA(row, col);
    if (nrOfGraphs)
        *nrOfGraphs = rec.curves.size();
    return 1;
}

// ---------------------------------------------------------------------------
// Data

// The stored data of graph k changed: its curve gets it on the next replot,
// and the canvas is redrawn then only when the curve is shown.
void plottingWidget::markDataChanged(subplot_t& rec, int k)
{
    graphStore_t& g = rec.stores[size_t(k)];
    const bool visible = g.shown;
    // A hidden curve that holds no samples stays as it is until it is shown
    // (and then gets the stored data): thousands of hidden graphs fed every
    // cycle cost the next replot nothing.
    if (!visible && !g.holdsSamples)
        return;
    if (!g.samplesStale) {
        g.samplesStale = true;
        rec.staleCurves.append(k);
    }
    if (visible)
        rec.stale = true;
}

// Buffer rule: a graph grows to limit + 1 points; the append after that first
// drops the oldest half of the limit. A limit of 0 or 1 would halve to
// nothing, so at least one point is dropped: such a graph holds at most
// limit + 1 points as well instead of growing without bound.
int plottingWidget::appendPoint(int index, int k, double x, double y, bool clearDataFirst)
{
    subplot_t& rec = records[size_t(index)];
    graphStore_t& g = rec.stores[size_t(k)];
    std::vector<double>& xs = g.x;
    std::vector<double>& ys = g.y;
    // The curve is reached only when its copy must learn of more than an
    // append.
    auto curve = [&rec, k] { return static_cast<plotCurve*>(rec.curves.at(k)); };
    if (clearDataFirst) {
        xs.clear();
        ys.clear();
        curve()->noteReplaced();
    } else {
        const qint64 limit = g.limit;
        if (qint64(xs.size()) > limit) {
            const size_t drop = size_t(qMax<qint64>(1, limit / 2));
            if (xs.size() == ys.size() && drop <= xs.size())
                curve()->noteDropped(int(drop));
            else
                curve()->noteReplaced();
            xs.erase(xs.begin(), xs.begin() + std::min(drop, xs.size()));
            ys.erase(ys.begin(), ys.begin() + std::min(drop, ys.size()));
        }
    }
    xs.push_back(x);
    ys.push_back(y);
    markDataChanged(rec, k);
    return 1;
}

int plottingWidget::addData(int row, int col, int graphIndex, double xValue, double yValue,
                            bool clearDataFirst)
{
    PW_ENTER_DATA(row, col);
    if (graphIndex < 0 || graphIndex >= rec.curves.size())
        return -1;
    return appendPoint(idx, graphIndex, xValue, yValue, clearDataFirst);
}

int plottingWidget::addData(int row, int col, QString graphName, double xValue, double yValue,
                            bool clearDataFirst)
{
    PW_ENTER_DATA(row, col);
    const int k = findGraph(rec, graphName);
    if (k < 0)
        return -1;
    return appendPoint(idx, k, xValue, yValue, clearDataFirst);
}

int plottingWidget::addData(int row, int col, QString graphName, double xValue, double yValue,
                            QString speedText, bool clearDataFirst)
{
    PW_ENTER(row, col);
    const int k = findGraph(rec, graphName);
    if (k < 0)
        return -1;
    appendPoint(idx, k, xValue, yValue, clearDataFirst);
    QwtPlotMarker* marker = rec.graphItemTexts.at(k);
    marker->setValue(xValue, yValue);
    marker->setLabel(QwtText(speedText, QwtText::PlainText));
    marker->setVisible(true);
    return 1;
}

int plottingWidget::addData(int row, int col, QString graphName, QDateTime xValue,
                            double yValues, bool clearDataFirst)
{
    PW_ENTER_DATA(row, col);
    const int k = findGraph(rec, graphName);
    if (k < 0)
        return -1;
    return appendPoint(idx, k, double(xValue.toMSecsSinceEpoch()), yValues, clearDataFirst);
}

int plottingWidget::addData(int row, int col, QString graphName, QVector<double> xValues,
                            QVector<double> yValues, bool /*clearDataFirst*/)
{
    PW_ENTER_DATA(row, col);
    const int k = findGraph(rec, graphName);
    if (k < 0)
        return -1;
    setDataAt(rec, k, xValues, yValues);
    return 1;
}

int plottingWidget::addDataPoints(int row, int col, QStringList graphNames,
                                  QVector<double> xValues, QVector<double> yValues)
{
    PW_ENTER_DATA(row, col);
    if (xValues.size() != graphNames.size() || yValues.size() != graphNames.size())
        return -1;
    int result = 1;
    for (int i = 0; i < graphNames.size(); ++i) {
        const int k = findGraph(rec, graphNames.at(i));
        if (k < 0) {
            result = -1;
            continue;
        }
        appendPoint(idx, k, xValues.at(i), yValues.at(i), false);
    }
    return result;
}

int plottingWidget::clearData(int row, int col, QString graphName)
{
    PW_ENTER_DATA(row, col);
    const int k = findGraph(rec, graphName);
    if (k < 0)
        return -1;
    clearDataAt(rec, k);
    return 1;
}

int plottingWidget::clearData(int row, int col, int graphNumber)
{
    PW_ENTER_DATA(row, col);
    if (graphNumber >= 0 && graphNumber < rec.curves.size())
        clearDataAt(rec, graphNumber);
    return 1;
}

int plottingWidget::clearAllData(int row, int col)
{
    PW_ENTER_DATA(row, col);
    for (int k = 0; k < rec.curves.size(); ++k)
        clearDataAt(rec, k);
    return 1;
}

int plottingWidget::applyUpdates(int row, int col, plotUpdateList updates)
{
    PW_ENTER_DATA(row, col);
    int result = 1;
    for (const plotUpdate_t& u : qAsConst(updates)) {
        if (u.kind == plotUpdate_t::SetShape) {
            const int k = rec.shapeItemIndex.find(u.name);
            if (k < 0 || !setShapeAt(rec, k, u.xs, u.ys, u.flag))
                result = -1;
            continue;
        }
        if (u.kind == plotUpdate_t::AddPoints) {
            if (u.ys.size() < u.graphs.size()) {
                result = -1;
                continue;
            }
            const int* handles = u.graphs.constData();
            const double* ys = u.ys.constData();
            for (int i = 0, n = u.graphs.size(); i < n; ++i) {
                const int h = handles[i];
                const int k = h >= 0 && h < rec.handlePositions.size() ? rec.handlePositions.at(h) : -1;
                if (k < 0) {
                    result = -1;
                    continue;
                }
                appendPoint(idx, k, u.x, ys[i], false);
            }
            continue;
        }
        const int k = u.graph < 0 ? findGraphShared(rec, u.name)
                      : u.graph < rec.handlePositions.size() ? rec.handlePositions.at(u.graph)
                                                             : -1;
        if (k < 0) {
            result = -1;
            continue;
        }
        switch (u.kind) {
        case plotUpdate_t::ClearData:
            clearDataAt(rec, k);
            break;
        case plotUpdate_t::SetData:
            setDataAt(rec, k, u.xs, u.ys);
            break;
        case plotUpdate_t::AddPoint:
            appendPoint(idx, k, u.x, u.y, u.flag);
            break;
        case plotUpdate_t::SetVisible:
            setGraphVisibleAt(rec, k, u.flag);
            break;
        case plotUpdate_t::SetShape:
        case plotUpdate_t::AddPoints:
            break;
        }
    }
    return result;
}

int plottingWidget::getGraphData(int row, int col, QString graphName, QVector<double>* x,
                                 QVector<double>* y)
{
    PW_ENTER_DATA(row, col);
    const int k = findGraph(rec, graphName);
    if (k < 0)
        return -1;
    const graphStore_t& g = rec.stores[size_t(k)];
    if (x)
        *x = QVector<double>(g.x.cbegin(), g.x.cend());
    if (y)
        *y = QVector<double>(g.y.cbegin(), g.y.cend());
    return 1;
}

int plottingWidget::graphHandle(int row, int col, QString graphName)
{
    PW_ENTER_DATA(row, col);
    const int k = findGraph(rec, graphName);
    return k < 0 ? -1 : rec.graphHandles.at(k);
}

int plottingWidget::setMaxDataBufferSize(int row, int col, QString graphName, uint dataBufferSize)
{
    PW_ENTER_DATA(row, col);
    const int k = findGraph(rec, graphName);
    if (k < 0)
        return -1;
    rec.stores[size_t(k)].limit = dataBufferSize;
    return 1;
}

int plottingWidget::replot(int row, int col)
{
    PW_ENTER_DATA(row, col);
    // A shown curve keeps its own copy of the stored data and takes only the
    // points that changed (plotCurve::takeSamples), so the stored vectors stay
    // unshared and an append never copies a history. Only shown curves get
    // their data (thousands of hidden curves in a subplot are common): a
    // hidden curve lets go of its copy, and copies the data again when it is
    // shown.
    // Only curves whose data changed are handed it again, and a subplot in
    // which nothing shown changed is not redrawn: a cycle that only feeds
    // hidden graphs costs no drawing at all.
    for (int k : qAsConst(rec.staleCurves)) {
        auto* curve = static_cast<plotCurve*>(rec.curves.at(k));
        graphStore_t& g = rec.stores[size_t(k)];
        g.samplesStale = false;
        if (curve->isVisible())
            curve->takeSamples(g.x, g.y);
        else if (curve->holdsSamples)
            curve->dropSamples();
        g.holdsSamples = curve->holdsSamples;
    }
    rec.staleCurves.clear();
    if (!rec.stale)
        return 1;
    rec.stale = false;
    plot->replot();
    return 1;
}

// ---------------------------------------------------------------------------
// Style, visibility, item text

int plottingWidget::changeGraphLineStyle(int row, int col, QString graphName, lineStyle_t style,
                                         double size)
{
    PW_ENTER(row, col);
    const int k = findGraph(rec, graphName);
    if (k < 0)
        return -1;
    QwtPlotCurve* curve = rec.curves.at(k);
    QPen pen = curve->pen();
    pen.setWidth(int(size));
    if (int(style) == 10) {
        curve->setPen(pen);
        curve->setStyle(QwtPlotCurve::Sticks);
    } else {
        pen.setStyle(plotstyle::penStyle(style));
        curve->setPen(pen);
    }
    return 1;
}

int plottingWidget::changeGraphLineSize(int row, int col, QString graphName, double size)
{
    PW_ENTER(row, col);
    const int k = findGraph(rec, graphName);
    if (k < 0)
        return -1;
    QwtPlotCurve* curve = rec.curves.at(k);
    QPen pen = curve->pen();
    pen.setWidth(int(size));
    curve->setPen(pen);
    return 1;
}

int plottingWidget::changeGraphColor(int row, int col, QString graphName, QColor color)
{
    PW_ENTER(row, col);
    const int k = findGraph(rec, graphName);
    if (k < 0)
        return -1;
    rec.symbols.at(k)->setPen(color, 0, Qt::SolidLine);
    QwtPlotCurve* curve = rec.curves.at(k);
    QPen pen = curve->pen();
    pen.setColor(color);
    curve->setPen(pen);
    return 1;
}

int plottingWidget::getGraphColor(int row, int col, QString graphName, QColor* color)
{
    PW_ENTER(row, col);
    const int k = findGraph(rec, graphName);
    if (k < 0)
        return -1;
    if (color)
        *color = rec.curves.at(k)->pen().color();
    return 1;
}

// The symbol slots change the symbol the curve owns in place; the curve caches
// its legend icon and bounding data, so it is told that its item changed.
int plottingWidget::changeScatterStyle(int row, int col, QString name, scatterStyle_t scatter)
{
    PW_ENTER(row, col);
    const int k = findGraph(rec, name);
    if (k < 0)
        return -1;
    rec.symbols.at(k)->setStyle(plotstyle::symbolStyle(scatter));
    rec.curves.at(k)->legendChanged();
    return 1;
}

int plottingWidget::changeScatterSize(int row, int col, QString name, int size)
{
    if (size < 1)
        return -1;
    PW_ENTER(row, col);
    const int k = findGraph(rec, name);
    if (k < 0)
        return -1;
    rec.symbols.at(k)->setSize(size, size);
    rec.curves.at(k)->legendChanged();
    return 1;
}

int plottingWidget::setScatterFullBrush(int row, int col, QString graphName, QColor color)
{
    PW_ENTER(row, col);
    const int k = findGraph(rec, graphName);
    if (k < 0)
        return -1;
    rec.symbols.at(k)->setBrush(QBrush(color, Qt::SolidPattern));
    rec.curves.at(k)->legendChanged();
    return 1;
}

int plottingWidget::setScatterStylePixmap(int row, int col, QString name, QPixmap pixmap)
{
    PW_ENTER(row, col);
    const int k = findGraph(rec, name);
    if (k < 0)
        return -1;
    rec.symbols.at(k)->setPixmap(pixmap);
    rec.curves.at(k)->legendChanged();
    return 1;
}

int plottingWidget::setScatterStyle(int row, int col, QString name, QPainterPath path,
                                    QPointF pinPoint)
{
    PW_ENTER(row, col);
    const int k = findGraph(rec, name);
    if (k < 0)
        return -1;
    QwtSymbol* symbol = rec.symbols.at(k);
    symbol->setPath(path);
    symbol->setPinPoint(pinPoint, true);
    rec.curves.at(k)->legendChanged();
    return 1;
}

int plottingWidget::setGraphVisible(int row, int col, QString graphName, bool visible)
{
    PW_ENTER_DATA(row, col);
    const int k = findGraph(rec, graphName);
    if (k < 0)
        return -1;
    setGraphVisibleAt(rec, k, visible);
    return 1;
}

bool plottingWidget::setGraphVisibleAt(subplot_t& rec, int k, bool visible)
{
    auto* curve = static_cast<plotCurve*>(rec.curves.at(k));
    if (curve->isVisible() == visible)
        return false;
    graphStore_t& g = rec.stores[size_t(k)];
    if (visible) {
        // Hidden curves hold none.
        curve->takeSamples(g.x, g.y);
        g.holdsSamples = curve->holdsSamples;
        if (g.samplesStale) {
            g.samplesStale = false;
            rec.staleCurves.removeOne(k);
        }
    } else {
        // Let go of the data on the next replot.
        markDataChanged(rec, k);
    }
    curve->setVisible(visible);
    g.shown = visible;
    rec.stale = true;
    return true;
}

void plottingWidget::clearDataAt(subplot_t& rec, int k)
{
    graphStore_t& g = rec.stores[size_t(k)];
    if (g.x.empty() && g.y.empty())
        return;
    g.x.clear();
    g.y.clear();
    static_cast<plotCurve*>(rec.curves.at(k))->noteReplaced();
    markDataChanged(rec, k);
}

void plottingWidget::setDataAt(subplot_t& rec, int k, const QVector<double>& x, const QVector<double>& y)
{
    graphStore_t& g = rec.stores[size_t(k)];
    if (std::equal(g.x.cbegin(), g.x.cend(), x.cbegin(), x.cend())
        && std::equal(g.y.cbegin(), g.y.cend(), y.cbegin(), y.cend()))
        return;
    // The points go into the graph's own storage: a caller that refills the
    // same vectors every cycle then allocates nothing on either side.
    g.x.assign(x.cbegin(), x.cend());
    g.y.assign(y.cbegin(), y.cend());
    static_cast<plotCurve*>(rec.curves.at(k))->noteReplaced();
    markDataChanged(rec, k);
}

int plottingWidget::setLegendEntryVisible(int row, int col, QString graphName, bool visible)
{
    PW_ENTER(row, col);
    const int k = findGraph(rec, graphName);
    if (k < 0)
        return -1;
    rec.curves.at(k)->setItemAttribute(QwtPlotItem::Legend, visible);
    refreshLegend(plot, rec.legendItem);
    return 1;
}

int plottingWidget::setLegendSymbol(int row, int col, QString graphName, legendStyle_t legend)
{
    PW_ENTER(row, col);
    const int k = findGraph(rec, graphName);
    if (k < 0)
        return -1;
    if (int(legend) == 1)
        rec.curves.at(k)->setLegendAttribute(QwtPlotCurve::LegendShowLine, true);
    else
        rec.curves.at(k)->setLegendAttribute(QwtPlotCurve::LegendShowSymbol, true);
    refreshLegend(plot, rec.legendItem);
    return 1;
}

int plottingWidget::setGraphItemText(int row, int col, QString graphName, double xPos,
                                     double yPos, QString text, bool visible)
{
    PW_ENTER(row, col);
    const int k = findGraph(rec, graphName);
    if (k < 0)
        return -1;
    QwtPlotMarker* marker = rec.graphItemTexts.at(k);
    marker->setValue(xPos, yPos);
    QwtText label = marker->label();
    label.setText(text);
    marker->setLabel(label);
    marker->setVisible(visible);
    return 1;
}

int plottingWidget::setGraphItemTextVisible(int row, int col, QString graphName, bool visible)
{
    PW_ENTER(row, col);
    const int k = findGraph(rec, graphName);
    if (k < 0)
        return -1;
    rec.graphItemTexts.at(k)->setVisible(visible);
    return 1;
}
