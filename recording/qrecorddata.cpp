#include "qrecorddata.h"
#include "usersettings.h"
#include "recordinglog.h"

#include "companionsave.h"
#include "filecopy.h"
#include "mycamera.h"
#include "platform.h"
#include "prompts.h"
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

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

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
    committed = sizeof bytes;
    platform::holdPrivateTempFolder();
    holdsFolder = true;
    startSync();
}

namespace {
std::atomic<qRecordData::SyncCall> g_syncCall{&::fdatasync};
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
    if (sync) {
        std::lock_guard<std::mutex> lock(sync->mutex);
        sync->stop = true;
        sync->wake.notify_all();
    }
    QMutexLocker lock(&mutex);
    file.close();
}

void qRecordData::awaitLastFlush()
{
    if (!sync)
        return;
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
    releaseFolder();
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
    QMutexLocker lock(&mutex);
    return writeError;
}

bool qRecordData::saveFrame(char *pStartData, uint nrOfBytes)
{
    bool ok = false;
    {
        QMutexLocker lock(&mutex);
        if (!armed || (!pStartData && nrOfBytes)) {
            writeError = 0;
            return false;
        }
        unsigned char stamp[8];
        qToLittleEndian<qint64>(QDateTime::currentMSecsSinceEpoch(), stamp);
        // One record, one system call: a kill leaves whole records, or the
        // whole records and a part of this one.
        struct iovec parts[2] = {{stamp, 8}, {pStartData, nrOfBytes}};
        const size_t total = 8 + size_t(nrOfBytes);
        size_t done = 0;
        const int fd = file.handle();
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
            if (n < 0) {
                writeError = errno;
                break;
            }
            if (n == 0) {
                writeError = EIO;
                break;
            }
            done += size_t(n);
        }
        ok = done == total;
        if (ok) {
            committed += qint64(total);
        } else if (done > 0) {
            // Cut the part of a record off again, so that the file stays
            // whole records and later frames are not shifted.
            if (::ftruncate(fd, committed) != 0 || ::lseek(fd, committed, SEEK_SET) != committed)
                qCWarning(lcRecording) << "recording: a partly written record could not be removed";
        }
    }
    if (ok && sink)
        sink->encodeFrame();
    return ok;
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
    close();
    if (sink)
        sink->stopVideo(QString());
    QFile::remove(fileName);
    QFile::remove(recording::projectNameFor(fileName));
    releaseFolder();
}

bool qRecordData::keepForNextStart()
{
    {
        QMutexLocker lock(&mutex);
        if (!armed)
            return false;
        armed = false;
    }
    close();
    keep();
    return true;
}

void qRecordData::keep()
{
    // Kept for good, even when this recorder is deleted before the exit.
    platform::keepPrivateTempFolder();
    const QString video = recording::videoNameFor(fileName);
    Prompts::instance().runWithProgress(nullptr, QStringLiteral("Verdanta SE"),
                                        tr("Keeping the recording for the next start..."),
                                        [&](const std::function<void(int)> &) {
        awaitLastFlush();
        if (sink)
            sink->stopVideo(video);
    });
    emit signalAbortCsvRecording();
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
        QString start =
            platform::settingsValue(platform::SettingsStore::RecordingFolder, QStringLiteral("recording_data_dir"))
                .toString();
        if (start.isEmpty() || !QFileInfo(start).isDir())
            start = QDir::homePath();
        const QString ownName = QFileInfo(fileName).fileName();
        QString caption = tr("Choose file name for stream data...");
        if (!saveReason.isEmpty())
            caption += QStringLiteral(" (") + saveReason + QLatin1Char(')');
        bool keepIt = keepWhenCancelled;
        for (int round = 1;; ++round) {
            target = platform::askSaveName(nullptr, caption, start + QLatin1Char('/') + ownName, QString(),
                                           QStringLiteral("bin"), [](const QString &name) {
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
            keep();
            return QString();
        }
        if (target.isEmpty()) {
            emit signalAbortCsvRecording();
            if (sink)
                sink->stopVideo(QString());
            QFile::remove(fileName);
            QFile::remove(recording::projectNameFor(fileName));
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
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!dataFolder.isEmpty())
        places << dataFolder + QStringLiteral("/recordings/") + ownName;

    // The video is finished and the project written beside the data in the
    // private folder first, then placed beside the target (the originals
    // stay), and the data file moves last: a kill at any moment leaves either
    // the whole recording in the private folder, offered at the next start,
    // or the data file beside its video and project.
    const QString keptVideo = recording::videoNameFor(fileName);
    const QString keptProject = recording::projectNameFor(fileName);
    QString finalName, error;
    Prompts::instance().runWithProgress(nullptr, QStringLiteral("Verdanta SE"), tr("Saving the recording..."),
                                        [&](const std::function<void(int)> &report) {
        // The records reach the disk before the file takes the chosen name.
        awaitLastFlush();
        if (sink)
            sink->stopVideo(keptVideo);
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
            const std::pair<QString, QString> pairs[] = {{keptProject, recording::projectNameFor(place)},
                                                         {keptVideo, recording::videoNameFor(place)}};
            if (recording::saveWithCompanions(fileName, place, pairs, [&](QString *reason) {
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
        }
    });

    if (finalName.isEmpty()) {
        // Nowhere to put it: the private temporary folder stays at exit and
        // the next start offers the recording again, with its video.
        platform::keepPrivateTempFolder();
        Prompts::instance().critical(nullptr, QStringLiteral("Verdanta SE"),
            tr("The recording could not be saved as %1 (%2). It has been kept as %3 and will be offered "
               "for saving at the next start.")
                .arg(QDir::toNativeSeparators(target), error, QDir::toNativeSeparators(fileName)));
        return QString();
    }
    releaseFolder();
    if (finalName != target) {
        Prompts::instance().critical(nullptr, QStringLiteral("Verdanta SE"),
            tr("The recording could not be saved as %1 (%2). It has been kept as %3.")
                .arg(QDir::toNativeSeparators(target), error, QDir::toNativeSeparators(finalName)));
        return finalName;
    }
    // A store write rewrites its whole file: remember the folder only when
    // it is a new one.
    const QString folder = QFileInfo(target).absolutePath();
    const auto store = platform::SettingsStore::RecordingFolder;
    if (platform::settingsValue(store, QStringLiteral("recording_data_dir")).toString() != folder)
        platform::writeSetting(store, QStringLiteral("recording_data_dir"), folder);
    return target;
}

