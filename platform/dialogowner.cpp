#include "dialogowner.h"

#include "windowfit.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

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

namespace {

// Set on a modal plain window made to stay on top while a window that stays
// on top was up; taken off again when it is hidden.
const char kRaisedOnTop[] = "platform_raisedOnTop";

// The owner a dialog had before it was made transient for the window on
// top; given back when the dialog is hidden, so that a dialog shown again
// later (a box kept for reuse) is not tied to a window that has gone.
class OwnerBefore : public QObject
{
public:
    OwnerBefore(QWidget *dialog, QWindow *owner)
        : QObject(dialog)
        , owner(owner)
    {
        setObjectName(QStringLiteral("platform_ownerBefore"));
    }
    QPointer<QWindow> owner;

    // Found by name: without a meta-object of its own, a cast cannot tell it.
    static OwnerBefore *of(const QWidget *dialog)
    {
        return static_cast<OwnerBefore *>(
            dialog->findChild<QObject *>(QStringLiteral("platform_ownerBefore"), Qt::FindDirectChildrenOnly));
    }
};

bool staysOnTop(const QWidget *w)
{
    const QWindow *handle = w->windowHandle();
    return (w->windowFlags() & Qt::WindowStaysOnTopHint)
           || (handle && (handle->flags() & Qt::WindowStaysOnTopHint) && !w->property(kRaisedOnTop).toBool());
}

// Shown and not minimised: a window the operator sees, or can.
bool isUp(const QWidget *w) { return w->isVisible() && !w->isMinimized(); }

bool isDialog(const QWidget *w)
{
    const Qt::WindowType type = w->windowType();
    return type == Qt::Dialog || type == Qt::Sheet || w->windowModality() != Qt::NonModal
           || (qobject_cast<const QDialog *>(w) && type != Qt::Popup && type != Qt::ToolTip
               && type != Qt::SplashScreen);
}

// True when `window` is `owner` or transient (at any depth) for it.
bool ownedBy(const QWindow *window, const QWindow *owner)
{
    for (const QWindow *w = window; w; w = w->transientParent())
        if (w == owner)
            return true;
    return false;
}

class DialogKeeper : public QObject
{
public:
    explicit DialogKeeper(QObject *parent)
        : QObject(parent)
    {
        setObjectName(QStringLiteral("platform_dialogKeeper"));
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        // A window's Show comes after its native window is made and before
        // it is mapped: the hints set here are the ones the window manager
        // reads when it first places the window.
        if ((e->type() != QEvent::Show && e->type() != QEvent::Hide) || !o->isWidgetType()
            || e->spontaneous())
            return false;
        auto *w = static_cast<QWidget *>(o);
        if (!w->isWindow())
            return false;
        if (e->type() == QEvent::Hide) {
            giveBack(w);
            return false;
        }
        if (!isDialog(w) || staysOnTop(w))
            return false;
        keepAboveTheTop(w);
        fitToAvailableScreen(w);
        return false;
    }

private:
    static void giveBack(QWidget *w)
    {
        QWindow *handle = w->windowHandle();
        if (!handle)
            return;
        if (w->property(kRaisedOnTop).toBool()) {
            w->setProperty(kRaisedOnTop, QVariant());
            handle->setFlags(handle->flags() & ~Qt::WindowStaysOnTopHint);
        }
        if (OwnerBefore *before = OwnerBefore::of(w)) {
            handle->setTransientParent(before->owner);
            delete before;
        }
    }

    static void keepAboveTheTop(QWidget *dialog)
    {
        QWindow *handle = dialog->windowHandle();
        QWidget *top = windowOnTop(dialog);
        if (!handle || !top || !top->windowHandle() || ownedBy(handle, top->windowHandle()))
            return;
        switch (handle->type()) {
        case Qt::Dialog:
        case Qt::Sheet:
        case Qt::Tool:
            // The window manager keeps a transient window above its owner,
            // in the owner's layer, and raises it with the owner.
            if (!OwnerBefore::of(dialog))
                new OwnerBefore(dialog, handle->transientParent());
            handle->setTransientParent(top->windowHandle());
            break;
        default:
            // A plain window is not marked transient for anyone: it stays on
            // top beside the other while it is up.
            dialog->setProperty(kRaisedOnTop, true);
            handle->setFlags(handle->flags() | Qt::WindowStaysOnTopHint);
            break;
        }
    }
};

// Where `tool`'s frame goes beside `top`'s within `screen`: the first of
// right, left, below and above where it is wholly on the screen and off
// `top`; false when there is none.
bool placeBeside(const QRect &tool, const QRect &top, const QRect &screen, QPoint *at)
{
    const auto clampX = [&](int x) { return qMax(screen.left(), qMin(x, screen.right() + 1 - tool.width())); };
    const auto clampY = [&](int y) { return qMax(screen.top(), qMin(y, screen.bottom() + 1 - tool.height())); };
    const QPoint places[]
        = {QPoint(top.right() + 1, clampY(tool.top())), QPoint(top.left() - tool.width(), clampY(tool.top())),
           QPoint(clampX(tool.left()), top.bottom() + 1), QPoint(clampX(tool.left()), top.top() - tool.height())};
    for (const QPoint &p : places) {
        const QRect r(p, tool.size());
        if (screen.contains(r) && !r.intersects(top)) {
            *at = p;
            return true;
        }
    }
    return false;
}

// Room for a window manager's border and title bar around a window that is
// not framed yet.
constexpr int kFrameRoom = 8;
constexpr int kTitleRoom = 32;

// Sees every window's show and hide, and the activation of and the presses
// in the window on top, for one tool; see keepInReachOfTop.
class ToolKeeper : public QObject
{
public:
    explicit ToolKeeper(QWidget *tool)
        : QObject(tool)
        , tool(tool)
    {
        setObjectName(QStringLiteral("platform_toolKeeper"));
        qApp->installEventFilter(this);
        review();
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (!o->isWidgetType())
            return false;
        // The window on top taken up again (a box of its own closed, a
        // click, which the window manager answers by raising it before the
        // program sees the press): the tool comes up after it.
        if (holder && holds()
            && ((e->type() == QEvent::WindowActivate && o == holder)
                || (e->type() == QEvent::MouseButtonPress && static_cast<QWidget *>(o)->window() == holder)))
            QTimer::singleShot(0, tool, [this] {
                if (holds())
                    tool->raise();
            });
        // A window comes or goes, or is minimised or brought back. A window
        // whose hints change hides and shows at once: one review after the
        // pair.
        if ((e->type() == QEvent::Show || e->type() == QEvent::Hide || e->type() == QEvent::WindowStateChange)
            && static_cast<QWidget *>(o)->isWindow() && !pending) {
            pending = true;
            QTimer::singleShot(0, this, [this] {
                pending = false;
                review();
            });
        }
        return false;
    }

private:
    bool holds() const { return tool->property(kRaisedOnTop).toBool(); }

    void review()
    {
        QWindow *handle = tool->windowHandle();
        if (!tool->isVisible() || !handle)
            return;
        // The window on top still up, also while its hint is off for a box
        // of its own: the tool stays on top (again, after a hide of its own
        // gave the hint back). Minimised, it is not up: the tool must not
        // stay above other programs for a window the operator put away.
        if (holder && isUp(holder)) {
            if (!holds())
                hold(handle);
            return;
        }
        if (holder) {
            holder = nullptr;
            if (holds()) {
                tool->setProperty(kRaisedOnTop, QVariant());
                handle->setFlags(handle->flags() & ~Qt::WindowStaysOnTopHint);
            }
            tool->raise();
        }
        QWidget *top = windowOnTop(tool);
        if (!top)
            return;
        holder = top;
        // Beside the frame the window manager gives it, not yet drawn when
        // it has just been shown.
        const QRect framed = top->frameGeometry().adjusted(-kFrameRoom, -kTitleRoom, kFrameRoom, kFrameRoom);
        QPoint at;
        if (tool->frameGeometry().intersects(framed) && top->screen()
            && placeBeside(tool->frameGeometry(), framed, top->screen()->availableGeometry(), &at))
            tool->move(at);
        hold(handle);
    }

    void hold(QWindow *handle)
    {
        // Marked as raised, so that it never counts as a window on top
        // itself (dialogs stay owned by the wizard).
        tool->setProperty(kRaisedOnTop, true);
        handle->setFlags(handle->flags() | Qt::WindowStaysOnTopHint);
        tool->raise();
    }

    QWidget *tool;
    QPointer<QWidget> holder; // the window on top the tool is kept beside
    bool pending = false;
};

} // namespace

void keepInReachOfTop(QWidget *tool)
{
    if (!tool || !qApp || tool->findChild<QObject *>(QStringLiteral("platform_toolKeeper"), Qt::FindDirectChildrenOnly))
        return;
    new ToolKeeper(tool);
}

QWidget *windowOnTop(const QWidget *besides)
{
    const QWindow *own = besides ? besides->windowHandle() : nullptr;
    QWidget *found = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top == besides || !isUp(top) || !staysOnTop(top) || !top->windowHandle())
            continue;
        if (own && ownedBy(top->windowHandle(), own))
            continue;
        // The one the operator works in, when several stay on top.
        if (!found || top->isActiveWindow())
            found = top;
    }
    return found;
}

void keepDialogsInFront()
{
    if (!qApp || qApp->findChild<QObject *>(QStringLiteral("platform_dialogKeeper"), Qt::FindDirectChildrenOnly))
        return;
    qApp->installEventFilter(new DialogKeeper(qApp));
}

} // namespace platform
