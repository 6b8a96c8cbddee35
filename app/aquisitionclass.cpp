#include "aquisitionclass.h"

#include "appmetatypes.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QMutexLocker>

#include <atomic>
#include <cstring>

#include "qrecorddata.h"

namespace {

bool recorderSaveFrame(qRecordData *recorder, char *data, uint size)
{
    return recorder->saveFrame(data, size);
}

AcquisitionCalls &configuredCalls()
{
    static AcquisitionCalls calls;
    return calls;
}

constexpr int kRecordingPauseMs = 10;
constexpr int kObjectListEvery = 20; // cycles between object lists while recording
constexpr int kRecordingRetries = 8;  // quick looks for a list that is just due

} // namespace

AcquisitionCalls::AcquisitionCalls()
{
    saveFrame = recorderSaveFrame;
}

TargetFramePool::TargetFramePool(int initial, int limit_)
    : limit(limit_)
{
    for (int i = 0; i < initial; ++i)
        frames.push_back(std::make_shared<VMR6400_TargetList_t>());
}

std::shared_ptr<VMR6400_TargetList_t> TargetFramePool::acquire()
{
    for (const auto &f : frames) {
        if (f.use_count() == 1) {
            // The receivers' reads of this frame happen before their release.
            std::atomic_thread_fence(std::memory_order_acquire);
            return f;
        }
    }
    if (int(frames.size()) >= limit)
        return nullptr;
    frames.push_back(std::make_shared<VMR6400_TargetList_t>());
    return frames.back();
}

void aquisitionClass::setCalls(const AcquisitionCalls &c)
{
    configuredCalls() = c;
}

uint32_t aquisitionClass::lostFrames(uint16_t last, uint16_t cur, bool *restart)
{
    const uint16_t step = uint16_t(cur - last);
    if (restart)
        *restart = step >= 0x8000;
    if (step == 0 || step >= 0x8000)
        return 0;
    return uint32_t(step) - 1;
}

aquisitionClass::aquisitionClass(APIHandle_t h1, APIHandle_t h2)
    : timer(new QTimer), thread(new QThread), handle1(h1), handle2(h2), calls(configuredCalls())
{
    qRegisterMetaType<TargetFrame>("TargetFrame");
    qRegisterMetaType<QList<VMR6400_ObjectList_t>>("QList<VMR6400_ObjectList_t>");
    qRegisterMetaType<APIHandle_t>("APIHandle_t");
    qRegisterMetaType<uint8_it>("uint8_it");
    qRegisterMetaType<uint32_it>("uint32_it");
    qRegisterMetaType<uint32_t>("uint32_t");
    std::memset(&objectList1, 0, sizeof objectList1);
    std::memset(&objectList2, 0, sizeof objectList2);
    auto empty = std::make_shared<VMR6400_TargetList_t>();
    std::memset(empty.get(), 0, sizeof(VMR6400_TargetList_t));
    emptyFrame = empty;

    clock.start();
    cycleTimer = new QTimer(this);
    cycleTimer->setSingleShot(true);
    cycleTimer->setTimerType(Qt::PreciseTimer);
    connect(cycleTimer, &QTimer::timeout, this, &aquisitionClass::slotObjectListTimeOut);
    thread->setObjectName(QStringLiteral("acquisition"));
    moveToThread(thread);
    thread->start(QThread::InheritPriority);
    thread->setPriority(QThread::HighestPriority);
    connect(this, &aquisitionClass::signalTimerStop, timer, &QTimer::stop);
    arm(cycleTime);
}

aquisitionClass::~aquisitionClass()
{
    emit signalTimerStop();
    for (int i = 0; i < 600 && timer->isActive(); ++i)
        QThread::msleep(100);
    // The cycle timer belongs to the worker thread: delete it there, after a
    // cycle in progress has finished, so that no further cycle starts.
    QMetaObject::invokeMethod(this, [this] {
        delete cycleTimer;
        cycleTimer = nullptr;
    }, Qt::BlockingQueuedConnection);
    thread->quit();
    if (!thread->wait(60000)) {
        qWarning() << "acquisition thread did not stop; terminating it";
        thread->terminate();
        thread->wait(1000);
    }
    delete timer;
    delete thread;
}

void aquisitionClass::arm(int delayMs)
{
    if (QThread::currentThread() == thread) {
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
        if (calls.setTargetListOutput(handle, mode) != 0) {
            recorder = nullptr;
            return false;
        }
        recordCycleCounter = 0;
        plotDisabled = newPlotDisabled;
        recorder = newRecorder;
        nextRecordStart = clock.elapsed();
        recordMisses = 0;
        recordStreamLive = true;
        return true;
    }
    if (!keepOutputMode) {
        APIHandle_t handle = targetSensor == 1 ? handle2 : handle1;
        calls.setTargetListOutput(handle, 0);
    }
    recorder = nullptr;
    targetSensor = 0;
    return true;
}

void aquisitionClass::slotShowTargets(bool enable, bool showfull)
{
    showTargets = enable;
    showFullList = showfull;
    emit signalPlotTargetData(emptyFrame);
}

void aquisitionClass::slotSetLocalTracker(bool enable)
{
    localTracker = enable;
}

void aquisitionClass::slotSetHandle(uint8_it sensorNumber, APIHandle_t handle)
{
    if (sensorNumber == 0)
        handle1 = handle;
    else if (sensorNumber == 1)
        handle2 = handle;
}

void aquisitionClass::slotRecordFull(bool enable)
{
    recordFull = enable;
}

void aquisitionClass::slotPeiselerSpeed(double speed)
{
    ++peiselerCount;
    peiselerSpeed = speed;
    qDebug() << "Peiseler Rad Speed: " << speed << " kmh " << " ID: " << peiselerCount;
}

void aquisitionClass::readObjectLists()
{
    std::memset(&objectList1, 0, sizeof objectList1);
    std::memset(&objectList2, 0, sizeof objectList2);
    bool new1 = false, new2 = false;
    int status1 = 0, status2 = 0;
    if (handle1) {
        status1 = calls.getObjectList(handle1, &objectList1);
        new1 = objectList1.header.listState != VMR6400_OBJECTLIST_READ_BEFORE;
    }
    if (handle2) {
        status2 = calls.getObjectList(handle2, &objectList2);
        new2 = objectList2.header.listState != VMR6400_OBJECTLIST_READ_BEFORE;
    }
    if (status1 != 0)
        emit signalWriteStatusbar(QStringLiteral("Sensor 1: Could not get Objectlist!"));
    if (status2 != 0)
        emit signalWriteStatusbar(QStringLiteral("Sensor 2: Could not get Objectlist!"));
    objectListsNew = (handle1 && new1) || (handle2 && new2);
}

bool aquisitionClass::deliverTargets()
{
    // Outside a recording the display follows the first connected sensor, so
    // that Sensor 2 alone still shows its targets.
    APIHandle_t handle = targetSensor == 1 ? handle2 : handle1;
    if (!handle && !recorder)
        handle = targetSensor == 1 ? handle1 : handle2;
    if (!handle)
        return false;
    std::shared_ptr<VMR6400_TargetList_t> frame = pool.acquire();
    if (!frame)
        return false; // every frame still held by a receiver: take the newest next cycle
    const int status = showFullList ? calls.getTargetList(handle, frame.get())
                                    : calls.getReducedTargetList(handle, frame.get());
    if (status != 0)
        return false;
    const int32_t state = frame->header.listState;
    if (state == VMR6400_TARGETLIST_READ_BEFORE)
        return false;
    if (state == VMR6400_TARGETLIST_NONE) {
        qDebug() << "Target list not running;close handle";
        return false;
    }
    if (state == VMR6400_TARGETLIST_SILENT) {
        qDebug() << "TargetList corrupted";
        return false;
    }
    if (state > 4 || state < 0) {
        qDebug() << "Unknown commbuffer error";
        return false;
    }

    const uint16_t cur = uint16_t(frame->header.frameCounter);
    if (haveFrameCounter) {
        bool restart = false;
        const uint32_t lost = lostFrames(lastFrameCounter, cur, &restart);
        if (restart) {
            qDebug() << "Verdanta Frame counter restarted: " << cur << " " << lastFrameCounter;
        } else if (lost > 0) {
            qDebug() << "Verdanta Frame Lost: " << cur << " " << lastFrameCounter;
            if (recorder)
                emit signalFramesLost(lost);
        }
    }
    lastFrameCounter = cur;
    haveFrameCounter = true;

    if (recorder) {
        if (calls.saveFrame)
            calls.saveFrame(recorder, reinterpret_cast<char *>(frame.get()),
                            uint(sizeof(VMR6400_TargetList_t)));
        return true;
    }
    const TargetFrame sent = frame;
    frame.reset();
    emit signalPlotTargetData(sent);
    if (localTracker)
        emit signalCallTracker(sent);
    emit signalRDMplot(sent);
    return true;
}

void aquisitionClass::slotObjectListTimeOut()
{
    QMutexLocker lock(&mutex);
    QElapsedTimer elapsed;
    elapsed.start();
    const qint64 cycleStart = clock.elapsed();

    // Object lists, first part
    bool objectListsRead = false;
    if (recorder) {
        if (!plotDisabled) {
            ++recordCycleCounter;
            if (recordCycleCounter >= kObjectListEvery) {
                readObjectLists();
                objectListsRead = true;
            }
        }
    } else {
        readObjectLists();
        objectListsRead = true;
    }

    const bool newTargetList = showTargets && deliverTargets();

    ++cycleCount;
    elapsedSum += int(elapsed.elapsed());
    if (cycleCount > 9) {
        cycleCount = 0;
        emit signalWriteElapsedTime(uint32_t(elapsedSum) / 10u);
        elapsedSum = 0;
    }

    // Object lists, second part
    if (recorder && objectListsRead) {
        // Counted again from here whether or not the read brought a new
        // list, so that the next read comes 20 cycles later.
        recordCycleCounter = 0;
    }
    if (objectListsRead && objectListsNew && !localTracker) {
        QList<VMR6400_ObjectList_t> lists;
        lists.append(objectList1);
        lists.append(objectList2);
        emit signalObjectList(lists);
    }

    if (recorder) {
        // One recording cycle every 10 ms on a fixed timeline, so that the
        // cycles keep pace with a sensor sending 100 lists a second (the API
        // keeps only the newest list). A cycle that came just before its list
        // looks again 1 ms later, within the period, and the timeline then
        // moves to just after the sensor's lists. A stream that brought
        // nothing for a whole period gets no second looks until it sends
        // again, so that it does not keep the API busy.
        const qint64 now = clock.elapsed();
        if (newTargetList)
            recordStreamLive = true;
        if (!newTargetList && showTargets && recordStreamLive && recordMisses < kRecordingRetries) {
            ++recordMisses;
            arm(1);
        } else {
            if (!newTargetList && recordMisses >= kRecordingRetries)
                recordStreamLive = false; // a whole period without a list: stop looking twice
            if (newTargetList && recordMisses > 0)
                nextRecordStart = cycleStart + kRecordingPauseMs;
            else
                nextRecordStart += kRecordingPauseMs;
            recordMisses = 0;
            if (nextRecordStart <= now)
                nextRecordStart = now + 1; // overrun: go on from here
            arm(int(nextRecordStart - now));
        }
    } else {
        const qint64 d = elapsed.elapsed();
        arm(d < cycleTime ? int(cycleTime - d) : 1);
    }
}
