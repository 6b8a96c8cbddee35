#pragma once
// The application's working window and owner of nearly every long-lived
// object: site plan, configuration wizard, camera widget, tracker workbench,
// range-Doppler view and the two event-message workers. Ownership and
// teardown order are written at the data members below. The class is split
// by concern over mainwindow.cpp (construction, teardown, the docks' menu
// entries, settings; DockLayout fits the docks), mainwindow_events.cpp, mainwindow_connect.cpp and
// mainwindow_recording.cpp (forwarders to the concerns' owners); each other
// file keeps its members in its own marked block below.
// Thread contract: GUI thread only. Workers report through queued signals;
// nothing here is called from another thread.

#include <QList>
#include <QVector>
#include <QMainWindow>
#include <QMetaObject>
#include <QProcess>
#include <QString>
#include <QTimer>
#include <QXmlStreamWriter>
#include <QFile>

#include <QElapsedTimer>
#include <QPixmap>

#include <QColor>

#include "appmetatypes.h"
#include "branding.h"
#include "eventmessagecounting.h"
#include "swtypes.h"
#include "vmr6400types.h"
#include "ktl_types.h"
#include "recfilechecker.h"
#include "recheader.h"
#include <memory>
#include "projectreader.h"
#include "workerthread.h"
#include <QThread>

class QCloseEvent;
class QLabel;
class QScreen;
class QShortcut;
class CountingTableModel;
class SensorInfoLabels;
class ObjectTableModel;
class QTextStream;
class QTableView;

class AboutDialog;
class AdminActions;
class ConnectionController;
class DockLayout;
class PlaybackController;
class RecordingController;
class swplot;
class TrackerLink;
class wizard;
class plot3d;
class myCamera;
class ktl_interface;
class applicationdataclass;
class EventMessagePanel;
class aquisitionClass;
class inclination;
class sendthread;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // productCode is 6400; brandingVariant is a BrandingVariant.
    MainWindow(QWidget *parent, int productCode, int brandingVariant);
    ~MainWindow() override;

    // The site plan, for the outer window (it draws the sensor layer when
    // the window is resized).
    swplot *sitePlan() const { return plot.get(); }

    // Starts the updater program of the branding variant when it exists in
    // the application folder; false (and nothing started) otherwise.
    bool launchUpdater();
    // The updater program for a branding variant ("upd_v2", "upd_tes"),
    // resolved in the application folder the way helper programs are.
    static QString updaterProgram(int brandingVariant);
    // Removes or renames the older updater files in the application folder.
    static void tidyUpdaterFiles();

    // --- event messages (mainwindow_events.cpp) ---
    // The docks' workers, lists, counting tables and log are the event panel's
    // (EventMessagePanel); the slots here forward to it. The constructor
    // calls setupEventMessageWorkers() after the window's own state is set.
    void setupEventMessageWorkers();

signals:
    // Drive the event-message workers (_Sensor1 to appData1, _Sensor2 to
    // appData2), queued into their threads.
    void signalSetConnectedAddress_Sensor1(uint8_it sensorNumber, QString address);
    void signalSetConnectedAddress_Sensor2(uint8_it sensorNumber, QString address);
    void signalInitTCPSocket_Sensor1(uint8_it sensorNumber);
    void signalInitTCPSocket_Sensor2(uint8_it sensorNumber);
    void signalInitUDPSocket_Sensor1(uint8_it sensorNumber, VMR6400_Udp_Mode_t mode,
                                     uint16_it port, uint8_it dstIpPart1, uint8_it dstIpPart2,
                                     uint8_it dstIpPart3, uint8_it dstIpPart4);
    void signalInitUDPSocket_Sensor2(uint8_it sensorNumber, VMR6400_Udp_Mode_t mode,
                                     uint16_it port, uint8_it dstIpPart1, uint8_it dstIpPart2,
                                     uint8_it dstIpPart3, uint8_it dstIpPart4);
    void signalCloseSocket_Sensor1();
    void signalCloseSocket_Sensor2();
    void signalCloseTCPSocket_Sensor1();
    void signalCloseTCPSocket_Sensor2();

public slots:
    // One event-message line of a sensor (0-based number) or of the local
    // tracker: listed, logged and counted.
    void slotDataMessageProcessing(uint8_it sensorNumber, QString DataMessage);
    void slotReceiveEventMessageList(QList<tt_event_message_t> EventMessageList);
    void slotResetQueueLength(uint8_t sensorNumber, uint8_it Zone);
    // Grabs the whole screen into output_path/filename.png; false (the
    // reason logged) when the picture could not be written whole. Nothing
    // connects it.
    bool slotStoreScreenshot(QString filename, QString output_path);
    void slotClearData();

private slots:
    void on_checkBoxTCPIPmessages_clicked(bool checked);
    void on_pushButtonClearList_clicked();
    void on_pushButtonLogEvents_clicked();
    void on_pushReset_clicked();
    void on_pushPauseResume_clicked();
    void on_pushButtonMessageInfo_clicked();

public:
    // Forwarded to the panel.
    void updateCountingTable(uint8_t sensorNumber);
    void resetCountingLists(uint8_t sensorNumber);
    // Shows the lines and counts that arrived since the docks were last
    // filled (EventMessagePanel::flush).
    void flushEventMessageLists();
    qint64 restartMessageTimer();
    void closeEventLog();

private:
    QPixmap screenshotPixmap;
public:
    // --- end event messages ---

    // --- connecting and acquisition (mainwindow_connect.cpp) ---
    // The connect slots hand their roads to `connection` (a
    // ConnectionController); the object table's slot stays here.
    // setupConnectWiring() is called by the constructor after the site plan
    // and the wizard exist (the wizard's connection-status request, the site
    // plan's object-table signal).
    void setupConnectWiring();
    // The connect and disconnect roads of one sensor (0 = Sensor 1); connect
    // is true only when the sensor is connected and set up. Both wait for the
    // sensor in the connection thread with the GUI thread's events running.
    bool connectSystem(uint8_t sensorNumber);
    bool disconnectSystem(uint8_t sensorNumber);
    void readFrequencyChannel(uint8_t sensorNumber);

private:
    // Makes the acquisition worker of the first connect with its wiring.
    void createAcquisition();

signals:
    void signalSetHandle(uint8_it sensorNumber, APIHandle_t handle);
    void signalRecordFull(bool enable);
    void signalShowTargets(bool enable, bool showfull);

public slots:
    void slotGetSystemConnectionStatus();
    void slotSetDataGrid(uint8_it sensorNumber, const VMR6400_ObjectList_t &list, const QList<QColor> &colors);

private slots:
    void on_actionConnect1_triggered();
    void on_actionConnect2_triggered();
    void on_pushButtonConnectCam1_clicked();

public:
    // --- end connecting and acquisition ---

    // --- project files (mainwindow_project.cpp) ---
    // The value writers write through projectWriter; writeProjectFile and the
    // readers answer whether they succeeded (lastProjectError says why not;
    // the readers also show it).
    void writeXmlDouble(const QString &element, const QString &attribute, double value);
    void writeXmlFloat(const QString &element, const QString &attribute, float value);
    void writeXmlInt(const QString &element, const QString &attribute, int value);
    void writeXmlUInt(const QString &element, const QString &attribute, uint value);
    void writeXmlString(const QString &element, const QString &attribute, const QString &value);
    bool writeProjectFile(const QString &fileName);
    bool readProjectFile(const QString &fileName);
    ProjectWizardHooks projectWizardHooks();
    void stopSettingsSender();

public slots:
    void slotSendSettingsToSystem(bool fromWizard);

private slots:
    void on_actionSave_Configuration_to_File_triggered();
    void on_actionLoad_Configuration_from_File_triggered();
    void on_actionRead_settings_from_System_triggered();

private:
    void closeWizardForProjectDialog();

public:
    // --- end project files ---

    // --- configuration wizard ---
    // mainwindow_wizard.cpp.
    // Makes configWizard (no parent), joins it with the site plan and this
    // window and plugs its fill hooks into projectWizard.
    void setupWizard();
    // Places the shown wizard beside the plan; where that leaves too little of
    // the plan, the docks beside it give way until the wizard hides.
    void placeWizard();
    void openConfigurationWizard(); // the Configuration action; not while recording
    void hideWizard();              // and sets the plan's edit mode back to none
    // Hands the wizard the current handles (after every connect/disconnect).
    void updateWizardSensors();
    void offerSecondSensorInWizard(); // adds "Sensor 2" to its selection
    // The new inclination monitor's readings to the wizard (queued, from the
    // monitor's thread) and the wizard's close to the monitor's stop.
    void connectInclinationToWizard();
    // A site was loaded from `fileName`: the plan shows it in view (beside the
    // wizard when that is shown) and the wizard's background page names
    // where its background came from.
    void siteLoaded(const QString &fileName);
    // The shown wizard's frame (global coordinates); empty when it is hidden.
    QRect wizardCover() const;
    // What the wizard's frame adds to its size (the main window's frame
    // stands in until the wizard has been framed).
    QSize wizardFrameExtra() const;
    // --- end configuration wizard ---

signals:
    // View options to the site plan (emitted by the view-option handlers).
    void signalHideClass(bool enable);
    void signalShowObjectID(bool enable);
    void signalShowVertexPoints(bool enable);
    void signalHideBackgroundImage(bool enable);
    void signalHideTargets(bool enable);
    void signalAdjustTrackToLane(bool enable);
    void signalHideSensorBeam(bool enable);
    void signalHideStaticTargets(bool enable);
    void signalChangePointSize(double size);

    // To the configuration wizard.
    void signalConnectionStatusToWizard(bool connected, bool localtracker);
    // Which sensor failed and why (or which got its site), for the box of
    // the result that follows at once; empty when there is nothing to add.
    void signalSendReportToWizard(QString report);
    void signalResultSendSettingsToSystemToWizard(uint8_it errorcode);
    void signalUpdateProgressBarInWizard(int value);

    // To the inclination monitor (connected by the connect road).
    void signalStartInclinationTimer();
    void signalStopInclinationTimer();

public slots:
    // Status line: the message stays until 5000 ms after the last one.
    void slotWriteStatusbar(QString Status);
    void slotClearStatusLabel();
    // Acquisition cycle time; never cleared by the timer.
    void slotWriteElapsedTime(uint32_t ElapsedTime);
    // The acquisition's link state of a connected sensor on its status label.
    void slotLinkState(uint8_it sensorNumber, int state);

    // Hidden menus: Ctrl+Shift+W and Ctrl+Shift+E.
    void slotToggleFrequencySettings();
    void slotToggleViewSettings();

private slots:
    // Docks and the Window menu kept in step.
    void on_dockview_visibilityChanged(bool visible);
    void on_dockInformation_visibilityChanged(bool visible);
    void on_dockCamera_visibilityChanged(bool visible);
    void on_dockCounting_visibilityChanged(bool visible);
    void on_dockAppmessages_visibilityChanged(bool visible);
    void on_dockObject_visibilityChanged(bool visible);
    void on_actionView_Settings_triggered();
    void on_actionCamera_triggered();
    void on_actionSensor_Information_triggered();
    void on_actionObjectlist_triggered();
    void on_actionTraffic_Counting_triggered();
    void on_actionApplication_Messages_triggered();

    void on_actionExit_triggered();
    void on_actionSettings_triggered();
    void on_actionAbout_triggered();
    void on_actionCheck_for_Updates_triggered();
    void on_actionUser_Manual_triggered();
    void on_actionRDM_triggered();
    void on_actionConfiguration_triggered();

public:
    // --- administration, sender, recording, tracker link ---
    // mainwindow_sender.cpp: the configuration sender's factory, the
    // inclination monitor (made by every connect, dropped with the last
    // sensor) and the event-message output settings. mainwindow_admin.cpp and
    // mainwindow_recording.cpp: slots forwarded to the owners that
    // setupAdminActions() and setupRecordingAndPlayback() make.
    // mainwindow_tracker.cpp: the local-tracker link and view options. The
    // constructor calls these once the site plan and the connection
    // controller exist. Sensor commands run in the connection thread.
    void setupAdminWiring();
    void setupAdminActions();
    void setupRecordingAndPlayback();
    // The monitor of the current handles, replacing an earlier one; its
    // start and stop signals connected (the wizard's stop too, once it
    // exists). deleteInclinationMonitor() drops it.
    void createInclinationMonitor();
    void deleteInclinationMonitor();
    void configureEventMessages(uint8_t sensorNumber);
    void connectLocalTracker();
    void disconnectLocalTracker();
    // Sensor 1's connect or disconnect: the link, its box and the worker's
    // tracker reading go off together.
    void leaveLocalTracker();
    void rejoinLocalTracker();
    bool localTrackerJoined() const;
    // The window writes the target-list, full-list and local-tracker boxes
    // alone; its owners ask by signal. A connect offers the target-list
    // boxes; an open playback holds the boxes it cannot serve.
    void offerTargetLists();
    void holdLiveBoxesForPlayback(bool held);
    // Both target-list boxes off by the program's hand (a connect): the plan
    // drops and stops drawing targets, and, outside a recording, the worker
    // stops reading the list and `streaming` (the sensor whose list the
    // boxes had on) stops sending it.
    void switchTargetListsOff(APIHandle_t streaming);

signals:
    void signalSetPlaybackFilename(QString fileName);
    void signalSetPlaybackStateChanged();
    void signalSetPlaybackTimer(QTimer *pPlaybackTimer);
    void signalSetTimerState(bool state);
    void signalSetReadyForNextFrameFlag(bool state);

public slots:
    // A list the caller may reuse after the call: it is copied into a frame
    // of its own for the tracker.
    void slotCallTracker(VMR6400_TargetList_t *pTargetListAdv);
    // A shared frame, queued to the tracker thread while the tracker is on
    // (the producers' own frames go there directly, see connectLocalTracker).
    void slotCallTrackerFrame(std::shared_ptr<const VMR6400_TargetList_t> frame);
    // The camera dock's connect button and its panel, written here alone:
    // shown at the start and when the camera asks, hidden once Sensor 1's
    // camera streams.
    void slotShowConnectButton(bool enable);
    void slotFFMPEG_Ready();
    void slotRestartRTSP();
    void slotPeiselerSpeed(double speed);
    void slotPeiselerInitialisedBool(bool enabled);

private slots:
    // local tracker and view options
    void on_checkUseLocalTracker_clicked(bool checked);
    void on_pushButtonShowTrackParm_clicked();
    void on_pushButtonRemoveTrack_clicked();
    void on_checkShowTargets_clicked(bool checked);
    void on_checkShowTargetsFull_clicked(bool checked);
    void on_doubleSpinPointSize_valueChanged(double value);
    void on_checkAdjustTrackToLane_clicked(bool checked);
    void on_checkHideSensorBeam_clicked(bool checked);
    void on_checkHideStatic_clicked(bool checked);
    void on_checkHideClass_clicked(bool checked);
    void on_checkHideBackgroundImage_clicked(bool checked);
    void on_checkShowObjectID_clicked(bool checked);
    void on_checkShowTrackVertexPoints_clicked(bool checked);
    void on_actionCreate_Heatmap_Tracks_triggered();
    void on_actionCreate_Heatmap_Targets_triggered();
    void on_actionRemove_Heatmap_triggered();
    void on_pushButtonPeiselerInit_clicked();
    // administration
    void on_actionRestart_System_Sensor_1_triggered();
    void on_actionRestart_System_Sensor_2_triggered();
    void on_actionNetwork_Settings_Sensor_1_triggered();
    void on_actionNetwork_Settings_Sensor_2_triggered();
    void on_actionHostname_Sensor_1_triggered();
    void on_actionHostname_Sensor_2_triggered();
    void on_actionDate_Time_Configuration_Sensor_1_triggered();
    void on_actionDate_Time_Configuration_Sensor_2_triggered();
    void on_actionRestore_Network_Factory_Defaults_triggered();
    void on_actionset_MAC_address_triggered();
    void on_actioniperf3_Server_Sensor_1_triggered();
    void on_actioniperf3_Server_Sensor_2_triggered();
    void on_actionSpeedtest_Sensor_1_triggered();
    void on_actionSpeedtest_Sensor_2_triggered();
    void on_actionUpdate_Firmware_triggered();
    // advanced settings
    void on_actionset_PLL_frequency_fmin_triggered();
    void on_actionset_PLL_frequency_fmid_triggered();
    void on_actionset_PLL_frequency_fmax_triggered();
    void on_actionset_PLL_frequency_24_070_GHz_2_triggered();
    void on_actionset_PLL_frequency_24_154_GHz_2_triggered();
    void on_actionset_PLL_frequency_24_238_GHz_2_triggered();
    void on_actionset_PLL_frequency_24_070_GHz_3_triggered();
    void on_actionset_PLL_frequency_24_154_GHz_3_triggered();
    void on_actionset_PLL_frequency_24_238_GHz_3_triggered();
    void on_actionstart_modulation_triggered();
    void on_actionset_100MBit_Ethernet_triggered();
    void on_actionset_1000MBit_Ethernet_triggered();
    void on_actionenable_overvelocity_fix_triggered();
    void on_actiondisable_overvelocity_fix_triggered();
    void on_actionSimulation_Mode_Sensor_1_triggered();
    void on_actionSimulation_Mode_Sensor_2_triggered();
    void on_actionPlayback_Mode_Sensor_1_triggered();
    void on_actionPlayback_Mode_Sensor_2_triggered();
    void on_actionUpload_Playback_File_Sensor_1_triggered();
    void on_actionUpload_Playback_File_Sensor_2_triggered();
    // event-message output settings
    void on_actionChange_EventMessage_Settings_Sensor_1_triggered();
    void on_actionChange_EventMessage_Settings_Sensor_2_triggered();
    // recording and playback
    void on_actionRecord_triggered();
    void on_checkRecordFull_clicked(bool checked);
    void on_actionPlayback_triggered();

public slots:
    void slotSetFileSize();
    void slotFileCheckerStarted();
    void slotFileCheckerStopped(bool valid, recFileInfo_t info);
    void slotPlaybackClose();
    void slotSetTimerState();
    void slotSetRecordingHeaderInGUI(uint32_t productCode, uint64_t serialNumber, uint16_t fwVersionMajor,
                                     uint16_t fwVersionFixed, uint16_t fwVersionMinor, uint16_t rfeVersionMajor,
                                     uint16_t rfeVersionFixed, uint16_t rfeVersionMinor, uint16_t dspVersionMajor,
                                     uint16_t dspVersionFixed, uint16_t dspVersionMinor, uint16_t appVersionMajor,
                                     uint16_t appVersionFixed, uint16_t appVersionMinor, uint16_t miniPcVersionMajor,
                                     uint16_t miniPcVersionFixed, uint16_t miniPcVersionMinor);

public:
    // --- end administration, sender, recording, tracker link ---

    // Asks, while a recording runs, whether to stop and save it before the
    // program ends (Yes: stop and save; No: keep it for the next start, which
    // offers it; Cancel: go on recording). A cancelled save dialog keeps it
    // too. False when the operator wants to stay. GUI thread.
    bool confirmQuit();
    // Ends a running recording without asking (no operator: a signal, the
    // session's end): it stays in the private temporary folder with its
    // video and is offered at the next start. GUI thread.
    void keepRecordingForNextStart();
    // While recording: writes the project beside the recording's data in the
    // private folder (at the start, when the project changes, before the
    // save), so that a killed run's recording is offered with its project.
    void writeRecordingProject();
    // A recording runs (the wizard does not open meanwhile).
    bool recordingRuns() const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void setupStatusBar();
    // The menus' shortcuts work from every window of the program.
    void shareMenuShortcuts();
    void setupObjectListTable(bool secondSensor);
    // Hands the docks to dockLayout, which fits them to the screen.
    void setupDockLayout();
    // Shows or hides the engineering group (Ctrl+Shift+E).
    void toggleEngineeringControls();
    void registerMetaTypes();
    void setInitialFormState();
    void applyBrandingLook();

private:
    friend class MainWindowProbe; // tests and benchmarks look inside (tests/common/mainwindowprobe.h)

    // ---- Data members, in the order of their lifetimes ----
    // Read from the bottom up, this is the teardown (reverse declaration
    // order): every worker thread stops (in its own destructor) before the
    // sensor handles close, and all that reads the site plan goes before it.
    // Form widgets are Qt children and go with the QMainWindow base, after
    // these; the destructor's body does only what needs a deadline.

    // What the window was built with.
    int brandingVariant = brandingStandard;
    int productCode = 6400;
    // The object tables' units, as the site plan had them when the window
    // was built (the headers keep them for the window's life).
    int velocityUnit = 1;
    int distanceUnit = 0;

    // The form. Its widgets are Qt children of this window; the object only
    // names them, and it outlives every member that uses them.
    std::unique_ptr<Ui::MainWindow> ui;

    // Qt children of this window, never deleted by hand.
    QLabel *statusLabelSensor1 = nullptr;
    QLabel *statusLabelSensor2 = nullptr;
    QLabel *statusLabelRecording = nullptr;
    QLabel *statusLabelValidation = nullptr;
    QLabel *statusLabelMessage = nullptr;
    QLabel *statusLabelRequestTime = nullptr;
    QShortcut *shortcutFrequency = nullptr;
    QShortcut *shortcutView = nullptr;
    CountingTableModel *countingModel1 = nullptr;
    CountingTableModel *countingModel2 = nullptr;
    ObjectTableModel *objectListModel1 = nullptr;
    ObjectTableModel *objectListModel2 = nullptr;
    QScreen *screen = nullptr; // not owned: the screen used for screenshots
    DockLayout *dockLayout = nullptr; // fits the docks to the screen

    // Plain values.
    QTimer statusTimer;
    QXmlStreamWriter projectWriter;
    // Ends a still-running updater at close: stopped by the destructor with a
    // deadline of its own, before this object's destructor would wait 30 s.
    QProcess updaterProcess;
    // The project-file code: the wizard plugs its fill slots into
    // projectWizard; the configuration sender is made by makeSettingsSender
    // (default: a sendthread with both sensors' handles and the plan).
    ProjectWizardHooks projectWizard;
    std::function<sendthread *()> makeSettingsSender;
    // A send still running settingsSenderDeadlineMs after its start is
    // cancelled as the Cancel button would (Prompts::runCancellableWithin):
    // the wizard hears "not sent", the failure is named, and the work is
    // left to end on its own; until it has, no other send starts.
    int settingsSenderDeadlineMs = 600000;
    QString lastProjectError;
    // The acquisition worker of a connect is made by makeAcquisition when it
    // is set (tests hand in their own sensor calls), otherwise with the real
    // sensor calls.
    std::function<aquisitionClass *(APIHandle_t, APIHandle_t)> makeAcquisition;

    // The sensor information dock's values (their one writer).
    std::unique_ptr<SensorInfoLabels> sensorInfo;
    // Connects and disconnects the sensors; its thread runs the sensor calls
    // of a connect. It holds the sensor connections ("Sensor 1", "Sensor 2")
    // and their addresses, and closes the ones still open at its end, after
    // every worker declared below has stopped.
    std::unique_ptr<ConnectionController> connection;
    // What the connection owner holds: sensor n's connection (null while
    // not connected) and its stored address.
    APIHandle_t sensorHandle(uint8_t sensorNumber) const;
    const QList<uint8_t> &sensorAddress(uint8_t sensorNumber) const;

    // The site plan. The form's layout shows it, but it is owned here so that
    // it outlives everything below that draws on it or reads it.
    std::unique_ptr<swplot> plot;

    // The last configuration send, shared with its work: one that was
    // cancelled or given up may still run (ended() false), and at close is
    // only told to stop; it reads its own copy of the plan.
    std::shared_ptr<sendthread> settingsSender;

    // Windows and workers that read the plan; all go before it.
    // The local tracker's workbench and its link into the data path; the
    // tracker is on exactly while the link is joined.
    std::unique_ptr<TrackerLink> trackerLink;
    // The playback's panel, clock and video decoder (the clock draws on the
    // plan and feeds the tracker link); the decoder's picture leaves the
    // camera dock with it.
    std::unique_ptr<PlaybackController> playbackController;
    // The recorder, its indicator and size display, the sensors' identities
    // for its header, and the file checks of saved recordings (each stopped
    // within its deadline). A recording still running when the window goes
    // is left with its files, so that the next start offers it.
    std::unique_ptr<RecordingController> recordingController;
    // The administration and advanced-settings actions, with the firmware
    // update dialog they open; their sensor commands run through `connection`.
    std::unique_ptr<AdminActions> adminActions;
    std::unique_ptr<AboutDialog> aboutDialog;       // made on first use
    std::unique_ptr<wizard> configWizard;
    class WizardRoom *wizardRoom = nullptr; // child of this window

    // Workers with threads of their own. Each is stopped (with a deadline)
    // before the handles above are closed; the monitor goes before the wizard
    // it reports to. A worker whose thread is late goes when that thread ends.
    // Let go without waiting: a thread caught in a call to a sensor that
    // stopped answering ends on its own and frees the worker then.
    std::unique_ptr<inclination, platform::WorkerReleaser<inclination>> inclinationMonitor; // every connect
    std::unique_ptr<aquisitionClass, platform::WorkerReleaser<aquisitionClass>> aquisition; // first connect
    // The event-message docks with their two workers (and the event log).
    std::unique_ptr<EventMessagePanel> eventPanel;

    // Shown in the form, but owned here: the camera widget's streams stop
    // before the workers above go.
    std::unique_ptr<myCamera> cameraWidget;
    // The range-Doppler 3-D view, made when it is first shown.
    std::unique_ptr<plot3d> rdmPlot;
};
