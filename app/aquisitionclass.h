#pragma once
// The acquisition worker: each cycle (50 ms; a fixed 10 ms timeline while
// recording) reads the sensors' object lists and, when asked, one sensor's
// target list, checks its frame counter and hands the data to the recording
// (direct call) or by signals to the site plan, local tracker and range view.
// Thread contract: the worker lives in its own thread (highest priority); the
// cycle and the queued slots run there. `mutex` is held for a whole cycle (no
// sensor wait: list gets answer from the API's buffers), by those slots and by
// setRecorder() (GUI thread). slotSetLocalTracker() (GUI thread, direct) only
// writes an atomic flag. Target lists leave as TargetFrame, object lists by
// value (refilled only once nobody else holds them).

#include "lostframes.h"
#include "qrecorddata.h"
#include "swtypes.h"
#include "vmr6400api.h"
#include "vmr6400types.h"
#include "workerthread.h"

#include <QList>
#include <QMetaType>
#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// One target list as it crosses threads: shared, never changed after sending.
// A receiver may read it while it holds the TargetFrame; it copies what it
// keeps longer, since the pool fills the frame again once nobody holds it.
using TargetFrame = std::shared_ptr<const VMR6400_TargetList_t>;
Q_DECLARE_METATYPE(TargetFrame)

// Frames for the worker to fill. A frame is handed out again only when the
// pool holds the last reference to it. Used by the worker's thread only.
class TargetFramePool
{
public:
    explicit TargetFramePool(int initial = 3, int limit = 16);
    // A frame nobody else holds, or null when `limit` frames are all in use;
    // `index` (when given) names it for reducedMaps().
    std::shared_ptr<VMR6400_TargetList_t> acquire(int *index = nullptr);
    int size() const { return int(frames.size()); }
    // Whether frame `index`'s two map blocks hold the maps every reduced
    // list carries, so that a reduced get need not write them again.
    bool reducedMaps(int index) const { return mapsReduced[std::size_t(index)]; }
    void setReducedMaps(int index, bool held) { mapsReduced[std::size_t(index)] = held; }

private:
    std::vector<std::shared_ptr<VMR6400_TargetList_t>> frames;
    std::vector<bool> mapsReduced;
    int limit;
};

// The sensor API and recorder calls the cycle makes; a worker takes them at
// construction (tests and benchmarks hand in their own).
struct AcquisitionCalls
{
    int (*getObjectList)(APIHandle_t, VMR6400_ObjectList_t *) = VMR6400_getObjectList;
    int (*getTargetList)(APIHandle_t, VMR6400_TargetList_t *) = VMR6400_getTargetList;
    int (*getReducedTargetList)(APIHandle_t, VMR6400_TargetList_t *) = VMR6400_getReducedTargetList;
    // The reduced getter that leaves a frame's maps as they are, used for a
    // frame whose maps an earlier reduced get filled; null: not offered.
    int (*getReducedTargetListKeepMaps)(APIHandle_t, VMR6400_TargetList_t *) = VMR6400_getReducedTargetListKeepMaps;
    // While recording: every list not taken yet, oldest first.
    int (*getTargetListUnread)(APIHandle_t, VMR6400_TargetList_t *) = VMR6400_getTargetListUnread;
    int (*getReducedTargetListUnread)(APIHandle_t, VMR6400_TargetList_t *) = VMR6400_getReducedTargetListUnread;
    // Switches the calling thread's pause after each get (1 on, 0 off); the
    // worker's own timer paces its gets, so it switches them off in its thread.
    int (*setListPause)(int) = VMR6400_setListPause;
    int (*setTargetListOutput)(APIHandle_t, int) = VMR6400_setTargetListOutput;
    // Queues one frame, taken at the given time (ms since the epoch), for
    // the recording; null while no recording code is linked (the frame is
    // then not stored).
    bool (*saveFrame)(qRecordData *, char *, uint, qint64 stampMs);
    // What the recording holds and lacks so far (its writer's count).
    qRecordData::Figures (*figures)(qRecordData *);
    // Counts lists lost after the recording's last record.
    void (*lostAfterLast)(qRecordData *, uint32_t);
    // The time a list is taken, in ms since the epoch (the recording's clock).
    qint64 (*now)();
    // When the last byte of the list the last target-list get handed out
    // arrived (ms since the epoch, the same clock); 0: not known, the list
    // is then stamped with now(). Null: not offered.
    int64_t (*listArrival)() = VMR6400_getListArrival;
    // A recording's Stop: mark what reached the system (1) or clear the mark
    // (0), and wait for the lists before the mark (VMR6400_waitTargetListStop).
    // Null: not offered; the detach then takes what the API keeps.
    int (*markTargetListStop)(APIHandle_t, int) = VMR6400_markTargetListStop;
    int (*waitTargetListStop)(APIHandle_t, int) = VMR6400_waitTargetListStop;
    AcquisitionCalls();
};

class aquisitionClass : public QObject
{
    Q_OBJECT
public:
    // How long a connected sensor may deliver nothing new before its link
    // counts as down (ms).
    static constexpr int defaultSilenceLimitMs = 2000;
    // What signalLinkState reports for a sensor.
    enum LinkState : int { LinkLive = 0, LinkNoData = 1, LinkReconnecting = 2 };
    // The words a write failure is shown with: "disk full" for ENOSPC, else
    // the system's text for the error.
    static QString writeFailureCause(int error);

    aquisitionClass(APIHandle_t handle1, APIHandle_t handle2, const AcquisitionCalls &calls = AcquisitionCalls(),
                    int silenceLimitMs = defaultSilenceLimitMs);
    ~aquisitionClass() override;

    // A cycle makes a few API calls of at most 5000 ms each and may write a
    // recording's frame.
    static constexpr int stopDeadlineMs = 12000;
    static constexpr int stopProofWaitMs = 100;
    static constexpr int stopDrainMs = 1000;
    // GUI thread: stops the cycle behind one under way and waits at most
    // stopDeadlineMs; false when the thread was left to finish. Owners delete
    // the worker with platform::deleteWorker(), which lets a late thread end.
    bool stopThread();
    // The same stop without the wait: a cycle may be caught in a sensor call
    // (behind a command to a sensor that stopped answering) for seconds.
    // Owners let go with platform::releaseWorker(); the recorder must have
    // been detached before (setRecorder).
    void handOverStop();
    platform::WorkerThread &workerThread() { return lifecycle; }

    // Attaches (recorder not null) or detaches the recording; GUI thread. A
    // detach hands the recording every list that reached the system before
    // it (kept by the API or in its socket), waiting at most stopProofWaitMs
    // for the header that shows the last one whole, stopDrainMs in all; the
    // rest count as lost after the recording's last record. Unless
    // keepOutputMode, the attach switches the recorded sensor's target-list
    // output on (recordingOutput) and a detach switches it off: a sensor
    // command in the caller's thread, under the lock. The window keeps the
    // mode both ways and switches through the connection's road, so that
    // neither start nor stop waits on a sensor in the GUI thread.
    bool setRecorder(qRecordData *recorder, bool plotDisabled, uint8_t sensorIndex,
                     bool keepOutputMode);
    // What an attach to sensor `sensorIndex` switches: its handle, the mode
    // of the list recorded (1 full, 2 reduced) and the call that switches
    // it (the worker's own, which tests replace). GUI thread, under the lock.
    // `full` is the window's box as the start reads it, kept as the worker's
    // mode too: the box's queued signal may not have reached the worker yet.
    struct OutputSwitch {
        int (*call)(APIHandle_t, int) = nullptr;
        APIHandle_t handle = nullptr;
        int mode = 0;
        int run() const { return call(handle, mode); }
    };
    OutputSwitch recordingOutput(uint8_t sensorIndex, bool full);


signals:
    void signalObjectList(QList<VMR6400_ObjectList_t> objectList);
    void signalPlotTargetData(TargetFrame targetListAdv);
    // What a cycle sent by the two signals above, sent again in one piece
    // after them (a null frame or an empty list where it sent none; the
    // cleared list of slotShowTargets too): a receiver in another thread
    // takes the cycle's lists in one event, so that the plan composes and
    // repaints once per cycle, not once per list.
    void signalCycleLists(TargetFrame targets, QList<VMR6400_ObjectList_t> objectLists);
    void signalCallTracker(TargetFrame pTargetListAdv);
    // Full lists only (the reduced list carries no maps); not while recording.
    void signalRDMplot(TargetFrame pTargetListAdv);
    void signalFramesLost(uint32_it frames);
    // While recording, from the recorder's own count (signalFramesLost too):
    // the recorded sensor's frame counter went back.
    void signalCounterRestart();
    // While recording: the recording's silences over the gap threshold so
    // far and the longest (ms).
    void signalGaps(uint32_t count, qint64 longestMs);
    // While recording: frames cannot be written, for `cause`; an empty cause
    // after a failure means writing works again.
    void signalWriteFailed(QString cause);
    // Writes have failed for a second: the recording cannot go on. Every list
    // the recorder could not write counts as lost.
    void signalCannotRecord(QString cause);
    void signalWriteStatusbar(QString Status);
    void signalWriteElapsedTime(uint32_t ElapsedTime);
    // A connected sensor's link changed to `state`: LinkNoData after
    // silenceLimitMs without a new list or when reads report the stream
    // silent, LinkReconnecting when they report the link down, LinkLive at the
    // next new list. Time lost waiting for another thread's API lock is not
    // silence; while recording, unread object lists are probed for this.
    void signalLinkState(uint8_it sensorNumber, int state);
    // The sensor API answered a get on sensor n's handle `gone` that it has
    // let the connection go for good (VMR6400_UNKNOWN_HANDLE, or a restart
    // that failed for good, 28 or 29). Sent once per handle: the worker
    // drops the handle at once and reads that sensor no more until a new
    // one comes (slotSetHandle).
    void signalConnectionGone(uint8_it sensorNumber, APIHandle_t gone);
    void signalTimerStop();

public slots:
    // One cycle, on the cycle timer: a recording cycle while a recorder is
    // attached (or the second look of one), else a live cycle.
    void slotObjectListTimeOut();
    void slotShowTargets(bool enable, bool showfull);
    void slotSetLocalTracker(bool enable);
    void slotSetHandle(uint8_it sensorNumber, APIHandle_t handle);
    void slotRecordFull(bool enable);
    void slotPeiselerSpeed(double speed);

private:
    // The views' cycle (every cycleTime ms): both sensors' object lists, the
    // newest target list to the plan, tracker and range view.
    void liveCycle();
    // The recording's cycle (on the kRecordingPeriodMs timeline): every
    // unread target list to the recorder, the object lists every
    // kObjectListEvery cycles (never while the plan is off), the links of
    // the other cycles probed.
    void recordingCycle();
    // A recording cycle that found no new list looks once more half a period
    // later (scheduleRecording).
    void recordingSecondLook();
    // Ends every kind of cycle: signalCycleLists with what it sent (the
    // target list kept in cycleFrame, the object lists when sent).
    void sendCycleLists(bool objectListsSent);
    // Adds a cycle's time; every tenth cycle reports the mean.
    void countCycleTime(const QElapsedTimer &elapsed);
    void readObjectLists();
    // Reads, checks and hands out one target list; true when it was new.
    // `lost` tells how many frames were found lost before it.
    bool deliverTargets(uint32_t *lost = nullptr);
    // Recording: takes the lists that wait in the API after a new one.
    void drainWaitingLists();
    void arm(int delayMs);
    // The recording timeline moves to the middle between the sensor's lists
    // (the API keeps only the newest): a cycle that found nothing new looks
    // again half a period later; one that found a frame lost starts the next
    // cycle half a period early. A second look is not counted as a cycle.
    // Recording takes every unread list, oldest first, until none is left.
    void scheduleRecording(qint64 lookStart, bool newList, uint32_t lost, bool foundOnSecondLook);
    void noteData(int sensor, int status, bool fresh);
    // True when `status` says the API let sensor n's connection go for good:
    // its handle is dropped and signalConnectionGone sent (once).
    bool dropIfGone(int sensor, int status);
    void setLinkState(int sensor, LinkState state);
    void checkLinks();
    void probeLinks();
    // Reports what the recorder's count changed since the last report.
    void followRecorder();

    QTimer *timer;
    platform::WorkerThread lifecycle{QStringLiteral("acquisition"), stopDeadlineMs};
    QMutex mutex;
    APIHandle_t handle1;
    APIHandle_t handle2;
    uint8_t cycleCount = 0;
    int elapsedSum = 0;
    int cycleTime = 50;
    qRecordData *recorder = nullptr;
    recording::LostFrameCount counting; // the debug lines' count, restarted with each recording
    qRecordData::Figures reported;      // the recorder's count as last reported
    bool cannotRecordSent = false;
    uint8_t linkProbeCounter = 0;
    VMR6400_ObjectList_t probeList; // lists read only to judge a link
    uint8_t targetSensor = 0;
    TargetFramePool pool;
    // Both sensors' object lists as read last (zeroed for a sensor not
    // connected), shared with their receivers once sent.
    QList<VMR6400_ObjectList_t> objectLists;
    uint8_t recordCycleCounter = 0;
    QElapsedTimer clock;  // the recording cycle's timeline
    qint64 nextRecordStart = 0;
    bool secondLook = false;      // the next timer event is a cycle's second look
    bool recordStreamLive = true; // the recorded stream sent a list lately
    // Link state per sensor (worker thread only).
    qint64 lastDataAt[2] = {0, 0};
    LinkState linkState[2] = {LinkLive, LinkLive};
    bool listSeen[2] = {false, false}; // a first good object list came
    int silenceLimitMs;
    bool showTargets = false;
    bool showFullList = false;
    bool recordFull = false;
    std::atomic<bool> localTracker{false};
    bool plotDisabled = false;
    bool objectListsNew = false;
    double peiselerSpeed = 0.0;
    unsigned peiselerCount = 0;

    AcquisitionCalls calls;
    TargetFrame emptyFrame; // the cleared list slotShowTargets sends
    TargetFrame cycleFrame; // the target list this cycle sent, until signalCycleLists
    QTimer *cycleTimer = nullptr;
    bool pauseSwitched = false; // the worker thread's getter pause is off
};
