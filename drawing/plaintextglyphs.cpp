#include "plaintextglyphs.h"

#include "drawingpath.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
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

bool PlainTextGlyphs::draw(QPainter *painter, const QPointF &topLeft, const QChar *text,
                           int length, const QFont &font)
{
    if (drawing::stockDrawing() || !drawsOneToOne(painter) || !isPlain(text, length, font))
        return false;
    const Glyphs &g = glyphs_;
    // Short texts (figures, cells) on the stack; list lines on the heap.
    constexpr int kStack = 96;
    QVarLengthArray<quint32, kStack> glyphIndexes(length);
    QVarLengthArray<QPointF, kStack> positions(length);
    qreal x = 0;
    for (int i = 0; i < length; ++i) {
        const ushort u = text[i].unicode();
        glyphIndexes[i] = g.glyph[u];
        positions[i] = QPointF(x, 0);
        x += advance(u, font);
    }
    QGlyphRun run;
    run.setRawFont(g.raw);
    run.setRawData(glyphIndexes.constData(), positions.constData(), length);
    painter->drawGlyphRun(topLeft + QPointF(0, g.ascent), run);
    return true;
}
