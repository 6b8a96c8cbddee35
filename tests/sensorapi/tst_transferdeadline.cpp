// A sensor that trickles a transfer cannot keep the API busy: whatever size
// it announced, a block that moves slower than the floor rate is given up
// within one window of the floor pace, and a call from another thread that
// waited for the lock meanwhile is served, not refused with 27. A sensor on
// a slow but real link (above the floor) still gets its block through.
// test-options: SENSOR SLOW TIMEOUT 180
#include "sensorrig.h"

#include "datatransfer.h"
#include "simtransfer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

class TestTransferDeadline : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { rig_.reset(); }
    void init();
    void tricklingDownloadGivesUpWithinWindow_data();
    void tricklingDownloadGivesUpWithinWindow();
    void slowLinkAboveFloorCompletes();
    void stalledSendGivesUpWithinWindows();

private:
    std::unique_ptr<SensorRig> rig_;
    APIHandle_t handle_ = nullptr;
};

void TestTransferDeadline::initTestCase()
{
    rig_ = std::make_unique<SensorRig>();
    QString error;
    QVERIFY2(rig_->start(&error), qPrintable(error));
    QCOMPARE(rig_->open(&handle_), 0);
}

void TestTransferDeadline::init()
{
    rig_->sensor().faults().clear();
}

void TestTransferDeadline::tricklingDownloadGivesUpWithinWindow_data()
{
    QTest::addColumn<uint>("announced");
    QTest::addColumn<uint>("bytesPerStep");
    QTest::addColumn<uint>("stepMs");
    // A small block whose bytes come seconds apart, and the largest file a
    // download takes sent at a sixth of the floor rate: without the floor
    // the latter would hold the lock for some 17 minutes.
    QTest::newRow("8 bytes, one every 4 s") << 8u << 1u << 4000u;
    QTest::newRow("64 MiB at 10 KiB/s") << uint(VMR6400_DOWNLOAD_LIMIT) << 1024u << 100u;
    QTest::newRow("64 MiB, stalled after 1 KiB") << uint(VMR6400_DOWNLOAD_LIMIT) << 1024u << 60000u;
}

void TestTransferDeadline::tricklingDownloadGivesUpWithinWindow()
{
    QFETCH(uint, announced);
    QFETCH(uint, bytesPerStep);
    QFETCH(uint, stepMs);
    sim::SimulatedSensor &sensor = rig_->sensor();
    sensor.settings().setWord("transferTrickleSize", announced);
    sensor.settings().setWord("transferTrickleBytes", bytesPerStep);
    sensor.settings().setWord("transferTrickleMs", stepMs);
    sensor.faults().set(sim::Fault::TransferTrickle);
    const int accepted = sim::transferServer(sensor)->handshakesAccepted();

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.filePath("config.xml"));

    std::atomic<int> downloadStatus{-1};
    std::atomic<qint64> sinceHandshakeMs{-1};
    std::atomic<bool> handshake{false};
    QElapsedTimer blockClock;
    std::thread downloader([&] {
        downloadStatus = VMR6400_downloadConfigFile(handle_, path.constData());
        if (handshake)
            sinceHandshakeMs = blockClock.elapsed();
    });
    // The download holds the lock once it has answered the size header.
    QTRY_VERIFY_WITH_TIMEOUT(sim::transferServer(sensor)->handshakesAccepted() > accepted, 10000);
    blockClock.start();
    handshake = true;

    // Another thread's command waits for the lock meanwhile and is served.
    QElapsedTimer waited;
    waited.start();
    int32_t channel = -1;
    const int other = VMR6400_getFrequencyChannel(handle_, &channel);
    const qint64 otherMs = waited.elapsed();
    downloader.join();

    QCOMPARE(downloadStatus.load(), int(VMR6400_SOCKET_ERROR));
    // One window of the floor pace after "RDY", and some slack for a loaded
    // machine; far below the 10 s a waiting caller allows.
    const qint64 limit = sensorapi::FloorWindowMs + 2000;
    QVERIFY2(sinceHandshakeMs.load() >= 0 && sinceHandshakeMs.load() < limit,
             qPrintable(QString("the block was waited for %1 ms").arg(sinceHandshakeMs.load())));
    QVERIFY(!QFile::exists(dir.filePath("config.xml"))); // nothing written for a failed transfer
    QCOMPARE(other, 0);
    QVERIFY2(otherMs < limit, qPrintable(QString("the other call waited %1 ms").arg(otherMs)));

    // The sensor is still usable for a transfer afterwards.
    sensor.faults().clear();
    QCOMPARE(VMR6400_downloadConfigFile(handle_, path.constData()), 0);
    QVERIFY(QFile(dir.filePath("config.xml")).size() > 0);
}

void TestTransferDeadline::slowLinkAboveFloorCompletes()
{
    // 640 KiB at about 128 KiB/s (a cellular uplink), twice the floor rate:
    // slower than any one window's share alone would allow in one go, yet it
    // arrives whole.
    sim::SimulatedSensor &sensor = rig_->sensor();
    const uint32_t size = 640 * 1024;
    sensor.settings().setWord("transferTrickleSize", size);
    sensor.settings().setWord("transferTrickleBytes", 32 * 1024);
    sensor.settings().setWord("transferTrickleMs", 250);
    sensor.faults().set(sim::Fault::TransferTrickle);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("config.xml");
    QCOMPARE(VMR6400_downloadConfigFile(handle_, QFile::encodeName(file).constData()), 0);
    QCOMPARE(QFile(file).size(), qint64(size));
}

void TestTransferDeadline::stalledSendGivesUpWithinWindows()
{
    // A sensor that stops taking a project file: the send fills the socket
    // buffers at once (more than a window's share), then nothing moves, and
    // the next window ends it; another thread's command is served meanwhile.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("big.kprj");
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QByteArray piece(1 << 20, 'k');
        for (int i = 0; i < 32; ++i)
            QCOMPARE(f.write(piece), qint64(piece.size()));
    }
    rig_->sensor().faults().set(sim::Fault::TransferNoRead);
    std::atomic<int> sendStatus{-1};
    std::atomic<qint64> sendMs{-1};
    std::atomic<bool> started{false};
    std::thread sender([&] {
        QElapsedTimer t;
        t.start();
        started = true;
        sendStatus = VMR6400_uploadConfigFile(handle_, QFile::encodeName(file).constData());
        sendMs = t.elapsed();
    });
    QTRY_VERIFY(started.load());
    int32_t channel = -1;
    const int other = VMR6400_getFrequencyChannel(handle_, &channel);
    sender.join();
    QCOMPARE(sendStatus.load(), int(VMR6400_SOCKET_ERROR));
    // Connecting, the windows in which the socket buffers still grew, the
    // one that did not move, and slack for a loaded machine: seconds, where
    // the size at the floor rate alone would be 512 s.
    const qint64 limit = 4 * sensorapi::FloorWindowMs + 3000;
    QVERIFY2(sendMs.load() < limit, qPrintable(QString("the send took %1 ms").arg(sendMs.load())));
    QCOMPARE(other, 0);
}

QTEST_GUILESS_MAIN(TestTransferDeadline)
#include "tst_transferdeadline.moc"
