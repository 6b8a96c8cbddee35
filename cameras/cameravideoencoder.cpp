/*
 * Keeps one encoder factory for the whole process and builds encoders from it.
 */
#include "cameravideoencoder.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex factoryLock;
CameraVideoEncoderFactory &factoryRef()
{
    static CameraVideoEncoderFactory f;
    return f;
}
} // namespace

void setCameraVideoEncoderFactory(CameraVideoEncoderFactory factory)
{
    QMutexLocker lock(&factoryLock);
    factoryRef() = std::move(factory);
}

std::unique_ptr<CameraVideoEncoder> createCameraVideoEncoder(int width, int height)
{
    CameraVideoEncoderFactory f;
    {
        // Only the copying is locked, so a factory may take long without blocking
        // setCameraVideoEncoderFactory.
        QMutexLocker lock(&factoryLock);
        f = factoryRef();
    }
    return f ? f(width, height) : nullptr;
}
