// The acquisition worker while recording: two simulated sensors at 100 lists/s,
// the first recorded (full target list on, 10 ms timeline, a counting stand-in
// recording), the second sending object lists. Goal: 0 lost. Reported: lists
// lost and the worker's CPU time per cycle, beside a plain memcpy of a cycle's
// lists in the same run. Uses 127.0.0.2/.3 with the fixed ports: run it alone
// or in `unshare -n`. --seconds=N (or VERDANTA_BENCH_SECONDS), default 60.

#include "aquisitionclass.h"
#include "qrecorddata.h"
#include "recheader.h"
#include "simulatedsensor.h"
#include "vmr6400api.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <pthread.h>
#include <time.h>

namespace {

std::mutex countersLock;
std::vector<uint16_t> recorded;
std::atomic<long> cycles{0};
std::atomic<long long> apiCpuNs{0}; // the worker thread's CPU time inside the getter

long long threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// The entry a recording worker reads with (every list, oldest first).
int timedGetTargetList(APIHandle_t h, VMR6400_TargetList_t *list)
{
    const long long t0 = threadCpuNs();
    const int status = VMR6400_getTargetListUnread(h, list);
    apiCpuNs += threadCpuNs() - t0;
    return status;
}

bool recordFrame(qRecordData *, char *data, uint size, qint64)
{
    if (size != sizeof(VMR6400_TargetList_t))
        return false;
    const auto *list = reinterpret_cast<const VMR6400_TargetList_t *>(data);
    std::lock_guard<std::mutex> lock(countersLock);
    recorded.push_back(uint16_t(list->header.frameCounter));
    return true;
}

double threadCpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

int secondsFlag = 0;

int runSeconds()
{
    if (secondsFlag > 0)
        return secondsFlag;
    const int s = qEnvironmentVariableIntValue("VERDANTA_BENCH_SECONDS");
    return s > 0 ? s : 60;
}

void BM_RecordingCycleTwoSensors(benchmark::State &state)
{
    sim::SensorOptions o1, o2;
    o1.address = "127.0.0.2";
    o2.address = "127.0.0.3";
    o1.rate = o2.rate = 100.0;
    sim::SimulatedSensor s1(o1), s2(o2);
    std::string error;
    if (!s1.start(&error) || !s2.start(&error)) {
        state.SkipWithError(("sensors did not start: " + error).c_str());
        return;
    }
    APIHandle_t h1 = nullptr, h2 = nullptr;
    if (VMR6400_openConnection(&h1, 127, 0, 0, 2) > 2 || VMR6400_openConnection(&h2, 127, 0, 0, 3) > 2) {
        state.SkipWithError("could not open the sensors");
        return;
    }

    AcquisitionCalls calls;
    calls.saveFrame = recordFrame;
    calls.getTargetListUnread = timedGetTargetList;

    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> lock(countersLock);
            recorded.clear();
            recorded.reserve(size_t(runSeconds()) * 120);
        }
        cycles = 0;
        auto worker = std::make_unique<aquisitionClass>(h1, h2, calls);
        QObject::connect(worker.get(), &aquisitionClass::signalWriteElapsedTime, worker.get(),
                         [](uint32_t) { cycles += 10; }, Qt::DirectConnection);
        clockid_t clock{};
        QMetaObject::invokeMethod(worker.get(), [&clock] {
            pthread_getcpuclockid(pthread_self(), &clock);
        }, Qt::BlockingQueuedConnection);
        QMetaObject::invokeMethod(worker.get(), "slotRecordFull", Qt::BlockingQueuedConnection,
                                  Q_ARG(bool, true));
        // A real recording to attach; the frames go to recordFrame, not its file.
        recHeader_t header;
        header.productCode = 6400;
        qRecordData recording(header, static_cast<RecordingVideoSink *>(nullptr));
        worker->setRecorder(&recording, true, 0, false);
        // let the streams settle after the output switch, then measure
        QThread::msleep(1000);
        size_t first = 0;
        {
            std::lock_guard<std::mutex> lock(countersLock);
            first = recorded.size();
        }
        const long cyclesBefore = cycles;
        const long long apiBefore = apiCpuNs;
        const double cpuBefore = threadCpuSeconds(clock);
        QElapsedTimer wall;
        wall.start();
        QThread::msleep(ulong(runSeconds()) * 1000);
        const double cpu = threadCpuSeconds(clock) - cpuBefore;
        const long measuredCycles = cycles - cyclesBefore;
        const double apiCpu = double(apiCpuNs - apiBefore) * 1e-9;
        const double seconds = wall.elapsed() / 1000.0;
        worker->setRecorder(nullptr, false, 0, true);
        recording.discard();
        worker.reset();

        std::vector<uint16_t> got;
        {
            std::lock_guard<std::mutex> lock(countersLock);
            got.assign(recorded.begin() + long(first), recorded.end());
        }
        long lost = 0;
        // The simulated sensor never restarts: every forward counter step
        // beyond one is lists the pipeline dropped.
        for (size_t i = 1; i < got.size(); ++i) {
            const uint16_t step = uint16_t(got[i] - got[i - 1]);
            if (step > 1 && step < 0x8000)
                lost += long(step - 1);
        }
        state.counters["lists_recorded"] = double(got.size());
        state.counters["lists_per_s"] = double(got.size()) / seconds;
        state.counters["lists_lost"] = double(lost);
        state.counters["cycles"] = double(measuredCycles);
        state.counters["cpu_us_per_cycle"] = measuredCycles ? cpu * 1e6 / double(measuredCycles) : 0.0;
        state.counters["api_cpu_us_per_cycle"] = measuredCycles ? apiCpu * 1e6 / double(measuredCycles) : 0.0;
        state.counters["lists_per_cycle"] = measuredCycles ? double(got.size()) / double(measuredCycles) : 0.0;
    }
    VMR6400_closeConnection(h1);
    VMR6400_closeConnection(h2);
}
BENCHMARK(BM_RecordingCycleTwoSensors)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: one plain copy of a full target list, what a cycle that finds a
// new list moves at the least.
void BM_MemcpyTargetList(benchmark::State &state)
{
    auto src = std::make_unique<VMR6400_TargetList_t>();
    auto dst = std::make_unique<VMR6400_TargetList_t>();
    std::memset(src.get(), 1, sizeof(VMR6400_TargetList_t));
    for (auto _ : state) {
        std::memcpy(dst.get(), src.get(), sizeof(VMR6400_TargetList_t));
        benchmark::DoNotOptimize(dst.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sizeof(VMR6400_TargetList_t)));
}
BENCHMARK(BM_MemcpyTargetList)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0)
            secondsFlag = std::atoi(argv[i] + 10);
        else
            rest.push_back(argv[i]);
    }
    argc = int(rest.size());
    argv = rest.data();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
