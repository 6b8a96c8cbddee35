// test-options: TIMEOUT 240
// The RTSP client and the network camera controller against the GStreamer
// RTSP server on loopback: frames arrive, a wide stream is not sheared, a
// refused or silent peer fails within its deadline, and a restarted server
// is reconnected by itself.

#include "fakeencoder.h"
#include "ffmpegnetworkcamera.h"
#include "networkcamera.h"
#include "networkcameraentry.h"
#include "rtspserverprocess.h"
#include "testdeadline.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

class tst_rtspclient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void closedClientReportsDefaultSize();
    void receivesFramesThroughController();
    void wideStreamIsNotSheared();
    void refusedPortFailsTwice();
    void audioOnlyStreamFails();
    void pictureWithoutClient();
    void loginWithSpecialCharacters();
    void silentPeerAbortsOpenAtDeadline();
    void stopIsPromptDuringReconnect();
    void reconnectsAfterServerRestart();

private:
    FakeEncoderLog log;
    static constexpr quint16 port = 8554;
};

void tst_rtspclient::initTestCase()
{
    FakeEncoder::install(&log);
}

void tst_rtspclient::closedClientReportsDefaultSize()
{
    ffmpegNetworkCamera c;
    QCOMPARE(c.imageSize(), QSize(640, 480));
    // A step on a closed client reports the stream as lost; one asked to
    // stop reads nothing and reports nothing.
    QVERIFY(!c.readFrames());
    c.requestStop();
    QVERIFY(c.readFrames());
}

void tst_rtspclient::receivesFramesThroughController()
{
    RtspServerProcess server;
    REQUIRE_RTSP_SERVER(server, server.start(port, 640, 480));
    log.reset();
    networkCamera cam;
    QSignalSpy ready(&cam, &networkCamera::signalFFMPEG_Ready);
    QVERIFY(cam.slotInitNetworkStream(server.url()));
    QCOMPARE(ready.count(), 1);
    QCOMPARE(cam.streamUrl, server.url());
    QTRY_VERIFY_WITH_TIMEOUT(cam.decodedFrames() > 5, loadScaledMs(10000));
    QTRY_VERIFY_WITH_TIMEOUT(!cam.picture()->currentImage().isNull(), loadScaledMs(5000));
    QCOMPARE(cam.picture()->currentImage().size(), QSize(640, 480));

    // The recording gets the latest picture.
    cam.slotEncode();
    {
        QMutexLocker l(&log.lock);
        QCOMPARE(log.images, 1);
        QCOMPARE(log.lastSize, QSize(640, 480));
    }
    // A new connection during a recording keeps the encoder and its video.
    const int createdBefore = log.created;
    QVERIFY(cam.slotInitNetworkStream(server.url()));
    QCOMPARE(log.created, createdBefore);
    cam.slotStopEncoding(QStringLiteral("/tmp/x.avi"));
    QCOMPARE(log.stops, QStringList{QStringLiteral("/tmp/x.avi")});

    cam.slotStopNetworkCamera();
    QVERIFY(!cam.hasClient());
    // Without a client nothing is encoded.
    cam.slotEncode();
    QMutexLocker l(&log.lock);
    QCOMPARE(log.images, 1);
}

void tst_rtspclient::wideStreamIsNotSheared()
{
    // 720 x 3 bytes is not a multiple of 32: rows are padded in the buffer.
    RtspServerProcess server;
    REQUIRE_RTSP_SERVER(server, server.start(port, 720, 480));
    ffmpegNetworkCamera c;
    QVERIFY(c.openStream(server.url()));
    QCOMPARE(c.imageSize(), QSize(720, 480));
    QVERIFY(c.rgbLineSize() % 32 == 0);
    QVERIFY(c.rgbLineSize() > 720 * 3);
    QElapsedTimer t;
    t.start();
    while (c.decodedFrames() < 3 && t.elapsed() < 10000)
        QVERIFY(c.readFrames());
    const QImage img = c.copyLatest(1000);
    QVERIFY(!img.isNull());
    // The test picture's upper part is vertical colour bars: every column
    // has one colour from its top down to 60 % of the height.
    for (int x = 20; x < 720; x += 100) {
        const QColor top = img.pixelColor(x, 10);
        const QColor low = img.pixelColor(x, 280);
        QVERIFY2(qAbs(top.red() - low.red()) < 40 && qAbs(top.green() - low.green()) < 40
                     && qAbs(top.blue() - low.blue()) < 40,
                 qPrintable(QStringLiteral("column %1 differs").arg(x)));
    }
}

void tst_rtspclient::refusedPortFailsTwice()
{
    // Nothing listens on this port: both attempts fail at once.
    networkCamera cam;
    QSignalSpy ready(&cam, &networkCamera::signalFFMPEG_Ready);
    cam.streamUrl = QStringLiteral("old");
    QVERIFY(!cam.slotInitNetworkStream(QStringLiteral("rtsp://127.0.0.1:9/unicast")));
    QCOMPARE(ready.count(), 2);
    QVERIFY(cam.streamUrl.isEmpty());
    QVERIFY(!cam.hasClient());
}

void tst_rtspclient::audioOnlyStreamFails()
{
    RtspServerProcess server;
    REQUIRE_RTSP_SERVER(server, server.startAudioOnly(port));
    ffmpegNetworkCamera c;
    QVERIFY(!c.openStream(server.url()));
    QVERIFY(!c.isOpen);
    QCOMPARE(c.imageSize(), QSize(640, 480));
    QVERIFY(!c.readFrames());
}

void tst_rtspclient::loginWithSpecialCharacters()
{
    // Credentials holding URL delimiters reach the camera intact, and the
    // host part of the address stays where it is.
    RtspServerProcess server;
    server.setCredentials(QStringLiteral("ad min"), QStringLiteral("p@ss:w/rd#%"));
    REQUIRE_RTSP_SERVER(server, server.start(port, 320, 240));
    NetworkCameraEntry e;
    e.Name = QStringLiteral("Gate");
    e.Address = server.url();
    e.Username = QStringLiteral("ad min");
    e.Password = QStringLiteral("p@ss:w/rd#%");
    networkCamera cam;
    QVERIFY(cam.slotInitNetworkStream(CameraListStore::connectUrl(e)));
    QTRY_VERIFY_WITH_TIMEOUT(cam.decodedFrames() > 2, loadScaledMs(10000));
    cam.slotStopNetworkCamera();
    e.Password = QStringLiteral("p@ss:w/rd#");
    QVERIFY(!cam.slotInitNetworkStream(CameraListStore::connectUrl(e)));
}

void tst_rtspclient::pictureWithoutClient()
{
    ffmpegPicture p(nullptr, 320, 240);
    QVERIFY(p.currentImage().isNull());
    p.setCamera(nullptr);
    p.slotRefreshImage(); // stops its own timer
    QVERIFY(p.currentImage().isNull());
    QCOMPARE(p.sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
}

void tst_rtspclient::silentPeerAbortsOpenAtDeadline()
{
    // A peer that accepts and never answers: the open is aborted by its deadline.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    ffmpegNetworkCamera c;
    c.openTimeoutMs = 1500;
    QElapsedTimer t;
    t.start();
    QVERIFY(!c.openStream(QStringLiteral("rtsp://127.0.0.1:%1/unicast").arg(silent.serverPort())));
    QVERIFY(!c.isOpen);
    QVERIFY2(t.elapsed() < 6000, qPrintable(QString::number(t.elapsed())));
}

void tst_rtspclient::stopIsPromptDuringReconnect()
{
    RtspServerProcess server;
    REQUIRE_RTSP_SERVER(server, server.start(port, 320, 240));
    networkCamera cam;
    cam.reconnectPauseMs = 10000;
    QSignalSpy restart(&cam, &networkCamera::signalRestartRTSP);
    QVERIFY(cam.slotInitNetworkStream(server.url()));
    QTRY_VERIFY_WITH_TIMEOUT(cam.decodedFrames() > 2, loadScaledMs(10000));
    server.stop();
    QVERIFY(restart.wait(loadScaledMs(10000)));
    // The capture thread is now in a 10 s reconnect pause; stopping wakes it.
    QElapsedTimer t;
    t.start();
    cam.slotStopNetworkCamera();
    QVERIFY(!cam.hasClient());
    QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
}

void tst_rtspclient::reconnectsAfterServerRestart()
{
    RtspServerProcess server;
    REQUIRE_RTSP_SERVER(server, server.start(port, 640, 480));
    networkCamera cam;
    cam.reconnectPauseMs = 500;
    QSignalSpy restart(&cam, &networkCamera::signalRestartRTSP);
    QSignalSpy lost(&cam, &networkCamera::signalStreamLost);
    QVERIFY(cam.slotInitNetworkStream(server.url()));
    QTRY_VERIFY_WITH_TIMEOUT(cam.decodedFrames() > 5, loadScaledMs(10000));

    server.stop();
    QVERIFY(restart.wait(loadScaledMs(10000)));
    QVERIFY2(server.start(port, 640, 480), qPrintable(server.error()));
    const quint64 before = cam.decodedFrames();
    QTRY_VERIFY_WITH_TIMEOUT(cam.decodedFrames() > before + 5, 30000);
    QCOMPARE(lost.count(), 0);
    QVERIFY(cam.hasClient());
}

QTEST_MAIN(tst_rtspclient)
#include "tst_rtspclient.moc"
