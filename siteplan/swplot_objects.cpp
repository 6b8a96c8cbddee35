// The object and track layer, lane adjustment and the heat-map overlay.

#include "swplot.h"

#include <QPainter>

void swplot::drawObjectLayer(QList<VMR6400_ObjectList_t> lists)
{
    Q_UNUSED(lists);
    prepareLayer(objectLayer);
    redrawObjects = 0;
}

void swplot::slotObjectList(QList<VMR6400_ObjectList_t> objectlist)
{
    drawObjectLayer(objectlist);
    composeLayers();
}

void swplot::slotPlotTrackData(QList<tt_ext_track_list_t> TrackList)
{
    Q_UNUSED(TrackList);
    composeLayers();
    emit signalSetReadyForNextFrameFlag(true);
}

int swplot::pointInPolygon(float px, float py, const sw_point_t *points, int n)
{
    Q_UNUSED(px); Q_UNUSED(py); Q_UNUSED(points); Q_UNUSED(n);
    return 0;
}

void swplot::adjustToLane(tt_ext_track_list_t &object, int sensor)
{
    Q_UNUSED(object); Q_UNUSED(sensor);
}
