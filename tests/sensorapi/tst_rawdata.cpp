// The raw-data stream against the simulated sensor (48 MiB blocks, the
// getter's states, file mode, the product codes) and the ring buffer's
// cases as a table.
// test-options: SENSOR ASAN TSAN
#include "sensorrig.h"

#include "rawdata.h"
#include "simtransfer.h"
#include "testdeadline.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <deque>
#include <thread>

using sensorapi::RawRingBuffer;

// Drives the raw-data getters of the API against a simulated sensor and checks the ring buffer on
// its own. For tests that need a sensor, init() starts a fresh rig and opens handle_, once per
// data row as well, and cleanup() drops the rig, so no connection outlives its test. The getters
// write into the shared area_, a status word followed by one block, which the small readers below
// take apart. area_ is sized once and keeps its old contents between tests, so a test that checks
// what a get wrote fills it with a pattern first.
class TestRawData : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void ringBuffer_data();
    void ringBuffer();
    void ringBufferSignal();

    void getBeforeFirstBlock();
    void captureThenReadAgain();
    void fileModeAppendsBlock();
    void sensorClosesStream();
    void productsWithoutData_data();
    void productsWithoutData();
    void silentProductSeesClose();
    void stoppedStreamCannotRestart();
    void startSeesReceiverEndAtOnce();
    void ringBufferAttachedToStream();

private:
    // The area starts with a four-byte status word that repeats the state the getter reports
    // through its pointer.
    int32_t statusWord() const
    {
        int32_t w;
        std::memcpy(&w, area_.data(), 4);
        return w;
    }
    // The block follows the status word, and its own first eight bytes are its number. Offset 4 is
    // not aligned for a 64-bit load, hence the copy.
    uint64_t blockNumber() const
    {
        uint64_t n;
        std::memcpy(&n, area_.data() + 4, 8);
        return n;
    }
    // Swaps the rig's connection for one to a sensor of another model. The code is changed between
    // close and open, so the new connection meets the new model; handle_ is replaced, and copies
    // of the old one are useless.
    bool reopenAs(uint32_t productCode);
    // Polls the getter until it hands out a new block (status 0, state 0).
    bool waitForNewBlock(int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        int32_t state = -1;
        while (timer.elapsed() < timeoutMs) {
            // A non-zero status is retried like an old block, so a broken stream shows up here as
            // a time-out. On success area_ holds the block and it counts as read: the next get
            // answers state 3 unless another block has come.
            if (VMR6400_getRawData(handle_, area_.data(), &state) == 0 && state == 0)
                return true;
            QTest::qWait(10);
        }
        return false;
    }

    std::unique_ptr<SensorRig> rig_;
    APIHandle_t handle_ = nullptr;
    std::vector<unsigned char> area_;
    QTemporaryDir dir_;
};

void TestRawData::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    area_.resize(VMR6400_RAW_AREA);
}

void TestRawData::init()
{
    // The ring buffer cases need no sensor and skip the rig. The choice goes by name:
    // ringBufferAttachedToStream also starts with "ringBuffer", but its ending "Stream" gets it a
    // rig. A new test has to be named with this in mind.
    if (QByteArray(QTest::currentTestFunction()).startsWith("ringBuffer") && !QByteArray(QTest::currentTestFunction()).endsWith("Stream"))
        return;
    rig_ = std::make_unique<SensorRig>();
    QString error;
    QVERIFY2(rig_->start(&error), qPrintable(error));
    QCOMPARE(rig_->open(&handle_), 0);
}

void TestRawData::cleanup()
{
    // Does nothing after the ring buffer cases, where no rig was made.
    rig_.reset();
}

bool TestRawData::reopenAs(uint32_t productCode)
{
    if (VMR6400_closeConnection(handle_) != 0)
        return false;
    rig_->sensor().settings().setWord("productCode", productCode);
    return rig_->open(&handle_) == 0;
}

// Operations: "wN" write N bytes, "rN" read N, "ra" read all, "x" reset.
// Expected: "code:size" per operation.
void TestRawData::ringBuffer_data()
{
    QTest::addColumn<uint>("capacity");
    QTest::addColumn<QString>("operations");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<quint64>("total");
    // Ten bytes hold the first six and four of the next six, so the second write succeeds with its
    // size cut to 4.
    QTest::newRow("second write takes what fits") << 10u << "w6 w6 ra" << "0:6 0:4 0:10" << quint64(0);
    QTest::newRow("full ring refuses") << 4u << "w4 w1" << "0:4 -1:0" << quint64(4);
    QTest::newRow("read empty, then usable again") << 4u << "w4 ra w3 ra" << "0:4 0:4 0:3 0:3" << quint64(0);
    // After w6 r4 two bytes remain at the end of the ring; five more run past position 7 to the
    // front, and the read must return all seven in order.
    QTest::newRow("wraps around") << 8u << "w6 r4 w5 ra" << "0:6 0:4 0:5 0:7" << quint64(0);
    QTest::newRow("read more than stored") << 8u << "w3 r5 r1" << "0:3 0:3 -1:0" << quint64(0);
    // A write larger than the whole ring is refused outright, not cut to fit as in the first row,
    // and leaves the ring usable.
    QTest::newRow("write above capacity") << 4u << "w5 w2" << "-1:0 0:2" << quint64(2);
    QTest::newRow("read from empty ring") << 4u << "r1" << "-1:0" << quint64(0);
    QTest::newRow("reset empties") << 6u << "w5 x w6 ra" << "0:5 0:0 0:6 0:6" << quint64(0);
}

void TestRawData::ringBuffer()
{
    QFETCH(uint, capacity);
    QFETCH(QString, operations);
    QFETCH(QString, expected);
    QFETCH(quint64, total);
    RawRingBuffer ring(capacity);
    std::deque<unsigned char> model; // what must come out, in order
    unsigned char next = 0;
    QStringList results;
    for (const QString &op : operations.split(' ')) {
        int code = 0;
        uint32_t size = 0;
        if (op == "x") {
            ring.reset();
            model.clear();
        } else if (op.startsWith('w')) {
            // size goes in as the request and comes back as what the ring took or gave, which is
            // the number recorded in the results.
            size = op.mid(1).toUInt();
            std::vector<unsigned char> data(size);
            for (auto &b : data)
                b = next++;
            code = ring.write(data.data(), &size);
            // Only the accepted part enters the model. A refused write takes its values back, so
            // in "w5 w2" the two stored bytes are 0 and 1; after a shortened write the values
            // simply go on with a gap.
            if (code == 0)
                model.insert(model.end(), data.begin(), data.begin() + size);
            else
                next = uint8_t(next - data.size());
        } else {
            const bool all = op == "ra";
            size = all ? 0 : op.mid(1).toUInt();
            std::vector<unsigned char> out(capacity + 1);
            code = ring.read(out.data(), &size, all);
            // A failed read has to report size 0, or this loop would look for bytes the model does
            // not have.
            for (uint32_t i = 0; i < size; ++i) {
                QVERIFY(!model.empty());
                QCOMPARE(out[i], model.front());
                model.pop_front();
            }
        }
        results << QString("%1:%2").arg(code).arg(size);
    }
    QCOMPARE(results.join(' '), expected);
    QCOMPARE(quint64(ring.total()), total);
}

void TestRawData::ringBufferSignal()
{
    RawRingBuffer ring(16);
    QVERIFY(!ring.waitFor(10));
    uint32_t size = 3;
    const char data[3] = {1, 2, 3};
    QCOMPARE(ring.write(data, &size), 0);
    // One write counts once, however many bytes it brought.
    QCOMPARE(ring.count(), 1);
    QVERIFY(ring.waitFor(0));
    // Has no time-out: it returns only because the count is already 1.
    ring.wait();
    QCOMPARE(ring.count(), 1); // waiting leaves the count as it was
    ring.reset();
    QCOMPARE(ring.count(), 0);
    std::thread poster([&ring] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ring.post();
    });
    const bool posted = ring.waitFor(loadScaledMs(5000));
    poster.join(); // before a check can leave with the thread running
    QVERIFY(posted);
}

void TestRawData::getBeforeFirstBlock()
{
    QCOMPARE(VMR6400_setRawDataStream(handle_, 1), 0);
    // With the pattern in place, a getter that wrote anything at either end of the area would
    // show.
    std::fill(area_.begin(), area_.end(), 0xEE);
    int32_t state = -1;
    QCOMPARE(VMR6400_getRawData(handle_, area_.data(), &state), int(VMR6400_RAW_NO_BLOCK));
    QCOMPARE(int(area_[0]), 0xEE);
    QCOMPARE(int(area_.back()), 0xEE);
    // Both conditions hold here, no block and no area; the null pointer is the one reported.
    QCOMPARE(VMR6400_getRawData(handle_, nullptr, &state), int(VMR6400_NULL_POINTER));
}

void TestRawData::captureThenReadAgain()
{
    int32_t state = -1;
    // No stream was switched on before: the capture starts it itself and comes back with the first
    // block.
    QCOMPARE(VMR6400_captureRawData(handle_, area_.data(), &state), 0);
    QCOMPARE(state, 0);
    QCOMPARE(statusWord(), 0);
    const uint64_t number = blockNumber();
    QVERIFY(number >= 1);
    // The simulated sensor fills a block, after its number, with the number's low byte: block 1 is
    // all ones. Checking the last byte as well shows that the block arrived to its end.
    QCOMPARE(int(area_[4 + 1000]), int(uint8_t(number)));
    QCOMPARE(int(area_.back()), int(uint8_t(number)));
    QCOMPARE(VMR6400_getRawData(handle_, area_.data(), &state), 0);
    QCOMPARE(state, 3);
    QCOMPARE(statusWord(), 3);
    QCOMPARE(blockNumber(), number);

    // A second block is new again.
    sim::sendRawBlock(rig_->sensor(), false);
    QVERIFY(waitForNewBlock(5000));
    QCOMPARE(blockNumber(), number + 1);
}

void TestRawData::fileModeAppendsBlock()
{
    const QByteArray path = dir_.filePath("raw.bin").toLocal8Bit();
    QCOMPARE(VMR6400_setRawDataStream(handle_, 1), 0);
    // The length travels as one byte, so the path must stay within 255 bytes.
    QCOMPARE(VMR6400_setRawDataFileName(handle_, path.constData(), uint8_t(path.size())), 0);
    QCOMPARE(VMR6400_requestRawDataFile(handle_), 0);
    char flag = 0;
    QCOMPARE(VMR6400_getRawDataFileFlag(handle_, &flag), 0);
    QCOMPARE(int(flag), 1);
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(QString::fromLocal8Bit(path)).size(), qint64(VMR6400_RAW_BLOCK), loadScaledMs(10000));
    // The comma expression asks for the flag anew on each poll; testing flag alone would keep
    // looking at the old value.
    QTRY_VERIFY_WITH_TIMEOUT((VMR6400_getRawDataFileFlag(handle_, &flag), flag == 0), loadScaledMs(5000));
    // The block went to the file, not to the getter.
    int32_t state = -1;
    QCOMPARE(VMR6400_getRawData(handle_, area_.data(), &state), int(VMR6400_RAW_NO_BLOCK));
    QFile f(QString::fromLocal8Bit(path));
    QVERIFY(f.open(QIODevice::ReadOnly));
    uint64_t number = 0;
    // The file gets the bare block without the status word, so the number is at offset 0, not 4.
    QCOMPARE(f.read(reinterpret_cast<char *>(&number), 8), qint64(8));
    QCOMPARE(number, uint64_t(sim::rawBlocksSent(rig_->sensor())));

    // Nine bytes that are not the message are ordinary data.
    sim::sendRawBlock(rig_->sensor(), false);
    QVERIFY(waitForNewBlock(5000));
    // One request covers one block: the second went to the getter and the file did not grow.
    QCOMPARE(QFileInfo(QString::fromLocal8Bit(path)).size(), qint64(VMR6400_RAW_BLOCK));
}

void TestRawData::sensorClosesStream()
{
    int32_t state = -1;
    QCOMPARE(VMR6400_captureRawData(handle_, area_.data(), &state), 0);
    rig_->sensor().runOnSensorThread([this] { rig_->sensor().stream(60510)->closeClients(); });
    // The receiver notices the close a little later; until then a get still succeeds with the old
    // block, so the failure is polled for.
    QTRY_COMPARE_WITH_TIMEOUT(VMR6400_getRawData(handle_, area_.data(), &state), int(VMR6400_RAW_FAILED), loadScaledMs(5000));
    QCOMPARE(state, 4);
    QCOMPARE(statusWord(), 4);
}

void TestRawData::productsWithoutData_data()
{
    QTest::addColumn<uint>("product");
    QTest::addColumn<int>("start");
    QTest::newRow("6410 sends nothing") << 6410u << 0;
    QTest::newRow("6411 sends nothing") << 6411u << 0;
    QTest::newRow("6100 has no raw data") << 6100u << int(VMR6400_RAW_NOT_SUPPORTED);
}

void TestRawData::productsWithoutData()
{
    QFETCH(uint, product);
    QFETCH(int, start);
    QVERIFY(reopenAs(product));
    QCOMPARE(VMR6400_setRawDataStream(handle_, 1), start);
    int32_t state = -1;
    if (start != 0) {
        // The failed start has removed the connection.
        QCOMPARE(VMR6400_getRawData(handle_, area_.data(), &state), int(VMR6400_UNKNOWN_HANDLE));
        return;
    }
    // Zeros found afterwards must have been written by the getter, not left over in the area.
    std::fill(area_.begin(), area_.end(), 0xEE);
    QVERIFY(waitForNewBlock(5000));
    QCOMPARE(std::count(area_.begin(), area_.end(), 0), qint64(area_.size()));
    // The empty block follows the same rule as a real one: new once, then state 3.
    QCOMPARE(VMR6400_getRawData(handle_, area_.data(), &state), 0);
    QCOMPARE(state, 3);
}

void TestRawData::silentProductSeesClose()
{
    // A model that sends no raw data still has the connection: when the
    // sensor closes it, the getter says the stream ended instead of handing
    // out the empty block for ever.
    QVERIFY(reopenAs(6410));
    rig_->sensor().faults().set(sim::Fault::RawStreamClose);
    const int start = VMR6400_setRawDataStream(handle_, 1);
    // Either the start notices the close and fails, or it returns first and the getter finds out.
    // The two statuses accepted below match these outcomes: a removed connection or a failed
    // stream.
    QVERIFY2(start == 0 || start == int(VMR6400_INCOMPLETE), qPrintable(QString::number(start)));
    int32_t state = -1;
    QTRY_VERIFY_WITH_TIMEOUT(VMR6400_getRawData(handle_, area_.data(), &state) != 0, loadScaledMs(5000));
    const int status = VMR6400_getRawData(handle_, area_.data(), &state);
    QVERIFY2(status == int(VMR6400_RAW_FAILED) || status == int(VMR6400_UNKNOWN_HANDLE),
             qPrintable(QString::number(status)));
    rig_->sensor().faults().clear();
}

void TestRawData::stoppedStreamCannotRestart()
{
    QCOMPARE(VMR6400_setRawDataStream(handle_, 1), 0);
    QCOMPARE(VMR6400_setRawDataStream(handle_, 0), 0);
    // A connection's stream runs once. After the stop both another start and another stop are
    // refused.
    QCOMPARE(VMR6400_setRawDataStream(handle_, 1), int(VMR6400_INCOMPLETE));
    QCOMPARE(VMR6400_setRawDataStream(handle_, 0), int(VMR6400_INCOMPLETE));
}

void TestRawData::startSeesReceiverEndAtOnce()
{
    // The sensor takes the raw-data connection and closes it at once: the
    // receiver ends within the start's second, so the start fails (3) and
    // the connection is removed.
    rig_->sensor().faults().set(sim::Fault::RawStreamClose);
    QCOMPARE(VMR6400_setRawDataStream(handle_, 1), int(VMR6400_INCOMPLETE));
    int32_t state = -1;
    QCOMPARE(VMR6400_getRawData(handle_, area_.data(), &state), int(VMR6400_UNKNOWN_HANDLE));

    // Once the sensor keeps the connection, a new connection streams again.
    rig_->sensor().faults().clear();
    // The failed start removed the old connection, so handle_ has to be opened again before it can
    // be used.
    QCOMPARE(rig_->open(&handle_), 0);
    QCOMPARE(VMR6400_setRawDataStream(handle_, 1), 0);
    sim::sendRawBlock(rig_->sensor(), false);
    QVERIFY(waitForNewBlock(10000));
}

void TestRawData::ringBufferAttachedToStream()
{
    QCOMPARE(VMR6400_setRawDataStream(handle_, 1), 0);
    // Room for exactly one block, so the whole of it fits only while the ring is empty.
    auto ring = std::make_shared<RawRingBuffer>(uint32_t(VMR6400_RAW_BLOCK));
    QCOMPARE(sensorapi::attachRawRingBuffer(handle_, ring), 0);
    sim::sendRawBlock(rig_->sensor(), false);
    QVERIFY(ring->waitFor(10000));
    // The signal says that something was written, not that the block is complete, so the total is
    // awaited before reading.
    QTRY_COMPARE_WITH_TIMEOUT(ring->total(), uint64_t(VMR6400_RAW_BLOCK), loadScaledMs(5000));
    std::vector<unsigned char> out(VMR6400_RAW_BLOCK);
    uint32_t size = 0;
    QCOMPARE(ring->read(out.data(), &size, true), 0);
    QCOMPARE(size, uint32_t(VMR6400_RAW_BLOCK));
    uint64_t number = 0;
    std::memcpy(&number, out.data(), 8);
    QCOMPARE(number, uint64_t(sim::rawBlocksSent(rig_->sensor())));
}

QTEST_GUILESS_MAIN(TestRawData)
#include "tst_rawdata.moc"
