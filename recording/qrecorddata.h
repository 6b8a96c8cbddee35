#pragma once
// Writes one recording data file: the 168-byte header, then one record
// [time stamp][frame] per acquired target list, into a temporary file in the
// private temporary folder; at the end the file is moved to the name the
// operator chooses and the camera video is finished beside it.
//
// Thread contract:
// - saveFrame() runs in the acquisition thread; getFileName(), stopRecording()
//   and the destructor run in the GUI thread. `mutex` guards the file, `armed`
//   and `header`; stopRecording() keeps it while the save dialog is open, so
//   the owner detaches the recorder from the acquisition before stopping.
// - The video sink is called after the mutex is released (encodeFrame, in
//   the acquisition thread) and under it (stopVideo, GUI thread); it is never
//   called from two threads at once because saveFrame is detached first.
// - No own thread: nothing would ever run in it.

#include "recheader.h"

#include <QFile>
#include <QMutex>
#include <QObject>
#include <QString>

#include <memory>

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
    qRecordData(recHeader_t header, myCamera *camera);
    qRecordData(recHeader_t header, RecordingVideoSink *sink);
    ~qRecordData() override;

    QString getFileName();
    bool saveFrame(char *pStartData, uint nrOfBytes);
    // Closes the file and moves it to `fileName`, or to the name the operator
    // chooses when it is empty. Returns the final name, or "" when nothing was
    // kept (cancelled, never armed, already stopped, or the move failed: the
    // data then stays in the temporary file and the operator is told where).
    QString stopRecording(QString fileName);

    bool isArmed();

public slots:
    void slotSaveFrame(char *pStartData, uint nrOfBytes);

signals:
    void signalStopCsvRecording(QString filename);
    void signalAbortCsvRecording();

private:
    void start(const recHeader_t &header);
    bool moveInto(const QString &target, QString *error);

    std::unique_ptr<RecordingVideoSink> ownedSink;
    RecordingVideoSink *sink = nullptr;
    QString fileName;
    QMutex mutex;
    QFile file;
    bool armed = false;
    recHeader_t header;
};
