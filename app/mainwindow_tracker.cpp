// MainWindow: the local-tracker link (switching the workbench's tracker in
// and out of the data path, feeding it target lists, the debugging window and
// the sensor's remove-track command) and the view options (what the site plan
// draws, which target list sensor 1 sends, counting pause, heat maps).
// Everything here runs in the GUI thread, except runTrackerCycle, which the
// producers' frames reach in the tracker thread.

#include "mainwindow.h"
#include "applog.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QSignalBlocker>


#include "aquisitionclass.h"
#include "heatmapgenerator.h"
#include "ktl_execute.h"
#include "ktl_interface.h"
#include "ktl_parameter.h"
#include "ktl_debugging.h"
#include "playbackthread.h"
#include "qplaybackdata.h"
#include "swplot.h"
#include "trackerframe.h"
#include "vmr6400api.h"

namespace {

// Tracker thread: one cycle on the sensor frame, converted into the
// tracker's input buffer.
void runTrackerCycle(ktl_execute *exec, const std::shared_ptr<const VMR6400_TargetList_t> &frame)
{
    if (frame)
        exec->callTracker([&frame](tt_target_list_advanced_t *input) { toTrackerFrame(*frame, input); });
}

} // namespace

bool MainWindow::sensorConnected(uint8_t n) const
{
    return n == 0 ? ui->actionConnect1->text() == QStringLiteral("Disconnect Sensor 1")
                  : ui->actionConnect2->text() == QStringLiteral("Disconnect Sensor 2");
}

// ---- local tracker ------------------------------------------------------------

void MainWindow::disconnectLocalTracker()
{
    for (const QMetaObject::Connection &c : qAsConst(trackerConnections))
        QObject::disconnect(c);
    trackerConnections.clear();
    ui->pushButtonShowTrackParm->setEnabled(false);
}

void MainWindow::connectLocalTracker()
{
    disconnectLocalTracker();
    if (!trackerInterface || !trackerInterface->built || !trackerInterface->execute
        || !trackerInterface->parameter) {
        ui->pushButtonShowTrackParm->setEnabled(false);
        return;
    }
    ktl_execute *exec = trackerInterface->execute;
    ktl_parameter *param = trackerInterface->parameter;
    QList<QMetaObject::Connection> &c = trackerConnections;

    // One way through: the producers' frames go straight to the tracker
    // thread, and each cycle's results come back to the GUI thread as
    // values; neither side waits for the other.
    c << connect(exec, &ktl_execute::signalSendTrackData, plot.get(), &swplot::slotPlotTrackData,
                 Qt::QueuedConnection);
    c << connect(exec, &ktl_execute::signalSendTargetListXy, plot.get(), &swplot::slotPlotTargetListXy,
                 Qt::QueuedConnection);
    c << connect(exec, &ktl_execute::signalSendEventMessageList, this, &MainWindow::slotReceiveEventMessageList,
                 Qt::QueuedConnection);
    const auto toTracker = [exec](std::shared_ptr<const VMR6400_TargetList_t> frame) { runTrackerCycle(exec, frame); };
    if (aquisition)
        c << connect(aquisition.get(), &aquisitionClass::signalCallTracker, exec, toTracker, Qt::QueuedConnection);
    if (playback)
        c << connect(playback.get(), &playbackThread::signalTrackerFrame, exec, toTracker, Qt::QueuedConnection);
    c << connect(plot.get(), &swplot::signalSetIgnoreZone, param, &ktl_parameter::slotSetIgnoreZone);
    c << connect(plot.get(), &swplot::signalSetEventZone, param, &ktl_parameter::slotSetEventZone);
    c << connect(plot.get(), &swplot::signalSetUnitTypes, param, &ktl_parameter::slotSetUnitTypes);
    c << connect(plot.get(), &swplot::signalSetInstallationHeight, param, &ktl_parameter::slotSetInstallationHeight);
    c << connect(plot.get(), &swplot::signalSetMaxStopTime, param, &ktl_parameter::slotSetMaxStopTime);
    c << connect(plot.get(), &swplot::signalSetHighwayMode, param, &ktl_parameter::slotSetHighwayMode);
    c << connect(plot.get(), &swplot::signalSetSimulationMode, param, &ktl_parameter::slotSetSimulationMode);
    c << connect(plot.get(), &swplot::signalSetElevationAngle, param, &ktl_parameter::slotSetInstallationAngle);
    if (playback) {
        if (qPlaybackData *reader = playback->getReader())
            c << connect(reader, &qPlaybackData::signalResetAllTracks, trackerInterface.get(),
                         &ktl_interface::slotResetAllTracks);
        c << connect(playback.get(), &playbackThread::signalSetPlaybackFilename, trackerInterface.get(),
                     &ktl_interface::slotSetPlaybackFilename);
    }
    c << connect(this, &MainWindow::signalSetPlaybackFilename, trackerInterface.get(),
                 &ktl_interface::slotSetPlaybackFilename);
    if (playback) {
        c << connect(playback.get(), &playbackThread::signalCurrentFrame, trackerInterface.get(),
                     &ktl_interface::slotSetPlaybackFrameNumber);
        c << connect(playback.get(), &playbackThread::signalSetPlaybackStateChanged, trackerInterface.get(),
                     &ktl_interface::slotSetPlaybackStateChanged);
        c << connect(playback.get(), &playbackThread::signalSetRecordingHeader, trackerInterface.get(),
                     [iface = trackerInterface.get()](recHeader_t header) { iface->slotSetRecordingHeader(header); });
        c << connect(playback.get(), &playbackThread::signalPlaybackFileFinished, trackerInterface.get(),
                     &ktl_interface::slotPlaybackFileFinished);
        c << connect(playback.get(), &playbackThread::signalPlaybackFileLoaded, trackerInterface.get(),
                     &ktl_interface::slotPlaybackFileLoaded);
    }
    c << connect(this, &MainWindow::signalSetPlaybackStateChanged, trackerInterface.get(),
                 &ktl_interface::slotSetPlaybackStateChanged);
    // The track colours of the plan follow the debugging window's. The plan
    // declares both signals but never emits them, so the debugging window
    // keeps its own colours and track removals.
    if (trackerInterface->debugging) {
        c << connect(plot.get(), &swplot::signalNewTrackColor, trackerInterface->debugging,
                     &ktl_debugging::slotUpdateTrackColorFromGUI);
        c << connect(plot.get(), &swplot::signalRemoveTrackColor, trackerInterface->debugging,
                     &ktl_debugging::slotRemoveTrack);
    }

    if (playback)
        emit signalSetPlaybackFilename(playback->getFileName());
    ui->pushButtonShowTrackParm->setEnabled(true);

    const sw_sensor_t &sensor1 = plot->sensors[0];
    plot->slotSendEventZonesToTracker();
    plot->slotSendIgnoreZonesToTracker();
    plot->slotSendInstallationHeightToTracker(sensor1.installationHeight);
    plot->slotSendElevationAngleToTracker(sensor1.elevationAngle);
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
    if (!trackerConnections.isEmpty())
        slotSendSettingsToSystem(false);
    else {
        // No workbench: the box does not claim a tracker that is not there.
        const QSignalBlocker quiet(ui->checkUseLocalTracker);
        ui->checkUseLocalTracker->setChecked(false);
    }
    if (aquisition)
        aquisition->slotSetLocalTracker(!trackerConnections.isEmpty());
}

void MainWindow::rejoinLocalTracker()
{
    connectLocalTracker();
    const bool on = !trackerConnections.isEmpty();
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
    if (!pTargetListAdv || trackerConnections.isEmpty())
        return;
    slotCallTrackerFrame(std::make_shared<const VMR6400_TargetList_t>(*pTargetListAdv));
}

void MainWindow::slotCallTrackerFrame(std::shared_ptr<const VMR6400_TargetList_t> frame)
{
    if (!frame || trackerConnections.isEmpty())
        return;
    ktl_execute *exec = trackerInterface->execute;
    QMetaObject::invokeMethod(exec, [exec, frame] { runTrackerCycle(exec, frame); }, Qt::QueuedConnection);
}

void MainWindow::on_pushButtonShowTrackParm_clicked()
{
    if (!trackerInterface || !trackerInterface->built)
        return;
    trackerInterface->slotSignalsConnect(true);
    trackerInterface->showDebugging();
}

void MainWindow::on_pushButtonRemoveTrack_clicked()
{
    if (!sensorConnected(0) || !handle1)
        return;
    const int status = VMR6400_removeTrack(handle1, ui->spinBoxObjectID->value());
    qCDebug(lcApp) << "remove track" << ui->spinBoxObjectID->value() << "status" << status;
}

// ---- view options ---------------------------------------------------------------

// The acquisition worker shows the targets of the first connected sensor, so
// the target-list boxes switch that sensor's output: Sensor 2 alone shows its
// targets too.
APIHandle_t MainWindow::targetListSensorHandle() const
{
    if (sensorConnected(0) && handle1)
        return handle1;
    if (sensorConnected(1) && handle2)
        return handle2;
    return nullptr;
}

void MainWindow::on_checkShowTargets_clicked(bool checked)
{
    if (ui->checkShowTargetsFull->isChecked())
        ui->checkShowTargetsFull->setChecked(false);
    ui->labelPointsize->setVisible(checked);
    ui->doubleSpinPointSize->setVisible(checked);
    emit signalHideTargets(!checked);
    if (APIHandle_t handle = targetListSensorHandle()) {
        emit signalShowTargets(checked, false);
        VMR6400_setTargetListOutput(handle, checked ? 2 : 0);
    }
}

void MainWindow::on_checkShowTargetsFull_clicked(bool checked)
{
    if (ui->checkShowTargets->isChecked())
        ui->checkShowTargets->setChecked(false);
    ui->labelPointsize->setVisible(checked);
    ui->doubleSpinPointSize->setVisible(checked);
    emit signalHideTargets(!checked);
    if (APIHandle_t handle = targetListSensorHandle()) {
        emit signalShowTargets(checked, checked);
        VMR6400_setTargetListOutput(handle, checked ? 1 : 0);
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
    if (!sensorConnected(0) || !handle1)
        return;
    if (VMR6400_restartRtsp(handle1) == 0)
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
