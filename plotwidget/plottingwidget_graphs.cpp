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
#include <qwt_clipper.h>
#include <qwt_painter.h>
#include <qwt_point_mapper.h>
#include <qwt_symbol.h>

#include <QPaintEngine>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Stamps: how much of each pixel a wide pen covers along a few whole-pixel
// points, worked out once and then copied, in the pen's colour, wherever the
// same strokes recur. Qwt draws a polyline on the raster engine in runs of
// up to seven points (each its own stroke, its dash pattern starting
// afresh), and the same run shape comes back all the time: the segments of a gate circle, of a trail moving
// at a steady pace, of a direction line. A run moved by whole pixels has
// exactly the same coverage, so its stamp copied there gives the very pixels
// the stroke would; what is stamped is limited to what keeps that true (see
// stampable()). A stamp holds coverage only, so the 128 track colours share
// the stamps of their trails: the pen's colour is laid on as the raster
// engine lays a colour on a partly covered pixel (byteMul).
constexpr int kRunPoints = 7;        // Qwt's split: runs of 6 segments
constexpr int kMaxStampExtent = 96;  // larger runs are stroked directly
// The cache holds the stamps in use, a few hundred to a few thousand (a
// run is at most about 100 x 100 pixels, mostly some 20 x 25); when it
// passes its budget it is emptied and refills from the strokes of the next
// redraws.
constexpr qint64 kStampBudgetBytes = 16 * 1024 * 1024;

struct StampKey {
    float width;
    quint8 style;
    quint8 cap;
    quint8 join;
    quint8 points;
    qint16 delta[2 * (kRunPoints - 1)];
    bool operator==(const StampKey& o) const { return std::memcmp(this, &o, sizeof(StampKey)) == 0; }
};

uint qHash(const StampKey& k, uint seed = 0)
{
    return qHashBits(&k, sizeof(StampKey), seed);
}

} // namespace

struct plotLineStamp {
    StampKey key;     // the run it was made for
    QImage coverage;  // white, premultiplied: each channel is the coverage
    QPoint origin;    // where the run's first point lies in the image
    // Per row of the image, the columns [first, end) between its first and
    // last covered pixel: a thin stroke covers a small part of its box, and
    // only that part is coloured for a copy.
    QVector<QPair<int, int>> spans;
    // The stamp in the colours it was copied in (transparent outside the
    // spans): runs of one colour recur (every gate is drawn in black, a
    // trail at a steady pace repeats its runs), and the trails of tracks
    // moving alike share their runs in as many colours; those copies skip
    // the colouring. The budget counts the first from the stamp's making
    // and each further one as it is made; once the budget is reached, the
    // copy used last is coloured anew instead.
    struct Painted {
        uint colour;
        QImage image;
    };
    QVector<Painted> painted;
    int lastPainted = 0;
};

namespace {

using Stamp = plotLineStamp;

// The stamps by run. When the stamps made pass the budget, all of them are
// deleted and the generation moves on, so that what a curve remembers of
// its runs' stamps (plotCurve::runStamps) from an older generation is
// never used; the cache then fills again from the strokes of the next
// redraws.
struct StampCache {
    QHash<StampKey, Stamp*> stamps;
    qint64 bytes = 0;
    quint32 generation = nextGeneration();
    qint64 budget = kStampBudgetBytes;
    void clear()
    {
        qDeleteAll(stamps);
        stamps.clear();
        bytes = 0;
        generation = nextGeneration();
    }
    ~StampCache() { qDeleteAll(stamps); }
    // Unique over all threads' caches, so that a curve drawn by another
    // thread never takes that thread's stamps for its own.
    static quint32 nextGeneration()
    {
        static QAtomicInteger<quint32> last(0);
        return last.fetchAndAddRelaxed(1) + 1;
    }
};

// Trims a freshly stroked coverage image to its covered pixels (a fully
// transparent pixel adds nothing when copied) and notes each row's span.
void trimStamp(Stamp& stamp)
{
    const QImage& c = stamp.coverage;
    const int width = c.width(), height = c.height();
    int top = height, bottom = -1, left = width, right = -1;
    for (int y = 0; y < height; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(c.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            if (row[x] == 0)
                continue;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    if (bottom < 0) {
        stamp.coverage = QImage();
        stamp.spans.clear();
        return;
    }
    stamp.coverage = c.copy(left, top, right - left + 1, bottom - top + 1);
    stamp.origin -= QPoint(left, top);
    const QImage& t = stamp.coverage;
    stamp.spans.resize(t.height());
    for (int y = 0; y < t.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(t.constScanLine(y));
        int first = 0, end = t.width();
        while (first < end && row[first] == 0)
            ++first;
        while (end > first && row[end - 1] == 0)
            --end;
        stamp.spans[y] = qMakePair(first, end);
    }
}

// A premultiplied colour scaled by a coverage of 0..255, rounded as the
// raster engine rounds it when it fills a partly covered pixel.
inline uint byteMul(uint x, uint a)
{
    quint64 t = ((quint64(x) | (quint64(x) << 24)) & 0x00ff00ff00ff00ffULL) * a;
    t = (t + ((t >> 8) & 0x00ff00ff00ff00ffULL) + 0x0080008000800080ULL) >> 8;
    t &= 0x00ff00ff00ff00ffULL;
    return uint(t) | uint(t >> 24);
}

// Only the painting thread draws; each thread that paints gets its own.
StampCache& stampCache()
{
    thread_local StampCache cache;
    return cache;
}

// Whether strokes on this painter may come from stamps: the raster engine,
// antialiased, moved by whole pixels only, plain source-over painting at
// full opacity, and an opaque solid pen wider than one pixel with one of the
// standard line styles (Qwt splits such lines into runs whatever the
// settings of thin ones).
bool stampable(const QPainter* painter)
{
    const QPaintEngine* engine = painter->paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !QwtPainter::polylineSplitting())
        return false;
    if (!painter->testRenderHint(QPainter::Antialiasing)
        || painter->compositionMode() != QPainter::CompositionMode_SourceOver
        || painter->opacity() != 1.0)
        return false;
    const QTransform t = painter->transform();
    if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()))
        return false;
    if (painter->device() && painter->device()->devicePixelRatioF() != 1.0)
        return false;
    const QPen& pen = painter->pen();
    if (pen.widthF() <= 1.0 || pen.brush().style() != Qt::SolidPattern || pen.color().alpha() != 255
        || pen.dashOffset() != 0.0)
        return false;
    switch (pen.style()) {
    case Qt::SolidLine: case Qt::DashLine: case Qt::DotLine: case Qt::DashDotLine: case Qt::DashDotDotLine:
        return true;
    default:
        return false;
    }
}

// What the runs of one curve share: the pen's part of the stamp key and its
// colour, taken from the painter's pen once per curve.
struct RunPen {
    StampKey key;
    uint colour = 0;  // opaque, so already premultiplied
    explicit RunPen(const QPen& pen)
    {
        std::memset(&key, 0, sizeof(key));
        key.width = float(pen.widthF());
        key.style = quint8(pen.style());
        key.cap = quint8(pen.capStyle() >> 4);
        key.join = quint8(pen.joinStyle() >> 6);
        colour = pen.color().rgba();
    }
};

// One run of a polyline: from its stamp when its points are whole pixels
// close together, else stroked as Qwt would. `runPen` is the painter's pen.
// `remembered` is the stamp this run of the curve was drawn from last time
// (null if none or if the cache was emptied since); it is taken when it was
// made for the same run, which is the usual case (a curve redrawn with a
// point more, a gate moved by whole pixels), and otherwise the stamp is
// looked up by its key and remembered in its place.
void drawRun(QPainter* painter, const RunPen& runPen, const QPointF* points, int count,
             Stamp*& remembered)
{
    if (count < 2) {
        painter->drawPolyline(points, count);
        return;
    }
    StampKey key = runPen.key;
    key.points = quint8(count);
    // Whole numbers in range (NaN fails every comparison); the range is
    // tested first, so that the cut to an int is exact and tells whether
    // the value is whole, as floor would, without a call into the library.
    auto whole = [](double v) { return v == double(int(v)); };
    const double x0 = points[0].x(), y0 = points[0].y();
    bool fits = std::fabs(x0) < 1e6 && std::fabs(y0) < 1e6 && whole(x0) && whole(y0);
    int minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int i = 1; fits && i < count; ++i) {
        const double dx = points[i].x() - x0, dy = points[i].y() - y0;
        fits = std::fabs(dx) <= kMaxStampExtent && std::fabs(dy) <= kMaxStampExtent && whole(dx) && whole(dy);
        if (!fits)
            break;
        key.delta[2 * i - 2] = qint16(dx);
        key.delta[2 * i - 1] = qint16(dy);
        minX = std::min(minX, int(dx));
        maxX = std::max(maxX, int(dx));
        minY = std::min(minY, int(dy));
        maxY = std::max(maxY, int(dy));
    }
    // Points off the pixel grid (where a line was cut at the canvas edge)
    // or a run spread wide: stroked as it is.
    if (!fits || maxX - minX > kMaxStampExtent || maxY - minY > kMaxStampExtent) {
        painter->drawPolyline(points, count);
        return;
    }
    Stamp* found = remembered && remembered->key == key ? remembered : nullptr;
    if (!found) {
        StampCache& cache = stampCache();
        found = cache.stamps.value(key, nullptr);
        if (!found) {
            // Room for the pen's reach around the points (half the width, a
            // square cap's corner, a miter within Qt's default limit of twice
            // the half width) and the antialiased edge.
            const QPen& pen = painter->pen();
            const int margin = int(std::ceil(pen.widthF())) + 2;
            std::unique_ptr<Stamp> stamp(new Stamp);
            stamp->key = key;
            stamp->coverage = QImage(maxX - minX + 2 * margin + 1, maxY - minY + 2 * margin + 1,
                                     QImage::Format_ARGB32_Premultiplied);
            stamp->coverage.fill(Qt::transparent);
            stamp->origin = QPoint(margin - minX, margin - minY);
            QPointF local[kRunPoints];
            for (int i = 0; i < count; ++i)
                local[i] = points[i] - points[0] + QPointF(stamp->origin);
            QPainter p(&stamp->coverage);
            p.setRenderHint(QPainter::Antialiasing, true);
            QPen white = pen;
            white.setColor(Qt::white);
            p.setPen(white);
            p.drawPolyline(local, count);
            p.end();
            trimStamp(*stamp);
            // The coverage and, once copied, the coloured stamp.
            const qint64 size = 2 * stamp->coverage.sizeInBytes() + qint64(sizeof(Stamp));
            if (cache.bytes + size > cache.budget)
                cache.clear();
            cache.bytes += size;
            found = stamp.release();
            cache.stamps.insert(key, found);
        }
        remembered = found;
    }
    Stamp& stamp = *found;
    const QImage& coverage = stamp.coverage;
    if (coverage.isNull())
        return;  // the stroke covers no pixel at all
    const uint colour = runPen.colour;
    QVector<Stamp::Painted>& copies = stamp.painted;
    int k = stamp.lastPainted;
    if (k >= copies.size() || copies.at(k).colour != colour) {
        k = 0;
        while (k < copies.size() && copies.at(k).colour != colour)
            ++k;
    }
    if (k == copies.size()) {
        // Not in this colour yet: a new copy while the budget allows (the
        // first was counted with the stamp), else the last one used anew.
        const int w = coverage.width(), h = coverage.height();
        StampCache& cache = stampCache();
        const qint64 size = coverage.sizeInBytes();
        if (copies.isEmpty() || cache.bytes + size <= cache.budget) {
            if (!copies.isEmpty())
                cache.bytes += size;
            QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            copies.append(Stamp::Painted{colour, image});
        } else {
            k = std::min(stamp.lastPainted, int(copies.size()) - 1);
        }
        Stamp::Painted& copy = copies[k];
        const uchar* from = coverage.constBits();
        const qsizetype fromStride = coverage.bytesPerLine();
        uchar* to = copy.image.bits();
        const qsizetype toStride = copy.image.bytesPerLine();
        const QPair<int, int>* spans = stamp.spans.constData();
        for (int y = 0; y < h; ++y) {
            const QRgb* src = reinterpret_cast<const QRgb*>(from + y * fromStride);
            QRgb* dst = reinterpret_cast<QRgb*>(to + y * toStride);
            for (int x = spans[y].first, end = spans[y].second; x < end; ++x) {
                const uint a = qAlpha(src[x]);
                dst[x] = a == 0 ? 0u : (a == 255 ? colour : byteMul(colour, a));
            }
        }
        copy.colour = colour;
    }
    stamp.lastPainted = k;
    painter->drawImage(QPoint(int(x0), int(y0)) - stamp.origin, copies.at(k).image);
}

} // namespace

void plotlines::mapPolyline(const QwtScaleMap& xMap, const QwtScaleMap& yMap, const double* x,
                            const double* y, int from, int to, const QRectF* clipRect,
                            QPolygonF& polyline, bool* clipperUsed)
{
    // Qwt's rounding of a point to a whole pixel (its point mapper's:
    // floor(v + 0.5) from 0 up, else ceil(v - 0.5)), without a call into the
    // maths library for each: below 2^52 both are the cut towards zero, with
    // the sign kept for a zero (ceil gives -0 between -1 and 0). Larger
    // values, infinities and NaN go the library's way.
    auto round = [](double v) {
        const double w = v >= 0.0 ? v + 0.5 : v - 0.5;
        if (std::fabs(w) < 4503599627370496.0)
            return std::copysign(double(qint64(w)), w);
        return v >= 0.0 ? std::floor(w) : std::ceil(w);
    };
    const int n = to - from + 1;
    polyline.resize(std::max(n, 0));
    QPointF* points = polyline.data();
    // The clipper's edges, each worked out as it works them out; a point on
    // an edge is inside.
    double left = 0.0, right = -1.0, top = 0.0, bottom = -1.0;
    if (clipRect) {
        left = clipRect->x();
        right = clipRect->x() + clipRect->width();
        top = clipRect->y();
        bottom = clipRect->y() + clipRect->height();
    }
    bool inside = true;
    for (int i = 0; i < n; ++i) {
        const double px = round(xMap.transform(x[from + i]));
        const double py = round(yMap.transform(y[from + i]));
        points[i].rx() = px;
        points[i].ry() = py;
        inside &= (px >= left) & (px <= right) & (py >= top) & (py <= bottom);
    }
    // Every point inside all four edges: each of the clipper's passes would
    // keep every point as it is.
    const bool clip = clipRect && !inside;
    if (clip)
        polyline = QwtClipper::clipPolygonF(*clipRect, polyline, false);
    if (clipperUsed)
        *clipperUsed = clip;
}

// What QwtPlotCurve::drawLines does for an unfitted, unfilled line on a
// painter that rounds to whole pixels, with the runs Qwt would stroke one
// by one drawn from stamps where the painter allows (see stampable()). Any
// other case goes to Qwt unchanged.
void plotCurve::drawLines(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                          const QRectF& canvasRect, int from, int to) const
{
    const bool filled = brush().style() != Qt::NoBrush && brush().color().alpha() > 0;
    // Without a pen and a fill Qwt's line leaves no pixel (the marks of a
    // scatter graph are its symbols): its points are not even mapped.
    if (!filled && painter->pen().style() == Qt::NoPen)
        return;
    if (from > to || filled || testCurveAttribute(QwtPlotCurve::Fitted)
        || !QwtPainter::roundingAlignment(painter) || !stampable(painter)) {
        QwtPlotCurve::drawLines(painter, xMap, yMap, canvasRect, from, to);
        return;
    }
    const qreal pw = qMax(qreal(1.0), painter->pen().widthF());
    const QRectF clipRect = canvasRect.adjusted(-pw, -pw, pw, pw);
    const bool clip = testPaintAttribute(QwtPlotCurve::ClipPolygons);
    // One buffer for the lines of all curves (painting is single-threaded
    // per thread); a line cut at the canvas edge comes back in a new one.
    thread_local QPolygonF buffer;
    QPolygonF polyline;
    if (data() == own && !testPaintAttribute(QwtPlotCurve::FilterPoints) && to < int(own->size())) {
        buffer.swap(polyline);
        plotlines::mapPolyline(xMap, yMap, own->x.constData(), own->y.constData(), from, to,
                               clip ? &clipRect : nullptr, polyline);
    } else {
        QwtPointMapper mapper;
        mapper.setFlag(QwtPointMapper::RoundPoints, true);
        mapper.setFlag(QwtPointMapper::WeedOutPoints, testPaintAttribute(QwtPlotCurve::FilterPoints));
        mapper.setBoundingRect(canvasRect);
        polyline = mapper.toPolygonF(xMap, yMap, data(), from, to);
        if (clip)
            polyline = QwtClipper::clipPolygonF(clipRect, polyline, false);
    }
    const int n = polyline.size();
    const RunPen runPen(painter->pen());
    StampCache& cache = stampCache();
    if (runStampsGeneration != cache.generation) {
        std::fill(runStamps.begin(), runStamps.end(), nullptr);
        runStampsGeneration = cache.generation;
    }
    const int runs = n > 0 ? (n - 1) / (kRunPoints - 1) + 1 : 0;  // Qwt's split
    if (runStamps.size() != runs)
        runStamps.resize(runs);  // new runs remember nothing yet
    plotLineStamp** remembered = runStamps.data();
    for (int i = 0, r = 0; i < n; i += kRunPoints - 1, ++r) {
        drawRun(painter, runPen, polyline.constData() + i, std::min(kRunPoints, n - i), remembered[r]);
        if (cache.generation != runStampsGeneration) {
            // The cache was emptied for this run's new stamp: only that
            // stamp is left of what the curve remembers.
            plotLineStamp* kept = remembered[r];
            std::fill(runStamps.begin(), runStamps.end(), nullptr);
            remembered[r] = kept;
            runStampsGeneration = cache.generation;
        }
    }
    if (polyline.capacity() >= buffer.capacity())
        buffer.swap(polyline);
}

// QwtPlotCurve::drawSeries without the two painter states it saves and
// restores around the line and around the symbols, for the plain lines of
// our curves: the line is drawn by drawLines above, which changes nothing
// on the painter but what it draws, or by Qwt's own drawLines, which does
// the same (a fill saves its own state); the symbols keep the painter as
// it is (a symbol drawn without its cached pixmap saves its own state). So
// the pen is all that is set, and set back afterwards. Other styles go to
// Qwt as they are.
void plotCurve::drawSeries(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                           const QRectF& canvasRect, int from, int to) const
{
    if (!painter || style() != QwtPlotCurve::Lines) {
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

void plotlines::setStampBudget(qint64 bytes)
{
    stampCache().budget = bytes > 0 ? bytes : kStampBudgetBytes;
}

void plotlines::clearStamps()
{
    stampCache().clear();
}

qint64 plotlines::stampBytes()
{
    return stampCache().bytes;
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
    auto* curve = new plotCurve(graphName, rec.legendItem);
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

    auto* marker = new plotMarker(QString());
    marker->setVisible(false);
    marker->setValue(0.0, 0.0);
    marker->setLineStyle(plotstyle::markerLine(itemTextPos));
    marker->setLinePen(plotstyle::invisibleLinePen());
    marker->setLabelAlignment(plotstyle::alignment(itemTextAlign));
    QwtText label{QString()};
    label.setColor(itemTextColor);
    label.setFont(QFont(QStringLiteral("Helvetica"), itemTextSize));
    marker->setLabel(label);
    marker->attach(plot);
    static_cast<plotQwt*>(plot)->setAside(marker);  // hidden until its text is set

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
