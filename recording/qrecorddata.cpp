#include "qrecorddata.h"
#include "settingskeys.h"
#include "usersettings.h"
#include "recordinglog.h"

#include "companionsave.h"
#include "filecopy.h"
#include "mycamera.h"
#include "platform.h"
#include "prompts.h"
#include "lossnote.h"
#include "lostframes.h"
#include "recordbuffer.h"
#include "recordingnames.h"
#include "savenames.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QDebug>
#include <QMessageBox>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

class CameraSink : public RecordingVideoSink
{
public:
    explicit CameraSink(myCamera *camera) : cam(camera) {}
    void encodeFrame() override { cam->slotEncode(); }
    void stopVideo(const QString &videoFileName) override { cam->slotStopEncoder(videoFileName); }

private:
    myCamera *cam;
};


} // namespace

qRecordData::qRecordData(recHeader_t h, myCamera *camera)
{
    if (camera) {
        ownedSink.reset(new CameraSink(camera));
        sink = ownedSink.get();
    }
    start(h);
}

qRecordData::qRecordData(recHeader_t h, RecordingVideoSink *videoSink)
    : sink(videoSink)
{
    start(h);
}

void qRecordData::start(const recHeader_t &h)
{
    header = h;
    const QString folder = platform::privateTempFolder();
    if (folder.isEmpty())
        return;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss"));
    const QString tail = QLatin1Char('_') + QString::number(header.productCode) + QStringLiteral("_dataStream.bin");
    // Created exclusively in our own folder: nothing planted there can be
    // followed or overwritten. A file kept from an earlier recording of the
    // same second gets a numbered neighbour. Unbuffered: a record reaches the
    // file (and survives a kill of the process) as soon as saveFrame returns.
    bool opened = false;
    for (int n = 1; n <= 100 && !opened; ++n) {
        fileName = folder + QLatin1Char('/') + stamp
                   + (n > 1 ? QLatin1Char('-') + QString::number(n) : QString()) + tail;
        file.setFileName(fileName);
        opened = file.open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered);
        if (!opened && !QFileInfo::exists(fileName))
            break; // not a name clash: the folder cannot take the file
    }
    if (!opened)
        return;
    unsigned char bytes[recording::FileHeaderSize];
    recording::packHeader(header, bytes);
    armed = file.write(reinterpret_cast<const char *>(bytes), sizeof bytes) == qint64(sizeof bytes);
    if (!armed)
        return;
    platform::holdPrivateTempFolder();
    holdsFolder = true;
    // Held to the end: another program may remove or move the name while
    // the recording runs, the data stay reachable through it.
    heldFd = ::fcntl(file.handle(), F_DUPFD_CLOEXEC, 0);
    // The note of what the file will lack is written at the stop, when
    // the disk may be full: its room is taken now.
    QString why;
    if (!recording::reserveLossNote(fileName, &why))
        qCWarning(lcRecording).noquote() << QStringLiteral("recording %1: no room for its loss note: %2")
                                                .arg(QDir::toNativeSeparators(fileName), why);
    startWriter();
    startSync();
}

namespace {
std::atomic<qRecordData::SyncCall> g_syncCall{&::fdatasync};
}

namespace {
std::atomic<qRecordData::WriteHook> g_writeHook{nullptr};
std::atomic<qRecordData::InWriteHook> g_inWriteHook{nullptr};
std::atomic<qint64> g_queueLimit{qRecordData::defaultQueueBytes};

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

uint32_t saturated(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : uint32_t(v); }
} // namespace

void qRecordData::setWriteHook(WriteHook hook) { g_writeHook.store(hook); }
void qRecordData::setInWriteHook(InWriteHook hook) { g_inWriteHook.store(hook); }

// One entry of the queue: a record, or a run of lists dropped in its place.
struct QueuedRecord {
    qint64 stamp = 0;
    recording::RecordBuffer bytes;
    uint32_t size = 0;
    uint32_t dropped = 0; // a marker: this many lists found the queue full here
};

struct qRecordData::Writer {
    std::mutex mutex;
    std::condition_variable wake;     // the writer: a record, or the close
    std::condition_variable progress; // the save: a record written, or the end
    std::deque<QueuedRecord> queue;
    // Buffers of written records, for reuse: with the writer keeping up, no
    // record maps new pages; beyond these few, a written record's pages go
    // back to the system at once.
    std::vector<recording::RecordBuffer> spare;
    uint32_t spareSize = 0;
    qint64 limit = defaultQueueBytes;
    qint64 queuedBytes = 0;
    qint64 peakBytes = 0;
    uint64_t droppedQueued = 0; // lists in markers not yet reached by the writer
    bool closing = false;       // nothing more comes: write the rest, then end
    bool abandoned = false;     // write nothing more
    bool givenUp = false; // abandoned at a stop: what was left is counted lost
    bool writing = false; // a record is between the queue and the file
    qint64 writeFrom = 0; // where it starts in the file
    bool ended = false;
    int fd = -1;
    qint64 committed = 0;       // bytes of whole records (and the header) in the file
    qint64 lastProgressMs = 0;
    // What the file holds, by the counting rule of the file check.
    recording::LostFrameCount counting;
    uint64_t written = 0, dropped = 0, failed = 0;
    uint64_t notInFileBefore = 0; // lists missing before the first record written
    uint64_t pending = 0;         // lists missing since the last record written
    int writeError = 0, failuresInRow = 0;
    qint64 failingSinceMs = 0;

    Figures figures() const // under mutex
    {
        Figures f;
        const uint64_t outside = notInFileBefore + pending + droppedQueued;
        f.lost = saturated(uint64_t(counting.lost()) + outside);
        f.notInFile = saturated(outside);
        f.restarts = counting.restarts();
        f.gaps = counting.gaps();
        f.longestGapMs = counting.longestGapMs();
        f.written = written;
        f.bytes = committed;
        f.dropped = dropped;
        f.failedWrites = failed;
        f.queuedBytes = queuedBytes;
        f.peakQueuedBytes = peakBytes;
        f.writeError = writeError;
        f.failuresInRow = failuresInRow;
        f.failingForMs = failuresInRow > 0 ? steadyMs() - failingSinceMs : 0;
        return f;
    }

    // The queue (and a record being written) will not reach the file: the
    // lists are missing after its last record. Under mutex.
    void countLeftLost()
    {
        for (const QueuedRecord &r : queue)
            pending += r.dropped ? r.dropped : 1;
        droppedQueued = 0;
        queue.clear();
        if (writing)
            ++pending;
        writing = false;
    }

    // The stop gives up on a writer the disk holds: from now on it writes
    // nothing, and what was left counts lost at once, so the figures the
    // save goes on with are final. Under mutex.
    void giveUp()
    {
        if (ended || givenUp)
            return;
        // A record the disk holds may have reached the file already: it
        // goes now, before the save binds the note to what the file holds
        // (the writer cuts it again should it land only later).
        if (writing && ::ftruncate(fd, writeFrom) != 0)
            qCWarning(lcRecording) << "recording: a record held by the disk could not be removed";
        countLeftLost();
        givenUp = true;
        abandoned = true;
        wake.notify_all();
    }

    // One more list lost where the queue ends (under mutex).
    void markDropped()
    {
        ++dropped;
        ++droppedQueued;
        if (!queue.empty() && queue.back().dropped)
            ++queue.back().dropped;
        else {
            QueuedRecord marker;
            marker.dropped = 1;
            queue.push_back(std::move(marker));
        }
        wake.notify_one();
    }

    // One record in one system call; a part written is cut off again, so
    // that the file stays whole records. 0 or the errno.
    int writeRecord(const QueuedRecord &r)
    {
        unsigned char stamp[8];
        qToLittleEndian<qint64>(r.stamp, stamp);
        struct iovec parts[2] = {{stamp, 8}, {r.bytes.get(), r.size}};
        const size_t total = 8 + size_t(r.size);
        size_t done = 0;
        int error = 0;
        while (done < total) {
            struct iovec rest[2];
            int count = 0;
            size_t skip = done;
            for (const iovec &p : parts) {
                if (skip >= p.iov_len) {
                    skip -= p.iov_len;
                    continue;
                }
                rest[count].iov_base = static_cast<char *>(p.iov_base) + skip;
                rest[count].iov_len = p.iov_len - skip;
                skip = 0;
                ++count;
            }
            const ssize_t n = ::writev(fd, rest, count);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error = n < 0 ? errno : EIO;
                break;
            }
            done += size_t(n);
        }
        if (done == total) {
            committed += qint64(total);
            return 0;
        }
        if (done > 0 && (::ftruncate(fd, committed) != 0 || ::lseek(fd, committed, SEEK_SET) != committed))
            qCWarning(lcRecording) << "recording: a partly written record could not be removed";
        return error;
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return abandoned || closing || !queue.empty(); });
            if (abandoned || queue.empty())
                break;
            QueuedRecord r = std::move(queue.front());
            queue.pop_front();
            if (r.dropped) {
                droppedQueued -= r.dropped;
                pending += r.dropped;
                continue;
            }
            const uint64_t number = written + failed + 1;
            writing = true;
            writeFrom = committed;
            lock.unlock();
            const WriteHook hook = g_writeHook.load();
            int error = hook ? hook(number) : 0;
            bool late = false;
            if (error == 0) {
                lock.lock();
                late = givenUp;
                lock.unlock();
                if (!late) {
                    const InWriteHook inWrite = g_inWriteHook.load();
                    if (inWrite)
                        inWrite(number, false);
                    error = writeRecord(r);
                    if (inWrite)
                        inWrite(number, true);
                }
            }
            lock.lock();
            writing = false;
            if (givenUp) {
                // Counted lost when the stop gave up on it: a record that
                // reached the file after that is cut off again, so that the
                // file and its count agree.
                if (!late && error == 0) {
                    committed -= qint64(r.size) + 8;
                    if (::ftruncate(fd, committed) != 0)
                        qCWarning(lcRecording) << "recording: a record written after the stop gave up could not "
                                                  "be removed";
                }
                break;
            }
            queuedBytes -= qint64(r.size) + 8;
            lastProgressMs = steadyMs();
            if (error == 0) {
                if (written == 0) {
                    notInFileBefore = pending;
                    pending = 0;
                }
                ++written;
                // The lists dropped since the last record are in the
                // counter's step to this one.
                pending = 0;
                uint16_t counter = 0;
                uint32_t sensorMs = 0;
                if (r.size >= recording::FrameCounterOffset + 2) {
                    counter = qFromLittleEndian<quint16>(r.bytes.get() + recording::FrameCounterOffset);
                    sensorMs = qFromLittleEndian<quint32>(r.bytes.get() + recording::SensorTimeOffset);
                }
                counting.add(counter, r.stamp, sensorMs);
                writeError = 0;
                failuresInRow = 0;
            } else {
                ++failed;
                ++pending;
                if (failuresInRow++ == 0)
                    failingSinceMs = lastProgressMs;
                writeError = error;
            }
            if (spare.size() < 4 && r.size == spareSize)
                spare.push_back(std::move(r.bytes));
            progress.notify_all();
        }
        // Left unwritten by an abandon: missing after the last record.
        countLeftLost();
        queuedBytes = 0;
        spare.clear();
        ::close(fd);
        fd = -1;
        ended = true;
        progress.notify_all();
    }
};

void qRecordData::startWriter()
{
    const int fd = ::dup(file.handle());
    if (fd < 0) {
        armed = false;
        return;
    }
    auto state = std::make_shared<Writer>();
    state->fd = fd;
    state->limit = g_queueLimit.load();
    state->committed = recording::FileHeaderSize;
    writer = state;
    std::thread([state] { state->run(); }).detach();
}

void qRecordData::abandonWriter()
{
    if (!writer)
        return;
    std::lock_guard<std::mutex> lock(writer->mutex);
    writer->abandoned = true;
    writer->wake.notify_all();
}

qRecordData::Figures qRecordData::figures() const
{
    if (!writer)
        return Figures();
    std::lock_guard<std::mutex> lock(writer->mutex);
    return writer->figures();
}

void qRecordData::countLostAfterLast(uint32_t lists)
{
    if (!writer || lists == 0)
        return;
    Writer &w = *writer;
    std::lock_guard<std::mutex> lock(w.mutex);
    if (w.ended) {
        w.pending += lists;
        return;
    }
    // A marker the writer reaches after the records queued before it (an
    // abandoned writer counts it with the rest it leaves).
    if (!w.queue.empty() && w.queue.back().dropped)
        w.queue.back().dropped += lists;
    else {
        QueuedRecord marker;
        marker.dropped = lists;
        w.queue.push_back(std::move(marker));
    }
    w.droppedQueued += lists;
    w.wake.notify_one();
}

void qRecordData::setQueueLimit(qint64 bytes) { g_queueLimit.store(bytes > 0 ? bytes : defaultQueueBytes); }

qint64 qRecordData::queueLimit() const
{
    if (!writer)
        return 0;
    std::lock_guard<std::mutex> lock(writer->mutex);
    return writer->limit;
}

void qRecordData::setSyncCall(SyncCall call) { g_syncCall.store(call ? call : &::fdatasync); }

void qRecordData::startSync()
{
    // The flusher has its own descriptor and state, so that one left behind
    // by a stop that could not wait for it touches nothing of this object.
    const int fd = ::dup(file.handle());
    if (fd < 0)
        return;
    auto state = std::make_shared<SyncState>();
    sync = state;
    std::thread([state, fd] {
        std::unique_lock<std::mutex> lock(state->mutex);
        bool last = false;
        while (!last) {
            // A stop asked before this thread first waits is not missed.
            state->wake.wait_for(lock, std::chrono::seconds(1), [&state] { return state->stop; });
            last = state->stop;
            lock.unlock();
            // A power loss then costs at most about a second of records.
            g_syncCall.load()(fd);
            lock.lock();
        }
        ::close(fd);
        state->done = true;
        state->ended.notify_all();
    }).detach();
}

void qRecordData::close()
{
    if (writer) {
        std::lock_guard<std::mutex> lock(writer->mutex);
        writer->closing = true;
        writer->wake.notify_all();
    }
    QMutexLocker lock(&mutex);
    file.close();
}

namespace {
// Waits for the writer to write what is queued while the disk moves, and
// gives it up when the disk writes nothing for writerStallMs or `cancelled`
// answers true (what is left then counts as lost after the last record).
// `report` gets how far the wait is towards its end, whichever end comes
// first: the queue written, or the disk's silence given up on. Any thread;
// owns what it touches.
void awaitWriter(const std::shared_ptr<qRecordData::Writer> &state, const QString &fileName,
                 const std::function<void(int)> &report, const std::function<bool()> &cancelled)
{
    std::unique_lock<std::mutex> lock(state->mutex);
    const qint64 atStart = std::max<qint64>(state->queuedBytes, 1);
    state->lastProgressMs = steadyMs();
    int shown = 0;
    // Once given up, the writer's figures are final, whenever the disk lets
    // its held write go.
    while (!state->ended && !state->givenUp) {
        const qint64 silentMs = steadyMs() - state->lastProgressMs;
        if (report) {
            const int written = int(100 - 100 * state->queuedBytes / atStart);
            const int waited = int(100 * silentMs / qRecordData::writerStallMs);
            shown = std::max({shown, written, waited});
            report(shown);
        }
        const bool cancel = cancelled && cancelled();
        if (cancel || silentMs > qRecordData::writerStallMs) {
            const uint64_t before = state->pending;
            state->giveUp();
            const QString why
                = cancel ? QStringLiteral("the wait for the disk was cancelled")
                         : QStringLiteral("the disk wrote nothing for %1 ms").arg(qRecordData::writerStallMs);
            qCWarning(lcRecording).noquote()
                << QStringLiteral("recording %1: %2; %3 lists not written count as lost, %4 lists lost in all")
                       .arg(fileName, why)
                       .arg(state->pending - before)
                       .arg(state->figures().lost);
            break;
        }
        state->progress.wait_for(lock, std::chrono::milliseconds(cancelled ? 100 : 200));
    }
}
} // namespace

void qRecordData::awaitWriterBehindCancel(const QString &label)
{
    if (!writer)
        return;
    const std::shared_ptr<Writer> state = writer;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->ended || state->givenUp)
            return;
    }
    const QString name = fileName;
    Prompts::instance().runCancellable(
        nullptr, QStringLiteral("Verdanta SE"),
        label + QLatin1Char('\n') + tr("Cancel stops waiting for the disk: the lists not written yet count as lost."),
        [state, name](const std::function<void(int)> &report, const std::function<bool()> &cancelled) {
            awaitWriter(state, name, report, cancelled);
        });
    // A wait left before it ended gives the writer up here: the figures the
    // note and the check go on with are final.
    std::lock_guard<std::mutex> lock(state->mutex);
    state->giveUp();
}

void qRecordData::awaitLastFlush(const std::function<void(int)> &report)
{
    // Every list taken before the stop goes into the file.
    if (writer)
        awaitWriter(writer, fileName, report, nullptr);
    if (!sync)
        return;
    {
        std::lock_guard<std::mutex> lock(sync->mutex);
        sync->stop = true;
        sync->wake.notify_all();
    }
    std::unique_lock<std::mutex> lock(sync->mutex);
    const std::shared_ptr<SyncState> state = sync;
    if (!state->ended.wait_for(lock, std::chrono::milliseconds(syncStopDeadlineMs), [&state] { return state->done; }))
        qCWarning(lcRecording) << "recording: the last flush has not ended after" << syncStopDeadlineMs
                               << "ms; it finishes on its own";
}

qRecordData::~qRecordData()
{
    stopRecording(QString());
    close();
    // Threads not awaited (a discarded or never saved recording) end soon.
    if (sync) {
        std::lock_guard<std::mutex> lock(sync->mutex);
        sync->stop = true;
        sync->wake.notify_all();
    }
    releaseFolder();
    if (heldFd >= 0)
        ::close(heldFd);
}

void qRecordData::releaseFolder()
{
    if (holdsFolder)
        platform::releasePrivateTempFolder();
    holdsFolder = false;
}

QString qRecordData::getFileName()
{
    QMutexLocker lock(&mutex);
    return fileName;
}

bool qRecordData::isArmed()
{
    QMutexLocker lock(&mutex);
    return armed;
}

int qRecordData::lastWriteError()
{
    return figures().writeError;
}

bool qRecordData::saveFrame(char *pStartData, uint nrOfBytes)
{
    return saveFrame(pStartData, nrOfBytes, QDateTime::currentMSecsSinceEpoch());
}

bool qRecordData::saveFrame(char *pStartData, uint nrOfBytes, qint64 stampMs)
{
    {
        QMutexLocker lock(&mutex);
        if (!armed || !writer || (!pStartData && nrOfBytes))
            return false;
    }
    Writer &w = *writer;
    const qint64 need = qint64(nrOfBytes) + 8;
    recording::RecordBuffer bytes;
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        if (w.closing || w.abandoned)
            return false;
        if (w.queuedBytes + need > w.limit) {
            // Full: this list is lost. Runs of them share one marker, which
            // the writer reaches in order.
            ++w.dropped;
            ++w.droppedQueued;
            if (!w.queue.empty() && w.queue.back().dropped)
                ++w.queue.back().dropped;
            else {
                QueuedRecord marker;
                marker.dropped = 1;
                w.queue.push_back(std::move(marker));
            }
            w.wake.notify_one();
            return false;
        }
        w.queuedBytes += need;
        w.peakBytes = std::max(w.peakBytes, w.queuedBytes);
        if (w.spareSize == nrOfBytes && !w.spare.empty()) {
            bytes = std::move(w.spare.back());
            w.spare.pop_back();
        }
        w.spareSize = nrOfBytes;
    }
    // The copy is made outside the lock: the writer goes on meanwhile.
    if (!bytes)
        bytes = recording::allocateRecordBuffer(nrOfBytes);
    if (!bytes) {
        // No memory for it: lost like a list that finds the queue full.
        std::lock_guard<std::mutex> lock(w.mutex);
        w.queuedBytes -= need;
        w.markDropped();
        return false;
    }
    if (nrOfBytes)
        std::memcpy(bytes.get(), pStartData, nrOfBytes);
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        QueuedRecord r;
        r.stamp = stampMs;
        r.bytes = std::move(bytes);
        r.size = nrOfBytes;
        w.queue.push_back(std::move(r));
        w.wake.notify_one();
    }
    if (sink)
        sink->encodeFrame();
    return true;
}

void qRecordData::slotSaveFrame(char *pStartData, uint nrOfBytes)
{
    saveFrame(pStartData, nrOfBytes);
}

bool qRecordData::moveFile(const QString &source, const QString &target, QString *error,
                           const std::function<void(int)> &report)
{
    const QByteArray from = QFile::encodeName(source), to = QFile::encodeName(target);
    if (std::rename(from.constData(), to.constData()) == 0)
        return true;
    if (errno != EXDEV) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Another file system: a hidden copy beside the target, one rename over it.
    if (!platform::copyIntoPlace(source, target, -1, error, report))
        return false;
    QFile::remove(source);
    return true;
}

void qRecordData::discard()
{
    {
        QMutexLocker lock(&mutex);
        if (!armed)
            return;
        armed = false;
    }
    abandonWriter();
    close();
    if (sink)
        sink->stopVideo(QString());
    QFile::remove(fileName);
    QFile::remove(recording::projectNameFor(fileName));
    QFile::remove(recording::lossNoteFor(fileName));
    releaseFolder();
}

bool qRecordData::keepForNextStart(QString *message, bool *offered)
{
    {
        QMutexLocker lock(&mutex);
        if (!armed)
            return false;
        armed = false;
    }
    close();
    const Kept kept = keep();
    if (offered)
        *offered = kept.offered;
    if (message)
        *message = kept.text;
    else if (!kept.text.isEmpty())
        qCWarning(lcRecording).noquote() << kept.text;
    return true;
}

namespace {
// Where the records are when they could not be put back under their name.
QString recordsWhere(bool moved, const QString &movedTo, uint64_t records)
{
    if (moved && !movedTo.isEmpty())
        return qRecordData::tr("its %1 records are only in %2, where the other program put them.")
            .arg(records)
            .arg(QDir::toNativeSeparators(movedTo));
    if (moved)
        return qRecordData::tr("its %1 records are only where the other program put them.").arg(records);
    return qRecordData::tr("its %1 records are lost.").arg(records);
}
} // namespace

void qRecordData::restoreFolder()
{
    if (!holdsFolder || QFileInfo(QFileInfo(fileName).absolutePath()).isDir())
        return;
    folderWasGone = true;
    QString why;
    if (!platform::restorePrivateTempFolder(&why))
        qCWarning(lcRecording).noquote() << QStringLiteral("recording %1: its removed folder cannot be made again: %2")
                                                .arg(QDir::toNativeSeparators(fileName), why);
}

qRecordData::Kept qRecordData::keep()
{
    // Kept for good, even when this recorder is deleted before the exit.
    platform::keepPrivateTempFolder();
    const QString label = tr("Keeping the recording for the next start...");
    awaitWriterBehindCancel(label);
    NameCheck check;
    QString elsewhere, elsewhereError;
    Prompts::instance().runWithProgress(nullptr, QStringLiteral("Verdanta SE"), label,
                                        [&](const std::function<void(int)> &report) {
        awaitLastFlush(report);
        check = reclaimName(report);
        if (check.lost && !check.restored)
            elsewhere = keepElsewhere(check, report, &elsewhereError);
        const QString dataFile = elsewhere.isEmpty() ? fileName : elsewhere;
        if (sink)
            sink->stopVideo(recording::videoNameFor(dataFile));
        noteLoss(dataFile);
    });
    emit signalAbortCsvRecording();
    Kept kept;
    if (!check.lost || check.restored) {
        kept.offered = true;
        return kept; // reclaimName() logged what was put back
    }
    kept.offered = !elsewhere.isEmpty();
    kept.text = lostNameText(check, fileName) + QStringLiteral("\n\n") + keptElsewhereText(check, elsewhere, elsewhereError);
    return kept;
}

QString qRecordData::keptElsewhereText(const NameCheck &check, const QString &elsewhere,
                                       const QString &elsewhereError) const
{
    const uint64_t records = figures().written;
    if (!elsewhere.isEmpty())
        return tr("Its %1 records could not be put back in the temporary folder (%2), so the recording has been "
                  "kept as %3 instead and will be offered for saving at the next start.")
            .arg(records)
            .arg(check.restoreError, QDir::toNativeSeparators(elsewhere));
    const QString root = recording::recordingsFolder();
    return tr("The recording could not be kept for the next start, neither in the temporary folder (%1) nor in %2 "
              "(%3): %4")
        .arg(check.restoreError, QDir::toNativeSeparators(root.isEmpty() ? tr("the data folder") : root),
             elsewhereError, recordsWhere(check.moved, check.movedTo, records));
}

QString qRecordData::keepElsewhere(const NameCheck &check, const std::function<void(int)> &report, QString *error)
{
    const QString root = recording::recordingsFolder();
    if (root.isEmpty()) {
        *error = tr("the system names no data folder");
        return QString();
    }
    const QString folder = platform::makeOwnedFolder(root, error);
    if (folder.isEmpty())
        return QString();
    const QString kept = folder + QLatin1Char('/') + QFileInfo(fileName).fileName();
    // A whole copy or none: the folder goes with a copy that failed.
    if (!platform::copyIntoPlace(heldFd, kept, figures().bytes, error, report)) {
        QDir(folder).removeRecursively();
        return QString();
    }
    // The project written beside the data at the stop goes with them (ours
    // moves; one a folder moved away took along is copied and left there).
    QString project = recording::projectNameFor(fileName);
    const bool ours = QFileInfo(project).isFile();
    if (!ours && !check.movedTo.isEmpty())
        project = QFileInfo(check.movedTo).absolutePath() + QLatin1Char('/') + QFileInfo(project).fileName();
    QString why;
    if (QFileInfo(project).isFile()) {
        if (!platform::copyIntoPlace(project, recording::projectNameFor(kept), -1, &why))
            qCWarning(lcRecording).noquote()
                << QStringLiteral("recording %1: its project cannot be kept beside it: %2")
                       .arg(QDir::toNativeSeparators(kept), why);
        else if (ours)
            QFile::remove(project);
    }
    // The loss note's unused room in the temporary folder goes.
    QFile::remove(recording::lossNoteFor(fileName));
    qCWarning(lcRecording).noquote()
        << QStringLiteral("recording %1: kept for the next start as %2 (%3 bytes from the open file)")
               .arg(QDir::toNativeSeparators(fileName), QDir::toNativeSeparators(kept))
               .arg(figures().bytes);
    return kept;
}

bool qRecordData::nameHoldsData() const
{
    struct stat held, named;
    if (heldFd < 0 || ::fstat(heldFd, &held) != 0)
        return true; // nothing to tell it by: the name is all there is
    return ::lstat(QFile::encodeName(fileName).constData(), &named) == 0 && held.st_dev == named.st_dev
           && held.st_ino == named.st_ino;
}

qRecordData::NameCheck qRecordData::reclaimName(const std::function<void(int)> &report)
{
    NameCheck check;
    if (nameHoldsData())
        return check;
    check.lost = true;
    check.folderGone = folderWasGone || !QFileInfo(QFileInfo(fileName).absolutePath()).isDir();
    struct stat held;
    if (::fstat(heldFd, &held) == 0 && held.st_nlink > 0) {
        check.moved = true;
        // The system follows a move on the same file system: the name it
        // gives is taken only when it names this very file.
        char link[4096];
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(heldFd);
        const ssize_t n = ::readlink(self.constData(), link, sizeof link - 1);
        struct stat there;
        if (n > 0) {
            const QByteArray path(link, int(n));
            if (::lstat(path.constData(), &there) == 0 && there.st_dev == held.st_dev && there.st_ino == held.st_ino)
                check.movedTo = QFile::decodeName(path);
        }
    }
    // The data are copied back under their own name, so that everything
    // that follows (the note beside them, the save's move, the next start's
    // offer) finds them where it looks.
    const qint64 bytes = figures().bytes;
    check.restored = platform::restorePrivateTempFolder(&check.restoreError)
                     && platform::copyIntoPlace(heldFd, fileName, bytes, &check.restoreError, report);
    qCWarning(lcRecording).noquote()
        << lostNameText(check, fileName) + QLatin1Char(' ')
               + (check.restored ? QStringLiteral("%1 bytes put back from the open file.").arg(bytes)
                                 : QStringLiteral("It cannot be put back: ") + check.restoreError);
    return check;
}

QString qRecordData::lostNameText(const NameCheck &check, const QString &name)
{
    const QString shown = QDir::toNativeSeparators(name);
    if (check.folderGone) {
        const QString folder = QDir::toNativeSeparators(QFileInfo(name).absolutePath());
        if (check.moved && !check.movedTo.isEmpty())
            return tr("Another program moved the recording's temporary folder %1 away while it recorded; its "
                      "data file is now %2.")
                .arg(folder, QDir::toNativeSeparators(check.movedTo));
        if (check.moved)
            return tr("Another program moved the recording's temporary folder %1 away while it recorded.")
                .arg(folder);
        return tr("Another program removed the recording's temporary folder %1 while it recorded.").arg(folder);
    }
    if (check.moved && !check.movedTo.isEmpty())
        return tr("Another program moved the recording's temporary file %1 to %2 while it recorded.")
            .arg(shown, QDir::toNativeSeparators(check.movedTo));
    if (check.moved)
        return tr("Another program moved the recording's temporary file %1 away while it recorded.").arg(shown);
    return tr("Another program removed the recording's temporary file %1 while it recorded.").arg(shown);
}

void qRecordData::noteLoss(const QString &dataFile)
{
    // Once the writer has ended or was given up: the figure is final.
    // Bound to the records the writer wrote, whatever a write the disk
    // still holds adds for a moment.
    const Figures f = figures();
    const uint32_t missing = f.notInFile;
    QString why;
    if (recording::writeLossNote(dataFile, missing, &why, int64_t(f.written)))
        return;
    // An unused reservation would travel with the file as an empty note.
    QFile::remove(recording::lossNoteFor(dataFile));
    qCWarning(lcRecording).noquote()
        << QStringLiteral("recording %1: %2 lists it lacks after its last record cannot be noted beside it: %3")
               .arg(QDir::toNativeSeparators(dataFile))
               .arg(missing)
               .arg(why);
}

QString qRecordData::stopRecording(QString target)
{
    {
        QMutexLocker lock(&mutex);
        if (!armed)
            return QString();
        armed = false;
    }
    // No frame comes any more: close, and ask without holding a lock.
    close();

    if (target.isEmpty()) {
        QString start = platform::readSetting(platform::setting::RecordingFolder).toString();
        if (start.isEmpty() || !QFileInfo(start).isDir())
            start = QDir::homePath();
        const QString ownName = QFileInfo(fileName).fileName();
        QString caption = tr("Choose file name for stream data...");
        if (!saveReason.isEmpty()) {
            // What the stop cost, as counted now (the writer may still be
            // giving up on the last lists of the queue).
            caption += QStringLiteral(" (") + saveReason
                       + tr("; %1 lists lost").arg(figures().lost) + QLatin1Char(')');
        }
        bool keepIt = keepWhenCancelled;
        for (int round = 1;; ++round) {
            // The recording's own type first, as projects offer theirs.
            target = platform::askSaveName(nullptr, caption, start + QLatin1Char('/') + ownName,
                                           tr("Stream data (*.bin);;All Files (*)"), QStringLiteral("bin"), [](const QString &name) {
                return QStringList{name, recording::videoNameFor(name), recording::projectNameFor(name)};
            });
            if (!target.isEmpty() || keepIt)
                break;
            // One key must not throw a recording away: No brings the dialog
            // back; one who never names it keeps it for the next start.
            if (Prompts::instance().question(nullptr, QStringLiteral("Verdanta Recording"),
                                             tr("Discard this recording?"), QMessageBox::Yes | QMessageBox::No,
                                             QMessageBox::No)
                == QMessageBox::Yes)
                break;
            keepIt = round >= maxSaveRounds;
        }
        if (target.isEmpty() && keepIt) {
            const Kept kept = keep();
            if (!kept.text.isEmpty() && kept.offered)
                Prompts::instance().warning(nullptr, QStringLiteral("Verdanta SE"), kept.text);
            else if (!kept.text.isEmpty())
                Prompts::instance().critical(nullptr, QStringLiteral("Verdanta SE"), kept.text);
            return QString();
        }
        if (target.isEmpty()) {
            abandonWriter();
            emit signalAbortCsvRecording();
            if (sink)
                sink->stopVideo(QString());
            QFile::remove(fileName);
            QFile::remove(recording::projectNameFor(fileName));
            QFile::remove(recording::lossNoteFor(fileName));
            releaseFolder();
            return QString();
        }
        emit signalStopCsvRecording(target);
    }
    target = QFileInfo(target).absoluteFilePath();

    // Where the recording may go, best first: the chosen name; beside it
    // under the recording's own name; the user's data folder.
    const QString ownName = QFileInfo(fileName).fileName();
    QStringList places{target, QFileInfo(target).absolutePath() + QLatin1Char('/') + ownName};
    const QString dataFolder = recording::recordingsFolder();
    if (!dataFolder.isEmpty())
        places << dataFolder + QLatin1Char('/') + ownName;

    // The video is finished and the project written beside the data in the
    // private folder first, then placed beside the target (the originals
    // stay), and the data file moves last: a kill at any moment leaves either
    // the whole recording in the private folder, offered at the next start,
    // or the data file beside its video and project.
    const QString keptVideo = recording::videoNameFor(fileName);
    const QString keptProject = recording::projectNameFor(fileName);
    const QString keptNote = recording::lossNoteFor(fileName);
    QString finalName, error;
    NameCheck check;
    awaitWriterBehindCancel(tr("Saving the recording..."));
    Prompts::instance().runWithProgress(nullptr, QStringLiteral("Verdanta SE"), tr("Saving the recording..."),
                                        [&](const std::function<void(int)> &report) {
        // The records reach the disk before the file takes the chosen name.
        awaitLastFlush(report);
        // Under its own name again should another program have taken it.
        check = reclaimName(report);
        if (sink)
            sink->stopVideo(keptVideo);
        // Noted in its reserved room beside the data, and placed with it
        // as its video is: no new room needed where the disk is full.
        noteLoss(fileName);
        // The private folder goes at exit: a recording saved into it would
        // go with it.
        const QString privateFolder = QFileInfo(QFileInfo(fileName).absolutePath()).canonicalFilePath();
        for (const QString &place : places) {
            if (place != target && QFileInfo::exists(place))
                continue; // never over another file than the one the operator chose
            if (QFileInfo(QFileInfo(place).absolutePath()).canonicalFilePath() == privateFolder) {
                if (error.isEmpty())
                    error = tr("that folder is removed when the program ends");
                continue;
            }
            if (!dataFolder.isEmpty() && place.startsWith(dataFolder))
                QDir().mkpath(QFileInfo(place).absolutePath());
            QString why;
            const QList<std::pair<QString, QString>> pairs{{keptProject, recording::projectNameFor(place)},
                                                           {keptVideo, recording::videoNameFor(place)},
                                                           {keptNote, recording::lossNoteFor(place)}};
            if (recording::saveWithCompanions(fileName, place, pairs, [&](QString *reason) {
                    // Not put back (no room in the temporary folder): the
                    // data come from the descriptor straight to the place.
                    if (check.lost && !check.restored)
                        return platform::copyIntoPlace(heldFd, place, figures().bytes, reason, report);
                    return moveFile(fileName, place, reason, report);
                }, &why)) {
                finalName = place;
                break;
            }
            if (error.isEmpty())
                error = why;
        }
        if (!finalName.isEmpty()) {
            QFile::remove(keptVideo);
            QFile::remove(keptProject);
            QFile::remove(keptNote);
        }
    });

    if (!saveReason.isEmpty()) {
        // A stop the operator did not ask for: the log keeps what it cost,
        // with the file, once the writer has ended.
        const Figures f = figures();
        qCWarning(lcRecording).noquote()
            << QStringLiteral("recording %1: %2; %3 lists lost, %4 of them not in the file")
                   .arg(QDir::toNativeSeparators(finalName.isEmpty() ? fileName : finalName), saveReason)
                   .arg(f.lost)
                   .arg(f.notInFile);
    }
    // What another program did to the temporary file comes first in what
    // the operator is told.
    const QString lost = check.lost ? lostNameText(check, fileName) + QStringLiteral("\n\n") : QString();
    if (finalName.isEmpty()) {
        // Nowhere to put it: the private temporary folder stays at exit and
        // the next start offers the recording again, with its video; that
        // is promised only when its data are there to be found.
        platform::keepPrivateTempFolder();
        const QString notSaved = tr("The recording could not be saved as %1 (%2).")
                                     .arg(QDir::toNativeSeparators(target), error);
        if (check.lost && !check.restored) {
            // Not under its name in the temporary folder: kept where there
            // is room, from the open file, or the message says where it is.
            QString elsewhere, elsewhereError;
            Prompts::instance().runWithProgress(nullptr, QStringLiteral("Verdanta SE"),
                                                tr("Keeping the recording for the next start..."),
                                                [&](const std::function<void(int)> &report) {
                elsewhere = keepElsewhere(check, report, &elsewhereError);
                if (elsewhere.isEmpty())
                    return;
                // Its video goes with it; one that cannot is said in the log.
                QString videoError;
                const QString video = recording::videoNameFor(elsewhere);
                if (QFileInfo(keptVideo).isFile()) {
                    if (platform::copyIntoPlace(keptVideo, video, -1, &videoError))
                        QFile::remove(keptVideo);
                    else
                        qCWarning(lcRecording).noquote()
                            << QStringLiteral("recording %1: its video cannot be kept beside it: %2")
                                   .arg(QDir::toNativeSeparators(elsewhere), videoError);
                }
                noteLoss(elsewhere);
            });
            Prompts::instance().critical(nullptr, QStringLiteral("Verdanta SE"),
                lost + notSaved + QLatin1Char(' ') + keptElsewhereText(check, elsewhere, elsewhereError));
            return QString();
        }
        Prompts::instance().critical(nullptr, QStringLiteral("Verdanta SE"),
            lost + notSaved + QLatin1Char(' ')
                + tr("It has been kept as %1 and will be offered for saving at the next start.")
                      .arg(QDir::toNativeSeparators(fileName)));
        return QString();
    }
    releaseFolder();
    if (finalName != target) {
        Prompts::instance().critical(nullptr, QStringLiteral("Verdanta SE"),
            lost + tr("The recording could not be saved as %1 (%2). It has been kept as %3.")
                .arg(QDir::toNativeSeparators(target), error, QDir::toNativeSeparators(finalName)));
        return finalName;
    }
    if (check.lost) {
        Prompts::instance().warning(nullptr, QStringLiteral("Verdanta SE"),
            lost + tr("The recording was saved as %1 all the same, with all its %2 records, from the data this "
                      "program still held open.")
                      .arg(QDir::toNativeSeparators(target))
                      .arg(figures().written));
    }
    // A store write rewrites its whole file: remember the folder only when
    // it is a new one.
    const QString folder = QFileInfo(target).absolutePath();
    if (platform::readSetting(platform::setting::RecordingFolder).toString() != folder)
        platform::writeSetting(platform::setting::RecordingFolder, folder);
    return target;
}

