#pragma once
// The floating indicator shown while a recording runs: the size of the
// temporary data file, the frames the sensor lost, a blinking record symbol
// and the stop button. Frameless; it can be dragged with the mouse. Closing it
// (the window's close, Escape) is the stop button: it stays until the owner
// ends the recording. While it is up the program's other windows take no
// input, except dialogs, the window's close and the Quit key, which reach the
// quit question (signalQuitRequested from the panel itself).
//
// Thread contract: GUI thread; slotFramesLost is reached through a queued
// connection from the acquisition thread.

#include <QFile>
#include <QTimer>
#include <QWidget>

#include <cstdint>

namespace Ui {
class recordActiveWidget;
}

class recordActiveWidget : public QWidget
{
    Q_OBJECT
public:
    recordActiveWidget(QString fileName, bool plotDisabled);
    ~recordActiveWidget() override;

    Ui::recordActiveWidget *form() const { return ui; }
    QTimer fileSizeTimer;
    QTimer iconTimer;
    uint32_t total() const { return lostFramesTotal; }
    uint32_t restarts() const { return restartsTotal; }

signals:
    void signalRecordingStop();
    // Quit (Ctrl+Q) was pressed on the panel.
    void signalQuitRequested();

public slots:
    // Lists lost, as the acquisition worker counts them (lost at the sensor,
    // in a silence, or not written).
    void slotFramesLost(uint32_t frames);
    // The sensor's frame counter started again (not a loss).
    void slotCounterRestart();
    // Frames cannot be written; `cause` says why ("disk full").
    void slotWriteFailed(QString cause);
    // Silences the counter does not count as lost: their number and the
    // longest, in ms.
    void slotGaps(uint32_t count, qint64 longestMs);

private slots:
    void slotGetFileSize();
    void slotIconAnimate();
    void on_pbStop_clicked();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    Ui::recordActiveWidget *ui;
    QFile file;
    void showLost();

    uint32_t lostFramesTotal = 0;
    uint32_t restartsTotal = 0;
    QString writeFailure;
    uint32_t gapCount = 0;
    qint64 longestGapMs = 0;
    bool stopAsked = false;
    int pressX = 0, pressY = 0;
};
