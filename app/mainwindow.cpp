#include "mainwindow.h"
#include "usersettings.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QDockWidget>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScreen>
#include <QMenu>
#include <QShortcut>
#include <QTabWidget>
#include <QTableView>
#include <QSizePolicy>
#include <QTextStream>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include "aboutdialog.h"
#include "countingtablemodel.h"
#include "objecttable.h"
#include "appmetatypes.h"
#include "connectioncontroller.h"
#include "docklayout.h"
#include "platform.h"
#include "prompts.h"
#include "settings.h"
#include "vmr6400api.h"

#include "swplot.h"
#include "ktl_interface.h"
#include "mycamera.h"
#include "playbackcontroller.h"
#include "playbackthread.h"
#include "plot3d.h"
#include "aquisitionclass.h"
#include "recordingcontroller.h"
#include "sensorinfolabels.h"
#include "sendthread.h"
#include "trackerlink.h"
#include "adminactions.h"
#include "eventmessagepanel.h"
#include "eventmessageworker.h"
#include "inclination.h"
#include "windowfront.h"
#include "wizard.h"

namespace {


// The per-sensor actions that wait for a connection.
const char *const kSensorActions[] = {
    "actionNetwork_Settings_Sensor_1", "actionNetwork_Settings_Sensor_2",
    "actionSpeedtest_Sensor_1", "actionSpeedtest_Sensor_2",
    "actioniperf3_Server_Sensor_1", "actioniperf3_Server_Sensor_2",
    "actionHostname_Sensor_1", "actionHostname_Sensor_2",
    "actionDate_Time_Configuration_Sensor_1", "actionDate_Time_Configuration_Sensor_2",
    "actionChange_EventMessage_Settings_Sensor_1", "actionChange_EventMessage_Settings_Sensor_2",
    "actionSimulation_Mode_Sensor_1", "actionSimulation_Mode_Sensor_2",
    "actionPlayback_Mode_Sensor_1", "actionPlayback_Mode_Sensor_2",
    "actionUpload_Playback_File_Sensor_1", "actionUpload_Playback_File_Sensor_2",
    "actionRestart_System_Sensor_1", "actionRestart_System_Sensor_2",
    "actionRead_settings_from_System",
};

} // namespace

// The menus' shortcuts (Quit, the project's save and load) are the
// application's, not this window's: the operator presses them in the window
// at hand, the wizard, Playback Control or the tracker workbench among them.
// A modal dialog keeps them away as it keeps every shortcut.
void MainWindow::shareMenuShortcuts()
{
    QList<QMenu *> menus;
    for (QAction *top : ui->menuBar->actions())
        if (top->menu())
            menus << top->menu();
    while (!menus.isEmpty()) {
        for (QAction *action : menus.takeFirst()->actions()) {
            if (action->menu())
                menus << action->menu();
            else if (!action->shortcut().isEmpty())
                action->setShortcutContext(Qt::ApplicationShortcut);
        }
    }
}

MainWindow::MainWindow(QWidget *parent, int productCode_, int brandingVariant_)
    : QMainWindow(parent)
    , brandingVariant(brandingVariant_)
    , productCode(productCode_)
{
    ui.reset(new Ui::MainWindow);
    branding::initResources();

    registerMetaTypes();

    ui->setupUi(this);
    setWindowIcon(branding::applicationIcon());
    setupStatusBar();

    shortcutFrequency = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+W")), this);
    shortcutFrequency->setContext(Qt::WindowShortcut);
    shortcutView = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+E")), this);
    shortcutView->setContext(Qt::WindowShortcut);
    connect(shortcutFrequency, &QShortcut::activated, this, &MainWindow::slotToggleFrequencySettings);
    connect(shortcutView, &QShortcut::activated, this, &MainWindow::slotToggleViewSettings);
    shareMenuShortcuts();

    // A precise timer: a coarse one may fire up to 5 % (250 ms) early.
    statusTimer.setTimerType(Qt::PreciseTimer);
    statusTimer.setInterval(5000);
    connect(&statusTimer, &QTimer::timeout, this, &MainWindow::slotClearStatusLabel);

    // The range-Doppler 3-D view is made when it is first shown
    // (on_actionRDM_triggered).

    // Display units: the Tessarine look defaults to mph and feet. Stored
    // values are taken unchanged (every reader treats unknown values as
    // km/h and metres).
    const bool imperialDefault = brandingVariant == brandingTessarine;
    velocityUnit = platform::readSetting(platform::setting::VelocityUnit, QString(), imperialDefault).toInt();
    distanceUnit = platform::readSetting(platform::setting::DistanceUnit, QString(), imperialDefault).toInt();

    plot.reset(new swplot(nullptr, 6400, brandingVariant));
    // The acquisition's target and object lists of one cycle share a frame.
    plot->setCoalesceLiveFrames(true);
    ui->gridLayout_SWPlot->addWidget(plot.get());
    plot->velocityUnit = velocityUnit;
    plot->distanceUnit = distanceUnit;

    for (QMenu *menu : {ui->menuEngineering, ui->menuAdvanced_Settings})
        menu->menuAction()->setVisible(false);
    ui->actionRemove_Heatmap->setEnabled(false);
    ui->tabWidgetObjectlist->setCurrentIndex(0);
    ui->tabWidgetSensorInformation->setCurrentIndex(0);

    setupObjectListTable(false);
    setupObjectListTable(true);

    // Each counting table's model holds its sensor's counts and names its
    // rows ("PEDEST_BIKE" .. "MSG_COUNT") and zones (1 to 64).
    countingModel1 = new CountingTableModel(this);
    countingModel2 = new CountingTableModel(this);
    ui->tableViewTrafficCounting1->setModel(countingModel1);
    ui->tableViewTrafficCounting2->setModel(countingModel2);
    for (QTableView *view : {ui->tableViewTrafficCounting1, ui->tableViewTrafficCounting2}) {
        view->resizeColumnsToContents();
        view->resizeRowsToContents();
    }

    // The configuration wizard and its connections with the site plan and
    // this window.
    setupWizard();

    // View options reach the site plan directly, in the GUI thread.
    connect(this, &MainWindow::signalHideClass, plot.get(), &swplot::slotHideClass);
    connect(this, &MainWindow::signalShowObjectID, plot.get(), &swplot::slotShowObjectID);
    connect(this, &MainWindow::signalShowVertexPoints, plot.get(), &swplot::slotShowVertexPoints);
    connect(this, &MainWindow::signalHideBackgroundImage, plot.get(), &swplot::slotHideBackgroundImage);
    connect(this, &MainWindow::signalHideTargets, plot.get(), &swplot::slotHideTargets);
    connect(this, &MainWindow::signalAdjustTrackToLane, plot.get(), &swplot::slotAdjustTrackToLane);
    connect(this, &MainWindow::signalHideSensorBeam, plot.get(), &swplot::slotHideSensorBeam);
    connect(this, &MainWindow::signalHideStaticTargets, plot.get(), &swplot::slotHideStaticTargets);
    connect(this, &MainWindow::signalChangePointSize, plot.get(), &swplot::slotChangePointSize);

    setWindowTitle(branding::windowTitle());

    // The sensor information dock's values, shown as the connection and
    // playback owners say.
    sensorInfo = std::make_unique<SensorInfoLabels>(
        SensorInfoLabels::Labels{ui->labelProductCodeValue1, ui->labelSerialValue1, ui->labelFirmwareValue1,
                                 ui->labelVMRAppValue1, ui->labelHDFValue1, ui->labelVerdantaValue1},
        SensorInfoLabels::Labels{ui->labelProductCodeValue2, ui->labelSerialValue2, ui->labelFirmwareValue2,
                                 ui->labelVMRAppValue2, ui->labelHDFValue2, ui->labelVerdantaValue2});

    // The site plan's object-table signal and the wizard's status request.
    setupConnectWiring();

    setInitialFormState();

    cameraWidget.reset(new myCamera(nullptr));
    connect(cameraWidget.get(), &myCamera::signalShowConnectButton, this, &MainWindow::slotShowConnectButton);
    slotShowConnectButton(true);
    ui->gridLayout_3->addWidget(cameraWidget.get());

    trackerLink.reset(new TrackerLink());
    // The window's own signals and slots that forward the tracker's road.
    connect(trackerLink.get(), &TrackerLink::signalEventMessageList, this, &MainWindow::slotReceiveEventMessageList);
    connect(this, &MainWindow::signalSetPlaybackFilename, trackerLink.get(), &TrackerLink::setPlaybackFilename);
    connect(this, &MainWindow::signalSetPlaybackStateChanged, trackerLink.get(),
            &TrackerLink::setPlaybackStateChanged);

    // Recording and playback, with the camera widget and the tracker link.
    setupRecordingAndPlayback();

    // The configuration sender for the send-settings slot, and the
    // administration actions.
    setupAdminWiring();
    setupAdminActions();

    auto *spacer = new QWidget();
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ui->toolBar->addWidget(spacer);

    ui->actionConfiguration->setEnabled(true);
    for (const char *name : kSensorActions) {
        if (auto *action = findChild<QAction *>(QLatin1String(name)))
            action->setEnabled(false);
    }
    ui->doubleSpinPointSize->setValue(0.2);
    setupDockLayout();
    // The point-size pair comes and goes with the target-list boxes; its
    // place is kept while hidden so that the dock column does not jump.
    for (QWidget *w : {static_cast<QWidget *>(ui->labelPointsize), static_cast<QWidget *>(ui->doubleSpinPointSize)}) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
    }

    setupEventMessageWorkers();

    screen = QGuiApplication::primaryScreen();
    if (windowHandle() && windowHandle()->screen())
        screen = windowHandle()->screen();
    if (!screen)
        return;

    tidyUpdaterFiles();
    bool ok = false;
    const uint checkUpdate = platform::readSetting(platform::setting::CheckUpdate).toUInt(&ok);
    if (ok && checkUpdate == 1)
        launchUpdater();

    applyBrandingLook();

    if (brandingVariant != brandingTessarine)
        ui->menuNetwork_Speedtest->menuAction()->setVisible(false);

    ui->tabWidgetTrafficCounting->removeTab(2);
    ui->tabWidgetTrafficCounting->setCurrentIndex(0);
}

MainWindow::~MainWindow()
{
    // The members go in the order their declarations give (mainwindow.h);
    // only what needs a deadline of its own is done here first.

    // A running configuration send is called off before anything it uses
    // goes; one that does not stop in time is left to delete itself (it
    // reads its own copy of the plan), so the window cannot simply own it.
    stopSettingsSender();

    // An updater that still runs ends with the window, within 3 s (the
    // process object's own destructor would wait up to 30 s).
    if (updaterProcess.state() != QProcess::NotRunning) {
        updaterProcess.kill();
        updaterProcess.waitForFinished(3000);
    }
}

APIHandle_t MainWindow::sensorHandle(uint8_t sensorNumber) const
{
    return connection ? connection->handle(sensorNumber) : nullptr;
}

const QList<uint8_t> &MainWindow::sensorAddress(uint8_t sensorNumber) const
{
    static const QList<uint8_t> none;
    return connection ? connection->address(sensorNumber) : none;
}

void MainWindow::registerMetaTypes()
{
    qRegisterMetaType<VMR6400_ObjectList_t>("VMR6400_ObjectList_t");
    qRegisterMetaType<VMR6400_TargetList_t>("VMR6400_TargetList_t");
    qRegisterMetaType<uint32_t>("uint32_t");
    qRegisterMetaType<uint8_it>("uint8_it");
    qRegisterMetaType<uint16_it>("uint16_it");
    qRegisterMetaType<uint32_it>("uint32_it");
    qRegisterMetaType<VMR6400_IgnoreZones_t>("VMR6400_IgnoreZones_t");
    qRegisterMetaType<QProcess::ExitStatus>("QProcess::ExitStatus");
    qRegisterMetaType<edit_mode_t>("edit_mode_t");
    qRegisterMetaType<float32_it>("float32_it");
    qRegisterMetaType<QList<targetList_it>>("QList<targetList_it>");
    qRegisterMetaType<QList<targetListAdv_it>>("QList<targetListAdv_it>");
    qRegisterMetaType<QList<tt_target_list_xy_t>>("QList<tt_target_list_xy_t>");
    qRegisterMetaType<QList<VMR6400_ObjectList_t>>("QList<VMR6400_ObjectList_t>");
    qRegisterMetaType<tt_target_list_advanced_t>("tt_target_list_advanced_t");
    qRegisterMetaType<VMR6400_Udp_Mode_t>("VMR6400_Udp_Mode_t");
    qRegisterMetaType<APIHandle_t>("APIHandle_t");
    qRegisterMetaType<tt_UnitType_t>("tt_UnitType_t");
    qRegisterMetaType<sw_label_t>("sw_label_t");
}

void MainWindow::setInitialFormState()
{
    ui->actionRecord->setVisible(true);
    ui->frameCounting_7310->setVisible(true);
    for (QDockWidget *dock : {ui->dockCounting, ui->dockAppmessages, ui->dockObject, ui->dockview})
        dock->setVisible(true);
    ui->dockAppmessages->setWindowTitle(QStringLiteral("UDP Event Messages"));
    ui->dockCounting->setWindowTitle(QStringLiteral("Event Message Results"));
    // The Window menu names each dock as its title bar does.
    const QPair<QDockWidget *, QAction *> windowEntries[] = {
        {ui->dockAppmessages, ui->actionApplication_Messages}, {ui->dockCamera, ui->actionCamera},
        {ui->dockObject, ui->actionObjectlist},                {ui->dockInformation, ui->actionSensor_Information},
        {ui->dockCounting, ui->actionTraffic_Counting},        {ui->dockview, ui->actionView_Settings}};
    for (const auto &entry : windowEntries)
        entry.second->setText(entry.first->windowTitle());
    ui->actionDate_Time_Configuration_Sensor_1->setVisible(true);
    ui->actionDate_Time_Configuration_Sensor_2->setVisible(true);
    for (QCheckBox *box : {ui->checkRecordFull, ui->checkShowTargetsFull}) {
        box->setVisible(false);
        box->setChecked(false);
    }
    ui->checkShowTargets->setVisible(true);
    ui->checkShowTargets->setChecked(false);
    for (QCheckBox *box : {ui->checkAdjustTrackToLane, ui->checkHideSensorBeam, ui->checkHideClass,
                           ui->checkShowObjectID})
        box->setVisible(true);
    for (QCheckBox *box : {ui->checkHideStatic, ui->checkShowTrackVertexPoints, ui->checkUseLocalTracker})
        box->setVisible(false);
    ui->pushButtonShowTrackParm->setEnabled(false);
    ui->pushButtonShowTrackParm->setVisible(false);
    ui->pushButtonRemoveTrack->setVisible(false);
    ui->spinBoxObjectID->setVisible(false);
    ui->labelPointsize->setVisible(false);
    ui->doubleSpinPointSize->setVisible(false);
    ui->actionCreate_Heatmap_Targets->setVisible(false);
    ui->actionRDM->setVisible(false);
    for (QLabel *label : {ui->labelHDFApp1, ui->labelHDFValue1, ui->labelVMRApp1, ui->labelVMRAppValue1,
                          ui->labelHDFApp2, ui->labelHDFValue2, ui->labelVMRApp2, ui->labelVMRAppValue2})
        label->setVisible(false);
    for (QAction *action : {ui->actionset_PLL_frequency_24_070_GHz_2, ui->actionset_PLL_frequency_24_154_GHz_2,
                            ui->actionset_PLL_frequency_24_238_GHz_2, ui->actionset_PLL_frequency_24_070_GHz_3,
                            ui->actionset_PLL_frequency_24_154_GHz_3, ui->actionset_PLL_frequency_24_238_GHz_3})
        action->setVisible(true);
}

void MainWindow::applyBrandingLook()
{
    if (brandingVariant == brandingTessarine) {
        const QString dockStyle = QStringLiteral(
            "QDockWidget { color: white; }"
            "QDockWidget::title { background: rgb(0, 117, 201); text-align: left; padding-left: 6px; }");
        const QString dockButtons = QStringLiteral(
            "QPushButton { background-color: rgb(147, 213, 0); color: white; border: none; padding: 4px 10px; }");
        setStyleSheet(QStringLiteral("QMainWindow { background-color: rgb(200, 220, 235); }"));
        ui->menuBar->setStyleSheet(QStringLiteral("QMenuBar { background-color: rgb(200, 220, 235); }"));
        ui->menuFile->setStyleSheet(QStringLiteral("QMenu { background-color: rgb(200, 220, 235); }"));
        ui->toolBar->setStyleSheet(QStringLiteral("QToolBar { background-color: rgb(240, 240, 240); }"));
        ui->statusBar->setStyleSheet(QStringLiteral("QStatusBar { background-color: rgb(240, 240, 240); }"));
        for (QDockWidget *dock : {ui->dockAppmessages, ui->dockCounting, ui->dockview})
            dock->setStyleSheet(dockStyle + dockButtons);
        ui->dockCamera->setStyleSheet(dockStyle + dockButtons
                                      + QStringLiteral("QComboBox { background-color: rgb(225, 225, 225); }"));
        for (QDockWidget *dock : {ui->dockObject, ui->dockInformation})
            dock->setStyleSheet(dockStyle);
        for (QTabWidget *tabs : {ui->tabWidgetSensorInformation, ui->tabWidgetEventmessages,
                                 ui->tabWidgetTrafficCounting, ui->tabWidgetObjectlist})
            tabs->setStyleSheet(QStringLiteral("QTabWidget > QWidget, QTabWidget QWidget#qt_tabwidget_stackedwidget > QWidget { background-color: white; color: black; }"));

        auto *logo = new QLabel(this);
        logo->setPixmap(QPixmap(QStringLiteral(":/icons/Tessarine-BlockLogo.png"))
                            .scaled(146, 60, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        ui->toolBar->addWidget(logo);

        ui->actionConnect1->setIcon(QIcon(QStringLiteral(":/icons/Connect_Tessarine.png")));
        ui->actionConnect2->setIcon(QIcon(QStringLiteral(":/icons/Connect_Tessarine.png")));
        ui->actionConfiguration->setIcon(QIcon(QStringLiteral(":/icons/Config_Tessarine.png")));
        ui->actionPlayback->setIcon(QIcon(QStringLiteral(":/icons/Start_Tessarine.png")));
        ui->actionRecord->setIcon(QIcon(QStringLiteral(":/icons/player_record_Tessarine.png")));
        ui->actionRead_settings_from_System->setIcon(QIcon(QStringLiteral(":/icons/Download_Tessarine.png")));
        ui->actionCreate_Heatmap_Tracks->setIcon(QIcon(QStringLiteral(":/icons/Heatmap_Tessarine.png")));
        ui->actionRemove_Heatmap->setIcon(QIcon(QStringLiteral(":/icons/HeatmapRemove_Tessarine.png")));
    } else if (brandingVariant == brandingPyr) {
        const QString dockTitle = QStringLiteral(
            "QDockWidget { color: white; }"
            "QDockWidget::title { background: rgb(93, 93, 93); text-align: left; padding-left: 6px; }");
        const QString dockButtons = QStringLiteral(
            "QPushButton { background-color: rgb(218, 218, 218); color: black; border: none; padding: 4px 10px; }");
        setStyleSheet(QStringLiteral("QMainWindow { background-color: rgb(240, 240, 240); }"));
        ui->toolBar->setStyleSheet(QStringLiteral("QToolBar { background-color: rgb(240, 240, 240); }"));
        ui->statusBar->setStyleSheet(QStringLiteral("QStatusBar { background-color: rgb(240, 240, 240); }"));
        ui->menuBar->setStyleSheet(QStringLiteral(
            "QMenuBar { background-color: rgb(93,93,93); color: white; }"
            "QMenuBar::item { background-color: rgb(93,93,93); color: white; }"
            "QMenuBar::item:selected { background-color: rgb(190,190,190); }"
            "QMenu { background-color: rgb(93,93,93); color: white; }"
            "QMenu::item:selected { background-color: rgb(190,190,190); }"));
        for (QDockWidget *dock : {ui->dockAppmessages, ui->dockCounting})
            dock->setStyleSheet(dockTitle + dockButtons);
        ui->dockCamera->setStyleSheet(dockTitle + dockButtons
                                      + QStringLiteral("QComboBox { background-color: white; }"));
        ui->dockview->setStyleSheet(dockTitle + QStringLiteral("QCheckBox { color: white; }"));
        for (QDockWidget *dock : {ui->dockObject, ui->dockInformation})
            dock->setStyleSheet(dockTitle);
        for (QTabWidget *tabs : {ui->tabWidgetSensorInformation, ui->tabWidgetTrafficCounting, ui->tabWidgetObjectlist})
            tabs->setStyleSheet(QStringLiteral("QTabWidget QWidget#qt_tabwidget_stackedwidget > QWidget { background-color: white; }"));
        ui->tabWidgetEventmessages->setStyleSheet(QStringLiteral(
            "QTabWidget QWidget#qt_tabwidget_stackedwidget > QWidget { background-color: white; color: black; }"));
    } else {
        return;
    }
    for (QCheckBox *box : {ui->checkHideBackgroundImage, ui->checkAdjustTrackToLane, ui->checkHideClass,
                           ui->checkShowObjectID, ui->checkHideSensorBeam, ui->checkHideStatic, ui->checkRecordFull,
                           ui->checkShowTargets, ui->checkShowTargetsFull, ui->checkUseLocalTracker})
        box->setStyleSheet(QStringLiteral("color: rgb(0, 0, 0);"));
}

// ---------------------------------------------------------------- layout

void MainWindow::setupDockLayout()
{
    DockLayout::Widgets widgets;
    widgets.window = this;
    widgets.objectDock = ui->dockObject;
    widgets.objectTables = {ui->tableViewObjectlist1, ui->tableViewObjectlist2};
    // The widest text of each object-table column: identity, quality,
    // x, y, class, speed, zones.
    widgets.objectSamples = QStringList{QStringLiteral("4294967295"), QStringLiteral("100.00"),
                                        QStringLiteral("-9999.99"),   QStringLiteral("-9999.99"),
                                        objecttable::className(10),   QStringLiteral("-999.99"),
                                        QStringLiteral("64,64")};
    // The left column shares its height with the object table: the buttons
    // of its two docks sit beside their sensor tabs.
    widgets.tabButtons = {{ui->tabWidgetEventmessages, ui->pushButtonClearList, ui->pushButtonLogEvents},
                          {ui->tabWidgetTrafficCounting, ui->pushReset, ui->pushPauseResume}};
    // In a narrow column the TCP/IP box takes a row of its own, and "Message
    // Info" stays in view at the right.
    widgets.rowWraps = {{ui->gridLayout_10, ui->checkBoxTCPIPmessages, 1}};
    dockLayout = new DockLayout(widgets);
    dockLayout->fit();
}

void MainWindow::setupStatusBar()
{
    auto make = [this]() {
        auto *label = new QLabel(this);
        label->setFrameShape(QFrame::StyledPanel);
        ui->statusBar->addPermanentWidget(label, 1);
        return label;
    };
    statusLabelSensor1 = make();
    statusLabelSensor2 = make();
    statusLabelRecording = make();
    statusLabelValidation = make();
    statusLabelMessage = make();
    statusLabelRequestTime = make();
    // The sensors' labels are the connection controller's to write.
}

void MainWindow::setupObjectListTable(bool secondSensor)
{
    auto *model = new ObjectTableModel(256, this);
    QTableView *view = secondSensor ? ui->tableViewObjectlist2 : ui->tableViewObjectlist1;
    if (secondSensor)
        objectListModel2 = model;
    else
        objectListModel1 = model;
    view->setSortingEnabled(true);
    const bool feet = distanceUnit == 2;
    const bool mph = velocityUnit == 3;
    model->setHeaderLabels({
        QStringLiteral("Object ID"),
        QStringLiteral("Quality"),
        feet ? QStringLiteral("Distance X (feet)") : QStringLiteral("Distance X (m)"),
        feet ? QStringLiteral("Distance y (feet)") : QStringLiteral("Distance y (m)"),
        QStringLiteral("Object Type"),
        mph ? QStringLiteral("Velocity in Direction (mph)") : QStringLiteral("Velocity in Direction (km/h)"),
        QStringLiteral("Zone"),
    });
    view->setModel(model);
    objecttable::useCellFormat(view);
    view->resizeColumnsToContents();
    view->resizeRowsToContents();
}

void MainWindow::slotWriteStatusbar(QString Status)
{
    statusLabelMessage->setText(Status);
    statusTimer.start();
}

void MainWindow::slotClearStatusLabel()
{
    statusLabelMessage->clear();
    statusTimer.stop();
}

void MainWindow::slotWriteElapsedTime(uint32_t ElapsedTime)
{
    statusLabelRequestTime->setText(QStringLiteral("request time: ") + QString::number(ElapsedTime)
                                    + QStringLiteral(" ms"));
}

void MainWindow::slotToggleFrequencySettings()
{
    QAction *menu = ui->menuAdvanced_Settings->menuAction();
    menu->setVisible(!menu->isVisible());
}

void MainWindow::slotToggleViewSettings()
{
    dockLayout->changeControls([this] { toggleEngineeringControls(); });
}

void MainWindow::toggleEngineeringControls()
{
    // The button's own state, not its on-screen visibility: a closed dock
    // must not make the shortcut show the group forever.
    const bool show = ui->pushButtonShowTrackParm->isHidden();
    ui->actionRDM->setVisible(show);
    ui->menuEngineering->menuAction()->setVisible(show);
    ui->actionCreate_Heatmap_Targets->setVisible(show);
    for (QWidget *widget : std::initializer_list<QWidget *>{
             ui->pushButtonShowTrackParm, ui->checkUseLocalTracker, ui->checkHideStatic, ui->checkShowTargetsFull,
             ui->checkRecordFull, ui->checkShowTrackVertexPoints, ui->pushButtonRemoveTrack, ui->spinBoxObjectID,
             ui->labelHDFApp1, ui->labelHDFValue1, ui->labelVMRApp1, ui->labelVMRAppValue1, ui->labelHDFApp2,
             ui->labelHDFValue2, ui->labelVMRApp2, ui->labelVMRAppValue2})
        widget->setVisible(show);
    ui->checkShowTargets->setVisible(true);
    const bool pointSize = ui->checkShowTargets->isChecked();
    ui->labelPointsize->setVisible(pointSize);
    ui->doubleSpinPointSize->setVisible(pointSize);
}

void MainWindow::on_dockview_visibilityChanged(bool visible) { ui->actionView_Settings->setChecked(visible); }
void MainWindow::on_dockInformation_visibilityChanged(bool visible) { ui->actionSensor_Information->setChecked(visible); }
void MainWindow::on_dockCamera_visibilityChanged(bool visible) { ui->actionCamera->setChecked(visible); }
void MainWindow::on_dockCounting_visibilityChanged(bool visible) { ui->actionTraffic_Counting->setChecked(visible); }
void MainWindow::on_dockAppmessages_visibilityChanged(bool visible) { ui->actionApplication_Messages->setChecked(visible); }
void MainWindow::on_dockObject_visibilityChanged(bool visible) { ui->actionObjectlist->setChecked(visible); }

// Each Window-menu action toggles its dock; the dock's visibility change then
// sets the action's check mark, so the two never disagree.
static void toggleDock(QDockWidget *dock, QAction *action)
{
    dock->setVisible(dock->isHidden());
    action->setChecked(!dock->isHidden());
}

void MainWindow::on_actionView_Settings_triggered() { toggleDock(ui->dockview, ui->actionView_Settings); }
void MainWindow::on_actionCamera_triggered() { toggleDock(ui->dockCamera, ui->actionCamera); }
void MainWindow::on_actionSensor_Information_triggered() { toggleDock(ui->dockInformation, ui->actionSensor_Information); }
void MainWindow::on_actionObjectlist_triggered() { toggleDock(ui->dockObject, ui->actionObjectlist); }
void MainWindow::on_actionTraffic_Counting_triggered() { toggleDock(ui->dockCounting, ui->actionTraffic_Counting); }
void MainWindow::on_actionApplication_Messages_triggered() { toggleDock(ui->dockAppmessages, ui->actionApplication_Messages); }

void MainWindow::on_actionExit_triggered()
{
    // A running recording is saved or kept before the event loop ends.
    if (!confirmQuit())
        return;
    QCoreApplication::exit(0);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!confirmQuit()) {
        event->ignore();
        return;
    }
    QApplication::closeAllWindows();
    event->accept();
}

// ---------------------------------------------------------------- dialogs

void MainWindow::on_actionSettings_triggered()
{
    const uint checkUpdate = platform::readSetting(platform::setting::CheckUpdate).toUInt();
    const uint disablePlot = platform::readSetting(platform::setting::DisablePlotWhileRecording).toUInt();
    const uint autoCamera = platform::readSetting(platform::setting::AutoConnectCamera).toUInt();
    const bool imperialDefault = brandingVariant == brandingTessarine;
    const uint velocity = platform::readSetting(platform::setting::VelocityUnit, QString(), imperialDefault).toUInt();
    const uint distance = platform::readSetting(platform::setting::DistanceUnit, QString(), imperialDefault).toUInt();

    settings dialog(nullptr);
    dialog.setValues(checkUpdate != 0, disablePlot != 0, autoCamera != 0, velocity, distance);
    dialog.exec();
}

void MainWindow::on_actionAbout_triggered()
{
    if (!aboutDialog)
        aboutDialog.reset(new AboutDialog(nullptr, brandingVariant));
    if (QScreen *primary = QGuiApplication::primaryScreen()) {
        const QRect geometry = primary->geometry();
        aboutDialog->move((geometry.width() - aboutDialog->width()) / 2,
                          (geometry.height() - aboutDialog->height()) / 2);
    }
    // A dialog to the window manager, which keeps it above the window that
    // owns it (the wizard, while that stays on top).
    aboutDialog->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                                | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    aboutDialog->setFixedSize(aboutDialog->size());
    aboutDialog->setWindowModality(Qt::ApplicationModal);
    aboutDialog->show();
}

// ---------------------------------------------------------------- updater and help

QString MainWindow::updaterProgram(int variant)
{
    return platform::resolveHelperProgram(variant == brandingTessarine ? QStringLiteral("upd_tes.exe")
                                                                       : QStringLiteral("upd_v2.exe"));
}

void MainWindow::tidyUpdaterFiles()
{
    const QString older = platform::resolveHelperProgram(QStringLiteral("Updater.exe"));
    const QString old = platform::resolveHelperProgram(QStringLiteral("upd.exe"));
    if (QFile::exists(older) && QFile::exists(old))
        QFile::remove(older);
    if (QFile::exists(old))
        QFile::remove(old);
    if (QFile::exists(older))
        QFile::rename(older, old);
}

bool MainWindow::launchUpdater()
{
    const QString program = updaterProgram(brandingVariant);
    if (!QFile::exists(program))
        return false;
    // Started directly, without a shell and without arguments, so that
    // nothing in the folder name can change what runs.
    updaterProcess.setProgram(program);
    updaterProcess.setArguments({});
    updaterProcess.start(QIODevice::ReadWrite);
    return true;
}

// The start-up check stays quiet when no updater is installed; asked for from
// the menu, a missing updater or manual is said by name, so that the click
// is not lost without an answer.
void MainWindow::on_actionCheck_for_Updates_triggered()
{
    if (!launchUpdater())
        Prompts::instance().information(this, QStringLiteral("Verdanta SE"),
                                        QStringLiteral("The updater is not installed. Expected program: ")
                                            + QDir::toNativeSeparators(updaterProgram(brandingVariant)));
}

void MainWindow::on_actionUser_Manual_triggered()
{
    const QString manual = platform::applicationFile(QStringLiteral("manual.pdf"));
    if (!QFile::exists(manual)) {
        Prompts::instance().information(this, QStringLiteral("Verdanta SE"),
                                        QStringLiteral("The user manual is not installed. Expected file: ")
                                            + QDir::toNativeSeparators(manual));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromUserInput(manual)))
        Prompts::instance().information(this, QStringLiteral("Verdanta SE"),
                                        QStringLiteral("No program could open the user manual: ")
                                            + QDir::toNativeSeparators(manual));
}

void MainWindow::on_actionRDM_triggered()
{
    // The 3-D view needs an OpenGL context, so it is made on first use rather
    // than at construction: a window that never opens it runs without OpenGL.
    if (!rdmPlot) {
        rdmPlot.reset(new plot3d());
        if (aquisition)
            connect(aquisition.get(), &aquisitionClass::signalRDMplot, rdmPlot.get(), &plot3d::slotUpdateFrame);
        if (playbackThread *clock = playbackController ? playbackController->engine() : nullptr) {
            connect(clock, &playbackThread::signalRDMplot, rdmPlot.get(), &plot3d::slotUpdate);
            connect(clock, &playbackThread::signalBehind, rdmPlot.get(), &plot3d::slotHoldDraws);
            // A paused playback sends no frame: the view starts from the one
            // it shows.
            if (const VMR6400_TargetList_t *shown = clock->deliveredFrame())
                rdmPlot->slotUpdate(shown);
        }
    }
    // One view for the program's life: asked for again, the view the
    // operator has (behind the main window, minimised or closed) comes to
    // the front with the frame it holds.
    platform::bringToFront(rdmPlot.get());
}

void MainWindow::on_actionConfiguration_triggered()
{
    openConfigurationWizard();
}
