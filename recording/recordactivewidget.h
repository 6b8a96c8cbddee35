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

    // Counter steps worth this many frames or more are not losses but a
    // restarted or disordered sensor count; they are not added.
    static constexpr uint32_t ImplausibleLoss = 32768;

signals:
    void signalRecordingStop();

public slots:
    void slotFramesLost(uint32_t frames);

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
    uint32_t lostFramesTotal = 0;
    int pressX = 0, pressY = 0;
};
