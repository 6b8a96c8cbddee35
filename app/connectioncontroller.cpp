#include "connectioncontroller.h"
#include "sensorfailure.h"
#include "usersettings.h"

#include "applog.h"
#include "aquisitionclass.h"
#include "branding.h"
#include "dialogowner.h"
#include "inputhold.h"
#include "myipaddressdialog.h"
#include "mycamera.h"
#include "networkcamera.h"
#include "prompts.h"
#include "quitlatch.h"
#include "settings.h"
#include "swplot.h"
#include "utils.h"
#include "vmr6400api.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QProgressDialog>
#include <QSignalBlocker>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>

namespace {

const char kTitle[] = "Verdanta SE";

// The wait cursor, removed on every way out of a road.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { release(); }
    void release()
    {
        if (active)
            QApplication::restoreOverrideCursor();
        active = false;
    }

private:
    bool active = true;
};

// major "." minor padded with '0' to `digits` (2, 3, 7 -> "2.007").
QString versionTriple(int32_t major, int32_t digits, int32_t minor)
{
    return QString::number(major) + QLatin1Char('.')
           + QStringLiteral("%1").arg(minor, qBound(0, int(digits), 32), 10, QLatin1Char('0'));
}

// The firmware a sensor model needs (application minor number); 0: any.
int32_t requiredFirmwareMinor(uint32_t productCode)
{
    switch (productCode) {
    case 6410: return 11;
    case 6411: return 8;
    case 6400: return 398;
    default: return 0;
    }
}

bool supportedProduct(uint32_t productCode)
{
    return productCode == 6400 || productCode == 6100 || productCode == 6410 || productCode == 6411;
}

// A target list of no targets drawn over the plan's target layer.
void clearTargets(swplot *plan)
{
    if (!plan)
        return;
    auto empty = std::make_unique<VMR6400_TargetList_t>();
    std::memset(empty.get(), 0, sizeof(VMR6400_TargetList_t));
    plan->redrawTargets = 0;
    plan->drawTargetLayer(empty.get(), nullptr, false);
    plan->composeLayers();
}

// Runs the jobs in the connection thread, in the order they were posted.
class JobRunner : public QObject
{
    Q_OBJECT
public:
    void execute(const std::shared_ptr<ConnectionController::Job> &job);
signals:
    void ended(quint64 id);
};

} // namespace

QString cancelledCommandText(const QString &mayStill)
{
    return mayStill.isEmpty() ? QStringLiteral("Cancelled.") : QStringLiteral("Cancelled. ") + mayStill;
}

QString sensorMayStill(const QString &what)
{
    return QStringLiteral("The sensor may still %1.").arg(what);
}

void reportCancelledCommand(const QString &mayStill)
{
    Prompts::instance().information(nullptr, QString::fromLatin1(kTitle), cancelledCommandText(mayStill));
}

// ---- jobs -------------------------------------------------------------------

struct ConnectionController::Job
{
    enum Phase { Pending, Done, Abandoned };
    quint64 id = 0;
    std::atomic<int> phase{Pending};
    bool abandoned() const { return phase.load() == Abandoned; }
    virtual ~Job() = default;
    // Connection thread.
    virtual void run() = 0;
    // Connection thread: after run(), when the GUI thread gave the job up
    // before it was done.
    virtual void undo() {}
    // GUI thread: the job was just given up (it may be running).
    virtual void abandoning() {}
};

// ---- command steps ------------------------------------------------------------

bool CommandSteps::step(int n)
{
    at.store(n);
    return !abandoned();
}

bool CommandSteps::pause(int ms)
{
    std::unique_lock<std::mutex> lock(mutex);
    return !woken.wait_for(lock, std::chrono::milliseconds(ms), [this] { return gaveUp.load(); });
}

void CommandSteps::abandon()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        gaveUp.store(true);
    }
    woken.notify_all();
}

// A sensor command of the GUI: the work runs unless the job was given up
// before its turn came.
struct ConnectionController::CommandJob : Job
{
    std::function<void(CommandSteps &)> work;
    CommandSteps steps;

    void run() override
    {
        if (abandoned())
            return;
        try {
            work(steps);
        } catch (const std::exception &e) {
            qCWarning(lcApp).noquote() << QStringLiteral("A sensor command threw (%1); its result is dropped")
                                              .arg(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            qCWarning(lcApp).noquote() << QStringLiteral("A sensor command threw an exception of unknown type; "
                                                         "its result is dropped");
        }
    }
    void abandoning() override { steps.abandon(); }
};

// Everything a connect reads from the sensor, in the order the connect road
// reads it. The GUI thread reads the fields once the job has ended.
struct ConnectionController::OpenJob : Job
{
    QList<uint8_t> octets;
    bool waiveFirmware = false;

    int openStatus = -1;
    int failureKind = -1; // VMR6400_openFailure, when the open failed
    QString failureText;
    APIHandle_t handle = nullptr;
    QString refusal; // set: refused, and the handle is closed again
    VMR6400_DeviceInfo_t info{};
    int32_t firmware[3] = {0, 0, 0};
    bool haveSecondary = false;
    int32_t secondary[3] = {0, 0, 0};
    bool haveUdp = false;
    int32_t udpMode = VMR6400_UDP_BROADCAST;
    uint16_t udpPort = 0;
    uint8_t destination[4] = {0, 0, 0, 0};
    int channelStatus = -1;
    int32_t channel = 0;
    bool haveHighway = false, haveSimulation = false, havePlayback = false;
    uint8_t highway = 0, simulation = 0, playback = 0;
    bool targetOutputSet = false;

    bool opened() const { return openStatus == 0 || openStatus == 2; }

    // A refused sensor's connection is closed when this job opened it; one
    // that was open already (status 2) stays with its owner.
    void refuse(const QString &text)
    {
        refusal = text;
        if (handle && openStatus == 0)
            VMR6400_closeConnection(handle);
        handle = nullptr;
    }

    void run() override
    {
        if (abandoned())
            return;
        openStatus = VMR6400_openConnection(&handle, octets[0], octets[1], octets[2], octets[3]);
        if (!opened()) {
            const char *why = nullptr;
            failureKind = VMR6400_openFailure(&why);
            failureText = QString::fromUtf8(why ? why : "");
            handle = nullptr;
            return;
        }
        // A sensor whose device information cannot be read is not known to
        // be a supported model: it is refused like a wrong one.
        if (abandoned())
            return;
        std::memset(&info, 0, sizeof info);
        if (VMR6400_getDeviceInfo(handle, &info) != 0 || !supportedProduct(info.word[0]))
            return refuse(QStringLiteral("Productcode does not match!"));
        if (abandoned())
            return;
        if (VMR6400_getFirmwareVersion(handle, &firmware[0], &firmware[1], &firmware[2]) != 0)
            return refuse(QStringLiteral("Could not read firmware version! Please restart your system and try again!"));
        const int32_t required = requiredFirmwareMinor(info.word[0]);
        if (required != 0 && firmware[2] != required && !waiveFirmware)
            return refuse(QStringLiteral("Firmware Version incompatible! Please update your System to the lastest firmware release!"));
        if (abandoned())
            return;
        haveSecondary = VMR6400_getSecondaryVersion(handle, &secondary[0], &secondary[1], &secondary[2]) == 0;
        if (abandoned())
            return;
        haveUdp = VMR6400_getUdpSettings(handle, &udpMode, &udpPort, &destination[0], &destination[1],
                                         &destination[2], &destination[3]) == 0;
        if (abandoned())
            return;
        channelStatus = VMR6400_getFrequencyChannel(handle, &channel);
        if (abandoned())
            return;
        haveHighway = VMR6400_getHighwayMode(handle, &highway) == 0;
        haveSimulation = VMR6400_getSimulationMode(handle, &simulation) == 0;
        havePlayback = VMR6400_getPlaybackMode(handle, &playback) == 0;
        if (abandoned())
            return;
        // No target-list stream of this sensor runs after a connect.
        targetOutputSet = VMR6400_setTargetListOutput(handle, 0) == 0;
    }

    // Only a connection this job opened is closed: an address that was open
    // already (status 2) belongs to the connection that opened it.
    void undo() override
    {
        if (openStatus == 0 && handle)
            VMR6400_closeConnection(handle);
        handle = nullptr;
    }
};

struct ConnectionController::CloseJob : Job
{
    APIHandle_t handle = nullptr;
    QString sensorName;

    // Runs even when the wait for it was cancelled: the window has dropped
    // the handle already.
    void run() override
    {
        try {
            VMR6400_closeConnection(handle);
        } catch (const std::exception &e) {
            qCWarning(lcApp).noquote() << QStringLiteral("Closing the connection of %1 threw (%2); "
                                                         "its handle is dropped all the same")
                                              .arg(sensorName, QString::fromLocal8Bit(e.what()));
        } catch (...) {
            qCWarning(lcApp).noquote() << QStringLiteral("Closing the connection of %1 threw an exception "
                                                         "of unknown type; its handle is dropped all the same")
                                              .arg(sensorName);
        }
    }
};

void JobRunner::execute(const std::shared_ptr<ConnectionController::Job> &job)
{
    job->run();
    int expected = ConnectionController::Job::Pending;
    if (!job->phase.compare_exchange_strong(expected, ConnectionController::Job::Done))
        job->undo();
    emit ended(job->id);
}

// ---- the controller ---------------------------------------------------------

ConnectionController::ConnectionController(const Context &context)
    : ctx(context)
{
    // The starting icons are the look's (the window's branding).
    for (uint8_t s = 0; s < 2; ++s)
        showConnectionState(s, false);
    auto *r = new JobRunner;
    runner = r;
    lifecycle.adopt(r);
    connect(r, &JobRunner::ended, this, [this](quint64 id) {
        --inFlight;
        emit jobEnded(id);
    });
    lifecycle.start();
}

ConnectionController::~ConnectionController()
{
    // The connections still open close in the connection thread too, behind
    // a command still out there, so that the window's end never waits on
    // the sensor API's lock. Closes still queued run before the thread ends;
    // a connect given up earlier skips its work, or ends by its own
    // time-outs and closes what it opened, also after the thread was left
    // to finish.
    for (int s = 0; s < 2; ++s) {
        if (!handles[s])
            continue;
        auto close = std::make_shared<CloseJob>();
        close->handle = handles[s];
        close->sensorName = s == 0 ? QStringLiteral("Sensor 1") : QStringLiteral("Sensor 2");
        handles[s] = nullptr;
        post(close);
    }
    lifecycle.stop();
}

APIHandle_t ConnectionController::handle(uint8_t sensorNumber) const
{
    return sensorNumber < 2 ? handles[sensorNumber] : nullptr;
}

const QList<uint8_t> &ConnectionController::address(uint8_t sensorNumber) const
{
    static const QList<uint8_t> none;
    return sensorNumber < 2 ? addresses[sensorNumber] : none;
}

QString ConnectionController::dottedAddress(const QList<uint8_t> &octets)
{
    // A stored address has four octets: the connect takes no other.
    return octets.size() == 4 ? ipToString(octets[0], octets[1], octets[2], octets[3]) : QString();
}

APIHandle_t ConnectionController::targetListHandle() const { return handles[0] ? handles[0] : handles[1]; }

void ConnectionController::showConnectionState(uint8_t s, bool withIcon)
{
    const QString name = s == 0 ? QStringLiteral("Sensor 1") : QStringLiteral("Sensor 2");
    const bool connected = isConnected(s);
    const bool tessarine = ctx.brandingVariant == brandingTessarine;
    // The icon shows the present state, the text the next action.
    if (QAction *action = ctx.connect[s]) {
        if (withIcon && connected)
            action->setIcon(QIcon(tessarine ? QStringLiteral(":/icons/Connect_Tessarine.png")
                                            : QStringLiteral(":/icons/Connect.ico")));
        else if (withIcon)
            action->setIcon(QIcon(tessarine ? QStringLiteral(":/icons/Disconnect_Tessarine.png")
                                            : QStringLiteral(":/icons/Disconnect.ico")));
        action->setText((connected ? QStringLiteral("Disconnect ") : QStringLiteral("Connect ")) + name);
    }
    if (QLabel *status = ctx.sensorStatus[s])
        status->setText(connected ? name + QStringLiteral(": Connected to ") + addressText(s)
                                  : name + QStringLiteral(": Disconnected"));
}

void ConnectionController::showLinkState(uint8_t s, int state)
{
    QLabel *status = s < 2 ? ctx.sensorStatus[s] : nullptr;
    if (!status || !isConnected(s))
        return;
    const QString name = QStringLiteral("Sensor %1").arg(s + 1);
    const QString address = addressText(s);
    if (state == aquisitionClass::LinkLive)
        status->setText(name + QStringLiteral(": Connected to ") + address);
    else if (state == aquisitionClass::LinkReconnecting)
        status->setText(name + QStringLiteral(": no data from ") + address + QStringLiteral(", reconnecting"));
    else
        status->setText(name + QStringLiteral(": no data from ") + address);
}

void ConnectionController::post(const std::shared_ptr<Job> &job)
{
    job->id = nextJobId++;
    ++inFlight;
    auto *r = static_cast<JobRunner *>(runner);
    QMetaObject::invokeMethod(r, [r, job] { r->execute(job); }, Qt::QueuedConnection);
}

void ConnectionController::abandon(const std::shared_ptr<Job> &job)
{
    int expected = Job::Pending;
    if (job->phase.compare_exchange_strong(expected, Job::Abandoned)) {
        job->abandoning();
        return; // the job undoes itself when it ends
    }
    // It had ended already: what it opened is closed in turn.
    auto open = std::dynamic_pointer_cast<OpenJob>(job);
    if (open && open->openStatus == 0 && open->handle && open->refusal.isEmpty()) {
        auto close = std::make_shared<CloseJob>();
        close->handle = open->handle;
        close->sensorName = dottedAddress(open->octets);
        post(close);
    }
}

ConnectionController::Wait ConnectionController::waitFor(const std::shared_ptr<Job> &job, const QString &title,
                                                         const QString &label, QWidget *over,
                                                         const std::function<void()> &dialogShown)
{
    enum class Why { None, Ended, ShowDialog, Cancelled, Quitting };
    Why why = Why::None;
    // A lost connection that comes meanwhile waits for this road's end.
    struct Running {
        ConnectionController *self;
        explicit Running(ConnectionController *c) : self(c) { ++self->waitsRunning; }
        ~Running()
        {
            if (--self->waitsRunning == 0 && (self->lostDuringWait[0] || self->lostDuringWait[1]))
                QMetaObject::invokeMethod(self, [c = QPointer<ConnectionController>(self)] {
                    if (c)
                        c->takeUpLostConnections();
                }, Qt::QueuedConnection);
        }
    } running(this);
    QEventLoop loop;
    const QMetaObject::Connection ended = connect(this, &ConnectionController::jobEnded, &loop,
                                                  [&](quint64 id) {
        if (id == job->id) {
            why = Why::Ended;
            loop.quit();
        }
    });
    QTimer later;
    later.setSingleShot(true);
    connect(&later, &QTimer::timeout, &loop, [&] {
        if (why == Why::None) {
            why = Why::ShowDialog;
            loop.quit();
        }
    });
    later.start(progressDelayMs);
    // A quit (Ctrl+Q, the window's close) gives the wait up at once, also
    // before the dialog shows, as the application going does; the latch
    // then quits.
    QuitLatch *latch = QuitLatch::instance();
    if (latch) {
        connect(latch, &QuitLatch::quitRequested, &loop, [&] {
            if (why == Why::None || why == Why::ShowDialog) {
                why = Why::Quitting;
                loop.quit();
            }
        });
    }
    // Until the dialog shows, input is held: the window stays painted and
    // its timers and workers' signals run, but nothing starts a second road.
    if (latch && latch->pending()) {
        why = Why::Quitting;
    } else {
        platform::InputHold held;
        loop.exec();
    }

    std::unique_ptr<QProgressDialog> dialog;
    if (why == Why::ShowDialog) {
        dialog = std::make_unique<QProgressDialog>(label, tr("Cancel"), 0, 0, platform::dialogOwner(over));
        platform::setUpProgressDialog(*dialog, title);
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->setMinimumDuration(0);
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        connect(dialog.get(), &QProgressDialog::canceled, &loop, [&] {
            if (why == Why::None) {
                why = Why::Cancelled;
                loop.quit();
            }
        });
        why = Why::None;
        dialog->show();
        if (dialogShown)
            dialogShown();
        loop.exec();
    }
    disconnect(ended);
    if (why == Why::Ended)
        return Wait::Ended;
    // Cancelled, or the application is quitting (a quit kept by the latch,
    // or the end of every loop, which leaves `why` as it was).
    abandon(job);
    return why == Why::Cancelled ? Wait::Cancelled : Wait::Gone;
}

ConnectionController::Wait ConnectionController::runCommandJob(const QString &title, const QString &label,
                                                               QWidget *over,
                                                               std::function<void(CommandSteps &)> work,
                                                               int *stepAtCancel)
{
    auto job = std::make_shared<CommandJob>();
    job->work = std::move(work);
    WaitCursor cursor;
    post(job);
    QPointer<ConnectionController> self(this);
    const Wait how = waitFor(job, title, label, over, [&cursor] { cursor.release(); });
    if (!self)
        return Wait::Gone;
    if (how == Wait::Cancelled) {
        *stepAtCancel = job->steps.current();
        qCInfo(lcApp).noquote() << QStringLiteral("%1: the operator gave up the wait at step %2; the command's "
                                                  "result will be dropped")
                                       .arg(label)
                                       .arg(*stepAtCancel);
    }
    return how;
}

int ConnectionController::setTargetListOutput(APIHandle_t handle, int mode, QWidget *over)
{
    const auto outcome = runCommand(QString::fromLatin1(kTitle), QStringLiteral("Switching the target list ..."),
                                    over, [handle, mode](CommandSteps &) {
        return VMR6400_setTargetListOutput(handle, mode);
    });
    return outcome ? *outcome : commandAbandoned;
}

void ConnectionController::sendTargetListOutput(APIHandle_t handle, int mode)
{
    if (!handle)
        return;
    auto job = std::make_shared<CommandJob>();
    job->work = [handle, mode](CommandSteps &) {
        const int status = VMR6400_setTargetListOutput(handle, mode);
        if (status != 0)
            qCWarning(lcApp).noquote() << QStringLiteral("Switching the target list output to %1 failed (%2)")
                                              .arg(mode)
                                              .arg(status);
    };
    post(job);
}

int ConnectionController::getUdpSettings(APIHandle_t handle, int32_t *mode, uint16_t *port, uint8_t *ip1,
                                         uint8_t *ip2, uint8_t *ip3, uint8_t *ip4, QWidget *over)
{
    if (!mode || !port || !ip1 || !ip2 || !ip3 || !ip4)
        return VMR6400_NULL_POINTER;
    struct Read {
        int status = -1;
        int32_t mode = 0;
        uint16_t port = 0;
        uint8_t ip[4] = {0, 0, 0, 0};
    };
    const auto outcome = runCommand(QString::fromLatin1(kTitle), QStringLiteral("Reading the UDP settings ..."), over,
                                    [handle](CommandSteps &) {
        Read r;
        r.status = VMR6400_getUdpSettings(handle, &r.mode, &r.port, &r.ip[0], &r.ip[1], &r.ip[2], &r.ip[3]);
        return r;
    });
    if (!outcome)
        return commandAbandoned;
    if (outcome->status == 0) {
        *mode = outcome->mode;
        *port = outcome->port;
        *ip1 = outcome->ip[0];
        *ip2 = outcome->ip[1];
        *ip3 = outcome->ip[2];
        *ip4 = outcome->ip[3];
    }
    return outcome->status;
}

void ConnectionController::toggleConnection(uint8_t s)
{
    if (ctx.playbackOpen && ctx.playbackOpen()) {
        Prompts::instance().information(nullptr, QString::fromLatin1(kTitle),
                                        QStringLiteral("Please close your playback first."));
        return;
    }
    // The wizard edits the records a connect rewrites: a shown one is hidden.
    emit wizardHideRequested();
    // Sensor 1's connect and disconnect switch the local tracker off, box
    // and worker included, so that the plan never waits for tracks.
    if (s == 0)
        emit localTrackerLeaveRequested();
    QPointer<ConnectionController> self(this);
    if (!isConnected(s)) {
        // A tracker switched on before this sensor came (only Sensor 2's
        // connect keeps it on) is joined to the worker the connect made,
        // and the target list it reads is switched on again.
        if (connectSystem(s) && self && ctx.localTrackerJoined())
            emit localTrackerRejoinRequested();
    } else {
        disconnectSystem(s);
    }
}

void ConnectionController::clearTargetLayer()
{
    clearTargets(ctx.plan);
}

void ConnectionController::clearTargetsAfterDisconnect()
{
    clearTargetLayer();
    // Lists the worker sent before it took the null handle are still queued
    // to the plan: clear once more behind them, by a round trip through the
    // worker's thread (or at once behind them, when the worker is gone).
    QPointer<swplot> plan(ctx.plan);
    auto clearAgain = [plan] { clearTargets(plan.data()); };
    if (aquisitionClass *worker = ctx.acquisition()) {
        QMetaObject::invokeMethod(worker, [clearAgain] {
            QMetaObject::invokeMethod(QCoreApplication::instance(), clearAgain, Qt::QueuedConnection);
        }, Qt::QueuedConnection);
    } else {
        QMetaObject::invokeMethod(QCoreApplication::instance(), clearAgain, Qt::QueuedConnection);
    }
}

QString ConnectionController::openFailureText(const QString &address, int kind, const QString &why)
{
    // The operator's first line is always the same; what follows tells
    // silence (the address and the cables) from a refusal or an answer that
    // is no sensor's (something else holds the address), and both from a
    // sensor that answered before the link or the sensor failed.
    QStringList lines;
    lines << QStringLiteral("No system found at IP-Address ") + address;
    const QString reason = why.isEmpty() ? QString() : why.at(0).toUpper() + why.mid(1) + QLatin1Char('.');
    if (kind == 1) {
        lines << QStringLiteral("The device at IP-Address %1 answered, but not as a sensor does.").arg(address);
        if (!reason.isEmpty())
            lines << reason;
        lines << QStringLiteral("Check that this is the sensor's address and that no other device uses it.");
    } else if (kind == 3) {
        // A sensor answered: what failed is the way to it, or the sensor
        // itself, not a stranger at its address.
        lines << QStringLiteral("The sensor at IP-Address %1 answered, then the connection failed.").arg(address);
        if (!reason.isEmpty())
            lines << reason;
        lines << QStringLiteral("Check the link to the sensor (cables, switches, firewalls) and connect again; "
                                "if it fails again, restart the sensor.");
    } else if (kind == 2) {
        lines << (reason.isEmpty() ? QStringLiteral("Could not connect to IP-Address %1.").arg(address) : reason);
    } else {
        if (!reason.isEmpty())
            lines << reason;
        lines << QStringLiteral("Check the address, the cable and the sensor's power.");
    }
    return lines.join(QLatin1Char('\n'));
}

bool ConnectionController::connectSystem(uint8_t s)
{
    std::unique_ptr<myIpAddressDialog> dialog(
        new myIpAddressDialog(nullptr, true, s, BrandingVariant(ctx.brandingVariant)));
    // The other sensor's connection is not offered again.
    const uint8_t other = s == 0 ? 1 : 0;
    if (isConnected(other))
        dialog->markConnected(dottedAddress(addresses[other]),
                              other == 0 ? QStringLiteral("Sensor 1") : QStringLiteral("Sensor 2"));
    if (dialog->exec() != QDialog::Accepted)
        return false;
    if (dialog->ipAddress.size() != 4)
        return false;
    dialog->show(); // now reads "Connecting to..."
    {
        // Held as the wait below holds it: a click starts no second road,
        // and a quit or a close that comes now is kept, not dropped.
        platform::InputHold held;
        QCoreApplication::processEvents();
    }
    WaitCursor cursor;

    const QList<uint8_t> octets = dialog->ipAddress;
    const QString address = dottedAddress(octets);
    auto job = std::make_shared<OpenJob>();
    job->octets = octets;
    job->waiveFirmware = ctx.engineeringMenu->isVisible();
    post(job);
    QPointer<ConnectionController> self(this);
    const bool ended = waitFor(job, QStringLiteral("Connect to System"),
                               QStringLiteral("Connecting to %1 ...").arg(address), dialog.get(),
                               [&cursor] { cursor.release(); })
                       == Wait::Ended;
    if (!self || !ended)
        return false; // cancelled: the window is as it was

    // Only this sensor's stored address changes: the camera button and the
    // per-sensor tools of the other sensor keep theirs.
    addresses[s] = octets;
    if (!job->opened()) {
        cursor.release();
        Prompts::instance().warning(nullptr, QStringLiteral("Connect to System"),
                                    openFailureText(address, job->failureKind, job->failureText));
        return false;
    }
    if (!job->refusal.isEmpty()) {
        cursor.release();
        Prompts::instance().information(nullptr, QString::fromLatin1(kTitle), job->refusal);
        return false;
    }
    // The list the target-list boxes had switched on is the one of the
    // sensor connected before this one: it is known only until this
    // sensor holds its handle.
    const APIHandle_t streamingBefore = targetListHandle();
    APIHandle_t &handle = handles[s];
    handle = job->handle;

    const VMR6400_DeviceInfo_t &info = job->info;
    const QString vmrApp = versionTriple(job->firmware[0], job->firmware[1], job->firmware[2]);
    const QString firmware = QString::number(info.word[2]) + QLatin1Char('.')
                             + QStringLiteral("%1").arg(info.word[3], 3, 10, QLatin1Char('0'));
    const QString serial = QString::number(info.word[1]);
    const QString hdf = job->haveSecondary
        ? versionTriple(job->secondary[0], job->secondary[1], job->secondary[2])
        : QStringLiteral("0.000");

    // Event messages: unread settings fall back to port 62200 and the plain
    // (non-multicast) receiver.
    int32_t udpMode = job->udpMode;
    uint16_t udpPort = job->udpPort;
    uint8_t d[4] = {job->destination[0], job->destination[1], job->destination[2], job->destination[3]};
    if (!job->haveUdp) {
        udpMode = VMR6400_UDP_BROADCAST;
        udpPort = 62200;
        std::memset(d, 0, sizeof d);
    }
    emit signalSetConnectedAddress_Sensor1(s, address);
    emit signalSetConnectedAddress_Sensor2(s, address);
    if (ctx.tcpMessages->isChecked()) {
        if (s == 0)
            emit signalInitTCPSocket_Sensor1(s);
        else
            emit signalInitTCPSocket_Sensor2(s);
    } else if (s == 0) {
        emit signalInitUDPSocket_Sensor1(s, udpMode, udpPort, d[0], d[1], d[2], d[3]);
    } else {
        emit signalInitUDPSocket_Sensor2(s, udpMode, udpPort, d[0], d[1], d[2], d[3]);
    }

    recording::SensorIdentity identity;
    identity.productCode = info.word[0];
    identity.serialWord = info.word[1];
    for (int i = 0; i < 3; ++i)
        identity.firmware[i] = job->firmware[i];
    identity.dspWords[0] = info.word[2];
    identity.dspWords[1] = info.word[3];
    if (job->haveSecondary)
        for (int i = 0; i < 3; ++i)
            identity.secondary[i] = job->secondary[i];
    emit sensorIdentity(s, identity);

    emit sensorInfoShown(
        s, SensorInfoTexts{QString::number(info.word[0]), serial, firmware, vmrApp, hdf, branding::versionText()});

    emit sensorsChanged();

    applyFrequencyChannel(s, job->channelStatus, job->channel);
    swplot *plan = ctx.plan;
    if (plan && job->haveHighway)
        plan->sensors[s].highwayMode = job->highway;
    const bool simulation = job->haveSimulation && job->simulation == 1;
    const bool playback = job->havePlayback && job->playback == 1;
    if (simulation || playback)
        emit sensorModesOn(s, simulation, playback);
    if (plan && simulation)
        plan->sensors[s].simulationMode = 1;
    if (plan && playback)
        plan->sensors[s].playbackMode = 1;

    emit targetListsOffered();

    if (ctx.acquisition())
        emit signalSetHandle(s, handle);
    else
        emit acquisitionNeeded();

    emit targetListsOffRequested(streamingBefore);

    if (!job->targetOutputSet)
        Prompts::instance().critical(nullptr, QString::fromLatin1(kTitle),
                                     QStringLiteral("Could not initialize TargetListOutput!"));

    emit inclinationMonitorNeeded();

    showConnectionState(s);
    // A sensor is back: a notice that the sensors were disconnected for a
    // playback, or that this one's connection was lost, is not true now.
    emit sensorBack();
    if (!lostNotice[s].isEmpty())
        emit lostNoticeWithdrawn(std::exchange(lostNotice[s], QString()));
    ctx.readSettings->setEnabled(true);
    for (QAction *a : ctx.sensorTools[s])
        a->setEnabled(true);

    if (s == 1 && plan && plan->nrOfSensors < 2) {
        plan->nrOfSensors = 2;
        plan->sensors[1].present = 1;
        plan->sensors[1].positionX = 500.0f;
        plan->sensors[1].positionY = 500.0f;
        plan->sensors[1].frequencyChannel = 2;
        emit secondSensorAdded();
        plan->drawSensorLayer();
        plan->composeLayers();
    }
    return true;
}

bool ConnectionController::disconnectSystem(uint8_t s)
{
    const APIHandle_t handle = handles[s];
    handles[s] = nullptr;
    endConnection(s, handle);
    return true;
}

QString ConnectionController::lostConnectionText(uint8_t s, const QString &address)
{
    return QStringLiteral("Sensor %1 was disconnected: the connection to %2 was closed and cannot be used again. "
                          "Connect again.")
        .arg(s + 1)
        .arg(address);
}

void ConnectionController::connectionGone(uint8_t s, APIHandle_t gone)
{
    // Disconnected meanwhile, or connected again with a new handle.
    if (s > 1 || !gone || handles[s] != gone)
        return;
    if (waitsRunning > 0) {
        lostDuringWait[s] = gone;
        return;
    }
    loseConnection(s);
}

void ConnectionController::takeUpLostConnections()
{
    if (waitsRunning > 0)
        return; // the next wait's end takes them up
    for (uint8_t s = 0; s < 2; ++s) {
        const APIHandle_t gone = lostDuringWait[s];
        lostDuringWait[s] = nullptr;
        if (gone && handles[s] == gone)
            loseConnection(s);
    }
}

void ConnectionController::loseConnection(uint8_t s)
{
    const APIHandle_t gone = handles[s];
    const QString notice = lostConnectionText(s, addressText(s));
    qCWarning(lcApp).noquote() << notice;
    QPointer<ConnectionController> self(this);
    // As the operator's disconnect does, Sensor 1's local tracker leaves
    // first; the wizard stays as it is.
    if (s == 0)
        emit localTrackerLeaveRequested();
    if (!self || handles[s] != gone)
        return;
    // The window shows the sensor disconnected before anything that may
    // open a dialog (a recording's save) runs.
    handles[s] = nullptr;
    showConnectionState(s);
    lostNotice[s] = notice;
    emit connectionLost(s, notice);
    if (!self)
        return;
    endConnection(s, gone);
}

void ConnectionController::endConnection(uint8_t s, APIHandle_t handle)
{
    const QString name = s == 0 ? QStringLiteral("Sensor 1") : QStringLiteral("Sensor 2");
    WaitCursor cursor;
    lostDuringWait[s] = nullptr;
    // The worker's site-plan connections stay while it lives: the other
    // sensor keeps its live targets and objects.
    if (ctx.acquisition())
        emit signalSetHandle(s, nullptr);
    if (handle) {
        auto close = std::make_shared<CloseJob>();
        close->handle = handle;
        close->sensorName = name;
        // Not waited for: the close runs in the connection thread behind a
        // command still out there (a sensor that stopped answering holds it
        // for its reply time-out), and a later connect is posted behind it.
        // A handle the API has dropped already is closed all the same: the
        // close answers that it knows it no more.
        post(close);
    }
    emit sensorsChanged();
    if (!handles[0] && !handles[1]) {
        emit lastSensorGone();
        ctx.readSettings->setEnabled(false);
        emit inclinationMonitorDone();
    }
    if (swplot *plan = ctx.plan) {
        plan->drawObjectLayer(plan->objectLists);
        plan->composeLayers();
    }
    // The sensor's last targets leave the plan with it.
    clearTargetsAfterDisconnect();

    if (s == 0) {
        emit signalSetConnectedAddress_Sensor1(s, QString());
        emit signalCloseSocket_Sensor1();
        emit signalCloseTCPSocket_Sensor1();
    } else {
        emit signalSetConnectedAddress_Sensor2(s, QString());
        emit signalCloseSocket_Sensor2();
        emit signalCloseTCPSocket_Sensor2();
    }
    for (QAction *a : ctx.sensorTools[s])
        a->setEnabled(false);
    for (QAction *a : ctx.disabledOnly[s])
        a->setEnabled(false);
    showConnectionState(s);
    emit sensorInfoCleared(s);

    const uint8_t autoCamera = uint8_t(platform::readSetting(platform::setting::AutoConnectCamera).toUInt());
    myCamera *camera = ctx.camera ? ctx.camera() : nullptr;
    if (s == 0 && autoCamera == 1 && camera)
        camera->disconnectNetworkStream();
}

void ConnectionController::readFrequencyChannel(uint8_t s)
{
    APIHandle_t handle = handles[s];
    struct Read {
        int status = -1;
        int32_t channel = 0;
    };
    const auto outcome = runCommand(QString::fromLatin1(kTitle),
                                    QStringLiteral("Reading the frequency channel of Sensor %1 ...").arg(s + 1),
                                    nullptr, [handle](CommandSteps &) {
        Read r;
        r.status = VMR6400_getFrequencyChannel(handle, &r.channel);
        return r;
    });
    if (outcome.gone)
        return;
    if (outcome.cancelled()) {
        reportCancelledCommand(QStringLiteral("The frequency channel was not read."));
        return;
    }
    applyFrequencyChannel(s, outcome->status, outcome->channel);
}

void ConnectionController::applyFrequencyChannel(uint8_t s, int status, int32_t channel)
{
    if (status != 0) {
        Prompts::instance().information(
            nullptr, QString::fromLatin1(kTitle),
            withDetail(QStringLiteral("Can not read frequency channel!"),
                       asSentence(QStringLiteral("%1: %2").arg(sensorWho(s, address(s)), commandFailureText(status)))));
        return;
    }
    const uint8_t low = uint8_t(channel & 0xff);
    if (ctx.plan && low <= 4 && s < SW_MAX_SENSORS)
        ctx.plan->sensors[s].frequencyChannel = low;
}

void ConnectionController::sendConnectionStatus()
{
    if (ctx.localTrackerJoined()) {
        emit signalConnectionStatusToWizard(true, true);
        return;
    }
    emit signalConnectionStatusToWizard(isConnected(0) || isConnected(1), false);
}

void ConnectionController::connectCamera()
{
    if (!handles[0]) {
        Prompts::instance().information(nullptr, QString::fromLatin1(kTitle),
                                        QStringLiteral("Please connect your sensor first!"));
        return;
    }
    const QString stream = QStringLiteral("rtsp://") + dottedAddress(addresses[0]) + QStringLiteral(":8554/unicast");
    myCamera *camera = ctx.camera ? ctx.camera() : nullptr;
    if (camera && camera->connectNetworkStream(stream)) {
        emit cameraStreamStarted();
        return;
    }
    if (camera && camera->network()->openCancelled())
        return; // cancelled by the operator: nothing to report
    Prompts::instance().information(nullptr, QString::fromLatin1(kTitle),
                                    QStringLiteral("Can not connect to Camera!"));
}

#include "connectioncontroller.moc"
