// The condition dialog and the conditions table of an event zone: defaults,
// field visibility by zone type, unit conversion, write-back into the zone's
// records, editing without losing precision, cancelling and removing.

#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "conditiondialog.h"
#include "ui_conditiondialog.h"
#include "ui_wizard.h"
#include "wizardtestutil.h"

using namespace wizardtest;

namespace {

// Runs `edit` on the dialog once it is open, then presses Ok or Cancel. The
// flag returned is set once `edit` has run: callers check it after the click,
// so that the checks inside `edit` cannot pass unseen when no dialog opened.
std::shared_ptr<bool> answerDialog(wizard *w, std::function<void(Ui_conditiondialog *)> edit, bool ok)
{
    // The flag is shared because the timer's lambda and the caller both hold it, and either may
    // let go of it last. A zero timer fires when an event loop runs next, which is the one the
    // open dialog runs inside the button's click. So the answer has to be armed before the click:
    // afterwards it would be too late, as the click returns only when the dialog has closed. A
    // failing check inside edit leaves edit alone, so the button is still pressed and the test
    // does not hang.
    auto ran = std::make_shared<bool>(false);
    QTimer::singleShot(0, w, [w, edit, ok, ran]() {
        QVERIFY(w->conditionDialog);
        if (edit)
            edit(w->conditionDialog->ui);
        *ran = true;
        (ok ? w->conditionDialog->ui->pushButtonOk : w->conditionDialog->ui->pushButtonCancel)->click();
    });
    return ran;
}

// A rig with one used zone, index 4 of the first sensor, and the Event Zones page open. The zone
// and its type are written before the tree click because the click is what fills the page from the
// plan's records.
struct ZoneRig : Rig {
    ZoneRig(int zoneType = 0)
    {
        makeZone(*plan, 0, 4, 10, 10, 50, 50);
        plan->sensors[0].eventZones[4].zoneType = zoneType;
        clickTree("Event Zones");
    }
    sw_eventzones_t &zone() { return plan->sensors[0].eventZones[4]; }
    void add(std::function<void(Ui_conditiondialog *)> edit = {}, bool ok = true)
    {
        // A QVERIFY that fails in a helper returns from the helper only. The test goes on to its
        // next line, though it is already marked as failed.
        const auto ran = answerDialog(wiz.get(), edit, ok);
        ui()->toolButtonConditionAdd->click();
        QVERIFY2(*ran, "the condition dialog did not open");
    }
    void editRow(int row, std::function<void(Ui_conditiondialog *)> edit, bool ok = true)
    {
        // The Edit button works on the table's current row, so the row is made current before the
        // click.
        ui()->tableViewConditionlist->setCurrentIndex(wiz->conditionModel->index(row, 0));
        const auto ran = answerDialog(wiz.get(), edit, ok);
        ui()->toolButtonConditionEdit->click();
        QVERIFY2(*ran, "the condition dialog did not open");
    }
};

} // namespace

class tst_wizardconditions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { isolate(); }

    void dialogForm()
    {
        // The dialog stands alone here, without wizard or zone, so these are the values of the
        // form itself.
        conditiondialog d(nullptr);
        QCOMPARE(d.windowTitle(), QStringLiteral("Dialog"));
        QCOMPARE(d.ui->comboBoxDirection->itemText(0), QStringLiteral("APPROACHING"));
        QCOMPARE(d.ui->comboBoxClass->count(), 8);
        QCOMPARE(d.ui->spinBoxEtaMax->maximum(), 999.99);
        QCOMPARE(d.ui->spinBoxEtaMax->decimals(), 2);
        QCOMPARE(d.ui->spinBoxVelocityMax->maximum(), 9999);
        QCOMPARE(d.ui->spinBoxEventmessageDelay->maximum(), 20);
        // A minimum above its maximum is accepted as it is.
        d.ui->spinBoxVelocityMin->setValue(80);
        d.ui->spinBoxVelocityMax->setValue(10);
        // exec() blocks until the dialog closes, so the click on Ok is queued before it.
        QTimer::singleShot(0, &d, [&d]() { d.ui->pushButtonOk->click(); });
        QCOMPARE(d.exec(), int(QDialog::Accepted));
        QCOMPARE(d.ui->spinBoxVelocityMin->value(), 80);
    }

    void newConditionDefaultsMetric()
    {
        // Zone type 0 is MOTION, and the plan's units are left as they were built, which gives the
        // metric suffixes.
        ZoneRig rig;
        rig.add([](Ui_conditiondialog *d) {
            QCOMPARE(d->comboBoxDirection->currentText(), QStringLiteral("BOTH"));
            QCOMPARE(d->comboBoxClass->currentText(), QStringLiteral("ALL"));
            QCOMPARE(d->spinBoxVelocityMin->suffix(), QStringLiteral(" kmh"));
            QCOMPARE(d->spinBoxQueuelengthMax->suffix(), QStringLiteral(" m"));
            // MOTION hides queue length and the counts.
            QVERIFY(d->spinBoxQueuelengthMin->isHidden());
            QVERIFY(d->spinBoxNrOfCarsMin->isHidden());
            QVERIFY(!d->spinBoxEtaMin->isHidden());
        });
        QCOMPARE(rig.wiz->conditionModel->rowCount(), 1);
        const sw_condition_t &c = rig.zone().conditions[0];
        QCOMPARE(int(c.enable), 1);
        QCOMPARE(int(c.outputNumber), 0);
        QCOMPARE(c.conditionClass, 0);
        QCOMPARE(c.direction, 0);
        QCOMPARE(c.velocityMin, 0.0f);
        // The upper limits start wide open so that a new condition excludes nothing by them. The
        // ETA limit starts at 999, just below the 999.99 the field accepts, and 255 is the most an
        // 8-bit count can hold.
        QCOMPARE(c.velocityMax, 9999.0f);
        QCOMPARE(c.queuelengthMax, 9999.0f);
        QCOMPARE(c.etaMax, 999.0f);
        QCOMPARE(int(c.nrBigTrucksMax), 255);
        QCOMPARE(rig.wiz->conditionModel->item(0, 2)->text(), QStringLiteral("BOTH"));
        // The wizard's dialog pointer is null again after closing, which answerDialog() relies on
        // to tell an open dialog from none.
        QVERIFY(!rig.wiz->conditionDialog);
    }

    void visibilityByZoneType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("classShown");
        QTest::addColumn<bool>("queueShown");
        QTest::addColumn<bool>("etaShown");
        QTest::addColumn<bool>("countsShown");
        QTest::newRow("MOTION") << 0 << true << false << true << false;
        QTest::newRow("PRESENCE") << 1 << false << true << false << true;
        QTest::newRow("LOOP") << 3 << true << false << false << false;
    }

    void visibilityByZoneType()
    {
        QFETCH(int, type);
        QFETCH(bool, classShown);
        QFETCH(bool, queueShown);
        QFETCH(bool, etaShown);
        QFETCH(bool, countsShown);
        ZoneRig rig(type);
        rig.add([&](Ui_conditiondialog *d) {
            // isHidden() tells whether the field itself was hidden, whatever the state of its
            // parents. isVisible() would also be false for a field whose window is not on screen.
            QCOMPARE(!d->comboBoxClass->isHidden(), classShown);
            QCOMPARE(!d->spinBoxQueuelengthMax->isHidden(), queueShown);
            QCOMPARE(!d->spinBoxEtaMax->isHidden(), etaShown);
            QCOMPARE(!d->spinBoxNrOfPedestBikesMax->isHidden(), countsShown);
        });
    }

    void unitsFeetAndMph()
    {
        // Type 1, PRESENCE, is needed because it is the type in the table above that shows the
        // queue length fields.
        ZoneRig rig(1);
        rig.plan->distanceUnit = 2;
        rig.plan->velocityUnit = 3;
        rig.add([](Ui_conditiondialog *d) {
            QCOMPARE(d->spinBoxQueuelengthMin->suffix(), QStringLiteral(" feet"));
            QCOMPARE(d->spinBoxVelocityMin->suffix(), QStringLiteral(" mph"));
            d->spinBoxQueuelengthMin->setValue(100);
            d->spinBoxVelocityMin->setValue(30);
        });
        const sw_condition_t &c = rig.zone().conditions[0];
        // Records stay metric whatever the display unit: 100 feet * 0.3048 = 30.48 m, and 30 mph *
        // 1.60934 = 48.2802 km/h. The tolerances allow for float rounding.
        QVERIFY(qAbs(c.queuelengthMin - 30.48f) < 1e-4f);
        QVERIFY(qAbs(c.velocityMin - 48.2802f) < 1e-3f);
        QCOMPARE(rig.wiz->conditionModel->item(0, 5)->text(), QStringLiteral("100"));
    }

    // A condition shown in rounded display units keeps its exact values when
    // it is edited elsewhere or the edit is cancelled.
    void editKeepsExactValues()
    {
        // A plain Rig is used because the condition must be in the record before the page is
        // opened, and ZoneRig opens it in its constructor.
        Rig rig;
        makeZone(*rig.plan, 0, 4, 10, 10, 50, 50);
        sw_condition_t &c0 = rig.plan->sensors[0].eventZones[4].conditions[0];
        c0.enable = 1;
        c0.velocityMin = 0.0f;
        c0.velocityMax = 50.0f;
        c0.queuelengthMax = 12.5f;
        c0.direction = 1;
        rig.plan->distanceUnit = 2;
        rig.plan->velocityUnit = 3;
        rig.clickTree("Event Zones");
        // 50 km/h / 1.60934 = 31.07, shown as 31, and 12.5 m / 0.3048 = 41.01, shown as 41.
        // Converting the shown texts back would give about 49.89 and 12.497, so the exact
        // comparisons after the edit fail if the record is rebuilt from the display.
        QCOMPARE(rig.wiz->conditionModel->item(0, 4)->text(), QStringLiteral("31"));
        QCOMPARE(rig.wiz->conditionModel->item(0, 6)->text(), QStringLiteral("41"));
        QCOMPARE(rig.wiz->conditionModel->item(0, 2)->text(), QStringLiteral("APPROACHING"));
        rig.ui()->tableViewConditionlist->setCurrentIndex(rig.wiz->conditionModel->index(0, 0));
        std::shared_ptr<bool> ran = answerDialog(rig.wiz.get(), [](Ui_conditiondialog *d) {
            QCOMPARE(d->comboBoxDirection->currentText(), QStringLiteral("APPROACHING"));
            d->spinBoxOutputNumber->setValue(3);
        }, true);
        rig.ui()->toolButtonConditionEdit->click();
        QVERIFY(*ran);
        const sw_condition_t &c = rig.plan->sensors[0].eventZones[4].conditions[0];
        QCOMPARE(int(c.outputNumber), 3);
        QCOMPARE(c.velocityMax, 50.0f);
        QCOMPARE(c.queuelengthMax, 12.5f);
        QCOMPARE(c.direction, 1);

        // Metric display of a value with decimals: an untouched field keeps it.
        rig.plan->distanceUnit = 0;
        // The units are changed directly in the plan, so the page is opened again to fill the
        // table in the new ones.
        rig.plan->velocityUnit = 1;
        rig.clickTree("Event Zones");
        QCOMPARE(rig.wiz->conditionModel->item(0, 6)->text(), QStringLiteral("12.5"));
        rig.ui()->tableViewConditionlist->setCurrentIndex(rig.wiz->conditionModel->index(0, 0));
        ran = answerDialog(rig.wiz.get(), [](Ui_conditiondialog *) {}, true);
        rig.ui()->toolButtonConditionEdit->click();
        QVERIFY(*ran);
        QCOMPARE(rig.plan->sensors[0].eventZones[4].conditions[0].queuelengthMax, 12.5f);

        // Cancelling writes nothing.
        rig.plan->sensors[0].eventZones[4].conditions[0].velocityMax = 51.0f;
        // The record now says 51 while the table was filled when it said 50. A write on Cancel
        // would therefore show up as 50, besides the output number 9 typed into the dialog.
        rig.ui()->tableViewConditionlist->setCurrentIndex(rig.wiz->conditionModel->index(0, 0));
        ran = answerDialog(rig.wiz.get(), [](Ui_conditiondialog *d) { d->spinBoxOutputNumber->setValue(9); }, false);
        rig.ui()->toolButtonConditionEdit->click();
        QVERIFY(*ran);
        QCOMPARE(rig.plan->sensors[0].eventZones[4].conditions[0].velocityMax, 51.0f);
        QCOMPARE(int(rig.plan->sensors[0].eventZones[4].conditions[0].outputNumber), 3);
        QCOMPARE(rig.wiz->conditionModel->item(0, 0)->text(), QStringLiteral("3"));
    }

    void tenthConditionAndLimit()
    {
        ZoneRig rig;
        for (int i = 0; i < 10; ++i)
            rig.add([i](Ui_conditiondialog *d) { d->spinBoxOutputNumber->setValue(i + 1); });
        QCOMPARE(rig.wiz->conditionModel->rowCount(), 10);
        QCOMPARE(int(rig.zone().conditions[9].outputNumber), 10);
        // An eleventh add opens no dialog.
        rig.ui()->toolButtonConditionAdd->click();
        // No answer was armed for the click above, so a dialog opened by it would wait with nobody
        // to close it.
        QCOMPARE(rig.wiz->conditionModel->rowCount(), 10);
        QVERIFY(!rig.wiz->conditionDialog);
    }

    void removeShiftsLaterConditions()
    {
        ZoneRig rig;
        for (int i = 0; i < 3; ++i)
            rig.add([i](Ui_conditiondialog *d) { d->spinBoxOutputNumber->setValue(i + 1); });
        // The outputs are 1, 2 and 3. Removing row 0 must leave 2 and 3 in the first two records
        // and clear the third, so that no stale copy of the last condition remains.
        rig.ui()->tableViewConditionlist->setCurrentIndex(rig.wiz->conditionModel->index(0, 0));
        rig.ui()->toolButtonConditionRemove->click();
        QCOMPARE(rig.wiz->conditionModel->rowCount(), 2);
        QCOMPARE(int(rig.zone().conditions[0].outputNumber), 2);
        QCOMPARE(int(rig.zone().conditions[1].outputNumber), 3);
        sw_condition_t zero;
        // memcmp also compares padding bytes, so the reference is cleared with memset rather than
        // by an initializer.
        std::memset(&zero, 0, sizeof(zero));
        QCOMPARE(std::memcmp(&rig.zone().conditions[2], &zero, sizeof(zero)), 0);
    }

    // Rows without a kept record (filled by hand) are read from their texts.
    void storeFromTexts()
    {
        ZoneRig rig;
        rig.plan->distanceUnit = 2;
        QList<QStandardItem *> row;
        // The texts follow the table's columns: output number, class, direction, velocity limits,
        // queue length limits, and so on, with the ETA minimum in column 9 and the count of big
        // trucks last.
        for (const char *t : {"7", "SMALL TRUCK", "RECEDING", "10", "20", "100", "200", "3", "4", "1.5", "9",
                              "1", "2", "3", "4", "5", "6", "7", "300"})
            row << new QStandardItem(QString::fromLatin1(t));
        // The model takes ownership of the items.
        rig.wiz->conditionModel->appendRow(row);
        rig.wiz->storeConditionTable(4);
        const sw_condition_t &c = rig.zone().conditions[0];
        QCOMPARE(int(c.outputNumber), 7);
        // Class and direction are stored as numbers looked up from their names: SMALL TRUCK
        // becomes 3 and RECEDING becomes 2.
        QCOMPARE(c.conditionClass, 3);
        QCOMPARE(c.direction, 2);
        QVERIFY(qAbs(c.queuelengthMin - 30.48f) < 1e-4f);
        QCOMPARE(c.etaMin, 1.5f);
        // The count is stored in 8 bits, so 300 wraps to 300 - 256 = 44.
        QCOMPARE(int(c.nrBigTrucksMax), 300 & 0xFF);
    }
};

// QTEST_MAIN supplies the application object that widgets need. The .moc include after it is
// required because a class with Q_OBJECT is declared in a source file here.
QTEST_MAIN(tst_wizardconditions)
#include "tst_wizardconditions.moc"
