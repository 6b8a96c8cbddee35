#include "recfilechecker.h"

#include "qplaybackdata.h"
#include "lossnote.h"
#include "lostframes.h"
#include "recheader.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <vector>

#include <fcntl.h>

recFileChecker::recFileChecker()
    : runner(new QObject)
{
    qRegisterMetaType<recFileInfo_t>("recFileInfo_t");
    lifecycle.adopt(runner);
}

recFileChecker::~recFileChecker()
{
    stopThread();
}

bool recFileChecker::stopThread()
{
    stopRequested = true;
    return lifecycle.stop();
}

void recFileChecker::startChecking(QString name)
{
    fileName = name;
    // Only the name is resolved here (a dialog when it does not exist); the
    // file is opened and read in the checker's thread.
    QString choice = name;
    if (name.isEmpty() || !QFileInfo::exists(name)) {
        qPlaybackData chooser(nullptr);
        choice = chooser.choosePlaybackName(name);
    }
    if (!choice.isEmpty()) {
        chosenFile = choice;
        lifecycle.start(QThread::LowPriority);
        // The thread ends with the check: nothing else is ever queued there.
        QMetaObject::invokeMethod(runner, [this] {
            run();
            QThread::currentThread()->quit();
        }, Qt::QueuedConnection);
        return;
    }
    // The saved name is gone and no other file was chosen: still named.
    recFileInfo_t missing;
    missing.fileName = name;
    missing.unreadable = true;
    missing.refusal.kind = recording::Refusal::Missing;
    missing.error = QStringLiteral("The file does not exist, and no other file was chosen.");
    emit signalFileCheckingFinished(false, missing);
}

bool recFileChecker::checkFile(const QString &name, recFileInfo_t *info, const FrameDone &frameDone,
                               QString *error)
{
    QFile file;
    recording::RecordingScan opened;
    int64_t records = 0;
    if (!recording::openRecording(name, file, &opened, &records, QIODevice::Unbuffered)) {
        info->unreadable = opened.unreadable();
        info->refusal = opened.refusal;
        return *error = opened.error, false;
    }
    const int64_t recordLength = opened.recordLength;
    const int n = int(records);
    // One pass from start to end: the kernel reads ahead as far as it may.
    posix_fadvise(file.handle(), 0, 0, POSIX_FADV_SEQUENTIAL);
    const auto readFailure = [&](int record) {
        info->unreadable = true;
        info->refusal.kind = recording::Refusal::ReadFailed;
        *error = recording::recordReadFailure(record, file);
        return false;
    };
    if (!file.seek(recording::FileHeaderSize))
        return readFailure(1);

    // Every frame counts, from frame 1 on, by the rule the recording
    // indicator used while the file was written and the reader's scan uses.
    std::vector<char> record(static_cast<size_t>(recordLength));
    recording::IntervalStats intervals;
    recording::LostFrameCount counting;
    int64_t previousStamp = 0;
    int64_t firstStamp = 0;
    // Reads of a whole record wait for the disk unless it was asked ahead:
    // keep about 16 MB ahead of the reads requested.
    const int64_t ahead = 16 << 20;
    int64_t advisedTo = recording::FileHeaderSize;
    for (int i = 1; i <= n; ++i) {
        const int64_t at = recording::FileHeaderSize + int64_t(i - 1) * recordLength;
        if (advisedTo < at + ahead) {
            const int64_t from = std::max(advisedTo, at);
            posix_fadvise(file.handle(), from, at + 2 * ahead - from, POSIX_FADV_WILLNEED);
            advisedTo = at + 2 * ahead;
        }
        if (file.read(record.data(), recordLength) != recordLength)
            return readFailure(i);
        const int64_t stamp = qFromLittleEndian<qint64>(record.data());
        if (i >= 2)
            intervals.add(previousStamp, stamp);
        else
            firstStamp = stamp;
        previousStamp = stamp;
        const uint16_t counter
            = qFromLittleEndian<quint16>(record.data() + recording::TimeStampSize + recording::FrameCounterOffset);
        const uint32_t sensorMs
            = qFromLittleEndian<quint32>(record.data() + recording::TimeStampSize + recording::SensorTimeOffset);
        counting.add(counter, stamp, sensorMs);
        if (frameDone && !frameDone(i, n))
            return info->refusal.kind = recording::Refusal::Stopped,
                   *error = QStringLiteral("The check was stopped before the end of the file."), false;
    }
    const auto wholeMs = [](double ms) {
        return ms >= double(INT_MAX) ? INT_MAX : ms <= double(INT_MIN) ? INT_MIN : int(float(ms));
    };
    info->fileName = name;
    info->nrOfFrames = n;
    info->cycleTimeMs = wholeMs(intervals.mean());
    info->minIntervalMs = int(uint32_t(uint64_t(intervals.minInterval)));
    info->maxIntervalMs = int(uint32_t(uint64_t(intervals.maxInterval)));
    info->counterRestarts = int(std::min<uint32_t>(counting.restarts(), uint32_t(INT_MAX)));
    recording::RecordsIdentity identity;
    identity.records = n;
    identity.firstStamp = firstStamp;
    identity.lastStamp = previousStamp;
    const uint32_t noted = recording::readLossNote(name, identity);
    info->listsNotInFile = noted;
    info->lostFrames = recording::lostListsTotal(counting.lost(), noted);
    info->gaps = int(std::min<uint32_t>(counting.gaps(), uint32_t(INT_MAX)));
    info->longestGapMs = counting.longestGapMs();
    return true;
}

void recFileChecker::run()
{
    // A file that is no recording at all is refused before the check starts.
    recFileInfo_t info;
    info.fileName = fileName;
    {
        QFile file;
        recording::RecordingScan opened;
        int64_t records = 0;
        if (!recording::openRecording(chosenFile, file, &opened, &records)) {
            info.error = opened.error;
            info.unreadable = opened.unreadable();
            info.refusal = opened.refusal;
            emit signalFileCheckingFinished(false, info);
            return;
        }
    }
    emit signalFileCheckingStarted();
    QString error;
    const bool valid = checkFile(chosenFile, &info, [this](int i, int n) {
        if (i % 10 == 0)
            emit signalFileCheckingInfo(QStringLiteral("File Validation Checked: ") + QString::number(i)
                                        + QStringLiteral(" of ") + QString::number(n));
        return !stopRequested.load();
    }, &error);
    if (!valid) {
        recFileInfo_t refused;
        refused.fileName = fileName;
        refused.error = error;
        refused.unreadable = info.unreadable;
        refused.refusal = info.refusal;
        emit signalFileCheckingFinished(false, refused);
        return;
    }
    info.fileName = fileName;
    if (framesNotInFile > info.listsNotInFile) {
        // The lists counted by the file's records alone, then those its
        // owner knows of in place of the note's.
        const uint64_t counted = uint64_t(info.lostFrames) - info.listsNotInFile;
        info.listsNotKept = framesNotInFile - info.listsNotInFile;
        info.lostFrames = recording::lostListsTotal(counted, framesNotInFile);
        info.listsNotInFile = framesNotInFile;
    }
    emit signalFileCheckingFinished(true, info);
}
