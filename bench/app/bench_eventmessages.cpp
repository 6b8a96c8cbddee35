// Event messages: cutting datagrams into lines, reading a line for the
// counting, and the shown main window's whole handling of a line (list,
// counting table, event log, the event loop turned after every datagram).
// The lines change as a busy sensor's do (time stamps, zones, classes, speeds,
// presence counts, loop-zone and heartbeat lines, both sensors). References in
// the same run: copying and splitting the datagrams, and cutting, parsing and
// counting the lines without the window.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstring>
#include <memory>

#include "eventmessagecounting.h"
#include "eventmessageformat.h"
#include "eventmessagelines.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "plaintextglyphs.h"
#include "../plotwidget/tilecounters.h"
#include "platform.h"

namespace {

constexpr int kLinesPerDatagram = 12;
constexpr int kDatagrams = 512;  // more than any cache of the window could hold

struct Datagram {
    int sensor = 0;
    QByteArray bytes;
};

// 512 datagrams of 12 lines, each line different from every other.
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
            g.sensor = d % 3 == 2 ? 1 : 0;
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
    std::unique_ptr<MainWindow> window;

    ShownWindow()
    {
        platform::setApplicationFolder(dir.path());
        QSettings s(QStringLiteral("Korvalis GmbH"), QStringLiteral("Verdanta SE"));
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
        probe(*window).eventLogFile().reset(new QFile(dir.filePath(QStringLiteral("events.log"))));
        probe(*window).eventLogFile()->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
        probe(*window).eventLogStream().reset(new QTextStream(probe(*window).eventLogFile().get()));
        probe(*window).eventLogStream()->setCodec(platform::localCodec());
        // One round first, so the lists and the table hold what they hold in use.
        for (const auto &g : cutDatagrams()) {
            for (const QString &l : g.second)
                window->slotDataMessageProcessing(uint8_it(g.first), l);
            QCoreApplication::processEvents();
        }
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
    ~ShownWindow()
    {
        window->closeEventLog();
        window.reset();
        platform::setApplicationFolder(QString());
    }
};

// A datagram's lines through the shown window; the argument takes the steps
// apart: 0 the slot alone (log, counting, cells), 1 with the lists filled (the
// zero-time timer's work), 2 with the posted events (repaints) delivered. A
// view's own zero-time timers (a hidden or unfollowed list's layout) run only
// in an event-loop turn: BM_WindowLinesFullTurn includes them and is the
// figure to compare. items_per_second counts lines.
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
// included: the whole cost of a line.
void BM_WindowLinesFullTurn(benchmark::State &state)
{
    ShownWindow w;
    const auto &all = cutDatagrams();
    size_t d = 0;
    const PlainTextGlyphs::TileStats before = PlainTextGlyphs::tileStats();
    for (auto _ : state) {
        for (const QString &l : all[d].second)
            w.window->slotDataMessageProcessing(uint8_it(all[d].first), l);
        QCoreApplication::processEvents();
        d = (d + 1) % all.size();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLinesPerDatagram);
    reportTileCounters(state, before);
}
BENCHMARK(BM_WindowLinesFullTurn)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Offscreen unless told otherwise (an X server to look at the window on).
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
