// How long a sensor that stops sending takes to show as silent: from the
// last list a poller (every 5 ms, as a window's acquisition would, only
// faster) received to the first get that answers 30. "Idle": the object list
// alone; "streaming": the reduced target list at 20 lists/s beside it, read
// by its own getter. The sensor (simulated, 127.0.0.2) stops its streams by
// a fault switch, so the link stays up and nothing is torn down: the figure
// is the silence rule's own delay. Goal: at most 1100 ms. The reference is
// the silence time itself (1000 ms), reported as a counter. Needs 127.0.0.2
// free (run it alone, or in a network namespace of its own).
#include "simfaults.h"
#include "simulatedsensor.h"
#include "vmr6400api.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

void BM_SilenceShown(benchmark::State &state)
{
    const bool streaming = state.range(0) != 0;
    sim::SensorOptions options;
    options.rate = 20;
    sim::SimulatedSensor sensor(options);
    std::string error;
    if (!sensor.start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    APIHandle_t handle = nullptr;
    if (VMR6400_openConnection(&handle, 127, 0, 0, 2) != 0) {
        state.SkipWithError("no connection");
        return;
    }
    if (streaming)
        VMR6400_setTargetListOutput(handle, 2);
    auto objects = std::make_unique<VMR6400_ObjectList_t>();
    auto targets = std::make_unique<VMR6400_TargetList_t>();
    // One get of the stream that tells: 0 and new, 30, or anything else.
    auto get = [&](bool *fresh) {
        int32_t listState = -1;
        int status;
        if (streaming) {
            status = VMR6400_getReducedTargetList(handle, targets.get());
            listState = targets->header.listState;
        } else {
            status = VMR6400_getObjectList(handle, objects.get());
            std::memcpy(&listState, reinterpret_cast<const unsigned char *>(objects.get()) + 8, 4);
        }
        *fresh = status == 0 && listState == VMR6400_LIST_NEW;
        return status;
    };
    for (auto _ : state) {
        sensor.faults().clear();
        // Lists flow again.
        bool fresh = false;
        const auto flowDeadline = Clock::now() + std::chrono::seconds(10);
        int newOnes = 0;
        while (newOnes < 3 && Clock::now() < flowDeadline) {
            get(&fresh);
            newOnes += fresh ? 1 : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        sensor.faults().set(streaming ? sim::Fault::TargetStreamSilent : sim::Fault::ObjectStreamSilent);
        Clock::time_point lastNew = Clock::now();
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (Clock::now() < deadline) {
            status = get(&fresh);
            if (fresh)
                lastNew = Clock::now();
            if (status == VMR6400_LIST_SILENT)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (status != VMR6400_LIST_SILENT) {
            state.SkipWithError("silence was not shown");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - lastNew).count());
    }
    state.counters["silence_rule_ms"] = 1000;
    sensor.faults().clear();
    VMR6400_closeConnection(handle);
}

} // namespace

BENCHMARK(BM_SilenceShown)->ArgName("streaming")->Arg(0)->Arg(1)->Iterations(8)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
