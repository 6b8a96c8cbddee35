// The event-message output settings dialog against the simulated sensors on
// 127.0.0.2 (Sensor 1) and 127.0.0.3 (Sensor 2), both connected through the
// connect dialog: reserved ports and the empty address refused with the dialog
// left open, multicast on a chosen port written to the sensor and handed to
// the workstation's receiver, UDP output switched off writing only the
// switches, the destination boxes excluding each other, and a sensor whose
// settings cannot be read getting no dialog at all.
// test-options: SENSOR ASAN

#include "appfixture.h"
#include "connectdriver.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "myudpdialog.h"
#include "platform.h"
#include "prompts.h"
#include "simfaults.h"
#include "simulatedsensor.h"
#include "ui_mainwindow.h"
#include "ui_myudpdialog.h"
#include "vmr6400api.h"

#include <QApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

// Opens the settings dialog through the main window's menu actions, works its controls from a
// timer, and checks the outcome in the prompts, in the dialog's signal and in values read back
// from the sensor. The window and its connection to Sensor 1 are made once and shared by all test
// slots, which Qt Test runs in the order declared. Each dialog test arms whenDialog() first and
// triggers the action second, because the modal dialog holds up the trigger until it closes.
class tst_outputsettings : public QObject, public apptest::AppFixture<>
{
    Q_OBJECT
    std::unique_ptr<sim::SimulatedSensor> sensor;
    std::unique_ptr<sim::SimulatedSensor> sensor2;
    std::unique_ptr<MainWindow> window;
    APIHandle_t handle = nullptr; // Sensor 1's, the window's own
    // Records the emissions of the latest dialog only; whenDialog() replaces it for each dialog
    // shown.
    std::unique_ptr<QSignalSpy> udpSpy;
    bool dialogShown = false;

    // Works the dialog once it is shown.
    void whenDialog(std::function<void(myudpdialog *)> act)
    {
        // Cleared on arming, so that a true value afterwards can only come from a dialog shown
        // since.
        dialogShown = false;
        auto *timer = new QTimer(this);
        // Polled because the caller is stuck inside the trigger while the dialog is open; the
        // timer still fires in the dialog's own event loop.
        connect(timer, &QTimer::timeout, this, [this, timer, act] {
            if (auto *d = qobject_cast<myudpdialog *>(QApplication::activeModalWidget())) {
                // Stopped before act runs, so that an event loop entered from act cannot start it
                // a second time. The timer is deleted later because this is its own slot.
                timer->stop();
                timer->deleteLater();
                dialogShown = true;
                // Attached before act clicks anything, so an emission caused by OK is counted.
                udpSpy = std::make_unique<QSignalSpy>(d, &myudpdialog::signalInitUDPSocket_Sensor1);
                act(d);
            }
        });
        timer->start(20);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolate();
        sim::SensorOptions o;
        o.address = "127.0.0.2";
        o.rate = 5;
        sensor = std::make_unique<sim::SimulatedSensor>(o);
        std::string error;
        QVERIFY2(sensor->start(&error), error.c_str());
        sensor2 = apptest::makeSensor("127.0.0.3", 6400, 0, 5);
        op = std::make_unique<apptest::ConnectDialogOperator>();
        window = std::make_unique<MainWindow>(nullptr, 6400, brandingStandard);
        // The address has to be queued before the trigger, as the connect dialog is answered while
        // the trigger runs.
        op->answers << QStringLiteral("127.0.0.2");
        probe(*window).ui()->actionConnect1->trigger();
        handle = probe(*window).handle1();
        QVERIFY(handle);
    }
    void cleanupTestCase()
    {
        // The window goes first, while the sensors it is connected to are still running.
        window.reset(); // closes the connections
        op.reset();
        sensor.reset();
        sensor2.reset();
        release();
    }
    // Runs before every test and data row, so lastText() cannot return a prompt from an earlier
    // one.
    void init() { prompts.clear(); }

    void reservedPorts_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("reserved");
        for (int p : {0, 60000, 60500, 60600, 60900, 62100})
            QTest::addRow("%d", p) << p << true;
        // Four of these lie ten above a reserved port: 60500 is refused but 60510 passes, so a
        // reserved port does not take its neighbourhood with it.
        for (int p : {60510, 60610, 60910, 62110, 62200, 1})
            QTest::addRow("%d", p) << p << false;
    }
    void reservedPorts()
    {
        QFETCH(int, port);
        QFETCH(bool, reserved);
        QCOMPARE(myudpdialog::reservedPort(port), reserved);
    }

    void refusedInputKeepsTheDialog()
    {
        // Each refusal with the expected text adds 1, so the total of 2 checked after the trigger
        // shows that both were reached.
        int refusals = 0;
        whenDialog([&](myudpdialog *d) {
            d->ui->checkBoxEnableUdp->setChecked(true);
            d->ui->checkBoxIp->setChecked(true);
            QVERIFY(!d->ui->checkBoxBroadcast->isChecked());
            for (QSpinBox *b : {d->ui->sbIp1, d->ui->sbIp2, d->ui->sbIp3, d->ui->sbIp4})
                b->setValue(0);
            d->ui->ok->click();
            refusals += prompts.lastText() == QStringLiteral("IP-Address not valid!");
            d->ui->checkBoxMulticast->setChecked(true); // the address is not looked at now
            QVERIFY(!d->ui->checkBoxIp->isChecked());
            d->ui->spinBoxPort->setValue(60600);
            d->ui->ok->click();
            refusals += prompts.lastText() == QStringLiteral("UDP Port not valid! Port is reserved!");
            QVERIFY(d->isVisible());
            // Ends the modal dialog, without which the trigger below would not return.
            d->ui->cancel->click();
        });
        probe(*window).ui()->actionChange_EventMessage_Settings_Sensor_1->trigger();
        QVERIFY(dialogShown);
        QCOMPARE(refusals, 2);
        QVERIFY(!sensor->lastRequest(0x101A, nullptr));
    }

    void multicastWritten()
    {
        prompts.enqueue(int(QMessageBox::Ok));
        whenDialog([](myudpdialog *d) {
            d->ui->checkBoxEnableUdp->setChecked(true);
            d->ui->checkBoxMulticast->setChecked(true);
            d->ui->spinBoxPort->setValue(62300);
            d->ui->checkBoxEnableTcp->setChecked(true);
            d->ui->ok->click();
        });
        probe(*window).ui()->actionChange_EventMessage_Settings_Sensor_1->trigger();
        QVERIFY(dialogShown);
        QCOMPARE(prompts.lastText(), QStringLiteral("Settings sent to system."));
        // Starting values that differ from the expected 1 and 62300, so a read that succeeds
        // without filling them in fails the test.
        int32_t mode = -1;
        uint16_t port = 0;
        uint8_t a = 0, b = 0, c = 0, d = 0;
        QCOMPARE(VMR6400_getUdpSettings(handle, &mode, &port, &a, &b, &c, &d), 0);
        QCOMPARE(mode, 1);
        QCOMPARE(int(port), 62300);
        int16_t on = 0;
        QCOMPARE(VMR6400_getUdpOutputEnable(handle, &on), 0);
        QCOMPARE(int(on), 1);
        QCOMPARE(VMR6400_getTcpOutputEnable(handle, &on), 0);
        QCOMPARE(int(on), 1);
        QCOMPARE(udpSpy->count(), 1);
        // The mode and port announced to the workstation must match the pair just read back from
        // the sensor.
        QCOMPARE(udpSpy->at(0).at(1).value<VMR6400_Udp_Mode_t>(), VMR6400_Udp_Mode_t(1));
        QCOMPARE(udpSpy->at(0).at(2).value<uint16_it>(), uint16_it(62300));

        // The dialog opens with what the sensor holds; switching UDP off
        // writes the switches only, and no receiver is re-opened.
        prompts.enqueue(int(QMessageBox::Ok));
        whenDialog([](myudpdialog *dlg) {
            QVERIFY(dlg->ui->checkBoxMulticast->isChecked());
            QCOMPARE(dlg->ui->spinBoxPort->value(), 62300);
            dlg->ui->checkBoxEnableUdp->setChecked(false);
            QVERIFY(!dlg->ui->spinBoxPort->isEnabled());
            QVERIFY(!dlg->ui->checkBoxMulticast->isChecked());
            dlg->ui->ok->click();
        });
        probe(*window).ui()->actionChange_EventMessage_Settings_Sensor_1->trigger();
        // This is the second dialog's new spy. Had no dialog appeared, the old spy would still
        // hold its count of 1 and fail here.
        QCOMPARE(udpSpy->count(), 0);
        QCOMPARE(VMR6400_getUdpOutputEnable(handle, &on), 0);
        QCOMPARE(int(on), 0);
        QCOMPARE(VMR6400_getUdpSettings(handle, &mode, &port, &a, &b, &c, &d), 0);
        // The port from the first half survives, which shows that switching UDP off left the
        // stored settings alone.
        QCOMPARE(int(port), 62300);
    }

    void unreadableSettings()
    {
        op->answers << QStringLiteral("127.0.0.3");
        probe(*window).ui()->actionConnect2->trigger();
        QVERIFY(probe(*window).handle2());
        // Set only once the connection stands, so that the refusal meets the settings dialog and
        // not the connect.
        sensor2->faults().set(sim::Fault::RefuseCommand, true, 0x101B);
        // No dialog is expected; should one appear, this cancels it, so the test fails on
        // dialogShown instead of hanging.
        whenDialog([](myudpdialog *d) { d->ui->cancel->click(); });
        probe(*window).ui()->actionChange_EventMessage_Settings_Sensor_2->trigger();
        sensor2->faults().clear();
        probe(*window).ui()->actionConnect2->trigger(); // disconnects
        QVERIFY(!probe(*window).handle2());
        QVERIFY(!dialogShown);
        QCOMPARE(prompts.lastText(), QStringLiteral("Unable to read udp settings from system! Sensor 2"));
    }
};

QTEST_MAIN(tst_outputsettings)
#include "tst_outputsettings.moc"
