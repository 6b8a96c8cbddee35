#include "dialogowner.h"

#include <QApplication>
#include <QFontMetrics>
#include <QProgressDialog>
#include <QPushButton>

namespace platform {

QWidget *dialogOwner(QWidget *asked)
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    QWidget *active = QApplication::activeWindow();
    // A menu or tool tip is active only for a moment and holds no dialog.
    if (active && (active->windowType() == Qt::Popup || active->windowType() == Qt::ToolTip))
        active = nullptr;
    if (!asked)
        return active;
    // The asked window is the one in use (or none is): the caller's choice
    // holds. Else the operator works in another window of the program, and
    // the dialog goes where the operator looks.
    if (!active || active == asked->window())
        return asked;
    return active;
}

int titleRoom(const QWidget &dialog, const QString &title)
{
    // The window manager draws the title in a bold face; its icon and
    // buttons take about as much again as a short word.
    QFont titleFont = dialog.font();
    titleFont.setBold(true);
    const int titleBarRoom = 160;
    return QFontMetrics(titleFont).horizontalAdvance(title) + titleBarRoom;
}

void setUpProgressDialog(QProgressDialog &dialog, const QString &title)
{
    dialog.setWindowTitle(title);
    dialog.setMinimumWidth(titleRoom(dialog, title));
    // The dialog's own button (made by its Cancel text) is found as its one
    // push button; QProgressDialog offers no getter.
    for (QPushButton *button : dialog.findChildren<QPushButton *>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

} // namespace platform
