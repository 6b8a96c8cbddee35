#pragma once
// Checks a recording right after it was saved: loads it with its own reader,
// reports the reader's frame count and timing, and counts the frames the
// sensor lost by reading every frame, in a low-priority thread.
//
// Thread contract: construct and startChecking() in the GUI thread (the load
// and its scan run there); run() reads the frames, closes and deletes the
// reader in the checker's thread. The GUI thread leaves the reader alone once
// start() has handed it over, so the two never use it at once.
// Signals from run() reach GUI receivers through queued connections; the
// immediate "not valid" answer of startChecking() is emitted in the GUI
// thread. The owner deletes the checker after signalFileCheckingFinished
// (for example with deleteLater on QThread::finished).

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
};
