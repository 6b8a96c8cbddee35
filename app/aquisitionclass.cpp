#include "aquisitionclass.h"
#include "applog.h"

#include "appmetatypes.h"
#include "recheader.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "qrecorddata.h"

namespace {

bool recorderSaveFrame(qRecordData *recorder, char *data, uint size, qint64 stampMs)
{
    return recorder->saveFrame(data, size, stampMs);
}

qRecordData::Figures recorderFigures(qRecordData *recorder)
{
    return recorder->figures();
}

void recorderLostAfterLast(qRecordData *recorder, uint32_t lists) { recorder->countLostAfterLast(lists); }

qint64 wallClockMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

constexpr int kRecordingPeriodMs = 10;
constexpr int kObjectListEvery = 20; // cycles between object lists while recording
constexpr int kDrainMax = 8;          // further lists a recording cycle takes at most
constexpr int kLinkProbeEvery = 10;   // recording cycles between looks at unread sensors
constexpr int kWriteFailuresToStop = 3;  // failed writes in a row, over at least...
constexpr qint64 kWriteFailingMs = 1000; // ...this long, stop the recording
// Lists a detach takes from the API at most: the kept ones (eight) and those
// that arrive meanwhile.
constexpr int kStopDrainMax = 16;
// A target list's states (byte 8) by name, beside the API's: besides a new
// list (VMR6400_LIST_NEW), state 1 is delivered too, without counting as
// fresh data for the link; any state not named is a broken buffer.
constexpr int32_t kListDeliverable = 1;

// Answers of a list read that mean no data comes from the sensor: its stream
// is silent (1 s without a byte), or the connection is down (the API
// restarts it on a later call).
bool linkDown(int status)
{
    switch (status) {
    case VMR6400_LIST_SILENT:
    case VMR6400_NO_SOCKET:
    case VMR6400_RECEIVER_FAILED:
    case VMR6400_CLOSED_BY_SENSOR:
    case VMR6400_RESET_OR_UNUSABLE:
    case VMR6400_TIMEOUT:
    case VMR6400_SOCKET_ERROR:
    case VMR6400_ABORTED_LOCALLY:
    case VMR6400_CONNECT_TIMEOUT:
    case VMR6400_REPLY_INCOMPLETE:
        return true;
    default:
        return status >= VMR6400_OBJECTLIST_RECEIVE_FAILED && status <= VMR6400_OBJECTLIST_STATE9;
    }
}

// Answers that mean the API has let the connection go for good: the handle
// is not known (closed), or a restart of the link failed so that the
// API removed the connection (28, 29: the next entry answers 1). Nothing on
// this handle will work again; only a new connect brings the sensor back.
bool handleGone(int status)
{
    return status == VMR6400_UNKNOWN_HANDLE || status == VMR6400_RESTART_LOCK_FAILED
           || status == VMR6400_RESTART_THREAD_ENDED;
}

} // namespace

AcquisitionCalls::AcquisitionCalls()
{
    saveFrame = recorderSaveFrame;
    figures = recorderFigures;
    lostAfterLast = recorderLostAfterLast;
    now = wallClockMs;
}

QString aquisitionClass::writeFailureCause(int error)
{
    if (error == ENOSPC)
        return QStringLiteral("disk full");
    if (error == 0)
        return QStringLiteral("write failed");
    return QString::fromLocal8Bit(std::strerror(error));
}

TargetFramePool::TargetFramePool(int initial, int limit_)
    : limit(limit_)
{
    for (int i = 0; i < initial; ++i) {
        frames.push_back(std::make_shared<VMR6400_TargetList_t>());
        mapsReduced.push_back(false);
    }
}

std::shared_ptr<VMR6400_TargetList_t> TargetFramePool::acquire(int *index)
{
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].use_count() == 1) {
            // The receivers' reads of this frame happen before their release.
            std::atomic_thread_fence(std::memory_order_acquire);
            if (index)
                *index = int(i);
            return frames[i];
        }
    }
    if (int(frames.size()) >= limit)
        return nullptr;
    frames.push_back(std::make_shared<VMR6400_TargetList_t>());
    mapsReduced.push_back(false);
    if (index)
        *index = int(frames.size()) - 1;
    return frames.back();
}

aquisitionClass::aquisitionClass(APIHandle_t h1, APIHandle_t h2, const AcquisitionCalls &calls_,
                                 int silenceLimitMs_)
    : timer(new QTimer), handle1(h1), handle2(h2), silenceLimitMs(silenceLimitMs_),
      calls(calls_)
{
    qRegisterMetaType<TargetFrame>("TargetFrame");
    qRegisterMetaType<QList<VMR6400_ObjectList_t>>("QList<VMR6400_ObjectList_t>");
    qRegisterMetaType<APIHandle_t>("APIHandle_t");
    qRegisterMetaType<uint8_it>("uint8_it");
    qRegisterMetaType<uint32_it>("uint32_it");
    qRegisterMetaType<uint32_t>("uint32_t");
    std::memset(&probeList, 0, sizeof probeList);
    auto empty = std::make_shared<VMR6400_TargetList_t>();
    std::memset(empty.get(), 0, sizeof(VMR6400_TargetList_t));
    emptyFrame = empty;

    clock.start();
    cycleTimer = new QTimer(this);
    cycleTimer->setSingleShot(true);
    cycleTimer->setTimerType(Qt::PreciseTimer);
    connect(cycleTimer, &QTimer::timeout, this, &aquisitionClass::slotObjectListTimeOut);
    lifecycle.start(QThread::HighestPriority);
    moveToThread(lifecycle.thread());
    connect(this, &aquisitionClass::signalTimerStop, timer, &QTimer::stop);
    arm(cycleTime);
}

aquisitionClass::~aquisitionClass()
{
    stopThread();
    delete timer;
}

bool aquisitionClass::stopThread()
{
    emit signalTimerStop();
    // The cycle timer belongs to the worker thread: delete it there, after a
    // cycle in progress has finished, so that no further cycle starts.
    return lifecycle.stop([this] {
        delete cycleTimer;
        cycleTimer = nullptr;
    });
}

void aquisitionClass::handOverStop()
{
    emit signalTimerStop();
    // A cycle that ends after this tells nobody: the owner has let go, and
    // a late list would be drawn after the plan was cleared.
    platform::disconnectOwnSignals(this, &staticMetaObject);
    lifecycle.handOverStop([this] {
        delete cycleTimer;
        cycleTimer = nullptr;
    });
}

void aquisitionClass::arm(int delayMs)
{
    if (QThread::currentThread() == thread()) {
        if (cycleTimer)
            cycleTimer->start(delayMs);
        return;
    }
    QMetaObject::invokeMethod(this, [this, delayMs] {
        if (cycleTimer)
            cycleTimer->start(delayMs);
    }, Qt::QueuedConnection);
}

bool aquisitionClass::setRecorder(qRecordData *newRecorder, bool newPlotDisabled, uint8_t sensorIndex,
                                  bool keepOutputMode)
{
    QMutexLocker lock(&mutex);
    if (newRecorder) {
        targetSensor = sensorIndex;
        APIHandle_t handle = sensorIndex == 1 ? handle2 : handle1;
        const int mode = recordFull ? 1 : 2;
        showTargets = true;
        showFullList = recordFull;
        if (!keepOutputMode && calls.setTargetListOutput(handle, mode) != 0) {
            recorder = nullptr;
            return false;
        }
        recordCycleCounter = 0;
        plotDisabled = newPlotDisabled;
        recorder = newRecorder;
        nextRecordStart = clock.elapsed();
        recordStreamLive = true;
        // The recording's lost-frame count starts with its own first frame:
        // the frame seen before the recording says nothing about it.
        counting = recording::LostFrameCount();
        reported = qRecordData::Figures();
        cannotRecordSent = false;
        if (calls.markTargetListStop)
            calls.markTargetListStop(handle, 0); // a mark of an earlier Stop
        return true;
    }
    if (recorder && showTargets) {
        // What reached the system before the Stop (the cycle may be lists
        // behind, and more may wait in the socket) goes into the recording
        // before the output is switched off; what comes after the mark does
        // not.
        APIHandle_t handle = targetSensor == 1 ? handle2 : handle1;
        const bool marked = handle && calls.markTargetListStop && calls.waitTargetListStop
                            && calls.markTargetListStop(handle, 1) == 0;
        QElapsedTimer drain;
        drain.start();
        if (!marked) {
            for (int i = 0; i < kStopDrainMax && deliverTargets(); ++i) {
            }
        } else {
            int idleWaits = 0;
            while (drain.elapsed() < stopDrainMs) {
                bool got = false;
                while (drain.elapsed() < stopDrainMs && deliverTargets())
                    got = true;
                idleWaits = got ? 0 : idleWaits + 1;
                // Two waits in a row that brought nothing: the rest is not
                // coming in time (the next header the last list waits for
                // is the sensor's).
                if (idleWaits >= 2 || calls.waitTargetListStop(handle, stopProofWaitMs) == 0)
                    break;
            }
            while (drain.elapsed() < stopDrainMs && deliverTargets()) {
            }
            // What is still missing is lost: counted after the last record,
            // so that the panel, File Validation and the saved file say so.
            const int missed = calls.waitTargetListStop(handle, 0);
            if (missed > 0) {
                qCWarning(lcAcquisition).noquote()
                    << QStringLiteral("Stop: %1 lists sent before the Stop did not reach the recording in %2 ms; "
                                      "they count as lost")
                           .arg(missed)
                           .arg(drain.elapsed());
                if (calls.lostAfterLast)
                    calls.lostAfterLast(recorder, uint32_t(missed));
            }
        }
        followRecorder();
    }
    if (!keepOutputMode) {
        APIHandle_t handle = targetSensor == 1 ? handle2 : handle1;
        calls.setTargetListOutput(handle, 0);
    }
    recorder = nullptr;
    targetSensor = 0;
    return true;
}

aquisitionClass::OutputSwitch aquisitionClass::recordingOutput(uint8_t sensorIndex, bool full)
{
    QMutexLocker lock(&mutex);
    recordFull = full;
    OutputSwitch out;
    out.call = calls.setTargetListOutput;
    out.handle = sensorIndex == 1 ? handle2 : handle1;
    out.mode = recordFull ? 1 : 2;
    return out;
}

void aquisitionClass::slotShowTargets(bool enable, bool showfull)
{
    // These slots run between cycles; the lock is for setRecorder, which
    // reads and writes the same members from the GUI thread.
    QMutexLocker lock(&mutex);
    showTargets = enable;
    showFullList = showfull;
    emit signalPlotTargetData(emptyFrame);
    emit signalCycleLists(emptyFrame, QList<VMR6400_ObjectList_t>());
}

void aquisitionClass::slotSetLocalTracker(bool enable)
{
    localTracker = enable;
}

void aquisitionClass::slotSetHandle(uint8_it sensorNumber, APIHandle_t handle)
{
    if (sensorNumber > 1)
        return;
    QMutexLocker lock(&mutex);
    (sensorNumber == 0 ? handle1 : handle2) = handle;
    // A new connection starts with a fresh link state.
    lastDataAt[sensorNumber] = clock.elapsed();
    linkState[sensorNumber] = LinkLive;
    listSeen[sensorNumber] = false;
}

void aquisitionClass::slotRecordFull(bool enable)
{
    QMutexLocker lock(&mutex);
    recordFull = enable;
}

void aquisitionClass::slotPeiselerSpeed(double speed)
{
    ++peiselerCount;
    peiselerSpeed = speed;
    qCDebug(lcAcquisition) << "Peiseler Rad Speed: " << speed << " kmh " << " ID: " << peiselerCount;
}

void aquisitionClass::readObjectLists()
{
    // The lists are read straight into the ones sent: those sent last are
    // filled again in place once every receiver has let them go, so that a
    // cycle neither allocates nor copies two 50 KiB records.
    if (objectLists.size() == 2 && objectLists.isDetached()) {
        // The receivers' reads of those lists happen before their release.
        std::atomic_thread_fence(std::memory_order_acquire);
    } else {
        objectLists = QList<VMR6400_ObjectList_t>();
        objectLists.reserve(2);
        objectLists.append(VMR6400_ObjectList_t());
        objectLists.append(VMR6400_ObjectList_t());
    }
    VMR6400_ObjectList_t *lists[2] = {&objectLists[0], &objectLists[1]};
    std::memset(lists[0], 0, sizeof *lists[0]);
    std::memset(lists[1], 0, sizeof *lists[1]);
    bool fresh[2] = {false, false};
    int status[2] = {0, 0};
    bool dropped[2] = {false, false};
    const APIHandle_t handles[2] = {handle1, handle2};
    for (int i = 0; i < 2; ++i) {
        if (!handles[i])
            continue;
        status[i] = calls.getObjectList(handles[i], lists[i]);
        if (dropIfGone(i, status[i])) {
            // Read as a sensor not connected: no objects, nothing to report.
            std::memset(lists[i], 0, sizeof *lists[i]);
            dropped[i] = true;
            continue;
        }
        if (status[i] == VMR6400_WRONG_FORMAT) {
            // The API copied a list it cannot read: its objects would be
            // drawn where the sensor put none. It goes as a list without any.
            std::memset(lists[i], 0, sizeof *lists[i]);
            lists[i]->header.listState = VMR6400_OBJECTLIST_READ_BEFORE;
        }
        fresh[i] = lists[i]->header.listState != VMR6400_OBJECTLIST_READ_BEFORE;
        noteData(i, status[i], status[i] == 0 && fresh[i]);
    }
    for (int i = 0; i < 2; ++i) {
        const int st = status[i];
        if (dropped[i])
            continue;
        if (st == 0) {
            listSeen[i] = true;
            continue;
        }
        // Silence and a lost link are shown by the link state; the "wrong
        // format" answer before a sensor's first list means nothing came yet;
        // a busy API is another thread's long command, not the sensor's.
        if (st == VMR6400_LIST_SILENT || st == VMR6400_API_BUSY || linkDown(st)
            || (st == VMR6400_WRONG_FORMAT && !listSeen[i]))
            continue;
        emit signalWriteStatusbar(i == 0 ? QStringLiteral("Sensor 1: Could not get Objectlist!")
                                         : QStringLiteral("Sensor 2: Could not get Objectlist!"));
    }
    objectListsNew = (handle1 && fresh[0]) || (handle2 && fresh[1]);
}

bool aquisitionClass::dropIfGone(int sensor, int status)
{
    if (!handleGone(status))
        return false;
    APIHandle_t &handle = sensor == 0 ? handle1 : handle2;
    if (!handle)
        return true;
    const APIHandle_t gone = handle;
    // The worker goes on as for a sensor not connected, so that it neither
    // asks the dead handle again nor reports it each cycle; the owner of
    // the connections hears of it once and takes the sensor off.
    handle = nullptr;
    linkState[sensor] = LinkLive;
    listSeen[sensor] = false;
    qCInfo(lcAcquisition).noquote() << QStringLiteral("Sensor %1: the sensor API has dropped the connection (%2)")
                                           .arg(sensor + 1)
                                           .arg(status);
    emit signalConnectionGone(uint8_it(sensor), gone);
    return true;
}

void aquisitionClass::setLinkState(int sensor, LinkState state)
{
    if (linkState[sensor] == state)
        return;
    linkState[sensor] = state;
    emit signalLinkState(uint8_it(sensor), int(state));
}

void aquisitionClass::noteData(int sensor, int status, bool fresh)
{
    if (fresh) {
        lastDataAt[sensor] = clock.elapsed();
        setLinkState(sensor, LinkLive);
    } else if (status == VMR6400_API_BUSY) {
        // Another thread held the API for as long as a get waits: nothing was
        // asked, so that time is no silence of the sensor.
        lastDataAt[sensor] = clock.elapsed();
    } else if (status == VMR6400_LIST_SILENT) {
        // The stream's own receiver saw a second without a byte: the sensor
        // sends nothing, whether or not its connection is being remade.
        setLinkState(sensor, LinkNoData);
    } else if (linkDown(status)) {
        setLinkState(sensor, LinkReconnecting);
    }
}

void aquisitionClass::checkLinks()
{
    const qint64 now = clock.elapsed();
    const APIHandle_t handles[2] = {handle1, handle2};
    for (int i = 0; i < 2; ++i) {
        if (!handles[i] || linkState[i] != LinkLive || now - lastDataAt[i] <= silenceLimitMs)
            continue;
        setLinkState(i, LinkNoData);
    }
}

void aquisitionClass::probeLinks()
{
    // A recording reads only its own sensor's target lists (and object lists
    // every 20th cycle, or never with the plot disabled): the other connected
    // sensors are looked at now and then, only to judge their links.
    if (++linkProbeCounter < kLinkProbeEvery)
        return;
    linkProbeCounter = 0;
    const APIHandle_t handles[2] = {handle1, handle2};
    for (int i = 0; i < 2; ++i) {
        if (!handles[i] || (showTargets && targetSensor == i))
            continue;
        const int status = calls.getObjectList(handles[i], &probeList);
        if (dropIfGone(i, status))
            continue;
        noteData(i, status, status == 0 && probeList.header.listState != VMR6400_OBJECTLIST_READ_BEFORE);
    }
}

void aquisitionClass::followRecorder()
{
    if (!recorder || !calls.figures)
        return;
    const qRecordData::Figures now = calls.figures(recorder);
    // The count may fall back a little (lists dropped before a restart are
    // then counted by its silence): the panel adds only what is new.
    if (now.lost > reported.lost)
        emit signalFramesLost(now.lost - reported.lost);
    for (uint32_t i = reported.restarts; i < now.restarts; ++i)
        emit signalCounterRestart();
    if (now.gaps != reported.gaps || now.longestGapMs != reported.longestGapMs)
        emit signalGaps(now.gaps, now.longestGapMs);
    const QString cause = writeFailureCause(now.writeError);
    if (now.writeError != reported.writeError)
        emit signalWriteFailed(now.writeError ? cause : QString()); // empty: writing works again
    if (!cannotRecordSent && now.failuresInRow >= kWriteFailuresToStop && now.failingForMs >= kWriteFailingMs) {
        cannotRecordSent = true;
        emit signalCannotRecord(cause);
    }
    const uint32_t shownLost = std::max(reported.lost, now.lost);
    reported = now;
    reported.lost = shownLost;
}

bool aquisitionClass::deliverTargets(uint32_t *lostBefore)
{
    // Outside a recording the display follows the first connected sensor, so
    // that Sensor 2 alone still shows its targets.
    APIHandle_t handle = targetSensor == 1 ? handle2 : handle1;
    if (!handle && !recorder)
        handle = targetSensor == 1 ? handle1 : handle2;
    if (!handle)
        return false;
    int slot = -1;
    std::shared_ptr<VMR6400_TargetList_t> frame = pool.acquire(&slot);
    if (!frame)
        return false; // every frame still held by a receiver: take the newest next cycle
    // The views get the newest list; a recording takes every list in turn.
    auto get = recorder ? (showFullList ? calls.getTargetListUnread : calls.getReducedTargetListUnread)
                        : (showFullList ? calls.getTargetList : calls.getReducedTargetList);
    // Every reduced list carries the same two maps (640 KiB): a frame that
    // holds them from an earlier reduced list gets only the rest.
    const bool keepMaps = !recorder && !showFullList && calls.getReducedTargetListKeepMaps
        && pool.reducedMaps(slot);
    if (keepMaps)
        get = calls.getReducedTargetListKeepMaps;
    const int status = get(handle, frame.get());
    if (!keepMaps) {
        // Only a list handed out whole is sure to have brought them.
        pool.setReducedMaps(slot, get == calls.getReducedTargetList && status == 0
                                      && frame->header.listState == VMR6400_LIST_NEW);
    }
    if (dropIfGone(handle == handle2 ? 1 : 0, status))
        return false;
    if (status != 0) {
        // An ended target-list receiver is that stream's own restart (its
        // output may just have been switched off), not the sensor's link.
        if (status != VMR6400_RECEIVER_FAILED)
            noteData(handle == handle2 ? 1 : 0, status, false);
        return false;
    }
    switch (frame->header.listState) {
    case VMR6400_LIST_NEW: noteData(handle == handle2 ? 1 : 0, 0, true); break;
    case kListDeliverable: break;
    case VMR6400_TARGETLIST_READ_BEFORE: return false;
    case VMR6400_TARGETLIST_NONE: qCDebug(lcAcquisition) << "Target list not running;close handle"; return false;
    case VMR6400_TARGETLIST_SILENT: qCDebug(lcAcquisition) << "TargetList corrupted"; return false;
    default: qCDebug(lcAcquisition) << "Unknown commbuffer error"; return false;
    }

    const uint16_t cur = uint16_t(frame->header.frameCounter);
    // A list is stamped with the arrival of its last byte, so that a gap is
    // the sensor's silence, not this cycle's delay.
    const int64_t arrived = calls.listArrival ? calls.listArrival() : 0;
    const qint64 takenAt = arrived > 0 ? qint64(arrived) : calls.now();
    const recording::LostFrameCount::Step step = counting.add(cur, takenAt, frame->header.timeMs);
    if (step.restart)
        qCDebug(lcAcquisition) << "Verdanta Frame counter restarted: " << cur;
    if (step.lost > 0) {
        qCDebug(lcAcquisition) << "Verdanta Frame Lost: " << cur << " " << step.lost;
        if (lostBefore)
            *lostBefore = step.lost;
    }

    if (recorder) {
        // Queued, stamped with its arrival; a full queue drops it
        // and the recorder counts it (reported by followRecorder).
        if (calls.saveFrame)
            calls.saveFrame(recorder, reinterpret_cast<char *>(frame.get()), uint(sizeof(VMR6400_TargetList_t)),
                            takenAt);
        return true;
    }
    const TargetFrame sent = frame;
    frame.reset();
    emit signalPlotTargetData(sent);
    cycleFrame = sent;
    if (localTracker)
        emit signalCallTracker(sent);
    // Only the full list carries the range-Doppler maps; the reduced one
    // brings the library's placeholder, which the view must not show as a
    // map.
    if (showFullList)
        emit signalRDMplot(sent);
    return true;
}

void aquisitionClass::drainWaitingLists()
{
    // The API keeps the lists a late reader has not taken yet (a few); while
    // recording they are all taken in this cycle, so that a cycle held up by
    // the system does not leave the recording behind for good. A get that
    // finds nothing new costs no list copy.
    uint32_t lost = 0;
    for (int i = 0; i < kDrainMax && deliverTargets(&lost); ++i) {
    }
}

void aquisitionClass::slotObjectListTimeOut()
{
    QMutexLocker lock(&mutex);
    if (!pauseSwitched && calls.setListPause) {
        // A pause after each get would cost this thread a sleep and a
        // wake-up per get, twice a cycle; the cycle timer keeps the pace.
        calls.setListPause(0);
        pauseSwitched = true;
    }
    if (secondLook) {
        secondLook = false;
        if (!recorder) {
            arm(1);
            return;
        }
        recordingSecondLook();
        return;
    }
    if (recorder)
        recordingCycle();
    else
        liveCycle();
}

void aquisitionClass::countCycleTime(const QElapsedTimer &elapsed)
{
    ++cycleCount;
    elapsedSum += int(elapsed.elapsed());
    if (cycleCount > 9) {
        cycleCount = 0;
        emit signalWriteElapsedTime(uint32_t(elapsedSum) / 10u);
        elapsedSum = 0;
    }
}

void aquisitionClass::sendCycleLists(bool objectListsSent)
{
    if (cycleFrame || objectListsSent)
        emit signalCycleLists(std::move(cycleFrame), objectListsSent ? objectLists : QList<VMR6400_ObjectList_t>());
    cycleFrame.reset();
}

void aquisitionClass::liveCycle()
{
    QElapsedTimer elapsed;
    elapsed.start();
    readObjectLists();
    if (showTargets)
        deliverTargets();
    followRecorder();
    checkLinks();
    countCycleTime(elapsed);
    if (objectListsNew && !localTracker)
        emit signalObjectList(objectLists);
    sendCycleLists(objectListsNew && !localTracker);
    const qint64 d = elapsed.elapsed();
    arm(d < cycleTime ? int(cycleTime - d) : 1);
}

void aquisitionClass::recordingCycle()
{
    QElapsedTimer elapsed;
    elapsed.start();
    const qint64 lookStart = clock.elapsed();

    // The object lists every kObjectListEvery cycles, none while the plan is
    // off; the links of a cycle without them are probed instead.
    bool objectListsRead = false;
    if (!plotDisabled) {
        ++recordCycleCounter;
        if (recordCycleCounter >= kObjectListEvery) {
            readObjectLists();
            objectListsRead = true;
        }
    }
    if (!objectListsRead)
        probeLinks();

    uint32_t lost = 0;
    const bool newTargetList = showTargets && deliverTargets(&lost);
    if (newTargetList)
        drainWaitingLists();
    followRecorder();
    checkLinks();
    countCycleTime(elapsed);

    if (objectListsRead) {
        // Counted again from here whether or not the read brought a new
        // list, so that the next read comes 20 cycles later.
        recordCycleCounter = 0;
        if (objectListsNew && !localTracker)
            emit signalObjectList(objectLists);
        sendCycleLists(objectListsNew && !localTracker);
    } else {
        sendCycleLists(false);
    }

    if (!newTargetList && showTargets && recordStreamLive) {
        secondLook = true;
        arm(kRecordingPeriodMs / 2);
        return;
    }
    scheduleRecording(lookStart, newTargetList, lost, false);
}

void aquisitionClass::recordingSecondLook()
{
    // The second look of a recording cycle that came just before its list:
    // the same cycle, so neither counted nor paced as one.
    QElapsedTimer elapsed;
    elapsed.start();
    const qint64 lookStart = clock.elapsed();
    uint32_t lost = 0;
    const bool got = showTargets && deliverTargets(&lost);
    if (got)
        drainWaitingLists();
    followRecorder();
    sendCycleLists(false);
    elapsedSum += int(elapsed.elapsed());
    if (!got)
        recordStreamLive = false; // a whole period without a list: no second looks until it sends
    scheduleRecording(lookStart, got, lost, got);
}

void aquisitionClass::scheduleRecording(qint64 lookStart, bool newList, uint32_t lost, bool foundOnSecondLook)
{
    if (newList)
        recordStreamLive = true;
    if (foundOnSecondLook)
        nextRecordStart = lookStart + kRecordingPeriodMs;              // now between the sensor's lists
    else if (newList && lost > 0)
        nextRecordStart = lookStart + kRecordingPeriodMs * 3 / 2;      // came late: half a period later
    else
        nextRecordStart += kRecordingPeriodMs;
    const qint64 now = clock.elapsed();
    if (nextRecordStart <= now)
        nextRecordStart = now + 1; // overrun: go on from here
    arm(int(nextRecordStart - now));
}
