#pragma once
// The acquisition worker: every cycle (50 ms; while recording a fixed 10 ms
// timeline) it reads the newest object lists of the connected sensors and,
// when the target display or a recording asks for it, the newest target list
// of one sensor; it checks the target list's frame counter for lost frames and
// hands the data out: to the recording by a direct call, otherwise by signals
// to the site plan, the local-tracker path and the range-Doppler view.
//
// Thread contract:
// - The worker lives in its own thread (started at the highest priority);
//   the cycle, slotShowTargets, slotSetHandle and slotRecordFull run there,
//   reached by queued signals, so they never overlap.
// - `mutex` is held for a whole cycle and by setRecorder(), which the GUI
//   thread calls directly (it therefore waits for a running cycle to end).
// - slotSetLocalTracker() is called directly from the GUI thread; it writes
//   one atomic flag that the cycle reads at its next use.
// - Target lists leave as TargetFrame: a reference-counted frame that nobody
//   changes once it has been sent. The worker fills frames from a small pool
//   and takes a frame back only when no receiver holds it any more, so a
//   receiver may read its frame for as long as it keeps the TargetFrame (and
//   must copy what it keeps beyond that). Object lists travel by value.
// - stopThread() (GUI thread) stops the cycle behind one under way and waits
//   at most stopDeadlineMs for the thread. Owners delete the worker with
//   platform::deleteWorker(), which leaves a late thread to finish.
//
// Recording timeline: cycles start 10 ms apart on a fixed timeline. The API
// keeps only the newest list, so the cycles must sit between the sensor's
// lists: a cycle that finds no new list (it came just before the sensor's
// list) takes one more look half a period later, and a cycle that finds a
// frame lost (it came just after two lists) starts the next one half a period
// early; either way the timeline moves to the middle between the sensor's
// lists. The second look is part of its cycle: it does not count as a cycle
// for the object lists (read every 20 cycles) nor for the cycle time shown.
// Outside a recording the cycle takes the newest list (the views show the
// present); while recording it takes the lists it has not taken yet, oldest
// first (the API keeps the last eight), and a cycle that got a new list reads
// on until nothing new is left, so that a cycle held up by the system
// catches up instead of staying behind.
//
// Link state: every connected sensor is judged by its own lists, recording
// or not (while a recording leaves a sensor's object lists unread, they are
// still looked at every few cycles for this). A sensor that delivers no new
// list for 2 s, or whose reads report its stream silent, is reported as
// LinkNoData; one whose reads report the link
// down, so that the API restarts it, as LinkReconnecting; the first new list
// afterwards reports LinkLive. A read that could not ask because another
// thread held the API lock tells nothing about the sensor: that time is not
// counted as silence. Object-list read failures go to the status bar only
// when they are not covered by the link state (no data, link down) and not
// the "nothing yet" answer before a sensor's first list.
//
// Lost lists while recording follow recording::LostFrameCount, fed with every
// list taken and the time it was taken; a list the recorder could not write
// is one more lost list, reported at once with its cause. When writes keep
// failing for a second, signalCannotRecord asks the owner to stop and save.

#include "lostframes.h"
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

class qRecordData;

// One target list as it crosses threads: shared, never changed after sending.
using TargetFrame = std::shared_ptr<const VMR6400_TargetList_t>;
Q_DECLARE_METATYPE(TargetFrame)

// Frames for the worker to fill. A frame is handed out again only when the
// pool holds the last reference to it. Used by the worker's thread only.
class TargetFramePool
{
public:
    explicit TargetFramePool(int initial = 3, int limit = 16);
    // A frame nobody else holds, or null when `limit` frames are all in use.
    std::shared_ptr<VMR6400_TargetList_t> acquire();
    int size() const { return int(frames.size()); }

private:
    std::vector<std::shared_ptr<VMR6400_TargetList_t>> frames;
    int limit;
};

// The sensor API and recorder calls the cycle makes; a worker takes them at
// construction (tests and benchmarks hand in their own).
struct AcquisitionCalls
{
    int (*getObjectList)(APIHandle_t, VMR6400_ObjectList_t *) = VMR6400_getObjectList;
    int (*getTargetList)(APIHandle_t, VMR6400_TargetList_t *) = VMR6400_getTargetList;
    int (*getReducedTargetList)(APIHandle_t, VMR6400_TargetList_t *) = VMR6400_getReducedTargetList;
    // While recording: every list not taken yet, oldest first.
    int (*getTargetListUnread)(APIHandle_t, VMR6400_TargetList_t *) = VMR6400_getTargetListUnread;
    int (*getReducedTargetListUnread)(APIHandle_t, VMR6400_TargetList_t *) = VMR6400_getReducedTargetListUnread;
    int (*setTargetListOutput)(APIHandle_t, int) = VMR6400_setTargetListOutput;
    // Writes one frame into the recording; null while no recording code is
    // linked (the frame is then not stored).
    bool (*saveFrame)(qRecordData *, char *, uint);
    // The errno of the recorder's last failed write (0 when unknown).
    int (*writeError)(qRecordData *);
    // The time a list is taken, in ms since the epoch (the recording's clock).
    qint64 (*now)();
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
    // Stops the worker's thread; false when it was left to finish.
    bool stopThread();
    platform::WorkerThread &workerThread() { return lifecycle; }

    // Attaches (recorder not null) or detaches the recording; GUI thread.
    bool setRecorder(qRecordData *recorder, bool plotDisabled, uint8_t sensorIndex,
                     bool keepOutputMode);
    // Of the frames the last recording lost, those before its first or after
    // its last written record: no gap in the file shows them, so the file's
    // check is told. GUI thread, after the recorder was detached.
    uint32_t framesLostOutsideFile();


signals:
    void signalObjectList(QList<VMR6400_ObjectList_t> objectList);
    void signalPlotTargetData(TargetFrame targetListAdv);
    void signalCallTracker(TargetFrame pTargetListAdv);
    void signalRDMplot(TargetFrame pTargetListAdv);
    void signalFramesLost(uint32_it frames);
    // While recording: the recorded sensor's frame counter started again.
    void signalCounterRestart();
    // While recording: frames cannot be written, for `cause`; an empty cause
    // after a failure means writing works again.
    void signalWriteFailed(QString cause);
    // Writes have failed for a second: the recording cannot go on.
    void signalCannotRecord(QString cause);
    void signalWriteStatusbar(QString Status);
    void signalWriteElapsedTime(uint32_t ElapsedTime);
    // A connected sensor's link changed to `state` (LinkState).
    void signalLinkState(uint8_it sensorNumber, int state);
    void signalTimerStop();

public slots:
    void slotObjectListTimeOut();
    void slotShowTargets(bool enable, bool showfull);
    void slotSetLocalTracker(bool enable);
    void slotSetHandle(uint8_it sensorNumber, APIHandle_t handle);
    void slotRecordFull(bool enable);
    void slotPeiselerSpeed(double speed);

private:
    void readObjectLists();
    // Reads, checks and hands out one target list; true when it was new.
    // `lost` tells how many frames were found lost before it.
    bool deliverTargets(uint32_t *lost = nullptr);
    // Recording: takes the lists that wait in the API after a new one.
    void drainWaitingLists();
    void arm(int delayMs);
    void scheduleRecording(qint64 lookStart, bool newList, uint32_t lost, bool foundOnSecondLook);
    void noteData(int sensor, int status, bool fresh);
    void setLinkState(int sensor, LinkState state);
    void checkLinks();
    void probeLinks();
    void noteWrite(bool ok);

    QTimer *timer;
    platform::WorkerThread lifecycle{QStringLiteral("acquisition"), stopDeadlineMs};
    QMutex mutex;
    APIHandle_t handle1;
    APIHandle_t handle2;
    uint8_t cycleCount = 0;
    int elapsedSum = 0;
    int cycleTime = 50;
    qRecordData *recorder = nullptr;
    recording::LostFrameCount counting; // restarted with each recording
    bool wroteAny = false;           // the recording has written a frame
    uint32_t lostBeforeFirstWrite = 0;
    uint32_t lostAtLastWrite = 0;
    int writeFailuresInRow = 0;
    qint64 firstWriteFailureAt = 0;
    int lastWriteError = 0;
    bool cannotRecordSent = false;
    uint8_t linkProbeCounter = 0;
    VMR6400_ObjectList_t probeList; // lists read only to judge a link
    uint8_t targetSensor = 0;
    TargetFramePool pool;
    VMR6400_ObjectList_t objectList1;
    VMR6400_ObjectList_t objectList2;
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
    QTimer *cycleTimer = nullptr;
};
