// The heat-map overlay per frame with two full grids (the application's
// 561 x 601 cells per sensor): a frame that adds the points of 714 objects
// per sensor and draws both overlays, beside a frame that only draws the
// cached overlay images.
// bench-options: LIBS Qt5::Widgets

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <memory>

#include "sitebenchmain.h"
#include "swplot.h"

namespace {

std::unique_ptr<swplot> makePlan()
{
    std::unique_ptr<swplot> plan(new swplot(nullptr, 6400, 0));
    plan->resize(1925, 1085);
    plan->show();
    QApplication::processEvents();
    plan->clearEventFilter();
    plan->zoom = 0.5f;
    plan->meterPerPixel = 0.25f;
    plan->nrOfSensors = 2;
    plan->sensors[1].present = 1;
    plan->sensors[0].positionX = 1900;
    plan->sensors[0].positionY = 2000;
    plan->sensors[1].positionX = 1700;
    plan->sensors[1].positionY = 2000;
    plan->sensors[1].azimuthAngle = 15.0f;
    for (int s = 0; s < 2; ++s) {
        heatMapGenerator *g = new heatMapGenerator(-140, 140, 0, 300, 0.5f, 0.5f);
        // Every cell hit, with counts from 1 to a few hundred.
        for (int r = 0; r < 601; ++r)
            for (int c = 0; c < 561; ++c) {
                const int n = 1 + (r * 7 + c * 13) % 40;
                for (int i = 0; i < n; ++i)
                    g->addPointChecked(-140 + 0.5f * c, 0.5f * r);
            }
        plan->heatMaps[s] = g;
    }
    return plan;
}

void overlayFrame(benchmark::State &state, bool addPoints)
{
    auto plan = makePlan();
    QImage layer(plan->layerSize(), QImage::Format_ARGB32_Premultiplied);
    {
        // First drawing builds the cached images.
        layer.fill(Qt::transparent);
        QPainter p(&layer);
        plan->drawHeatMapOverlay(p, 0);
        plan->drawHeatMapOverlay(p, 1);
    }
    uint32_t seed = 1;
    for (auto _ : state) {
        if (addPoints) {
            for (int s = 0; s < 2; ++s)
                for (int k = 0; k < 714; ++k) {
                    seed = seed * 1664525u + 1013904223u;
                    plan->heatMaps[s]->addPointChecked(-140.0f + float(seed % 28000) / 100.0f,
                                                       float((seed >> 8) % 30000) / 100.0f);
                }
        }
        layer.fill(Qt::transparent);
        QPainter p(&layer);
        plan->drawHeatMapOverlay(p, 0);
        plan->drawHeatMapOverlay(p, 1);
        p.end();
        benchmark::DoNotOptimize(layer.bits());
    }
}

void BM_HeatOverlayFrameAddingPoints(benchmark::State &state) { overlayFrame(state, true); }
void BM_HeatOverlayCachedImageOnly(benchmark::State &state) { overlayFrame(state, false); }
BENCHMARK(BM_HeatOverlayFrameAddingPoints)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_HeatOverlayCachedImageOnly)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    return runSitePlanBenchmarks(argc, argv);
}
