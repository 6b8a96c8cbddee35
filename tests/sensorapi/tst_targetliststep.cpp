// A target-list stream out of step: the sensor sends blocks 13 bytes short
// for a while, or cuts one block in the middle. No list made of such bytes is
// handed out as new (each one handed out equals, byte for byte, a list the
// sensor sent whole), the stream is reported out of step, and lists flow
// again once the sensor sends whole blocks.
// test-options: SENSOR TIMEOUT 120
#include "sensorrig.h"

#include "apiimplementation.h"
#include "simfaults.h"
#include "simtargetlist.h"

#include <QElapsedTimer>
#include <QtTest>

#include <cstddef>
#include <map>

class TestTargetListStep : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { rig_.reset(); }
    void outOfStepStreamHandsOutNothingAndComesBack_data();
    void outOfStepStreamHandsOutNothingAndComesBack();

private:
    // Drains the unread lists; every one handed out as new is checked
    // against what the sensor sent whole. Returns how many were new.
    int drainAndCheck();

    std::unique_ptr<SensorRig> rig_;
    APIHandle_t handle_ = nullptr;
    std::unique_ptr<VMR6400_TargetList_t> list_{new VMR6400_TargetList_t};
    int foreign_ = 0; // lists handed out that the sensor never sent whole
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
    // What the sensor sent, looked at after the lists came out of the API.
    std::map<int16_t, uint64_t> sent;
    for (const auto &s : sim::reducedTargetListStream(rig_->sensor())->sentDigests())
        sent[s.frameCounter] = s.digest;
    for (const auto &h : handedOut) {
        const auto it = sent.find(h.first);
        if (it == sent.end() || it->second != h.second) {
            ++foreign_;
            qWarning("list %d handed out as new was never sent whole (%s; %d sent, %d..%d)", int(h.first), it == sent.end() ? "no such counter" : "other bytes", int(sent.size()), sent.empty() ? -1 : int(sent.begin()->first), sent.empty() ? -1 : int(sent.rbegin()->first));
        }
    }
    return int(handedOut.size());
}

void TestTargetListStep::outOfStepStreamHandsOutNothingAndComesBack_data()
{
    QTest::addColumn<int>("fault");
    QTest::newRow("blocks 13 bytes short") << int(sim::Fault::TargetListShortBlocks);
    QTest::newRow("one block cut in the middle") << int(sim::Fault::TargetListCutBlock);
}

void TestTargetListStep::outOfStepStreamHandsOutNothingAndComesBack()
{
    QFETCH(int, fault);
    sim::SimulatedSensor &sensor = rig_->sensor();
    sim::TargetListStream *stream = sim::reducedTargetListStream(sensor);
    sensorapi::ApiImplementation &api = sensorapi::ApiImplementation::instance();
    foreign_ = 0;

    // In step first: lists flow.
    int fresh = 0;
    QTRY_VERIFY_WITH_TIMEOUT((fresh += drainAndCheck()) >= 5, 10000);
    const uint64_t resyncs = api.targetStreamResyncs(handle_);
    qInfo("out of step %llu times before the fault", (unsigned long long)resyncs);

    // Out of step for ten lists (the cut: once).
    const std::size_t before = stream->listsPublished();
    sensor.faults().set(sim::Fault(fault));
    QTRY_VERIFY_WITH_TIMEOUT(stream->listsPublished() >= before + 10, 10000);
    sensor.faults().set(sim::Fault(fault), false);
    drainAndCheck();

    // Reported, back in step, and lists flow again.
    QTRY_VERIFY_WITH_TIMEOUT(api.targetStreamResyncs(handle_) > resyncs, 10000);
    fresh = 0;
    QTRY_VERIFY_WITH_TIMEOUT((fresh += drainAndCheck()) >= 5, 10000);
    QCOMPARE(foreign_, 0);
}

QTEST_GUILESS_MAIN(TestTargetListStep)
#include "tst_targetliststep.moc"
