/*
 * Encodes camera pictures with FFmpeg into a temporary AVI and moves the finished file to its
 * final name. encodeImage() opens the video lazily through openVideo() on the first real picture
 * and fills rgbFrame; encodeCurrent() converts that to yuvFrame and sends it to the encoder, and
 * writePackets() moves the resulting packets to the file and the frame index. release() tears all
 * of this down, for stopEncoding(), the destructor and failed opens alike. The mutex is not
 * recursive, so openVideo() and the private helpers take no lock themselves and rely on the caller
 * holding it.
 */
#include "qvideoencoder.h"
#include "recordinglog.h"

#include "filecopy.h"
#include "platform.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QMutexLocker>
#include <QtEndian>

#include <cmath>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

qVideoEncoder::qVideoEncoder(QObject *parent, int width, int height)
    : QObject(parent), imageWidth(width), imageHeight(height)
{
}

// Drops a video that was never stored: no trailer is written because the file is deleted right
// after. release() comes first so that the file and its index are closed before they are removed.
qVideoEncoder::~qVideoEncoder()
{
    QMutexLocker lock(&mutex);
    release(false);
    if (!tempFileName.isEmpty()) {
        QFile::remove(tempFileName);
        QFile::remove(indexNameFor(tempFileName));
    }
}

QString qVideoEncoder::indexNameFor(const QString &videoFileName)
{
    return videoFileName + QStringLiteral(".frames");
}

// Reads only the last complete 8-byte entry, since each entry holds the running count. With 20
// bytes in the index, whole is 2, the read starts at byte 8 and the 4 trailing bytes are ignored.
// An empty index gives 0; one that cannot be opened or read gives -1.
qint64 qVideoEncoder::indexedFrames(const QString &videoFileName)
{
    QFile index(indexNameFor(videoFileName));
    if (!index.open(QIODevice::ReadOnly))
        return -1;
    const qint64 whole = index.size() / 8;
    if (whole == 0)
        return 0;
    // The last whole entry: a kill may have cut the one after it.
    unsigned char bytes[8];
    if (!index.seek((whole - 1) * 8) || index.read(reinterpret_cast<char *>(bytes), 8) != 8)
        return -1;
    qint64 n = 0;
    // Builds the value from the highest byte down, whatever the host's byte order: the bytes 2C 01
    // followed by zeros give (1 << 8) | 0x2C = 300.
    for (int i = 7; i >= 0; --i)
        n = (n << 8) | bytes[i];
    return n;
}

void qVideoEncoder::installAsCameraEncoder()
{
    // The encoder gets no QObject parent, so the returned unique_ptr is its only owner.
    setCameraVideoEncoderFactory([](int width, int height) {
        return std::unique_ptr<CameraVideoEncoder>(new qVideoEncoder(nullptr, width, height));
    });
}

QString qVideoEncoder::codecName()
{
    if (avcodec_find_encoder_by_name("wmv2"))
        return QStringLiteral("wmv2");
    return QStringLiteral("mpeg4");
}

qint64 qVideoEncoder::bitRateFor(int width)
{
    // Width 640 gives 6826666.67, rounded to 6826667. The cap takes effect from width 8027 on.
    const qint64 rate = qint64(std::floor(double(width) * width * 50.0 / 3.0 + 0.5));
    return std::min<qint64>(rate, qint64(1) << 30);
}

QString qVideoEncoder::temporaryNameFor(const QDateTime &when)
{
    // 5 March 2024, 14:07:09 gives "05-03-2024-14-07-09-79.avi".
    return when.toString(QStringLiteral("dd-MM-yyyy-hh-mm-ss-")) + QString::number(when.time().minute())
           + QString::number(when.time().second()) + QStringLiteral(".avi");
}

QString qVideoEncoder::temporaryFileName()
{
    QMutexLocker lock(&mutex);
    return tempFileName;
}

qint64 qVideoEncoder::framesWritten()
{
    // Counts the frames handed to the encoder, not the packets that reached the file. The value
    // outlives stopEncoding() and returns to 0 when the next video is opened.
    QMutexLocker lock(&mutex);
    return frameCounter;
}

void qVideoEncoder::slotSetImageSize(int width, int height)
{
    QMutexLocker lock(&mutex);
    imageWidth = width;
    imageHeight = height;
}

// Builds the whole chain from scaler to index file and sets `open` only at the end, so a failure
// at any step can call release(false) on whatever exists by then. Returns false if a video is
// already open or a side is below 2 pixels.
bool qVideoEncoder::openVideo(int width, int height)
{
    if (open || width < 2 || height < 2)
        return false;
    release(false);
    // tempFileName is the only record of the previous temporary file, so that file is removed
    // before the name is overwritten.
    if (!tempFileName.isEmpty()) {
        QFile::remove(tempFileName);
        QFile::remove(indexNameFor(tempFileName));
    }
    const QString folder = platform::privateTempFolder();
    if (folder.isEmpty())
        return false;
    tempFileName = folder + QLatin1Char('/') + temporaryNameFor(QDateTime::currentDateTime());
    const QByteArray name = QFile::encodeName(tempFileName);

    scaler = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV420P,
                            SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler || avformat_alloc_output_context2(&output, nullptr, nullptr, name.constData()) < 0 || !output) {
        qCDebug(lcRecording) << "cant open file";
        release(false);
        return false;
    }
    frameCounter = 0;
    stream = avformat_new_stream(output, nullptr);
    const AVCodec *codec = avcodec_find_encoder_by_name(codecName().toLatin1().constData());
    codecContext = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!stream || !codecContext) {
        qCDebug(lcRecording) << "cant open codec";
        release(false);
        return false;
    }
    codecContext->bit_rate = bitRateFor(width);
    codecContext->width = width;
    codecContext->height = height;
    codecContext->time_base = AVRational{1, 25};
    codecContext->framerate = AVRational{25, 1};
    codecContext->pix_fmt = AV_PIX_FMT_YUV420P;
    // Must be set before avcodec_open2(), which then puts the codec headers into the context's
    // extradata; the parameters are copied to the stream only after that, so the container header
    // can carry them.
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        codecContext->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(codecContext, codec, nullptr) < 0) {
        qCDebug(lcRecording) << "cant open codec";
        release(false);
        return false;
    }
    stream->time_base = AVRational{1, 25};
    avcodec_parameters_from_context(stream->codecpar, codecContext);
    if (avio_open(&output->pb, name.constData(), AVIO_FLAG_WRITE) < 0) {
        qCDebug(lcRecording) << "cant open file";
        release(false);
        return false;
    }
    if (avformat_write_header(output, nullptr) < 0) {
        qCDebug(lcRecording) << "cant write header to file";
        release(false);
        return false;
    }
    packet = av_packet_alloc();
    yuvFrame = av_frame_alloc();
    rgbFrame = av_frame_alloc();
    if (!packet || !yuvFrame || !rgbFrame) {
        release(false);
        return false;
    }
    yuvFrame->format = AV_PIX_FMT_YUV420P;
    rgbFrame->format = AV_PIX_FMT_RGB24;
    yuvFrame->width = rgbFrame->width = width;
    yuvFrame->height = rgbFrame->height = height;
    if (av_frame_get_buffer(yuvFrame, 1) < 0 || av_frame_get_buffer(rgbFrame, 1) < 0) {
        release(false);
        return false;
    }
    // A failure here is not fatal: indexFd stays -1 and writePackets() records the video without
    // an index.
    indexFd = ::open(QFile::encodeName(indexNameFor(tempFileName)).constData(),
                     O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    frameWidth = width;
    frameHeight = height;
    open = true;
    return true;
}

void qVideoEncoder::writePackets()
{
    for (;;) {
        const int r = avcodec_receive_packet(codecContext, packet);
        // EAGAIN means the encoder wants another frame before it gives more output; EOF ends the
        // draining begun by release().
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return;
        if (r < 0) {
            qCDebug(lcRecording) << "Error during encoding";
            return;
        }
        // Writing the header may have changed the stream's time base, so the 1/25 s timestamps are
        // converted to the one now in force.
        av_packet_rescale_ts(packet, codecContext->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // One stream: nothing to interleave. The frame goes to the file now,
        // as the data file's records do, and only then into the index.
        const bool written = av_write_frame(output, packet) >= 0;
        av_packet_unref(packet);
        // Pushes FFmpeg's buffered bytes out before the index entry is written; otherwise the
        // index could count a frame still held in memory.
        avio_flush(output->pb);
        if (written)
            ++framesInFile;
        recording::pausePoint("video-frame-written");
        if (written && indexFd >= 0) {
            unsigned char bytes[8];
            qToLittleEndian<qint64>(framesInFile, bytes);
            if (::write(indexFd, bytes, 8) != 8)
                qCDebug(lcRecording) << "video frame index not written";
        }
    }
}

void qVideoEncoder::encodeImage(const QImage &image)
{
    QMutexLocker lock(&mutex);
    if (image.isNull()) {
        // The video keeps one frame per stored sensor frame: a frame without
        // a picture repeats the last one, or, before the first picture came,
        // is made up by that first picture when it comes.
        if (open)
            encodeCurrent();
        else
            ++framesBeforePicture;
        return;
    }
    imageWidth = 640;
    imageHeight = 360;
    QImage scaled;
    int copies = 1;
    if (!open) {
        // A 1100 x 800 picture scales to 495 x 360 and opens the video at 494 x 360.
        scaled = image.scaled(640, 360, Qt::KeepAspectRatio, Qt::FastTransformation);
        // Even sizes only: the encoders refuse odd ones.
        const int w = scaled.width() & ~1, h = scaled.height() & ~1;
        if (!openVideo(w, h)) {
            // A picture whose video could not be opened counts as a missing one, and the next
            // picture tries to open again.
            ++framesBeforePicture;
            return;
        }
        // After three calls without a picture, the first picture is encoded four times, as frames
        // 0 to 3, which keeps the video in step with the sensor frames.
        copies += int(qMin<qint64>(framesBeforePicture, 1 << 20));
        framesBeforePicture = 0;
    }
    // Every picture is fitted to the frame the video was opened with.
    scaled = image.scaled(frameWidth, frameHeight, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                 .convertToFormat(QImage::Format_RGB888);
    if (av_frame_make_writable(rgbFrame) < 0)
        return;
    // Copied row by row because QImage pads its lines to 4 bytes while the frame has its own line
    // size; only the 3 bytes per pixel are taken.
    for (int y = 0; y < frameHeight; ++y)
        std::memcpy(rgbFrame->data[0] + y * rgbFrame->linesize[0], scaled.constScanLine(y), size_t(frameWidth) * 3);
    for (int k = 0; k < copies; ++k)
        encodeCurrent();
}

void qVideoEncoder::encodeCurrent()
{
    // The encoder may still hold a reference to the last frame's buffer; this gives yuvFrame a
    // buffer of its own before it is overwritten.
    if (av_frame_make_writable(yuvFrame) < 0)
        return;
    sws_scale(scaler, rgbFrame->data, rgbFrame->linesize, 0, frameHeight, yuvFrame->data, yuvFrame->linesize);
    // Timestamps count in units of 1/25 s, so frame 50 plays at 2 s whatever the real time between
    // sensor frames was.
    yuvFrame->pts = frameCounter++;
    if (avcodec_send_frame(codecContext, yuvFrame) < 0) {
        qCDebug(lcRecording) << "Error sending a frame for encoding";
        return;
    }
    writePackets();
}

// Works on a half-built chain too, as the FFmpeg free calls accept null pointers. tempFileName is
// kept, because the callers still need it to move or delete the file.
void qVideoEncoder::release(bool writeTrailer)
{
    if (writeTrailer && output && codecContext && open) {
        // A null frame switches the encoder to draining, so packets it held back are written
        // before the trailer, while the codec and file are still open.
        if (avcodec_send_frame(codecContext, nullptr) >= 0)
            writePackets();
        av_write_trailer(output);
    }
    // avformat_free_context() does not close the file, so this has to happen before `output` is
    // freed.
    if (output && output->pb)
        avio_closep(&output->pb);
    avcodec_free_context(&codecContext);
    sws_freeContext(scaler);
    scaler = nullptr;
    av_frame_free(&rgbFrame);
    av_frame_free(&yuvFrame);
    av_packet_free(&packet);
    avformat_free_context(output);
    output = nullptr;
    stream = nullptr;
    open = false;
    if (indexFd >= 0)
        ::close(indexFd);
    indexFd = -1;
    framesInFile = 0;
}

void qVideoEncoder::stopEncoding(const QString &fileName)
{
    QMutexLocker lock(&mutex);
    // Read before release(), which clears `open`. An empty fileName discards the video, so the
    // trailer is skipped.
    const bool hadVideo = open;
    framesBeforePicture = 0;
    release(!fileName.isEmpty());
    if (!fileName.isEmpty() && hadVideo && QFile::exists(tempFileName)) {
        // One rename where it can be, else a hidden copy beside the target
        // and one rename over it: an existing video is replaced only by a
        // complete one, and no partial file is ever left under a visible name.
        QString error;
        if (std::rename(QFile::encodeName(tempFileName).constData(), QFile::encodeName(fileName).constData()) == 0
            || platform::copyIntoPlace(tempFileName, fileName, -1, &error))
            qCDebug(lcRecording) << "";
        else
            qCDebug(lcRecording) << "video could not be stored as" << fileName << error;
    } else if (!fileName.isEmpty()) {
        // No picture came: an old video of that name would not belong to
        // this recording.
        QFile::remove(fileName);
    }
    if (!tempFileName.isEmpty()) {
        // After a successful rename nothing is left under the temporary name and this does
        // nothing; after a copy it removes the source. The index is not kept in either case.
        QFile::remove(tempFileName);
        QFile::remove(indexNameFor(tempFileName));
    }
}
