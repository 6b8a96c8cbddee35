#include "recordingrecovery.h"
#include "settingskeys.h"
#include "usersettings.h"

#include "companionsave.h"
#include "lossnote.h"
#include "filecopy.h"
#include "platform.h"
#include "prompts.h"
#include "recheader.h"
#include "recordinglog.h"
#include "recordingnames.h"
#include "lostframes.h"
#include "savenames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "qvideoencoder.h"

#include <QImage>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace recording {

namespace {

// Whole records of a data file, or -1 when it is not a recording.
qint64 wholeRecordBytes(const QString &path, qint64 *records)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    unsigned char bytes[FileHeaderSize];
    if (f.read(reinterpret_cast<char *>(bytes), FileHeaderSize) != FileHeaderSize)
        return -1;
    bool magicOk = false;
    const recHeader_t h = unpackHeader(bytes, &magicOk);
    if (!magicOk || h.frameSize < uint32_t(FrameCounterOffset + 2))
        return -1;
    const int64_t length = recordLength(h.frameSize);
    const qint64 n = (f.size() - FileHeaderSize) / length;
    *records = n;
    return FileHeaderSize + n * length;
}

// Lists lost in the first `records` records of `path` by the counting rule
// every reader uses, and those its note names (*noted): fourteen bytes a record.
uint32_t lostListsIn(const QString &path, qint64 records, uint32_t *noted)
{
    *noted = 0;
    QFile f(path);
    unsigned char bytes[FileHeaderSize];
    if (!f.open(QIODevice::ReadOnly) || f.read(reinterpret_cast<char *>(bytes), FileHeaderSize) != FileHeaderSize)
        return 0;
    bool magicOk = false;
    const int64_t length = recordLength(unpackHeader(bytes, &magicOk).frameSize);
    LostFrameCount counting;
    RecordsIdentity identity;
    identity.records = records;
    for (qint64 i = 0; i < records; ++i) {
        const qint64 at = FileHeaderSize + i * length;
        unsigned char stamp[TimeStampSize], head[FrameCounterOffset + 2 - SensorTimeOffset];
        if (!f.seek(at) || f.read(reinterpret_cast<char *>(stamp), sizeof stamp) != qint64(sizeof stamp)
            || !f.seek(at + TimeStampSize + SensorTimeOffset)
            || f.read(reinterpret_cast<char *>(head), sizeof head) != qint64(sizeof head))
            return counting.lost(); // a disk that fails here fails the save too, which says so
        const int64_t t = qFromLittleEndian<qint64>(stamp);
        if (i == 0)
            identity.firstStamp = t;
        identity.lastStamp = t;
        counting.add(qFromLittleEndian<quint16>(head + (FrameCounterOffset - SensorTimeOffset)), t,
                     qFromLittleEndian<quint32>(head));
    }
    *noted = readLossNote(path, identity);
    return lostListsTotal(counting.lost(), *noted);
}

// The recording's video: finished beside it under its name (a recording kept
// on purpose), or else the camera's unfinished temporary video of the run
// (one recording at a time per run: the latest one).
QString videoIn(const QString &folder, const QString &dataFile)
{
    const QString beside = videoNameFor(dataFile);
    if (QFileInfo(beside).isFile())
        return beside;
    const QFileInfoList videos =
        QDir(folder).entryInfoList({QStringLiteral("*.avi")}, QDir::Files, QDir::Time);
    for (const QFileInfo &v : videos)
        if (!v.fileName().endsWith(QStringLiteral("_dataStream.avi")) && v.size() > 0)
            return v.absoluteFilePath();
    return QString();
}

bool sameBytes(QFile &a, QFile &b, qint64 from, qint64 length)
{
    if (!a.seek(from) || !b.seek(from))
        return false;
    const QByteArray x = a.read(length), y = b.read(length);
    return x.size() == length && x == y;
}

// True when `place` holds what a save put there of `dataFile` (a copy of its
// whole records, or a move to another disk that had not yet removed its
// source): its size is that of `dataFile` or of its whole records, and its
// first and last 64 KiB are those of `dataFile`. Each recording's header and
// records carry their own times, so another recording does not pass.
bool holdsSavedCopy(const QString &place, const QString &dataFile)
{
    // Only a plain file is opened: the start must not wait on a pipe or a
    // device someone left under the name since.
    qint64 records = 0;
    const qint64 whole = QFileInfo(place).isFile() ? wholeRecordBytes(dataFile, &records) : -1;
    QFile saved(place), data(dataFile);
    if (whole < 0 || !saved.open(QIODevice::ReadOnly) || !data.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = saved.size();
    if (size != data.size() && size != whole)
        return false;
    constexpr qint64 kCompared = 64 * 1024;
    const qint64 head = qMin(size, kCompared);
    const qint64 tail = qMin(size - head, kCompared);
    return sameBytes(saved, data, 0, head) && (tail == 0 || sameBytes(saved, data, size - tail, tail));
}

// Where a left recording's video is finished before it is placed: hidden,
// in the left folder, which goes with it.
QString hiddenVideoIn(const QString &folder)
{
    return folder + QStringLiteral("/.recovered-video.avi");
}

QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

} // namespace

QStringList leftFolders()
{
    QStringList folders = platform::stalePrivateTempFolders();
    const QString kept = recordingsFolder();
    if (!kept.isEmpty())
        folders += platform::staleOwnedFolders(kept);
    return folders;
}

QList<LeftRecording> findLeftRecordings(QStringList *emptyFolders)
{
    QList<LeftRecording> found;
    for (const QString &folder : leftFolders()) {
        bool any = false;
        const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*_dataStream.bin")}, QDir::Files,
                                                               QDir::Name);
        for (const QFileInfo &file : files) {
            LeftRecording left;
            left.folder = folder;
            left.file = file.absoluteFilePath();
            left.wholeBytes = wholeRecordBytes(left.file, &left.records);
            if (left.wholeBytes < 0 || left.records < 1)
                continue; // nothing of a recording in it
            left.lostLists = lostListsIn(left.file, left.records, &left.noted);
            left.video = videoIn(folder, left.file);
            if (QFileInfo(projectNameFor(left.file)).isFile())
                left.project = projectNameFor(left.file);
            found << left;
            any = true;
        }
        if (!any && emptyFolders)
            *emptyFolders << folder;
    }
    return found;
}

bool saveWholeRecords(const QString &source, qint64 wholeBytes, const QString &target, QString *error,
                      const std::function<void(int)> &report)
{
    return platform::copyIntoPlace(source, target, wholeBytes, error, report);
}

bool saveVideo(const QString &source, qint64 frames, const QString &target, QString *error)
{
    // Only the frames the index vouches for are read (a kill may have cut the
    // next one anywhere); they are decoded and written again as a finished
    // video of exactly `frames` frames, the last picture repeated where the
    // run ended before its video caught up, as the stop does.
    const qint64 indexed = qVideoEncoder::indexedFrames(source);
    const qint64 usable = indexed < 0 ? frames : qMin(indexed, frames);
    const QByteArray in = QFile::encodeName(source);
    AVFormatContext *input = nullptr;
    AVCodecContext *decoder = nullptr;
    AVPacket *packet = av_packet_alloc();
    AVFrame *picture = av_frame_alloc();
    SwsContext *toRgb = nullptr;
    int videoStream = -1;
    int r = packet && picture ? avformat_open_input(&input, in.constData(), nullptr, nullptr) : AVERROR(ENOMEM);
    if (r >= 0)
        r = avformat_find_stream_info(input, nullptr);
    if (r >= 0) {
        r = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        videoStream = r;
    }
    if (r >= 0) {
        const AVCodecParameters *par = input->streams[videoStream]->codecpar;
        const AVCodec *codec = avcodec_find_decoder(par->codec_id);
        decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
        r = decoder ? avcodec_parameters_to_context(decoder, par) : AVERROR_DECODER_NOT_FOUND;
        if (r >= 0)
            r = avcodec_open2(decoder, codec, nullptr);
    }
    qVideoEncoder encoder(nullptr, 640, 480);
    qint64 packets = 0, decoded = 0;
    auto takeFrames = [&]() {
        while (avcodec_receive_frame(decoder, picture) >= 0) {
            if (decoded < usable) {
                QImage image(picture->width, picture->height, QImage::Format_RGB888);
                toRgb = sws_getCachedContext(toRgb, picture->width, picture->height, AVPixelFormat(picture->format),
                                             picture->width, picture->height, AV_PIX_FMT_RGB24, SWS_FAST_BILINEAR,
                                             nullptr, nullptr, nullptr);
                if (toRgb) {
                    uint8_t *dst[1] = {image.bits()};
                    const int lines[1] = {int(image.bytesPerLine())};
                    sws_scale(toRgb, picture->data, picture->linesize, 0, picture->height, dst, lines);
                    encoder.encodeImage(image);
                    ++decoded;
                }
            }
            av_frame_unref(picture);
        }
    };
    if (r >= 0) {
        while (packets < usable && av_read_frame(input, packet) >= 0) {
            if (packet->stream_index == videoStream) {
                ++packets;
                if (avcodec_send_packet(decoder, packet) >= 0)
                    takeFrames();
            }
            av_packet_unref(packet);
        }
        avcodec_send_packet(decoder, nullptr);
        takeFrames();
    }
    bool ok = decoded > 0;
    if (ok) {
        for (qint64 k = decoded; k < frames; ++k)
            encoder.encodeImage(QImage()); // the last picture again
        ok = encoder.framesWritten() == frames;
    }
    if (ok) {
        encoder.stopEncoding(target);
        ok = QFileInfo(target).isFile();
        if (!ok)
            *error = QStringLiteral("the video could not be written");
    } else {
        encoder.stopEncoding(QString());
        *error = r < 0 ? avError(r) : QStringLiteral("the video holds no picture");
    }
    sws_freeContext(toRgb);
    avcodec_free_context(&decoder);
    avformat_close_input(&input);
    av_frame_free(&picture);
    av_packet_free(&packet);
    return ok;
}

QStringList repairInterruptedSaves(const QString &folder)
{
    QStringList touched;
    const QFileInfoList markers =
        QDir(folder).entryInfoList({QStringLiteral("*_dataStream.bin.saving")}, QDir::Files, QDir::Name);
    for (const QFileInfo &m : markers) {
        QFile file(m.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString data = m.absoluteFilePath().chopped(int(qstrlen(".saving")));
        const QList<QByteArray> lines = file.readAll().split('\n');
        file.close();
        QString place;
        for (const QByteArray &line : lines)
            if (line.startsWith("place\t"))
                place = QFile::decodeName(line.mid(6));
        // The save ended once its data was under the chosen name: moved out
        // of the folder, or there as a whole copy (a save that copies, or a
        // move to another disk killed before it removed its source).
        const bool moved = !QFileInfo::exists(data)
                           || (!place.isEmpty() && QFileInfo(place).isAbsolute() && holdsSavedCopy(place, data));
        for (const QByteArray &line : lines) {
            const int tab = line.indexOf('\t');
            if (tab < 0)
                continue;
            const QByteArray kind = line.left(tab);
            const QString name = QFile::decodeName(line.mid(tab + 1));
            if (name.isEmpty() || QFileInfo(name).isRelative())
                continue;
            if (kind == "old") {
                const QString aside = asideNameFor(name);
                const QByteArray from = QFile::encodeName(aside), to = QFile::encodeName(name);
                struct stat a, n;
                if (::lstat(from.constData(), &a) != 0)
                    continue;
                // Still the old file under both names (a link the save made
                // first), or the save ended: the hidden name only goes.
                const bool same = ::lstat(to.constData(), &n) == 0 && a.st_dev == n.st_dev && a.st_ino == n.st_ino;
                if (moved || same) {
                    if (QFile::remove(aside))
                        touched << aside;
                } else if (std::rename(from.constData(), to.constData()) == 0) {
                    touched << name;
                }
            } else if (kind == "new" && !moved && QFileInfo(name).isFile() && !QFileInfo(name).isSymLink()) {
                // Ours, at a name that was free (a link there is not ours): no
                // video or project without its data (the recording keeps its
                // own in the folder).
                if (QFile::remove(name))
                    touched << name;
            }
        }
        QFile::remove(m.absoluteFilePath());
    }
    return touched;
}

QStringList offerLeftRecordings()
{
    platform::removeLeftPartFiles();
    for (const QString &folder : leftFolders())
        repairInterruptedSaves(folder);
    QStringList emptyFolders;
    const QList<LeftRecording> left = findLeftRecordings(&emptyFolders);
    QStringList saved;
    QStringList keep; // folders with a recording still waiting
    for (const LeftRecording &r : left) {
        const QString name = QFileInfo(r.file).fileName();
        const QString text
            = QStringLiteral(
                  "A recording of an earlier run was not saved: %1 (%2 frames, %3 lost, %4 MB%5). Save it now?")
                  .arg(name)
                  .arg(r.records)
                  .arg(r.lostLists)
                  .arg(QString::number(double(r.wholeBytes) / 1048576.0, 'f', 1))
                  .arg(r.video.isEmpty() ? QString() : QStringLiteral(", with its camera video"));
        if (Prompts::instance().question(nullptr, QStringLiteral("Verdanta Recording"), text,
                                         QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
            != QMessageBox::Yes) {
            // Declining is not deleting: that takes a second, plain answer.
            const QString really =
                QStringLiteral("The recording %1 will be deleted for good. Delete it?\n\n"
                               "No keeps it: it is offered again at the next start.")
                    .arg(name);
            if (Prompts::instance().question(nullptr, QStringLiteral("Verdanta Recording"), really,
                                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                != QMessageBox::Yes)
                keep << r.folder;
            continue;
        }
        QString start = platform::readSetting(platform::setting::RecordingFolder).toString();
        if (start.isEmpty() || !QFileInfo(start).isDir())
            start = QDir::homePath();
        QString target = platform::askSaveName(nullptr, QStringLiteral("Choose file name for stream data..."),
                                               start + QLatin1Char('/') + name, QStringLiteral("Stream data (*.bin)"),
                                               QStringLiteral("bin"), [](const QString &n) {
            return QStringList{n, videoNameFor(n), projectNameFor(n)};
        });
        if (target.isEmpty()) {
            keep << r.folder; // offered again next time
            continue;
        }
        target = QFileInfo(target).absoluteFilePath();
        QString error, videoError;
        bool ok = false, videoOk = true;
        // The left folder goes once its recording is saved, and this run's
        // own private folder at its exit: a name in either would be lost.
        const QString chosenFolder = QFileInfo(QFileInfo(target).absolutePath()).canonicalFilePath();
        const bool doomedFolder = chosenFolder == QFileInfo(r.folder).canonicalFilePath()
            || chosenFolder == QFileInfo(platform::privateTempFolder()).canonicalFilePath();
        if (doomedFolder)
            error = QStringLiteral("that folder is removed once the recording is saved");
        else
            Prompts::instance().runWithProgress(nullptr, QStringLiteral("Verdanta SE"),
                                                QStringLiteral("Saving the recording..."),
                                                [&](const std::function<void(int)> &report) {
                // The video is finished in the left folder first (a hidden
                // name, which no later look for a recording's video takes),
                // then placed with the project and the data as the save at a
                // recording's stop does: data last, an older recording's
                // video and project put back if it fails or the run is killed.
                const QString video = r.video.isEmpty() ? QString() : hiddenVideoIn(r.folder);
                if (!video.isEmpty()) {
                    QFile::remove(video);
                    videoOk = saveVideo(r.video, r.records, video, &videoError);
                }
                // The note of the lists a kept recording lacks goes with it
                // as it is, needing no new room (a run that was killed left
                // none, at most its unused reservation); an older note
                // beside the name goes.
                const QList<std::pair<QString, QString>> pairs{
                    {r.project, projectNameFor(target)},
                    {videoOk ? video : QString(), videoNameFor(target)},
                    {r.noted > 0 ? lossNoteFor(r.file) : QString(), lossNoteFor(target)}};
                ok = saveWithCompanions(
                    r.file, target, pairs,
                    [&](QString *why) { return saveWholeRecords(r.file, r.wholeBytes, target, why, report); }, &error);
                if (!video.isEmpty())
                    QFile::remove(video);
            });
        if (!ok) {
            keep << r.folder;
            Prompts::instance().critical(nullptr, QStringLiteral("Verdanta SE"),
                QStringLiteral("The recording could not be saved as %1 (%2). It stays where it is and will be "
                               "offered again at the next start.")
                    .arg(QDir::toNativeSeparators(target), error));
            continue;
        }
        // A video that could not be written is not thrown away with the
        // folder: the whole recording stays and is offered again.
        if (!videoOk) {
            keep << r.folder;
            Prompts::instance().critical(nullptr, QStringLiteral("Verdanta SE"),
                QStringLiteral("The recording was saved as %1, but its camera video could not be saved as %2 "
                               "(%3). It is kept and will be offered again at the next start.")
                    .arg(QDir::toNativeSeparators(target), QDir::toNativeSeparators(videoNameFor(target)),
                         videoError));
        }
        platform::writeSetting(platform::setting::RecordingFolder, QFileInfo(target).absolutePath());
        saved << target;
    }
    QStringList done = emptyFolders;
    for (const LeftRecording &r : left)
        if (!keep.contains(r.folder) && !done.contains(r.folder))
            done << r.folder;
    for (const QString &folder : done)
        QDir(folder).removeRecursively();
    return saved;
}

} // namespace recording
