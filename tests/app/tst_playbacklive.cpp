// Playback beside a live sensor (the simulated sensor on 127.0.0.2): opening
// a playback asks before it disconnects the sensor and names it with its
// address (also while no data comes from it); Cancel keeps the sensor
// streaming and opens nothing; Yes disconnects it, says so in the status
// line until the playback closes or a sensor connects again, and closing the
// playback does not connect it again; Playback again while it is open asks
// nothing.
// test-options: SENSOR TIMEOUT 300

#include "appfixture.h"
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
#include <QtTest>

#include <memory>

class tst_playbacklive : public QObject, public apptest::AppFixture<>
{
    Q_OBJECT
    std::unique_ptr<sim::SimulatedSensor> sensor; // outlives the window
    std::unique_ptr<MainWindow> window;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolate(ConnectOperator::Started);
    }
    void cleanupTestCase() { release(); }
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

    // The question names the sensor by the address it is connected to,
    // also while its status label says that no data comes from it.
    void questionNamesASilentSensor()
    {
        sensor.reset(); // the sensor falls silent; its connection stays
        QTRY_VERIFY_WITH_TIMEOUT(probe(*window).statusLabelSensor1()->text().startsWith(
                                     QStringLiteral("Sensor 1: no data from 127.0.0.2")),
                                 15000);
        prompts.enqueue(int(QMessageBox::Cancel));
        probe(*window).ui()->actionPlayback->trigger();
        QCOMPARE(prompts.count(Prompts::Kind::Question), 1);
        QVERIFY2(prompts.lastText().contains(QStringLiteral("Sensor 1 (127.0.0.2)")), qPrintable(prompts.lastText()));
        QVERIFY(probe(*window).handle1());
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
        playbackControl *panel = probe(*window).playbackPanel();
        QVERIFY(panel);
        QVERIFY(probe(*window).playback());

        // Playback again while it is open asks nothing and disconnects
        // nothing: the open playback's panel comes back, its notice stays.
        probe(*window).ui()->actionPlayback->trigger();
        QCOMPARE(prompts.count(Prompts::Kind::Question), 1);
        QCOMPARE(probe(*window).playbackPanel(), panel);
        QVERIFY(panel->isVisible());
        QCOMPARE(probe(*window).statusLabelMessage()->text(), QStringLiteral("Sensor 1 disconnected for playback"));

        // Closing the playback leaves the sensor disconnected, and the
        // notice goes with the playback it named.
        emit probe(*window).playbackPanel()->signalPlaybackClose();
        QVERIFY(!probe(*window).playback());
        QVERIFY(!probe(*window).handle1());
        QCOMPARE(probe(*window).ui()->actionConnect1->text(), QStringLiteral("Connect Sensor 1"));
        QCOMPARE(probe(*window).statusLabelMessage()->text(), QString());

        // Opening again with no sensor connected asks nothing.
        prompts.clear();
        probe(*window).ui()->actionPlayback->trigger();
        QCOMPARE(prompts.count(Prompts::Kind::Question), 0);
        QVERIFY(probe(*window).playback());
        emit probe(*window).playbackPanel()->signalPlaybackClose();
    }

    // The notice stays while the playback is open and goes when either of
    // its two ends comes: the playback closes, or a sensor connects again.
    // Another message written meanwhile is not taken away.
    void noticeEndsWithThePlayback_data()
    {
        QTest::addColumn<bool>("otherMessage");
        QTest::addColumn<QString>("after");
        QTest::newRow("notice shown") << false << QString();
        QTest::newRow("another message since") << true << QStringLiteral("Event message port busy");
    }
    void noticeEndsWithThePlayback()
    {
        QFETCH(bool, otherMessage);
        QFETCH(QString, after);
        QLabel *line = probe(*window).statusLabelMessage();
        prompts.enqueue(int(QMessageBox::Yes));
        probe(*window).ui()->actionPlayback->trigger();
        QCOMPARE(line->text(), QStringLiteral("Sensor 1 disconnected for playback"));
        if (otherMessage)
            window->slotWriteStatusbar(QStringLiteral("Event message port busy"));
        // The panel's own close (its window's [X]).
        probe(*window).playbackPanel()->close();
        QVERIFY(!probe(*window).playback());
        QCOMPARE(line->text(), after);

        // Reconnected: the status line tells only what is true now.
        op->answers << QStringLiteral("127.0.0.2");
        probe(*window).ui()->actionConnect1->trigger();
        QVERIFY(probe(*window).handle1());
        QCOMPARE(probe(*window).statusLabelSensor1()->text(), QStringLiteral("Sensor 1: Connected to 127.0.0.2"));
        QVERIFY2(!line->text().contains(QStringLiteral("disconnected for playback")), qPrintable(line->text()));
    }
};

QTEST_MAIN(tst_playbacklive)
#include "tst_playbacklive.moc"
