// The acquisition worker's cycle against scripted sensor API answers: object
// lists every cycle, target lists as shared frames that stay intact while a
// receiver holds them, the lost-frame count, the pacing while recording and
// the local-tracker path. The handles are real (closed connections to the
// simulated sensor) and so is the recorder; what they answer is scripted.
// test-options: SENSOR ASAN

#include "appmetatypes.h"
#include "aquisitionclass.h"
#include "scratch.h"
#include "testdeadline.h"

#include <QMutex>
#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <deque>
#include <memory>

namespace {

// Set once by initTestCase, before any worker runs.
APIHandle_t kSensor1 = nullptr;
APIHandle_t kSensor2 = nullptr;

// What the scripted "sensors" answer; guarded by `lock` (the worker reads it
// from its thread).
struct Script
{
    QMutex lock;
    int objectReads[2] = {0, 0};
    int objectStatus[2] = {0, 0};
    int objectState[2] = {0, 0};        // list state the getter writes
    std::deque<int> counters;           // frame counters of the next target lists
    QList<APIHandle_t> targetHandles;   // whose target lists were read
    int targetReads = 0;
    int outputCalls = 0;
    int savedFrames = 0;
    int pausedGets = 0;                 // gets made while their thread kept the API's pause
    void reset()
    {
        QMutexLocker l(&lock);
        for (int i = 0; i < 2; ++i)
            objectReads[i] = objectStatus[i] = objectState[i] = 0;
        counters.clear();
        targetHandles.clear();
        targetReads = outputCalls = savedFrames = pausedGets = 0;
    }
} script;

int index(APIHandle_t h) { return h == kSensor2 ? 1 : 0; }

// Counts a get made while the calling thread keeps the API's pause after
// each get (the setting is read by setting it and putting it back).
void notePause()
{
    const int was = VMR6400_setListPause(1);
    VMR6400_setListPause(was);
    if (was)
        ++script.pausedGets;
}

int fakeObjectList(APIHandle_t h, VMR6400_ObjectList_t *list)
{
    QMutexLocker l(&script.lock);
    const int i = index(h);
    ++script.objectReads[i];
    notePause();
    list->header.format = 1;
    list->header.listState = script.objectState[i];
    list->header.count = uint16_t(i + 1);
    list->objects[0].id = uint32_t(100 + i);
    return script.objectStatus[i];
}

int fakeTargetList(APIHandle_t h, VMR6400_TargetList_t *list)
{
    QMutexLocker l(&script.lock);
    ++script.targetReads;
    notePause();
    script.targetHandles.append(h);
    if (script.counters.empty()) {
        list->header.listState = VMR6400_TARGETLIST_READ_BEFORE;
        return 0;
    }
    list->header.listState = VMR6400_LIST_NEW;
    list->header.frameCounter = int16_t(uint16_t(script.counters.front()));
    list->header.count = 3;
    list->targets[0].rangeM = float(script.counters.front());
    script.counters.pop_front();
    return 0;
}

// Reduced and full getters that also write the maps, as the API does: a
// reduced list's maps hold 7, a full list's 5. The keep-maps getter leaves
// them alone.
std::atomic<int> reducedWholeReads{0};
std::atomic<int> reducedKeepReads{0};

int reducedWithMaps(APIHandle_t h, VMR6400_TargetList_t *list)
{
    ++reducedWholeReads;
    list->magnitudeMap[0][0] = list->thresholdMap[VMR6400_MAP_ROWS - 1][VMR6400_MAP_COLUMNS - 1] = 7.0f;
    return fakeTargetList(h, list);
}

int reducedKeepingMaps(APIHandle_t h, VMR6400_TargetList_t *list)
{
    ++reducedKeepReads;
    return fakeTargetList(h, list);
}

int fullWithMaps(APIHandle_t h, VMR6400_TargetList_t *list)
{
    list->magnitudeMap[0][0] = list->thresholdMap[VMR6400_MAP_ROWS - 1][VMR6400_MAP_COLUMNS - 1] = 5.0f;
    return fakeTargetList(h, list);
}

int fakeOutput(APIHandle_t, int)
{
    QMutexLocker l(&script.lock);
    ++script.outputCalls;
    return 0;
}

bool fakeSave(qRecordData *, char *data, uint size, qint64)
{
    QMutexLocker l(&script.lock);
    if (size == sizeof(VMR6400_TargetList_t) && data)
        ++script.savedFrames;
    return true;
}

// The lists' arrival as a sensor at 20 lists a second sends them, whatever
// pace the scripted stream is taken at: a counter that runs on must have had
// the time to.
std::atomic<qint64> sensorClock{0};
qint64 fiftyMsOn() { return sensorClock += 50; }

void pushCounters(std::initializer_list<int> values)
{
    QMutexLocker l(&script.lock);
    for (int v : values)
        script.counters.push_back(v);
}

int pending()
{
    QMutexLocker l(&script.lock);
    return int(script.counters.size());
}

int objectReads(int sensor)
{
    QMutexLocker l(&script.lock);
    return script.objectReads[sensor];
}

} // namespace

class tst_acquisition : public QObject
{
    Q_OBJECT

    // The scripted sensor and recorder calls every worker here is made with.
    AcquisitionCalls calls;
    std::unique_ptr<apptest::ScratchRecording> recording;
    qRecordData *kRecorder = nullptr;

    // QSignalSpy connects directly, so it would be filled in the acquisition
    // thread while the test reads or clears it, and could still be written to
    // while it is destroyed at the end of a test. Its records arrive through
    // the test thread's event loop instead, in the order they were sent.
    template <typename Signal>
    static void inTestThread(QSignalSpy &spy, aquisitionClass *worker, Signal signal)
    {
        const QMetaMethod m = QMetaMethod::fromSignal(signal);
        QObject::disconnect(worker, m, &spy, QMetaMethod());
        QMetaObject::connect(worker, m.methodIndex(), &spy, QObject::staticMetaObject.methodCount(),
                             Qt::QueuedConnection);
    }

private slots:
    void initTestCase()
    {
        const QList<APIHandle_t> handles = apptest::closedSensorHandles(2);
        QCOMPARE(handles.size(), 2);
        kSensor1 = handles[0];
        kSensor2 = handles[1];
        recording = std::make_unique<apptest::ScratchRecording>();
        QVERIFY(recording->isArmed());
        kRecorder = recording->recorder();
        calls.getObjectList = fakeObjectList;
        calls.getTargetList = fakeTargetList;
        calls.getReducedTargetList = fakeTargetList;
        calls.getReducedTargetListKeepMaps = fakeTargetList;
        calls.getTargetListUnread = fakeTargetList;
        calls.getReducedTargetListUnread = fakeTargetList;
        calls.setTargetListOutput = fakeOutput;
        calls.saveFrame = fakeSave;
    }
    void cleanupTestCase() { recording.reset(); }
    void init() { script.reset(); }

    void objectListsEveryCycle()
    {
        aquisitionClass worker(kSensor1, nullptr, calls);
        QSignalSpy lists(&worker, &aquisitionClass::signalObjectList);
        inTestThread(lists, &worker, &aquisitionClass::signalObjectList);
        QSignalSpy elapsed(&worker, &aquisitionClass::signalWriteElapsedTime);
        inTestThread(elapsed, &worker, &aquisitionClass::signalWriteElapsedTime);
        QTRY_VERIFY_WITH_TIMEOUT(lists.size() >= 3, loadScaledMs(5000));
        const auto first = lists.first().at(0).value<QList<VMR6400_ObjectList_t>>();
        QCOMPARE(first.size(), 2);
        QCOMPARE(first[0].header.count, uint16_t(1));
        QCOMPARE(first[0].objects[0].id, 100u);
        QCOMPARE(first[1].header.count, uint16_t(0)); // Sensor 2 not connected: zeroed
        QTRY_VERIFY_WITH_TIMEOUT(elapsed.size() >= 1, loadScaledMs(5000)); // every 10 cycles
        QCOMPARE(objectReads(1), 0);

        // Sensor 2 joins; a failed read of it is reported, Sensor 1 goes on
        {
            QMutexLocker l(&script.lock);
            script.objectStatus[1] = VMR6400_LIST_LOCK_FAILED; // a real read failure
        }
        QSignalSpy status(&worker, &aquisitionClass::signalWriteStatusbar);
        inTestThread(status, &worker, &aquisitionClass::signalWriteStatusbar);
        QMetaObject::invokeMethod(&worker, "slotSetHandle", Qt::QueuedConnection,
                                  Q_ARG(uint8_it, 1), Q_ARG(APIHandle_t, kSensor2));
        QVERIFY(status.wait(loadScaledMs(5000)));
        QCOMPARE(status.first().at(0).toString(), QStringLiteral("Sensor 2: Could not get Objectlist!"));

        // no new list from either sensor: nothing is sent
        {
            QMutexLocker l(&script.lock);
            script.objectState[0] = script.objectState[1] = VMR6400_OBJECTLIST_READ_BEFORE;
        }
        const int before = objectReads(0);
        QTRY_VERIFY_WITH_TIMEOUT(objectReads(0) > before + 1, loadScaledMs(5000));
        QCoreApplication::sendPostedEvents(&lists, QEvent::MetaCall); // lists sent before the change
        lists.clear();
        const int now = objectReads(0);
        QTRY_VERIFY_WITH_TIMEOUT(objectReads(0) > now + 2, loadScaledMs(5000));
        QCOMPARE(lists.size(), 0);
    }

    // The cycle's timer keeps the pace: its gets run without the API's
    // pause after each, which stays on in other threads.
    void getsWithoutThePause()
    {
        aquisitionClass worker(kSensor1, nullptr, calls);
        QMetaObject::invokeMethod(&worker, "slotShowTargets", Qt::QueuedConnection, Q_ARG(bool, true),
                                  Q_ARG(bool, false));
        pushCounters({1, 2, 3});
        QTRY_VERIFY_WITH_TIMEOUT(objectReads(0) >= 3 && pending() == 0, loadScaledMs(5000));
        QVERIFY(worker.stopThread());
        QMutexLocker l(&script.lock);
        QCOMPARE(script.pausedGets, 0);
        QVERIFY(script.targetReads >= 3);
        const int here = VMR6400_setListPause(1);
        QCOMPARE(here, 1);
    }

    void targetFramesStayIntact()
    {
        QList<TargetFrame> held;
        QList<float> seen;
        QObject receiver; // goes before the lists, with any delivery still queued
        aquisitionClass worker(kSensor1, kSensor2, calls);
        connect(&worker, &aquisitionClass::signalPlotTargetData, &receiver, [&](TargetFrame f) {
            held.append(f);
            seen.append(f->header.count ? f->targets[0].rangeM : -1.0f);
        });
        QSignalSpy rdm(&worker, &aquisitionClass::signalRDMplot);
        inTestThread(rdm, &worker, &aquisitionClass::signalRDMplot);
        QMetaObject::invokeMethod(&worker, "slotShowTargets", Qt::QueuedConnection,
                                  Q_ARG(bool, true), Q_ARG(bool, true));
        pushCounters({1, 2, 3, 4, 5, 6, 7, 8});
        QTRY_COMPARE_WITH_TIMEOUT(held.size(), 9, loadScaledMs(5000));
        QCOMPARE(held.first()->header.count, uint16_t(0)); // the cleared list comes first
        QTRY_COMPARE_WITH_TIMEOUT(rdm.size(), 8, loadScaledMs(10000));
        // every frame still reads as it did when it arrived
        for (int i = 1; i < held.size(); ++i) {
            QCOMPARE(held[i]->targets[0].rangeM, seen[i]);
            QCOMPARE(int(held[i]->header.frameCounter), i);
        }
        // released frames are filled again, held ones never
        const TargetFrame keep = held[3];
        held.clear();
        rdm.clear();
        pushCounters({9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
        QTRY_COMPARE_WITH_TIMEOUT(pending(), 0, loadScaledMs(5000));
        QCOMPARE(int(keep->header.frameCounter), 3);
        QCOMPARE(keep->targets[0].rangeM, 3.0f);
    }

    void reducedFramesCarryTheMaps()
    {
        // A reduced get that leaves the maps is only used for a frame whose
        // maps a whole reduced get wrote: every delivered reduced frame holds
        // them, also after full lists put other maps in the pool's frames.
        AcquisitionCalls own = calls;
        own.getReducedTargetList = reducedWithMaps;
        own.getReducedTargetListKeepMaps = reducedKeepingMaps;
        own.getTargetList = fullWithMaps;
        reducedWholeReads = reducedKeepReads = 0;
        QList<TargetFrame> held;
        QObject receiver;
        aquisitionClass worker(kSensor1, nullptr, own);
        auto showTargets = [&](bool full) {
            QMetaObject::invokeMethod(&worker, "slotShowTargets", Qt::QueuedConnection, Q_ARG(bool, true),
                                      Q_ARG(bool, full));
        };
        bool full = false;
        connect(&worker, &aquisitionClass::signalPlotTargetData, &receiver, [&](TargetFrame f) {
            if (f->header.count == 0)
                return; // the cleared list of slotShowTargets
            const float expected = full ? 5.0f : 7.0f;
            QCOMPARE(f->magnitudeMap[0][0], expected);
            QCOMPARE(f->thresholdMap[VMR6400_MAP_ROWS - 1][VMR6400_MAP_COLUMNS - 1], expected);
            held.append(f);
            if (held.size() > 2)
                held.removeFirst(); // frames come back to the pool in turn
        });
        showTargets(false);
        pushCounters({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
        QTRY_COMPARE_WITH_TIMEOUT(pending(), 0, loadScaledMs(5000));
        QTRY_COMPARE_WITH_TIMEOUT(int(held.last()->header.frameCounter), 10, loadScaledMs(5000));
        const int whole = reducedWholeReads;
        QVERIFY2(whole <= 4, qPrintable(QString::number(whole))); // once per frame of the pool
        QVERIFY(reducedKeepReads >= 10 - whole);

        // Full lists overwrite the maps of the frames they go through.
        held.clear();
        full = true;
        showTargets(true);
        pushCounters({11, 12, 13, 14, 15, 16});
        QTRY_COMPARE_WITH_TIMEOUT(pending(), 0, loadScaledMs(5000));
        QTRY_COMPARE_WITH_TIMEOUT(int(held.last()->header.frameCounter), 16, loadScaledMs(5000));
        held.clear();
        full = false;
        showTargets(false);
        pushCounters({17, 18, 19, 20, 21, 22, 23, 24});
        QTRY_COMPARE_WITH_TIMEOUT(pending(), 0, loadScaledMs(5000));
        QTRY_COMPARE_WITH_TIMEOUT(int(held.last()->header.frameCounter), 24, loadScaledMs(5000));
    }

    void onlySensor2ShowsItsTargets()
    {
        aquisitionClass worker(nullptr, kSensor2, calls);
        QSignalSpy frames(&worker, &aquisitionClass::signalPlotTargetData);
        inTestThread(frames, &worker, &aquisitionClass::signalPlotTargetData);
        QMetaObject::invokeMethod(&worker, "slotShowTargets", Qt::QueuedConnection,
                                  Q_ARG(bool, true), Q_ARG(bool, false));
        pushCounters({40});
        QTRY_COMPARE_WITH_TIMEOUT(frames.size(), 2, loadScaledMs(5000));
        QMutexLocker l(&script.lock);
        QVERIFY(!script.targetHandles.isEmpty());
        QCOMPARE(script.targetHandles.first(), kSensor2);
    }

    void lostFramesWhileRecording()
    {
        AcquisitionCalls writing = calls;
        writing.saveFrame = AcquisitionCalls().saveFrame; // into the recorder's file
        writing.now = fiftyMsOn;
        aquisitionClass worker(kSensor1, nullptr, writing);
        QSignalSpy lost(&worker, &aquisitionClass::signalFramesLost);
        inTestThread(lost, &worker, &aquisitionClass::signalFramesLost);
        QSignalSpy plotted(&worker, &aquisitionClass::signalPlotTargetData);
        inTestThread(plotted, &worker, &aquisitionClass::signalPlotTargetData);
        // outside a recording a jump only leaves a debug line
        QMetaObject::invokeMethod(&worker, "slotShowTargets", Qt::QueuedConnection,
                                  Q_ARG(bool, true), Q_ARG(bool, true));
        pushCounters({7, 10});
        QTRY_COMPARE_WITH_TIMEOUT(pending(), 0, loadScaledMs(5000));
        // the cleared list, 7 and 10 have reached the plot before recording starts
        QTRY_COMPARE_WITH_TIMEOUT(plotted.size(), 3, loadScaledMs(10000));
        QCOMPARE(lost.size(), 0);

        // The recording counts what its own file holds, from its first
        // frame: 65533 after 10 is not compared with the frame seen before it.
        // The worker reports the recorder's count as its writer goes.
        apptest::ScratchRecording ownFile;
        QVERIFY(worker.setRecorder(ownFile.recorder(), false, 0, false));
        QSignalSpy restarts(&worker, &aquisitionClass::signalCounterRestart);
        inTestThread(restarts, &worker, &aquisitionClass::signalCounterRestart);
        plotted.clear();
        pushCounters({65533, 65534, 2, 3, 10, 4, 5, 6});
        QTRY_COMPARE_WITH_TIMEOUT(pending(), 0, loadScaledMs(5000));
        QTRY_COMPARE_WITH_TIMEOUT(ownFile.recorder()->figures().written, quint64(8), loadScaledMs(5000));
        // 65534 -> 2: 65535, 0 and 1 are missing; 3 -> 10: six; 10 -> 4 is a
        // restart of the stream, not a loss.
        const auto reported = [&lost] {
            uint sum = 0;
            for (const auto &args : lost)
                sum += args.at(0).toUInt();
            return sum;
        };
        QTRY_COMPARE_WITH_TIMEOUT(reported(), 9u, loadScaledMs(5000));
        QTRY_COMPARE_WITH_TIMEOUT(restarts.size(), 1, loadScaledMs(5000));
        QCOMPARE(plotted.size(), 0); // recorded frames go to the file only
        QVERIFY(worker.setRecorder(nullptr, false, 0, false));
    }

    void objectListsWhileRecording()
    {
        aquisitionClass worker(kSensor1, nullptr, calls);
        QSignalSpy lists(&worker, &aquisitionClass::signalObjectList);
        inTestThread(lists, &worker, &aquisitionClass::signalObjectList);
        QVERIFY(worker.setRecorder(kRecorder, false, 0, true));
        {
            QMutexLocker l(&script.lock);
            script.objectReads[0] = 0;
            script.objectState[0] = VMR6400_OBJECTLIST_READ_BEFORE; // nothing new at first
        }
        // every 20th cycle, also after a read that found nothing new
        QTRY_VERIFY_WITH_TIMEOUT(objectReads(0) >= 2, loadScaledMs(5000));
        QCOMPARE(lists.size(), 0);
        {
            QMutexLocker l(&script.lock);
            script.objectState[0] = VMR6400_LIST_NEW;
        }
        QVERIFY(lists.wait(loadScaledMs(5000)));
        // with the plot disabled the recording reads no object list at all
        QVERIFY(worker.setRecorder(kRecorder, true, 0, true));
        const int reads = objectReads(0);
        QSignalSpy elapsed(&worker, &aquisitionClass::signalWriteElapsedTime);
        inTestThread(elapsed, &worker, &aquisitionClass::signalWriteElapsedTime);
        QTRY_VERIFY_WITH_TIMEOUT(elapsed.size() >= 3, loadScaledMs(5000)); // 30 cycles and more
        QVERIFY(objectReads(0) <= reads + 1);
    }

    // A sensor that goes on answering but has nothing new (no error, no
    // "silent") reads "no data" once the worker's own silence limit has
    // passed: only the worker's clock can tell.
    void silenceWithoutAnError()
    {
        aquisitionClass worker(kSensor1, nullptr, calls, 1000);
        QSignalSpy link(&worker, &aquisitionClass::signalLinkState);
        inTestThread(link, &worker, &aquisitionClass::signalLinkState);
        {
            QMutexLocker l(&script.lock);
            script.objectState[0] = VMR6400_LIST_NEW;
        }
        int reads = objectReads(0);
        QTRY_VERIFY_WITH_TIMEOUT(objectReads(0) > reads + 3, loadScaledMs(5000));
        QElapsedTimer quiet;
        {
            QMutexLocker l(&script.lock);
            script.objectState[0] = VMR6400_OBJECTLIST_READ_BEFORE;
        }
        quiet.start();
        QVERIFY(link.wait(loadScaledMs(5000)));
        QCOMPARE(link.last().at(0).value<uint8_it>(), uint8_it(0));
        QCOMPARE(link.last().at(1).toInt(), int(aquisitionClass::LinkNoData));
        QVERIFY(quiet.elapsed() >= 900);
    }

    // While Sensor 1 is recorded with the plot disabled, the worker reads no
    // object list of its own: Sensor 2, not recorded, is judged by its own
    // lists, looked at now and then. Live, it stays live past the silence
    // limit; once its lists stop, it reads "no data".
    void unrecordedSensorJudgedByItsOwnLists()
    {
        aquisitionClass worker(kSensor1, kSensor2, calls, 500);
        QSignalSpy link(&worker, &aquisitionClass::signalLinkState);
        inTestThread(link, &worker, &aquisitionClass::signalLinkState);
        {
            QMutexLocker l(&script.lock);
            script.objectState[0] = script.objectState[1] = VMR6400_LIST_NEW;
        }
        QVERIFY(worker.setRecorder(kRecorder, true, 0, true));
        pushCounters({1, 2, 3});
        const int reads = objectReads(1);
        // Fifteen looks, one every ten cycles: three times the silence limit.
        QTRY_VERIFY_WITH_TIMEOUT(objectReads(1) >= reads + 15, loadScaledMs(10000));
        for (const QList<QVariant> &l : qAsConst(link))
            QVERIFY2(!(l.at(0).value<uint8_it>() == 1 && l.at(1).toInt() == int(aquisitionClass::LinkNoData)),
                     "a live Sensor 2 read no data");
        {
            QMutexLocker l(&script.lock);
            script.objectState[1] = VMR6400_OBJECTLIST_READ_BEFORE;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!link.isEmpty() && link.last().at(0).value<uint8_it>() == 1
                                     && link.last().at(1).toInt() == int(aquisitionClass::LinkNoData),
                                 loadScaledMs(5000));
        worker.setRecorder(nullptr, true, 0, true);
    }

    // A sensor whose lists stop is reported once as down and once back up;
    // a read answer that says "nothing yet" or "silent" is no status-bar
    // failure, a real failure is.
    void linkStateAndReadFailures()
    {
        aquisitionClass worker(kSensor1, nullptr, calls, 1000);
        QSignalSpy link(&worker, &aquisitionClass::signalLinkState);
        inTestThread(link, &worker, &aquisitionClass::signalLinkState);
        QSignalSpy status(&worker, &aquisitionClass::signalWriteStatusbar);
        inTestThread(status, &worker, &aquisitionClass::signalWriteStatusbar);
        auto answer = [](int st, int state) {
            QMutexLocker l(&script.lock);
            script.objectStatus[0] = st;
            script.objectState[0] = state;
        };
        // before the first list: "wrong format" means nothing came yet
        answer(VMR6400_WRONG_FORMAT, VMR6400_OBJECTLIST_READ_BEFORE);
        int reads = objectReads(0);
        QTRY_VERIFY_WITH_TIMEOUT(objectReads(0) > reads + 3, loadScaledMs(5000));
        answer(0, VMR6400_LIST_NEW);
        reads = objectReads(0);
        QTRY_VERIFY_WITH_TIMEOUT(objectReads(0) > reads + 3, loadScaledMs(5000));
        QCOMPARE(link.size(), 0);
        // the sensor falls silent: no data for longer than the limit
        answer(VMR6400_LIST_SILENT, VMR6400_OBJECTLIST_READ_BEFORE);
        QVERIFY(link.wait(loadScaledMs(5000)));
        QCOMPARE(link.last().at(1).toInt(), int(aquisitionClass::LinkNoData));
        answer(0, VMR6400_LIST_NEW);
        QVERIFY(link.wait(loadScaledMs(5000)));
        QCOMPARE(link.last().at(1).toInt(), int(aquisitionClass::LinkLive));
        QCOMPARE(status.size(), 0);
        // another thread holds the API: the gets learn nothing, which is no
        // silence of the sensor and no reconnect
        answer(VMR6400_API_BUSY, VMR6400_OBJECTLIST_READ_BEFORE);
        reads = objectReads(0);
        QTRY_VERIFY_WITH_TIMEOUT(objectReads(0) > reads + 40, loadScaledMs(10000)); // over the 1000 ms limit
        QCOMPARE(link.size(), 2);
        answer(0, VMR6400_LIST_NEW);
        // the API reports the link down: reconnecting, at once
        answer(VMR6400_OBJECTLIST_CLOSED, VMR6400_OBJECTLIST_NONE);
        QVERIFY(link.wait(loadScaledMs(5000)));
        QCOMPARE(link.last().at(1).toInt(), int(aquisitionClass::LinkReconnecting));
        QCOMPARE(status.size(), 0);
        // after a first list, a wrong format is a real failure; the list
        // the API flags goes to no view
        QSignalSpy lists(&worker, &aquisitionClass::signalObjectList);
        inTestThread(lists, &worker, &aquisitionClass::signalObjectList);
        answer(VMR6400_WRONG_FORMAT, VMR6400_LIST_NEW);
        QVERIFY(status.wait(loadScaledMs(5000)));
        QCOMPARE(status.first().at(0).toString(), QStringLiteral("Sensor 1: Could not get Objectlist!"));
        QCoreApplication::sendPostedEvents(&lists, QEvent::MetaCall); // lists sent before the change
        lists.clear();
        reads = objectReads(0);
        QTRY_VERIFY_WITH_TIMEOUT(objectReads(0) > reads + 3, loadScaledMs(5000));
        QCoreApplication::sendPostedEvents(&lists, QEvent::MetaCall);
        QCOMPARE(lists.size(), 0);
    }

    // What a get answers about a sensor's handle: the API let the
    // connection go for good (the handle unknown, or a restart that failed
    // for good and removed it), or the link is down or silent and the API
    // remakes it. Gone: said once, the handle read no more and nothing on
    // the status line each cycle; Sensor 2 goes on. Otherwise the link
    // state tells it and the handle is read on.
    void handleGoneForGood_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("gone");
        QTest::newRow("unknown handle") << int(VMR6400_UNKNOWN_HANDLE) << true;
        QTest::newRow("restart lock failed") << int(VMR6400_RESTART_LOCK_FAILED) << true;
        QTest::newRow("restart thread ended") << int(VMR6400_RESTART_THREAD_ENDED) << true;
        QTest::newRow("link being remade") << int(VMR6400_RESET_OR_UNUSABLE) << false;
        QTest::newRow("object stream closed") << int(VMR6400_OBJECTLIST_CLOSED) << false;
        QTest::newRow("silent") << int(VMR6400_LIST_SILENT) << false;
    }
    void handleGoneForGood()
    {
        QFETCH(int, status);
        QFETCH(bool, gone);
        aquisitionClass worker(kSensor1, kSensor2, calls);
        QSignalSpy lost(&worker, &aquisitionClass::signalConnectionGone);
        inTestThread(lost, &worker, &aquisitionClass::signalConnectionGone);
        QSignalSpy statusLine(&worker, &aquisitionClass::signalWriteStatusbar);
        inTestThread(statusLine, &worker, &aquisitionClass::signalWriteStatusbar);
        QSignalSpy lists(&worker, &aquisitionClass::signalObjectList);
        inTestThread(lists, &worker, &aquisitionClass::signalObjectList);
        QMetaObject::invokeMethod(&worker, "slotShowTargets", Qt::QueuedConnection, Q_ARG(bool, true),
                                  Q_ARG(bool, false));
        QTRY_VERIFY_WITH_TIMEOUT(objectReads(0) >= 2, loadScaledMs(5000));
        {
            QMutexLocker l(&script.lock);
            script.objectStatus[0] = status;
            script.objectState[0] = VMR6400_OBJECTLIST_NONE;
        }
        const int before = objectReads(0);
        const int sensor2 = objectReads(1);
        QTRY_VERIFY_WITH_TIMEOUT(objectReads(1) >= sensor2 + 20, loadScaledMs(10000));
        QCoreApplication::sendPostedEvents(&lost, QEvent::MetaCall);
        QCoreApplication::sendPostedEvents(&statusLine, QEvent::MetaCall);
        QCOMPARE(statusLine.size(), 0);
        if (gone) {
            QCOMPARE(lost.size(), 1);
            QCOMPARE(lost.first().at(0).value<uint8_it>(), uint8_it(0));
            QCOMPARE(*static_cast<const APIHandle_t *>(lost.first().at(1).constData()), kSensor1);
            QCOMPARE(objectReads(0), before + 1);
            // The target list, followed from the first connected sensor,
            // now comes from Sensor 2; its objects still go out.
            QMutexLocker l(&script.lock);
            QVERIFY(!script.targetHandles.isEmpty());
            QCOMPARE(script.targetHandles.last(), kSensor2);
        } else {
            QCOMPARE(lost.size(), 0);
            QVERIFY(objectReads(0) >= before + 20);
        }
        QCoreApplication::sendPostedEvents(&lists, QEvent::MetaCall);
        QVERIFY(!lists.isEmpty());
        const auto last = lists.last().at(0).value<QList<VMR6400_ObjectList_t>>();
        QCOMPARE(last.size(), 2);
        QCOMPARE(last[1].objects[0].id, 101u);
        if (gone)
            QCOMPARE(last[0].header.count, uint16_t(0));

        // A new handle for the sensor is read again.
        if (gone) {
            {
                QMutexLocker l(&script.lock);
                script.objectStatus[0] = 0;
                script.objectState[0] = VMR6400_LIST_NEW;
            }
            QMetaObject::invokeMethod(&worker, "slotSetHandle", Qt::QueuedConnection, Q_ARG(uint8_it, 0),
                                      Q_ARG(APIHandle_t, kSensor1));
            QTRY_VERIFY_WITH_TIMEOUT(objectReads(0) >= before + 3, loadScaledMs(5000));
        }
    }

    void localTrackerPath()
    {
        aquisitionClass worker(kSensor1, nullptr, calls);
        QSignalSpy lists(&worker, &aquisitionClass::signalObjectList);
        inTestThread(lists, &worker, &aquisitionClass::signalObjectList);
        QSignalSpy tracker(&worker, &aquisitionClass::signalCallTracker);
        inTestThread(tracker, &worker, &aquisitionClass::signalCallTracker);
        worker.slotSetLocalTracker(true);
        QMetaObject::invokeMethod(&worker, "slotShowTargets", Qt::QueuedConnection,
                                  Q_ARG(bool, true), Q_ARG(bool, true));
        pushCounters({1, 2, 3});
        QTRY_COMPARE_WITH_TIMEOUT(tracker.size(), 3, loadScaledMs(5000));
        const int reads = objectReads(0);
        QTRY_VERIFY_WITH_TIMEOUT(objectReads(0) > reads + 2, loadScaledMs(5000)); // still read...
        QCOMPARE(lists.size(), 0);                                  // ...but not sent
    }
};

QTEST_GUILESS_MAIN(tst_acquisition)
#include "tst_acquisition.moc"
