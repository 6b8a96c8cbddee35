#include "composition.h"

#include "apilog.h"
#include "branding.h"
#include "dialogowner.h"
#include "mainwindow.h"
#include "mainwrapper.h"
#include "qvideoencoder.h"
#include "quitlatch.h"
#include "recordingrecovery.h"
#include "usersettings.h"
#include "stalltracer.h"

#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The self-pipe: the handler may only do what is safe in a signal handler.
int g_signalPipe[2] = {-1, -1};
const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Variables the start set for Qt's platform plugin alone; they leave the
// environment once the application object has read them.
QList<QByteArray> g_processOnlySwitches;

void onTerminationSignal(int signalNumber)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    if (g_signalPipe[1] >= 0)
        (void)!::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

// A folder we own alone: a real directory (no link), our uid, mode 0700.
bool privateFolder(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
           && (st.st_mode & 0777) == 0700;
}

} // namespace

QString ApplicationComposition::ensureRuntimeDir()
{
    const QByteArray set = qgetenv("XDG_RUNTIME_DIR");
    if (!set.isEmpty())
        return QString::fromLocal8Bit(set);
    QByteArray base = qgetenv("TMPDIR");
    if (base.isEmpty())
        base = "/tmp";
    // One folder per user, reused by later starts; when that name is taken
    // by something not ours, a fresh one is made.
    QByteArray path = base + "/verdanta-runtime-" + QByteArray::number(qulonglong(::getuid()));
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        path.clear();
    if (!path.isEmpty() && !privateFolder(path)) {
        QByteArray pattern = base + "/verdanta-runtime-XXXXXX";
        path = ::mkdtemp(pattern.data()) ? pattern : QByteArray();
    }
    if (path.isEmpty() || !privateFolder(path))
        return QString();
    qputenv("XDG_RUNTIME_DIR", path);
    return QString::fromLocal8Bit(path);
}

bool ApplicationComposition::sendRepaintsOverConnection()
{
    if (qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        return true;
    if (qEnvironmentVariableIntValue("VERDANTA_X_OVER_CONNECTION") != 1)
        return false;
    qputenv("QT_XCB_NO_MITSHM", "1");
    g_processOnlySwitches.append("QT_XCB_NO_MITSHM");
    return true;
}

void ApplicationComposition::withdrawProcessOnlySwitches()
{
    for (const QByteArray &name : qAsConst(g_processOnlySwitches))
        qunsetenv(name.constData());
    g_processOnlySwitches.clear();
}

ApplicationComposition::ApplicationComposition(const Options &options)
{
    // The platform plugin has read its switches with the application object:
    // the programs we start (map capture, flash tool, iperf3) get the
    // environment the user gave us.
    withdrawProcessOnlySwitches();
    installSensorApiLog(); // the sensor API's messages go to the application's log
    platform::installStallTracer(); // VERDANTA_STALL_TRACE=<file>: where the GUI thread stalls
    // Every dialog opens above the wizard (which stays on top) and on its
    // screen, whichever window made it.
    platform::keepDialogsInFront();
    // The cameras write the recordings' videos with the recording encoder.
    qVideoEncoder::installAsCameraEncoder();
    // There is no operating-system version to refuse here: every supported
    // Linux desktop runs the program.
    m_variant = branding::currentVariant();
    if (options.playIntro)
        branding::playIntro(m_variant);

    m_window.reset(new mainwrapper(nullptr, 6400, m_variant));
    installSignalHandlers();

    // The end of the desktop session: ask when the session lets us, else
    // keep the recording for the next start.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &manager) {
        MainWindow *w = mainWindow();
        if (!w)
            return;
        if (manager.allowsInteraction()) {
            const bool ok = w->confirmQuit();
            manager.release();
            if (!ok)
                manager.cancel();
        } else {
            w->keepRecordingForNextStart();
        }
    });
    // Whatever ends the event loop, a recording still running is kept.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (MainWindow *w = mainWindow())
            w->keepRecordingForNextStart();
    });

    // Quit during a save, a connect or a sensor command is kept until that
    // work has ended or given up its wait, then asked as the menu's Quit.
    m_quitLatch = new QuitLatch(m_window.get(), [this] {
        MainWindow *w = mainWindow();
        if (w && !w->confirmQuit())
            return;
        QCoreApplication::exit(0);
    }, this);
    m_quitLatch->setCloseControl(m_window->closeControl());

    m_window->show();
    // Recordings an earlier run could not finish (killed, crashed, ended by
    // a signal) are offered for saving once the window is up.
    QTimer::singleShot(0, this, [this] { emit leftRecordingsOffered(recording::offerLeftRecordings()); });
}

ApplicationComposition::~ApplicationComposition()
{
    removeSignalHandlers();
    delete m_quitLatch;
    m_quitLatch = nullptr;
    m_window.reset();
    // The settings written last reach the disk before the program ends (a
    // write held longer than the deadline goes on, and a store file half
    // written never replaces the old one).
    platform::flushSettings();
    setCameraVideoEncoderFactory(nullptr);
}

MainWindow *ApplicationComposition::mainWindow() const
{
    return m_window ? m_window->hostedWindow() : nullptr;
}

int ApplicationComposition::run()
{
    return QApplication::exec();
}

void ApplicationComposition::installSignalHandlers()
{
    if (g_signalPipe[0] >= 0)
        return; // another composition owns them
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_signalPipe[0] = g_signalPipe[1] = -1;
        return;
    }
    m_signalNotifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, [this] { onSignalPipe(); });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals)
        ::sigaction(s, &action, nullptr);
}

void ApplicationComposition::removeSignalHandlers()
{
    if (!m_signalNotifier)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals)
        ::sigaction(s, &action, nullptr);
    delete m_signalNotifier;
    m_signalNotifier = nullptr;
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
}

void ApplicationComposition::onSignalPipe()
{
    unsigned char byte = 0;
    int signalNumber = 0;
    while (::read(g_signalPipe[0], &byte, 1) == 1)
        signalNumber = byte;
    if (!signalNumber)
        return;
    // Nobody to ask: the recording is kept where the next start offers it.
    if (MainWindow *w = mainWindow())
        w->keepRecordingForNextStart();
    emit terminationHandled(signalNumber);
    QCoreApplication::exit(128 + signalNumber);
}
