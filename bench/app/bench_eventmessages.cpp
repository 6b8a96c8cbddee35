// Event messages as the simulated sensor sends them, one line per datagram:
// cutting and counting a line, the shown main window's whole handling of it,
// and two real-time runs (two sensors at 100 lines/s each; 2,000 lines in one
// second) reporting the window's share of a core and each line's time to the
// screen. Each window figure has a bare stock-Qt reference beside it doing the
// same work on the same lines. The lines change as a busy sensor's do.
// BM_ProcessLines measures the whole process (every thread: receiver,
// workers, window) and its X server while another process sends the lines
// over loopback (UDP or TCP, one sensor or two), against the same window with
// the sender quiet and against a minimal Qt program receiving the same lines.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListView>
#include <QListWidget>
#include <QNetworkDatagram>
#include <QStringListModel>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QProcess>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <array>
#include <csignal>

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "eventmessagecounting.h"
#include "usersettings.h"
#include "eventmessageformat.h"
#include "eventmessagelines.h"
#include "eventmessageworker.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "platform.h"
#include "prompts.h"

namespace {

constexpr int kLinesPerDatagram = 1;
constexpr int kDatagrams = 4096;  // more than any cache of the window could hold

struct Datagram {
    int sensor = 0;
    QByteArray bytes;
};

// 4096 datagrams of one line each, every line different from every other.
const std::vector<Datagram> &datagrams()
{
    static const std::vector<Datagram> all = [] {
        std::vector<Datagram> out;
        const int classes[] = {2, 10, 12, 30, 60, 70, 5};
        QDateTime t(QDate(2024, 1, 2), QTime(3, 4, 5, 678));
        uint32_t seed = 12345;
        auto next = [&seed](int n) {
            seed = seed * 1103515245u + 12345u;
            return int((seed >> 8) % uint32_t(n));
        };
        uint32_t objectId = 4711;
        for (int d = 0; d < kDatagrams; ++d) {
            Datagram g;
            g.sensor = d % 2;
            for (int i = 0; i < kLinesPerDatagram; ++i) {
                t = t.addMSecs(7 + next(40));
                const int zone = 1 + next(64);
                const int kind = next(20);
                if (kind < 14)
                    g.bytes += simevents::motionZoneLine(
                        t, zone, 5.0 + next(9000) / 100.0, classes[next(7)], 1 + next(2), 0,
                        next(8), next(4), objectId++, next(900) / 100.0, 3.0 + next(1500) / 100.0);
                else if (kind < 18)
                    g.bytes += simevents::presenceZoneLine(t, zone, next(80), next(5), 0, next(8),
                                                           next(4), next(4), next(12), next(3),
                                                           next(3));
                else if (kind < 19)
                    g.bytes += simevents::loopZoneLine(t, uint32_t(next(1 << 16)), 0);
                else
                    g.bytes += simevents::heartbeatLine(t);
            }
            out.push_back(g);
        }
        return out;
    }();
    return all;
}

// The same datagrams cut into lines once, as the workers hand them over.
const std::vector<std::pair<int, QStringList>> &cutDatagrams()
{
    static const std::vector<std::pair<int, QStringList>> all = [] {
        std::vector<std::pair<int, QStringList>> out;
        EventMessageLineCutter cutter;
        for (const Datagram &g : datagrams())
            out.emplace_back(g.sensor, cutter.append(g.bytes));
        return out;
    }();
    return all;
}

void BM_CopyDatagram(benchmark::State &state)
{
    const auto &all = datagrams();
    std::vector<char> dst(4096);
    size_t d = 0;
    for (auto _ : state) {
        const QByteArray &b = all[d].bytes;
        std::memcpy(dst.data(), b.constData(), size_t(qMin(b.size(), 4096)));
        benchmark::ClobberMemory();
        d = (d + 1) % all.size();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLinesPerDatagram);
}
BENCHMARK(BM_CopyDatagram);

void BM_SplitDatagram(benchmark::State &state)
{
    const auto &all = datagrams();
    size_t d = 0;
    for (auto _ : state) {
        QList<QByteArray> parts = all[d].bytes.split('\n');
        benchmark::DoNotOptimize(parts);
        d = (d + 1) % all.size();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLinesPerDatagram);
}
BENCHMARK(BM_SplitDatagram);

// Reference: what a line costs without the window (cut, parse, count).
void BM_CutParseAndCount(benchmark::State &state)
{
    const auto &all = datagrams();
    EventMessageLineCutter cutter;
    QList<countingEntry> lists[2] = {newCountingList(), newCountingList()};
    size_t d = 0;
    for (auto _ : state) {
        const QStringList lines = cutter.append(all[d].bytes);
        for (const QString &l : lines)
            applyEventMessageCount(lists[all[d].sensor], parseEventMessageForCounting(l));
        d = (d + 1) % all.size();
    }
    benchmark::DoNotOptimize(lists);
    state.SetItemsProcessed(int64_t(state.iterations()) * kLinesPerDatagram);
}
BENCHMARK(BM_CutParseAndCount);

// The main window shown at 1920x1080, warmed up with a round of lines, with
// logging on (as the "Enable Logging" button leaves it).
struct ShownWindow {
    QTemporaryDir dir;
    ScriptedPrompts prompts; // names the log file
    std::unique_ptr<MainWindow> window;

    ShownWindow()
    {
        platform::setApplicationFolder(dir.path());
        QSettings s = platform::openSettings(platform::SettingsStore::Application);
        s.setValue(QStringLiteral("CheckUpdate"), 0);
        window = std::make_unique<MainWindow>(nullptr, 6400, 0);
        // Another size to look at (VERDANTA_BENCH_SIZE=1366x768); measured
        // figures are taken at 1920x1080.
        const QStringList size = qEnvironmentVariable("VERDANTA_BENCH_SIZE").split(QLatin1Char('x'));
        if (size.size() == 2)
            window->resize(size.at(0).toInt(), size.at(1).toInt());
        else
            window->resize(1920, 1080);
        window->show();
        QCoreApplication::processEvents();
        Prompts::install(&prompts);
        prompts.enqueue(dir.filePath(QStringLiteral("events.log")));
        if (auto *log = window->findChild<QPushButton *>(QStringLiteral("pushButtonLogEvents")))
            log->click();
        if (!probe(*window).eventLogFile())
            qWarning("event log not opened");
        // One round first, so the lists and the table hold what they hold in use.
        for (const auto &g : cutDatagrams()) {
            for (const QString &l : g.second)
                window->slotDataMessageProcessing(uint8_it(g.first), l);
            QCoreApplication::processEvents();
        }
        // Everything shown, so that what is on screen does not hang on when
        // the last fill fell.
        window->flushEventMessageLists();
        QCoreApplication::processEvents();
        // To look at what the lines leave on screen: the window as drawn.
        const QString grab = qEnvironmentVariable("VERDANTA_BENCH_GRAB");
        if (!grab.isEmpty())
            window->grab().save(grab);
        grabTurns();
    }
    // VERDANTA_BENCH_GRAB_TURNS=<n> with VERDANTA_BENCH_GRAB_DIR=<folder>: n
    // more datagrams, each followed by one turn of the event loop as the
    // benchmark turns it, and what the window shows then (its backing store,
    // turn-<i>.png); then a few more turns to let everything settle, and
    // what it shows (screen-<i>.png) beside the window drawn afresh
    // (drawn-<i>.png). Two builds compare turn by turn; within one build a
    // settled screen must be what drawing afresh shows.
    void grabTurns()
    {
        const int turns = qEnvironmentVariableIntValue("VERDANTA_BENCH_GRAB_TURNS");
        const QDir dir(qEnvironmentVariable("VERDANTA_BENCH_GRAB_DIR"));
        if (turns <= 0 || !dir.exists())
            return;
        const auto screen = [this] {
            return QGuiApplication::primaryScreen()->grabWindow(window->winId());
        };
        const auto &all = cutDatagrams();
        for (int t = 0; t < turns; ++t) {
            const auto &g = all[size_t(t) % all.size()];
            for (const QString &l : g.second)
                window->slotDataMessageProcessing(uint8_it(g.first), l);
            QCoreApplication::processEvents();
            const QString n = QString::number(t).rightJustified(3, QLatin1Char('0'));
            screen().save(dir.filePath(QStringLiteral("turn-%1.png").arg(n)));
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
            screen().save(dir.filePath(QStringLiteral("screen-%1.png").arg(n)));
            window->grab().save(dir.filePath(QStringLiteral("drawn-%1.png").arg(n)));
        }
    }
    // The first sensor's list on show (its tab current).
    QListView *showFirstList()
    {
        window->findChild<QTabWidget *>(QStringLiteral("tabWidgetEventmessages"))->setCurrentIndex(0);
        QCoreApplication::processEvents();
        return window->findChild<QListView *>(QStringLiteral("listEventMessages1"));
    }
    ~ShownWindow()
    {
        window->closeEventLog();
        window.reset();
        Prompts::install(nullptr);
        platform::setApplicationFolder(QString());
    }
};

// A datagram's line through the shown window; the argument takes the steps
// apart: 0 the slot alone (log, counting, cells), 1 with the lists filled (the
// flush timer's work), 2 with the posted events (repaints) delivered. Every
// line is filled and painted here; the real-time runs give the cost as used.
void BM_WindowLines(benchmark::State &state)
{
    ShownWindow w;
    const auto &all = cutDatagrams();
    size_t d = 0;
    for (auto _ : state) {
        for (const QString &l : all[d].second)
            w.window->slotDataMessageProcessing(uint8_it(all[d].first), l);
        if (state.range(0) >= 1)
            w.window->flushEventMessageLists();
        if (state.range(0) >= 2)
            QCoreApplication::sendPostedEvents();
        d = (d + 1) % all.size();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLinesPerDatagram);
}
BENCHMARK(BM_WindowLines)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The same with a whole turn of the event loop after each datagram, timers
// included: lines arriving faster than the lists repaint are filled in
// batches, as in use.
void BM_WindowLinesFullTurn(benchmark::State &state)
{
    ShownWindow w;
    const auto &all = cutDatagrams();
    size_t d = 0;
    for (auto _ : state) {
        for (const QString &l : all[d].second)
            w.window->slotDataMessageProcessing(uint8_it(all[d].first), l);
        QCoreApplication::processEvents();
        d = (d + 1) % all.size();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLinesPerDatagram);
}
BENCHMARK(BM_WindowLinesFullTurn)->Unit(benchmark::kMicrosecond);


// The bare reference: what a plain Qt window does with the same lines, every
// line on its own: written to the log, both lists trimmed to the same 11
// lines and the line appended to its sensor's list, scrolled to the bottom,
// and the zone's counts set in a plain table model.
struct StockWindow {
    QTemporaryDir dir;
    QWidget top;
    QTabWidget tabs{&top};
    QListWidget lists[2];
    QStandardItemModel models[2];
    QTableView tables[2];
    QList<countingEntry> counts[2] = {newCountingList(), newCountingList()};
    QFile log;
    QTextStream logStream;

    StockWindow()
    {
        for (int n = 0; n < 2; ++n) {
            tabs.addTab(&lists[n], QStringLiteral("Sensor %1").arg(n + 1));
            models[n].setRowCount(6);
            models[n].setColumnCount(counts[n].size());
            for (int r = 0; r < 6; ++r)
                for (int c = 0; c < counts[n].size(); ++c)
                    models[n].setData(models[n].index(r, c), 0, Qt::EditRole);
            tables[n].setParent(&top);
            tables[n].setModel(&models[n]);
        }
        tabs.setGeometry(0, 0, 1900, 500);
        tables[0].setGeometry(0, 510, 1900, 260);
        tables[1].setGeometry(0, 780, 1900, 260);
        top.resize(1920, 1080);
        top.show();
        log.setFileName(dir.filePath(QStringLiteral("events.log")));
        log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
        logStream.setDevice(&log);
        for (const auto &g : cutDatagrams())
            for (const QString &l : g.second)
                line(g.first, l);
        QCoreApplication::processEvents();
    }
    void line(int sensor, const QString &text)
    {
        logStream << "Sensor" << sensor << ';' << text << '\n';
        logStream.flush();
        for (QListWidget &l : lists) {
            if (l.count() > 10)
                delete l.takeItem(0);
        }
        lists[sensor].addItem(text);
        lists[sensor].scrollToBottom();
        const EventMessageCount count = parseEventMessageForCounting(text);
        const int zone = count.zone - 1;
        if (count.kind == EventMessageCount::Error || count.kind == EventMessageCount::Ignored
            || !applyEventMessageCount(counts[sensor], count) || zone < 0 || zone >= counts[sensor].size())
            return;
        const countingEntry &e = counts[sensor].at(zone);
        QStandardItemModel &m = models[sensor];
        const QVariant values[6] = {e.pedestBike, e.car, e.smallTruck, e.bigTruck, e.queueLength, e.msgCount};
        for (int r = 0; r < 6; ++r) {
            if (m.data(m.index(r, zone), Qt::EditRole) != values[r])
                m.setData(m.index(r, zone), values[r], Qt::EditRole);
        }
    }
};

void BM_StockLinesFullTurn(benchmark::State &state)
{
    StockWindow w;
    const auto &all = cutDatagrams();
    size_t d = 0;
    for (auto _ : state) {
        for (const QString &l : all[d].second)
            w.line(all[d].first, l);
        QCoreApplication::processEvents();
        d = (d + 1) % all.size();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLinesPerDatagram);
}
BENCHMARK(BM_StockLinesFullTurn)->Unit(benchmark::kMicrosecond);

// CPU time of the calling thread (the GUI thread: the window's whole cost).
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The newest line a list view shows (empty when none).
QString newestLine(const QAbstractItemView *list)
{
    const QAbstractItemModel *m = list->model();
    return m->rowCount() > 0 ? m->index(m->rowCount() - 1, 0).data().toString() : QString();
}

// Notes when each line of sensor 1 arrived, and when the shown list first
// painted it or a newer line: a line that was dropped from the list before
// the next repaint counts as shown by that repaint.
class ScreenWatch : public QObject
{
public:
    ScreenWatch(QAbstractItemView *list, QElapsedTimer *clock) : list_(list), clock_(clock)
    {
        list->viewport()->installEventFilter(this);
    }
    void arrived(const QString &line) { waiting_.push_back({line, clock_->nsecsElapsed()}); }
    std::vector<double> latenciesMs;
    size_t unseen() const { return waiting_.size() - next_; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || list_->model()->rowCount() == 0)
            return false;
        const QString newest = newestLine(list_);
        size_t upTo = next_;
        for (size_t i = waiting_.size(); i > next_; --i) {
            if (waiting_[i - 1].first == newest) {
                upTo = i;
                break;
            }
        }
        const qint64 now = clock_->nsecsElapsed();
        for (; next_ < upTo; ++next_)
            latenciesMs.push_back(double(now - waiting_[next_].second) / 1e6);
        return false;
    }

private:
    QAbstractItemView *list_;
    QElapsedTimer *clock_;
    std::vector<std::pair<QString, qint64>> waiting_;
    size_t next_ = 0;
};

// Lines fed at `perSecond` (both sensors in turn) for `seconds`, each as its
// own queued call, as the workers' signals arrive; then a quarter second for
// the last repaint. Reports the GUI thread's share of a core over the
// feeding (cpu_%_core) and the lines' time to the screen.
template <typename Sink>
void realTime(benchmark::State &state, Sink &&deliver, QAbstractItemView *shownList, double perSecond,
              double seconds)
{
    const auto &all = cutDatagrams();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        std::unique_ptr<ScreenWatch> watch;
        if (shownList)
            watch = std::make_unique<ScreenWatch>(shownList, &clock);
        const size_t total = size_t(perSecond * seconds);
        // The lines come from another thread, as the workers' signals do:
        // each is a queued call, and the GUI thread only wakes for them.
        std::atomic<bool> stop{false};
        std::thread feeder([&] {
            const auto start = std::chrono::steady_clock::now();
            for (size_t sent = 0; sent < total && !stop; ++sent) {
                std::this_thread::sleep_until(
                    start + std::chrono::nanoseconds(qint64(double(sent) * 1e9 / perSecond)));
                const auto &g = all[sent % all.size()];
                for (const QString &l : g.second) {
                    QMetaObject::invokeMethod(qApp, [&, sensor = g.first, l] {
                        if (watch && sensor == 0)
                            watch->arrived(l);
                        deliver(sensor, l);
                    }, Qt::QueuedConnection);
                }
            }
        });
        QEventLoop loop;
        const auto runFor = [&loop](int ms) {
            QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
            loop.exec();
        };
        const double cpu0 = threadCpuSeconds();
        runFor(int(seconds * 1000));
        const double cpu1 = threadCpuSeconds();
        const double wall = double(clock.nsecsElapsed()) / 1e9;
        stop = true;
        feeder.join();
        runFor(250);  // the last lines' repaint
        state.counters["cpu_%_core"] = 100.0 * (cpu1 - cpu0) / wall;
        state.counters["lines"] = double(total);
        if (watch) {
            std::vector<double> &l = watch->latenciesMs;
            std::sort(l.begin(), l.end());
            state.counters["shown_lines"] = double(l.size());
            state.counters["never_shown"] = double(watch->unseen());
            state.counters["to_screen_median_ms"] = l.empty() ? -1 : l[l.size() / 2];
            state.counters["to_screen_p99_ms"] = l.empty() ? -1 : l[std::min(l.size() - 1, l.size() * 99 / 100)];
            state.counters["to_screen_max_ms"] = l.empty() ? -1 : l.back();
        }
    }
}

constexpr double kSteadyPerSecond = 200;  // two sensors at 100 lines/s each
constexpr double kSteadySeconds = 5;
constexpr double kBurstPerSecond = 2000;  // 2,000 lines in one second
constexpr double kBurstSeconds = 1;

// The harness alone (timers and queued calls, no window): what the runs
// below spend besides the window.
void BM_RealTimeFeederOnly(benchmark::State &state)
{
    realTime(state, [](int, const QString &) {}, nullptr, kSteadyPerSecond, kSteadySeconds);
}
BENCHMARK(BM_RealTimeFeederOnly)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Argument 1: with the event log on (as "Enable Logging" leaves it), 0: off,
// 2: off and the counting paused (no table cell changes): the parts apart.
void BM_SteadyTwoSensorsWindow(benchmark::State &state)
{
    ShownWindow w;
    if (state.range(0) != 1)
        w.window->closeEventLog();
    if (state.range(0) == 2)
        w.window->findChild<QPushButton *>(QStringLiteral("pushPauseResume"))->click();
    QListView *shown = w.showFirstList();
    realTime(state, [&](int sensor, const QString &l) {
        w.window->slotDataMessageProcessing(uint8_it(sensor), l);
    }, shown, kSteadyPerSecond, kSteadySeconds);
}
BENCHMARK(BM_SteadyTwoSensorsWindow)->Arg(1)->Arg(0)->Arg(2)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SteadyTwoSensorsStock(benchmark::State &state)
{
    StockWindow w;
    realTime(state, [&](int sensor, const QString &l) { w.line(sensor, l); }, &w.lists[0],
             kSteadyPerSecond, kSteadySeconds);
}
BENCHMARK(BM_SteadyTwoSensorsStock)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BurstWindow(benchmark::State &state)
{
    ShownWindow w;
    QListView *shown = w.showFirstList();
    realTime(state, [&](int sensor, const QString &l) {
        w.window->slotDataMessageProcessing(uint8_it(sensor), l);
    }, shown, kBurstPerSecond, kBurstSeconds);
}
BENCHMARK(BM_BurstWindow)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BurstStock(benchmark::State &state)
{
    StockWindow w;
    realTime(state, [&](int sensor, const QString &l) { w.line(sensor, l); }, &w.lists[0],
             kBurstPerSecond, kBurstSeconds);
}
BENCHMARK(BM_BurstStock)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- the whole process, with the sender in another one ----

qint64 monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// CPU time of the whole process: every thread, user and system.
double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Times any thread of the process went to sleep (each is one wake-up).
double processSleeps()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_nvcsw);
}

// A line with its time field replaced by "T" and the sender's monotonic
// clock in ns (the readers never parse that field; the clock is the
// machine's, so both processes read the same one).
QByteArray stamped(const QByteArray &line, qint64 ns)
{
    const int a = line.indexOf(';');
    int b = line.indexOf(';', a + 1);
    if (b < 0)
        b = line.indexOf('\n', a + 1);
    if (a < 0 || b < 0)
        return line;
    return line.left(a + 1) + 'T' + QByteArray::number(ns) + line.mid(b);
}

qint64 stampOf(const QString &line)
{
    const int a = line.indexOf(QLatin1Char(';'));
    if (a < 0 || a + 1 >= line.size() || line.at(a + 1) != QLatin1Char('T'))
        return -1;
    int b = line.indexOf(QLatin1Char(';'), a + 1);
    if (b < 0)
        b = line.size();
    return line.midRef(a + 2, b - a - 2).toLongLong();
}

// The schedule all processes of BM_ProcessLines follow, on the machine's
// monotonic clock: from `startNs` on, `pairs` pairs of windows of `seconds`,
// the sender quiet in the first of each pair and sending in the second.
struct Schedule {
    qint64 startNs = 0;
    int pairs = 3;
    int seconds = 10;
    qint64 windowStart(int w) const { return startNs + qint64(w) * seconds * 1000000000LL; }
    qint64 endNs() const { return windowStart(2 * pairs); }
};

const char *const kSensorAddress[2] = {"127.0.0.2", "127.0.0.3"};
constexpr quint16 kReferenceUdpPort = 62201;

// The sender process: `bench_eventmessages --event-sender START_NS PAIRS
// SECONDS SENSORS tcp|udp` sends the benchmark's lines in the sending
// windows, one per datagram or TCP write, kPerSensorPerSecond from each
// sensor's address, evenly paced. Over UDP each goes to port 62200 (the
// window) and kReferenceUdpPort (the reference) of 127.0.0.1; over TCP it
// listens on port 62150 of each sensor's address, as a sensor does, and
// writes each line to every client of that sensor.
constexpr double kPerSensorPerSecond = 100;

int runSender(const Schedule &plan, int sensors, bool tcp)
{
    int fds[2] = {-1, -1};
    std::vector<int> clients[2];
    for (int n = 0; n < sensors; ++n) {
        fds[n] = socket(AF_INET, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK, 0);
        const int on = 1;
        setsockopt(fds[n], SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(tcp ? 62150 : 0);
        inet_pton(AF_INET, kSensorAddress[n], &a.sin_addr);
        if (fds[n] < 0 || bind(fds[n], reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
            || (tcp && listen(fds[n], 8) != 0)) {
            std::perror("event sender: bind");
            return 1;
        }
    }
    // The window connects once it has read this (a client refused for
    // coming too early would not retry).
    std::printf("listening\n");
    std::fflush(stdout);
    auto acceptClients = [&] {
        for (int n = 0; tcp && n < sensors; ++n) {
            int c;
            while ((c = accept(fds[n], nullptr, nullptr)) >= 0) {
                const int one = 1;
                setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                clients[n].push_back(c);
            }
        }
    };
    sockaddr_in to[2]{};
    for (int i = 0; i < 2; ++i) {
        to[i].sin_family = AF_INET;
        to[i].sin_port = htons(i == 0 ? 62200 : kReferenceUdpPort);
        inet_pton(AF_INET, "127.0.0.1", &to[i].sin_addr);
    }
    const auto &all = datagrams();
    const double perSecond = kPerSensorPerSecond * sensors;
    size_t line = 0;
    for (int p = 0; p < plan.pairs; ++p) {
        // The quiet window: only clients are taken in.
        while (monotonicNs() < plan.windowStart(2 * p + 1)) {
            acceptClients();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const qint64 begin = plan.windowStart(2 * p + 1);
        const size_t total = size_t(plan.seconds * perSecond);
        for (size_t sent = 0; sent < total; ++sent) {
            const qint64 due = begin + qint64(double(sent) * 1e9 / perSecond);
            while (monotonicNs() < due)
                std::this_thread::sleep_for(std::chrono::nanoseconds(due - monotonicNs()));
            const int n = int(sent % size_t(sensors));
            const QByteArray bytes = stamped(all[line++ % all.size()].bytes, monotonicNs());
            if (tcp) {
                acceptClients();
                for (int c : clients[n])
                    send(c, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
            } else {
                for (const sockaddr_in &t : to)
                    sendto(fds[n], bytes.constData(), size_t(bytes.size()), 0,
                           reinterpret_cast<const sockaddr *>(&t), sizeof t);
            }
        }
    }
    while (monotonicNs() < plan.endNs())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (int n = 0; n < sensors; ++n) {
        for (int c : clients[n])
            close(c);
        close(fds[n]);
    }
    return 0;
}

// The reference process: `bench_eventmessages --event-reference SENSORS
// tcp|udp`: a minimal Qt program that receives the same lines (UDP on
// kReferenceUdpPort, or a TCP client of each sensor) and shows each
// sensor's last 11 in a plain list view, one tab per sensor, as lines come.
int runReference(int argc, char **argv, int sensors, bool tcp)
{
    QApplication app(argc, argv);
    QTabWidget tabs;
    QStringListModel models[2];
    QListView views[2];
    for (int n = 0; n < sensors; ++n) {
        views[n].setModel(&models[n]);
        tabs.addTab(&views[n], QStringLiteral("Sensor %1").arg(n + 1));
    }
    tabs.resize(364, 255);
    tabs.show();
    auto add = [&](int n, const QByteArray &line) {
        QStringListModel &m = models[n];
        const int row = m.rowCount();
        m.insertRows(row, 1);
        m.setData(m.index(row), QString::fromUtf8(line));
        if (m.rowCount() > 11)
            m.removeRows(0, m.rowCount() - 11);
        views[n].scrollToBottom();
    };
    QUdpSocket udp;
    QTcpSocket tcpSockets[2];
    QByteArray pending[2];
    if (tcp) {
        for (int n = 0; n < sensors; ++n) {
            QObject::connect(&tcpSockets[n], &QTcpSocket::readyRead, &app, [&, n] {
                pending[n] += tcpSockets[n].readAll();
                int end;
                while ((end = pending[n].indexOf('\n')) >= 0) {
                    add(n, pending[n].left(end));
                    pending[n].remove(0, end + 1);
                }
            });
            tcpSockets[n].connectToHost(QString::fromLatin1(kSensorAddress[n]), 62150);
        }
    } else {
        if (!udp.bind(QHostAddress::LocalHost, kReferenceUdpPort)) {
            std::fprintf(stderr, "event reference: bind failed\n");
            return 1;
        }
        QObject::connect(&udp, &QUdpSocket::readyRead, &app, [&] {
            while (udp.hasPendingDatagrams()) {
                const QNetworkDatagram d = udp.receiveDatagram();
                const int n = d.senderAddress().toString() == QLatin1String(kSensorAddress[1]) ? 1 : 0;
                for (const QByteArray &l : d.data().split('\n'))
                    if (!l.isEmpty() && n < sensors)
                        add(n, l);
            }
        });
    }
    return app.exec();
}

// Runs the event loop for `ms`.
void runLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Sensor 1's lines from the other process: when each reached the window
// (its send stamp), and when the shown list first painted it or a newer one.
class StampWatch : public QObject
{
public:
    explicit StampWatch(QAbstractItemView *list) : list_(list) { list->viewport()->installEventFilter(this); }
    void arrived(const QStringList &lines)
    {
        const qint64 now = monotonicNs();
        for (const QString &l : lines) {
            const qint64 ns = stampOf(l);
            if (ns > 0 && recording) {
                waiting_.push_back({ns, now});
                toGuiMs.push_back(double(now - ns) / 1e6);
            }
        }
    }
    bool recording = false;
    std::vector<double> latenciesMs;
    // The two legs: from the send to the lines' arrival in the GUI thread
    // (the receiver's batch and the hand-over), and from there to the paint.
    std::vector<double> toGuiMs, inGuiMs;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || list_->model()->rowCount() == 0)
            return false;
        const qint64 newest = stampOf(newestLine(list_));
        const qint64 now = monotonicNs();
        size_t k = 0;
        for (; k < waiting_.size() && waiting_[k].first <= newest; ++k) {
            latenciesMs.push_back(double(now - waiting_[k].first) / 1e6);
            inGuiMs.push_back(double(now - waiting_[k].second) / 1e6);
        }
        waiting_.erase(waiting_.begin(), waiting_.begin() + long(k));
        return false;
    }

private:
    QAbstractItemView *list_;
    std::vector<std::pair<qint64, qint64>> waiting_;  // sent, reached the GUI thread
};

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// CPU seconds (user + system) of another process, from /proc; -1 when gone.
double processCpuSeconds(qint64 pid)
{
    if (pid <= 0)
        return 0;
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // The fields after the command's name, which may hold blanks.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// The machine's load averages (1, 5 and 15 minutes).
QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(f.readLine()).section(QLatin1Char(' '), 0, 2);
}

// The X servers BM_ProcessLines counts (VERDANTA_BENCH_XVFB=1): the window's
// and the reference's, each on its own display; 0 when offscreen.
qint64 g_windowXPid = 0;
qint64 g_referenceXPid = 0;
QString g_referenceDisplay;

// The lines as users get them (transport 0 UDP or 1 TCP; 1 or 2 sensors at
// 100 lines/s each) against a minimal Qt program receiving the same lines
// in the same minutes (runReference). A sender follows VERDANTA_BENCH_PAIRS
// (3) pairs of VERDANTA_BENCH_SECONDS (10) windows, quiet then sending; for
// each process and, under VERDANTA_BENCH_XVFB=1, its X server, the lines'
// cost is the sending window's share of a core less the quiet one's. Also
// sensor 1's lines' time to the shown list, and the load. Needs a network
// namespace of its own (fixed addresses and ports):
//   unshare -n sh -c 'ip link set lo up; VERDANTA_BENCH_XVFB=1 \
//     build/bench/bench_eventmessages --benchmark_filter=BM_ProcessLines'
void BM_ProcessLines(benchmark::State &state)
{
    const bool tcp = state.range(0) == 1;
    const int sensors = int(state.range(1));
    Schedule plan;
    if (qEnvironmentVariableIsSet("VERDANTA_BENCH_SECONDS"))
        plan.seconds = qEnvironmentVariableIntValue("VERDANTA_BENCH_SECONDS");
    if (qEnvironmentVariableIsSet("VERDANTA_BENCH_PAIRS"))
        plan.pairs = qEnvironmentVariableIntValue("VERDANTA_BENCH_PAIRS");
    const QString transport = tcp ? QStringLiteral("tcp") : QStringLiteral("udp");

    ShownWindow w;
    w.window->closeEventLog();
    MainWindow &win = *w.window;
    // Leading in: the sender listens and the clients connect.
    plan.startNs = monotonicNs() + 3000000000LL;
    QProcess sender;
    sender.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sender.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--event-sender"), QString::number(plan.startNs), QString::number(plan.pairs),
                  QString::number(plan.seconds), QString::number(sensors), transport});
    QProcess reference;
    reference.setProcessChannelMode(QProcess::ForwardedChannels);
    if (!g_referenceDisplay.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), g_referenceDisplay);
        reference.setProcessEnvironment(env);
    }
    if (!sender.waitForStarted(5000) || !sender.waitForReadyRead(30000)) {
        state.SkipWithError("the sender process did not start");
        return;
    }
    reference.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--event-reference"), QString::number(sensors), transport});
    if (!reference.waitForStarted(5000)) {
        state.SkipWithError("the reference process did not start");
        return;
    }
    for (int n = 0; n < 2; ++n) {
        emit win.signalSetConnectedAddress_Sensor1(uint8_it(n), QString::fromLatin1(kSensorAddress[n]));
        emit win.signalSetConnectedAddress_Sensor2(uint8_it(n), QString::fromLatin1(kSensorAddress[n]));
    }
    if (tcp) {
        emit win.signalInitTCPSocket_Sensor1(0);
        if (sensors > 1)
            emit win.signalInitTCPSocket_Sensor2(1);
    } else {
        emit win.signalInitUDPSocket_Sensor1(0, 0, 0, 0, 0, 0, 0);
        if (sensors > 1)
            emit win.signalInitUDPSocket_Sensor2(1, 0, 0, 0, 0, 0, 0);
    }
    QListView *shown = w.showFirstList();
    StampWatch watch(shown);
    QObject::connect(probe(win).appData1(), &applicationdataclass::signalDataMessagesReceived, &watch,
                     [&watch](uint8_it n, const QStringList &lines) {
                         if (n == 0)
                             watch.arrived(lines);
                     });
    const qint64 refPid = reference.processId();
    auto readings = [&] {
        return std::array<double, 5>{processCpuSeconds(), processCpuSeconds(g_windowXPid),
                                     processCpuSeconds(refPid), processCpuSeconds(g_referenceXPid),
                                     processSleeps()};
    };
    // Per window: the window, its X server, the reference, its X server
    // (shares of a core) and the window's sleeps per second.
    std::vector<std::array<double, 5>> quiet, sending;
    const QString load0 = loadAverage();
    for (auto _ : state) {
        for (int k = 0; k < 2 * plan.pairs; ++k) {
            while (monotonicNs() < plan.windowStart(k))
                runLoop(int(qBound<qint64>(1, (plan.windowStart(k) - monotonicNs()) / 1000000, 20)));
            const auto r0 = readings();
            watch.recording = k % 2 == 1;
            // The window's end, on the schedule.
            while (monotonicNs() < plan.windowStart(k + 1))
                runLoop(int(qBound<qint64>(1, (plan.windowStart(k + 1) - monotonicNs()) / 1000000, 50)));
            const auto r1 = readings();
            watch.recording = false;
            std::array<double, 5> share{};
            for (size_t i = 0; i < share.size(); ++i)
                share[i] = 100.0 * (r1[i] - r0[i]) / plan.seconds;
            share[4] /= 100.0;
            (k % 2 ? sending : quiet).push_back(share);
        }
    }
    sender.waitForFinished(5000);
    reference.terminate();
    if (!reference.waitForFinished(5000))
        reference.kill();
    const QString load1 = loadAverage();

    // What the lines add, per pair, then the median over the pairs.
    auto added = [&](size_t i) {
        std::vector<double> v;
        for (size_t p = 0; p < sending.size(); ++p)
            v.push_back(sending[p][i] - quiet[p][i]);
        return median(v);
    };
    std::vector<double> ratios;
    for (size_t p = 0; p < sending.size(); ++p) {
        const double app = sending[p][0] - quiet[p][0] + sending[p][1] - quiet[p][1];
        const double ref = sending[p][2] - quiet[p][2] + sending[p][3] - quiet[p][3];
        ratios.push_back(ref > 0 ? app / ref : -1);
        std::fprintf(stderr, "%s, %d sensor(s), pair %zu: lines add %.2f %% of a core to the application"
                     " (+ X server %.2f %%), %.2f %% to the reference (+ X server %.2f %%): %.2fx\n",
                     qPrintable(transport), sensors, p, sending[p][0] - quiet[p][0], sending[p][1] - quiet[p][1],
                     sending[p][2] - quiet[p][2], sending[p][3] - quiet[p][3], ratios.back());
    }
    std::fprintf(stderr, "load before %s, after %s\n", qPrintable(load0), qPrintable(load1));
    state.counters["app_lines_%"] = added(0);
    state.counters["app_x_lines_%"] = added(1);
    state.counters["ref_lines_%"] = added(2);
    state.counters["ref_x_lines_%"] = added(3);
    state.counters["ratio_app_x_to_ref_x"] = median(ratios);
    state.counters["wakeups_per_s_lines"] = added(4);
    std::vector<double> &l = watch.latenciesMs;
    std::sort(l.begin(), l.end());
    state.counters["shown_lines"] = double(l.size());
    state.counters["to_screen_median_ms"] = l.empty() ? -1 : l[l.size() / 2];
    state.counters["to_screen_p99_ms"] = l.empty() ? -1 : l[std::min(l.size() - 1, l.size() * 99 / 100)];
    state.counters["to_screen_max_ms"] = l.empty() ? -1 : l.back();
    for (auto leg : {std::make_pair("to_gui", &watch.toGuiMs), std::make_pair("in_gui", &watch.inGuiMs)}) {
        std::vector<double> &v = *leg.second;
        std::sort(v.begin(), v.end());
        const std::string name = leg.first;
        state.counters[name + "_median_ms"] = v.empty() ? -1 : v[v.size() / 2];
        state.counters[name + "_p99_ms"] = v.empty() ? -1 : v[std::min(v.size() - 1, v.size() * 99 / 100)];
    }
}
BENCHMARK(BM_ProcessLines)
    ->ArgNames({"tcp", "sensors"})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// Starts Xvfb on a free display (VERDANTA_BENCH_SIZE, default 1920x1080);
// its pid and ":N", or 0 when it did not start. The number is our own pick,
// far above the usual ones, free in the socket folder that every namespace
// shares: with -displayfd the servers of helpers running beside us took the
// low numbers, and now and then a server of ours ended at its start.
qint64 startXvfb(QString *display)
{
    const QStringList size = qEnvironmentVariable("VERDANTA_BENCH_SIZE").split(QLatin1Char('x'));
    const QString screen = size.size() == 2 ? qEnvironmentVariable("VERDANTA_BENCH_SIZE") : QStringLiteral("1920x1080");
    const QByteArray geometry = screen.toLatin1() + "x24";
    static int next = 431;
    for (; next < 500; ++next) {
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(next);
        if (QFile::exists(socket) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(next)))
            continue;
        const QByteArray number = ':' + QByteArray::number(next);
        const pid_t pid = fork();
        if (pid == 0) {
            execlp("Xvfb", "Xvfb", number.constData(), "-screen", "0", geometry.constData(), "-nolisten", "tcp",
                   "-noreset", static_cast<char *>(nullptr));
            _exit(127);
        }
        if (pid < 0)
            return 0;
        // Up to 5 s for its socket; one that ends first (the number was
        // taken meanwhile) gives way to the next number.
        bool ended = false;
        for (int i = 0; i < 50 && !ended; ++i) {
            if (QFile::exists(socket)) {
                *display = QString::fromLatin1(number);
                ++next;
                return pid;
            }
            int status = 0;
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!ended) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 7 && std::strcmp(argv[1], "--event-sender") == 0) {
        Schedule plan;
        plan.startNs = std::atoll(argv[2]);
        plan.pairs = std::atoi(argv[3]);
        plan.seconds = std::atoi(argv[4]);
        return runSender(plan, std::atoi(argv[5]), std::strcmp(argv[6], "tcp") == 0);
    }
    if (argc == 4 && std::strcmp(argv[1], "--event-reference") == 0) {
        if (!qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return runReference(argc, argv, std::atoi(argv[2]), std::strcmp(argv[3], "tcp") == 0);
    }
    // Under X servers of their own, counted beside the processes.
    if (qEnvironmentVariableIntValue("VERDANTA_BENCH_XVFB") == 1) {
        QString display;
        g_windowXPid = startXvfb(&display);
        g_referenceXPid = startXvfb(&g_referenceDisplay);
        if (!g_windowXPid || !g_referenceXPid) {
            std::fprintf(stderr, "Xvfb did not start\n");
            return 1;
        }
        qputenv("DISPLAY", display.toLatin1());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    // Offscreen unless told otherwise (an X server to look at the window on).
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (qint64 pid : {g_windowXPid, g_referenceXPid})
        if (pid > 0)
            kill(pid_t(pid), SIGTERM);
    return 0;
}
