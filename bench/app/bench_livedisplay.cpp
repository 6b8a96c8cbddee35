// bench-options: LIBS Qt5::Widgets
// The application's CPU (getrusage, all threads, as a share of a core) while
// the main window, connected through its own road with "Show Targets" on,
// draws a simulated sensor's 20 lists/s on the site plan. The bare reference
// in the same run: the same connection and worker polling the same streams,
// a plain widget of the plan's size painting each list's dots, level texts and
// object boxes, and a stock table view getting every object's values.
// The sensor is forked first, so its CPU is not counted. Fixed ports on
// 127.0.0.2: unshare -n bash -c 'ip link set lo up; build/bench/bench_livedisplay'
// --seconds=N (default 30); the window's start-up is reported as well.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPaintEvent>
#include <QRegion>
#include <QStandardItemModel>
#include <QTableView>
#include <QWidget>
#include <QPainter>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstring>
#include <memory>
#include <string>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "aquisitionclass.h"
#include "usersettings.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "myipaddressdialog.h"
#include "platform.h"
#include "prompts.h"
#include "simulatedsensor.h"
#include "swplot.h"
#include "vmr6400api.h"

namespace {

double g_seconds = 30.0;

double processCpuSeconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Runs the event loop for `seconds` and returns the process CPU spent.
double measure(double seconds, double *wall)
{
    QElapsedTimer clock;
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000.0), &loop, &QEventLoop::quit);
    const double c0 = processCpuSeconds();
    clock.start();
    loop.exec();
    *wall = double(clock.elapsed()) / 1000.0;
    return processCpuSeconds() - c0;
}

// Answers the connect dialog with 127.0.0.2 as an operator would.
class DialogOperator : public QObject
{
public:
    DialogOperator()
    {
        connect(&timer, &QTimer::timeout, this, [] {
            auto *d = qobject_cast<myIpAddressDialog *>(QApplication::activeModalWidget());
            if (!d || !d->isVisible() || d->result() != 0 || !d->ipAddress.isEmpty())
                return;
            const int octets[4] = {127, 0, 0, 2};
            for (int k = 0; k < 4; ++k)
                if (auto *box = d->findChild<QSpinBox *>(QStringLiteral("ip%1").arg(k + 1)))
                    box->setValue(octets[k]);
            if (auto *ok = d->findChild<QPushButton *>(QStringLiteral("ok")))
                ok->click();
        });
        timer.start(20);
    }
    QTimer timer;
};

// The bare minimum that shows a list: a widget of the plan's size that draws
// the newest list's dots and level texts straight onto its own surface, and
// repaints only where the last list's and the new list's dots are.
class BareTargetView : public QWidget
{
public:
    BareTargetView()
    {
        font.setWeight(50);
        font.setPixelSize(5);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    void show(TargetFrame f)
    {
        frame = std::move(f);
        QRegion now;
        forEachDot([&](const QRect &dot, const QPoint &, const tt_target_list_rv_t &) {
            now += dot.adjusted(-1, -1, 12, 1); // the dot, its level text and the pen
        });
        update(shownDots + now);
        shownDots = now;
    }
    void showObjects(const VMR6400_ObjectList_t &list)
    {
        objects = list;
        QRegion now;
        forEachObject([&](const QRect &box, const VMR6400_Object_t &) { now += box.adjusted(-2, -12, 24, 2); });
        update(shownObjects + now);
        shownObjects = now;
    }
    quint64 painted = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.fillRect(event->rect(), Qt::gray);
        ++painted;
        p.setFont(font);
        const QColor away("#EF2500"), towards("#144600");
        forEachDot([&](const QRect &dot, const QPoint &text, const tt_target_list_rv_t &t) {
            p.setPen(Qt::black);
            p.setBrush(t.radial_velocity > 0 ? away : towards);
            p.drawEllipse(dot);
            p.setPen(Qt::white);
            p.drawText(text, t.signal < 1.0f ? QString::number(double(t.signal), 'f', 1)
                                             : QString::number(double(t.signal), 'f', 0));
        });
        forEachObject([&](const QRect &box, const VMR6400_Object_t &o) {
            p.setPen(Qt::black);
            p.setBrush(o.objectType == 30 ? Qt::red : Qt::blue);
            p.drawRect(box);
            p.setPen(Qt::white);
            p.drawText(box.topRight() + QPoint(2, 0), QString::number(o.id));
        });
    }

private:
    template <typename F>
    void forEachDot(F &&f) const
    {
        if (!frame)
            return;
        const int n = qMin<int>(swFrameCount(frame.get()), SW_MAX_TARGETS_PER_FRAME);
        for (int k = 0; k < n; ++k) {
            const tt_target_list_rv_t t = swFrameRecord<tt_target_list_rv_t>(frame.get(), k);
            const float a = t.azimuth / 180.0f * 3.1415927f;
            const double X = 960 - 2.0 * t.range * std::sin(a), Y = 1000 - 2.0 * t.range * std::cos(a);
            f(QRect(int(X - 5), int(Y - 5), 10, 10), QPoint(int(X - 4), int(Y + 4)), t);
        }
    }

    template <typename F>
    void forEachObject(F &&f) const
    {
        const int n = qMin<int>(int(objects.header.count), VMR6400_MAX_OBJECTS);
        for (int k = 0; k < n; ++k) {
            const VMR6400_Object_t &o = objects.objects[k];
            const double X = 960 + 2.0 * o.x, Y = 1000 - 2.0 * o.y;
            f(QRect(int(X - 4), int(Y - 9), 8, 18), o);
        }
    }

    TargetFrame frame;
    QRegion shownDots;
    VMR6400_ObjectList_t objects{};
    QRegion shownObjects;
    QFont font{QStringLiteral("times")};
};

// The bare reference: the same connection, the same acquisition worker
// polling the same stream through the sensor API (reduced lists, as "Show
// Targets" asks the sensor for), and the bare minimum of painting.
void BM_BareLiveTargets(benchmark::State &state)
{
    APIHandle_t handle = nullptr;
    if (VMR6400_openConnection(&handle, 127, 0, 0, 2) > 2) {
        state.SkipWithError("no sensor on 127.0.0.2");
        return;
    }
    BareTargetView view;
    view.resize(1920, 1080);
    view.QWidget::show();
    // The object table: the stock model and view, every value set per list.
    QStandardItemModel table(64, 7);
    QTableView tableView;
    tableView.setModel(&table);
    tableView.resize(1400, 120);
    tableView.show();
    quint64 lists = 0;
    double wall = 0.0, cpu = 0.0;
    {
        aquisitionClass worker(handle, nullptr);
        QObject::connect(&worker, &aquisitionClass::signalPlotTargetData, &view, [&](TargetFrame frame) {
            if (!frame)
                return;
            ++lists;
            view.show(std::move(frame));
        });
        QObject::connect(&worker, &aquisitionClass::signalObjectList, &view, [&](QList<VMR6400_ObjectList_t> l) {
            if (l.isEmpty())
                return;
            const VMR6400_ObjectList_t &list = l.first();
            view.showObjects(list);
            const int n = qMin<int>(qMin<int>(int(list.header.count), VMR6400_MAX_OBJECTS), table.rowCount());
            for (int k = 0; k < n; ++k) {
                const VMR6400_Object_t &o = list.objects[k];
                const QVariant values[7] = {uint(o.id), o.quality, double(o.x), double(o.y), int(o.objectType),
                                            double(o.speed) * 3.6, int(o.zone1)};
                for (int c = 0; c < 7; ++c)
                    table.setData(table.index(k, c), values[c]);
            }
        });
        QMetaObject::invokeMethod(&worker, "slotShowTargets", Qt::QueuedConnection, Q_ARG(bool, true),
                                  Q_ARG(bool, false));
        if (VMR6400_setTargetListOutput(handle, 2) != 0) {
            state.SkipWithError("the sensor refused the reduced target list");
            VMR6400_closeConnection(handle);
            return;
        }
        measure(2.0, &wall);
        quint64 painted = 0;
        for (auto _ : state) {
            lists = 0;
            const quint64 p0 = view.painted;
            cpu = measure(g_seconds, &wall);
            painted = view.painted - p0;
            state.SetIterationTime(wall);
        }
        state.counters["paints_per_s"] = double(painted) / wall;
        VMR6400_setTargetListOutput(handle, 0);
    }
    VMR6400_closeConnection(handle);
    state.counters["cpu_%core"] = 100.0 * cpu / wall;
    state.counters["lists_per_s"] = double(lists) / wall;
}

void BM_MainWindowLiveTargets(benchmark::State &state)
{
    QElapsedTimer build;
    build.start();
    std::unique_ptr<MainWindow> window(new MainWindow(nullptr, 6400, brandingStandard));
    const double buildMs = double(build.nsecsElapsed()) / 1e6;
    window->resize(1920, 1080);
    window->show();
    QApplication::processEvents();
    DialogOperator op;
    auto *connect1 = window->findChild<QAction *>(QStringLiteral("actionConnect1"));
    auto *showTargets = window->findChild<QCheckBox *>(QStringLiteral("checkShowTargets"));
    if (!connect1 || !showTargets) {
        state.SkipWithError("main window without its connect action or target switch");
        return;
    }
    connect1->trigger();
    // The operator's own 50 wake-ups a second are not the window's.
    op.timer.stop();
    if (!probe(*window).handle1()) {
        state.SkipWithError("could not connect to 127.0.0.2");
        return;
    }
    showTargets->click();
    swplot *plan = probe(*window).plot();
    // Lists handed to the plan, counted as they arrive in the GUI thread.
    quint64 lists = 0;
    if (probe(*window).aquisition())
        QObject::connect(probe(*window).aquisition(), &aquisitionClass::signalPlotTargetData, window.get(),
                         [&lists](TargetFrame) { ++lists; });
    // Let the stream settle before measuring.
    double wall = 0.0;
    measure(2.0, &wall);
    double cpu = 0.0;
    quint64 drawn = 0;
    for (auto _ : state) {
        const quint64 f0 = lists;
        cpu = measure(g_seconds, &wall);
        drawn = lists - f0;
        state.SetIterationTime(wall);
    }
    state.counters["cpu_%core"] = 100.0 * cpu / wall;
    state.counters["lists_per_s"] = double(drawn) / wall;
    state.counters["targets_last"] = plan ? plan->targetHistory.size() : 0;
    state.counters["build_ms"] = buildMs;
    window.reset();
}

} // namespace

BENCHMARK(BM_BareLiveTargets)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_MainWindowLiveTargets)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--seconds=", 10) == 0)
            g_seconds = std::max(1.0, std::atof(argv[i] + 10));

    // The sensor lives in a child of its own, started before any thread.
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(0);
        sim::SensorOptions o;
        o.address = "127.0.0.2";
        o.rate = 20;
        sim::SimulatedSensor sensor(o);
        std::string error;
        if (!sensor.start(&error)) {
            fprintf(stderr, "sensor did not start: %s\n", error.c_str());
            _exit(1);
        }
        for (;;)
            pause();
    }

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    platform::setApplicationFolder(dir.path());
    platform::openSettings(platform::SettingsStore::Application).setValue(QStringLiteral("CheckUpdate"), 0);
    ScriptedPrompts prompts;
    Prompts::install(&prompts);
    // Give the sensor a moment to open its ports.
    double settle = 0.0;
    measure(0.5, &settle);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Prompts::install(nullptr);
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    return 0;
}
