// MainWindow: the local-tracker controls (switching TrackerLink, which joins
// the workbench's tracker to the data path, the debugging window and the
// sensor's remove-track command) and the view options (what the site plan
// draws, which target list sensor 1 sends, counting pause, heat maps).
// Everything here runs in the GUI thread; the sensor commands run in the
// connection thread (ConnectionController::runCommand).

#include "mainwindow.h"
#include "applog.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QSignalBlocker>


#include "aquisitionclass.h"
#include "connectioncontroller.h"
#include "heatmapgenerator.h"
#include "playbackcontroller.h"
#include "swplot.h"
#include "trackerlink.h"
#include "vmr6400api.h"

// ---- local tracker ------------------------------------------------------------
// The link itself is TrackerLink's; the window switches it with its controls.

void MainWindow::disconnectLocalTracker()
{
    trackerLink->part();
    ui->pushButtonShowTrackParm->setEnabled(false);
}

void MainWindow::connectLocalTracker()
{
    ui->pushButtonShowTrackParm->setEnabled(
        trackerLink->join({plot.get(), aquisition.get(),
                           playbackController ? playbackController->engine() : nullptr}));
}

void MainWindow::leaveLocalTracker()
{
    disconnectLocalTracker();
    ui->checkUseLocalTracker->setChecked(false);
    if (aquisition)
        aquisition->slotSetLocalTracker(false);
}

bool MainWindow::localTrackerJoined() const
{
    return trackerLink && trackerLink->joined();
}

void MainWindow::on_checkUseLocalTracker_clicked(bool checked)
{
    if (!checked) {
        disconnectLocalTracker();
        if (aquisition)
            aquisition->slotSetLocalTracker(false);
        return;
    }
    {
        const QSignalBlocker a(ui->checkShowTargets), b(ui->checkShowTargetsFull);
        ui->checkShowTargets->setChecked(true);
        ui->checkShowTargetsFull->setChecked(true);
    }
    on_checkShowTargets_clicked(true);
    connectLocalTracker();
    if (localTrackerJoined())
        slotSendSettingsToSystem(false);
    else {
        // No workbench: the box does not claim a tracker that is not there.
        const QSignalBlocker quiet(ui->checkUseLocalTracker);
        ui->checkUseLocalTracker->setChecked(false);
    }
    if (aquisition)
        aquisition->slotSetLocalTracker(localTrackerJoined());
}

void MainWindow::rejoinLocalTracker()
{
    connectLocalTracker();
    const bool on = localTrackerJoined();
    if (aquisition)
        aquisition->slotSetLocalTracker(on);
    if (on && !ui->checkShowTargets->isChecked() && !ui->checkShowTargetsFull->isChecked()) {
        {
            const QSignalBlocker quiet(ui->checkShowTargets);
            ui->checkShowTargets->setChecked(true);
        }
        on_checkShowTargets_clicked(true);
    }
}

void MainWindow::slotCallTracker(VMR6400_TargetList_t *pTargetListAdv)
{
    if (pTargetListAdv && localTrackerJoined())
        trackerLink->sendFrame(std::make_shared<const VMR6400_TargetList_t>(*pTargetListAdv));
}

void MainWindow::slotCallTrackerFrame(std::shared_ptr<const VMR6400_TargetList_t> frame) { trackerLink->sendFrame(std::move(frame)); }
void MainWindow::on_pushButtonShowTrackParm_clicked() { trackerLink->showDebugging(); }

void MainWindow::on_pushButtonRemoveTrack_clicked()
{
    APIHandle_t handle = sensorHandle(0);
    if (!handle)
        return;
    const int id = ui->spinBoxObjectID->value();
    const auto removed = connection->runCommand(QStringLiteral("Verdanta SE"),
                                                QStringLiteral("Removing track %1 ...").arg(id), nullptr,
                                                [handle, id](CommandSteps &) { return VMR6400_removeTrack(handle, id); });
    if (removed)
        qCDebug(lcApp) << "remove track" << id << "status" << *removed;
    else if (!removed.gone)
        qCDebug(lcApp) << "remove track" << id << "given up";
}

// ---- view options ---------------------------------------------------------------

void MainWindow::offerTargetLists()
{
    for (QCheckBox *box : {ui->checkShowTargets, ui->checkShowTargetsFull, ui->checkRecordFull})
        box->setEnabled(true);
}

// A playback draws its own lists and feeds the local tracker itself: the
// boxes that would switch a sensor's full list or the tracker wait for its
// close, which gives back every box.
void MainWindow::holdLiveBoxesForPlayback(bool held)
{
    ui->checkUseLocalTracker->setEnabled(!held);
    ui->checkShowTargetsFull->setEnabled(!held);
    if (!held)
        ui->checkShowTargets->setEnabled(true);
}

// The boxes can go off without a click (a connect): the plan must then stop
// drawing, or the list that keeps arriving moves its targets on under an
// unticked box.
void MainWindow::switchTargetListsOff(APIHandle_t streaming)
{
    bool wasOn = false;
    for (QCheckBox *box : {ui->checkShowTargets, ui->checkShowTargetsFull}) {
        if (!box->isChecked())
            continue;
        const QSignalBlocker quiet(box);
        box->setChecked(false);
        wasOn = true;
    }
    ui->labelPointsize->setVisible(false);
    ui->doubleSpinPointSize->setVisible(false);
    emit signalHideTargets(true);
    // A recording reads its own list and switches its output itself.
    if (!wasOn || recordingRuns())
        return;
    emit signalShowTargets(false, false);
    if (streaming)
        connection->setTargetListOutput(streaming, 0);
}

void MainWindow::on_checkShowTargets_clicked(bool checked)
{
    if (ui->checkShowTargetsFull->isChecked())
        ui->checkShowTargetsFull->setChecked(false);
    ui->labelPointsize->setVisible(checked);
    ui->doubleSpinPointSize->setVisible(checked);
    emit signalHideTargets(!checked);
    // The acquisition worker shows the targets of the first connected
    // sensor, so the boxes switch that sensor's output: Sensor 2 alone shows
    // its targets too.
    if (APIHandle_t handle = connection->targetListHandle()) {
        emit signalShowTargets(checked, false);
        connection->setTargetListOutput(handle, checked ? 2 : 0);
    }
}

void MainWindow::on_checkShowTargetsFull_clicked(bool checked)
{
    if (ui->checkShowTargets->isChecked())
        ui->checkShowTargets->setChecked(false);
    ui->labelPointsize->setVisible(checked);
    ui->doubleSpinPointSize->setVisible(checked);
    emit signalHideTargets(!checked);
    if (APIHandle_t handle = connection->targetListHandle()) {
        emit signalShowTargets(checked, checked);
        connection->setTargetListOutput(handle, checked ? 1 : 0);
    }
}

void MainWindow::on_doubleSpinPointSize_valueChanged(double value) { emit signalChangePointSize(value); }
void MainWindow::on_checkAdjustTrackToLane_clicked(bool checked) { emit signalAdjustTrackToLane(checked); }
void MainWindow::on_checkHideSensorBeam_clicked(bool checked) { emit signalHideSensorBeam(checked); }
void MainWindow::on_checkHideStatic_clicked(bool checked) { emit signalHideStaticTargets(checked); }
void MainWindow::on_checkHideClass_clicked(bool checked) { emit signalHideClass(checked); }
void MainWindow::on_checkHideBackgroundImage_clicked(bool checked) { emit signalHideBackgroundImage(checked); }
void MainWindow::on_checkShowObjectID_clicked(bool checked) { emit signalShowObjectID(checked); }
void MainWindow::on_checkShowTrackVertexPoints_clicked(bool checked) { emit signalShowVertexPoints(checked); }

void MainWindow::on_actionCreate_Heatmap_Tracks_triggered()
{
    QAction *action = ui->actionCreate_Heatmap_Tracks;
    if (action->text() == QStringLiteral("Create Heatmap")) {
        ui->actionCreate_Heatmap_Targets->setEnabled(false);
        action->setText(QStringLiteral("Stop Heatmap"));
        for (int s = 0; s < SW_MAX_SENSORS; ++s) {
            delete plot->heatMaps[s];
            plot->heatMaps[s] = new heatMapGenerator(-140.0f, 140.0f, 0.0f, 300.0f, 0.5f, 0.5f);
            plot->heatMaps[s]->clear();
        }
        plot->heatMapObjects = 1;
        plot->heatMapTargets = 0;
        plot->heatMapInObjectLayer = 1;
    } else {
        ui->actionCreate_Heatmap_Targets->setEnabled(true);
        action->setEnabled(true);
        action->setText(QStringLiteral("Create Heatmap"));
        ui->actionRemove_Heatmap->setEnabled(true);
        plot->heatMapObjects = 0;
        plot->heatMapTargets = 0;
        plot->heatMapInObjectLayer = 1;
    }
}

void MainWindow::on_actionCreate_Heatmap_Targets_triggered()
{
    // Offered in the engineering view; the targets heat map is not built.
}

void MainWindow::on_actionRemove_Heatmap_triggered()
{
    plot->heatMapTargets = 0;
    plot->heatMapObjects = 0;
    plot->heatMapInObjectLayer = 0;
    plot->redrawObjects = 1;
    plot->drawObjectLayer(plot->objectLists);
    plot->composeLayers();
    ui->actionRemove_Heatmap->setEnabled(false);
}

void MainWindow::slotShowConnectButton(bool enable)
{
    ui->pushButtonConnectCam1->setVisible(enable);
    ui->widgetCamConnect->setVisible(enable);
}

void MainWindow::slotFFMPEG_Ready() {}

void MainWindow::slotRestartRTSP()
{
    APIHandle_t handle = sensorHandle(0);
    if (!handle)
        return;
    const auto restarted = connection->runCommand(QStringLiteral("Verdanta SE"),
                                                  QStringLiteral("Restarting the camera stream ..."), nullptr,
                                                  [handle](CommandSteps &) { return VMR6400_restartRtsp(handle); });
    if (restarted.gone)
        return;
    if (restarted && *restarted == 0)
        qCDebug(lcApp) << "RESTART RTSP!!!";
    else
        qCDebug(lcApp) << "ERROR RESTART RTSP!!!";
}

void MainWindow::slotPeiselerSpeed(double speed)
{
    ui->labelPeiselerSpeedValue->setText(QString::number(speed, 'g', 6));
}

void MainWindow::slotPeiselerInitialisedBool(bool) {}
void MainWindow::on_pushButtonPeiselerInit_clicked() {}
