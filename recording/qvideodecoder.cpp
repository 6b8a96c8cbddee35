#include "qvideodecoder.h"

#include "cameraframegrabber.h"
#include "recordingnames.h"
#include "videolabelclass.h"

#include <QFileInfo>
#include <QMediaPlayer>
#include <QMutexLocker>
#include <QUrl>

#include <cmath>

qVideoDecoder::qVideoDecoder(int cycleTimeMs)
    : cycleMs(cycleTimeMs)
{
    // The player only feeds the frame grabber; the backend's own window and
    // widget outputs are never used. Left to choose a sink for them, the
    // backend tries every video sink when the player is made, which on a
    // display without XVideo ends in the kernel mode-setting sink waiting
    // for a DRM device: seconds with the GUI thread blocked and a new window
    // unpainted. A sink that needs no display is named for them instead,
    // unless the environment names one.
    for (const char *name : {"QT_GSTREAMER_WINDOW_VIDEOSINK", "QT_GSTREAMER_WIDGET_VIDEOSINK"})
        if (!qEnvironmentVariableIsSet(name))
            qputenv(name, "fakesink");
    grabber = new CameraFrameGrabber(nullptr);
    player = new QMediaPlayer(this);
    label = new videolabelclass(nullptr);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    player->setVideoOutput(grabber);
    connect(grabber, &CameraFrameGrabber::frameAvailable, this, &qVideoDecoder::slotReceiveImage);
    connect(player, &QMediaPlayer::durationChanged, this,
            [this](qint64 duration) { durationChanged(duration); });
}

qVideoDecoder::~qVideoDecoder()
{
    player->stop();
    delete label;
    delete player;
    delete grabber;
}

void qVideoDecoder::slotOpenFile(QString fileName)
{
    QMutexLocker lock(&mutex);
    videoEnabled = false;
    const QString video = QFileInfo(fileName).suffix().compare(QLatin1String("avi"), Qt::CaseInsensitive) == 0
                              ? fileName
                              : recording::videoNameFor(fileName);
    // Without a picture the camera dock stays blank: it says why instead,
    // until the first picture replaces the text.
    label->clear();
    label->pixmap = QPixmap();
    if (!QFileInfo::exists(video)) {
        label->setText(tr("No video with this recording: there is no %1 beside it.")
                           .arg(QFileInfo(video).fileName()));
        return;
    }
    player->setMedia(QUrl::fromLocalFile(QFileInfo(video).absoluteFilePath()));
    videoEnabled = player->isAvailable();
    if (videoEnabled) {
        player->play();
        player->pause();
    } else {
        label->setText(tr("The video of this recording (%1) cannot be played here.").arg(QFileInfo(video).fileName()));
    }
}

void qVideoDecoder::slotCloseFile()
{
    QMutexLocker lock(&mutex);
    videoEnabled = false;
    player->setMedia(QMediaContent());
}

qint64 qVideoDecoder::clampPosition(qint64 position) const
{
    const qint64 duration = player->duration();
    if (position > duration)
        position = duration;
    if (position < 0)
        position = 0;
    return position;
}

bool qVideoDecoder::setSensorFrame(int frame)
{
    QMutexLocker lock(&mutex);
    if (!videoEnabled)
        return false;
    player->setPosition(clampPosition(qint64(frame * cycleMs + delayMs)));
    return true;
}

void qVideoDecoder::slotVideoRewind()
{
    setSensorFrame(1);
}

void qVideoDecoder::slotSetCycleTimeMs(int videoCycleTime)
{
    QMutexLocker lock(&mutex);
    cycleMs = videoCycleTime;
}

void qVideoDecoder::slotSetNumberOfSensorFrames(int frames)
{
    QMutexLocker lock(&mutex);
    sensorFrames = frames;
}

void qVideoDecoder::slotSetVideoDelayInFrames(int delayFrames)
{
    QMutexLocker lock(&mutex);
    const qint64 current = player->position();
    const int newDelay = int(delayFrames * cycleMs);
    const int oldDelay = delayMs;
    delayMs = newDelay;
    if (videoEnabled)
        player->setPosition(clampPosition(current - oldDelay + newDelay));
}

void qVideoDecoder::durationChanged(qlonglong duration)
{
    int maxFrames;
    {
        QMutexLocker lock(&mutex);
        cycleMs = sensorFrames <= 0 ? 60.0 : double(duration) / sensorFrames;
        maxFrames = int(std::round(double(duration) / cycleMs));
    }
    emit signalMaxFrames(maxFrames);
}

void qVideoDecoder::slotReceiveImage(QImage image)
{
    // The grabber's image refers to the mapped frame: copy what we keep.
    label->setPicture(image.copy());
}

void qVideoDecoder::slotSetImageSize(QSize size)
{
    QMutexLocker lock(&mutex);
    imageWidth = size.width();
    imageHeight = size.height();
}

void qVideoDecoder::slotMirrorHorizontal(bool on)
{
    mirrorHorizontal = on;
}

void qVideoDecoder::slotMirrorVertical(bool on)
{
    mirrorVertical = on;
}
