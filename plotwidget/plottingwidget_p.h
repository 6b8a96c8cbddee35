#pragma once
// Internal helpers shared by the plottingWidget sources: the mapping of the
// public style enumerations to Qt and Qwt values, and the address/lock
// preamble of the slots.

#include "plottingwidget.h"

#include <QMutexLocker>
#include <QPolygonF>
#include <QSet>
#include <QSharedPointer>
#include <qwt_legend_data.h>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_legenditem.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_marker.h>
#include <qwt_scale_map.h>
#include <qwt_series_data.h>
#include <qwt_symbol.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <qwt_text.h>

namespace plotstyle {

inline Qt::PenStyle penStyle(int lineStyle)
{
    switch (lineStyle) {
    case 0: return Qt::NoPen;
    case 2: return Qt::DotLine;
    case 3: return Qt::DashLine;
    case 4: return Qt::DashDotLine;
    case 5: return Qt::DashDotDotLine;
    default: return Qt::SolidLine;
    }
}

inline QwtSymbol::Style symbolStyle(int scatterStyle)
{
    switch (scatterStyle) {
    case 1: case 4: case 5: return QwtSymbol::Ellipse;
    case 2: return QwtSymbol::XCross;
    case 3: return QwtSymbol::Cross;
    case 6: return QwtSymbol::Rect;
    case 7: return QwtSymbol::Diamond;
    case 8: return QwtSymbol::Star1;      // eight-pointed
    case 9: case 10: return QwtSymbol::UTriangle;
    case 11: case 12: return QwtSymbol::Hexagon;
    case 13: case 14: return QwtSymbol::Star2;  // six-pointed
    case 15: return QwtSymbol::VLine;
    default: return QwtSymbol::NoSymbol;
    }
}

inline Qt::Alignment alignment(int itemTextAlign)
{
    switch (itemTextAlign) {
    case 1: return Qt::AlignTop;
    case 2: return Qt::AlignRight;
    case 3: return Qt::AlignLeft;
    case 4: return Qt::AlignBottom | Qt::AlignRight;
    case 5: return Qt::AlignBottom | Qt::AlignLeft;
    case 6: return Qt::AlignTop | Qt::AlignRight;
    case 7: return Qt::AlignTop | Qt::AlignLeft;
    case 8: return Qt::AlignCenter | Qt::AlignTop;
    case 9: return Qt::AlignCenter | Qt::AlignBottom;
    case 10: return Qt::AlignCenter;
    default: return Qt::AlignBottom;
    }
}

inline QwtPlotMarker::LineStyle markerLine(int positionStyle)
{
    switch (positionStyle) {
    case 0: return QwtPlotMarker::HLine;
    case 1: return QwtPlotMarker::VLine;
    case 2: return QwtPlotMarker::Cross;
    default: return QwtPlotMarker::NoLine;
    }
}

// The marker line is never drawn; only the label of an item text shows.
inline QPen invisibleLinePen() { return QPen(QColor(Qt::black), 0, Qt::NoPen); }

} // namespace plotstyle

// A polygon needs a y for every x; shorter y vectors are refused.
inline bool polygonFrom(const QVector<double>& x, const QVector<double>& y, QPolygonF* polygon)
{
    if (y.size() < x.size())
        return false;
    polygon->reserve(x.size());
    for (int i = 0; i < x.size(); ++i)
        polygon->append(QPointF(x.at(i), y.at(i)));
    return true;
}

// The plot of a subplot. Qwt walks its whole item list at every replot, and
// a history subplot holds thousands of mostly hidden curves, so a hidden
// graph's curve and item text are detached until shown; each graph item has
// its own z, rising in creation order, so it comes back to its old place.
// Our curves save the painter state they change themselves, so items are
// drawn without Qwt's per-item save, and empty curves are passed over.
// Under drawing::stockDrawing() hidden items stay attached and Qwt draws
// everything. GUI thread only, as every widget.
class plotQwt : public QwtPlot
{
public:
    plotQwt();
    ~plotQwt() override;
    void drawItems(QPainter* painter, const QRectF& canvasRect,
                   const QwtScaleMap maps[axisCnt]) const override;
    void replot() override;

    // Hides `item` (one of this plot's graph items); it leaves the item
    // list unless drawing is stock.
    void hideItem(QwtPlotItem* item);
    // Shows `item` hidden by hideItem, back in its place.
    void showItem(QwtPlotItem* item);
    // `item` is being deleted.
    void forget(const QwtPlotItem* item) { detached.remove(item); }
    // Whether `item` is detached while hidden.
    bool isDetached(const QwtPlotItem* item) const { return detached.contains(item); }
    // Every item, the detached ones in their places among the attached.
    QwtPlotItemList allItems() const;

    // The z of the next graph curve and of the next item text: distinct,
    // above Qwt's defaults for their kind, in the order asked for.
    double nextCurveZ() { return curveZ = std::nextafter(curveZ, 1e300); }
    double nextTextZ() { return textZ = std::nextafter(textZ, 1e300); }

    // The first `count` items of the list are in the canvas's underlay and
    // are not drawn again (plotCanvas::paintEvent sets it around a draw).
    void setUnderlaid(int count) { underlaid = count; }

    const bool stock;

private:
    QHash<const QwtPlotItem*, QwtPlotItem*> detached;
    double curveZ = 20.0;  // QwtPlotCurve's own z
    double textZ = 30.0;   // QwtPlotMarker's own z
    int underlaid = 0;
};

// Hides or shows a graph item of `owner` (its curve or item text).
template <class Item>
void showOrHide(plotQwt* owner, Item* item, bool on)
{
    if (!owner) {
        item->QwtPlotItem::setVisible(on);
        return;
    }
    if (on)
        owner->showItem(item);
    else
        owner->hideItem(item);
}

// The item text of a graph, detached while hidden.
class plotMarker : public QwtPlotMarker
{
public:
    plotMarker(const QString& title, plotQwt* home) : QwtPlotMarker(title), owner(home)
    {
        if (owner)
            setZ(owner->nextTextZ());
    }
    ~plotMarker() override
    {
        if (owner)
            owner->forget(this);
    }
    void setVisible(bool on) override { showOrHide(owner, this, on); }

private:
    plotQwt* owner;
};

// The points a shown curve draws: its own copy of the graph's stored data,
// brought up to date with only what changed (plotCurve::takeSamples), so an
// append never copies a shown graph's history. GUI thread only (it paints
// it); the stored data may be fed from other threads under the mutex.
class plotCurveData : public QwtSeriesData<QPointF>
{
public:
    size_t size() const override { return size_t(std::min(x.size(), y.size())); }
    QPointF sample(size_t i) const override { return QPointF(x[int(i)], y[int(i)]); }
    QRectF boundingRect() const override
    {
        if (d_boundingRect.width() < 0.0)
            d_boundingRect = qwtBoundingRect(*this);
        return d_boundingRect;
    }
    void changed() { d_boundingRect = QRectF(0.0, 0.0, -1.0, -1.0); }
    // Points from `from` on were appended to points that were kept. Qwt's
    // rectangle is a fold over the points in order, so folding in the new
    // ones gives the very rectangle a full pass gives, without a pass over
    // the whole history at every autoscale.
    void appended(int from)
    {
        if (from <= 0 || d_boundingRect.width() < 0.0) {
            changed();
            return;
        }
        QRectF& r = d_boundingRect;
        const int n = int(size());
        for (int i = from; i < n; ++i) {
            const double px = x[i], py = y[i];
            r.setLeft(qMin(r.left(), px));
            r.setRight(qMax(r.right(), px));
            r.setTop(qMin(r.top(), py));
            r.setBottom(qMax(r.bottom(), py));
        }
    }

    QVector<double> x;
    QVector<double> y;
};

// The curve of a graph. Qwt answers every legend change of an item (attaching
// it, its pen, its symbol, its legend attribute) with a walk over all items of
// the plot in search of legends; with thousands of graphs in one subplot those
// walks made adding graphs quadratic. A subplot's only legend is its legend
// item, so the curve hands its entry straight to that item. Should a plot
// ever carry another legend, the curve falls back to Qwt's own walk.
class plotCurve : public QwtPlotCurve
{
public:
    plotCurve(const QString& title, QwtPlotLegendItem* legendItem, plotQwt* home)
        : QwtPlotCurve(title), legend(legendItem), owner(home)
    {
        if (owner)
            setZ(owner->nextCurveZ());
        // The samples are plain arrays that make no use of the visible
        // rectangle; without this interest a replot does not hand it to each
        // of thousands of curves.
        setItemInterest(QwtPlotItem::ScaleInterest, false);
        own = new plotCurveData;
        setData(own);  // owned by the curve; nothing else sets its data
    }
    ~plotCurve() override
    {
        if (owner)
            owner->forget(this);
    }

    // The stored data changed since the last takeSamples: `n` points left
    // its front (the buffer rule), or it was replaced as a whole (cleared,
    // set, or x and y of different lengths). Called under the widget's mutex
    // from any thread; read only by takeSamples.
    // A drop beyond what the copy holds leaves nothing to keep, so it counts
    // as a replacement (which also keeps the count bounded on a hidden curve
    // fed for a long time).
    void noteDropped(int n)
    {
        if (pendingReplace)
            return;
        if (n > own->x.size() - pendingDrop) {
            pendingReplace = true;
            pendingDrop = 0;
        } else {
            pendingDrop += n;
        }
    }
    void noteReplaced() { pendingReplace = true; }

    // Brings the curve's own copy up to the stored data `xs`, `ys` (GUI
    // thread, under the mutex): after appends and drops at the front only
    // the new points are copied; anything else copies the whole.
    void takeSamples(const std::vector<double>& xs, const std::vector<double>& ys)
    {
        const int kept = own->x.size() - pendingDrop;
        const bool incremental = !pendingReplace && xs.size() == ys.size()
                                 && own->x.size() == own->y.size() && kept >= 0 && size_t(kept) <= xs.size();
        if (incremental) {
            own->x.remove(0, pendingDrop);
            own->y.remove(0, pendingDrop);
        } else {
            own->x.resize(0);
            own->y.resize(0);
        }
        const int before = own->x.size();
        appendFrom(own->x, xs);
        appendFrom(own->y, ys);
        // Only appended: the bounding rectangle takes in the new points.
        if (incremental && pendingDrop == 0)
            own->appended(before);
        else
            own->changed();
        pendingDrop = 0;
        pendingReplace = false;
        dataChanged();
        holdsSamples = !own->x.isEmpty() || !own->y.isEmpty();
    }

    // Lets go of the copy (a hidden curve holds none).
    void dropSamples()
    {
        own->x = QVector<double>();
        own->y = QVector<double>();
        pendingDrop = 0;
        pendingReplace = false;
        own->changed();
        dataChanged();
        holdsSamples = false;
    }

    // Whether the subplot's legend item is the only legend to keep up to date.
    bool legendItemOnly() const
    {
        const QwtPlot* p = plot() ? plot() : owner;
        return legend && p && legend->plot() == p && p->legend() == nullptr;
    }

    // While the subplot's legend item is hidden it draws nothing, and
    // showing it hands it every entry anew (refreshLegend), so the entry
    // it keeps meanwhile goes without the icon: drawing the icons of
    // thousands of hidden graphs at every pen, brush or symbol change was a
    // large part of building a plot with many graphs.
    QList<QwtLegendData> legendData() const override
    {
        if (!legendItemOnly() || legend->isVisible())
            return QwtPlotCurve::legendData();
        QwtText label = title();
        label.setRenderFlags(label.renderFlags() & Qt::AlignLeft);
        QwtLegendData data;
        data.setValue(QwtLegendData::TitleRole, QVariant::fromValue(label));
        return {data};
    }

    void legendChanged() override
    {
        if (!plot() || !testItemAttribute(QwtPlotItem::Legend))
            return;
        if (legendItemOnly())
            legend->updateLegend(this, legendData());
        else
            QwtPlotCurve::legendChanged();
    }

    // Takes the entry out of the legend before the curve leaves the plot, so
    // that detaching does not walk the plot's items either.
    void dropLegendEntry()
    {
        if (!testItemAttribute(QwtPlotItem::Legend) || !legendItemOnly())
            return;
        legend->updateLegend(this, QList<QwtLegendData>());
        setItemAttribute(QwtPlotItem::Legend, false);
    }

    // The curve was last handed stored data that was not empty (a hidden
    // curve is handed none); the graph's store keeps a copy of this and of
    // `shown` beside its points.
    bool holdsSamples = false;

    // Whether the curve is shown (Qwt's own answer lies behind another
    // pointer). A hidden curve is detached (plotQwt::hideItem).
    void setVisible(bool on) override
    {
        shown = on;
        showOrHide(owner, this, on);
    }
    bool shown = true;  // Qwt's items start visible

    // A plain line and its symbols drawn as Qwt draws them, without the
    // painter states Qwt saves around each (see plottingwidget_graphs.cpp).
    void drawSeries(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                    const QRectF& canvasRect, int from, int to) const override;

private:
    // Appends what `from` holds beyond the length of `to`, copying the
    // values (never sharing `from`, whose next append would then copy).
    static void appendFrom(QVector<double>& to, const std::vector<double>& from)
    {
        const int old = to.size();
        if (int(from.size()) <= old)
            return;
        to.resize(int(from.size()));
        std::copy(from.cbegin() + old, from.cend(), to.begin() + old);
    }

    QwtPlotLegendItem* legend;
    plotQwt* owner;
    plotCurveData* own = nullptr;
    int pendingDrop = 0;
    bool pendingReplace = false;
};

// The canvas of a subplot. Its layer is a pixmap it owns, drawn once per
// replot (background, items, frame) as Qwt would draw its backing store,
// and copied to the screen at every paint until the next replot: paints
// under a picker's rubber band or after an expose copy it too. Drawing
// onto the widget directly would not give the same pixels (the canvas lies
// at an offset in its window, and antialiased edges come out differently).
// A canvas the layer cannot stand for (styled or rounded borders, a
// background with holes, a scaled screen, no backing store) and
// drawing::stockDrawing() leave the painting to Qwt.
// GUI thread only, as every widget.
class plotCanvas : public QwtPlotCanvas
{
public:
    explicit plotCanvas(QwtPlot* plot = nullptr);

    // Whether the next paint of the whole contents draws the layer anew
    // (it is out of date and the canvas is plain).
    bool redrawsKeptPixmap() const;

    // How many of the lowest items the last replot took from the underlay
    // (see below).
    int usedUnderlay() const { return underlayUsed; }

    // How many times a replot has drawn the frame (see below).
    int frameDraws() const { return bordersDrawn; }

    // The layer is out of date (plotQwt::replot).
    void invalidateLayer() { keptValid = false; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Whether the layer can stand for Qwt's painting of this canvas.
    bool layerServes() const;
    void drawLayer();

    // The underlay: the background with the first of the shapes and grids
    // that Qwt draws before every other item (they lie lowest), drawn once
    // and copied at each replot while neither they nor the scales, the size
    // or the background changed (a sensor's coverage area is a large
    // translucent fill under the moving targets). It holds the first of
    // them that two replots in a row found unchanged, so that shapes moving
    // every cycle never cost an underlay.
    struct ItemState;
    struct State;
    State captureState() const;
    void drawUnderlay(const State& state, int count);

    // What the frame area of the layer shows (null: not known); while it
    // stays the same, a replot leaves that area as it is.
    struct FrameState;
    FrameState captureFrame() const;

    const bool stock;
    QPixmap kept;
    bool keptValid = false;
    QSharedPointer<FrameState> keptFrame;
    int bordersDrawn = 0;
    QPixmap underlay;
    QSharedPointer<State> underlayState;  // what the underlay shows
    int underlayCount = 0;                // of underlayState's items
    QSharedPointer<State> lastState;      // what the last replot found
    int underlayUsed = 0;
};

// Brings the subplot's legend up to date for every item in one pass (what
// QwtPlot::updateLegend() does, without its walk over all items per item).
inline void refreshLegend(QwtPlot* plot, QwtPlotLegendItem* legend)
{
    if (!legend || legend->plot() != plot || plot->legend() != nullptr) {
        plot->updateLegend();
        return;
    }
    // Graph items detached while hidden keep their entries too.
    const plotQwt* own = dynamic_cast<const plotQwt*>(plot);
    const QwtPlotItemList items = own ? own->allItems() : plot->itemList();
    for (QwtPlotItem* item : items) {
        if (item == legend)
            continue;
        legend->updateLegend(item, item->testItemAttribute(QwtPlotItem::Legend)
                                       ? item->legendData()
                                       : QList<QwtLegendData>());
    }
}

// Address check (without the lock: -1 before anything else), then the lock
// for the rest of the slot. Declares idx, rec and plot. PW_ENTER marks the
// subplot as changed, so that its next replot redraws it; the data slots and
// the readers enter with PW_ENTER_DATA and mark only what they really change
// (data of a hidden graph changes nothing on the canvas).
#define PW_ENTER_DATA(row, col)                              \
    const int idx = subplotIndex((row), (col));              \
    if (idx < 0)                                             \
        return -1;                                           \
    QMutexLocker locker(&mutex);                             \
    [[maybe_unused]] subplot_t& rec = records[size_t(idx)];  \
    [[maybe_unused]] QwtPlot* plot = subplots[idx]

#define PW_ENTER(row, col)                                   \
    PW_ENTER_DATA(row, col);                                 \
    rec.stale = true
