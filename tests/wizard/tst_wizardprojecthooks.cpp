// The hooks through which a project load fills the wizard: lists rebuilt
// from the plan, the guard put back as it was found, the sensor selector
// following the plan's sensor count, values shown without being written.

#include <QListWidget>
#include <QTest>

#include "projectreader.h"
#include "ui_wizard.h"
#include "wizardtestutil.h"

using namespace wizardtest;

// Fetches the hook set from a live wizard, calls the hooks in the order a load would, and then
// reads widgets and plan to see which of the two each call changed. Every test builds its own Rig,
// so plan, wizard and guard start fresh and no test depends on another. The hooks act on the
// wizard they came from. The guard is the state they share: it is raised before a refill and
// afterwards set back to the value that raising it returned.
class tst_wizardprojecthooks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { isolate(); }

    void refillFromPlan()
    {
        Rig rig;
        makeZone(*rig.plan, 0, 2, 10, 10, 50, 50);
        makeZone(*rig.plan, 0, 9, 10, 10, 50, 50);
        // Plan indices count from 0 and the shown names from 1, so ignore zone index 4 is listed
        // as "IgnoreZone 5" and lineal index 3 as "Lineal 4".
        rig.plan->sensors[0].ignoreZones[4].enable = 1;
        rig.plan->lineals[0].enable = 1;
        rig.plan->lineals[3].enable = 1;
        rig.plan->labels[7].enable = 1;
        rig.plan->labels[7].fontSize = 14;
        const ProjectWizardHooks hooks = rig.wiz->projectHooks();
        // The call returns the guard value it replaces. Putting that value back, rather than a
        // plain 0, is what lets guarded sections nest.
        const int outer = hooks.setUpdateGuard(1);
        QCOMPARE(outer, 0);
        refillWizardFromPlot(*rig.plan, hooks, true);
        // A fill inside the load leaves the load's guard standing.
        QCOMPARE(rig.wiz->updateGuard, uint8_t(1));
        hooks.setUpdateGuard(outer);
        QCOMPARE(rig.ui()->comboBoxEventZones->count(), 2);
        // Only enabled zones get a row, so row 1 is zone index 9: the row is not the zone's index.
        QCOMPARE(rig.ui()->comboBoxEventZones->itemText(1), QStringLiteral("EventZone 10"));
        QCOMPARE(rig.ui()->comboBoxIgnoreZones->itemText(0), QStringLiteral("IgnoreZone 5"));
        QCOMPARE(rig.ui()->listWidgetLineals->count(), 2);
        QCOMPARE(rig.ui()->listWidgetLineals->item(1)->text(), QStringLiteral("Lineal 4"));
        QCOMPARE(rig.ui()->comboBoxTextlabel->currentText(), QStringLiteral("Textlabel 8"));
        QCOMPARE(rig.ui()->spinBoxTextlabelFontsize->value(), 14);
        QVERIFY(rig.ui()->groupBoxEventZones->isEnabled());
    }

    void valuesShownNotWritten()
    {
        Rig rig;
        const ProjectWizardHooks hooks = rig.wiz->projectHooks();
        rig.plan->referenceLength = 7.0f;
        rig.plan->backgroundRotation = 5.0f;
        hooks.setReferenceLength(32.81);
        hooks.updateBackgroundRotation(12.0f);
        hooks.updateBackgroundScale(80);
        QCOMPARE(rig.ui()->doubleSpinBoxReferenceLength->value(), 32.81);
        QCOMPARE(rig.ui()->spinBoxBGScale->value(), 80);
        QCOMPARE(rig.plan->referenceLength, 7.0f);
        QCOMPARE(rig.plan->backgroundRotation, 5.0f);
        QCOMPARE(rig.wiz->updateGuard, uint8_t(0));
    }

    void sensorCountDrivesSelector()
    {
        Rig rig;
        const ProjectWizardHooks hooks = rig.wiz->projectHooks();
        // The argument is the wanted total, not an increment: repeating it adds no third row.
        hooks.sensorCountChanged(2);
        hooks.sensorCountChanged(2);
        QCOMPARE(rig.ui()->comboBoxSensor->count(), 2);
        rig.ui()->comboBoxSensor->setCurrentIndex(1);
        QCOMPARE(hooks.selectedSensor(), 1);
        // Row 1 is selected when it disappears, so the selection has to fall back to sensor 0.
        hooks.sensorCountChanged(1);
        QCOMPARE(rig.ui()->comboBoxSensor->count(), 1);
        QCOMPARE(hooks.selectedSensor(), 0);
        hooks.setConfigurationSent(true);
        QCOMPARE(rig.wiz->configurationSent, uint8_t(1));
    }
};

QTEST_MAIN(tst_wizardprojecthooks)
#include "tst_wizardprojecthooks.moc"
