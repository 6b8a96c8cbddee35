#pragma once
// The administration actions of a sensor (restart, network settings, host
// name, date and time, network reset over RS485, MAC address, iperf3 server
// and speed test, firmware update) and the advanced settings (PLL frequency,
// modulation, Ethernet speed, overvelocity fix, simulation and playback
// modes, upload of a recording for playback on the sensor). It gets what it
// uses in its Context and speaks by its own signals; it knows no window.
// Thread contract: GUI thread only. Each sensor command runs as a job of the
// connection controller (its thread) while the GUI thread's events run, so
// an action may be re-entered from an event; the firmware update dialog it
// opens is owned here and goes with it.

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "vmr6400types.h"

class ConnectionController;
class QAction;
class UpdateDialog;
class swplot;

class AdminActions : public QObject
{
    Q_OBJECT
public:
    // What the actions use. The objects outlive this one; the functions read
    // state that changes while the program runs.
    struct Context {
        // Runs every sensor command, and answers which sensors are connected,
        // their handles and addresses.
        ConnectionController *connection = nullptr;
        swplot *plot = nullptr; // the simulation and playback flags of its sensor records
        int productCode = 6400;
        // Per sensor (0 = Sensor 1): the checkable iperf3 server action, the
        // speed test it enables, and the checkable mode actions.
        QAction *iperf3Server[2] = {nullptr, nullptr};
        QAction *speedtest[2] = {nullptr, nullptr};
        QAction *simulationMode[2] = {nullptr, nullptr};
        QAction *playbackMode[2] = {nullptr, nullptr};
        QAction *uploadPlayback[2] = {nullptr, nullptr};
        std::function<bool()> localTrackerJoined;
    };

    explicit AdminActions(const Context &context);
    ~AdminActions() override;
    AdminActions(const AdminActions &) = delete;
    AdminActions &operator=(const AdminActions &) = delete;

    // Per sensor (0 or 1).
    void restartSystem(uint8_t sensorNumber);
    // The speed goes before the address, whose write ends the connection;
    // once anything was sent the sensor is disconnected.
    void changeNetworkSettings(uint8_t sensorNumber);
    void changeHostname(uint8_t sensorNumber);
    void configureDateTime(uint8_t sensorNumber);
    void iperf3Server(uint8_t sensorNumber); // after the action toggled its check state
    void speedtest(uint8_t sensorNumber);
    void simulationMode(uint8_t sensorNumber); // after the action toggled its check state
    void playbackMode(uint8_t sensorNumber);   // after the action toggled its check state
    void uploadPlaybackFile(uint8_t sensorNumber);
    // A sensor reports that it runs in simulation or playback mode (at its
    // connect, with `uploadToo` the upload action as well; or in a settings
    // read back): those mode actions are checked, never unchecked. This
    // object is the one writer of the mode actions' check state; the
    // operator toggles them.
    void showModesOn(uint8_t sensorNumber, bool simulation, bool playback, bool uploadToo);
    // Sensor 1, or none.
    void restoreNetworkDefaults();
    void setMacAddress();
    void updateFirmware();
    void setPllFrequency(uint32_t frequencyKHz, uint8_t channel);
    void startModulation();
    void setEthernetSpeed(int32_t version); // 256: 100 Mbit, 512: 1000 Mbit
    void setOvervelocityFix(bool on);

signals:
    // Before a dialog opens: the configuration wizard closes (its edit mode
    // ends). Answered before the emit returns.
    void closeWizardRequested();
    // A connected sensor is to be disconnected as its connect action would.
    void disconnectRequested(uint8_t sensorNumber);
    // A message for the status line.
    void statusMessage(const QString &text);

private:
    void disconnectWhenConnected(uint8_t sensorNumber);
    // The simulation or the playback mode as its action's check state says:
    // in the site plan's record of the sensor, and on the sensor itself.
    void switchMode(uint8_t sensorNumber, bool simulation);
    // One sensor call as a command of its own; true when the sensor took it.
    // A cancelled wait tells the operator `mayStill` (what the sensor may
    // still do), a refusal runs `refused`, and a window gone says nothing.
    bool runCall(const QString &label, std::function<int()> call, const QString &mayStill,
                 const std::function<void()> &refused);

    Context ctx;
    std::unique_ptr<UpdateDialog> updateDialog; // null until one is opened
};
