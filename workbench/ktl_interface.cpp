/*
 * Builds a workbench over one tracker, tears it down and rebuilds it, and relays playback events.
 * The constructor initialises the tracker and, if that works, creates the parameter window, the
 * debugging window and the execute object, in that order because each one is handed to or needed
 * by the next. All three share the tracker and its lock. The playback slots only emit their
 * argument again as a signal, while product code, track reset and signal switching go straight to
 * the windows.
 */
#include "ktl_interface.h"
#include "workbenchlog.h"

#include <QMutex>
#include <QtDebug>

#include "ktl_debugging.h"
#include "ktl_execute.h"
#include "ktl_parameter.h"
#include "ktl_utils.h"
#include "tt_tracker.h"

ktl_interface::ktl_interface()
    : QObject(nullptr)
    , tracker(new tt_tracker)
{
    ktl_registerMetaTypes();
    buildWorkbench();
}

ktl_interface::~ktl_interface()
{
    tearDown();
    delete tracker;
}

void ktl_interface::tearDown()
{
    // The tracker thread stops first. A late cycle still uses the tracker,
    // its lock and the views: they go once its thread has ended.
    if (execute && !execute->stopThread()) {
        // With the thread still running, ownership moves to its worker, and the pointers cleared
        // below turn the later deletes into no-ops. The next build gets a fresh tracker and lock,
        // so it shares neither with the late cycle.
        execute->workerThread().deleteWhenFinished(debugging);
        execute->workerThread().deleteWhenFinished(parameter);
        execute->workerThread().keepAlive(std::shared_ptr<tt_tracker>(tracker));
        execute->workerThread().keepAlive(lock);
        tracker = nullptr;
        lock = std::make_shared<QMutex>();
        debugging = nullptr;
        parameter = nullptr;
    }
    platform::deleteWorker(execute);
    execute = nullptr;
    delete debugging;
    debugging = nullptr;
    delete parameter;
    parameter = nullptr;
}

void ktl_interface::buildWorkbench()
{
    // After an ordinary stop the old tracker is still here and is initialised again. It is null
    // only when tearDown() has left it to a running thread.
    if (!tracker)
        tracker = new tt_tracker;
    {
        QMutexLocker guard(lock.get());
        initResult = tracker->init(0.05f);
    }
    if (initResult != 0) {
        // Without a context every tracker call would fail: leave the
        // workbench unbuilt so that the local tracker cannot be switched on.
        qCCritical(lcWorkbench) << "local tracker could not be initialised, status" << initResult;
        built = false;
        return;
    }
    built = true;
    parameter = new ktl_parameter(tracker, lock.get());
    debugging = new ktl_debugging(tracker, lock.get(), parameter);
    execute = new ktl_execute(tracker, lock.get(), debugging);
    execute->initCoreHandle();
    parameter->refreshParameters();
}

void ktl_interface::showDebugging()
{
    if (built && debugging)
        debugging->show();
}

void ktl_interface::showParameter()
{
    if (built && parameter)
        parameter->show();
}

void ktl_interface::slotLoadLibrary(QString)
{
    if (!built)
        return;
    // The file name plays no part: the same local tracker is torn down and built anew.
    tearDown();
    buildWorkbench();
}

void ktl_interface::slotSetPlaybackTimer(QTimer *pPlaybackTimer)
{
    emit signalSetPlaybackTimer(pPlaybackTimer);
}

void ktl_interface::slotSetTimerState(bool state)
{
    emit signalSetTimerState(state);
}

void ktl_interface::slotSetProductCode(QString productCode)
{
    if (!built)
        return;
    parameter->slotSetProductCode(productCode);
    debugging->slotSetProductCode(productCode);
}

void ktl_interface::slotSetPlaybackFilename(QString filename)
{
    emit signalSetPlaybackFilename(filename);
}

void ktl_interface::slotSetPlaybackFrameNumber(int frameNr)
{
    emit signalSetPlaybackFrameNumber(uint32_it(frameNr));
}

void ktl_interface::slotSetPlaybackStateChanged()
{
    emit signalSetPlaybackStateChanged();
}

void ktl_interface::slotSetRecordingHeader(const recHeader_t &recHeader)
{
    emit signalSetRecordingHeader(recHeader);
}

void ktl_interface::slotPlaybackFileFinished(QString fileName)
{
    emit signalPlaybackFileFinished(fileName);
}

void ktl_interface::slotPlaybackFileLoaded(QString filename)
{
    emit signalPlaybackFileLoaded(filename);
}

void ktl_interface::slotResetAllTracks()
{
    if (parameter)
        parameter->slotResetAllTracks();
}

void ktl_interface::slotSignalsConnect(bool enable)
{
    if (debugging)
        debugging->slotSignalsConnect(enable);
}
