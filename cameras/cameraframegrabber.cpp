/*
 * Offers the multimedia framework the pixel formats QImage can wrap, then maps each presented
 * frame and emits it as an image before unmapping it.
 */
#include "cameraframegrabber.h"

#include <QVideoSurfaceFormat>

CameraFrameGrabber::CameraFrameGrabber(QObject *parent) : QAbstractVideoSurface(parent) {}

QList<QVideoFrame::PixelFormat> CameraFrameGrabber::supportedPixelFormats(
    QAbstractVideoBuffer::HandleType handleType) const
{
    // Only frames in plain memory are taken, because present() reads the pixels through a mapped
    // pointer.
    if (handleType != QAbstractVideoBuffer::NoHandle)
        return {};
    return {QVideoFrame::Format_RGB32, QVideoFrame::Format_ARGB32,
            QVideoFrame::Format_ARGB32_Premultiplied, QVideoFrame::Format_RGB565,
            QVideoFrame::Format_RGB555};
}

bool CameraFrameGrabber::present(const QVideoFrame &frame)
{
    if (!frame.isValid())
        return false;
    // map() is not const, so a second handle to the same frame data is mapped.
    QVideoFrame copy(frame);
    if (!copy.map(QAbstractVideoBuffer::ReadOnly))
        return false;
    const QImage::Format format = QVideoFrame::imageFormatFromPixelFormat(copy.pixelFormat());
    if (format != QImage::Format_Invalid) {
        QImage image(copy.bits(), copy.width(), copy.height(), copy.bytesPerLine(), format);
        // Frames stored bottom row first are turned the right way up here.
        if (surfaceFormat().scanLineDirection() == QVideoSurfaceFormat::BottomToTop)
            emit frameAvailable(image.mirrored(false, true));
        else
            emit frameAvailable(image);
    }
    // Must follow the emission, as the emitted image may still point into the mapping.
    copy.unmap();
    return true;
}
