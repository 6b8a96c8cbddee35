// Painting of a subplot's canvas and items (see plotCanvas and plotQwt in
// plottingwidget_p.h).

#include "plottingwidget_p.h"

#include "drawingpath.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOption>

#include <qwt_painter.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_shapeitem.h>
#include <qwt_scale_div.h>
#include <qwt_scale_map.h>

#include <typeinfo>

namespace {

// Paths with the very same elements (QPainterPath's own comparison lets
// coordinates differ by a small fraction of the path's size).
bool samePath(const QPainterPath& a, const QPainterPath& b)
{
    if (a.elementCount() != b.elementCount() || a.fillRule() != b.fillRule())
        return false;
    for (int i = 0, n = a.elementCount(); i < n; ++i) {
        const QPainterPath::Element e = a.elementAt(i), f = b.elementAt(i);
        if (e.type != f.type || e.x != f.x || e.y != f.y)
            return false;
    }
    return true;
}

} // namespace

// What one of the lowest items is drawn from.
struct plotCanvas::ItemState {
    const QwtPlotItem* item = nullptr;
    bool visible = false;
    bool antialiased = false;
    double z = 0.0;
    int xAxis = 0, yAxis = 0;
    QPainterPath shape;
    QPen pen, minorPen;
    QBrush brush;
    double tolerance = 0.0;
    bool clip = false;
    bool lines[4] = {};
    QwtScaleDiv xDiv, yDiv;

    // A hidden item draws nothing, whatever it holds.
    bool operator==(const ItemState& o) const
    {
        if (!visible && !o.visible)
            return item == o.item;
        return item == o.item && visible == o.visible && antialiased == o.antialiased && z == o.z
               && xAxis == o.xAxis && yAxis == o.yAxis && samePath(shape, o.shape) && pen == o.pen
               && minorPen == o.minorPen && brush == o.brush && tolerance == o.tolerance && clip == o.clip
               && std::equal(lines, lines + 4, o.lines) && xDiv == o.xDiv && yDiv == o.yDiv;
    }
};

// What the underlay is drawn from: the canvas, the scales, the lowest items.
struct plotCanvas::State {
    QSize size;
    QRect contents;
    QBrush background;
    struct Map {
        double s1 = 0.0, s2 = 0.0, p1 = 0.0, p2 = 0.0;
        bool linear = false;
        bool operator==(const Map& o) const
        {
            return s1 == o.s1 && s2 == o.s2 && p1 == o.p1 && p2 == o.p2 && linear && o.linear;
        }
    } maps[QwtPlot::axisCnt];
    QVector<ItemState> items;

    // How many of the first items draw the same on the same canvas in both.
    int sameItems(const State& o) const
    {
        if (size != o.size || contents != o.contents || background != o.background
            || !std::equal(maps, maps + QwtPlot::axisCnt, o.maps))
            return 0;
        const int n = std::min(items.size(), o.items.size());
        int k = 0;
        while (k < n && items.at(k) == o.items.at(k))
            ++k;
        return k;
    }
    // Whether the first `count` items are worth an underlay: copying it
    // costs more than the background fill it replaces, which a filled shape
    // more than makes up for; grid lines alone do not.
    bool worthUnderlay(int count) const
    {
        for (int i = 0; i < count; ++i) {
            const ItemState& s = items.at(i);
            if (s.visible && s.brush.style() != Qt::NoBrush && typeid(*s.item) == typeid(QwtPlotShapeItem))
                return true;
        }
        return false;
    }
};

// What the frame area of the layer (everything outside the contents,
// which items never reach) is drawn from: the background under it and what
// the frame is drawn with (the style option Qwt's drawBorder makes of the
// canvas, its frame settings and the style).
struct plotCanvas::FrameState {
    QSize size;
    QRect contents;
    QBrush background;
    int frameStyle = 0, lineWidth = 0, midLineWidth = 0;
    QStyle::State state;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    QRect rect;
    QPalette palette;
    const QStyle* style = nullptr;

    bool operator==(const FrameState& o) const
    {
        return size == o.size && contents == o.contents && background == o.background
               && frameStyle == o.frameStyle && lineWidth == o.lineWidth && midLineWidth == o.midLineWidth
               && state == o.state && direction == o.direction && rect == o.rect && style == o.style
               && palette == o.palette;
    }
};

plotCanvas::FrameState plotCanvas::captureFrame() const
{
    FrameState f;
    f.size = size();
    f.contents = contentsRect();
    f.background = palette().brush(backgroundRole());
    f.frameStyle = frameStyle();
    f.lineWidth = lineWidth();
    f.midLineWidth = midLineWidth();
    QStyleOption option;
    option.initFrom(this);
    f.state = option.state;
    f.direction = option.direction;
    f.rect = option.rect;
    f.palette = option.palette;
    f.style = style();
    return f;
}

namespace {

// The plain shapes and grids of Qwt, whose drawing depends only on what
// State notes (a subclass might draw from anything).
bool underlayItem(const QwtPlotItem* item)
{
    return item && (typeid(*item) == typeid(QwtPlotShapeItem) || typeid(*item) == typeid(QwtPlotGrid));
}

} // namespace

plotCanvas::State plotCanvas::captureState() const
{
    State state;
    state.size = size();
    state.contents = contentsRect();
    state.background = palette().brush(backgroundRole());
    const QwtPlot* owner = plot();
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis) {
        const QwtScaleMap map = owner->canvasMap(axis);
        // Only linear scales are compared (a transformation is copied with
        // every map and cannot be told apart).
        state.maps[axis] = {map.s1(), map.s2(), map.p1(), map.p2(), map.transformation() == nullptr};
    }
    const QwtPlotItemList& items = owner->itemList();
    for (const QwtPlotItem* item : items) {
        if (!underlayItem(item))
            break;
        ItemState s;
        s.item = item;
        s.visible = item->isVisible();
        s.antialiased = item->testRenderHint(QwtPlotItem::RenderAntialiased);
        s.z = item->z();
        s.xAxis = item->xAxis();
        s.yAxis = item->yAxis();
        if (const auto* shape = dynamic_cast<const QwtPlotShapeItem*>(item)) {
            s.shape = shape->shape();
            s.pen = shape->pen();
            s.brush = shape->brush();
            s.tolerance = shape->renderTolerance();
            s.clip = shape->testPaintAttribute(QwtPlotShapeItem::ClipPolygons);
        } else if (const auto* grid = dynamic_cast<const QwtPlotGrid*>(item)) {
            s.pen = grid->majorPen();
            s.minorPen = grid->minorPen();
            s.lines[0] = grid->xEnabled();
            s.lines[1] = grid->yEnabled();
            s.lines[2] = grid->xMinEnabled();
            s.lines[3] = grid->yMinEnabled();
            s.xDiv = grid->xScaleDiv();
            s.yDiv = grid->yScaleDiv();
        }
        state.items.append(s);
    }
    return state;
}

// The background and the first `count` items as Qwt draws them into its
// pixmap: clipped to the contents, each item with its own painter state.
void plotCanvas::drawUnderlay(const State& state, int count)
{
    if (underlay.size() != size())
        underlay = QwtPainter::backingStore(this, size());
    QwtPainter::fillPixmap(this, underlay);
    QPainter p(&underlay);
    p.save();
    p.setClipRect(contentsRect(), Qt::IntersectClip);
    const QwtPlot* owner = plot();
    QwtScaleMap maps[QwtPlot::axisCnt];
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis)
        maps[axis] = owner->canvasMap(axis);
    const QRectF canvasRect = contentsRect();
    for (int i = 0; i < count; ++i) {
        const ItemState& s = state.items.at(i);
        if (!s.visible)
            continue;
        p.save();
        p.setRenderHint(QPainter::Antialiasing, s.antialiased);
        s.item->draw(&p, maps[s.xAxis], maps[s.yAxis], canvasRect);
        p.restore();
    }
    p.restore();
}

plotCanvas::plotCanvas(QwtPlot* plot) : QwtPlotCanvas(plot), stock(drawing::stockDrawing()) {}

bool plotCanvas::layerServes() const
{
    if (stock || !testPaintAttribute(QwtPlotCanvas::BackingStore) || !dynamic_cast<const plotQwt*>(plot()))
        return false;
    // The layer's old contents must vanish under the background.
    return !testAttribute(Qt::WA_StyledBackground) && borderRadius() <= 0.0 && autoFillBackground()
           && palette().brush(backgroundRole()).isOpaque() && devicePixelRatioF() == 1.0;
}

bool plotCanvas::redrawsKeptPixmap() const
{
    return layerServes() && !(keptValid && kept.size() == size());
}

void plotCanvas::paintEvent(QPaintEvent* event)
{
    if (!layerServes()) {
        QwtPlotCanvas::paintEvent(event);
        return;
    }
    if (!keptValid || kept.size() != size())
        drawLayer();
    QPainter painter(this);
    painter.setClipRegion(event->region());
    painter.drawPixmap(0, 0, kept);
    if (hasFocus() && focusIndicator() == CanvasFocusIndicator)
        drawFocusIndicator(&painter);
}

// What Qwt draws into its backing store at a replot, into the layer: the
// background, the items clipped to the contents, the frame.
void plotCanvas::drawLayer()
{
    // The underlay is used while the items it shows are unchanged, and made
    // anew (of the first items that two replots in a row found unchanged)
    // when it is out of date or more items have stayed unchanged since.
    // (Hiding an item asks a plot that replots by itself for a replot.)
    auto* owner = static_cast<plotQwt*>(plot());
    auto state = QSharedPointer<State>::create(owner->autoReplot() ? State() : captureState());
    int fromUnderlay = 0;
    if (underlayState && state->sameItems(*underlayState) >= underlayCount)
        fromUnderlay = underlayCount;
    const int unchanged = lastState ? state->sameItems(*lastState) : 0;
    if (unchanged > fromUnderlay && state->worthUnderlay(unchanged)) {
        drawUnderlay(*state, unchanged);
        underlayState = state;
        underlayCount = fromUnderlay = unchanged;
    } else if (fromUnderlay == 0 && underlayState) {
        underlayState.reset();
        underlayCount = 0;
        underlay = QPixmap();
    }
    lastState = state;
    underlayUsed = fromUnderlay;

    // The frame area keeps what the last replot drew there while nothing it
    // is drawn from changed (the style's drawing of a frame costs more than
    // the rest of a replot of an empty canvas).
    if (kept.size() != size()) {
        kept = QwtPainter::backingStore(this, size());
        keptFrame.reset();
    }
    auto frame = QSharedPointer<FrameState>::create(captureFrame());
    const QRect contents = frame->contents;
    // A solid fill of the contents alone gives the pixels a fill of the
    // whole gives them (a texture would be laid from another origin).
    const bool frameKept = keptFrame && *keptFrame == *frame
                           && (fromUnderlay > 0 || frame->background.style() == Qt::SolidPattern);
    if (fromUnderlay == 0) {
        if (frameKept)
            QPainter(&kept).fillRect(contents, frame->background);
        else
            QwtPainter::fillPixmap(this, kept);  // with a painter of its own
    }
    {
        QPainter p(&kept);
        if (fromUnderlay > 0) {
            if (frameKept)
                p.drawPixmap(contents.topLeft(), underlay, contents);
            else
                p.drawPixmap(0, 0, underlay);
        }
        // Each item is drawn with its own painter state, so the others are
        // drawn over the underlay as they would be after its items.
        p.save();
        p.setClipRect(contentsRect(), Qt::IntersectClip);
        owner->setUnderlaid(fromUnderlay);
        owner->drawCanvas(&p);
        owner->setUnderlaid(0);
        p.restore();
        if (frameWidth() > 0 && !frameKept) {
            drawBorder(&p);
            ++bordersDrawn;
        }
    }
    keptFrame = frame;
    keptValid = true;
}

// The retired high-quality hint, which Qwt still sets along with
// antialiasing: kept as Qwt keeps it.
static constexpr QPainter::RenderHint kHighQuality = QPainter::RenderHint(0x08);

void plotQwt::drawItems(QPainter* painter, const QRectF& canvasRect,
                        const QwtScaleMap maps[axisCnt]) const
{
    if (stock) {
        QwtPlot::drawItems(painter, canvasRect, maps);
        return;
    }
    const bool antialiased = painter->testRenderHint(QPainter::Antialiasing);
    const bool highQuality = painter->testRenderHint(kHighQuality);
    const QwtPlotItemList& items = itemList();
    for (int i = underlaid; i < items.size(); ++i) {
        QwtPlotItem* item = items.at(i);
        if (!item || !item->isVisible())
            continue;
        const bool smooth = item->testRenderHint(QwtPlotItem::RenderAntialiased);
        if (typeid(*item) == typeid(plotCurve)) {
            if (static_cast<const plotCurve*>(item)->dataSize() == 0)
                continue;
            // Only what differs is set: every change of a hint has the
            // raster engine work out its drawing functions again.
            if (painter->testRenderHint(QPainter::Antialiasing) != smooth)
                painter->setRenderHint(QPainter::Antialiasing, smooth);
            if (painter->testRenderHint(kHighQuality) != smooth)
                painter->setRenderHint(kHighQuality, smooth);
            item->draw(painter, maps[item->xAxis()], maps[item->yAxis()], canvasRect);
            continue;
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, smooth);
        painter->setRenderHint(kHighQuality, smooth);
        item->draw(painter, maps[item->xAxis()], maps[item->yAxis()], canvasRect);
        painter->restore();
    }
    // The painter leaves as it came.
    if (painter->testRenderHint(QPainter::Antialiasing) != antialiased)
        painter->setRenderHint(QPainter::Antialiasing, antialiased);
    if (painter->testRenderHint(kHighQuality) != highQuality)
        painter->setRenderHint(kHighQuality, highQuality);
}
