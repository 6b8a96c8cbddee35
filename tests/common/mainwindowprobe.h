#pragma once
// A look inside MainWindow for tests and benchmarks only (the program never
// includes it). It reads the window's private state and hands back the
// objects the window made, but writes no member: a test brings the window
// into a state as a user or sensor would. It sets only the seams the window
// keeps for that purpose, before the road that uses them.
//     probe(window).ui()->actionConnect1->trigger();
//     QVERIFY(probe(window).trackerConnections().isEmpty());
// Thread contract: GUI thread only, like the window.

#include "mainwindow.h"
#include "objecttable.h"
#include "trackerlink.h"
#include "countingtablemodel.h"
#include "eventmessagepanel.h"
#include "playbackcontroller.h"
#include "recordingcontroller.h"

#include <functional>
#include <utility>

class MainWindowProbe
{
public:
    explicit MainWindowProbe(MainWindow &window) : w(window) {}

    // The form and what the window made (it keeps owning them); a test
    // drives them as the operator or the program would.
    Ui::MainWindow *ui() const { return w.ui.get(); }
    swplot *plot() const { return w.plot.get(); }
    wizard *configWizard() const { return w.configWizard.get(); }
    myCamera *cameraWidget() const { return w.cameraWidget.get(); }
    ktl_interface *trackerInterface() const { return w.trackerLink ? w.trackerLink->workbench() : nullptr; }
    applicationdataclass *appData1() const { return w.eventPanel->worker(0); }
    applicationdataclass *appData2() const { return w.eventPanel->worker(1); }
    AboutDialog *aboutDialog() const { return w.aboutDialog.get(); }
    const QScreen *screen() const { return w.screen; }
    int velocityUnit() const { return w.velocityUnit; }
    int distanceUnit() const { return w.distanceUnit; }

    // Status line and tables.
    QLabel *statusLabelSensor1() const { return w.statusLabelSensor1; }
    QLabel *statusLabelSensor2() const { return w.statusLabelSensor2; }
    QLabel *statusLabelMessage() const { return w.statusLabelMessage; }
    QLabel *statusLabelRequestTime() const { return w.statusLabelRequestTime; }
    QLabel *statusLabelRecording() const { return w.statusLabelRecording; }
    QLabel *statusLabelValidation() const { return w.statusLabelValidation; }
    const QTimer &statusTimer() const { return w.statusTimer; }
    CountingTableModel *countingModel1() const { return w.countingModel1; }
    CountingTableModel *countingModel2() const { return w.countingModel2; }
    ObjectTableModel *objectListModel1() const { return w.objectListModel1; }
    ObjectTableModel *objectListModel2() const { return w.objectListModel2; }
    const QList<countingEntry> &countingList1() const { return w.eventPanel->countingList(0); }
    const QList<countingEntry> &countingList2() const { return w.eventPanel->countingList(1); }
    bool countingPaused() const { return w.eventPanel->countingPaused(); }

    // Sensors, workers and the objects of a connection, recording or playback.
    APIHandle_t handle1() const { return w.sensorHandle(0); }
    APIHandle_t handle2() const { return w.sensorHandle(1); }
    const QList<uint8_t> &ipAddress1() const { return w.sensorAddress(0); }
    const QList<uint8_t> &ipAddress2() const { return w.sensorAddress(1); }
    aquisitionClass *aquisition() const { return w.aquisition.get(); }
    inclination *inclinationMonitor() const { return w.inclinationMonitor.get(); }
    ConnectionController *connection() const { return w.connection.get(); }
    const QList<QMetaObject::Connection> &trackerConnections() const { return w.trackerLink->joinedConnections(); }
    RecordingController *recordingController() const { return w.recordingController.get(); }
    PlaybackController *playbackController() const { return w.playbackController.get(); }
    const qRecordData *recorder() const { return w.recordingController->recorder(); }
    recordActiveWidget *recordIndicator() const { return w.recordingController->indicator(); }
    const QTimer &fileSizeTimer() const { return w.recordingController->sizeTimer(); }
    const QFile &recordingFile() const { return w.recordingController->recordingFile(); }
    playbackControl *playbackPanel() const { return w.playbackController->panel(); }
    playbackThread *playback() const { return w.playbackController->engine(); }
    const qVideoDecoder *videoDecoder() const { return w.playbackController->decoder(); }
    std::shared_ptr<const sendthread> settingsSender() const { return w.settingsSender; }

    // The event log and the updater.
    const QFile *eventLogFile() const { return w.eventPanel->logFile(); }
    const QTextStream *eventLogStream() const { return w.eventPanel->logStream(); }
    const QProcess &updaterProcess() const { return w.updaterProcess; }

    // Seams. The acquisition worker of the next connect, and the
    // configuration sender of the next send, come from these makers (the
    // defaults use the real sensor calls).
    void setAcquisitionMaker(std::function<aquisitionClass *(APIHandle_t, APIHandle_t)> make) const
    {
        w.makeAcquisition = std::move(make);
    }
    void setSettingsSenderMaker(std::function<sendthread *()> make) const { w.makeSettingsSender = std::move(make); }
    // How long a send may run before it is given up.
    void setSettingsSenderDeadline(int deadlineMs) const { w.settingsSenderDeadlineMs = deadlineMs; }

private:
    MainWindow &w;
};

inline MainWindowProbe probe(MainWindow &window) { return MainWindowProbe(window); }
