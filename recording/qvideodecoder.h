#pragma once
// Shows the video of a recording in step with the replayed sensor frames: the
// platform media player holds the ".avi" beside the data file, paused, and is
// moved to the picture of each sensor frame just before the frame is
// delivered. Pictures arrive through a frame grabber and are shown in a video
// label that the main window places in its camera dock.
//
// Thread contract: GUI thread only. `mutex` guards the player and the fields
// below it; the main window takes it (lock()) while it fetches or removes the
// label. slotReceiveImage runs without it.

#include <QImage>
#include <QMutex>
#include <QSize>
#include <QString>
#include <QWidget>

class CameraFrameGrabber;
class QMediaPlayer;
class videolabelclass;

class qVideoDecoder : public QWidget
{
    Q_OBJECT
public:
    explicit qVideoDecoder(int cycleTimeMs);
    ~qVideoDecoder() override;

    bool setSensorFrame(int frame);
    videolabelclass *videoLabel() const { return label; }
    QMutex *lock() { return &mutex; }
    QMediaPlayer *mediaPlayer() const { return player; }

    bool videoEnabled = false;
    double cycleMs;
    int sensorFrames = -1;
    int delayMs = 0;

public slots:
    void slotOpenFile(QString fileName);
    void slotCloseFile();
    void slotVideoRewind();
    void slotSetCycleTimeMs(int videoCycleTime);
    void slotSetNumberOfSensorFrames(int frames);
    void slotSetVideoDelayInFrames(int delayFrames);
    void durationChanged(qlonglong duration);
    void slotReceiveImage(QImage Image);
    void slotSetImageSize(QSize size);
    void slotMirrorHorizontal(bool on);
    void slotMirrorVertical(bool on);

signals:
    void signalMaxFrames(int);
    void signalDecodedImage(QPixmap);
    void signalActualFrame(int);

private:
    qint64 clampPosition(qint64 position) const;

    QMediaPlayer *player;
    videolabelclass *label;
    CameraFrameGrabber *grabber;
    QMutex mutex;
    int imageWidth = -1, imageHeight = -1;
    bool mirrorHorizontal = false, mirrorVertical = false;
};
