#pragma once
// Exchanging the site configuration with the sensors: the project file the
// sensor keeps ("CONFIG.kprj", written and fetched in the process's private
// temporary folder, so no other user can plant or redirect it), the zones the
// sensor holds (metres around the sensor) turned back into plan pixels, and
// the wait for the configuration sender with its progress.
//
// Thread contract: GUI thread only (the plan, the widgets and the sensor API
// calls of a read-back run there, as the sender's wait does).

#include <QList>
#include <QString>

#include <functional>
#include <memory>

#include "projectreader.h"
#include "vmr6400api.h"

class QThread;
class swplot;

// The exchange copy: privateTempFolder() + "/CONFIG.kprj".
QString configExchangeFile();

// Writes the plan's site into the exchange copy. The copy of an earlier send
// is removed first, so that a failed write never leaves an old (possibly
// foreign) file to be uploaded. False with *error when nothing usable was
// written.
bool writeConfigExchangeFile(const swplot &plot, int productCode, QString *error);

// One zone of the sensor's block into a plan record of sensor `sensor`:
// every field copied, all points and the ETA point turned from the sensor's
// metres into plan pixels. Point counts and name lengths are kept within
// their slots whatever the sensor sends.
void sensorEventZoneToPlan(const VMR6400_EventZone_t &in, sw_eventzones_t &out, const swplot &plot,
                           int sensor);
void sensorIgnoreZoneToPlan(const VMR6400_IgnoreZone_t &in, sw_ignorezones_t &out,
                            const swplot &plot, int sensor);

// One thing a read-back could not get from a sensor: the box's fixed line
// for it, what it was and why, in words.
struct ReadBackFailure
{
    int sensor = 0; // 0, 1
    QString line; // "Can not read event zones! Sensor1"
    QString what; // "event zones"
    QString reason; // empty when not known
};
// A read-back's one box for all its failures, so that each cause stands
// under the sensor that gave it: every fixed line once, then a blank line
// and one line per sensor and cause, "Sensor1 (192.168.0.10) gave no event
// zones or ignore zones: <reason>." `who(n)` names sensor n (null:
// "Sensor1"). Empty when nothing failed.
QString readBackMessage(const QList<ReadBackFailure> &failures, const std::function<QString(int)> &who = nullptr);

// What a read-back of one sensor found besides its records.
struct SensorReadBackResult {
    bool simulationMode = false;    // the sensor runs its simulation
    bool playbackMode = false;      // the sensor replays an uploaded recording
    bool eventZonesRead = false;
    bool ignoreZonesRead = false;
    QList<ReadBackFailure> failures; // the zone lists that could not be read
};

// Reads the settings and zones of sensor `n` (0 or 1) from the sensor into
// the plan's record and refills the wizard's zone lists: highway mode (only a
// 1 is taken), maximum stop time, simulation and playback flags, then the
// event zones (converted, listed, sent to the local tracker) and the ignore
// zones likewise. Zone lists that cannot be read are reported in one box
// (readBackMessage) with "Can not read event zones! Sensor" (or ignore
// zones) followed by n + 1, titled "Verdanta SE"; the lists are refilled
// from the records all the same.
SensorReadBackResult readBackSensor(APIHandle_t handle, int n, swplot &plot,
                                    const ProjectWizardHooks &hooks);

// The same in two halves, so that the sensor's answers (the zone blocks are
// data transfers) are fetched outside the GUI thread: fetchSensorReadBack
// makes every API call of a read-back and touches nothing else, from any
// thread; applySensorReadBack writes what it found into the plan, the
// wizard's lists and the messages, in the GUI thread.
struct SensorReadBack {
    int frequencyStatus = -1;
    int32_t frequencyChannel = 0;
    int highwayStatus = -1;
    uint8_t highway = 0;
    int maxStopStatus = -1;
    int16_t maxStopTime = 0;
    int simulationStatus = -1;
    uint8_t simulation = 0;
    int playbackStatus = -1;
    uint8_t playback = 0;
    int eventZonesStatus = -1;
    std::shared_ptr<VMR6400_EventZones_t> eventZones;
    int ignoreZonesStatus = -1;
    VMR6400_IgnoreZones_t ignoreZones{};
    // Why a zone block failed, in words, taken in the fetching thread (a
    // transfer's reason is that thread's own); empty when it was read.
    QString eventZonesReason;
    QString ignoreZonesReason;
};
// `dataPortDead`: this sensor's data port already refused or stayed silent
// (VMR6400_transferPortDead); its zone blocks are then not asked for and
// fail at once. A zone block that finds it so spares the other the wait.
SensorReadBack fetchSensorReadBack(APIHandle_t handle, bool dataPortDead = false);
// The frequency channel is fetched with the rest; its status is the
// caller's to apply and to report. Zone lists that could not be read are
// handed back in the result's failures, shown by the caller.
SensorReadBackResult applySensorReadBack(const SensorReadBack &fetched, int n, swplot &plot,
                                         const ProjectWizardHooks &hooks);

// Waits for a started configuration sender without blocking the event loop:
// `progress(i)` for i = 0, 1, ... once a second for at most 25 seconds (and 15
// when the sender ends before), then waits on until it ends. A sender still
// running after `deadlineMs` is left to finish on its own; the answer is
// false then, and also when the application tells every event loop to leave
// or the sender is deleted meanwhile. True when it ended.
bool waitForSender(QThread *sender, const std::function<void(int)> &progress,
                   int deadlineMs = 600000);
