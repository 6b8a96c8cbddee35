// The calling contract's lock: a call waits at most 10 s for `apiMutex`, and
// a restart that cannot lock its stream removes the connection.
// test-options: SENSOR SLOW TIMEOUT 120
#include "sensorrig.h"

#include "apiimplementation.h"
#include "commandset.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QtTest>

#include <future>
#include <thread>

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

QTEST_GUILESS_MAIN(TestApiLock)
#include "tst_apilock.moc"
