// The wizard window: its state when built, which page each tree item and
// each Next button shows with which edit mode, the values pushed to the
// tracker on a tree click, the sensor selector, and the closing rules.

#include <QGridLayout>
#include <QHash>
#include <QLineEdit>
#include <QSet>
#include <QTabBar>
#include <QTest>

#include "ui_wizard.h"
#include "wizardtestutil.h"

using namespace wizardtest;

// Drives the wizard through its tree, buttons and close(), and reads the result from the widgets,
// from signal spies and from the plan behind it. Each test builds its own Rig, so no test depends
// on the order in which they run or on what an earlier one left behind.
class tst_wizardflow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other slots. The types must be registered before the spies
    // below read their arguments back from QVariant.
    void initTestCase() { isolate(); }

    void freshWizard()
    {
        Rig rig;
        Ui_wizard *ui = rig.ui();
        QCOMPARE(ui->tabWidget->currentIndex(), 0);
        // With the tab bar hidden the user cannot switch tabs directly, so the page changes
        // through the tree and the Next buttons, and the two must agree.
        QVERIFY(ui->tabWidget->tabBar()->isHidden());
        QVERIFY(ui->groupBoxSendStatus->isHidden());
        // The casts give the list a single element type, which a braced list in a range-based for
        // needs when the buttons are not all of one class.
        for (QWidget *w : {static_cast<QWidget *>(ui->pushButtonShowVideo01), static_cast<QWidget *>(ui->pushButtonShowVideo02),
                           static_cast<QWidget *>(ui->pushButtonShowVideo03), static_cast<QWidget *>(ui->pushButtonShowVideo04_2),
                           static_cast<QWidget *>(ui->pushButtonShowVideo05)})
            QVERIFY(w->isHidden());
        QVERIFY(!ui->groupBoxEventZones->isEnabled());
        QVERIFY(!ui->groupBoxIgnoreZones->isEnabled());
        QVERIFY(!ui->groupBoxTextlabel->isEnabled());
        QCOMPARE(ui->comboBoxSensor->count(), 1);
        QCOMPARE(ui->comboBoxSensor->itemText(0), QStringLiteral("Sensor 1"));
        QCOMPARE(ui->treeWidget->topLevelItemCount(), 3);
        QCOMPARE(ui->treeWidget->currentItem()->text(0), QStringLiteral("Welcome"));
        // The three top-level items are Welcome, Site Plan and Save Configuration, so index 1 is
        // the one with children.
        QTreeWidgetItem *site = ui->treeWidget->topLevelItem(1);
        QStringList children;
        for (int i = 0; i < site->childCount(); ++i)
            children << site->child(i)->text(0);
        // This order is also the order in which the Next buttons walk the pages. It differs from
        // the tab indexes: Lineals is tab 8 but comes before Event Zones, which is tab 6.
        QCOMPARE(children, QStringList({"Background", "Reference Length", "Sensor Position", "Lineals",
                                        "Event Zones", "Ignore Zones", "Text label"}));
        QCOMPARE(rig.wiz->windowTitle(), QStringLiteral("Verdanta Configuration Wizard"));
        QCOMPARE(rig.wiz->configurationSent, uint8_t(0));
    }

    void treeClickShowsPageAndMode_data()
    {
        // The page is the index in the tab widget and the mode is the number of the edit mode the
        // plan must end up in. Neither follows from the other: Sensor Position is page 4 with mode
        // 2. Pages on which nothing is edited in the plan use mode 0.
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("statusRequests");
        QTest::newRow("Welcome") << "Welcome" << 0 << 0 << 0;
        QTest::newRow("Site Plan") << "Site Plan" << 1 << 0 << 0;
        QTest::newRow("Background") << "Background" << 2 << 1 << 0;
        QTest::newRow("Reference Length") << "Reference Length" << 3 << 3 << 0;
        QTest::newRow("Sensor Position") << "Sensor Position" << 4 << 2 << 1;
        QTest::newRow("Save Configuration") << "Save Configuration" << 5 << 0 << 1;
        QTest::newRow("Event Zones") << "Event Zones" << 6 << 4 << 0;
        QTest::newRow("Ignore Zones") << "Ignore Zones" << 7 << 5 << 0;
        QTest::newRow("Lineals") << "Lineals" << 8 << 6 << 0;
        QTest::newRow("Text label") << "Text label" << 9 << 7 << 0;
    }

    void treeClickShowsPageAndMode()
    {
        QFETCH(QString, item);
        QFETCH(int, page);
        QFETCH(int, mode);
        QFETCH(int, statusRequests);
        Rig rig;
        // Starts on a page other than the expected one, so that the index check cannot pass when
        // the click does nothing. Page 3 serves for every row but Reference Length, which is page
        // 3 itself and starts from 2.
        rig.ui()->tabWidget->setCurrentIndex(page == 3 ? 2 : 3);
        QSignalSpy modes(rig.wiz.get(), &wizard::signalSetEditMode);
        QSignalSpy status(rig.wiz.get(), &wizard::signalGetSystemConnectionStatus);
        rig.clickTree(item);
        QCOMPARE(rig.ui()->tabWidget->currentIndex(), page);
        // Exactly one signal is expected, carrying the sensor's index and then the mode. A second
        // one could set the plan to another mode for a moment and would go unseen if just the
        // final state were checked.
        QCOMPARE(modes.count(), 1);
        QCOMPARE(int(modes.at(0).at(0).value<uint8_it>()), 0);
        QCOMPARE(int(modes.at(0).at(1).value<edit_mode_t>()), mode);
        // The plan's own mode shows that the signal also arrived through the connection made in
        // Rig.
        QCOMPARE(int(rig.plan->editMode), mode);
        QCOMPARE(status.count(), statusRequests);
    }

    void nextButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("statusRequests");
        QTest::newRow("1") << "pushButtonNext1" << 1 << "Site Plan" << false << 0 << 0;
        QTest::newRow("2") << "pushButtonNext2" << 2 << "Background" << true << 1 << 0;
        QTest::newRow("3") << "pushButtonNext3" << 3 << "Reference Length" << true << 3 << 0;
        // Reaching Sensor Position by its Next button asks for no connection status, while a tree
        // click on the same item asks once. Save Configuration asks once either way.
        QTest::newRow("4") << "pushButtonNext4" << 4 << "Sensor Position" << true << 2 << 0;
        // The number in a button's name is mostly the index of its page plus one, not its place in
        // the walk. The pages are visited in the order 1, 2, 3, 4, 8, 6, 7, 9, 5.
        QTest::newRow("5 goes to lineals") << "pushButtonNext5" << 8 << "Lineals" << false << 6 << 0;
        QTest::newRow("9") << "pushButtonNext9" << 6 << "Event Zones" << true << 4 << 0;
        QTest::newRow("6_2") << "pushButtonNext6_2" << 7 << "Ignore Zones" << true << 5 << 0;
        QTest::newRow("8") << "pushButtonNext8" << 9 << "Text label" << true << 7 << 0;
        QTest::newRow("10") << "pushButtonNext10" << 5 << "Save Configuration" << false << 0 << 1;
    }

    void nextButtons()
    {
        QFETCH(QString, button);
        QFETCH(int, page);
        QFETCH(QString, selected);
        QFETCH(bool, expanded);
        QFETCH(int, mode);
        QFETCH(int, statusRequests);
        Rig rig;
        QSignalSpy modes(rig.wiz.get(), &wizard::signalSetEditMode);
        QSignalSpy status(rig.wiz.get(), &wizard::signalGetSystemConnectionStatus);
        QSignalSpy height(rig.wiz.get(), &wizard::signalSendInstallationHeightToTracker);
        // The buttons are looked up by object name so that the table can hold them as text.
        // click() also works on a button whose page is not the current one, so each row can start
        // from a fresh wizard without walking there.
        auto *b = rig.wiz->findChild<QPushButton *>(button);
        QVERIFY(b);
        b->click();
        QCOMPARE(rig.ui()->tabWidget->currentIndex(), page);
        const auto sel = rig.ui()->treeWidget->selectedItems();
        // The old selection has to be gone, otherwise the tree would mark two pages at once.
        QCOMPARE(sel.size(), 1);
        QCOMPARE(sel.first()->text(0), selected);
        // False in the table means that the state of the branch is not checked, not that it must
        // be collapsed.
        if (expanded)
            QVERIFY(rig.ui()->treeWidget->topLevelItem(1)->isExpanded());
        QCOMPARE(modes.count(), 1);
        QCOMPARE(int(modes.at(0).at(1).value<edit_mode_t>()), mode);
        QCOMPARE(status.count(), statusRequests);
        // Unlike a tree click, a Next button does not push the tracker's values.
        QCOMPARE(height.count(), 0);
    }

    // Every click pushes the tracker's values first, and they are sensor 1's
    // stored values, not what the page-4 fields happen to show.
    void treeClickPushesSensorOneRecord()
    {
        // The second sensor gets a different height and is then the selected one, so 6.5 can
        // arrive only if the values come from the first sensor's record and not from the
        // selection.
        Rig rig;
        rig.plan->sensors[0].installationHeight = 6.5f;
        rig.plan->sensors[0].elevationAngle = -7.0f;
        rig.plan->sensors[0].maxStopTime = 123;
        rig.plan->sensors[1].installationHeight = 9.0f;
        rig.ui()->pushButtonAddSensor->click();
        QCOMPARE(rig.wiz->getSelectedSensor(), uint8_it(1));
        // The spies are made after the sensor was added, so signals sent while adding it do not
        // count.
        QSignalSpy height(rig.wiz.get(), &wizard::signalSendInstallationHeightToTracker);
        QSignalSpy elevation(rig.wiz.get(), &wizard::signalSendElevationAngleToTracker);
        QSignalSpy zones(rig.wiz.get(), &wizard::signalSendEventZonesToTracker);
        QSignalSpy ignore(rig.wiz.get(), &wizard::signalSendIgnoreZonesToTracker);
        QSignalSpy stop(rig.wiz.get(), &wizard::signalSendMaxStopTimeToTracker);
        // The same item is clicked twice on purpose: the values are pushed again even though the
        // page does not change.
        rig.clickTree("Welcome");
        rig.clickTree("Welcome");
        QCOMPARE(height.count(), 2);
        QCOMPARE(height.at(0).at(0).value<float32_it>(), 6.5f);
        QCOMPARE(elevation.at(0).at(0).value<float32_it>(), -7.0f);
        QCOMPARE(zones.count(), 2);
        QCOMPARE(ignore.count(), 2);
        QCOMPARE(int(stop.at(0).at(0).value<uint16_it>()), 123);
    }

    void selectedSensorFollowsSelectorText()
    {
        Rig rig;
        QCOMPARE(rig.wiz->getSelectedSensor(), uint8_it(0));
        rig.ui()->pushButtonAddSensor->click();
        QCOMPARE(rig.wiz->getSelectedSensor(), uint8_it(1));
        QSignalSpy modes(rig.wiz.get(), &wizard::signalSetEditMode);
        rig.clickTree("Background");
        QCOMPARE(int(modes.at(0).at(0).value<uint8_it>()), 1);
        QCOMPARE(int(rig.plan->selectedSensor), 1);
        // The index comes from the number in the selector's text, less one: "Sensor 2" gives 1. A
        // text without a number falls back to 0, although this entry stands at position 2 of the
        // list.
        rig.ui()->comboBoxSensor->addItem("Sensor X");
        rig.ui()->comboBoxSensor->setCurrentText("Sensor X");
        QCOMPARE(rig.wiz->getSelectedSensor(), uint8_it(0));
    }

    void closeWhileConnectedAsksAndYesKeepsOpen()
    {
        Rig rig;
        rig.wiz->show();
        // The handle serves merely as a non-null pointer that makes the wizard count as connected.
        // It points at the rig and not at an address record, so nothing on the closing path may
        // read through it.
        VMR6400_AddressRecord *fake = reinterpret_cast<VMR6400_AddressRecord *>(&rig);
        rig.wiz->setSensorHandles(fake, nullptr);
        // The question is asked inside close(), so its answer has to be waiting beforehand.
        rig.prompts.enqueue(int(QMessageBox::Yes));
        QSignalSpy stop(rig.wiz.get(), &wizard::signalStopInclinationTimer);
        // Yes means that the user wants to send first: the close is refused and the wizard moves
        // to the Save Configuration page, in the tab widget and in the tree alike.
        QVERIFY(!rig.wiz->close());
        QCOMPARE(rig.prompts.count(Prompts::Kind::Question), 1);
        QCOMPARE(rig.prompts.lastText(), QStringLiteral("Do you want to send your configuration to your connected system?"));
        QCOMPARE(rig.prompts.lastTitle(), QStringLiteral("Verdanta SE"));
        QCOMPARE(rig.ui()->tabWidget->currentIndex(), 5);
        QCOMPARE(rig.ui()->treeWidget->selectedItems().first()->text(0), QStringLiteral("Save Configuration"));
        QCOMPARE(stop.count(), 1);
        // No gives up sending and lets the window close.
        rig.prompts.enqueue(int(QMessageBox::No));
        QVERIFY(rig.wiz->close());
    }

    // Closing asks to send only when the site differs from what the
    // connected sensor last received or was read from: a site it never got,
    // a change since (also one made in an earlier opening), or a sensor
    // connected since.
    void closeAsksWhenSensorLacksSite_data()
    {
        QTest::addColumn<bool>("noted");     // the sensor got this site before the change
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("then");   // "reopen": closed and opened again; "other": another sensor connected
        QTest::addColumn<bool>("asks");
        // Opening pages fills their fields from the records, and that must not count as a change.
        // This row fails if any page writes back a rounded or default value when it is merely
        // looked at.
        QTest::newRow("sensor has it, pages looked at") << true << "" << "" << false;
        QTest::newRow("sensor has it, event zone added") << true << "zone" << "" << true;
        QTest::newRow("sensor has it, installation height") << true << "height" << "" << true;
        QTest::newRow("sensor has it, text label") << true << "label" << "" << true;
        QTest::newRow("sensor never got it") << false << "" << "" << true;
        QTest::newRow("change in an earlier opening") << true << "zone" << "reopen" << true;
        QTest::newRow("sensor connected since") << true << "" << "other" << true;
    }
    void closeAsksWhenSensorLacksSite()
    {
        QFETCH(bool, noted);
        QFETCH(QString, change);
        QFETCH(QString, then);
        QFETCH(bool, asks);
        Rig rig;
        // Two different addresses, the rig and later its prompts member, stand for two different
        // sensors.
        auto *first = reinterpret_cast<VMR6400_AddressRecord *>(&rig);
        rig.wiz->setSensorHandles(first, nullptr);
        // The fingerprint is taken before any page is opened, so it describes the unchanged site
        // that later states are compared with.
        if (noted)
            rig.wiz->noteSiteOnSensors(rig.wiz->siteFingerprint());
        rig.wiz->showWelcomePage();
        rig.wiz->show();
        for (const char *page : {"Background", "Reference Length", "Sensor Position", "Event Zones", "Ignore Zones",
                                 "Lineals", "Text label", "Welcome"})
            rig.clickTree(page);
        if (change == QLatin1String("zone")) {
            rig.clickTree("Event Zones");
            rig.ui()->toolButtonEventZoneAdd->click();
        } else if (change == QLatin1String("height")) {
            rig.clickTree("Sensor Position");
            // The new height is relative to the shown one, so it differs from the stored value
            // whatever the default is.
            rig.ui()->doubleSpinBoxSensorInstallationHeight->setValue(
                rig.ui()->doubleSpinBoxSensorInstallationHeight->value() + 1.0);
        } else if (change == QLatin1String("label")) {
            rig.clickTree("Text label");
            rig.ui()->toolButtonTextlabelAdd->click();
        }
        if (then == QLatin1String("reopen")) {
            // The first close asks as well, because the added zone was not sent. Clearing the
            // prompts then forgets that question, so the final count covers the second close
            // alone.
            rig.prompts.enqueue(int(QMessageBox::No));
            QVERIFY(rig.wiz->close());
            rig.prompts.clear();
            rig.wiz->showWelcomePage();
            rig.wiz->show();
        } else if (then == QLatin1String("other")) {
            // The first sensor is disconnected before the other is set, as when a user changes
            // systems.
            rig.wiz->setSensorHandles(nullptr, nullptr);
            rig.wiz->setSensorHandles(reinterpret_cast<VMR6400_AddressRecord *>(&rig.prompts), nullptr);
        }
        // The answer is queued even for rows that expect no question, where it stays unused. The
        // window closes in both cases, so the count of questions is what tells them apart.
        rig.prompts.enqueue(int(QMessageBox::No));
        QVERIFY(rig.wiz->close());
        QCOMPARE(rig.prompts.count(Prompts::Kind::Question), asks ? 1 : 0);
    }

    void closeAfterSendingDoesNotAsk()
    {
        Rig rig;
        rig.wiz->show();
        rig.wiz->setSensorHandles(reinterpret_cast<VMR6400_AddressRecord *>(&rig), nullptr);
        // The flag alone is enough to keep the question away: no fingerprint was noted for this
        // sensor.
        rig.wiz->configurationSent = 1;
        QVERIFY(rig.wiz->close());
        QCOMPARE(rig.prompts.records.size(), 0);
    }

    void closeWithoutSensorHandsSiteToTracker()
    {
        Rig rig;
        rig.wiz->show();
        // The values are written into the record after the window is shown, so the signals must
        // take them from the record at the time of closing.
        rig.plan->sensors[0].installationHeight = 4.25f;
        rig.plan->sensors[0].elevationAngle = -3.5f;
        QSignalSpy zones(rig.wiz.get(), &wizard::signalSendEventZonesToTracker);
        QSignalSpy height(rig.wiz.get(), &wizard::signalSendInstallationHeightToTracker);
        QSignalSpy elevation(rig.wiz.get(), &wizard::signalSendElevationAngleToTracker);
        QSignalSpy modes(rig.wiz.get(), &wizard::signalSetEditMode);
        QVERIFY(rig.wiz->close());
        QCOMPARE(zones.count(), 1);
        QCOMPARE(height.at(0).at(0).value<float32_it>(), 4.25f);
        QCOMPARE(elevation.at(0).at(0).value<float32_it>(), -3.5f);
        // Closing also puts the plan back to mode 0, so that it does not stay in an editing mode
        // without the wizard.
        QCOMPARE(int(modes.at(0).at(1).value<edit_mode_t>()), 0);
        QCOMPARE(rig.prompts.records.size(), 0);
    }

    void closeRefusedWhileSending()
    {
        Rig rig;
        rig.wiz->show();
        // A visible status box is what marks a transfer as running. The refusal must come before
        // anything else, hence no edit mode signal either.
        rig.ui()->groupBoxSendStatus->show();
        QSignalSpy modes(rig.wiz.get(), &wizard::signalSetEditMode);
        QVERIFY(!rig.wiz->close());
        QCOMPARE(modes.count(), 0);
    }

    void helpTexts()
    {
        Rig rig;
        rig.ui()->pushButtonHelp1->click();
        // Only the beginning of each text is compared, so the rest can be reworded without
        // touching the test.
        QVERIFY(rig.prompts.lastText().startsWith("Static objects will be held within presence zones"));
        rig.ui()->pushButtonHelp2->click();
        QVERIFY(rig.prompts.lastText().startsWith("Highway mode is optimized"));
        QCOMPARE(rig.prompts.lastTitle(), QStringLiteral("Verdanta SE"));
    }

    // The narrow layouts place every widget of the grids they reflow, each
    // in a cell of its own, narrowed and back; a field added to a grid of
    // the form alone is named as a fault (and that grid keeps the form's
    // layout rather than leave the field over another).
    void narrowLayoutsPlaceEveryWidget()
    {
        Rig rig;
        Ui_wizard *ui = rig.ui();
        QStringList faults = rig.wiz->narrowLayoutFaults();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
        QGridLayout *grids[] = {ui->gridLayoutSensor, ui->gridLayoutEventZone};
        // The widget names are noted before the first reflow and serve as the reference for both
        // passes. This relies on the two grids holding widgets only, since a spacer or nested
        // layout has no widget to name.
        QHash<QGridLayout *, QSet<QString>> formWidgets;
        for (QGridLayout *grid : grids)
            for (int i = 0; i < grid->count(); ++i)
                formWidgets[grid] << grid->itemAt(i)->widget()->objectName();
        // The second pass checks the way back, where a widget lost while narrowing would be
        // missing.
        for (bool narrow : {true, false}) {
            rig.wiz->setNarrowPages(narrow);
            for (QGridLayout *grid : grids) {
                QSet<QString> names;
                QHash<QPair<int, int>, QString> cells;
                for (int i = 0; i < grid->count(); ++i) {
                    QWidget *w = grid->itemAt(i)->widget();
                    QVERIFY2(w, qPrintable(grid->objectName()));
                    names << w->objectName();
                    int row, column, rowSpan, columnSpan;
                    grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
                    // A widget claims every cell it spans: one at row 2, column 0 that is two
                    // columns wide takes (2, 0) and (2, 1). An overlap by span is therefore found
                    // as well as a shared starting cell.
                    for (int r = row; r < row + rowSpan; ++r)
                        for (int c = column; c < column + columnSpan; ++c) {
                            // A cell not yet taken yields an empty string, so the check depends on
                            // every widget having an object name.
                            const QString other = cells.value({r, c});
                            QVERIFY2(other.isEmpty(), qPrintable(QStringLiteral("%1 and %2 share a cell of %3")
                                                                     .arg(other, w->objectName(), grid->objectName())));
                            cells.insert({r, c}, w->objectName());
                        }
                }
                QCOMPARE(names, formWidgets.value(grid));
            }
        }

        auto *added = new QLineEdit(ui->gridLayoutEventZone->parentWidget());
        added->setObjectName(QStringLiteral("lineEditAddedToTheForm"));
        // The field is added to the grid alone, so the narrow layout knows no place for it and
        // must report it by grid and name.
        ui->gridLayoutEventZone->addWidget(added, 4, 0);
        faults = rig.wiz->narrowLayoutFaults();
        QCOMPARE(faults, QStringList{QStringLiteral("gridLayoutEventZone: lineEditAddedToTheForm is not placed by "
                                                    "the narrow layout")});
    }
};

QTEST_MAIN(tst_wizardflow)
#include "tst_wizardflow.moc"
