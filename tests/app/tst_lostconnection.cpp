// A connection the sensor API lets go for good, through the application as
// main() composes it, against the simulated sensor on 127.0.0.2/.3. The
// sensor drops its object-list connection, so that the API restarts the
// link; the restart cannot start its list receiver (the API's test seam
// stands in for a computer that gives the program no further thread), so it
// fails for good and the API removes the connection. The window then shows
// the sensor disconnected as the operator's disconnect does, says why once
// on the status line, stops a recording of that sensor, leaves the other
// sensor as it was, and a reconnect works.
// test-options: SENSOR ASAN

#include "apiimplementation.h"
#include "appfixture.h"
#include "aquisitionclass.h"
#include "composition.h"
#include "connectdriver.h"
#include "connectioncontroller.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "prompts.h"
#include "simfaults.h"
#include "simulatedsensor.h"
#include "ui_mainwindow.h"
#include "testdeadline.h"

#include <QApplication>
#include <QLabel>
#include <QProgressDialog>
#include <QPixmap>
#include <QScopeGuard>
#include <QTimer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

class tst_lostconnection : public QObject, public apptest::AppFixture<>
{
    Q_OBJECT
    std::unique_ptr<ApplicationComposition> app;
    MainWindow *window = nullptr;
    std::unique_ptr<sim::SimulatedSensor> sensors[2];

    Ui::MainWindow *ui() const { return probe(*window).ui(); }
    ConnectionController *connection() const { return probe(*window).connection(); }
    QAction *connectAction(int s) const { return s == 0 ? ui()->actionConnect1 : ui()->actionConnect2; }
    QLabel *sensorLabel(int s) const
    {
        return s == 0 ? probe(*window).statusLabelSensor1() : probe(*window).statusLabelSensor2();
    }
    QString statusLine() const { return probe(*window).statusLabelMessage()->text(); }
    static QString address(int s) { return s == 0 ? QStringLiteral("127.0.0.2") : QStringLiteral("127.0.0.3"); }

    bool connectSensor(int s)
    {
        op->answers << address(s);
        connectAction(s)->trigger();
        return connection()->isConnected(uint8_t(s));
    }

    // The sensor closes its object-list connections; the API's restart of
    // the link cannot start a receiver and gives the connection up.
    bool loseConnection(int s, QSignalSpy &lost)
    {
        sensorapi::ApiImplementation::failReceiverStartsForTest(true);
        sensors[s]->faults().set(sim::Fault::ObjectStreamClose);
        const bool gone = QTest::qWaitFor([&] { return !connection()->isConnected(uint8_t(s)); }, 20000);
        sensors[s]->faults().clear();
        sensorapi::ApiImplementation::failReceiverStartsForTest(false);
        return gone && lost.size() >= 1;
    }

    // The window as the operator sees it, into VERDANTA_SHOT_DIR when it is
    // set (to look at by hand; run it on X screens of the sizes wanted).
    void saveShot(const QString &name)
    {
        const QString shots = qEnvironmentVariable("VERDANTA_SHOT_DIR");
        if (shots.isEmpty())
            return;
        const QPixmap shot = window->grab();
        const QString file = QStringLiteral("%1/lostconnection-%2-%3x%4.png")
                                 .arg(shots, QString(name).replace(QLatin1Char(' '), QLatin1Char('_')))
                                 .arg(shot.width())
                                 .arg(shot.height());
        QVERIFY(shot.save(file));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        qRegisterMetaType<uint8_t>("uint8_t");
        isolate(ConnectOperator::Started);
        app = apptest::composeApplication();
        QVERIFY(app);
        window = app->mainWindow();
        QVERIFY(window);
    }
    void cleanupTestCase()
    {
        app.reset();
        release();
    }
    void init()
    {
        for (int s = 0; s < 2; ++s)
            sensors[s] = apptest::makeSensor(s == 0 ? "127.0.0.2" : "127.0.0.3", 6400, uint32_t(s), 20);
        prompts.clear();
    }
    void cleanup()
    {
        for (uint8_t s = 0; s < 2; ++s)
            if (connection()->isConnected(s))
                connectAction(s)->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(connection()->jobsInFlight(), 0, 20000);
        for (auto &sensor : sensors)
            sensor.reset();
    }

    // Either sensor, the other one connected beside it or not: the lost one
    // reads disconnected everywhere the operator looks, is said once, and
    // connects again; the other keeps its connection and its live label.
    void lostForGood_data()
    {
        QTest::addColumn<int>("lostSensor");
        QTest::addColumn<bool>("both");
        QTest::newRow("Sensor 1 alone") << 0 << false;
        QTest::newRow("Sensor 1 beside Sensor 2") << 0 << true;
        QTest::newRow("Sensor 2 beside Sensor 1") << 1 << true;
    }
    void lostForGood()
    {
        QFETCH(int, lostSensor);
        QFETCH(bool, both);
        const int other = 1 - lostSensor;
        QVERIFY(connectSensor(lostSensor));
        if (both)
            QVERIFY(connectSensor(other));
        prompts.clear();
        QSignalSpy lost(connection(), &ConnectionController::connectionLost);
        // What the worker says on the status line and how many cycles it
        // runs, taken in this thread (the worker lives in its own).
        QObject watch;
        int couldNotRead = 0, tenCycles = 0;
        aquisitionClass *worker = probe(*window).aquisition();
        QVERIFY(worker);
        connect(worker, &aquisitionClass::signalWriteStatusbar, &watch, [&](const QString &text) {
            if (text.contains(QStringLiteral("Could not get Objectlist")))
                ++couldNotRead;
        });
        connect(worker, &aquisitionClass::signalWriteElapsedTime, &watch, [&] { ++tenCycles; });

        QVERIFY(loseConnection(lostSensor, lost));
        const QString name = QStringLiteral("Sensor %1").arg(lostSensor + 1);
        const QString notice = name + QStringLiteral(" was disconnected: the connection to ") + address(lostSensor)
                               + QStringLiteral(" was closed and cannot be used again. Connect again.");
        QCOMPARE(connectAction(lostSensor)->text(), QStringLiteral("Connect ") + name);
        QCOMPARE(sensorLabel(lostSensor)->text(), name + QStringLiteral(": Disconnected"));
        QCOMPARE(statusLine(), notice);
        QVERIFY(!(lostSensor == 0 ? probe(*window).handle1() : probe(*window).handle2()));
        saveShot(QString::fromLatin1(QTest::currentDataTag()));

        if (both) {
            // Twenty cycles later the worker has read the dropped handle no
            // more: nothing said each cycle.
            const int seen = tenCycles;
            QTRY_VERIFY_WITH_TIMEOUT(tenCycles >= seen + 2, loadScaledMs(10000));
            QVERIFY(connection()->isConnected(uint8_t(other)));
            QCOMPARE(connectAction(other)->text(), QStringLiteral("Disconnect Sensor %1").arg(other + 1));
            QTRY_COMPARE_WITH_TIMEOUT(sensorLabel(other)->text(),
                                      QStringLiteral("Sensor %1: Connected to ").arg(other + 1) + address(other),
                                      loadScaledMs(5000));
        } else {
            // The last sensor went: so did the worker, as at a disconnect.
            QVERIFY(!probe(*window).aquisition());
        }
        // Said once, on the status line only, and still there.
        QCOMPARE(couldNotRead, 0);
        QCOMPARE(lost.size(), 1);
        QCOMPARE(lost.first().at(1).toString(), notice);
        QCOMPARE(statusLine(), notice);
        QCOMPARE(prompts.records.size(), 0);

        // A new connect works and takes the notice away.
        QTRY_COMPARE_WITH_TIMEOUT(connection()->jobsInFlight(), 0, 20000);
        QVERIFY(connectSensor(lostSensor));
        QCOMPARE(prompts.records.size(), 0);
        QCOMPARE(connectAction(lostSensor)->text(), QStringLiteral("Disconnect ") + name);
        QCOMPARE(sensorLabel(lostSensor)->text(), name + QStringLiteral(": Connected to ") + address(lostSensor));
        QVERIFY(statusLine().isEmpty());
        ObjectTableModel *objects = lostSensor == 0 ? probe(*window).objectListModel1()
                                                    : probe(*window).objectListModel2();
        QTRY_VERIFY_WITH_TIMEOUT(objects->rowCount() > 0, loadScaledMs(10000));
        QCOMPARE(sensorLabel(lostSensor)->text(), name + QStringLiteral(": Connected to ") + address(lostSensor));
    }

    // Sensor 1's connection is lost while Sensor 2's connect waits for a
    // slow sensor: nothing of the loss shows during that wait (no sensor
    // taken off under a road in progress); once the connect is done, Sensor
    // 1 is taken off and said once, Sensor 2 stays connected.
    void lostWhileAConnectWaits()
    {
        QVERIFY(connectSensor(0));
        prompts.clear();
        sensors[1]->settings().setWord("lateReplyMs", 2500);
        sensors[1]->faults().set(sim::Fault::LateReply, true, 0x500C); // the firmware version
        QSignalSpy lost(connection(), &ConnectionController::connectionLost);
        bool waiting = false, goneDuringWait = false, offDuringWait = false;
        QObject watch;
        connect(probe(*window).aquisition(), &aquisitionClass::signalConnectionGone, &watch,
                [&] { goneDuringWait = goneDuringWait || waiting; });
        QTimer poll;
        connect(&poll, &QTimer::timeout, &watch, [&] {
            if (!waiting && qobject_cast<QProgressDialog *>(QApplication::activeModalWidget())) {
                waiting = true;
                sensorapi::ApiImplementation::failReceiverStartsForTest(true);
                sensors[0]->faults().set(sim::Fault::ObjectStreamClose);
            }
            if (waiting)
                offDuringWait = offDuringWait || !connection()->isConnected(0);
        });
        const auto seamOff = qScopeGuard([] { sensorapi::ApiImplementation::failReceiverStartsForTest(false); });
        poll.start(10);
        QVERIFY(connectSensor(1));
        poll.stop();
        waiting = false;
        QVERIFY(goneDuringWait);
        QVERIFY(!offDuringWait);
        QTRY_VERIFY_WITH_TIMEOUT(!connection()->isConnected(0), loadScaledMs(5000));
        sensors[0]->faults().clear();
        QCOMPARE(lost.size(), 1);
        QCOMPARE(sensorLabel(0)->text(), QStringLiteral("Sensor 1: Disconnected"));
        QCOMPARE(statusLine(), ConnectionController::lostConnectionText(0, address(0)));
        QVERIFY(connection()->isConnected(1));
        QCOMPARE(connectAction(1)->text(), QStringLiteral("Disconnect Sensor 2"));
        QCOMPARE(prompts.records.size(), 0);
    }

    // The recorded sensor goes: the recording stops as one that cannot go
    // on does, saved as it is, the save dialog saying why; the sensor is
    // then disconnected and the status line says why.
    void lostWhileRecording()
    {
        QVERIFY(connectSensor(0));
        prompts.clear();
        ui()->actionRecord->trigger();
        QVERIFY(probe(*window).recorder());
        // Some lists are in the file before the sensor goes.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(probe(*window).recordingFile().fileName()).size() > 168, loadScaledMs(10000));
        const QString target = dir.filePath(QStringLiteral("lost.bin"));
        prompts.enqueue(target); // the name asked for when it stops by itself
        QSignalSpy lost(connection(), &ConnectionController::connectionLost);

        QVERIFY(loseConnection(0, lost));
        QTRY_VERIFY_WITH_TIMEOUT(!probe(*window).recorder(), 20000);
        QVERIFY(!ui()->actionRecord->isChecked());
        QVERIFY(QFileInfo(target).size() > 168);
        // The save dialog's caption says why; no box was shown for it.
        QCOMPARE(prompts.count(Prompts::Kind::SaveFile), 1);
        bool captionSays = false;
        for (const auto &r : prompts.records)
            captionSays = captionSays
                || (r.kind == Prompts::Kind::SaveFile
                    && r.title.contains(QStringLiteral("(the recording stopped: Sensor 1 was disconnected; ")));
        QVERIFY(captionSays);
        QCOMPARE(connectAction(0)->text(), QStringLiteral("Connect Sensor 1"));
        QCOMPARE(sensorLabel(0)->text(), QStringLiteral("Sensor 1: Disconnected"));
        QCOMPARE(statusLine(), ConnectionController::lostConnectionText(0, address(0)));
        QCOMPARE(lost.size(), 1);
        // The saved file's check ends with its result.
        QTRY_VERIFY_WITH_TIMEOUT(prompts.lastTitle() == QStringLiteral("File Validation"), 30000);
        QCOMPARE(prompts.count(Prompts::Kind::Information), 1);
        QCOMPARE(prompts.count(Prompts::Kind::Warning) + prompts.count(Prompts::Kind::Critical), 0);
    }
};

QTEST_MAIN(tst_lostconnection)
#include "tst_lostconnection.moc"
