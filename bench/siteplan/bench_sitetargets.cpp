// One site-plan frame update with 512 live targets on a 1920 x 1080 plan
// (target layer drawn, layers composed, frame shown), beside a bare QPainter
// drawing the same 512 dots, with and without their level texts, into one
// QImage.
//
// The targets change like live data: 128 different frames are fed in turn,
// every target moves from frame to frame and its level is fractional and
// changes with it, so that no cache of dots or texts hits more often than it
// would with a sensor. The references draw exactly the dots, sizes, colours
// and texts the plan drew for the same frames.
// bench-options: LIBS Qt5::Widgets

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "sitebenchmain.h"
#include "swplot.h"

namespace {

constexpr int kFrames = 128;

// Frame i of the scene: 512 targets drifting in range and bearing, each with
// its own fractional level between -50 and 70 that changes every frame.
std::unique_ptr<VMR6400_TargetList_t> makeFrame(int i)
{
    std::unique_ptr<VMR6400_TargetList_t> f(new VMR6400_TargetList_t);
    std::memset(f.get(), 0, sizeof(*f));
    for (int k = 0; k < 512; ++k) {
        tt_target_list_rv_t t;
        std::memset(&t, 0, sizeof(t));
        const float speed = float((k % 13) - 6) * 0.7f;
        t.azimuth = -55.0f + float(k % 111) + 0.037f * float(i) * float(k % 7 - 3);
        t.range = 5.0f + std::fmod(float((k * 37) % 250) + 0.05f * speed * float(i) + 250.0f, 250.0f);
        t.radial_velocity = speed + 0.013f * float((i + k) % 11);
        t.signal = -50.0f + std::fmod(float(k) * 7.31f + float(i) * 0.173f * float(1 + k % 5), 120.0f);
        swSetFrameRecord(f.get(), k, t);
    }
    swSetFrameCount(f.get(), 512);
    return f;
}

std::vector<std::unique_ptr<VMR6400_TargetList_t>> makeFrames()
{
    std::vector<std::unique_ptr<VMR6400_TargetList_t>> frames;
    for (int i = 0; i < kFrames; ++i)
        frames.push_back(makeFrame(i));
    return frames;
}

std::unique_ptr<swplot> makePlan()
{
    std::unique_ptr<swplot> plan(new swplot(nullptr, 6400, 0));
    plan->resize(1925, 1085);
    plan->show();
    QApplication::processEvents();
    plan->clearEventFilter();
    plan->zoom = 1.0f;
    plan->meterPerPixel = 0.25f;
    plan->sensors[0].positionX = 957;
    plan->sensors[0].positionY = 1000;
    plan->hideTargets = 0;
    // A realistic site: background photo, beam, zones and labels present.
    QPixmap bg(1600, 1000);
    bg.fill(QColor(90, 110, 80));
    *plan->backgroundSource = bg;
    plan->drawBackgroundLayer(true);
    plan->drawSensorLayer();
    plan->drawEventZoneLayer();
    plan->drawIgnoreZoneLayer();
    plan->drawLabelLayer(-1);
    plan->composeLayers();
    return plan;
}

void BM_SitePlanTargetFrame(benchmark::State &state)
{
    auto plan = makePlan();
    const auto frames = makeFrames();
    size_t i = 0;
    for (auto _ : state) {
        plan->slotPlotTargetData(frames[i++ % frames.size()].get());
        QApplication::processEvents();  // the frame is composed where it is painted
    }
    state.counters["layer_w"] = plan->layerSize().width();
    state.counters["drawn"] = plan->targetHistory.size();
}
BENCHMARK(BM_SitePlanTargetFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The two halves of the update on their own: drawing the target layer, and
// composing the frame.
void BM_TargetLayerOnly(benchmark::State &state)
{
    auto plan = makePlan();
    const auto frames = makeFrames();
    size_t i = 0;
    for (auto _ : state)
        plan->drawTargetLayer(frames[i++ % frames.size()].get(), nullptr, false);
}
BENCHMARK(BM_TargetLayerOnly)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ComposeOnly(benchmark::State &state)
{
    auto plan = makePlan();
    const auto frames = makeFrames();
    size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        plan->drawTargetLayer(frames[i++ % frames.size()].get(), nullptr, false);
        state.ResumeTiming();
        plan->composeLayers();
    }
}
BENCHMARK(BM_ComposeOnly)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The reference: per frame, the dots the plan drew (same positions, sizes
// and colours) drawn by one painter into one cleared 1920 x 1080 image, with
// and without the level texts the plan writes.
void bareDots(benchmark::State &state, bool withText)
{
    auto plan = makePlan();
    const auto frames = makeFrames();
    std::vector<QVector<sw_drawn_target_t>> dots;
    for (const auto &f : frames) {
        plan->slotPlotTargetData(f.get());
        dots.push_back(plan->targetHistory);
    }
    QImage img(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    QFont font(QStringLiteral("times"));
    font.setWeight(50);
    font.setPixelSize(5);
    size_t i = 0;
    for (auto _ : state) {
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setFont(font);
        for (const sw_drawn_target_t &d : dots[i++ % dots.size()]) {
            const double X = (d.x / 0.25 + 960), Y = (1003 - d.y / 0.25);
            const double f = d.size;
            p.setPen(Qt::black);
            p.setBrush(d.fillColour);
            p.drawEllipse(QRect(int(X - 0.25 * f), int(Y - 0.25 * f), int(0.5 * f), int(0.5 * f)));
            if (withText) {
                p.setPen(d.textColour);
                p.drawText(QPoint(int(X - 4), int(Y + 4)),
                           d.level < 1.0f ? QString::number(double(d.level), 'f', 1)
                                          : QString::number(double(d.level), 'f', 0));
            }
        }
        p.end();
        benchmark::DoNotOptimize(img.bits());
    }
}

void BM_BareQPainterDots(benchmark::State &state) { bareDots(state, false); }
void BM_BareQPainterDotsWithText(benchmark::State &state) { bareDots(state, true); }
BENCHMARK(BM_BareQPainterDots)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareQPainterDotsWithText)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    return runSitePlanBenchmarks(argc, argv);
}
