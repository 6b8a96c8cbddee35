#pragma once
// sendthread: sends the site plan's configuration to every connected sensor
// whose record is in use (zones, height, elevation, project file, channel,
// highway mode, units, maximum stop time, in this order), each step up to
// five attempts, a command's time-out among the failures (a data port found
// dead is not tried again for that sensor); the outcome is one resultCode.
// Thread contract: made in the GUI
// thread, where it copies the plan once, so the plan may change while a send
// runs. run() runs once in one worker (Prompts::runCancellableWithin's work,
// which owns it by shared pointer and may outlive the window); results are
// read once ended() is true; stop() and ended() may be called from any thread.

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "swtypes.h"
#include "vmr6400api.h"

class swplot;

// What a send reads from the site plan, copied when the sender is made.
struct SendPlan
{
    int nrOfSensors = 0;
    float meterPerPixel = 0.0f;
    float backgroundRotation = 0.0f;
    int32_t distanceUnit = 0;
    int32_t velocityUnit = 0;
    sw_sensor_t sensors[SW_MAX_SENSORS];

    static SendPlan of(const swplot &plot);
};

// The sensor API setters the sender calls; tests put their own in.
struct SenderCalls
{
    int (*setIgnoreZones)(APIHandle_t, VMR6400_IgnoreZones_t) = VMR6400_setIgnoreZones;
    int (*setEventZones)(APIHandle_t, VMR6400_EventZones_t) = VMR6400_setEventZones;
    int (*setInstallationHeight)(APIHandle_t, float) = VMR6400_setInstallationHeight;
    int (*setElevationAngle)(APIHandle_t, float) = VMR6400_setElevationAngle;
    int (*uploadConfigFile)(APIHandle_t, const char *) = VMR6400_uploadConfigFile;
    int (*setFrequencyChannel)(APIHandle_t, int32_t) = VMR6400_setFrequencyChannel;
    int (*setHighwayMode)(APIHandle_t, uint8_t) = VMR6400_setHighwayMode;
    int (*setUnitTypes)(APIHandle_t, int32_t, int32_t) = VMR6400_setUnitTypes;
    int (*setMaxStopTime)(APIHandle_t, uint16_t) = VMR6400_setMaxStopTime;
};

class sendthread
{
public:
    // Result codes: the step that failed every one of its attempts.
    enum : uint8_t {
        ResultOk = 0,
        ResultIgnoreZones = 1,
        ResultEventZones = 2,
        ResultInstallationHeight = 3,
        ResultFrequencyChannel = 4,
        ResultConfigFile = 5,
        ResultElevationAngle = 7,
        ResultHighwayMode = 8,
        ResultUnitTypes = 9,
        ResultMaxStopTime = 10,
    };
    static constexpr int Attempts = 5;

    // GUI thread: copies what it sends from `plot` (zones turned into the
    // sensor's metres later) and corrects an out-of-range frequency channel
    // in the plan's record.
    sendthread(APIHandle_t handle1, APIHandle_t handle2, swplot *plot);
    sendthread(const sendthread &) = delete;
    sendthread &operator=(const sendthread &) = delete;

    // Tests: other setters, shorter pauses after the zone blocks, another
    // exchange file (default: the process's private "CONFIG.kprj").
    void setCalls(const SenderCalls &c) { calls = c; }
    void setPauses(int afterIgnoreZonesMs, int afterEventZonesMs)
    {
        pauseIgnoreMs = afterIgnoreZonesMs;
        pauseEventMs = afterEventZonesMs;
    }
    void setConfigFile(const QString &path) { configFile = path; }

    // The zone blocks as they are sent for sensor s (zeroed, then filled).
    static void buildIgnoreZones(const SendPlan &plan, int s, VMR6400_IgnoreZones_t *out);
    static void buildEventZones(const SendPlan &plan, int s, VMR6400_EventZones_t *out);
    static void buildIgnoreZones(const swplot &plot, int s, VMR6400_IgnoreZones_t *out);
    static void buildEventZones(const swplot &plot, int s, VMR6400_EventZones_t *out);
    // One plan point of sensor s in the sensor's metres.
    static VMR6400_ZonePoint_t toSensorMetres(const SendPlan &plan, int s, float px, float py);
    static VMR6400_ZonePoint_t toSensorMetres(const swplot &plot, int s, float px, float py);

    // The send, in the calling thread. `report` gets 0..99 by steps;
    // `cancelled` (the cancellable work's) ends it before its next attempt
    // or within a pause, and stops a running transfer within about 100 ms; a
    // running command ends first, within its time-out. Both are used only
    // until run() returns. One run per object. A sensor that stops answering
    // ends its part within one step's attempts: five waits of about 5 s (the
    // command's time-out, or the connect of a link remade before it), about
    // 26 s; its later steps then fail at once, named by the step that got no
    // answer. A transfer ends at its stall time.
    void run(const std::function<void(int)> &report = {}, const std::function<bool()> &cancelled = {});
    // Any thread: called off like a cancel (the window goes).
    void stop() { stopped = true; }
    // Any thread: run() has returned.
    bool ended() const { return hasEnded.load(); }

    APIHandle_t handle1 = nullptr;
    APIHandle_t handle2 = nullptr;
    swplot *plot = nullptr; // the plan the copy was taken from; never read by run()
    uint8_t resultCode = ResultOk;
    // What failed, for the message (read after the end, as resultCode): the
    // step, the sensor (0, 1) and the API status of its last attempt.
    QString failedStep;
    int failedSensor = -1;
    int failedStatus = 0;
    // Each sensor's outcome (read after the end): whether it was sent to, and
    // its first failed step with the reason in words, taken in the sending
    // thread when it failed (a transfer's reason is that thread's own).
    struct SensorOutcome
    {
        bool sentTo = false;
        QString failedStep; // empty: every step went through
        int failedStatus = 0;
        QString reason;
    };
    SensorOutcome outcome[SW_MAX_SENSORS];

private:
    void sendTo(int s, APIHandle_t handle);
    bool calledOff() const { return stopped.load() || (cancelCheck && cancelCheck()); }
    static int transferWatch(void *context, uint64_t, uint64_t);
    void step();
    int stepsDone = 0;
    int stepsTotal = 1;
    int currentSensor = 0;
    template <typename Call> void attempt(uint8_t code, const char *what, Call call, bool dataPort = false);
    void fail(uint8_t code, const char *what, int status, bool dataPort);
    // The current sensor's data port refused or stayed silent during this
    // send (VMR6400_transferPortDead): its other transfer steps fail at once.
    bool dataPortDead = false;
    // The current sensor left a command step unanswered at every attempt:
    // its later steps fail at once with that step's status.
    bool sensorSilent = false;
    int silentStatus = 0;
    bool pause(int ms);

    std::unique_ptr<SendPlan> plan;
    const std::function<void(int)> *progress = nullptr; // run()'s, while it runs
    std::function<bool()> cancelCheck; // run()'s, while it runs
    std::atomic<bool> stopped{false};
    std::atomic<bool> hasEnded{false};

    SenderCalls calls;
    int pauseIgnoreMs = 2000;
    int pauseEventMs = 4000;
    QString configFile;
};
