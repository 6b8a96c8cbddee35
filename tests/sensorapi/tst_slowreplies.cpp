// A sensor that answers late on the command channel: a reply the client
// did not wait for (a transfer's request, a command whose wait ran out)
// arrives during the next command's wait. It is never taken for that
// command's answer, and the next command still gets its whole time-out,
// counted from when the sensor could turn to it (it answers one request at a
// time). Each row waits on real time-outs of up to 5 s.
// test-options: SENSOR SLOW TIMEOUT 120
#include "sensorrig.h"

#include "testdeadline.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QtTest>

#include <cstring>

class TestSlowReplies : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void transferRequestAnsweredLate_data();
    void transferRequestAnsweredLate();
    void lateReplyDuringTheNextWait();
};

// 4.5 s, the slowest answer inside the time-out (the composed application's
// send tries 3 s as well).
void TestSlowReplies::transferRequestAnsweredLate_data()
{
    QTest::addColumn<int>("replyDelayMs");
    QTest::newRow("4.5 s") << 4500;
}

// The zone block's request is answered replyDelayMs after it was sent, and
// the sensor reads the next request only then: the command after it is
// answered twice that late after the block, which its own wait must allow.
void TestSlowReplies::transferRequestAnsweredLate()
{
    QFETCH(int, replyDelayMs);
    SensorRig rig({"127.0.0.2"}, 5);
    QString error;
    QVERIFY2(rig.start(&error), qPrintable(error));
    APIHandle_t handle = nullptr;
    QCOMPARE(rig.open(&handle), 0);
    sim::SimulatedSensor &sensor = rig.sensor();

    sensor.settings().setWord("replyDelayMs", uint32_t(replyDelayMs));
    sensor.faults().set(sim::Fault::SlowReplies);
    VMR6400_IgnoreZones_t zones;
    std::memset(&zones, 0, sizeof zones);
    zones.zone[0].enabled = 1;
    QCOMPARE(VMR6400_setIgnoreZones(handle, zones), 0);
    float height = 0.0f;
    QCOMPARE(VMR6400_getInstallationHeight(handle, &height), 0);

    // Each reply went to its own request: the channel is in step.
    sensor.faults().clear();
    VMR6400_DeviceInfo_t info;
    QCOMPARE(VMR6400_getDeviceInfo(handle, &info), 0);
    QCOMPARE(info.word[0], 6400u);
    VMR6400_IgnoreZones_t back;
    QCOMPARE(VMR6400_getIgnoreZones(handle, &back), 0);
    QCOMPARE(int(back.zone[0].enabled), 1);
}

// The device information's reply comes 5.6 s late, 0.6 s into the height's
// wait; the height is answered 4.7 s after its request, inside its 5 s.
void TestSlowReplies::lateReplyDuringTheNextWait()
{
    SensorRig rig({"127.0.0.2"}, 5);
    QString error;
    QVERIFY2(rig.start(&error), qPrintable(error));
    APIHandle_t handle = nullptr;
    QCOMPARE(rig.open(&handle), 0);
    sim::SimulatedSensor &sensor = rig.sensor();
    QCOMPARE(VMR6400_setInstallationHeight(handle, 6.5f), 0);

    sensor.settings().setWord("lateReplyMs", 5600);
    sensor.faults().set(sim::Fault::LateReply, true, 0x1000);
    VMR6400_DeviceInfo_t info;
    QCOMPARE(VMR6400_getDeviceInfo(handle, &info), int(VMR6400_TIMEOUT));

    sensor.settings().setWord("replyDelayMs", 4700);
    sensor.faults().set(sim::Fault::SlowReplies, true, 0x1014);
    QElapsedTimer clock;
    clock.start();
    float height = 0.0f;
    QCOMPARE(VMR6400_getInstallationHeight(handle, &height), 0);
    QCOMPARE(height, 6.5f);
    QVERIFY2(clock.elapsed() >= 4600, qPrintable(QString::number(clock.elapsed())));
    sensor.faults().clear();
    QCOMPARE(VMR6400_getDeviceInfo(handle, &info), 0);
    QCOMPARE(info.word[0], 6400u);
}

QTEST_GUILESS_MAIN(TestSlowReplies)
#include "tst_slowreplies.moc"
