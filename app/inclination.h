#pragma once
// inclination: while its polling is on, reads pitch and roll of both sensors
// every 2000 ms from their built-in inclination sensors, smooths the pitch
// and sends both angles to the configuration wizard.
//
// Thread contract:
// - Created and deleted in the GUI thread; the constructor moves the object
//   into its own worker thread. The start and stop slots and every reading run
//   there (reached queued from the GUI thread and the wizard), so a start or
//   stop never interrupts a reading; `mutex` is held for a whole reading.
// - At most one reading is armed at a time: `pollTimer` is a single-shot
//   timer of the monitor's thread. A stop lets an armed reading run once and
//   arms no further one; a start while a reading is armed leaves that one to
//   continue the polling.
// - stopThread() (GUI thread) clears `polling`, stops the timers in the
//   monitor's thread behind any reading under way, and waits at most
//   stopDeadlineMs for the thread. Owners delete the monitor with
//   platform::deleteWorker(), which leaves a late thread to finish; the
//   timers belong to the thread and go with it.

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

    // Stops the monitor's thread; false when it was left to finish.
    bool stopThread();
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
