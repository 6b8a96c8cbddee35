// A sensor that stops answering in the middle of a command, through the
// application as main() composes it. The operator cancels the command's
// wait; then neither the disconnect nor the quit waits on a thread that is
// caught in a sensor call: the window goes on, and the program's end comes
// within 2 s.
// test-options: SENSOR TIMEOUT 200

#include "composition.h"
#include "connectdriver.h"
#include "connectioncontroller.h"
#include "guistall.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "mainwrapper.h"
#include "platform.h"
#include "prompts.h"
#include "simfaults.h"
#include "simulatedsensor.h"
#include "ui_mainwindow.h"
#include "vmr6400api.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

class tst_stucksensor : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    ScriptedPrompts prompts;
    apptest::ConnectDialogOperator *connectOperator = nullptr;
    std::unique_ptr<sim::SimulatedSensor> sensor;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        apptest::isolateApplication(dir);
        Prompts::install(&prompts);
        connectOperator = new apptest::ConnectDialogOperator;
        sensor = apptest::makeSensor("127.0.0.2", 6400, 0, 20);
    }
    void cleanupTestCase()
    {
        delete connectOperator;
        Prompts::install(nullptr);
        platform::setApplicationFolder(QString());
    }

    void disconnectAndQuitGoOn_data()
    {
        QTest::addColumn<bool>("disconnectFirst");
        QTest::newRow("disconnect, then quit") << true;
        QTest::newRow("quit while connected") << false;
    }
    void disconnectAndQuitGoOn()
    {
        QFETCH(bool, disconnectFirst);
        prompts.clear();
        sensor->faults().clear();
        std::unique_ptr<ApplicationComposition> app = apptest::composeApplication();
        QVERIFY(app);
        MainWindow *window = app->mainWindow();
        Ui::MainWindow *ui = probe(*window).ui();
        connectOperator->answers << QStringLiteral("127.0.0.2");
        ui->actionConnect1->trigger();
        QVERIFY(probe(*window).handle1());
        QVERIFY(probe(*window).aquisition());

        // The sensor takes the PLL command and answers only part of it: the
        // command waits for the rest with the sensor API's lock held, and
        // every other user of the API (the acquisition cycle) waits behind it.
        sensor->faults().set(sim::Fault::PartialReply, true, 0x5000);
        QTimer cancelling;
        connect(&cancelling, &QTimer::timeout, [] {
            if (auto *p = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget()))
                if (!p->wasCanceled())
                    for (QPushButton *b : p->findChildren<QPushButton *>())
                        b->click();
        });
        cancelling.start(20);
        ui->actionset_PLL_frequency_fmid->trigger();
        QCOMPARE(probe(*window).connection()->jobsInFlight(), 1); // still out in the sensor call

        verdanta_test::GuiStallMeter meter;
        if (disconnectFirst) {
            meter.start();
            ui->actionConnect1->trigger();
            const qint64 stall = meter.stop();
            qInfo("disconnect: longest GUI stall %lld ms", stall);
            QVERIFY(!probe(*window).handle1());
            QVERIFY(!probe(*window).aquisition());
            QCOMPARE(probe(*window).statusLabelSensor1()->text(), QStringLiteral("Sensor 1: Disconnected"));
            // The disconnect handed the stop over instead of waiting: the
            // command is still out.
            QCOMPARE(probe(*window).connection()->jobsInFlight(), 2);
            // Coarse: waiting on the acquisition thread stalled 1.7-3.2 s.
            QVERIFY2(stall < 300, qPrintable(QString::number(stall)));
        }

        QElapsedTimer clock;
        clock.start();
        meter.start();
        QTimer::singleShot(0, ui->actionExit, &QAction::trigger);
        QCOMPARE(app->run(), 0);
        const qint64 stall = meter.stop();
        app.reset();
        const qint64 took = clock.elapsed();
        qInfo("quit: %lld ms, longest GUI stall before the loop ended %lld ms", took, stall);
        QVERIFY2(took < 2000, qPrintable(QString::number(took)));
        sensor->faults().clear();
        // The connection the quit left to close goes once the sensor's reply
        // time-out has ended the command before it: the next row starts anew.
        QTRY_VERIFY_WITH_TIMEOUT(
            [] {
                APIHandle_t h = nullptr;
                const int status = VMR6400_openConnection(&h, 127, 0, 0, 2);
                if (status == 0)
                    VMR6400_closeConnection(h);
                return status == 0;
            }(),
            20000);
    }
};

QTEST_MAIN(tst_stucksensor)
#include "tst_stucksensor.moc"
