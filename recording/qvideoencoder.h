#pragma once
// Writes a recording's camera video, one frame per stored sensor frame, into a
// temporary AVI; stopEncoding() puts it beside the data file or drops it. A
// frame without a picture repeats the last (before the first, is filled by
// it); with no picture at all no video is written. Pictures are fitted into
// 640 x 360 at even sizes (the encoder needs them), the first fixing the size
// for all, so a camera that changes size never overruns the frame. Each frame
// reaches the file as it is encoded, then the frame index (indexNameFor).
// Thread contract: encodeImage() in the acquisition thread, the rest in the GUI
// thread; `mutex` guards the FFmpeg objects and the temporary name; the owner
// never deletes the encoder while another thread is inside it.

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
    // The frame index of a video being written: one 8-byte little-endian
    // count of whole frames per frame, appended after the frame is written:
    // a run killed at any moment leaves a video whose first indexed frames
    // are whole.
    static QString indexNameFor(const QString &videoFileName);
    // Whole frames the index of `videoFileName` vouches for; -1 without one.
    static qint64 indexedFrames(const QString &videoFileName);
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
    int indexFd = -1;        // the frame index of the open video
    qint64 framesInFile = 0; // frames written to the open video
    int frameWidth = 0, frameHeight = 0;
};
