// The calling contract's lock: a call waits at most 10 s for `apiMutex`, a
// restart that cannot lock its stream removes the connection, a getter's pause
// after a get is taken with the lock released, and the API's messages reach
// the installed log hook outside the lock.
// test-options: SENSOR SLOW TIMEOUT 120 ASAN TSAN
#include "sensorrig.h"

#include "apiimplementation.h"
#include "commandset.h"
#include "apimessages.h"
#include "simfaults.h"

#include <QElapsedTimer>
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
        // it removes the connection. The entry still reports 0.
        QCOMPARE(VMR6400_setTargetListOutput(handle, 0), 0);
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
    QTRY_COMPARE_WITH_TIMEOUT(VMR6400_getObjectList(handle, list.get()), 0, 5000);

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
                                                   && list->header.listState == VMR6400_LIST_NEW), 10000);
    rig.sensor().faults().set(sim::Fault::TargetStreamClose);
    const QString closed = QStringLiteral("%1 Connection closed").arg(int(sensorapi::LogLevel::Info));
    QTRY_VERIFY_WITH_TIMEOUT([&] {
        std::lock_guard<std::mutex> lock(seen->m);
        return seen->messages.contains(closed);
    }(), 10000);
    rig.sensor().faults().set(sim::Fault::TargetStreamClose, false);
    std::lock_guard<std::mutex> lock(seen->m);
    QVERIFY2(!seen->underLock, qPrintable(seen->messages.join(QStringLiteral("; "))));
}

QTEST_GUILESS_MAIN(TestApiLock)
#include "tst_apilock.moc"
