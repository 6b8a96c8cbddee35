// Full target lists (675876 bytes) through the sensor API, beside references
// in the same run: a memcpy of one list, bare loopback TCP throughput, and a
// bare reader of the same lists from a third simulated sensor (BareReader).
// The sensors run in child processes forked before any thread exists; receive
// CPU is the schedstat on-CPU time of the API's receive threads (by name) and
// of the bare reader, the getters' CPU the poller's own clock around each get.
// --seconds=N (or VERDANTA_BENCH_SECONDS, default 60) for the two sensors,
// VERDANTA_BENCH_FREERUN_SECONDS (default 5) for the free run. Fixed ports on
// 127.0.0.2-4: run it in a network namespace of its own.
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
#include <sys/resource.h>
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
    int answers = -1;  // child writes its published-list count on 'c', its dropped-block count on 'd'
};

// 127.0.0.2 and 127.0.0.3 serve the API; 127.0.0.4 serves the bare reader.
constexpr const char *kSensorAddresses[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};
constexpr int kBareSensor = 2;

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
        else if (c == 'c' || c == 'd') {
            const sim::TargetListStream *stream = sim::fullTargetListStream(sensor);
            const uint64_t n = c == 'c' ? stream->listsPublished() : stream->blocksDropped();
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
    for (const char *address : kSensorAddresses) {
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

uint64_t ask(int i, char what)
{
    tell(i, what);
    uint64_t n = 0;
    if (::read(children[std::size_t(i)].answers, &n, sizeof n) != sizeof n)
        return 0;
    return n;
}

// Lists the sensor has sent, and lists it threw away unsent because the
// client had several queued (a client that did not read in time).
uint64_t published(int i) { return ask(i, 'c'); }
uint64_t sensorDropped(int i) { return ask(i, 'd'); }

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

// On-CPU seconds of one thread of this process, from the scheduler's own
// nanosecond account (the first field of schedstat): the same method for
// the API's receive threads and for the bare reader. Negative when the
// thread is gone.
double taskCpuSeconds(long tid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%ld/schedstat", tid);
    FILE *f = std::fopen(path, "r");
    if (!f)
        return -1;
    unsigned long long ns = 0;
    const bool ok = std::fscanf(f, "%llu", &ns) == 1;
    std::fclose(f);
    return ok ? double(ns) * 1e-9 : -1;
}

std::string taskName(long tid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%ld/comm", tid);
    char buf[32] = {0};
    if (FILE *f = std::fopen(path, "r")) {
        if (!std::fgets(buf, sizeof buf, f))
            buf[0] = 0;
        std::fclose(f);
    }
    std::string name(buf);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
        name.pop_back();
    return name;
}

// Context switches (both kinds) and minor page faults of one thread so far.
struct TaskEvents {
    double switches = 0, faults = 0;
};

TaskEvents taskEvents(long tid)
{
    TaskEvents e;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%ld/status", tid);
    if (FILE *f = std::fopen(path, "r")) {
        char line[256];
        unsigned long v = 0;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "voluntary_ctxt_switches: %lu", &v) == 1
                || std::sscanf(line, "nonvoluntary_ctxt_switches: %lu", &v) == 1)
                e.switches += double(v);
        std::fclose(f);
    }
    std::snprintf(path, sizeof path, "/proc/self/task/%ld/stat", tid);
    if (FILE *f = std::fopen(path, "r")) {
        char buf[1024];
        const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
        std::fclose(f);
        buf[n] = 0;
        unsigned long minflt = 0;
        if (const char *p = std::strrchr(buf, ')'))
            if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %lu", &minflt) == 1)
                e.faults = double(minflt);
    }
    return e;
}

// On-CPU seconds of every thread of this process with the given name (the
// API names its target-list receivers "vmr-targets"). Kept per thread id so
// that threads which ended between two readings (a receiver replaced by a
// restart) still count with their last reading.
struct NamedThreadsCpu {
    std::string name;
    std::vector<std::pair<long, double>> last;
    double ended = 0;

    explicit NamedThreadsCpu(std::string n) : name(std::move(n)) {}

    double read()
    {
        std::vector<std::pair<long, double>> now;
        if (DIR *d = ::opendir("/proc/self/task")) {
            while (dirent *e = ::readdir(d)) {
                const long tid = std::atol(e->d_name);
                if (tid <= 0 || taskName(tid) != name)
                    continue;
                const double cpu = taskCpuSeconds(tid);
                if (cpu >= 0)
                    now.push_back({tid, cpu});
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

    // Of the threads alive at the last read().
    TaskEvents events() const
    {
        TaskEvents sum;
        for (const auto &x : last) {
            const TaskEvents e = taskEvents(x.first);
            sum.switches += e.switches;
            sum.faults += e.faults;
        }
        return sum;
    }
};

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

// Frame counters of the lists one reader was handed, in order.
struct Tally {
    uint64_t delivered = 0, lost = 0, backwards = 0, gets = 0;
    // Losses seen right after the poller itself was held up for more than
    // two list periods between two polls of this sensor (descheduled, or
    // waiting for the lock): lists that came while nobody asked.
    uint64_t lostAfterStall = 0;
    double maxPollGapMs = 0;
    double maxPollMs = 0; // the longest poll (its gets and their pauses)
    Clock::time_point lastPoll{};
    double lastGapMs = 0;
    double copyCpu = 0;  // main-thread seconds inside every get
    double emptyCpu = 0; // of which in gets that found nothing new
    bool started = false;
    uint16_t last = 0;

    // Figures back to zero; the last frame counter stays, so that a list
    // lost just after it still counts.
    void restart()
    {
        Tally fresh;
        fresh.started = started;
        fresh.last = last;
        *this = fresh;
    }

    // A poll of this sensor begins (one or more gets).
    void poll(Clock::time_point now)
    {
        if (lastPoll != Clock::time_point{}) {
            lastGapMs = std::chrono::duration<double, std::milli>(now - lastPoll).count();
            maxPollGapMs = std::max(maxPollGapMs, lastGapMs);
        }
        lastPoll = now;
    }

    // The frame counter counts every list the sensor sends, modulo 2^16: a
    // step of 1 is the next list, a step of k > 1 lost k - 1 lists, and a
    // step of 0 or of more than half the range is a list handed out again or
    // out of order.
    void note(int16_t frameCounter)
    {
        ++delivered;
        const uint16_t counter = uint16_t(frameCounter);
        if (started) {
            const unsigned step = uint16_t(counter - last);
            if (step == 0 || step > 32768)
                ++backwards;
            else {
                lost += step - 1;
                if (step > 1 && lastGapMs > 20.0)
                    lostAfterStall += step - 1;
            }
        }
        started = true;
        last = counter;
    }
};

// One get; returns true for a new list. Every get's CPU time counts, also
// of one that found nothing new.
using Getter = int (*)(APIHandle_t, VMR6400_TargetList_t *);

bool getOnce(APIHandle_t h, VMR6400_TargetList_t *l, Tally &t, int *status, Getter get = VMR6400_getTargetList)
{
    const double c0 = threadCpuSeconds();
    *status = get(h, l);
    ++t.gets;
    const double cpu = threadCpuSeconds() - c0;
    t.copyCpu += cpu;
    if (*status == 0 && l->header.listState == VMR6400_LIST_NEW) {
        t.note(l->header.frameCounter);
        return true;
    }
    t.emptyCpu += cpu;
    return false;
}

// What the recording worker does at each poll: it takes every list that
// waits, until a get says "read before" (at most a bounded number, more than
// the API keeps, so that a sensor sending faster than expected cannot hold
// the poller).
constexpr int kGetsPerPollMax = 2 * (int(sensorapi::ListStreamRecord::SlotCount) + 1);

bool pollSensor(APIHandle_t h, VMR6400_TargetList_t *l, Tally &t, int *status)
{
    const auto start = Clock::now();
    t.poll(start);
    for (int k = 0; k < kGetsPerPollMax; ++k)
        if (!getOnce(h, l, t, status, VMR6400_getTargetListUnread))
            break;
    t.maxPollMs = std::max(t.maxPollMs, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    return *status == 0;
}

bool openFull(int lastByte, APIHandle_t *h, benchmark::State &state)
{
    if (VMR6400_openConnection(h, 127, 0, 0, lastByte) != 0 || VMR6400_setTargetListOutput(*h, 1) != 0) {
        state.SkipWithError("open failed");
        return false;
    }
    return true;
}

// Waits for the first real list.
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

// ---- the bare reader ------------------------------------------------------------------

// The bare reference of receive + copy, the least any client does to hand a
// caller a list of its own: a plain thread reading the same lists from a third
// sensor with the API receiver's socket options (TCP_NODELAY; a low-water mark
// of one list, so the kernel wakes it once per list), one recv(MSG_WAITALL)
// and one memcpy into a caller's buffer per list. Its CPU is read like the
// receivers' (schedstat), so the kernel's share can be told apart from ours.
class BareReader
{
public:
    ~BareReader() { stop(); }

    bool start(const char *address)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(60910);
        ::inet_pton(AF_INET, address, &addr.sin_addr);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
            return false;
        const int one = 1, lowWater = int(kFrame);
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVLOWAT, &lowWater, sizeof lowWater);
        thread_ = std::thread([this] { run(); });
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (lists_ < 2 && Clock::now() < deadline && !ended_)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return lists_ >= 2;
    }

    void stop()
    {
        stop_ = true;
        if (fd_ >= 0)
            ::shutdown(fd_, SHUT_RDWR); // wakes a waiting recv
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    long tid() const { return tid_; }
    uint64_t lists() const { return lists_; }
    uint64_t lost() const { return lost_; }

private:
    void run()
    {
        tid_ = long(::syscall(SYS_gettid));
        ::prctl(PR_SET_NAME, "bare-reader");
        std::vector<unsigned char> buffer(kFrame);
        auto caller = std::make_unique<VMR6400_TargetList_t>();
        bool started = false;
        uint16_t last = 0;
        while (!stop_) {
            std::size_t got = 0;
            while (got < kFrame) {
                const ssize_t n = ::recv(fd_, buffer.data() + got, kFrame - got, MSG_WAITALL);
                if (n <= 0) {
                    ended_ = true;
                    return;
                }
                got += std::size_t(n);
            }
            std::memcpy(static_cast<void *>(caller.get()), buffer.data(), kFrame);
            benchmark::DoNotOptimize(caller.get());
            const uint16_t counter = uint16_t(caller->header.frameCounter);
            if (started && uint16_t(counter - last) > 1 && uint16_t(counter - last) <= 32768)
                lost_ += uint16_t(counter - last) - 1u;
            started = true;
            last = counter;
            ++lists_;
        }
    }

    int fd_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false}, ended_{false};
    std::atomic<long> tid_{0};
    std::atomic<uint64_t> lists_{0}, lost_{0};
};

// ---- figures ---------------------------------------------------------------------------

struct Totals {
    uint64_t delivered = 0, lost = 0, backwards = 0, gets = 0, lostAfterStall = 0;
    double copyCpu = 0, emptyCpu = 0, maxGap = 0, maxPoll = 0;
};

Totals sum(const std::vector<Tally> &tallies)
{
    Totals t;
    for (const Tally &x : tallies) {
        t.lostAfterStall += x.lostAfterStall;
        t.maxGap = std::max(t.maxGap, x.maxPollGapMs);
        t.maxPoll = std::max(t.maxPoll, x.maxPollMs);
        t.delivered += x.delivered;
        t.lost += x.lost;
        t.backwards += x.backwards;
        t.gets += x.gets;
        t.copyCpu += x.copyCpu;
        t.emptyCpu += x.emptyCpu;
    }
    return t;
}

// Returns the receive + copy CPU per list in microseconds.
double report(benchmark::State &state, const std::vector<Tally> &tallies, double seconds, double receiveCpu,
              uint64_t sent, double memcpyUs)
{
    const Totals t = sum(tallies);
    // Every list the receivers took off the socket whole: those handed out
    // and those lost after they came (the API's drops); counted by the frame
    // counters, which the sensor steps once per list it sends.
    const double received = double(t.delivered + t.lost);
    const double perFrameUs = (received > 0 ? receiveCpu / received : 0) * 1e6
        + (t.delivered ? t.copyCpu / double(t.delivered) : 0) * 1e6;
    state.counters["lists_per_s"] = double(t.delivered) / seconds;
    state.counters["sent_per_s"] = double(sent) / seconds;
    state.counters["lost"] = double(t.lost);
    state.counters["backwards"] = double(t.backwards);
    state.counters["lost_after_stall"] = double(t.lostAfterStall);
    state.counters["max_poll_gap_ms"] = t.maxGap;
    state.counters["max_poll_ms"] = t.maxPoll;
    state.counters["gets_per_list"] = t.delivered ? double(t.gets) / double(t.delivered) : 0;
    state.counters["recv_cpu_us"] = received > 0 ? receiveCpu / received * 1e6 : 0;
    state.counters["copy_cpu_us"] = t.delivered ? t.copyCpu / double(t.delivered) * 1e6 : 0;
    // Of copy_cpu_us: the gets that found nothing new (one per poll at least).
    state.counters["empty_gets_cpu_us"] = t.delivered ? t.emptyCpu / double(t.delivered) * 1e6 : 0;
    state.counters["cpu_us_per_list"] = perFrameUs;
    state.counters["memcpy_us"] = memcpyUs;
    state.counters["ratio_to_2memcpy"] = memcpyUs > 0 ? perFrameUs / (2 * memcpyUs) : 0;
    return perFrameUs;
}

// One sensor sends back to back as fast as the socket takes lists; the client
// takes the newest with VMR6400_getTargetList, paced only by the API's 1 ms
// pause. Skipped lists are no fault: the figures are throughput and CPU/list.
void BM_FullListFreeRun(benchmark::State &state)
{
    const double seconds = envSeconds("VERDANTA_BENCH_FREERUN_SECONDS", 5);
    auto list = std::make_unique<VMR6400_TargetList_t>();
    APIHandle_t h = nullptr;
    if (!openFull(2, &h, state))
        return;
    tell(0, 'F');
    if (!warmUp(h, list.get())) {
        state.SkipWithError("no list in free run");
        return;
    }
    const double memcpyUs = memcpyMicros();
    std::vector<Tally> tally(1);
    NamedThreadsCpu receivers("vmr-targets");
    for (auto _ : state) {
        const uint64_t sent0 = published(0);
        const double r0 = receivers.read();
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
        report(state, tally, elapsed, receivers.read() - r0, published(0) - sent0, memcpyUs);
    }
    tell(0, 'f');
    VMR6400_closeConnection(h);
}

// Two sensors (127.0.0.2/.3) at 100 lists/s; one thread polls both every
// 10 ms and, as the recorder does, drains VMR6400_getTargetListUnread until
// "read before"; every get's CPU counts. The floor is the bare reader, not a
// memcpy: each copy here reads bytes another core just wrote, as the bare
// reader's do, while a warm memcpy (memcpy_us) is shown for scale only. Goals:
// none lost or handed out twice, cpu_us_per_list at most 1.5 x bare_cpu_us.
// Losses apart: dropped_unread (the poller fell behind the kept lists),
// dropped_by_sensor (the receiver read too late), lost_other (a restart).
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
    BareReader bare;
    if (!bare.start(kSensorAddresses[kBareSensor])) {
        state.SkipWithError("the bare reader got no list");
        return;
    }
    const double memcpyUs = memcpyMicros();
    std::vector<Tally> tally(2);
    NamedThreadsCpu receivers("vmr-targets");
    auto &api = sensorapi::ApiImplementation::instance();
    const APIHandle_t handles[2] = {ha, hb};
    VMR6400_TargetList_t *lists[2] = {a.get(), b.get()};
    for (auto _ : state) {
        // Take what waits after the set-up and start counting from there:
        // the frame counter of the last list taken is where the count begins.
        for (int i = 0; i < 2; ++i) {
            int status = 0;
            pollSensor(handles[i], lists[i], tally[std::size_t(i)], &status);
            tally[std::size_t(i)].restart();
        }
        // Read at once, for the same reason as at the end.
        const uint64_t dropped0 = api.droppedTargetLists(ha) + api.droppedTargetLists(hb);
        const uint64_t sensorDropped0 = sensorDropped(0) + sensorDropped(1);
        const uint64_t sent0 = published(0) + published(1);
        const uint64_t bareLists0 = bare.lists(), bareLost0 = bare.lost();
        const double bareCpu0 = taskCpuSeconds(bare.tid());
        const double r0 = receivers.read();
        const TaskEvents re0 = receivers.events(), be0 = taskEvents(bare.tid());
        rusage u0{};
        ::getrusage(RUSAGE_THREAD, &u0);
        const auto t0 = Clock::now();
        const auto end = t0 + std::chrono::duration<double>(seconds);
        auto next = t0;
        bool failed = false;
        double maxWakeLate = 0; // the poller's longest oversleep past its tick
        while (!failed && Clock::now() < end) {
            // A poll of both sensors every 10 ms on a fixed timeline, each
            // taking what waits.
            for (int i = 0; i < 2 && !failed; ++i) {
                int status = 0;
                failed = !pollSensor(handles[i], lists[i], tally[std::size_t(i)], &status);
            }
            if (failed) {
                state.SkipWithError("get failed");
                break;
            }
            next += std::chrono::milliseconds(10);
            const auto now = Clock::now();
            while (next < now)
                next += std::chrono::milliseconds(10); // late: the poll just made took what waited
            std::this_thread::sleep_until(next);
            maxWakeLate = std::max(maxWakeLate, std::chrono::duration<double, std::milli>(Clock::now() - next).count());
        }
        // Read at once: the last poll left nothing unread, so the API can
        // drop nothing more before several lists have come.
        const uint64_t dropped = api.droppedTargetLists(ha) + api.droppedTargetLists(hb) - dropped0;
        const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
        rusage u1{};
        ::getrusage(RUSAGE_THREAD, &u1);
        const double receiveCpu = receivers.read() - r0;
        const TaskEvents re1 = receivers.events(), be1 = taskEvents(bare.tid());
        const double bareCpu = taskCpuSeconds(bare.tid()) - bareCpu0;
        const uint64_t bareLists = bare.lists() - bareLists0;
        const uint64_t droppedBySensor = sensorDropped(0) + sensorDropped(1) - sensorDropped0;
        const double perFrameUs = report(state, tally, elapsed, receiveCpu, published(0) + published(1) - sent0,
                                         memcpyUs);
        // Of the lost: dropped unread by the API (the poller was more than
        // the waiting lists behind), dropped unsent by the sensor (the
        // receiver did not read in time); any other never reached the API
        // whole (a receiver that failed and was restarted).
        const Totals t = sum(tally);
        state.counters["dropped_unread"] = double(dropped);
        // The poller's page faults and context switches per list handed out.
        const double perList = t.delivered ? 1.0 / double(t.delivered) : 0;
        state.counters["poller_faults_per_list"] = double(u1.ru_minflt - u0.ru_minflt) * perList;
        state.counters["recv_switches_per_list"] = (re1.switches - re0.switches) * perList;
        state.counters["recv_faults_per_list"] = (re1.faults - re0.faults) * perList;
        state.counters["bare_switches_per_list"] = bareLists ? (be1.switches - be0.switches) / double(bareLists) : 0;
        state.counters["poller_switches_per_list"] = double(u1.ru_nvcsw - u0.ru_nvcsw + u1.ru_nivcsw - u0.ru_nivcsw) * perList;
        state.counters["dropped_by_sensor"] = double(droppedBySensor);
        state.counters["lost_other"] = double(t.lost) - double(dropped) - double(droppedBySensor);
        state.counters["max_wake_late_ms"] = maxWakeLate;
        const double bareUs = bareLists ? bareCpu / double(bareLists) * 1e6 : 0;
        state.counters["bare_cpu_us"] = bareUs;
        state.counters["bare_lists_per_s"] = double(bareLists) / elapsed;
        state.counters["bare_lost"] = double(bare.lost() - bareLost0);
        state.counters["ratio_to_bare"] = bareUs > 0 ? perFrameUs / bareUs : 0;
    }
    bare.stop();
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
