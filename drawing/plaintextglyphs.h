#pragma once
// PlainTextGlyphs: draws short texts of a small alphabet as one glyph run
// where laying the text out would put the glyphs, without the shaping cost.
// Once per font every ordered pair of the alphabet is laid out to learn which
// characters have a glyph of their own and which pairs kern; any other text,
// and every text under drawing::stockDrawing(), is refused and the caller
// lays it out. One font at a time.
// Thread contract: none of its own; each object is used by one thread (the
// item delegates that hold one draw in the GUI thread).

#include <QFont>
#include <QRectF>
#include <QRawFont>
#include <QString>
#include <QVector>

#include <algorithm>

class QPainter;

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
    // Draws `text` as one glyph run in the painter's pen, the top left
    // corner of its line at `topLeft`; false (nothing drawn) when it is not
    // plain or stock drawing is on.
    bool draw(QPainter *painter, const QPointF &topLeft, const QChar *text, int length,
              const QFont &font);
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

    const QString alphabet_;
    Glyphs glyphs_;
    // Advances of the characters below 256 in `advanceFont_` (-1: not
    // measured yet).
    QFont advanceFont_;
    QVector<qreal> advances_;
};
