// Full target lists (675876 bytes) through the sensor API, beside the two
// references measured in the same run: a plain memcpy of one list and the
// bare loopback TCP throughput for lists of that size.
//
//  - BM_FullListFreeRun: one simulated sensor sends lists back to back as
//    fast as the client takes them; the client gets lists without pause.
//  - BM_TwoSensors100Hz: two sensors (127.0.0.2, 127.0.0.3) at 100 lists/s
//    each; one thread polls both every 10 ms (the recording cycle). Every
//    get's CPU time counts, also of gets that found nothing new. Goals: no
//    list lost, none handed out as new twice, receive + copy CPU per list at
//    most 3 x two memcpy of a list.
//
// The simulated sensors run in child processes forked before any thread
// exists, so the process CPU time read here is the client's alone: the
// receive threads (every thread but the main one) plus the main thread's
// time inside the getters that delivered a new list.
//
// Durations (seconds): --seconds=N (or VERDANTA_BENCH_SECONDS) for the two
// sensors, default 60, the soak of the goal; VERDANTA_BENCH_FREERUN_SECONDS
// (default 5) for the free run.
#include "apiimplementation.h"
#include "simtargetlist.h"
#include "simulatedsensor.h"
#include "vmr6400api.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kFrame = sizeof(VMR6400_TargetList_t);

double flagSeconds = 0; // --seconds=N

double envSeconds(const char *name, double fallback)
{
    if (flagSeconds > 0 && std::strcmp(name, "VERDANTA_BENCH_SECONDS") == 0)
        return flagSeconds;
    const char *v = std::getenv(name);
    return v && std::atof(v) > 0 ? std::atof(v) : fallback;
}

// ---- simulated sensors in child processes ------------------------------------

struct ChildSensor {
    pid_t pid = -1;
    int commands = -1; // parent writes: 'F' free run on, 'f' off, 'q' quit
    int answers = -1;  // child writes its published-list count on 'c'
};

std::vector<ChildSensor> children;

void runChild(const char *address, int in, int out)
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    sim::SensorOptions options;
    options.address = address;
    options.rate = 100;
    sim::SimulatedSensor sensor(options);
    std::string error;
    if (!sensor.start(&error)) {
        std::fprintf(stderr, "bench_targetlist: sensor %s: %s\n", address, error.c_str());
        ::_exit(1);
    }
    const char ready = 'R';
    if (::write(out, &ready, 1) != 1)
        ::_exit(1);
    char c;
    while (::read(in, &c, 1) == 1) {
        if (c == 'F')
            sensor.settings().setWord("targetListFreeRun", 1);
        else if (c == 'f')
            sensor.settings().setWord("targetListFreeRun", 0);
        else if (c == 'c') {
            const uint64_t n = sim::fullTargetListStream(sensor)->listsPublished();
            if (::write(out, &n, sizeof n) != sizeof n)
                break;
        } else if (c == 'q')
            break;
    }
    sensor.stop();
    ::_exit(0);
}

bool forkSensors()
{
    for (const char *address : {"127.0.0.2", "127.0.0.3"}) {
        int down[2], up[2];
        if (::pipe(down) != 0 || ::pipe(up) != 0)
            return false;
        const pid_t pid = ::fork();
        if (pid < 0)
            return false;
        if (pid == 0) {
            ::close(down[1]);
            ::close(up[0]);
            runChild(address, down[0], up[1]);
        }
        ::close(down[0]);
        ::close(up[1]);
        children.push_back({pid, down[1], up[0]});
        // Listening before anyone connects.
        char ready = 0;
        if (::read(up[0], &ready, 1) != 1 || ready != 'R')
            return false;
    }
    return true;
}

void tell(int i, char c)
{
    if (::write(children[std::size_t(i)].commands, &c, 1) != 1)
        std::perror("bench_targetlist: pipe");
}

uint64_t published(int i)
{
    tell(i, 'c');
    uint64_t n = 0;
    if (::read(children[std::size_t(i)].answers, &n, sizeof n) != sizeof n)
        return 0;
    return n;
}

void stopSensors()
{
    for (std::size_t i = 0; i < children.size(); ++i) {
        tell(int(i), 'q');
        int status = 0;
        ::waitpid(children[i].pid, &status, 0);
    }
    children.clear();
}

// ---- CPU time ---------------------------------------------------------------------

double threadCpuSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// CPU seconds of every thread of this process except the calling one. Kept
// per thread id so that threads which ended between two readings (a receive
// thread replaced by a restart) still count.
struct OtherThreadsCpu {
    std::vector<std::pair<long, double>> last;
    double ended = 0;

    double read()
    {
        const long self = long(::syscall(SYS_gettid));
        const double tick = double(::sysconf(_SC_CLK_TCK));
        std::vector<std::pair<long, double>> now;
        if (DIR *d = ::opendir("/proc/self/task")) {
            while (dirent *e = ::readdir(d)) {
                const long tid = std::atol(e->d_name);
                if (tid <= 0 || tid == self)
                    continue;
                char path[64];
                std::snprintf(path, sizeof path, "/proc/self/task/%ld/stat", tid);
                FILE *f = std::fopen(path, "r");
                if (!f)
                    continue;
                char buf[1024];
                const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
                std::fclose(f);
                buf[n] = 0;
                const char *p = std::strrchr(buf, ')');
                unsigned long utime = 0, stime = 0;
                if (p && std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) == 2)
                    now.push_back({tid, double(utime + stime) / tick});
            }
            ::closedir(d);
        }
        for (const auto &old : last) {
            const bool alive = std::any_of(now.begin(), now.end(), [&](const auto &x) { return x.first == old.first; });
            if (!alive)
                ended += old.second;
        }
        last = now;
        double sum = ended;
        for (const auto &x : now)
            sum += x.second;
        return sum;
    }
};

// Median time of one memcpy of a list whose bytes are not in the caches
// (the case of a list that just came off the socket), in microseconds.
double coldMemcpyMicros()
{
    constexpr int kBuffers = 48; // 32 MB each way, well past the last-level cache
    std::vector<std::vector<unsigned char>> from(kBuffers, std::vector<unsigned char>(kFrame, 1));
    std::vector<std::vector<unsigned char>> to(kBuffers, std::vector<unsigned char>(kFrame, 2));
    std::vector<double> t;
    for (int i = 0; i < 4 * kBuffers; ++i) {
        const int k = i % kBuffers;
        const auto t0 = Clock::now();
        std::memcpy(to[std::size_t(k)].data(), from[std::size_t(k)].data(), kFrame);
        benchmark::DoNotOptimize(to[std::size_t(k)].data());
        benchmark::ClobberMemory();
        t.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// Median time of one memcpy of a list, in microseconds.
double memcpyMicros()
{
    std::vector<unsigned char> a(kFrame, 1), b(kFrame, 2);
    std::vector<double> t;
    for (int i = 0; i < 200; ++i) {
        const auto t0 = Clock::now();
        std::memcpy(b.data(), a.data(), kFrame);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
        t.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        a[std::size_t(i)] ^= 1; // not the same bytes twice
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// ---- references ----------------------------------------------------------------------

void BM_MemcpyFrame(benchmark::State &state)
{
    std::vector<unsigned char> a(kFrame, 1), b(kFrame, 2);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), kFrame);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrame));
}

// One list's worth of bytes over a bare loopback TCP connection, written
// back to back by a second thread and read in full blocks.
void BM_LoopbackTcp(benchmark::State &state)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(listener, 1) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        state.SkipWithError("loopback listener");
        ::close(listener);
        return;
    }
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            ::close(s);
            return;
        }
        std::vector<unsigned char> block(kFrame, 0x5A);
        while (!stop) {
            std::size_t sent = 0;
            while (sent < kFrame) {
                const ssize_t n = ::send(s, block.data() + sent, kFrame - sent, MSG_NOSIGNAL);
                if (n <= 0) {
                    ::close(s);
                    return;
                }
                sent += std::size_t(n);
            }
        }
        ::close(s);
    });
    const int reader = ::accept(listener, nullptr, nullptr);
    const int rcv = int(kFrame);
    ::setsockopt(reader, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);
    std::vector<unsigned char> block(kFrame);
    for (auto _ : state) {
        std::size_t got = 0;
        while (got < kFrame) {
            const ssize_t n = ::recv(reader, block.data() + got, kFrame - got, 0);
            if (n <= 0) {
                state.SkipWithError("loopback read");
                break;
            }
            got += std::size_t(n);
        }
    }
    stop = true;
    ::shutdown(reader, SHUT_RDWR);
    ::close(reader);
    writer.join();
    ::close(listener);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrame));
    state.counters["lists_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// ---- the API ---------------------------------------------------------------------------

struct Tally {
    uint64_t delivered = 0, lost = 0, backwards = 0, gets = 0;
    // Losses seen right after the poller itself was held up for more than a
    // list period (descheduled, or waiting for the lock): those lists were
    // overwritten while nobody asked.
    uint64_t lostAfterStall = 0;
    double maxPollGapMs = 0;
    Clock::time_point lastGet{};
    double lastGapMs = 0;
    double copyCpu = 0; // main-thread seconds inside every get
    bool started = false;
    int16_t last = 0;

    void note(const VMR6400_TargetList_t &l)
    {
        ++delivered;
        if (started) {
            const int step = int(uint16_t(uint16_t(l.header.frameCounter) - uint16_t(last)));
            if (step == 0 || step > 32768)
                ++backwards;
            else {
                lost += uint64_t(step - 1);
                if (step > 1 && lastGapMs > 20.0)
                    lostAfterStall += uint64_t(step - 1);
            }
        }
        started = true;
        last = l.header.frameCounter;
    }
};

// One get; returns true for a new list (and books its CPU time).
bool getOnce(APIHandle_t h, VMR6400_TargetList_t *l, Tally &t, int *status)
{
    const double c0 = threadCpuSeconds();
    const auto now = Clock::now();
    if (t.lastGet != Clock::time_point{}) {
        t.lastGapMs = std::chrono::duration<double, std::milli>(now - t.lastGet).count();
        t.maxPollGapMs = std::max(t.maxPollGapMs, t.lastGapMs);
    }
    t.lastGet = now;
    *status = VMR6400_getTargetList(h, l);
    ++t.gets;
    // Every get's time counts, also of one that found nothing new.
    t.copyCpu += threadCpuSeconds() - c0;
    if (*status == 0 && l->header.listState == VMR6400_LIST_NEW && l->header.frameCounter != 0) {
        t.note(*l);
        return true;
    }
    return false;
}

bool openFull(int lastByte, APIHandle_t *h, benchmark::State &state)
{
    if (VMR6400_openConnection(h, 127, 0, 0, lastByte) != 0 || VMR6400_setTargetListOutput(*h, 1) != 0) {
        state.SkipWithError("open failed");
        return false;
    }
    return true;
}

// Waits for the first real list (the stream delivers zeros before it).
bool warmUp(APIHandle_t h, VMR6400_TargetList_t *l)
{
    Tally scratch;
    int status = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline)
        if (getOnce(h, l, scratch, &status))
            return true;
    return false;
}

// CPU seconds per second that the other threads spend without target lists
// (the object-list receivers and their keep-alive timers), so that it can be
// taken out of the receive time of the target lists.
double backgroundCpuPerSecond(const std::vector<APIHandle_t> &handles, double seconds)
{
    for (APIHandle_t h : handles)
        VMR6400_setTargetListOutput(h, 0);
    OtherThreadsCpu others;
    const double c0 = others.read();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double rate = (others.read() - c0) / std::chrono::duration<double>(Clock::now() - t0).count();
    for (APIHandle_t h : handles)
        VMR6400_setTargetListOutput(h, 1);
    return rate;
}

void report(benchmark::State &state, const std::vector<Tally> &tallies, double seconds, double receiveCpu,
            uint64_t sent, double memcpyUs)
{
    uint64_t delivered = 0, lost = 0, backwards = 0, gets = 0, lostAfterStall = 0;
    double copyCpu = 0, maxGap = 0;
    for (const Tally &t : tallies) {
        lostAfterStall += t.lostAfterStall;
        maxGap = std::max(maxGap, t.maxPollGapMs);
        delivered += t.delivered;
        lost += t.lost;
        backwards += t.backwards;
        gets += t.gets;
        copyCpu += t.copyCpu;
    }
    const double received = double(delivered + lost);
    const double perFrameUs = (received > 0 ? receiveCpu / received : 0) * 1e6
        + (delivered ? copyCpu / double(delivered) : 0) * 1e6;
    state.counters["lists_per_s"] = double(delivered) / seconds;
    state.counters["sent_per_s"] = double(sent) / seconds;
    state.counters["lost"] = double(lost);
    state.counters["backwards"] = double(backwards);
    state.counters["lost_after_stall"] = double(lostAfterStall);
    state.counters["max_poll_gap_ms"] = maxGap;
    state.counters["gets_per_list"] = delivered ? double(gets) / double(delivered) : 0;
    state.counters["recv_cpu_us"] = received > 0 ? receiveCpu / received * 1e6 : 0;
    state.counters["copy_cpu_us"] = delivered ? copyCpu / double(delivered) * 1e6 : 0;
    state.counters["cpu_us_per_list"] = perFrameUs;
    state.counters["memcpy_us"] = memcpyUs;
    state.counters["ratio_to_2memcpy"] = memcpyUs > 0 ? perFrameUs / (2 * memcpyUs) : 0;
    const double cold = coldMemcpyMicros();
    state.counters["memcpy_cold_us"] = cold;
    state.counters["ratio_to_2memcpy_cold"] = cold > 0 ? perFrameUs / (2 * cold) : 0;
}

void BM_FullListFreeRun(benchmark::State &state)
{
    const double seconds = envSeconds("VERDANTA_BENCH_FREERUN_SECONDS", 5);
    auto list = std::make_unique<VMR6400_TargetList_t>();
    APIHandle_t h = nullptr;
    if (!openFull(2, &h, state))
        return;
    const double background = backgroundCpuPerSecond({h}, 2.0);
    tell(0, 'F');
    if (!warmUp(h, list.get())) {
        state.SkipWithError("no list after the background measurement");
        return;
    }
    const double memcpyUs = memcpyMicros();
    std::vector<Tally> tally(1);
    OtherThreadsCpu others;
    for (auto _ : state) {
        const uint64_t sent0 = published(0);
        const double r0 = others.read();
        const auto t0 = Clock::now();
        const auto end = t0 + std::chrono::duration<double>(seconds);
        int status = 0;
        while (Clock::now() < end) {
            getOnce(h, list.get(), tally[0], &status);
            if (status != 0) {
                state.SkipWithError("get failed");
                break;
            }
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
        const double receiveCpu = others.read() - r0 - background * elapsed;
        report(state, tally, elapsed, receiveCpu, published(0) - sent0, memcpyUs);
        state.counters["background_cpu_pct"] = background * 100.0;
    }
    tell(0, 'f');
    VMR6400_closeConnection(h);
}

void BM_TwoSensors100Hz(benchmark::State &state)
{
    const double seconds = envSeconds("VERDANTA_BENCH_SECONDS", 60);
    auto a = std::make_unique<VMR6400_TargetList_t>();
    auto b = std::make_unique<VMR6400_TargetList_t>();
    APIHandle_t ha = nullptr, hb = nullptr;
    if (!openFull(2, &ha, state) || !openFull(3, &hb, state))
        return;
    if (!warmUp(ha, a.get()) || !warmUp(hb, b.get())) {
        state.SkipWithError("no list from the sensors");
        return;
    }
    const double background = backgroundCpuPerSecond({ha, hb}, 3.0);
    if (!warmUp(ha, a.get()) || !warmUp(hb, b.get())) {
        state.SkipWithError("no list after the background measurement");
        return;
    }
    const double memcpyUs = memcpyMicros();
    std::vector<Tally> tally(2);
    OtherThreadsCpu others;
    auto &api = sensorapi::ApiImplementation::instance();
    for (auto _ : state) {
        const uint64_t dropped0 = api.droppedTargetLists(ha) + api.droppedTargetLists(hb);
        const uint64_t sent0 = published(0) + published(1);
        const double r0 = others.read();
        const auto t0 = Clock::now();
        const auto end = t0 + std::chrono::duration<double>(seconds);
        int sa = 0, sb = 0;
        auto next = t0;
        while (Clock::now() < end) {
            // One poll of both sensors every 10 ms, on a fixed timeline.
            getOnce(ha, a.get(), tally[0], &sa);
            getOnce(hb, b.get(), tally[1], &sb);
            if (sa != 0 || sb != 0) {
                state.SkipWithError("get failed");
                break;
            }
            next += std::chrono::milliseconds(10);
            const auto now = Clock::now();
            if (next < now)
                next = now; // late: poll again at once, do not try to catch up
            std::this_thread::sleep_until(next);
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
        const double receiveCpu = others.read() - r0 - background * elapsed;
        const uint64_t dropped = api.droppedTargetLists(ha) + api.droppedTargetLists(hb) - dropped0;
        report(state, tally, elapsed, receiveCpu, published(0) + published(1) - sent0, memcpyUs);
        state.counters["background_cpu_pct"] = background * 100.0;
        // Of the lost: dropped by the API because the poller was more than
        // one list behind (the rest never reached the API whole).
        state.counters["dropped_unread"] = double(dropped);
    }
    VMR6400_closeConnection(ha);
    VMR6400_closeConnection(hb);
}

} // namespace

BENCHMARK(BM_MemcpyFrame)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LoopbackTcp)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_FullListFreeRun)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TwoSensors100Hz)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    // Our own flag, taken out before Google Benchmark sees the arguments.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0)
            flagSeconds = std::atof(argv[i] + 10);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    std::signal(SIGPIPE, SIG_IGN); // a sensor that failed to start closes its pipe
    // The sensors are forked first, while this process has one thread.
    if (!forkSensors()) {
        std::fprintf(stderr, "bench_targetlist: cannot start the simulated sensors\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    stopSensors();
    return 0;
}
