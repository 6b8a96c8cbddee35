#include "recordingcontroller.h"
#include "usersettings.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>

#include "aquisitionclass.h"
#include "lostframes.h"
#include "projectfile.h"
#include "prompts.h"
#include "qrecorddata.h"
#include "recordactivewidget.h"
#include "recordingnames.h"
#include "recordselection.h"
#include "refusal.h"
#include "settings.h"
#include "ui_recordactivewidget.h"
#include "ui_recordselection.h"
#include "vmr6400api.h"

RecordingController::RecordingController(const Context &context)
    : ctx(context)
{
}

RecordingController::~RecordingController() = default;

void RecordingController::setSensorIdentity(uint8_t sensorNumber, const recording::SensorIdentity &identity)
{
    if (sensorNumber < 2)
        identities[sensorNumber] = identity;
}

void RecordingController::toggleRecording()
{
    if (ctx.wizardShown && ctx.wizardShown()) {
        ctx.record->setChecked(false);
        if (ctx.closeWizard)
            ctx.closeWizard();
        Prompts::instance().critical(nullptr, QStringLiteral("Verdanta SE"),
                                     QStringLiteral("Always close the configuration dialog before recording! Please try again"));
        return;
    }
    if (recorder_)
        stopRecording();
    else if (!starting)
        startRecording();
}

void RecordingController::stopRecording()
{
    // The save or keep below runs the event loop (dialogs, progress): a
    // second stop that comes meanwhile (a write failure queued before the
    // detach) finds this one under way and leaves the recorder to it.
    if (stopping)
        return;
    disconnect(&sizeTimer_, &QTimer::timeout, this, &RecordingController::showFileSize);
    sizeTimer_.stop();
    // The save dialog may stay open for long: the status line and the
    // indicator say from now on that nothing records any more, with the
    // size the file has now.
    const QString stoppedSize = QString::number(double(recorder_->figures().bytes) / 1048576.0, 'f', 1);
    ctx.sizeLabel->setText(QStringLiteral("Recording stopped: ") + stoppedSize + QStringLiteral("MB, not saved yet"));
    aquisitionClass *worker = ctx.acquisition ? ctx.acquisition() : nullptr;
    uint32_t notInFile = 0;
    if (worker) {
        // The detach takes the lists the API keeps for the recording, which
        // needs no sensor. The output switches go behind a command that may
        // still wait for a sensor that stopped answering: the save goes on.
        const bool keep = ctx.showTargets->isChecked() || ctx.showTargetsFull->isChecked();
        worker->setRecorder(nullptr, true, 0, true);
        // The boxes switch the list of the sensor the worker shows (Sensor 2
        // when it is connected alone): that one gets the box's list back.
        const APIHandle_t recorded = ctx.connection->handle(recordedSensor);
        const APIHandle_t shown = ctx.connection->targetListHandle();
        if (!keep || recorded != shown)
            ctx.sendTargetListOutput(recorded, 0);
        if (ctx.showTargets->isChecked()) {
            emit signalShowTargets(true, false);
            ctx.sendTargetListOutput(shown, 2);
        }
        if (ctx.showTargetsFull->isChecked()) {
            emit signalShowTargets(true, true);
            ctx.sendTargetListOutput(shown, 1);
        }
    }
    if (indicator_) {
        // The recording has stopped: the save dialog that follows must not
        // look like a recording still running behind it.
        Ui::recordActiveWidget *shown = indicator_->form();
        shown->label_2->setText(tr("Recording stopped"));
        shown->lFileSize->setText(stoppedSize + QStringLiteral(" MB"));
        shown->progressBar->setRange(0, 1);
        shown->progressBar->setValue(1);
        shown->pbStop->setEnabled(false);
        indicator_->iconTimer.stop();
        indicator_->fileSizeTimer.stop();
        indicator_->setSizeSource(nullptr); // the recorder goes below
    }
    QString saved;
    // The project as it is now goes with the recording, saved or kept, in
    // its folder (made again should another program have removed it).
    recorder_->restoreFolder();
    writeProject();
    stopping = true;
    if (keepInsteadOfSaving) {
        QString told;
        bool offered = true;
        recorder_->keepForNextStart(keepAsked ? &told : nullptr, &offered);
        // Kept elsewhere than its own name: where; not kept at all: why.
        if (!told.isEmpty() && offered)
            Prompts::instance().warning(nullptr, QStringLiteral("Verdanta SE"), told);
        else if (!told.isEmpty())
            Prompts::instance().critical(nullptr, QStringLiteral("Verdanta SE"), told);
    } else
        saved = recorder_->stopRecording(QString());
    // The writer has ended: its count of the lists no gap in the file shows
    // goes to the file's check.
    notInFile = recorder_->figures().notInFile;
    stopping = false;
    keepInsteadOfSaving = false;
    delete recorder_;
    recorder_ = nullptr;
    ctx.sizeLabel->setText(QString());
    if (!saved.isEmpty()) {
        // The recorder placed the project beside the data; written here
        // only when that could not be done.
        if (!QFileInfo::exists(projectFileNameFor(saved)))
            ctx.writeProjectFile(projectFileNameFor(saved));
        startCheck(saved, notInFile);
    }
    if (indicator_) {
        // The save dialog ran the event loop: the worker may have gone.
        if (aquisitionClass *now = ctx.acquisition ? ctx.acquisition() : nullptr)
            disconnect(now, nullptr, indicator_.get(), nullptr);
        indicator_->hide();
        indicator_.reset();
    }
    ctx.record->setChecked(false);
}

void RecordingController::startRecording()
{
    const bool one = ctx.connection->isConnected(0), two = ctx.connection->isConnected(1);
    if (!one && !two) {
        ctx.record->setChecked(false);
        Prompts::instance().information(ctx.dialogParent, QStringLiteral("Verdanta Recording"),
                                        QStringLiteral("Can't start recording. Please connect a Sensor!"));
        return;
    }
    aquisitionClass *worker = ctx.acquisition ? ctx.acquisition() : nullptr;
    if (!worker) {
        ctx.record->setChecked(false);
        Prompts::instance().information(ctx.dialogParent, QStringLiteral("Verdanta Recording"),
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
    const recHeader_t header = recording::headerFromSensor(identities[index]);

    // Not the running recording until the worker has taken it: the switch
    // below runs the event loop.
    auto *fresh = new qRecordData(header, ctx.camera);
    const bool plotDisabled = platform::readSetting(platform::setting::DisablePlotWhileRecording).toBool();
    QString refusal;
    bool quietly = false; // the operator cancelled, or the program goes
    starting = true;
    if (!fresh->isArmed()) {
        refusal = QStringLiteral("Could not start the recording: its temporary file could not be written.");
    } else {
        // The sensor's output is switched on the connection's road, behind a
        // command that may still wait for a sensor that stopped answering;
        // then the worker takes the recorder without a sensor call.
        const aquisitionClass::OutputSwitch output = worker->recordingOutput(index, ctx.recordFull && ctx.recordFull->isChecked());
        const CommandOutcome<int> switched = ctx.runSensorCommand(
            QStringLiteral("Switching the target list of Sensor %1 on ...").arg(index + 1),
            [output] { return output.run(); });
        worker = ctx.acquisition ? ctx.acquisition() : nullptr; // the wait ran the event loop
        if (switched.gone || switched.cancelled()) {
            quietly = true;
            if (switched.cancelled())
                reportCancelledCommand(sensorMayStill(QStringLiteral("switch its target list on")));
        } else if (*switched != 0 || !worker || !worker->setRecorder(fresh, plotDisabled, index, true)) {
            refusal = QStringLiteral("Could not start the recording: Sensor %1 did not switch its target list on.")
                          .arg(index + 1);
        }
    }
    starting = false;
    if (!refusal.isEmpty() || quietly) {
        fresh->discard();
        delete fresh;
        ctx.record->setChecked(false);
        if (!quietly)
            Prompts::instance().critical(ctx.dialogParent, QStringLiteral("Verdanta Recording"), refusal);
        return;
    }
    recorder_ = fresh;
    recordedSensor = index;
    recordingFile_.setFileName(recorder_->getFileName());
    writeProject();

    ctx.sizeLabel->setText(QStringLiteral("Recording active: 0.0 MB"));
    sizeTimer_.setInterval(1000);
    connect(&sizeTimer_, &QTimer::timeout, this, &RecordingController::showFileSize, Qt::UniqueConnection);
    sizeTimer_.start();

    indicator_.reset(); // an earlier indicator goes before the new one shows
    indicator_.reset(new recordActiveWidget(recorder_->getFileName(), plotDisabled, ctx.dialogParent));
    indicator_->setStopAction(ctx.record);
    // What the recorder has written, not the size under the file's name,
    // which another program may remove or move meanwhile.
    const qRecordData *writing = recorder_;
    indicator_->setSizeSource([writing] { return writing->figures().bytes; });
    indicator_->show();
    connect(indicator_.get(), &recordActiveWidget::signalRecordingStop, ctx.record, &QAction::trigger);
    // Queued: the quit question ends the panel that asked for it.
    connect(indicator_.get(), &recordActiveWidget::signalQuitRequested, ctx.quit, &QAction::trigger,
            Qt::QueuedConnection);
    recordActiveWidget *shown = indicator_.get();
    connect(worker, &aquisitionClass::signalGaps, shown, &recordActiveWidget::slotGaps);
    connect(worker, &aquisitionClass::signalFramesLost, shown, &recordActiveWidget::slotFramesLost);
    connect(worker, &aquisitionClass::signalCounterRestart, shown, &recordActiveWidget::slotCounterRestart);
    connect(worker, &aquisitionClass::signalWriteFailed, shown, &recordActiveWidget::slotWriteFailed);
    connect(worker, &aquisitionClass::signalCannotRecord, this, &RecordingController::cannotRecord,
            Qt::UniqueConnection);
}

void RecordingController::cannotRecord(const QString &cause)
{
    if (!recorder_)
        return;
    // What was written so far is saved the usual way; the indicator has
    // shown the frames that were lost and why.
    ctx.showStatus(QStringLiteral("Recording stopped: cannot write: ") + cause);
    stopUnasked(QStringLiteral("the recording stopped: cannot write: ") + cause);
}

void RecordingController::sensorLost(uint8_t sensorNumber)
{
    if (!recorder_ || stopping || recordedSensor != sensorNumber)
        return;
    // The status line already says why the sensor went.
    stopUnasked(QStringLiteral("the recording stopped: Sensor %1 was disconnected").arg(sensorNumber + 1));
}

void RecordingController::stopUnasked(const QString &reason)
{
    // The save dialog opens without the operator's Stop: it says why.
    recorder_->setSaveReason(reason);
    ctx.record->trigger();
}

void RecordingController::writeProject()
{
    if (recorder_ && recorder_->isArmed())
        ctx.writeProjectFile(recording::projectNameFor(recorder_->getFileName()));
}

bool RecordingController::confirmQuit()
{
    if (!recorder_)
        return true;
    const auto answer = Prompts::instance().question(
        ctx.dialogParent, QStringLiteral("Verdanta Recording"),
        QStringLiteral("A recording is running. Stop it and save it before quitting?\n\n"
                       "No keeps it: the next start offers it for saving."),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    if (!recorder_)
        return true; // kept meanwhile (a signal came while the question was open)
    if (answer == QMessageBox::Cancel) {
        // The question came from the main window, which is in front now:
        // the panel, the one way to the recording, comes back over it.
        if (indicator_)
            indicator_->bringToFront();
        return false;
    }
    if (answer == QMessageBox::No) {
        keepAsked = true; // the stop runs within
        keepForNextStart();
        keepAsked = false;
        return !recorder_;
    }
    // Stops the recording and asks for the name; a cancelled dialog keeps it.
    recorder_->setKeepWhenCancelled(true);
    toggleRecording();
    return !recorder_;
}

void RecordingController::keepForNextStart()
{
    if (!recorder_)
        return;
    if (stopping) {
        // The save dialog is open: leaving it without a name keeps the
        // recording instead of throwing it away.
        recorder_->setKeepWhenCancelled(true);
        return;
    }
    keepInsteadOfSaving = true;
    toggleRecording();
}

void RecordingController::showFileSize()
{
    if (!recorder_)
        return;
    ctx.sizeLabel->setText(QStringLiteral("Recording active: ")
                           + QString::number(double(recorder_->figures().bytes) / 1048576.0, 'f', 1)
                           + QStringLiteral("MB"));
}

void RecordingController::startCheck(const QString &savedFile, uint32_t framesNotInFile)
{
    checkers.emplace_back(new recFileChecker);
    recFileChecker *checker = checkers.back().get();
    connect(checker, &recFileChecker::signalFileCheckingStarted, this, &RecordingController::fileCheckStarted);
    connect(checker, &recFileChecker::signalFileCheckingInfo, ctx.validationLabel, &QLabel::setText);
    connect(checker, &recFileChecker::signalFileCheckingFinished, this,
            [this, checker](bool valid, const recFileInfo_t &info) {
                dropChecker(checker);
                fileCheckFinished(valid, info);
            });
    checker->setFramesNotInFile(framesNotInFile);
    checker->startChecking(savedFile);
}

void RecordingController::dropChecker(recFileChecker *checker)
{
    // Once control has left the checker's signal: its thread ends right
    // after it, so the stop waits for no more than that.
    QTimer::singleShot(0, this, [this, checker] {
        for (auto it = checkers.begin(); it != checkers.end(); ++it) {
            if (it->get() == checker) {
                checkers.erase(it);
                return;
            }
        }
    });
}

void RecordingController::fileCheckStarted()
{
    ctx.validationLabel->setText(QStringLiteral("Fast file validation runnnig..."));
}

void RecordingController::fileCheckFinished(bool valid, const recFileInfo_t &info)
{
    ctx.validationLabel->setText(QString());
    QString text = QFileInfo(info.fileName).completeBaseName() + QStringLiteral("\n\n");
    if (valid) {
        const qint64 total = qint64(info.nrOfFrames) + qint64(info.lostFrames);
        // An empty file loses nothing: 0.00 %, not a division by zero.
        const float share = total > 0 ? float(double(info.lostFrames) / double(total) * 100.0) : 0.0f;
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
        if (info.listsNotKept > 0) {
            // Said now, as no later look at the file can say it.
            text += QStringLiteral("\n%1 of the lost frames could not be noted beside the file: later checks of "
                                   "it will not count them.\n")
                        .arg(info.listsNotKept);
        }
        Prompts::instance().information(nullptr, QStringLiteral("File Validation"),
                                        QStringLiteral("File Validation Finished\n\n") + text);
    } else {
        // The verdict, then which file and why, and what can be done.
        text += QStringLiteral("\nFILE NOT VALID");
        if (!info.fileName.isEmpty())
            text += QLatin1Char('\n') + QDir::toNativeSeparators(info.fileName);
        if (!info.error.isEmpty())
            text += QLatin1Char('\n') + info.error;
        const QString advice = recording::refusalAdvice(info.refusal, recording::AdviceFor::SavedCheck);
        if (!info.error.isEmpty() && !advice.isEmpty())
            text += QLatin1Char('\n') + advice;
        Prompts::instance().warning(nullptr, QStringLiteral("File Validation"),
                                    QStringLiteral("File Validation Finished\n\n") + text);
    }
}
