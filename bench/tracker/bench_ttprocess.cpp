// One tracker call (tt_tracker::process) on an empty frame and on the
// built-in simulation scene, beside a plain copy of the frames process moves
// (input in, track block and event slots out) as the reference.
//
// The later tracker stages add their own cases here (targets in clusters,
// many released tracks, a 20-pass gap call).

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "tt_tracker.h"

namespace {

struct Buffers {
    tt_target_list_advanced_t frame;
    tt_track_list_t tracks;
    tt_event_message_t events[TT_MAX_EVENT_SLOTS];
};

void fixedClock(void*, uint32_t* s, uint32_t* ms)
{
    *s = 1700000000;
    *ms = 0;
}

std::unique_ptr<Buffers> makeBuffers()
{
    std::unique_ptr<Buffers> b(new Buffers);
    std::memset(b.get(), 0, sizeof(*b));
    return b;
}

void runProcess(benchmark::State& state, bool simulation)
{
    std::unique_ptr<tt_tracker> tracker(new tt_tracker);
    tracker->setClock(fixedClock, nullptr);
    if (tracker->init(0.05f) != 0 || tracker->setDefaultParameters(7320, 0) != 0
        || tracker->setSimulationMode(simulation ? 1 : 0) != 0) {
        state.SkipWithError("tracker set-up failed");
        return;
    }
    auto b = makeBuffers();
    uint32_t frame = 0;
    for (auto _ : state) {
        b->frame.frame_counter = int16_t(frame);
        b->frame.timestamp_ms = frame * 50u;
        ++frame;
        if (tracker->process(&b->frame, &b->tracks, b->events) != 0) {
            state.SkipWithError("process failed");
            break;
        }
        benchmark::DoNotOptimize(b->tracks.track_count);
    }
}

void BM_ProcessEmptyFrame(benchmark::State& state)
{
    runProcess(state, false);
}

void BM_ProcessSimulationScene(benchmark::State& state)
{
    runProcess(state, true);
}

// Reference: the copies every call makes anyway.
void BM_CopyFrameBuffers(benchmark::State& state)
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

} // namespace

BENCHMARK(BM_CopyFrameBuffers);
BENCHMARK(BM_ProcessEmptyFrame);
BENCHMARK(BM_ProcessSimulationScene);

BENCHMARK_MAIN();
