#pragma once
// ktl_execute: runs one local-tracker cycle per target-list frame in a thread
// of its own and hands the cycle's event messages, tracks and x/y targets on.
// Thread contract: created, given its core handle and destroyed in the GUI
// thread; `thread` runs only an event loop, into which producers queue their
// frames; cycles run one at a time in queued order. A cycle holds the
// tracker's lock (owned by ktl_interface) twice (tracker call; view refresh
// and copies) and emits nothing under it. Results leave as copies, meant for
// queued connections: event messages, tracks, x/y targets, then the tables'
// snapshot (at most two in flight to the debugging window; a late one may be
// skipped, as a table shows only the latest cycle).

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

    // A cycle takes well under its 50 ms period and calls nothing that waits
    // on the GUI thread; frames queued behind it are skipped once stopping.
    static constexpr int stopDeadlineMs = 1000;
    // GUI thread: starts no new cycle and waits at most stopDeadlineMs for
    // the cycle in progress; false when the thread was left to finish (owners
    // use platform::deleteWorker()).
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
    // Copies the frame first; the producer keeps it unchanged until then.
    void slotCallTrackerComplete(tt_target_list_advanced_t *pTargetListAdv);
    void generateWorstCase(uint32_it simCount, float32_it cycleTime, tt_target_list_rv_t *pTargetList,
                           uint16_it *nrOfTargets);
    void slotCallTrackerFrame(ktl_frame frame); // shared, immutable frame

private:
    void runCycle();

    platform::WorkerThread lifecycle{QStringLiteral("local tracker"), stopDeadlineMs};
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
