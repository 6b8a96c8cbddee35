#pragma once
// ktl_cellDelegate: draws the cells of the workbench's target and track
// tables (a standartTableModel in a QTableView).
//
// The tables rewrite hundreds of cells in every tracker cycle, and each
// changed cell is drawn again. The standard delegate asks the model for
// every role (a lock and a QVariant each), copies the view's option with its
// palette and font, and has the style lay the cell's text out. Most cells
// hold a figure ("-12.34", "128", "3 / 5") in one plain alphabet, so this
// delegate reads the cell's text and colour in one call, fills the
// background as the style does and draws the figure straight from its
// glyphs (PlainTextGlyphs), exactly where the style would put them. As the
// cell has just been filled with its colour (over the view's plain base when
// the colour is translucent), what lies under the figure is known, and its
// glyphs are copied from tiles once drawn (see PlainTextGlyphs).
//
// Every cell it cannot draw that way exactly is drawn by the standard
// delegate: a selected, focused or edited cell, another alignment or writing
// direction, another model, a style other than Fusion (other styles draw
// items their own way), a text with other characters (the state names) or
// pairs the font kerns, a text wider than the cell (elided), a colour that
// is not valid, and a painter that scales (a high-density screen, a print).
//
// Thread contract: GUI thread only, like the view it draws; the model locks
// itself for the one read per cell.

#include <QPointer>
#include <QStyledItemDelegate>

#include "plaintextglyphs.h"

class QTableView;
class standartTableModel;

class ktl_cellDelegate : public QStyledItemDelegate
{
public:
    // Draws the cells of `model` shown in `view` (its parent).
    ktl_cellDelegate(QTableView *view, const standartTableModel *model);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

private:
    // The cells' alphabet: figures, signs, separators.
    static QString alphabet();
    // True when `style` draws item views as Fusion does (worked out once per
    // style).
    bool knownStyle(const QStyle *style) const;

    const standartTableModel *model_;
    mutable PlainTextGlyphs glyphs_;
    mutable QPointer<const QStyle> checkedStyle_;
    mutable bool styleKnown_ = false;
    mutable int margin_ = 0;  // the style's text margin in a cell
    // The extent of the alphabet's glyphs around the pen position (pixels,
    // widened by one for antialiasing) in `inkFont_`, so that a cell whose
    // text lies well inside needs no clipping.
    mutable QFont inkFont_;
    mutable QRectF ink_;
};
