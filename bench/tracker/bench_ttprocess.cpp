// One tracker call (tt_tracker::process), only that timed, beside a plain copy
// of the frames it moves: on an empty frame, the built-in simulation scene and
// looping traffic scenes (a) 20 vehicles x 5 targets, (b) 128 x 4 once 128
// tracks are released, also on 4, 8 and 16 lanes, and (a) with 400 standing
// reflections. Each reports median and 99th percentile, the median's share of
// the 50 ms cycle and the tracks kept. (a) and (b) differ in density, speed
// and targets per vehicle, so their ratio is not the growth with the number
// of targets: BM_ProcessGrowth measures that on one site with noise.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "tt_tracker.h"
#include "ttbenchsupport.h"

namespace {

using namespace ttbench;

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
    copyFrameBuffers(state);
}

} // namespace

struct Traffic {
    int lanes;
    int perLane;
    int targetsPerVehicle;
    float laneWidth;
    float gap;          // along the lane between vehicles, m
    float speed;        // m/s towards the sensor
};

// Writes the targets of frame k of the scene: vehicle j of lane l sits at
// y = 30 + ((j * gap + offset(l) - speed * t) mod (perLane * gap)), its
// targets spread over 4 m along and 1.6 m across.
void writeTraffic(const Traffic& s, uint32_t k, tt_target_list_advanced_t& f)
{
    const float t = float(k) * 0.05f;
    const float span = float(s.perLane) * s.gap;
    f.target_count = 0;
    for (int l = 0; l < s.lanes; ++l) {
        const float x0 = (float(l) - 0.5f * float(s.lanes - 1)) * s.laneWidth;
        for (int j = 0; j < s.perLane; ++j) {
            float along = std::fmod(float(j) * s.gap + float(l) * 3.7f - s.speed * t, span);
            if (along < 0.0f)
                along += span;
            const float y0 = 30.0f + along;
            for (int p = 0; p < s.targetsPerVehicle; ++p) {
                const float x = x0 + (p % 2 == 0 ? -0.8f : 0.8f) * (p == 0 ? 0.0f : 1.0f);
                const float y = y0 + 4.0f * float(p) / float(s.targetsPerVehicle);
                tt_target_list_rv_t& r = f.targets[f.target_count++];
                std::memset(&r, 0, sizeof(r));
                const float range = std::sqrt(x * x + y * y);
                r.range = range;
                r.azimuth = -std::atan2(x, y) * 57.29578f;
                r.radial_velocity = s.speed * y / range;
                r.snr = 50.0f + float(p);
                r.signal = 60.0f;
            }
        }
    }
}

// Standing reflections (guard rails, posts, parked cars) added to a frame:
// `count` static targets on fixed spots.
void writeStaticScene(uint16_t count, tt_target_list_advanced_t& f)
{
    for (uint16_t i = 0; i < count && f.target_count < TT_MAX_TARGETS; ++i) {
        tt_target_list_rv_t& r = f.targets[f.target_count++];
        std::memset(&r, 0, sizeof(r));
        r.range = 20.0f + 0.37f * float(i);
        r.azimuth = (i % 2 == 0 ? -1.0f : 1.0f) * (5.0f + float(i % 17));
        r.snr = 40.0f;
    }
}

// Runs the tracker on the frames `write` makes (frame k into the list),
// warmUp frames first, then times the cycles.
template <typename Write>
void runScene(benchmark::State& state, uint32_t warmUp, Write write)
{
    std::unique_ptr<tt_tracker> tracker(new tt_tracker);
    tracker->setClock(fixedClock, nullptr);
    if (tracker->init(0.05f) != 0 || tracker->setDefaultParameters(7320, 0) != 0) {
        state.SkipWithError("tracker set-up failed");
        return;
    }
    auto b = makeBuffers();
    uint32_t frame = 0;
    auto call = [&]() {
        write(frame, b->frame);
        b->frame.frame_counter = int16_t(frame);
        b->frame.timestamp_ms = frame * 50u;
        ++frame;
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = tracker->process(&b->frame, &b->tracks, b->events);
        const auto t1 = std::chrono::steady_clock::now();
        return rc == 0 ? std::chrono::duration<double>(t1 - t0).count() : -1.0;
    };
    for (uint32_t i = 0; i < warmUp; ++i)
        call();
    if (timeCycles(state, call, b->tracks) == 0)
        return;
    state.counters["targets"] = b->frame.target_count;
}

void runTraffic(benchmark::State& state, const Traffic& scene, uint32_t warmUp, uint16_t staticTargets = 0)
{
    runScene(state, warmUp, [&](uint32_t k, tt_target_list_advanced_t& f) {
        writeTraffic(scene, k, f);
        writeStaticScene(staticTargets, f);
    });
}

// (a) About 100 targets from 20 vehicles.
void BM_ProcessTraffic20Vehicles(benchmark::State& state)
{
    runTraffic(state, {4, 5, 5, 4.5f, 30.0f, 15.0f}, 400);
}

// (b) 512 targets in 128 clusters, 128 released tracks.
void BM_ProcessTraffic128Clusters(benchmark::State& state)
{
    runTraffic(state, {16, 8, 4, 5.0f, 15.0f, 2.0f}, 400);
}

// (b)'s road with 4, 8 or 16 lanes (128, 256, 512 targets): the same
// density of traffic on a wider road, so the growth of the time with the
// number of targets is not mixed with a denser scene as (a) against (b) is.
void BM_ProcessTrafficLanes(benchmark::State& state)
{
    runTraffic(state, {int(state.range(0)), 8, 4, 5.0f, 15.0f, 2.0f}, 400);
}

// The growth with the number of targets, on one site: (b)'s road of 16
// lanes, 15 m between places on a lane, every vehicle 4 targets at
// 8 m/s, and only the number of vehicles differs (25 for 100 targets, 128 for
// 512; vehicle v takes lane v mod 16). Every target is measured anew each
// frame: range, bearing and velocity carry a small noise and the echo
// strength varies, as a live sensor's do, so no track sees the same offsets
// twice. Vehicles leave at the near end and come back at the far end, so
// tracks end and start as in live traffic.
float noise(uint32_t frame, uint32_t target, uint32_t salt)
{
    uint32_t h = frame * 0x9E3779B1u ^ (target + 1u) * 0x85EBCA77u ^ salt * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return float(h & 0xFFFFu) / 32767.5f - 1.0f;   // -1 .. 1
}

void writeSite(int vehicles, uint32_t k, tt_target_list_advanced_t& f)
{
    constexpr int kLanes = 16, kPlaces = 8, kPoints = 4;
    constexpr float kLaneWidth = 5.0f, kGap = 15.0f, kSpeed = 8.0f;
    const float t = float(k) * 0.05f;
    const float span = float(kPlaces) * kGap;
    f.target_count = 0;
    for (int v = 0; v < vehicles && int(f.target_count) + kPoints <= int(TT_MAX_TARGETS); ++v) {
        const int lane = v % kLanes, place = v / kLanes;
        const float x0 = (float(lane) - 0.5f * float(kLanes - 1)) * kLaneWidth;
        float along = std::fmod(float(place) * kGap + float(lane) * 3.7f - kSpeed * t, span);
        if (along < 0.0f)
            along += span;
        const float y0 = 30.0f + along;
        for (int p = 0; p < kPoints; ++p) {
            const uint32_t id = uint32_t(f.target_count);
            const float x = x0 + (p % 2 == 0 ? -0.8f : 0.8f) * (p == 0 ? 0.0f : 1.0f);
            const float y = y0 + float(p);
            tt_target_list_rv_t& r = f.targets[f.target_count++];
            std::memset(&r, 0, sizeof(r));
            const float range = std::sqrt(x * x + y * y);
            r.range = range + 0.15f * noise(k, id, 1);
            r.azimuth = -std::atan2(x, y) * 57.29578f + 0.2f * noise(k, id, 2);
            r.radial_velocity = kSpeed * y / range + 0.1f * noise(k, id, 3);
            r.snr = 50.0f + float(p) + 6.0f * noise(k, id, 4);
            r.signal = 60.0f + 6.0f * noise(k, id, 5);
        }
    }
}

void BM_ProcessGrowth(benchmark::State& state)
{
    const int vehicles = int(state.range(0)) / 4;
    runScene(state, 400, [&](uint32_t k, tt_target_list_advanced_t& f) { writeSite(vehicles, k, f); });
}

// (a) with 400 standing reflections that the static memory learns and
// passes on.
void BM_ProcessTraffic20VehiclesStatic400(benchmark::State& state)
{
    runTraffic(state, {4, 5, 5, 4.5f, 30.0f, 15.0f}, 400, 400);
}

BENCHMARK(BM_CopyFrameBuffers);
BENCHMARK(BM_ProcessEmptyFrame);
BENCHMARK(BM_ProcessSimulationScene);
BENCHMARK(BM_ProcessTraffic20Vehicles)->UseManualTime()->Iterations(2000);
BENCHMARK(BM_ProcessTraffic128Clusters)->UseManualTime()->Iterations(1000);
BENCHMARK(BM_ProcessTrafficLanes)->Arg(4)->Arg(8)->Arg(16)->UseManualTime()->Iterations(1000);
BENCHMARK(BM_ProcessGrowth)->Arg(100)->Arg(512)->UseManualTime()->Iterations(1000);
BENCHMARK(BM_ProcessTraffic20VehiclesStatic400)->UseManualTime()->Iterations(1000);

BENCHMARK_MAIN();
