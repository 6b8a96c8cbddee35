#pragma once
// ktl_cellDelegate: draws the cells of the workbench's target and track
// tables, which rewrite hundreds of cells per tracker cycle. A plain figure
// is read (text and colour) in one call and drawn as one glyph run
// (PlainTextGlyphs) where the style would put it; any cell it cannot draw
// exactly so (selection, focus, editing, alignment, non-Fusion style, other
// characters, kerning, elision, scaling) and all under stock drawing go to
// the standard delegate.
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
