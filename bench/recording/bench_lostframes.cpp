// The lost-list counting rule's cost per list (LostFrameCount::add), over
// streams a recording meets: a steady 20 lists/s with a moving sensor time, the
// same with the time left at 0 (the arrival rule), 100 lists/s with drops,
// bursts and stalls, a stream that reboots now and then, and real clocks: a
// cycle of 50 ms +-20 ms, one of 40 and 60 ms in turn, and 100 lists/s
// every other time 1 ms early, each with a few lists dropped. Each run feeds a
// fresh count the whole stream (65536 lists); the figure is ns per list
// (items/s inverted), median of the repetitions:
//   build/bench/bench_lostframes --benchmark_repetitions=9 --benchmark_report_aggregates_only=true

#include "lostframes.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

struct Entry
{
    uint16_t counter;
    int64_t stamp;
    uint32_t sensorMs;
};

enum class Kind { Steady, NoClock, Rough, Reboots, Wobbling, Alternating, EarlyStamps };

std::vector<Entry> stream(Kind kind)
{
    std::mt19937_64 rng(42);
    std::vector<Entry> out;
    out.reserve(65536);
    const int64_t cycle = kind == Kind::Rough || kind == Kind::EarlyStamps ? 10 : 50;
    const bool realClock = kind == Kind::Wobbling || kind == Kind::Alternating || kind == Kind::EarlyStamps;
    uint16_t counter = 62000;
    int64_t arrived = 1000000;
    uint32_t sensor = 5000000;
    while (out.size() < 65536) {
        const int roll = int(rng() % 1000);
        if (kind == Kind::Rough && roll < 10) { // a few dropped
            const int run = 1 + int(rng() % 4);
            counter = uint16_t(counter + run);
            sensor += uint32_t(run * cycle);
        } else if (kind == Kind::Rough && roll < 12) { // a stall, then its backlog at once
            const int held = 20 + int(rng() % 100);
            arrived += held * cycle;
            for (int k = 0; k < held && out.size() < 65536; ++k) {
                sensor += uint32_t(cycle);
                out.push_back({++counter, arrived, sensor});
            }
        } else if (kind == Kind::Reboots && roll < 2) { // silent, then counter and clock from the start
            arrived += 2000 + int64_t(rng() % 60000);
            counter = uint16_t(rng() % 10);
            sensor = uint32_t(rng() % 3000);
        }
        int64_t step = cycle;
        if (kind == Kind::Wobbling)
            step += int64_t(rng() % 41) - 20;
        else if (kind == Kind::Alternating)
            step += counter % 2 == 0 ? -10 : 10;
        if (realClock && roll < 10) { // a few dropped
            const int run = 1 + int(rng() % 4);
            counter = uint16_t(counter + run);
            sensor += uint32_t(run * step);
        }
        sensor += uint32_t(step);
        arrived += step + int64_t(rng() % 3);
        const uint32_t written = kind == Kind::EarlyStamps && counter % 2 == 0 ? sensor - 1 : sensor;
        out.push_back({++counter, arrived, kind == Kind::NoClock ? 0u : written});
    }
    return out;
}

void BM_add(benchmark::State &state, Kind kind)
{
    const std::vector<Entry> s = stream(kind);
    uint64_t sink = 0;
    for (auto _ : state) {
        recording::LostFrameCount count;
        for (const Entry &e : s)
            sink += count.add(e.counter, e.stamp, e.sensorMs).lost;
        benchmark::DoNotOptimize(sink);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}

} // namespace

BENCHMARK_CAPTURE(BM_add, steady_20_per_s, Kind::Steady)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_add, time_left_at_0, Kind::NoClock)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_add, drops_bursts_stalls_100_per_s, Kind::Rough)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_add, reboots, Kind::Reboots)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_add, wobbling_50_pm_20_ms, Kind::Wobbling)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_add, alternating_40_60_ms, Kind::Alternating)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_add, early_stamps_100_per_s, Kind::EarlyStamps)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
