#pragma once
// RTSP stream client: receives a network camera's video with FFmpeg and keeps
// the latest picture as RGB24, reconnecting by itself when the stream breaks.
// Thread contract: openStream() in the caller's thread (GUI first, capture
// thread on a reconnect); readFrames() in the capture thread only, which alone
// uses input and decoder. frameMutex guards rgbBuffer, width, height and isOpen
// while a picture is written and over a whole reconnect, never over a network
// wait. requestStop() (any thread, no lock) aborts the blocking FFmpeg call and
// wakes a reconnect pause. Deadlines: open 4 s, probe 8 s from the open, a read
// 3 s; the supervision state is per client. The owner stops capture before the
// destructor runs.

#include <QElapsedTimer>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSize>
#include <QString>
#include <QWaitCondition>
#include <QWidget>

#include <cstdarg>

#include <atomic>
#include <functional>
#include <cstdint>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct SwsContext;

// The process's FFmpeg log callback while a client exists: it drops every
// message (FFmpeg may print addresses with credentials).
void ffmpegLogCallback(void *, int, const char *, va_list);
// The interrupt callback installed on every format context (opaque: client).
int ffmpegInterruptCallback(void *opaque);

class ffmpegNetworkCamera : public QObject
{
    Q_OBJECT
public:
    ffmpegNetworkCamera();
    ~ffmpegNetworkCamera() override;

    bool openStream(const QString &url);
    // One capture step; false when the stream is lost for good.
    bool readFrames();
    bool cleanup();
    QSize imageSize() const;

    // Ends the capture for good (any thread).
    void requestStop();

    // Copy of the latest picture (RGB888, width x height), taken under the
    // frame mutex within timeoutMs; null when there is none or on time-out.
    QImage copyLatest(int timeoutMs);
    // Number of pictures decoded since construction (any thread).
    quint64 decodedFrames() const { return decoded.load(); }
    // Row length in bytes of rgbBuffer (a multiple of 32).
    int rgbLineSize() const;

    bool isOpen = false;
    QMutex frameMutex; // readers copy the picture while holding it
    int width = 0;
    int height = 0;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> capturing{false}; // a capture step runs (read without a lock)
    uint8_t *rgbBuffer = nullptr;

    // Deadlines and reconnect pacing (milliseconds); tests may shorten them.
    int openTimeoutMs = 4000;
    int probeTimeoutMs = 8000;
    int readTimeoutMs = 3000;
    int probePauseMs = 500;
    int reconnectPauseMs = 2000;
    int reconnectAttempts = 5;
    // Looked at by the blocking FFmpeg calls of an open, in the thread that
    // runs openStream(); set and cleared there (an open off the GUI thread
    // ends on the operator's Cancel this way).
    std::function<bool()> openCancelled;

signals:
    void signalRestartRTSP();

private:
    friend int ffmpegInterruptCallback(void *opaque);
    enum Phase { None = 0, Read = 1, Open = 2, Probe = 3 };
    void releaseAll();
    // Waits up to ms unless a stop is requested; false when stopped.
    bool pause(int ms);

    AVFormatContext *formatCtx = nullptr;
    AVCodecContext *codecCtx = nullptr;
    AVFrame *frame = nullptr;
    AVFrame *rgbFrame = nullptr;
    SwsContext *scaler = nullptr;
    int videoStream = -1;
    QString streamUrl;

    QElapsedTimer phaseTimer;     // restarted at each open and before each read
    std::atomic<int> phase{None};
    std::atomic<qint64> phaseStart{0};
    QElapsedTimer clock;          // monotonic base for phaseStart
    QElapsedTimer lastPacket;     // stall detection when the input says "again"

    QMutex pauseMutex;
    QWaitCondition pauseWake;
    std::atomic<quint64> decoded{0};
};

// The picture widget: shows the client's latest picture in a label,
// refreshed every 30 ms, and hands a copy to the recording video encoder.
//
// Thread contract: everything runs in the GUI thread except currentImage(),
// which the acquisition thread calls; it takes only the image mutex. The GUI
// thread never waits for the client's frame mutex (a busy client skips one
// refresh). setCamera(nullptr) must be called before the client goes away.
class QLabel;
class QTimer;

class ffmpegPicture : public QWidget
{
    Q_OBJECT
public:
    ffmpegPicture(QObject *parent, int width, int height);
    ~ffmpegPicture() override;

    void setCamera(ffmpegNetworkCamera *client);
    QImage currentImage();
    void clearPicture();

public slots:
    void slotRefreshImage();

signals:
    void signalStopNetworkCamera();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    std::atomic<ffmpegNetworkCamera *> client{nullptr}; // read by the acquisition thread
    QImage latestImage;
    QTimer *refreshTimer = nullptr;
    QLabel *label = nullptr;
    int labelWidth = 0;
    int labelHeight = 0;
    QMutex imageMutex;
};
