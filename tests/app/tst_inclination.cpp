// The inclination monitor: no reading before the polling starts, the first
// pitch raw and then smoothed, the roll unsmoothed, a stop and start within
// one interval keeping a single reading armed, a failing sensor left out,
// and the readings of the simulated sensor on 127.0.0.2. The scripted
// readings answer on real handles (closed connections to that sensor).
// test-options: SENSOR

#include "inclination.h"
#include "scratch.h"
#include "simulatedsensor.h"
#include "vmr6400api.h"
#include "testdeadline.h"

#include <QSignalSpy>
#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <cstring>

namespace {

std::atomic<int> readings{0};
std::atomic<int> nextPitch{10};
// Set once by initTestCase, before any monitor runs.
APIHandle_t answeringHandle = nullptr;
APIHandle_t failingHandle = nullptr;

// A second monitor on this handle is the tests' clock: its readings show
// that intervals have passed, where the monitor under test must stay quiet.
APIHandle_t clockHandle = nullptr;
std::atomic<int> clockReadings{0};

int fakeRead(APIHandle_t h, float *pitch, float *roll)
{
    if (h == failingHandle)
        return 5;
    if (h == clockHandle) {
        ++clockReadings;
        *pitch = 0;
        *roll = 0;
        return 0;
    }
    ++readings;
    *pitch = float(nextPitch.load());
    *roll = 1.5f;
    nextPitch += 10;
    return 0;
}

uint32_t floatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

} // namespace

class tst_inclination : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        qRegisterMetaType<uint8_it>("uint8_it");
        qRegisterMetaType<float32_it>("float32_it");
        const QList<APIHandle_t> handles = apptest::closedSensorHandles(3);
        QCOMPARE(handles.size(), 3);
        answeringHandle = handles[0];
        failingHandle = handles[1];
        clockHandle = handles[2];
    }

    void smoothingAndOneArmedReading()
    {
        readings = 0;
        nextPitch = 10;
        auto *monitor = new inclination(answeringHandle, failingHandle);
        monitor->setReadCall(fakeRead);
        monitor->setInterval(200);
        QSignalSpy spy(monitor, &inclination::signalInclinationSensorToWizard);
        inclination clock(clockHandle, failingHandle);
        clock.setReadCall(fakeRead);
        clock.setInterval(200);
        QMetaObject::invokeMethod(&clock, "slotStartInclinationTimer", Qt::QueuedConnection);
        auto intervalsPass = [](int n) {
            const int from = clockReadings;
            return QTest::qWaitFor([from, n] { return clockReadings - from >= n; }, 10000);
        };
        QVERIFY(intervalsPass(2));
        QCOMPARE(spy.count(), 0); // nothing before the polling is started
        QCOMPARE(readings.load(), 0);

        QMetaObject::invokeMethod(monitor, "slotStartInclinationTimer", Qt::QueuedConnection);
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, loadScaledMs(5000));
        // Only sensor 1 answers: 10 raw, then 10 + (20 - 10) * 0.4 = 14.
        QCOMPARE(spy.at(0).at(0).value<uint8_it>(), uint8_it(0));
        QCOMPARE(spy.at(0).at(1).value<float32_it>(), 10.0f);
        QCOMPARE(spy.at(1).at(1).value<float32_it>(), 14.0f);
        QCOMPARE(spy.at(1).at(2).value<float32_it>(), 1.5f);

        // Stop and start again at once: still one reading per interval.
        QMetaObject::invokeMethod(monitor, "slotStopInclinationTimer", Qt::QueuedConnection);
        QMetaObject::invokeMethod(monitor, "slotStartInclinationTimer", Qt::QueuedConnection);
        // Polling goes on; and never more than one reading per interval since
        // the restart (plus the one that may already be armed), however late
        // a busy machine runs the timers.
        QElapsedTimer since;
        since.start();
        const int before = readings;
        QTRY_VERIFY_WITH_TIMEOUT(readings - before >= 5, loadScaledMs(10000));
        const int taken = readings - before;
        const int allowed = int(since.elapsed() / 200) + 2;
        QVERIFY2(taken <= allowed, qPrintable(QStringLiteral("%1 readings, at most %2").arg(taken).arg(allowed)));

        // Stopped: the armed reading runs once at most, then nothing.
        QMetaObject::invokeMethod(monitor, "slotStopInclinationTimer", Qt::QueuedConnection);
        const int atStop = readings;
        QVERIFY(intervalsPass(5));
        QVERIFY2(readings - atStop <= 2, qPrintable(QString::number(readings - atStop)));
        delete monitor; // stops its thread without a terminate
    }

    void simulatedSensor()
    {
        sim::SensorOptions o;
        o.address = "127.0.0.2";
        o.rate = 5;
        sim::SimulatedSensor sensor(o);
        std::string error;
        QVERIFY2(sensor.start(&error), error.c_str());
        sensor.settings().setWord("pitchBits", floatBits(-3.5f));
        sensor.settings().setWord("rollBits", floatBits(0.25f));
        APIHandle_t handle = nullptr;
        QCOMPARE(VMR6400_openConnection(&handle, 127, 0, 0, 2), 0);
        {
            inclination monitor(nullptr, handle);
            QSignalSpy spy(&monitor, &inclination::signalInclinationSensorToWizard);
            QMetaObject::invokeMethod(&monitor, "slotStartInclinationTimer", Qt::QueuedConnection);
            QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 1, loadScaledMs(5000));
            QCOMPARE(spy.at(0).at(0).value<uint8_it>(), uint8_it(1));
            QCOMPARE(spy.at(0).at(1).value<float32_it>(), -3.5f);
            QCOMPARE(spy.at(0).at(2).value<float32_it>(), 0.25f);
            // The real interval: the second reading 2000 ms later.
            QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 2, loadScaledMs(5000));
        }
        VMR6400_closeConnection(handle);
    }
};

QTEST_MAIN(tst_inclination)
#include "tst_inclination.moc"
