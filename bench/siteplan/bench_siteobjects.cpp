// The object and zone layers with two sensors of 714 objects each and 64
// zones per sensor (object lists drawn, zones refilled, frame composed),
// beside a bare QPainter drawing the same polygons into one QImage, and the
// lane adjustment of the same objects on its own.
// bench-options: LIBS Qt5::Widgets

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstring>
#include <memory>

#include "sitebenchmain.h"
#include "swplot.h"

namespace {

// 64 upright presence lanes per sensor, 20 px wide, side by side.
void makeZones(swplot &plan, int s)
{
    for (int z = 0; z < 64; ++z) {
        sw_eventzones_t &zone = plan.sensors[s].eventZones[z];
        zone.enable = 1;
        zone.zoneType = 1;
        zone.nrOfZonePoints = 4;
        // Lanes repeat every 24 px and are 20 px wide, which leaves 4 px between them. The second
        // sensor's set sits 6 px further right and overlaps the first: lane 36 spans 1064 to 1084
        // for sensor 0 and 1070 to 1090 for sensor 1.
        const float x0 = 200 + 24 * z + (s ? 6 : 0);
        zone.zonePoints[0] = {x0, 100};
        zone.zonePoints[1] = {x0 + 20, 100};
        zone.zonePoints[2] = {x0 + 20, 1000};
        zone.zonePoints[3] = {x0, 1000};
        // Copies the four letters without a terminator, so the length set below has to match them.
        std::memcpy(zone.zoneName, "Lane", 4);
        zone.zoneNameLength = 4;
    }
}

// Builds one list per sensor by choosing a pixel inside one of makeZones' lanes and converting it
// to metres. The plan must already have its scale and sensor positions, because the conversion
// goes through it.
QList<VMR6400_ObjectList_t> makeLists(swplot &plan)
{
    QList<VMR6400_ObjectList_t> lists;
    for (int s = 0; s < 2; ++s) {
        VMR6400_ObjectList_t l;
        std::memset(&l, 0, sizeof(l));
        for (int k = 0; k < 714; ++k) {
            tt_ext_track_list_t o;
            std::memset(&o, 0, sizeof(o));
            const int z = k % 64;
            // Keeps the object 4 to 10 px right of its lane's left edge and between y 120 and 979,
            // inside the lane's 100 to 1000. For s = 1 and k = 100: z = 36, px = 200 + 864 + 6 + 4
            // + 2 = 1076 and py = 120 + 1300 % 860 = 560.
            const float px = 200 + 24 * z + (s ? 6 : 0) + 4 + float(k % 7);
            const float py = 120 + float((k * 13) % 860);
            const sw_point_t m = plan.pixelToMetres(s, px, py);
            o.object_id = uint32_t(k);
            o.class_code = (k % 4 == 0) ? 12 : (k % 4 == 1) ? 30 : (k % 4 == 2) ? 60 : 70;
            o.motion_zone = -1;
            // Must name the lane the pixel was taken from. Lanes 0 to 9 get twelve objects each,
            // the others eleven.
            o.presence_zone = int16_t(z);
            o.loop_zone = -1;
            o.x = m.x;
            o.y = m.y;
            o.vy = 5;
            o.speed = 5;
            o.dir_x = 0.1f;
            o.dir_y = 0.995f;
            o.front_distance = 2;
            o.length = 4.5f;
            o.width = 2;
            swSetFrameRecord(&l, k, o);
        }
        swSetFrameCount(&l, 714);
        lists << l;
    }
    return lists;
}

std::unique_ptr<swplot> makePlan(bool adjust)
{
    std::unique_ptr<swplot> plan(new swplot(nullptr, 6400, 0));
    plan->resize(1925, 1085);
    plan->show();
    QApplication::processEvents();
    plan->clearEventFilter();
    plan->zoom = 1.0f;
    plan->meterPerPixel = 0.25f;
    plan->nrOfSensors = 2;
    plan->sensors[1].present = 1;
    plan->sensors[0].positionX = 957;
    plan->sensors[0].positionY = 1040;
    plan->sensors[1].positionX = 900;
    plan->sensors[1].positionY = 1040;
    makeZones(*plan, 0);
    makeZones(*plan, 1);
    plan->adjustTrackToLane = adjust;
    // Drawn only after the zones and the lane flag are set, and here rather than in the timed
    // loops.
    plan->drawIgnoreZoneLayer();
    plan->drawSensorLayer();
    plan->composeLayers();
    return plan;
}

void objectLayer(benchmark::State &state, bool adjust)
{
    auto plan = makePlan(adjust);
    const QList<VMR6400_ObjectList_t> lists = makeLists(*plan);
    for (auto _ : state) {
        plan->slotObjectList(lists);
        QApplication::processEvents();  // the frame is composed where it is painted
    }
}

void BM_ObjectAndZoneLayers(benchmark::State &state) { objectLayer(state, false); }
void BM_ObjectAndZoneLayersLaneAdjusted(benchmark::State &state) { objectLayer(state, true); }

void BM_LaneAdjustmentOnly(benchmark::State &state)
{
    auto plan = makePlan(true);
    const QList<VMR6400_ObjectList_t> lists = makeLists(*plan);
    std::vector<tt_ext_track_list_t> objects;
    for (int s = 0; s < 2; ++s)
        for (int k = 0; k < 714; ++k)
            objects.push_back(swFrameRecord<tt_ext_track_list_t>(&lists[s], k));
    for (auto _ : state) {
        for (size_t i = 0; i < objects.size(); ++i) {
            // A fresh copy makes each pass start from the stored record, whatever the call does to
            // its argument. One iteration covers 1428 objects, the first 714 from sensor 0.
            tt_ext_track_list_t o = objects[i];
            plan->adjustToLane(o, i < 714 ? 0 : 1);
            benchmark::DoNotOptimize(o);
        }
    }
}

// The same object outlines (5 corners) and zone polygons with the same pens
// and fills, drawn by one painter into one cleared image.
void BM_BareQPainterPolygons(benchmark::State &state)
{
    // Supplies only pixel positions and zone corners; the timed loop does not draw through it.
    auto plan = makePlan(false);
    const QList<VMR6400_ObjectList_t> lists = makeLists(*plan);
    QVector<QPolygonF> outlines;
    for (int s = 0; s < 2; ++s)
        for (int k = 0; k < 714; ++k) {
            const tt_ext_track_list_t o = swFrameRecord<tt_ext_track_list_t>(&lists[s], k);
            const sw_point_t c = plan->metresToPixel(s, o.x, o.y);
            // The first corner lies in the middle of the top edge, so five points still give a
            // rectangle 8 px wide and 18 px high. For c = (1076, 560) it spans x 1072 to 1080 and
            // y 552 to 570.
            outlines << QPolygonF({QPointF(c.x, c.y - 8), QPointF(c.x + 4, c.y - 8), QPointF(c.x + 4, c.y + 10),
                                   QPointF(c.x - 4, c.y + 10), QPointF(c.x - 4, c.y - 8)});
        }
    QVector<QPolygonF> zones;
    for (int s = 0; s < 2; ++s)
        for (const sw_eventzones_t &z : plan->sensors[s].eventZones)
            zones << QPolygonF({QPointF(z.zonePoints[0].x, z.zonePoints[0].y), QPointF(z.zonePoints[1].x, z.zonePoints[1].y),
                                QPointF(z.zonePoints[2].x, z.zonePoints[2].y), QPointF(z.zonePoints[3].x, z.zonePoints[3].y)});
    QImage img(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    const QColor fill(100, 177, 255, 77), red(255, 0, 0, 100);
    for (auto _ : state) {
        // Both fills are translucent, so without clearing, colour would build up from one
        // iteration to the next.
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setPen(QPen(QColor(119, 223, 255), 2));
        p.setBrush(fill);
        for (const QPolygonF &z : zones)
            p.drawPolygon(z, Qt::OddEvenFill);
        p.setPen(QPen(Qt::red, 3));
        p.setBrush(red);
        for (const QPolygonF &o : outlines)
            p.drawPolygon(o, Qt::OddEvenFill);
        p.end();
        benchmark::DoNotOptimize(img.bits());
    }
}

// Each repetition calls the function afresh, so plan and lists are rebuilt outside the timed loop;
// only the statistics over the five repetitions are printed.
BENCHMARK(BM_ObjectAndZoneLayers)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ObjectAndZoneLayersLaneAdjusted)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LaneAdjustmentOnly)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareQPainterPolygons)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

// The plan is a widget and needs a QApplication before it is built; none is created here, so
// start-up is left to the shared helper.
int main(int argc, char **argv)
{
    return runSitePlanBenchmarks(argc, argv);
}
