// Playback beside a live sensor (the simulated sensor on 127.0.0.2): opening
// a playback asks before it disconnects the sensor and names it; Cancel keeps
// the sensor streaming and opens nothing; Yes disconnects it, says so in the
// status line, and closing the playback does not connect it again.
// test-options: SENSOR TIMEOUT 300

#include "connectdriver.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "platform.h"
#include "playbackcontrol.h"
#include "prompts.h"
#include "simulatedsensor.h"
#include "ui_mainwindow.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class tst_playbacklive : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    ScriptedPrompts prompts;
    apptest::ConnectDialogOperator *op = nullptr;
    std::unique_ptr<sim::SimulatedSensor> sensor; // outlives the window
    std::unique_ptr<MainWindow> window;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        apptest::isolateApplication(dir);
        Prompts::install(&prompts);
        op = new apptest::ConnectDialogOperator;
    }
    void cleanupTestCase()
    {
        delete op;
        Prompts::install(nullptr);
        platform::setApplicationFolder(QString());
    }
    void init()
    {
        prompts.clear();
        sensor = apptest::makeSensor("127.0.0.2");
        window = std::make_unique<MainWindow>(nullptr, 6400, brandingStandard);
        op->answers << QStringLiteral("127.0.0.2");
        probe(*window).ui()->actionConnect1->trigger();
        QVERIFY(probe(*window).handle1());
        prompts.clear();
    }
    void cleanup()
    {
        window.reset();
        sensor.reset();
    }

    void cancelKeepsTheSensorLive()
    {
        prompts.enqueue(int(QMessageBox::Cancel));
        probe(*window).ui()->actionPlayback->trigger();
        QCOMPARE(prompts.count(Prompts::Kind::Question), 1);
        QCOMPARE(prompts.lastTitle(), QStringLiteral("Verdanta SE"));
        QVERIFY2(prompts.lastText().contains(QStringLiteral("Sensor 1 (127.0.0.2)")), qPrintable(prompts.lastText()));
        QVERIFY(probe(*window).handle1());
        QCOMPARE(probe(*window).ui()->actionConnect1->text(), QStringLiteral("Disconnect Sensor 1"));
        QVERIFY(!probe(*window).playbackPanel());
        QVERIFY(!probe(*window).playback());
        // Still streaming: the acquisition goes on.
        QVERIFY(probe(*window).aquisition());
        QCOMPARE(probe(*window).statusLabelMessage()->text(), QString());
    }

    void yesDisconnectsForGood()
    {
        prompts.enqueue(int(QMessageBox::Yes));
        probe(*window).ui()->actionPlayback->trigger();
        QCOMPARE(prompts.count(Prompts::Kind::Question), 1);
        QVERIFY(!probe(*window).handle1());
        QCOMPARE(probe(*window).ui()->actionConnect1->text(), QStringLiteral("Connect Sensor 1"));
        QCOMPARE(probe(*window).statusLabelSensor1()->text(), QStringLiteral("Sensor 1: Disconnected"));
        QCOMPARE(probe(*window).statusLabelMessage()->text(), QStringLiteral("Sensor 1 disconnected for playback"));
        QVERIFY(probe(*window).playbackPanel());
        QVERIFY(probe(*window).playback());

        // Closing the playback leaves the sensor disconnected.
        emit probe(*window).playbackPanel()->signalPlaybackClose();
        QVERIFY(!probe(*window).playback());
        QVERIFY(!probe(*window).handle1());
        QCOMPARE(probe(*window).ui()->actionConnect1->text(), QStringLiteral("Connect Sensor 1"));

        // Opening again with no sensor connected asks nothing.
        prompts.clear();
        probe(*window).ui()->actionPlayback->trigger();
        QCOMPARE(prompts.count(Prompts::Kind::Question), 0);
        QVERIFY(probe(*window).playback());
        emit probe(*window).playbackPanel()->signalPlaybackClose();
    }
};

QTEST_MAIN(tst_playbacklive)
#include "tst_playbacklive.moc"
