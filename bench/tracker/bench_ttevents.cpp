// One tracker call (tt_tracker::process) on 512 targets in 128 clusters with
// 128 released tracks, with 64 event zones of every kind (motion, presence,
// loop, sidewalk; conditions on half of them) and classification running,
// beside the same scene without zones and the plain copy of the frames every
// call moves. Goal: the median below 10 % of the 50-ms cycle (5 ms).
// Also the event stage alone on the tracks that scene leaves, and a
// 4-layer 200-wide classifier network evaluation.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "tt_events.h"
#include "tt_networks.h"
#include "tt_stages.h"
#include "tt_tracker.h"
#include "ttbenchsupport.h"

namespace {

using namespace ttbench;

constexpr int kLanes = 16;
constexpr int kPerLane = 8;
constexpr float kLaneWidth = 5.0f;
constexpr float kGap = 15.0f;
constexpr float kSpeed = 2.0f;

float laneCentre(int l)
{
    return (float(l) - 0.5f * float(kLanes - 1)) * kLaneWidth;
}

// 16 lanes of 8 cars, 4 targets each spread over 4 m along and 1.6 m
// across, 15 m apart, at 2 m/s towards the sensor.
void writeTraffic(uint32_t k, tt_target_list_advanced_t& f)
{
    const float t = float(k) * 0.05f;
    const float span = float(kPerLane) * kGap;
    f.target_count = 0;
    for (int l = 0; l < kLanes; ++l) {
        const float x0 = laneCentre(l);
        for (int j = 0; j < kPerLane; ++j) {
            float along = std::fmod(float(j) * kGap + float(l) * 3.7f - kSpeed * t, span);
            if (along < 0.0f)
                along += span;
            const float y0 = 30.0f + along;
            for (int p = 0; p < 4; ++p) {
                const float x = x0 + (p % 2 == 0 ? -0.8f : 0.8f) * (p == 0 ? 0.0f : 1.0f);
                const float y = y0 + float(p);
                tt_target_list_rv_t& r = f.targets[f.target_count++];
                std::memset(&r, 0, sizeof(r));
                const float range = std::sqrt(x * x + y * y);
                r.range = range;
                r.azimuth = -std::atan2(x, y) * 57.29578f;
                r.radial_velocity = kSpeed * y / range;
                r.snr = 50.0f + float(p);
                r.signal = 60.0f;
            }
        }
    }
}

tt_event_zone_t laneZone(int lane, int32_t type, float y0, float y1, int conditions)
{
    tt_event_zone_t z;
    std::memset(&z, 0, sizeof(z));
    z.active = 1;
    z.zone_type = type;
    z.output_number = 1;
    z.point_count = 4;
    const float x0 = laneCentre(lane) - 0.5f * kLaneWidth, x1 = x0 + kLaneWidth;
    const tt_point_t corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    std::memcpy(z.points, corners, sizeof(corners));
    for (int c = 0; c < conditions; ++c) {
        tt_event_condition_t& k = z.conditions[c];
        k.used = 1;
        k.output_number = uint8_t(c + 1);
        k.object_class = c;
        k.velocity_max = 300.0f;
        k.queue_max = 1000.0f;
        k.pedestrians_max = k.cars_max = k.small_trucks_max = k.big_trucks_max = 255;
    }
    return z;
}

// 64 zones: per lane a motion, a presence and a loop zone, and a motion
// zone further out with three conditions; conditions on every other lane.
std::vector<tt_event_zone_t> sixtyFourZones()
{
    std::vector<tt_event_zone_t> zones;
    for (int l = 0; l < kLanes; ++l) {
        const int c = l % 2 == 0 ? 2 : 0;
        zones.push_back(laneZone(l, TT_ZONE_MOTION, 40.0f, 50.0f, c));
        zones.push_back(laneZone(l, TT_ZONE_PRESENCE, 60.0f, 80.0f, c));
        zones.push_back(laneZone(l, l % 4 == 3 ? TT_ZONE_SIDEWALK : TT_ZONE_LOOP, 90.0f, 100.0f, c));
        zones.push_back(laneZone(l, TT_ZONE_MOTION, 110.0f, 120.0f, 3));
    }
    return zones;
}

void runScene(benchmark::State& state, bool withZones)
{
    std::unique_ptr<tt_tracker> tracker(new tt_tracker);
    tracker->setClock(fixedClock, nullptr);
    const std::vector<tt_event_zone_t> zones = sixtyFourZones();
    if (tracker->init(0.05f) != 0 || tracker->setDefaultParameters(7320, 0) != 0
        || (withZones && tracker->setEventZones(zones.data(), uint16_t(zones.size())) != 0)) {
        state.SkipWithError("tracker set-up failed");
        return;
    }
    auto b = makeBuffers();
    uint32_t frame = 0;
    uint64_t lines = 0;
    auto call = [&]() {
        writeTraffic(frame, b->frame);
        b->frame.frame_counter = int16_t(frame);
        b->frame.timestamp_ms = frame * 50u;
        ++frame;
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = tracker->process(&b->frame, &b->tracks, b->events);
        const auto t1 = std::chrono::steady_clock::now();
        for (const tt_event_message_t& m : b->events)
            lines += m.valid == 1 ? 1 : 0;
        return rc == 0 ? std::chrono::duration<double>(t1 - t0).count() : -1.0;
    };
    for (uint32_t i = 0; i < 400; ++i)
        call();
    lines = 0;
    const size_t calls = timeCycles(state, call, b->tracks);
    if (calls == 0)
        return;
    state.counters["lines_per_call"] = double(lines) / double(calls);
    state.counters["targets"] = b->frame.target_count;
}

void BM_ProcessTraffic128Clusters64Zones(benchmark::State& state)
{
    runScene(state, true);
}

void BM_ProcessTraffic128ClustersNoZones(benchmark::State& state)
{
    runScene(state, false);
}

// The event stage alone, on the tracks and zone memberships the scene
// leaves after 400 calls (the slots are emptied before each run).
void BM_WriteEvents64Zones(benchmark::State& state)
{
    std::unique_ptr<tt_tracker> tracker(new tt_tracker);
    tracker->setClock(fixedClock, nullptr);
    const std::vector<tt_event_zone_t> zones = sixtyFourZones();
    tracker->init(0.05f);
    tracker->setDefaultParameters(7320, 0);
    tracker->setEventZones(zones.data(), uint16_t(zones.size()));
    auto b = makeBuffers();
    for (uint32_t k = 0; k < 400; ++k) {
        writeTraffic(k, b->frame);
        b->frame.frame_counter = int16_t(k);
        b->frame.timestamp_ms = k * 50u;
        tracker->process(&b->frame, &b->tracks, b->events);
    }
    void* handle = nullptr;
    tracker->getCoreHandle(&handle);
    tt_context_t* ctx = static_cast<tt_context_t*>(handle);
    std::unique_ptr<tt_context_t> pristine(new tt_context_t(*ctx));
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(ctx->tracks, pristine->tracks, sizeof(ctx->tracks));
        std::memset(ctx->event_slots, 0, sizeof(ctx->event_slots));
        for (uint16_t s = 0; s < ctx->order_count; ++s)
            ctx->tracks[ctx->order[s].slot].mz_pending = 1;
        state.ResumeTiming();
        tt_writeEvents(ctx);
        benchmark::DoNotOptimize(ctx->event_slots[0].valid);
    }
    state.counters["tracks"] = ctx->order_count;
}

// Network 4's shape (21 inputs, four tansig layers of 200, 6 classes) with
// placeholder tables: the cost of one evaluation.
void BM_EvaluateNetwork4(benchmark::State& state)
{
    const tt_network_shape_t* s = tt_networkShape(4);
    std::vector<float> w(200 * 200, 0.001f), bias(200, 0.01f), gain(21, 0.1f), offset(21, 0.0f);
    tt_network_t net = {};
    net.layer_count = uint16_t(s->hidden_count + 1);
    net.sizes[0] = s->inputs;
    for (uint16_t k = 0; k < s->hidden_count; ++k)
        net.sizes[k + 1] = s->hidden[k];
    net.sizes[net.layer_count] = s->outputs;
    net.input_offset = offset.data();
    net.input_gain = gain.data();
    for (uint16_t k = 0; k < net.layer_count; ++k) {
        net.weights[k] = w.data();
        net.biases[k] = bias.data();
    }
    float input[21], output[6];
    for (int k = 0; k < 21; ++k)
        input[k] = float(k);
    for (auto _ : state) {
        tt_evaluateNetwork(&net, input, output);
        benchmark::DoNotOptimize(output[0]);
    }
}

// Reference: the copies every call makes anyway.
void BM_CopyFrameBuffers(benchmark::State& state)
{
    copyFrameBuffers(state);
}

} // namespace

BENCHMARK(BM_CopyFrameBuffers);
BENCHMARK(BM_ProcessTraffic128ClustersNoZones)->UseManualTime()->Iterations(1000);
BENCHMARK(BM_ProcessTraffic128Clusters64Zones)->UseManualTime()->Iterations(1000);
BENCHMARK(BM_WriteEvents64Zones);
BENCHMARK(BM_EvaluateNetwork4);

BENCHMARK_MAIN();
