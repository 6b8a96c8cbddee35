// A list cut short, a pause, then the next list in two writes with a pause
// between them, on every list stream, against the simulated sensor on an
// empty road (lists without records: 13 bytes into a list, its clock and
// zeros look like a header but for the format word). The newest getters, as
// the views poll them, hand out only lists the sensor sent whole, with no
// error; the Unread getters (the recorder's) hand out every list sent whole.
// test-options: SENSOR ASAN TSAN TIMEOUT 180
#include "sensorrig.h"

#include "apiimplementation.h"
#include "objectliststream.h"
#include "simfaults.h"
#include "simtargetlist.h"

#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace {

enum Stream { Full, Reduced, Objects };

// The block as the sensor sent it, with the list state it sends (0).
std::vector<unsigned char> sentBytesOf(Stream stream, const void *list)
{
    const auto *bytes = static_cast<const unsigned char *>(list);
    std::vector<unsigned char> block;
    if (stream == Objects) {
        block.assign(bytes, bytes + sizeof(VMR6400_ObjectList_t));
    } else if (stream == Full) {
        block.assign(bytes, bytes + sizeof(VMR6400_TargetList_t));
    } else {
        block.assign(bytes, bytes + offsetof(VMR6400_TargetList_t, magnitudeMap));
        block.insert(block.end(), bytes + offsetof(VMR6400_TargetList_t, tail), bytes + sizeof(VMR6400_TargetList_t));
    }
    std::fill(block.begin() + 8, block.begin() + 12, 0);
    return block;
}

} // namespace

Q_DECLARE_METATYPE(Stream)

class TestSplitLists : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { rig_.reset(); }
    void cleanup();
    void newestHandsOutNothingForeign_data();
    void newestHandsOutNothingForeign();
    void unreadGetsEveryWholeList_data();
    void unreadGetsEveryWholeList();

private:
    sim::StreamServer *server(Stream stream) const;
    // Sent whole so far, oldest first (only lists sent whole are kept).
    std::vector<uint64_t> sent(Stream stream) const;
    // Switches the stream on and waits for its lists.
    bool streaming(Stream stream);
    // One get: its status, and the list's digest when it was new (else 0).
    int get(Stream stream, bool unread, uint64_t *digest);

    std::unique_ptr<SensorRig> rig_;
    APIHandle_t handle_ = nullptr;
    std::unique_ptr<VMR6400_TargetList_t> targets_{new VMR6400_TargetList_t};
    std::unique_ptr<VMR6400_ObjectList_t> objects_{new VMR6400_ObjectList_t};
};

void TestSplitLists::initTestCase()
{
    rig_ = std::make_unique<SensorRig>(std::vector<std::string>{"127.0.0.2"}, 10.0, "empty");
    // A deep send buffer: a reader slowed down (a checker) is sent every
    // list it was published, late, instead of losing some to the sensor.
    rig_->sensor().settings().setWord("streamQueueLists", 2000);
    QString error;
    QVERIFY2(rig_->start(&error), qPrintable(error));
    QCOMPARE(rig_->open(&handle_), 0);
    sim::fullTargetListStream(rig_->sensor())->keepSentDigests(4000);
    sim::reducedTargetListStream(rig_->sensor())->keepSentDigests(4000);
    dynamic_cast<sim::ObjectListStream *>(rig_->sensor().stream(60610))->keepSentDigests(4000);
}

void TestSplitLists::cleanup() { rig_->sensor().faults().clear(); }

sim::StreamServer *TestSplitLists::server(Stream stream) const
{
    if (stream == Full)
        return sim::fullTargetListStream(rig_->sensor());
    if (stream == Reduced)
        return sim::reducedTargetListStream(rig_->sensor());
    return rig_->sensor().stream(60610);
}

std::vector<uint64_t> TestSplitLists::sent(Stream stream) const
{
    if (stream == Objects)
        return dynamic_cast<sim::ObjectListStream *>(server(stream))->sentDigests();
    std::vector<uint64_t> out;
    for (const auto &s : dynamic_cast<sim::TargetListStream *>(server(stream))->sentDigests())
        out.push_back(s.digest);
    return out;
}

int TestSplitLists::get(Stream stream, bool unread, uint64_t *digest)
{
    *digest = 0;
    int status = 0;
    const void *list = targets_.get();
    int32_t state = 0;
    if (stream == Objects) {
        status = VMR6400_getObjectList(handle_, objects_.get());
        list = objects_.get();
        state = objects_->header.listState;
    } else {
        auto getter = stream == Full ? (unread ? VMR6400_getTargetListUnread : VMR6400_getTargetList)
                                     : (unread ? VMR6400_getReducedTargetListUnread : VMR6400_getReducedTargetList);
        status = getter(handle_, targets_.get());
        state = targets_->header.listState;
    }
    if (status == 0 && state == VMR6400_LIST_NEW) {
        const std::vector<unsigned char> block = sentBytesOf(stream, list);
        *digest = sim::TargetListStream::digestOf(block.data(), block.size());
    }
    return status;
}

bool TestSplitLists::streaming(Stream stream)
{
    if (stream != Objects && VMR6400_setTargetListOutput(handle_, stream == Full ? 1 : 2) != 0)
        return false;
    int fresh = 0;
    QElapsedTimer t;
    t.start();
    // A deadline for a stream that does not start, not a rate.
    while (fresh < 3 && t.elapsed() < 20000) {
        uint64_t digest = 0;
        if (get(stream, false, &digest) == 0 && digest != 0)
            ++fresh;
        QTest::qWait(5);
    }
    return fresh >= 3;
}

void TestSplitLists::newestHandsOutNothingForeign_data()
{
    QTest::addColumn<Stream>("stream");
    QTest::addColumn<int>("pauseMs");
    const std::pair<Stream, const char *> streams[]
        = {{Full, "full target list"}, {Reduced, "reduced target list"}, {Objects, "object list"}};
    for (const auto &s : streams)
        for (int pause : {0, 30, 300})
            QTest::addRow("%s, pause %d ms", s.second, pause) << s.first << pause;
}

// Polled faster than the sensor's cycle, as a view would see any list that
// was the newest for a moment.
void TestSplitLists::newestHandsOutNothingForeign()
{
    QFETCH(Stream, stream);
    QFETCH(int, pauseMs);
    sim::SimulatedSensor &sensor = rig_->sensor();
    sensor.settings().setWord("splitPauseMs", uint32_t(pauseMs));
    QVERIFY(streaming(stream));
    const std::size_t splits = server(stream)->shortThenSplits();
    sensor.faults().set(sim::Fault::ShortThenSplit);
    std::set<uint64_t> known;
    int foreign = 0, failed = 0, afterSplit = 0;
    QElapsedTimer t;
    t.start();
    while (afterSplit < 8 && t.elapsed() < 20000) {
        uint64_t digest = 0;
        const int status = get(stream, false, &digest);
        if (status != 0) {
            ++failed;
            qWarning("get answered %d", status);
        }
        if (digest != 0) {
            if (!known.count(digest)) {
                const std::vector<uint64_t> s = sent(stream);
                known.insert(s.begin(), s.end());
            }
            if (!known.count(digest)) {
                ++foreign;
                qWarning("a list handed out as new was never sent whole");
            }
            if (server(stream)->shortThenSplits() > splits)
                ++afterSplit;
        }
        QTest::qWait(5);
    }
    sensor.faults().set(sim::Fault::ShortThenSplit, false);
    QVERIFY(server(stream)->shortThenSplits() > splits);
    QCOMPARE(afterSplit, 8);
    QCOMPARE(foreign, 0);
    QCOMPARE(failed, 0);
}

void TestSplitLists::unreadGetsEveryWholeList_data()
{
    QTest::addColumn<Stream>("stream");
    QTest::addColumn<int>("pauseMs");
    for (Stream s : {Full, Reduced})
        for (int pause : {0, 30, 300})
            QTest::addRow("%s, pause %d ms", s == Full ? "full target list" : "reduced target list", pause)
                << s << pause;
}

// The recorder's getters take a list once the stream has shown its end: the
// list cut short is none, the one after it (in two writes) is, and no whole
// list is lost to the search for the step.
void TestSplitLists::unreadGetsEveryWholeList()
{
    QFETCH(Stream, stream);
    QFETCH(int, pauseMs);
    sim::SimulatedSensor &sensor = rig_->sensor();
    sensor.settings().setWord("splitPauseMs", uint32_t(pauseMs));
    QVERIFY(streaming(stream));
    std::set<uint64_t> handed;
    auto drain = [&] {
        for (int i = 0; i < 64; ++i) {
            uint64_t digest = 0;
            if (get(stream, true, &digest) != 0 || digest == 0)
                break;
            handed.insert(digest);
        }
    };
    drain();
    const std::vector<uint64_t> before = sent(stream);
    QVERIFY(!before.empty());
    const std::size_t splits = server(stream)->shortThenSplits();
    sensor.faults().set(sim::Fault::ShortThenSplit);
    // The lists sent whole from the last one before the fault on, all but
    // the newest two (still on their way, or waiting for the next header).
    auto due = [&] {
        const std::vector<uint64_t> now = sent(stream);
        const auto from = std::find(now.begin(), now.end(), before.back());
        std::vector<uint64_t> out(from == now.end() ? now.begin() : from + 1, now.end());
        out.resize(out.size() > 2 ? out.size() - 2 : 0);
        return out;
    };
    auto missing = [&] {
        int n = 0;
        for (uint64_t d : due())
            n += handed.count(d) ? 0 : 1;
        return n;
    };
    QElapsedTimer t;
    t.start();
    while ((server(stream)->shortThenSplits() == splits || due().size() < 8 || missing() > 0) && t.elapsed() < 20000) {
        drain();
        QTest::qWait(5);
    }
    sensor.faults().set(sim::Fault::ShortThenSplit, false);
    QVERIFY(server(stream)->shortThenSplits() > splits);
    QVERIFY2(due().size() >= 8, qPrintable(QString::number(due().size())));
    QCOMPARE(missing(), 0);
}

QTEST_GUILESS_MAIN(TestSplitLists)
#include "tst_splitlists.moc"
