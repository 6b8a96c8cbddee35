#pragma once
// ktl_interface: the main window's one entry into the local tracker. It owns
// the tracker and builds the workbench over it (ktl_parameter, ktl_debugging,
// ktl_execute), and passes the playback's state on to its own signals. When
// the tracker cannot be initialised nothing is built: `built` stays false
// and initStatus() tells why.
// Thread contract: GUI thread; ktl_execute's cycles run in its own thread.
// Every workbench call into the tracker, in either thread, takes the
// tracker's lock (trackerLock(), owned here), so a rebuild, parameter change
// or zone hand-over never overlaps a cycle. Deleting the interface (or a
// rebuild) stops the tracker thread first.

#include <QMutex>
#include <QObject>
#include <QString>

#include <memory>

#include "ktl_types.h"

class QTimer;
class ktl_debugging;
class ktl_execute;
class ktl_parameter;
class tt_tracker;
struct recHeader_t;

class ktl_interface : public QObject
{
    Q_OBJECT
public:
    ktl_interface();
    ~ktl_interface() override;

    void showDebugging();
    void showParameter();

    bool isBuilt() const { return built; }
    int initStatus() const { return initResult; }
    ktl_execute *executeObject() const { return execute; }
    ktl_parameter *parameterEditor() const { return parameter; }
    ktl_debugging *debuggingWindow() const { return debugging; }
    tt_tracker *trackerObject() const { return tracker; }
    // The lock every workbench use of the tracker takes (see the contract).
    QMutex *trackerLock() { return lock.get(); }

    // Read directly by the main window.
    bool built = false;
    ktl_execute *execute = nullptr;
    ktl_parameter *parameter = nullptr;
    ktl_debugging *debugging = nullptr;

signals:
    void signalSetPlaybackTimer(QTimer *pPlaybackTimer);
    void signalSetPlaybackFilename(QString filename);
    void signalSetPlaybackFrameNumber(uint32_it frameNr);
    void signalSetTimerState(bool state);
    void signalSetProductCode(QString);
    void signalSetPlaybackStateChanged();
    void signalSetRecordingHeader(const recHeader_t &recHeader);
    void signalPlaybackFileFinished(QString fileName);
    void signalPlaybackFileLoaded(QString filename);

public slots:
    void slotLoadLibrary(QString fileName);
    void slotSetPlaybackTimer(QTimer *pPlaybackTimer);
    void slotSetTimerState(bool state);
    void slotSetProductCode(QString productCode);
    void slotSetPlaybackFilename(QString filename);
    void slotSetPlaybackFrameNumber(int frameNr);
    void slotSetPlaybackStateChanged();
    // The recording header passes through by reference: the workbench does
    // not look into it.
    void slotSetRecordingHeader(const recHeader_t &recHeader);
    void slotPlaybackFileFinished(QString fileName);
    void slotPlaybackFileLoaded(QString filename);
    void slotResetAllTracks();
    void slotSignalsConnect(bool enable);

private:
    void buildWorkbench();
    void tearDown();

    tt_tracker *tracker = nullptr;
    // Shared so that a tracker thread left to finish keeps it (tearDown).
    std::shared_ptr<QMutex> lock = std::make_shared<QMutex>();
    int initResult = 0;
};
