// Edit modes and mouse editing of the site: background, sensors, reference
// line, zones, lineals and text labels.

#include "swplot.h"
#include "ui_swplot.h"

#include <QMouseEvent>
#include <cmath>

namespace {

// The test is an exact comparison, so a coordinate counts as unset only while it holds SW_UNSET
// itself; a sentinel that was shifted or scaled to another value reads as set.
bool isSet(float v) { return v != SW_UNSET; }

// The result is in the units of its arguments. Callers here pass plan coordinates, already divided
// by zoom, so a reach meant in screen pixels has to be divided as well: at zoom 0.5, 5 / zoom
// gives 10 plan units.
float distance(float ax, float ay, float bx, float by)
{
    return std::sqrt((ax - bx) * (ax - bx) + (ay - by) * (ay - by));
}

// The least radius, in screen pixels, within which a press takes the sensor
// or its azimuth handle: the symbol is 6 image pixels wide, 3 screen pixels
// at the plan's usual zoom of 0.5.
constexpr float kLeastGripPx = 7.0f;

// Press, move and double click all take their position through this rounding, so the steps between
// lastMousePos and a new position are whole screen pixels.
QPoint roundedPos(const QMouseEvent *event)
{
    return QPoint(qRound(event->localPos().x()), qRound(event->localPos().y()));
}

} // namespace

void swplot::slotSetEditMode(uint8_it sensorNumber, edit_mode_t Mode)
{
    // A sensor number out of range leaves the mode, the label and the selection as they were.
    if (sensorNumber >= SW_MAX_SENSORS)
        return;
    editMode = Mode;
    // Cleared on every mode change and set again below only in the reference mode, when all four
    // coordinates of the line are set.
    showReference = 0;
    selectedSensor = sensorNumber;

    static const char *const texts[] = {"", "Edit Mode: Background", "Edit Mode: Sensor Position",
                                        "Edit Mode: Reference Length", "Edit Mode: Event Zones",
                                        "Edit Mode: Ignore Zones", "Edit Mode: Measure Distance",
                                        "Edit Mode: Text label"};
    if (Mode == EDIT_MODE_NONE) {
        ui->labelEditMode->hide();
    } else {
        // The range check guards the index into texts: a mode outside 1 to 7 shows an empty label
        // instead of reading past the array.
        ui->labelEditMode->setText((Mode > 0 && Mode <= 7) ? QLatin1String(texts[Mode]) : QString());
        ui->labelEditMode->show();
    }
    if (Mode == EDIT_MODE_SENSOR_POSITION && isSet(sensors[0].positionX) && isSet(sensors[0].positionY))
        showRadar = 1;
    if (Mode == EDIT_MODE_REFERENCE_LENGTH && isSet(referenceLine[0]) && isSet(referenceLine[1])
        && isSet(referenceLine[2]) && isSet(referenceLine[3]))
        showReference = 1;
    // The two zone modes share selectedItem, so changing from one to the other keeps the index.
    // zoneDragged and doubleClickZone therefore check it again against the zone count of their own
    // kind.
    if (Mode != EDIT_MODE_EVENT_ZONES && Mode != EDIT_MODE_IGNORE_ZONES)
        selectedItem = -1;

    drawBackgroundLayer(true);
    drawSensorLayer();
    if (heatMapInObjectLayer)
        redrawObjectsFromHistory();
    redrawTargetsFromHistory();
    drawEventZoneLayer();
    drawIgnoreZoneLayer();
    drawLabelLayer(-1);
    composeLayers();
}

// ---- hit tests ---------------------------------------------------------------

bool swplot::pointNearSegment(float x1, float y1, float x2, float y2, float px, float py, double t)
{
    // The box around the segment, widened by t, is what limits the later test to the segment,
    // since that test measures from the endless line. With ends (0,0) and (10,0) and t = 2, a
    // point at (13,0) lies on the line but is turned away here, because 13 >= 12.
    if (px >= qMax(x1, x2) + t || px <= qMin(x1, x2) - t)
        return false;
    if (qMin(y1, y2) - t >= py || py >= qMax(y1, y2) + t)
        return false;
    // Two coinciding ends also leave here, so den below can't be zero.
    if (x1 == x2)
        return std::fabs(x1 - px) < t;
    if (y1 == y2)
        return std::fabs(y1 - py) < t;
    // Twice the area of the triangle made by the two ends and the point, divided by the segment's
    // length, is the point's distance from the line. For (0,0) to (4,3) and the point (4,0) this
    // is 12 / 5 = 2.4.
    const double num = std::fabs(double(y1 - py) * double(x2 - x1) - double(y2 - y1) * double(x1 - px));
    const double den = std::sqrt(double(x2 - x1) * (x2 - x1) + double(y2 - y1) * (y2 - y1));
    return num / den < t;
}

// The point comes in screen pixels while the vertices are stored in plan units, so the vertices
// are scaled by zoom here. A caller must not divide the point by zoom first.
bool swplot::pointInZone(float px, float py, const sw_point_t *points, int count) const
{
    if (!points || count <= 0)
        return false;
    // The counter may step below zero and wrap to 255. That does no harm, as just its lowest bit
    // is read and 255 is odd like -1.
    uint8_t w = 0;
    for (int i = 0; i < count; ++i) {
        const float xi = points[i].x * zoom, yi = points[i].y * zoom;
        const float xj = points[(i + 1) % count].x * zoom, yj = points[(i + 1) % count].y * zoom;
        const float q = (xj - xi) * (py - yi) - (yj - yi) * (px - xi);
        // Each edge includes its lower y and excludes its upper one, so a scan line through a
        // vertex isn't counted twice and horizontal edges drop out. In a square from (0,0) by
        // (10,0) and (10,10) to (0,10), the point (5,5) gets one count from the edge at x = 10 and
        // none from the edge at x = 0, so w is 1.
        if (yi <= py && py < yj && q > 0)
            ++w;
        else if (yj <= py && py < yi && q < 0)
            --w;
    }
    // Parity decides, so a region that the outline winds around twice counts as outside.
    return (w & 1) != 0;
}

// ---- press -------------------------------------------------------------------

void swplot::slotMousePressed(QMouseEvent *event)
{
    if (!event)
        return;
    clearEventFilter();
    const QPoint c = roundedPos(event);
    // The anchor for the next move, in screen pixels. slotMouseMove and zoneDragged read a zero in
    // it as no anchor yet.
    lastMousePos[0] = float(c.x());
    lastMousePos[1] = float(c.y());
    const float ix = float(c.x()) / zoom, iy = float(c.y()) / zoom;
    const int s = selectedSensor < SW_MAX_SENSORS ? selectedSensor : 0;

    switch (editMode) {
    case EDIT_MODE_BACKGROUND:
        // Away from the handle selectedItem stays as it was, normally -1 after a release, and
        // slotMouseMove then pans the plan instead of turning the background.
        if (distance(backgroundRotationHandle.x, backgroundRotationHandle.y, ix, iy) < 25)
            selectedItem = 1;
        break;
    case EDIT_MODE_SENSOR_POSITION: {
        sw_sensor_t &sen = sensors[s];
        // The first press places the sensor and goes straight on to the grip tests. The symbol's
        // centre is then 3 units right of and below the press, about 4.24 away, so at zoom 1, with
        // a grip of 7, the same press can also start dragging it.
        if (!isSet(sen.positionX) && !isSet(sen.positionY) && showRadar == 0) {
            sen.positionX = ix;
            sen.positionY = iy;
            showRadar = 1;
            redrawSensorSet();
        }
        // The symbol (6 image pixels wide) and the azimuth handle are taken
        // within a grip of at least kLeastGripPx screen pixels, whatever the
        // zoom; where the two grips meet the nearer wins, the body at a tie.
        const float body = distance(sen.positionX + 3, sen.positionY + 3, ix, iy);
        const float handle = distance(sen.rotationHandle.x, sen.rotationHandle.y, ix, iy);
        // At zoom 0.5 the grip is 7 / 0.5 = 14 plan units; at zoom 4 it would be 1.75, so the
        // lower bound of 3 applies.
        const float bodyGrip = qMax(3.0f, kLeastGripPx / zoom);
        const float handleGrip = qMax(2.0f, kLeastGripPx / zoom);
        if (handle < handleGrip && !(body < bodyGrip && body <= handle))
            selectedItem = 2;
        else if (body < bodyGrip) {
            selectedItem = 1;
            // The offset between the press and the symbol's centre is kept so that the symbol
            // doesn't jump to the pointer. With positionX 100 and a press at 105 it is 2; a move
            // to 115 then gives 115 - 2 - 3 = 110, the same 10 units the pointer went.
            sensorGrab = {ix - (sen.positionX + 3), iy - (sen.positionY + 3)};
        }
        break;
    }
    case EDIT_MODE_REFERENCE_LENGTH: {
        if (!isSet(referenceLine[0]) && !isSet(referenceLine[1]) && !isSet(referenceLine[2])
            && !isSet(referenceLine[3]) && showReference == 0) {
            referenceLine[0] = ix;
            referenceLine[1] = iy;
            // The new line is 100 screen pixels long at any zoom, which makes 200 plan units at
            // zoom 0.5. The scale isn't recomputed at this point; slotMouseMove does that once an
            // end is dragged.
            referenceLine[2] = float(c.x() + 100) / zoom;
            referenceLine[3] = iy;
            showReference = 1;
            drawReferenceLengthLayer();
            if (productCode == 6400) {
                redrawObjectsFromHistory();
                redrawTargetsFromHistory();
            }
            composeLayers();
        }
        // The centre of an end mark is 3 units right of and below the stored point, and
        // slotMouseMove takes the same 3 off again. The press that creates the line is about 4.24
        // from the first mark, so it takes neither end.
        const float d0 = distance(referenceLine[0] + 3, referenceLine[1] + 3, ix, iy);
        const float d1 = distance(referenceLine[2] + 3, referenceLine[3] + 3, ix, iy);
        // Two ends at the same distance pick the first only within reach.
        if (d0 < d1 && d0 < 3)
            selectedItem = 0;
        else if (d1 < d0 && d1 < 3)
            selectedItem = 1;
        else if (d0 == d1 && d0 < 3)
            selectedItem = 0;
        break;
    }
    case EDIT_MODE_EVENT_ZONES:
        zonePressed(event, c.x(), c.y(), true);
        break;
    case EDIT_MODE_IGNORE_ZONES:
        zonePressed(event, c.x(), c.y(), false);
        break;
    case EDIT_MODE_MEASURE_DISTANCE:
        // The loop doesn't stop at a hit: where ends of several lineals are within reach, the one
        // with the highest index is taken.
        for (int j = 0; j < SW_MAX_LINEALS; ++j) {
            const sw_lineal_t &l = lineals[j];
            if (!l.enable)
                continue;
            const float d1 = distance(l.point0X, l.point0Y, ix, iy);
            const float d2 = distance(l.point1X, l.point1Y, ix, iy);
            if (d1 < d2 && d1 < 5 / zoom) {
                selectedItem = 0;
                selectedSubItem = j;
            } else if (d2 < d1 && d2 < 5 / zoom) {
                selectedItem = 1;
                selectedSubItem = j;
            } else if (d1 == d2 && d1 < 5 / zoom) {
                selectedItem = 0;
                selectedSubItem = j;
            }
        }
        break;
    case EDIT_MODE_TEXT_LABEL:
        for (int i = 0; i < SW_MAX_LABELS; ++i)
            if (labels[i].enable && distance(labels[i].positionX, labels[i].positionY, ix, iy) < 4)
                selectedItem = i;
        break;
    default:
        break;
    }
}

// Both zone kinds share this code through the lambdas below. Its result is left for zoneDragged:
// selectedItem is the zone, selectedSubItem the vertex, vertexDrag 0 means one vertex moves and -1
// the whole zone, and etaDrag 1 means the eta point moves.
void swplot::zonePressed(QMouseEvent *event, int cx, int cy, bool eventZones)
{
    const int s = selectedSensor < SW_MAX_SENSORS ? selectedSensor : 0;
    const float ix = float(cx) / zoom, iy = float(cy) / zoom;
    const int zoneCount = eventZones ? SW_MAX_EVENT_ZONES : SW_MAX_IGNORE_ZONES;
    const int maxPoints = eventZones ? SW_MAX_EVENT_ZONE_POINTS : SW_MAX_IGNORE_ZONE_POINTS;
    const Qt::MouseButton button = event->button();
    bool vertexHit = false;
    bool etaHit = false;

    auto enabled = [&](int z) {
        return eventZones ? sensors[s].eventZones[z].enable != 0 : sensors[s].ignoreZones[z].enable != 0;
    };
    auto points = [&](int z) -> sw_point_t * {
        return eventZones ? sensors[s].eventZones[z].zonePoints : sensors[s].ignoreZones[z].zonePoints;
    };
    auto count = [&](int z) {
        const int n = eventZones ? sensors[s].eventZones[z].nrOfZonePoints
                                 : sensors[s].ignoreZones[z].nrOfZonePoints;
        // The stored count is bounded to the array, so loops over a zone's points stay inside it
        // even if the count is negative or too large.
        return qBound(0, n, maxPoints);
    };
    auto sendSettings = [&](int z) {
        if (eventZones)
            emit signalSendEventZoneSettings(sensors[s].eventZones[z], uint8_it(z));
        else
            emit signalSendIgnoreZoneSettings(sensors[s].ignoreZones[z], uint8_it(z));
    };
    auto redrawZones = [&]() {
        if (eventZones)
            drawEventZoneLayer();
        else
            drawIgnoreZoneLayer();
        composeLayers();
    };
    auto anyFree = [&]() {
        for (int z = 0; z < zoneCount; ++z)
            if (!enabled(z))
                return true;
        return false;
    };

    for (int z = 0; z < zoneCount; ++z) {
        if (!enabled(z))
            continue;
        // count(z) is evaluated on every pass because a removal inside the loop can change it. The
        // search goes on after a hit, so the last vertex within reach is the one that stays
        // selected.
        for (int k = 0; k < count(z); ++k) {
            const sw_point_t &v = points(z)[k];
            if (distance(v.x, v.y, ix, iy) >= 4)
                continue;
            selectedItem = z;
            selectedSubItem = k;
            vertexDrag = 0;
            if (eventZones)
                etaDrag = 0;
            vertexHit = true;
            if (button == Qt::RightButton) {
                // A vertex goes only from zones with five or more points, so at least four remain.
                // On a four-point zone the right press just picks the corner, which zoneDragged
                // then uses to scale the zone.
                if (count(z) >= 5) {
                    if (eventZones)
                        removeEventZoneVertex(uint8_t(s), uint8_t(z), uint8_t(k));
                    else
                        removeIgnoreZoneVertex(uint8_t(s), uint8_t(z), uint8_t(k));
                }
            } else {
                sendSettings(z);
                redrawZones();
            }
        }
        if (eventZones) {
            const sw_eventzones_t &ez = sensors[s].eventZones[z];
            // Tested after the vertices of the same zone, so the eta point wins where both are
            // within reach.
            if (ez.etaEnable && distance(ez.etaPointX, ez.etaPointY, ix, iy) < 4) {
                selectedItem = z;
                selectedSubItem = -1;
                vertexDrag = -1;
                etaDrag = 1;
                etaHit = true;
                continue;
            }
        }
        // The inside of a zone counts only while no vertex or eta point was hit. A vertex of a
        // later zone can still replace the choice made here, because the outer loop goes on.
        if (!vertexHit && !etaHit) {
            for (int i = 0; i < zoneCount; ++i) {
                if (!enabled(i) || !pointInZone(float(cx), float(cy), points(i), count(i)))
                    continue;
                // A copy needs a disabled zone to go into; without one the middle button merely
                // selects.
                if (button == Qt::MiddleButton && anyFree()) {
                    if (eventZones)
                        copyEventZone(uint8_t(s), uint8_t(i));
                    else
                        copyIgnoreZone(uint8_t(s), uint8_t(i));
                    selectedItem = i;
                    selectedSubItem = 0;
                    vertexDrag = -1;
                    redrawZones();
                    // Leaving at once limits the press to one copy. Otherwise the loops would go
                    // on, find the same zone again and copy it while free zones remained.
                    return;
                }
                selectedItem = i;
                selectedSubItem = 0;
                vertexDrag = -1;
            }
        }
    }

    // A left press on no handle chooses afresh by area and sends the settings of every enabled
    // zone under the pointer, the last one staying selected. Outside all zones selectedItem
    // becomes -1, so the following move pans. Other buttons keep the earlier selection when they
    // hit nothing.
    if (button == Qt::LeftButton && !vertexHit && !etaHit) {
        selectedItem = -1;
        selectedSubItem = -1;
        vertexDrag = -1;
        for (int i = 0; i < zoneCount; ++i) {
            if (!enabled(i) || !pointInZone(float(cx), float(cy), points(i), count(i)))
                continue;
            selectedItem = i;
            selectedSubItem = 0;
            vertexDrag = -1;
            sendSettings(i);
        }
        redrawZones();
    }
}

// ---- move --------------------------------------------------------------------

void swplot::slotMouseMove(QMouseEvent *event)
{
    if (!event)
        return;
    const QPoint m = roundedPos(event);
    mousePos[0] = float(m.x());
    mousePos[1] = float(m.y());
    const Qt::MouseButtons buttons = event->buttons();
    // An exact comparison: with a second button held as well, this is false and neither panning
    // nor the left drags run.
    const bool left = (buttons == Qt::LeftButton);
    const float mx = float(m.x()) / zoom, my = float(m.y()) / zoom;

    if (left && (editMode == EDIT_MODE_NONE || selectedItem == -1)) {
        // Panning moves the stored geometry itself.
        const float dx = (lastMousePos[0] != 0.0f) ? (float(m.x()) - lastMousePos[0]) / zoom : 0.0f;
        // Without an anchor the shift is zero and this move merely sets one. Pixel steps are
        // divided by zoom, so 10 pixels at zoom 0.5 shift the plan by 20 units.
        const float dy = (lastMousePos[1] != 0.0f) ? (float(m.y()) - lastMousePos[1]) / zoom : 0.0f;
        shiftSite(dx, dy);
        backgroundRotationHandle.x += dx;
        backgroundRotationHandle.y += dy;
        lastMousePos[0] = float(m.x());
        lastMousePos[1] = float(m.y());
        redrawAllLayers();
        return;
    }
    // This comes before the check for the left button because zoneDragged also handles drags with
    // the right one.
    if (editMode == EDIT_MODE_EVENT_ZONES || editMode == EDIT_MODE_IGNORE_ZONES) {
        zoneDragged(buttons, m.x(), m.y(), editMode == EDIT_MODE_EVENT_ZONES);
        return;
    }
    const bool anchored = lastMousePos[0] != 0.0f && lastMousePos[1] != 0.0f;
    if (!left || !anchored)
        return;
    const int s = selectedSensor < SW_MAX_SENSORS ? selectedSensor : 0;
    // A turned sensor or a new scale moves everything drawn in metres.
    const auto redrawAfterSensorGeometry = [this] {
        drawSensorLayer();
        drawReferenceLengthLayer();
        if (productCode == 6400) {
            redrawObjectsFromHistory();
            redrawTargetsFromHistory();
            drawEventZoneLayer();
            drawIgnoreZoneLayer();
        }
        composeLayers();
    };

    switch (editMode) {
    case EDIT_MODE_BACKGROUND:
        if (selectedItem == 1) {
            const float halfW = float(backgroundSource->width() / 2);
            const float halfH = float(backgroundSource->height() / 2);
            // Zero degrees is straight above the image centre and angles grow to the left, as
            // screen y runs downwards. A pointer 10 units to the right at the centre's height
            // gives atan2(-10, 0), which is -90.
            backgroundRotation = float(std::atan2(double(backgroundPosX + halfW - mx),
                                                  double(backgroundPosY + halfH - my))
                                       * 180.0 / 3.1415927);
            emit signalUpdateBackgroundRotationValue(backgroundRotation);
            drawBackgroundLayer(true);
            drawSensorLayer();
            redrawObjectsFromHistory();
            redrawTargetsFromHistory();
            composeLayers();
        }
        break;
    case EDIT_MODE_SENSOR_POSITION: {
        sw_sensor_t &sen = sensors[s];
        if (selectedItem == 1) {
            if (isSet(sen.positionX) && isSet(sen.positionY)) {
                sen.positionX = mx - sensorGrab.x - 3;
                sen.positionY = my - sensorGrab.y - 3;
                redrawSensorSet();
            }
        } else if (selectedItem == 2) {
            // The background's turn is added because metresToScreen draws with backgroundRotation
            // minus azimuthAngle; the two must cancel for the sensor to face the pointer. A sum
            // beyond half a turn is folded back: 170 + 30 = 200 becomes -160.
            float angle = float(std::atan2(double(sen.positionX - mx), double(sen.positionY - my))
                                * 180.0 / 3.1415927)
                + backgroundRotation;
            if (angle > 180.0f)
                angle -= 360.0f;
            if (angle < -180.0f)
                angle += 360.0f;
            sen.azimuthAngle = angle;
            emit signalUpdateRadarAzimuthAngle(angle);
            redrawAfterSensorGeometry();
        }
        break;
    }
    case EDIT_MODE_REFERENCE_LENGTH:
        if (selectedItem == 0 || selectedItem == 1) {
            // updateMeterPerPixel takes no arguments, so the new end has to be stored before the
            // call, and the old one is kept here in case the call refuses it.
            const float was[2] = {referenceLine[2 * selectedItem], referenceLine[2 * selectedItem + 1]};
            referenceLine[2 * selectedItem] = mx - 3;
            referenceLine[2 * selectedItem + 1] = my - 3;
            // The end stays where the scale it gives can be used.
            if (!updateMeterPerPixel()) {
                referenceLine[2 * selectedItem] = was[0];
                referenceLine[2 * selectedItem + 1] = was[1];
            }
            redrawAfterSensorGeometry();
        }
        break;
    case EDIT_MODE_MEASURE_DISTANCE:
        if (selectedSubItem >= 0 && selectedSubItem < SW_MAX_LINEALS && lineals[selectedSubItem].enable
            && (selectedItem == 0 || selectedItem == 1)) {
            sw_lineal_t &l = lineals[selectedSubItem];
            if (selectedItem == 0) {
                // Lineal ends are hit at their stored point, without the 3 unit offset of the
                // sensor and reference marks, so the pointer position goes in unchanged.
                l.point0X = mx;
                l.point0Y = my;
            } else {
                l.point1X = mx;
                l.point1Y = my;
            }
            drawSensorLayer();
            drawLabelLayer(int8_t(selectedItem + 1));
            drawReferenceLengthLayer();
            drawEventZoneLayer();
            drawIgnoreZoneLayer();
            redrawTargetsFromHistory();
            redrawObjectsFromHistory();
            composeLayers();
        }
        break;
    case EDIT_MODE_TEXT_LABEL:
        if (selectedItem >= 0 && selectedItem < SW_MAX_LABELS && labels[selectedItem].enable) {
            labels[selectedItem].positionX = mx;
            labels[selectedItem].positionY = my;
            drawSensorLayer();
            drawLabelLayer(-1);
            drawReferenceLengthLayer();
            drawEventZoneLayer();
            drawIgnoreZoneLayer();
            redrawTargetsFromHistory();
            redrawObjectsFromHistory();
            composeLayers();
            emit signalSendTextlabelSettings(labels[selectedItem], uint8_it(selectedItem));
        }
        break;
    default:
        return;
    }
    lastMousePos[0] = float(m.x());
    lastMousePos[1] = float(m.y());
}

void swplot::zoneDragged(Qt::MouseButtons buttons, int mx, int my, bool eventZones)
{
    const int s = selectedSensor < SW_MAX_SENSORS ? selectedSensor : 0;
    const int zoneCount = eventZones ? SW_MAX_EVENT_ZONES : SW_MAX_IGNORE_ZONES;
    const int maxPoints = eventZones ? SW_MAX_EVENT_ZONE_POINTS : SW_MAX_IGNORE_ZONE_POINTS;
    const int z = selectedItem;
    // An index of the other zone kind (left from a mode change) selects
    // nothing here.
    if (z < 0 || z >= zoneCount)
        return;
    if (lastMousePos[0] == 0.0f || lastMousePos[1] == 0.0f)
        return;
    sw_eventzones_t *ez = eventZones ? &sensors[s].eventZones[z] : nullptr;
    sw_ignorezones_t *iz = eventZones ? nullptr : &sensors[s].ignoreZones[z];
    if (eventZones ? !ez->enable : !iz->enable)
        return;
    sw_point_t *pts = eventZones ? ez->zonePoints : iz->zonePoints;
    const int n = qBound(0, eventZones ? int(ez->nrOfZonePoints) : int(iz->nrOfZonePoints), maxPoints);
    const float ix = float(mx) / zoom, iy = float(my) / zoom;
    const float dx = (float(mx) - lastMousePos[0]) / zoom;
    const float dy = (float(my) - lastMousePos[1]) / zoom;

    if (buttons == Qt::LeftButton) {
        // During an eta drag vertexDrag is -1, which would otherwise mean moving the whole zone;
        // the etaDrag test further down keeps the vertices still.
        if (eventZones && etaDrag == 1) {
            ez->etaPointX = ix;
            ez->etaPointY = iy;
        }
        if (vertexDrag == 0) {
            if (selectedSubItem >= 0 && selectedSubItem < n) {
                if (!eventZones)
                    emit signalIgnoreZoneChangeFlag();
                pts[selectedSubItem] = {ix, iy};
            }
        } else if (vertexDrag == -1 && etaDrag != 1) {
            for (int k = 0; k < n; ++k) {
                if (!eventZones)
                    emit signalIgnoreZoneChangeFlag();
                pts[k].x += dx;
                pts[k].y += dy;
            }
            // The eta point goes along with the whole zone, so it keeps its place relative to the
            // outline.
            if (eventZones && ez->etaEnable) {
                ez->etaPointX += dx;
                ez->etaPointY += dy;
            }
        }
    } else if (buttons == Qt::RightButton && n == 4) {
        // Scales a four-point zone as a rectangle by the picked corner.
        static const int table[4][3] = {{0, 1, 3}, {1, 0, 2}, {2, 3, 1}, {3, 2, 0}};
        if (selectedSubItem >= 0 && selectedSubItem < 4) {
            // A row names the picked corner, the one sharing its y and the one sharing its x. For
            // corner 0, point 0 moves both ways, point 1 takes dy, point 3 takes dx and point 2
            // stays. The rectangle survives only if its points run around it with 0 to 1 as a
            // horizontal side.
            const int *row = table[selectedSubItem];
            pts[row[0]].x += dx;
            pts[row[0]].y += dy;
            pts[row[1]].y += dy;
            pts[row[2]].x += dx;
        }
    } else {
        return;
    }
    // The anchor must follow each handled move, since dx and dy are added to points that have
    // already moved; an old anchor would add the earlier steps again.
    lastMousePos[0] = float(mx);
    lastMousePos[1] = float(my);
    redrawGeometryLayers();
    if (eventZones)
        emit signalSendEventZoneSettings(*ez, uint8_it(z));
    else
        emit signalSendIgnoreZoneSettings(*iz, uint8_it(z));
}

// ---- double click and release ----------------------------------------------

void swplot::slotMouseDoubleClick(QMouseEvent *event)
{
    if (!event)
        return;
    const QPoint c = roundedPos(event);
    if (editMode == EDIT_MODE_EVENT_ZONES)
        doubleClickZone(c.x(), c.y(), true);
    else if (editMode == EDIT_MODE_IGNORE_ZONES)
        doubleClickZone(c.x(), c.y(), false);
}

void swplot::doubleClickZone(int cx, int cy, bool eventZones)
{
    const int s = selectedSensor < SW_MAX_SENSORS ? selectedSensor : 0;
    const int zoneCount = eventZones ? SW_MAX_EVENT_ZONES : SW_MAX_IGNORE_ZONES;
    const int maxPoints = eventZones ? SW_MAX_EVENT_ZONE_POINTS : SW_MAX_IGNORE_ZONE_POINTS;
    // The zone to extend is the one selected by the press before; slotMouseRelease keeps
    // selectedItem in the zone modes for that reason to hold.
    const int z = selectedItem;
    if (z < 0 || z >= zoneCount)
        return;
    sw_eventzones_t *ez = eventZones ? &sensors[s].eventZones[z] : nullptr;
    sw_ignorezones_t *iz = eventZones ? nullptr : &sensors[s].ignoreZones[z];
    if (eventZones ? !ez->enable : !iz->enable)
        return;
    sw_point_t *pts = eventZones ? ez->zonePoints : iz->zonePoints;
    // A reference, so raising the count below changes the zone itself.
    int32_t &count = eventZones ? ez->nrOfZonePoints : iz->nrOfZonePoints;
    const int n = qBound(0, int(count), maxPoints);
    // A full array has no room for one more point, and an empty zone has no edge to split.
    if (n == 0 || n >= maxPoints)
        return;
    const float ix = float(cx) / zoom, iy = float(cy) / zoom;
    for (int i = n - 1; i >= 0; --i) {
        // Edge i runs from the point before i to point i; for i = 0 the one before is the last
        // point, which closes the outline.
        const sw_point_t &a = pts[(i - 1 + n) % n];
        const sw_point_t &b = pts[i];
        if (!pointNearSegment(a.x, a.y, b.x, b.y, ix, iy, 15.0 / zoom))
            continue;
        // Points are shifted from the end so that none is overwritten before it is copied. With n
        // = 4 and i = 2, point 3 goes to 4 and point 2 to 3, and the new one takes place 2. Index
        // n exists because n is below maxPoints.
        for (int k = n; k > i; --k)
            pts[k] = pts[k - 1];
        pts[i] = {ix, iy};
        count = n + 1;
        if (eventZones) {
            drawEventZoneLayer();
            composeLayers();
            emit signalSendEventZoneSettings(*ez, uint8_it(z));
        } else {
            drawIgnoreZoneLayer();
            composeLayers();
            emit signalSendIgnoreZoneSettings(*iz, uint8_it(z));
        }
        return;
    }
}

void swplot::slotMouseRelease(QMouseEvent *event)
{
    Q_UNUSED(event);
    // Outside the zone modes a release ends the selection, so the next left drag pans unless its
    // press takes something. Zones stay selected for a later double click.
    if (editMode != EDIT_MODE_EVENT_ZONES && editMode != EDIT_MODE_IGNORE_ZONES)
        selectedItem = -1;
    selectedSubItem = -1;
    vertexDrag = -1;
    etaDrag = -1;
    drawLabelLayer(-1);
    composeLayers();
}
