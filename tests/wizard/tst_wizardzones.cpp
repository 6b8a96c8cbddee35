// Event zones, ignore zones, lineals and text labels on their wizard pages,
// against a real site plan wired as the main window wires it.

#include <QListWidget>
#include <QStandardItemModel>
#include <cmath>
#include <QTest>

#include "ui_wizard.h"
#include "wizardtestutil.h"

using namespace wizardtest;

namespace {
// Reads as many bytes as the record's length says instead of looking for a terminating zero, so a
// name that fills its field completely is still read correctly.
QByteArray nameOf(const sw_eventzones_t &z) { return QByteArray(z.zoneName, z.zoneNameLength); }
QByteArray nameOf(const sw_ignorezones_t &z) { return QByteArray(z.zoneName, z.zoneNameLength); }
}

// Each test builds its own Rig and drives the page through its widgets, then compares the plan's
// records. List positions and record indices are different things here, and several tests use gaps
// between records to tell them apart.
class tst_wizardzones : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { isolate(); }

    // Follows one zone from its creation through its ETA point, name, numbers and type. The steps
    // build on each other, so their order matters.
    void addEventZoneOnEmptyPage()
    {
        Rig rig;
        rig.clickTree("Event Zones");
        // With no zone to edit the group is disabled; adding the first one enables it.
        QVERIFY(!rig.ui()->groupBoxEventZones->isEnabled());
        rig.ui()->toolButtonEventZoneAdd->click();
        QVERIFY(rig.ui()->groupBoxEventZones->isEnabled());
        QCOMPARE(rig.ui()->comboBoxEventZones->count(), 1);
        QCOMPARE(rig.ui()->comboBoxEventZones->currentText(), QStringLiteral("EventZone 1"));
        // The visible number counts from one and the item data from zero: "EventZone 1" is record
        // 0.
        QCOMPARE(rig.ui()->comboBoxEventZones->currentData().toInt(), 0);
        QCOMPARE(rig.ui()->lineEditEventZoneName->text(), QStringLiteral("EventZone 1"));
        QCOMPARE(int(rig.plan->sensors[0].eventZones[0].enable), 1);
        // The guard must be back at zero once the add has been handled.
        QCOMPARE(rig.wiz->updateGuard, uint8_t(0));

        // ETA point: the mean of the square's corners (150..250 at zoom 1).
        rig.ui()->comboBoxEventZoneType->setCurrentIndex(0);
        rig.ui()->toolButtonEtaAdd->click();
        // A reference into the plan, so the later checks read the record as each edit leaves it.
        const sw_eventzones_t &z = rig.plan->sensors[0].eventZones[0];
        QCOMPARE(int(z.etaEnable), 1);
        QCOMPARE(z.etaPointX, 200.0f);
        QCOMPARE(z.etaPointY, 200.0f);
        // A zone holds one ETA point, so the two buttons swap: add is off while the point exists
        // and remove is on.
        QVERIFY(!rig.ui()->toolButtonEtaAdd->isEnabled());
        QVERIFY(rig.ui()->toolButtonEtaRemove->isEnabled());

        // Renaming writes the record but keeps the list text.
        rig.ui()->lineEditEventZoneName->setText("North");
        QCOMPARE(nameOf(z), QByteArray("North"));
        QCOMPARE(rig.ui()->comboBoxEventZones->currentText(), QStringLiteral("EventZone 1"));

        // Fields write the current record.
        rig.ui()->spinBoxPhaseNumber->setValue(7);
        rig.ui()->spinBoxOutputNumer->setValue(9);
        rig.ui()->spinBoxEventmessageDelay->setValue(3);
        rig.ui()->spinBoxEventmessageExtend->setValue(4);
        QCOMPARE(int(z.phaseNumber), 7);
        QCOMPARE(int(z.outputNumber), 9);
        QCOMPARE(int(z.eventMessageDelay), 3);
        QCOMPARE(int(z.eventMessageExtend), 4);

        // PRESENCE clears the ETA point and disables both ETA buttons;
        // SIDEWALK disables the conditions; MOTION enables them again.
        rig.ui()->comboBoxEventZoneType->setCurrentIndex(1);
        QCOMPARE(int(z.etaEnable), 0);
        QCOMPARE(z.zoneType, 1);
        QVERIFY(!rig.ui()->toolButtonEtaAdd->isEnabled());
        QVERIFY(!rig.ui()->toolButtonEtaRemove->isEnabled());
        rig.ui()->comboBoxEventZoneType->setCurrentIndex(2);
        QVERIFY(!rig.ui()->groupBoxConditions->isEnabled());
        rig.ui()->comboBoxEventZoneType->setCurrentIndex(0);
        QVERIFY(rig.ui()->groupBoxConditions->isEnabled());
        // Add is available again because the change to type 1 cleared the point, and going back to
        // type 0 does not restore it.
        QVERIFY(rig.ui()->toolButtonEtaAdd->isEnabled());
    }

    // A name longer than the field in bytes never writes past it.
    void longNameIsCutAtTheField()
    {
        Rig rig;
        rig.clickTree("Event Zones");
        rig.ui()->toolButtonEventZoneAdd->click();
        sw_eventzones_t &z = rig.plan->sensors[0].eventZones[0];
        const uint8_t guard = z.zoneNameLength;
        Q_UNUSED(guard)
        const char before = reinterpret_cast<const char *>(&z.zoneNameLength)[1];
        // Bypass the line edit's own limit by calling the fill of the field
        // through the handler with a 30-character text.
        rig.ui()->lineEditEventZoneName->setMaxLength(40);
        // The last check reads 0x80, the single-byte code of the euro sign in Windows-1252. At one
        // byte each, 30 characters make 30 bytes, and 10 of them must be dropped to fit the field.
        rig.ui()->lineEditEventZoneName->setText(QString(30, QChar(0x20AC)));
        QCOMPARE(int(z.zoneNameLength), 20);
        // The byte behind the length is the same as before the edit, so neither the name nor its
        // length has spilled over it.
        QCOMPARE(reinterpret_cast<const char *>(&z.zoneNameLength)[1], before);
        // Index 19 is the last byte kept, which shows that the field is filled to its end and not
        // cut earlier.
        QCOMPARE(uchar(z.zoneName[19]), uchar(0x80));   // the euro sign in the local encoding
    }

    // Uses records 0, 5 and 8, so that a list position taken for a record index would pick the
    // wrong zone.
    void rebuildListsZoneNumbersAndRemove()
    {
        Rig rig;
        makeZone(*rig.plan, 0, 0, 10, 10, 50, 50);
        makeZone(*rig.plan, 0, 5, 60, 60, 90, 90);
        makeZone(*rig.plan, 0, 8, 60, 60, 90, 90);
        rig.clickTree("Event Zones");
        QCOMPARE(rig.ui()->comboBoxEventZones->count(), 3);
        QCOMPARE(rig.ui()->comboBoxEventZones->itemText(0), QStringLiteral("EventZone 1"));
        // The number comes from the record and not from the position: row 1 holds record 5 and
        // reads 6.
        QCOMPARE(rig.ui()->comboBoxEventZones->itemText(1), QStringLiteral("EventZone 6"));
        // A rebuild leaves the last entry current, here row 2 with record 8. The edit field then
        // shows the name stored in that record, while the list text is made from its number.
        QCOMPARE(rig.ui()->comboBoxEventZones->currentIndex(), 2);
        QCOMPARE(rig.ui()->lineEditEventZoneName->text(), QStringLiteral("Zone8"));
        // Removing the current zone shows the one that becomes current.
        rig.ui()->toolButtonEventZoneRemove->click();
        // The removal clears the enable flag of record 8, the one behind row 2.
        QCOMPARE(int(rig.plan->sensors[0].eventZones[8].enable), 0);
        QCOMPARE(rig.ui()->comboBoxEventZones->count(), 2);
        QCOMPARE(rig.ui()->lineEditEventZoneName->text(), QStringLiteral("Zone5"));
        rig.ui()->toolButtonEventZoneRemove->click();
        rig.ui()->toolButtonEventZoneRemove->click();
        QVERIFY(!rig.ui()->groupBoxEventZones->isEnabled());
        // The condition list is emptied with the last zone, so no rows of a removed zone remain on
        // the page.
        QCOMPARE(rig.wiz->conditionModel->rowCount(), 0);
        rig.ui()->toolButtonEventZoneRemove->click();   // nothing left: no effect
    }

    // Fills all 64 records directly in the plan, which leaves the add button with no free one.
    void addIsRefusedAtSixtyFourItems()
    {
        Rig rig;
        for (int i = 0; i < 64; ++i)
            makeZone(*rig.plan, 0, i, 10, 10, 50, 50);
        rig.clickTree("Event Zones");
        QCOMPARE(rig.ui()->comboBoxEventZones->count(), 64);
        // Created after the page is filled, so it counts the signals of the next click alone. A
        // count of zero shows that the add is refused before anything is sent out, not undone
        // afterwards.
        QSignalSpy add(rig.wiz.get(), &wizard::signalAddEventZone);
        rig.ui()->toolButtonEventZoneAdd->click();
        QCOMPARE(rig.ui()->comboBoxEventZones->count(), 64);
        QCOMPARE(add.count(), 0);
    }

    // After the sensor changes on another page, the lists belong to the new
    // sensor, so an edit never reaches the old sensor's records by index.
    void sensorChangeRebuildsListsOnAnyPage()
    {
        Rig rig;
        // Record 3 belongs to sensor 0 and must survive everything that follows.
        makeZone(*rig.plan, 0, 3, 10, 10, 50, 50);
        rig.clickTree("Event Zones");
        QCOMPARE(rig.ui()->comboBoxEventZones->count(), 1);
        rig.clickTree("Background");
        rig.ui()->pushButtonAddSensor->click();
        // Adding a sensor also selects it, which is the change that the lists have to follow.
        QCOMPARE(rig.wiz->getSelectedSensor(), uint8_it(1));
        // The new sensor has no zones. The list is already empty here although the Background page
        // was the one in use.
        QCOMPARE(rig.ui()->comboBoxEventZones->count(), 0);
        // The Next buttons are used instead of clickTree, so that a refill brought by a tree click
        // cannot hide a stale list.
        rig.ui()->pushButtonNext3->click();
        rig.ui()->pushButtonNext4->click();
        rig.ui()->pushButtonNext5->click();
        rig.ui()->pushButtonNext9->click();
        rig.ui()->toolButtonEventZoneRemove->click();
        // With a stale list the remove click would have found item data 3 and could have disabled
        // a zone that the user no longer sees.
        QCOMPARE(int(rig.plan->sensors[0].eventZones[3].enable), 1);
    }

    void etaNeedsCorners()
    {
        Rig rig;
        makeZone(*rig.plan, 0, 0, 10, 10, 50, 50);
        // The zone stays enabled but has no corners. The ETA point is their mean, and dividing a
        // zero sum by a zero count would give NaN.
        rig.plan->sensors[0].eventZones[0].nrOfZonePoints = 0;
        rig.clickTree("Event Zones");
        rig.ui()->toolButtonEtaAdd->click();
        QCOMPARE(int(rig.plan->sensors[0].eventZones[0].etaEnable), 0);
        // Checked apart from the flag, because a NaN written to the coordinates would stay in the
        // record even with the point disabled.
        QVERIFY(!std::isnan(rig.plan->sensors[0].eventZones[0].etaPointX));
    }

    void ignoreZones()
    {
        Rig rig;
        rig.clickTree("Ignore Zones");
        rig.ui()->toolButtonIgnoreZoneAdd->click();
        QVERIFY(rig.ui()->groupBoxIgnoreZones->isEnabled());
        QCOMPARE(rig.ui()->comboBoxIgnoreZones->currentText(), QStringLiteral("IgnoreZone 1"));
        QCOMPARE(rig.ui()->lineEditIgnoreZoneName->text(), QStringLiteral("IgnoreZone 1"));
        rig.ui()->lineEditIgnoreZoneName->setText("Building");
        QCOMPARE(nameOf(rig.plan->sensors[0].ignoreZones[0]), QByteArray("Building"));
        QCOMPARE(rig.ui()->comboBoxIgnoreZones->currentText(), QStringLiteral("IgnoreZone 1"));
        rig.ui()->checkBox_IgnoreEverything->click();
        QCOMPARE(int(rig.plan->sensors[0].ignoreZones[0].ignoreEverything), 1);
        rig.ui()->checkBox_IgnoreEverything->click();
        QCOMPARE(int(rig.plan->sensors[0].ignoreZones[0].ignoreEverything), 0);

        // A cleared list keeps the group enabled, but a click writes nothing.
        rig.wiz->slotClearIgnoreZoneCombobox();
        QVERIFY(rig.ui()->groupBoxIgnoreZones->isEnabled());
        rig.ui()->checkBox_IgnoreEverything->click();
        QCOMPARE(int(rig.plan->sensors[0].ignoreZones[0].ignoreEverything), 0);

        // Opening the page from the tree fills the list again from the records. Zone 0 was never
        // disabled, so the one entry returns.
        rig.clickTree("Ignore Zones");
        QCOMPARE(rig.ui()->comboBoxIgnoreZones->count(), 1);
        rig.ui()->toolButtonIgnoreZoneRemove->click();
        QCOMPARE(int(rig.plan->sensors[0].ignoreZones[0].enable), 0);
        QVERIFY(!rig.ui()->groupBoxIgnoreZones->isEnabled());
        // Starts with no enabled zone, since the only one was just removed, and uses up the ten
        // places. The click after the loop must change nothing.
        for (int i = 0; i < 10; ++i)
            rig.ui()->toolButtonIgnoreZoneAdd->click();
        QCOMPARE(rig.ui()->comboBoxIgnoreZones->count(), 10);
        rig.ui()->toolButtonIgnoreZoneAdd->click();
        QCOMPARE(rig.ui()->comboBoxIgnoreZones->count(), 10);
    }

    // Lineals belong to the plan and not to a sensor, and the number in an item's text is the link
    // to its record.
    void lineals()
    {
        Rig rig;
        rig.clickTree("Lineals");
        QListWidget *list = rig.ui()->listWidgetLineals;
        for (int i = 0; i < 3; ++i)
            rig.ui()->toolButtonLinealAdd->click();
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->item(1)->text(), QStringLiteral("Lineal 2"));
        // The row is made current and also selected, so the removal finds its target either way.
        list->setCurrentRow(1);
        list->item(1)->setSelected(true);
        rig.ui()->toolButtonLinealRemove->click();
        // "Lineal 2" stands for record 1, one less than its number.
        QCOMPARE(int(rig.plan->lineals[1].enable), 0);
        QCOMPARE(list->count(), 2);
        // The freed record is the one the next add fills... after those
        // before it: countLineals stops at the first free record.
        rig.ui()->toolButtonLinealAdd->click();
        // The new item goes to the end of the list although its number is lower: the rows now read
        // 1, 3, 2.
        QCOMPARE(list->item(2)->text(), QStringLiteral("Lineal 2"));
        QCOMPARE(int(rig.plan->lineals[1].enable), 1);

        // An item without a number touches no record.
        list->addItem("Lineal x");
        list->setCurrentRow(3);
        list->item(3)->setSelected(true);
        rig.ui()->toolButtonLinealRemove->click();
        // The odd item itself is removed, from four rows to three, while the records stay as they
        // were.
        QCOMPARE(list->count(), 3);
        QCOMPARE(int(rig.plan->lineals[0].enable), 1);
    }

    void textLabels()
    {
        Rig rig;
        rig.clickTree("Text label");
        rig.ui()->toolButtonTextlabelAdd->click();
        QVERIFY(rig.ui()->groupBoxTextlabel->isEnabled());
        QCOMPARE(rig.ui()->comboBoxTextlabel->currentText(), QStringLiteral("Textlabel 1"));
        QCOMPARE(rig.ui()->lineEditTextlabelText->text(), QStringLiteral("TEXTLABEL"));
        QCOMPARE(rig.ui()->spinBoxTextlabelFontsize->value(), 12);
        QCOMPARE(rig.ui()->labelTextlabelColor->styleSheet(), QStringLiteral("background-color: rgb(255, 255, 255);"));
        // A reference into the plan that stays in use until the removal at the end, where the
        // enable flag is read through it.
        sw_label_t &l = rig.plan->labels[0];
        rig.ui()->lineEditTextlabelText->setText("Gate A");
        QCOMPARE(QByteArray(l.text, l.textLength), QByteArray("Gate A"));
        QCOMPARE(rig.ui()->comboBoxTextlabel->currentText(), QStringLiteral("Textlabel 1"));
        rig.ui()->spinBoxTextlabelFontsize->setValue(20);
        rig.ui()->checkBoxTextlabelFontBold->click();
        rig.ui()->checkBoxTextlabelFontItalic->click();
        rig.ui()->doubleSpinBoxTextlabelRotationAngle->setValue(45.0);
        QCOMPARE(int(l.fontSize), 20);
        QCOMPARE(int(l.fontBold), 1);
        QCOMPARE(int(l.fontItalic), 1);
        // Bold and italic were clicked and underline was not, so a handler that mixes up the three
        // flags is noticed.
        QCOMPARE(int(l.fontUnderline), 0);
        QCOMPARE(l.rotationAngle, 45.0f);

        // The answer has to be queued before the click, because the colour prompt takes it while
        // the click is being handled.
        rig.prompts.enqueue(QColor(255, 0, 0));
        rig.ui()->toolButtonTextlabelColor->click();
        QCOMPARE(l.textcolorRed, 255);
        QCOMPARE(l.textcolorGreen, 0);
        QCOMPARE(rig.ui()->labelTextlabelColor->styleSheet(), QStringLiteral("background-color: rgb(255, 0, 0);"));
        rig.prompts.enqueue(QVariant());   // cancelled
        rig.ui()->toolButtonTextlabelColor->click();
        // A cancelled prompt leaves the previous colour in place; an invalid colour must not be
        // stored.
        QCOMPARE(l.textcolorRed, 255);

        rig.ui()->toolButtonTextlabelRemove->click();
        QCOMPARE(int(l.enable), 0);
        QVERIFY(!rig.ui()->groupBoxTextlabel->isEnabled());
    }
};

// The test class is defined in this source file, so its moc output has to be included below.
QTEST_MAIN(tst_wizardzones)
#include "tst_wizardzones.moc"
