#include "windowfront.h"

#include <QWidget>

namespace platform {

void bringToFront(QWidget *window)
{
    if (!window)
        return;
    // Only the minimised flag goes: showNormal() would also undo a maximise
    // the operator chose.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace platform
