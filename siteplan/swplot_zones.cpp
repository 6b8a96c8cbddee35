// Zone editing (add, remove, copy, reshape) and the event-zone and
// ignore-zone layers.

#include "swplot.h"
#include "legendstrip.h"

#include <QPainter>
#include <QTextCodec>
#include <cmath>
#include <cstring>

#include "platform.h"
#include "prompts.h"

namespace {

// Corners in zoomed surface pixels, clockwise on screen from the top left. The first corner
// doubles as the usual place of a new item, and the callers divide by the zoom before storing.
const QPointF kDefaultSquare[4] = {{150, 150}, {250, 150}, {250, 250}, {150, 250}};

// Whether the first `count` points moved by `shift` on both axes are still
// numbers: at a tiny scale a project may hold, 5 m are more pixels than a
// position can, and a zone saved at "inf" would not open again.
bool shiftedFinite(const sw_point_t *points, int count, float shift)
{
    // An infinite shift is refused even for a zone without points, which the loop below would let
    // through.
    if (!std::isfinite(shift))
        return false;
    for (int k = 0; k < count; ++k)
        if (!std::isfinite(points[k].x + shift) || !std::isfinite(points[k].y + shift))
            return false;
    return true;
}
// Has to equal the side of kDefaultSquare (250 - 150), because newItemOrigin uses it to judge
// whether the square fits.
constexpr int kNewZoneSize = 100;

// Stores a name in a 20-byte field: Windows-1252 bytes, cut at the field,
// no terminator; returns the number of bytes kept.
uint8_t storeName(const QString &name, char *field)
{
    platform::toFixedField(name, field, SW_NAME_SIZE, false);
    return uint8_t(qMin(platform::toLocal8(name).size(), int(SW_NAME_SIZE)));
}

// A name that fills the field has no terminator, so decoding goes by the stored length, capped so
// that a wrong length cannot read past the field.
QString zoneName(const char *field, uint8_t length)
{
    return platform::localCodec()->toUnicode(field, qMin<int>(length, SW_NAME_SIZE));
}

QPen zonePen(QColor c, int width)
{
    return QPen(QBrush(c), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

QColor alpha(QColor c, int a)
{
    c.setAlpha(a);
    return c;
}

// Fills are held opaque here; the layer code adds the transparency when painting, 77 for the plain
// area and 180 for an occupied zone.
struct ZoneColours {
    QColor pen;
    int width;
    QColor fill;
};

// Type 0 and any unknown number share the default green, so a zone with an unexpected type is
// still drawn.
ZoneColours eventZoneColours(int type)
{
    switch (type) {
    case 1:
        return {QColor(119, 223, 255), 2, QColor(100, 177, 255)};
    case 2:
        return {QColor(78, 110, 244), 2, QColor(63, 72, 204)};
    case 3:
        return {QColor(255, 125, 0), 2, QColor(255, 150, 0)};
    default:
        return {QColor(96, 255, 144), 2, QColor(81, 217, 104)};
    }
}

// Takes the point in unzoomed plan pixels and scales it here. The baseline sits a third of the
// text height below the point, which puts the text roughly level with it: at zoom 2, (100, 50)
// gives 10-pixel text starting at (208, 103). The painter's font and pen stay changed afterwards.
void drawZoneName(QPainter &p, const QString &name, const QPointF &p1, float zoom)
{
    QFont font = swPlanFont();
    font.setWeight(50);
    int pixel = int(5 * zoom);
    // Qt needs a pixel size above zero, and a zoom of 0.1 would give int(0.5), which is 0.
    if (pixel <= 1)
        pixel = 1;
    font.setPixelSize(pixel);
    p.setFont(font);
    p.setPen(QPen(Qt::white, 5));
    p.drawText(QPoint(int((p1.x() + 4) * zoom), int(p1.y() * zoom + pixel / 3)), name);
}

// A square of 4 plan pixels centred on the point that grows with the zoom: at zoom 2, (100, 100)
// gives an 8-pixel square from (196, 196).
void drawHandle(QPainter &p, const sw_point_t &pt, float zoom, QColor c)
{
    p.setPen(QPen(c, 2));
    p.setBrush(QBrush(c, Qt::SolidPattern));
    p.drawRect(QRect(int((pt.x - 2) * zoom), int((pt.y - 2) * zoom), int(4 * zoom), int(4 * zoom)));
}

// The zone's first n points at the zoom; its name is drawn beside the second.
template <typename Zone>
QPolygonF zoneOutline(QPainter &p, const Zone &z, int n, float zoom)
{
    // Only the name is painted here; the polygon is returned for the caller to draw, so its fill
    // lies over the name. A zone with fewer than two points gets no name. As drawZoneName changes
    // the pen, callers set theirs after this call.
    QPolygonF poly;
    poly.reserve(n);
    for (int k = 0; k < n; ++k) {
        poly << QPointF(z.zonePoints[k].x * zoom, z.zonePoints[k].y * zoom);
        if (k == 1)
            drawZoneName(p, zoneName(z.zoneName, z.zoneNameLength),
                         QPointF(z.zonePoints[1].x, z.zonePoints[1].y), zoom);
    }
    return poly;
}

// Drops vertex k of a zone's n points, keeping the order of the others; a
// zone keeps at least four. Returns false where nothing was removed.
template <int Size>
bool removeVertex(sw_point_t (&points)[Size], int32_t &count, int k)
{
    // The stored count is clamped to the array before use. Five points are the least that still
    // leave four, and an index at or past the count is refused.
    const int n = qBound(0, int(count), Size);
    if (n < 5 || k >= n)
        return false;
    // Rebuilt from a copy so that the unused tail ends up zero: removing index 1 from A B C D E
    // leaves A C D E, then zeros, with a count of 4.
    sw_point_t old[Size];
    std::memcpy(old, points, sizeof(old));
    std::memset(points, 0, sizeof(old));
    int j = 0;
    for (int i = 0; i < n; ++i)
        if (i != k)
            points[j++] = old[i];
    count = n - 1;
    return true;
}

} // namespace

// ---- add / remove ------------------------------------------------------------

QPointF swplot::newItemOrigin(int size) const
{
    return newItemOrigin(size, kDefaultSquare[0]);
}

// Returns the top-left for a new item in zoomed surface pixels, not in stored plan pixels. A
// covering window counts only when it is visible and belongs to another top-level window. Its
// frame is in global coordinates, which visiblePlanBeside maps to the drawing surface.
QPointF swplot::newItemOrigin(int size, const QPointF &fallback) const
{
    QRect cover;
    if (coveringWindow && coveringWindow->isVisible() && coveringWindow->window() != window())
        cover = coveringWindow->frameGeometry();
    // With no part of the plan left beside the covering window the item goes
    // where it always did.
    const QRect free = visiblePlanBeside(cover);
    if (free.isEmpty())
        return fallback;
    // The usual place is kept whenever the whole item fits there. Otherwise a free area 800 wide
    // starting at 0 has its centre at 399, and an item of 100 goes to x = 349.
    if (free.contains(QRect(fallback.toPoint(), QSize(size, size))))
        return fallback;
    // Centred in the free part, or at its top-left when it is narrower.
    const int x = free.width() > size ? free.center().x() - size / 2 : free.left();
    const int y = free.height() > size ? free.center().y() - size / 2 : free.top();
    return QPointF(x, y);
}

// Fills the slot given by firstFreeEventZone and then redraws, so the layer already shows the zone
// when the settings signal goes out. An out-of-range sensor is ignored without a signal.
void swplot::addEventZone(int s, const QString &name, bool emitSettings)
{
    if (s < 0 || s >= SW_MAX_SENSORS)
        return;
    const int n = firstFreeEventZone(s);
    sw_eventzones_t &z = sensors[s].eventZones[n];
    z.enable = 1;
    z.zoneType = (brandingVariant == 1) ? 1 : 0;
    std::memset(z.zonePoints, 0, sizeof(z.zonePoints));
    z.phaseNumber = 0;
    z.outputNumber = 0;
    z.eventMessageDelay = 0;
    z.eventMessageExtend = 0;
    z.nrOfZonePoints = 4;
    // The offset from the default square, zero when the usual place is used. With an origin of
    // (349, 249) it is (199, 99), so the first corner becomes (349, 249) again and is stored as
    // (174.5, 124.5) at zoom 2.
    const QPointF at = newItemOrigin(kNewZoneSize) - kDefaultSquare[0];
    for (int k = 0; k < 4; ++k)
        z.zonePoints[k] = {float((kDefaultSquare[k].x() + at.x()) / zoom), float((kDefaultSquare[k].y() + at.y()) / zoom)};
    z.etaEnable = 0;
    z.etaPointX = 0;
    z.etaPointY = 0;
    // NEWZONE is a marker, not a name: it is replaced by a name numbered from one, so slot 0
    // becomes "EventZone 1". copyEventZone builds the same text for its signal, so the two have to
    // change together.
    const QString finalName = (name == QLatin1String("NEWZONE"))
        ? QStringLiteral("EventZone ") + QString::number(n + 1) : name;
    z.zoneNameLength = storeName(finalName, z.zoneName);
    drawEventZoneLayer();
    composeLayers();
    if (emitSettings)
        emit signalSendEventZoneSettings(z, uint8_it(n));
}

// Follows the same steps as addEventZone, with the same placing, marker name and redraw before the
// signal.
void swplot::addIgnoreZone(int s, const QString &name, bool emitSettings)
{
    if (s < 0 || s >= SW_MAX_SENSORS)
        return;
    const int n = firstFreeIgnoreZone(s);
    sw_ignorezones_t &z = sensors[s].ignoreZones[n];
    z.enable = 1;
    std::memset(z.zonePoints, 0, sizeof(z.zonePoints));
    z.nrOfZonePoints = 4;
    const QPointF at = newItemOrigin(kNewZoneSize) - kDefaultSquare[0];
    for (int k = 0; k < 4; ++k)
        z.zonePoints[k] = {float((kDefaultSquare[k].x() + at.x()) / zoom), float((kDefaultSquare[k].y() + at.y()) / zoom)};
    const QString finalName = (name == QLatin1String("NEWZONE"))
        ? QStringLiteral("IgnoreZone ") + QString::number(n + 1) : name;
    z.zoneNameLength = storeName(finalName, z.zoneName);
    drawIgnoreZoneLayer();
    composeLayers();
    if (emitSettings)
        emit signalSendIgnoreZoneSettings(z, uint8_it(n));
}

void swplot::slotAddEventZone(uint8_it sensorNumber, QString ZoneName)
{
    addEventZone(sensorNumber, ZoneName, true);
}

void swplot::slotAddIgnoreZone(uint8_it sensorNumber, QString ZoneName)
{
    addIgnoreZone(sensorNumber, ZoneName, true);
}

void swplot::slotRemoveEventZone(uint8_it sensorNumber, uint8_it EventZoneIndex)
{
    if (sensorNumber >= SW_MAX_SENSORS || EventZoneIndex >= SW_MAX_EVENT_ZONES)
        return;
    // Clearing the whole slot also resets the conditions and the occupied state, which
    // addEventZone does not touch. The zero enable flag is what makes the layer skip the slot.
    std::memset(&sensors[sensorNumber].eventZones[EventZoneIndex], 0, sizeof(sw_eventzones_t));
    drawEventZoneLayer();
    composeLayers();
}

void swplot::slotRemoveIgnoreZone(uint8_it sensorNumber, uint8_it IgnoreZoneIndex)
{
    if (sensorNumber >= SW_MAX_SENSORS || IgnoreZoneIndex >= SW_MAX_IGNORE_ZONES)
        return;
    // The other zones keep their indices, since nothing moves up into the cleared slot.
    std::memset(&sensors[sensorNumber].ignoreZones[IgnoreZoneIndex], 0, sizeof(sw_ignorezones_t));
    drawIgnoreZoneLayer();
    composeLayers();
}

// ---- reshaping ---------------------------------------------------------------

void swplot::removeEventZoneVertex(uint8_t s, uint8_t zi, uint8_t k)
{
    if (s >= SW_MAX_SENSORS || zi >= SW_MAX_EVENT_ZONES)
        return;
    sw_eventzones_t &z = sensors[s].eventZones[zi];
    // A refused removal ends here, so neither a redraw nor a settings signal follows when nothing
    // changed.
    if (!removeVertex(z.zonePoints, z.nrOfZonePoints, k))
        return;
    drawEventZoneLayer();
    composeLayers();
    emit signalSendEventZoneSettings(z, zi);
}

void swplot::removeIgnoreZoneVertex(uint8_t s, uint8_t zi, uint8_t k)
{
    if (s >= SW_MAX_SENSORS || zi >= SW_MAX_IGNORE_ZONES)
        return;
    sw_ignorezones_t &z = sensors[s].ignoreZones[zi];
    if (!removeVertex(z.zonePoints, z.nrOfZonePoints, k))
        return;
    drawIgnoreZoneLayer();
    composeLayers();
    emit signalSendIgnoreZoneSettings(z, zi);
}

namespace {
// Removes point k by zeroing it and moving the following set points down;
// a point with a zero coordinate stays where it is.
template <int Size>
void removeSubPoint(sw_point_t (&points)[Size], int32_t &count, int k)
{
    // Unlike removeVertex, this has no minimum of four points. Removing index 1 from A B C D first
    // gives A C D D, because the zero after the last point is not moved down; the count drops to 3
    // and the final loop clears the leftover D.
    points[k] = {0, 0};
    for (int j = k; j < Size - 1; ++j)
        if (points[j + 1].x != 0.0f && points[j + 1].y != 0.0f)
            points[j] = points[j + 1];
    count -= 1;
    for (int j = qMax(0, int(count)); j < Size; ++j)
        points[j] = {0, 0};
}
} // namespace

void swplot::slotRemoveEventZoneSubPoint(uint8_it sensorNumber, uint8_it SubPointIndex, uint8_it ZoneIndex)
{
    if (sensorNumber >= SW_MAX_SENSORS || ZoneIndex >= SW_MAX_EVENT_ZONES
        || SubPointIndex >= SW_MAX_EVENT_ZONE_POINTS)
        return;
    sw_eventzones_t &z = sensors[sensorNumber].eventZones[ZoneIndex];
    // A zone without points has nothing to remove; its count never drops
    // below zero.
    if (z.nrOfZonePoints <= 0 || z.nrOfZonePoints > SW_MAX_EVENT_ZONE_POINTS)
        return;
    // The checks above keep both the index and the count inside the array, as removeSubPoint tests
    // neither.
    removeSubPoint(z.zonePoints, z.nrOfZonePoints, SubPointIndex);
    drawEventZoneLayer();
    composeLayers();
    emit signalSendEventZoneSettings(z, ZoneIndex);
}

void swplot::slotRemoveIgnoreZoneSubPoint(uint8_it sensorNumber, uint8_it SubPointIndex, uint8_it ZoneIndex)
{
    if (sensorNumber >= SW_MAX_SENSORS || ZoneIndex >= SW_MAX_IGNORE_ZONES
        || SubPointIndex >= SW_MAX_IGNORE_ZONE_POINTS)
        return;
    sw_ignorezones_t &z = sensors[sensorNumber].ignoreZones[ZoneIndex];
    if (z.nrOfZonePoints <= 0 || z.nrOfZonePoints > SW_MAX_IGNORE_ZONE_POINTS)
        return;
    removeSubPoint(z.zonePoints, z.nrOfZonePoints, SubPointIndex);
    drawIgnoreZoneLayer();
    composeLayers();
    emit signalSendIgnoreZoneSettings(z, ZoneIndex);
}

// Called before a slot is taken, so a refused copy leaves the zones as they were and only tells
// the user.
void swplot::refuseZoneCopy()
{
    Prompts::instance().information(
        this, QStringLiteral("Verdanta SE"),
        tr("The zone was not copied: at %1 metres per pixel its copy 5 m away would lie beyond the positions a "
           "site can hold.")
            .arg(QString::number(double(meterPerPixel), 'g', 6)));
}

void swplot::copyEventZone(uint8_t s, uint8_t i)
{
    if (s >= SW_MAX_SENSORS || i >= SW_MAX_EVENT_ZONES)
        return;
    // 5 m in plan pixels, 100 at a scale of 0.05. It is added to both axes, so the copy lies to
    // the right of and below its source.
    const float shift = 5.0f / meterPerPixel;
    const sw_eventzones_t &from = sensors[s].eventZones[i];
    // Tested before addEventZone, which would already have filled a slot and sent signals. Only
    // the points that will be copied are looked at.
    if (!shiftedFinite(from.zonePoints, qBound(0, int(from.nrOfZonePoints), int(SW_MAX_EVENT_ZONE_POINTS)), shift)) {
        refuseZoneCopy();
        return;
    }
    // Looked up before adding, because the slot no longer counts as free afterwards. addEventZone
    // makes the same lookup itself and so fills this very slot.
    const int n = firstFreeEventZone(s);
    addEventZone(s, QStringLiteral("NEWZONE"), true);
    emit signalAddNewEventZone(true, QStringLiteral("EventZone ") + QString::number(n + 1), uint8_it(n));
    if (n == i)
        return;     // the source itself was overwritten: nothing left to copy
    // addEventZone has given the new slot a default square and a name of its own. The square is
    // replaced below, while the name stays, so copy and source can be told apart.
    const sw_eventzones_t &src = sensors[s].eventZones[i];
    sw_eventzones_t &dst = sensors[s].eventZones[n];
    // The same clamp as in the test above, so each point copied is one whose shifted position was
    // found finite.
    dst.nrOfZonePoints = qBound(0, int(src.nrOfZonePoints), int(SW_MAX_EVENT_ZONE_POINTS));
    dst.zoneType = src.zoneType;
    dst.phaseNumber = src.phaseNumber;
    dst.outputNumber = src.outputNumber;
    dst.eventMessageDelay = src.eventMessageDelay;
    dst.eventMessageExtend = src.eventMessageExtend;
    // Clears the default square first; a source with fewer than four points would otherwise leave
    // some of its corners behind.
    std::memset(dst.zonePoints, 0, sizeof(dst.zonePoints));
    for (int k = 0; k < dst.nrOfZonePoints; ++k)
        dst.zonePoints[k] = {src.zonePoints[k].x + shift, src.zonePoints[k].y + shift};
    drawEventZoneLayer();
    composeLayers();
}

void swplot::copyIgnoreZone(uint8_t s, uint8_t i)
{
    if (s >= SW_MAX_SENSORS || i >= SW_MAX_IGNORE_ZONES)
        return;
    // The same sequence as copyEventZone: test the shifted points, note the slot, add a default
    // zone, then overwrite its outline.
    const float shift = 5.0f / meterPerPixel;
    const sw_ignorezones_t &from = sensors[s].ignoreZones[i];
    if (!shiftedFinite(from.zonePoints, qBound(0, int(from.nrOfZonePoints), int(SW_MAX_IGNORE_ZONE_POINTS)), shift)) {
        refuseZoneCopy();
        return;
    }
    const int n = firstFreeIgnoreZone(s);
    addIgnoreZone(s, QStringLiteral("NEWZONE"), true);
    emit signalAddNewIgnoreZone(true, QStringLiteral("IgnoreZone ") + QString::number(n + 1), uint8_it(n));
    // The new zone took the source's own slot, so the outline to copy is already gone.
    if (n == i)
        return;
    const sw_ignorezones_t &src = sensors[s].ignoreZones[i];
    sw_ignorezones_t &dst = sensors[s].ignoreZones[n];
    dst.nrOfZonePoints = qBound(0, int(src.nrOfZonePoints), int(SW_MAX_IGNORE_ZONE_POINTS));
    std::memset(dst.zonePoints, 0, sizeof(dst.zonePoints));
    for (int k = 0; k < dst.nrOfZonePoints; ++k)
        dst.zonePoints[k] = {src.zonePoints[k].x + shift, src.zonePoints[k].y + shift};
    drawIgnoreZoneLayer();
    composeLayers();
}

// ---- layers ------------------------------------------------------------------

void swplot::drawEventZoneLayer()
{
    prepareLayer(eventZoneLayer);
    QPainter p(eventZoneLayer);
    for (int s = 0; s < nrOfSensors && s < SW_MAX_SENSORS; ++s) {
        const sw_sensor_t &sen = sensors[s];
        if (!sen.present)
            continue;
        // Together these pick the look: while event zones are edited, the selected sensor's zones
        // keep their type colours except the selected one, and those of other sensors turn grey.
        // Outside that mode each zone shows its type.
        const bool edited = (s == selectedSensor);
        const bool editing = (editMode == EDIT_MODE_EVENT_ZONES);
        for (int zi = 0; zi < SW_MAX_EVENT_ZONES; ++zi) {
            const sw_eventzones_t &z = sen.eventZones[zi];
            if (!z.enable)
                continue;
            const int n = qBound(0, int(z.nrOfZonePoints), int(SW_MAX_EVENT_ZONE_POINTS));
            // Has to come before the pen is set below, since drawing the name changes the
            // painter's pen.
            const QPolygonF poly = zoneOutline(p, z, n, zoom);
            const ZoneColours type = eventZoneColours(z.zoneType);
            ZoneColours use = type;
            if (edited && editing && selectedItem == zi)
                use = {QColor(255, 255, 255), 1, QColor(128, 255, 182)};
            if (!edited && editing)
                use = {QColor(65, 65, 65), 2, QColor(65, 65, 65)};
            // An occupied zone is filled in its type colour even while selected, so its type stays
            // readable; only the greyed zones of other sensors stay grey.
            const QColor occupiedFill = (!edited && editing) ? use.fill : type.fill;
            p.setPen(zonePen(use.pen, use.width));
            p.setBrush(QBrush(alpha(use.fill, 77), Qt::SolidPattern));
            p.drawPolygon(poly, Qt::OddEvenFill);
            // Painted over the lighter fill just drawn, so an occupied zone stands out as a denser
            // area with the same outline.
            if (z.occupied) {
                p.setBrush(QBrush(alpha(occupiedFill, 180), Qt::SolidPattern));
                p.drawPolygon(poly, Qt::OddEvenFill);
            }
            if (edited && editing) {
                // Green marks the corners of the selected zone, red those of the sensor's other
                // zones.
                const QColor handle = (selectedItem == zi) ? QColor(0, 255, 0) : QColor(255, 0, 0);
                for (int k = 0; k < n; ++k)
                    drawHandle(p, z.zonePoints[k], zoom, handle);
                // The ETA point appears only while its sensor's zones are edited. Its label counts
                // from one, so zone index 0 reads "ETA Z1".
                if (z.etaEnable) {
                    drawHandle(p, {z.etaPointX, z.etaPointY}, zoom, QColor(0, 0, 255));
                    QFont font(QStringLiteral("arial"));
                    font.setWeight(75);
                    int pixel = int(22 * zoom);
                    font.setPixelSize(pixel <= 1 ? 1 : pixel);
                    p.setFont(font);
                    p.setPen(QPen(Qt::white, 2));
                    p.drawText(QPoint(int((z.etaPointX - 2) * zoom), int((z.etaPointY - 4) * zoom)),
                               QStringLiteral("ETA Z") + QString::number(zi + 1));
                }
            }
        }
    }
    updateMouseHelp();
}

void swplot::updateMouseHelp()
{
    // The help needs a zone editing mode and at least one present sensor. Both zone layers call
    // this after drawing, so it follows changes of mode and sensors with each redraw.
    bool shown = false;
    if (editMode == EDIT_MODE_EVENT_ZONES || editMode == EDIT_MODE_IGNORE_ZONES)
        for (int s = 0; s < nrOfSensors && s < SW_MAX_SENSORS; ++s)
            shown = shown || sensors[s].present;
    legendBar->setMouseHelp(shown);
}

// Each zone is painted twice: a tinted area first, then a diagonal hatch over it that can tell
// what the zone ignores.
void swplot::drawIgnoreZoneLayer()
{
    prepareLayer(ignoreZoneLayer);
    QPainter p(ignoreZoneLayer);
    for (int s = 0; s < nrOfSensors && s < SW_MAX_SENSORS; ++s) {
        const sw_sensor_t &sen = sensors[s];
        if (!sen.present)
            continue;
        const bool edited = (s == selectedSensor);
        const bool editing = (editMode == EDIT_MODE_IGNORE_ZONES);
        for (int zi = 0; zi < SW_MAX_IGNORE_ZONES; ++zi) {
            const sw_ignorezones_t &z = sen.ignoreZones[zi];
            if (!z.enable)
                continue;
            const int n = qBound(0, int(z.nrOfZonePoints), int(SW_MAX_IGNORE_ZONE_POINTS));
            const QPolygonF poly = zoneOutline(p, z, n, zoom);
            // selectedItem is a bare index, so it means an ignore zone only in this mode and only
            // for the selected sensor.
            const bool selected = edited && editing && selectedItem == zi;
            if (selected) {
                p.setPen(zonePen(QColor(255, 255, 255), 1));
                p.setBrush(QBrush(alpha(QColor(128, 255, 182), 77), Qt::SolidPattern));
            } else {
                p.setPen(zonePen(QColor(193, 193, 193), 1));
                p.setBrush(QBrush(alpha(QColor(255, 255, 0), 77), Qt::SolidPattern));
            }
            p.drawPolygon(poly, Qt::OddEvenFill);
            // Red hatching marks a zone that ignores everything, but only on the selected sensor
            // and not on the selected zone. It does not depend on the editing mode, so it also
            // shows while other things are edited.
            const QColor hatch = (edited && z.ignoreEverything && !selected) ? QColor(255, 0, 0)
                                                                              : QColor(255, 255, 255);
            p.setBrush(QBrush(alpha(hatch, 100), Qt::BDiagPattern));
            p.drawPolygon(poly, Qt::OddEvenFill);
            // Drawn after both fills so that the handles stay on top of the hatch.
            if (edited && editing) {
                const QColor handle = (selectedItem == zi) ? QColor(0, 255, 0) : QColor(255, 0, 0);
                for (int k = 0; k < n; ++k)
                    drawHandle(p, z.zonePoints[k], zoom, handle);
            }
        }
    }
    updateMouseHelp();
}
