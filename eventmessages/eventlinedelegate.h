#pragma once
// Draws the rows of the event-message lists and the counting tables' cells.
// Shaping a line is most of what drawing it costs: lines of the sensors'
// small alphabet are drawn as one glyph run (PlainTextGlyphs); others are
// laid out as the style does, once while on show, and only up to the first
// field past the list's right edge. Selected, focused or decorated items, and
// everything under stock drawing, go to the standard delegate. Rows are one
// standard height and as wide as the widest line since the list was emptied
// (summed advances), so the sideways extent only grows.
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
    // True when every one of `lines` gets a standard-height row in `font`
    // (drawn in that font alone).
    bool standardRows(const QStringList &lines, const QFont &font) const;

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
