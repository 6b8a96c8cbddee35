// bench-options: LIBS Qt5::Widgets
// Playback at 1x through the main window as main() composes it, with every
// view open (site plan drawing the targets, the docks with the object table,
// and, in the measured case, the 3-D view, opened during the playback):
// lists per second against the recording's rate, the view's draws per second,
// its draw cost and share, the longest stalls (playing, opening the view) and
// memory (VmRSS, VmHWM). Medians of --runs.
// The reference in the same run is the same playback without the 3-D view;
// each case runs in a child process of its own.
// Needs an X display with OpenGL (software rendering is what is measured):
//   xvfb-run -s '-screen 0 1920x1080x24' build/bench/bench_playbackviews --seconds=10

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSaveFile>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

#include <sys/wait.h>
#include <unistd.h>

#include "../../tests/common/guistall.h"
#include "usersettings.h"
#include "composition.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "mainwrapper.h"
#include "platform.h"
#include "playbackcontrol.h"
#include "playbackthread.h"
#include "plot3d.h"
#include "prompts.h"
#include "recheader.h"
#include "simtargetlist.h"
#include "simtargetlistframe.h"
#include "trafficscene.h"

namespace {

double g_seconds = 10.0;
int g_runs = 3;
QString g_files[2]; // 100 and 20 lists/s

// The recordings are the simulated sensor's scene at 100 and 20 lists/s,
// played with auto rewind.
bool writeRecording(const QString &path, int frames, int intervalMs)
{
    recHeader_t h;
    h.productCode = 6400;
    h.serialNumber = 4711;
    h.frameSize = sim::TargetListFrameBuilder::FullLength;
    QByteArray header(recording::FileHeaderSize, '\0');
    recording::packHeader(h, reinterpret_cast<unsigned char *>(header.data()));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(header) != header.size())
        return false;
    sim::TrafficScene scene;
    auto builder = std::make_unique<sim::TargetListFrameBuilder>();
    for (int k = 0; k < frames; ++k) {
        scene.advance(intervalMs / 1000.0);
        builder->build(sim::TargetListStream::targetsOf(scene), int16_t(k + 1), uint32_t(k * intervalMs));
        char stamp[8];
        qToLittleEndian<qint64>(qint64(k) * intervalMs, stamp);
        if (file.write(stamp, 8) != 8
            || file.write(reinterpret_cast<const char *>(builder->fullBytes()), builder->FullLength)
                   != qint64(builder->FullLength))
            return false;
    }
    return file.commit();
}

double statusKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(std::strlen(key))).trimmed().split(' ').value(0).toDouble();
    return 0;
}

double threadCpuSeconds()
{
    struct timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void spin(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

struct Result {
    double listsPerSecond = 0;
    double drawsPerSecond = 0;
    double drawCostMs = 0;
    double longestStallMs = 0;
    double rssMb = 0;
    double peakMb = 0;
    double viewShare = 0; // of the wall time, the GUI thread drawing the 3-D view
    double guiCpuShare = 0; // the GUI thread's CPU time per wall second
    double openStallMs = 0; // the longest stall while the 3-D view opened
    double openMs = 0; // from the click to its second draw
    int ok = 0;
};

// The child: the application as main() builds it, playing `file`.
Result play(const QString &file, bool with3d)
{
    Result r;
    int argc = 1;
    char name[] = "bench_playbackviews";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    platform::setApplicationFolder(dir.path());
    platform::openSettings(platform::SettingsStore::Application).setValue(QStringLiteral("CheckUpdate"), 0);
    ScriptedPrompts prompts;
    Prompts::install(&prompts);
    {
        ApplicationComposition composition(ApplicationComposition::Options{false});
        mainwrapper *outer = composition.window();
        if (QScreen *screen = QGuiApplication::primaryScreen())
            outer->setGeometry(screen->availableGeometry());
        outer->show();
        spin(1.0);
        MainWindow *window = composition.mainWindow();
        MainWindowProbe probe(*window);
        const auto action = [window](const char *name) { return window->findChild<QAction *>(QLatin1String(name)); };
        window->findChild<QCheckBox *>(QStringLiteral("checkShowTargets"))->click();
        action("actionPlayback")->trigger();
        playbackControl *panel = probe.playbackPanel();
        playbackThread *engine = probe.playback();
        if (!panel || !engine)
            return r;
        emit panel->signalLoadFile(file);
        panel->findChild<QCheckBox *>(QStringLiteral("cbAutoRewind"))->click();
        QToolButton *start = panel->findChild<QToolButton *>(QStringLiteral("bStart"));
        long delivered = 0;
        QObject::connect(engine, &playbackThread::signalPlotTargetData, [&delivered] { ++delivered; });
        start->click();
        spin(1.0);
        // The view is opened while the playback runs, as an operator would:
        // the longest stall from the click until it has drawn.
        plot3d *view = nullptr;
        if (with3d) {
            verdanta_test::GuiStallMeter opening;
            opening.start();
            action("actionRDM")->trigger();
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *v = qobject_cast<plot3d *>(w))
                    view = v;
            QElapsedTimer wait;
            wait.start();
            while (view && view->framesDrawn() < 2 && wait.elapsed() < 20000)
                spin(0.01);
            r.openStallMs = opening.stop();
            r.openMs = wait.elapsed();
            if (!view || view->framesDrawn() < 2)
                return r;
        }
        spin(2.0); // the first draws and allocations
        const long deliveredBefore = delivered;
        const int drawnBefore = view ? view->framesDrawn() : 0;
        const qint64 viewBefore = view ? view->drawTimeMs() : 0;
        const double cpuBefore = threadCpuSeconds();
        verdanta_test::GuiStallMeter stall;
        stall.start();
        QElapsedTimer clock;
        clock.start();
        spin(g_seconds);
        const double elapsed = clock.nsecsElapsed() / 1e9;
        stall.stop();
        r.listsPerSecond = double(delivered - deliveredBefore) / elapsed;
        r.drawsPerSecond = view ? double(view->framesDrawn() - drawnBefore) / elapsed : 0;
        r.drawCostMs = view ? double(view->lastDrawCostMs()) : 0;
        r.viewShare = view ? double(view->drawTimeMs() - viewBefore) / 1000.0 / elapsed : 0;
        r.guiCpuShare = (threadCpuSeconds() - cpuBefore) / elapsed;
        r.longestStallMs = stall.longestMs();
        r.rssMb = statusKb("VmRSS:") / 1024.0;
        r.peakMb = statusKb("VmHWM:") / 1024.0;
        r.ok = delivered > deliveredBefore ? 1 : 0;
        start->click();
    }
    Prompts::install(nullptr);
    return r;
}

void BM_PlaybackViews(benchmark::State &state, int rate, bool with3d)
{
    const QString file = g_files[rate == 100 ? 0 : 1];
    std::vector<Result> runs;
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        QElapsedTimer clock;
        clock.start();
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            const Result r = play(file, with3d);
            const ssize_t n = write(fds[1], &r, sizeof r);
            _exit(n == ssize_t(sizeof r) ? 0 : 1);
        }
        close(fds[1]);
        Result r;
        const ssize_t n = read(fds[0], &r, sizeof r);
        close(fds[0]);
        waitpid(child, nullptr, 0);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        if (n != ssize_t(sizeof r) || !r.ok) {
            state.SkipWithError("the playback did not run");
            return;
        }
        runs.push_back(r);
    }
    // Medians over the runs, with the lowest playback rate beside them.
    const auto median = [&runs](double Result::*field) {
        std::vector<double> v;
        for (const Result &r : runs)
            v.push_back(r.*field);
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    double slowest = runs.front().listsPerSecond;
    for (const Result &r : runs)
        slowest = std::min(slowest, r.listsPerSecond);
    state.counters["lists_per_s"] = median(&Result::listsPerSecond);
    state.counters["x_realtime"] = median(&Result::listsPerSecond) / rate;
    state.counters["x_realtime_min"] = slowest / rate;
    state.counters["draws3d_per_s"] = median(&Result::drawsPerSecond);
    state.counters["draw3d_cost_ms"] = median(&Result::drawCostMs);
    state.counters["view3d_share"] = median(&Result::viewShare);
    state.counters["gui_cpu_share"] = median(&Result::guiCpuShare);
    state.counters["stall_ms"] = median(&Result::longestStallMs);
    state.counters["open3d_stall_ms"] = median(&Result::openStallMs);
    state.counters["open3d_ms"] = median(&Result::openMs);
    state.counters["rss_MB"] = median(&Result::rssMb);
    state.counters["peak_MB"] = median(&Result::peakMb);
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--seconds=", 10) == 0)
            g_seconds = std::max(1.0, std::atof(argv[i] + 10));
        else if (std::strncmp(argv[i], "--runs=", 7) == 0)
            g_runs = std::max(1, std::atoi(argv[i] + 7));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    // Written before any Qt application or thread exists; the children fork
    // from here.
    QTemporaryDir dir;
    g_files[0] = dir.filePath(QStringLiteral("scene-100.bin"));
    g_files[1] = dir.filePath(QStringLiteral("scene-20.bin"));
    if (!writeRecording(g_files[0], 300, 10) || !writeRecording(g_files[1], 200, 50)) {
        std::fprintf(stderr, "could not write the recordings into %s\n", qPrintable(dir.path()));
        return 1;
    }
    for (int rate : {100, 20})
        for (bool with3d : {false, true})
            benchmark::RegisterBenchmark((std::string("BM_PlaybackViews/") + std::to_string(rate) + "lists_per_s/"
                                          + (with3d ? "with_3d_view" : "reference_without_3d_view"))
                                             .c_str(),
                                         BM_PlaybackViews, rate, with3d)
                ->Iterations(g_runs)
                ->UseManualTime()
                ->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
