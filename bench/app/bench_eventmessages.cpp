// Event messages: cutting received datagrams into lines, reading a line for
// the counting, and the main window's whole handling of one line (list,
// counting table). References in the same run: copying the datagram, and
// splitting it at its line feeds with QByteArray::split.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstring>
#include <memory>

#include "eventmessagecounting.h"
#include "eventmessageformat.h"
#include "eventmessagelines.h"
#include "mainwindow.h"
#include "platform.h"

namespace {

// A datagram as a busy sensor sends it: motion- and presence-zone lines.
QByteArray datagram()
{
    const QDateTime t(QDate(2024, 1, 2), QTime(3, 4, 5, 678));
    QByteArray d;
    for (int i = 0; i < 12; ++i) {
        d += i % 3 == 2 ? simevents::presenceZoneLine(t, 1 + i, 12 + i, 2, 0, 1, 1, 1, 3, 0, 0)
                        : simevents::motionZoneLine(t, 1 + i, 45.1 + i, i % 2 ? 30 : 70, 1, 0, 1,
                                                    2, 4711 + i, 0, 4.5);
    }
    return d;
}

void BM_CopyDatagram(benchmark::State &state)
{
    const QByteArray d = datagram();
    std::vector<char> dst(size_t(d.size()));
    for (auto _ : state) {
        std::memcpy(dst.data(), d.constData(), size_t(d.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * d.size());
}
BENCHMARK(BM_CopyDatagram);

void BM_SplitDatagram(benchmark::State &state)
{
    const QByteArray d = datagram();
    for (auto _ : state) {
        QList<QByteArray> parts = d.split('\n');
        benchmark::DoNotOptimize(parts);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 12);
}
BENCHMARK(BM_SplitDatagram);

void BM_CutDatagram(benchmark::State &state)
{
    const QByteArray d = datagram();
    EventMessageLineCutter cutter;
    for (auto _ : state) {
        QStringList lines = cutter.append(d);
        benchmark::DoNotOptimize(lines);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 12);
}
BENCHMARK(BM_CutDatagram);

void BM_ParseAndCount(benchmark::State &state)
{
    EventMessageLineCutter cutter;
    const QStringList lines = cutter.append(datagram());
    QList<countingEntry> list = newCountingList();
    for (auto _ : state) {
        for (const QString &l : lines)
            applyEventMessageCount(list, parseEventMessageForCounting(l));
    }
    benchmark::DoNotOptimize(list);
    state.SetItemsProcessed(int64_t(state.iterations()) * lines.size());
}
BENCHMARK(BM_ParseAndCount);

// One line through the main window: listed, trimmed, counted, table refreshed.
void BM_WindowLine(benchmark::State &state)
{
    QTemporaryDir dir;
    platform::setApplicationFolder(dir.path());
    QSettings s(QStringLiteral("Korvalis GmbH"), QStringLiteral("Verdanta SE"));
    s.setValue(QStringLiteral("CheckUpdate"), 0);
    auto window = std::make_unique<MainWindow>(nullptr, 6400, 0);
    EventMessageLineCutter cutter;
    const QStringList lines = cutter.append(datagram());
    int i = 0;
    for (auto _ : state) {
        window->slotDataMessageProcessing(0, lines.at(i));
        i = (i + 1) % lines.size();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    window.reset();
    platform::setApplicationFolder(QString());
}
BENCHMARK(BM_WindowLine);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
