#pragma once
// The application as the program runs it, built in one place: log hook,
// video encoder, branding, the window with its workers and services, the ways
// out (File > Quit, close, SIGTERM/SIGINT/SIGHUP, session end) and the offer
// of recordings an earlier run left. main() and end-to-end tests build it.
// Every way out keeps a running recording: saved or kept when an operator can
// be asked, otherwise kept with its video for the next start to offer.
// Thread contract: GUI thread only; one composition at a time (it owns the
// termination-signal handlers while it lives). The handler only writes the
// signal's number into a pipe; the orderly path runs when the GUI reads it.

#include <QObject>
#include <QStringList>

#include <memory>

class MainWindow;
class QSocketNotifier;
class QuitLatch;
class mainwrapper;

class ApplicationComposition : public QObject
{
    Q_OBJECT
public:
    struct Options {
        bool playIntro = true; // the branding's intro animation before the window
    };

    // Gives the process a private runtime folder (mode 0700, owned by the
    // user) in XDG_RUNTIME_DIR when none is set, so that the platform and
    // the media libraries do not complain on the console. Call before the
    // QApplication is made. Returns the folder in use, or an empty text when
    // none could be made (the variable then stays unset).
    static QString ensureRuntimeDir();

    // With VERDANTA_X_OVER_CONNECTION=1, has an X11 window send its
    // repaints to the X server over the connection instead of through
    // shared memory (QT_XCB_NO_MITSHM, unless that is set already). Shared
    // memory, Qt's own choice, is the default: measured with one and two
    // sensors live, the application and the X server together cost less
    // with it (the server then copies no pixels out of the socket). Call
    // before the QApplication is made. Returns whether repaints go over the
    // connection. A variable set here is for this process only: the
    // composition withdraws it (withdrawProcessOnlySwitches) so that no
    // child process inherits it.
    static bool sendRepaintsOverConnection();
    // Unsets what sendRepaintsOverConnection set (never what the user set).
    // Needs the QApplication to exist: the platform plugin reads its
    // switches while the application object is made.
    static void withdrawProcessOnlySwitches();

    // Needs the QApplication to exist.
    explicit ApplicationComposition(const Options &options);
    ApplicationComposition() : ApplicationComposition(Options()) {}
    ~ApplicationComposition() override;

    // Runs the event loop and returns its exit code (128 + the signal's
    // number after a termination signal).
    int run();

    mainwrapper *window() const { return m_window.get(); }
    MainWindow *mainWindow() const;
    // Keeps a quit that comes while a progress dialog holds the program.
    QuitLatch *quitLatch() const { return m_quitLatch; }
    int brandingVariant() const { return m_variant; }

signals:
    // The recordings of earlier runs have been offered (once, after the
    // window came up); `saved` are the names they were saved under.
    void leftRecordingsOffered(QStringList saved);
    // A termination signal arrived and the running recording was kept.
    void terminationHandled(int signalNumber);

private:
    void installSignalHandlers();
    void removeSignalHandlers();
    void onSignalPipe();

    std::unique_ptr<mainwrapper> m_window;
    int m_variant = 0;
    QSocketNotifier *m_signalNotifier = nullptr;
    QuitLatch *m_quitLatch = nullptr; // a child: goes with the composition
};
