#include "quitlatch.h"

#include "inputhold.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QKeyEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QWidget>

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace {

// The close request's atoms and the input extension's major opcode on the X
// server of $DISPLAY; 0 where there is none. A connection of our own: atoms
// and opcodes are the server's, the same for every client.
void internAtoms(uint32_t *protocols, uint32_t *deleteWindow, uint8_t *inputOpcode)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return;
    }
    auto atom = [c](const char *name) -> uint32_t {
        xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 1, uint16_t(strlen(name)), name);
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, nullptr);
        const uint32_t value = reply ? reply->atom : 0;
        std::free(reply);
        return value;
    };
    *protocols = atom("WM_PROTOCOLS");
    *deleteWindow = atom("WM_DELETE_WINDOW");
    static const char input[] = "XInputExtension";
    xcb_query_extension_reply_t *ext =
        xcb_query_extension_reply(c, xcb_query_extension(c, uint16_t(strlen(input)), input), nullptr);
    *inputOpcode = ext && ext->present ? ext->major_opcode : 0;
    std::free(ext);
    xcb_disconnect(c);
}

QuitLatch *theLatch = nullptr;

} // namespace

QuitLatch *QuitLatch::instance()
{
    return theLatch;
}

QuitLatch::QuitLatch(QWidget *window_, std::function<void()> quit_, QObject *parent)
    : QObject(parent), window(window_), quit(std::move(quit_))
{
    theLatch = this;
    poll.setInterval(pollMs);
    connect(&poll, &QTimer::timeout, this, &QuitLatch::look);
    qApp->installEventFilter(this);
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        internAtoms(&protocolsAtom, &deleteAtom, &inputOpcode);
        if (protocolsAtom && deleteAtom) {
            QCoreApplication::instance()->installNativeEventFilter(this);
            native = true;
        }
    }
}

QuitLatch::~QuitLatch()
{
    if (theLatch == this)
        theLatch = nullptr;
    if (native)
        QCoreApplication::instance()->removeNativeEventFilter(this);
    qApp->removeEventFilter(this);
}

void QuitLatch::requestQuit()
{
    if (latched)
        return;
    latched = true;
    // Waits that listen give up first, as the application going; a progress
    // dialog left (another road's) is cancelled.
    emit quitRequested();
    cancelProgress();
    poll.start();
}

void QuitLatch::cancelProgress()
{
    // Only a progress dialog that offers Cancel is cancelled: the work then
    // stops as the operator's Cancel stops it. A save offers none.
    auto *progress = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
    if (!progress || progress->wasCanceled())
        return;
    for (QPushButton *button : progress->findChildren<QPushButton *>()) {
        if (button->isVisible() && button->isEnabled()) {
            button->click();
            return;
        }
    }
}

void QuitLatch::look()
{
    if (QApplication::activeModalWidget() || QThread::currentThread()->loopLevel() > 1) {
        cancelProgress(); // a dialog that came after the first, such as a second command's
        return;
    }
    poll.stop();
    latched = false;
    if (quit)
        quit();
}

bool QuitLatch::eventFilter(QObject *watched, QEvent *event)
{
    // The main window closed while a nested event loop runs (a save or a
    // connect before its progress dialog shows): closing it now would end
    // the program under that work; the quit waits for it instead.
    if (event->type() == QEvent::Close && watched == window.data()
        && QThread::currentThread()->loopLevel() > 1) {
        requestQuit();
        event->ignore();
        return true;
    }
    // Ctrl+Q while a modal dialog holds the program, or while a wait holds
    // input before its progress dialog shows (the key may reach the connect
    // dialog): the main window's Quit cannot hear it, so it is kept here.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() && platform::InputHold::isQuitKey(event)) {
        QWidget *modal = QApplication::activeModalWidget();
        if (qobject_cast<QProgressDialog *>(modal) || (modal && latched) || platform::InputHold::active()) {
            requestQuit();
            return true;
        }
    }
    return false;
}

bool QuitLatch::holding() const
{
    return qobject_cast<QProgressDialog *>(QApplication::activeModalWidget()) || latched
           || platform::InputHold::active();
}

bool QuitLatch::isCloseRequest(const void *message) const
{
    auto *generic = static_cast<const xcb_generic_event_t *>(message);
    if ((generic->response_type & ~0x80) != XCB_CLIENT_MESSAGE)
        return false;
    auto *client = static_cast<const xcb_client_message_event_t *>(message);
    return client->format == 32 && client->type == protocolsAtom && client->data.data32[0] == deleteAtom
           && isHeldWindow(client->window);
}

bool QuitLatch::isHeldWindow(uint32_t id) const
{
    if (id == uint32_t(window->winId()))
        return true;
    // The dialog whose road waits: the one a progress dialog stands over
    // (the connect dialog reading "Connecting to..."), or, before the
    // progress shows, the modal one that started the wait. Its own close
    // would otherwise be dropped (blocked by the progress) or would hide it
    // under the running work. A progress dialog's close is its Cancel.
    QWidget *modal = QApplication::activeModalWidget();
    QWidget *held = modal;
    if (qobject_cast<QProgressDialog *>(modal))
        held = modal->parentWidget() ? modal->parentWidget()->window() : nullptr;
    return held && !qobject_cast<QProgressDialog *>(held) && held->internalWinId()
           && uint32_t(held->internalWinId()) == id;
}

bool QuitLatch::isCloseControlPress(const void *message) const
{
    if (!closeControl || !closeControl->isVisible())
        return false;
    // Qt reads the pointer through the input extension where the server has
    // it, else through core events; a press comes by one road or the other.
    auto *generic = static_cast<const xcb_generic_event_t *>(message);
    const uint8_t type = generic->response_type & ~0x80;
    uint32_t button = 0;
    uint32_t target = 0;
    qreal x = 0;
    qreal y = 0;
    if (type == XCB_BUTTON_PRESS) {
        auto *press = static_cast<const xcb_button_press_event_t *>(message);
        button = press->detail;
        target = press->event;
        x = press->event_x;
        y = press->event_y;
    } else if (type == XCB_GE_GENERIC && inputOpcode) {
        auto *ge = static_cast<const xcb_ge_generic_event_t *>(message);
        if (ge->extension != inputOpcode || ge->event_type != XCB_INPUT_BUTTON_PRESS)
            return false;
        auto *press = static_cast<const xcb_input_button_press_event_t *>(message);
        if (press->flags & XCB_INPUT_POINTER_EVENT_FLAGS_POINTER_EMULATED)
            return false; // a touch the server also sends as a press
        button = press->detail;
        target = press->event;
        x = press->event_x / 65536.0; // 16.16 fixed point
        y = press->event_y / 65536.0;
    } else {
        return false;
    }
    if (button != XCB_BUTTON_INDEX_1 || target != uint32_t(window->winId()))
        return false;
    // The event's place is in the native window's pixels.
    const qreal ratio = window->devicePixelRatioF();
    const QPoint at(qRound(x / ratio), qRound(y / ratio));
    return closeControl->rect().contains(closeControl->mapFrom(window.data(), at));
}

bool QuitLatch::nativeEventFilter(const QByteArray &eventType, void *message, long *)
{
    if (eventType != "xcb_generic_event_t" || !window)
        return false;
    // Qt drops the close of a window a modal dialog blocks, and a press on
    // a control inside it: the latch keeps either, and the close of the
    // dialog whose road waits, while work holds the program, that is while a progress dialog is the modal one or a wait
    // holds input before its dialog shows (the dialog that started it may
    // still be up and modal, as the connect dialog reading "Connecting to
    // ..." is). Any other close goes its usual way (closeEvent asks about a
    // running recording; an ordinary dialog keeps the window until it is
    // answered).
    if (!isCloseRequest(message) && !isCloseControlPress(message))
        return false;
    if (!holding())
        return false;
    requestQuit();
    return true;
}
