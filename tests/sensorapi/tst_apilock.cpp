// The calling contract's lock: a call waits at most 10 s for `apiMutex`, a
// command waiting for a slow sensor's reply, or a raw-data stream waiting
// for its first bytes, holds no other sensor up, a
// restart that cannot lock its stream removes the connection, a target-list
// switch never waits for a busy channel or a restart, a getter's pause
// after a get is taken with the lock released, and the API's messages reach
// the installed log hook outside the lock.
// test-options: SENSOR SLOW TIMEOUT 120 ASAN TSAN
#include "sensorrig.h"

#include "apiimplementation.h"
#include "commandset.h"
#include "apimessages.h"
#include "simfaults.h"
#include "testdeadline.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>

#include <QFile>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

// True while the thread `tid` of this process sits in a sleep system call.
bool threadSleeping(pid_t tid)
{
    QFile f(QStringLiteral("/proc/self/task/%1/syscall").arg(tid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    bool ok = false;
    const long nr = f.readLine().split(' ').value(0).toLong(&ok);
    if (!ok)
        return false;
#ifdef SYS_nanosleep
    if (nr == SYS_nanosleep)
        return true;
#endif
    return nr == SYS_clock_nanosleep;
}

} // namespace

// Holds a timed mutex in a thread of its own until released (at most 30 s).
class LockHolder
{
public:
    explicit LockHolder(sensorapi::TimedMutex &m)
    {
        std::promise<void> taken;
        auto takenFuture = taken.get_future();
        thread_ = std::thread([&m, &taken, this] {
            std::lock_guard<sensorapi::TimedMutex> guard(m);
            taken.set_value();
            release_.get_future().wait_for(std::chrono::seconds(30));
        });
        takenFuture.wait();
    }
    ~LockHolder() { release(); }
    void release()
    {
        if (thread_.joinable()) {
            release_.set_value();
            thread_.join();
        }
    }

private:
    std::promise<void> release_;
    std::thread thread_;
};

class TestApiLock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void lockHeldPastTenSeconds();
    void restartThatCannotLockRemovesConnection();
    void allocationFailureAnswersNine();
    void pauseAfterGetLeavesTheLockFree();
    void messagesReachTheLogHookOutsideTheLock();
    void slowSensorHoldsNoOther_data();
    void slowSensorHoldsNoOther();
    void targetSwitchNeverWaitsForTheChannel_data();
    void targetSwitchNeverWaitsForTheChannel();
};

void TestApiLock::lockHeldPastTenSeconds()
{
    SensorRig rig;
    QString error;
    QVERIFY2(rig.start(&error), qPrintable(error));
    APIHandle_t handle = nullptr;
    QCOMPARE(rig.open(&handle), 0);
    const int requestsBefore = rig.sensor().requestsReceived();

    LockHolder holder(apiMutex);
    // Argument checks answer at once, without the lock.
    QCOMPARE(VMR6400_getObjectList(handle, nullptr), int(VMR6400_NULL_POINTER));

    VMR6400_DeviceInfo_t info;
    std::memset(&info, 0x77, sizeof info);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(VMR6400_getDeviceInfo(handle, &info), int(VMR6400_API_BUSY));
    QVERIFY(timer.elapsed() >= 9900);
    QCOMPARE(info.word[0], 0x77777777u); // untouched
    QCOMPARE(rig.sensor().requestsReceived(), requestsBefore);
    holder.release();

    QCOMPARE(VMR6400_getDeviceInfo(handle, &info), 0);
}

void TestApiLock::restartThatCannotLockRemovesConnection()
{
    SensorRig rig;
    QString error;
    QVERIFY2(rig.start(&error), qPrintable(error));
    APIHandle_t handle = nullptr;
    QCOMPARE(rig.open(&handle), 0);

    std::shared_ptr<sensorapi::VMR6400_handleObjectList_t> stream;
    {
        std::lock_guard<sensorapi::TimedMutex> guard(apiMutex);
        stream = sensorapi::ApiImplementation::instance().objectListRecord("127.0.0.2");
    }
    QVERIFY(stream);
    {
        LockHolder holder(stream->lock);
        // The restart cannot take the object-list lock to start the stream:
        // it removes the connection.
        std::lock_guard<sensorapi::TimedMutex> guard(apiMutex);
        QCOMPARE(sensorapi::ApiImplementation::instance().restartConnection(handle),
                 int(VMR6400_RESTART_LOCK_FAILED));
    }
    VMR6400_DeviceInfo_t info;
    QCOMPARE(VMR6400_getDeviceInfo(handle, &info), int(VMR6400_UNKNOWN_HANDLE));
    QCOMPARE(VMR6400_closeConnection(handle), int(VMR6400_INCOMPLETE));

    // The address can be opened again.
    APIHandle_t again = nullptr;
    QCOMPARE(rig.open(&again), 0);
    QCOMPARE(VMR6400_getDeviceInfo(again, &info), 0);
}

void TestApiLock::allocationFailureAnswersNine()
{
    // Both ways into the lock (the transfer and list entries, the command
    // entries) answer memory that cannot be had alike, and free the lock.
    QCOMPARE(sensorapi::withApiLock([](sensorapi::ApiImplementation &) -> int { throw std::bad_alloc(); }),
             int(VMR6400_NO_MEMORY));
    QCOMPARE(commandset::underApiLock([]() -> int { throw std::bad_alloc(); }), int(VMR6400_NO_MEMORY));
    QCOMPARE(commandset::underApiLock([]() -> int { throw std::runtime_error("socket"); }),
             int(VMR6400_SOCKET_ERROR));
    QVERIFY(apiMutex.try_lock_for(std::chrono::milliseconds(0)));
    apiMutex.unlock();
}

// A getter pauses after a successful get (5 ms for the object list) so that a
// caller polling in a loop does not spin; the pause is taken after apiMutex is
// released, so the other callers do not queue behind it. A caller is caught in
// its pause (in the sleep system call, seen through /proc) and the lock is
// tried right then.
void TestApiLock::pauseAfterGetLeavesTheLockFree()
{
    SensorRig rig;
    QString error;
    QVERIFY2(rig.start(&error), qPrintable(error));
    APIHandle_t handle = nullptr;
    QCOMPARE(rig.open(&handle), 0);
    auto list = std::make_unique<VMR6400_ObjectList_t>();
    QTRY_COMPARE_WITH_TIMEOUT(VMR6400_getObjectList(handle, list.get()), 0, loadScaledMs(5000));

    int freeSeen = 0, heldSeen = 0;
    for (int attempt = 0; attempt < 500 && freeSeen + heldSeen < 20; ++attempt) {
        std::atomic<pid_t> tid{0};
        std::atomic<int> status{-1};
        std::thread caller([&] {
            tid = pid_t(syscall(SYS_gettid));
            status = VMR6400_getObjectList(handle, list.get());
        });
        while (tid.load() == 0)
            std::this_thread::yield();
        while (status.load() < 0) {
            if (!threadSleeping(tid.load()))
                continue;
            const bool taken = apiMutex.try_lock();
            if (taken)
                apiMutex.unlock();
            if (status.load() < 0)  // still inside the entry: it was pausing
                ++(taken ? freeSeen : heldSeen);
            break;
        }
        caller.join();
        QCOMPARE(status.load(), 0);
    }
    const int seen = freeSeen + heldSeen;
    QVERIFY2(seen >= 5, qPrintable(QStringLiteral("caught pausing only %1 times").arg(seen)));
    QVERIFY2(heldSeen <= seen / 4,
             qPrintable(QStringLiteral("apiMutex held in the pause %1 of %2 times").arg(heldSeen).arg(seen)));
}

// A target-list stream the sensor closes is reported through the hook (as
// information), from the receive thread, with apiMutex free.
void TestApiLock::messagesReachTheLogHookOutsideTheLock()
{
    struct Seen {
        std::mutex m;
        QStringList messages;
        bool underLock = false;
    };
    auto seen = std::make_shared<Seen>();
    sensorapi::setLogHook([seen](sensorapi::LogLevel level, const std::string &message) {
        const bool taken = apiMutex.try_lock();
        if (taken)
            apiMutex.unlock();
        std::lock_guard<std::mutex> lock(seen->m);
        seen->messages << QStringLiteral("%1 %2").arg(int(level)).arg(QString::fromStdString(message));
        seen->underLock = seen->underLock || !taken;
    });
    struct Unhook {
        ~Unhook() { sensorapi::setLogHook(nullptr); }
    } unhook;

    SensorRig rig;
    QString error;
    QVERIFY2(rig.start(&error), qPrintable(error));
    APIHandle_t handle = nullptr;
    QCOMPARE(rig.open(&handle), 0);
    QCOMPARE(VMR6400_setTargetListOutput(handle, 1), 0);
    auto list = std::make_unique<VMR6400_TargetList_t>();
    bool fresh = false;  // a new list is new only once
    QTRY_VERIFY_WITH_TIMEOUT(fresh || (fresh = VMR6400_getTargetList(handle, list.get()) == 0
                                                   && list->header.listState == VMR6400_LIST_NEW), loadScaledMs(10000));
    rig.sensor().faults().set(sim::Fault::TargetStreamClose);
    const QString closed = QStringLiteral("%1 Connection closed").arg(int(sensorapi::LogLevel::Info));
    QTRY_VERIFY_WITH_TIMEOUT([&] {
        std::lock_guard<std::mutex> lock(seen->m);
        return seen->messages.contains(closed);
    }(), loadScaledMs(10000));
    rig.sensor().faults().set(sim::Fault::TargetStreamClose, false);
    std::lock_guard<std::mutex> lock(seen->m);
    QVERIFY2(!seen->underLock, qPrintable(seen->messages.join(QStringLiteral("; "))));
}

void TestApiLock::slowSensorHoldsNoOther_data()
{
    QTest::addColumn<bool>("rawStream");
    QTest::newRow("a command's reply 3 s late") << false;
    // The sensor sends raw data only when asked: the start waits its second
    // for the first bytes.
    QTest::newRow("a raw-data stream opening") << true;
}

void TestApiLock::slowSensorHoldsNoOther()
{
    // Sensor 1 answers its commands 3 s late (a reply queued behind a slow
    // link), or its raw-data stream opens without a byte. Meanwhile sensor
    // 2's commands and list gets, and sensor 1's own list gets, answer
    // round after round: the wait is sensor 1's alone, not on the lock every
    // sensor needs.
    QFETCH(bool, rawStream);
    SensorRig rig({"127.0.0.2", "127.0.0.3"});
    QString error;
    QVERIFY2(rig.start(&error), qPrintable(error));
    APIHandle_t slow = nullptr, fast = nullptr;
    QCOMPARE(rig.open(&slow, 0), 0);
    QCOMPARE(rig.open(&fast, 1), 0);
    auto list = std::make_unique<VMR6400_ObjectList_t>();
    // The longest of a command and a get, on each handle.
    auto round = [&](APIHandle_t h, bool withCommand) {
        QElapsedTimer t;
        qint64 longest = 0;
        int32_t channel = -1;
        if (withCommand) {
            t.start();
            const int s = VMR6400_getFrequencyChannel(h, &channel);
            longest = s == 0 ? t.elapsed() : 100000;
        }
        t.start();
        const int s = VMR6400_getObjectList(h, list.get());
        return std::max(longest, s == 0 || s == VMR6400_WRONG_FORMAT ? t.elapsed() : 100000);
    };
    qint64 idle = 0;
    for (int i = 0; i < 20; ++i)
        idle = std::max({idle, round(fast, true), round(slow, false)});

    if (!rawStream) {
        rig.sensor(0).settings().setWord("lateReplyMs", 3000);
        rig.sensor(0).faults().set(sim::Fault::LateReply);
    }
    std::atomic<int> slowStatus{-1};
    std::atomic<bool> slowDone{false};
    QElapsedTimer slowTook;
    slowTook.start();
    const int requestsBefore = rig.sensor(0).requestsReceived();
    std::thread waiting([&] {
        int32_t channel = -1;
        slowStatus = rawStream ? VMR6400_setRawDataStream(slow, 1) : VMR6400_getFrequencyChannel(slow, &channel);
        slowDone = true;
    });
    // A failing check leaves here: the call ends within its time-out.
    auto joinWaiting = qScopeGuard([&waiting] {
        if (waiting.joinable())
            waiting.join();
    });
    // Sensor 1 has the request: from now on its call waits on the sensor.
    QTRY_VERIFY_WITH_TIMEOUT(slowDone || rig.sensor(0).requestsReceived() > requestsBefore, 30000);
    // Each round that ends while sensor 1's call is still out went past
    // that wait. Were the wait held on a lock every sensor needs, the
    // rounds would queue behind it and at most one could end before it.
    qint64 fastLongest = 0, slowGets = 0;
    int rounds = 0;
    int roundsDuringWait = 0;
    while (!slowDone) {
        fastLongest = std::max(fastLongest, round(fast, true));
        slowGets = std::max(slowGets, round(slow, false));
        ++rounds;
        if (!slowDone)
            ++roundsDuringWait;
        QTest::qWait(20);
    }
    joinWaiting.dismiss();
    waiting.join();
    rig.sensor(0).faults().clear();
    // The times are for the reader; on a loaded machine or under a checker
    // they say little, so the rounds ended during the wait are what counts.
    qInfo("idle %lld ms; while sensor 1 waited %lld ms: sensor 2 up to %lld ms, sensor 1's gets up to %lld ms "
          "(%d rounds, %d of them ended during the wait)",
          idle, slowTook.elapsed(), fastLongest, slowGets, rounds, roundsDuringWait);
    QCOMPARE(slowStatus.load(), 0);
    if (rawStream)
        QCOMPARE(VMR6400_setRawDataStream(slow, 0), 0);
    QVERIFY2(fastLongest < 100000 && slowGets < 100000, "a command or a get failed during the wait");
    QVERIFY2(roundsDuringWait >= 3,
             qPrintable(QStringLiteral("only %1 rounds ended while sensor 1 waited").arg(roundsDuringWait)));
}

void TestApiLock::targetSwitchNeverWaitsForTheChannel_data()
{
    QTest::addColumn<bool>("linkDown");
    QTest::newRow("channel held by another call") << false;
    QTest::newRow("link down") << true;
}

// A target-list switch that finds the connection's channel busy, or its link
// down, answers at once; the connection's mender starts the chosen stream
// (with the link's restart) once it can.
void TestApiLock::targetSwitchNeverWaitsForTheChannel()
{
    QFETCH(bool, linkDown);
    SensorRig rig;
    QString error;
    QVERIFY2(rig.start(&error), qPrintable(error));
    APIHandle_t handle = nullptr;
    QCOMPARE(rig.open(&handle), 0);
    auto &api = sensorapi::ApiImplementation::instance();
    sensorapi::VMR6400_handleIntern_t *connection = nullptr;
    {
        std::lock_guard<sensorapi::TimedMutex> guard(apiMutex);
        connection = api.findConnection(handle);
    }
    QVERIFY(connection);
    auto list = std::make_unique<VMR6400_TargetList_t>();
    {
        std::unique_ptr<LockHolder> holder;
        if (linkDown)
            connection->linkUp = false;
        else
            holder = std::make_unique<LockHolder>(connection->channel);
        QElapsedTimer t;
        t.start();
        QCOMPARE(VMR6400_setTargetListOutput(handle, 2), 0);
        // A channel wait would take 10 s; a restart's connects are the mender's.
        QVERIFY2(t.elapsed() < 5000, qPrintable(QStringLiteral("the switch took %1 ms").arg(t.elapsed())));
        if (holder) {
            // Meanwhile a get has no list and does not wait either.
            t.restart();
            VMR6400_getReducedTargetList(handle, list.get());
            QVERIFY(list->header.listState != VMR6400_LIST_NEW);
            QVERIFY2(t.elapsed() < 5000, qPrintable(QStringLiteral("the get took %1 ms").arg(t.elapsed())));
        }
    }
    // A new list counts once: the macro looks at the expression again.
    bool fresh = false;
    auto newList = [&] {
        fresh = fresh
            || (VMR6400_getReducedTargetList(handle, list.get()) == 0 && list->header.listState == VMR6400_LIST_NEW);
        return fresh;
    };
    QTRY_VERIFY_WITH_TIMEOUT(newList(), 15000);
    if (linkDown)
        QVERIFY(api.linkRestarts(handle) >= 1);
}

QTEST_GUILESS_MAIN(TestApiLock)
#include "tst_apilock.moc"
