#pragma once
// inclination: while its polling is on, reads pitch and roll of both sensors
// every 2000 ms from their built-in inclination sensors, smooths the pitch
// and sends both angles to the configuration wizard.
//
// Thread contract:
// - Created and deleted in the GUI thread; the constructor moves the object
//   into its own `thread`. The start and stop slots and every reading run
//   there (reached queued from the GUI thread and the wizard), so a start or
//   stop never interrupts a reading; `mutex` is held for a whole reading.
// - At most one reading is armed at a time: `pollTimer` is a single-shot
//   timer of the monitor's thread. A stop lets an armed reading run once and
//   arms no further one; a start while a reading is armed leaves that one to
//   continue the polling.
// - The destructor (GUI thread) clears `polling`, stops the timers in the
//   monitor's thread (blocking), quits the thread and waits up to 60000 ms
//   before it terminates it.

#include <QMutex>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>

#include "swtypes.h"
#include "vmr6400api.h"

class inclination : public QObject
{
    Q_OBJECT
public:
    using ReadCall = int (*)(APIHandle_t, float *, float *);

    inclination(APIHandle_t handle1, APIHandle_t handle2);
    ~inclination() override;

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
    QThread thread;
    QTimer *timer = nullptr;      // stopped by signalTimerStop; never started
    QTimer *pollTimer = nullptr;  // the one armed reading
    QMutex mutex;
    float pitch[2] = {0.0f, 0.0f};
    bool firstReading[2] = {true, true};
    std::atomic<bool> polling{true};
    ReadCall readCall = VMR6400_getInclination;
    int intervalMs = 2000;
};
