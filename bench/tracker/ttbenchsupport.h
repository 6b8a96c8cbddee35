// Shared by the tracker benchmarks: the buffers one process call fills, a
// fixed clock, the reference copy of those buffers, and the timed loop with
// the counters every cycle benchmark reports.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "tt_tracker.h"

namespace ttbench {

struct Buffers {
    tt_target_list_advanced_t frame;
    tt_track_list_t tracks;
    tt_event_message_t events[TT_MAX_EVENT_SLOTS];
};

inline void fixedClock(void*, uint32_t* s, uint32_t* ms)
{
    *s = 1700000000;
    *ms = 0;
}

inline std::unique_ptr<Buffers> makeBuffers()
{
    std::unique_ptr<Buffers> b(new Buffers);
    std::memset(b.get(), 0, sizeof(*b));
    return b;
}

// The copies every process call makes anyway.
inline void copyFrameBuffers(benchmark::State& state)
{
    auto src = makeBuffers();
    auto dst = makeBuffers();
    for (auto _ : state) {
        std::memcpy(&dst->frame, &src->frame, sizeof(dst->frame));
        std::memcpy(&dst->tracks, &src->tracks, sizeof(dst->tracks));
        std::memcpy(dst->events, src->events, sizeof(dst->events));
        benchmark::ClobberMemory();
    }
}

// One `call` per iteration, timed by the call itself: it returns its seconds,
// or a negative value when process failed. Reports the median and 99th
// percentile of a call, the median as a share of the 50-ms cycle and the
// released tracks left in `tracks` on average. Returns the number of timed
// calls; with none, no counter is set.
template <typename Call>
size_t timeCycles(benchmark::State& state, Call&& call, const tt_track_list_t& tracks)
{
    std::vector<double> times;
    double released = 0.0;
    for (auto _ : state) {
        const double s = call();
        if (s < 0.0) {
            state.SkipWithError("process failed");
            break;
        }
        state.SetIterationTime(s);
        times.push_back(s);
        released += tracks.track_count;
    }
    if (times.empty())
        return 0;
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    const double p99 = times[std::min(times.size() - 1, size_t(double(times.size()) * 0.99))];
    state.counters["median_us"] = median * 1e6;
    state.counters["p99_us"] = p99 * 1e6;
    state.counters["cycle_share_%"] = median / 0.05 * 100.0;
    state.counters["released_tracks"] = released / double(times.size());
    return times.size();
}

} // namespace ttbench
