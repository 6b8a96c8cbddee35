#pragma once
// PlainTextGlyphs: draws short texts of a small alphabet straight from their
// glyphs, exactly where laying the text out would put them, without laying
// it out.
//
// Laying out a text (shaping it) is most of what drawing a short figure or
// a list line costs. Once per font, every ordered pair of the alphabet is
// laid out as one line, and it is noted which characters map to a glyph of
// their own and which neighbours the font moves closer or apart (kerns). A
// text made only of such characters, with no such pair, is then drawn from
// each character's glyph and advance directly. Anything else (another
// character, a kerned pair, a font whose glyphs are substituted, merged or
// moved off the baseline) is refused, and the caller lays the text out as
// usual. The alphabet should avoid letters that fonts join into one glyph
// (such as "fi"): one joined pair anywhere makes every text of that font
// refused.
//
// The advances of the characters below 256 are kept per font as well, so
// that a text's width is a sum, not a layout.
//
// One font at a time: asking for another font works the pairs out again.
//
// Glyph tiles. Blending a glyph's coverage into the pixels under it is most
// of what drawing it costs. Where the caller knows that what lies under the
// text is one opaque colour (a cell it has just filled, a row on its view's
// plain base), the pixels a glyph leaves depend only on the font, the glyph,
// its position within a pixel, the pen, the background and the target's
// pixel format. Each such glyph is then drawn once, by the painter itself,
// into a small image filled with that background; the rectangle of pixels
// the glyph changed is kept as an opaque tile, and from then on the tile is
// copied to the whole-pixel position the painter would draw the glyph at.
// A tile is used only once it has been compared with what the painter drew
// on the real target at a place where it was not clipped; a mismatch turns
// tiles off for that kind of target for good. A text is drawn from tiles
// only when the painter draws one to one at whole pixels into a 32-bit
// raster image (a widget's backing store), with a solid opaque pen, source
// over, full opacity and at most a rectangular clip, every glyph has a
// checked tile, and no two of its tiles overlap; otherwise the painter draws
// the glyphs as before. The tiles live in one cache shared by every object
// (at most kMaxTiles tiles or kMaxTileBytes of pixels: when either is
// reached it is emptied and fills again), guarded by a mutex.
//
// Thread contract: none of its own; each object is used by one thread (the
// item delegates that hold one draw in the GUI thread). The shared tile
// cache may be used from any thread: every access holds its mutex.

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QRawFont>
#include <QString>
#include <QVector>

#include <algorithm>

class QPainter;
class QWidget;

class PlainTextGlyphs
{
public:
    // `alphabet`: the characters to draw from glyphs, all below 128.
    explicit PlainTextGlyphs(const QString &alphabet);

    // The advance of the Latin-1 character `u` in `font`, measured once.
    qreal advance(ushort u, const QFont &font);
    // The width `text` takes in `font` without laying it out: the sum of its
    // characters' advances, rounded up with a pixel to spare (pair kerning
    // can make the laid-out text up to a pixel or so narrower per hundred
    // characters, never much wider). Beyond Latin-1 it lays the text out.
    int textWidth(const QChar *text, int length, const QFont &font);
    int textWidth(const QString &text, const QFont &font)
    {
        return textWidth(text.constData(), text.size(), font);
    }
    // The height of a line of `font` as laid-out text has it (ascent plus
    // descent), or -1 when the font cannot be drawn from glyphs.
    qreal lineHeight(const QFont &font);
    // The top of a line `lineHeight` high centred vertically in `rect`, at
    // the whole pixel where the item view styles put it.
    static int lineTop(const QRect &rect, qreal lineHeight);
    // True when the Latin-1 character `u` has a glyph in `font` itself, so
    // that laying it out takes no other font (whose ascent and descent
    // would change the line's).
    bool inFont(ushort u, const QFont &font);
    // True when `text` is made only of characters drawn from glyphs in
    // `font` and has no adjusted pair: draw() would draw it.
    bool isPlain(const QChar *text, int length, const QFont &font);
    // The box the ink of plain `text` stays within when draw() puts its
    // line's top left corner at `topLeft`, widened by a pixel on every side
    // for antialiasing (from the alphabet's glyph outlines, not the text's
    // own); an empty box when the font cannot be drawn from glyphs.
    QRectF inkBox(const QPointF &topLeft, const QChar *text, int length, const QFont &font);
    // True when `painter` draws one to one in device pixels (no scaling,
    // rotation or high-density device), the only case whose result has been
    // checked against laid-out text; draw() refuses any other.
    static bool drawsOneToOne(const QPainter *painter);
    // Draws `text` from its glyphs in the painter's pen, the top left corner
    // of its line at `topLeft`; false (nothing drawn) when it is not plain.
    bool draw(QPainter *painter, const QPointF &topLeft, const QChar *text, int length,
              const QFont &font);
    // The same, where the caller promises that every pixel the text's ink
    // may touch is `base` (opaque) filled over with `over` (any alpha, or
    // invalid for none), as the painter's target had it just before: the
    // glyphs are copied from tiles where they can be.
    bool draw(QPainter *painter, const QPointF &topLeft, const QChar *text, int length,
              const QFont &font, const QColor &base, const QColor &over = QColor());
    // The opaque colour a plain view's rows lie on: its viewport's own solid
    // background (no alternating rows, no style sheet on the way, the
    // background filled by the viewport, no style sheet of its own or the
    // application's). False when it is not that plain.
    static bool plainBase(const QWidget *widget, QColor *base);

    // Tile cache bounds and counters (all objects together).
    static constexpr int kMaxTiles = 4096;
    static constexpr qint64 kMaxTileBytes = 4 << 20;
    struct TileStats {
        quint64 tiledRuns = 0;    // texts drawn from tiles
        quint64 paintedRuns = 0;  // texts that could have been, drawn by the painter
        quint64 glyphHits = 0;    // glyphs found with a checked tile
        quint64 glyphMisses = 0;  // glyphs without one (tile made or checked then)
        quint64 overlaps = 0;     // texts painted because two tiles overlapped
        quint64 emptied = 0;      // times the cache was emptied when full
        int tiles = 0;            // tiles held now
        bool mismatch = false;    // a tile differed from the painter: tiles are off
    };
    static TileStats tileStats();
    // Empties the cache and zeroes the counters (for tests and benchmarks).
    static void resetTiles();
private:
    struct Glyphs {
        QFont font;
        QRawFont raw;
        bool usable = false;
        qreal ascent = 0;
        qreal lineHeight = -1;
        quint32 glyph[128] = {};
        signed char inFont[256];  // -1: not looked up yet
        Glyphs() { std::fill(inFont, inFont + 256, -1); }
        bool plain[128] = {};
        QVector<bool> adjusted;  // [a * 128 + b]: the pair a, b is kerned
        // The alphabet's ink around the pen on the baseline: how far left
        // of the pen and right of the glyph's advance it reaches, and its
        // top and bottom (negative above the baseline).
        qreal inkLeft = 0, inkRight = 0, inkTop = 0, inkBottom = 0;
    };
    const Glyphs &glyphs(const QFont &font);
    bool drawGlyphs(QPainter *painter, const QPointF &topLeft, const QChar *text, int length,
                    const QFont &font, const QColor *base, const QColor *over);

    const QString alphabet_;
    Glyphs glyphs_;
    // Advances of the characters below 256 in `advanceFont_` (-1: not
    // measured yet).
    QFont advanceFont_;
    QVector<qreal> advances_;
};
