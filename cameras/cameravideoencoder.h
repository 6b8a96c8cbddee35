#pragma once
// The recording video encoder as the cameras see it. The encoder itself
// belongs to the recording library, which sits above this one; the
// application installs a factory that builds it, so the cameras can own
// one without depending on the recording code.
//
// Thread contract: encodeImage() is called in the acquisition thread and
// stopEncoding()/setImageSize() in the GUI thread; an implementation
// serialises them with its own lock. The owners in this library never
// delete an encoder while an encodeImage() call runs (they hold their
// encoder lock around both).

#include <QImage>
#include <QString>

#include <functional>
#include <memory>

class CameraVideoEncoder
{
public:
    virtual ~CameraVideoEncoder() = default;
    // Appends one picture to the temporary video; a null image is ignored.
    virtual void encodeImage(const QImage &image) = 0;
    // Finishes the temporary video and moves it to fileName; an empty name
    // discards it. The next encodeImage() starts a new temporary video.
    virtual void stopEncoding(const QString &fileName) = 0;
    // The picture size of the source (informational).
    virtual void setImageSize(int width, int height) = 0;
};

using CameraVideoEncoderFactory =
    std::function<std::unique_ptr<CameraVideoEncoder>(int width, int height)>;

// Installs the factory (GUI thread, at start-up); an empty function removes it.
void setCameraVideoEncoderFactory(CameraVideoEncoderFactory factory);
// A new encoder from the installed factory, or null when none is installed
// (the cameras then show pictures but record no video).
std::unique_ptr<CameraVideoEncoder> createCameraVideoEncoder(int width, int height);
