// The X/Y plot's and the debug views' work per tracker cycle with 128 released
// tracks and 512 targets (clusters shown), beside the tracker cycle itself and
// a plain copy of its frame, all in the same run. The "PerCycle" figures are
// process CPU, to be set against the 50 ms cycle; the "Stock" one is the bare
// reference on Qwt's own painting. Runs on the offscreen platform unless
// QT_QPA_PLATFORM says otherwise.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QMutex>

#include <qwt_plot.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <algorithm>
#include <thread>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <chrono>
#include <ctime>
#include <vector>

#include "drawingpath.h"
#include "ktl_colorgenerator.h"
#include "ktl_debugging.h"
#include "ktl_historyplot.h"
#include "ktl_infotargetlist.h"
#include "ktl_infotracklist.h"
#include "ktl_plot.h"
#include "plottingwidget.h"
#include "tt_context.h"
#include "tt_tracker.h"

namespace {

constexpr int kTargets = 512;
constexpr int kTracks = 128;

// The tracker's own thread, which lives as long as the views: each cycle's
// refresh runs there and the GUI thread waits for it, as it does live. (A
// thread made and joined per cycle would add its creation to every cycle.)
// run() is called from one thread at a time and returns once the job has
// run; a job that has not finished after a minute ends the benchmark.
class TrackerThread
{
public:
    TrackerThread() : thread_([this] { loop(); }) {}
    ~TrackerThread()
    {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void run(std::function<void()> job)
    {
        std::unique_lock<std::mutex> guard(mutex_);
        job_ = std::move(job);
        done_ = false;
        wake_.notify_all();
        if (!wake_.wait_for(guard, std::chrono::minutes(1), [this] { return done_; })) {
            std::fprintf(stderr, "the tracker thread's job did not finish within a minute\n");
            std::abort();
        }
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> guard(mutex_);
        for (;;) {
            wake_.wait(guard, [this] { return stop_ || job_; });
            if (stop_)
                return;
            std::function<void()> job = std::move(job_);
            job_ = nullptr;
            guard.unlock();
            job();
            guard.lock();
            done_ = true;
            wake_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void()> job_;
    bool done_ = true;
    bool stop_ = false;
    std::thread thread_;
};

tt_context_t *contextOf(tt_tracker *t)
{
    void *h = nullptr;
    t->getCoreHandle(&h);
    return static_cast<tt_context_t *>(h);
}

// 512 targets in 40 clusters and 128 released tracks moving down the road,
// each at its own pace and weaving a little, with range-dependent gates.
void fillScene(tt_context_t *ctx, int cycle)
{
    ctx->target_count = kTargets;
    ctx->cluster_count = 40;
    // No track ended in this cycle. (The context comes from init, which logs
    // every slot as removed once; a real cycle empties that log, so leaving
    // it would have the views empty 128 slots in every cycle.)
    ctx->removed_count = 0;
    for (int i = 0; i < kTargets; ++i) {
        tt_target_list_xy_t &t = ctx->targets[i];
        std::memset(&t, 0, sizeof(t));
        t.x = -60.0f + float(i % 32) * 4.0f;
        t.y = 5.0f + float(i / 32) * 15.0f - 0.5f * float(cycle % 20);
        t.radial_velocity = float(i % 3) - 1.0f;
        t.signal = float(i % 7);
        t.cluster_id = int16_t(i % 40);
        t.track_index = -1;
        t.alternative_velocity = FLT_MAX;
    }
    for (int s = 0; s < kTracks; ++s) {
        tt_track_t &t = ctx->tracks[s];
        t.state = TT_TRACK_RUNNING;
        t.released = 1;
        t.slot = s;
        t.track_number = s + 1;
        t.object_id = uint32_t(s + 1);
        t.age = uint16_t(30 + cycle);
        t.age_at_release = 10;
        t.length = 4.5f;
        t.front_distance = 1.0f;
        // Each vehicle at its own pace (0.5 to 1.0 m per cycle), weaving a
        // little in its lane, so that positions, trail steps and headings
        // change like live ones; the gate grows with the range as the
        // tracker's range-dependent gate does (3 m near, 7 m from 110 m on).
        const float pace = 0.5f + 0.5f * float((s * 7) % 16) / 15.0f;
        const float phase = 0.05f * float(cycle) + float(s);
        t.current.x = -60.0f + float(s % 16) * 8.0f + 0.6f * std::sin(phase);
        t.current.y = 250.0f - float(s / 16) * 30.0f - pace * float(cycle);
        const float dx = 0.03f * std::cos(phase), dy = -pace;
        const float norm = std::sqrt(dx * dx + dy * dy);
        t.current.dir_x = dx / norm;
        t.current.dir_y = dy / norm;
        t.predicted.x = t.current.x + dx;
        t.predicted.y = t.current.y + dy;
        const float range = std::sqrt(t.predicted.x * t.predicted.x + t.predicted.y * t.predicted.y);
        t.gate_distance = 3.0f + 4.0f * std::min(1.0f, std::max(0.0f, (range - 3.0f) / 107.0f));
        t.start = t.current;
    }
}

struct PlotFixture {
    std::unique_ptr<tt_tracker> tracker{new tt_tracker};
    QMutex trackerLock;
    std::unique_ptr<ktl_plot> plot;
    tt_context_t *ctx = nullptr;
    PlotFixture()
    {
        tracker->init(0.05f);
        ctx = contextOf(tracker.get());
        plot.reset(new ktl_plot(tracker.get(), &trackerLock));
        ktl_colorGenerator colours;
        for (int i = 0; i < kTracks; ++i)
            plot->addTrackGraphs(colours.getNewColor(), tt_object_id_t{0, i, 0});
        plot->form()->cb_clusteredTargets->setChecked(true);
    }
};

// The four debug views of a linked debugging window, shown at one size.
struct ShownViewsFixture {
    TrackerThread trackerThread;
    std::unique_ptr<tt_tracker> tracker{new tt_tracker};
    QMutex trackerLock;
    std::unique_ptr<ktl_debugging> panel;
    tt_context_t *ctx = nullptr;
    QWidget *views[4] = {};
    explicit ShownViewsFixture(QSize size = QSize(1066, 1018))
    {
        tracker->init(0.05f);
        ctx = contextOf(tracker.get());
        panel.reset(new ktl_debugging(tracker.get(), &trackerLock, nullptr));
        panel->slotSignalsConnect(true);
        QWidget *const shown[] = {panel->targetList(), panel->trackList(), panel->xyPlot(), panel->historyPlot()};
        std::copy(std::begin(shown), std::end(shown), views);
        for (QWidget *w : views) {
            w->resize(size);
            w->show();
        }
        QCoreApplication::processEvents();
    }
    // One cycle as it runs live: the views refreshed from the tracker
    // thread, the GUI thread handling the queued requests.
    void refreshFromTrackerThread(int cycle)
    {
        fillScene(ctx, cycle);
        trackerThread.run([this] { panel->refreshViews(); });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
};

double processCpuNow()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// The timed loop of a per-cycle benchmark: `prepare` untimed, then `cycle`
// timed in process CPU (both threads), not wall time, since on a busy
// machine the wall clock also counts the time the views waited for a
// processor. Returns the median cycle in seconds (0 when none ran).
template <class Prepare, class Cycle>
double timeCycles(benchmark::State &state, Prepare prepare, Cycle cycle)
{
    std::vector<double> times;
    for (auto _ : state) {
        prepare();
        const double t0 = processCpuNow();
        cycle();
        const double s = processCpuNow() - t0;
        times.push_back(s);
        state.SetIterationTime(s);
    }
    if (times.empty())
        return 0.0;
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

// Reference: memcpy of one 675876-byte frame.
void BM_FrameCopy(benchmark::State &state)
{
    std::unique_ptr<tt_target_list_advanced_t> a(new tt_target_list_advanced_t());
    std::unique_ptr<tt_target_list_advanced_t> b(new tt_target_list_advanced_t());
    for (auto _ : state) {
        std::memcpy(b.get(), a.get(), sizeof(*a));
        benchmark::DoNotOptimize(b.get());
    }
}

// 128 vehicles (16 lanes, 8 rows) seen as four targets each: 512 targets
// per frame, which the tracker turns into about 128 tracks.
void writeTraffic(tt_target_list_advanced_t &f, int step)
{
    f.target_count = 0;
    for (int v = 0; v < kTracks; ++v) {
        const float x = -40.0f + 5.0f * float(v % 16);
        const float y = 60.0f + 24.0f * float(v / 16) - 0.5f * float(step);
        const float vy = -10.0f;
        const float r = std::sqrt(x * x + y * y);
        for (int k = 0; k < 4; ++k) {
            tt_target_list_rv_t &t = f.targets[f.target_count++];
            std::memset(&t, 0, sizeof(t));
            t.range = r + 0.1f * float(k);
            t.azimuth = -std::atan2(x, y) * 57.29578f;
            t.radial_velocity = -(y * vy) / r;
            t.signal = 60.0f;
            t.snr = 60.0f;
        }
    }
}

// tt_tracker::process on 512 targets of 128 vehicles.
void BM_TrackerCycle(benchmark::State &state)
{
    tt_tracker tracker;
    tracker.init(0.05f);
    tracker.setDefaultParameters(7320, 0);
    std::unique_ptr<tt_target_list_advanced_t> frame(new tt_target_list_advanced_t());
    std::unique_ptr<tt_track_list_t> tracks(new tt_track_list_t());
    std::vector<tt_event_message_t> events(TT_MAX_EVENT_SLOTS);
    uint32_t cycle = 0;
    int most = 0, failed = 0;
    for (auto _ : state) {
        // The scene starts again every 80 frames (4 s, 40 m of travel).
        const int step = int(cycle % 80);
        if (step == 0)
            tracker.resetAllTracks();
        writeTraffic(*frame, step);
        frame->frame_counter = int16_t(cycle);
        frame->timestamp_ms = cycle * 50u;
        ++cycle;
        if (tracker.process(frame.get(), tracks.get(), events.data()) != 0)
            ++failed;
        most = std::max(most, int(tracks->track_count));
    }
    state.counters["most_tracks"] = most;
    state.counters["failed"] = failed;
}

// updatePlot in the GUI thread, the plotting widget handling its requests
// (replots included) at once.
void BM_XyPlotUpdateDirect(benchmark::State &state)
{
    PlotFixture f;
    int cycle = 0;
    for (auto _ : state) {
        fillScene(f.ctx, cycle++);
        f.plot->updatePlot();
    }
}

// updatePlot in another thread, as the tracker thread runs it, and the GUI
// thread draining the queued requests.
void BM_XyPlotUpdateQueued(benchmark::State &state)
{
    PlotFixture f;
    int cycle = 0;
    TrackerThread trackerThread;
    for (auto _ : state) {
        fillScene(f.ctx, cycle++);
        trackerThread.run([&f] { f.plot->updatePlot(); });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
}

// The direct update followed by painting the shown plot.
void BM_XyPlotUpdateAndPaint(benchmark::State &state)
{
    PlotFixture f;
    f.plot->resize(1066, 1018);
    f.plot->show();
    QCoreApplication::processEvents();
    auto *grid = qobject_cast<QGridLayout *>(f.plot->plotWidget()->layout());
    QwtPlot *qwt = qobject_cast<QwtPlot *>(grid->itemAtPosition(0, 0)->widget());
    int cycle = 0;
    for (auto _ : state) {
        fillScene(f.ctx, cycle++);
        f.plot->updatePlot();
        qwt->repaint();
    }
}

// All four debug views after one cycle, as the tracker thread refreshes them
// once the debugging window has been opened (views linked), with the GUI
// thread draining the queued plot requests.
void BM_DebugViewsRefreshQueued(benchmark::State &state)
{
    tt_tracker tracker;
    QMutex trackerLock;
    tracker.init(0.05f);
    tt_context_t *ctx = contextOf(&tracker);
    ktl_debugging panel(&tracker, &trackerLock, nullptr);
    panel.slotSignalsConnect(true);
    int cycle = 0;
    TrackerThread trackerThread;
    for (auto _ : state) {
        fillScene(ctx, cycle++);
        trackerThread.run([&panel] { panel.refreshViews(); });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
}

// The four views open on screen (1066 x 1018 each), so the GUI thread also
// lays out and paints what changed: their whole cost per cycle (cycle_share_%).
void debugViewsShownPerCycle(benchmark::State &state)
{
    ShownViewsFixture f;
    // A track selected in the list, as when one is being looked at: its
    // curves are the ones the history view shows.
    int cycle = 0;
    fillScene(f.ctx, cycle++);
    f.panel->refreshViews();
    f.panel->historyPlot()->slotSetTrackGraph(5);
    QCoreApplication::processEvents();
    const double median = timeCycles(state, [] {}, [&] {
        f.refreshFromTrackerThread(cycle++);
        QCoreApplication::processEvents();
    });
    state.counters["cycle_share_%"] = median / 0.05 * 100.0;
}

void BM_DebugViewsShownPerCycle(benchmark::State &state)
{
    debugViewsShownPerCycle(state);
}

void BM_DebugViewsShownPerCycleStock(benchmark::State &state)
{
    const bool before = drawing::stockDrawing();
    drawing::setStockDrawing(true);
    debugViewsShownPerCycle(state);
    drawing::setStockDrawing(before);
}

// The curves of one long-followed track shown in the history view (57
// graphs of 20,000 points each): one new point per graph and a replot per
// cycle, as the history view does; painting not included.
void BM_HistoryShownCurvesAppend(benchmark::State &state)
{
    constexpr int kCurves = 57;
    constexpr int kPoints = 20000;
    plottingWidget w(1, 1);
    QStringList names;
    for (int k = 0; k < kCurves; ++k) {
        names << QStringLiteral("c%1").arg(k);
        w.addGraph(1, 1, names.last());
    }
    for (int k = 0; k < kCurves; ++k) {
        QVector<double> x(kPoints), y(kPoints);
        for (int i = 0; i < kPoints; ++i) {
            x[i] = i;
            y[i] = std::sin(0.01 * i + k);
        }
        w.addData(1, 1, names[k], x, y);
    }
    w.replot(1, 1);
    int age = kPoints;
    for (auto _ : state) {
        plotUpdateList batch;
        for (int k = 0; k < kCurves; ++k) {
            plotUpdate_t u;
            u.kind = plotUpdate_t::AddPoint;
            u.name = names[k];
            u.x = age;
            u.y = std::sin(0.01 * age + k);
            batch.append(u);
        }
        ++age;
        w.applyUpdates(1, 1, batch);
        w.replot(1, 1);
    }
}

// The history view alone, not shown, fed one cycle from another thread and
// drained: its 128 tracks' points built, sent and stored (median_cycle_ms).
void BM_HistoryFeedPerCycle(benchmark::State &state)
{
    tt_tracker tracker;
    QMutex trackerLock;
    tracker.init(0.05f);
    tt_context_t *ctx = contextOf(&tracker);
    ktl_historyPlot history(&tracker, &trackerLock);
    int cycle = 0;
    // Process CPU of both threads, as in BM_DebugViewsShownPerCycle; the
    // time is the mean (which carries the cycles in which the curves' arrays
    // grow), the counter the median cycle.
    TrackerThread trackerThread;
    const double median = timeCycles(state, [&] { fillScene(ctx, cycle++); }, [&] {
        trackerThread.run([&history] { history.updateHistoryPlot(); });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    });
    state.counters["median_cycle_ms"] = median * 1e3;
}

// The history view shown at the debug views' size with every check box of
// a selected track checked, as when one track is being looked at.
void showEveryValueOf(ktl_historyPlot &history, uint track, QSize size = QSize(1066, 1018))
{
    history.resize(size);
    history.show();
    QCoreApplication::processEvents();
    history.slotSetTrackGraph(track);
    for (QCheckBox *box : history.findChildren<QCheckBox *>())
        if (!box->isChecked())
            box->click();
    QCoreApplication::processEvents();
}

// The history view on screen with every value of one track checked (57 of
// its 7296 curves shown), fed one cycle, replotted and painted.
void BM_HistoryTrackShownPerCycle(benchmark::State &state)
{
    tt_tracker tracker;
    QMutex trackerLock;
    tracker.init(0.05f);
    tt_context_t *ctx = contextOf(&tracker);
    ktl_historyPlot history(&tracker, &trackerLock);
    int cycle = 0;
    fillScene(ctx, cycle++);
    history.updateHistoryPlot();
    showEveryValueOf(history, 5);
    TrackerThread trackerThread;
    const double median = timeCycles(state, [&] { fillScene(ctx, cycle++); }, [&] {
        trackerThread.run([&history] { history.updateHistoryPlot(); });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QCoreApplication::processEvents();
    });
    state.counters["median_cycle_ms"] = median * 1e3;
}

// Building the debugging window and its four views (the history view alone
// holds 7296 curves); tearing down is not timed.
void BM_BuildDebugViews(benchmark::State &state)
{
    tt_tracker tracker;
    QMutex trackerLock;
    tracker.init(0.05f);
    for (auto _ : state) {
        std::unique_ptr<ktl_debugging> panel(new ktl_debugging(&tracker, &trackerLock, nullptr));
        benchmark::DoNotOptimize(panel.get());
        state.PauseTiming();
        panel.reset();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_FrameCopy)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TrackerCycle)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_XyPlotUpdateDirect)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_XyPlotUpdateQueued)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DebugViewsRefreshQueued)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DebugViewsShownPerCycle)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DebugViewsShownPerCycleStock)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_XyPlotUpdateAndPaint)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_HistoryShownCurvesAppend)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_HistoryFeedPerCycle)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_HistoryTrackShownPerCycle)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BuildDebugViews)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

// With BENCH_XYPLOT_GRAB=<folder>: no timing; the four views shown run a
// fixed 60 cycles and are saved there as PNG images, so that two builds can
// be compared pixel for pixel after a change to how the views draw.
// BENCH_XYPLOT_GRAB_SIZE=<width>x<height> sizes the views (a screen's size
// under Xvfb); the default is the benchmark's.
int grabViews(const QString &folder)
{
    QSize size(1066, 1018);
    const QStringList given = qEnvironmentVariable("BENCH_XYPLOT_GRAB_SIZE").split(QLatin1Char('x'));
    if (given.size() == 2 && given[0].toInt() > 0 && given[1].toInt() > 0)
        size = QSize(given[0].toInt(), given[1].toInt());
    ShownViewsFixture f(size);
    const char *const names[] = {"targetlist", "tracklist", "xyplot", "history"};
    for (int cycle = 0; cycle < 60; ++cycle) {
        f.refreshFromTrackerThread(cycle);
        if (cycle == 0)
            f.panel->historyPlot()->slotSetTrackGraph(5);
        QCoreApplication::processEvents();
    }
    int failed = 0;
    for (int i = 0; i < 4; ++i)
        if (!f.views[i]->grab().save(folder + QLatin1Char('/') + QLatin1String(names[i]) + QLatin1String(".png")))
            ++failed;
    // Then with every value of the selected track shown, then of another
    // track, a few cycles each.
    const uint tracks[] = {5, 9};
    for (int t = 0; t < 2; ++t) {
        ktl_historyPlot *history = f.panel->historyPlot();
        showEveryValueOf(*history, tracks[t], size);
        for (int cycle = 60 + 10 * t; cycle < 70 + 10 * t; ++cycle) {
            f.refreshFromTrackerThread(cycle);
            QCoreApplication::processEvents();
        }
        const QString name = QStringLiteral("/history_track%1.png").arg(tracks[t]);
        if (!history->grab().save(folder + name))
            ++failed;
    }
    return failed == 0 ? 0 : 1;
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!qEnvironmentVariableIsEmpty("BENCH_XYPLOT_GRAB"))
        return grabViews(qEnvironmentVariable("BENCH_XYPLOT_GRAB"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
