#pragma once
// Keeps a quit that comes while a progress dialog (a save, a connect, a
// command, their "Cancelling...") or a nested event loop before it holds the
// program: Ctrl+Q, the window system's close of the main window or of the
// dialog whose road waits (the connect dialog reading "Connecting to..."),
// or a press on the OEM title bar's own close, which Qt drops while a modal
// dialog blocks the window. A progress dialog with Cancel is cancelled (a
// save has none and runs to its end, so its file is whole); once no modal
// dialog is up and no nested loop runs, the quit runs as the menu's Quit
// would (`quit`, which asks about a running recording).

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>

class QWidget;

// Thread contract: GUI thread only. Installed on the application object
// and, on X11, as a native event filter (the close request of the window
// system is read there); both are removed when it goes.
class QuitLatch : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    // `window`: the main window whose close request counts; `quit`: the
    // program's quit (asks, then ends the event loop).
    QuitLatch(QWidget *window, std::function<void()> quit, QObject *parent = nullptr);
    ~QuitLatch() override;

    // A quit is waiting for the dialogs to end.
    bool pending() const { return latched; }
    // Notes a quit and starts to bring it about (also for tests and the
    // window system's close).
    void requestQuit();
    // A control inside `window` whose left-button press closes it (a title
    // bar of the window's own); on X11 such a press is kept as a quit while
    // work holds the program. Null: none.
    void setCloseControl(QWidget *control) { closeControl = control; }
    // The latch of the program, null when none is installed: a wait that
    // runs before its progress dialog shows gives up on quitRequested.
    static QuitLatch *instance();

signals:
    void quitRequested();

public:

    // How often the latch looks whether the quit can run.
    static constexpr int pollMs = 50;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

private:
    void look();
    // Work holds the program: a progress dialog is the modal one, a quit is
    // already noted, or a wait holds input before its dialog shows.
    bool holding() const;
    bool isCloseRequest(const void *message) const;
    // The main window, or the dialog whose road the work holds.
    bool isHeldWindow(uint32_t id) const;
    bool isCloseControlPress(const void *message) const;
    void cancelProgress();

    QPointer<QWidget> window;
    QPointer<QWidget> closeControl;
    std::function<void()> quit;
    QTimer poll;
    bool latched = false;
    bool native = false;
    uint32_t protocolsAtom = 0;
    uint32_t deleteAtom = 0;
    uint8_t inputOpcode = 0; // the input extension's major opcode, 0: none
};
