#pragma once
// The connection concern of the main window: connecting and disconnecting
// the two sensors and the road of every other sensor command the GUI issues
// (runCommand). It holds the sensors' handles and addresses, and "connected"
// means it holds a handle: everyone asks it, never a widget. It alone writes
// the connect actions and the sensors' status labels, and tells the window's
// other owners by its signals what a connect or disconnect asks of them.
// Thread contract: GUI thread only. Connects, closes and commands run as
// jobs in the "connection" thread (stopDeadlineMs), in the order posted: a
// command never meets a close posted before it, and a close posted while a
// command runs waits for it. A job hands its result back by a queued signal.

#include "appmetatypes.h"
#include "recheader.h"
#include "sensorinfolabels.h"
#include "swtypes.h"
#include "vmr6400types.h"
#include "workerthread.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

class QAbstractButton;
class QAction;
class QLabel;
class QWidget;
class aquisitionClass;
class myCamera;
class swplot;

// What the work of a command job sees of its job, in the connection thread.
// step() marks the start of a step (the GUI thread reads the mark when the
// operator cancels, to name the command that did not come through) and
// returns false once the job was abandoned: the work then stops and returns
// without sending anything more. pause() waits in the connection thread and
// ends early, returning false, when the job is abandoned meanwhile.
class CommandSteps
{
public:
    bool step(int n);
    bool pause(int ms);
    bool abandoned() const { return gaveUp.load(); }
    int current() const { return at.load(); }
    void abandon(); // GUI thread

private:
    std::atomic<int> at{0};
    std::atomic<bool> gaveUp{false};
    std::mutex mutex;
    std::condition_variable woken;
};

// The end of a command job as the GUI thread sees it: the work's result
// when it ran to its end; empty when the operator cancelled the wait (the
// work was abandoned: it may still be running and its result is never
// read), with the step it was at; `gone` when the application quit or the
// window went away during the wait (the caller touches nothing and returns).
// A cancelled command did not fail: the sensor may still carry out the step
// it was at. The caller tells that with reportCancelledCommand, never with
// the step's failure text, and ends the action.
template <typename R>
struct CommandOutcome
{
    std::optional<R> result;
    int step = 0;
    bool gone = false;
    bool cancelled() const { return !gone && !result; }
    explicit operator bool() const { return result.has_value(); }
    const R &operator*() const { return *result; }
    const R *operator->() const { return &*result; }
};

// What the operator reads after cancelling a command: "Cancelled." and what
// may still happen, `mayStill` being a whole sentence ("The sensor may still
// stop its modulation.") or empty for a step that changes nothing (a read).
QString cancelledCommandText(const QString &mayStill);
// sensorMayStill("stop its modulation"): "The sensor may still stop its
// modulation."
QString sensorMayStill(const QString &what);
// Shows cancelledCommandText in an information box titled "Verdanta SE".
void reportCancelledCommand(const QString &mayStill);

class ConnectionController : public QObject
{
    Q_OBJECT
public:
    // A job still running at close is left to finish (it then closes what it
    // opened); the sensor API's own time-outs end it.
    static constexpr int stopDeadlineMs = 1000;
    // The GUI thread waits for a job with its events running (waitFor); after
    // this long a progress dialog with Cancel shows. Cancel leaves the sensor
    // as it was: an abandoned connect closes what it opened itself.
    static constexpr int progressDelayMs = 500;

    // What a connect uses of the window. The widgets and the values pointed
    // to are the window's and outlive this; the functions reach window state
    // that changes or comes later.
    struct Context {
        int brandingVariant = 0;
        swplot *plan = nullptr;
        // Written here only: "Connect Sensor n" / "Disconnect Sensor n".
        QAction *connect[2] = {nullptr, nullptr};
        QAction *engineeringMenu = nullptr;       // shown: the firmware check is waived
        QAction *readSettings = nullptr; // enabled while a sensor is connected
        // A sensor's tools: enabled by its connect, disabled by its
        // disconnect; `disabledOnly` only disabled (the speed test).
        QList<QAction *> sensorTools[2];
        QList<QAction *> disabledOnly[2];
        QAbstractButton *tcpMessages = nullptr; // event messages over TCP instead of UDP
        // Written here only: "Sensor n: Connected to <address>", ...
        QLabel *sensorStatus[2] = {nullptr, nullptr};
        std::function<myCamera *()> camera;
        // The acquisition worker (null before the first connect); the window
        // makes it with its wiring (acquisitionNeeded) and drops it with the
        // last sensor (lastSensorGone).
        std::function<aquisitionClass *()> acquisition;
        std::function<bool()> playbackOpen;
        std::function<bool()> localTrackerJoined;
    };

    explicit ConnectionController(const Context &context);
    ~ConnectionController() override;
    ConnectionController(const ConnectionController &) = delete;
    ConnectionController &operator=(const ConnectionController &) = delete;

    // Sensor n's connection (0 = Sensor 1; null while not connected) and its
    // stored address, most significant octet first. This controller is their
    // one writer: its connect and disconnect roads set them, and at its end
    // it closes the connections still open; every other road reads them here.
    APIHandle_t handle(uint8_t sensorNumber) const;
    const QList<uint8_t> &address(uint8_t sensorNumber) const;
    // Whether sensor n holds a connection: from a connect's first use of the
    // handle to its disconnect (the connect action's text follows at the
    // road's end).
    bool isConnected(uint8_t sensorNumber) const { return handle(sensorNumber) != nullptr; }
    // The stored address as the operator reads it ("192.168.0.2"); empty
    // before the sensor's first connect.
    QString addressText(uint8_t sensorNumber) const { return dottedAddress(address(sensorNumber)); }
    // The program's one way to write an address: four octets dotted, or
    // empty when there are not four.
    static QString dottedAddress(const QList<uint8_t> &octets);
    // The sensor whose target list the target-list boxes switch: the
    // acquisition worker shows the first connected sensor's list. Null
    // while none is connected.
    APIHandle_t targetListHandle() const;
    // The acquisition worker's word on sensor n's data (aquisitionClass::
    // LinkLive, ...), shown on its status label while it is connected.
    void showLinkState(uint8_t sensorNumber, int state);

    // The connect action of sensor n (0 = Sensor 1): connects it when it
    // holds no connection, disconnects it otherwise.
    void toggleConnection(uint8_t sensorNumber);
    // True only when the sensor is connected and set up.
    bool connectSystem(uint8_t sensorNumber);
    // The warning for an open that failed: of which kind (VMR6400_openFailure)
    // and why, with what to check.
    static QString openFailureText(const QString &address, int kind, const QString &why);
    bool disconnectSystem(uint8_t sensorNumber);
    // The acquisition worker's word that the sensor API let sensor n's
    // connection `gone` go for good (aquisitionClass::signalConnectionGone):
    // the sensor is taken off as by the operator's disconnect, and the
    // operator is told why on the status line (connectionLost). A handle this
    // controller does not hold is ignored. While a connect or command waits
    // (a network change that ends the connection on purpose, whose caller
    // disconnects), it is taken up after that road has had its turn.
    void connectionGone(uint8_t sensorNumber, APIHandle_t gone);
    // What the operator reads when sensor n's connection was lost for good.
    static QString lostConnectionText(uint8_t sensorNumber, const QString &address);
    // Reads the channel with runCommand and applies it.
    void readFrequencyChannel(uint8_t sensorNumber);

    // The one road of a sensor command from the GUI thread: `work` runs in
    // the connection thread behind every job posted before it, while the
    // GUI thread waits with its events running and input held; after
    // progressDelayMs a progress dialog (`title`, `label`, over `over`)
    // offers Cancel. `work` is called as work(CommandSteps &) and returns
    // its results by value; it must capture only values (handles, settings),
    // never the window or a widget, as an abandoned job may outlive both.
    // Cancel abandons the job: its result is dropped and the caller tells
    // what the step outcome.step may still do (reportCancelledCommand).
    template <typename Work>
    auto runCommand(const QString &title, const QString &label, QWidget *over, Work work)
        -> CommandOutcome<decltype(work(std::declval<CommandSteps &>()))>
    {
        using R = decltype(work(std::declval<CommandSteps &>()));
        auto result = std::make_shared<std::optional<R>>();
        CommandOutcome<R> outcome;
        const Wait how = runCommandJob(
            title, label, over,
            [result, work](CommandSteps &steps) mutable { result->emplace(work(steps)); }, &outcome.step);
        if (how == Wait::Ended)
            outcome.result = std::move(*result);
        outcome.gone = how == Wait::Gone;
        return outcome;
    }
    // VMR6400_setTargetListOutput through runCommand: the status, or
    // commandAbandoned when the wait was given up.
    int setTargetListOutput(APIHandle_t handle, int mode, QWidget *over = nullptr);
    static constexpr int commandAbandoned = -1000;
    // VMR6400_setTargetListOutput as a job nobody waits for: it runs behind
    // the jobs posted before it (a command still out to a sensor that
    // stopped answering holds it for its reply time-out) and before those
    // posted after it, such as a close; a failure is logged. For roads that
    // must go on without the sensor, such as a recording's stop.
    void sendTargetListOutput(APIHandle_t handle, int mode);
    // VMR6400_getUdpSettings through runCommand, for callers that take the
    // API's form: the outputs are written (in the GUI thread) only when the
    // read ended; commandAbandoned when the wait was given up.
    int getUdpSettings(APIHandle_t handle, int32_t *mode, uint16_t *port, uint8_t *ip1, uint8_t *ip2,
                       uint8_t *ip3, uint8_t *ip4, QWidget *over = nullptr);
    void sendConnectionStatus();
    void connectCamera();
    // Clears the site plan's targets (a target list of no targets).
    void clearTargetLayer();

    // Jobs queued or running in the connection thread (tests).
    int jobsInFlight() const { return inFlight; }

    struct Job;
    struct OpenJob;
    struct CloseJob;
    struct CommandJob;

signals:
    void jobEnded(quint64 id);
    // To the event-message workers: a connect names the address to both
    // (each takes its own sensor number), a disconnect to its sensor's.
    void signalSetConnectedAddress_Sensor1(uint8_it sensorNumber, QString address);
    void signalSetConnectedAddress_Sensor2(uint8_it sensorNumber, QString address);
    void signalInitTCPSocket_Sensor1(uint8_it sensorNumber);
    void signalInitTCPSocket_Sensor2(uint8_it sensorNumber);
    void signalInitUDPSocket_Sensor1(uint8_it sensorNumber, VMR6400_Udp_Mode_t mode, uint16_it port,
                                     uint8_it dstIpPart1, uint8_it dstIpPart2, uint8_it dstIpPart3,
                                     uint8_it dstIpPart4);
    void signalInitUDPSocket_Sensor2(uint8_it sensorNumber, VMR6400_Udp_Mode_t mode, uint16_it port,
                                     uint8_it dstIpPart1, uint8_it dstIpPart2, uint8_it dstIpPart3,
                                     uint8_it dstIpPart4);
    void signalCloseSocket_Sensor1();
    void signalCloseSocket_Sensor2();
    void signalCloseTCPSocket_Sensor1();
    void signalCloseTCPSocket_Sensor2();
    // A sensor's new handle (null: disconnected) to the running acquisition
    // worker.
    void signalSetHandle(uint8_it sensorNumber, APIHandle_t handle);
    void signalConnectionStatusToWizard(bool connected, bool localtracker);
    // What a connect or disconnect asks of the window's other owners, each
    // at its place in the road (direct connections: the road goes on when
    // they have returned). Before a connect: the wizard closes, and a joined
    // local tracker leaves (rejoined after a connect that failed).
    void wizardHideRequested();
    void localTrackerLeaveRequested();
    void localTrackerRejoinRequested();
    // A connect: the sensor's identity for a recording's header; the wizard
    // hears of the changed sensors (a disconnect too); the target-list
    // boxes may be used; the first connect needs the acquisition worker;
    // both target-list boxes go off, and `streaming`, the sensor whose list
    // they had switched on before this connect, stops sending it; the
    // inclination monitor is made; a "disconnected for playback" notice on
    // the status line goes (sensorBack); a second sensor joined the plan.
    void sensorIdentity(uint8_t sensorNumber, const recording::SensorIdentity &identity);
    void sensorsChanged();
    void targetListsOffered();
    void acquisitionNeeded();
    void targetListsOffRequested(APIHandle_t streaming);
    void inclinationMonitorNeeded();
    void sensorBack();
    void secondSensorAdded();
    // The last sensor was disconnected: the acquisition worker and the
    // inclination monitor go.
    void lastSensorGone();
    void inclinationMonitorDone();
    // What a connected sensor reports for the sensor information dock, and
    // its values forgotten at its disconnect (SensorInfoLabels shows them).
    void sensorInfoShown(uint8_t sensorNumber, const SensorInfoTexts &texts);
    void sensorInfoCleared(uint8_t sensorNumber);
    // A connected sensor runs in simulation or playback mode: the owner of
    // the mode actions (AdminActions) checks them.
    void sensorModesOn(uint8_t sensorNumber, bool simulation, bool playback);
    // The camera of Sensor 1 streams: its connect button goes.
    void cameraStreamStarted();
    // Sensor n's connection was lost for good (connectionGone): `notice`
    // stays on the status line until lostNoticeWithdrawn (the sensor's next
    // connect), and a recording of the sensor stops as one that cannot go on
    // does. Sent once the sensor shows disconnected, before the rest of the
    // disconnect road (the acquisition worker still holds the recorder).
    void connectionLost(uint8_t sensorNumber, const QString &notice);
    void lostNoticeWithdrawn(const QString &notice);

private:
    enum class Wait { Ended, Cancelled, Gone };
    void post(const std::shared_ptr<Job> &job);
    // Runs the GUI thread's events until `job` has ended (Ended) or the
    // operator cancelled (Cancelled), or the application quits (Gone); the
    // job is abandoned unless it ended. `dialogShown` runs when the progress
    // dialog appears.
    Wait waitFor(const std::shared_ptr<Job> &job, const QString &title, const QString &label,
                 QWidget *over, const std::function<void()> &dialogShown = {});
    // Posts `work` as a CommandJob and waits for it (wait cursor until the
    // progress dialog shows). On Cancelled, *stepAtCancel is the step the
    // work had marked.
    Wait runCommandJob(const QString &title, const QString &label, QWidget *over,
                       std::function<void(CommandSteps &)> work, int *stepAtCancel);
    void abandon(const std::shared_ptr<Job> &job);
    // status: the read's (0 read); a failed read is said with the sensor
    // and why, and leaves the plan's channel as it was.
    void applyFrequencyChannel(uint8_t sensorNumber, int status, int32_t channel);
    // Clears the plan's targets now and once more after what the acquisition
    // worker has already sent (the lists it sent before it heard of the
    // disconnect).
    void clearTargetsAfterDisconnect();
    // The connect action and the status label of sensor n as its handle
    // says.
    void showConnectionState(uint8_t sensorNumber, bool withIcon = true);
    // The disconnect road for a handle already taken from `handles`: the
    // worker told, the connection closed in the connection thread, the
    // sensor's tools, labels and event-message sockets.
    void endConnection(uint8_t sensorNumber, APIHandle_t handle);
    // Takes sensor n off after its connection was lost for good.
    void loseConnection(uint8_t sensorNumber);
    // Lost connections that came in during a wait, once no wait runs.
    void takeUpLostConnections();

    Context ctx;
    APIHandle_t handles[2] = {nullptr, nullptr};
    QList<uint8_t> addresses[2];
    platform::WorkerThread lifecycle{QStringLiteral("connection"), stopDeadlineMs};
    QObject *runner = nullptr; // lives in the connection thread
    quint64 nextJobId = 1;
    int inFlight = 0;
    int waitsRunning = 0;                      // nested waitFor calls
    APIHandle_t lostDuringWait[2] = {nullptr, nullptr};
    QString lostNotice[2];                     // shown until the sensor's next connect
};
