// The command channel against a simulated sensor with its fault switches:
// reply status, stale and broken replies (a stale frame ends no part of the
// wait), a closed command connection and a failed object-list stream with
// the restart that follows.
// test-options: SENSOR TIMEOUT 180 ASAN TSAN
#include "sensorrig.h"

#include "apiimplementation.h"
#include "testdeadline.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QtTest>

Q_DECLARE_METATYPE(sim::Fault)

class TestCommandChannel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void replyFaults_data();
    void replyFaults();
    void commandConnectionClosed_data();
    void commandConnectionClosed();
    void objectStreamClosedRestartsConnection();
    void objectStreamDroppedAgainAfterRestart();
};

void TestCommandChannel::replyFaults_data()
{
    QTest::addColumn<sim::Fault>("fault");
    QTest::addColumn<int>("expected");
    QTest::newRow("unknown command") << sim::Fault::UnknownCommand << int(VMR6400_UNKNOWN_COMMAND);
    QTest::newRow("refused") << sim::Fault::RefuseCommand << int(VMR6400_REFUSED);
    QTest::newRow("wrong count") << sim::Fault::WrongCount << int(VMR6400_VALUE_OUT_OF_SET);
    QTest::newRow("stale frame first") << sim::Fault::StaleFrameFirst << 0;
    // Both frames in one read: the stale one is examined and dropped, the
    // reply behind it is found in the same read.
    QTest::newRow("stale frame in the same write") << sim::Fault::StaleFrameSameWrite << 0;
    // The end of the reply and a whole stale frame arrive in one read: the
    // reply is the first complete frame and must be examined, not dropped.
    QTest::newRow("reply end and stale frame in one read") << sim::Fault::SplitReplyThenStale << 0;
    QTest::newRow("1000 bytes then silence") << sim::Fault::PartialReply << int(VMR6400_TIMEOUT);
    QTest::newRow("partial reply in the last try") << sim::Fault::TrickleReply << int(VMR6400_REPLY_INCOMPLETE);
}

void TestCommandChannel::replyFaults()
{
    QFETCH(sim::Fault, fault);
    QFETCH(int, expected);

    SensorRig rig;
    QString error;
    QVERIFY2(rig.start(&error), qPrintable(error));
    APIHandle_t handle = nullptr;
    QCOMPARE(rig.open(&handle), 0);

    sim::SimulatedSensor &sensor = rig.sensor();
    // The broken reply still trickles in the last of the wait's ten slices
    // (20 pieces 250 ms apart): what came then decides.
    sensor.settings().setWord("trickleGapMs", 250);
    sensor.faults().set(fault, true, 0x1000);
    const int repliesBefore = sensor.repliesSent();
    VMR6400_DeviceInfo_t info;
    std::memset(&info, 0x5A, sizeof info);
    QCOMPARE(VMR6400_getDeviceInfo(handle, &info), expected);
    if (expected == 0) {
        QCOMPARE(info.word[0], 6400u);
    } else {
        // A failed request leaves the record cleared.
        for (uint32_t w : info.word)
            QCOMPARE(w, 0u);
    }
    sensor.faults().clear();
    if (fault == sim::Fault::TrickleReply) // let the rest of the broken reply arrive first
        QTRY_COMPARE_WITH_TIMEOUT(sensor.repliesSent(), repliesBefore + 1, loadScaledMs(3000));

    // The channel is usable again: late bytes are discarded before the next request.
    QCOMPARE(VMR6400_getDeviceInfo(handle, &info), 0);
    QCOMPARE(info.word[0], 6400u);
    QCOMPARE(sensor.commandConnections(), 1); // without a restart
}

void TestCommandChannel::commandConnectionClosed_data()
{
    QTest::addColumn<sim::Fault>("fault");
    QTest::addColumn<int>("expected");
    QTest::newRow("closed") << sim::Fault::CloseOnCommand << int(VMR6400_CLOSED_BY_SENSOR);
    QTest::newRow("reset") << sim::Fault::ResetOnCommand << int(VMR6400_RESET_OR_UNUSABLE);
}

void TestCommandChannel::commandConnectionClosed()
{
    QFETCH(sim::Fault, fault);
    QFETCH(int, expected);

    SensorRig rig;
    QString error;
    QVERIFY2(rig.start(&error), qPrintable(error));
    APIHandle_t handle = nullptr;
    QCOMPARE(rig.open(&handle), 0);
    sim::SimulatedSensor &sensor = rig.sensor();

    sensor.faults().set(fault, true, 0x1000);
    VMR6400_DeviceInfo_t info;
    QCOMPARE(VMR6400_getDeviceInfo(handle, &info), expected);
    sensor.faults().clear();

    // The link is down: the next command restarts the connection first.
    QCOMPARE(VMR6400_getDeviceInfo(handle, &info), 0);
    QCOMPARE(sensor.commandConnections(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(sensor.objectListStream().acceptedCount(), 2, loadScaledMs(10000));
}

void TestCommandChannel::objectStreamClosedRestartsConnection()
{
    SensorRig rig;
    QString error;
    QVERIFY2(rig.start(&error), qPrintable(error));
    APIHandle_t handle = nullptr;
    QCOMPARE(rig.open(&handle), 0);
    sim::SimulatedSensor &sensor = rig.sensor();
    auto &api = sensorapi::ApiImplementation::instance();

    sensor.faults().set(sim::Fault::ObjectStreamClose);
    QTRY_COMPARE_WITH_TIMEOUT(api.objectListStateForTest(handle), int(sensorapi::StreamClosedBySensor), loadScaledMs(5000));
    sensor.faults().clear();

    const int requestsBefore = sensor.requestsReceived();
    VMR6400_DeviceInfo_t info;
    QCOMPARE(VMR6400_getDeviceInfo(handle, &info), int(VMR6400_OBJECTLIST_CLOSED));
    QCOMPARE(sensor.requestsReceived(), requestsBefore); // nothing was sent

    // The next command restarts the connection and then succeeds.
    QCOMPARE(VMR6400_getDeviceInfo(handle, &info), 0);
    QCOMPARE(sensor.commandConnections(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(sensor.objectListStream().acceptedCount(), 2, loadScaledMs(10000));

    auto list = std::make_unique<VMR6400_ObjectList_t>();
    // The restarted stream gives "nothing new" until its first list, then that list.
    // (Polled by hand: a get changes what the next one reports.)
    QElapsedTimer t;
    t.start();
    bool fresh = false;
    while (!fresh && t.elapsed() < 5000) {
        fresh = VMR6400_getObjectList(handle, list.get()) == 0 && list->header.listState == VMR6400_LIST_NEW;
        if (!fresh)
            QTest::qWait(5);
    }
    QVERIFY(fresh);
    QVERIFY(list->header.count > 0);
}

void TestCommandChannel::objectStreamDroppedAgainAfterRestart()
{
    // While the sensor drops every object-list connection, each restart is
    // followed by another failure report; once the stream stays up the
    // connection is whole again.
    SensorRig rig;
    QString error;
    QVERIFY2(rig.start(&error), qPrintable(error));
    APIHandle_t handle = nullptr;
    QCOMPARE(rig.open(&handle), 0);
    sim::SimulatedSensor &sensor = rig.sensor();
    auto &api = sensorapi::ApiImplementation::instance();

    sensor.faults().set(sim::Fault::ObjectStreamClose); // accepted connections are dropped at once
    QTRY_COMPARE_WITH_TIMEOUT(api.objectListStateForTest(handle), int(sensorapi::StreamClosedBySensor), loadScaledMs(5000));
    VMR6400_DeviceInfo_t info;
    QCOMPARE(VMR6400_getDeviceInfo(handle, &info), int(VMR6400_OBJECTLIST_CLOSED));
    // The restart connects (the port accepts) but the stream dies at once, so
    // the link check of a following command reports it again.
    int status = VMR6400_getDeviceInfo(handle, &info);
    QVERIFY2(status == 0 || status == VMR6400_OBJECTLIST_CLOSED || status == VMR6400_RESTART_THREAD_ENDED,
             qPrintable(QString::number(status)));

    sensor.faults().clear();
    // A stream accepted just before the switch went off may still die, so
    // recovery is a fresh list after a command that could restart.
    auto list = std::make_unique<VMR6400_ObjectList_t>();
    QElapsedTimer timer;
    timer.start();
    bool recovered = false;
    while (!recovered && timer.elapsed() < 5000) {
        VMR6400_getDeviceInfo(handle, &info); // restarts when the link is down
        recovered = VMR6400_getObjectList(handle, list.get()) == 0 && list->header.listState == VMR6400_LIST_NEW
                    && list->header.count > 0;
        if (!recovered)
            QTest::qWait(20);
    }
    QVERIFY(recovered);
    QCOMPARE(VMR6400_getDeviceInfo(handle, &info), 0);
}

QTEST_GUILESS_MAIN(TestCommandChannel)
#include "tst_commandchannel.moc"
