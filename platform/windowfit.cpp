#include "windowfit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace platform {

namespace {

// Fits the frame into the screen after each show. A window manager puts the
// frame around a window only after it is mapped: the fit waits for the first
// move or resize that tells the frame, and for at most kFrameWaitMs (without
// a window manager the frame is the window itself).
class FrameFitter : public QObject
{
public:
    static constexpr int kFrameWaitMs = 1000;

    explicit FrameFitter(QWidget *window)
        : QObject(window)
        , window(window)
    {
        setObjectName(QStringLiteral("platform_frameFitter"));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (o != window)
            return false;
        switch (e->type()) {
        case QEvent::Show:
            waiting = true;
            QTimer::singleShot(0, this, [this] { fit(false); });
            QTimer::singleShot(kFrameWaitMs, this, [this] { fit(true); });
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (waiting)
                QTimer::singleShot(0, this, [this] { fit(false); });
            break;
        case QEvent::Hide:
            waiting = false;
            break;
        default:
            break;
        }
        return false;
    }

private:
    void fit(bool last)
    {
        if (!waiting || !window || !window->isVisible())
            return;
        const QRect frame = window->frameGeometry();
        const QRect client = window->geometry();
        const bool framed = frame != client;
        if (!framed && !last && QGuiApplication::platformName() == QLatin1String("xcb"))
            return; // the frame may still come
        waiting = false;
        QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return;
        const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                               frame.right() - client.right(), frame.bottom() - client.bottom());
        const QRect target = frameInside(frame, margins, window->minimumSize(), screen->availableGeometry());
        if (target == frame)
            return;
        const QSize size = target.size() - QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
        if (size != client.size())
            window->resize(size);
        window->move(target.topLeft()); // a window's position is its frame's
    }

    QPointer<QWidget> window;
    bool waiting = false;
};

} // namespace

QRect frameInside(const QRect &frame, const QMargins &margins, const QSize &minimum, const QRect &available)
{
    const int extraW = margins.left() + margins.right();
    const int extraH = margins.top() + margins.bottom();
    const int width = std::max(std::min(frame.width(), available.width()), minimum.width() + extraW);
    const int height = std::max(std::min(frame.height(), available.height()), minimum.height() + extraH);
    // Into the area where it can; a window larger than the area keeps its
    // top-left corner (and so its title bar) inside.
    const int x = std::max(available.left(), std::min(frame.left(), available.right() + 1 - width));
    const int y = std::max(available.top(), std::min(frame.top(), available.bottom() + 1 - height));
    return QRect(x, y, width, height);
}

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
    // height is kept free, and the frame is fitted once it is known.
    const int titleBar = 30;
    const QSize area = screen->availableGeometry().size() - QSize(0, titleBar);
    const QSize fitted = window->size().boundedTo(area).expandedTo(window->minimumSize());
    if (fitted != window->size())
        window->resize(fitted);
    if (!window->findChild<QObject *>(QStringLiteral("platform_frameFitter"), Qt::FindDirectChildrenOnly))
        new FrameFitter(window);
}

} // namespace platform
