#include "plaintextglyphs.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QAbstractItemView>
#include <QApplication>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPaintEngine>
#include <QRegion>
#include <QTextLayout>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

PlainTextGlyphs::PlainTextGlyphs(const QString &alphabet) : alphabet_(alphabet) {}

qreal PlainTextGlyphs::advance(ushort u, const QFont &font)
{
    if (advances_.isEmpty() || advanceFont_ != font) {
        advances_.fill(-1.0, 256);
        advanceFont_ = font;
    }
    qreal &a = advances_[u];
    if (a < 0)
        a = QFontMetricsF(font).horizontalAdvance(QChar(u));
    return a;
}

int PlainTextGlyphs::textWidth(const QChar *text, int length, const QFont &font)
{
    // The font is checked once for the whole text, not for each character.
    if (advances_.isEmpty() || advanceFont_ != font) {
        advances_.fill(-1.0, 256);
        advanceFont_ = font;
    }
    qreal *advances = advances_.data();
    qreal width = 0;
    for (int i = 0; i < length; ++i) {
        const ushort u = text[i].unicode();
        if (u >= 256) {
            // Beyond Latin-1 (other scripts, marks, surrogate pairs) a
            // character's advance alone can be wrong: lay the text out.
            width = QFontMetricsF(font).horizontalAdvance(QString(text, length));
            break;
        }
        qreal a = advances[u];
        if (a < 0)
            a = advances[u] = QFontMetricsF(font).horizontalAdvance(QChar(u));
        width += a;
    }
    return int(std::ceil(width)) + 1;
}

const PlainTextGlyphs::Glyphs &PlainTextGlyphs::glyphs(const QFont &font)
{
    if (glyphs_.raw.isValid() && glyphs_.font == font)
        return glyphs_;
    glyphs_ = Glyphs();
    Glyphs &g = glyphs_;
    g.font = font;
    g.raw = QRawFont::fromFont(font);
    g.adjusted.fill(false, 128 * 128);
    if (!g.raw.isValid())
        return g;
    // Every ordered pair of the alphabet once, laid out as one line.
    QString probe;
    probe.reserve(alphabet_.size() * alphabet_.size() * 2);
    for (const QChar a : alphabet_)
        for (const QChar b : alphabet_)
            probe.append(a).append(b);
    QTextLayout layout(probe, font);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(std::numeric_limits<int>::max() / 4);
    layout.endLayout();
    // The line's own ascent and height: what a laid-out line of these
    // glyphs has, and what the styles centre.
    g.ascent = line.ascent();
    g.lineHeight = line.height();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    const QVector<quint32> own = g.raw.glyphIndexesForString(probe);
    if (runs.size() != 1 || runs.first().glyphIndexes() != own || runs.first().rawFont() != g.raw)
        return g;  // substituted or merged glyphs: lay every text out
    const QVector<QPointF> at = runs.first().positions();
    const QVector<QPointF> advances = g.raw.advancesForGlyphIndexes(own);
    for (int i = 0; i < own.size(); ++i) {
        const ushort u = probe.at(i).unicode();
        if (u >= 128)
            return g;
        g.glyph[u] = own.at(i);
        g.plain[u] = true;
        if (at.at(i).y() != at.first().y())
            return g;  // glyphs moved off the baseline
        if (i > 0 && at.at(i).x() - at.at(i - 1).x() != advances.at(i - 1).x())
            g.adjusted[probe.at(i - 1).unicode() * 128 + u] = true;
    }
    // The advances that place the glyphs are the ones texts are measured by.
    for (int i = 0; i < own.size(); ++i) {
        if (advances.at(i).x() != advance(probe.at(i).unicode(), font))
            return g;
    }
    for (const QChar c : alphabet_) {
        const quint32 glyph = g.glyph[c.unicode()];
        const QRectF box = g.raw.boundingRect(glyph);
        const qreal advance = g.raw.advancesForGlyphIndexes(QVector<quint32>{glyph}).value(0).x();
        g.inkLeft = std::min(g.inkLeft, box.left());
        g.inkRight = std::max(g.inkRight, box.right() - advance);
        g.inkTop = std::min(g.inkTop, box.top());
        g.inkBottom = std::max(g.inkBottom, box.bottom());
    }
    g.usable = true;
    return g;
}

qreal PlainTextGlyphs::lineHeight(const QFont &font)
{
    return glyphs(font).lineHeight;
}

int PlainTextGlyphs::lineTop(const QRect &rect, qreal lineHeight)
{
    // The laid-out line's bounding box is its height rounded up to whole
    // pixels; QStyle::alignedRect() centres it, halving each height apart.
    const int height = int(std::ceil(lineHeight));
    return rect.top() + rect.height() / 2 - height / 2;
}

bool PlainTextGlyphs::inFont(ushort u, const QFont &font)
{
    glyphs(font);  // makes glyphs_ those of `font`
    Glyphs &g = glyphs_;
    if (!g.raw.isValid() || u >= 256)
        return false;
    if (g.inFont[u] < 0)
        g.inFont[u] = g.raw.supportsCharacter(QChar(u)) ? 1 : 0;
    return g.inFont[u] == 1;
}

bool PlainTextGlyphs::isPlain(const QChar *text, int length, const QFont &font)
{
    const Glyphs &g = glyphs(font);
    if (!g.usable)
        return false;
    ushort previous = 0;
    for (int i = 0; i < length; ++i) {
        const ushort u = text[i].unicode();
        if (u >= 128 || !g.plain[u] || (i > 0 && g.adjusted[previous * 128 + u]))
            return false;
        previous = u;
    }
    return true;
}

QRectF PlainTextGlyphs::inkBox(const QPointF &topLeft, const QChar *text, int length,
                               const QFont &font)
{
    const Glyphs &g = glyphs(font);
    if (!g.usable)
        return QRectF();
    qreal width = 0;
    for (int i = 0; i < length; ++i) {
        const ushort u = text[i].unicode();
        if (u >= 128 || !g.plain[u])
            return QRectF();
        width += advance(u, font);
    }
    const qreal baseline = topLeft.y() + g.ascent;
    return QRectF(QPointF(topLeft.x() + g.inkLeft - 1, baseline + g.inkTop - 1),
                  QPointF(topLeft.x() + width + g.inkRight + 1, baseline + g.inkBottom + 1));
}

bool PlainTextGlyphs::drawsOneToOne(const QPainter *painter)
{
    // The device transform holds the world transform and a dense screen's
    // scaling both.
    return painter->deviceTransform().type() <= QTransform::TxTranslate;
}

namespace {

struct TileKey {
    int font = 0;          // index into the cache's fonts
    quint32 glyph = 0;
    int fx = 0, fy = 0;    // position within the pixel, in 1/64 pixel
    QRgb pen = 0;
    uint background = 0;   // the background pixel in the target's format
    int format = 0;        // target pixel format
    int kind = 0;          // target device type (a widget's glyphs may differ)
    int hints = 0;         // render hints
    bool operator==(const TileKey &o) const
    {
        return font == o.font && glyph == o.glyph && fx == o.fx && fy == o.fy && pen == o.pen
               && background == o.background && format == o.format && kind == o.kind
               && hints == o.hints;
    }
};

uint qHash(const TileKey &k, uint seed = 0)
{
    uint h = seed ^ uint(k.font) * 0x9e3779b1u;
    h = (h ^ k.glyph) * 0x85ebca6bu;
    h = (h ^ uint(k.fx << 6 | k.fy)) * 0xc2b2ae35u;
    h = (h ^ k.pen) * 0x9e3779b1u;
    h = (h ^ k.background) * 0x85ebca6bu;
    h = (h ^ uint(k.format << 16 | k.kind << 8 | k.hints)) * 0xc2b2ae35u;
    return h ^ (h >> 15);
}

struct Tile {
    QImage image;       // the changed pixels (null: the glyph changes none)
    QPoint offset;      // of the image from the glyph's whole-pixel position
    bool checked = false;
    bool usable = true; // false: the glyph reached the tile's border
};

struct TileCache {
    QMutex mutex;
    QHash<TileKey, Tile> tiles;
    qint64 bytes = 0;
    QVector<QRawFont> fonts;  // the fonts tiles were made in, by key index
    QHash<quint64, uint> backgrounds;  // (base, over, format) -> pixel
    QHash<quint64, bool> mismatch;    // (format, kind) whose tiles differed
    PlainTextGlyphs::TileStats stats;

    void clear()
    {
        tiles.clear();
        fonts.clear();
        backgrounds.clear();
        bytes = 0;
    }
    int fontIndex(const QRawFont &raw)
    {
        for (int i = 0; i < fonts.size(); ++i)
            if (fonts.at(i) == raw)
                return i;
        fonts.append(raw);
        return fonts.size() - 1;
    }
};

TileCache &tileCache()
{
    static TileCache cache;
    return cache;
}

// The pixel a solid fill of `base` then `over` leaves in `format`, worked
// out by the painter itself.
uint backgroundPixel(TileCache &c, const QColor &base, const QColor &over, QImage::Format format)
{
    const QRgb o = over.isValid() ? over.rgba() : 0;
    const quint64 key = quint64(base.rgba()) << 32 ^ quint64(o) * 0x100000001b3ull ^ quint64(format) << 56;
    auto it = c.backgrounds.constFind(key);
    if (it != c.backgrounds.constEnd())
        return it.value();
    QImage pixel(1, 1, format);
    {
        QPainter p(&pixel);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(QRect(0, 0, 1, 1), base);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (over.isValid())
            p.fillRect(QRect(0, 0, 1, 1), over);
    }
    const uint value = reinterpret_cast<const uint *>(pixel.constScanLine(0))[0];
    c.backgrounds.insert(key, value);
    return value;
}

// The fixed-point device position the painter gives a glyph drawn at `p`
// (it converts to 1/64 pixel by truncating).
inline int fixed(qreal v)
{
    return int(v * qreal(64));
}

// Draws glyph `key.glyph` once into an image filled with the background and
// keeps the rectangle of pixels it changed.
Tile makeTile(const TileKey &key, const QRawFont &raw, QPainter::RenderHints hints)
{
    Tile t;
    const QRectF box = raw.boundingRect(key.glyph);
    const int left = int(std::floor(box.left())) - 3;
    const int top = int(std::floor(box.top())) - 3;
    const int width = int(std::ceil(box.right())) + 4 - left;
    const int height = int(std::ceil(box.bottom())) + 4 - top;
    QImage image(std::max(width, 1), std::max(height, 1), QImage::Format(key.format));
    image.fill(key.background);
    {
        QPainter p(&image);
        p.setRenderHints(hints);
        p.setPen(QColor::fromRgba(key.pen));
        QGlyphRun run;
        run.setRawFont(raw);
        const quint32 glyph = key.glyph;
        const QPointF zero(0, 0);
        run.setRawData(&glyph, &zero, 1);
        p.drawGlyphRun(QPointF((-left * 64 + key.fx) / 64.0, (-top * 64 + key.fy) / 64.0), run);
    }
    int x0 = image.width(), y0 = image.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < image.height(); ++y) {
        const uint *line = reinterpret_cast<const uint *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] != key.background) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
        }
    }
    if (x1 < 0)
        return t;  // no pixel changed (a space)
    if (x0 == 0 || y0 == 0 || x1 == image.width() - 1 || y1 == image.height() - 1) {
        t.usable = false;  // the ink may reach further than the tile
        return t;
    }
    t.image = image.copy(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
    t.offset = QPoint(x0 + left, y0 + top);
    return t;
}

} // namespace

PlainTextGlyphs::TileStats PlainTextGlyphs::tileStats()
{
    TileCache &c = tileCache();
    QMutexLocker lock(&c.mutex);
    TileStats s = c.stats;
    s.tiles = c.tiles.size();
    s.mismatch = !c.mismatch.isEmpty();
    return s;
}

void PlainTextGlyphs::resetTiles()
{
    TileCache &c = tileCache();
    QMutexLocker lock(&c.mutex);
    c.clear();
    c.mismatch.clear();
    c.stats = TileStats();
}

bool PlainTextGlyphs::plainBase(const QWidget *widget, QColor *base)
{
    const auto *view = qobject_cast<const QAbstractItemView *>(widget);
    if (!view || view->alternatingRowColors())
        return false;
    const QWidget *viewport = view->viewport();
    if (!viewport->autoFillBackground() || viewport->testAttribute(Qt::WA_StyleSheetTarget))
        return false;
    // A style sheet of the view's own may give its rows a background of
    // their own; one further up (a window's colour) is checked by drawing.
    if (!view->styleSheet().isEmpty() || !viewport->styleSheet().isEmpty()
        || (qApp && !qApp->styleSheet().isEmpty()))
        return false;
    const QBrush brush = viewport->palette().brush(viewport->backgroundRole());
    if (brush.style() != Qt::SolidPattern || brush.color().alpha() != 255)
        return false;
    *base = brush.color();
    return true;
}

bool PlainTextGlyphs::draw(QPainter *painter, const QPointF &topLeft, const QChar *text,
                           int length, const QFont &font)
{
    return drawGlyphs(painter, topLeft, text, length, font, nullptr, nullptr);
}

bool PlainTextGlyphs::draw(QPainter *painter, const QPointF &topLeft, const QChar *text,
                           int length, const QFont &font, const QColor &base, const QColor &over)
{
    return drawGlyphs(painter, topLeft, text, length, font, &base, &over);
}

bool PlainTextGlyphs::drawGlyphs(QPainter *painter, const QPointF &topLeft, const QChar *text,
                                 int length, const QFont &font, const QColor *base,
                                 const QColor *over)
{
    if (!drawsOneToOne(painter) || !isPlain(text, length, font))
        return false;
    const Glyphs &g = glyphs_;
    // Short texts (figures, cells) on the stack; list lines on the heap.
    constexpr int kStack = 96;
    quint32 glyphStack[kStack];
    QPointF positionStack[kStack];
    QVector<quint32> glyphHeap;
    QVector<QPointF> positionHeap;
    quint32 *glyphIndexes = glyphStack;
    QPointF *positions = positionStack;
    if (length > kStack) {
        glyphHeap.resize(length);
        positionHeap.resize(length);
        glyphIndexes = glyphHeap.data();
        positions = positionHeap.data();
    }
    qreal x = 0;
    for (int i = 0; i < length; ++i) {
        const ushort u = text[i].unicode();
        glyphIndexes[i] = g.glyph[u];
        positions[i] = QPointF(x, 0);
        x += advance(u, font);
    }
    const QPointF origin = topLeft + QPointF(0, g.ascent);

    // Can the glyphs come from tiles?
    QImage *target = nullptr;
    QTransform device;
    QRect visible;  // device pixels the painter may change, bounding `clips`
    QVarLengthArray<QRect, 8> clips;
    bool directCopy = true;
    TileKey key;
    quint64 kindKey = 0;  // the kind of target, for the tiles switched off
    if (base && base->isValid() && base->alpha() == 255 && length > 0) {
        QPaintEngine *engine = painter->paintEngine();
        device = painter->deviceTransform();
        const QPen &pen = painter->pen();
        if (engine && engine->type() == QPaintEngine::Raster && engine->paintDevice()
            && engine->paintDevice()->devType() == QInternal::Image
            && device.dx() == std::floor(device.dx()) && device.dy() == std::floor(device.dy())
            && painter->compositionMode() == QPainter::CompositionMode_SourceOver
            && painter->opacity() == 1.0 && pen.style() == Qt::SolidLine
            && pen.brush().style() == Qt::SolidPattern && pen.color().alpha() == 255
            && (!painter->hasClipping() || painter->clipRegion().rectCount() <= 1)) {
            target = static_cast<QImage *>(engine->paintDevice());
            if (target->format() != QImage::Format_RGB32
                && target->format() != QImage::Format_ARGB32_Premultiplied)
                target = nullptr;
        }
        if (target) {
            // The pixels the painter may change: the target, the widget's
            // repaint region, the painter's clip rectangle.
            const QRegion system = engine->systemClip();
            QRect clip = target->rect();
            if (painter->hasClipping()) {
                const QRectF c = device.mapRect(painter->clipBoundingRect());
                if (QRectF(c.toRect()) == c)
                    clip &= c.toRect();
                else
                    directCopy = false;  // a clip edge inside a pixel
            }
            // Only the clip rectangles near the text matter (a repaint of
            // many cells has many); the region's rectangles are sorted in
            // bands from top to bottom.
            const QRect run(QPoint(int(std::floor(origin.x() + device.dx() + g.inkLeft)) - 4,
                                   int(std::floor(origin.y() + device.dy() + g.inkTop)) - 4),
                            QPoint(int(std::ceil(origin.x() + device.dx() + x + g.inkRight)) + 4,
                                   int(std::ceil(origin.y() + device.dy() + g.inkBottom)) + 4));
            clip &= run;
            if (system.isEmpty()) {
                clips.append(clip);
            } else {
                const QRect *r = std::lower_bound(system.begin(), system.end(), clip.top(),
                                                  [](const QRect &a, int top) { return a.bottom() < top; });
                for (; r != system.end() && r->top() <= clip.bottom(); ++r) {
                    if (r->intersects(clip))
                        clips.append(*r & clip);
                }
            }
            for (const QRect &r : clips)
                visible |= r;
            key.pen = pen.color().rgba();
            key.format = target->format();
            key.kind = painter->device() ? painter->device()->devType() : 0;
            key.hints = int(painter->renderHints());
            kindKey = quint64(key.format) << 32 | quint64(uint(key.kind));
        }
    }
    // Glyph `i`'s device position in 1/64 pixels, and its tile's key.
    auto keyFor = [&](int i, int *fx, int *fy) {
        *fx = fixed(origin.x() + positions[i].x() + device.dx());
        *fy = fixed(origin.y() + positions[i].y() + device.dy());
        key.glyph = glyphIndexes[i];
        key.fx = *fx & 63;
        key.fy = *fy & 63;
    };

    // A glyph whose ink (the alphabet's, with a margin) lies wholly outside
    // what the painter may change needs no tile.
    auto hidden = [&](int i, int fx, int fy) {
        const int x = fx >> 6, y = fy >> 6;
        const QRect area(QPoint(x + int(std::floor(g.inkLeft)) - 4, y + int(std::floor(g.inkTop)) - 4),
                         QPoint(x + int(std::ceil(advance(text[i].unicode(), font) + g.inkRight)) + 4,
                                y + int(std::ceil(g.inkBottom)) + 4));
        return !area.intersects(visible);
    };
    TileCache &cache = tileCache();
    struct Placed {
        const Tile *tile;
        QPoint at;  // device position of the tile's image
    };
    constexpr int kPlacedStack = 96;
    Placed placedStack[kPlacedStack];
    QVector<Placed> placedHeap;
    Placed *placed = placedStack;
    if (target && length > kPlacedStack) {
        placedHeap.resize(length);
        placed = placedHeap.data();
    }
    bool missing = false;
    if (target) {
        QMutexLocker lock(&cache.mutex);
        if (cache.mismatch.contains(kindKey)) {
            target = nullptr;
        } else {
            key.background = backgroundPixel(cache, *base, over ? *over : QColor(), target->format());
            key.font = cache.fontIndex(g.raw);
            bool overlap = false;
            int reached = std::numeric_limits<int>::min();
            for (int i = 0; i < length; ++i) {
                int fx, fy;
                keyFor(i, &fx, &fy);
                if (hidden(i, fx, fy)) {
                    placed[i] = Placed{nullptr, QPoint()};
                    continue;
                }
                auto it = cache.tiles.constFind(key);
                if (it == cache.tiles.constEnd() || !it->checked || !it->usable) {
                    missing = true;
                    ++cache.stats.glyphMisses;
                    continue;
                }
                ++cache.stats.glyphHits;
                const Tile &t = it.value();
                placed[i] = Placed{&t, QPoint((fx >> 6) + t.offset.x(), (fy >> 6) + t.offset.y())};
                if (t.image.isNull())
                    continue;
                // Glyphs advance to the right: a tile starting left of where
                // an earlier one ended would overlap it.
                if (placed[i].at.x() < reached)
                    overlap = true;
                reached = std::max(reached, placed[i].at.x() + t.image.width());
            }
            if (!missing && !overlap) {
                ++cache.stats.tiledRuns;
                if (directCopy) {
                    // What the painter's straight copy of an opaque image
                    // does, without its per-image set-up: each tile's rows
                    // copied into the target within each clip rectangle.
                    uchar *bits = const_cast<uchar *>(target->constBits());
                    const qsizetype bpl = target->bytesPerLine();
                    for (int i = 0; i < length; ++i) {
                        if (!placed[i].tile || placed[i].tile->image.isNull())
                            continue;
                        const QImage &image = placed[i].tile->image;
                        const QRect tile(placed[i].at, image.size());
                        for (const QRect &c : clips) {
                            const QRect x = tile & c;
                            if (x.isEmpty())
                                continue;
                            for (int y = x.top(); y <= x.bottom(); ++y) {
                                const uchar *from = image.constScanLine(y - tile.top())
                                                    + 4 * (x.left() - tile.left());
                                std::memcpy(bits + y * bpl + 4 * x.left(), from, 4 * size_t(x.width()));
                            }
                        }
                    }
                } else {
                    const QPoint shift(int(device.dx()), int(device.dy()));
                    for (int i = 0; i < length; ++i) {
                        if (placed[i].tile && !placed[i].tile->image.isNull())
                            painter->drawImage(placed[i].at - shift, placed[i].tile->image);
                    }
                }
                return true;
            }
            ++cache.stats.paintedRuns;
            if (overlap && !missing)
                ++cache.stats.overlaps;
        }
    }

    QGlyphRun run;
    run.setRawFont(g.raw);
    run.setRawData(glyphIndexes, positions, length);
    painter->drawGlyphRun(origin, run);

    if (target && missing) {
        // Make the missing tiles, and check each against what the painter
        // has just drawn where no clip, image edge or neighbour got in the
        // way.
        QMutexLocker lock(&cache.mutex);
        const QRect clip = painter->hasClipping()
                               ? device.mapRect(painter->clipBoundingRect()).toAlignedRect()
                               : target->rect();
        const QRect inside = clip & target->rect();
        // The widget's painting is clipped further to what it repaints.
        const QRegion system = painter->paintEngine()->systemClip();
        QVector<QRect> rects(length);  // where each tile's image went
        QVector<Tile *> made(length, nullptr);
        for (int i = 0; i < length; ++i) {
            int fx, fy;
            keyFor(i, &fx, &fy);
            if (hidden(i, fx, fy))
                continue;  // made[i] stays null
            auto it = cache.tiles.find(key);
            if (it == cache.tiles.end()) {
                if (cache.tiles.size() >= kMaxTiles || cache.bytes >= kMaxTileBytes) {
                    cache.clear();
                    ++cache.stats.emptied;
                    key.font = cache.fontIndex(g.raw);
                    std::fill(made.begin(), made.end(), nullptr);
                }
                Tile t = makeTile(key, g.raw, painter->renderHints());
                t.checked = t.usable && t.image.isNull();  // changes no pixel
                cache.bytes += t.image.sizeInBytes() + 64;
                it = cache.tiles.insert(key, t);
            }
            made[i] = &it.value();
            if (!made[i]->image.isNull())
                rects[i] = QRect(QPoint((fx >> 6) + made[i]->offset.x(), (fy >> 6) + made[i]->offset.y()),
                                 made[i]->image.size());
        }
        for (int i = 0; i < length; ++i) {
            Tile *t = made[i];
            if (!t || t->checked || !t->usable || !inside.contains(rects[i])
                || (!system.isEmpty() && (system & rects[i]) != QRegion(rects[i])))
                continue;
            // Only this glyph changed the pixels of its rectangle when no
            // other glyph's changed pixels reach into it.
            bool alone = true;
            for (int j = std::max(0, i - 8); j < std::min(length, i + 9) && alone; ++j) {
                // A hidden glyph's ink lies outside what was drawn.
                if (j != i && !(hidden(j, fixed(origin.x() + positions[j].x() + device.dx()),
                                      fixed(origin.y() + positions[j].y() + device.dy()))))
                    alone = made[j] && made[j]->usable && !rects[j].intersects(rects[i]);
            }
            if (!alone)
                continue;
            bool same = true;
            const QRect r = rects[i];
            for (int y = 0; y < r.height() && same; ++y) {
                const uint *drawn = reinterpret_cast<const uint *>(target->constScanLine(r.top() + y)) + r.left();
                const uint *tile = reinterpret_cast<const uint *>(t->image.constScanLine(y));
                same = std::equal(tile, tile + r.width(), drawn);
            }
            if (same)
                t->checked = true;
            else
                cache.mismatch.insert(kindKey, true);
        }
    }
    return true;
}
