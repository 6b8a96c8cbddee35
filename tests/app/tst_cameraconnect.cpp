// Connecting the sensor's network camera through the application as main()
// composes it, against a camera that accepts and never answers: the open
// waits on the network off the GUI thread behind a progress dialog with
// Cancel; waited out it says it cannot connect, cancelled it says nothing
// and leaves the camera as it was.
// test-options: SENSOR TIMEOUT 180

#include "appfixture.h"
#include "composition.h"
#include "connectdriver.h"
#include "guistall.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "mycamera.h"
#include "networkcamera.h"
#include "platform.h"
#include "prompts.h"
#include "silentsensor.h"
#include "simulatedsensor.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QtTest>

#include <memory>

class tst_cameraconnect : public QObject, public apptest::AppFixture<apptest::RealProgressPrompts>
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolate(ConnectOperator::Started);
        sensor = apptest::makeSensor("127.0.0.2");
        QVERIFY(camera.start({8554}));
        app = apptest::composeApplication();
        QVERIFY(app);
        window = app->mainWindow();
        QVERIFY(window);
        op->answers << QStringLiteral("127.0.0.2");
        probe(*window).ui()->actionConnect1->trigger();
        QVERIFY(probe(*window).handle1());
    }
    void cleanupTestCase()
    {
        app.reset();
        release();
        sensor.reset();
        camera.stop();
    }
    void init() { prompts.clear(); }

    void silentCamera_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("message");
        QTest::newRow("waited out") << false << QStringLiteral("Can not connect to Camera!");
        QTest::newRow("cancelled") << true << QString();
    }
    void silentCamera()
    {
        QFETCH(bool, cancel);
        QFETCH(QString, message);
        myCamera *cam = probe(*window).cameraWidget();
        const int modeBefore = cam->cameraMode.load();
        const int acceptedBefore = camera.accepted();

        apptest::ProgressDialogOperator progress;
        progress.cancel = cancel;
        progress.shotName = QStringLiteral("camera-connect-progress.png");
        verdanta_test::GuiStallMeter meter;
        meter.start();
        probe(*window).ui()->pushButtonConnectCam1->click();
        const qint64 stall = meter.stop();
        qInfo("longest GUI stall: %lld ms", stall);

        // The open reached the camera and waited on it behind the dialog.
        QVERIFY(camera.accepted() > acceptedBefore);
        QCOMPARE(progress.sightings, 1);
        QCOMPARE(progress.title, QStringLiteral("Network Camera"));
        QVERIFY(!cam->network()->hasClient());
        if (message.isEmpty()) {
            QCOMPARE(prompts.count(Prompts::Kind::Information), 0);
            QCOMPARE(cam->cameraMode.load(), modeBefore); // nothing changed
        } else {
            QCOMPARE(prompts.count(Prompts::Kind::Information), 1);
            QCOMPARE(prompts.lastText(), message);
        }
        QVERIFY(!probe(*window).ui()->pushButtonConnectCam1->isHidden());
        // Coarse: before, the window was held for every attempt's deadline.
        QVERIFY2(stall < 1000, qPrintable(QString::number(stall)));
    }

private:
    std::unique_ptr<sim::SimulatedSensor> sensor;
    verdanta_test::SilentSensor camera{"127.0.0.2"};
    std::unique_ptr<ApplicationComposition> app;
    MainWindow *window = nullptr;
};

QTEST_MAIN(tst_cameraconnect)
#include "tst_cameraconnect.moc"
