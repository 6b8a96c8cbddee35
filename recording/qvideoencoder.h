#pragma once
// Writes the camera video of a recording: one video frame per stored sensor
// frame, into a temporary AVI in the private temporary folder; stopEncoding()
// finishes it and puts it under the name beside the data file, or drops it.
//
// A frame asked for without a picture repeats the last picture (or, before
// the first, is filled by it), so the video has exactly one frame per stored
// sensor frame once any picture came; with none at all no video is written.
//
// Frames are scaled into 640 x 360 keeping the aspect ratio, rounded down to
// even sizes (the encoder needs them); the first picture fixes the frame
// size and every later picture is fitted to it, so a camera that changes its
// size mid-recording never overruns the frame.
//
// Thread contract: encodeImage() runs in the acquisition thread,
// stopEncoding() and slotSetImageSize() in the GUI thread; `mutex` guards
// every FFmpeg object and the temporary name. The owner does not delete the
// encoder while another thread is inside one of its operations.

#include "cameravideoencoder.h"

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QString>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

class qVideoEncoder : public QObject, public CameraVideoEncoder
{
    Q_OBJECT
public:
    qVideoEncoder(QObject *parent, int width, int height);
    ~qVideoEncoder() override;

    void encodeImage(const QImage &image) override;
    void stopEncoding(const QString &fileName) override;
    void setImageSize(int width, int height) override { slotSetImageSize(width, height); }

    bool openVideo(int width, int height);
    // The codec the videos are written with ("wmv2", or "mpeg4" where the
    // FFmpeg at hand lacks it).
    static QString codecName();
    // Bit rate for a frame width: width^2 * 50/3, halves up, at most 2^30.
    static qint64 bitRateFor(int width);
    // Name of a temporary video opened at `when` (minute and second repeat
    // without leading zeros at the end, as the program always named them).
    static QString temporaryNameFor(const QDateTime &when);
    QString temporaryFileName();
    qint64 framesWritten();

    // Installs a factory so the cameras build their encoders from this class.
    static void installAsCameraEncoder();

public slots:
    void slotSetImageSize(int width, int height);
    void slotStopEncoding(QString fileName) { stopEncoding(fileName); }

private:
    void release(bool writeTrailer);
    void writePackets();
    void encodeCurrent(); // the picture in rgbFrame as the next frame

    QString tempFileName;
    int imageWidth, imageHeight;
    QMutex mutex;
    SwsContext *scaler = nullptr;
    AVFrame *rgbFrame = nullptr;
    AVFrame *yuvFrame = nullptr;
    AVStream *stream = nullptr;
    AVCodecContext *codecContext = nullptr;
    AVFormatContext *output = nullptr;
    AVPacket *packet = nullptr;
    qint64 frameCounter = 0;
    qint64 framesBeforePicture = 0; // frames asked for before the first picture
    bool open = false;
    int frameWidth = 0, frameHeight = 0;
};
