// The network reset over the RS485 converter: the dialog's port list and what
// its buttons hand over, and the serial exchange against a socat pty pair
// with the test playing the sensor on the far end.
#include <QtTest>

#include "networkresetdialog.h"
#include "prompts.h"
#include "serialline.h"
#include "serialnetworkreset.h"
#include "ui_networkresetdialog.h"

namespace {

using Ports = QList<networkresetdialog::PortEntry>;

// Returns the entries from top to bottom, so comparing the result with a list checks their order
// as well. An empty box gives an empty list.
QStringList items(const QComboBox *box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

} // namespace

// Lets QtTest carry a port list in a data column. The macro specialises a Qt template and so has
// to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Ports)

class tst_networkreset : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        Prompts::install(&m_prompts);
    }
    void cleanupTestCase()
    {
        Prompts::install(nullptr);
    }
    void init() { m_prompts.clear(); }
    // Runs after each test and data row, also when a check failed and the test returned early, so
    // a broken exchange leaves no port open for the next row. The sensor lets go of its end before
    // the pair is stopped. Tests that used neither come through here too.
    void cleanup()
    {
        m_sensor.close();
        m_pty.stop();
    }

    // Ports of other makers come first in the order given, "Silicon Labs" ports after them, and
    // the first of those found is preselected. Without one, the order stays as given and the first
    // entry is current.
    void portList_data()
    {
        QTest::addColumn<Ports>("ports");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("converter among others")
            << Ports{{"ttyS0", ""}, {"ttyUSB0", "Prolific"}, {"ttyUSB1", "Silicon Labs"}}
            << QStringList{"ttyS0", "ttyUSB0", "ttyUSB1"} << "ttyUSB1" << "Silicon Labs";
        // ttyUSB0 is found first, so it goes to the end of the list and is selected; ttyUSB1 is
        // placed before it, and ttyS0 moves to the top.
        QTest::newRow("two converters")
            << Ports{{"ttyUSB0", "Silicon Labs"}, {"ttyS0", "Acme"}, {"ttyUSB1", "Silicon Labs"}}
            << QStringList{"ttyS0", "ttyUSB1", "ttyUSB0"} << "ttyUSB0" << "Silicon Labs";
        QTest::newRow("no converter")
            << Ports{{"ttyUSB3", "Prolific"}, {"ttyS0", ""}, {"ttyACM0", "Acme"}}
            << QStringList{"ttyUSB3", "ttyS0", "ttyACM0"} << "ttyUSB3" << "Prolific";
        QTest::newRow("no port") << Ports{} << QStringList{} << "" << "";
    }
    void portList()
    {
        QFETCH(Ports, ports);
        QFETCH(QStringList, listed);
        QFETCH(QString, current);
        QFETCH(QString, toolTip);
        // The dialog gets its ports from the function passed in, so the rows do not depend on the
        // serial ports of the machine running the test.
        networkresetdialog dlg(nullptr, [ports] { return ports; });
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Restore Network Defaults over RS485"));
        QCOMPARE(items(dlg.ui->comboBox_COMPortList), listed);
        QCOMPARE(dlg.ui->comboBox_COMPortList->currentText(), current);
        QCOMPARE(dlg.ui->comboBox_COMPortList->toolTip(), toolTip);
        // Counts ports, not makers: the row with two "Silicon Labs" converters still has to give
        // 3.
        QCOMPARE(dlg.portsByManufacturer.size(), ports.size());
        // These fields stay empty until a button is pressed, even though a port is already
        // selected in the box.
        QVERIFY(dlg.mode.isEmpty() && dlg.ipAddress.isEmpty() && dlg.portName.isEmpty());
        // Another port's maker follows the selection.
        if (listed.contains(QStringLiteral("ttyS0"))) {
            dlg.ui->comboBox_COMPortList->setCurrentText(QStringLiteral("ttyS0"));
            // Looks up the maker of ttyS0 in the unsorted input, where it is entry 1 in the second
            // and third rows ("Acme" and an empty name) and entry 0 in the first.
            QCOMPARE(dlg.ui->comboBox_COMPortList->toolTip(),
                     listed.size() == 3 && ports[1].portName == QLatin1String("ttyS0")
                         ? ports[1].manufacturer
                         : ports[0].manufacturer);
        }
    }

    void buttons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("fields"); // port, mode, address, mask, gateway
        // The addresses are the dialog's own defaults, as the test sets no box. DHCP hands over
        // just port and mode, and cancel hands over nothing.
        QTest::newRow("set fixed ip") << "pushButtonFixIp" << int(QDialog::Accepted)
            << QStringList{"ttyUSB1", "fix", "192.168.178.253", "255.255.255.0", "192.168.178.1"};
        QTest::newRow("set dhcp") << "pushButtonRestore" << int(QDialog::Accepted)
            << QStringList{"ttyUSB1", "dhcp", "", "", ""};
        QTest::newRow("cancel") << "pushButtonCancel" << int(QDialog::Rejected)
            << QStringList{"", "", "", "", ""};
    }
    void buttons()
    {
        QFETCH(QString, button);
        QFETCH(int, result);
        QFETCH(QStringList, fields);
        networkresetdialog dlg(nullptr, [] {
            return Ports{{"ttyS0", ""}, {"ttyUSB1", "Silicon Labs"}};
        });
        // A cancel after an earlier choice empties what that choice set.
        dlg.ui->pushButtonFixIp->click();
        // Overwrites the rate the first click left, so 115200 below must come from the button
        // under test. That holds for cancel too.
        dlg.baudRate = 0;
        // The button is found by its object name, so the strings in the data rows must match the
        // names in the .ui file; for an unknown name findChild() returns null.
        dlg.findChild<QPushButton *>(button)->click();
        QCOMPARE(dlg.result(), result);
        QCOMPARE(dlg.baudRate, 115200);
        QCOMPARE((QStringList{dlg.portName, dlg.mode, dlg.ipAddress, dlg.subnetMask, dlg.gateway}),
                 fields);
    }

    void fixedAddressFromBoxes()
    {
        networkresetdialog dlg(nullptr, [] { return Ports{}; });
        dlg.ui->sbIp1->setValue(10);
        dlg.ui->sbIp2->setValue(0);
        dlg.ui->sbIp3->setValue(7);
        dlg.ui->sbIp4->setValue(255);
        // Just the last mask octet is changed; the other three keep their default 255, which gives
        // 255.255.255.128.
        dlg.ui->sbSnm4->setValue(128);
        dlg.ui->sbStdGw1->setValue(0);
        dlg.ui->sbStdGw2->setValue(0);
        dlg.ui->sbStdGw3->setValue(0);
        dlg.ui->sbStdGw4->setValue(0);
        dlg.ui->pushButtonFixIp->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.portName, QString());
        QCOMPARE(dlg.ipAddress, QStringLiteral("10.0.7.255"));
        QCOMPARE(dlg.subnetMask, QStringLiteral("255.255.255.128"));
        QCOMPARE(dlg.gateway, QStringLiteral("0.0.0.0"));
    }

    // The reply column lists the pieces the sensor sends back, and an empty list means it stays
    // silent. Each mode has its own acknowledgement: IP_ACK for a fixed address, RN_ACK for DHCP.
    void exchange_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QList<QByteArray>>("reply");
        QTest::addColumn<int>("result");
        // Address, mask and gateway match the dialog's defaults, because exchange() presses the
        // button without touching the boxes.
        const QByteArray setIp("SET_IP;192.168.178.253;255.255.255.0;192.168.178.1;E");
        const QByteArray reset("RESET_NETWORK_SETTINGS");
        QTest::newRow("fixed, acknowledged") << "fix" << setIp << QList<QByteArray>{"IP_ACK"}
                                             << int(serialNetworkReset::Acknowledged);
        QTest::newRow("dhcp, acknowledged") << "dhcp" << reset << QList<QByteArray>{"RN_ACK"}
                                            << int(serialNetworkReset::Acknowledged);
        // IP_ACK is split over two pieces with other text around it, so the receiver has to
        // collect what arrives and search in it; comparing single reads would miss it.
        QTest::newRow("acknowledgement in pieces amid noise")
            << "fix" << setIp << QList<QByteArray>{"\r\nok IP_", "ACK\r\n"}
            << int(serialNetworkReset::Acknowledged);
        // An acknowledgement of the wrong kind counts as none: IP_ACK after a DHCP reset ends as
        // NoReply.
        QTest::newRow("the other acknowledgement") << "dhcp" << reset << QList<QByteArray>{"IP_ACK"}
                                                   << int(serialNetworkReset::NoReply);
        QTest::newRow("no reply") << "fix" << setIp << QList<QByteArray>{}
                                  << int(serialNetworkReset::NoReply);
    }
    void exchange()
    {
        QFETCH(QString, mode);
        QFETCH(QByteArray, command);
        QFETCH(QList<QByteArray>, reply);
        QFETCH(int, result);
        QString ours;
        QString theirs;
        m_pty.start(&ours, &theirs);
        // A failed check or a skip inside start() returns from start() alone, so this test has to
        // notice it and stop by itself.
        if (QTest::currentTestFailed() || ours.isEmpty()) // failed, or skipped without socat
            return;
        QVERIFY(m_sensor.open(theirs));
        // The answer has to be set up before send(), which returns only when the exchange is over
        // and leaves this function no chance to reply in between.
        m_sensor.answer(command, reply);

        // Through the dialog, as its owner does it.
        networkresetdialog dlg(nullptr, [ours] { return Ports{{ours, "Silicon Labs"}}; });
        QCOMPARE(dlg.ui->comboBox_COMPortList->currentText(), ours);
        if (mode == QLatin1String("fix"))
            dlg.ui->pushButtonFixIp->click();
        else
            dlg.ui->pushButtonRestore->click();
        QElapsedTimer clock;
        clock.start();
        const serialNetworkReset::Result r = serialNetworkReset::send(dlg);
        QCOMPARE(int(r), result);
        // Holds for the silent row as well: send() has to stop waiting by itself within six
        // seconds.
        QVERIFY(clock.elapsed() < 6000);
        QCOMPARE(m_sensor.received(), command); // exactly the command, no line end

        // Turns the result into exactly one message box: information for an acknowledgement,
        // critical for a missing reply.
        serialNetworkReset::report(r);
        QCOMPARE(m_prompts.records.size(), 1);
        QCOMPARE(m_prompts.records[0].title, QStringLiteral("Verdanta SE"));
        if (r == serialNetworkReset::Acknowledged) {
            QCOMPARE(m_prompts.records[0].kind, Prompts::Kind::Information);
            QCOMPARE(m_prompts.records[0].text,
                     QStringLiteral("Settings successfully sent. Please restart your system!"));
        } else {
            QCOMPARE(m_prompts.records[0].kind, Prompts::Kind::Critical);
            QCOMPARE(m_prompts.records[0].text,
                     QStringLiteral("Unable to send network settings! No reply!"));
        }
    }

    // The path lies in a new, empty directory, so opening fails on any machine. DHCP needs no
    // addresses, so the three empty arguments pass the settings check and the failure comes from
    // the port.
    void portDoesNotOpen()
    {
        QTemporaryDir dir;
        const serialNetworkReset::Result r = serialNetworkReset::send(
            dir.filePath(QStringLiteral("nothing-here")), 115200, QStringLiteral("dhcp"), {}, {}, {});
        QCOMPARE(int(r), int(serialNetworkReset::OpenFailed));
        serialNetworkReset::report(r);
        QCOMPARE(m_prompts.lastText(), QStringLiteral("Unable to open serial port!"));
    }

    // Only dotted addresses reach the line: a ";" would add fields to the
    // sensor's command.
    void commandFields_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QByteArray>("command");
        QTest::newRow("fixed") << "fix" << "10.0.0.1" << QByteArray("SET_IP;10.0.0.1;255.255.255.0;10.0.0.254;E");
        // "x" is no address, but DHCP sends none, so it is not checked.
        QTest::newRow("dhcp ignores addresses") << "dhcp" << "x" << QByteArray("RESET_NETWORK_SETTINGS");
        QTest::newRow("extra field") << "fix" << "10.0.0.1;8.8.8.8" << QByteArray();
        // A line end inside the address would put a second command on the line.
        QTest::newRow("line end") << "fix" << "10.0.0.1\r\nRESET_NETWORK_SETTINGS" << QByteArray();
        QTest::newRow("octet above 255") << "fix" << "10.0.0.256" << QByteArray();
        QTest::newRow("three parts") << "fix" << "10.0.1" << QByteArray();
        QTest::newRow("empty") << "fix" << "" << QByteArray();
        // The address is valid, so the mode alone causes the refusal.
        QTest::newRow("unknown mode") << "reboot" << "10.0.0.1" << QByteArray();
    }
    void commandFields()
    {
        QFETCH(QString, mode);
        QFETCH(QString, address);
        QFETCH(QByteArray, command);
        QCOMPARE(serialNetworkReset::command(mode, address, QStringLiteral("255.255.255.0"),
                                             QStringLiteral("10.0.0.254")),
                 command);
        // An empty command means refused, and send() must then report InvalidSettings. A port that
        // failed to open or stayed silent would give a different result, so the settings decide
        // before the port does.
        if (command.isEmpty())
            QCOMPARE(int(serialNetworkReset::send(QStringLiteral("/dev/null"), 115200, mode, address,
                                                  QStringLiteral("255.255.255.0"),
                                                  QStringLiteral("10.0.0.254"))),
                     int(serialNetworkReset::InvalidSettings));
    }

private:
    ScriptedPrompts m_prompts;
    verdanta_test::PtyPair m_pty;
    // Declared after m_pty, so it is destroyed first, the same order as in cleanup().
    verdanta_test::FakeSerialSensor m_sensor;
};

QTEST_MAIN(tst_networkreset)
#include "tst_networkreset.moc"
