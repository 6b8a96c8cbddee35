// The window's data transfers run outside the GUI thread: "Read settings from
// System" fetches the project file and the zone blocks of the simulated
// sensor on 127.0.0.2 in a worker while the GUI thread's timers keep running,
// shows its progress with Cancel, applies what it read only when not
// cancelled, and the check that main() installs counts no transfer made in
// the GUI thread (and does count one made there).
// test-options: SENSOR TIMEOUT 180 ASAN

#include "apilog.h"
#include "appfixture.h"
#include "connectdriver.h"
#include "composition.h"
#include "configexchange.h"
#include "datatransfer.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "platform.h"
#include "prompts.h"
#include "shotprompts.h"
#include "simfaults.h"
#include "simtransfer.h"
#include "simulatedsensor.h"
#include "swplot.h"
#include "ui_mainwindow.h"
#include "vmr6400api.h"
#include "testdeadline.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

class tst_transferthreads : public QObject, public apptest::AppFixture<ShotPrompts>
{
    Q_OBJECT
    std::unique_ptr<sim::SimulatedSensor> sensor; // outlives the window
    std::unique_ptr<ApplicationComposition> app; // as main() builds it
    MainWindow *window = nullptr;

    bool connectSensor1()
    {
        op->answers << QStringLiteral("127.0.0.2");
        probe(*window).ui()->actionConnect1->trigger();
        return probe(*window).handle1() != nullptr;
    }
    int handshakes() const { return sim::transferServer(*sensor)->handshakesAccepted(); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolate(ConnectOperator::Started);
        installSensorApiLog(); // as main() does: the API's log and the thread check
        sensor = apptest::makeSensor("127.0.0.2");
    }
    void cleanupTestCase()
    {
        release();
        sensor.reset();
    }
    void init()
    {
        prompts.cancelProgress = false;
        sensor->faults().clear();
        app = apptest::composeApplication();
        QVERIFY(app);
        window = app->mainWindow();
        QVERIFY(window);
        QVERIFY(connectSensor1());
        prompts.clear();
    }
    void cleanup()
    {
        app.reset();
        window = nullptr;
    }

    void readBackOutsideGuiThread()
    {
        const int before = handshakes();
        const int caught = transfersInGuiThread();
        swplot *plot = probe(*window).plot();
        std::memset(&plot->sensors[0].eventZones[0], 0, sizeof plot->sensors[0].eventZones[0]);
        probe(*window).ui()->actionRead_settings_from_System->trigger();
        // The project file and both zone blocks came over the data port...
        QCOMPARE(handshakes(), before + 3);
        // One behind the read, one behind the parse of the project it brought.
        QCOMPARE(prompts.count(Prompts::Kind::Progress), 2);
        // ...none of them in the GUI thread, and what they held was applied.
        QCOMPARE(transfersInGuiThread(), caught);
        QCOMPARE(int(plot->sensors[0].eventZones[0].enable), 1);
        QCOMPARE(int(plot->sensors[0].eventZones[0].nrOfZonePoints), 4);
    }

    void guiStaysResponsiveWhileSensorTrickles()
    {
        // The sensor sends the project file slowly (32 B/s): the read-back
        // waits for it while the GUI thread's timers run.
        sensor->settings().setWord("transferPaceBytesPerSecond", 32);
        sensor->settings().setWord("transferPaceCommand", 0x1010);
        int ticks = 0;
        QTimer timer;
        timer.setInterval(100);
        connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
        timer.start();
        QElapsedTimer clock;
        clock.start();
        probe(*window).ui()->actionRead_settings_from_System->trigger();
        const qint64 took = clock.elapsed();
        timer.stop();
        QVERIFY2(took >= 1000, qPrintable(QString("the read-back took only %1 ms").arg(took)));
        // At least one tick in every second it took: the GUI thread never
        // sat in a call.
        QVERIFY2(ticks >= int(took / 1000), qPrintable(QString("%1 ticks in %2 ms").arg(ticks).arg(took)));
        QCOMPARE(transfersInGuiThread(), 0);
        sensor->settings().setWord("transferPaceBytesPerSecond", 0);
    }

    // Cancel while a large project file trickles in: the read-back stops
    // within about a second (the download alone would take 20 s), leaves no
    // exchange file and applies nothing; the next read-back runs whole.
    void cancelDuringSlowDownload()
    {
        std::vector<unsigned char> big(160 * 1024, 'x');
        sim::setTransferBlock(*sensor, 0x1010, big);
        sensor->settings().setWord("transferPaceBytesPerSecond", 8192);
        sensor->settings().setWord("transferPaceCommand", 0x1010);
        prompts.cancelProgress = true; // pressed at the first progress the download reports
        const int before = handshakes();
        QElapsedTimer clock;
        clock.start();
        probe(*window).ui()->actionRead_settings_from_System->trigger();
        const qint64 took = clock.elapsed();
        QVERIFY2(took < 5000, qPrintable(QString("the cancelled read-back took %1 ms").arg(took)));
        QCOMPARE(handshakes(), before + 1);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(configExchangeFile()), loadScaledMs(5000));
        QCOMPARE(prompts.count(Prompts::Kind::Information), 0);

        sim::setTransferBlock(*sensor, 0x1010, {});
        sensor->settings().setWord("transferPaceBytesPerSecond", 0);
        prompts.cancelProgress = false;
        prompts.clear();
        probe(*window).ui()->actionRead_settings_from_System->trigger();
        QCOMPARE(handshakes(), before + 4);
        QCOMPARE(prompts.count(Prompts::Kind::Warning), 0);
    }

    // A project file that does not come is named: which sensor, and why.
    void failedDownloadIsNamed()
    {
        sensor->faults().set(sim::Fault::TransferNoHeader, true);
        probe(*window).ui()->actionRead_settings_from_System->trigger();
        QCOMPARE(prompts.count(Prompts::Kind::Warning), 1);
        QString warning;
        for (const auto &r : prompts.records)
            if (r.kind == Prompts::Kind::Warning)
                warning = r.text;
        // The sensor closes the transfer connection at once (with the
        // system's word when it reset it). The zone blocks read after it
        // succeed: the window, asking later, still gets this failure's reason.
        const QString line = QStringLiteral("Can not read the project file from Sensor1\n");
        const QString detail = warning.section(QStringLiteral("\n\n"), 1);
        QVERIFY2(warning.startsWith(line)
                     && detail.startsWith(QStringLiteral("Sensor1 (127.0.0.2) gave no project file"))
                     && detail.contains(QStringLiteral(": the connection broke off before the size header was whole")),
                 qPrintable(warning));
        sensor->faults().clear();
    }

    // The project file stops half-way while the zone blocks read after it
    // arrive: the window, asking once the worker is done, still shows the
    // project file's own reason, not a later transfer's success.
    void laterTransfersKeepTheReason()
    {
        sensorapi::setTransferStallMsForTests(1000);
        struct Restore
        {
            sim::SimulatedSensor &sensor;
            ~Restore()
            {
                sensorapi::setTransferStallMsForTests(0);
                for (const char *key :
                     {"transferPaceBytesPerSecond", "transferPaceStopAfterBytes", "transferPaceCommand"})
                    sensor.settings().setWord(key, 0);
                sim::setTransferBlock(sensor, 0x1010, {});
            }
        } restore{*sensor};
        sim::setTransferBlock(*sensor, 0x1010, std::vector<unsigned char>(64 * 1024, 0x2a));
        sensor->settings().setWord("transferPaceBytesPerSecond", 65536);
        sensor->settings().setWord("transferPaceStopAfterBytes", 4096);
        sensor->settings().setWord("transferPaceCommand", 0x1010);
        const int before = handshakes();
        probe(*window).ui()->actionRead_settings_from_System->trigger();
        QCOMPARE(handshakes(), before + 3); // the file and both zone blocks
        QCOMPARE(prompts.count(Prompts::Kind::Warning), 1);
        QCOMPARE(prompts.count(Prompts::Kind::Information), 0); // the zone blocks came
        QString warning;
        for (const auto &r : prompts.records)
            if (r.kind == Prompts::Kind::Warning)
                warning = r.text;
        QCOMPARE(warning, QStringLiteral("Can not read the project file from Sensor1\n\n"
                                         "Sensor1 (127.0.0.2) gave no project file: no data for 1 s."));
    }

    // A sensor whose data port refuses the connection: the warning sends
    // the user to the sensor (it did not take the request), not to the link.
    void refusedDataPortIsNamed()
    {
        sim::TransferServer *server = sim::transferServer(*sensor);
        QVERIFY(sensor->runOnSensorThread([server] { server->shutdown(); }));
        probe(*window).ui()->actionRead_settings_from_System->trigger();
        std::string error;
        bool listening = false;
        QVERIFY(sensor->runOnSensorThread([&] { listening = server->listen(&error); }));
        QVERIFY2(listening, error.c_str());
        QString warning;
        for (const auto &r : prompts.records)
            if (r.kind == Prompts::Kind::Warning)
                warning = r.text;
        QVERIFY2(warning.section(QStringLiteral("\n\n"), 1)
                     .startsWith(QStringLiteral("Sensor1 (127.0.0.2) gave no project file, event zones or ignore "
                                                "zones: the sensor refused the transfer connection on port 62110 (10 "
                                                "attempts)")),
                 qPrintable(warning));
    }

    void cancelledReadBackAppliesNothing()
    {
        // Cancel pressed as soon as the project file has come: the zone
        // blocks are not fetched and the site plan keeps its zones.
        prompts.cancelProgress = true;
        const int before = handshakes();
        swplot *plot = probe(*window).plot();
        std::memset(&plot->sensors[0].eventZones[0], 0, sizeof plot->sensors[0].eventZones[0]);
        probe(*window).ui()->actionRead_settings_from_System->trigger();
        QCOMPARE(prompts.count(Prompts::Kind::Progress), 1);
        QCOMPARE(handshakes(), before + 1);
        QCOMPARE(int(plot->sensors[0].eventZones[0].enable), 0);
        QCOMPARE(prompts.count(Prompts::Kind::Information), 0);
    }

    void transferInGuiThreadIsCaught()
    {
#ifndef QT_NO_DEBUG
        QSKIP("a debug build stops at such a call");
#endif
        const int caught = transfersInGuiThread();
        VMR6400_IgnoreZones_t zones;
        QCOMPARE(VMR6400_getIgnoreZones(probe(*window).handle1(), &zones), 0);
        QCOMPARE(transfersInGuiThread(), caught + 1);
    }
};

QTEST_MAIN(tst_transferthreads)
#include "tst_transferthreads.moc"
