#pragma once
// ktl_cellDelegate: draws the cells of the workbench's target and track
// tables (a standartTableModel in a QTableView).
//
// The tables rewrite hundreds of cells in every tracker cycle. Most cells
// hold a figure ("-12.34", "128", "3 / 5") in one plain alphabet: this
// delegate reads the cell's text and colour in one call, fills the
// background as the style does and draws the figure as one glyph run
// (PlainTextGlyphs) where the style would put it. Any cell it cannot draw
// exactly that way (selection, focus, editing, alignment, direction, a style
// other than Fusion, other characters, kerned pairs, an elided text, a
// scaling painter), and every cell under stock drawing, goes to the
// standard delegate.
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
