#pragma once
// The connection concern of the main window: connecting and disconnecting
// the two sensors, the acquisition worker a connection makes, the frequency
// channel read, the connection status for the wizard and the camera button.
// The window keeps the handles and the objects a connection sets up; this
// class runs the roads that change them.
// Thread contract: created, used and destroyed in the GUI thread. The sensor
// calls of a connect (open, device information and everything the connect
// reads) and the close of a disconnect run as jobs, one after another, in the
// "connection" thread (stop deadline stopDeadlineMs). A job hands its result
// back by a queued signal and writes nothing the GUI thread reads before that.

#include "appmetatypes.h"
#include "vmr6400types.h"
#include "workerthread.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class MainWindow;
class QWidget;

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

    explicit ConnectionController(MainWindow &window);
    ~ConnectionController() override;

    // The connect action of sensor n (0 = Sensor 1): connects or disconnects
    // by the action's text and sets its text and icon afterwards.
    void toggleConnection(uint8_t sensorNumber);
    // True only when the sensor is connected and set up.
    bool connectSystem(uint8_t sensorNumber);
    bool disconnectSystem(uint8_t sensorNumber);
    // Reads the channel in the calling thread (a short command).
    void readFrequencyChannel(uint8_t sensorNumber);
    void sendConnectionStatus();
    void connectCamera();
    // Clears the site plan's targets (a target list of no targets).
    void clearTargetLayer();

    // Jobs queued or running in the connection thread (tests).
    int jobsInFlight() const { return inFlight; }

    struct Job;
    struct OpenJob;
    struct CloseJob;

signals:
    void jobEnded(quint64 id);

private:
    void post(const std::shared_ptr<Job> &job);
    // Runs the GUI thread's events until `job` has ended (true) or the
    // operator cancelled, or the application quits (false: the job is
    // abandoned). `dialogShown` runs when the progress dialog appears.
    bool waitFor(const std::shared_ptr<Job> &job, const QString &title, const QString &label,
                 QWidget *over, const std::function<void()> &dialogShown = {});
    void abandon(const std::shared_ptr<Job> &job);
    void applyFrequencyChannel(uint8_t sensorNumber, bool read, int32_t channel);
    void createAcquisition();
    // Clears the plan's targets now and once more after what the acquisition
    // worker has already sent (the lists it sent before it heard of the
    // disconnect).
    void clearTargetsAfterDisconnect();

    MainWindow &w;
    platform::WorkerThread lifecycle{QStringLiteral("connection"), stopDeadlineMs};
    QObject *runner = nullptr; // lives in the connection thread
    quint64 nextJobId = 1;
    int inFlight = 0;
};
