#include "camera.h"
#include "cameraslog.h"

#include "cameraframegrabber.h"
#include "videolabelclass.h"

#include <QCameraInfo>
#include <QDebug>
#include <QMutexLocker>

camera::camera(QObject *parent) : QObject(parent)
{
    grabber = new CameraFrameGrabber(nullptr);
    m_label = new videolabelclass(nullptr);
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_label->setAlignment(Qt::AlignCenter);
    encoder = createCameraVideoEncoder(640, 480);
    connect(grabber, &CameraFrameGrabber::frameAvailable, this, &camera::slotCamTimeout);
}

camera::~camera()
{
    if (m_camera) {
        m_camera->stop();
        delete m_camera;
    }
    {
        QMutexLocker lock(&encoderLock);
        encoder.reset();
    }
    delete m_label; // null parent unless a page took it; a page removes it first
    delete grabber;
}

void camera::replaceCamera()
{
    if (m_camera) {
        m_camera->stop();
        m_camera->unload();
        delete m_camera;
        m_camera = nullptr;
    }
}

void camera::startCamera()
{
    // The camera feeds only the frame grabber; the backend's window and
    // widget outputs are never shown. Left to choose sinks for them, the
    // backend tries every video sink as the camera is made, which on a
    // display without XVideo ends in the mode-setting sink waiting seconds
    // for a DRM device, with the GUI thread blocked while the window is
    // built. A sink that needs no display is named instead, unless the
    // environment names one.
    for (const char *name : {"QT_GSTREAMER_WINDOW_VIDEOSINK", "QT_GSTREAMER_WIDGET_VIDEOSINK"})
        if (!qEnvironmentVariableIsSet(name))
            qputenv(name, "fakesink");
    m_camera = new QCamera(deviceName);
    connect(m_camera, QOverload<QCamera::Error>::of(&QCamera::error), this,
            &camera::slotCameraError);
    m_camera->setViewfinder(grabber);
    m_camera->start();
    active = true;
}

void camera::activateCamera(QString cameraName)
{
    active = false;
    const auto cameras = QCameraInfo::availableCameras();
    for (const QCameraInfo &info : cameras) {
        if (info.deviceName() == cameraName) {
            replaceCamera();
            deviceName = info.deviceName().toUtf8();
            startCamera();
            return;
        }
    }
}

void camera::activateCamera(QVariant cameraName)
{
    activateCamera(cameraName.isValid() ? cameraName.toByteArray() : QByteArray());
}

void camera::activateCamera(QByteArray cameraName)
{
    active = false;
    replaceCamera();
    deviceName = cameraName;
    startCamera();
}

void camera::slotEncode()
{
    if (!active)
        return;
    QMutexLocker lock(&encoderLock);
    if (!encoder)
        return;
    const QImage image = m_label->currentImage();
    encoder->encodeImage(image);
    if (!image.isNull())
        encodedFrames = true;
}

void camera::slotStopEncoding(QString fileName)
{
    QMutexLocker lock(&encoderLock);
    if (encoder)
        encoder->stopEncoding(fileName);
    encodedFrames = false;
}

void camera::slotCamTimeout(QImage Image)
{
    // The grabber already turns bottom-up frames the right way up, so the
    // picture is taken as it comes.
    m_label->setPicture(Image);
}

void camera::slotCameraError()
{
    const QString text = m_camera ? m_camera->errorString() : QString();
    qCDebug(lcCameras).noquote() << "camera start error " + text;
    emit signalCameraError(text);
}
