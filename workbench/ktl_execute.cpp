/*
 * Turns each queued target-list frame into one tracker cycle and sends the results on as copies.
 * Both frame slots go through callTracker(), which fills the reused input buffer and calls
 * runCycle(); that processes and collects under the lock and emits outside it. The stopping flag,
 * set by stopThread(), is polled before a cycle and before each emission. Target lists go out only
 * once fetchCoreHandle() has found the core handle.
 */
#include "ktl_execute.h"
#include "workbenchlog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QtDebug>

#include <cmath>
#include <cstring>

#include "ktl_debugging.h"
#include "ktl_utils.h"
#include "tt_context.h"
#include "tt_tracker.h"

ktl_execute::ktl_execute(tt_tracker *t, QMutex *lock, ktl_debugging *d)
    : QObject(nullptr)
    , tracker(t)
    , debugging(d)
    , trackerLock(lock)
    , input(new tt_target_list_advanced_t())
    , trackOutput(new tt_track_list_t())
    , eventOutput(new tt_event_message_t[TT_MAX_EVENT_SLOTS]())
{
    ktl_registerMetaTypes();
    if (debugging) {
        // Counted in flight from the emission to the debugging window's
        // turn; the counter outlives this object for a late delivery.
        connect(this, &ktl_execute::signalSendTables, debugging,
                [d = debugging, inFlight = tablesInFlight](ktl_tables tables) {
                    inFlight->deref();
                    d->showTables(std::move(tables));
                },
                Qt::QueuedConnection);
    }
    // The move comes last: from then on queued slot calls run in the worker's event loop. Moving
    // needs an object without a parent, hence QObject(nullptr) above.
    lifecycle.start();
    moveToThread(lifecycle.thread());
}

ktl_execute::~ktl_execute()
{
    stopThread();
}

bool ktl_execute::stopThread()
{
    // Set before the loop is asked to stop, so that frames already queued return at once in
    // callTracker(). Nothing clears the flag, so a stopped object starts no further cycle.
    stopping.storeRelease(1);
    return lifecycle.stop();
}

void ktl_execute::fetchCoreHandle()
{
    QMutexLocker guard(trackerLock);
    void *handle = nullptr;
    if (tracker && tracker->getCoreHandle(&handle) == 0)
        coreHandle = static_cast<tt_context_t *>(handle);
}

void ktl_execute::slotCallTrackerComplete(tt_target_list_advanced_t *pTargetListAdv)
{
    if (!pTargetListAdv)
        return;
    callTracker([pTargetListAdv](tt_target_list_advanced_t *in) { *in = *pTargetListAdv; });
}

void ktl_execute::slotCallTrackerFrame(ktl_frame frame)
{
    if (!frame)
        return;
    callTracker([&frame](tt_target_list_advanced_t *in) { *in = *frame; });
}

void ktl_execute::callTracker(const std::function<void(tt_target_list_advanced_t *)> &fill)
{
    Q_ASSERT(QThread::currentThread() == lifecycle.thread());
    if (stopping.loadAcquire() || !tracker)
        return;
    fill(input.get());
    runCycle();
}

void ktl_execute::runCycle()
{
    QList<tt_event_message_t> events;
    QList<tt_ext_track_list_t> tracks;
    QList<tt_target_list_xy_t> targets;
    bool haveTargets = false;
    ktl_tables tables;
    {
        QMutexLocker guard(trackerLock);
        // A non-zero result ends the cycle here: nothing is emitted and the views are not
        // refreshed.
        if (tracker->process(input.get(), trackOutput.get(), eventOutput.get()) != 0)
            return;
        for (uint32_t i = 0; i < TT_MAX_EVENT_SLOTS; ++i)
            if (eventOutput[i].valid == 1)
                events.append(eventOutput[i]);
    }
    // The cycle's event messages go out first, before the views are
    // refreshed.
    if (!events.isEmpty() && !stopping.loadAcquire())
        emit signalSendEventMessageList(events);
    {
        QMutexLocker guard(trackerLock);
        if (debugging)
            tables = debugging->refreshViews();
        const int trackCount = std::min<int>(trackOutput->track_count, TT_MAX_OUTPUT_OBJECTS);
        tracks.reserve(trackCount);
        for (int i = 0; i < trackCount; ++i)
            tracks.append(trackOutput->tracks[i]);
        // Without a core handle no target list is sent, whereas a cycle with zero targets still
        // sends an empty one.
        if (coreHandle) {
            haveTargets = true;
            const int targetCount = std::min<int>(coreHandle->target_count, TT_MAX_TARGETS);
            targets.reserve(targetCount);
            for (int i = 0; i < targetCount; ++i)
                targets.append(coreHandle->targets[i]);
        }
    }
    if (!stopping.loadAcquire())
        emit signalSendTrackData(tracks);
    if (haveTargets && !stopping.loadAcquire())
        emit signalSendTargetListXy(targets);
    // Only this thread raises the counter, so checking first and raising it afterwards cannot pass
    // two; the GUI thread can merely lower it in between.
    if (tables && !stopping.loadAcquire() && tablesInFlight->loadAcquire() < 2) {
        tablesInFlight->ref();
        emit signalSendTables(std::move(tables));
    }
}

void ktl_execute::generateWorstCase(uint32_it simCount, float32_it cycleTime,
                                    tt_target_list_rv_t *pTargetList, uint16_it *nrOfTargets)
{
    if (!pTargetList || !nrOfTargets)
        return;
    const float t = float(simCount) * cycleTime;
    for (int i = 0; i < int(TT_MAX_TARGETS); ++i) {
        const int row = i / 34;
        const int column = i % 34;
        // With simCount 10 and cycleTime 0.05, t is 0.5 and target 35 falls in row 1, column 1: x
        // = -47, y = 9, range about 47.9, azimuth about 79.2 degrees.
        const float x = -50.0f + 3.0f * float(column);
        const float y = 4.0f + 4.0f * float(row) + 2.0f * t;
        tt_target_list_rv_t &target = pTargetList[i];
        target.range = std::sqrt(x * x + y * y);
        target.radial_velocity = target.range == 0.0f ? -2.0f : -2.0f * y / target.range;
        const float yq = y == 0.0f ? 0.001f : y;
        target.azimuth = -std::atan(x / yq) * 57.29578f;
        target.amplitude = 70.0f;
    }
    *nrOfTargets = TT_MAX_TARGETS;
}
