#pragma once
// ktl_execute: runs one local-tracker cycle per target-list frame in a thread
// of its own and hands the cycle's event messages, tracks and x/y targets to
// the application.
//
// Thread contract
// ---------------
// - The object is created, given its core handle and destroyed in the GUI
//   thread; its constructor moves it into `thread`, which runs an event loop
//   and nothing else. Producers queue their frames straight to that thread
//   (slotCallTrackerFrame, slotCallTrackerComplete, or callTracker from a
//   queued functor); cycles run one at a time in the order queued.
// - slotCallTrackerComplete(tt_target_list_advanced_t*) copies the frame
//   first; the producer must keep it unchanged until then.
//   slotCallTrackerFrame(ktl_frame) takes a shared, immutable frame.
//   callTracker(fill) lets `fill` write the cycle's input in place (a
//   conversion from another record type); tracker thread only.
// - A cycle holds the tracker's lock (owned by ktl_interface) twice: for the
//   tracker call and the copying of the event messages, and then for the
//   refresh of the debugging views and the copying of the tracks and
//   targets. Nothing is emitted while the lock is held.
// - Results leave as values (copies made under the lock), meant for queued
//   connections to the GUI thread: the event messages first, then the tracks,
//   the x/y targets, and the debugging tables' snapshot, which goes to the
//   debugging window by a queued connection made here (at most two in
//   flight: a table shows the latest cycle, so a late one may be skipped).
// - stopThread() (GUI thread): no new cycle starts; the thread's event loop
//   is asked to quit, and while the GUI thread waits for it (at most
//   stopDeadlineMs) it serves the blocking calls a running cycle is waiting
//   in, so a cycle ends in time. Owners delete the object with
//   platform::deleteWorker(), which leaves a late thread to finish.

#include <QAtomicInt>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>

#include "ktl_tables.h"
#include "ktl_types.h"
#include "workerthread.h"

class QMutex;
class ktl_debugging;
class tt_tracker;
struct tt_context_t;

class ktl_execute : public QObject
{
    Q_OBJECT
public:
    ktl_execute(tt_tracker *tracker, QMutex *trackerLock, ktl_debugging *debugging);
    ~ktl_execute() override;

    static constexpr int stopDeadlineMs = 5000;
    // Stops the worker thread; false when it was left to finish.
    bool stopThread();

    void fetchCoreHandle();
    // Runs one cycle on the input `fill` writes. Tracker thread only.
    void callTracker(const std::function<void(tt_target_list_advanced_t *input)> &fill);
    void initCoreHandle() { fetchCoreHandle(); }
    platform::WorkerThread &workerThread() { return lifecycle; }

signals:
    void signalSendTrackData(QList<tt_ext_track_list_t>);
    void signalSendTargetListXy(QList<tt_target_list_xy_t>);
    void signalSendEventMessageList(QList<tt_event_message_t>);
    void signalSendTables(ktl_tables);

public slots:
    void slotCallTrackerComplete(tt_target_list_advanced_t *pTargetListAdv);
    void generateWorstCase(uint32_it simCount, float32_it cycleTime, tt_target_list_rv_t *pTargetList,
                           uint16_it *nrOfTargets);
    void slotCallTrackerFrame(ktl_frame frame);

private:
    void runCycle();

    platform::WorkerThread lifecycle{QStringLiteral("local tracker"), stopDeadlineMs,
                                     platform::WorkerThread::ServeQueuedCalls};
    tt_tracker *tracker = nullptr;
    tt_context_t *coreHandle = nullptr;
    ktl_debugging *debugging = nullptr;
    QMutex *trackerLock = nullptr;
    QAtomicInt stopping{0};
    std::shared_ptr<QAtomicInt> tablesInFlight = std::make_shared<QAtomicInt>(0);
    // Work buffers of one cycle (about 745 KB together), on the heap.
    std::unique_ptr<tt_target_list_advanced_t> input;
    std::unique_ptr<tt_track_list_t> trackOutput;
    std::unique_ptr<tt_event_message_t[]> eventOutput;
};
