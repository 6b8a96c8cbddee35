#pragma once
// inclination: while polling, reads pitch and roll of both sensors every
// 2000 ms, smooths the pitch and sends both angles to the configuration wizard.
// Thread contract: created and deleted in the GUI thread; the constructor
// moves the object into its own thread, where the start and stop slots and
// every reading run (queued), so a start or stop never interrupts a reading;
// `mutex` is held for a whole reading. At most one reading is armed
// (`pollTimer`, single-shot): a stop lets it run once and arms no further one.

#include <QMutex>
#include <QObject>
#include <QTimer>

#include <atomic>

#include "swtypes.h"
#include "vmr6400api.h"
#include "workerthread.h"

class inclination : public QObject
{
    Q_OBJECT
public:
    using ReadCall = int (*)(APIHandle_t, float *, float *);

    // A reading asks both sensors, each call within the API's 5000 ms.
    static constexpr int stopDeadlineMs = 12000;

    inclination(APIHandle_t handle1, APIHandle_t handle2);
    ~inclination() override;

    // GUI thread: clears `polling`, stops the timers in the monitor's thread
    // behind a running reading and waits at most stopDeadlineMs; false when
    // the thread was left to finish (owners use platform::deleteWorker()).
    bool stopThread();
    // The same stop without the wait (a reading may be caught in a sensor
    // that stopped answering); owners let go with platform::releaseWorker().
    void handOverStop();
    platform::WorkerThread &workerThread() { return lifecycle; }

    // Tests: another sensor call, another interval (before polling starts).
    void setReadCall(ReadCall call) { readCall = call; }
    void setInterval(int ms) { intervalMs = ms; }

    APIHandle_t handle1 = nullptr;
    APIHandle_t handle2 = nullptr;

signals:
    void signalInclinationSensorToWizard(uint8_it sensorNumber, float32_it AnglePitch, float32_it AngleRoll);
    void signalTimerStop();

public slots:
    void slotStartInclinationTimer();
    void slotStopInclinationTimer();
    void slotReadTimeOut();

private:
    platform::WorkerThread lifecycle{QStringLiteral("inclination"), stopDeadlineMs};
    QTimer *timer = nullptr;      // stopped by signalTimerStop; never started
    QTimer *pollTimer = nullptr;  // the one armed reading
    QMutex mutex;
    float pitch[2] = {0.0f, 0.0f};
    bool firstReading[2] = {true, true};
    std::atomic<bool> polling{true};
    ReadCall readCall = VMR6400_getInclination;
    int intervalMs = 2000;
};
