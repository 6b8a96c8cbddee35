// Values outside what the wizard's fields offer, loaded from a project file
// through the wizard's own hooks: each field shows the value as it is and
// says so, the record keeps it until the user edits that field, and a save
// writes it back unchanged.

#include <QFile>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "conditiondialog.h"
#include "projectfile.h"
#include "projectreader.h"
#include "storedvalue.h"
#include "ui_conditiondialog.h"
#include "ui_wizard.h"
#include "wizardtestutil.h"

using namespace wizardtest;

namespace {

// One sensor beyond every usual range, with one event zone and one
// condition that are too.
const char kProject[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Config date=\"2024_03_05_14:07:09\" Version=\"1.1\">\n"
    "    <Configuration ReferenceLength=\"12345.5\"/>\n"
    "    <Configuration Radarsensor_nrOfSensors=\"1\"/>\n"
    "    <Configuration Radarsensor_0_AzimuthAngle=\"350.00\"/>\n"
    "    <Configuration Radarsensor_0_InstallationHeight=\"50.00\"/>\n"
    "    <Configuration Radarsensor_0_MaxStopTime=\"65535\"/>\n"
    "    <Configuration Radarsensor_0_FrequencyChannel=\"9\"/>\n"
    "    <Configuration Radarsensor_0_EventZone_4_Enable=\"1\"/>\n"
    "    <Configuration Radarsensor_0_EventZone_4_NrOfZonePoints=\"4\"/>\n"
    "    <Configuration Radarsensor_0_EventZone_4_ZoneType=\"0\"/>\n"
    "    <Configuration Radarsensor_0_EventZone_4_EventMessageDelay=\"30\"/>\n"
    "    <Configuration Radarsensor_0_EventZone_4_EventMessageExtend=\"65535\"/>\n"
    "    <Configuration Radarsensor_0_EventZone_4_ZonePoint_0_X=\"10.00\"/>\n"
    "    <Configuration Radarsensor_0_EventZone_4_ZonePoint_0_Y=\"10.00\"/>\n"
    "    <Configuration Radarsensor_0_EventZone_4_ZonePoint_1_X=\"50.00\"/>\n"
    "    <Configuration Radarsensor_0_EventZone_4_ZonePoint_1_Y=\"10.00\"/>\n"
    "    <Configuration Radarsensor_0_EventZone_4_ZonePoint_2_X=\"50.00\"/>\n"
    "    <Configuration Radarsensor_0_EventZone_4_ZonePoint_2_Y=\"50.00\"/>\n"
    "    <Configuration Radarsensor_0_EventZone_4_ZonePoint_3_X=\"10.00\"/>\n"
    "    <Configuration Radarsensor_0_EventZone_4_ZonePoint_3_Y=\"50.00\"/>\n"
    "    <Configuration Radarsensor_0_EventZone_4_Condition_0_Enable=\"1\"/>\n"
    "    <Configuration Radarsensor_0_EventZone_4_Condition_0_ConditionClass=\"12\"/>\n"
    "    <Configuration Radarsensor_0_EventZone_4_Condition_0_VelocityMax=\"20000.00\"/>\n"
    "    <Configuration Radarsensor_0_EventZone_4_Condition_0_EventMessageDelay=\"600\"/>\n"
    "    <Configuration Radarsensor_0_EventZone_4_Condition_0_EtaMax=\"1.234\"/>\n"
    "</Config>";

// Each instance owns its temporary directory and its rig, so a file written or a field edited in
// one test cannot reach another. The project is loaded in the constructor, and a test has to check
// loaded before it trusts the plan.
struct LoadedRig : Rig {
    QTemporaryDir dir;
    LoadedRig()
    {
        QFile f(dir.filePath("edges.kprj"));
        f.open(QIODevice::WriteOnly);
        f.write(kProject);
        // Closing flushes the buffered bytes to disk. The reader opens the file by name, so
        // without this it could find it empty or cut short.
        f.close();
        QString err;
        // The outcome is stored and not checked here, because a failing QVERIFY would only return
        // from this constructor and the test would run on with an unloaded plan.
        loaded = readProjectFile(f.fileName(), *plan, wiz->projectHooks(), &err);
        error = err;
    }
    bool loaded = false;
    QString error;
    // Returns a reference into the live plan, so a check made after a click sees the record as
    // that click left it.
    const sw_sensor_t &sensor() const { return plan->sensors[0]; }
    // Index 4 is the zone that kProject fills, counted from zero as in its attribute names.
    const sw_eventzones_t &zone() const { return plan->sensors[0].eventZones[4]; }
    // What a save writes for `key`.
    QString saved(const QString &key)
    {
        // Saves the whole plan to a second file on each call, so the text returned reflects the
        // edits made up to that moment and the loaded file stays as it was.
        QString err;
        const QString path = dir.filePath("saved.kprj");
        // A failed write hands back the error text in place of the value, so the caller's QCOMPARE
        // fails and prints the cause.
        if (!writeProjectSite(path, *ProjectSite::fromPlot(*plan), 6400, &err))
            return err;
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const QByteArray doc = f.readAll();
        // The leading space and the trailing quote make the match a whole attribute name. A key
        // that is merely the end of a longer name is not found.
        const QByteArray k = " " + key.toUtf8() + "=\"";
        const int at = doc.indexOf(k);
        if (at < 0)
            return QStringLiteral("(missing)");
        // Takes the raw text up to the closing quote. For ReferenceLength, k has 18 characters, so
        // the value starts at at + 18; the quote stands at at + 26 and the length is 8, giving
        // 12345.50.
        return QString::fromUtf8(doc.mid(at + k.size(), doc.indexOf('"', at + k.size()) - at - k.size()));
    }
};

} // namespace

// Both tests follow the same path: load, compare the widgets, edit one field, compare the record
// and the saved text, then edit the stored values themselves.
class tst_wizardstoredvalues : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the other slots, so the isolation is in place before the first wizard is
    // built.
    void initTestCase() { isolate(); }

    void sensorPage()
    {
        LoadedRig rig;
        QVERIFY2(rig.loaded, qPrintable(rig.error));
        rig.clickTree("Sensor Position");
        Ui_wizard *ui = rig.ui();

        QCOMPARE(ui->spinBoxMaxStopTime->value(), 65535);
        QVERIFY(storedvalue::isMarked(ui->spinBoxMaxStopTime));
        // The limit of 40000 quoted in this text is what makes 40001 the nearest marked value
        // further down.
        QVERIFY2(ui->spinBoxMaxStopTime->toolTip().contains("outside the usual 1s to 40000s"),
                 qPrintable(ui->spinBoxMaxStopTime->toolTip()));
        QCOMPARE(ui->doubleSpinBoxSensorInstallationHeight->value(), 50.0);
        QVERIFY(storedvalue::isMarked(ui->doubleSpinBoxSensorInstallationHeight));
        QCOMPARE(ui->doubleSpinBoxSensorAzimuthAngle->value(), 350.0);
        QCOMPARE(ui->comboBoxFrequencyChannel->currentText(), QStringLiteral("Frequency Channel 9"));
        QVERIFY(storedvalue::isMarked(ui->comboBoxFrequencyChannel));
        QCOMPARE(ui->doubleSpinBoxReferenceLength->value(), 12345.5);
        // A control: kProject has no value for this field, so a mark here would mean that fields
        // are marked without cause.
        QVERIFY(!storedvalue::isMarked(ui->spinBoxBGScale));

        // Editing one field changes that field only.
        ui->checkBoxHighwayMode->click();
        QCOMPARE(int(rig.sensor().highwayMode), 1);
        // A handler that copied the whole page back into the record would show up in these
        // comparisons. They cover the neighbours of the edited field, first in the record and then
        // in the saved file.
        QCOMPARE(int(rig.sensor().maxStopTime), 65535);
        QCOMPARE(int(rig.sensor().frequencyChannel), 9);
        QCOMPARE(rig.sensor().installationHeight, 50.0f);
        QCOMPARE(rig.sensor().azimuthAngle, 350.0f);
        QCOMPARE(rig.saved("Radarsensor_0_MaxStopTime"), QStringLiteral("65535"));
        QCOMPARE(rig.saved("Radarsensor_0_FrequencyChannel"), QStringLiteral("9"));
        QCOMPARE(rig.saved("Radarsensor_0_InstallationHeight"), QStringLiteral("50.00"));
        // The number is unchanged but its text is not: the file held 12345.5 and the writer puts
        // out two decimals.
        QCOMPARE(rig.saved("ReferenceLength"), QStringLiteral("12345.50"));

        // The user's own choices are stored, and the marks go with them.
        ui->comboBoxFrequencyChannel->setCurrentIndex(1);
        // The channel number is one more than the list index here: index 1 stores channel 2.
        QCOMPARE(int(rig.sensor().frequencyChannel), 2);
        QVERIFY(!storedvalue::isMarked(ui->comboBoxFrequencyChannel));
        // One above the upper limit. The edit is stored, yet the mark stays, because it depends on
        // the value and not on whether it came from a file or from an edit.
        ui->spinBoxMaxStopTime->setValue(40001);
        QCOMPARE(int(rig.sensor().maxStopTime), 40001);
        QVERIFY(storedvalue::isMarked(ui->spinBoxMaxStopTime));
        ui->spinBoxMaxStopTime->setValue(300);
        QCOMPARE(int(rig.sensor().maxStopTime), 300);
        QVERIFY(!storedvalue::isMarked(ui->spinBoxMaxStopTime));
        // The tooltip has to go together with the mark, or the field would still claim to be out
        // of range.
        QCOMPARE(ui->spinBoxMaxStopTime->toolTip(), QString());
    }

    void eventZonePage()
    {
        LoadedRig rig;
        QVERIFY2(rig.loaded, qPrintable(rig.error));
        rig.clickTree("Event Zones");
        Ui_wizard *ui = rig.ui();
        // The item data carries the zero-based record index, which the page needs to find zone 4
        // although it is the only entry in the list.
        QCOMPARE(ui->comboBoxEventZones->currentData().toInt(), 4);
        QCOMPARE(ui->spinBoxEventmessageDelay->value(), 30);
        QVERIFY(storedvalue::isMarked(ui->spinBoxEventmessageDelay));
        QCOMPARE(ui->spinBoxEventmessageExtend->value(), 65535);
        // A control again: the project sets no phase number, so this field has nothing to report.
        QVERIFY(!storedvalue::isMarked(ui->spinBoxPhaseNumber));
        // The condition's class without a name is shown by its number.
        QCOMPARE(rig.wiz->conditionModel->item(0, 1)->text(), QStringLiteral("12"));
        // The list shows the stored delay too, before any dialog has been opened.
        QCOMPARE(rig.wiz->conditionModel->item(0, 7)->text(), QStringLiteral("600"));

        ui->spinBoxPhaseNumber->setValue(7);
        // The edit reaches its own field, while the two odd values beside it keep what was loaded.
        QCOMPARE(int(rig.zone().phaseNumber), 7);
        QCOMPARE(int(rig.zone().eventMessageDelay), 30);
        QCOMPARE(int(rig.zone().eventMessageExtend), 65535);

        // A condition edited in another field keeps its delay, class, speed
        // limit and ETA as stored.
        ui->tableViewConditionlist->setCurrentIndex(rig.wiz->conditionModel->index(0, 0));
        // Checks that fail inside the lambda only leave the lambda. This flag, set after the last
        // of them, carries the result out to the test.
        bool seen = false;
        // The timer has to be queued before the click. It fires from the event loop that runs
        // while the dialog is open, so the lambda works on the open dialog and closes it with OK
        // before click() returns.
        QTimer::singleShot(0, rig.wiz.get(), [&]() {
            Ui_conditiondialog *d = rig.wiz->conditionDialog->ui;
            QCOMPARE(d->spinBoxEventmessageDelay->value(), 600);
            QVERIFY(storedvalue::isMarked(d->spinBoxEventmessageDelay));
            QCOMPARE(d->spinBoxVelocityMax->value(), 20000);
            QCOMPARE(d->comboBoxClass->currentText(), QStringLiteral("12"));
            // The only field changed in the dialog; the values compared after OK must come through
            // untouched.
            d->spinBoxOutputNumber->setValue(3);
            seen = true;
            d->pushButtonOk->click();
        });
        ui->toolButtonConditionEdit->click();
        QVERIFY(seen);
        const sw_condition_t &c = rig.zone().conditions[0];
        QCOMPARE(int(c.outputNumber), 3);
        QCOMPARE(int(c.eventMessageDelay), 600);
        QCOMPARE(c.conditionClass, 12);
        QCOMPARE(c.velocityMax, 20000.0f);
        // Three decimals in the file: a trip through a field with two would leave 1.23 and fail
        // here.
        QCOMPARE(c.etaMax, 1.234f);
        QCOMPARE(rig.saved("Radarsensor_0_EventZone_4_EventMessageDelay"), QStringLiteral("30"));
        QCOMPARE(rig.saved("Radarsensor_0_EventZone_4_Condition_0_EventMessageDelay"), QStringLiteral("600"));

        // Edited by the user, the value is the user's.
        ui->spinBoxEventmessageDelay->setValue(12);
        QCOMPARE(int(rig.zone().eventMessageDelay), 12);
        // 12 is within the field's range where 30 was not, so the mark is dropped.
        QVERIFY(!storedvalue::isMarked(ui->spinBoxEventmessageDelay));
    }
};

// The moc include after this line is needed because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_MAIN(tst_wizardstoredvalues)
#include "tst_wizardstoredvalues.moc"
