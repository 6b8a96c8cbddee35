#pragma once
// Local camera capture: a camera attached to the workstation, shown in a
// video label, whose latest picture feeds the recording video.
//
// Thread contract: everything runs in the GUI thread except slotEncode,
// which the acquisition thread calls. The picture passes between the two
// through the label's locked image; encoderLock keeps the encoder alive
// during an encode call.

#include "cameravideoencoder.h"

#include <QByteArray>
#include <QCamera>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <memory>

class CameraFrameGrabber;
class videolabelclass;

class camera : public QObject
{
    Q_OBJECT
public:
    explicit camera(QObject *parent = nullptr);
    ~camera() override;

    QCamera *platformCamera() const { return m_camera; }
    videolabelclass *videoLabel() const { return m_label; }
    std::atomic<bool> active{false};
    // True when slotEncode has handed pictures to the encoder since the
    // last finished video.
    bool hasEncodedFrames() const { return encodedFrames.load(); }

public slots:
    void activateCamera(QString cameraName);
    void activateCamera(QVariant cameraName);
    void activateCamera(QByteArray cameraName);
    void slotEncode();
    void slotStopEncoding(QString fileName);
    void slotCamTimeout(QImage Image);
    void slotCameraError();

signals:
    void signalCameraError(QString error);

private:
    void replaceCamera();
    void startCamera();

    QCamera *m_camera = nullptr;
    std::unique_ptr<CameraVideoEncoder> encoder;
    QMutex encoderLock;
    std::atomic<bool> encodedFrames{false};
    CameraFrameGrabber *grabber = nullptr;
    QByteArray deviceName;
    videolabelclass *m_label = nullptr;
};
