#pragma once
// Draws the rows of the event-message lists.
//
// A line stays on show while it moves up its list, so it is drawn again in
// every turn in which lines arrive (up to 11 times), and laying out its text
// is most of what drawing it costs. The laid-out text of the lines on show is
// kept, so each line is laid out once, and only when a row is drawn: a line
// that is never scrolled into view is never laid out. Of a line longer than
// the list is wide, only the fields up to the first field boundary past the
// list's right edge (with a margin) are laid out and drawn, when all of it
// is drawn in the list's font itself: what lies beyond
// is clipped anyway, and the fields' separator is not kerned against its
// neighbours, so the visible glyphs stand where the whole line puts them. A
// row scrolled further right, or a wider list, lays out more of the line. A
// row that is selected, or whose item carries more than a text, is drawn by
// the standard delegate.
//
// Most lines need no laying out at all. They are written in a small alphabet
// (upper-case letters, digits and a few separators), and once per font the
// delegate lays out every pair of that alphabet and notes which characters
// map to their own glyph and which neighbours the font moves closer or
// apart (PlainTextGlyphs, shared with the workbench's tables). A line made only of such characters, with no such pair, is drawn
// from each character's glyph and advance directly: the glyphs stand exactly
// where laying it out would put them. Any other line is laid out as above,
// as the style lays out an item's text, and drawn where the style draws it
// (its line box centred at whole pixels), so that a line that takes glyphs
// from several fonts, with their own ascents, looks as the standard
// delegate draws it.
// A row on its list's plain base (no alternating rows, no brush of its own)
// has a known background, so its glyphs are copied from tiles once drawn.
//
// The counting tables' cells are drawn the same way (their figures are in
// the same alphabet), sized as the standard delegate sizes them. A cell
// whose figure does not fit is drawn by the standard delegate, which elides
// it; so is any row or cell with a font, colour, alignment, focus or
// selection of its own.
//
// Row sizes: every row whose line is drawn in the list's font alone is one
// standard row high (a line taking glyphs from other fonts is as high as
// the standard delegate makes it), and every row is as wide as the widest
// line the list has held since it was last emptied. The width of a line is
// the sum of its characters' advances (kept per font), not a laid-out width,
// so measuring the rows on every batch of lines shapes no text; and the
// list's sideways extent only grows while lines come and go, instead of
// changing its scroll bar on nearly every batch. Emptying the list (its
// model reset, as "Clear List" does) starts the width again.
//
// Thread contract: GUI thread only, like the list it draws.

#include <QCache>
#include <QFont>
#include <QTextLayout>
#include <QStyledItemDelegate>
#include <QVector>

#include "plaintextglyphs.h"

class QAbstractItemModel;

class EventLineDelegate : public QStyledItemDelegate
{
public:
    // `list` is the view the delegate draws for (and its parent); the widest
    // line is forgotten whenever the model the view has now is reset (a
    // list widget keeps its model for life).
    // How rows are sized: as wide as the widest line (the message lists), or
    // as the standard delegate sizes them (the cells of the counting tables,
    // whose figures are drawn the same way).
    enum class Sizes { WidestLine, Standard };
    explicit EventLineDelegate(QAbstractItemView *list, Sizes sizes = Sizes::WidestLine);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    // The standard row height (the line's own where it takes other fonts),
    // and the width of the widest line since the list was last emptied (the
    // list scrolls sideways to a long line's end).
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The width `text` takes in `font`, without laying it out: the sum of its
    // characters' advances. Pair kerning can make the laid-out text up to a
    // pixel or so narrower per hundred characters, never much wider; the
    // result is rounded up with a pixel to spare.
    int textWidth(const QString &text, const QFont &font) const;
    // Forgets the widest line (the list was emptied).
    void restartWidth() { widest_ = 0; }
    // True when one of `lines`, shown in `view`, is wider than the rows were
    // when they were last laid out, so that the rows must be laid out again
    // to scroll sideways to its end.
    bool widensRows(const QStringList &lines, const QWidget *view) const;

private:
    struct Laid {
        QTextLayout layout;
        QFont font;
        int lineWidth = 0;
        qreal height = 0;  // of its line
        int length = 0;    // characters laid out, from the line's start
        bool whole = true;
    };
    // More than both lists show together; the least recently drawn goes.
    mutable QCache<QString, Laid> laid_{64};
    mutable QFont rowFont_;
    mutable int rowHeight_ = -1;
    mutable int widest_ = 0;
    const Sizes sizes_;
    // The glyphs and advances of the lines' alphabet.
    mutable PlainTextGlyphs glyphs_;

    // The laid-out text of `text` in `font`, in a line `lineWidth` wide,
    // reaching at least `reach` pixels from its start (or whole), laid out
    // now when not kept.
    const Laid &laidOut(const QString &text, const QFont &font, qreal reach, int lineWidth) const;
    // How many characters of `text` to lay out so that it reaches `reach`
    // pixels: up to and including the first ';' at or past that point, or
    // the whole line. Only a line whose every character is Latin-1 and has
    // a glyph in `font` itself is cut: its height is then that font's.
    int lengthReaching(const QString &text, const QFont &font, qreal reach) const;
    // The advance of the Latin-1 character `u` in `font`, measured once.
    qreal advance(ushort u, const QFont &font) const { return glyphs_.advance(u, font); }
};
