// Data transfers against the simulated sensor: the configuration file both
// ways, the size header (split, missing, wrong), block and record commands,
// two transfers started together (on one connection they take turns, each
// with its own bytes), and the recorded-file upload with its progress, limit
// and failures.
// test-options: SENSOR ASAN TSAN
#include "sensorrig.h"

#include "datatransfer.h"
#include "tcpstate.h"
#include "simfaults.h"
#include "simtransfer.h"
#include "testdeadline.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

std::vector<unsigned char> bytesOf(const QByteArray &b)
{
    return std::vector<unsigned char>(b.begin(), b.end());
}

// Holds the upload thread before each piece until the test lets it go.
struct PieceGate {
    std::mutex mutex;
    std::condition_variable cv;
    int reached = 0, released = 0;

    void arrive()
    {
        std::unique_lock<std::mutex> lock(mutex);
        const int mine = ++reached;
        cv.wait_for(lock, std::chrono::seconds(5), [&] { return released >= mine; });
    }
    int reachedCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return reached;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++released;
        }
        cv.notify_all();
    }
};

} // namespace

class TestTransfer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init();
    void cleanup();

    void configFileRoundTrip();
    void downloadFailuresKeepTheFile_data();
    void downloadFailuresKeepTheFile();
    void uploadConfigFileRefusesLocalFile();
    void blockCommands();
    void recordsWithinRoom();
    void sendBlocks();
    void twoTransfersAtOnce_data();
    void twoTransfersAtOnce();
    void recordedUploadProgress();
    void recordedUploadLimit();
    void recordedUploadFailures();
    void nextUploadAsSoonAsSensorHasFile();
    void sendCutBeforeSensorHasIt_data();
    void sendCutBeforeSensorHasIt();
    void stallTextStatesTheRealWait();

private:
    std::unique_ptr<SensorRig> rig_;
    APIHandle_t handle_ = nullptr;
    QTemporaryDir dir_;
};

void TestTransfer::init()
{
    rig_ = std::make_unique<SensorRig>();
    QString error;
    QVERIFY2(rig_->start(&error), qPrintable(error));
    QCOMPARE(rig_->open(&handle_), 0);
}

void TestTransfer::cleanup()
{
    sensorapi::setUploadPieceHook(nullptr);
    sensorapi::setUploadEndHook(nullptr);
    rig_.reset();
}

void TestTransfer::configFileRoundTrip()
{
    // Bytes of every value, so that no text conversion can hide.
    QByteArray config;
    for (int i = 0; i < 70000; ++i)
        config.append(char(i * 7 + i / 256));
    const QString up = dir_.filePath("CONFIG.kprj"), down = dir_.filePath("down.kprj");
    QVERIFY(writeFile(up, config));
    QCOMPARE(VMR6400_uploadConfigFile(handle_, up.toLocal8Bit().constData()), 0);
    sim::TransferServer *server = sim::transferServer(rig_->sensor());
    QTRY_COMPARE_WITH_TIMEOUT(sim::receivedBlock(rig_->sensor(), 0x100F).size(), std::size_t(config.size()), loadScaledMs(5000));

    // The size header in two pieces is still one header.
    rig_->sensor().settings().setWord("transferHeaderSplitMs", 80);
    QCOMPARE(VMR6400_downloadConfigFile(handle_, down.toLocal8Bit().constData()), 0);
    QCOMPARE(readAll(down), config);
    QVERIFY(server->transfersCompleted() >= 2);
    CommandFrame request;
    QVERIFY(rig_->sensor().lastRequest(0x100F, &request));
    QCOMPARE(request.count, 1u);
    QCOMPARE(request.payload[0], uint32_t(config.size()));
}

void TestTransfer::downloadFailuresKeepTheFile_data()
{
    QTest::addColumn<int>("fault");
    QTest::newRow("missing header") << int(sim::Fault::TransferNoHeader);
    QTest::newRow("stops half way") << int(sim::Fault::TransferStopsHalfway);
    QTest::newRow("empty file announced") << -int(sim::Fault::TransferWrongSize);
}

void TestTransfer::downloadFailuresKeepTheFile()
{
    QFETCH(int, fault);
    const QString path = dir_.filePath("kept.kprj");
    QVERIFY(writeFile(path, "<Config/>"));
    if (fault < 0) {
        // A one-byte file announced one byte short: an empty configuration.
        sim::setTransferBlock(rig_->sensor(), 0x1010, {'x'});
        fault = -fault;
    }
    rig_->sensor().faults().set(sim::Fault(fault));
    const int status = VMR6400_downloadConfigFile(handle_, path.toLocal8Bit().constData());
    QCOMPARE(status, int(VMR6400_SOCKET_ERROR));
    QCOMPARE(readAll(path), QByteArray("<Config/>"));
    QVERIFY(QDir(dir_.path()).entryList({"kept.kprj.part*"}, QDir::Files).isEmpty()); // no temporary left
}

void TestTransfer::uploadConfigFileRefusesLocalFile()
{
    const QString empty = dir_.filePath("empty.kprj");
    QVERIFY(writeFile(empty, QByteArray()));
    // Each local failure says which step failed and the system's reason.
    const auto reason = [] { return QString::fromLocal8Bit(VMR6400_transferFailureText(VMR6400_FILE_ERROR)); };
    QCOMPARE(VMR6400_uploadConfigFile(handle_, empty.toLocal8Bit().constData()), int(VMR6400_FILE_ERROR));
    QCOMPARE(reason(), QStringLiteral("the file is empty (0 bytes)"));
    QCOMPARE(VMR6400_uploadConfigFile(handle_, dir_.filePath("missing").toLocal8Bit().constData()),
             int(VMR6400_FILE_ERROR));
    QCOMPARE(reason(), "the file cannot be opened for reading: " + QString::fromLocal8Bit(std::strerror(ENOENT)));
    QCOMPARE(VMR6400_uploadConfigFile(handle_, nullptr), int(VMR6400_NULL_POINTER));
    CommandFrame request;
    QVERIFY(!rig_->sensor().lastRequest(0x100F, &request));

    // A download whose file cannot be made loses nothing and says why.
    const QString nowhere = dir_.filePath("no such folder/config.kprj");
    QCOMPARE(VMR6400_downloadConfigFile(handle_, nowhere.toLocal8Bit().constData()), int(VMR6400_FILE_ERROR));
    QCOMPARE(reason(), "the file cannot be created: " + QString::fromLocal8Bit(std::strerror(ENOENT)));
}

void TestTransfer::blockCommands()
{
    sim::SimulatedSensor &sensor = rig_->sensor();
    std::vector<unsigned char> expected;

    unsigned char record324[324];
    std::memset(record324, 0xAA, sizeof record324);
    QCOMPARE(VMR6400_receiveBlock1023(handle_, record324), 0);
    QVERIFY(std::count(record324, record324 + 324, 0xAA) < 324);

    // The caller's length must be met exactly; the selector travels as word 0.
    sensor.settings().setWord("transferLength.0x501A", 100);
    unsigned char buffer[1536];
    int32_t length = 100;
    QCOMPARE(VMR6400_receiveBlock501A(handle_, buffer, &length, 0x5A), 0);
    CommandFrame request;
    QVERIFY(sensor.lastRequest(0x501A, &request));
    QCOMPARE(request.count, 1u);
    QCOMPARE(request.payload[0], 0x5Au);
    std::memset(buffer, 0x11, sizeof buffer);
    length = 99;
    QCOMPARE(VMR6400_receiveBlock501A(handle_, buffer, &length, 1), int(VMR6400_SOCKET_ERROR));
    QCOMPARE(int(buffer[0]), 0x11);

    QCOMPARE(VMR6400_receiveBlock5027(handle_, 1, 2, 3, 4, buffer), 0);
    QVERIFY(sensor.lastRequest(0x5027, &request));
    QCOMPARE(request.count, 4u);
    QCOMPARE(request.payload[3], 4u);

    // The announced size is refused before "RDY": no block follows.
    sensor.faults().set(sim::Fault::TransferWrongSize);
    const int refusedBefore = sim::transferServer(sensor)->handshakesRefused();
    QCOMPARE(VMR6400_receiveBlock5027(handle_, 1, 2, 3, 4, buffer), int(VMR6400_SOCKET_ERROR));
    QTRY_COMPARE_WITH_TIMEOUT(sim::transferServer(sensor)->handshakesRefused(), refusedBefore + 1, loadScaledMs(5000));
    sensor.faults().clear();

    QCOMPARE(VMR6400_receiveBlock1023(handle_, nullptr), int(VMR6400_NULL_POINTER));
    QCOMPARE(VMR6400_receiveBlock501A(handle_, buffer, nullptr, 0), int(VMR6400_NULL_POINTER));
    QCOMPARE(VMR6400_receiveBlock5020(handle_, nullptr, &length, 0), int(VMR6400_NULL_POINTER));
}

void TestTransfer::recordsWithinRoom()
{
    sim::setTransferBlock(rig_->sensor(), 0x1024, std::vector<unsigned char>(500, 0x42));
    std::vector<unsigned char> records(20 * 48, 0x00);
    uint16_t count = 10;
    QCOMPARE(VMR6400_receiveRecords1024(handle_, records.data(), &count), int(VMR6400_SOCKET_ERROR));
    QCOMPARE(count, uint16_t(10));
    QCOMPARE(int(records[0]), 0);
    count = 11;
    QCOMPARE(VMR6400_receiveRecords1024(handle_, records.data(), &count), 0);
    QCOMPARE(count, uint16_t(10));
    QCOMPARE(int(records[479]), 0x42);
    QCOMPARE(int(records[480]), 0);
    count = 5;
    QCOMPARE(VMR6400_receiveRecords1025(handle_, records.data(), &count), 0);
    QCOMPARE(count, uint16_t(3));
}

void TestTransfer::sendBlocks()
{
    const QByteArray block = QByteArray(3000, 'b');
    QCOMPARE(VMR6400_sendBlock5019(handle_, block.constData(), block.size()), 0);
    // The sensor takes the block in its own time: a deadline for a stalled
    // transfer, not a rate.
    QTRY_COMPARE_WITH_TIMEOUT(sim::receivedBlock(rig_->sensor(), 0x5019), bytesOf(block), 60000);
    QCOMPARE(VMR6400_sendBlock501F(handle_, block.constData(), 0), 0);
    QCOMPARE(VMR6400_sendBlock501F(handle_, nullptr, 10), int(VMR6400_NULL_POINTER));
    CommandFrame request;
    QTRY_VERIFY_WITH_TIMEOUT(rig_->sensor().lastRequest(0x501F, &request), 60000);
    QCOMPARE(request.payload[0], 0u);
}

// Two transfers started at the same moment, in rounds. The sensor matches
// data-port connections to requests in the order they came, so on one
// connection the second must wait for the first (the connection's transfer
// slot), else each may take the other's bytes; the slot waits rather than
// refusing. Blocks of one size, so that crossed bytes would pass every size
// check and show only in their content.
void TestTransfer::twoTransfersAtOnce_data()
{
    QTest::addColumn<bool>("oneConnection");
    QTest::addColumn<QString>("second"); // "block": a block read; "send": a block sent
    QTest::newRow("one connection, download and block read") << true << "block";
    QTest::newRow("one connection, download and block send") << true << "send";
    QTest::newRow("two connections, download and block read") << false << "block";
}

void TestTransfer::twoTransfersAtOnce()
{
    QFETCH(bool, oneConnection);
    QFETCH(QString, second);
    APIHandle_t other = handle_;
    if (!oneConnection) {
        rig_.reset();
        rig_ = std::make_unique<SensorRig>(std::vector<std::string>{"127.0.0.2", "127.0.0.3"});
        QString error;
        QVERIFY2(rig_->start(&error), qPrintable(error));
        QCOMPARE(rig_->open(&handle_, 0), 0);
        QCOMPARE(rig_->open(&other, 1), 0);
    }
    constexpr std::size_t size = 1536;
    std::vector<unsigned char> config(size), block(size), sent(size);
    for (std::size_t i = 0; i < size; ++i) {
        config[i] = uint8_t(i * 7 + 1);
        block[i] = uint8_t(i * 13 + 5);
        sent[i] = uint8_t(i * 3 + 11);
    }
    sim::SimulatedSensor &first = rig_->sensor(0);
    sim::SimulatedSensor &otherSensor = rig_->sensor(oneConnection ? 0 : 1);
    sim::setTransferBlock(first, 0x1010, config);
    sim::setTransferBlock(otherSensor, 0x5027, block);
    const QString down = dir_.filePath("together.kprj");

    const int rounds = 30;
    for (int round = 0; round < rounds; ++round) {
        QFile::remove(down);
        sent[0] = uint8_t(round);
        std::promise<void> go;
        std::shared_future<void> start = go.get_future().share();
        int downloadStatus = -1, secondStatus = -1;
        std::vector<unsigned char> received(size, 0);
        std::thread a([&] {
            start.wait();
            downloadStatus = VMR6400_downloadConfigFile(handle_, QFile::encodeName(down).constData());
        });
        std::thread b([&] {
            start.wait();
            secondStatus = second == QLatin1String("block")
                               ? VMR6400_receiveBlock5027(other, 1, 2, 3, 4, received.data())
                               : VMR6400_sendBlock5019(other, sent.data(), int32_t(size));
        });
        go.set_value();
        a.join();
        b.join();
        const QString where = QStringLiteral("round %1").arg(round);
        QVERIFY2(downloadStatus == 0, qPrintable(where + QStringLiteral(": download %1").arg(downloadStatus)));
        QVERIFY2(secondStatus == 0, qPrintable(where + QStringLiteral(": second %1").arg(secondStatus)));
        QVERIFY2(readAll(down) == QByteArray(reinterpret_cast<const char *>(config.data()), int(size)),
                 qPrintable(where + QStringLiteral(": the download holds other bytes")));
        if (second == QLatin1String("block")) {
            QVERIFY2(received == block, qPrintable(where + QStringLiteral(": the block holds other bytes")));
        } else {
            // Each round sends other bytes; the sensor keeps what arrived last.
            QTRY_VERIFY2_WITH_TIMEOUT(sim::receivedBlock(otherSensor, 0x5019) == sent,
                                      qPrintable(where + QStringLiteral(": the sensor took other bytes")), loadScaledMs(5000));
        }
    }
}

void TestTransfer::recordedUploadProgress()
{
    const QString path = dir_.filePath("recording.bin");
    QByteArray data(2621440, Qt::Uninitialized); // 2.5 MiB
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i);
    QVERIFY(writeFile(path, data));

    PieceGate gate;
    sensorapi::setUploadPieceHook([&gate](uint8_t) { gate.arrive(); });
    QCOMPARE(VMR6400_uploadRecordedFile(handle_, path.toLocal8Bit().constData()), 0);
    CommandFrame request;
    QTRY_VERIFY_WITH_TIMEOUT(rig_->sensor().lastRequest(0x101C, &request), loadScaledMs(5000)); // no reply is awaited
    QCOMPARE(request.payload[0], uint32_t(data.size()));

    uint8_t progress = 255;
    int32_t state = -1;
    const int expected[] = {0, 40, 80};
    for (int i = 0; i < 3; ++i) {
        QTRY_COMPARE_WITH_TIMEOUT(gate.reachedCount(), i + 1, loadScaledMs(5000));
        QCOMPARE(VMR6400_getUploadStatus(handle_, &progress, &state), 0);
        QCOMPARE(int(progress), expected[i]);
        QCOMPARE(state, 0);
        gate.release();
    }
    QTRY_COMPARE_WITH_TIMEOUT((VMR6400_getUploadStatus(handle_, &progress, &state), int(progress)), 100, loadScaledMs(5000));
    QCOMPARE(state, 0);
    QTRY_COMPARE_WITH_TIMEOUT(sim::transferServer(rig_->sensor())->uploadsCompleted(), std::size_t(1), loadScaledMs(5000));
    QCOMPARE(sim::transferServer(rig_->sensor())->lastUploadBytes(), uint64_t(data.size()));
}

void TestTransfer::recordedUploadLimit()
{
    const QString path = dir_.filePath("huge.bin");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.resize(qint64(VMR6400_UPLOAD_LIMIT) + 1)); // sparse
    f.close();
    QCOMPARE(VMR6400_uploadRecordedFile(handle_, path.toLocal8Bit().constData()), int(VMR6400_FILE_TOO_LARGE));
    CommandFrame request;
    QVERIFY(!rig_->sensor().lastRequest(0x101C, &request));

    // Exactly the limit is accepted; closing the handle stops the upload.
    QVERIFY(f.resize(qint64(VMR6400_UPLOAD_LIMIT)));
    QCOMPARE(VMR6400_uploadRecordedFile(handle_, path.toLocal8Bit().constData()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(rig_->sensor().lastRequest(0x101C, &request), loadScaledMs(5000));
    QCOMPARE(request.payload[0], uint32_t(VMR6400_UPLOAD_LIMIT));
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(VMR6400_closeConnection(handle_), 0);
    QVERIFY(timer.elapsed() < 5000);
    uint8_t progress = 0;
    int32_t state = 0;
    QCOMPARE(VMR6400_getUploadStatus(handle_, &progress, &state), int(VMR6400_INCOMPLETE));
}

void TestTransfer::recordedUploadFailures()
{
    uint8_t progress = 0;
    int32_t state = 0;
    // A file error says which step failed and the system's reason.
    QCOMPARE(VMR6400_uploadRecordedFile(handle_, dir_.filePath("missing.bin").toLocal8Bit().constData()),
             int(VMR6400_FILE_ERROR));
    QCOMPARE(QString::fromLocal8Bit(VMR6400_transferFailureText(VMR6400_FILE_ERROR)),
             "the file cannot be opened for reading: " + QString::fromLocal8Bit(std::strerror(ENOENT)));

    // An empty recording ends with a file error, never as a finished upload.
    const QString empty = dir_.filePath("empty.bin");
    QVERIFY(writeFile(empty, QByteArray()));
    QCOMPARE(VMR6400_uploadRecordedFile(handle_, empty.toLocal8Bit().constData()), 0);
    QTRY_COMPARE_WITH_TIMEOUT((VMR6400_getUploadStatus(handle_, &progress, &state), state), int32_t(VMR6400_FILE_ERROR), loadScaledMs(5000));
    QVERIFY(progress < 100);
    QCOMPARE(QString::fromLocal8Bit(VMR6400_transferFailureText(VMR6400_FILE_ERROR)),
             QStringLiteral("the file is empty (0 bytes)"));

    // No data port: the thread gives up after its attempts with 22.
    const QString small = dir_.filePath("small.bin");
    QVERIFY(writeFile(small, QByteArray(1000, 'x')));
    rig_->sensor().runOnSensorThread([this] { sim::transferServer(rig_->sensor())->shutdown(); });
    QCOMPARE(VMR6400_uploadRecordedFile(handle_, small.toLocal8Bit().constData()), 0);
    QTRY_COMPARE_WITH_TIMEOUT((VMR6400_getUploadStatus(handle_, &progress, &state), state),
                              int32_t(VMR6400_SOCKET_ERROR), loadScaledMs(8000));
}

void TestTransfer::nextUploadAsSoonAsSensorHasFile()
{
    // The sensor counts a file when the upload's socket closes; the upload
    // thread may be held up by the scheduler right after that close (here
    // for up to 500 ms). An upload started the moment the sensor has the
    // file must be accepted, not refused as one still running.
    const QString path = dir_.filePath("recording.bin");
    QByteArray data(3 * 1048576 + 17, 'r');
    QVERIFY(writeFile(path, data));
    // The hold outlives this function: the last thread may still be in it.
    struct Hold {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    auto hold = std::make_shared<Hold>();
    sensorapi::setUploadEndHook([hold] {
        std::unique_lock<std::mutex> lock(hold->mutex);
        hold->cv.wait_for(lock, std::chrono::milliseconds(500), [&] { return hold->done; });
    });
    sim::TransferServer *server = sim::transferServer(rig_->sensor());
    for (int i = 0; i < 3; ++i) {
        const std::size_t before = server->uploadsCompleted();
        QCOMPARE(VMR6400_uploadRecordedFile(handle_, path.toLocal8Bit().constData()), 0);
        QTRY_COMPARE_WITH_TIMEOUT(server->uploadsCompleted(), before + 1, loadScaledMs(10000));
        QCOMPARE(server->lastUploadBytes(), uint64_t(data.size()));
    }
    uint8_t progress = 0;
    int32_t state = -1;
    QCOMPARE(VMR6400_getUploadStatus(handle_, &progress, &state), 0);
    QCOMPARE(int(progress), 100);
    QCOMPARE(state, 0);
    {
        std::lock_guard<std::mutex> lock(hold->mutex);
        hold->done = true;
    }
    hold->cv.notify_all();
}

void TestTransfer::sendCutBeforeSensorHasIt_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("project file") << "config";
    QTest::newRow("recorded file") << "recording";
}

void TestTransfer::sendCutBeforeSensorHasIt()
{
    // The sensor takes no byte of the block and resets the connection after
    // a second: what fits in the socket buffers was handed over, but never
    // acknowledged, so the sensor does not have the file. A failure, with
    // its reason, never a success.
    QFETCH(QString, kind);
    rig_->sensor().faults().set(sim::Fault::TransferNoRead);
    rig_->sensor().settings().setWord("transferNoReadCloseMs", 1000);
    const QString path = dir_.filePath("file.bin");
    QVERIFY(writeFile(path, QByteArray(1 << 20, 'u')));
    const QByteArray name = path.toLocal8Bit();
    // The system's own word follows where it gave one (a reset, a broken
    // pipe: which depends on when the reset meets the write).
    const auto brokeOff = [](const char *text) {
        const QString t = QString::fromLatin1(text);
        const QString why = QStringLiteral("the connection broke off before the sensor had every byte");
        return t == why || (t.startsWith(why + QStringLiteral(" (")) && t.endsWith(QLatin1Char(')')));
    };
    if (kind == "config") {
        const int status = VMR6400_uploadConfigFile(handle_, name.constData());
        QCOMPARE(status, int(VMR6400_SOCKET_ERROR));
        QVERIFY2(brokeOff(VMR6400_transferFailureText(status)), VMR6400_transferFailureText(status));
        QCOMPARE(VMR6400_transferStalled(), 0);
    } else {
        QCOMPARE(VMR6400_uploadRecordedFile(handle_, name.constData()), 0);
        uint8_t progress = 0;
        int32_t state = 0;
        QTRY_VERIFY_WITH_TIMEOUT(VMR6400_getUploadStatus(handle_, &progress, &state) == 0 && state != 0, 15000);
        QCOMPARE(state, int32_t(VMR6400_SOCKET_ERROR));
        QVERIFY(progress < 100);
        QVERIFY2(brokeOff(VMR6400_transferFailureText(state)), VMR6400_transferFailureText(state));
    }
}

QTEST_GUILESS_MAIN(TestTransfer)
// A stall is told with how long no byte had moved when it was judged, which
// can be longer than the stall time (a verdict after segments kept the link
// alive, or a late look): never the nominal time alone.
void TestTransfer::stallTextStatesTheRealWait()
{
    int pair[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    sensorapi::StallWatch watch(pair[0], 100);
    QElapsedTimer quiet;
    quiet.start();
    // Looked at first well after its stall time.
    QTRY_VERIFY_WITH_TIMEOUT(quiet.elapsed() >= 1300, loadScaledMs(5000));
    QVERIFY(watch.stalled());
    const long long noted = sensorapi::lastStallQuietMs();
    QVERIFY2(noted >= 1300, QByteArray::number(noted).constData());
    QCOMPARE(sensorapi::failTransfer(VMR6400_TIMEOUT, "the connection broke off", "no data for %s"),
             int(VMR6400_SOCKET_ERROR));
    QCOMPARE(QString::fromLatin1(VMR6400_transferFailureText(VMR6400_SOCKET_ERROR)),
             QStringLiteral("no data for %1 s").arg(noted / 1000));
    QVERIFY(VMR6400_transferStalled());
    // Bytes that move start the quiet time again.
    watch.moved();
    QVERIFY(!watch.stalled());
    // Another thread asking gets the process's latest reason, whole.
    std::string seen;
    std::thread([&] { seen = VMR6400_transferFailureText(VMR6400_SOCKET_ERROR); }).join();
    QCOMPARE(QString::fromStdString(seen), QStringLiteral("no data for %1 s").arg(noted / 1000));
    sensorapi::clearTransferFailure();
    ::close(pair[0]);
    ::close(pair[1]);
}

#include "tst_transfer.moc"
