#pragma once
// Writes one recording data file (168-byte header, then [time stamp][frame]
// per target list) in the private temporary folder, moved to the operator's
// name at the end.
// Thread contract: saveFrame() and the sink's encodeFrame() (after the lock)
// run in the acquisition thread, the rest in the GUI thread; `mutex` guards the
// file, `armed`, `committed` and `header`. stopRecording() disarms and closes
// under it and asks for the name and moves the file without it. The flush
// thread's last flush is awaited (at most syncStopDeadlineMs) in the save's
// or the keep's worker, never in the GUI thread, before the file is placed;
// stopVideo() runs once, after disarming, in that worker too.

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

class qRecordData : public QObject
{
    Q_OBJECT
public:
    static constexpr int syncStopDeadlineMs = 5000;
    // A cancelled save dialog asks "Discard this recording?"; No brings the
    // dialog back, at most this many times, then the recording is kept for
    // the next start.
    static constexpr int maxSaveRounds = 5;
    qRecordData(recHeader_t header, myCamera *camera);
    qRecordData(recHeader_t header, RecordingVideoSink *sink);
    ~qRecordData() override;

    QString getFileName();
    // A record is one system call (a failed one is cut back to the last whole
    // record), flushed once a second by the recorder's own thread: a crash
    // leaves whole records plus part of one, cut off at the next start.
    bool saveFrame(char *pStartData, uint nrOfBytes);
    // Closes the file and moves it to `fileName`, or to the name the operator
    // chooses when it is empty (always ".bin"; the overwrite question covers the
    // video and project file beside it; a cancelled dialog: see maxSaveRounds).
    // Video and project file go beside the target before the data file moves;
    // the move and the video run in a worker behind a progress dialog. Returns
    // the name the recording now has: the chosen one, else one beside it or in
    // the user's data folder (the operator is told where). "" when nothing was
    // kept (cancelled, never armed, already stopped), or when even that failed
    // (the data stay in the temporary folder, kept at exit, offered at the
    // next start).
    QString stopRecording(QString fileName);
    // Ends the recording and throws the data and the video away (a recording
    // that could not be started).
    void discard();
    // Ends the recording without asking anything (the last flush and the
    // video's end run behind progress): the data stay in the
    // private temporary folder with the video finished beside them, the
    // folder is kept at exit, and the next start offers the recording. For a
    // way out with no operator to ask (a signal, the session's end) or one
    // who chose to decide later. True when there was a recording to keep.
    bool keepForNextStart();
    // When set, a save dialog cancelled in stopRecording() keeps the
    // recording for the next start instead of throwing it away (quitting).
    void setKeepWhenCancelled(bool keep) { keepWhenCancelled = keep; }
    // Why the save dialog opens without the operator's Stop (e.g. "the
    // recording stopped: disk full"): shown in its caption.
    void setSaveReason(const QString &reason) { saveReason = reason; }

    bool isArmed();
    // The errno of the last saveFrame that failed (0: not armed, or none).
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

public slots:
    void slotSaveFrame(char *pStartData, uint nrOfBytes);

signals:
    void signalStopCsvRecording(QString filename);
    void signalAbortCsvRecording();

private:
    void start(const recHeader_t &header);
    // Asks the flusher for its last flush and closes the file; returns at once.
    void close();
    // Waits at most syncStopDeadlineMs for the last flush close() asked for:
    // in a worker, so that a slow disk holds only the progress dialog.
    void awaitLastFlush();
    void startSync();
    void keep();
    void releaseFolder();

    std::unique_ptr<RecordingVideoSink> ownedSink;
    RecordingVideoSink *sink = nullptr;
    QString fileName;
    QMutex mutex;
    QFile file;
    bool armed = false;
    qint64 committed = 0; // bytes of whole records (and the header) in the file
    int writeError = 0;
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
};
