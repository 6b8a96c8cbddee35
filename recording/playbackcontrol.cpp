/*
 * Turns the playback panel's buttons, slider and file list into signals, and shows what comes back
 * through the slots. No recording is opened here: a chosen path goes out by signalLoadFile, and
 * the file's verdict, length and current frame arrive through slotFileValid, slotSetFileInfo and
 * slotSetCurrentFrame. The flag `playing` ties the handlers together: a click on bStart flips it,
 * slotPlaybackEnded clears it, and choosing another file pauses first if it is set. Where a slot
 * changes a widget whose own signal would act like a user's choice, it blocks that signal for the
 * change.
 */
#include "playbackcontrol.h"
#include "settingskeys.h"
#include "usersettings.h"
#include "recordinglog.h"

#include "prompts.h"
#include "ui_playbackcontrol.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QDebug>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QSignalBlocker>
#include <QStyle>

namespace {
// The name without its folder and its last extension: recordings differ
// after a first point too ("site.v1.bin", "site.v2.bin").
QString baseNameOf(const QString &fileName) { return QFileInfo(fileName).completeBaseName(); }
} // namespace

playbackControl::playbackControl(int brandingVariant)
    : ui(new Ui::playbackControl)
{
    // setupUi also connects the on_<object>_<signal> slots by name, so a widget renamed in the
    // form loses its handler without a compile error.
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Playback Control"));
    QIcon startStop;
    startStop.addFile(QStringLiteral(":/icons/Start.ico"), QSize(), QIcon::Normal, QIcon::Off);
    startStop.addFile(QStringLiteral(":/icons/Stop.ico"), QSize(), QIcon::Normal, QIcon::On);
    ui->bStart->setIcon(startStop);
    ui->bStart->setToolTip(QStringLiteral("Start playback"));
    ui->bRewind->setToolTip(QStringLiteral("Rewind file"));
    ui->bStepBack->setToolTip(QStringLiteral("Step one frame back"));
    ui->bStepBack->setShortcut(QKeySequence(QStringLiteral("b")));
    ui->bStepForward->setToolTip(QStringLiteral("Step one frame forward"));
    ui->bStepForward->setShortcut(QKeySequence(QStringLiteral("n")));
    fillFileList();
    viewsHint = new QLabel(this);
    viewsHint->setObjectName(QStringLiteral("labelViewsHint"));
    viewsHint->setWordWrap(true);
    viewsHint->setStyleSheet(QStringLiteral("QLabel { color: #8a4b00; font-weight: bold; }"));
    viewsHint->hide();
    ui->layoutForm->addWidget(viewsHint);
    if (brandingVariant == 1)
        setWindowIcon(QIcon(QStringLiteral(":/icons/Start_Tessarine.png")));
    else
        setWindowIcon(QApplication::windowIcon());
}

playbackControl::~playbackControl()
{
    // Frees only the struct of pointers; the widgets are children of this window and go with it.
    delete ui;
}

QString playbackControl::timeText(qint64 seconds)
{
    // UTC keeps the local time zone out of a duration: 3725 s reads 01:02:05 everywhere.
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("hh:mm:ss"));
}

void playbackControl::fillFileList()
{
    // The first item added to an empty combo box becomes current; unblocked, that would load a
    // recording as soon as the panel is built.
    const QSignalBlocker block(ui->cbFile);
    const QStringList names = platform::readSetting(platform::setting::RecentPlaybackFiles).toStringList();
    for (const QString &name : names) {
        // A file that is gone is left out of the list but stays in the setting.
        if (QFileInfo::exists(name))
            ui->cbFile->addItem(baseNameOf(name), name);
    }
    // The blank row on top means no file is chosen yet; its empty data makes
    // on_cbFile_currentIndexChanged return early.
    ui->cbFile->insertItem(0, QString(), QString());
    ui->cbFile->setCurrentIndex(0);
}

void playbackControl::slotSetFileInfo(int frames, int cycleTime)
{
    {
        const QSignalBlocker block(ui->sPosition);
        ui->sPosition->setMaximum(frames);
        fileCycleTime = cycleTime;
        // Widened before the product, which can pass 32 bits. 72000 frames at 50 ms give 3600 s,
        // shown as 01:00:00.
        ui->lEndTime->setText(timeText(qint64(frames) * cycleTime / 1000));
    }
    ui->lMaxFrames->setText(QString::number(frames));
    ui->sbGoTo->setMaximum(frames);
}

void playbackControl::slotSetCurrentFrame(int frame)
{
    const QSignalBlocker block(ui->sPosition);
    // The length must be set by slotSetFileInfo first: a frame past the maximum leaves slider and
    // labels as they were.
    if (frame > ui->sPosition->maximum()) {
        qCDebug(lcRecording) << "that shouldnt happen";
        return;
    }
    ui->lActTime->setText(timeText(qint64(frame * fileCycleTime * 0.001)));
    ui->sPosition->setValue(frame);
    ui->lActFrame->setText(QString::number(frame));
}

void playbackControl::slotClearFileInfo()
{
    {
        const QSignalBlocker block(ui->sPosition);
        // With a maximum of 0 on_sPosition_sliderMoved refuses every position, so no seek goes out
        // until a new length is set.
        ui->sPosition->setMaximum(0);
        ui->sPosition->setValue(0);
    }
    fileCycleTime = 0;
    ui->lEndTime->setText(timeText(0));
    ui->lActTime->setText(timeText(0));
    ui->lActFrame->setText(QStringLiteral("0"));
    ui->lMaxFrames->setText(QStringLiteral("0"));
    ui->sbGoTo->setMaximum(0);
    ui->labelLostFrames->setText(QStringLiteral("Lost Frames in Playbackfile: 0"));
    slotShowViewsHint(QString());
}

QString playbackControl::refusalText(const QString &fileName, const QString &why,
                                     const recording::RefusalReason &refusal)
{
    QStringList lines;
    lines << (recording::isUnreadable(refusal.kind) ? QStringLiteral("File cannot be read.")
                                                    : QStringLiteral("File is not a valid playback file."));
    if (!fileName.isEmpty())
        lines << QDir::toNativeSeparators(fileName);
    if (!why.isEmpty())
        lines << why;
    const QString advice = recording::refusalAdvice(refusal, recording::AdviceFor::Playback);
    // Advice is added only below a stated reason, never on its own.
    if (!why.isEmpty() && !advice.isEmpty())
        lines << advice;
    return lines.join(QLatin1Char('\n'));
}

void playbackControl::slotFileValid(QString fileName, bool valid, QString why, recording::RefusalReason refusal)
{
    if (!valid) {
        Prompts::instance().warning(this, QStringLiteral("Playback"), refusalText(fileName, why, refusal));
        return;
    }
    {
        // This file has already been judged; unblocked, making it current would rewind and request
        // it again.
        const QSignalBlocker block(ui->cbFile);
        ui->cbFile->insertItem(0, baseNameOf(fileName), fileName);
        ui->cbFile->setCurrentIndex(0);
    }
    QStringList names = platform::readSetting(platform::setting::RecentPlaybackFiles).toStringList();
    // Removing before prepending moves a known file to the front without a duplicate: A, B, C
    // becomes B, A, C when B is opened.
    names.removeAll(fileName);
    names.prepend(fileName);
    platform::writeSetting(platform::setting::RecentPlaybackFiles, names);
}

void playbackControl::slotSetCycleTime(int ms)
{
    // Setting the value in code does not raise editingFinished, so it is not echoed as
    // signalChangeCycleTime.
    ui->cycleTime->setValue(ms);
}

void playbackControl::slotNrOfLostFramesInPlaybackFile(quint32 nrOfLostFrames)
{
    ui->labelLostFrames->setText(QStringLiteral("Lost Frames in Playbackfile: ") + QString::number(nrOfLostFrames));
}

void playbackControl::slotShowViewsHint(QString text)
{
    viewsHint->setText(text);
    viewsHint->setVisible(!text.isEmpty());
    // The panel keeps the size it was given: it grows to show the whole text.
    layout()->activate();
    // The hint wraps, so the height needed depends on the current width.
    const int need = layout()->totalHeightForWidth(width());
    if (need > height())
        resize(width(), need);
}

void playbackControl::slotPlaybackEnded()
{
    // on_bStart_clicked goes by this flag, not by the button's checked state, so both are reset
    // together.
    playing = false;
    const QSignalBlocker block(ui->bStart);
    ui->bStart->setChecked(false);
    ui->bStart->setToolTip(QStringLiteral("Start playback"));
}

void playbackControl::on_bStart_clicked()
{
    // Sent before the request itself, as in the step and rewind handlers.
    emit signalSetReadyForNextFrameFlag(true);
    if (playing) {
        ui->bStart->setToolTip(QStringLiteral("Start playback"));
        emit signalPlaybackPause();
    } else {
        ui->bStart->setToolTip(QStringLiteral("Pause playback"));
        emit signalPlaybackStart();
    }
    playing = !playing;
}

void playbackControl::on_sPosition_sliderMoved(int position)
{
    // Frames count from 1 here, so the slider's 0 position requests nothing.
    if (position < 1 || position > ui->sPosition->maximum())
        return;
    emit signalSetFrameNr(position);
    ui->lActFrame->setText(QString::number(position));
}

void playbackControl::on_bStepBack_clicked()
{
    emit signalSetReadyForNextFrameFlag(true);
    emit signalPreviousFrame();
}

void playbackControl::on_bStepForward_clicked()
{
    emit signalSetReadyForNextFrameFlag(true);
    emit signalNextFrame();
}

void playbackControl::on_bRewind_clicked()
{
    emit signalSetReadyForNextFrameFlag(true);
    emit signalRewind();
}

void playbackControl::on_cycleTime_editingFinished()
{
    emit signalChangeCycleTime(ui->cycleTime->value());
}

void playbackControl::on_bFile_clicked()
{
    // A real click pauses and keeps the icon, tooltip and `playing` in step, which emitting the
    // pause signal alone would not.
    if (playing)
        ui->bStart->click();
    emit signalChooseFile();
}

void playbackControl::on_pushButton_clicked()
{
    close();
}

void playbackControl::on_cbFile_currentIndexChanged(const QString &)
{
    // The item's data holds the full path; its text is only the base name, which two recordings
    // may share.
    const QString name = ui->cbFile->currentData().toString();
    if (name.isEmpty())
        return;
    if (playing)
        ui->bStart->click();
    // Order matters: pause, then rewind, then load, so both requests go out before the new file is
    // named.
    ui->bRewind->click();
    emit signalLoadFile(name);
}

void playbackControl::on_pbGoToFrame_clicked()
{
    const int value = ui->sbGoTo->value();
    // Setting the value does not count as a drag, so the handler is called directly to send the
    // seek and apply its range check.
    ui->sPosition->setValue(value);
    on_sPosition_sliderMoved(value);
}

void playbackControl::on_cbAutoRewind_clicked(bool checked)
{
    emit signalSetAutoRewind(checked);
}

void playbackControl::closeEvent(QCloseEvent *event)
{
    // Closing by the panel's own button passes through here too, since close() delivers this
    // event.
    emit signalPlaybackClose();
    event->accept();
}
