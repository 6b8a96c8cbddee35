#pragma once
// The main window's playback: the guard that disconnects the sensors (never
// silently: the played frames take their place), the panel, the clock
// (playbackThread) with its video decoder in the camera dock, and the played
// file's header for the sensor information dock (by signal). The window hands it the
// widgets and the few roads of its own a playback uses (Context), and
// forwards the controller's signals as its own.
// Thread contract: GUI thread only. The panel, the clock and the decoder live
// and run there, so all their connections are direct; a load's scan runs as
// the clock's own cancellable work (playbackThread::load). When this goes,
// the clock goes first, then the panel, then the decoder with its picture.

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "sensorinfolabels.h"

class ConnectionController;
class QGridLayout;
class QTimer;
class QWidget;
class ktl_interface;
class myCamera;
class playbackControl;
class playbackThread;
class plot3d;
class qVideoDecoder;
class swplot;

class PlaybackController : public QObject
{
    Q_OBJECT
public:
    // What a playback uses of the window. The widgets are the window's and
    // outlive this; the functions reach window state that changes.
    struct Context {
        QWidget *dialogParent = nullptr;  // of the question before sensors are disconnected
        swplot *plot = nullptr;           // draws the played frames
        myCamera *camera = nullptr;       // hidden while a playback is open
        ktl_interface *workbench = nullptr; // the local tracker's playback clock and state
        QGridLayout *videoPlace = nullptr;  // the camera dock's layout: the video picture goes there
        // The owner of the sensors' connections: which are connected, and
        // their addresses.
        const ConnectionController *connection = nullptr;
        int brandingVariant = 0;
        std::function<plot3d *()> rangeView; // null until first shown
        std::function<void(uint8_t)> disconnectSensor; // the connect action of a connected sensor
        // Joins the local tracker to the playback's clock; true when joined.
        std::function<bool()> joinLocalTracker;
        // Sends the plan's settings to the joined local tracker.
        std::function<void()> sendSettingsToTracker;
        // A status message that stays until the next one, and its removal
        // (only while the status line still shows that text).
        std::function<void(const QString &)> showLastingStatus;
        std::function<void(const QString &)> dropLastingStatus;
    };

    explicit PlaybackController(const Context &context);
    ~PlaybackController() override;
    PlaybackController(const PlaybackController &) = delete;
    PlaybackController &operator=(const PlaybackController &) = delete;

    // The playback action: after the guard, a new panel joined to a new
    // clock, the video picture in the camera dock and the local tracker
    // joined. While a playback is open it only brings that playback's panel
    // to the front, unchanged.
    void open();
    // The panel's close: the clock and the decoder go, the camera widget and
    // the controls come back, and what the playback drew leaves the plan.
    // The panel stays until the next opening.
    void close();
    // Asks before it disconnects connected sensors. False when the operator
    // keeps them; then nothing was disconnected.
    bool disconnectSensors();
    // Takes the "disconnected for playback" notice off the status line: it
    // is true only while the playback it names is open and no sensor came
    // back (called at close and by every successful connect).
    void dropNotice();
    // The clock's frame timer state, to the local tracker's workbench.
    void reportTimerState();
    // The header of the loaded file, as version texts (the front end's
    // version is not shown).
    void showRecordingHeader(uint32_t productCode, uint64_t serialNumber, uint16_t fwVersionMajor,
                             uint16_t fwVersionFixed, uint16_t fwVersionMinor, uint16_t rfeVersionMajor,
                             uint16_t rfeVersionFixed, uint16_t rfeVersionMinor, uint16_t dspVersionMajor,
                             uint16_t dspVersionFixed, uint16_t dspVersionMinor, uint16_t appVersionMajor,
                             uint16_t appVersionFixed, uint16_t appVersionMinor, uint16_t miniPcVersionMajor,
                             uint16_t miniPcVersionFixed, uint16_t miniPcVersionMinor);

    playbackControl *panel() const { return panel_.get(); }
    bool panelShown() const;
    // From the opening of a playback to the panel's close.
    bool isOpen() const { return engine_ != nullptr; }
    playbackThread *engine() const { return engine_.get(); } // null while closed
    const qVideoDecoder *decoder() const { return decoder_.get(); }

signals:
    // The clock's frame timer when a playback opens, and its state.
    void signalSetPlaybackTimer(QTimer *timer);
    void signalSetTimerState(bool running);
    // The closing playback's state and file, for the local tracker.
    void signalSetPlaybackStateChanged();
    void signalSetPlaybackFilename(QString fileName);
    // The clock may deliver its next frame.
    void signalSetReadyForNextFrameFlag(bool ready);
    // Sensor 1's values in the sensor information dock: a loaded
    // recording's header; at close, forgotten unless Sensor 1 is connected,
    // and this program's version again (SensorInfoLabels shows them).
    void sensorInfoShown(uint8_t sensorNumber, const SensorInfoTexts &texts);
    void sensorInfoCleared(uint8_t sensorNumber);
    void programVersionShown(uint8_t sensorNumber, const QString &text);
    // An open playback holds the live boxes it cannot serve (the window
    // writes them); its close gives them back.
    void liveBoxesHeld(bool held);

private:
    void createEngine();
    void joinPanel();
    void releaseDecoder();

    Context ctx;
    std::unique_ptr<qVideoDecoder> decoder_;  // with the clock; its picture is in videoPlace
    std::unique_ptr<playbackControl> panel_;  // null until a playback is opened
    std::unique_ptr<playbackThread> engine_;  // null while closed
    QString notice_;                          // the status notice of the open playback, if any
};
