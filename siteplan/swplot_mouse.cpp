// Edit modes and mouse editing.

#include "swplot.h"

#include <QMouseEvent>

void swplot::slotSetEditMode(uint8_it sensorNumber, edit_mode_t Mode)
{
    editMode = Mode;
    showReference = 0;
    selectedSensor = sensorNumber < SW_MAX_SENSORS ? sensorNumber : 0;
}
void swplot::slotMousePressed(QMouseEvent *) {}
void swplot::slotMouseMove(QMouseEvent *) {}
void swplot::slotMouseRelease(QMouseEvent *) {}
void swplot::slotMouseDoubleClick(QMouseEvent *) {}
bool swplot::pointNearSegment(float, float, float, float, float, float, double) { return false; }
bool swplot::pointInZone(float, float, const sw_point_t *, int) const { return false; }
void swplot::zonePressed(QMouseEvent *, int, int, bool) {}
void swplot::zoneDragged(Qt::MouseButtons, int, int, bool) {}
void swplot::doubleClickZone(int, int, bool) {}
