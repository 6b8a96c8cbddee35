// Bringing the site into view: the part of the plan a user sees, the extent
// of the placed site, and the view moves the plan makes on its own after a
// load or beside the wizard, kept apart from what the site stores.

#include "swplot.h"
#include "siteplanlog.h"

#include <QDebug>

#include <cmath>

namespace {

bool isSet(float v) { return v != SW_UNSET; }

// Room kept around the site inside the visible plan: zone handles, names and
// the sensor symbol reach past their points.
constexpr double kSiteMargin = 30.0;

// The least room beside a covering window the site is moved into.
constexpr int kLeastRoom = 150;

// The smallest zoom the plan takes on its own (the wheel's own floor).
constexpr float kLeastFitZoom = 0.02f;

} // namespace

QRect swplot::visiblePlanBeside(const QRect &covered) const
{
    QWidget *surface = drawingSurface();
    if (!surface->isVisible())
        return QRect();
    // Layers are drawn up to their capped size only.
    const QRect visible = surface->visibleRegion().boundingRect().intersected(QRect(QPoint(0, 0), layerSize()));
    if (visible.isEmpty() || !covered.isValid())
        return visible;
    const QRect hidden(surface->mapFromGlobal(covered.topLeft()), covered.size());
    if (!hidden.intersects(visible))
        return visible;
    // The largest strip of the visible plan beside the covering window.
    const QRect strips[4] = {
        QRect(QPoint(visible.left(), visible.top()), QPoint(hidden.left() - 1, visible.bottom())),
        QRect(QPoint(hidden.right() + 1, visible.top()), QPoint(visible.right(), visible.bottom())),
        QRect(QPoint(visible.left(), visible.top()), QPoint(visible.right(), hidden.top() - 1)),
        QRect(QPoint(visible.left(), hidden.bottom() + 1), QPoint(visible.right(), visible.bottom()))};
    QRect best;
    for (const QRect &r : strips) {
        const QRect c = r.intersected(visible);
        if (c.isValid() && qint64(c.width()) * c.height() > qint64(best.width()) * best.height())
            best = c;
    }
    return best;
}

QRectF swplot::siteExtent() const
{
    double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
    bool any = false;
    const auto add = [&](float x, float y) {
        if (!std::isfinite(x) || !std::isfinite(y))
            return;
        if (!any) {
            left = right = double(x);
            top = bottom = double(y);
            any = true;
            return;
        }
        left = qMin(left, double(x));
        right = qMax(right, double(x));
        top = qMin(top, double(y));
        bottom = qMax(bottom, double(y));
    };
    for (int s = 0; s < nrOfSensors && s < SW_MAX_SENSORS; ++s) {
        const sw_sensor_t &sen = sensors[s];
        // The symbol is 6 pixels square from its stored corner.
        if (isSet(sen.positionX) && isSet(sen.positionY)) {
            add(sen.positionX, sen.positionY);
            add(sen.positionX + 6.0f, sen.positionY + 6.0f);
        }
        for (const sw_eventzones_t &z : sen.eventZones) {
            if (!z.enable)
                continue;
            const int n = qBound(0, int(z.nrOfZonePoints), int(SW_MAX_EVENT_ZONE_POINTS));
            for (int k = 0; k < n; ++k)
                add(z.zonePoints[k].x, z.zonePoints[k].y);
            if (z.etaEnable)
                add(z.etaPointX, z.etaPointY);
        }
        for (const sw_ignorezones_t &z : sen.ignoreZones) {
            if (!z.enable)
                continue;
            const int n = qBound(0, int(z.nrOfZonePoints), int(SW_MAX_IGNORE_ZONE_POINTS));
            for (int k = 0; k < n; ++k)
                add(z.zonePoints[k].x, z.zonePoints[k].y);
        }
    }
    return any ? QRectF(QPointF(left, top), QPointF(right + 1.0, bottom + 1.0)) : QRectF();
}

void swplot::forgetViewMoves()
{
    viewShiftTotal = QPointF();
    zoomMovedForView = false;
    viewFitPending = false;
}

bool swplot::bringSiteIntoView(const QRect &covered)
{
    if (!drawingSurface()->isVisible()) {
        // Measured once the plan is shown, in the layout it gets then.
        viewFitPending = true;
        pendingCover = covered;
        return false;
    }
    viewFitPending = false;
    // Beside the covering window, unless it leaves too little to show a
    // site in; then the whole visible plan.
    QRect room = visiblePlanBeside(covered);
    if (room.width() < kLeastRoom || room.height() < kLeastRoom)
        room = visiblePlanBeside(QRect());
    const QRectF site = siteExtent();
    if (room.isEmpty() || site.isNull() || !std::isfinite(zoom) || !(zoom > 0.0f))
        return false;
    QRectF inner = QRectF(room).adjusted(kSiteMargin, kSiteMargin, -kSiteMargin, -kSiteMargin);
    if (inner.width() < 1.0 || inner.height() < 1.0)
        inner = QRectF(room);
    const QRectF shown(site.topLeft() * double(zoom), site.size() * double(zoom));
    if (inner.contains(shown))
        return false;

    float z = zoom;
    if (shown.width() > inner.width() || shown.height() > inner.height()) {
        double fit = double(zoom);
        if (site.width() > 0.0)
            fit = qMin(fit, inner.width() / site.width());
        if (site.height() > 0.0)
            fit = qMin(fit, inner.height() / site.height());
        // Two decimals, as a zoom is written, rounded down so that it fits.
        z = qMax(kLeastFitZoom, float(std::floor(fit * 100.0) / 100.0));
    }
    // Whole image pixels: the shift goes back out of a written copy exactly
    // for every coordinate a file holds.
    const QPointF centre = inner.center() / double(z) - site.center();
    const float dx = float(std::round(centre.x()));
    const float dy = float(std::round(centre.y()));

    clearEventFilter();
    if (z != zoom) {
        if (!zoomMovedForView) {
            zoomAsStored = zoom;
            zoomMovedForView = true;
        }
        setZoom(z);
    }
    shiftSite(dx, dy);
    backgroundRotationHandle.x += dx;
    backgroundRotationHandle.y += dy;
    viewShiftTotal += QPointF(double(dx), double(dy));
    qCDebug(lcSitePlan) << "site brought into view: shift" << dx << dy << "zoom" << zoom << "stored zoom"
                        << storedZoom();
    redrawAllLayers();
    return true;
}
