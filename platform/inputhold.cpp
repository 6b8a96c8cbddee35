#include "inputhold.h"

#include <QApplication>
#include <QKeyEvent>

namespace platform {

namespace {
int holds = 0; // GUI thread only
}

InputHold::InputHold()
{
    ++holds;
    qApp->installEventFilter(this);
}

InputHold::~InputHold()
{
    qApp->removeEventFilter(this);
    --holds;
}

bool InputHold::active()
{
    return holds > 0;
}

bool InputHold::isQuitKey(const QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease
        && event->type() != QEvent::ShortcutOverride)
        return false;
    const auto *key = static_cast<const QKeyEvent *>(event);
    return key->key() == Qt::Key_Q && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

bool InputHold::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Shortcut:
        return true;
    case QEvent::ShortcutOverride:
        // Taken as typed input, so that the Quit shortcut does not end the
        // program under the wait: the key press goes on to the latch.
        if (isQuitKey(event))
            event->accept();
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return !isQuitKey(event);
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::Drop:
        return watched->isWidgetType() || watched->isWindowType();
    default:
        return false;
    }
}

} // namespace platform
