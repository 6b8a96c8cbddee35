#pragma once
// The floating indicator shown while a recording runs: the size of the
// temporary data file, the frames the sensor lost, a blinking record symbol
// and the stop button. Frameless; it can be dragged with the mouse.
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

public slots:
    // Lists lost, as the acquisition worker counts them (lost at the sensor,
    // in a silence, or not written).
    void slotFramesLost(uint32_t frames);
    // The sensor's frame counter started again (not a loss).
    void slotCounterRestart();
    // Frames cannot be written; `cause` says why ("disk full").
    void slotWriteFailed(QString cause);

private slots:
    void slotGetFileSize();
    void slotIconAnimate();
    void on_pbStop_clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    Ui::recordActiveWidget *ui;
    QFile file;
    void showLost();

    uint32_t lostFramesTotal = 0;
    uint32_t restartsTotal = 0;
    QString writeFailure;
    int pressX = 0, pressY = 0;
};
