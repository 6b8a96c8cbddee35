#include "dialogowner.h"

#include "windowfit.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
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

} // namespace

QWidget *windowOnTop(const QWidget *besides)
{
    const QWindow *own = besides ? besides->windowHandle() : nullptr;
    QWidget *found = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top == besides || !top->isVisible() || !staysOnTop(top) || !top->windowHandle())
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
