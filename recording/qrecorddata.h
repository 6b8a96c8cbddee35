#pragma once
// Writes one recording data file (168-byte header, then [time stamp][frame]
// per target list) in the private temporary folder, moved to the operator's
// name at the end.
// Thread contract: saveFrame() (and the sink's encodeFrame() after it) runs
// in the acquisition thread and never waits for the disk: it copies the list
// into a queue bounded by queueLimit() bytes, which the recorder's writer
// thread (a detached std::thread with its own descriptor and Writer state)
// drains into the file; a list that finds the queue full is dropped and
// counted lost. `Writer::mutex` guards the queue, the figures of what the
// file holds and the writer's state.

#include "recheader.h"

#include <QFile>
#include <QMutex>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class myCamera;

// Where the recorder sends its "one picture per stored frame" and "finish the
// video" requests. The camera widget is adapted to it; tests use their own.
class RecordingVideoSink
{
public:
    virtual ~RecordingVideoSink() = default;
    // Add one picture for the frame just stored (acquisition thread).
    virtual void encodeFrame() = 0;
    // Finish the video under `videoFileName`; an empty name drops it.
    virtual void stopVideo(const QString &videoFileName) = 0;
};

// The rest runs in the GUI thread; `mutex` guards the file, `armed` and
// `header`. stopRecording() disarms and tells the writer that nothing more
// comes; the writer's drain (ended only by a disk that writes nothing for
// writerStallMs) and the flush thread's last flush (at most
// syncStopDeadlineMs) are awaited in the save's or the keep's worker, never
// in the GUI thread, before the file is placed; stopVideo() runs once, after
// disarming, in that worker too.
class qRecordData : public QObject
{
    Q_OBJECT
public:
    static constexpr int syncStopDeadlineMs = 5000;
    // The lists waiting for the disk may take this many bytes: 248 records
    // of a full list, 2.4 s of lists at 100 a second, 12 s at 20.
    static constexpr qint64 defaultQueueBytes = qint64(160) << 20;
    // The save waits for the queue to be written while the disk writes
    // something at least this often; after that, what is left counts lost.
    static constexpr int writerStallMs = 10000;
    // A cancelled save dialog asks "Discard this recording?"; No brings the
    // dialog back, at most this many times, then the recording is kept for
    // the next start.
    static constexpr int maxSaveRounds = 5;
    qRecordData(recHeader_t header, myCamera *camera);
    qRecordData(recHeader_t header, RecordingVideoSink *sink);
    ~qRecordData() override;

    QString getFileName();
    // Queues one record, time-stamped `stampMs` (the moment the list was
    // taken), for the writer: false when not armed, or when the queue is full
    // and the list is lost (counted in figures()). The writer writes a record
    // in one system call (a failed one is cut back to the last whole record),
    // flushed once a second by the flush thread: a crash leaves whole records
    // plus part of one, cut off at the next start. Acquisition thread.
    bool saveFrame(char *pStartData, uint nrOfBytes, qint64 stampMs);
    bool saveFrame(char *pStartData, uint nrOfBytes);

    // The recording's own count of what it lacks, from the records as they
    // are written (every later check of the saved file finds the same, the
    // lists not in the file from the loss note the save leaves beside it): lists
    // lost in the file's span by the frame counter, plus those dropped or not
    // written before its first or after its last record (notInFile); while
    // running, lists dropped and not yet followed by a written one are in
    // both. Any thread.
    struct Figures {
        uint32_t lost = 0;
        uint32_t notInFile = 0;
        uint32_t restarts = 0;
        uint32_t gaps = 0;
        int64_t longestGapMs = 0;
        uint64_t written = 0;      // records in the file
        // The header and the records written: what the file holds, whatever
        // another program did to its name.
        qint64 bytes = 0;
        uint64_t dropped = 0;      // lists that found the queue full
        uint64_t failedWrites = 0; // records the disk refused
        qint64 queuedBytes = 0;    // waiting now (the record being written included)
        qint64 peakQueuedBytes = 0;
        int writeError = 0;        // errno of the writes failing now; 0 once one succeeds
        int failuresInRow = 0;
        qint64 failingForMs = 0;   // since the first failure of the row (ms)
    };
    Figures figures() const;
    // Counts `lists` more lost after the last record (lists the stop could
    // not take from the sensor's stream in time): behind whatever the queue
    // holds, so that the figures, File Validation and the loss note beside
    // the saved file all include them. Any thread.
    void countLostAfterLast(uint32_t lists);
    // The queue's bound in bytes of the recorders made from now on (tests,
    // benchmarks); 0 brings back defaultQueueBytes. Any thread.
    static void setQueueLimit(qint64 bytes);
    qint64 queueLimit() const;
    // Closes the file and moves it to `fileName`, or to the name the operator
    // chooses when it is empty (".bin"; the overwrite question covers the
    // video and project beside it; a cancelled dialog: see maxSaveRounds),
    // companions first, in a worker behind a progress dialog. Returns the name
    // the recording now has (the chosen one, else one beside it or in the
    // data folder, said), or "" when nothing was kept or even that failed (the
    // data stay for the next start's offer, promised only when the file is
    // there). A temporary file another program removed or moved (or its
    // folder) is first put back from the descriptor the recorder holds, and
    // the operator is told what happened to it.
    QString stopRecording(QString fileName);
    // Ends the recording and throws the data and the video away (a recording
    // that could not be started).
    void discard();
    // Ends the recording without asking anything (no operator to ask, or one
    // who chose to decide later): the data and the finished video stay in the
    // private temporary folder, kept at exit, and the next start offers them.
    // A temporary file that lost its name is put back first; where the folder
    // cannot take it (no room, its name taken), the records are copied from
    // the open file into a folder of this run in recording::recordingsFolder(),
    // offered there too. `message` (else the log) says what happened and where
    // the records are ("" when kept under their own name); `offered` whether
    // the next start offers them. True when there was a recording to keep.
    bool keepForNextStart(QString *message = nullptr, bool *offered = nullptr);
    // Makes the private temporary folder again when another program removed
    // it, so that the files kept beside the data (the project) can be
    // written there before the stop. GUI thread.
    void restoreFolder();
    // When set, a save dialog cancelled in stopRecording() keeps the
    // recording for the next start instead of throwing it away (quitting).
    void setKeepWhenCancelled(bool keep) { keepWhenCancelled = keep; }
    // Why the save dialog opens without the operator's Stop (e.g. "the
    // recording stopped: disk full"): shown in its caption.
    void setSaveReason(const QString &reason) { saveReason = reason; }

    bool isArmed();
    // The errno of the writes failing now (0: none, or not armed).
    int lastWriteError();

    // Moves `source` to `target`: a rename when both are on one file system,
    // else a copy into a hidden name beside `target` (platform::copyIntoPlace,
    // reporting 0..100 through `report`), flushed to the disk, then renamed
    // over `target`; `source` is removed only after success. An existing target is replaced only by a complete
    // file. Any thread.
    static bool moveFile(const QString &source, const QString &target, QString *error,
                         const std::function<void(int)> &report = nullptr);

    // What the flush thread calls on its descriptor (::fdatasync unless a
    // test of this class puts a slow disk in its place). Any thread.
    using SyncCall = int (*)(int fd);
    static void setSyncCall(SyncCall call);
    // Called by the writer thread before each record (numbered from 1 per
    // recorder): a test's slow or failing disk. It may sleep; an errno it
    // returns fails that write as the disk would. Null: none. Any thread.
    using WriteHook = int (*)(uint64_t record);
    static void setWriteHook(WriteHook hook);
    // Called by the writer thread around the write of a record it goes on
    // to write (`landed` false just before the system call, true right
    // after it): a test's disk that holds a write in the kernel. May sleep.
    using InWriteHook = void (*)(uint64_t record, bool landed);
    static void setInWriteHook(InWriteHook hook);

public slots:
    void slotSaveFrame(char *pStartData, uint nrOfBytes);

signals:
    void signalStopCsvRecording(QString filename);
    void signalAbortCsvRecording();

private:
    void start(const recHeader_t &header);
    // Tells the writer that no record comes any more and closes the file;
    // returns at once.
    void close();
    // Waits for the writer to write what is queued (while the disk moves,
    // see writerStallMs), then at most syncStopDeadlineMs for the last
    // flush: in a worker, so that a slow disk holds only the progress dialog.
    // `report` gets the share of the queue written.
    void awaitLastFlush(const std::function<void(int)> &report = nullptr);
    // Waits for the writer as awaitLastFlush does, in a worker behind a
    // progress dialog titled `label` with Cancel, which gives the writer up
    // at once (the rest counts as lost). GUI thread.
    void awaitWriterBehindCancel(const QString &label);
    void startSync();
    void startWriter();
    void abandonWriter();
    struct Kept {
        bool offered = false; // where the next start finds it
        QString text;         // for the operator: "" when kept under its own name
    };
    Kept keep();

    // What happened to the temporary file's name while it recorded, found
    // once the writer has ended.
    struct NameCheck {
        bool lost = false;       // the name does not hold the file written
        bool folderGone = false; // the private folder went with it
        QString movedTo;         // where it is now, when it is anywhere and known
        bool moved = false;      // it still has a name somewhere
        bool restored = false;   // put back under its name from the descriptor
        QString restoreError;
    };
    // Whether the temporary name still holds the file the recorder holds
    // open (same device and inode). True when that cannot be told.
    bool nameHoldsData() const;
    // After the writer has ended: when the name does not hold the data,
    // the folder is made again and the data are copied back under the name
    // from the held descriptor (`report` 0..100). In the save's or the
    // keep's worker.
    NameCheck reclaimName(const std::function<void(int)> &report);
    // After reclaimName() could not put the records back: copies them from
    // the held descriptor into a new folder of this run
    // (platform::makeOwnedFolder) in recording::recordingsFolder(), whole or
    // not at all, with the project beside them. The name kept, or "" with
    // `error` the true reason. In the keep's or the save's worker.
    QString keepElsewhere(const NameCheck &check, const std::function<void(int)> &report, QString *error);
    // Where the records are after keepElsewhere(), for the operator.
    QString keptElsewhereText(const NameCheck &check, const QString &elsewhere,
                              const QString &elsewhereError) const;
    // The operator's words for what another program did ("" when nothing).
    static QString lostNameText(const NameCheck &check, const QString &fileName);
    // Keeps the lists the file lacks before its first or after its last
    // record beside it (recording/lossnote.h), so every later check of the
    // file counts them. In the save's or the keep's worker.
    void noteLoss(const QString &dataFile);
    void releaseFolder();

    std::unique_ptr<RecordingVideoSink> ownedSink;
    RecordingVideoSink *sink = nullptr;
    QString fileName;
    QMutex mutex;
    QFile file;
    // The data file, open from its creation to the recorder's end: what was
    // written can be read from it whatever happens to its name.
    int heldFd = -1;
    // restoreFolder() found the private folder gone.
    bool folderWasGone = false;
    bool armed = false;
    // The data file lies in the private temporary folder (from arming until
    // it was moved, discarded or kept): the folder is held for it.
    bool holdsFolder = false;
    bool keepWhenCancelled = false;
    QString saveReason;
    recHeader_t header;

    // The once-a-second flusher (a detached thread with its own descriptor):
    // a save or keep waits at most syncStopDeadlineMs for its last flush.
    struct SyncState {
        std::mutex mutex;
        std::condition_variable wake, ended;
        bool stop = false, done = false;
    };
    std::shared_ptr<SyncState> sync;

public:
    // The writer thread's state, shared with it (a writer held by the disk
    // past the save's patience is left to end on its own).
    struct Writer;

private:
    std::shared_ptr<Writer> writer;
};
