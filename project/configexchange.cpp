/*
 * Moves a site configuration between the plan and a sensor. On the way out the plan is copied into
 * a ProjectSite and written to the exchange file, and waitForSender follows a sender thread while
 * events keep running. On the way back fetchSensorReadBack gathers the sensor's answers and their
 * statuses in one struct, and applySensorReadBack turns that struct into plan records, wizard rows
 * and tracker updates. The struct is the only link between the two halves, so the fetch can run in
 * another thread.
 */
#include "configexchange.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QPointer>
#include <QTimer>

#include <cstring>

#include "conditionfields.h"
#include "platform.h"
#include "prompts.h"
#include "swplot.h"

QString configExchangeFile()
{
    return platform::privateTempFile(QStringLiteral("CONFIG.kprj"));
}

bool writeConfigExchangeFile(const swplot &plot, int productCode, QString *error)
{
    const QString path = configExchangeFile();
    if (platform::privateTempFolder().isEmpty()) {
        if (error)
            *error = QStringLiteral("no private temporary folder");
        return false;
    }
    if (QFile::exists(path) && !QFile::remove(path)) {
        if (error)
            *error = QStringLiteral("the old exchange file cannot be removed");
        return false;
    }
    // forWriting may run events while it encodes the background; the write then works on this
    // copy, not on the live plan.
    std::unique_ptr<ProjectSite> site = ProjectSite::forWriting(plot);
    return writeProjectSite(path, *site, productCode, error);
}

namespace {

sw_point_t toPixels(const swplot &plot, int sensor, const VMR6400_ZonePoint_t &p)
{
    return plot.metresToPixel(sensor, p.x, p.y);
}

} // namespace

void sensorEventZoneToPlan(const VMR6400_EventZone_t &in, sw_eventzones_t &out, const swplot &plot,
                           int sensor)
{
    out.enable = in.enabled;
    out.occupied = in.reserved1;
    // The minimum is taken while the count is still unsigned: 0xFFFFFFFF from a sensor ends as
    // SW_MAX_EVENT_ZONE_POINTS, where casting first would give -1 and slip through a signed
    // minimum.
    out.nrOfZonePoints = int32_t(qMin<uint32_t>(in.pointCount, SW_MAX_EVENT_ZONE_POINTS));
    out.zoneType = in.zoneType;
    out.phaseNumber = in.phaseNumber;
    out.outputNumber = in.outputNumber;
    out.eventMessageDelay = in.eventMessageDelay;
    out.eventMessageExtend = in.eventMessageExtend;
    out.zoneNameLength = qMin<uint8_t>(in.nameLength, SW_NAME_SIZE);
    std::memcpy(out.zoneName, in.name, SW_NAME_SIZE);
    // All slots are converted, those past nrOfZonePoints too, so no point of an earlier zone stays
    // in the record.
    for (int k = 0; k < SW_MAX_EVENT_ZONE_POINTS; ++k)
        out.zonePoints[k] = toPixels(plot, sensor, in.points[k]);
    out.etaEnable = in.etaEnabled;
    const sw_point_t eta = toPixels(plot, sensor, in.etaPoint);
    out.etaPointX = eta.x;
    out.etaPointY = eta.y;
    static_assert(sizeof(out.conditions) == sizeof(in.conditions), "condition blocks alike");
    for (int c = 0; c < SW_MAX_CONDITIONS; ++c)
        copyCondition(in.conditions[c], out.conditions[c]);
}

void sensorIgnoreZoneToPlan(const VMR6400_IgnoreZone_t &in, sw_ignorezones_t &out,
                            const swplot &plot, int sensor)
{
    out.enable = in.enabled;
    out.reserved1[0] = in.reserved1;
    out.nrOfZonePoints = int32_t(qMin<uint32_t>(in.pointCount, SW_MAX_IGNORE_ZONE_POINTS));
    out.zoneNameLength = qMin<uint8_t>(in.nameLength, SW_NAME_SIZE);
    std::memcpy(out.zoneName, in.name, SW_NAME_SIZE);
    out.ignoreEverything = in.ignoreEverything;
    for (int k = 0; k < SW_MAX_IGNORE_ZONE_POINTS; ++k)
        out.zonePoints[k] = toPixels(plot, sensor, in.points[k]);
}

SensorReadBack fetchSensorReadBack(APIHandle_t handle, bool dataPortDead)
{
    // Each value keeps its status beside it, because a 0 alone could be an answer or a value never
    // filled in; applySensorReadBack takes a setting only when its status is 0.
    SensorReadBack f;
    f.frequencyStatus = VMR6400_getFrequencyChannel(handle, &f.frequencyChannel);
    f.highwayStatus = VMR6400_getHighwayMode(handle, &f.highway);
    f.maxStopStatus = VMR6400_getMaxStopTime(handle, &f.maxStopTime);
    f.simulationStatus = VMR6400_getSimulationMode(handle, &f.simulation);
    f.playbackStatus = VMR6400_getPlaybackMode(handle, &f.playback);
    f.eventZones = std::make_shared<VMR6400_EventZones_t>();
    f.eventZonesStatus = dataPortDead ? int(VMR6400_SOCKET_ERROR) : VMR6400_getEventZones(handle, f.eventZones.get());
    // Only a socket error that also left the port marked dead skips the next request:
    // ignoreZonesStatus then becomes VMR6400_SOCKET_ERROR without a call. After any other failure
    // the ignore zones are still tried.
    dataPortDead = dataPortDead || (f.eventZonesStatus == VMR6400_SOCKET_ERROR && VMR6400_transferPortDead());
    if (f.eventZonesStatus != 0)
        f.eventZonesReason = QString::fromLatin1(VMR6400_transferFailureText(f.eventZonesStatus));
    f.ignoreZonesStatus = dataPortDead ? int(VMR6400_SOCKET_ERROR) : VMR6400_getIgnoreZones(handle, &f.ignoreZones);
    if (f.ignoreZonesStatus != 0)
        f.ignoreZonesReason = QString::fromLatin1(VMR6400_transferFailureText(f.ignoreZonesStatus));
    return f;
}

QString readBackMessage(const QList<ReadBackFailure> &failures, const std::function<QString(int)> &who)
{
    if (failures.isEmpty())
        return QString();
    QStringList lines;
    for (const ReadBackFailure &f : failures)
        if (!f.line.isEmpty() && !lines.contains(f.line))
            lines << f.line;
    // Per sensor, the things that failed for one cause on one line, in the
    // order they were read.
    QStringList details;
    // Grouped by sensor, then by distinct reason. If both zone lists of sensor 0 failed with
    // "timed out", one line results: "Sensor1 gave no event zones or ignore zones: timed out." Two
    // different reasons give two lines.
    for (int n = 0; n < int(SW_MAX_SENSORS); ++n) {
        QStringList reasons;
        for (const ReadBackFailure &f : failures)
            if (f.sensor == n && !reasons.contains(f.reason))
                reasons << f.reason;
        for (const QString &reason : reasons) {
            QStringList whats;
            for (const ReadBackFailure &f : failures)
                if (f.sensor == n && f.reason == reason)
                    whats << f.what;
            // Never empty here, since each reason came from a failure of this sensor. Three items
            // a, b, c become "a, b or c".
            QString what = whats.takeLast();
            if (!whats.isEmpty())
                what = whats.join(QStringLiteral(", ")) + QStringLiteral(" or ") + what;
            const QString name = who ? who(n) : QStringLiteral("Sensor%1").arg(n + 1);
            QString detail = QStringLiteral("%1 gave no %2").arg(name, what);
            if (!reason.isEmpty())
                detail += QStringLiteral(": ") + reason;
            if (!detail.endsWith(QLatin1Char('.')))
                detail += QLatin1Char('.');
            details << detail;
        }
    }
    return lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + details.join(QLatin1Char('\n'));
}

SensorReadBackResult applySensorReadBack(const SensorReadBack &f, int n, swplot &plot, const ProjectWizardHooks &hooks)
{
    SensorReadBackResult r;
    // Bounded before it indexes the plan; the messages below use the bounded number too.
    n = qBound(0, n, int(SW_MAX_SENSORS) - 1);
    sw_sensor_t &sen = plot.sensors[n];

    // The flag is set on a 1 and not cleared here: a 0 leaves the record's value as it was.
    // Simulation and playback work alike.
    if (f.highwayStatus == 0 && f.highway == 1)
        sen.highwayMode = 1;
    if (f.maxStopStatus == 0)
        sen.maxStopTime = uint16_t(f.maxStopTime);
    if (f.simulationStatus == 0 && f.simulation == 1) {
        sen.simulationMode = 1;
        r.simulationMode = true;
    }
    if (f.playbackStatus == 0 && f.playback == 1) {
        sen.playbackMode = 1;
        r.playbackMode = true;
    }

    // A default-built SensorReadBack has status -1 and no block, so it counts as a failure and
    // leaves the zone records untouched.
    if (f.eventZonesStatus != 0 || !f.eventZones) {
        r.failures << ReadBackFailure{n, QStringLiteral("Can not read event zones! Sensor%1").arg(n + 1),
                                      QStringLiteral("event zones"), f.eventZonesReason};
    } else {
        r.eventZonesRead = true;
        for (int z = 0; z < SW_MAX_EVENT_ZONES; ++z)
            sensorEventZoneToPlan(f.eventZones->zone[z], sen.eventZones[z], plot, n);
    }
    // The rows are rebuilt from the records after a failed read as well; they then show the zones
    // the plan already had.
    if (hooks.clearEventZones)
        hooks.clearEventZones();
    for (int z = 0; z < SW_MAX_EVENT_ZONES; ++z) {
        // Disabled slots get no row, but the others keep their number: with slots 0 and 2 enabled
        // the rows are "EventZone 1" and "EventZone 3".
        if (!sen.eventZones[z].enable)
            continue;
        if (hooks.addEventZone)
            hooks.addEventZone(true, QStringLiteral("EventZone %1").arg(z + 1), uint8_it(z));
        if (hooks.eventZoneSettings)
            hooks.eventZoneSettings(sen.eventZones[z], uint8_it(z));
    }
    plot.slotSendEventZonesToTracker();

    if (f.ignoreZonesStatus != 0) {
        r.failures << ReadBackFailure{n, QStringLiteral("Can not read ignore zones! Sensor%1").arg(n + 1),
                                      QStringLiteral("ignore zones"), f.ignoreZonesReason};
    } else {
        r.ignoreZonesRead = true;
        for (int i = 0; i < SW_MAX_IGNORE_ZONES; ++i)
            sensorIgnoreZoneToPlan(f.ignoreZones.zone[i], sen.ignoreZones[i], plot, n);
    }
    if (hooks.clearIgnoreZones)
        hooks.clearIgnoreZones();
    for (int i = 0; i < SW_MAX_IGNORE_ZONES; ++i) {
        if (!sen.ignoreZones[i].enable)
            continue;
        if (hooks.addIgnoreZone)
            hooks.addIgnoreZone(true, QStringLiteral("IgnoreZone %1").arg(i + 1), uint8_it(i));
        if (hooks.ignoreZoneSettings)
            hooks.ignoreZoneSettings(sen.ignoreZones[i], uint8_it(i));
    }
    plot.slotSendIgnoreZonesToTracker();
    return r;
}

SensorReadBackResult readBackSensor(APIHandle_t handle, int n, swplot &plot,
                                    const ProjectWizardHooks &hooks)
{
    const SensorReadBackResult r = applySensorReadBack(fetchSensorReadBack(handle), n, plot, hooks);
    if (!r.failures.isEmpty())
        Prompts::instance().information(nullptr, QStringLiteral("Verdanta SE"), readBackMessage(r.failures));
    return r;
}

bool waitForSender(QThread *sender, const std::function<void(int)> &progress, int deadlineMs)
{
    QElapsedTimer clock;
    clock.start();
    // Code run by the event loop may delete the sender; the guard then turns null and is tested
    // before the sender is used again after a wait.
    QPointer<QThread> alive(sender);
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(1000);
    // Why the loop woke: a tick or the sender's end. Anything else told every
    // loop to leave (the application is quitting): the wait is given up
    // rather than spun.
    bool woken = false;
    // Connected before the first isFinished test: an end that falls between test and wait is
    // queued for this thread and wakes the loop. With the loop as context, the connections go away
    // with it.
    QObject::connect(sender, &QThread::finished, &loop, [&] { woken = true; loop.quit(); });
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] { woken = true; loop.quit(); });
    tick.start();
    auto waitOnce = [&] {
        woken = false;
        loop.exec();
        return woken && alive;
    };

    // Once a second for at most 25 seconds: the wizard's bar runs 0..25.
    for (int i = 0; i < 25; ++i) {
        if (progress)
            progress(i);
        // A sender already finished on entry skips the wait: progress gets 0, then 15, and the
        // answer is true. Otherwise the time is checked before each wait, so a deadline that
        // passes during one is noticed at the next wake-up.
        if (!sender->isFinished() && (clock.elapsed() >= deadlineMs || !waitOnce()))
            return alive && sender->isFinished();
        if (sender->isFinished()) {
            if (progress)
                progress(15);
            break;
        }
    }
    while (!sender->isFinished()) {
        if (clock.elapsed() >= deadlineMs)
            return false;
        tick.setInterval(500);
        if (!waitOnce())
            return alive && sender->isFinished();
    }
    return true;
}
