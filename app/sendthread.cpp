#include "sendthread.h"
#include "applog.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "conditionfields.h"
#include "configexchange.h"
#include "sensorfailure.h"
#include "swplot.h"

SendPlan SendPlan::of(const swplot &plot)
{
    SendPlan p;
    p.nrOfSensors = std::min(int(plot.nrOfSensors), int(SW_MAX_SENSORS));
    p.meterPerPixel = plot.meterPerPixel;
    p.backgroundRotation = plot.backgroundRotation;
    p.distanceUnit = plot.distanceUnit;
    p.velocityUnit = plot.velocityUnit;
    std::memcpy(p.sensors, plot.sensors, sizeof p.sensors);
    return p;
}

sendthread::sendthread(APIHandle_t h1, APIHandle_t h2, swplot *p)
    : handle1(h1)
    , handle2(h2)
    , plot(p)
    , resultCode(ResultOk)
    , configFile(configExchangeFile())
{
    if (!plot)
        return;
    // A channel outside 1..4 is corrected in the plan itself, for the sensors
    // that are sent to; the copy then carries the corrected channel.
    for (int s = 0; s < std::min(int(plot->nrOfSensors), int(SW_MAX_SENSORS)); ++s) {
        sw_sensor_t &sensor = plot->sensors[s];
        if (sensor.present && (s == 0 ? handle1 : handle2)
            && (sensor.frequencyChannel < 1 || sensor.frequencyChannel > 4))
            sensor.frequencyChannel = uint8_t(s == 0 ? 1 : 2);
    }
    plan = std::make_unique<SendPlan>(SendPlan::of(*plot));
}

VMR6400_ZonePoint_t sendthread::toSensorMetres(const SendPlan &plan, int s, float px, float py)
{
    const sw_sensor_t &sensor = plan.sensors[s];
    const float m = plan.meterPerPixel;
    // The sensor sits at the centre of its 6-pixel symbol.
    float point[2] = {(px - (sensor.positionX + 3.0f)) * m, ((sensor.positionY + 3.0f) - py) * m};
    swplot::rotatePoint(point, sensor.azimuthAngle - plan.backgroundRotation);
    return VMR6400_ZonePoint_t{point[0], point[1]};
}

VMR6400_ZonePoint_t sendthread::toSensorMetres(const swplot &plot, int s, float px, float py)
{
    return toSensorMetres(SendPlan::of(plot), s, px, py);
}

void sendthread::buildIgnoreZones(const swplot &plot, int s, VMR6400_IgnoreZones_t *out)
{
    buildIgnoreZones(SendPlan::of(plot), s, out);
}

void sendthread::buildEventZones(const swplot &plot, int s, VMR6400_EventZones_t *out)
{
    buildEventZones(SendPlan::of(plot), s, out);
}

// Counts and name lengths come from project files too: they are kept within
// the block's slots whatever a record holds.
static int clampCount(int32_t n, int limit)
{
    return std::max(0, std::min(int(n), limit));
}

void sendthread::buildIgnoreZones(const SendPlan &plot, int s, VMR6400_IgnoreZones_t *out)
{
    std::memset(out, 0, sizeof *out);
    for (int i = 0; i < SW_MAX_IGNORE_ZONES; ++i) {
        const sw_ignorezones_t &z = plot.sensors[s].ignoreZones[i];
        VMR6400_IgnoreZone_t &o = out->zone[i];
        o.enabled = z.enable;
        const int points = clampCount(z.nrOfZonePoints, VMR6400_IGNORE_ZONE_POINTS);
        o.pointCount = uint32_t(points);
        const int nameLength = std::min(int(z.zoneNameLength), int(VMR6400_ZONE_NAME_LENGTH));
        o.nameLength = uint8_t(nameLength);
        std::memcpy(o.name, z.zoneName, size_t(nameLength));
        o.ignoreEverything = z.ignoreEverything;
        for (int k = 0; k < points; ++k)
            o.points[k] = toSensorMetres(plot, s, z.zonePoints[k].x, z.zonePoints[k].y);
    }
}

void sendthread::buildEventZones(const SendPlan &plot, int s, VMR6400_EventZones_t *out)
{
    std::memset(out, 0, sizeof *out);
    for (int i = 0; i < SW_MAX_EVENT_ZONES; ++i) {
        const sw_eventzones_t &z = plot.sensors[s].eventZones[i];
        VMR6400_EventZone_t &o = out->zone[i];
        o.enabled = z.enable;
        const int points = clampCount(z.nrOfZonePoints, VMR6400_EVENT_ZONE_POINTS);
        o.pointCount = uint32_t(points);
        o.zoneType = z.zoneType;
        o.phaseNumber = z.phaseNumber;
        o.outputNumber = z.outputNumber;
        o.eventMessageDelay = z.eventMessageDelay;
        o.eventMessageExtend = z.eventMessageExtend;
        const int nameLength = std::min(int(z.zoneNameLength), int(VMR6400_ZONE_NAME_LENGTH));
        o.nameLength = uint8_t(nameLength);
        std::memcpy(o.name, z.zoneName, size_t(nameLength));
        for (int k = 0; k < points; ++k)
            o.points[k] = toSensorMetres(plot, s, z.zonePoints[k].x, z.zonePoints[k].y);
        o.etaPoint = toSensorMetres(plot, s, z.etaPointX, z.etaPointY);
        o.etaEnabled = z.etaEnable;
        for (int c = 0; c < SW_MAX_CONDITIONS; ++c)
            copyCondition(z.conditions[c], o.conditions[c]);
    }
}

// Up to five attempts in a row, a command's time-out among the failures
// tried again. A step that still fails at its last attempt leaves its code,
// unless an earlier step left one; a step that succeeds late counts as sent.
// A failure never ends the run. A step over the data port (`dataPort`) is not
// tried once that port has refused or stayed silent for this sensor: it fails
// at once, the port's reason standing. A command step that got no answer at
// any attempt means the sensor stopped answering: its later steps fail at
// once with that reason (each would wait as long again).
template <typename Call>
void sendthread::attempt(uint8_t code, const char *what, Call call, bool dataPort)
{
    int status = 0;
    if (sensorSilent || (dataPort && dataPortDead)) {
        if (!calledOff())
            fail(code, what, sensorSilent ? silentStatus : int(VMR6400_SOCKET_ERROR), dataPort && !sensorSilent);
        return;
    }
    int unanswered = 0;
    for (int i = 0; i < Attempts; ++i) {
        // A send that has been called off makes no further call; its result
        // is not read.
        if (calledOff())
            return;
        status = call();
        if (status == 0)
            return step();
        qCDebug(lcSender) << "sendthread:" << what << "failed, status" << status;
        if (status == VMR6400_TRANSFER_CANCELLED)
            break;
        if (!dataPort) {
            // Anything but the sensor's own word (refused, unknown, a reply
            // not understood): no answer in time, a link that failed or
            // could not be remade before the command.
            if (status != VMR6400_REFUSED && status != VMR6400_UNKNOWN_COMMAND && status != VMR6400_COUNT_MISMATCH
                && status != VMR6400_VALUE_OUT_OF_SET)
                ++unanswered;
            continue;
        }
        // A transfer that saw no byte for its whole stall time is not tried
        // again: each try would wait as long.
        if (status == VMR6400_TIMEOUT || (status == VMR6400_SOCKET_ERROR && VMR6400_transferStalled()))
            break;
        // A data port that refused or stayed silent while the sensor's
        // commands answer would do so again: each try would wait as long.
        if (status == VMR6400_SOCKET_ERROR && VMR6400_transferPortDead()) {
            dataPortDead = true;
            break;
        }
    }
    if (unanswered == Attempts) {
        sensorSilent = true;
        silentStatus = status;
    }
    fail(code, what, status, dataPort);
}

void sendthread::fail(uint8_t code, const char *what, int status, bool dataPort)
{
    SensorOutcome &o = outcome[currentSensor];
    if (o.failedStep.isEmpty()) {
        o.failedStep = QString::fromLatin1(what);
        o.failedStatus = status;
        o.reason = dataPort ? QString::fromLatin1(VMR6400_transferFailureText(status)) : commandFailureText(status);
    }
    if (resultCode == ResultOk) {
        resultCode = code;
        failedStep = QString::fromLatin1(what);
        failedSensor = currentSensor;
        failedStatus = status;
    }
    step();
}

void sendthread::step()
{
    ++stepsDone;
    if (progress && *progress)
        (*progress)(std::min(99, 100 * stepsDone / std::max(1, stepsTotal)));
}

// Sleeps ms in slices of at most 50 ms, so that a call-off ends it within
// one slice; true when it was called off.
bool sendthread::pause(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!calledOff()) {
        const qint64 left = ms - clock.elapsed();
        if (left <= 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<qint64>(left, 50)));
    }
    return true;
}

int sendthread::transferWatch(void *context, uint64_t, uint64_t)
{
    return static_cast<const sendthread *>(context)->calledOff() ? 1 : 0;
}

void sendthread::run(const std::function<void(int)> &report, const std::function<bool()> &cancelled)
{
    resultCode = ResultOk;
    progress = &report;
    cancelCheck = cancelled;
    struct Ended {
        sendthread &self;
        ~Ended()
        {
            self.progress = nullptr;
            self.cancelCheck = nullptr;
            self.hasEnded = true;
        }
    } ended{*this};
    if (!plan || plan->nrOfSensors == 0)
        return;
    // The transfers of this thread (zone blocks, project file) stop within
    // about 100 ms of a cancel; the commands end within their time-outs.
    VMR6400_setTransferWatch(&sendthread::transferWatch, this);
    int sensors = 0;
    for (int s = 0; s < plan->nrOfSensors; ++s)
        sensors += plan->sensors[s].present && (s == 0 ? handle1 : handle2) ? 1 : 0;
    stepsTotal = std::max(1, 9 * sensors);
    for (int s = 0; s < plan->nrOfSensors && !calledOff(); ++s) {
        APIHandle_t handle = s == 0 ? handle1 : handle2;
        currentSensor = s;
        if (plan->sensors[s].present && handle) {
            outcome[s].sentTo = true;
            sendTo(s, handle);
        }
    }
    VMR6400_setTransferWatch(nullptr, nullptr);
}

void sendthread::sendTo(int s, APIHandle_t handle)
{
    const sw_sensor_t &sensor = plan->sensors[s];
    dataPortDead = false;
    sensorSilent = false;

    // The pauses give the sensor time to take in a zone block; none went
    // when its data port is dead.
    VMR6400_IgnoreZones_t ignore;
    buildIgnoreZones(*plan, s, &ignore);
    attempt(ResultIgnoreZones, "ignore zones", [&] { return calls.setIgnoreZones(handle, ignore); }, true);
    if (!dataPortDead && pause(pauseIgnoreMs))
        return;

    auto events = std::make_unique<VMR6400_EventZones_t>();
    buildEventZones(*plan, s, events.get());
    attempt(ResultEventZones, "event zones", [&] { return calls.setEventZones(handle, *events); }, true);
    if (!dataPortDead && pause(pauseEventMs))
        return;

    const float height = sensor.installationHeight;
    attempt(ResultInstallationHeight, "installation height",
            [&] { return calls.setInstallationHeight(handle, height); });

    // A level mounting (0 degrees) is sent too, so that a sensor can be set
    // back from a tilt; upward angles are not sent.
    const float angle = sensor.elevationAngle;
    if (angle <= 0.0f)
        attempt(ResultElevationAngle, "elevation angle", [&] { return calls.setElevationAngle(handle, angle); });
    else
        step();

    // Only the file this process wrote, in its private folder.
    if (!configFile.isEmpty() && QFile::exists(configFile)) {
        const QByteArray path = configFile.toUtf8();
        attempt(ResultConfigFile, "project file", [&] { return calls.uploadConfigFile(handle, path.constData()); },
                true);
    } else {
        step();
    }

    const int32_t channel = sensor.frequencyChannel;
    attempt(ResultFrequencyChannel, "frequency channel", [&] { return calls.setFrequencyChannel(handle, channel); });

    const uint8_t highway = sensor.highwayMode;
    attempt(ResultHighwayMode, "highway mode", [&] { return calls.setHighwayMode(handle, highway); });

    const int32_t distance = plan->distanceUnit, velocity = plan->velocityUnit;
    attempt(ResultUnitTypes, "unit types", [&] { return calls.setUnitTypes(handle, distance, velocity); });

    const uint16_t stop = sensor.maxStopTime;
    attempt(ResultMaxStopTime, "maximum stop time", [&] { return calls.setMaxStopTime(handle, stop); });
}
