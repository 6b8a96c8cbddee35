#include "sendthread.h"

#include <QDebug>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <memory>

#include "configexchange.h"
#include "swplot.h"

sendthread::sendthread(APIHandle_t h1, APIHandle_t h2, swplot *p)
    : QThread(nullptr)
    , handle1(h1)
    , handle2(h2)
    , plot(p)
    , resultCode(ResultOk)
    , configFile(configExchangeFile())
{
}

VMR6400_ZonePoint_t sendthread::toSensorMetres(const swplot &plot, int s, float px, float py)
{
    const sw_sensor_t &sensor = plot.sensors[s];
    const float m = plot.meterPerPixel;
    // The sensor sits at the centre of its 6-pixel symbol.
    float point[2] = {(px - (sensor.positionX + 3.0f)) * m, ((sensor.positionY + 3.0f) - py) * m};
    swplot::rotatePoint(point, sensor.azimuthAngle - plot.backgroundRotation);
    return VMR6400_ZonePoint_t{point[0], point[1]};
}

// Counts and name lengths come from project files too: they are kept within
// the block's slots whatever a record holds.
static int clampCount(int32_t n, int limit)
{
    return std::max(0, std::min(int(n), limit));
}

void sendthread::buildIgnoreZones(const swplot &plot, int s, VMR6400_IgnoreZones_t *out)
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

void sendthread::buildEventZones(const swplot &plot, int s, VMR6400_EventZones_t *out)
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
        for (int c = 0; c < SW_MAX_CONDITIONS; ++c) {
            const sw_condition_t &in = z.conditions[c];
            VMR6400_Condition_t &cond = o.conditions[c];
            cond.enabled = in.enable;
            cond.outputNumber = in.outputNumber;
            cond.vehicleClass = in.conditionClass;
            cond.direction = in.direction;
            cond.velocityMin = in.velocityMin;
            cond.velocityMax = in.velocityMax;
            cond.queueLengthMin = in.queuelengthMin;
            cond.queueLengthMax = in.queuelengthMax;
            cond.eventMessageDelay = in.eventMessageDelay;
            cond.eventMessageExtend = in.eventMessageExtend;
            cond.etaMin = in.etaMin;
            cond.etaMax = in.etaMax;
            cond.pedestriansMin = in.nrPedestMin;
            cond.pedestriansMax = in.nrPedestMax;
            cond.carsMin = in.nrCarsMin;
            cond.carsMax = in.nrCarsMax;
            cond.smallTrucksMin = in.nrSmallTrucksMin;
            cond.smallTrucksMax = in.nrSmallTrucksMax;
            cond.bigTrucksMin = in.nrBigTrucksMin;
            cond.bigTrucksMax = in.nrBigTrucksMax;
        }
    }
}

// Up to five attempts in a row. A step that still fails at its last attempt
// leaves its code, unless an earlier step left one; a step that succeeds late
// counts as sent. A failure never ends the run.
template <typename Call>
void sendthread::attempt(uint8_t code, const char *what, Call call)
{
    for (int i = 0; i < Attempts; ++i) {
        const int status = call();
        if (status == 0)
            return;
        qDebug() << "sendthread:" << what << "failed, status" << status;
    }
    if (resultCode == ResultOk)
        resultCode = code;
}

void sendthread::run()
{
    resultCode = ResultOk;
    if (!plot || plot->nrOfSensors == 0)
        return;
    for (int s = 0; s < std::min(int(plot->nrOfSensors), int(SW_MAX_SENSORS)); ++s) {
        APIHandle_t handle = s == 0 ? handle1 : handle2;
        if (plot->sensors[s].present && handle)
            sendTo(s, handle);
    }
}

void sendthread::sendTo(int s, APIHandle_t handle)
{
    sw_sensor_t &sensor = plot->sensors[s];

    VMR6400_IgnoreZones_t ignore;
    buildIgnoreZones(*plot, s, &ignore);
    attempt(ResultIgnoreZones, "ignore zones", [&] { return calls.setIgnoreZones(handle, ignore); });
    QThread::msleep(ulong(pauseIgnoreMs));

    auto events = std::make_unique<VMR6400_EventZones_t>();
    buildEventZones(*plot, s, events.get());
    attempt(ResultEventZones, "event zones", [&] { return calls.setEventZones(handle, *events); });
    QThread::msleep(ulong(pauseEventMs));

    const float height = sensor.installationHeight;
    attempt(ResultInstallationHeight, "installation height",
            [&] { return calls.setInstallationHeight(handle, height); });

    // A level mounting (0 degrees) is sent too, so that a sensor can be set
    // back from a tilt; upward angles are not sent.
    const float angle = sensor.elevationAngle;
    if (angle <= 0.0f)
        attempt(ResultElevationAngle, "elevation angle", [&] { return calls.setElevationAngle(handle, angle); });

    // Only the file this process wrote, in its private folder.
    if (!configFile.isEmpty() && QFile::exists(configFile)) {
        const QByteArray path = configFile.toUtf8();
        attempt(ResultConfigFile, "project file", [&] { return calls.uploadConfigFile(handle, path.constData()); });
    }

    if (sensor.frequencyChannel < 1 || sensor.frequencyChannel > 4)
        sensor.frequencyChannel = uint8_t(s == 0 ? 1 : 2);
    const int32_t channel = sensor.frequencyChannel;
    attempt(ResultFrequencyChannel, "frequency channel", [&] { return calls.setFrequencyChannel(handle, channel); });

    const uint8_t highway = sensor.highwayMode;
    attempt(ResultHighwayMode, "highway mode", [&] { return calls.setHighwayMode(handle, highway); });

    const int32_t distance = plot->distanceUnit, velocity = plot->velocityUnit;
    attempt(ResultUnitTypes, "unit types", [&] { return calls.setUnitTypes(handle, distance, velocity); });

    const uint16_t stop = sensor.maxStopTime;
    attempt(ResultMaxStopTime, "maximum stop time", [&] { return calls.setMaxStopTime(handle, stop); });
}
