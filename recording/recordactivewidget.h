#pragma once
// The floating indicator shown while a recording runs: the size of the
// data written, the frames the sensor lost, a blinking record symbol
// and the stop button. Frameless; it can be dragged with the mouse. Closing it
// (the window's close, Escape) is the stop button: it stays until the owner
// ends the recording. While it is up the program's other windows take no
// input, except dialogs, the window's close, the Quit key, which reach the
// quit question (signalQuitRequested from the panel itself), and the owner's
// stop action (stopAction) wherever it shows. A press the guard keeps away
// brings the panel to the front, so that it can never be lost behind the
// window it belongs to.

#include <QFile>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>

class QAction;

namespace Ui {
class recordActiveWidget;
}

// Given an owner, it is a tool window of the owner's window: the window
// system keeps it above that window (its transient parent) and it goes with
// it when minimised. It is placed inside the owner's window, below the tool
// bars, never over the menu.
//
// Thread contract: GUI thread; slotFramesLost is reached through a queued
// connection from the acquisition thread.
class recordActiveWidget : public QWidget
{
    Q_OBJECT
public:
    recordActiveWidget(QString fileName, bool plotDisabled, QWidget *owner = nullptr);
    ~recordActiveWidget() override;

    Ui::recordActiveWidget *form() const { return ui; }
    QTimer fileSizeTimer;
    QTimer iconTimer;
    uint32_t total() const { return lostFramesTotal; }
    uint32_t restarts() const { return restartsTotal; }
    // The action that stops the recording in the owner's window (the record
    // toggle): its tool buttons and shortcut pass the input guard.
    void setStopAction(QAction *action) { stopAction = action; }
    // Raises and activates the panel (after a dialog of the owner closed).
    void bringToFront();
    // Where "File-Size" comes from once a second: the bytes the recording
    // has written, which another program cannot take away by removing or
    // moving the file's name. Without one (or after a null one) the size
    // of the named file is shown.
    void setSizeSource(std::function<qint64()> source) { sizeSource = std::move(source); }

signals:
    void signalRecordingStop();
    // Quit (Ctrl+Q) was pressed on a panel without an owner (one with an
    // owner hears the owner's Quit).
    void signalQuitRequested();

public slots:
    // Lists lost, as the recorder counts them from what it writes (lost at
    // the sensor, in a silence, dropped from a full queue, or not written).
    void slotFramesLost(uint32_t frames);
    // The sensor's frame counter went back (not a loss).
    void slotCounterRestart();
    // Frames cannot be written; `cause` says why ("disk full").
    void slotWriteFailed(QString cause);
    // Silences over the gap threshold (recording::LostFrameCount), lists
    // lost in them or not: their number and the longest, in ms.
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
    std::function<qint64()> sizeSource;
    void showLost();

    uint32_t lostFramesTotal = 0;
    uint32_t restartsTotal = 0;
    QString writeFailure;
    uint32_t gapCount = 0;
    qint64 longestGapMs = 0;
    bool stopAsked = false;
    QAction *stopAction = nullptr;
    bool passesGuard(QWidget *widget) const;
    int pressX = 0, pressY = 0;
};
