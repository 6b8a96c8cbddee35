// Network settings of a connected sensor, through the application as main()
// composes it, against the simulated sensor on 127.0.0.2 (a static address
// and 100 Mbit; a taken address or DHCP ends its links, as a sensor leaving
// its address does). The operator changes the address, the speed or both,
// or the sensor refuses a write: what the sensor holds afterwards, the one
// message the operator sees, and that the sensor is disconnected whenever
// something was sent (a cancelled write too), so that no sensor looks
// connected on a dead link. A reconnect then works.
// test-options: SENSOR TIMEOUT 300 ASAN

#include "appfixture.h"
#include "changeipaddress.h"
#include "commandframe.h"
#include "composition.h"
#include "connectdriver.h"
#include "connectioncontroller.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "prompts.h"
#include "shotprompts.h"
#include "simcommands.h"
#include "simfaults.h"
#include "simulatedsensor.h"
#include "ui_changeipaddress.h"
#include "ui_mainwindow.h"
#include "testdeadline.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// The payload words the sensor took for command `id`, comma-separated
// (empty: it never took one).
QString held(sim::SimulatedSensor &sensor, uint32_t id)
{
    QStringList words;
    for (uint32_t w : sim::storedWords(sensor, id))
        words << QString::number(w);
    return words.join(QLatin1Char(','));
}
const QString kSuccess
    = QStringLiteral("Network settings successfully changed. <br> Please reboot your system and reconnect!");

// Fills the network settings dialog as the operator would and presses Ok:
// `speed` "100 Mbit" or "1000 Mbit" (empty: untouched), `address` a dotted
// static address, "DHCP", or empty (untouched).
class NetworkDialogOperator : public QObject
{
public:
    NetworkDialogOperator(const QString &speed, const QString &address)
    {
        connect(&timer, &QTimer::timeout, this, [this, speed, address] {
            auto *d = qobject_cast<changeIpAddress *>(QApplication::activeModalWidget());
            if (!d || !d->isVisible())
                return;
            timer.stop();
            ++dialogs;
            if (speed == QLatin1String("1000 Mbit"))
                d->ui->radioButton1000Mbit->click();
            else if (speed == QLatin1String("100 Mbit"))
                d->ui->radioButton100Mbit->click();
            if (address == QLatin1String("DHCP")) {
                d->ui->dhcpCheck->click();
            } else if (!address.isEmpty()) {
                const QStringList parts = address.split(QLatin1Char('.'));
                QSpinBox *boxes[4] = {d->ui->sbIp1, d->ui->sbIp2, d->ui->sbIp3, d->ui->sbIp4};
                for (int i = 0; i < 4; ++i)
                    boxes[i]->setValue(parts.value(i).toInt());
            }
            d->ui->okButton->click();
        });
        timer.start(20);
    }
    int dialogs = 0;

private:
    QTimer timer;
};

} // namespace

class tst_networksettings : public QObject, public apptest::AppFixture<ShotPrompts>
{
    Q_OBJECT
    std::unique_ptr<ApplicationComposition> app;
    MainWindow *window = nullptr;
    std::unique_ptr<sim::SimulatedSensor> sensor;

    Ui::MainWindow *ui() const { return probe(*window).ui(); }
    ConnectionController *connection() const { return probe(*window).connection(); }

    bool connectSensor1()
    {
        op->answers << QStringLiteral("127.0.0.2");
        ui()->actionConnect1->trigger();
        return connection()->isConnected(0);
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
        sensor = apptest::makeSensor("127.0.0.2", 6400, 0, 5);
        QVERIFY(connectSensor1());
        prompts.clear();
    }
    void cleanup()
    {
        if (connection()->isConnected(0))
            ui()->actionConnect1->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(connection()->jobsInFlight(), 0, 20000);
        sensor.reset();
    }

    // What the operator asks for, which write the sensor refuses (0: none),
    // what the sensor holds afterwards (the words of its speed and address
    // commands; empty: never taken), whether it ended its links, the message
    // and its kind, and whether the sensor is still connected.
    void change_data()
    {
        QTest::addColumn<QString>("speed");
        QTest::addColumn<QString>("address");
        QTest::addColumn<uint>("refused");
        QTest::addColumn<QString>("speedHeld");
        QTest::addColumn<QString>("addressHeld");
        QTest::addColumn<bool>("dhcpHeld");
        QTest::addColumn<int>("linksEnded");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("stillConnected");

        const int info = int(Prompts::Kind::Information);
        const int critical = int(Prompts::Kind::Critical);
        const QString newAddress = QStringLiteral("10,0,0,7,255,0,0,0,127,0,0,1");
        const QString none, speed1000 = QStringLiteral("512");
        QTest::newRow("address only") << QString() << QStringLiteral("10.0.0.7") << 0u << none << newAddress
                                      << false << 1 << info << kSuccess << false;
        QTest::newRow("speed only") << QStringLiteral("1000 Mbit") << QString() << 0u << speed1000 << none
                                    << false << 0 << info << kSuccess << false;
        // The speed goes first: after the address the link is gone.
        QTest::newRow("address and speed") << QStringLiteral("1000 Mbit") << QStringLiteral("10.0.0.7") << 0u
                                           << speed1000 << newAddress << false << 1 << info << kSuccess << false;
        QTest::newRow("DHCP and speed") << QStringLiteral("1000 Mbit") << QStringLiteral("DHCP") << 0u << speed1000
                                        << none << true << 1 << info << kSuccess << false;
        QTest::newRow("address refused, speed taken")
            << QStringLiteral("1000 Mbit") << QStringLiteral("10.0.0.7") << 0x1005u << speed1000 << none << false
            << 0 << critical
            << QStringLiteral("Change Network settings failed! <br> The Ethernet speed was set to 1000 Mbit. <br> "
                              "The sensor did not take the address 10.0.0.7: the sensor refused it (code 5). <br> "
                              "Sensor 1 was disconnected. Please reboot your system and reconnect!")
            << false;
        QTest::newRow("speed refused, address taken")
            << QStringLiteral("1000 Mbit") << QStringLiteral("10.0.0.7") << 0x1027u << none << newAddress << false
            << 1 << critical
            << QStringLiteral("Change Network settings failed! <br> The Ethernet speed was not set to 1000 Mbit: the "
                              "sensor refused it (code 5). <br> The sensor took the address 10.0.0.7. <br> "
                              "Sensor 1 was disconnected. Please reboot your system and reconnect!")
            << false;
        QTest::newRow("DHCP refused")
            << QString() << QStringLiteral("DHCP") << 0x1006u << none << none << false << 0 << critical
            << QStringLiteral("Change Network settings failed! <br> The sensor did not switch to DHCP: the sensor "
                              "refused it (code 5). <br> Sensor 1 was disconnected. Please reconnect and try again.")
            << false;
        // An address the sensor would never be sent: nothing at all is, the
        // speed neither, and the connection stays.
        QTest::newRow("address ending in 255")
            << QStringLiteral("1000 Mbit") << QStringLiteral("10.0.0.255") << 0u << none << none << false << 0
            << critical
            << QStringLiteral("IP-Address not valid! <br> The sensor takes no address whose last number is 0 or 255.")
            << true;
        QTest::newRow("address 0.0.0.0") << QString() << QStringLiteral("0.0.0.0") << 0u << none << none
                                         << false << 0 << critical << QStringLiteral("IP-Address not valid!") << true;
    }
    void change()
    {
        QFETCH(QString, speed);
        QFETCH(QString, address);
        QFETCH(uint, refused);
        QFETCH(QString, speedHeld);
        QFETCH(QString, addressHeld);
        QFETCH(bool, dhcpHeld);
        QFETCH(int, linksEnded);
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(bool, stillConnected);

        if (refused)
            sensor->faults().set(sim::Fault::RefuseCommand, true, refused);
        // The connection ended on purpose is not told again as one lost.
        QSignalSpy lost(connection(), &ConnectionController::connectionLost);
        NetworkDialogOperator dialog(speed, address);
        ui()->actionNetwork_Settings_Sensor_1->trigger();
        QCOMPARE(dialog.dialogs, 1);

        QCOMPARE(held(*sensor, 0x1027), speedHeld);
        QCOMPARE(held(*sensor, 0x1005), addressHeld);
        QCOMPARE(sensor->settings().word("dhcp") != 0, dhcpHeld);
        QTRY_COMPARE_WITH_TIMEOUT(sensor->connectionsEnded(), linksEnded, loadScaledMs(5000));

        // One message, and it says what happened.
        QCOMPARE(prompts.records.size(), 1);
        QCOMPARE(int(prompts.records.first().kind), kind);
        QCOMPARE(prompts.records.first().text, message);

        QCOMPARE(connection()->isConnected(0), stillConnected);
        QCOMPARE(ui()->actionConnect1->text(),
                 stillConnected ? QStringLiteral("Disconnect Sensor 1") : QStringLiteral("Connect Sensor 1"));
        if (!stillConnected) {
            QCOMPARE(probe(*window).statusLabelSensor1()->text(), QStringLiteral("Sensor 1: Disconnected"));
            // The close is done; the sensor answers a new connect.
            QTRY_COMPARE_WITH_TIMEOUT(connection()->jobsInFlight(), 0, 20000);
            sensor->faults().clear();
            prompts.clear();
            QVERIFY(connectSensor1());
            QCOMPARE(prompts.records.size(), 0);
        }
        QCOMPARE(lost.size(), 0);
    }

    // The operator gives up waiting for the address write: the sensor may
    // still take it (and so end the link), so it is disconnected at once;
    // the close waits behind the write, and a reconnect then works.
    void cancelledAddressWrite()
    {
        sensor->faults().set(sim::Fault::PartialReply, true, 0x1005);
        apptest::ProgressDialogOperator progress;
        progress.cancel = true;
        NetworkDialogOperator dialog(QString(), QStringLiteral("10.0.0.7"));
        ui()->actionNetwork_Settings_Sensor_1->trigger();
        QCOMPARE(dialog.dialogs, 1);
        QCOMPARE(progress.sightings, 1);
        QCOMPARE(prompts.records.size(), 1);
        QCOMPARE(prompts.lastText(), QStringLiteral("Cancelled. The sensor may still take the new network settings."));
        QVERIFY(!connection()->isConnected(0));
        QCOMPARE(ui()->actionConnect1->text(), QStringLiteral("Connect Sensor 1"));

        QTRY_COMPARE_WITH_TIMEOUT(connection()->jobsInFlight(), 0, 20000);
        sensor->faults().clear();
        QVERIFY(connectSensor1());
    }
};

QTEST_MAIN(tst_networksettings)
#include "tst_networksettings.moc"
