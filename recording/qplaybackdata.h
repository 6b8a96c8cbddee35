#pragma once
// Reads one recording data file: checks header and size, scans every record
// once (count, timing, lost frames), then delivers frames 1..getNrOfFrames()
// on demand, keeping the video in step. A file whose size is not the header
// plus whole records, whose frame size cannot hold a frame counter or exceeds
// the file, or with a record that cannot be read, is refused whole: no read
// goes past the file or the caller's buffer. Thread contract: one thread at a
// time, no locks: the replay's reader stays in the GUI thread. A load's scan
// (scanFile) may run in any thread and applyScan() takes its result over, so
// a slow scan never holds that thread. Signals are emitted with no lock held,
// so a direct receiver may call back in. The QThread base never starts.

#include "recheader.h"
#include "refusal.h"

#include <QFile>
#include <QString>
#include <QThread>

#include <cstdint>
#include <functional>
#include <vector>

class qVideoDecoder;

namespace recording {
// What one scan of a recording found: its header, its records' number and
// timing, and the lost lists by the shared counting rule plus those its loss
// note names (recording/lossnote.h). A plain value.
struct RecordingScan {
    recHeader_t header;
    int64_t recordLength = 0;
    int64_t fileSize = 0;
    uint32_t records = 0;
    float cycleTime = 0;        // mean interval (ms)
    int64_t minCycleTime = 0;
    int64_t maxCycleTime = 0;
    uint32_t lostFrames = 0;
    uint32_t counterRestarts = 0;
    bool cancelled = false;
    QString error; // why the file was refused, a sentence for the user; "" when it was not
    RefusalReason refusal; // the kind of refusal, for its advice (recording/refusal.h)
    // Refused because it could not be read (the error holds the system's text).
    bool unreadable() const { return isUnreadable(refusal.kind); }
    bool ok() const { return error.isEmpty() && !cancelled && records > 0; }
};

// Checks the header of an open recording: size, magic words, a frame size
// that holds the frame counter and fits the file. Fills *header and
// *recordLength; on a refusal returns false and says why.
bool readRecordingHeader(QFile &file, recHeader_t *header, int64_t *recordLength, QString *error,
                         Refusal *kind = nullptr);

// Opens `fileName` into `file` (with `mode` besides ReadOnly) and checks what
// a recording must be before its records are read: a file that can be read,
// a good header, and the header plus whole records, at least one. On a
// refusal false, with scan->error and scan->refusal saying why; else
// the scan's header, recordLength and fileSize are filled and *records holds
// the number of records. The reader's scan and the file checker refuse a file
// by this one rule and in the same words.
bool openRecording(const QString &fileName, QFile &file, RecordingScan *scan, int64_t *records,
                   QIODevice::OpenMode mode = {});

// Why record `record` (1-based) of `file` could not be read whole: the
// system's reason, or that the file ends before it (cut while it was read).
QString recordReadFailure(int64_t record, const QFile &file);

// Called now and then with the bytes covered and the file's size; answering
// false cancels the scan.
using ScanProgress = std::function<bool(int64_t done, int64_t total)>;
} // namespace recording

class qPlaybackData : public QThread
{
    Q_OBJECT
public:
    enum Result { Ok = 0, EndOfFile = 2, ShortRead = 5, OutOfRange = 6, NoVideo = 7 };

    explicit qPlaybackData(qVideoDecoder *decoder);
    ~qPlaybackData() override;

    QString choosePlaybackFile(QString fileName);
    // The first half of choosePlaybackFile: the name to load (an existing
    // `fileName`, else the operator's choice; "" when cancelled), its folder
    // remembered. GUI thread (it may ask).
    QString choosePlaybackName(QString fileName);
    // The last step of choosePlaybackFile after a load: the video beside it.
    void openVideoFor(const QString &fileName);
    bool slotCloseFile();
    void slotSetAutoRewindEnable(bool enable);
    QString getFileName() const;
    int getNrOfFrames();
    int getCurrentFrameNr();
    int getCycleTime();
    int getMinCycleTime();
    int getMaxCycleTime();
    recHeader_t getRecordingHeader();
    int rewindFile();
    int readFrame(uint32_t frameNr, char *destination, uint32_t *size, bool syncVideo);
    int readNextFrame(char *destination, uint32_t *size);
    int readPreviousFrame(char *destination, uint32_t *size);
    int readCurrentFrame(char *destination, uint32_t *size);
    int setVideoDelayMs(int delayMs);
    // What the scan counted: lists lost, and restarts of the sensor's frame
    // counter (counted apart, never as lost lists).
    uint32_t getLostFrames() const { return lostFrames; }
    uint32_t getCounterRestarts() const { return counterRestarts; }
    // The time stamp (ms) of the record the last frame operation delivered.
    int64_t getCurrentTimeStamp() const;
    // Why the last load failed, a sentence for the user ("" after a good load),
    // and its kind (Refusal::None after a good load).
    QString lastError() const { return loadError; }
    recording::RefusalReason lastRefusal() const { return loadRefusal; }

    // The load's slow part, for any thread: opens `fileName` on its own,
    // checks it and reads every record's time stamp and frame counter.
    static recording::RecordingScan scanFile(const QString &fileName,
                                             const recording::ScanProgress &progress = {});
    // Loads `fileName` with what scanFile found for it (reader's thread):
    // cheap, touches only the header again. False when the scan refused the
    // file or the file changed since.
    bool applyScan(const QString &fileName, const recording::RecordingScan &scan);

public slots:
    // scanFile and applyScan in the calling thread.
    bool slotLoadFile(QString fileName);

signals:
    void signalPlaybackFileRestart(QString fileName);
    void signalPlaybackFileFinished(QString fileName);
    void signalResetAllTracks();
    void signalUpdateSystemInformation(QString Productcode, QString JetsonApp, QString CudaApp,
                                       QString DSPVersion, QString FPGAVersion);
    void signalNrOfLostFramesInPlaybackFile(quint32 nrOfLostFrames);

private:
    bool positionAt(uint32_t k);
    int readRecord(uint32_t k, char *destination, uint32_t *size, bool syncVideo);
    int fail(const QString &why, recording::Refusal kind);

    qVideoDecoder *decoder;
    bool loaded = false;
    bool autoRewind = false;
    QString fileName;
    uint32_t nrOfFrames = 0;
    uint32_t currentFrame = 0;
    float cycleTime = 0;
    int64_t minCycleTime = 0;
    int64_t maxCycleTime = 0;
    QFile file;
    recHeader_t fileHeader;
    int64_t recordLength = 0;
    std::vector<char> recordBuffer;
    QString loadError;
    recording::RefusalReason loadRefusal;
    uint32_t lostFrames = 0;
    uint32_t counterRestarts = 0;
};
