// The main window as the constructor leaves it: units per look, the title,
// the initial state of menus and actions, the object-table headers, the
// counting tables, the Window menu in step with the docks, the cycle-time
// text, and the about box and settings dialog opened from the menus.
// test-options: ASAN
#include <QtTest>

#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>

#include "aboutdialog.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "platform.h"
#include "prompts.h"
#include "swplot.h"
#include "ui_aboutdialog.h"
#include "ui_mainwindow.h"
#include "usersettings.h"
#include "testdeadline.h"

namespace {
// The store as the disk has it, once the window's writes have ended.
QSettings store()
{
    // Flushing comes before opening, so that the settings object handed out below reads what a
    // window has already written and not a state from before.
    platform::flushSettings(10000);
    // QSettings cannot be copied. Returning the call's result directly, here and at the callers,
    // builds the object in place; going through a named local would not compile.
    return platform::openSettings(platform::SettingsStore::Application);
}
}

// Each test builds a MainWindow of its own on a settings store that init() has just emptied, and
// looks inside through probe(). The tests share the temporary folder that holds the store and the
// scripted prompts, so a test has to store its settings before it constructs the window.
class tst_mainwindow : public QObject
{
    Q_OBJECT

    // The window registers every type that crosses its queued connections
    // by name (checked right after a window is built).
    static void checkMetaTypesRegistered()
    {
        // Name and expected size of each type. The lookup goes by the exact spelling, so an alias
        // such as uint32_it needs its own registration even though another name has the same
        // underlying type. In Qt 5 a QList object has the same size whatever it holds, which is
        // why QList<int> can stand in for lists of other elements.
        const QList<QPair<QByteArray, int>> types = {
            {"VMR6400_ObjectList_t", int(sizeof(VMR6400_ObjectList_t))},
            {"VMR6400_TargetList_t", int(sizeof(VMR6400_TargetList_t))},
            {"uint32_t", 4},
            {"uint8_it", 1},
            {"uint16_it", 2},
            {"uint32_it", 4},
            {"VMR6400_IgnoreZones_t", 1120},
            {"QProcess::ExitStatus", int(sizeof(QProcess::ExitStatus))},
            {"edit_mode_t", int(sizeof(edit_mode_t))},
            {"float32_it", 4},
            {"QList<targetList_it>", int(sizeof(QList<int>))},
            {"QList<targetListAdv_it>", int(sizeof(QList<int>))},
            {"QList<tt_target_list_xy_t>", int(sizeof(QList<int>))},
            {"QList<VMR6400_ObjectList_t>", int(sizeof(QList<int>))},
            {"tt_target_list_advanced_t", 675876},
            {"VMR6400_Udp_Mode_t", int(sizeof(VMR6400_Udp_Mode_t))},
            {"APIHandle_t", int(sizeof(void *))},
            {"tt_UnitType_t", 4},
            {"sw_label_t", int(sizeof(sw_label_t))},
        };
        // Ties the table to a fixed length: whoever adds or drops a row has to change this number
        // too, so a row cannot vanish unnoticed.
        QCOMPARE(types.size(), 19);
        for (const auto &t : types) {
            // The lookup happens at run time and gives UnknownType for a name nobody registered,
            // so it depends on a window having been built before.
            const int id = QMetaType::type(t.first.constData());
            // QVERIFY2 is used for its message: the type's name tells which row of the loop
            // failed.
            QVERIFY2(id != QMetaType::UnknownType, t.first.constData());
            QVERIFY2(QMetaType::sizeOf(id) == t.second, t.first.constData());
        }
    }



private slots:
    // Everything here redirects storage or dialogs, so it has to happen before the first store()
    // call and before the first window.
    void initTestCase()
    {
        // Creating the temporary folder can fail, and the paths below would then point nowhere
        // useful.
        QVERIFY(m_dir.isValid());
        // Moves the standard writable locations to test ones, so that a run leaves the user's own
        // files alone.
        QStandardPaths::setTestModeEnabled(true);
        // setPath() has an effect only on QSettings objects created later, hence its place ahead
        // of any store(). Qt ignores it for the native format on Windows and macOS.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("config")));
        platform::setApplicationFolder(m_dir.path());
        // Hands over the address of a member, so the object must stay installed no longer than
        // this test object lives; cleanupTestCase() takes it out again.
        Prompts::install(&m_prompts);
    }
    void cleanupTestCase()
    {
        // Removes the pointer to m_prompts before the member is destroyed.
        Prompts::install(nullptr);
        platform::setApplicationFolder(QString());
    }
    // Qt Test calls this before each data row, not just before each test function, so a unit
    // stored by one row of units() cannot reach the next.
    void init()
    {
        QSettings s = store();
        // Clearing has to come before the value below is set, or it would wipe that value as well.
        s.clear();
        s.setValue(QStringLiteral("CheckUpdate"), 0);
        // Writes the emptied store out now, before the test body opens it again or builds a window
        // on it.
        s.sync();
        // Drops whatever an earlier row left in the shared prompts object.
        m_prompts.clear();
    }

    // Units: the Tessarine look defaults to mph and feet, the others to km/h
    // and metres; a stored value is taken unchanged whatever the look. The
    // object-table headers follow the units the window was built with.
    void units_data()
    {
        // The stored units are QVariant columns because an int could not express "nothing stored":
        // an invalid QVariant does. The rows show the codes in use: velocity 1 is km/h and 3 is
        // mph, distance 0 is metres and 2 is feet.
        QTest::addColumn<int>("variant");
        QTest::addColumn<QVariant>("storedVelocity");
        QTest::addColumn<QVariant>("storedDistance");
        QTest::addColumn<int>("velocity");
        QTest::addColumn<int>("distance");
        QTest::addColumn<QString>("distanceHeader");
        QTest::addColumn<QString>("velocityHeader");
        const QVariant none;
        QTest::newRow("standard, nothing stored") << int(brandingStandard) << none << none << 1 << 0
                                                  << "Distance X (m)" << "Velocity in Direction (km/h)";
        QTest::newRow("tessarine, nothing stored") << int(brandingTessarine) << none << none << 3 << 2
                                                   << "Distance X (feet)" << "Velocity in Direction (mph)";
        QTest::newRow("pyr, nothing stored") << int(brandingPyr) << none << none << 1 << 0
                                             << "Distance X (m)" << "Velocity in Direction (km/h)";
        QTest::newRow("tessarine, metric stored") << int(brandingTessarine) << QVariant(1) << QVariant(0) << 1 << 0
                                                  << "Distance X (m)" << "Velocity in Direction (km/h)";
        // The two units are independent of each other: 2 for distance gives feet in one header
        // while 1 for velocity leaves km/h in the other. The next row mixes them the other way
        // round.
        QTest::newRow("standard, feet with km/h") << int(brandingStandard) << QVariant(1) << QVariant(2) << 1 << 2
                                                  << "Distance X (feet)" << "Velocity in Direction (km/h)";
        QTest::newRow("standard, metres with mph") << int(brandingStandard) << QVariant(3) << QVariant(0) << 3 << 0
                                                   << "Distance X (m)" << "Velocity in Direction (mph)";
        // Codes outside the known ones are kept as numbers, 7 and 5, but the headers fall back to
        // metres and km/h.
        QTest::newRow("odd value kept") << int(brandingStandard) << QVariant(7) << QVariant(5) << 7 << 5
                                        << "Distance X (m)" << "Velocity in Direction (km/h)";
    }
    void units()
    {
        QFETCH(int, variant);
        QFETCH(QVariant, storedVelocity);
        QFETCH(QVariant, storedDistance);
        QFETCH(int, velocity);
        QFETCH(int, distance);
        QFETCH(QString, distanceHeader);
        QFETCH(QString, velocityHeader);
        {
            // The braces end this object's life before the window is built, and its destructor
            // writes out any pending values.
            QSettings s = store();
            // An invalid value is skipped rather than written, so the key stays absent and the
            // window has to choose its default by look.
            if (storedVelocity.isValid())
                s.setValue(QStringLiteral("VelocityUnit"), storedVelocity);
            if (storedDistance.isValid())
                s.setValue(QStringLiteral("DistanceUnit"), storedDistance);
        }
        MainWindow window(nullptr, 6400, variant);
        QCOMPARE(probe(window).velocityUnit(), velocity);
        QCOMPARE(probe(window).distanceUnit(), distance);
        QVERIFY(probe(window).plot());
        // The site plan holds units of its own, which must agree with the window's; the window's
        // value alone would not show a plan left on its defaults.
        QCOMPARE(int(probe(window).plot()->velocityUnit), velocity);
        QCOMPARE(int(probe(window).plot()->distanceUnit), distance);
        for (QAbstractItemModel *model : {probe(window).objectListModel1(), probe(window).objectListModel2()}) {
            QVERIFY(model);
            // The tables have all their rows from the start, before any object has been received.
            QCOMPARE(model->rowCount(), 256);
            QCOMPARE(model->columnCount(), 7);
            const auto header = [model](int section) { return model->headerData(section, Qt::Horizontal).toString(); };
            QCOMPARE(header(2), distanceHeader);
            // The expected y header is derived from the x one: "Distance X (feet)" becomes
            // "Distance y (feet)". replace() changes the string it is called on, so it works on a
            // copy; distanceHeader is needed again for the second model.
            QCOMPARE(header(3), QString(distanceHeader).replace('X', 'y'));
            QCOMPARE(header(5), velocityHeader);
            QCOMPARE(header(0), QStringLiteral("Object ID"));
            QCOMPARE(header(6), QStringLiteral("Zone"));
        }
    }

    void initialState_data()
    {
        QTest::addColumn<int>("variant");
        QTest::newRow("standard") << int(brandingStandard);
        QTest::newRow("tessarine") << int(brandingTessarine);
        QTest::newRow("pyr") << int(brandingPyr);
    }
    void initialState()
    {
        QFETCH(int, variant);
        MainWindow window(nullptr, 6400, variant);
        Ui::MainWindow *ui = probe(window).ui();
        QCOMPARE(window.windowTitle(), QStringLiteral("Verdanta SE v.1.085"));
        // Runs here because the names are looked up at run time, after the window's constructor
        // has registered them.
        checkMetaTypesRegistered();
        // A failed check inside the helper returns only from the helper. Without this test the
        // function would carry on after the failure.
        if (QTest::currentTestFailed())
            return;

        // Only the sensor-independent actions wait for nothing.
        QVERIFY(ui->actionConfiguration->isEnabled());
        QVERIFY(ui->actionSettings->isEnabled());
        QVERIFY(ui->actionConnect1->isEnabled());
        // The list mixes entries of sensor 1 and sensor 2, so both sides are sampled without
        // naming each action twice.
        for (QAction *action : {ui->actionNetwork_Settings_Sensor_1, ui->actionSpeedtest_Sensor_2,
                                ui->actioniperf3_Server_Sensor_1, ui->actionHostname_Sensor_2,
                                ui->actionDate_Time_Configuration_Sensor_1, ui->actionChange_EventMessage_Settings_Sensor_2,
                                ui->actionSimulation_Mode_Sensor_1, ui->actionPlayback_Mode_Sensor_2,
                                ui->actionUpload_Playback_File_Sensor_1, ui->actionRestart_System_Sensor_2,
                                ui->actionRead_settings_from_System, ui->actionRemove_Heatmap})
            QVERIFY2(!action->isEnabled(), qPrintable(action->objectName()));

        // Hidden menus and engineering controls.
        QVERIFY(!ui->menuEngineering->menuAction()->isVisible());
        // Asks the menu's action, since a QMenu itself counts as visible only while it is popped
        // up.
        QVERIFY(!ui->menuAdvanced_Settings->menuAction()->isVisible());
        QVERIFY(!ui->actionRDM->isVisible());
        QVERIFY(!ui->actionCreate_Heatmap_Targets->isVisible());
        QCOMPARE(ui->menuNetwork_Speedtest->menuAction()->isVisible(), variant == brandingTessarine);
        // The window is never shown in this test, so isVisible() would be false for each child
        // widget. isHidden() tells whether the widget itself was hidden, which is what the
        // constructor decides.
        QVERIFY(ui->pushButtonShowTrackParm->isHidden());
        QVERIFY(!ui->pushButtonShowTrackParm->isEnabled());
        QVERIFY(ui->labelVMRApp1->isHidden());
        QVERIFY(!ui->checkShowTargets->isHidden());
        QCOMPARE(ui->doubleSpinPointSize->value(), 0.2);
        QCOMPARE(ui->labelSerialValue2->text(), QString());
        QCOMPARE(ui->labelVerdantaValue1->text(), QStringLiteral("0.000"));

        // Docks and their titles.
        QCOMPARE(ui->dockAppmessages->windowTitle(), QStringLiteral("UDP Event Messages"));
        QCOMPARE(ui->dockCounting->windowTitle(), QStringLiteral("Event Message Results"));

        // Only the counting pages of the two sensors remain.
        QCOMPARE(ui->tabWidgetTrafficCounting->count(), 2);
        QCOMPARE(ui->tabWidgetTrafficCounting->currentIndex(), 0);
        QCOMPARE(ui->tabWidgetTrafficCounting->tabText(1), QStringLiteral("Sensor 2"));
        // The counters are the rows, six from PEDEST_BIKE to MSG_COUNT, each named in the vertical
        // header; the 64 columns go across.
        for (CountingTableModel *model : {probe(window).countingModel1(), probe(window).countingModel2()}) {
            QCOMPARE(model->rowCount(), 6);
            QCOMPARE(model->columnCount(), 64);
            QCOMPARE(model->headerData(0, Qt::Vertical).toString(), QStringLiteral("PEDEST_BIKE"));
            QCOMPARE(model->headerData(5, Qt::Vertical).toString(), QStringLiteral("MSG_COUNT"));
        }
        // Checks that the second view is joined to the second sensor's model, as a swap would
        // leave both models looking right on their own.
        QCOMPARE(ui->tableViewTrafficCounting2->model(), probe(window).countingModel2());

        // Status line.
        QCOMPARE(probe(window).statusLabelSensor1()->text(), QStringLiteral("Sensor 1: Disconnected"));
        QCOMPARE(probe(window).statusLabelSensor2()->text(), QStringLiteral("Sensor 2: Disconnected"));
        QCOMPARE(ui->statusBar->findChildren<QLabel *>().size() >= 6, true);

        // The site plan fills the central area.
        QVERIFY(probe(window).plot());
        QCOMPARE(probe(window).plot()->parentWidget(), ui->centralWidget);
        // No sensor is connected yet, so both handles must still be null.
        QVERIFY(!probe(window).handle1() && !probe(window).handle2());
        QVERIFY(probe(window).trackerConnections().isEmpty());
    }

    // The view-option signals reach the site plan's slots of the same name.
    void viewOptionsReachSitePlan()
    {
        MainWindow window(nullptr, 6400, brandingStandard);
        swplot *plot = probe(window).plot();
        // disconnect() reports whether exactly this connection existed.
        const auto joined = [&](auto signal, auto slot) { return QObject::disconnect(&window, signal, plot, slot); };
        // Each call also removes the connection it finds, so a signal can be asked about only once
        // per window, and this window is of no use for sending view options afterwards. A
        // connection made through a lambda would not be found and would count as missing.
        QVERIFY(joined(&MainWindow::signalHideClass, &swplot::slotHideClass));
        QVERIFY(joined(&MainWindow::signalShowObjectID, &swplot::slotShowObjectID));
        QVERIFY(joined(&MainWindow::signalShowVertexPoints, &swplot::slotShowVertexPoints));
        QVERIFY(joined(&MainWindow::signalHideBackgroundImage, &swplot::slotHideBackgroundImage));
        QVERIFY(joined(&MainWindow::signalHideTargets, &swplot::slotHideTargets));
        QVERIFY(joined(&MainWindow::signalAdjustTrackToLane, &swplot::slotAdjustTrackToLane));
        QVERIFY(joined(&MainWindow::signalHideSensorBeam, &swplot::slotHideSensorBeam));
        QVERIFY(joined(&MainWindow::signalHideStaticTargets, &swplot::slotHideStaticTargets));
        QVERIFY(joined(&MainWindow::signalChangePointSize, &swplot::slotChangePointSize));
    }

    // Hidden menus come and go with their shortcuts' slots.
    void hiddenMenus()
    {
        MainWindow window(nullptr, 6400, brandingStandard);
        Ui::MainWindow *ui = probe(window).ui();
        // The slots are called directly, so this covers what they do and not the key combinations
        // that lead to them.
        window.slotToggleFrequencySettings();
        QVERIFY(ui->menuAdvanced_Settings->menuAction()->isVisible());
        window.slotToggleFrequencySettings();
        QVERIFY(!ui->menuAdvanced_Settings->menuAction()->isVisible());

        // One call reveals the engineering menu, the action and the controls together; the second
        // call further down must take them back.
        window.slotToggleViewSettings();
        QVERIFY(ui->actionRDM->isVisible());
        QVERIFY(ui->menuEngineering->menuAction()->isVisible());
        QVERIFY(!ui->pushButtonShowTrackParm->isHidden());
        QVERIFY(!ui->labelHDFValue2->isHidden());
        QVERIFY(ui->doubleSpinPointSize->isHidden()); // targets not shown
        window.slotToggleViewSettings();
        QVERIFY(!ui->actionRDM->isVisible());
        QVERIFY(ui->pushButtonShowTrackParm->isHidden());
    }

    // Each Window-menu entry reads as its dock's title. Closing a dock
    // unchecks its entry; choosing the entry again shows the dock and checks
    // it.
    void windowMenuAndDocks_data()
    {
        // The first two columns are object names for findChild(), so renaming a widget in the form
        // breaks the lookup here.
        QTest::addColumn<QString>("dock");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("title");
        QTest::newRow("view") << "dockview" << "actionView_Settings" << "View Settings";
        QTest::newRow("information") << "dockInformation" << "actionSensor_Information" << "Sensor Information";
        QTest::newRow("camera") << "dockCamera" << "actionCamera" << "Camera";
        QTest::newRow("counting") << "dockCounting" << "actionTraffic_Counting" << "Event Message Results";
        QTest::newRow("messages") << "dockAppmessages" << "actionApplication_Messages" << "UDP Event Messages";
        QTest::newRow("objects") << "dockObject" << "actionObjectlist" << "Objectlist";
    }
    void windowMenuAndDocks()
    {
        QFETCH(QString, dock);
        QFETCH(QString, action);
        QFETCH(QString, title);
        MainWindow window(nullptr, 6400, brandingStandard);
        // A child widget is visible only when its window is, so the isVisible() checks below need
        // a window that is really shown.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, loadScaledMs(5000)));
        auto *d = window.findChild<QDockWidget *>(dock);
        auto *a = window.findChild<QAction *>(action);
        // findChild() gives null for an unknown name; both pointers are used from here on.
        QVERIFY(d && a);
        // The Window menu names the dock as its title bar does.
        QCOMPARE(d->windowTitle(), title);
        QCOMPARE(a->text(), title);
        // findChild() would find the action anywhere in the window, so its place in the Window
        // menu is checked separately.
        QVERIFY(probe(window).ui()->menuWindow->actions().contains(a));
        QVERIFY(d->isVisible());
        QVERIFY(a->isChecked());

        d->close(); // the dock's own close button
        QTRY_VERIFY_WITH_TIMEOUT(!a->isChecked(), loadScaledMs(5000));
        // Triggering a checkable action flips it: unchecked after the close, it becomes checked
        // and brings the dock back. The trigger after that flips it again and hides the dock.
        a->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(d->isVisible(), loadScaledMs(5000));
        QVERIFY(a->isChecked());
        a->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!d->isVisible(), loadScaledMs(5000));
        QVERIFY(!a->isChecked());
    }

    // On a short screen the docks' contents scroll, and no dock column
    // changes its width when the vertical scroll bar appears.
    void dockColumnsKeepTheirWidthWhenScrolling()
    {
        MainWindow window(nullptr, 6400, brandingStandard);
        // The tall size comes first and gives the widths to compare with.
        window.resize(1366, 698);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, loadScaledMs(5000)));
        // Delivers the pending layout requests, so that the widths noted below are settled ones.
        QCoreApplication::sendPostedEvents();
        QHash<QString, int> widths;
        const auto docks = window.findChildren<QDockWidget *>();
        // Bottom docks are left out because they lie across the window and form no column at the
        // side.
        for (QDockWidget *d : docks)
            if (d->isVisible() && window.dockWidgetArea(d) != Qt::BottomDockWidgetArea)
                widths.insert(d->objectName(), d->width());
        // With no dock recorded, the loop below would skip everything and compare nothing.
        QVERIFY(!widths.isEmpty());

        // Only the height changes, from 698 to 420, so a dock that gets wider or narrower does so
        // because of its scroll bar and not because of the window.
        window.resize(1366, 420);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        int scrolling = 0;
        for (QDockWidget *d : docks) {
            if (!widths.contains(d->objectName()))
                continue;
            // The cast gives null when a dock's content is not wrapped in a scroll area, and the
            // check after it names that dock.
            auto *scroll = qobject_cast<QScrollArea *>(d->widget());
            QVERIFY2(scroll, qPrintable(d->objectName()));
            if (scroll->verticalScrollBar()->isVisible())
                ++scrolling;
            // The scroll area widens with its contents: only the height scrolls.
            QVERIFY2(!scroll->horizontalScrollBar()->isVisible(), qPrintable(d->objectName()));
            QCOMPARE(d->width(), widths.value(d->objectName()));
        }
        // At least one bar must have appeared; otherwise equal widths would prove nothing about
        // scrolling.
        QVERIFY(scrolling > 0);
    }

    void elapsedTime_data()
    {
        QTest::addColumn<uint>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0u << "request time: 0 ms";
        QTest::newRow("fifty") << 50u << "request time: 50 ms";
        // The largest 32-bit unsigned value: passed through a signed int on the way to the text,
        // it would read -1.
        QTest::newRow("large") << 4294967295u << "request time: 4294967295 ms";
    }
    void elapsedTime()
    {
        QFETCH(uint, ms);
        QFETCH(QString, text);
        MainWindow window(nullptr, 6400, brandingStandard);
        window.slotWriteElapsedTime(ms);
        QCOMPARE(probe(window).statusLabelRequestTime()->text(), text);
        // The status timer never clears the cycle time.
        window.slotWriteStatusbar(QStringLiteral("x"));
        // Calls the clearing slot directly instead of waiting for the timer. The message set just
        // before gives it something to clear, while the cycle time in its own label has to
        // survive.
        window.slotClearStatusLabel();
        QCOMPARE(probe(window).statusLabelRequestTime()->text(), text);
    }

    void statusMessageStartsTimer()
    {
        MainWindow window(nullptr, 6400, brandingStandard);
        QVERIFY(!probe(window).statusTimer().isActive());
        // In milliseconds: a message stays for five seconds.
        QCOMPARE(probe(window).statusTimer().interval(), 5000);
        window.slotWriteStatusbar(QStringLiteral("Sensor 1 connected"));
        QCOMPARE(probe(window).statusLabelMessage()->text(), QStringLiteral("Sensor 1 connected"));
        QVERIFY(probe(window).statusTimer().isActive());
        // Clearing both empties the label and stops the timer, so it does not go on firing until
        // the next message.
        window.slotClearStatusLabel();
        QCOMPARE(probe(window).statusLabelMessage()->text(), QString());
        QVERIFY(!probe(window).statusTimer().isActive());
    }

    // The about box is made once and reused; the maker's look (and any
    // unknown look) shows the disclaimer, the OEM looks do not.
    void aboutBox_data()
    {
        QTest::addColumn<int>("variant");
        QTest::addColumn<QString>("logo");
        QTest::addColumn<bool>("disclaimer");
        QTest::newRow("standard") << int(brandingStandard) << ":/icons/Logo Qarn cmyk__ohne_Schatten.png" << true;
        QTest::newRow("tessarine") << int(brandingTessarine) << ":/icons/Zal-Final-Logo.png" << false;
        QTest::newRow("pyr") << int(brandingPyr) << ":/icons/Logo_Pyr.png" << false;
        // A number that belongs to none of the three looks falls back to the standard logo and
        // text.
        QTest::newRow("unknown look 5") << 5 << ":/icons/Logo Qarn cmyk__ohne_Schatten.png" << true;
    }
    void aboutBox()
    {
        QFETCH(int, variant);
        QFETCH(QString, logo);
        QFETCH(bool, disclaimer);
        MainWindow window(nullptr, 6400, variant);
        // The dialog does not exist until the menu entry is first used.
        QVERIFY(!probe(window).aboutDialog());
        probe(window).ui()->actionAbout->trigger();
        AboutDialog *box = probe(window).aboutDialog();
        QVERIFY(box);
        QVERIFY(box->isVisible());
        QCOMPARE(box->windowModality(), Qt::ApplicationModal);
        QCOMPARE(box->windowTitle(), QStringLiteral("GUI Information"));
        QCOMPARE(AboutDialog::logoResource(variant), logo);
        // Loads the picture itself: a misspelt resource path gives a null pixmap and no other
        // error.
        QVERIFY(!QPixmap(logo).isNull());
        // In Qt 5 pixmap() returns a pointer, null when the label has no picture, so it is tested
        // before it is followed.
        QVERIFY(box->form()->Qarn_Label->pixmap() && !box->form()->Qarn_Label->pixmap()->isNull());
        QVERIFY(box->headingText().startsWith(QStringLiteral("<h2> Verdanta SE</h2>")));
        QVERIFY(box->bodyText().contains(QStringLiteral("<td> GUI Version  </td><td>1.085 </td>")));
        // Compares in both directions: the text must be there for the standard look and must be
        // absent for the OEM ones.
        QCOMPARE(box->bodyText().contains(AboutDialog::disclaimerText()), disclaimer);
        QVERIFY(box->form()->linkLabel->text().startsWith(QStringLiteral("<a href=")));
        // With this set the label opens the link itself; no slot has to handle the click.
        QVERIFY(box->form()->linkLabel->openExternalLinks());

        box->form()->closeButton->click();
        QVERIFY(!box->isVisible());
        probe(window).ui()->actionAbout->trigger();
        // The same address as before shows that closing only hid the box, and that the second
        // trigger showed it again without making another.
        QCOMPARE(probe(window).aboutDialog(), box);
        QVERIFY(box->isVisible());
        // Escape closes it as it closes a dialog, wherever the focus is.
        QTest::keyClick(box->form()->closeButton, Qt::Key_Escape);
        QVERIFY(!box->isVisible());
        probe(window).ui()->actionAbout->trigger();
        QVERIFY(box->isVisible());
        // Here the key goes to the box itself, whereas the earlier press went to its close button
        // and had to travel up to the box.
        QTest::keyClick(box, Qt::Key_Escape);
        QVERIFY(!box->isVisible());
    }

private:
    QTemporaryDir m_dir;
    // Installed by address for the whole run and emptied by init() before each row.
    ScriptedPrompts m_prompts;
};

// Creates the QApplication before the test object, as the widgets need one. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_mainwindow)
#include "tst_mainwindow.moc"
