#include "playbackthread.h"
#include "recordinglog.h"

#include "qplaybackdata.h"

#include "prompts.h"

#include <QDebug>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPointer>

#include <algorithm>

playbackThread::playbackThread(qVideoDecoder *decoder, swplot *plot)
    : reader(new qPlaybackData(decoder))
{
    qRegisterMetaType<recording::RefusalReason>();
    // The site plan is reached through the frame signals, never directly.
    Q_UNUSED(plot);
    frameClock.setInterval(100);
    connect(&frameClock, &QTimer::timeout, this, &playbackThread::slotGetFrame);
    catchUp.setSingleShot(true);
    catchUp.setInterval(0);
    connect(&catchUp, &QTimer::timeout, this, &playbackThread::slotGetFrame);
    wallClock.start();
    connect(reader, &qPlaybackData::signalPlaybackFileFinished, this, &playbackThread::slotPlaybackFileFinished);
}

playbackThread::~playbackThread()
{
    engineGone->store(true); // a scan still running stops at its next step
    frameClock.stop();
    catchUp.stop();
    setBehind(false);
    frameBuffer.reset();
    reader->slotCloseFile();
    delete reader;
}

bool playbackThread::playsProductCode(uint32_t productCode)
{
    return productCode == 6400 || productCode == 6100 || productCode == 6410 || productCode == 6411;
}

QString playbackThread::getFileName() const
{
    return reader->getFileName();
}

char *playbackThread::writableBuffer()
{
    // What the buffer held is being replaced.
    delivered = false;
    if (!frameBuffer || frameBuffer.use_count() > 1) {
        char *bytes = new char[bufferBytes]();
        std::shared_ptr<char> owner(bytes, std::default_delete<char[]>());
        frameBuffer = std::shared_ptr<VMR6400_TargetList_t>(owner, reinterpret_cast<VMR6400_TargetList_t *>(bytes));
    }
    return reinterpret_cast<char *>(frameBuffer.get());
}

void playbackThread::deliverFrame()
{
    QMutexLocker lock(&deliveryMutex);
    VMR6400_TargetList_t *frame = frameBuffer.get();
    if (playsProductCode(header.productCode)) {
        delivered = true;
        emit signalRDMplot(frame);
        emit signalCallTracker(frame);
        emit signalTrackerFrame(std::shared_ptr<const VMR6400_TargetList_t>(frameBuffer));
        emit signalTriggerPlaybackTimerState();
        emit signalPlotTargetData(frame);
    } else {
        qCDebug(lcRecording) << "Playback File not supported. Unkown product code: " << header.productCode
                             << " and/or reserved[0] Flag: " << header.reserved[0];
    }
    emit signalCurrentFrame(reader->getCurrentFrameNr());
}

void playbackThread::readNext()
{
    if (!frameSize)
        return;
    uint32_t length = frameSize;
    char *buffer = writableBuffer();
    if (reader->readNextFrame(buffer, &length) != 0 || length != frameSize)
        return;
    readyForNextFrame = false;
    deliverFrame();
    if (!localTrackerActive)
        readyForNextFrame = true;
}

void playbackThread::readDirect(Read how, int frameNr)
{
    if (!frameSize) {
        qCDebug(lcRecording) << "playback error";
        return;
    }
    uint32_t length = frameSize;
    char *buffer = writableBuffer();
    int r = 0;
    switch (how) {
    case Read::Number:
        r = frameNr < 1 ? int(qPlaybackData::OutOfRange) : reader->readFrame(uint32_t(frameNr), buffer, &length, true);
        break;
    case Read::Previous:
        r = reader->readPreviousFrame(buffer, &length);
        break;
    default:
        r = reader->readCurrentFrame(buffer, &length);
        break;
    }
    if (r != 0) {
        qCDebug(lcRecording) << "playback error";
        return;
    }
    if (length != frameSize) {
        qCDebug(lcRecording) << "playback error 1";
        return;
    }
    deliverFrame();
}

void playbackThread::slotChangeCycleTime(int ms)
{
    if (uint(ms) >= 181 && uint(ms) <= 219) {
        qCDebug(lcRecording) << "set cycle time to 200";
        ms = 200;
    }
    frameClock.setInterval(std::max(ms, 1));
    emit signalSetCycleTime(ms);
}

void playbackThread::slotSetFrameNr(int frameNr) { readDirect(Read::Number, frameNr); }
void playbackThread::slotPlaybackStart()
{
    nextDueMs = wallClock.elapsed() + frameClock.interval();
    frameClock.start();
}

void playbackThread::slotPlaybackPause()
{
    frameClock.stop();
    catchUp.stop();
    setBehind(false);
}

void playbackThread::setBehind(bool now)
{
    if (behind == now)
        return;
    behind = now;
    emit signalBehind(now);
}

void playbackThread::slotNextFrame()
{
    if (readyForNextFrame)
        readNext();
}

void playbackThread::slotPreviousFrame() { readDirect(Read::Previous, 0); }
void playbackThread::slotSameFrame() { readDirect(Read::Same, 0); }
void playbackThread::slotGetFrame()
{
    if (!frameClock.isActive()) {
        setBehind(false);
        return; // paused or ended since the catch-up was set
    }
    const qint64 now = wallClock.elapsed();
    if (nextDueMs - now > frameClock.interval())
        return; // a whole cycle ahead: this tick's frame was read already
    if (!readyForNextFrame) {
        // A consumer (the local tracker) holds the playback: the frames due
        // meanwhile are read once it re-arms, up to kCatchUpMs behind.
        setBehind(nextDueMs <= now);
        return;
    }
    // Beyond kCatchUpMs behind, the rest of the stall is not made up.
    nextDueMs = std::max(nextDueMs, now - kCatchUpMs) + frameClock.interval();
    readNext();
    catchUpIfOwed();
}

void playbackThread::catchUpIfOwed()
{
    const bool owed = frameClock.isActive() && nextDueMs <= wallClock.elapsed();
    if (owed && readyForNextFrame)
        catchUp.start();
    setBehind(owed);
}

void playbackThread::slotRewind()
{
    reader->rewindFile();
    if (readyForNextFrame)
        readNext();
}

void playbackThread::slotSetAutoRewind(bool on) { reader->slotSetAutoRewindEnable(on); }
void playbackThread::slotSetReadyForNextFrameFlag(bool state)
{
    readyForNextFrame = state;
    if (state)
        catchUpIfOwed();
}
void playbackThread::slotPlaybackFileFinished(QString fileName)
{
    // Without auto rewind the end of the file ends the playing: the clock
    // stops rather than read past the end at every tick.
    const bool wasRunning = frameClock.isActive();
    frameClock.stop();
    catchUp.stop();
    setBehind(false);
    if (wasRunning)
        emit signalTriggerPlaybackTimerState();
    emit signalPlaybackFileFinished(fileName);
}
void playbackThread::slotChooseFile() { load(QString(), false); }
void playbackThread::slotLoadFile(QString name) { load(name, true); }

playbackThread::ScanOutcome playbackThread::scanAndApply(const QString &choice)
{
    // The scan reads every record's head: seconds for a big file on a slow
    // disk. It runs in a worker on its own file handle; the result is taken
    // over here.
    QPointer<playbackThread> self(this);
    // Whatever the outcome, the reader lets go of the previous file.
    emit signalFileInfoCleared();
    if (!self)
        return ScanOutcome::Gone;
    loading = true;
    // A cancelled scan may still be running when the call returns (it is left
    // to end on its own), so its result lives in storage the work shares.
    auto result = std::make_shared<recording::RecordingScan>();
    const bool completed = Prompts::instance().runCancellable(
        nullptr, QStringLiteral("Playback"),
        QStringLiteral("Reading ") + QFileInfo(choice).fileName() + QStringLiteral("..."),
        [result, choice, gone = engineGone](const std::function<void(int)> &report,
                                            const std::function<bool()> &cancelled) {
            *result = qPlaybackData::scanFile(choice, [&](int64_t done, int64_t total) {
                report(total > 0 ? int(done * 100 / total) : 0);
                return !cancelled() && !gone->load();
            });
        });
    if (!self)
        return ScanOutcome::Gone;
    loading = false;
    recording::RecordingScan scan;
    if (completed)
        scan = *result;
    else
        scan.cancelled = true;
    if (scan.cancelled) {
        reader->applyScan(choice, scan); // leaves the reader without a file
        emit signalLoadCancelled(choice);
        return ScanOutcome::Cancelled;
    }
    if (!reader->applyScan(choice, scan))
        return ScanOutcome::Refused;
    reader->openVideoFor(choice);
    return ScanOutcome::Loaded;
}

void playbackThread::load(const QString &name, bool byName)
{
    if (loading)
        return; // the panel asked again while a file is read
    const QString choice = reader->choosePlaybackName(byName ? name : QString());
    const ScanOutcome outcome = choice.isEmpty() ? ScanOutcome::Refused : scanAndApply(choice);
    if (outcome == ScanOutcome::Gone || outcome == ScanOutcome::Cancelled)
        return;
    const QString loadedName = outcome == ScanOutcome::Loaded ? choice : QString();
    if (loadedName.isEmpty()) {
        // The file the reader refused, named whichever way it was chosen.
        const QString refused = choice.isEmpty() ? (byName ? name : QString()) : choice;
        emit signalFileLoaded(refused, false, choice.isEmpty() ? QString() : reader->lastError(),
                              choice.isEmpty() ? recording::RefusalReason() : reader->lastRefusal());
        return;
    }
    emit signalSetPlaybackStateChanged();
    emit signalSetPlaybackFilename(loadedName);
    header = reader->getRecordingHeader();
    qCDebug(lcRecording) << "Product Code " << header.productCode;
    qCDebug(lcRecording) << "SerialNumber " << header.serialNumber;
    qCDebug(lcRecording) << "FW Version Major " << header.fwVersionMajor;
    qCDebug(lcRecording) << "FW Version Fixed " << header.fwVersionFixed;
    qCDebug(lcRecording) << "FW Version Minor " << header.fwVersionMinor;
    qCDebug(lcRecording) << "RFE Version Major " << header.rfeVersionMajor;
    qCDebug(lcRecording) << "RFE Version Fixed " << header.rfeVersionFixed;
    qCDebug(lcRecording) << "RFE Version Minor " << header.rfeVersionMinor;
    qCDebug(lcRecording) << "DSP Version Major " << header.dspVersionMajor;
    qCDebug(lcRecording) << "DSP Version Fixed " << header.dspVersionFixed;
    qCDebug(lcRecording) << "DSP Version Minor " << header.dspVersionMinor;
    frameSize = header.frameSize;
    emit signalSetRecordingHeaderInGUI(header.productCode, header.serialNumber,
        header.fwVersionMajor, header.fwVersionFixed, header.fwVersionMinor,
        header.rfeVersionMajor, header.rfeVersionFixed, header.rfeVersionMinor,
        header.dspVersionMajor, header.dspVersionFixed, header.dspVersionMinor,
        uint16_t(header.appVersionMajor), uint16_t(header.appVersionFixed), uint16_t(header.appVersionMinor),
        header.miniPcVersionMajor, header.miniPcVersionFixed, header.miniPcVersionMinor);
    // Receivers read a whole target list: a shorter stored frame is padded
    // with zeros rather than read past.
    bufferBytes = std::max<size_t>(frameSize, sizeof(VMR6400_TargetList_t));
    frameBuffer.reset();
    writableBuffer();
    emit signalFileLoaded(loadedName, true);
    // Its frames reach no view: the views would stay empty without a word.
    emit signalViewsHint(playsProductCode(header.productCode)
                             ? QString()
                             : tr("No view shows the frames of this recording: it was made by a sensor of "
                                  "product code %1, whose frames this program does not play.")
                                   .arg(header.productCode));
    emit signalSetFileInfo(reader->getNrOfFrames(), reader->getCycleTime());
    emit signalPlaybackFileLoaded(loadedName);
    emit signalSetRecordingHeader(header);
    slotChangeCycleTime(reader->getCycleTime());
    if (readyForNextFrame)
        readNext();
}
