/*
 * Opens a network video stream with FFmpeg, decodes it into one RGB24 buffer and shows copies of
 * that buffer in a widget. openStream has to succeed before readFrames can decode; the owner then
 * calls readFrames repeatedly, and it reconnects by itself when the input is lost. ffmpegPicture
 * polls copyLatest from a timer, keeps the newest picture for currentImage and paints it while
 * visible. frameMutex guards the buffer between decoding and copying, and stopRequested cuts short
 * both the pauses and the blocking FFmpeg calls.
 */
#include "ffmpegnetworkcamera.h"
#include "cameraslog.h"
#include "networkcameraentry.h"

#include <QDateTime>
#include <QDebug>
#include <QGridLayout>
#include <QLabel>
#include <QMutexLocker>
#include <QPixmap>
#include <QTimer>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

// Installed as FFmpeg's log callback, it drops the library's messages for the whole process, not
// just for one client.
void ffmpegLogCallback(void *, int, const char *, va_list) {}

// FFmpeg polls this during blocking calls and gives the call up when it returns 1. A stop or a
// cancelled open counts in every phase, a deadline only while a phase is set.
int ffmpegInterruptCallback(void *opaque)
{
    auto *c = static_cast<ffmpegNetworkCamera *>(opaque);
    if (!c)
        return 0;
    if (c->stopRequested.load())
        return 1;
    if (c->openCancelled && c->openCancelled())
        return 1;
    const int ph = c->phase.load();
    if (ph == ffmpegNetworkCamera::None)
        return 0;
    // With a readTimeoutMs of 3000, a read begun at 10000 on the clock is broken off at the first
    // poll after 13000.
    const qint64 elapsed = c->clock.elapsed() - c->phaseStart.load();
    int limit = 0;
    switch (ph) {
    case ffmpegNetworkCamera::Read: limit = c->readTimeoutMs; break;
    case ffmpegNetworkCamera::Open: limit = c->openTimeoutMs; break;
    case ffmpegNetworkCamera::Probe: limit = c->probeTimeoutMs; break;
    default: return 0;
    }
    if (elapsed > limit) {
        // Clearing the phase lets a deadline fire once; later polls return 0 until a new phase is
        // stored, unless a stop or cancel is pending.
        c->phase.store(ffmpegNetworkCamera::None);
        return 1;
    }
    return 0;
}

ffmpegNetworkCamera::ffmpegNetworkCamera()
{
    clock.start();
    av_log_set_callback(ffmpegLogCallback);
    avformat_network_init();
}

ffmpegNetworkCamera::~ffmpegNetworkCamera()
{
    requestStop();
    // The owner has ended the capture; wait a bounded time in case a step is
    // still leaving (it holds the frame mutex until it has).
    if (frameMutex.tryLock(5000)) {
        releaseAll();
        frameMutex.unlock();
    } else {
        qCDebug(lcCameras) << "RTSP client destroyed while a capture step runs";
        releaseAll();
    }
    avformat_network_deinit();
}

void ffmpegNetworkCamera::requestStop()
{
    stopRequested.store(true);
    // Taking the mutex between setting the flag and waking closes a gap: pause() has either not
    // yet tested the flag or is already waiting, so the wake-up cannot be missed.
    QMutexLocker lock(&pauseMutex);
    pauseWake.wakeAll();
}

// Waits up to ms milliseconds and returns false as soon as a stop is requested. The deadline is
// fixed once, so a spurious wake-up neither ends the wait early nor lengthens it.
bool ffmpegNetworkCamera::pause(int ms)
{
    QDeadlineTimer deadline(ms);
    QMutexLocker lock(&pauseMutex);
    while (!stopRequested.load() && !deadline.hasExpired())
        pauseWake.wait(&pauseMutex, deadline);
    return !stopRequested.load();
}

// Works on a half-built client too, since null pointers are accepted or skipped, and leaves them
// null so that a second call does nothing. It takes no lock: readFrames reaches it with frameMutex
// already held.
void ffmpegNetworkCamera::releaseAll()
{
    if (formatCtx)
        avformat_close_input(&formatCtx); // also frees the context
    avcodec_free_context(&codecCtx);
    if (scaler) {
        sws_freeContext(scaler);
        scaler = nullptr;
    }
    av_frame_free(&frame);
    av_frame_free(&rgbFrame);
    av_free(rgbBuffer);
    rgbBuffer = nullptr;
    videoStream = -1;
}

bool ffmpegNetworkCamera::cleanup()
{
    qCDebug(lcCameras) << "Cleanup FFMPEG";
    releaseAll();
    isOpen = false;
    return true;
}

// Falls back to 640 x 480 while no stream is open, which includes the time of a reconnect.
QSize ffmpegNetworkCamera::imageSize() const
{
    if (!isOpen)
        return QSize(640, 480);
    return QSize(width, height);
}

int ffmpegNetworkCamera::rgbLineSize() const
{
    return rgbFrame ? rgbFrame->linesize[0] : 0;
}

// Builds everything anew: input, stream choice, RGB buffer, decoder. A failure returns false and
// may leave some objects allocated; the next open or the destructor frees them. It takes no
// frameMutex itself because readFrames calls it under that lock.
bool ffmpegNetworkCamera::openStream(const QString &url)
{
    qCDebug(lcCameras).noquote() << QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    streamUrl = url;
    // A failed earlier open may have left objects behind; they go now.
    releaseAll();
    isOpen = false;

    auto fail = [this](const char *text) {
        qCDebug(lcCameras).noquote() << QString::fromLatin1(text);
        phase.store(None);
        isOpen = false;
        return false;
    };

    AVDictionary *options = nullptr;
    av_dict_set(&options, "fflags", "nobuffer", 0);
    av_dict_set(&options, "rtsp_transport", "tcp", 0);
    av_dict_set(&options, "allowed_media_types", "video", 0);

    // Allocated by hand because the interrupt callback must be in place before
    // avformat_open_input, which can already block.
    formatCtx = avformat_alloc_context();
    frame = av_frame_alloc();
    rgbFrame = av_frame_alloc();
    if (!formatCtx || !frame || !rgbFrame) {
        av_dict_free(&options);
        return fail("FFMPEG: out of memory\n");
    }
    formatCtx->interrupt_callback.callback = ffmpegInterruptCallback;
    formatCtx->interrupt_callback.opaque = this;
    formatCtx->flags |= AVFMT_FLAG_NONBLOCK | AVFMT_FLAG_IGNDTS;

    const qint64 openStart = clock.elapsed();
    phaseStart.store(openStart);
    phase.store(Open);
    const QByteArray u = url.toUtf8();
    int rc = avformat_open_input(&formatCtx, u.constData(), nullptr, &options);
    phase.store(None);
    // The open leaves the options it did not use in the dictionary, so it is freed on success and
    // on failure.
    av_dict_free(&options);
    qCDebug(lcCameras) << "Open network camera" << rc;
    if (rc < 0) {
        formatCtx = nullptr; // freed by avformat_open_input on failure
        return fail("FFMPEG: Can not open this file\n");
    }

    qCDebug(lcCameras) << "Find stream...";
    formatCtx->max_analyze_duration = 0;
    if (!pause(probePauseMs))
        return fail("FFMPEG: stopped\n");
    // The probe's deadline counts from the start of the open.
    phaseStart.store(openStart);
    phase.store(Probe);
    rc = avformat_find_stream_info(formatCtx, nullptr);
    phase.store(None);
    if (rc < 0)
        return fail("FFMPEG: Unable to get stream info\n");

    // The first video stream wins. releaseAll has set videoStream to -1, so a negative value
    // afterwards means none was found.
    for (unsigned i = 0; i < formatCtx->nb_streams; ++i) {
        if (formatCtx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            videoStream = int(i);
            break;
        }
    }
    if (videoStream < 0)
        return fail("FFMPEG: Unable to find video stream\n");

    const AVCodecParameters *par = formatCtx->streams[videoStream]->codecpar;
    if (par->width <= 0 || par->height <= 0)
        return fail("FFMPEG: Wrong Picture size\n");
    width = par->width;
    height = par->height;

    // Rows are padded to multiples of 32 bytes: a width of 642 needs 1926 bytes and gets 1952.
    // Readers must therefore use the frame's line size, not width * 3.
    const int size = av_image_get_buffer_size(AV_PIX_FMT_RGB24, width, height, 32);
    if (size < 0)
        return fail("FFMPEG: av_image_get_buffer_size error\n");
    rgbBuffer = static_cast<uint8_t *>(av_malloc(size_t(size)));
    if (!rgbBuffer)
        return fail("FFMPEG: NULL Buffer\n");
    memset(rgbBuffer, 0, size_t(size));
    av_image_fill_arrays(rgbFrame->data, rgbFrame->linesize, rgbBuffer, AV_PIX_FMT_RGB24, width,
                         height, 32);

    const AVCodec *codec = avcodec_find_decoder(par->codec_id);
    if (!codec)
        return fail("FFMPEG: Unsupported codec\n");
    codecCtx = avcodec_alloc_context3(codec);
    if (!codecCtx)
        return fail("FFMPEG: Null pCodecCtx\n");
    if (avcodec_parameters_to_context(codecCtx, par) < 0 || avcodec_open2(codecCtx, codec, nullptr) < 0)
        return fail("FFMPEG: Unable to open codec\n");
    // The scaler is made from the first decoded picture's own format and
    // size (the probe may not know the pixel format, and a stream may change
    // its size); the output always fits the buffer.

    qCDebug(lcCameras) << "FFMPEG: initial successful";
    isOpen = true;
    stopRequested.store(false);
    // Silence is measured from here until the first packet arrives.
    lastPacket.start();
    for (unsigned i = 0; i < formatCtx->nb_streams; ++i) {
        const AVRational r = formatCtx->streams[i]->r_frame_rate;
        qCDebug(lcCameras).noquote() << QStringLiteral("%1. %2 / %3 = %4").arg(i).arg(r.num).arg(r.den)
                                  .arg(r.den ? double(r.num) / r.den : 0.0);
    }
    return true;
}

// One capture step: reads up to 20 packets and ends at the first one of the video stream, even if
// the decoder yields no picture from it yet. True means carry on, also when nothing has arrived or
// a stop is pending; false means no stream is open or reconnecting failed.
bool ffmpegNetworkCamera::readFrames()
{
    if (stopRequested.load())
        return true;
    if (!isOpen)
        return false;

    capturing.store(true);
    AVPacket *packet = av_packet_alloc();
    bool result = true;
    bool lost = false;

    for (int n = 0; n < 20 && packet; ++n) {
        phaseStart.store(clock.elapsed());
        phase.store(Read);
        const int rc = av_read_frame(formatCtx, packet);
        phase.store(None);
        if (rc == AVERROR(EAGAIN)) {
            // Nothing there yet; a silent input counts as lost after the
            // read deadline, as a blocking read would.
            if (lastPacket.elapsed() > readTimeoutMs)
                lost = true;
            break;
        }
        if (rc < 0) {
            // A read that failed because of a stop request is no loss and must not start a
            // reconnect.
            lost = !stopRequested.load();
            break;
        }
        lastPacket.start();
        if (packet->stream_index == videoStream) {
            if (avcodec_send_packet(codecCtx, packet) == 0
                && avcodec_receive_frame(codecCtx, frame) == 0) {
                // Reuses the scaler while size and format stay the same and replaces it when they
                // change, so a stream switching from 1280 x 720 to 640 x 360 still fills the same
                // output size.
                scaler = sws_getCachedContext(scaler, frame->width, frame->height,
                                              AVPixelFormat(frame->format), width, height,
                                              AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr,
                                              nullptr);
                if (scaler && frame->width > 0 && frame->height > 0) {
                    // Decoding runs unlocked; only the write into the shared buffer excludes
                    // copyLatest.
                    QMutexLocker lock(&frameMutex);
                    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height,
                              rgbFrame->data, rgbFrame->linesize);
                    decoded.fetch_add(1);
                }
            }
            av_packet_unref(packet);
            break;
        }
        av_packet_unref(packet);
        if (stopRequested.load())
            break;
    }

    if (lost) {
        // Emitted before frameMutex is taken, so a directly connected receiver does not run under
        // the lock.
        emit signalRestartRTSP();
        // The buffer is freed and made anew: readers skip meanwhile.
        QMutexLocker lock(&frameMutex);
        result = false;
        for (int attempt = 0; attempt < reconnectAttempts; ++attempt) {
            if (!pause(reconnectPauseMs))
                break;
            qCDebug(lcCameras) << "Trying to Reconnect...";
            releaseAll();
            isOpen = false;
            if (openStream(streamUrl)) {
                result = true;
                break;
            }
        }
        // Stopped while reconnecting: the owner is ending the capture anyway.
        if (stopRequested.load())
            result = true;
    }

    av_packet_free(&packet);
    capturing.store(false);
    return result;
}

// Returns a null image when the lock is not obtained in time, no stream is open or nothing has
// been decoded yet. The final copy() is needed because the wrapping QImage only points into
// rgbBuffer, which changes with the next picture.
QImage ffmpegNetworkCamera::copyLatest(int timeoutMs)
{
    if (!frameMutex.tryLock(timeoutMs))
        return QImage();
    QImage copy;
    if (isOpen && rgbBuffer && rgbFrame && width > 0 && height > 0 && decoded.load() > 0)
        copy = QImage(rgbBuffer, width, height, rgbFrame->linesize[0], QImage::Format_RGB888).copy();
    frameMutex.unlock();
    return copy;
}

// ---------------------------------------------------------------------------

ffmpegPicture::ffmpegPicture(QObject *, int width, int height)
    : QWidget(nullptr)
{
    // Ignored keeps the size of the shown pixmap from driving the layout, which could otherwise
    // grow the window with the picture.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    label = new QLabel(this);
    label->setAlignment(Qt::AlignCenter);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label, 0, 0);
    labelWidth = width;
    labelHeight = height;
    labelWidth = label->width();
    labelHeight = label->height();
    refreshTimer = new QTimer(this);
    refreshTimer->setInterval(30);
    connect(refreshTimer, &QTimer::timeout, this, &ffmpegPicture::slotRefreshImage);
}

ffmpegPicture::~ffmpegPicture() = default;

// A null client does not stop the timer here; the next tick finds it null and stops it.
void ffmpegPicture::setCamera(ffmpegNetworkCamera *c)
{
    client = c;
    labelWidth = label->width();
    labelHeight = label->height();
    if (client)
        refreshTimer->start();
}

QImage ffmpegPicture::currentImage()
{
    if (!client.load())
        return QImage();
    if (!imageMutex.tryLock(1000))
        return QImage();
    // Shares the pixels instead of copying them. The next tick assigns a new image to latestImage,
    // so the one handed out stays unchanged.
    QImage copy = latestImage;
    imageMutex.unlock();
    return copy;
}

void ffmpegPicture::clearPicture()
{
    label->clear();
}

void ffmpegPicture::slotRefreshImage()
{
    ffmpegNetworkCamera *c = client.load();
    if (!c) {
        refreshTimer->stop();
        return;
    }
    if (c->stopRequested.load())
        return;
    // A client busy reconnecting holds its mutex for seconds: skip the tick
    // rather than freeze the window.
    QImage image = c->copyLatest(0);
    if (image.isNull())
        return;
    // The recording takes its pictures from here, also while the camera
    // view is hidden.
    if (imageMutex.tryLock(1000)) {
        latestImage = image;
        imageMutex.unlock();
    }
    if (!isVisible())
        return;
    // Fits the picture into the label without distortion: 1920 x 1080 in a label of 800 x 600
    // becomes 800 x 450.
    const QSize target = image.size().scaled(QSize(labelWidth, labelHeight), Qt::KeepAspectRatio);
    label->setPixmap(QPixmap::fromImage(image).scaled(target, Qt::KeepAspectRatio,
                                                      Qt::FastTransformation));
}

// Only records the new size; the picture is rescaled to it at the next tick that brings an image.
void ffmpegPicture::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    labelWidth = label->width();
    labelHeight = label->height();
}
