/*
 * Plays back a recording: a file header followed by records of equal length, each a time stamp and
 * a frame. Loading has two steps: a scan walks through the records for their count, intervals and
 * lost lists, then applyScan reopens the file, checks it against the scan and takes over the
 * figures. After that the read methods pick a frame number and go through readRecord, which moves
 * currentFrame and fills recordBuffer, where getCurrentTimeStamp finds its stamp. Frames count
 * from 1; a currentFrame of 0 means before the first. While `loaded` is false no frame is
 * delivered.
 */
#include "qplaybackdata.h"
#include "settingskeys.h"
#include "usersettings.h"
#include "recordinglog.h"

#include "prompts.h"
#include "qvideodecoder.h"
#include "lossnote.h"
#include "lostframes.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {
// The mean interval in whole milliseconds. The time stamps come from the file,
// so a mean beyond the int range (stamps years apart) is held at its end
// instead of being converted out of range.
int wholeMs(float ms)
{
    // NaN would pass both range tests below, and converting it to int is undefined.
    if (std::isnan(ms))
        return 0;
    // This is 2 to the power 31, which a float holds exactly; INT_MAX itself has no exact float,
    // so the test is made against the first value that is too large.
    if (ms >= 2147483648.0f)
        return INT_MAX;
    if (ms <= -2147483648.0f)
        return INT_MIN;
    return int(ms);
}

// The minor number is padded to three digits: 2 and 7 give "2.007".
QString versionText(uint16_t major, uint16_t minor)
{
    return QString::number(major) + QLatin1Char('.') + QStringLiteral("%1").arg(minor, 3, 10, QLatin1Char('0'));
}
} // namespace

qPlaybackData::qPlaybackData(qVideoDecoder *videoDecoder)
    : decoder(videoDecoder)
{
}

qPlaybackData::~qPlaybackData()
{
    file.close();
}

// Sets only the kind, so the count of whole records and bytes that applyScan copied from the
// scan's refusal stays. The callers discard the 0 and return their own false.
int qPlaybackData::fail(const QString &why, recording::Refusal kind)
{
    loadError = why;
    loadRefusal.kind = kind;
    return 0;
}

namespace recording {

// `header` and `recordLength` are written only on success, while a refusal sets `error` and, if
// given, `kind`. `error` must not be null. The checks run from the plain size to the marks to the
// frame size, so no field of the header is relied on before its marks are found.
bool readRecordingHeader(QFile &file, recHeader_t *header, int64_t *recordLength, QString *error, Refusal *kind)
{
    Refusal ignored;
    if (!kind)
        kind = &ignored;
    const qint64 size = file.size();
    if (size == 0)
        return *kind = Refusal::Short, *error = QStringLiteral("The file is empty (0 bytes)."), false;
    if (size < recording::FileHeaderSize)
        return *kind = Refusal::Short,
               *error = QStringLiteral("The file (%1 bytes) is shorter than a recording's header (%2 bytes).")
                            .arg(size)
                            .arg(recording::FileHeaderSize),
               false;
    unsigned char bytes[recording::FileHeaderSize];
    if (!file.seek(0) || file.read(reinterpret_cast<char *>(bytes), sizeof bytes) != qint64(sizeof bytes))
        return *kind = Refusal::ReadFailed, *error = QStringLiteral("Its header cannot be read: ") + file.errorString(),
               false;
    bool magicOk = false;
    const recHeader_t h = recording::unpackHeader(bytes, &magicOk);
    if (!magicOk)
        return *kind = Refusal::NotRecording,
               *error = QStringLiteral("Its header lacks a recording's marks: it is no recording, "
                                       "or its first %1 bytes are damaged.")
                            .arg(recording::FileHeaderSize),
               false;
    // The frame size comes from the file: it must leave room for the frame
    // counter, and a record must fit into what follows the header, so a
    // corrupt header can neither wrap the record length nor make us allocate
    // more than the file holds.
    if (size == recording::FileHeaderSize)
        return *kind = Refusal::HeaderOnly, *error = QStringLiteral("It holds no record, only a header."), false;
    const int64_t length = recording::recordLength(h.frameSize);
    if (h.frameSize < recording::FrameCounterOffset + 2 || length > size - recording::FileHeaderSize)
        return *kind = Refusal::BadHeader,
               *error = QStringLiteral("Its header names a frame size of %1 bytes, which does not fit the file.")
                            .arg(h.frameSize),
               false;
    *header = h;
    *recordLength = length;
    return true;
}

} // namespace recording

namespace recording {

namespace {
// Tells where the last whole record ends: with records of 100 bytes and 250 bytes after the
// header, that is 2 whole records and the header's size plus 200 bytes.
RefusalReason cutAt(int64_t wholeRecords, int64_t recordLength)
{
    RefusalReason cut;
    cut.kind = Refusal::Cut;
    cut.wholeRecords = wholeRecords;
    cut.wholeBytes = FileHeaderSize + wholeRecords * recordLength;
    return cut;
}
} // namespace

// On success `f` stays open for the caller and `records` holds the count; on a refusal `records`
// is untouched and `r` carries the reason. The record length goes into `r` only once the header is
// accepted, and applyScan uses that to tell an early refusal from a later one.
bool openRecording(const QString &name, QFile &f, RecordingScan *r, int64_t *records, QIODevice::OpenMode mode)
{
    const QFileInfo about(name);
    if (!about.exists())
        return r->refusal.kind = Refusal::Missing, r->error = QStringLiteral("The file does not exist."), false;
    if (!about.isFile())
        return r->refusal.kind = Refusal::NotAFile,
               r->error = QStringLiteral("It is a folder or a device, not a file."), false;
    f.setFileName(name);
    if (!f.open(QIODevice::ReadOnly | mode))
        return r->refusal.kind = Refusal::NoAccess,
               r->error = QStringLiteral("It cannot be opened for reading: ") + f.errorString(), false;
    if (!readRecordingHeader(f, &r->header, &r->recordLength, &r->error, &r->refusal.kind))
        return false;
    const qint64 size = f.size();
    r->fileSize = size;
    const int64_t payload = size - FileHeaderSize;
    if (payload % r->recordLength != 0)
        return r->refusal = cutAt(payload / r->recordLength, r->recordLength),
               r->error = QStringLiteral("It ends inside a record: the last %1 bytes are an incomplete record "
                                         "of %2 bytes (the recording was cut short).")
                              .arg(payload % r->recordLength)
                              .arg(r->recordLength),
               false;
    const int64_t n = payload / r->recordLength;
    if (n < 1)
        return r->refusal.kind = Refusal::HeaderOnly, r->error = QStringLiteral("It holds no record, only a header."),
               false;
    // Frame numbers and the frame count are handed out as int, so a larger count could not be
    // represented.
    if (n > int64_t(INT32_MAX))
        return r->refusal.kind = Refusal::TooLarge,
               r->error = QStringLiteral("It holds more records (%1) than a recording can.").arg(n), false;
    *records = n;
    return true;
}

QString recordReadFailure(int64_t record, const QFile &f)
{
    // A short read with no error: the file got shorter since it was opened.
    const QString why
        = f.error() != QFileDevice::NoError
              ? f.errorString()
              : QStringLiteral("the file ends before it (it is now %1 bytes; it was cut while it was read)")
                    .arg(QFileInfo(f.fileName()).size());
    return QStringLiteral("Record %1 cannot be read: %2").arg(record).arg(why);
}

} // namespace recording

// Works on its own QFile and changes no member, so the recording now loaded stays usable until
// applyScan is called. From each record it reads just the stamp and a few bytes of the frame, not
// the whole frame.
recording::RecordingScan qPlaybackData::scanFile(const QString &name, const recording::ScanProgress &progress)
{
    recording::RecordingScan r;
    QFile f;
    int64_t n = 0;
    if (!recording::openRecording(name, f, &r, &n))
        return r;
    const qint64 size = r.fileSize;
    recording::IntervalStats intervals;
    int64_t previousStamp = 0;
    int64_t firstStamp = 0;
    recording::LostFrameCount counting;
    for (int64_t i = 1; i <= n; ++i) {
        const qint64 at = recording::FileHeaderSize + (i - 1) * r.recordLength;
        unsigned char stamp[8];
        // The sensor's time and the frame counter, one read.
        unsigned char head[recording::FrameCounterOffset + 2 - recording::SensorTimeOffset];
        if (!f.seek(at) || f.read(reinterpret_cast<char *>(stamp), 8) != 8
            || !f.seek(at + 8 + recording::SensorTimeOffset)
            || f.read(reinterpret_cast<char *>(head), sizeof head) != qint64(sizeof head))
            return r.refusal.kind = recording::Refusal::ReadFailed, r.error = recording::recordReadFailure(i, f), r;
        const int64_t t = qFromLittleEndian<qint64>(stamp);
        // An interval needs two stamps, so n records give n - 1 intervals and the first one only
        // sets the start.
        if (i >= 2)
            intervals.add(previousStamp, t);
        else
            firstStamp = t;
        previousStamp = t;
        // Every record counts, from the first on, by the rule the recording
        // and the checker use, so that all three figures agree.
        counting.add(qFromLittleEndian<quint16>(head + (recording::FrameCounterOffset - recording::SensorTimeOffset)), t,
                     qFromLittleEndian<quint32>(head));
        // Progress is reported every 256 records and at the last one, in bytes: 600 records give
        // calls at 256, 512 and 600. A false from the callback ends the scan, and applyScan then
        // refuses the result as stopped.
        if (progress && (i % 256 == 0 || i == n) && !progress(at + r.recordLength, size)) {
            r.cancelled = true;
            return r;
        }
    }
    r.records = uint32_t(n);
    // The lists the recording knew it lacks where no counter step shows them.
    recording::RecordsIdentity identity;
    identity.records = n;
    identity.firstStamp = firstStamp;
    identity.lastStamp = previousStamp;
    r.lostFrames = recording::lostListsTotal(counting.lost(), recording::readLossNote(name, identity));
    r.counterRestarts = counting.restarts();
    r.cycleTime = float(intervals.mean());
    r.minCycleTime = intervals.minInterval;
    r.maxCycleTime = intervals.maxInterval;
    return r;
}

// Drops the old recording before looking at the scan, so after a refusal nothing is loaded and the
// getters return -1. `loaded` is set at the very end, when the file is open, the buffer exists and
// the first record can be reached.
bool qPlaybackData::applyScan(const QString &name, const recording::RecordingScan &scan)
{
    loaded = false;
    nrOfFrames = 0;
    currentFrame = 0;
    lostFrames = 0;
    counterRestarts = 0;
    loadError.clear();
    loadRefusal = scan.refusal;
    file.close();
    if (scan.cancelled)
        return fail(QStringLiteral("cancelled"), recording::Refusal::Stopped), false;
    if (!scan.error.isEmpty() && scan.recordLength == 0)
        return fail(scan.error, scan.refusal.kind), false; // refused before the scan: the name stays
    // For refusals after the scan got past the header: unlike the two returns above, this also
    // forgets the file name.
    auto refuse = [&](const QString &why, recording::Refusal kind) {
        file.close();
        fileName.clear();
        return fail(why, kind), false;
    };
    if (!scan.ok()) {
        // A scan can be not ok without any error text; it gets one here, so that the refusal has a
        // reason to show.
        if (scan.error.isEmpty())
            return refuse(QStringLiteral("It holds no record, only a header."), recording::Refusal::HeaderOnly);
        return refuse(scan.error, scan.refusal.kind);
    }
    file.setFileName(name);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("It cannot be opened for reading: ") + file.errorString(),
                      recording::Refusal::NoAccess);
    // The file must still be the one scanned.
    recHeader_t h;
    int64_t length = 0;
    QString why;
    // The order matters: `h` is filled only if the header was read, so it must not be compared
    // earlier. `why` stays empty unless that read failed, and a mere mismatch gets the general
    // text.
    if (file.size() != scan.fileSize || !recording::readRecordingHeader(file, &h, &length, &why)
        || length != scan.recordLength || std::memcmp(&h, &scan.header, sizeof h) != 0)
        return refuse(why.isEmpty() ? QStringLiteral("The file changed while it was read.") : why,
                      recording::Refusal::Changed);
    try {
        // Sized once for a whole record with its stamp, then reused by each read. The zeros make
        // getCurrentTimeStamp return 0 until the first record is read.
        recordBuffer.assign(size_t(length), 0);
    } catch (const std::bad_alloc &) {
        return refuse(QStringLiteral("There is no memory for one of its records."), recording::Refusal::NoMemory);
    }
    fileHeader = h;
    recordLength = length;
    lostFrames = scan.lostFrames;
    counterRestarts = scan.counterRestarts;
    qCDebug(lcRecording) << "Lost Frames in Playback: " << lostFrames;
    emit signalNrOfLostFramesInPlaybackFile(lostFrames);
    nrOfFrames = scan.records;
    cycleTime = scan.cycleTime;
    minCycleTime = scan.minCycleTime;
    maxCycleTime = scan.maxCycleTime;
    // Playback works without a decoder. The mean is cut to whole milliseconds: 40.7 becomes 40.
    if (decoder) {
        decoder->slotSetCycleTimeMs(wholeMs(cycleTime));
        decoder->slotSetNumberOfSensorFrames(int(nrOfFrames));
    }
    currentFrame = 0;
    if (!file.seek(recording::FileHeaderSize))
        return refuse(QStringLiteral("Its first record cannot be reached: ") + file.errorString(),
                      recording::Refusal::ReadFailed);
    loaded = true;
    fileName = name;
    return true;
}

bool qPlaybackData::slotLoadFile(QString name)
{
    // Scans without a progress callback, so this call blocks until the whole file is scanned and
    // cannot be cancelled.
    return applyScan(name, scanFile(name));
}

// Returns false if no file was open. The name and the last record's bytes are kept.
bool qPlaybackData::slotCloseFile()
{
    if (!file.isOpen())
        return false;
    file.close();
    // A closed reader delivers nothing until the next load.
    loaded = false;
    return true;
}

void qPlaybackData::slotSetAutoRewindEnable(bool enable)
{
    autoRewind = enable;
}

QString qPlaybackData::getFileName() const
{
    return fileName;
}

int qPlaybackData::getNrOfFrames()
{
    return loaded ? int(nrOfFrames) : -1;
}

// -1 means nothing is loaded, while 0 means loaded or rewound with no frame read yet.
int qPlaybackData::getCurrentFrameNr()
{
    return loaded ? int(currentFrame) : -1;
}

int qPlaybackData::getCycleTime()
{
    return loaded ? wholeMs(cycleTime) : -1;
}

int qPlaybackData::getMinCycleTime()
{
    return loaded ? int(uint32_t(uint64_t(minCycleTime))) : -1;
}

int qPlaybackData::getMaxCycleTime()
{
    return loaded ? int(uint32_t(uint64_t(maxCycleTime))) : -1;
}

// More than a getter: on a loaded file each call emits the reset of all tracks, and for the two
// product codes below the version texts before it. With nothing loaded it returns a default header
// and emits nothing.
recHeader_t qPlaybackData::getRecordingHeader()
{
    if (!loaded)
        return recHeader_t();
    const recHeader_t &h = fileHeader;
    if (h.productCode == 7320 || h.productCode == 4100) {
        emit signalUpdateSystemInformation(QString::number(h.productCode),
                                           versionText(h.fwVersionMajor, h.fwVersionMinor),
                                           versionText(h.miniPcVersionMajor, h.miniPcVersionMinor),
                                           versionText(h.dspVersionMajor, h.dspVersionMinor),
                                           versionText(h.rfeVersionMajor, h.rfeVersionMinor));
    }
    emit signalResetAllTracks();
    return h;
}

// Reads nothing: the next readNextFrame delivers record 1, and until then getCurrentTimeStamp
// still gives the stamp of the record read last.
int qPlaybackData::rewindFile()
{
    if (!loaded)
        return EndOfFile;
    file.seek(recording::FileHeaderSize);
    currentFrame = 0;
    emit signalPlaybackFileRestart(fileName);
    return Ok;
}

// Record k starts k - 1 record lengths after the header: with 100-byte records, record 3 starts
// 200 bytes behind it.
bool qPlaybackData::positionAt(uint32_t k)
{
    if (k == 0 || k > nrOfFrames)
        return false;
    // Absolute positions: the file may have been read by someone else's
    // operation in between, and a seek within the buffered device is cheap.
    if (!file.seek(recording::FileHeaderSize + int64_t(k - 1) * recordLength))
        return false;
    // Moved before the record is read, so after a short read readNextFrame goes on from k instead
    // of trying it again.
    currentFrame = k;
    return true;
}

// `size` goes in as the capacity of `destination` and comes back as the number of bytes to use.
// With frames of 600 bytes, a capacity of 1000 copies 600 and returns 600; a capacity of 400
// copies the first 400 and stays 400. Without `size` nothing is copied, but the record is still
// read and becomes the current one.
int qPlaybackData::readRecord(uint32_t k, char *destination, uint32_t *size, bool syncVideo)
{
    if (!loaded || !positionAt(k))
        return OutOfRange;
    if (syncVideo && decoder)
        decoder->setSensorFrame(int(k));
    // On a short read `destination` and `size` stay untouched, though recordBuffer may already be
    // partly overwritten.
    if (file.read(recordBuffer.data(), recordLength) != recordLength)
        return ShortRead;
    const uint32_t capacity = size ? *size : 0;
    const uint32_t n = std::min(capacity, fileHeader.frameSize);
    // The copy starts behind the stamp, so the caller gets the frame alone.
    if (destination && n)
        std::memcpy(destination, recordBuffer.data() + recording::TimeStampSize, n);
    if (size && capacity > fileHeader.frameSize)
        *size = fileHeader.frameSize;
    return Ok;
}

// Belongs to the record read last, whichever method read it; 0 if no buffer was ever made.
int64_t qPlaybackData::getCurrentTimeStamp() const
{
    if (recordBuffer.size() < size_t(recording::TimeStampSize))
        return 0;
    return qFromLittleEndian<qint64>(recordBuffer.data());
}

// Direct access by number, without the signals that stepping emits. With `syncVideo` false the
// decoder is not told of the frame.
int qPlaybackData::readFrame(uint32_t frameNr, char *destination, uint32_t *size, bool syncVideo)
{
    if (!loaded || frameNr == 0 || frameNr > nrOfFrames)
        return OutOfRange;
    return readRecord(frameNr, destination, size, syncVideo);
}

// With 3 frames, a current frame of 0 to 2 steps to the next, and a step to frame 1 resets the
// tracks first. At frame 3, auto rewind resets them and goes on with frame 1; otherwise the
// finished signal is sent and the position stays, so a further call ends the same way.
int qPlaybackData::readNextFrame(char *destination, uint32_t *size)
{
    if (!loaded)
        return OutOfRange;
    uint32_t target;
    if (currentFrame < nrOfFrames) {
        target = currentFrame + 1;
        if (target == 1)
            emit signalResetAllTracks();
    } else if (autoRewind) {
        emit signalResetAllTracks();
        target = 1;
    } else {
        emit signalPlaybackFileFinished(fileName);
        return EndOfFile;
    }
    return readRecord(target, destination, size, true);
}

// At frame 1, or before it, there is nothing earlier: the restart is signalled and frame 1 is
// delivered again.
int qPlaybackData::readPreviousFrame(char *destination, uint32_t *size)
{
    uint32_t target;
    if (currentFrame <= 1) {
        emit signalPlaybackFileRestart(fileName);
        target = 1;
    } else {
        target = currentFrame - 1;
    }
    return readRecord(target, destination, size, true);
}

// Delivers the same frame again without moving on. Right after a load or a rewind there is no
// current frame, hence OutOfRange.
int qPlaybackData::readCurrentFrame(char *destination, uint32_t *size)
{
    if (!loaded || currentFrame == 0 || currentFrame > nrOfFrames)
        return OutOfRange;
    return readRecord(currentFrame, destination, size, true);
}

int qPlaybackData::setVideoDelayMs(int delayMs)
{
    if (!loaded || !decoder)
        return NoVideo;
    const int cycle = wholeMs(cycleTime);
    // Whole frames only, the rest is dropped: 100 ms at a cycle of 40 ms gives 2 frames. A cycle
    // of 0 must not be divided by and gives no delay.
    decoder->slotSetVideoDelayInFrames(cycle > 0 ? delayMs / cycle : 0);
    return Ok;
}

// A name that exists is taken without asking; otherwise the dialog opens in the remembered folder,
// or in the home folder if that is unset or gone. A cancelled dialog returns an empty name and
// leaves the remembered folder as it was.
QString qPlaybackData::choosePlaybackName(QString name)
{
    QString choice;
    if (!name.isEmpty() && QFileInfo::exists(name)) {
        choice = name;
    } else {
        QString start = platform::readSetting(platform::setting::PlaybackFolder).toString();
        if (start.isEmpty() || !QFileInfo(start).isDir())
            start = QDir::homePath();
        choice = Prompts::instance().openFileName(nullptr, QStringLiteral("Choose playback file"), start,
                                                  tr("Logfiles (*.bin)"));
    }
    if (choice.isEmpty())
        return QString();
    platform::writeSetting(platform::setting::PlaybackFolder, QFileInfo(choice).absolutePath());
    return choice;
}

void qPlaybackData::openVideoFor(const QString &name)
{
    if (decoder)
        decoder->slotOpenFile(name);
}

// The video is opened only after the recording has loaded, when the decoder already has its cycle
// time and frame count. An empty result means a cancelled choice or a refused load.
QString qPlaybackData::choosePlaybackFile(QString name)
{
    const QString choice = choosePlaybackName(name);
    if (choice.isEmpty() || !slotLoadFile(choice))
        return QString();
    openVideoFor(choice);
    return choice;
}
