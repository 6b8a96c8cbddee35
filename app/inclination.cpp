#include "inclination.h"
#include "applog.h"

#include <QDebug>
#include <QMutexLocker>

inclination::inclination(APIHandle_t h1, APIHandle_t h2)
    : QObject(nullptr)
    , handle1(h1)
    , handle2(h2)
{
    timer = new QTimer;
    pollTimer = new QTimer;
    pollTimer->setSingleShot(true);
    connect(pollTimer, &QTimer::timeout, this, &inclination::slotReadTimeOut);
    connect(this, &inclination::signalTimerStop, timer, &QTimer::stop);
    lifecycle.adopt(timer);
    lifecycle.adopt(pollTimer);
    lifecycle.start();
    moveToThread(lifecycle.thread());
}

inclination::~inclination()
{
    stopThread();
}

bool inclination::stopThread()
{
    polling = false;
    emit signalTimerStop();
    // The timers belong to the monitor's thread: stop them there, after any
    // reading that is under way.
    return lifecycle.stop([this] {
        pollTimer->stop();
        timer->stop();
    });
}

void inclination::handOverStop()
{
    polling = false;
    emit signalTimerStop();
    platform::disconnectOwnSignals(this, &staticMetaObject); // a reading that ends later tells nobody
    lifecycle.handOverStop([this] {
        pollTimer->stop();
        timer->stop();
    });
}

void inclination::slotStartInclinationTimer()
{
    polling = true;
    if (pollTimer->isActive())
        return; // the armed reading continues the polling
    slotReadTimeOut();
}

void inclination::slotStopInclinationTimer()
{
    polling = false;
}

void inclination::slotReadTimeOut()
{
    QMutexLocker lock(&mutex);
    for (int i = 0; i < 2; ++i) {
        APIHandle_t handle = i == 0 ? handle1 : handle2;
        float p = 0.0f, r = 0.0f;
        if (!handle || readCall(handle, &p, &r) != 0)
            continue; // no value from this sensor this time
        if (firstReading[i]) {
            pitch[i] = p;
            firstReading[i] = false;
        } else {
            pitch[i] = pitch[i] + (p - pitch[i]) * 0.4f;
        }
        emit signalInclinationSensorToWizard(uint8_it(i), pitch[i], r);
    }
    if (polling)
        pollTimer->start(intervalMs);
}
