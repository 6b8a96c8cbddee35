// The small maintenance dialogs the main window prefills, runs and reads:
// network settings (change flags, static fields), host name and MAC address
// (their own input checks), date and time (time-zone numbering, GPS coupling).
#include <QtTest>

#include "changehostname.h"
#include "changeipaddress.h"
#include "datetimedialog.h"
#include "macaddressdialog.h"
#include "prompts.h"
#include "ui_changehostname.h"
#include "ui_changeipaddress.h"
#include "ui_datetimedialog.h"
#include "ui_macaddressdialog.h"

// Each test builds its own dialog, sets widgets through dlg.ui as the main window or a user would,
// presses a button and reads back result(), the widgets and the dialog's public fields. No dialog
// is run with exec(): click() calls the connected slots at once, so the outcome can be checked on
// the next line. Messages raised on the way are collected in m_prompts, the state the tests share.
class tst_maintenancedialogs : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test. Test mode moves the QStandardPaths locations away from the
    // user's real settings, and the prompts have to be installed before a dialog can raise one.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        Prompts::install(&m_prompts);
    }
    // Takes the pointer to m_prompts back out before the fixture, and the member with it, is
    // destroyed.
    void cleanupTestCase() { Prompts::install(nullptr); }
    // QtTest calls this before each test function and again before each data row, so a
    // records.size() of 1 means one prompt from that row alone.
    void init() { m_prompts.clear(); }

    void networkSettingsFreshAndStaticFields()
    {
        // The braces matter: with round ones, changeIpAddress dlg(QString()) would declare a
        // function instead of creating a dialog.
        changeIpAddress dlg{QString()};
        QCOMPARE(dlg.windowTitle(), QStringLiteral("network settings"));
        QVERIFY(dlg.isModal());
        QVERIFY(dlg.ui->dhcpCheck->isChecked());
        QVERIFY(!dlg.ui->staticCheck->isChecked());
        QVERIFY(!dlg.ui->staticIpBox->isEnabled());
        QVERIFY(!dlg.ui->radioButton100Mbit->isChecked());
        QVERIFY(!dlg.ui->radioButton1000Mbit->isChecked());
        // Address, subnet mask, gateway, four octets each, in the same order as the defaults
        // below; index 4 is the first octet of the mask.
        const QSpinBox *boxes[12] = {dlg.ui->sbIp1, dlg.ui->sbIp2, dlg.ui->sbIp3, dlg.ui->sbIp4,
                                     dlg.ui->sbSnm1, dlg.ui->sbSnm2, dlg.ui->sbSnm3, dlg.ui->sbSnm4,
                                     dlg.ui->sbStdGw1, dlg.ui->sbStdGw2, dlg.ui->sbStdGw3,
                                     dlg.ui->sbStdGw4};
        const int defaults[12] = {192, 168, 178, 253, 255, 255, 255, 0, 0, 0, 0, 0};
        for (int i = 0; i < 12; ++i) {
            QCOMPARE(boxes[i]->value(), defaults[i]);
            QCOMPARE(boxes[i]->minimum(), 0);
            QCOMPARE(boxes[i]->maximum(), 255);
        }
        // Building the dialog selects DHCP and fills the boxes, yet neither flag may be set by
        // that, or the owner would see a change nobody made.
        QVERIFY(!dlg.speedChanged);
        QVERIFY(!dlg.ipConfigChanged);

        // A user switching to static and back: fields follow, values stay,
        // the flag stays set.
        dlg.ui->staticCheck->click();
        QVERIFY(dlg.ui->staticIpBox->isEnabled());
        QVERIFY(!dlg.ui->dhcpCheck->isChecked());
        QVERIFY(dlg.ipConfigChanged);
        // 7 differs from the default 253, so finding it again after the switch back shows that the
        // value was kept and not reset.
        dlg.ui->sbIp4->setValue(7);
        dlg.ui->dhcpCheck->click();
        QVERIFY(!dlg.ui->staticIpBox->isEnabled());
        QCOMPARE(dlg.ui->sbIp4->value(), 7);
        // The flag records that the mode was switched, not that it differs from the start: DHCP to
        // static and back to DHCP still counts as changed.
        QVERIFY(dlg.ipConfigChanged);
        // The checked box of the exclusive group cannot be unchecked directly.
        dlg.ui->dhcpCheck->click();
        QVERIFY(dlg.ui->dhcpCheck->isChecked());
    }

    // The IP flag after the prefill depends on whether the prefill changes the mode. A fresh
    // dialog is already in DHCP, so only the static row causes a switch.
    void networkSettingsFlags_data()
    {
        QTest::addColumn<bool>("prefillStatic");
        QTest::addColumn<bool>("ipChangedAfterPrefill");
        QTest::newRow("sensor in DHCP") << false << false;
        QTest::newRow("sensor with a static address") << true << true;
    }
    void networkSettingsFlags()
    {
        QFETCH(bool, prefillStatic);
        QFETCH(bool, ipChangedAfterPrefill);
        changeIpAddress dlg{QString()};
        // The owner's prefill, as it does it.
        if (prefillStatic) {
            // Has no effect by itself, because the checked button of an exclusive group cannot be
            // unchecked. Checking staticCheck on the next line makes the switch and clears
            // dhcpCheck.
            dlg.ui->dhcpCheck->setChecked(false);
            dlg.ui->staticCheck->setChecked(true);
        } else {
            // Both calls ask for the state the fresh dialog already has, so no toggled() is
            // emitted and ipConfigChanged stays false.
            dlg.ui->dhcpCheck->setChecked(true);
            dlg.ui->staticCheck->setChecked(false);
        }
        // setChecked() emits toggled() but not clicked(), while click() emits clicked() even if
        // the state stays the same. The two speedChanged checks below rest on that difference.
        dlg.ui->radioButton1000Mbit->setChecked(true);
        QCOMPARE(dlg.ipConfigChanged, ipChangedAfterPrefill);
        QCOMPARE(dlg.ui->staticIpBox->isEnabled(), prefillStatic);
        QVERIFY(!dlg.speedChanged); // the owner's setChecked is no user choice

        // Clicking the already checked speed button counts as a choice.
        dlg.ui->radioButton1000Mbit->click();
        QVERIFY(dlg.speedChanged);
        QVERIFY(dlg.ui->radioButton1000Mbit->isChecked());

        dlg.ui->okButton->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
    }

    void networkSettingsCancel()
    {
        changeIpAddress dlg{QString()};
        dlg.ui->abortButton->click();
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
    }

    // The rows fix the rule: a letter first, then letters, digits, dashes or underscores, with no
    // demand on the last character. An empty name has its own message, and other refusals share
    // one.
    void hostname_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message"); // empty: accepted
        const QString invalid = QStringLiteral("Hostname not valid!");
        QTest::newRow("one letter") << "a" << "";
        QTest::newRow("ends in digit") << "sensor1" << "";
        QTest::newRow("ends in dash") << "sensor-" << "";
        QTest::newRow("ends in underscore") << "sensor_" << "";
        QTest::newRow("mixed") << "Qa-9_zZ-x" << "";
        // The longest name the field can hold; hostnameFieldLimit shows what happens to one
        // character more.
        QTest::newRow("255 characters") << QString(255, QLatin1Char('h')) << "";
        QTest::newRow("empty") << "" << "Please enter a hostname!";
        // Blanks are not trimmed, so a single blank counts as an invalid name and not as an empty
        // one. The trailing blank below is refused for the same reason.
        QTest::newRow("blank only") << " " << invalid;
        QTest::newRow("begins with digit") << "1sensor" << invalid;
        QTest::newRow("begins with dash") << "-sensor" << invalid;
        QTest::newRow("begins with underscore") << "_sensor" << invalid;
        QTest::newRow("inner blank") << "my sensor" << invalid;
        QTest::newRow("trailing blank") << "sensor " << invalid;
        QTest::newRow("dot") << "sensor.local" << invalid;
        // The literal is split because a hex escape takes every hex digit that follows: unsplit,
        // \xbc and the d would be read as one escape, \xbcd. The bytes C3 BC are the UTF-8 form of
        // the umlaut.
        QTest::newRow("umlaut") << QString::fromUtf8("s\xc3\xbc" "d") << invalid;
        QTest::newRow("semicolon") << "a;reboot" << invalid;
    }
    void hostname()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        changehostname dlg{QString()};
        QCOMPARE(dlg.windowTitle(), QStringLiteral("network hostname"));
        dlg.ui->lineEditHostname->setText(name);
        // The field takes even invalid names unaltered, so the verdict is reached when OK is
        // pressed and not while the text is entered.
        QCOMPARE(dlg.ui->lineEditHostname->text(), name);
        dlg.ui->okButton->click();
        if (message.isEmpty()) {
            QCOMPARE(m_prompts.records.size(), 0);
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
        } else {
            QCOMPARE(m_prompts.records.size(), 1);
            QCOMPARE(m_prompts.records[0].kind, Prompts::Kind::Critical);
            QCOMPARE(m_prompts.records[0].title, QStringLiteral("Verdanta"));
            QCOMPARE(m_prompts.records[0].text, message);
            // A QDialog starts with result() 0, which equals Rejected, so this value also stands
            // for a dialog that has not been closed.
            QCOMPARE(dlg.result(), int(QDialog::Rejected)); // still open, not accepted
            QCOMPARE(dlg.ui->lineEditHostname->text(), name);
        }
    }

    void hostnameFieldLimit()
    {
        // The constructor argument must not turn up as a prefilled host name.
        changehostname dlg{QStringLiteral("ignored")};
        QVERIFY(dlg.ui->lineEditHostname->text().isEmpty());
        // setText() cuts text at the field's maximum length, so 256 characters become 255 without
        // a prompt.
        dlg.ui->lineEditHostname->setText(QString(256, QLatin1Char('h')));
        QCOMPARE(dlg.ui->lineEditHostname->text().size(), 255);
        dlg.ui->abortButton->click();
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
    }

    // Each box holds one or two hex digits in either case. A refusal names the first bad box,
    // counted from 1.
    void macAddress_data()
    {
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QByteArray>("bytes");  // empty: refused
        QTest::addColumn<QString>("message");
        // The length 6 is given because the first byte is 0, which would otherwise end the string
        // at once. A single digit fills the low half of its byte: "f" becomes 0x0f.
        QTest::newRow("digits and cases") << QStringList{"0", "f", "F", "ff", "1A", "a0"}
                                          << QByteArray("\x00\x0f\x0f\xff\x1a\xa0", 6) << "";
        // A blank beside the digit is ignored, so " 1" and "2 " give 0x01 and 0x02.
        QTest::newRow("blanks around") << QStringList{" 1", "2 ", "3", "4", "5", "6"}
                                       << QByteArray("\x01\x02\x03\x04\x05\x06", 6) << "";
        QTest::newRow("g1 in box 3") << QStringList{"0", "1", "g1", "3", "4", "5"} << QByteArray()
                                     << "Please enter a HEX value in Box 3";
        QTest::newRow("empty box 6") << QStringList{"0", "1", "2", "3", "4", ""} << QByteArray()
                                     << "Please enter a HEX value in Box 6";
        // Boxes 2 and 5 are both bad, but there is one message and it names box 2: checking goes
        // from left to right and stops at the first error.
        QTest::newRow("box 2 empty, box 5 invalid")
            << QStringList{"0", "", "2", "3", "zz", "5"} << QByteArray()
            << "Please enter a HEX value in Box 2";
    }
    void macAddress()
    {
        QFETCH(QStringList, boxes);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        macaddressdialog dlg(nullptr);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("set MAC address"));
        QLineEdit *edits[6] = {dlg.ui->lineEditMac1, dlg.ui->lineEditMac2, dlg.ui->lineEditMac3,
                               dlg.ui->lineEditMac4, dlg.ui->lineEditMac5, dlg.ui->lineEditMac6};
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(edits[i]->maxLength(), 2);
            edits[i]->setText(boxes[i]);
        }
        dlg.ui->pushButtonSet->click();
        if (bytes.isEmpty()) {
            QCOMPARE(m_prompts.records.size(), 1);
            QCOMPARE(m_prompts.records[0].kind, Prompts::Kind::Information);
            QCOMPARE(m_prompts.records[0].title, QStringLiteral("Verdanta SE"));
            QCOMPARE(m_prompts.records[0].text, message);
            QCOMPARE(dlg.result(), int(QDialog::Rejected));
        } else {
            QCOMPARE(m_prompts.records.size(), 0);
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
            // Compares raw bytes in box order, box 1 first. The explicit size keeps zero bytes in
            // the comparison.
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(dlg.macAddress), 6), bytes);
        }
    }

    void dateTimeFresh()
    {
        datetimedialog dlg(nullptr);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Set Date/Time"));
        QVERIFY(dlg.isModal());
        // 82 entries give the indexes 0 to 81; the last row of dateTimeZoneNumbers_data checks
        // index 81.
        QCOMPARE(dlg.ui->comboBoxTimeZone->count(), 82);
        QCOMPARE(dlg.ui->comboBoxTimeZone->currentIndex(), 0);
        QCOMPARE(dlg.ui->comboBoxTimeZone->currentText(), QStringLiteral("(UTC-10:00) ALEUTIAN"));
        QVERIFY(!dlg.ui->checkBoxGpsDateTimeEnable->isChecked());
        QVERIFY(!dlg.ui->checkBoxNTPdisable->isChecked());
        QVERIFY(dlg.ui->groupBoxDateTime->isEnabled());
        QCOMPARE(dlg.ui->timeEdit->displayFormat(), QStringLiteral("HH:mm:ss"));
        QCOMPARE(dlg.minimumSize(), dlg.maximumSize()); // fixed size
    }

    // The index, not the text, is the sensor's time-zone number: entries
    // that carry the sensor's own spellings stay where the sensor has them.
    void dateTimeZoneNumbers_data()
    {
        // The samples are spread over the whole list because an entry added or removed moves all
        // later ones: one inserted at 26 would leave row 25 passing and make row 30 fail.
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "(UTC-10:00) ALEUTIAN";
        QTest::newRow("16") << 16 << "(UTC-04:00) SANTAGIO";
        QTest::newRow("22") << 22 << "(UTC-00:00) CASABLANCA";
        QTest::newRow("25") << 25 << "(UTC+01:00) AMSTERDAM_BERLIN_ROME_STOCKHOLM_VIENNA";
        QTest::newRow("30") << 30 << "(UTC+02:00) AMMAM";
        QTest::newRow("41") << 41 << "(UTC+02:00) TRIPOLIS";
        QTest::newRow("53") << 53 << "(UTC+05:45) KATMANDU";
        QTest::newRow("65") << 65 << "(UTC+08:45) EUCLA";
        QTest::newRow("79") << 79 << "(UTC+12:45) CHATHAM";
        QTest::newRow("81") << 81 << "(UTC+14:00) KIRIMATI";
    }
    void dateTimeZoneNumbers()
    {
        QFETCH(int, index);
        QFETCH(QString, text);
        datetimedialog dlg(nullptr);
        QCOMPARE(dlg.ui->comboBoxTimeZone->itemText(index), text);
        dlg.ui->comboBoxTimeZone->setCurrentIndex(index);
        dlg.ui->pushButtonSet->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        // Accepting must leave the selection alone, since the owner reads the index after the
        // dialog has closed.
        QCOMPARE(dlg.ui->comboBoxTimeZone->currentIndex(), index);
    }

    // The GPS box locks the date, the time and the tool button but leaves the time zone and the
    // NTP choice open. It works in both directions and does not touch the values entered.
    void dateTimeGpsCoupling()
    {
        datetimedialog dlg(nullptr);
        dlg.ui->dateEdit->setDate(QDate(2024, 2, 29));
        dlg.ui->timeEdit->setTime(QTime(23, 59, 58));
        // Shown the way its heading "Date (dd.mm.yyyy)" says.
        QCOMPARE(dlg.ui->dateEdit->text(), QStringLiteral("29.02.2024"));
        dlg.ui->checkBoxGpsDateTimeEnable->click();
        QVERIFY(!dlg.ui->groupBoxDateTime->isEnabled());
        QVERIFY(!dlg.ui->dateEdit->isEnabled());
        QVERIFY(!dlg.ui->timeEdit->isEnabled());
        QVERIFY(!dlg.ui->toolButton->isEnabled());
        QVERIFY(dlg.ui->comboBoxTimeZone->isEnabled());
        QVERIFY(dlg.ui->checkBoxNTPdisable->isEnabled());
        // Disabled edits still hold what the owner reads and writes.
        QCOMPARE(dlg.ui->dateEdit->date(), QDate(2024, 2, 29));
        QCOMPARE(dlg.ui->timeEdit->time(), QTime(23, 59, 58));
        dlg.ui->checkBoxGpsDateTimeEnable->click();
        QVERIFY(dlg.ui->groupBoxDateTime->isEnabled());
        dlg.ui->pushButtonCancel->click();
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
    }

    void dateTimeFromWorkstation()
    {
        datetimedialog dlg(nullptr);
        // An old date and time, so the check at the end can pass only if the button replaced both.
        dlg.ui->dateEdit->setDate(QDate(2001, 1, 1));
        dlg.ui->timeEdit->setTime(QTime(1, 2, 3));
        // One second of slack on either side allows for lost fractions: if a click at 10:00:00.900
        // is shown as 10:00:00.000, that is still later than 09:59:59.900.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        dlg.ui->toolButton->click();
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);
        // QDateTime built from a date and a time is in local time, as currentDateTime() is, so the
        // three values can be compared directly.
        const QDateTime shown(dlg.ui->dateEdit->date(), dlg.ui->timeEdit->time());
        QVERIFY2(shown >= before && shown <= after, qPrintable(shown.toString(Qt::ISODate)));
    }

private:
    ScriptedPrompts m_prompts;
};

// The Q_OBJECT class is defined in this .cpp, so the moc output has to be included here, after the
// full class definition.
QTEST_MAIN(tst_maintenancedialogs)
#include "tst_maintenancedialogs.moc"
