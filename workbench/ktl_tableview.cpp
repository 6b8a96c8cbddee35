#include "ktl_tableview.h"

#include <QPaintEvent>

ktl_tableView::ktl_tableView(QWidget *parent) : QTableView(parent) {}

bool ktl_tableView::insideOneCell(const QRect &area) const
{
    const int row = rowAt(area.top());
    const int column = columnAt(area.left());
    if (row < 0 || column < 0 || rowAt(area.bottom()) != row || columnAt(area.right()) != column)
        return false;
    // The last pixel row and column of a cell are its grid lines.
    const int bottom = rowViewportPosition(row) + rowHeight(row) - 1;
    const int right = isRightToLeft() ? -1 : columnViewportPosition(column) + columnWidth(column) - 1;
    return right >= 0 && area.bottom() < bottom && area.right() < right;
}

void ktl_tableView::paintEvent(QPaintEvent *event)
{
    const Qt::PenStyle gridStyle = this->gridStyle();
    QWidget *port = viewport();
    bool gridUnseen = showGrid() && gridStyle != Qt::NoPen && port->updatesEnabled();
    if (gridUnseen) {
        for (const QRect &area : event->region()) {
            if (!insideOneCell(area)) {
                gridUnseen = false;
                break;
            }
        }
    }
    if (!gridUnseen) {
        QTableView::paintEvent(event);
        return;
    }
    // The grid would be drawn entirely outside the repainted area: paint
    // without it. Switching the grid's style off and on again would ask the
    // viewport for a whole repaint each time; with updates held back for
    // that moment it asks for none, and nothing else changes.
    port->setAttribute(Qt::WA_UpdatesDisabled, true);
    setGridStyle(Qt::NoPen);
    port->setAttribute(Qt::WA_UpdatesDisabled, false);
    QTableView::paintEvent(event);
    port->setAttribute(Qt::WA_UpdatesDisabled, true);
    setGridStyle(gridStyle);
    port->setAttribute(Qt::WA_UpdatesDisabled, false);
}
