#pragma once
// Reads one recording data file: checks the header and the size, scans every
// record once (count, timing, frames the sensor lost) and then delivers frames
// on demand, keeping the recording video in step.
//
// Every frame is numbered from 1 to getNrOfFrames(); all records of the file
// are deliverable, the last one included. A file is refused as a whole when
// its size is not the header plus a whole number of records, when its frame
// size is too small to hold a frame counter or larger than the file, or when
// any record cannot be read: no read ever goes past the end of the file or of
// the caller's buffer.
//
// Thread contract: one thread at a time, without locks. The replay uses its
// reader in the GUI thread only (choosePlaybackFile opens a file dialog
// there). The recording check loads its reader in the GUI thread and hands
// it whole to its own thread when that starts; nothing else touches it after
// the hand-over. Signals are emitted in the using thread with no lock held,
// so a directly connected receiver may call back in. The QThread base is
// never started.

#include "recheader.h"

#include <QFile>
#include <QString>
#include <QThread>

#include <cstdint>
#include <vector>

class qVideoDecoder;

class qPlaybackData : public QThread
{
    Q_OBJECT
public:
    enum Result { Ok = 0, EndOfFile = 2, ShortRead = 5, OutOfRange = 6, NoVideo = 7 };

    explicit qPlaybackData(qVideoDecoder *decoder);
    ~qPlaybackData() override;

    QString choosePlaybackFile(QString fileName);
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
    // Why the last load failed, for logs and tests ("" after a good load).
    QString lastError() const { return loadError; }

public slots:
    bool slotLoadFile(QString fileName);

signals:
    void signalPlaybackFileRestart(QString fileName);
    void signalPlaybackFileFinished(QString fileName);
    void signalResetAllTracks();
    void signalUpdateSystemInformation(QString Productcode, QString JetsonApp, QString CudaApp,
                                       QString DSPVersion, QString FPGAVersion);
    void signalNrOfLostFramesInPlaybackFile(uint32_t nrOfLostFrames);

private:
    bool readHeader();
    bool scan();
    bool positionAt(uint32_t k);
    int readRecord(uint32_t k, char *destination, uint32_t *size, bool syncVideo);
    int fail(const QString &why);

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
    uint32_t lostFrames = 0;
    uint32_t counterRestarts = 0;
};
