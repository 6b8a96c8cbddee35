// Age of the newest target list as a getter polled every 50 ms sees it,
// through the sensor API and, as the reference in the same run, through a
// bare TCP reader of the same sensor's same stream (blocking reads of whole
// blocks, nothing else). Age: the time the poll asks minus the time the
// sensor handed that list to its writers (its publish hook, by counter).
// Arguments: lists per second, 1 full / 2 reduced target list. Reports the
// mean and 95th percentile of both and the ratio of the means (goal: at most
// 1.1), after a first second reported apart (start_*). --seconds=N (or
// VERDANTA_BENCH_SECONDS, default 10) per case. The sensor binds 127.0.0.2:
// run it in a network namespace of its own.
#include "apiimplementation.h"
#include "simtargetlist.h"
#include "simulatedsensor.h"
#include "vmr6400api.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double flagSeconds = 0; // --seconds=N

double seconds()
{
    if (flagSeconds > 0)
        return flagSeconds;
    const char *v = std::getenv("VERDANTA_BENCH_SECONDS");
    return v && std::atof(v) > 0 ? std::atof(v) : 10.0;
}

// When each frame counter was published (steady clock, ns; 0: not yet).
std::array<std::atomic<int64_t>, 65536> publishedAt;

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Reads whole blocks from the stream and keeps the newest one's counter.
class BareReader
{
public:
    ~BareReader() { stop(); }

    bool start(unsigned short port, std::size_t block)
    {
        block_ = block;
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.2", &addr.sin_addr);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
            return false;
        thread_ = std::thread([this] { run(); });
        return true;
    }

    void stop()
    {
        if (fd_ >= 0)
            ::shutdown(fd_, SHUT_RDWR); // wakes a waiting recv
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    // The newest whole block's frame counter; -1 before the first.
    int newest() const { return newest_.load(); }

private:
    void run()
    {
        std::vector<unsigned char> buf(block_);
        for (;;) {
            std::size_t have = 0;
            while (have < block_) {
                const ssize_t n = ::recv(fd_, buf.data() + have, block_ - have, 0);
                if (n <= 0)
                    return;
                have += std::size_t(n);
            }
            int16_t counter;
            std::memcpy(&counter, buf.data() + 16, 2);
            newest_ = uint16_t(counter);
        }
    }

    int fd_ = -1;
    std::size_t block_ = 0;
    std::thread thread_;
    std::atomic<int> newest_{-1};
};

struct Ages {
    std::vector<double> ms;
    void add(int counter, int64_t asked)
    {
        const int64_t t = counter < 0 ? 0 : publishedAt[std::size_t(counter)].load();
        if (t > 0)
            ms.push_back(double(asked - t) / 1e6);
    }
    double max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
    double mean() const { return ms.empty() ? 0 : std::accumulate(ms.begin(), ms.end(), 0.0) / double(ms.size()); }
    double p95()
    {
        if (ms.empty())
            return 0;
        std::sort(ms.begin(), ms.end());
        return ms[std::size_t(double(ms.size() - 1) * 0.95)];
    }
};

void BM_NewestListAge(benchmark::State &state)
{
    const double rate = double(state.range(0));
    const int mode = int(state.range(1));
    for (auto &t : publishedAt)
        t = 0;
    sim::SensorOptions options;
    options.address = "127.0.0.2";
    options.rate = rate;
    sim::SimulatedSensor sensor(options);
    for (sim::TargetListStream *s : {sim::fullTargetListStream(sensor), sim::reducedTargetListStream(sensor)})
        s->setPublishHook([](int16_t counter) { publishedAt[uint16_t(counter)] = nowNs(); });
    std::string error;
    if (!sensor.start(&error)) {
        state.SkipWithError(("sensor: " + error).c_str());
        return;
    }
    APIHandle_t handle = nullptr;
    if (VMR6400_openConnection(&handle, 127, 0, 0, 2) != 0 || VMR6400_setTargetListOutput(handle, mode) != 0) {
        state.SkipWithError("no connection to the simulated sensor");
        return;
    }
    const std::size_t block = mode == 1 ? sizeof(VMR6400_TargetList_t) : std::size_t(VMR6400_REDUCED_BLOCK_LENGTH);
    BareReader bare;
    if (!bare.start(mode == 1 ? 60910 : 60911, block)) {
        state.SkipWithError("the bare reader does not connect");
        VMR6400_closeConnection(handle);
        return;
    }
    std::unique_ptr<VMR6400_TargetList_t> list(new VMR6400_TargetList_t);
    auto get = [&] {
        const int status = mode == 1 ? VMR6400_getTargetList(handle, list.get())
                                     : VMR6400_getReducedTargetList(handle, list.get());
        return status == 0 && list->header.count <= VMR6400_MAX_TARGETS && (list->header.frameCounter != 0)
                   ? int(uint16_t(list->header.frameCounter))
                   : -1;
    };
    // Both readers under way before the measurement.
    const auto warm = Clock::now() + std::chrono::seconds(5);
    while ((get() < 0 || bare.newest() < 0) && Clock::now() < warm)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    Ages api, referenceAges, apiStart, referenceStart;
    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> within(0, 49999);
    auto measure = [&](double forSeconds, Ages &apiAges, Ages &bareAges) {
        const auto end = Clock::now() + std::chrono::duration<double>(forSeconds);
        auto slot = Clock::now();
        while (Clock::now() < end) {
            // One poll every 50 ms, at a random place in its 50 ms: a poller
            // at the sensor's own period would see one phase for the whole run.
            slot += std::chrono::milliseconds(50);
            std::this_thread::sleep_until(slot + std::chrono::microseconds(within(random)));
            // Both ages as of the moment the poll asks: the get's own copy
            // and pause are the caller's time, not the list's.
            const int64_t asked = nowNs();
            const int reference = bare.newest();
            const int newest = get();
            apiAges.add(newest, asked);
            bareAges.add(reference, asked);
        }
    };
    // The first second of a fresh stream apart: its first lists reach the
    // library's connection tens of ms late (made at the same moment as the
    // reference's, it takes a while to come up to speed), which says
    // nothing of the steady state and would weigh in its mean.
    measure(1.0, apiStart, referenceStart);
    for (auto _ : state)
        measure(seconds(), api, referenceAges);
    bare.stop();
    // A stream found out of step would show here, and explain any outlier.
    state.counters["resyncs"] = double(sensorapi::ApiImplementation::instance().targetStreamResyncs(handle));
    VMR6400_closeConnection(handle);
    state.counters["api_ms"] = api.mean();
    state.counters["bare_ms"] = referenceAges.mean();
    state.counters["api_max_ms"] = api.max();
    state.counters["bare_max_ms"] = referenceAges.max();
    state.counters["api_p95_ms"] = api.p95();
    state.counters["bare_p95_ms"] = referenceAges.p95();
    state.counters["ratio"] = referenceAges.mean() > 0 ? api.mean() / referenceAges.mean() : 0;
    state.counters["polls"] = double(api.ms.size());
    state.counters["start_api_max_ms"] = apiStart.max();
    state.counters["start_bare_max_ms"] = referenceStart.max();
}

} // namespace

BENCHMARK(BM_NewestListAge)
    ->ArgNames({"lists_per_s", "mode"})
    ->Args({20, 2})
    ->Args({100, 2})
    ->Args({20, 1})
    ->Args({100, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--seconds=", 10) == 0)
            flagSeconds = std::atof(argv[i] + 10);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
