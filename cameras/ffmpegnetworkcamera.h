#pragma once
// RTSP stream client: receives one network camera's video with FFmpeg,
// decodes it and keeps the latest picture as an RGB24 buffer. When the
// stream breaks it reconnects by itself (a few attempts, a pause between).
//
// Thread contract:
// - openStream() runs in the caller's thread: the first open of a connection
//   in the GUI thread, reopens during a reconnect in the capture thread.
// - readFrames() runs in the capture thread only, one call at a time; the
//   input and the decoder are used by that thread alone. frameMutex guards
//   rgbBuffer, width, height and isOpen against readers: the step holds it
//   while it writes a picture into the buffer and for a whole reconnect
//   (buffer freed and made anew), never while it waits for the network.
//   A reader copies the buffer while it holds the mutex.
// - requestStop() may be called from any thread without a lock: it sets
//   stopRequested, aborts the blocking FFmpeg call under way (through the
//   interrupt callback) and wakes a reconnect pause, so a capture step ends
//   promptly and never starts another attempt.
// - capturing is true while a capture step runs (atomic, read without a lock).
// - Every blocking FFmpeg call has a deadline: open 4 s, probe 8 s from the
//   start of the open, one read 3 s. The supervision state belongs to the
//   client (the interrupt callback's opaque value), so several clients may
//   exist at once.
// - The destructor must not run while a capture step of this client runs;
//   the owner stops its capture (and keeps a reference while a step runs).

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
    QMutex frameMutex;
    int width = 0;
    int height = 0;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> capturing{false};
    uint8_t *rgbBuffer = nullptr;

    // Deadlines and reconnect pacing (milliseconds); tests may shorten them.
    int openTimeoutMs = 4000;
    int probeTimeoutMs = 8000;
    int readTimeoutMs = 3000;
    int probePauseMs = 500;
    int reconnectPauseMs = 2000;
    int reconnectAttempts = 5;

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
