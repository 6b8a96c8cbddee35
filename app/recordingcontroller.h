#pragma once
// The main window's recording: the recorder on the acquisition worker, the
// size display and indicator, the save (or keep for the next start) and the
// background check of every saved file. The window hands it the widgets and
// the few roads of its own a recording uses (Context).
// Thread contract: GUI thread only; the worker writes the recorder's frames
// between attach and detach (setRecorder). No sensor call in the GUI thread:
// the start waits for its output switch on the connection's road (progress,
// Cancel), the stop hands its switches there unwaited. File checks run in
// threads of their own (recFileChecker::stopDeadlineMs each at the end); a
// recording still running then keeps its files for the next start.

#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "connectioncontroller.h"
#include "recfilechecker.h"
#include "recheader.h"
#include "vmr6400types.h"
#include "workerthread.h"

class QAbstractButton;
class QAction;
class QLabel;
class aquisitionClass;
class myCamera;
class qRecordData;
class recordActiveWidget;
class QWidget;

class RecordingController : public QObject
{
    Q_OBJECT
public:
    // What a recording uses of the window. The widgets are the window's and
    // outlive this; the functions read window state that changes over its
    // life.
    struct Context {
        QWidget *dialogParent = nullptr;         // of the questions and of the indicator
        QAction *record = nullptr;               // checkable; unchecked whenever a start is refused
        QAction *quit = nullptr;                 // the indicator's quit request triggers it
        QAbstractButton *showTargets = nullptr;  // the target-list boxes, restored at the stop
        QAbstractButton *showTargetsFull = nullptr;
        QAbstractButton *recordFull = nullptr;   // read at the start: full or reduced list
        QLabel *sizeLabel = nullptr;             // "Recording active: ..."
        QLabel *validationLabel = nullptr;       // the file check's progress
        myCamera *camera = nullptr;              // the recording's video source
        std::function<aquisitionClass *()> acquisition; // null before the first connect
        // The owner of the sensors' connections: which are connected, and
        // their handles (0 = Sensor 1).
        const ConnectionController *connection = nullptr;
        // Hands a target-list output mode for a sensor to the connection's
        // command road and returns at once: a stop never waits on a sensor.
        std::function<void(APIHandle_t, int)> sendTargetListOutput;
        // Runs a sensor call on the connection's command road, the GUI thread
        // waiting with its events running (progress and Cancel after a
        // moment): the start's output switch.
        std::function<CommandOutcome<int>(const QString &label, std::function<int()> call)> runSensorCommand;
        // Writes the project file; false when it could not be written.
        std::function<bool(const QString &)> writeProjectFile;
        std::function<void(const QString &)> showStatus; // on the status line for a while
        std::function<bool()> wizardShown;
        std::function<void()> closeWizard; // stops the inclination polling and hides the wizard
    };

    explicit RecordingController(const Context &context);
    ~RecordingController() override;
    RecordingController(const RecordingController &) = delete;
    RecordingController &operator=(const RecordingController &) = delete;

    // The record action: stops a running recording (save dialog, project
    // file beside it, file check) or starts one; refused starts say why and
    // uncheck the action.
    void toggleRecording();
    // The recording cannot be written any more: stopped and saved as it is,
    // the save dialog saying why.
    void cannotRecord(const QString &cause);
    // Sensor n's connection was lost for good: a recording of it stops and
    // is saved as it is, the save dialog saying why.
    void sensorLost(uint8_t sensorNumber);
    // While recording: writes the project beside the recording's data in the
    // private folder (at the start, when the project changes, before the
    // save), so that a killed run's recording is offered with its project.
    void writeProject();
    // Asks, while a recording runs, whether to stop and save it before the
    // program ends (Yes: stop and save; No: keep it for the next start;
    // Cancel: go on recording). A cancelled save dialog keeps it too. False
    // when the operator wants to stay.
    bool confirmQuit();
    // Ends a running recording without asking: it stays in the private
    // temporary folder with its video and is offered at the next start.
    void keepForNextStart();

    // The size display, once a second while recording.
    void showFileSize();
    // A file check started, and its result box.
    void fileCheckStarted();
    void fileCheckFinished(bool valid, const recFileInfo_t &info);

    // What a sensor (0 = Sensor 1) said about itself when it was connected:
    // a recording's header is made from these numbers.
    void setSensorIdentity(uint8_t sensorNumber, const recording::SensorIdentity &identity);

    bool isRecording() const { return recorder_ != nullptr; }
    const qRecordData *recorder() const { return recorder_; }
    recordActiveWidget *indicator() const { return indicator_.get(); }
    const QTimer &sizeTimer() const { return sizeTimer_; }
    const QFile &recordingFile() const { return recordingFile_; }
    // File checks started and not yet ended.
    int runningChecks() const { return int(checkers.size()); }

signals:
    // The target-list boxes' drawing back on after a stop (to the acquisition
    // worker).
    void signalShowTargets(bool enable, bool showfull);

private:
    void stopRecording();
    // The stop the operator did not ask for: the save dialog names `reason`.
    void stopUnasked(const QString &reason);
    void startRecording();
    void startCheck(const QString &savedFile, uint32_t framesNotInFile);
    void dropChecker(recFileChecker *checker);

    Context ctx;
    QTimer sizeTimer_;
    // Names the temporary data file (the sizes shown are what the recorder
    // wrote, whatever happens to this name).
    QFile recordingFile_;
    recording::SensorIdentity identities[2];
    // Non-null exactly while a recording runs. Not owned: deleted at every
    // stop, but left to the program's end when one still runs as this goes
    // (its files stay for recovery).
    qRecordData *recorder_ = nullptr;
    uint8_t recordedSensor = 0; // 0 = Sensor 1
    // The next stop keeps the recording for the next start instead of saving.
    bool keepInsteadOfSaving = false;
    // ... because the operator chose so: a keep that fails is told, not
    // only logged.
    bool keepAsked = false;
    // The stop runs (its save dialog or progress may be open).
    bool stopping = false;
    // The start waits for the sensor's output switch.
    bool starting = false;
    // Shown while recording.
    std::unique_ptr<recordActiveWidget> indicator_;
    // One per saved recording until its check has ended; stopped with their
    // deadline when this goes.
    std::vector<std::unique_ptr<recFileChecker, platform::WorkerDeleter<recFileChecker>>> checkers;
};
