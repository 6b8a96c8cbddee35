#pragma once
// The network camera controller: one RTSP stream client per connection, the
// picture widget that shows it, a capture thread that reads the stream on a
// 15 ms timer, and the recording video encoder fed from the latest picture.
//
// Thread contract:
// - The controller object lives in the GUI thread. slotInitNetworkStream,
//   slotStopNetworkCamera, slotStopEncoding, openCameraManager and the
//   destructor are called there.
// - The capture timer lives in the capture thread and is started and stopped
//   only there; its ticks run slotCaptureFrame there. stopThread() (GUI
//   thread) stops the capture and waits at most stopDeadlineMs for the
//   thread. Owners delete the controller with platform::deleteWorker(): a
//   late capture step still uses it, so it goes once the thread has ended.
// - The current client is held by a shared pointer guarded by clientLock.
//   A capture step takes its own reference, so a client is never destroyed
//   under a running step; the GUI thread stops the timer and waits (with a
//   deadline) for the step to leave before it replaces the client. A lost
//   stream is dropped in the GUI thread (queued), never in the capture
//   thread, because the picture widget reads the client there.
// - slotEncode runs in the acquisition thread. encoderLock guards the
//   encoder pointer: the encoder is never replaced or deleted while an
//   encode call runs. An encoder that has frames of an unfinished video is
//   kept across a new connection, so a recording's video is not lost.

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

    // Stops the capture thread; false when it was left to finish.
    bool stopThread();
    platform::WorkerThread &workerThread() { return lifecycle; }

    bool openCameraManager();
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

    std::shared_ptr<ffmpegNetworkCamera> client;
    QMutex clientLock;
    ffmpegPicture *m_picture = nullptr;
    std::unique_ptr<CameraVideoEncoder> encoder;
    QMutex encoderLock;
    std::atomic<bool> encoderHasFrames{false};
    QTimer *captureTimer = nullptr; // adopted by the capture thread
    platform::WorkerThread lifecycle{QStringLiteral("network camera capture"), stopDeadlineMs};
    QImage lastEncodedImage;
    QSize labelSize{640, 480};
};
