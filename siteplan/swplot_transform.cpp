// Scale, the pixel-to-metre transform and the hand-over of sensor 1's zones
// and settings to the local tracker.

#include "swplot.h"
#include "conditionfields.h"
#include "siteplanlog.h"

#include <QDebug>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>

namespace {

// The parts every tracker zone shares: on/off, name and outline in metres.
// A point count outside the point array is cut to it; the tracker would
// refuse the whole block otherwise.
template <typename Zone, typename TrackerZone, typename ToMetres>
void copyZoneOutline(const Zone &z, TrackerZone &t, ToMetres toMetres)
{
    constexpr int maxPoints = int(std::extent<decltype(Zone::zonePoints)>::value);
    const int n = qBound(0, int(z.nrOfZonePoints), maxPoints);
    t.active = z.enable;
    t.point_count = uint16_t(n);
    std::memcpy(t.name, z.zoneName, SW_NAME_SIZE);
    t.name_length = qMin<uint8_t>(z.zoneNameLength, SW_NAME_SIZE);
    for (int k = 0; k < n; ++k) {
        const sw_point_t m = toMetres(z.zonePoints[k]);
        t.points[k] = {m.x, m.y};
    }
}

} // namespace

// Turns a point about the origin in place, with the angle in degrees: 90 takes (1, 0) to (0, -1).
// Returns 0 only for a null pointer, otherwise 1.
int swplot::rotatePoint(float *point, float angle)
{
    if (!point)
        return 0;
    const float r = angle * 0.017453292f;
    const double c = std::cos(double(r));
    const double s = std::sin(double(r));
    // Both coordinates are read first, since point[0] is overwritten before the new point[1] is
    // worked out from the old x.
    const double x = point[0];
    const double y = point[1];
    point[0] = float(x * c + y * s);
    point[1] = float(y * c - x * s);
    return 1;
}

// Same turn and direction as rotatePoint, with sine and cosine worked out once for the whole
// polygon. The centre is the origin; a caller wanting another centre has to shift the points there
// and back.
int swplot::rotatePolygon(float angle, QPolygonF &polygon)
{
    const float r = angle * 0.017453292f;
    const double c = std::cos(double(r));
    const double s = std::sin(double(r));
    for (QPointF &p : polygon) {
        const double x = p.x();
        const double y = p.y();
        p = QPointF(x * c + y * s, y * c - x * s);
    }
    return 1;
}

// The sensor's centre lies 3 pixels in from its stored corner, and y is flipped because pixels
// count downwards. At 0.1 metres per pixel, with a sensor stored at (100, 100) and equal angles,
// pixel (113, 93) gives (1, 1). A sensor number out of range falls back to the nearest valid one.
sw_point_t swplot::pixelToMetres(int s, float px, float py) const
{
    const sw_sensor_t &sen = sensors[qBound(0, s, SW_MAX_SENSORS - 1)];
    float p[2];
    p[0] = meterPerPixel * (px - (sen.positionX + 3.0f));
    p[1] = meterPerPixel * ((sen.positionY + 3.0f) - py);
    rotatePoint(p, sen.azimuthAngle - backgroundRotation);
    return {p[0], p[1]};
}

// Undoes pixelToMetres in reverse order: the opposite turn first, then scale, flip and offset, so
// (1, 1) in the example there comes back as (113, 93). A change to the offset or a sign belongs in
// both. It divides by the scale, so the scale must not be zero.
sw_point_t swplot::metresToPixel(int s, float mx, float my) const
{
    const sw_sensor_t &sen = sensors[qBound(0, s, SW_MAX_SENSORS - 1)];
    float p[2] = {mx, my};
    rotatePoint(p, backgroundRotation - sen.azimuthAngle);
    return {p[0] / meterPerPixel + sen.positionX + 3.0f, sen.positionY + 3.0f - p[1] / meterPerPixel};
}

bool swplot::updateMeterPerPixel()
{
    const float dx = referenceLine[0] - referenceLine[2];
    const float dy = referenceLine[1] - referenceLine[3];
    const float l = std::fabs(std::sqrt(dx * dx + dy * dy));
    // Ends that practically coincide count as one pixel apart, which avoids a division by zero.
    // Normally a 10 m line of 200 pixels gives 0.05.
    const float value = (l >= 0.001f) ? referenceLength / l : referenceLength / 1.0f;
    // Zero (a line of ends far beyond any picture) would turn every later
    // conversion into an infinity, and a project holding it would not open.
    if (!(value > 0.0f) || !std::isfinite(value)) {
        qCDebug(lcSitePlan) << "MeterPerPixel refused:" << value << "from a line of" << l << "pixels";
        return false;
    }
    meterPerPixel = value;
    qCDebug(lcSitePlan) << "MeterPerPixel: " << meterPerPixel;
    return true;
}

// The last test works out the far end of the 10 m line just as slotSetMeterPerPixel places it: at
// 1e-38 the quotient exceeds a float and the scale is refused. NaN already fails the first
// comparison.
bool swplot::meterPerPixelFits(float value, float cornerX)
{
    return value > 0.0f && std::isfinite(value) && std::isfinite(cornerX - 3.0f + 10.0f / value);
}

bool swplot::slotSetMeterPerPixel(float32_it value)
{
    // A scale of zero or below, or one so small that the reference line's
    // end is no number, would turn conversions or the saved project into
    // infinities: refused.
    if (!meterPerPixelFits(value, backgroundPosX)) {
        qCDebug(lcSitePlan) << "MeterperPixel refused" << QString::number(double(value), 'g', 6);
        return false;
    }
    meterPerPixel = value;
    qCDebug(lcSitePlan) << "MeterperPixel received " << QString::number(double(value), 'g', 6);
    // The reference line is rebuilt to match the new scale, so that updateMeterPerPixel arrives at
    // the same value again: at 0.05 the line is 200 pixels long, and 10 / 200 is 0.05.
    referenceLength = 10.0f;
    referenceLine[0] = backgroundPosX - 3.0f;
    referenceLine[1] = backgroundPosY - 3.0f;
    referenceLine[2] = backgroundPosX - 3.0f + 10.0f / meterPerPixel;
    referenceLine[3] = backgroundPosY - 3.0f;
    return true;
}

// Sends all slots, disabled ones included, so a zone's place in the block is its index in the
// plan. The block is freed on return: a receiver has to use or copy it during the emit.
void swplot::slotSendIgnoreZonesToTracker()
{
    std::unique_ptr<tt_ignore_zone_t[]> block(new tt_ignore_zone_t[SW_MAX_IGNORE_ZONES]);
    std::memset(block.get(), 0, sizeof(tt_ignore_zone_t) * SW_MAX_IGNORE_ZONES);
    for (int i = 0; i < SW_MAX_IGNORE_ZONES; ++i) {
        const sw_ignorezones_t &z = sensors[0].ignoreZones[i];
        tt_ignore_zone_t &t = block[i];
        copyZoneOutline(z, t, [this](const sw_point_t &px) { return pixelToMetres(0, px.x, px.y); });
        t.ignore_everything = z.ignoreEverything;
    }
    emit signalSetIgnoreZone(block.get(), SW_MAX_IGNORE_ZONES);
}

void swplot::slotSendEventZonesToTracker()
{
    std::unique_ptr<tt_event_zone_t[]> block(new tt_event_zone_t[SW_MAX_EVENT_ZONES]);
    std::memset(block.get(), 0, sizeof(tt_event_zone_t) * SW_MAX_EVENT_ZONES);
    for (int i = 0; i < SW_MAX_EVENT_ZONES; ++i) {
        const sw_eventzones_t &z = sensors[0].eventZones[i];
        tt_event_zone_t &t = block[i];
        copyZoneOutline(z, t, [this](const sw_point_t &px) { return pixelToMetres(0, px.x, px.y); });
        for (int c = 0; c < SW_MAX_CONDITIONS; ++c)
            copyCondition(z.conditions[c], t.conditions[c]);
        t.zone_type = z.zoneType;
        t.phase_number = z.phaseNumber;
        t.output_number = z.outputNumber;
        t.message_delay = z.eventMessageDelay;
        t.message_extend = z.eventMessageExtend;
        t.eta_enabled = z.etaEnable;
        // Converted whether or not ETA is enabled, so the two values count only together with
        // eta_enabled.
        const sw_point_t eta = pixelToMetres(0, z.etaPointX, z.etaPointY);
        t.eta_x = eta.x;
        t.eta_y = eta.y;
    }
    emit signalSetEventZone(block.get(), SW_MAX_EVENT_ZONES);
    emit signalSetUnitTypes(tt_UnitType_t(distanceUnit), tt_UnitType_t(velocityUnit));
}

void swplot::slotSendInstallationHeightToTracker(float32_it height)
{
    emit signalSetInstallationHeight(height);
}

void swplot::slotSendMaxStopTimeToTracker(uint16_it maxtime)
{
    emit signalSetMaxStopTime(maxtime);
}

void swplot::slotSendHighwayModeToTracker(uint8_it enable)
{
    emit signalSetHighwayMode(enable);
}

void swplot::slotSendSimulationModeToTracker(uint8_it enable)
{
    emit signalSetSimulationMode(enable);
}

void swplot::slotSendElevationAngleToTracker(float32_it angle)
{
    // The tracker counts the tilt the other way round.
    emit signalSetElevationAngle(-angle);
}
