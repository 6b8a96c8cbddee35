// The administration and advanced-settings actions of the main window
// against the simulated sensor on 127.0.0.2: which commands reach the sensor
// (the sim keeps the last request of each command) and which messages the
// operator sees: restart asked and refused, network settings confirmed
// unchanged or with only the speed changed, iperf3 server and speed-test
// action, remove track, PLL change with a refused modulation stop, the
// overvelocity and Ethernet actions without a sensor, simulation mode with
// the local tracker on and off.
// test-options: SENSOR TIMEOUT 300 ASAN

#include "appfixture.h"
#include "changeipaddress.h"
#include "commandframe.h"
#include "connectdriver.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "platform.h"
#include "prompts.h"
#include "simfaults.h"
#include "simulatedsensor.h"
#include "swplot.h"
#include "ui_changeipaddress.h"
#include "ui_mainwindow.h"
#include "vmr6400api.h"

#include <QApplication>
#include <QSettings>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

class tst_admin : public QObject, public apptest::AppFixture<>
{
    Q_OBJECT
    std::unique_ptr<sim::SimulatedSensor> sensor;
    std::unique_ptr<MainWindow> window;

    bool requested(uint32_t id, CommandFrame *frame = nullptr)
    {
        CommandFrame f;
        const bool seen = sensor->lastRequest(id, &f);
        if (frame)
            *frame = f;
        return seen;
    }
    // Sensor 1 connected through the connect dialog; what that asked and
    // said is forgotten.
    bool attachSensor1()
    {
        op->answers << QStringLiteral("127.0.0.2");
        probe(*window).ui()->actionConnect1->trigger();
        prompts.clear();
        return probe(*window).handle1()
               && probe(*window).ui()->actionConnect1->text() == QStringLiteral("Disconnect Sensor 1");
    }
    // Answers the next modal dialog once it is shown.
    void whenModal(std::function<void(QWidget *)> act)
    {
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [timer, act] {
            if (QWidget *w = QApplication::activeModalWidget()) {
                timer->stop();
                timer->deleteLater();
                act(w);
            }
        });
        timer->start(20);
    }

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
        sim::SensorOptions o;
        o.address = "127.0.0.2";
        o.rate = 5;
        sensor = std::make_unique<sim::SimulatedSensor>(o);
        std::string error;
        QVERIFY2(sensor->start(&error), error.c_str());
        window = std::make_unique<MainWindow>(nullptr, 6400, brandingStandard);
    }
    void cleanup()
    {
        window.reset();
        sensor.reset();
    }

    void restart()
    {
        QVERIFY(attachSensor1());
        prompts.enqueue(int(QMessageBox::No));
        probe(*window).ui()->actionRestart_System_Sensor_1->trigger();
        QVERIFY(!requested(0x1001));
        QCOMPARE(prompts.records.last().text,
                 QStringLiteral("Do you really want to restart the connected System Sensor 1?"));

        prompts.enqueue(int(QMessageBox::Yes));
        probe(*window).ui()->actionRestart_System_Sensor_1->trigger();
        QVERIFY(requested(0x1001));
        QCOMPARE(sensor->settings().word("restartCount"), 1u);
        // A restarted sensor is disconnected.
        QCOMPARE(probe(*window).ui()->actionConnect1->text(), QStringLiteral("Connect Sensor 1"));
        QVERIFY(!probe(*window).handle1());
    }

    void networkSettings()
    {
        QVERIFY(attachSensor1());
        // The sensor has a static address and 100 Mbit: confirming the
        // dialog unchanged sends nothing and keeps the connection.
        whenModal([](QWidget *w) { qobject_cast<changeIpAddress *>(w)->ui->okButton->click(); });
        probe(*window).ui()->actionNetwork_Settings_Sensor_1->trigger();
        QVERIFY(!requested(0x1005));
        QVERIFY(!requested(0x1006));
        QVERIFY(!requested(0x1027));
        QVERIFY(probe(*window).handle1());

        // Only the speed changed: only the speed is sent, then the sensor is
        // disconnected and told to reboot.
        whenModal([](QWidget *w) {
            auto *d = qobject_cast<changeIpAddress *>(w);
            d->ui->radioButton1000Mbit->click();
            d->ui->okButton->click();
        });
        probe(*window).ui()->actionNetwork_Settings_Sensor_1->trigger();
        CommandFrame f;
        QVERIFY(requested(0x1027, &f));
        QCOMPARE(f.payload[0], 512u);
        QVERIFY(!requested(0x1005));
        QVERIFY(!probe(*window).handle1());
        QCOMPARE(prompts.lastText(),
                 QStringLiteral("Network settings successfully changed. <br> Please reboot your system and reconnect!"));
    }

    void iperf3AndRemoveTrack()
    {
        // Without a connection neither action reaches anything.
        probe(*window).ui()->spinBoxObjectID->setValue(42);
        probe(*window).ui()->pushButtonRemoveTrack->click();
        QVERIFY(attachSensor1());
        QVERIFY(!requested(0x9908));

        QAction *server = probe(*window).ui()->actioniperf3_Server_Sensor_1;
        server->setCheckable(true);
        server->trigger(); // now checked
        CommandFrame f;
        QVERIFY(requested(0x102A, &f));
        QCOMPARE(f.payload[0] & 0xffff, 1u);
        QVERIFY(probe(*window).ui()->actionSpeedtest_Sensor_1->isEnabled());
        server->trigger();
        QVERIFY(requested(0x102A, &f));
        QCOMPARE(f.payload[0] & 0xffff, 0u);
        QVERIFY(!probe(*window).ui()->actionSpeedtest_Sensor_1->isEnabled());

        probe(*window).ui()->pushButtonRemoveTrack->click();
        QVERIFY(requested(0x9908, &f));
        QCOMPARE(f.payload[0], 42u);
    }

    void advancedSettings()
    {
        // No sensor: the Ethernet speed says nothing, the overvelocity fix
        // reports the failure.
        probe(*window).ui()->actionset_100MBit_Ethernet->trigger();
        QCOMPARE(prompts.records.size(), 0);
        probe(*window).ui()->actionenable_overvelocity_fix->trigger();
        QCOMPARE(prompts.lastText(), QStringLiteral("Can not set Overvelocity Mode"));

        QVERIFY(attachSensor1());
        // A refused modulation stop leaves the PLL alone.
        sensor->faults().set(sim::Fault::RefuseCommand, true, 0x5000);
        probe(*window).ui()->actionset_PLL_frequency_fmid->trigger();
        QCOMPARE(prompts.lastText(), QStringLiteral("Could not stop Modulation!"));
        QVERIFY(!requested(0x9605));
        sensor->faults().clear();
        probe(*window).ui()->actionset_PLL_frequency_24_238_GHz_3->trigger();
        CommandFrame f;
        QVERIFY(requested(0x9605, &f));
        QCOMPARE(f.payload[0], 24238000u);
        QCOMPARE(prompts.lastText(), QStringLiteral("PLL frequency successfully set!"));

        // Simulation mode: with the local tracker on it goes to the tracker
        // only; with it off, to the sensor.
        QAction *simulation = probe(*window).ui()->actionSimulation_Mode_Sensor_1;
        simulation->setCheckable(true);
        window->connectLocalTracker();
        QVERIFY(!probe(*window).trackerConnections().isEmpty());
        simulation->trigger();
        QCOMPARE(int(probe(*window).plot()->sensors[0].simulationMode), 1);
        QVERIFY(!requested(0x990B));
        window->disconnectLocalTracker();
        simulation->trigger();
        QCOMPARE(int(probe(*window).plot()->sensors[0].simulationMode), 0);
        QVERIFY(requested(0x990B, &f));
        QCOMPARE(f.payload[0] & 0xff, 0u);
    }
};

QTEST_MAIN(tst_admin)
#include "tst_admin.moc"
