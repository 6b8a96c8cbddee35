// MainWindow: recording and playback. The recorder, its indicator and the
// file checks are RecordingController's; the playback's panel, clock and
// video decoder are PlaybackController's. The window hands them its widgets
// and roads here and forwards its slots to them. GUI thread.

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "connectioncontroller.h"
#include "ktl_interface.h"
#include "playbackcontroller.h"
#include "sensorinfolabels.h"
#include "recordingcontroller.h"
#include "trackerlink.h"

#include <QLabel>

// Builds two controllers, each from a context of widgets and lambdas, and relays their signals as
// the window's own. User actions and worker results enter through the slots below and run on into
// a controller; what it reports comes back through the connections made here. The window's other
// parts have to exist first, because plot, camera, connection and workbench are read once, here.
// Most slots use their controller without a null check, so this has to run before they can fire.
void MainWindow::setupRecordingAndPlayback()
{
    RecordingController::Context rec;
    rec.dialogParent = this;
    rec.record = ui->actionRecord;
    rec.quit = ui->actionExit;
    rec.showTargets = ui->checkShowTargets;
    rec.showTargetsFull = ui->checkShowTargetsFull;
    rec.recordFull = ui->checkRecordFull;
    rec.sizeLabel = statusLabelRecording;
    rec.validationLabel = statusLabelValidation;
    rec.camera = cameraWidget.get();
    // Looked up at each call, unlike the plain pointers around it, so the recorder gets the
    // acquisition object the window holds at that moment, or null when there is none.
    rec.acquisition = [this] { return aquisition.get(); };
    rec.connection = connection.get();
    rec.sendTargetListOutput = [this](APIHandle_t handle, int mode) {
        connection->sendTargetListOutput(handle, mode);
    };
    // The job takes no steps of its own, so the CommandSteps argument is ignored. `call` is
    // captured by value because the job runs in the connection thread: it holds its own copy, and
    // what it runs must not touch widgets.
    rec.runSensorCommand = [this](const QString &label, std::function<int()> call) {
        return connection->runCommand(QStringLiteral("Verdanta Recording"), label, this,
                                      [call](CommandSteps &) { return call(); });
    };
    rec.writeProjectFile = [this](const QString &fileName) { return writeProjectFile(fileName); };
    rec.showStatus = [this](const QString &text) { slotWriteStatusbar(text); };
    // The hook is empty until setupWizard() fills projectWizard, and calling an empty one would
    // throw. Until then the answer is false.
    rec.wizardShown = [this] { return projectWizard.wizardShown && projectWizard.wizardShown(); };
    // The stop signal reaches the inclination monitor only while one exists; with none, the emit
    // does nothing and the wizard is still closed.
    rec.closeWizard = [this] {
        emit signalStopInclinationTimer();
        closeWizardForProjectDialog();
    };
    recordingController = std::make_unique<RecordingController>(rec);
    // The window's own signal, which its users connect to, forwards the
    // controller's.
    connect(recordingController.get(), &RecordingController::signalShowTargets, this,
            &MainWindow::signalShowTargets);

    PlaybackController::Context play;
    play.dialogParent = this;
    play.plot = plot.get();
    play.camera = cameraWidget.get();
    // Null without a tracker link. The same pointer decides below whether the workbench gets the
    // timer signals.
    play.workbench = trackerLink ? trackerLink->workbench() : nullptr;
    play.videoPlace = ui->gridLayout_3;
    play.connection = connection.get();
    play.brandingVariant = brandingVariant;
    play.rangeView = [this] { return rdmPlot.get(); };
    play.disconnectSensor = [this](uint8_t s) { connection->toggleConnection(s); };
    // connectLocalTracker() returns nothing, so the outcome is asked for afterwards. The join also
    // hands over this controller's engine, which is null as long as playbackController is not yet
    // assigned.
    play.joinLocalTracker = [this] {
        connectLocalTracker();
        return localTrackerJoined();
    };
    play.sendSettingsToTracker = [this] { slotSendSettingsToSystem(false); };
    // The timer is stopped first, or a timeout still pending from an earlier message could end
    // this one early.
    play.showLastingStatus = [this](const QString &text) {
        statusTimer.stop();
        statusLabelMessage->setText(text);
    };
    // Clears only its own text: if "A" was shown and "B" has replaced it since, dropping "A"
    // leaves "B" standing.
    play.dropLastingStatus = [this](const QString &text) {
        if (statusLabelMessage->text() == text)
            slotClearStatusLabel();
    };
    playbackController = std::make_unique<PlaybackController>(play);
    // The window's own signals of the playback forward the controller's.
    PlaybackController *pc = playbackController.get();
    connect(pc, &PlaybackController::signalSetPlaybackTimer, this, &MainWindow::signalSetPlaybackTimer);
    connect(pc, &PlaybackController::signalSetTimerState, this, &MainWindow::signalSetTimerState);
    connect(pc, &PlaybackController::signalSetPlaybackStateChanged, this, &MainWindow::signalSetPlaybackStateChanged);
    connect(pc, &PlaybackController::signalSetPlaybackFilename, this, &MainWindow::signalSetPlaybackFilename);
    connect(pc, &PlaybackController::signalSetReadyForNextFrameFlag, this,
            &MainWindow::signalSetReadyForNextFrameFlag);
    connect(pc, &PlaybackController::sensorInfoShown, sensorInfo.get(), &SensorInfoLabels::show);
    connect(pc, &PlaybackController::sensorInfoCleared, sensorInfo.get(), &SensorInfoLabels::clear);
    connect(pc, &PlaybackController::programVersionShown, sensorInfo.get(), &SensorInfoLabels::showProgramVersion);
    // True disables the local tracker and full target list boxes; false enables both again and the
    // plain target list box too.
    connect(pc, &PlaybackController::liveBoxesHeld, this, [this](bool held) { holdLiveBoxesForPlayback(held); });
    // The workbench hears the playback timer straight from the controller, beside the window's
    // forwarded signals.
    if (ktl_interface *bench = play.workbench) {
        connect(pc, &PlaybackController::signalSetPlaybackTimer, bench, &ktl_interface::slotSetPlaybackTimer);
        connect(pc, &PlaybackController::signalSetTimerState, bench, &ktl_interface::slotSetTimerState);
    }
}

// ---- recording ------------------------------------------------------------------

void MainWindow::on_actionRecord_triggered() { recordingController->toggleRecording(); }
// Bypasses the controller and only announces the new state. clicked comes from the user, so a
// setChecked() in code does not emit it.
void MainWindow::on_checkRecordFull_clicked(bool checked) { emit signalRecordFull(checked); }
void MainWindow::slotSetFileSize() { recordingController->showFileSize(); }
void MainWindow::slotFileCheckerStarted() { recordingController->fileCheckStarted(); }
void MainWindow::slotFileCheckerStopped(bool valid, recFileInfo_t info)
{
    recordingController->fileCheckFinished(valid, info);
}
void MainWindow::writeRecordingProject() { recordingController->writeProject(); }
bool MainWindow::confirmQuit() { return recordingController->confirmQuit(); }
void MainWindow::keepRecordingForNextStart() { recordingController->keepForNextStart(); }
// The null check lets other parts of the window, such as the wizard's opening, ask before the
// controller exists; the answer is then false.
bool MainWindow::recordingRuns() const { return recordingController && recordingController->isRecording(); }

// ---- playback -------------------------------------------------------------------

void MainWindow::on_actionPlayback_triggered() { playbackController->open(); }
void MainWindow::slotPlaybackClose() { playbackController->close(); }
void MainWindow::slotSetTimerState() { playbackController->reportTimerState(); }

// Each version triple runs major, fixed, minor, not major, minor, fixed. All fifteen numbers are
// uint16_t, so a swapped pair compiles without complaint and shows a wrong version; keep signal,
// slot and controller in the same order.
void MainWindow::slotSetRecordingHeaderInGUI(uint32_t productCode_, uint64_t serialNumber, uint16_t fwVersionMajor,
                                             uint16_t fwVersionFixed, uint16_t fwVersionMinor,
                                             uint16_t rfeVersionMajor, uint16_t rfeVersionFixed,
                                             uint16_t rfeVersionMinor, uint16_t dspVersionMajor,
                                             uint16_t dspVersionFixed, uint16_t dspVersionMinor,
                                             uint16_t appVersionMajor, uint16_t appVersionFixed,
                                             uint16_t appVersionMinor, uint16_t miniPcVersionMajor,
                                             uint16_t miniPcVersionFixed, uint16_t miniPcVersionMinor)
{
    playbackController->showRecordingHeader(productCode_, serialNumber, fwVersionMajor, fwVersionFixed,
                                            fwVersionMinor, rfeVersionMajor, rfeVersionFixed, rfeVersionMinor,
                                            dspVersionMajor, dspVersionFixed, dspVersionMinor, appVersionMajor,
                                            appVersionFixed, appVersionMinor, miniPcVersionMajor,
                                            miniPcVersionFixed, miniPcVersionMinor);
}
