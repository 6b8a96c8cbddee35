#pragma once
// Checks a recording right after it was saved, in one sequential read of the
// whole file in its own low-priority thread: header, size, every record read
// whole (so a file that cannot be read to its end is reported), frame count,
// timing and lost frames by the shared counting rule, with a progress text
// every tenth frame. Thread contract: construct and startChecking() in the GUI
// thread (which at most resolves the name, asking for a file when it does not
// exist); run() does all reading in the checker's thread, its signals queued
// to the GUI. The destructor asks a running check to stop and waits for it
// (it stops within one record). The owner deletes the checker after
// signalFileCheckingFinished (e.g. deleteLater on finished).

#include <QMetaType>
#include <QString>
#include <QThread>

#include <cstdint>
#include <functional>

struct recFileInfo_t {
    QString fileName;
    int nrOfFrames = 0;
    int lostFrames = 0;
    int cycleTimeMs = 0;
    int minIntervalMs = 0;
    int maxIntervalMs = 0;
    // Restarts of the sensor's frame counter, counted apart from lostFrames.
    int counterRestarts = 0;
    // Silences the counter does not count as lost, and the longest (ms).
    int gaps = 0;
    qint64 longestGapMs = 0;
};
Q_DECLARE_METATYPE(recFileInfo_t)

class recFileChecker : public QThread
{
    Q_OBJECT
public:
    recFileChecker();
    ~recFileChecker() override;

    void startChecking(QString fileName);
    // Frames the recording lost before its first or after its last written
    // record (writes that failed until it stopped): no gap in the file shows
    // them, so the owner tells the check, which counts them as lost. Before
    // startChecking.
    void setFramesNotInFile(uint32_t frames) { framesNotInFile = frames; }

    // The check itself, for any thread: reads `fileName` once from start to
    // end and fills *info (lostFrames without the frames not in the file).
    // `frameDone` is called after each frame read (1-based, of n); answering
    // false stops the check. False when the file is refused, cannot be read
    // to its end, or the check was stopped; *error says why.
    using FrameDone = std::function<bool(int frame, int frames)>;
    static bool checkFile(const QString &fileName, recFileInfo_t *info, const FrameDone &frameDone,
                          QString *error);

signals:
    void signalFileCheckingStarted();
    void signalFileCheckingInfo(QString);
    void signalFileCheckingFinished(bool valid, recFileInfo_t fileInfoStruct);

protected:
    void run() override;

private:
    QString fileName;   // the name reported
    QString chosenFile; // the file read (the operator's choice for a missing name)
    uint32_t framesNotInFile = 0;
};
