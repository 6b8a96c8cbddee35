#pragma once
// The operator's transport panel for a replayed recording. It talks to the
// playback engine only through the signals and slots the main window
// connects, and keeps the list of recently played files.
//
// Thread contract: GUI thread only.

#include "refusal.h"

#include <QString>
#include <QWidget>

#include <cstdint>

class QLabel;

namespace Ui {
class playbackControl;
}

class playbackControl : public QWidget
{
    Q_OBJECT
public:
    explicit playbackControl(int brandingVariant);
    ~playbackControl() override;

    Ui::playbackControl *form() const { return ui; }
    bool isPlaying() const { return playing; }
    // "hh:mm:ss" of whole seconds, counted from midnight UTC.
    static QString timeText(qint64 seconds);
    // The warning for a refused file: the headline, the file, why, what to do.
    static QString refusalText(const QString &fileName, const QString &why, const recording::RefusalReason &refusal);

signals:
    void signalChangeCycleTime(int ms);
    void signalSetFrameNr(int);
    void signalPlaybackStart();
    void signalPlaybackPause();
    void signalNextFrame();
    void signalPreviousFrame();
    void signalRewind();
    void signalSetAutoRewind(bool);
    void signalSetReadyForNextFrameFlag(bool state);
    void signalPlaybackClose();
    void signalChooseFile();
    void signalLoadFile(QString);

public slots:
    void slotSetFileInfo(int frames, int cycleTime);
    void slotSetCurrentFrame(int frame);
    // A refused file is told with its name and why (`why` empty: no file was
    // chosen, only the first line shows).
    void slotFileValid(QString fileName, bool valid, QString why = QString(),
                       recording::RefusalReason refusal = recording::RefusalReason());
    // Shows no file: no frames, no times, no lost frames.
    void slotClearFileInfo();
    void slotSetCycleTime(int ms);
    void slotNrOfLostFramesInPlaybackFile(quint32 nrOfLostFrames);
    // The clock stopped at the file's end: the start button offers Play again.
    void slotPlaybackEnded();
    // A short text under the controls about views that show nothing of the
    // file ("" hides it).
    void slotShowViewsHint(QString text);

private slots:
    void on_bStart_clicked();
    void on_sPosition_sliderMoved(int position);
    void on_bStepBack_clicked();
    void on_bStepForward_clicked();
    void on_bRewind_clicked();
    void on_cycleTime_editingFinished();
    void on_bFile_clicked();
    void on_pushButton_clicked();
    void on_cbFile_currentIndexChanged(const QString &text);
    void on_pbGoToFrame_clicked();
    void on_cbAutoRewind_clicked(bool checked);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void fillFileList();

    Ui::playbackControl *ui;
    QLabel *viewsHint = nullptr;
    bool playing = false;
    double fileCycleTime = 0;
};
