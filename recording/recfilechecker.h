#pragma once
// Checks a recording right after it was saved, in one sequential read of the
// whole file in its own low-priority thread: header, size, every record read
// whole (so a file that cannot be read to its end is reported), frame count,
// timing and lost frames by the shared counting rule, progress every tenth
// frame. Thread contract: construct, startChecking() (which at most resolves the
// name, asking when it does not exist), stopThread() and destroy in the GUI
// thread. run() reads in the "file check" WorkerThread (stopDeadlineMs), its
// signals queued to the GUI; the thread ends right after the finished signal.
// run() reads fields set before the start, and an atomic stop request after
// every record. Owners delete it with platform::deleteWorker().

#include <QMetaType>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

#include "workerthread.h"
#include "refusal.h"

struct recFileInfo_t {
    QString fileName;
    int nrOfFrames = 0;
    // Lists lost, at most recording::kLostListsMax as every reader says.
    uint32_t lostFrames = 0;
    int cycleTimeMs = 0;
    int minIntervalMs = 0;
    int maxIntervalMs = 0;
    // Restarts of the sensor's frame counter, counted apart from lostFrames.
    int counterRestarts = 0;
    // Silences over the gap threshold, and the longest (ms).
    int gaps = 0;
    qint64 longestGapMs = 0;
    // Of lostFrames: the lists the recording knew it lacks before its first
    // or after its last record (its loss note, recording/lossnote.h).
    uint32_t listsNotInFile = 0;
    // Of those: the lists its owner knows of that no note beside the file
    // keeps (the disk took none), which later checks will not count.
    uint32_t listsNotKept = 0;
    // Of a file not valid: which check it failed, or the system's reason it
    // could not be read (then unreadable), a sentence for the user.
    QString error;
    bool unreadable = false;
    // Its kind, for the advice the report gives (recording/refusal.h).
    recording::RefusalReason refusal;
};
Q_DECLARE_METATYPE(recFileInfo_t)

class recFileChecker : public QObject
{
    Q_OBJECT
public:
    // A check looks at the stop request after every record, so it ends
    // within one record read; a disk that stalls longer is waited for no
    // more than this.
    static constexpr int stopDeadlineMs = 2000;

    recFileChecker();
    // Stops a running check (stopThread()).
    ~recFileChecker() override;

    void startChecking(QString fileName);
    // Asks a running check to stop and waits at most stopDeadlineMs for its
    // thread to end; false when the thread was left to finish. A stopped
    // check reports not valid, as a file it could not read to its end.
    bool stopThread();
    platform::WorkerThread &workerThread() { return lifecycle; }
    // The check's thread runs: from startChecking() until just after
    // signalFileCheckingFinished.
    bool isRunning() const { return lifecycle.isRunning(); }
    // Frames the recording lost before its first or after its last written
    // record (writes that failed until it stopped): no gap in the file shows
    // them. The file's loss note says them; an owner that knows them tells
    // the check too, which counts the larger of the two (a note that could
    // not be written loses nothing at the stop) and says how many no note
    // keeps (listsNotKept). Before startChecking.
    void setFramesNotInFile(uint32_t frames) { framesNotInFile = frames; }

    // The check itself, for any thread: reads `fileName` once from start to
    // end and fills *info (lostFrames with the lists its loss note names).
    // `frameDone` is called after each frame read (1-based, of n); answering
    // false stops the check. False when the file is refused, cannot be read
    // to its end, or the check was stopped; *error says why, in the reader's
    // words for the same check, and info->unreadable whether the system
    // could not read it.
    using FrameDone = std::function<bool(int frame, int frames)>;
    static bool checkFile(const QString &fileName, recFileInfo_t *info, const FrameDone &frameDone,
                          QString *error);

signals:
    // A file not valid is reported with its name and info.error (the numbers
    // stay 0).
    void signalFileCheckingStarted();
    void signalFileCheckingInfo(QString);
    void signalFileCheckingFinished(bool valid, recFileInfo_t fileInfoStruct);

private:
    // The check, in the checker's thread.
    void run();

    QString fileName;   // the name reported
    QString chosenFile; // the file read (the operator's choice for a missing name)
    uint32_t framesNotInFile = 0;
    std::atomic<bool> stopRequested{false};
    QObject *runner = nullptr; // lives in the check's thread; run() is queued on it
    platform::WorkerThread lifecycle{QStringLiteral("file check"), stopDeadlineMs};
};
