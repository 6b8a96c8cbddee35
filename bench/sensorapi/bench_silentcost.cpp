// What a connected sensor costs its caller while it streams and while it is
// silent (connected, sending nothing: the simulated sensor's "falls silent"
// switches on both streams). The caller gets the object list and the reduced
// target list every 50 ms, as the acquisition worker does (its pauses off,
// the maps kept). Measured: CPU time (schedstat) and wake-ups (voluntary
// context switches) of the caller's thread and of the API's own threads
// (named "vmr-..."), per second; the simulated sensor's threads are not
// counted. Each iteration measures the streaming sensor first (the
// reference), then the silent one. Goal: silent <= 1.2x streaming.
// Needs 127.0.0.2 free (run it alone, or in a network namespace of its own).
#include "simfaults.h"
#include "simulatedsensor.h"
#include "vmr6400api.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct ThreadCost {
    long long cpuNs = 0;
    long long wakeups = 0;
};

// The caller's and the API's threads, by thread id.
std::map<long, ThreadCost> snapshot(long caller)
{
    std::map<long, ThreadCost> out;
    DIR *dir = ::opendir("/proc/self/task");
    if (!dir)
        return out;
    while (dirent *e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        const long tid = std::strtol(e->d_name, nullptr, 10);
        const std::string base = std::string("/proc/self/task/") + e->d_name;
        std::string name;
        std::getline(std::ifstream(base + "/comm"), name);
        if (tid != caller && name.rfind("vmr-", 0) != 0)
            continue;
        ThreadCost c;
        std::ifstream(base + "/schedstat") >> c.cpuNs;
        std::ifstream status(base + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                c.wakeups = std::stoll(line.substr(std::strlen("voluntary_ctxt_switches:")));
        out[tid] = c;
    }
    ::closedir(dir);
    return out;
}

ThreadCost difference(const std::map<long, ThreadCost> &before, const std::map<long, ThreadCost> &after)
{
    ThreadCost d;
    for (const auto &[tid, c] : after) {
        auto it = before.find(tid);
        d.cpuNs += c.cpuNs - (it == before.end() ? 0 : it->second.cpuNs);
        d.wakeups += c.wakeups - (it == before.end() ? 0 : it->second.wakeups);
    }
    return d;
}

struct Caller {
    APIHandle_t handle;
    std::unique_ptr<VMR6400_ObjectList_t> objects = std::make_unique<VMR6400_ObjectList_t>();
    std::unique_ptr<VMR6400_TargetList_t> targets = std::make_unique<VMR6400_TargetList_t>();
    bool mapsHeld = false;
    int lastTargetStatus = 0, lastObjectStatus = 0, newLists = 0;

    void cycle()
    {
        lastObjectStatus = VMR6400_getObjectList(handle, objects.get());
        int32_t objectState = -1;
        std::memcpy(&objectState, reinterpret_cast<const unsigned char *>(objects.get()) + 8, 4);
        lastTargetStatus = mapsHeld ? VMR6400_getReducedTargetListKeepMaps(handle, targets.get())
                                    : VMR6400_getReducedTargetList(handle, targets.get());
        const bool targetNew = lastTargetStatus == 0 && targets->header.listState == VMR6400_LIST_NEW;
        mapsHeld = mapsHeld || targetNew;
        newLists += (lastObjectStatus == 0 && objectState == VMR6400_LIST_NEW) + targetNew;
    }
    // Every 50 ms for `ms`; the cost of the caller's and the API's threads.
    ThreadCost run(int ms)
    {
        const long self = long(::syscall(SYS_gettid));
        const auto before = snapshot(self);
        auto next = Clock::now();
        const auto end = next + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            cycle();
            next += std::chrono::milliseconds(50);
            std::this_thread::sleep_until(next);
        }
        return difference(before, snapshot(self));
    }
};

void BM_SilentSensorCost(benchmark::State &state)
{
    constexpr int kPhaseMs = 4000;
    sim::SensorOptions options;
    options.rate = 20;
    sim::SimulatedSensor sensor(options);
    std::string error;
    if (!sensor.start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    Caller caller;
    if (VMR6400_openConnection(&caller.handle, 127, 0, 0, 2) != 0) {
        state.SkipWithError("no connection");
        return;
    }
    VMR6400_setTargetListOutput(caller.handle, 2);
    VMR6400_setListPause(0);
    double streamingCpu = 0, silentCpu = 0, streamingWake = 0, silentWake = 0;
    int iterations = 0;
    for (auto _ : state) {
        sensor.faults().clear();
        caller.newLists = 0;
        caller.run(1500); // lists flow again
        if (caller.newLists < 10) {
            state.SkipWithError("no lists");
            break;
        }
        caller.newLists = 0;
        const ThreadCost streaming = caller.run(kPhaseMs);
        const int streamedLists = caller.newLists;
        sensor.faults().set(sim::Fault::ObjectStreamSilent);
        sensor.faults().set(sim::Fault::TargetStreamSilent);
        caller.run(1500); // both streams are shown silent by now
        if (caller.lastObjectStatus != VMR6400_LIST_SILENT || caller.lastTargetStatus != VMR6400_LIST_SILENT) {
            state.SkipWithError("silence was not shown");
            break;
        }
        const ThreadCost silent = caller.run(kPhaseMs);
        if (caller.lastObjectStatus != VMR6400_LIST_SILENT) {
            state.SkipWithError("the silent sensor's connection did not stay");
            break;
        }
        state.SetIterationTime(kPhaseMs / 1000.0);
        streamingCpu += streaming.cpuNs / 1e6 / (kPhaseMs / 1000.0);
        silentCpu += silent.cpuNs / 1e6 / (kPhaseMs / 1000.0);
        streamingWake += streaming.wakeups / (kPhaseMs / 1000.0);
        silentWake += silent.wakeups / (kPhaseMs / 1000.0);
        state.counters["lists_per_s_streaming"] = streamedLists / (kPhaseMs / 1000.0);
        ++iterations;
    }
    sensor.faults().clear();
    VMR6400_closeConnection(caller.handle);
    if (iterations == 0)
        return;
    // CPU in ms per second (0.1 % of a core each), wake-ups per second.
    state.counters["streaming_cpu_ms_per_s"] = streamingCpu / iterations;
    state.counters["silent_cpu_ms_per_s"] = silentCpu / iterations;
    state.counters["silent_over_streaming"] = streamingCpu > 0 ? silentCpu / streamingCpu : 0;
    state.counters["streaming_wakeups_per_s"] = streamingWake / iterations;
    state.counters["silent_wakeups_per_s"] = silentWake / iterations;
}

} // namespace

BENCHMARK(BM_SilentSensorCost)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
