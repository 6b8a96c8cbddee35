#pragma once
// Replays a recording frame by frame through the consumers live acquisition
// feeds (site plan, range-Doppler view, local tracker), paced by a frame clock
// and readyForNextFrame, which the consumers re-arm: with the local tracker
// active the site plan does so after drawing its tracks; without it (the
// state after construction) the engine re-arms itself after each delivery.
// Thread contract: GUI thread only, connections direct; `deliveryMutex` (not
// recursive) is held for one delivery, so no receiver of the per-frame
// signals may call back into a delivery. A load scans in a worker: see load().

#include "recheader.h"
#include "refusal.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <memory>

#include "vmr6400types.h"

class qPlaybackData;
class qVideoDecoder;
class swplot;

class playbackThread : public QObject
{
    Q_OBJECT
public:
    // The clock keeps the recording's time: the frames of ticks a busy GUI
    // thread let pass are read at once, up to this far behind (a longer
    // stall is not made up); a tick a whole cycle ahead reads nothing.
    static constexpr int kCatchUpMs = 250;

    playbackThread(qVideoDecoder *decoder, swplot *plot);
    ~playbackThread() override;

    QString getFileName() const;
    qPlaybackData *getReader() const { return reader; }
    QTimer *getTimer() { return &frameClock; }
    bool isReadyForNextFrame() const { return readyForNextFrame; }
    bool isBehind() const { return behind; }
    // True while a load's scan runs.
    bool isLoading() const { return loading; }
    void setLocalTrackerActive(bool active) { localTrackerActive = active; }
    // The frame delivered last, valid until the next read; null before the
    // first delivery (a view opened later starts from it).
    // Whether frames of a recording of that product code go to the views.
    static bool playsProductCode(uint32_t productCode);
    const VMR6400_TargetList_t *deliveredFrame() const { return delivered ? frameBuffer.get() : nullptr; }

signals:
    // A load's outcome. When refused: `why` says what was wrong with the file
    // (empty when no file was chosen) and `refusal` its kind, which decides
    // the headline and the advice.
    void signalFileLoaded(QString filename, bool valid, QString why = QString(),
                          recording::RefusalReason refusal = recording::RefusalReason());
    // After a load: what the panel says about views that get no frames ("":
    // nothing to say).
    void signalViewsHint(QString text);
    // A load begins: the panel drops what it shows of the previous file.
    void signalFileInfoCleared();
    void signalSetFileInfo(int frames, int cycleTime);
    void signalCurrentFrame(int frameNumber);
    void signalSetCycleTime(int cycleTime);
    // The per-frame signals pass the frame buffer's address, valid for the
    // call only; a buffer is never refilled while held.
    void signalPlotTargetData(VMR6400_TargetList_t *targetListAdv);
    void signalSetRecordingHeaderInGUI(uint32_t productCode, uint64_t serialNumber,
        uint16_t fwVersionMajor, uint16_t fwVersionFixed, uint16_t fwVersionMinor,
        uint16_t rfeVersionMajor, uint16_t rfeVersionFixed, uint16_t rfeVersionMinor,
        uint16_t dspVersionMajor, uint16_t dspVersionFixed, uint16_t dspVersionMinor,
        uint16_t appVersionMajor, uint16_t appVersionFixed, uint16_t appVersionMinor,
        uint16_t miniPcVersionMajor, uint16_t miniPcVersionFixed, uint16_t miniPcVersionMinor);
    void signalSetPlaybackStateChanged();
    void signalSetPlaybackFilename(QString filename);
    void signalSetRecordingHeader(recHeader_t recHeader);
    void signalPlaybackFileFinished(QString fileName);
    void signalPlaybackFileLoaded(QString filename);
    void signalTriggerPlaybackTimerState();
    void signalCallTracker(VMR6400_TargetList_t *pTargetListAdv);
    void signalRDMplot(VMR6400_TargetList_t *pTargetListAdv);
    // The delivered frame as a shared, immutable buffer (for the local
    // tracker's queued hand-over); emitted right after signalCallTracker.
    void signalTrackerFrame(std::shared_ptr<const VMR6400_TargetList_t> frame);
    // The operator cancelled reading a file: no file is loaded any more.
    void signalLoadCancelled(QString fileName);
    // True once the clock path has frames due that it has not read yet,
    // false once it has caught up, paused, ended or gone.
    void signalBehind(bool behind);

public slots:
    void slotChangeCycleTime(int ms);
    void slotSetFrameNr(int frameNr);
    void slotPlaybackStart();
    void slotPlaybackPause();
    void slotNextFrame();
    void slotPreviousFrame();
    void slotRewind();
    void slotSameFrame();
    void slotSetAutoRewind(bool on);
    void slotSetReadyForNextFrameFlag(bool state);
    void slotChooseFile();
    void slotLoadFile(QString name);
    void slotPlaybackFileFinished(QString fileName);

private slots:
    void slotGetFrame();

private:
    enum class Read { Next, Number, Previous, Same };
    void readNext();
    void readDirect(Read how, int frameNr);
    void deliverFrame();
    // Scans the file in a worker thread behind a progress dialog with Cancel
    // (Prompts::runCancellable); the GUI thread keeps serving events meanwhile,
    // a second load request is refused, and the engine may be deleted before
    // the scan has ended (the scan touches nothing of it, and nothing of it is
    // used afterwards).
    void load(const QString &name, bool byName);
    enum class ScanOutcome { Loaded, Refused, Cancelled, Gone };
    // Scans `choice` off the GUI thread and loads it (Gone: the engine was
    // deleted meanwhile; touch nothing of it).
    ScanOutcome scanAndApply(const QString &choice);
    // A buffer nobody else holds, of at least one whole target list.
    char *writableBuffer();

    qPlaybackData *reader;
    recHeader_t header;
    QTimer frameClock;
    // Reads the frames late ticks owed, one per event-loop turn.
    QTimer catchUp;
    QElapsedTimer wallClock;
    qint64 nextDueMs = 0; // on wallClock: when the clock path's next frame is due
    bool behind = false;
    void setBehind(bool now);
    // Sets the catch-up read going when frames are due and a read may run.
    void catchUpIfOwed();
    std::shared_ptr<VMR6400_TargetList_t> frameBuffer;
    uint32_t frameSize = 0;
    size_t bufferBytes = 0;
    QMutex deliveryMutex;
    bool readyForNextFrame = true;
    bool localTrackerActive = false;
    bool loading = false;
    bool delivered = false; // the buffer holds the frame delivered last
    // Set when the engine is deleted; a running scan holds it too.
    std::shared_ptr<std::atomic<bool>> engineGone = std::make_shared<std::atomic<bool>>(false);
};
