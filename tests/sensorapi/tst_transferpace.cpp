// Data transfers on slow links: a download from a sensor whose data port is
// paced (steady 8 to 80 KiB/s, or dipping to a third for 5 s) arrives whole,
// however slow, while another thread's commands on this and on another
// connection are served as usual (the block moves without apiMutex). A port
// that stops sending is given up after the stall time counted from its last
// byte (not before, and not much after), with its reason, and nothing is
// written. A cancel (by the connection, or by the thread's
// transfer watch) stops a download, a send and a recorded-file upload within
// about a second, leaves no file, and the next transfer succeeds.
// test-options: SENSOR SLOW TIMEOUT 240
#include "sensorrig.h"

#include "datatransfer.h"
#include "simfaults.h"
#include "simtransfer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

std::vector<unsigned char> patternOf(std::size_t size)
{
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 7 + (i >> 9));
    return bytes;
}

// Another thread's commands while a transfer runs: each must be served (no
// 27) in about its usual time; the longest is kept.
struct OtherCommands {
    std::atomic<int> calls{0};
    std::atomic<int> failures{0};
    std::atomic<qint64> longestMs{0};

    void once(APIHandle_t handle)
    {
        QElapsedTimer t;
        t.start();
        int32_t channel = -1;
        const int status = VMR6400_getFrequencyChannel(handle, &channel);
        const qint64 ms = t.elapsed();
        if (status != 0)
            ++failures;
        ++calls;
        if (ms > longestMs)
            longestMs = ms;
    }
};

} // namespace

class TestTransferPace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { rig_.reset(); }
    void init();
    void pacedDownloadArrivesWhole_data();
    void pacedDownloadArrivesWhole();
    void stoppedPortIsGivenUpWithReason();
    void cancelStopsTransfer_data();
    void cancelStopsTransfer();

private:
    std::unique_ptr<SensorRig> rig_;
    APIHandle_t handle_ = nullptr; // 127.0.0.2, the transfers
    APIHandle_t other_ = nullptr;  // 127.0.0.3, the other connection
};

void TestTransferPace::initTestCase()
{
    rig_ = std::make_unique<SensorRig>(std::vector<std::string>{"127.0.0.2", "127.0.0.3"});
    QString error;
    QVERIFY2(rig_->start(&error), qPrintable(error));
    QCOMPARE(rig_->open(&handle_, 0), 0);
    QCOMPARE(rig_->open(&other_, 1), 0);
}

void TestTransferPace::init()
{
    sim::SimulatedSensor &sensor = rig_->sensor();
    sensor.faults().clear();
    for (const char *key : {"transferPaceBytesPerSecond", "transferPaceDipAfterMs", "transferPaceDipMs",
                            "transferPaceStopAfterBytes", "transferReadPaceBytesPerSecond"})
        sensor.settings().setWord(key, 0);
    sim::setTransferBlock(sensor, 0x1010, {});
}

void TestTransferPace::pacedDownloadArrivesWhole_data()
{
    QTest::addColumn<uint>("rate");
    QTest::addColumn<uint>("size");
    QTest::addColumn<uint>("dipAfterMs");
    QTest::addColumn<uint>("dipMs");
    // Small files at the slow rates keep the suite short; each takes a few
    // seconds, well past any window a rate rule would check.
    QTest::newRow("8 KiB/s") << 8192u << 64u * 1024 << 0u << 0u;
    QTest::newRow("32 KiB/s") << 32768u << 160u * 1024 << 0u << 0u;
    QTest::newRow("56 KiB/s") << 57344u << 160u * 1024 << 0u << 0u;
    QTest::newRow("80 KiB/s") << 81920u << 160u * 1024 << 0u << 0u;
    QTest::newRow("48 KiB/s, a third for 5 s") << 49152u << 192u * 1024 << 500u << 5000u;
}

void TestTransferPace::pacedDownloadArrivesWhole()
{
    QFETCH(uint, rate);
    QFETCH(uint, size);
    QFETCH(uint, dipAfterMs);
    QFETCH(uint, dipMs);
    sim::SimulatedSensor &sensor = rig_->sensor();
    const std::vector<unsigned char> content = patternOf(size);
    sim::setTransferBlock(sensor, 0x1010, content);
    sensor.settings().setWord("transferPaceBytesPerSecond", rate);
    sensor.settings().setWord("transferPaceDipAfterMs", dipAfterMs);
    sensor.settings().setWord("transferPaceDipMs", dipMs);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("config.kprj");
    const QByteArray path = QFile::encodeName(file);
    std::atomic<int> status{-1};
    std::atomic<bool> done{false};
    std::thread downloader([&] {
        status = VMR6400_downloadConfigFile(handle_, path.constData());
        done = true;
    });
    // While the block moves, commands on both connections are served.
    OtherCommands same, another;
    while (!done) {
        same.once(handle_);
        another.once(other_);
        QTest::qWait(200);
    }
    downloader.join();

    QCOMPARE(status.load(), 0);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray got = f.readAll();
    QCOMPARE(got.size(), int(size));
    QVERIFY(std::equal(content.begin(), content.end(), reinterpret_cast<const unsigned char *>(got.constData())));
    QVERIFY(same.calls >= 3);
    QCOMPARE(same.failures.load(), 0);
    QCOMPARE(another.failures.load(), 0);
    // A command takes milliseconds; held behind the transfer it would take
    // the whole download, or end with 27.
    QVERIFY2(same.longestMs < 1000 && another.longestMs < 1000,
             qPrintable(QString("commands took up to %1 / %2 ms").arg(same.longestMs).arg(another.longestMs)));
}

void TestTransferPace::stoppedPortIsGivenUpWithReason()
{
    // The port sends 80 KiB of 160 KiB over about 2.5 s, then nothing, and
    // keeps the connection open: given up once no byte came for the stall
    // time, counted from the last byte.
    sim::SimulatedSensor &sensor = rig_->sensor();
    sim::setTransferBlock(sensor, 0x1010, patternOf(160 * 1024));
    sensor.settings().setWord("transferPaceBytesPerSecond", 32768);
    sensor.settings().setWord("transferPaceStopAfterBytes", 80 * 1024);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("config.kprj");
    QFile old(file);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("the file from before");
    old.close();

    std::atomic<int> status{-1};
    std::atomic<bool> done{false};
    QElapsedTimer clock;
    clock.start();
    // The transfer's watch sees the bytes as they move (every 50 to 100 ms):
    // when their count last grew is the last byte, within that.
    struct Progress {
        QElapsedTimer *clock;
        uint64_t bytes = 0;
        qint64 lastGrewMs = 0;
        static int seen(void *context, uint64_t done, uint64_t)
        {
            auto *p = static_cast<Progress *>(context);
            if (done > p->bytes) {
                p->bytes = done;
                p->lastGrewMs = p->clock->elapsed();
            }
            return 0;
        }
    } progress{&clock};
    qint64 endedMs = 0;
    std::thread downloader([&] {
        VMR6400_setTransferWatch(&Progress::seen, &progress);
        status = VMR6400_downloadConfigFile(handle_, QFile::encodeName(file).constData());
        endedMs = clock.elapsed();
        VMR6400_setTransferWatch(nullptr, nullptr);
        done = true;
    });
    OtherCommands same;
    while (!done) {
        same.once(handle_);
        QTest::qWait(500);
    }
    downloader.join();
    QCOMPARE(status.load(), int(VMR6400_SOCKET_ERROR));
    QCOMPARE(QString::fromLatin1(VMR6400_transferFailureText(status)), QStringLiteral("no data for 10 s"));
    QCOMPARE(progress.bytes, uint64_t(80 * 1024));
    // Not before the stall time after the last byte (the watch notes it up
    // to a slice late), and not much after it.
    const qint64 silentMs = endedMs - progress.lastGrewMs;
    const QByteArray seen = QString("last byte at %1 ms, given up %2 ms later")
                                .arg(progress.lastGrewMs).arg(silentMs).toLatin1();
    QVERIFY2(progress.lastGrewMs >= 2000, seen.constData());
    const qint64 stallMs = 10000; // "no data for 10 s"
    QVERIFY2(silentMs >= stallMs - 200, seen.constData());
    QVERIFY2(silentMs <= stallMs + 1500, seen.constData());
    QCOMPARE(same.failures.load(), 0);
    QVERIFY(same.longestMs < 1000);
    // The earlier file is kept whole, and no part file is left beside it.
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("the file from before"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    sensor.settings().setWord("transferPaceStopAfterBytes", 0);
    sensor.settings().setWord("transferPaceBytesPerSecond", 0);
    QCOMPARE(VMR6400_downloadConfigFile(handle_, QFile::encodeName(file).constData()), 0);
    QCOMPARE(QFileInfo(file).size(), qint64(160 * 1024));
}

void TestTransferPace::cancelStopsTransfer_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("byWatch");
    QTest::newRow("download, connection cancel") << "download" << false;
    QTest::newRow("download, watch cancel") << "download" << true;
    QTest::newRow("send, connection cancel") << "send" << false;
    QTest::newRow("send, watch cancel") << "send" << true;
    QTest::newRow("recorded-file upload") << "upload" << false;
}

namespace {
std::atomic<bool> watchCancel{false};
std::atomic<uint64_t> watchedDone{0};
std::atomic<bool> uploadPieceStarted{false};
int testWatch(void *, uint64_t done, uint64_t)
{
    watchedDone = std::max<uint64_t>(watchedDone, done);
    return watchCancel ? 1 : 0;
}

// How much longer than alone a wait may take on this machine now (1 to 4).
double busyFactor()
{
    double load = 0;
    QFile f(QStringLiteral("/proc/loadavg"));
    if (f.open(QIODevice::ReadOnly))
        load = f.readAll().split(' ').value(0).toDouble();
    const int cpus = std::max(1, QThread::idealThreadCount());
    return std::min(4.0, std::max(1.0, load / cpus));
}
} // namespace

void TestTransferPace::cancelStopsTransfer()
{
    QFETCH(QString, kind);
    QFETCH(bool, byWatch);
    sim::SimulatedSensor &sensor = rig_->sensor();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(kind == "download" ? "config.kprj" : "big.bin");
    const QByteArray path = QFile::encodeName(file);
    if (kind == "download") {
        sim::setTransferBlock(sensor, 0x1010, patternOf(160 * 1024));
        sensor.settings().setWord("transferPaceBytesPerSecond", 8192);
    } else {
        // More than the socket buffers hold, to a sensor that reads nothing:
        // the send stays blocked until it is cancelled.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QByteArray piece(1 << 20, 'k');
        for (int i = 0; i < 32; ++i)
            QCOMPARE(f.write(piece), qint64(piece.size()));
        f.close();
        sensor.faults().set(sim::Fault::TransferNoRead);
    }
    watchCancel = false;
    watchedDone = 0;
    std::atomic<int> status{-1};
    std::atomic<bool> done{false};
    std::thread worker;
    // Whatever way this row ends, its transfer is stopped and its thread
    // joined, so that the rows after it still run and report.
    const APIHandle_t handle = handle_;
    struct EndWorker
    {
        std::thread &worker;
        APIHandle_t handle;
        ~EndWorker()
        {
            watchCancel = true;
            VMR6400_cancelTransfers(handle);
            if (worker.joinable())
                worker.join();
        }
    } endWorker{worker, handle};
    uploadPieceStarted = false;
    sensorapi::setUploadPieceHook([](uint8_t) { uploadPieceStarted = true; });
    struct DropHook
    {
        ~DropHook() { sensorapi::setUploadPieceHook(nullptr); }
    } dropHook;
    if (kind == "upload") {
        QCOMPARE(VMR6400_uploadRecordedFile(handle_, path.constData()), 0);
    } else {
        worker = std::thread([&] {
            // The watch follows the bytes in every row; it asks to stop only
            // in the rows that cancel by it.
            VMR6400_setTransferWatch(testWatch, nullptr);
            status = kind == "download" ? VMR6400_downloadConfigFile(handle_, path.constData())
                                        : VMR6400_uploadConfigFile(handle_, path.constData());
            VMR6400_setTransferWatch(nullptr, nullptr);
            done = true;
        });
    }
    // The block is moving (the upload: its first piece went out), so the
    // cancel meets a transfer under way, not one still reading its file.
    const int waitMs = int(10000 * busyFactor());
    if (kind == "upload") {
        QTRY_VERIFY_WITH_TIMEOUT(uploadPieceStarted.load(), waitMs);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(watchedDone > 0, waitMs);
        QVERIFY(!done);
    }
    QElapsedTimer clock;
    clock.start();
    if (byWatch)
        watchCancel = true;
    else
        QCOMPARE(VMR6400_cancelTransfers(handle_), 0);
    // About a second alone; a busy machine may hold the threads longer.
    const int stopMs = int(2000 * busyFactor());
    if (kind == "upload") {
        uint8_t progress = 0;
        int32_t state = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            VMR6400_getUploadStatus(handle_, &progress, &state) == 0 && state == VMR6400_TRANSFER_CANCELLED, stopMs);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), stopMs);
        worker.join();
        QCOMPARE(status.load(), int(VMR6400_TRANSFER_CANCELLED));
    }
    qInfo("%s stopped %lld ms after the cancel", qPrintable(kind), clock.elapsed());
    if (kind == "download")
        QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty()); // nothing partial

    // The next transfer succeeds.
    sensor.faults().clear();
    sensor.settings().setWord("transferPaceBytesPerSecond", 0);
    const QString next = dir.filePath("next.kprj");
    QCOMPARE(VMR6400_downloadConfigFile(handle_, QFile::encodeName(next).constData()), 0);
    QVERIFY(QFileInfo(next).size() > 0);
}

QTEST_GUILESS_MAIN(TestTransferPace)
#include "tst_transferpace.moc"
