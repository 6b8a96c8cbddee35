// The object and track layer and the lane adjustment of objects.

#include "swplot.h"
#include "ui_swplot.h"

#include <QPainter>
#include <QScrollArea>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <climits>
#include <cstring>

namespace {

// Codes that aren't listed fall to red, the same colour drawOneObject uses when classes are
// hidden.
QColor classColour(int32_t classCode)
{
    switch (classCode) {
    case 10:
    case 12:
        return QColor(QStringLiteral("lime"));
    case 60:
        return QColor(QStringLiteral("cyan"));
    case 70:
        return QColor(QStringLiteral("blue"));
    default:
        return QColor(QStringLiteral("red"));
    }
}

QColor withAlpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

// Negative indices stand for no zone. The upper bound matters too, as callers index eventZones
// with the value straight after this test.
bool validZone(int16_t index)
{
    return index >= 0 && index < SW_MAX_EVENT_ZONES;
}

} // namespace

// The point is turned about the sensor, scaled from metres to plan units, set from the symbol's
// centre (position plus 3) and then zoomed. Metre y points up and screen y down, hence the
// subtraction. Without a turn, at 0.1 metres per pixel, position (100, 100) and zoom 0.5, the
// point (2, 5) lands at (61.5, 26.5).
QPointF swplot::metresToScreen(int s, double x, double y) const
{
    const sw_sensor_t &sen = sensors[s];
    QPolygonF one({QPointF(x, y)});
    rotatePolygon(backgroundRotation - sen.azimuthAngle, one);
    return QPointF((one[0].x() / meterPerPixel + sen.positionX + 3) * zoom,
                   (sen.positionY + 3 - one[0].y() / meterPerPixel) * zoom);
}

QString swplot::zoneText(int s, const tt_ext_track_list_t &o) const
{
    const sw_sensor_t &sen = sensors[s];
    QString text;
    if (brandingVariant == 1) {
        auto outputOf = [&](int z) {
            const sw_eventzones_t &zone = sen.eventZones[z];
            // The first enabled condition gives the output number; the zone's own number is used
            // when none is enabled.
            for (const sw_condition_t &c : zone.conditions)
                if (c.enable)
                    return int(c.outputNumber);
            return int(zone.outputNumber);
        };
        // This variant looks into the zone itself, so the index must be valid and the zone
        // enabled. The other variant below only prints index plus one and needs neither.
        if (validZone(o.motion_zone) && sen.eventZones[o.motion_zone].enable)
            text = QString::number(outputOf(o.motion_zone));
        if (validZone(o.presence_zone) && sen.eventZones[o.presence_zone].enable) {
            if (!text.isEmpty())
                text += QLatin1Char(',');
            text += QString::number(outputOf(o.presence_zone));
        }
        return text;
    }
    if (o.motion_zone >= 0)
        text = QString::number(o.motion_zone + 1);
    // The loop zone is shown only where there is no presence zone. Motion zone 0 with presence
    // zone 2 gives "1,3", whatever the loop zone is.
    if (o.presence_zone >= 0) {
        if (!text.isEmpty())
            text += QLatin1Char(',');
        text += QString::number(o.presence_zone + 1);
    } else if (o.loop_zone >= 0) {
        if (!text.isEmpty())
            text += QLatin1Char(',');
        text += QString::number(o.loop_zone + 1);
    }
    return text;
}

void swplot::drawOneObject(QPainter &p, int s, const tt_ext_track_list_t &o, QList<QColor> &tableColours)
{
    QColor table;
    if (o.speed < 0.1f)
        table = QColor(Qt::black);
    else
        table = (o.vy > 0.0f) ? QColor(Qt::darkGreen) : QColor(Qt::red);

    // A hidden object still adds a colour, so that tableColours keeps one entry for each object in
    // list order. Leaving here also means that the object doesn't mark its zones as occupied. The
    // test looks at vy alone, so an object moving purely sideways is hidden as well.
    if (hideStaticTargets && o.vy > -0.2f && o.vy < 0.2f) {
        tableColours.append(QColor(Qt::black));
        return;
    }
    QString text = zoneText(s, o);

    // The outline is built in the object's own frame, with y along its heading and the object's
    // position at the origin. A front distance of 3 and a length of 4 give F = 3, B = -1, M = 1,
    // Qb = 0 and Qf = 2. The sides are at -1 and 1 whatever the width in the record.
    const double F = o.front_distance;
    const double B = F - o.length;
    const double M = (F + B) / 2;
    const double Qb = (B + M) / 2;
    const double Qf = (F + M) / 2;
    QPolygonF outline;
    outline << QPointF(0, F) << QPointF(1, F);
    // These extra points lie on the straight sides, so the shape stays the same and they merely
    // give more dots to draw.
    if (showVertexPoints)
        outline << QPointF(1, M) << QPointF(1, Qb) << QPointF(1, Qf);
    outline << QPointF(1, B) << QPointF(-1, B);
    if (showVertexPoints)
        outline << QPointF(-1, M) << QPointF(-1, Qb) << QPointF(-1, Qf);
    outline << QPointF(-1, F);

    // The order matters: first the turn to the heading about the object's own origin, then the
    // shift to its position, then the sensor's turn about the sensor. Shifting before the heading
    // turn would swing the object around the sensor. atan2 takes x first because a heading of zero
    // points along y.
    rotatePolygon(float(std::atan2(double(o.dir_x), double(o.dir_y)) * 57.29578), outline);
    const sw_sensor_t &sen = sensors[s];
    const float turn = backgroundRotation - sen.azimuthAngle;
    for (QPointF &pt : outline)
        pt += QPointF(o.x, o.y);
    rotatePolygon(turn, outline);
    // The same mapping as in metresToScreen, done here for the whole outline after a single turn.
    for (QPointF &pt : outline)
        pt = QPointF((pt.x() / meterPerPixel + sen.positionX + 3) * zoom,
                     (sen.positionY + 3 - pt.y() / meterPerPixel) * zoom);

    if (showVertexPoints) {
        p.setPen(QPen(Qt::white, 3));
        p.setBrush(QBrush(Qt::white, Qt::SolidPattern));
        for (const QPointF &pt : outline)
            p.drawEllipse(QRect(int(pt.x() - zoom), int(pt.y() - zoom), int(2 * zoom), int(2 * zoom)));
    }

    const QColor c = hideClass ? QColor(255, 0, 0) : classColour(o.class_code);
    p.setPen(QPen(c, 3));
    p.setBrush(QBrush(withAlpha(c, 100), Qt::SolidPattern));
    p.drawPolygon(outline, Qt::OddEvenFill);

    // The first outline point is (0, F) in the object's frame, the middle of its front edge; the
    // marker and the text are placed from it.
    const QPointF N = outline.first();
    // Screen pixels per metre: zoom 0.5 at 0.1 metres per pixel gives 5, so the usual marker is 5
    // pixels wide and the one for a nearly sideways heading 15.
    const double unit = double(zoom) / double(meterPerPixel);
    QRect marker;
    if (std::fabs(o.dir_y) > 0.01f)
        marker = QRect(int(N.x() - 0.5 * unit), int(N.y() - 0.5 * unit), int(unit), int(unit));
    else
        marker = QRect(int(N.x() - 1.5 * unit), int(N.y() - 1.5 * unit), int(3 * unit), int(3 * unit));
    const int margin = int(3 * zoom) + 4;
    // What is painted has to be noted, because the next live pass clears only the spans made from
    // these rectangles; pixels outside them would stay on the layer. The margin makes room for the
    // pen and the vertex dots beyond the outline.
    noteObjectRect(outline.boundingRect().toAlignedRect().adjusted(-margin, -margin, margin, margin));
    noteObjectRect(drawMarkerSprite(p, marker, c));

    if (showVertexPoints && std::fabs(o.dir_y) > 0.01f) {
        const QPointF P = metresToScreen(s, o.x, o.y);
        p.drawEllipse(QRect(int(P.x() - 2 * zoom), int(P.y() - 2 * zoom), int(4 * zoom), int(4 * zoom)));
    }

    // The object's number replaces the zone text rather than joining it.
    if (showObjectID)
        text = QString::number(o.object_id);
    if (!text.isEmpty())
        noteObjectRect(drawTextSprite(p, QPoint(int(N.x() - 2 * zoom), int(N.y() - 2 * zoom)), text));

    // Zone indices come from the sensor or the tracker: only indices of
    // existing zones mark anything.
    for (int16_t z : {o.motion_zone, o.presence_zone, o.loop_zone})
        if (validZone(z))
            sensors[s].eventZones[z].occupied = 1;

    tableColours.append(table);
}

// The front marker and the object text repeat with few variants from object
// to object and frame to frame: each variant is painted once, exactly as it
// would be painted in place, and then copied. Copies land on whole pixels,
// so the result is the same as painting in place.
QRect swplot::drawMarkerSprite(QPainter &p, const QRect &rect, const QColor &colour)
{
    // Large markers are painted directly and not kept, which bounds the size of the stored images.
    // The returned rectangle is widened by 3 for the pen, as it is for the stored ones.
    if (rect.width() > 64) {
        p.setPen(QPen(colour, 3));
        p.setBrush(QBrush(withAlpha(colour, 100), Qt::SolidPattern));
        p.drawEllipse(rect);
        return rect.adjusted(-3, -3, 3, 3);
    }
    // Width, height and colour are packed into one number, with eight bits for the height below
    // the width. Sizes up to 64 fit, and the markers passed in are square, so the width limit
    // above holds for the height too.
    const quint64 key = (quint64(rect.width()) << 40) | (quint64(rect.height()) << 32) | colour.rgba();
    auto it = markerSprites.find(key);
    if (it == markerSprites.end()) {
        // A full cache is emptied as a whole. The iterator found before is not used after that,
        // since insert supplies a new one.
        if (markerSprites.size() > 256)
            markerSprites.clear();
        // The border of 3 pixels on each side holds the pen's outer half. Drawing the image 3
        // pixels up and left puts the ellipse back on the requested rectangle.
        QImage sprite(rect.width() + 6, rect.height() + 6, QImage::Format_ARGB32_Premultiplied);
        sprite.fill(Qt::transparent);
        QPainter sp(&sprite);
        sp.setPen(QPen(colour, 3));
        sp.setBrush(QBrush(withAlpha(colour, 100), Qt::SolidPattern));
        sp.drawEllipse(QRect(3, 3, rect.width(), rect.height()));
        sp.end();
        it = markerSprites.insert(key, sprite);
    }
    p.drawImage(rect.topLeft() - QPoint(3, 3), it.value());
    return QRect(rect.topLeft() - QPoint(3, 3), it.value().size());
}

QRect swplot::drawTextSprite(QPainter &p, const QPoint &baseline, const QString &text)
{
    // The text alone is the key, so a stored image keeps the font it was first painted with.
    // Callers have to use one font for all texts; drawObjectLayer sets its banner font after the
    // objects for this reason to hold.
    auto it = textSprites.find(text);
    if (it == textSprites.end()) {
        if (textSprites.size() > 4096)
            textSprites.clear();
        const QFontMetrics fm(p.font());
        // The box is relative to the baseline, so its top is normally negative. If its corner is
        // (-3, -15), the text is painted at (3, 15) inside the image, and the stored offset (-3,
        // -15) brings the baseline back to where the caller wants it.
        const QRect box = fm.boundingRect(text).adjusted(-3, -3, 3, 3);
        QImage sprite(box.size(), QImage::Format_ARGB32_Premultiplied);
        sprite.fill(Qt::transparent);
        QPainter sp(&sprite);
        sp.setFont(p.font());
        sp.setPen(QPen(Qt::white, 3));
        sp.drawText(-box.topLeft(), text);
        sp.end();
        it = textSprites.insert(text, {sprite, box.topLeft()});
    }
    p.drawImage(baseline + it.value().offset, it.value().image);
    return QRect(baseline + it.value().offset, it.value().image.size());
}

void swplot::drawObjectLayer(QList<VMR6400_ObjectList_t> lists)
{
    // A live pass reuses both layers, so both must exist at the current size. Otherwise the object
    // layer is prepared afresh and the event zones are redrawn at the end in any case.
    const bool live = liveObjectPass && objectLayer && objectLayer->size() == layerSize()
        && eventZoneLayer && eventZoneLayer->size() == layerSize();
    QVector<quint8> occupiedBefore;
    if (!live)
        prepareLayer(objectLayer);
    QPainter p(objectLayer);
    // Source mode replaces pixels, so filling with transparent erases them; with the normal mode
    // the same fill would change nothing. The normal mode must be back before the objects are
    // drawn.
    if (live) {
        // A new list moves the objects: only what the last pass drew is
        // cleared, and the composition follows the objects band by band.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect &r : bandRects(objectSpans))
            p.fillRect(r, Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        objectContent = QRect();
        // Taken before the loop below resets the flags, and compared at the end to see whether the
        // zone layer has to be redrawn. Disabled zones count as 0 in both places.
        for (int s = 0; s < SW_MAX_SENSORS; ++s)
            for (const sw_eventzones_t &z : sensors[s].eventZones)
                occupiedBefore.append(quint8(z.enable ? z.occupied : 0));
    }
    objectRects.clear();
    for (int s = 0; s < SW_MAX_SENSORS; ++s) {
        for (sw_eventzones_t &z : sensors[s].eventZones)
            if (z.enable)
                z.occupied = 0;
        QList<QColor> tableColours;
        const bool haveList = s < lists.size();
        // With redrawObjects set, the stored history is drawn again and stays as it is. Otherwise
        // the history is replaced, and a sensor without a list ends up with none.
        if (!redrawObjects) {
            objectHistory[s].clear();
            if (haveList) {
                // The list is shared with its sender: it is copied only when
                // it has to change (a count beyond the frame's 714 records is
                // cut to them; the lane adjustment moves objects).
                const int count = swFrameCount(&lists.at(s));
                const int n = qMin(count, int(SW_MAX_OBJECTS_PER_LIST));
                // Taking a changeable element separates the list from the sender's copy, so this
                // has to come before the constant reference below. Then list and changed name the
                // same record, and the corrected count and positions are what the table receives.
                VMR6400_ObjectList_t *changed = (n != count || adjustTrackToLane) ? &lists[s] : nullptr;
                if (n != count)
                    swSetFrameCount(changed, n);
                const VMR6400_ObjectList_t &list = lists.at(s);
                objectHistory[s].reserve(n);
                for (int k = 0; k < n; ++k) {
                    tt_ext_track_list_t o = swFrameRecord<tt_ext_track_list_t>(&list, k);
                    // The heat map takes the measured position, before any lane adjustment, and
                    // leaves out objects at a speed of 1 or less in either direction.
                    if (heatMapObjects && heatMaps[s] && std::fabs(o.speed) > 1.0f)
                        heatMaps[s]->addPointChecked(o.x, o.y);
                    if (adjustTrackToLane) {
                        adjustToLane(o, s);
                        // The adjusted record goes back into the list so that the table shows the
                        // same position as the plan.
                        swSetFrameRecord(changed, k, o);
                    }
                    objectHistory[s].append(o);
                }
            }
        }
        // New data and redraws both draw from the history, so they go through the same steps.
        for (const tt_ext_track_list_t &o : qAsConst(objectHistory[s]))
            drawOneObject(p, s, o, tableColours);
        if (!redrawObjects) {
            // Without a list of its own the sensor's table gets an empty one.
            emit signalSetDataGrid(uint8_it(s), haveList ? lists.at(s) : objectLists.at(s), tableColours);
        }
        if (heatMapInObjectLayer)
            drawHeatMapOverlay(p, s);
    }

    // Banners (the class legend stands beside the plan, in its strip).
    const bool banner = sensors[0].simulationMode == 1 || sensors[1].simulationMode == 1 || sensors[0].playbackMode == 1
                        || sensors[1].playbackMode == 1;
    QFont bannerFont = swPlanFont();
    bannerFont.setWeight(75);
    bannerFont.setPixelSize(25);
    p.setFont(bannerFont);
    p.setPen(QPen(Qt::white, 3));
    // The area is measured with the longer of the two messages, so it covers either of them when
    // the next live pass clears it.
    if (banner)
        noteObjectRect(QRect(QPoint(145, 15), QPoint(145, 60)) | QRect(145, 15, QFontMetrics(bannerFont).horizontalAdvance(QStringLiteral("PLAYBACK ON SYSTEM ACTIVE!")) + 10, 50));
    if (sensors[0].simulationMode == 1 || sensors[1].simulationMode == 1)
        p.drawText(QPoint(150, 50), QStringLiteral("SIMULATION ACTIVE!"));
    if (sensors[0].playbackMode == 1 || sensors[1].playbackMode == 1)
        p.drawText(QPoint(150, 50), QStringLiteral("PLAYBACK ON SYSTEM ACTIVE!"));
    p.end();

    // Where the layer holds anything, band by band, for the composition.
    const QRect layerRect = objectLayer->rect();
    // Rounded up so that a last partial band counts: with bands of 64 rows, a height of 100 would
    // give 2.
    const int bandCount = (layerRect.height() + kTargetBand - 1) / kTargetBand;
    // A band starts with its left end above its right end, which marks it as empty. The first
    // rectangle that reaches it replaces both values through the minimum and maximum.
    objectSpans.fill(qMakePair(INT_MAX, INT_MIN), bandCount);
    QRect all;
    for (const QRect &r0 : qAsConst(objectRects)) {
        // Cutting to the layer keeps the band index from going negative and drops objects outside
        // the view.
        const QRect r = r0.intersected(layerRect);
        if (r.isEmpty())
            continue;
        all |= r;
        for (int b = r.top() / kTargetBand; b <= r.bottom() / kTargetBand && b < bandCount; ++b) {
            objectSpans[b].first = qMin(objectSpans[b].first, r.left());
            objectSpans[b].second = qMax(objectSpans[b].second, r.right());
        }
    }
    objectContent = all;

    bool zonesChanged = !live;
    if (live) {
        int i = 0;
        for (int s = 0; s < SW_MAX_SENSORS && !zonesChanged; ++s)
            for (const sw_eventzones_t &z : sensors[s].eventZones)
                if (quint8(z.enable ? z.occupied : 0) != occupiedBefore.value(i++)) {
                    zonesChanged = true;
                    break;
                }
    }
    if (zonesChanged)
        drawEventZoneLayer();
    // The request holds for one pass; the next call takes new data again unless the flag is set
    // anew.
    redrawObjects = 0;
}

void swplot::slotObjectList(QList<VMR6400_ObjectList_t> objectlist)
{
    // New data always wins over a redraw request left pending by someone
    // else: the list is drawn and handed to the object table.
    const QSize area = ui->scrollArea->size();
    // On a large view every second list is dropped to halve the drawing: the first raises the
    // counter to 1 and leaves, the second raises it to 2, resets it and is drawn. A dropped list
    // reaches neither the history nor the heat map nor the table.
    if (area.width() > 2560 || area.height() > 1440) {
        ++objectListCounter;
        if (objectListCounter < 2)
            return;
        objectListCounter = 0;
    }
    redrawObjects = 0;
    // Set only around this call, so that redraws started elsewhere take the full pass.
    liveObjectPass = true;
    drawObjectLayer(objectlist);
    liveObjectPass = false;
    composeLiveFrame();
}

void swplot::slotPlotTrackData(QList<tt_ext_track_list_t> TrackList)
{
    QList<VMR6400_ObjectList_t> lists;
    VMR6400_ObjectList_t empty;
    std::memset(&empty, 0, sizeof(empty));
    // A list's place is its sensor's index. For data sensor 1 an empty list goes first and the
    // tracks take index 1; otherwise they take index 0 and the empty list follows.
    if (dataSensor == 1)
        lists << empty;
    VMR6400_ObjectList_t tracks = empty;
    const int n = qMin(TrackList.size(), int(SW_MAX_OBJECTS_PER_LIST));
    for (int k = 0; k < n; ++k) {
        const tt_ext_track_list_t &t = TrackList.at(k);
        tt_ext_track_list_t o;
        // The record is zeroed before the copy, so fields not copied below are 0 rather than
        // leftover memory.
        std::memset(&o, 0, sizeof(o));
        o.object_id = t.object_id;
        o.class_code = t.class_code;
        o.x = t.x;
        o.y = t.y;
        o.vx = t.vx;
        o.vy = t.vy;
        o.speed = t.speed;
        o.dir_x = t.dir_x;
        o.dir_y = t.dir_y;
        o.quality = t.quality;
        o.presence_zone = t.presence_zone;
        o.motion_zone = t.motion_zone;
        o.loop_zone = t.loop_zone;
        o.length = t.length;
        o.width = t.width;
        o.front_distance = t.front_distance;
        o.back_distance = t.back_distance;
        swSetFrameRecord(&tracks, k, o);
    }
    swSetFrameCount(&tracks, n);
    lists << tracks;
    if (dataSensor != 1)
        lists << empty;
    redrawObjects = 0;
    liveObjectPass = true;
    drawObjectLayer(lists);
    liveObjectPass = false;
    composeLiveFrame();
    // Sent after the frame has been composed, so that the receiver hears of it once the drawing is
    // done.
    emit signalSetReadyForNextFrameFlag(true);
}

// ---- lane adjustment ---------------------------------------------------------

int swplot::pointInPolygon(float px, float py, const sw_point_t *points, int n)
{
    if (!points || n <= 0)
        return 0;
    // The same winding count as pointInZone, with the same half-open edges and parity, but without
    // zoom: point and vertices must share one unit.
    uint8_t w = 0;
    for (int i = 0; i < n; ++i) {
        const sw_point_t &a = points[i];
        const sw_point_t &b = points[(i + 1) % n];
        const float c = (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
        if (a.y <= py && py < b.y && c > 0)
            ++w;
        else if (b.y <= py && py < a.y && c < 0)
            --w;
    }
    return w & 1;
}

// Moves the object to the middle of its zone's cross-section and turns its direction along the
// zone's edge. The geometry is worked out in plan coordinates and brought back to metres. Each
// early exit leaves the record untouched.
void swplot::adjustToLane(tt_ext_track_list_t &o, int s)
{
    if (s < 0 || s >= SW_MAX_SENSORS)
        return;
    int z;
    // The loop zone goes before the presence zone; a motion zone alone doesn't lead to an
    // adjustment.
    if (o.loop_zone >= 0)
        z = o.loop_zone;
    else if (o.presence_zone >= 0)
        z = o.presence_zone;
    else
        return;
    if (z >= SW_MAX_EVENT_ZONES)
        return;
    const sw_eventzones_t &zone = sensors[s].eventZones[z];
    if (!zone.enable || (zone.zoneType != 1 && zone.zoneType != 3))
        return;
    const int n = qBound(0, int(zone.nrOfZonePoints), int(SW_MAX_EVENT_ZONE_POINTS));
    if (n == 0)
        return;
    const sw_point_t *pts = zone.zonePoints;
    float minX = 999999, minY = 999999, maxX = 0, maxY = 0;
    for (int k = 0; k < n; ++k) {
        minX = qMin(minX, pts[k].x);
        maxX = qMax(maxX, pts[k].x);
        minY = qMin(minY, pts[k].y);
        maxY = qMax(maxY, pts[k].y);
    }
    const sw_point_t P = metresToPixel(s, o.x, o.y);
    // The scan runs across the shorter extent. A zone 20 wide and 100 high is upright and scanned
    // along x; equal extents count as upright.
    const bool upright = (maxY - minY) >= (maxX - minX);

    // The cross-section of the zone along the scan line through the object:
    // the crossings of the line with the zone's edges, in scan order, with
    // the same half-open rule as the inside test. The first inside stretch
    // gives the entry and the exit.
    float crossings[SW_MAX_EVENT_ZONE_POINTS];
    int nc = 0;
    for (int i = 0; i < n; ++i) {
        const sw_point_t &a = pts[i];
        const sw_point_t &b = pts[(i + 1) % n];
        if (upright) {
            // The half-open test also rules out edges parallel to the scan line, so the division
            // can't be by zero. Each edge adds at most one crossing, which is why the array needs
            // no more room than the zone's points. For an edge from (10, 0) to (20, 100) and P.y =
            // 50 the crossing is at 15.
            if ((a.y <= P.y && P.y < b.y) || (b.y <= P.y && P.y < a.y))
                crossings[nc++] = a.x + (P.y - a.y) * (b.x - a.x) / (b.y - a.y);
        } else {
            if ((a.x <= P.x && P.x < b.x) || (b.x <= P.x && P.x < a.x))
                crossings[nc++] = a.y + (P.x - a.x) * (b.y - a.y) / (b.x - a.x);
        }
    }
    std::sort(crossings, crossings + nc);
    const float scanStart = upright ? minX : minY;
    const float scanEnd = (upright ? maxX : maxY) + 200.0f;
    int first = 0;
    while (first < nc && crossings[first] < scanStart)
        ++first;
    // Entry and exit are both needed. An object beyond the zone's extent along the lane crosses no
    // edge and keeps its position.
    if (first + 1 >= nc || crossings[first + 1] >= scanEnd)
        return;
    sw_point_t E, L;
    if (upright) {
        E = {crossings[first], P.y};
        L = {crossings[first + 1], P.y};
    } else {
        E = {P.x, crossings[first]};
        L = {P.x, crossings[first + 1]};
    }

    // The vertex of the zone next to the entry, on an edge through it.
    sw_point_t V = pts[0];
    float best = 1e10f;
    for (int k = 0; k < n; ++k) {
        const sw_point_t &a = pts[k];
        const sw_point_t &b = pts[(k + 1) % n];
        // A vertical edge has no slope, and the division below would fail on it.
        if (a.x == b.x)
            continue;
        const float m = (b.y - a.y) / (b.x - a.x);
        const float c = a.y - m * a.x;
        bool qualifies;
        // The test is against the edge's endless line, with a tolerance of 0.1 plan units for
        // rounding. Several edges can pass, and the nearest end among them wins. If none passes, V
        // remains the first point.
        if (upright)
            qualifies = m != 0.0f && std::fabs(E.x - (E.y - c) / m) < 0.1f;
        else
            qualifies = std::fabs(E.y - (m * E.x + c)) < 0.1f;
        if (!qualifies)
            continue;
        const float d1 = std::hypot(E.x - a.x, E.y - a.y);
        const float d2 = std::hypot(E.x - b.x, E.y - b.y);
        const sw_point_t cand = (d2 <= d1) ? b : a;
        const float d = qMin(d1, d2);
        if (d < best) {
            best = d;
            V = cand;
        }
    }

    const sw_point_t A = pixelToMetres(s, V.x, V.y);
    const sw_point_t Bm = pixelToMetres(s, E.x, E.y);
    // Both points are turned into metres first, so the angle is in the frame of dir_x and dir_y
    // and not in that of the plan.
    const double theta = std::atan2(double(Bm.y - A.y), double(Bm.x - A.x));
    const float c = float(std::cos(theta));
    const float sn = float(std::sin(theta));
    if (o.dir_x != 0.0f && o.dir_y != 0.0f) {
        // The edge gives the size of the components and the object keeps its signs, so it isn't
        // turned round when the edge is measured the other way. Cosine -0.17 and sine 0.98 with a
        // direction of (0.3, -0.9) give (0.17, -0.98). With a component of zero there is no sign
        // to keep, and the direction stays.
        o.dir_x = std::copysign(std::fabs(c), o.dir_x);
        o.dir_y = std::copysign(std::fabs(sn), o.dir_y);
    }
    sw_point_t moved = P;
    // Only the coordinate across the lane changes: an entry at 10 and an exit at 30 put the object
    // at 20, and its place along the lane stays.
    if (upright)
        moved.x = E.x + 0.5f * (L.x - E.x);
    else
        moved.y = E.y + 0.5f * (L.y - E.y);
    const sw_point_t m = pixelToMetres(s, moved.x, moved.y);
    o.x = m.x;
    o.y = m.y;
}

namespace {

// The colour of one cell of the overlay, premultiplied; transparent when the
// cell has too few hits to show.
QRgb heatCellColour(uint16_t n)
{
    // Handled first because the logarithm of zero is not finite.
    if (n == 0)
        return 0;
    // A logarithmic scale in which 1 hit gives 0 and stays transparent, 10 hits give 0.5, and 100
    // hits or more reach the top value of 1.
    float v = float(10.0 * std::log10(double(n))) / 20.0f;
    if (v > 1.0f)
        v = 1.0f;
    else if (v == 0.0f || v <= 0.01f)
        return 0;
    float r, g, b;
    heatColour(v, &r, &g, &b);
    return qPremultiply(qRgba(int(r), int(g), int(b), 160));
}

// Cells outside the image count as not drawn, so the line builders can ask for row or column -1 at
// the border without a case of their own.
bool heatCellDrawn(const QImage &image, int r, int c)
{
    return r >= 0 && c >= 0 && r < image.height() && c < image.width()
           && qAlpha(reinterpret_cast<const QRgb *>(image.constScanLine(r))[c]) != 0;
}

// Runs of edges along horizontal grid line i (between cell rows i - 1 and i).
QVector<QLineF> heatRowLine(const QImage &image, int i)
{
    QVector<QLineF> runs;
    int start = -1;
    // The loop goes one step past the last column so that a run reaching the border is closed too.
    // If cells 2 to 4 are drawn, the run is a single line from 2 to 5.
    for (int c = 0; c <= image.width(); ++c) {
        const bool edge = c < image.width() && (heatCellDrawn(image, i, c) || heatCellDrawn(image, i - 1, c));
        if (edge && start < 0)
            start = c;
        else if (!edge && start >= 0) {
            runs.append(QLineF(start, i, c, i));
            start = -1;
        }
    }
    return runs;
}

// Runs of edges along vertical grid line j (between cell columns j - 1 and j).
QVector<QLineF> heatColLine(const QImage &image, int j)
{
    QVector<QLineF> runs;
    int start = -1;
    // One step past the last row, for the same reason as in heatRowLine.
    for (int r = 0; r <= image.height(); ++r) {
        const bool edge = r < image.height() && (heatCellDrawn(image, r, j) || heatCellDrawn(image, r, j - 1));
        if (edge && start < 0)
            start = r;
        else if (!edge && start >= 0) {
            runs.append(QLineF(j, start, j, r));
            start = -1;
        }
    }
    return runs;
}

} // namespace

// The overlay keeps one image per sensor with one pixel per cell, updated
// cell by cell as hits arrive, and draws it with the transform of that
// sensor's metre frame: a frame that only adds points does not repaint the
// whole grid.
void swplot::drawHeatMapOverlay(QPainter &p, int s)
{
    heatMapGenerator *gen = heatMaps[s];
    if (!gen)
        return;
    const uint16_t *grid = nullptr;
    heatMapExtent_t ext;
    uint16_t rows = 0, cols = 0;
    if (gen->getGrid(&grid, &ext) != heatMapGenerator::Ok || gen->getRows(&rows) != heatMapGenerator::Ok
        || gen->getCols(&cols) != heatMapGenerator::Ok)
        return;

    // The faint frame of the extent.
    p.setPen(QPen(QColor(255, 255, 255, 25), 1));
    p.setBrush(QBrush(QColor(255, 255, 255, 25), Qt::SolidPattern));
    QPolygonF frame({QPointF(ext.xMin, ext.yMin), QPointF(ext.xMax, ext.yMin), QPointF(ext.xMax, ext.yMax),
                     QPointF(ext.xMin, ext.yMax)});
    for (QPointF &pt : frame)
        pt = metresToScreen(s, pt.x(), pt.y());
    p.drawPolygon(frame, Qt::OddEvenFill);

    HeatCache &cache = heatCache[s];
    QVector<int32_t> changed;
    const bool incremental = gen->takeChangedCells(&changed);
    // The stored image is used further only for the same generator and grid size, and if the
    // generator could name its changed cells. Otherwise everything is rebuilt from the grid.
    if (cache.generator != gen || cache.image.width() != cols || cache.image.height() != rows || !incremental) {
        cache.generator = gen;
        cache.image = QImage(cols, rows, QImage::Format_ARGB32_Premultiplied);
        for (int r = 0; r < rows; ++r) {
            QRgb *line = reinterpret_cast<QRgb *>(cache.image.scanLine(r));
            const uint16_t *cells = grid + r * int(cols);
            for (int c = 0; c < cols; ++c)
                line[c] = heatCellColour(cells[c]);
        }
        // A grid of n rows has n + 1 horizontal lines, counting both borders; the same goes for
        // the columns.
        cache.rowLines.resize(rows + 1);
        cache.colLines.resize(cols + 1);
        for (int i = 0; i <= rows; ++i)
            cache.rowLines[i] = heatRowLine(cache.image, i);
        for (int j = 0; j <= cols; ++j)
            cache.colLines[j] = heatColLine(cache.image, j);
    } else if (!changed.isEmpty()) {
        // Only the grid lines around a cell that appeared or went are redone.
        QSet<int> rowsTouched, colsTouched;
        for (int32_t index : qAsConst(changed)) {
            if (index < 0 || index >= int32_t(rows) * cols)
                continue;
            // Cells are numbered row by row: with 10 columns, index 23 is row 2, column 3.
            const int r = index / cols, c = index % cols;
            QRgb &px = reinterpret_cast<QRgb *>(cache.image.scanLine(r))[c];
            const bool wasDrawn = qAlpha(px) != 0;
            px = heatCellColour(grid[index]);
            // The outlines depend on whether a cell is drawn, not on its colour. When that
            // changes, the lines on its four sides are marked, and the sets merge lines shared by
            // neighbours.
            if (wasDrawn != (qAlpha(px) != 0)) {
                rowsTouched << r << r + 1;
                colsTouched << c << c + 1;
            }
        }
        // This waits until all pixels are updated, because a line reads the cells on both of its
        // sides.
        for (int i : qAsConst(rowsTouched))
            cache.rowLines[i] = heatRowLine(cache.image, i);
        for (int j : qAsConst(colsTouched))
            cache.colLines[j] = heatColLine(cache.image, j);
    }

    // Image pixel (u, v) is the cell square from (xMin + u w, yMin + v h);
    // map it like every other metre point of this sensor.
    const sw_sensor_t &sen = sensors[s];
    const float r = (backgroundRotation - sen.azimuthAngle) * 0.017453292f;
    const double c = std::cos(double(r)), sn = std::sin(double(r));
    const double k = double(zoom) / double(meterPerPixel);
    const double w = ext.cellWidth, h = ext.cellHeight;
    // Scaling, turn and shift of metresToScreen in one matrix, applied to (xMin + u w, yMin + v
    // h). Without a turn, at 5 pixels per metre and cells 2 metres wide, one image column covers
    // 10 screen pixels, and the minus sign makes rows climb the screen.
    const QTransform toScreen(k * c * w, k * sn * w, k * sn * h, -k * c * h,
                              k * (c * ext.xMin + sn * ext.yMin) + (sen.positionX + 3.0) * zoom,
                              k * (sn * ext.xMin - c * ext.yMin) + (sen.positionY + 3.0) * zoom);
    noteObjectRect(frame.boundingRect().toAlignedRect().adjusted(-2, -2, 2, 2));
    noteObjectRect(toScreen.mapRect(QRectF(0, 0, cols, rows)).toAlignedRect().adjusted(-2, -2, 2, 2));
    // The painter is shared with the next sensor and the banners, which draw in screen pixels, so
    // the transform has to be undone at the end.
    p.save();
    p.setTransform(toScreen, true);
    p.drawImage(QPointF(0, 0), cache.image);
    // Each drawn cell's faint outline, one screen pixel wide at any zoom.
    QPen outline(QColor(255, 255, 255, 25), 1);
    outline.setCosmetic(true);
    p.setPen(outline);
    p.setBrush(Qt::NoBrush);
    for (const QVector<QLineF> &lines : qAsConst(cache.rowLines))
        if (!lines.isEmpty())
            p.drawLines(lines);
    for (const QVector<QLineF> &lines : qAsConst(cache.colLines))
        if (!lines.isEmpty())
            p.drawLines(lines);
    p.restore();
}

void swplot::clearLiveData()
{
    for (QVector<tt_ext_track_list_t> &history : objectHistory)
        history.clear();
    targetHistory.clear();
    // Pending redraw requests are dropped, so the pass below takes the new-data path and also
    // signals the object tables.
    redrawObjects = 0;
    redrawTargets = 0;
    if (targetLayer) {
        // The painter is ended before the layer is filled, so that none is still open on it.
        if (targetPainter && targetPainter->isActive())
            targetPainter->end();
        targetLayer->fill(Qt::transparent);
    }
    // The noted content has to match the layer, which is now empty.
    targetContent = QRect();
    targetSpans.clear();
    // Forces the full pass, which prepares the object layer afresh and redraws the event zones
    // with their occupied marks reset.
    liveObjectPass = false;
    drawObjectLayer(objectLists);
    composeLayers();
}
