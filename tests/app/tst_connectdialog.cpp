// The connect dialog: the stored address per sensor, the list of discovered
// sensors in one order with the other sensor's connection marked, filling
// the address from an entry by mouse or keyboard, connecting by double-click
// or Return and cancelling. Each dialog starts a discovery cycle (about a
// second, in the discovery thread) and waits for it when it closes, so the
// cases share few dialogs.

#include "myipaddressdialog.h"
#include "ui_myipaddressdialog.h"
#include "usersettings.h"
#include "testdeadline.h"

#include <QApplication>
#include <QListWidget>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString address(const myIpAddressDialog &d)
{
    return QStringLiteral("%1.%2.%3.%4").arg(d.ui->ip1->value()).arg(d.ui->ip2->value())
        .arg(d.ui->ip3->value()).arg(d.ui->ip4->value());
}

void setAddress(myIpAddressDialog &d, int a, int b, int c, int e)
{
    d.ui->ip1->setValue(a);
    d.ui->ip2->setValue(b);
    d.ui->ip3->setValue(c);
    d.ui->ip4->setValue(e);
}

QPoint entryCentre(QListWidget *list, int row)
{
    return list->visualItemRect(list->item(row)).center();
}

const QList<systemInfo> kTwoNorths = {
    {"North gate._korvalis._tcp.local.", "10.0.0.5", ""},
    {"Standalone._korvalis._tcp.local.", "10.0.0.7", ""},
    {"North exit._korvalis._tcp.local.", "10.0.0.6", "fd00::6"},
    {"Odd address._korvalis._tcp.local.", "10.0.0.300", ""},
};

} // namespace

class tst_connectdialog : public QObject
{
    Q_OBJECT
    QTemporaryDir settingsDir;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(settingsDir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        branding::initResources();
    }

    void storedAddressPerSensor()
    {
        {
            myIpAddressDialog d(nullptr, true, 0, brandingStandard);
            QCOMPARE(d.windowTitle(), QStringLiteral("Connect to System"));
            QVERIFY(d.isModal());
            QCOMPARE(address(d), QStringLiteral("192.168.178.253")); // first use
            setAddress(d, 127, 0, 0, 2);
            QTest::mouseClick(d.ui->ok, Qt::LeftButton);
            QCOMPARE(d.result(), int(QDialog::Accepted));
            QCOMPARE(d.ipAddress, (QList<uint8_t>{127, 0, 0, 2}));
            QCOMPARE(d.ui->label->text(), QStringLiteral("Connecting to..."));
        }
        platform::flushSettings(10000);
        QSettings s = platform::openSettings(platform::SettingsStore::Application);
        QCOMPARE(s.value("IP1_0").toInt(), 127);
        QCOMPARE(s.value("IP4_0").toInt(), 2);
        QVERIFY(!s.contains("IP1_1"));
        {
            myIpAddressDialog d(nullptr, true, 1, brandingTessarine);
            QCOMPARE(address(d), QStringLiteral("192.168.178.253")); // Sensor 2 keeps its own
            setAddress(d, 10, 9, 8, 7);
            QTest::mouseClick(d.ui->cancel, Qt::LeftButton);
            QCOMPARE(d.result(), int(QDialog::Rejected));
            QVERIFY(d.ipAddress.isEmpty());
        }
        QVERIFY(!s.contains("IP1_1")); // cancel writes nothing
        s.setValue("IP2_1", "not a number");
        {
            myIpAddressDialog d(nullptr, true, 0, brandingStandard);
            QCOMPARE(address(d), QStringLiteral("127.0.0.2"));
        }
        {
            myIpAddressDialog d(nullptr, false, 1, brandingPyr);
            QCOMPARE(address(d), QStringLiteral("192.168.178.253")); // unreadable value keeps the form's
        }
    }

    // Each sensor's address is written under its own keys and read back by
    // that sensor's dialog only, whichever was written last.
    void bothSensorsKeepTheirOwn()
    {
        {
            myIpAddressDialog d(nullptr, true, 1, brandingStandard);
            setAddress(d, 10, 9, 8, 7);
            QTest::mouseClick(d.ui->ok, Qt::LeftButton);
            QCOMPARE(d.result(), int(QDialog::Accepted));
        }
        {
            myIpAddressDialog d(nullptr, true, 0, brandingStandard);
            QCOMPARE(address(d), QStringLiteral("127.0.0.2"));
        }
        {
            myIpAddressDialog d(nullptr, true, 1, brandingStandard);
            QCOMPARE(address(d), QStringLiteral("10.9.8.7"));
        }
        QVERIFY(platform::flushSettings(10000));
        QSettings s = platform::openSettings(platform::SettingsStore::Application);
        QCOMPARE(s.value("IP1_1").toInt(), 10);
        QCOMPARE(s.value("IP4_1").toInt(), 7);
        QCOMPARE(s.value("IP1_0").toInt(), 127);
        for (const QString &key : s.allKeys())
            QVERIFY2(!key.contains(QLatin1Char('%')) && !key.endsWith(QLatin1Char('_')), qPrintable(key));
    }

    void discoveredSensors()
    {
        myIpAddressDialog d(nullptr, true, 0, brandingStandard);
        QListWidget *list = d.ui->listWidgetDevices;
        d.updateRecords(kTwoNorths);
        QCOMPARE(list->count(), 3); // a name without a blank is not listed
        QCOMPARE(list->item(0)->text(), QStringLiteral("North (10.0.0.5)"));
        QCOMPARE(list->item(1)->text(), QStringLiteral("North (10.0.0.6)"));

        // same first word: each entry fills its own address
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entryCentre(list, 1));
        QCOMPARE(address(d), QStringLiteral("10.0.0.6"));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entryCentre(list, 0));
        QCOMPARE(address(d), QStringLiteral("10.0.0.5"));
        // an address that is no IPv4 address leaves the boxes alone
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entryCentre(list, 2));
        QCOMPARE(address(d), QStringLiteral("10.0.0.5"));

        // a new list replaces the entries, drops the selection, keeps the boxes
        d.updateRecords({kTwoNorths[2]});
        QCOMPARE(list->count(), 1);
        QVERIFY(list->selectedItems().isEmpty());
        QCOMPARE(address(d), QStringLiteral("10.0.0.5"));

        // a double-click connects to the entry's address
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entryCentre(list, 0));
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, entryCentre(list, 0));
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(d.ipAddress, (QList<uint8_t>{10, 0, 0, 6}));
    }

    // Discovery answers in any order: the list keeps the order of the
    // addresses. The sensor already connected as the other sensor is marked
    // and cannot be chosen, by click or double-click.
    void orderAndConnectedSensor()
    {
        myIpAddressDialog d(nullptr, true, 1, brandingStandard);
        QListWidget *list = d.ui->listWidgetDevices;
        setAddress(d, 192, 168, 1, 1);
        d.markConnected(QStringLiteral("10.0.0.6"), QStringLiteral("Sensor 1"));
        const QList<systemInfo> cycles[2] = {
            {{"South x._korvalis._tcp.local.", "10.0.0.10", ""}, kTwoNorths[2], kTwoNorths[0]},
            {kTwoNorths[0], {"South x._korvalis._tcp.local.", "10.0.0.10", ""}, kTwoNorths[2]},
        };
        const QStringList expected = {QStringLiteral("North (10.0.0.5)"),
                                      QStringLiteral("North (10.0.0.6) - connected as Sensor 1"),
                                      QStringLiteral("South (10.0.0.10)")};
        for (const QList<systemInfo> &cycle : cycles) {
            d.updateRecords(cycle);
            QStringList shown;
            for (int i = 0; i < list->count(); ++i)
                shown << list->item(i)->text();
            QCOMPARE(shown, expected);
        }
        QVERIFY(!(list->item(1)->flags() & Qt::ItemIsEnabled));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entryCentre(list, 1));
        QCOMPARE(address(d), QStringLiteral("192.168.1.1"));
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, entryCentre(list, 1));
        QCOMPARE(d.result(), 0);
        QVERIFY(d.isVisible());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entryCentre(list, 2));
        QCOMPARE(address(d), QStringLiteral("10.0.0.10"));
    }

    // By keyboard: Tab into the list chooses nothing and keeps the address;
    // an entry the arrow keys reach fills it as a click does (the marked
    // entry is passed by, a malformed address leaves the boxes alone), and
    // Return then connects to it.
    void keyboardChoosesAnEntry()
    {
        myIpAddressDialog d(nullptr, true, 1, brandingStandard);
        QListWidget *list = d.ui->listWidgetDevices;
        setAddress(d, 192, 168, 1, 1);
        d.markConnected(QStringLiteral("10.0.0.6"), QStringLiteral("Sensor 1"));
        d.updateRecords({kTwoNorths[0], kTwoNorths[2], {"South x._korvalis._tcp.local.", "10.0.0.10", ""},
                         kTwoNorths[3]});
        QCOMPARE(list->count(), 4); // 10.0.0.5, 10.0.0.6 (marked), 10.0.0.10, 10.0.0.300
        QApplication::setActiveWindow(&d);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), &d, loadScaledMs(5000));
        d.ui->cancel->setFocus(Qt::TabFocusReason);
        QTest::keyClick(d.ui->cancel, Qt::Key_Tab);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), list, loadScaledMs(5000));
        QCOMPARE(address(d), QStringLiteral("192.168.1.1"));

        const struct {
            Qt::Key key;
            int row;
            const char *address;
        } steps[] = {{Qt::Key_Down, 2, "10.0.0.10"}, // past the marked entry
                     {Qt::Key_Up, 0, "10.0.0.5"},
                     {Qt::Key_End, 3, "10.0.0.5"}, // no IPv4 address
                     {Qt::Key_Up, 2, "10.0.0.10"}};
        for (const auto &step : steps) {
            QTest::keyClick(list, step.key);
            QCOMPARE(list->currentRow(), step.row);
            QCOMPARE(address(d), QString::fromLatin1(step.address));
        }
        // A click on the chosen entry after an edit fills it again.
        setAddress(d, 192, 168, 1, 1);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entryCentre(list, 2));
        QCOMPARE(address(d), QStringLiteral("10.0.0.10"));

        QTest::keyClick(list, Qt::Key_Up);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(d.ipAddress, (QList<uint8_t>{10, 0, 0, 5}));
    }

    // An entry reads whole, however long the sensor's name and whichever
    // sensor it is connected as: the dialog widens for it.
    void longEntriesReadWhole()
    {
        myIpAddressDialog d(nullptr, true, 1, brandingStandard);
        QListWidget *list = d.ui->listWidgetDevices;
        const int narrow = d.width();
        d.markConnected(QStringLiteral("192.168.178.253"), QStringLiteral("Sensor 1"));
        d.updateRecords({{"Northgate-Crossing-West exit._korvalis._tcp.local.", "192.168.178.253", ""},
                         {"South gate._korvalis._tcp.local.", "10.0.0.10", ""}});
        QCOMPARE(list->count(), 2);
        QVERIFY(list->item(1)->text().endsWith(QStringLiteral("connected as Sensor 1")));
        QTRY_VERIFY_WITH_TIMEOUT(list->viewport()->width() > 0, loadScaledMs(5000));
        for (int i = 0; i < list->count(); ++i)
            QVERIFY2(list->sizeHintForIndex(list->model()->index(i, 0)).width() <= list->viewport()->width(),
                     qPrintable(list->item(i)->text()));
        QVERIFY(d.width() > narrow);
        QVERIFY(d.width() <= QGuiApplication::primaryScreen()->availableGeometry().width());
    }
};

QTEST_MAIN(tst_connectdialog)
#include "tst_connectdialog.moc"
