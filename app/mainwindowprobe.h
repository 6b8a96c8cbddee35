#pragma once
// A look inside MainWindow for tests and benchmarks only: the program itself
// never includes this header. The window's data members are private; a test
// that must see or set one (the form it drives, the site plan it checks, a
// worker or a seam it replaces) goes through probe(window).
//
//     probe(window).ui()->actionConnect1->trigger();
//     QVERIFY(probe(window).trackerConnections().isEmpty());
//
// Owned objects come back as plain pointers (the window keeps owning them);
// values and the seams a test replaces come back as references.
//
// Thread contract: GUI thread only, like the window.

#include "mainwindow.h"

class MainWindowProbe
{
public:
    explicit MainWindowProbe(MainWindow &window) : w(window) {}

    // The form and what the constructor made.
    Ui::MainWindow *ui() const { return w.ui.get(); }
    swplot *plot() const { return w.plot.get(); }
    wizard *configWizard() const { return w.configWizard.get(); }
    myCamera *cameraWidget() const { return w.cameraWidget.get(); }
    ktl_interface *trackerInterface() const { return w.trackerInterface.get(); }
    applicationdataclass *appData1() const { return w.appData1.get(); }
    applicationdataclass *appData2() const { return w.appData2.get(); }
    AboutDialog *aboutDialog() const { return w.aboutDialog.get(); }
    QScreen *screen() const { return w.screen; }
    int velocityUnit() const { return w.velocityUnit; }
    int distanceUnit() const { return w.distanceUnit; }

    // Status line and tables.
    QLabel *statusLabelSensor1() const { return w.statusLabelSensor1; }
    QLabel *statusLabelSensor2() const { return w.statusLabelSensor2; }
    QLabel *statusLabelMessage() const { return w.statusLabelMessage; }
    QLabel *statusLabelRequestTime() const { return w.statusLabelRequestTime; }
    QLabel *statusLabelRecording() const { return w.statusLabelRecording; }
    QLabel *statusLabelValidation() const { return w.statusLabelValidation; }
    QTimer &statusTimer() const { return w.statusTimer; }
    QStandardItemModel *countingModel1() const { return w.countingModel1; }
    QStandardItemModel *countingModel2() const { return w.countingModel2; }
    QStandardItemModel *objectListModel1() const { return w.objectListModel1; }
    QStandardItemModel *objectListModel2() const { return w.objectListModel2; }
    QList<countingEntry> &countingList1() const { return w.countingList1; }
    QList<countingEntry> &countingList2() const { return w.countingList2; }
    bool &countingPaused() const { return w.countingPaused; }

    // Sensors, workers and the objects of a connection, recording or playback.
    APIHandle_t &handle1() const { return w.handle1; }
    APIHandle_t &handle2() const { return w.handle2; }
    QList<uint8_t> &ipAddress1() const { return w.ipAddress1; }
    QList<uint8_t> &ipAddress2() const { return w.ipAddress2; }
    aquisitionClass *aquisition() const { return w.aquisition.get(); }
    std::function<aquisitionClass *(APIHandle_t, APIHandle_t)> &makeAcquisition() const { return w.makeAcquisition; }
    inclination *inclinationMonitor() const { return w.inclinationMonitor.get(); }
    QList<QMetaObject::Connection> &trackerConnections() const { return w.trackerConnections; }
    qRecordData *&recorder() const { return w.recorder; }
    recordActiveWidget *recordIndicator() const { return w.recordIndicator.get(); }
    QTimer &fileSizeTimer() const { return w.fileSizeTimer; }
    QFile &recordingFile() const { return w.recordingFile; }
    playbackControl *playbackPanel() const { return w.playbackPanel.get(); }
    playbackThread *playback() const { return w.playback.get(); }
    qVideoDecoder *videoDecoder() const { return w.videoDecoder; }

    // The configuration sender and its seams.
    sendthread *settingsSender() const { return w.settingsSender; }
    std::function<sendthread *()> &makeSettingsSender() const { return w.makeSettingsSender; }
    int &settingsSenderDeadlineMs() const { return w.settingsSenderDeadlineMs; }
    int &settingsSenderCloseWaitMs() const { return w.settingsSenderCloseWaitMs; }

    // The event log and the updater.
    std::unique_ptr<QFile> &eventLogFile() const { return w.eventLogFile; }
    std::unique_ptr<QTextStream> &eventLogStream() const { return w.eventLogStream; }
    QProcess &updaterProcess() const { return w.updaterProcess; }

private:
    MainWindow &w;
};

inline MainWindowProbe probe(MainWindow &window) { return MainWindowProbe(window); }
