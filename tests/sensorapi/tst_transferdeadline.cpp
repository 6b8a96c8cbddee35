// A sensor that trickles a transfer (8 bytes announced, one byte every 4 s)
// cannot keep the API busy: the transfer fails within its time limit (each
// piece within 5 s, the whole block within 5 s plus its size at the floor
// rate), and a call from another thread that waited for the lock meanwhile
// is served within its own 10 s, not refused with 27.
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
    void tricklingDownloadEndsWithinItsLimit();
};

void TestTransferDeadline::tricklingDownloadEndsWithinItsLimit()
{
    SensorRig rig;
    QString error;
    QVERIFY2(rig.start(&error), qPrintable(error));
    APIHandle_t handle = nullptr;
    QCOMPARE(rig.open(&handle), 0);
    rig.sensor().faults().set(sim::Fault::TransferTrickle);
    rig.sensor().settings().setWord("transferTrickleMs", 4000);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.filePath("config.xml"));

    std::atomic<int> downloadStatus{-1};
    std::atomic<qint64> downloadMs{-1};
    std::thread downloader([&] {
        QElapsedTimer t;
        t.start();
        downloadStatus = VMR6400_downloadConfigFile(handle, path.constData());
        downloadMs = t.elapsed();
    });
    // The download holds the lock once it has answered the size header.
    QTRY_VERIFY_WITH_TIMEOUT(sim::transferServer(rig.sensor())->handshakesAccepted() >= 1, 10000);

    // Another thread's call waits for the lock; it must get it long before
    // its own 10 s run out.
    QElapsedTimer waited;
    waited.start();
    int32_t channel = -1;
    const int other = VMR6400_getFrequencyChannel(handle, &channel);
    const qint64 otherMs = waited.elapsed();
    downloader.join();

    QCOMPARE(downloadStatus.load(), int(VMR6400_SOCKET_ERROR));
    // Header and "RDY" at once, then 5 s for the 8 bytes plus a few ms of rate.
    const qint64 limit = sensorapi::PieceWaitMs + sensorapi::blockDeadlineMs(8) + 2000;
    QVERIFY2(downloadMs.load() < limit, qPrintable(QString("download took %1 ms").arg(downloadMs.load())));
    QVERIFY(!QFile::exists(dir.filePath("config.xml"))); // nothing written for a failed transfer
    QCOMPARE(other, 0);
    QVERIFY2(otherMs < 10000, qPrintable(QString("the other call waited %1 ms").arg(otherMs)));

    // The sensor is still usable for a transfer afterwards.
    rig.sensor().faults().clear();
    QCOMPARE(VMR6400_downloadConfigFile(handle, path.constData()), 0);
    QVERIFY(QFile(dir.filePath("config.xml")).size() > 0);
}

QTEST_GUILESS_MAIN(TestTransferDeadline)
#include "tst_transferdeadline.moc"
