// MainWindow: starting and stopping recordings (header, recorder attached to
// the acquisition worker, size display, indicator, saving with the project
// file and a background check of the saved file) and opening and closing
// playbacks (panel, playback clock, video picture, local tracker). GUI thread.

#include "mainwindow.h"
#include "branding.h"
#include "ui_mainwindow.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>

#include "aquisitionclass.h"
#include "ktl_interface.h"
#include "trackerlink.h"
#include "mycamera.h"
#include "playbackcontrol.h"
#include "playbackselection.h"
#include "playbackthread.h"
#include "plot3d.h"
#include "projectfile.h"
#include "prompts.h"
#include "qplaybackdata.h"
#include "qrecorddata.h"
#include "qvideodecoder.h"
#include "lostframes.h"
#include "recheader.h"
#include "recordingnames.h"
#include "recordactivewidget.h"
#include "recordselection.h"
#include "swplot.h"
#include "ui_playbackselection.h"
#include "ui_recordselection.h"
#include "videolabelclass.h"
#include "vmr6400api.h"

namespace {

QString versionText(uint16_t major, uint16_t fixed, uint16_t minor)
{
    return QString::number(major) + QLatin1Char('.')
           + QStringLiteral("%1").arg(minor, qMin(int(fixed), 32), 10, QLatin1Char('0'));
}

} // namespace

void MainWindow::on_checkRecordFull_clicked(bool checked)
{
    emit signalRecordFull(checked);
}

void MainWindow::on_actionRecord_triggered()
{
    if (projectWizard.wizardShown && projectWizard.wizardShown()) {
        ui->actionRecord->setChecked(false);
        emit signalStopInclinationTimer();
        closeWizardForProjectDialog();
        Prompts::instance().critical(nullptr, QStringLiteral("Verdanta SE"),
                                     QStringLiteral("Always close the configuration dialog before recording! Please try again"));
        return;
    }

    if (recorder) {
        disconnect(&fileSizeTimer, &QTimer::timeout, this, &MainWindow::slotSetFileSize);
        fileSizeTimer.stop();
        uint32_t notInFile = 0;
        if (aquisition) {
            const bool keep = ui->checkShowTargets->isChecked() || ui->checkShowTargetsFull->isChecked();
            aquisition->setRecorder(nullptr, true, 0, keep);
            notInFile = aquisition->framesLostOutsideFile();
            if (ui->checkShowTargets->isChecked()) {
                emit signalShowTargets(true, false);
                VMR6400_setTargetListOutput(handle1, 2);
            }
            if (ui->checkShowTargetsFull->isChecked()) {
                emit signalShowTargets(true, true);
                VMR6400_setTargetListOutput(handle1, 1);
            }
        }
        QString saved;
        // The project as it is now goes with the recording, saved or kept.
        writeRecordingProject();
        if (keepInsteadOfSaving) {
            recorder->keepForNextStart();
        } else {
            stoppingRecording = true;
            saved = recorder->stopRecording(QString());
            stoppingRecording = false;
        }
        keepInsteadOfSaving = false;
        delete recorder;
        recorder = nullptr;
        statusLabelRecording->setText(QString());
        if (!saved.isEmpty()) {
            // The recorder placed the project beside the data; written here
            // only when that could not be done.
            if (!QFileInfo::exists(projectFileNameFor(saved)))
                writeProjectFile(projectFileNameFor(saved));
            auto *checker = new recFileChecker;
            connect(checker, &recFileChecker::signalFileCheckingStarted, this, &MainWindow::slotFileCheckerStarted);
            connect(checker, &recFileChecker::signalFileCheckingInfo, statusLabelValidation, &QLabel::setText);
            connect(checker, &recFileChecker::signalFileCheckingFinished, this, &MainWindow::slotFileCheckerStopped);
            checker->setFramesNotInFile(notInFile);
            checker->startChecking(saved);
        }
        if (recordIndicator) {
            if (aquisition)
                disconnect(aquisition.get(), nullptr, recordIndicator.get(), nullptr);
            recordIndicator->hide();
            recordIndicator.reset();
        }
        ui->actionRecord->setChecked(false);
        return;
    }

    const bool one = sensorConnected(0), two = sensorConnected(1);
    if (!one && !two) {
        ui->actionRecord->setChecked(false);
        Prompts::instance().information(this, QStringLiteral("Verdanta Recording"),
                                        QStringLiteral("Can't start recording. Please connect a Sensor!"));
        return;
    }
    if (!aquisition) {
        ui->actionRecord->setChecked(false);
        Prompts::instance().information(this, QStringLiteral("Verdanta Recording"),
                                        QStringLiteral("Can't start recording."));
        return;
    }

    uint8_t index = one ? 0 : 1;
    if (one && two) {
        recordselection source(nullptr);
        source.exec();
        index = source.ui->comboBoxSelection->currentText() == QStringLiteral("Sensor 2") ? 1 : 0;
    }

    // The header describes the sensor that is recorded, from its own numbers.
    const recHeader_t header = recording::headerFromSensor(sensorIdentity[index]);

    recorder = new qRecordData(header, cameraWidget.get());
    QSettings settings(QStringLiteral("Korvalis GmbH"), QStringLiteral("Verdanta SE"));
    const bool plotDisabled = settings.value(QStringLiteral("DisablePlotWhileRecording"), 1).toBool();
    QString refusal;
    if (!recorder->isArmed())
        refusal = QStringLiteral("Could not start the recording: its temporary file could not be written.");
    else if (!aquisition->setRecorder(recorder, plotDisabled, index, false))
        refusal = QStringLiteral("Could not start the recording: Sensor %1 did not switch its target list on.")
                      .arg(index + 1);
    if (!refusal.isEmpty()) {
        recorder->discard();
        delete recorder;
        recorder = nullptr;
        ui->actionRecord->setChecked(false);
        Prompts::instance().critical(this, QStringLiteral("Verdanta Recording"), refusal);
        return;
    }
    recordingFile.setFileName(recorder->getFileName());
    writeRecordingProject();

    statusLabelRecording->setText(QStringLiteral("Recording active: 0.0 MB"));
    fileSizeTimer.setInterval(1000);
    connect(&fileSizeTimer, &QTimer::timeout, this, &MainWindow::slotSetFileSize, Qt::UniqueConnection);
    fileSizeTimer.start();

    recordIndicator.reset(); // an earlier indicator goes before the new one shows
    recordIndicator.reset(new recordActiveWidget(recorder->getFileName(), plotDisabled));
    recordIndicator->show();
    connect(recordIndicator.get(), &recordActiveWidget::signalRecordingStop, ui->actionRecord, &QAction::trigger);
    // Queued: the quit question ends the panel that asked for it.
    connect(recordIndicator.get(), &recordActiveWidget::signalQuitRequested, ui->actionExit, &QAction::trigger,
            Qt::QueuedConnection);
    connect(aquisition.get(), &aquisitionClass::signalGaps, recordIndicator.get(), &recordActiveWidget::slotGaps);
    connect(aquisition.get(), &aquisitionClass::signalFramesLost, recordIndicator.get(), &recordActiveWidget::slotFramesLost);
    connect(aquisition.get(), &aquisitionClass::signalCounterRestart, recordIndicator.get(),
            &recordActiveWidget::slotCounterRestart);
    connect(aquisition.get(), &aquisitionClass::signalWriteFailed, recordIndicator.get(),
            &recordActiveWidget::slotWriteFailed);
    connect(aquisition.get(), &aquisitionClass::signalCannotRecord, this, &MainWindow::slotCannotRecord,
            Qt::UniqueConnection);
}

void MainWindow::slotCannotRecord(QString cause)
{
    if (!recorder)
        return;
    // What was written so far is saved the usual way; the indicator has
    // shown the frames that were lost and why.
    slotWriteStatusbar(QStringLiteral("Recording stopped: cannot write: ") + cause);
    // The save dialog opens without the operator's Stop: it says why.
    recorder->setSaveReason(QStringLiteral("the recording stopped: cannot write: ") + cause);
    ui->actionRecord->trigger();
}

void MainWindow::writeRecordingProject()
{
    if (recorder && recorder->isArmed())
        writeProjectFile(recording::projectNameFor(recorder->getFileName()));
}

bool MainWindow::confirmQuit()
{
    if (!recorder)
        return true;
    const auto answer = Prompts::instance().question(
        this, QStringLiteral("Verdanta Recording"),
        QStringLiteral("A recording is running. Stop it and save it before quitting?\n\n"
                       "No keeps it: the next start offers it for saving."),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    if (!recorder)
        return true; // kept meanwhile (a signal came while the question was open)
    if (answer == QMessageBox::Cancel)
        return false;
    if (answer == QMessageBox::No) {
        keepRecordingForNextStart();
        return !recorder;
    }
    // Stops the recording and asks for the name; a cancelled dialog keeps it.
    recorder->setKeepWhenCancelled(true);
    on_actionRecord_triggered();
    return !recorder;
}

void MainWindow::keepRecordingForNextStart()
{
    if (!recorder)
        return;
    if (stoppingRecording) {
        // The save dialog is open: leaving it without a name keeps the
        // recording instead of throwing it away.
        recorder->setKeepWhenCancelled(true);
        return;
    }
    keepInsteadOfSaving = true;
    on_actionRecord_triggered();
}

void MainWindow::slotLinkState(uint8_it sensorNumber, int state)
{
    if (sensorNumber > 1 || !(sensorNumber == 0 ? handle1 : handle2))
        return;
    QLabel *status = sensorNumber == 0 ? statusLabelSensor1 : statusLabelSensor2;
    const QList<uint8_t> &octets = sensorNumber == 0 ? ipAddress1 : ipAddress2;
    QStringList parts;
    for (uint8_t o : octets)
        parts << QString::number(o);
    const QString name = QStringLiteral("Sensor %1").arg(sensorNumber + 1);
    const QString address = parts.join(QLatin1Char('.'));
    if (!status)
        return;
    if (state == aquisitionClass::LinkLive)
        status->setText(name + QStringLiteral(": Connected to ") + address);
    else if (state == aquisitionClass::LinkReconnecting)
        status->setText(name + QStringLiteral(": no data from ") + address + QStringLiteral(", reconnecting"));
    else
        status->setText(name + QStringLiteral(": no data from ") + address);
}

void MainWindow::slotSetFileSize()
{
    if (!recordingFile.exists())
        return;
    statusLabelRecording->setText(QStringLiteral("Recording active: ")
                                  + QString::number(double(recordingFile.size()) / 1048576.0, 'f', 1)
                                  + QStringLiteral("MB"));
}

void MainWindow::slotFileCheckerStarted()
{
    statusLabelValidation->setText(QStringLiteral("Fast file validation runnnig..."));
}

void MainWindow::slotFileCheckerStopped(bool valid, recFileInfo_t info)
{
    if (auto *checker = qobject_cast<recFileChecker *>(sender())) {
        // Deleted once its thread has ended and this slot has returned.
        if (checker->isRunning())
            connect(checker, &QThread::finished, checker, &QObject::deleteLater);
        else
            checker->deleteLater();
    }
    statusLabelValidation->setText(QString());
    QString text = QFileInfo(info.fileName).completeBaseName() + QStringLiteral("\n\n");
    if (valid) {
        const int total = info.nrOfFrames + info.lostFrames;
        // An empty file loses nothing: 0.00 %, not a division by zero.
        const float share = total > 0 ? float(info.lostFrames) / float(total) * 100.0f : 0.0f;
        text += QStringLiteral("Frames:                        ") + QString::number(info.nrOfFrames) + QLatin1Char('\n')
                + QStringLiteral("Frames Lost:               ") + QString::number(info.lostFrames) + QLatin1Char('\n')
                + (info.counterRestarts > 0 ? QStringLiteral("Sensor Restarts:           ")
                                                  + QString::number(info.counterRestarts) + QLatin1Char('\n')
                                            : QString())
                + QStringLiteral("Frames Lost:               ") + QString::number(double(share), 'f', 2)
                + QStringLiteral("%\n")
                + (info.gaps > 0 ? recording::gapsText(uint32_t(info.gaps), info.longestGapMs) + QLatin1Char('\n')
                                 : QString())
                + QStringLiteral("Avg. Cycle Time:       ")
                + QString::number(info.cycleTimeMs) + QStringLiteral(" ms\n");
        Prompts::instance().information(nullptr, QStringLiteral("File Validation"),
                                        QStringLiteral("File Validation Finished\n\n") + text);
    } else {
        text += QStringLiteral("\nFILE NOT VALID");
        Prompts::instance().warning(nullptr, QStringLiteral("File Validation"),
                                    QStringLiteral("File Validation Finished\n\n") + text);
    }
}

void MainWindow::on_actionPlayback_triggered()
{
    if (!disconnectSensorsForPlayback())
        return;
    if (plot->nrOfSensors == 2) {
        playbackselection destination(nullptr);
        destination.exec();
        const QString choice = destination.ui->comboBoxSelection->currentText();
        if (choice == QStringLiteral("Sensor 1"))
            plot->dataSensor = 0;
        else if (choice == QStringLiteral("Sensor 2"))
            plot->dataSensor = 1;
    }
    playbackPanel.reset();
    if (cameraWidget)
        cameraWidget->hide();
    playbackPanel.reset(new playbackControl(brandingVariant));
    playbackPanel->show();
    connect(playbackPanel.get(), &playbackControl::signalPlaybackClose, this, &MainWindow::slotPlaybackClose);

    if (!playback) {
        if (!videoDecoder) {
            videoDecoder = new qVideoDecoder(120);
            QMutexLocker lock(videoDecoder->lock());
            ui->gridLayout_3->addWidget(videoDecoder->videoLabel());
        }
        playback.reset(new playbackThread(videoDecoder, plot.get()));
        connect(playback.get(), &playbackThread::signalSetRecordingHeaderInGUI, this, &MainWindow::slotSetRecordingHeaderInGUI);
        connect(this, &MainWindow::signalSetReadyForNextFrameFlag, playback.get(), &playbackThread::slotSetReadyForNextFrameFlag);
        connect(plot.get(), &swplot::signalSetReadyForNextFrameFlag, playback.get(), &playbackThread::slotSetReadyForNextFrameFlag);
        connect(playback.get(), &playbackThread::signalPlotTargetData, plot.get(), &swplot::slotPlotTargetData);
        if (rdmPlot)
            connect(playback.get(), &playbackThread::signalRDMplot, rdmPlot.get(), &plot3d::slotUpdate);
        connect(playback.get(), &playbackThread::signalTriggerPlaybackTimerState, this, &MainWindow::slotSetTimerState,
                Qt::DirectConnection);
        connect(this, &MainWindow::signalSetPlaybackTimer, trackerLink->workbench(), &ktl_interface::slotSetPlaybackTimer,
                Qt::UniqueConnection);
        connect(this, &MainWindow::signalSetTimerState, trackerLink->workbench(), &ktl_interface::slotSetTimerState,
                Qt::UniqueConnection);
    }
    // The panel (new each time) is joined to the clock, new or kept.
    playbackThread *clock = playback.get();
    connect(playbackPanel.get(), &playbackControl::signalChangeCycleTime, clock, &playbackThread::slotChangeCycleTime);
    connect(playbackPanel.get(), &playbackControl::signalSetFrameNr, clock, &playbackThread::slotSetFrameNr);
    connect(playbackPanel.get(), &playbackControl::signalPlaybackStart, clock, &playbackThread::slotPlaybackStart);
    connect(playbackPanel.get(), &playbackControl::signalPlaybackPause, clock, &playbackThread::slotPlaybackPause);
    connect(playbackPanel.get(), &playbackControl::signalNextFrame, clock, &playbackThread::slotNextFrame);
    connect(playbackPanel.get(), &playbackControl::signalPreviousFrame, clock, &playbackThread::slotPreviousFrame);
    connect(playbackPanel.get(), &playbackControl::signalRewind, clock, &playbackThread::slotRewind);
    connect(playbackPanel.get(), &playbackControl::signalSetAutoRewind, clock, &playbackThread::slotSetAutoRewind);
    connect(playbackPanel.get(), &playbackControl::signalChooseFile, clock, &playbackThread::slotChooseFile);
    connect(playbackPanel.get(), &playbackControl::signalLoadFile, clock, &playbackThread::slotLoadFile);
    connect(playbackPanel.get(), &playbackControl::signalSetReadyForNextFrameFlag, clock,
            &playbackThread::slotSetReadyForNextFrameFlag);
    connect(clock, &playbackThread::signalCurrentFrame, playbackPanel.get(), &playbackControl::slotSetCurrentFrame);
    connect(clock, &playbackThread::signalFileLoaded, playbackPanel.get(), &playbackControl::slotFileValid);
    connect(clock, &playbackThread::signalSetFileInfo, playbackPanel.get(), &playbackControl::slotSetFileInfo);
    connect(clock, &playbackThread::signalSetCycleTime, playbackPanel.get(), &playbackControl::slotSetCycleTime);
    connect(clock, &playbackThread::signalPlaybackFileFinished, playbackPanel.get(),
            &playbackControl::slotPlaybackEnded);
    if (qPlaybackData *reader = clock->getReader())
        connect(reader, &qPlaybackData::signalNrOfLostFramesInPlaybackFile, playbackPanel.get(),
                &playbackControl::slotNrOfLostFramesInPlaybackFile);

    emit signalSetPlaybackTimer(playback->getTimer());
    emit signalSetReadyForNextFrameFlag(true);
    connectLocalTracker();
    playback->setLocalTrackerActive(localTrackerJoined());
    if (localTrackerJoined())
        slotSendSettingsToSystem(false);
    ui->checkUseLocalTracker->setEnabled(false);
    ui->checkShowTargetsFull->setEnabled(false);
}

void MainWindow::slotPlaybackClose()
{
    if (playback) {
        if (trackerLink) {
            emit signalSetPlaybackStateChanged();
            emit signalSetPlaybackFilename(playback->getFileName());
        }
        playback.reset();
    }
    if (videoDecoder) {
        videoDecoder->hide();
        videoDecoder->slotCloseFile();
        {
            QMutexLocker lock(videoDecoder->lock());
            ui->gridLayout_3->removeWidget(videoDecoder->videoLabel());
        }
        delete videoDecoder;
        videoDecoder = nullptr;
    }
    if (cameraWidget)
        cameraWidget->show();
    // The played frames and the recording's header leave with the playback:
    // what stays on the plan, in the tables and in Sensor Information belongs
    // to connected sensors only.
    plot->clearLiveData();
    plot->dataSensor = 0;
    if (!sensorConnected(0)) {
        for (QLabel *l : {ui->labelProductCodeValue1, ui->labelSerialValue1, ui->labelFirmwareValue1})
            l->clear();
        ui->labelVMRAppValue1->setText(QStringLiteral("-"));
        ui->labelHDFValue1->setText(QStringLiteral("-"));
    }
    ui->labelVerdantaValue1->setText(branding::versionText());
    ui->checkUseLocalTracker->setEnabled(true);
    ui->checkShowTargets->setEnabled(true);
    ui->checkShowTargetsFull->setEnabled(true);
}

void MainWindow::slotSetTimerState()
{
    emit signalSetTimerState(playback.get() && playback->getTimer()->isActive());
}

void MainWindow::slotSetRecordingHeaderInGUI(uint32_t productCode_, uint64_t serialNumber, uint16_t fwVersionMajor,
                                             uint16_t fwVersionFixed, uint16_t fwVersionMinor, uint16_t,
                                             uint16_t, uint16_t, uint16_t dspVersionMajor,
                                             uint16_t dspVersionFixed, uint16_t dspVersionMinor,
                                             uint16_t appVersionMajor, uint16_t appVersionFixed,
                                             uint16_t appVersionMinor, uint16_t miniPcVersionMajor,
                                             uint16_t miniPcVersionFixed, uint16_t miniPcVersionMinor)
{
    ui->labelProductCodeValue1->setText(QString::number(productCode_));
    ui->labelVMRAppValue1->setText(versionText(fwVersionMajor, fwVersionFixed, fwVersionMinor));
    ui->labelFirmwareValue1->setText(versionText(dspVersionMajor, dspVersionFixed, dspVersionMinor));
    ui->labelHDFValue1->setText(versionText(miniPcVersionMajor, miniPcVersionFixed, miniPcVersionMinor));
    ui->labelVerdantaValue1->setText(versionText(appVersionMajor, appVersionFixed, appVersionMinor));
    ui->labelSerialValue1->setText(QString::number(qulonglong(serialNumber)));
}
