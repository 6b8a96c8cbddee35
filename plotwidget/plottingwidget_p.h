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

struct plotLineStamp;

namespace plotlines {

// The polyline Qwt's curve strokes for the points [from, to] of `x`, `y`:
// each mapped and rounded to a whole pixel as Qwt's point mapper does for
// a line (no points weeded out), then, given `clipRect`, cut at it as Qwt's
// polygon clipper cuts it. A line wholly inside the rectangle (a point on
// its edge is inside) is what the clipper would return unchanged, and it
// is not handed to the clipper; `clipperUsed` tells whether it was. Writes
// into `polyline`, whose storage it reuses.
void mapPolyline(const QwtScaleMap& xMap, const QwtScaleMap& yMap, const double* x,
                 const double* y, int from, int to, const QRectF* clipRect, QPolygonF& polyline,
                 bool* clipperUsed = nullptr);

// The calling thread's stamps of wide lines, for tests: the size they may
// take before they are emptied (0: the usual 16 MiB), emptying them, and
// the size they take.
void setStampBudget(qint64 bytes);
void clearStamps();
qint64 stampBytes();

} // namespace plotlines

// The plot of a subplot. Qwt draws every visible item inside a painter
// state of its own (a save and a restore around it), and the debug views
// hold a thousand and more curves per plot, many of them without a point at
// the moment, so that the saves and restores alone came to a tenth of a
// replot's work. Our own curves change the painter only inside the state
// they save themselves (the pen of their line, the symbol's settings), so
// they are drawn without one around them: each still gets the antialiasing
// hints Qwt gives it, and a curve without points, which draws nothing, is
// passed over. Every other item is drawn exactly as Qwt draws it. The
// order of the items and what each draws are Qwt's.
// GUI thread only, as every widget.
//
// Hidden items set aside: Qwt walks its whole item list at every replot
// (scales, autoscale, legend, drawing), and a subplot of the history view
// holds thousands of curves and their item texts of which a few are shown.
// A hidden curve or graph item text leaves the list (it stays attached: its
// plot() is this plot, its legend entry stays as it is) and goes back when
// it is shown, to the very place it had: Qwt keeps its items sorted by z,
// items of equal z in the order they were attached, so every item is noted
// with the number of its attach and a returning item goes before the first
// item of greater z, or of equal z attached after it. What is drawn and in
// which order is therefore what Qwt draws with every item in its list (a
// hidden item draws nothing). Only items that take no part in the scales,
// margins or legends of the plot are set aside.
class plotQwt : public QwtPlot
{
public:
    plotQwt();
    ~plotQwt() override;
    void drawItems(QPainter* painter, const QRectF& canvasRect,
                   const QwtScaleMap maps[axisCnt]) const override;

    // `item` (attached here, hidden) leaves the item list; false when it
    // cannot (shown, not attached here, or taking part in scales, margins
    // or legends) or is already set aside.
    bool setAside(QwtPlotItem* item);
    // `item` set aside goes back to its place in the item list (before it
    // is shown); nothing for an item in the list.
    void takeBack(QwtPlotItem* item);
    // Whether `item` is set aside.
    bool isSetAside(const QwtPlotItem* item) const { return aside.contains(item); }
    // Every attached item, the ones set aside in their places among the
    // others: the item list Qwt would hold.
    QwtPlotItemList allItems() const;

    // The plot of `item` when it is one of ours, else nullptr.
    static plotQwt* of(const QwtPlotItem* item);

private:
    bool before(const QwtPlotItem* a, const QwtPlotItem* b) const;
    QwtPlotItemList& list() { return const_cast<QwtPlotItemList&>(itemList()); }

    QHash<const QwtPlotItem*, quint64> attachNumber;
    quint64 attaches = 0;
    QSet<const QwtPlotItem*> aside;
};

// Sets a hidden item aside (plotQwt::setAside) and takes it back before it
// is shown, for the items of graphs (their curves and item texts).
template <class Item>
void showOrSetAside(Item* item, bool on)
{
    plotQwt* owner = plotQwt::of(item);
    if (on && owner)
        owner->takeBack(item);
    item->QwtPlotItem::setVisible(on);
    if (!on && owner)
        owner->setAside(item);
}

// The item text of a graph: set aside while hidden.
class plotMarker : public QwtPlotMarker
{
public:
    using QwtPlotMarker::QwtPlotMarker;
    void setVisible(bool on) override { showOrSetAside(this, on); }
};

// The points a shown curve draws: its own copy of the graph's stored data.
// Sharing the stored vectors instead made every append to a shown graph copy
// its whole history (the stored copy detached from the curve's); this copy is
// brought up to date with only what changed (plotCurve::takeSamples). It is
// touched only in the GUI thread, which also paints it, while the stored data
// may be fed from other threads under the widget's mutex.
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
    // rectangle is a fold over the points in order, so the rectangle of the
    // points before, taken on over the new ones step by step as that fold
    // does, is the very rectangle a full pass gives; a curve that gets a
    // point per cycle then no longer passes over its whole history for every
    // autoscale.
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
    plotCurve(const QString& title, QwtPlotLegendItem* legendItem)
        : QwtPlotCurve(title), legend(legendItem)
    {
        // The samples are plain arrays that make no use of the visible
        // rectangle; without this interest a replot does not hand it to each
        // of thousands of curves.
        setItemInterest(QwtPlotItem::ScaleInterest, false);
        own = new plotCurveData;
        setData(own);  // owned by the curve; nothing else sets its data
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
        runStamps = QVector<plotLineStamp*>();
    }

    // Whether the subplot's legend item is the only legend to keep up to date.
    bool legendItemOnly() const
    {
        const QwtPlot* p = plot();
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
    // pointer).
    // A hidden curve is set aside from the plot's item list (plotQwt).
    void setVisible(bool on) override
    {
        shown = on;
        showOrSetAside(this, on);
    }
    bool shown = true;  // Qwt's items start visible

protected:
    // Wide lines on the raster engine: the runs of points Qwt strokes one by one
    // are copied from stamps of the same run where that gives the same
    // pixels (plottingwidget_graphs.cpp); everything else is Qwt's.
    void drawLines(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                   const QRectF& canvasRect, int from, int to) const override;

public:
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
    plotCurveData* own = nullptr;
    // The stamp each run of the wide line was drawn from at the last draw,
    // valid while the painting thread's stamps are of generation
    // runStampsGeneration (they are all deleted when they pass their
    // budget); a hint only, checked against each run before it is used.
    // Touched by the painting (GUI) thread alone.
    mutable QVector<plotLineStamp*> runStamps;
    mutable quint32 runStampsGeneration = 0;
    int pendingDrop = 0;
    bool pendingReplace = false;
};

// The canvas of a subplot. Qwt paints a canvas into a pixmap (its backing
// store) and copies that to the widget; a replot lets go of the pixmap, so
// that every replot of a shown subplot allocated a new canvas-sized pixmap
// (fresh pages to fault in) only to release it at the next. The canvas keeps
// one pixmap instead and draws into it what Qwt would draw into a new one,
// then hands it to Qwt as its backing store, so that paints of parts of the
// canvas (under a picker's rubber band) keep being copied from it. Drawing
// onto the widget directly would save the copy, but not the same pixels: the
// canvas lies at an offset in its window, and antialiased edges of shapes
// rasterised at that offset come out differently. Whatever the kept pixmap
// does not cover (styled or rounded borders, a background with holes, a
// scaled screen, the backing store turned off) is Qwt's own painting.
// GUI thread only, as every widget.
class plotCanvas : public QwtPlotCanvas
{
public:
    explicit plotCanvas(QwtPlot* plot = nullptr) : QwtPlotCanvas(plot) {}

    // Whether the next paint of the whole contents draws into the kept
    // pixmap (Qwt's pixmap is out of date and the canvas is plain).
    bool redrawsKeptPixmap() const;

    // How many of the lowest items the last replot took from the underlay
    // (see below).
    int usedUnderlay() const { return underlayUsed; }

    // How many times a replot has drawn the frame (see below).
    int frameDraws() const { return bordersDrawn; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The underlay: the background with the first of the shapes and grids
    // that Qwt draws before every other item (they lie lowest), drawn once
    // and copied at each replot while neither they nor the scales, the size
    // or the background changed. The coverage area of a sensor is a large
    // translucent fill that stays put while the targets move over it.
    // `State` holds what those lowest items are drawn from; the underlay
    // holds the first of them that two replots in a row found unchanged (so
    // that shapes moving every cycle never cost an underlay), and is used
    // while those stay unchanged.
    struct ItemState;
    struct State;
    State captureState() const;
    void drawUnderlay(const State& state, int count);

    // What the frame area of the kept pixmap shows (null: not known); while
    // it stays the same, a replot leaves that area as it is.
    struct FrameState;
    FrameState captureFrame() const;

    QPixmap kept;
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
    // Items set aside while hidden keep their entries too.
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
