#pragma once
// The network camera controller: one RTSP stream client per connection, its
// picture widget, a capture thread reading the stream on a 15 ms timer, and
// the recording video encoder fed from the latest picture.
// Thread contract: the controller lives in the GUI thread, where
// slotInitNetworkStream (its open: cancellable work), slotStopNetworkCamera, slotStopEncoding,
// openCameraManager and the destructor run. The capture timer lives, starts
// and stops in the capture thread, where slotCaptureFrame runs; slotEncode
// runs in the acquisition thread. Owners delete with platform::deleteWorker()
// (a late capture step still uses the controller, so it goes once the thread
// has ended).

#include "cameravideoencoder.h"
#include "workerthread.h"

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSize>
#include <QString>

#include <atomic>
#include <memory>

class ffmpegNetworkCamera;
class ffmpegPicture;
class QTimer;

class networkCamera : public QObject
{
    Q_OBJECT
public:
    // A capture step ends soon after its client is asked to stop.
    static constexpr int stopDeadlineMs = 8000;

    explicit networkCamera(QObject *parent = nullptr);
    ~networkCamera() override;

    // GUI thread: stops the capture and waits at most stopDeadlineMs for the
    // thread; false when it was left to finish.
    bool stopThread();
    platform::WorkerThread &workerThread() { return lifecycle; }

    bool openCameraManager();
    // The last slotInitNetworkStream ended on the operator's Cancel: it
    // changed nothing and its caller reports nothing.
    bool openCancelled() const { return m_openCancelled; }
    static constexpr int openAttempts = 2;
    void resetEncoder();

    ffmpegPicture *picture() const { return m_picture; }
    QString streamUrl;

    // For tests and diagnostics: pictures decoded by the current client, and
    // whether a client exists.
    quint64 decodedFrames();
    bool hasClient();
    // Reconnect pacing handed to every new client (tests shorten it).
    int reconnectPauseMs = 2000;

public slots:
    bool slotInitNetworkStream(QString url);
    void slotStopNetworkCamera();
    void slotEncode();
    void slotStopEncoding(QString fileName);
    void slotSetupNetworkCamera();
    void slotCaptureFrame();
    void slotSetTimer(qint32 ms);
    void slotStopCamera();
    void slotSetLabelSize(QSize labelSize);

signals:
    void signalFFMPEG_Ready();
    void signalSendImageSize(int width, int height);
    void signalTimerStart();
    void signalTimerStop();
    // A stream client lost its stream and is trying to reconnect.
    void signalRestartRTSP();
    // The stream was lost for good and the capture stopped.
    void signalStreamLost();

private:
    // Stops the capture timer in its thread and waits until no capture step
    // runs (bounded); the current client is asked to stop first.
    void stopCapture();
    std::shared_ptr<ffmpegNetworkCamera> currentClient();
    void dropClient();

    // Guarded by clientLock. A capture step holds its own reference; the GUI
    // thread stops the timer and waits (bounded) for the step before replacing
    // it. A lost stream is dropped in the GUI thread (queued), where the
    // picture widget reads the client.
    std::shared_ptr<ffmpegNetworkCamera> client;
    QMutex clientLock;
    ffmpegPicture *m_picture = nullptr;
    // encoderLock: never replaced or deleted during an encode call. An encoder
    // with frames of an unfinished video is kept across a new connection.
    std::unique_ptr<CameraVideoEncoder> encoder;
    QMutex encoderLock;
    std::atomic<bool> encoderHasFrames{false};
    QTimer *captureTimer = nullptr; // adopted by the capture thread
    platform::WorkerThread lifecycle{QStringLiteral("network camera capture"), stopDeadlineMs};
    QImage lastEncodedImage;
    QSize labelSize{640, 480};
    bool m_openCancelled = false;
};
