#include "windowfit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace platform {

void fitToAvailableScreen(QWidget *window)
{
    if (!window)
        return;
    QScreen *screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame is not known before the window is shown: a title bar's
    // height is kept free.
    const int titleBar = 30;
    const QSize area = screen->availableGeometry().size() - QSize(0, titleBar);
    const QSize fitted = window->size().boundedTo(area).expandedTo(window->minimumSize());
    if (fitted != window->size())
        window->resize(fitted);
}

} // namespace platform
