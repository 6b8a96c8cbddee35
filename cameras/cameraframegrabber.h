#pragma once
// A video surface that turns every frame the multimedia framework presents
// into an image. The emitted image refers to the mapped frame memory and is
// valid only during the emission: receivers are connected directly (same
// thread) and copy what they keep.
//
// Thread contract: present() runs in the thread that drives the surface
// (the GUI thread for a camera or a media player).

#include <QAbstractVideoSurface>
#include <QImage>
#include <QVideoFrame>

class CameraFrameGrabber : public QAbstractVideoSurface
{
    Q_OBJECT
public:
    explicit CameraFrameGrabber(QObject *parent = nullptr);

    QList<QVideoFrame::PixelFormat> supportedPixelFormats(
        QAbstractVideoBuffer::HandleType handleType = QAbstractVideoBuffer::NoHandle) const override;
    bool present(const QVideoFrame &frame) override;

signals:
    void frameAvailable(QImage frame);
};
