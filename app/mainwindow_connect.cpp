// MainWindow: the connect slots, which hand the roads and the sensors' link
// state on the status line to the connection controller, and the object
// table. GUI thread only.

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "aquisitionclass.h"
#include "connectioncontroller.h"
#include "objecttable.h"
#include "playbackcontroller.h"
#include "plot3d.h"
#include "recordingcontroller.h"
#include "swplot.h"

#include <QLabel>

namespace {

// A sensor's tools a connect enables and a disconnect disables (the speed
// test is only disabled), by name with the sensor's number appended.
const char *const kSensorTools[] = {
    "actionRestart_System_Sensor_", "actionSimulation_Mode_Sensor_",
    "actionPlayback_Mode_Sensor_", "actionUpload_Playback_File_Sensor_",
    "actionNetwork_Settings_Sensor_", "actionHostname_Sensor_",
    "actioniperf3_Server_Sensor_", "actionDate_Time_Configuration_Sensor_",
    "actionChange_EventMessage_Settings_Sensor_",
};

} // namespace

void MainWindow::setupConnectWiring()
{
    ConnectionController::Context c;
    c.brandingVariant = brandingVariant;
    c.plan = plot.get();
    c.connect[0] = ui->actionConnect1;
    c.connect[1] = ui->actionConnect2;
    c.engineeringMenu = ui->menuEngineering->menuAction();
    c.readSettings = ui->actionRead_settings_from_System;
    for (int s = 0; s < 2; ++s) {
        const QString suffix = QString::number(s + 1);
        for (const char *name : kSensorTools)
            if (QAction *a = findChild<QAction *>(QString::fromLatin1(name) + suffix))
                c.sensorTools[s] << a;
        if (QAction *a = findChild<QAction *>(QStringLiteral("actionSpeedtest_Sensor_") + suffix))
            c.disabledOnly[s] << a;
    }
    c.tcpMessages = ui->checkBoxTCPIPmessages;
    c.sensorStatus[0] = statusLabelSensor1;
    c.sensorStatus[1] = statusLabelSensor2;
    c.camera = [this] { return cameraWidget.get(); };
    c.acquisition = [this] { return aquisition.get(); };
    c.playbackOpen = [this] { return playbackController && playbackController->panelShown(); };
    c.localTrackerJoined = [this] { return localTrackerJoined(); };
    connection = std::make_unique<ConnectionController>(c);

    // The window's own signals of the connect roads forward the
    // controller's.
    ConnectionController *cc = connection.get();
    connect(cc, &ConnectionController::signalSetConnectedAddress_Sensor1, this,
            &MainWindow::signalSetConnectedAddress_Sensor1);
    connect(cc, &ConnectionController::signalSetConnectedAddress_Sensor2, this,
            &MainWindow::signalSetConnectedAddress_Sensor2);
    connect(cc, &ConnectionController::signalInitTCPSocket_Sensor1, this, &MainWindow::signalInitTCPSocket_Sensor1);
    connect(cc, &ConnectionController::signalInitTCPSocket_Sensor2, this, &MainWindow::signalInitTCPSocket_Sensor2);
    connect(cc, &ConnectionController::signalInitUDPSocket_Sensor1, this, &MainWindow::signalInitUDPSocket_Sensor1);
    connect(cc, &ConnectionController::signalInitUDPSocket_Sensor2, this, &MainWindow::signalInitUDPSocket_Sensor2);
    connect(cc, &ConnectionController::signalCloseSocket_Sensor1, this, &MainWindow::signalCloseSocket_Sensor1);
    connect(cc, &ConnectionController::signalCloseSocket_Sensor2, this, &MainWindow::signalCloseSocket_Sensor2);
    connect(cc, &ConnectionController::signalCloseTCPSocket_Sensor1, this, &MainWindow::signalCloseTCPSocket_Sensor1);
    connect(cc, &ConnectionController::signalCloseTCPSocket_Sensor2, this, &MainWindow::signalCloseTCPSocket_Sensor2);
    connect(cc, &ConnectionController::signalSetHandle, this, &MainWindow::signalSetHandle);
    connect(cc, &ConnectionController::signalConnectionStatusToWizard, this,
            &MainWindow::signalConnectionStatusToWizard);
    // What a connect or disconnect asks of the window's other owners.
    connect(cc, &ConnectionController::wizardHideRequested, this, [this] { hideWizard(); });
    connect(cc, &ConnectionController::localTrackerLeaveRequested, this, [this] { leaveLocalTracker(); });
    connect(cc, &ConnectionController::localTrackerRejoinRequested, this, [this] { rejoinLocalTracker(); });
    connect(cc, &ConnectionController::sensorIdentity, this,
            [this](uint8_t s, const recording::SensorIdentity &identity) {
                if (recordingController)
                    recordingController->setSensorIdentity(s, identity);
            });
    connect(cc, &ConnectionController::sensorsChanged, this, [this] { updateWizardSensors(); });
    connect(cc, &ConnectionController::targetListsOffered, this, [this] { offerTargetLists(); });
    connect(cc, &ConnectionController::acquisitionNeeded, this, [this] { createAcquisition(); });
    connect(cc, &ConnectionController::targetListsOffRequested, this,
            [this](APIHandle_t streaming) { switchTargetListsOff(streaming); });
    connect(cc, &ConnectionController::inclinationMonitorNeeded, this, [this] { createInclinationMonitor(); });
    connect(cc, &ConnectionController::sensorBack, this, [this] {
        if (playbackController)
            playbackController->dropNotice();
    });
    connect(cc, &ConnectionController::secondSensorAdded, this, [this] { offerSecondSensorInWizard(); });
    connect(cc, &ConnectionController::lastSensorGone, this, [this] { aquisition.reset(); });
    connect(cc, &ConnectionController::inclinationMonitorDone, this, [this] { deleteInclinationMonitor(); });
    connect(cc, &ConnectionController::sensorInfoShown, sensorInfo.get(), &SensorInfoLabels::show);
    connect(cc, &ConnectionController::sensorInfoCleared, sensorInfo.get(), &SensorInfoLabels::clear);
    connect(cc, &ConnectionController::cameraStreamStarted, this, [this] { slotShowConnectButton(false); });
    // A connection lost for good: said on the status line until the sensor
    // is connected again, and a recording of it stops as one that cannot go
    // on does.
    connect(cc, &ConnectionController::connectionLost, this, [this](uint8_t s, const QString &notice) {
        statusTimer.stop();
        statusLabelMessage->setText(notice);
        if (recordingController)
            recordingController->sensorLost(s);
    });
    connect(cc, &ConnectionController::lostNoticeWithdrawn, this, [this](const QString &notice) {
        if (statusLabelMessage->text() == notice)
            slotClearStatusLabel();
    });
    if (plot)
        connect(plot.get(), &swplot::signalSetDataGrid, this, &MainWindow::slotSetDataGrid,
                Qt::DirectConnection);
    // The wizard's connection-status request is joined by setupWizard.
}

// The worker of the first connect, joined to the window, the plan and the
// range-Doppler view (once it has been opened).
void MainWindow::createAcquisition()
{
    aquisition.reset(makeAcquisition ? makeAcquisition(sensorHandle(0), sensorHandle(1))
                                     : new aquisitionClass(sensorHandle(0), sensorHandle(1)));
    aquisitionClass *worker = aquisition.get();
    connect(worker, &aquisitionClass::signalWriteStatusbar, this, &MainWindow::slotWriteStatusbar);
    connect(worker, &aquisitionClass::signalWriteElapsedTime, this, &MainWindow::slotWriteElapsedTime);
    connect(worker, &aquisitionClass::signalLinkState, this, &MainWindow::slotLinkState);
    connect(worker, &aquisitionClass::signalConnectionGone, connection.get(),
            [cc = connection.get()](uint8_it s, APIHandle_t gone) { cc->connectionGone(s, gone); });
    if (plot) {
        // A cycle's lists in one event: the plan composes them into one
        // frame. The frame stays alive and unchanged for as long as this
        // delivery holds it; the site plan reads it during the call.
        swplot *sitePlan = plot.get();
        connect(worker, &aquisitionClass::signalCycleLists, sitePlan,
                [sitePlan](TargetFrame frame, QList<VMR6400_ObjectList_t> objectLists) {
                    if (frame)
                        sitePlan->slotPlotTargetData(frame.get());
                    if (!objectLists.isEmpty())
                        sitePlan->slotObjectList(std::move(objectLists));
                });
    }
    connect(this, &MainWindow::signalShowTargets, worker, &aquisitionClass::slotShowTargets);
    connect(this, &MainWindow::signalSetHandle, worker, &aquisitionClass::slotSetHandle);
    connect(this, &MainWindow::signalRecordFull, worker, &aquisitionClass::slotRecordFull);
    // The local-tracker path is joined by connectLocalTracker while the
    // tracker is on; the range-Doppler view, once it has been opened.
    if (rdmPlot)
        connect(worker, &aquisitionClass::signalRDMplot, rdmPlot.get(), &plot3d::slotUpdateFrame);
    emit signalRecordFull(ui->checkRecordFull->isChecked());
}

void MainWindow::on_actionConnect1_triggered() { connection->toggleConnection(0); }
void MainWindow::on_actionConnect2_triggered() { connection->toggleConnection(1); }
bool MainWindow::connectSystem(uint8_t s) { return connection->connectSystem(s); }
bool MainWindow::disconnectSystem(uint8_t s) { return connection->disconnectSystem(s); }
void MainWindow::readFrequencyChannel(uint8_t s) { connection->readFrequencyChannel(s); }
void MainWindow::slotGetSystemConnectionStatus() { connection->sendConnectionStatus(); }
void MainWindow::on_pushButtonConnectCam1_clicked() { connection->connectCamera(); }

void MainWindow::slotLinkState(uint8_it sensorNumber, int state) { connection->showLinkState(sensorNumber, state); }

void MainWindow::slotSetDataGrid(uint8_it sensorNumber, const VMR6400_ObjectList_t &list,
                                 const QList<QColor> &colors)
{
    ObjectTableModel *model = sensorNumber == 0 ? objectListModel1 : objectListModel2;
    if (!model)
        return;
    int distance = distanceUnit, velocity = velocityUnit;
    if (plot) {
        distance = plot->distanceUnit;
        velocity = plot->velocityUnit;
    }
    model->fill(list, colors, distance, velocity);
}
