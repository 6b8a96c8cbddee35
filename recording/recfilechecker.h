#pragma once
// Checks a recording right after it was saved: loads it with its own reader,
// reports frame count and timing, and counts lost frames by reading every
// frame in a low-priority thread. Thread contract: construct and
// startChecking() (load and scan) in the GUI thread, which leaves the reader
// alone once start() hands it over; run() reads, closes and deletes it in the
// checker's thread, its signals queued to the GUI. The owner deletes the
// checker after signalFileCheckingFinished (e.g. deleteLater on finished).

#include <QMetaType>
#include <QString>
#include <QThread>

class qPlaybackData;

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

signals:
    void signalFileCheckingStarted();
    void signalFileCheckingInfo(QString);
    void signalFileCheckingFinished(bool valid, recFileInfo_t fileInfoStruct);

protected:
    void run() override;

private:
    int countLostFrames(int n, int *restarts);

    QString fileName;
    qPlaybackData *reader = nullptr;
    uint32_t framesNotInFile = 0;
    uint32_t gapCount = 0; // of the last count
    qint64 longestGap = 0;
};
