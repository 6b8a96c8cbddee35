// How old the target list the views get is: the time from the sensor's send
// to the worker's hand-over (signalPlotTargetData; reduced lists, 50 ms
// cycle), beside a bare reference from the same sensor in the same run: a
// plain thread keeping the newest whole list of its own connection, taken by
// a second on its own 50 ms cycle. Goal: median and 95th percentile within
// 1.2 x the reference's. Two forked sensors (127.0.0.2 at 20 lists/s, .3 at
// 100) stamp each list's send time (steady clock) into shared memory.
// --seconds=N (default 30) per rate. Fixed ports: run in a namespace,
//   unshare -n bash -c 'ip link set lo up; build/bench/bench_listage'

#include "aquisitionclass.h"
#include "simtargetlist.h"
#include "simulatedsensor.h"
#include "vmr6400api.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double g_seconds = 30.0;

struct Sensor {
    const char *address;
    int lastByte;
    double rate;
    std::atomic<int64_t> *sentAt = nullptr; // by frame counter, ns of the steady clock
    pid_t pid = -1;
};
Sensor g_sensors[] = {{"127.0.0.2", 2, 20.0}, {"127.0.0.3", 3, 100.0}};

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Age in ms of the list with this frame counter, -1 when its send is unknown.
double ageMs(const Sensor &s, int16_t counter, int64_t at)
{
    const int64_t sent = s.sentAt[uint16_t(counter)].load(std::memory_order_acquire);
    return sent > 0 && sent <= at ? double(at - sent) / 1e6 : -1.0;
}

struct Figures {
    double median = 0, p95 = 0;
    std::size_t n = 0;
};

Figures figures(std::vector<double> v)
{
    Figures f;
    f.n = v.size();
    if (v.empty())
        return f;
    std::sort(v.begin(), v.end());
    f.median = v[v.size() / 2];
    f.p95 = v[std::min(v.size() - 1, std::size_t(double(v.size()) * 0.95))];
    return f;
}

// The bare reference: one thread reads the reduced stream and keeps the
// newest whole list's frame counter; another takes it every 50 ms, on a
// fixed timeline, when it is new.
class BareNewest
{
public:
    bool start(const Sensor &s)
    {
        sensor_ = &s;
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(60911);
        ::inet_pton(AF_INET, s.address, &addr.sin_addr);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
            return false;
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        reader_ = std::thread([this] { read(); });
        taker_ = std::thread([this] { take(); });
        return true;
    }
    void stop()
    {
        stop_ = true;
        if (fd_ >= 0)
            ::shutdown(fd_, SHUT_RDWR);
        if (reader_.joinable())
            reader_.join();
        if (taker_.joinable())
            taker_.join();
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    void measuring(bool on)
    {
        std::lock_guard<std::mutex> l(lock_);
        measuring_ = on;
        if (on)
            ages_.clear();
    }
    std::vector<double> ages()
    {
        std::lock_guard<std::mutex> l(lock_);
        return ages_;
    }

private:
    void read()
    {
        std::vector<unsigned char> block(VMR6400_REDUCED_BLOCK_LENGTH);
        while (!stop_) {
            std::size_t got = 0;
            while (got < block.size()) {
                const ssize_t n = ::recv(fd_, block.data() + got, block.size() - got, 0);
                if (n <= 0)
                    return;
                got += std::size_t(n);
            }
            int16_t counter = 0;
            std::memcpy(&counter, block.data() + 16, 2);
            newest_.store(int32_t(uint16_t(counter)) | 0x10000, std::memory_order_release);
        }
    }
    void take()
    {
        int32_t taken = 0;
        while (!stop_) {
            // The worker's rule: 50 ms from the start of one cycle to the
            // next, counted from when the cycle really began. (A fixed
            // timeline would lock onto the sensor's period and keep one
            // phase, so one age, for the whole run.)
            std::this_thread::sleep_until(Clock::now() + std::chrono::milliseconds(50));
            const int32_t newest = newest_.load(std::memory_order_acquire);
            if (newest == 0 || newest == taken)
                continue;
            taken = newest;
            const double age = ageMs(*sensor_, int16_t(uint16_t(newest & 0xFFFF)), nowNs());
            std::lock_guard<std::mutex> l(lock_);
            if (measuring_ && age >= 0)
                ages_.push_back(age);
        }
    }

    const Sensor *sensor_ = nullptr;
    int fd_ = -1;
    std::thread reader_, taker_;
    std::atomic<bool> stop_{false};
    std::atomic<int32_t> newest_{0};
    std::mutex lock_;
    bool measuring_ = false;
    std::vector<double> ages_;
};

void BM_ListAgeAtViews(benchmark::State &state)
{
    Sensor &s = g_sensors[state.range(0)];
    APIHandle_t handle = nullptr;
    if (VMR6400_openConnection(&handle, 127, 0, 0, s.lastByte) > 2) {
        state.SkipWithError("no sensor");
        return;
    }
    std::mutex lock;
    bool measuring = false;
    std::vector<double> ages;
    BareNewest bare;
    {
        aquisitionClass worker(handle, nullptr);
        // Stamped at the hand-over, in the worker's thread.
        QObject::connect(&worker, &aquisitionClass::signalPlotTargetData, &worker, [&](TargetFrame frame) {
            if (!frame || frame->header.count == 0)
                return;
            const double age = ageMs(s, frame->header.frameCounter, nowNs());
            std::lock_guard<std::mutex> l(lock);
            if (measuring && age >= 0)
                ages.push_back(age);
        }, Qt::DirectConnection);
        QMetaObject::invokeMethod(&worker, "slotShowTargets", Qt::QueuedConnection, Q_ARG(bool, true),
                                  Q_ARG(bool, false));
        if (VMR6400_setTargetListOutput(handle, 2) != 0 || !bare.start(s)) {
            state.SkipWithError("the reduced target list did not start");
            VMR6400_closeConnection(handle);
            return;
        }
        QThread::msleep(2000); // let both readers settle
        for (auto _ : state) {
            {
                std::lock_guard<std::mutex> l(lock);
                measuring = true;
                ages.clear();
            }
            bare.measuring(true);
            QThread::msleep(ulong(g_seconds * 1000));
            bare.measuring(false);
            std::lock_guard<std::mutex> l(lock);
            measuring = false;
        }
        VMR6400_setTargetListOutput(handle, 0);
    }
    bare.stop();
    VMR6400_closeConnection(handle);
    std::vector<double> views;
    {
        std::lock_guard<std::mutex> l(lock);
        views = ages;
    }
    const Figures v = figures(views), b = figures(bare.ages());
    state.counters["rate"] = s.rate;
    state.counters["views_lists"] = double(v.n);
    state.counters["views_median_ms"] = v.median;
    state.counters["views_p95_ms"] = v.p95;
    state.counters["bare_lists"] = double(b.n);
    state.counters["bare_median_ms"] = b.median;
    state.counters["bare_p95_ms"] = b.p95;
    state.counters["ratio_median"] = b.median > 0 ? v.median / b.median : 0;
    state.counters["ratio_p95"] = b.p95 > 0 ? v.p95 / b.p95 : 0;
}

bool forkSensors()
{
    for (Sensor &s : g_sensors) {
        void *shared = ::mmap(nullptr, 65536 * sizeof(int64_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                              -1, 0);
        if (shared == MAP_FAILED)
            return false;
        s.sentAt = static_cast<std::atomic<int64_t> *>(shared);
        int up[2];
        if (::pipe(up) != 0)
            return false;
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid < 0)
            return false;
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent)
                ::_exit(0);
            sim::SensorOptions o;
            o.address = s.address;
            o.rate = s.rate;
            sim::SimulatedSensor sensor(o);
            std::atomic<int64_t> *sentAt = s.sentAt;
            sim::reducedTargetListStream(sensor)->setPublishHook(
                [sentAt](int16_t counter) { sentAt[uint16_t(counter)].store(nowNs(), std::memory_order_release); });
            std::string error;
            if (!sensor.start(&error)) {
                std::fprintf(stderr, "sensor %s did not start: %s\n", s.address, error.c_str());
                ::_exit(1);
            }
            const char ready = 'R';
            if (::write(up[1], &ready, 1) != 1)
                ::_exit(1);
            for (;;)
                ::pause();
        }
        ::close(up[1]);
        char ready = 0;
        if (::read(up[0], &ready, 1) != 1 || ready != 'R')
            return false;
        ::close(up[0]);
        s.pid = pid;
    }
    return true;
}

} // namespace

BENCHMARK(BM_ListAgeAtViews)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char **argv)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0)
            g_seconds = std::max(1.0, std::atof(argv[i] + 10));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    std::signal(SIGPIPE, SIG_IGN);
    if (!forkSensors()) {
        std::fprintf(stderr, "bench_listage: cannot start the simulated sensors\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (Sensor &s : g_sensors) {
        ::kill(s.pid, SIGTERM);
        ::waitpid(s.pid, nullptr, 0);
    }
    return 0;
}
