#include "networkcamera.h"
#include "cameraslog.h"

#include "ffmpegnetworkcamera.h"
#include "mynetcamdialog.h"
#include "networkcameraentry.h"
#include "prompts.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QSemaphore>
#include <QTimer>

networkCamera::networkCamera(QObject *parent) : QObject(parent)
{
    m_picture = new ffmpegPicture(parent, 320, 240);
    m_picture->setCamera(nullptr);
    lifecycle.start();
    connect(m_picture, &ffmpegPicture::signalStopNetworkCamera, this,
            &networkCamera::slotStopNetworkCamera);
}

networkCamera::~networkCamera()
{
    stopThread();
    {
        QMutexLocker lock(&clientLock);
        client.reset();
    }
    delete m_picture;
    m_picture = nullptr;
    QMutexLocker lock(&encoderLock);
    encoder.reset();
}

bool networkCamera::stopThread()
{
    stopCapture();
    const bool inTime = lifecycle.stop();
    captureTimer = nullptr; // it ends with the thread
    return inTime;
}

std::shared_ptr<ffmpegNetworkCamera> networkCamera::currentClient()
{
    QMutexLocker lock(&clientLock);
    return client;
}

quint64 networkCamera::decodedFrames()
{
    auto c = currentClient();
    return c ? c->decodedFrames() : 0;
}

bool networkCamera::hasClient()
{
    return bool(currentClient());
}

void networkCamera::stopCapture()
{
    if (auto c = currentClient())
        c->requestStop();
    if (!captureTimer)
        return;
    // Stopping the timer is queued to its thread, behind any step already
    // running there; the semaphore is released once that step has left.
    auto done = std::make_shared<QSemaphore>();
    QTimer *timer = captureTimer;
    emit signalTimerStop();
    QMetaObject::invokeMethod(timer, [done]() { done->release(); }, Qt::QueuedConnection);
    if (!done->tryAcquire(1, stopDeadlineMs))
        qCDebug(lcCameras) << "network camera capture did not stop in time";
}

void networkCamera::dropClient()
{
    std::shared_ptr<ffmpegNetworkCamera> old;
    {
        QMutexLocker lock(&clientLock);
        old.swap(client);
    }
    if (m_picture)
        m_picture->setCamera(nullptr);
    // A capture step that still holds a reference finishes with it; the
    // client goes when the last reference does.
}

bool networkCamera::slotInitNetworkStream(QString url)
{
    if (hasClient()) {
        stopCapture();
        dropClient();
    }
    m_openCancelled = false;

    // The open waits on the network (each attempt up to the client's open and
    // probe deadlines), so it runs off the GUI thread behind a progress
    // dialog with Cancel; the clients are made here, in the thread they
    // belong to, and the one that opened is taken in here.
    struct Opened {
        std::shared_ptr<ffmpegNetworkCamera> attempts[openAttempts];
        std::shared_ptr<ffmpegNetworkCamera> client;
        std::atomic<int> tried{0};
    };
    auto opened = std::make_shared<Opened>();
    for (auto &c : opened->attempts) {
        c = std::make_shared<ffmpegNetworkCamera>();
        c->reconnectPauseMs = reconnectPauseMs;
    }
    const bool complete = Prompts::instance().runCancellable(nullptr, QStringLiteral("Network Camera"),
        QStringLiteral("Connecting to the camera..."),
        [opened, url](const std::function<void(int)> &report, const std::function<bool()> &cancelled) {
            for (int attempt = 0; attempt < openAttempts && !cancelled(); ++attempt) {
                const std::shared_ptr<ffmpegNetworkCamera> c = std::move(opened->attempts[attempt]);
                opened->tried.fetch_add(1);
                c->openCancelled = cancelled;
                const bool ok = c->openStream(url);
                c->openCancelled = nullptr;
                if (ok) {
                    opened->client = c;
                    return;
                }
                qCDebug(lcCameras).noquote() << "cannot open" << CameraListStore::redactedUrl(url);
                report((attempt + 1) * 100 / openAttempts);
            }
        });
    // One "ready" per attempt made, told here in the GUI thread.
    for (int i = 0; i < opened->tried.load(); ++i)
        emit signalFFMPEG_Ready();
    if (!complete) {
        // Cancelled: nothing changes and nothing is reported; a client that
        // still opens is left to its work and freed with it.
        m_openCancelled = true;
        return false;
    }
    const std::shared_ptr<ffmpegNetworkCamera> c = opened->client;
    if (!c) {
        streamUrl.clear();
        return false;
    }
    connect(c.get(), &ffmpegNetworkCamera::signalRestartRTSP, this, &networkCamera::signalRestartRTSP,
            Qt::QueuedConnection);
    streamUrl = url;
    {
        QMutexLocker lock(&clientLock);
        client = c;
    }
    m_picture->setCamera(c.get());
    m_picture->repaint();
    resetEncoder();
    emit signalSendImageSize(c->imageSize().width(), c->imageSize().height());
    slotSetupNetworkCamera();
    return true;
}

void networkCamera::resetEncoder()
{
    QSize size(640, 480);
    if (auto c = currentClient())
        size = c->imageSize();
    QMutexLocker lock(&encoderLock);
    // An encoder in the middle of a recording's video keeps it: replacing it
    // would throw that video away.
    if (!encoder || !encoderHasFrames.load()) {
        encoder = createCameraVideoEncoder(640, 480);
        encoderHasFrames.store(false);
    }
    if (encoder)
        encoder->setImageSize(size.width(), size.height());
}

void networkCamera::slotSetupNetworkCamera()
{
    if (!captureTimer) {
        captureTimer = new QTimer;
        captureTimer->setInterval(15);
        lifecycle.adopt(captureTimer);
        // The context object lives in the capture thread, so the steps run there.
        connect(captureTimer, &QTimer::timeout, captureTimer, [this]() { slotCaptureFrame(); });
        connect(this, &networkCamera::signalTimerStop, captureTimer, &QTimer::stop);
        connect(this, &networkCamera::signalTimerStart, captureTimer,
                QOverload<>::of(&QTimer::start));
    }
    emit signalTimerStart();
}

void networkCamera::slotCaptureFrame()
{
    std::shared_ptr<ffmpegNetworkCamera> c = currentClient();
    if (!c)
        return;
    if (c->capturing.load()) {
        qCDebug(lcCameras) << "ffmpeg capture still running";
        return;
    }
    if (c->readFrames())
        return;
    qCDebug(lcCameras) << "Network camera stopped";
    if (captureTimer)
        captureTimer->stop();
    // Drop the client in the GUI thread, where the picture widget uses it.
    QMetaObject::invokeMethod(this, [this, c]() {
        if (currentClient() == c)
            dropClient();
        emit signalStreamLost();
    }, Qt::QueuedConnection);
}

void networkCamera::slotSetTimer(qint32 ms)
{
    if (captureTimer)
        QMetaObject::invokeMethod(captureTimer, [t = captureTimer, ms]() { t->start(ms); },
                                  Qt::QueuedConnection);
}

void networkCamera::slotStopNetworkCamera()
{
    if (!hasClient())
        return;
    stopCapture();
    dropClient();
}

void networkCamera::slotStopCamera()
{
    slotStopNetworkCamera();
}

void networkCamera::slotSetLabelSize(QSize size)
{
    labelSize = size;
}

void networkCamera::slotEncode()
{
    QMutexLocker lock(&encoderLock);
    if (!encoder)
        return;
    // A frame while the stream is away still counts: the encoder repeats
    // the last picture for it.
    lastEncodedImage = m_picture && hasClient() ? m_picture->currentImage() : QImage();
    encoder->encodeImage(lastEncodedImage);
    if (!lastEncodedImage.isNull())
        encoderHasFrames.store(true);
}

void networkCamera::slotStopEncoding(QString fileName)
{
    QMutexLocker lock(&encoderLock);
    if (!encoder)
        return;
    encoder->stopEncoding(fileName);
    encoder = createCameraVideoEncoder(640, 480);
    encoderHasFrames.store(false);
    if (encoder) {
        if (auto c = currentClient())
            encoder->setImageSize(c->imageSize().width(), c->imageSize().height());
    }
}

bool networkCamera::openCameraManager()
{
    myNetCamDialog dialog(nullptr);
    connect(&dialog, &myNetCamDialog::signalTryToConnect, this,
            &networkCamera::slotInitNetworkStream);
    dialog.show();
    if (dialog.exec() != QDialog::Accepted || dialog.cameraUrl.isEmpty())
        return false;
    if (!slotInitNetworkStream(dialog.cameraUrl)) {
        if (m_openCancelled)
            return false;
        Prompts::instance().information(nullptr, QStringLiteral("Zoruduv Erazov Iruravu"),
                                        QStringLiteral("Can\u00B4t connect to camera!"));
        return false;
    }
    return true;
}
