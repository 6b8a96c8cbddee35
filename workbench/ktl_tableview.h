#pragma once
// ktl_tableView: the table view of the workbench's target and track tables.
//
// Their model announces every changed cell on its own, and the view repaints
// exactly each changed cell's rect, which leaves out the cell's grid lines.
// The standard view still draws a row line and a column line for every such
// rect, hundreds per cycle, all of which fall outside the area repainted and
// are clipped away. When no rect to repaint reaches a grid line, this view
// paints the cells without the grid; any other repaint (a scroll, an expose,
// a selection) draws the grid as usual.
//
// Thread contract: GUI thread only, like every widget.

#include <QTableView>

class ktl_tableView : public QTableView
{
    Q_OBJECT
public:
    explicit ktl_tableView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // True when `area` (viewport coordinates) lies within one cell, short of
    // its grid lines.
    bool insideOneCell(const QRect &area) const;
};
