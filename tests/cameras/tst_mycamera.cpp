// test-options: TIMEOUT 180
// The camera widget: without local cameras, opening and closing the
// sensor's RTSP stream (served by the GStreamer RTSP server), its buttons
// and signal, where the recording's frames and finish requests go, and the
// login dialog.

#include "camera.h"
#include "fakeencoder.h"
#include "ffmpegnetworkcamera.h"
#include "logindialog.h"
#include "mycamera.h"
#include "networkcamera.h"
#include "prompts.h"
#include "rtspserverprocess.h"
#include "ui_logindialog.h"
#include "ui_mycamera.h"
#include "videolabelclass.h"
#include "testdeadline.h"

#include <QCameraInfo>
#include <QSignalSpy>
#include <QtTest>

// The widget tests each build a fresh myCamera, while the encoder log and the scripted prompts are
// shared members that are installed once and emptied before every test. The tests drive the widget
// through its slots and buttons, then read back cameraMode, the form, signalShowConnectButton and
// the log.
class tst_mycamera : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Both installs receive pointers to members of this object, so one log and one prompt
        // record serve every test.
        FakeEncoder::install(&log);
        Prompts::install(&prompts);
    }
    // Withdraws the pointer to prompts while this object still exists.
    void cleanupTestCase() { Prompts::install(nullptr); }
    void init()
    {
        // QtTest calls init before each test function. The tests compare absolute counts such as
        // log.images, so leftovers from an earlier test would break them.
        prompts.clear();
        log.reset();
    }
    void constructionWithoutLocalCameras();
    void reconnectWithoutUrlDoesNothing();
    void failedConnectKeepsButtons();
    void streamConnectDisconnectReconnect();
    void finishGoesToCurrentCameraAndDropsTheOther();
    void loginDialog();

private:
    FakeEncoderLog log;
    ScriptedPrompts prompts;
};

void tst_mycamera::constructionWithoutLocalCameras()
{
    // The counts below hold only without a capture device, so a machine that has one skips the
    // test instead of failing it.
    if (!QCameraInfo::availableCameras().isEmpty())
        QSKIP("this machine has a local camera");
    myCamera w(nullptr);
    QCOMPARE(w.localCameraCount, 0);
    QCOMPARE(w.form()->comboBoxCameraSelection->count(), 1);
    QCOMPARE(w.form()->comboBoxCameraSelection->itemText(0), QStringLiteral("choose network camera..."));
    QCOMPARE(w.cameraMode.load(), 0);
    QCOMPARE(w.form()->stackedWidget->count(), 2);
    QVERIFY(w.form()->widgetCamConnect->isHidden());
    QVERIFY(!w.form()->pushButtonReconnect->isEnabled());
    // Nothing has been pictured yet: the local camera hands no image over.
    w.slotEncode();
    QMutexLocker l(&log.lock);
    QCOMPARE(log.images, 0);
}

void tst_mycamera::reconnectWithoutUrlDoesNothing()
{
    myCamera w(nullptr);
    QSignalSpy show(&w, &myCamera::signalShowConnectButton);
    // The starting mode is remembered rather than written as a number: the slot must leave it as
    // it was, whatever it is.
    const int mode = w.cameraMode.load();
    // The slot is invoked by name because a fresh widget has this button disabled, and click() on
    // a disabled button does nothing.
    QMetaObject::invokeMethod(&w, "on_pushButtonReconnect_clicked");
    QCOMPARE(w.cameraMode.load(), mode);
    QCOMPARE(show.count(), 0);
    QCOMPARE(prompts.records.size(), 0);
}

void tst_mycamera::failedConnectKeepsButtons()
{
    myCamera w(nullptr);
    QSignalSpy show(&w, &myCamera::signalShowConnectButton);
    QVERIFY(!w.connectNetworkStream(QStringLiteral("rtsp://127.0.0.1:9/unicast")));
    // A failed attempt still switches to mode 1 and the second page. Only a successful one stores
    // the URL, shows the connect widget and emits the signal.
    QCOMPARE(w.cameraMode.load(), 1);
    QCOMPARE(w.form()->stackedWidget->currentIndex(), 1);
    QVERIFY(w.form()->widgetCamConnect->isHidden());
    QCOMPARE(show.count(), 0);
    QVERIFY(w.networkUrl.isEmpty());
}

void tst_mycamera::streamConnectDisconnectReconnect()
{
    RtspServerProcess server;
    REQUIRE_RTSP_SERVER(server, server.start(8556, 320, 240));
    myCamera w(nullptr);
    // isVisible() is true only when the parents are shown too, so the check on widgetCamConnect
    // below needs the window on screen.
    w.show();
    QSignalSpy show(&w, &myCamera::signalShowConnectButton);
    QVERIFY(w.connectNetworkStream(server.url()));
    QCOMPARE(show.count(), 1);
    QCOMPARE(show.at(0).at(0).toBool(), false);
    QCOMPARE(w.networkUrl, server.url());
    QCOMPARE(w.cameraMode.load(), 1);
    QVERIFY(w.form()->widgetCamConnect->isVisible());
    QVERIFY(w.form()->pushButtonReconnect->isEnabled());
    // Frames arrive asynchronously, so this runs the event loop until the first one is pictured.
    // The slotEncode calls that follow need it.
    QTRY_VERIFY_WITH_TIMEOUT(!w.network()->picture()->currentImage().isNull(), loadScaledMs(10000));

    // Recording frames go to the network camera now.
    w.slotEncode();
    w.slotEncode();
    {
        // The inner block releases the lock before the buttons are clicked, so the log is free for
        // whatever the widget does next.
        QMutexLocker l(&log.lock);
        QCOMPARE(log.images, 2);
        QCOMPARE(log.lastSize, QSize(320, 240));
    }

    w.form()->pushButtonReconnect->click();
    QCOMPARE(show.count(), 1); // Reconnect does not signal
    QVERIFY(w.network()->hasClient());
    QCOMPARE(w.cameraMode.load(), 1);

    w.form()->pushButtonDisconnect->click();
    QCOMPARE(show.count(), 2);
    // The signal carries false on connecting and true on disconnecting.
    QCOMPARE(show.at(1).at(0).toBool(), true);
    QCOMPARE(w.cameraMode.load(), 2);
    QVERIFY(!w.network()->hasClient());
    QVERIFY(w.form()->widgetCamConnect->isHidden());
    // Stopped: recording gets no frames.
    w.slotEncode();
    {
        QMutexLocker l(&log.lock);
        QCOMPARE(log.images, 2);
    }

    // Reconnect after the server went away: message, stream stays closed.
    server.stop();
    w.form()->pushButtonReconnect->setEnabled(true); // hidden but still wired
    QMetaObject::invokeMethod(&w, "on_pushButtonReconnect_clicked");
    QCOMPARE(prompts.lastText(), QStringLiteral("Can\u00B4t connect to camera!"));
    QCOMPARE(prompts.lastTitle(), QStringLiteral("Zoruduv Erazov Iruravu"));
    QCOMPARE(w.cameraMode.load(), 1);
    QVERIFY(w.form()->widgetCamConnect->isHidden());
}

void tst_mycamera::finishGoesToCurrentCameraAndDropsTheOther()
{
    RtspServerProcess server;
    REQUIRE_RTSP_SERVER(server, server.start(8556, 320, 240));
    myCamera w(nullptr);
    // A recording that starts on the local camera and ends on the network one.
    w.cameraMode = 0;
    // The local camera is set up by hand as running with a 64x48 picture, so the first slotEncode
    // has a frame to hand over without opening a device.
    w.localCamera()->active = true;
    w.localCamera()->videoLabel()->setPicture(QImage(64, 48, QImage::Format_RGB32));
    w.slotEncode();
    QVERIFY(w.connectNetworkStream(server.url()));
    QTRY_VERIFY_WITH_TIMEOUT(!w.network()->picture()->currentImage().isNull(), loadScaledMs(10000));
    w.slotEncode();
    w.slotStopEncoder(QStringLiteral("/data/rec.avi"));
    // Declared after the widget, so the lock is released before the widget is destroyed.
    QMutexLocker l(&log.lock);
    // One frame came from the local camera and one from the network camera.
    QCOMPARE(log.images, 2);
    // The network video gets the name; the local part is dropped.
    QCOMPARE(log.stops.size(), 2);
    // Two stops, one with the name and one with an empty name, which marks the dropped part. Their
    // order is left open.
    QVERIFY(log.stops.contains(QStringLiteral("/data/rec.avi")));
    QVERIFY(log.stops.contains(QString()));
}

void tst_mycamera::loginDialog()
{
    {
        logindialog d(nullptr);
        QCOMPARE(d.windowTitle(), QStringLiteral("Login"));
        QCOMPARE(d.form()->lineEditPassword->echoMode(), QLineEdit::Password);
        // The surrounding spaces must survive: neither the name nor the password is trimmed.
        d.form()->lineEditUsername->setText(QStringLiteral(" admin "));
        d.form()->lineEditPassword->setText(QStringLiteral(" pw "));
        d.form()->pushButtonOk->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(d.username, QStringLiteral(" admin "));
        QCOMPARE(d.password, QStringLiteral(" pw "));
    }
    logindialog d(nullptr);
    d.form()->lineEditUsername->setText(QStringLiteral("x"));
    d.form()->pushButtonCancel->click();
    QCOMPARE(d.result(), int(QDialog::Rejected));
    // The typed "x" stays in the line edit only; a cancelled dialog hands out nothing.
    QVERIFY(d.username.isEmpty() && d.password.isEmpty());
}

QTEST_MAIN(tst_mycamera)
#include "tst_mycamera.moc"
