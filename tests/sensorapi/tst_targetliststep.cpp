// The list streams through the library, against the simulated sensor's
// faults. A target-list stream whose frame counter jumps, goes back (a
// sensor restart) or stands still hands out every list as it comes, and is
// never taken for out of step. One out of step (blocks 13 bytes short, a
// block cut in the middle) hands out no list made of such bytes (each one
// handed out equals, byte for byte, a list the sensor sent whole), is
// reported out of step, and lists flow again once the sensor sends whole
// blocks. An object list sent 13 bytes short costs the lists it touched,
// never the stream. Two object lists in one write, the first 4 bytes short:
// no list handed out is made of the two (each one equals a list the sensor
// sent whole), though a read ends where the first should have ended.
// test-options: SENSOR ASAN TIMEOUT 180
#include "sensorrig.h"

#include "apiimplementation.h"
#include "objectliststream.h"
#include "simfaults.h"
#include "simtargetlist.h"
#include "testdeadline.h"

#include <QElapsedTimer>
#include <QtTest>

#include <cstddef>
#include <set>

class TestTargetListStep : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { rig_.reset(); }
    void streamFaults_data();
    void streamFaults();
    void shortObjectListCostsOnlyItsLists();
    void shortObjectListInBurstNeverHandedOut();

private:
    // Drains the unread lists; every one handed out as new is checked
    // against what the sensor sent whole. Returns how many were new.
    int drainAndCheck();

    std::unique_ptr<SensorRig> rig_;
    APIHandle_t handle_ = nullptr;
    std::unique_ptr<VMR6400_TargetList_t> list_{new VMR6400_TargetList_t};
    int foreign_ = 0; // lists handed out that the sensor never sent whole
    int twice_ = 0;   // lists handed out as new more than once
    std::set<uint64_t> handedDigests_;
};

void TestTargetListStep::initTestCase()
{
    rig_ = std::make_unique<SensorRig>(std::vector<std::string>{"127.0.0.2"}, 20.0);
    QString error;
    QVERIFY2(rig_->start(&error), qPrintable(error));
    QCOMPARE(rig_->open(&handle_), 0);
    sim::reducedTargetListStream(rig_->sensor())->keepSentDigests(4000);
    QCOMPARE(VMR6400_setTargetListOutput(handle_, 2), 0);
}

int TestTargetListStep::drainAndCheck()
{
    std::vector<std::pair<int16_t, uint64_t>> handedOut;
    for (int i = 0; i < 64; ++i) {
        if (VMR6400_getReducedTargetListUnread(handle_, list_.get()) != 0
            || list_->header.listState != VMR6400_LIST_NEW)
            break;
        // The block as the sensor sent it: header and targets, then the
        // tail (behind the maps here), the list state as the sensor sends it.
        const auto *bytes = reinterpret_cast<const unsigned char *>(list_.get());
        std::vector<unsigned char> block(bytes, bytes + offsetof(VMR6400_TargetList_t, magnitudeMap));
        block.insert(block.end(), bytes + offsetof(VMR6400_TargetList_t, tail), bytes + sizeof *list_);
        std::fill(block.begin() + 8, block.begin() + 12, 0);
        handedOut.emplace_back(list_->header.frameCounter,
                               sim::TargetListStream::digestOf(block.data(), block.size()));
    }
    // What the sensor sent, looked at after the lists came out of the API;
    // by the bytes alone, since a counter may repeat.
    std::set<uint64_t> sent;
    for (const auto &s : sim::reducedTargetListStream(rig_->sensor())->sentDigests())
        sent.insert(s.digest);
    for (const auto &h : handedOut) {
        if (!sent.count(h.second)) {
            ++foreign_;
            qWarning("list %d handed out as new was never sent whole", int(h.first));
        }
        if (!handedDigests_.insert(h.second).second) {
            ++twice_;
            qWarning("list %d handed out as new twice", int(h.first));
        }
    }
    return int(handedOut.size());
}

void TestTargetListStep::streamFaults_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("word"); // a setting of the fault, and its value
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("outOfStep");
    using sim::Fault;
    QTest::newRow("counter +1001") << int(Fault::FrameCounterJump) << "frameCounterJump" << 1000 << false;
    QTest::newRow("counter +40000") << int(Fault::FrameCounterJump) << "frameCounterJump" << 39999 << false;
    QTest::newRow("counter back by 1") << int(Fault::FrameCounterBack) << "frameCounterBack" << 1 << false;
    QTest::newRow("counter back by 100") << int(Fault::FrameCounterBack) << "frameCounterBack" << 100 << false;
    QTest::newRow("counter back by 5000") << int(Fault::FrameCounterBack) << "frameCounterBack" << 5000 << false;
    QTest::newRow("counter constant") << int(Fault::FrameCounterStill) << QString() << 0 << false;
    QTest::newRow("blocks 13 bytes short") << int(Fault::TargetListShortBlocks) << QString() << 0 << true;
    QTest::newRow("one block cut in the middle") << int(Fault::TargetListCutBlock) << QString() << 0 << true;
}

void TestTargetListStep::streamFaults()
{
    QFETCH(int, fault);
    QFETCH(QString, word);
    QFETCH(int, value);
    QFETCH(bool, outOfStep);
    sim::SimulatedSensor &sensor = rig_->sensor();
    sim::TargetListStream *stream = sim::reducedTargetListStream(sensor);
    sensorapi::ApiImplementation &api = sensorapi::ApiImplementation::instance();
    foreign_ = 0;
    twice_ = 0;

    // In step first: lists flow.
    int fresh = 0;
    QTRY_VERIFY_WITH_TIMEOUT((fresh += drainAndCheck()) >= 5, loadScaledMs(10000));
    const uint64_t resyncs = api.targetStreamResyncs(handle_);

    // The fault for ten lists (the one-shot ones switch themselves off).
    if (!word.isEmpty())
        sensor.settings().setWord(word.toStdString(), uint32_t(value));
    const std::size_t before = stream->listsPublished();
    sensor.faults().set(sim::Fault(fault));
    fresh = 0;
    QTRY_VERIFY_WITH_TIMEOUT((fresh += drainAndCheck()) >= 0 && stream->listsPublished() >= before + 10, loadScaledMs(10000));
    sensor.faults().set(sim::Fault(fault), false);
    if (!outOfStep) {
        // Every list came out as it was sent (the last may still be on its way).
        QTRY_VERIFY_WITH_TIMEOUT((fresh += drainAndCheck()) >= 9, loadScaledMs(5000));
        QCOMPARE(api.targetStreamResyncs(handle_), resyncs);
    } else {
        drainAndCheck();
        // Reported, back in step.
        QTRY_VERIFY_WITH_TIMEOUT(api.targetStreamResyncs(handle_) > resyncs, loadScaledMs(10000));
    }
    // Lists flow again.
    fresh = 0;
    QTRY_VERIFY_WITH_TIMEOUT((fresh += drainAndCheck()) >= 5, loadScaledMs(10000));
    QCOMPARE(foreign_, 0);
    QCOMPARE(twice_, 0);
}

void TestTargetListStep::shortObjectListCostsOnlyItsLists()
{
    sim::SimulatedSensor &sensor = rig_->sensor();
    sensorapi::ApiImplementation &api = sensorapi::ApiImplementation::instance();
    std::unique_ptr<VMR6400_ObjectList_t> objects(new VMR6400_ObjectList_t);
    int wrongFormat = 0;
    // New object lists, counted until `enough` have come or the time is up.
    auto newLists = [&](int enough) {
        int n = 0;
        QElapsedTimer t;
        t.start();
        while (n < enough && t.elapsed() < 10000) {
            const int status = VMR6400_getObjectList(handle_, objects.get());
            wrongFormat += status == VMR6400_WRONG_FORMAT;
            if (status == 0 && objects->header.listState == VMR6400_LIST_NEW)
                ++n;
            QTest::qWait(10);
        }
        return n;
    };
    QCOMPARE(newLists(3), 3);
    const uint64_t resyncs = api.objectStreamResyncs(handle_);
    sensor.faults().set(sim::Fault::ObjectListShortBlock);
    QTRY_VERIFY_WITH_TIMEOUT(!sensor.faults().isOn(sim::Fault::ObjectListShortBlock), loadScaledMs(5000));
    // Reported, and the lists after it come as before.
    QTRY_VERIFY_WITH_TIMEOUT(api.objectStreamResyncs(handle_) > resyncs, loadScaledMs(5000));
    QCOMPARE(newLists(5), 5);
    QCOMPARE(wrongFormat, 0);
    QCOMPARE(api.objectStreamResyncs(handle_), resyncs + 1);
}

void TestTargetListStep::shortObjectListInBurstNeverHandedOut()
{
    sim::SimulatedSensor &sensor = rig_->sensor();
    auto *stream = dynamic_cast<sim::ObjectListStream *>(sensor.stream(60610));
    QVERIFY(stream);
    stream->keepSentDigests(4000);
    sensorapi::ApiImplementation &api = sensorapi::ApiImplementation::instance();
    std::unique_ptr<VMR6400_ObjectList_t> objects(new VMR6400_ObjectList_t);
    std::set<uint64_t> sent;
    int handed = 0, foreign = 0;
    // Every new list the getter hands out, against the lists sent whole.
    auto look = [&] {
        if (VMR6400_getObjectList(handle_, objects.get()) != 0 || objects->header.listState != VMR6400_LIST_NEW)
            return;
        ++handed;
        auto *bytes = reinterpret_cast<unsigned char *>(objects.get());
        std::fill(bytes + 8, bytes + 12, 0);
        const uint64_t digest = sim::TargetListStream::digestOf(bytes, sizeof *objects);
        if (!sent.count(digest)) {
            for (uint64_t d : stream->sentDigests())
                sent.insert(d);
            foreign += sent.count(digest) ? 0 : 1;
        }
    };
    const uint64_t resyncs = api.objectStreamResyncs(handle_);
    // 4 bytes short, the block read next starts at the second list's tick
    // word, which no header has there (13 bytes in, the scene's objects
    // can pass for one).
    sensor.settings().setWord("objectListShortBy", 4);
    sensor.faults().set(sim::Fault::ObjectListBurst);
    sensor.faults().set(sim::Fault::ObjectListShortBlock);
    // Polled as a view polls, at a fraction of the sensor's cycle: a list
    // made of the two would be the newest for several cycles.
    QElapsedTimer t;
    t.start();
    while ((sensor.faults().isOn(sim::Fault::ObjectListShortBlock) || api.objectStreamResyncs(handle_) == resyncs
            || handed < 10)
           && t.elapsed() < 20000) {
        look();
        QTest::qWait(5);
    }
    sensor.faults().set(sim::Fault::ObjectListBurst, false);
    sensor.settings().setWord("objectListShortBy", 13);
    QVERIFY(!sensor.faults().isOn(sim::Fault::ObjectListShortBlock));
    QVERIFY(api.objectStreamResyncs(handle_) > resyncs);
    QVERIFY2(handed >= 10, qPrintable(QString::number(handed)));
    QCOMPARE(foreign, 0);
}

QTEST_GUILESS_MAIN(TestTargetListStep)
#include "tst_targetliststep.moc"
