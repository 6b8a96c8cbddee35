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
    thread.setObjectName(QStringLiteral("inclination"));
    thread.start();
    timer->moveToThread(&thread);
    pollTimer->moveToThread(&thread);
    moveToThread(&thread);
}

inclination::~inclination()
{
    polling = false;
    emit signalTimerStop();
    if (thread.isRunning()) {
        // The timers belong to the monitor's thread: stop them there, after
        // any reading that is under way.
        QMetaObject::invokeMethod(
            pollTimer, [this] { pollTimer->stop(); timer->stop(); }, Qt::BlockingQueuedConnection);
    }
    thread.quit();
    if (!thread.wait(60000)) {
        qCDebug(lcInclination) << "Terminate inclinationThread";
        thread.terminate();
        thread.wait();
    }
    delete pollTimer;
    delete timer;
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
