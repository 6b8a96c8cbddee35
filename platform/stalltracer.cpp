/*
 * Watches the GUI thread from a second thread and records where it hangs. A timer in the GUI event
 * loop stamps the time in beat(); run(), in the monitor thread, compares that stamp with the
 * clock, and once it is too old has capture() interrupt the GUI thread with a signal whose handler
 * leaves the stack in a global buffer. The stacks are kept as bare addresses until the beats
 * return, and only then does writeStall() have describe() name them and append the record. Both
 * threads hold the state in Shared through a shared_ptr, so either may finish first.
 */
#include "stalltracer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <cerrno>
#include <csignal>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Deeper stacks are cut off at the outer end: 96 entries less the 2 of the handler leave 94 of the
// program's own.
constexpr int kMaxFrames = 96;
// The handler and the trampoline it returns through head every stack.
constexpr int kHandlerFrames = 2;
constexpr int kCaptureWaitMs = 200;
constexpr int kToolDeadlineMs = 10000;

// Filled by the handler in the GUI thread; the monitor reads them once the
// semaphore is posted (sem_post is async-signal-safe, a mutex is not).
void *g_frames[kMaxFrames];
// Written after the frames with release order and read with acquire order, so a reader that sees
// the new depth also sees the frames it counts.
std::atomic<int> g_depth{0};
sem_t g_captured;
bool g_handlerInstalled = false;

// Runs in the GUI thread at whatever point the signal hit, perhaps inside malloc or with a lock
// held, so it must not allocate, lock or call Qt. errno is put back because the interrupted code
// may be about to read it.
void onSampleSignal(int)
{
    const int saved = errno;
    g_depth.store(::backtrace(g_frames, kMaxFrames), std::memory_order_release);
    ::sem_post(&g_captured);
    errno = saved;
}

// A function and not a constant, because SIGRTMIN is a value the C library gives at run time.
int sampleSignal() { return SIGRTMIN + 5; }

long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

std::string mainExecutable()
{
    char path[4096];
    // readlink() writes no terminating zero, so the length comes from its result. When it fails
    // the path is empty, and describe() then leaves addr2line out for the program's own frames.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

// In a position-independent executable this equals the base dladdr() reports, which is how
// describe() recognises the program's own frames.
uintptr_t mainBase()
{
    uintptr_t base = 0;
    ::dl_iterate_phdr([](dl_phdr_info *info, size_t, void *data) -> int {
        *static_cast<uintptr_t *>(data) = info->dlpi_addr;
        return 1; // the first entry is the executable
    }, &base);
    return base;
}

// Runs a tool and returns what it printed, within kToolDeadlineMs. The
// child gets none of our descriptors: a listening socket it held would keep
// its port taken after we closed it.
QByteArray runTool(const std::vector<std::string> &args)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return QByteArray();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // This action comes after the dup2: run earlier, it could close the pipe before it became the
    // child's standard output.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The result is an error number, not -1 with errno. On failure there is no child to read from
    // or wait for, and the caller gets an empty text.
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    QByteArray text;
    if (rc == 0) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(kToolDeadlineMs);
        char buf[4096];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                break;
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, int(left)) < 0 && errno != EINTR)
                break;
            const ssize_t n = ::read(out[0], buf, sizeof buf);
            // End of output. It is seen only because our own copy of the write end was closed
            // after the spawn; held open, it would keep the pipe from ever ending.
            if (n == 0)
                break;
            if (n > 0)
                text.append(buf, int(n));
            else if (errno != EINTR && errno != EAGAIN)
                break;
        }
        ::kill(pid, SIGKILL); // no-op when it has ended
        ::waitpid(pid, nullptr, 0);
    }
    ::close(out[0]);
    return text;
}

struct Sample {
    // Time since the last beat when the sample was asked for, not a time of day.
    long long atMs = 0;
    std::vector<void *> frames;
};

} // namespace

// What the GUI thread and the monitor share. The constructor fills the first five fields before
// the thread starts and nothing changes them later, so they are read without a lock.
struct StallTracer::Shared {
    std::string file;
    std::string program;
    std::string exe;
    uintptr_t exeBase = 0;
    pthread_t gui;

    // Steady clock time of the latest beat. run() also uses the value to tell stalls apart: while
    // it is unchanged, the same stall goes on.
    std::atomic<long long> lastBeatNs{0};
    // Set by run() when a stall begins and cleared by the first beat() that answers it.
    std::atomic<bool> wantContext{false};

    std::mutex mutex; // guards the fields below
    std::condition_variable wake;
    bool stop = false;
    // Set last by run(); the destructor waits for it.
    bool ended = false;
    std::string context;
    bool contextFresh = false;

    // Monitor thread only.
    std::map<std::pair<std::string, uintptr_t>, std::vector<std::string>> names;

    void run();
    bool capture(Sample &sample);
    void writeStall(long long lengthMs, const std::vector<Sample> &samples, bool open);
    std::vector<std::string> describe(const std::vector<void *> &frames);
};

namespace {
StallTracer *g_current = nullptr;
}

// Takes one stack of the GUI thread. It returns false, with no frames added, when the stop was
// asked, the signal could not be sent or no answer came within kCaptureWaitMs.
bool StallTracer::Shared::capture(Sample &sample)
{
    // Drops posts left by an earlier sample whose handler ran after the wait had given up; such a
    // post would otherwise be taken for the answer to the signal sent below.
    while (::sem_trywait(&g_captured) == 0) {
    }
    {
        // No signal once the stop was asked: the GUI thread may be ending.
        std::lock_guard<std::mutex> lock(mutex);
        if (stop)
            return false;
        if (::pthread_kill(gui, sampleSignal()) != 0)
            return false;
    }
    timespec deadline;
    ::clock_gettime(CLOCK_REALTIME, &deadline);
    // sem_timedwait() wants an absolute real-time deadline with tv_nsec below one second, so the
    // overflow is carried: 900,000,000 ns plus 200 ms is 1,100,000,000, which becomes one more
    // second and 100,000,000 ns.
    deadline.tv_nsec += long(kCaptureWaitMs) * 1000000L;
    deadline.tv_sec += deadline.tv_nsec / 1000000000L;
    deadline.tv_nsec %= 1000000000L;
    // Retrying after EINTR does not lengthen the wait, because the deadline is a fixed point in
    // time.
    while (::sem_timedwait(&g_captured, &deadline) != 0) {
        if (errno != EINTR)
            return false;
    }
    const int depth = g_depth.load(std::memory_order_acquire);
    for (int i = kHandlerFrames; i < depth; ++i)
        sample.frames.push_back(g_frames[i]);
    return true;
}

std::vector<std::string> StallTracer::Shared::describe(const std::vector<void *> &frames)
{
    // Group the addresses by module, ask addr2line once per module for what
    // the cache lacks, then print in stack order.
    struct Where {
        std::string module;
        uintptr_t offset = 0;
        std::string symbol;
    };
    std::vector<Where> where(frames.size());
    std::map<std::string, std::vector<uintptr_t>> missing;
    for (size_t i = 0; i < frames.size(); ++i) {
        Dl_info info = {};
        // Frame 0 is the instruction the signal interrupted, not a return address, so it is looked
        // up unchanged.
        const auto address = reinterpret_cast<uintptr_t>(frames[i]);
        // A return address points after the call; look up the call itself.
        const uintptr_t lookup = i == 0 ? address : address - 1;
        if (::dladdr(reinterpret_cast<void *>(lookup), &info) && info.dli_fname) {
            const auto base = reinterpret_cast<uintptr_t>(info.dli_fbase);
            where[i].module = base == exeBase ? exe : std::string(info.dli_fname);
            where[i].offset = lookup - base;
            if (info.dli_sname) {
                int status = 0;
                // Plain C names do not demangle; the status is then not 0 and the raw name is
                // kept. The buffer comes from malloc, and freeing null is allowed.
                char *d = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
                where[i].symbol = status == 0 && d ? d : info.dli_sname;
                std::free(d);
            }
        } else {
            where[i].offset = lookup;
        }
        // Names are cached by module and offset for the life of the monitor, so a stack seen again
        // costs no new addr2line run.
        if (!where[i].module.empty() && !names.count({where[i].module, where[i].offset}))
            missing[where[i].module].push_back(where[i].offset);
    }
    for (const auto &m : missing) {
        std::vector<std::string> args{"addr2line", "-C", "-f", "-i", "-a", "-e", m.first};
        for (uintptr_t off : m.second) {
            char hex[32];
            std::snprintf(hex, sizeof(hex), "0x%llx", static_cast<unsigned long long>(off));
            args.push_back(hex);
        }
        std::vector<std::string> current;
        uintptr_t currentOffset = 0;
        bool have = false;
        auto flush = [&] {
            if (have)
                names[{m.first, currentOffset}] = current;
            current.clear();
        };
        const QList<QByteArray> lines = runTool(args).split('\n');
        for (int i = 0; i < lines.size(); ++i) {
            const QByteArray &line = lines[i];
            // With -a each answer begins with its address, and with -i several function and place
            // pairs may follow, inlined functions first. "0x1234", "load()", "/src/a.cpp:12" is
            // stored under offset 0x1234 as "load()  (a.cpp:12)".
            if (line.startsWith("0x")) {
                flush();
                currentOffset = uintptr_t(line.mid(2).toULongLong(nullptr, 16));
                have = true;
            } else if (have && !line.isEmpty() && i + 1 < lines.size()) {
                // function, then file:line
                std::string fn = line.toStdString();
                std::string place = lines[++i].toStdString();
                const auto slash = place.rfind('/');
                if (slash != std::string::npos)
                    place = place.substr(slash + 1);
                current.push_back(fn + "  (" + place + ")");
            }
        }
        flush();
        // Offsets that got no answer, for instance because the tool is not installed, receive an
        // empty entry and are not asked for again. emplace() leaves the entries filled above as
        // they are.
        for (uintptr_t off : m.second)
            names.emplace(std::make_pair(m.first, off), std::vector<std::string>());
    }

    std::vector<std::string> out;
    for (size_t i = 0; i < where.size(); ++i) {
        const Where &w = where[i];
        const std::string module = w.module.empty() ? std::string("?")
                                                    : w.module.substr(w.module.rfind('/') + 1);
        const auto found = names.find({w.module, w.offset});
        const bool resolved = found != names.end() && !found->second.empty()
                              && found->second.front().rfind("??", 0) != 0;
        char offset[32];
        std::snprintf(offset, sizeof(offset), "+0x%llx", static_cast<unsigned long long>(w.offset));
        if (resolved) {
            for (const std::string &n : found->second)
                out.push_back(n + " [" + module + "]");
        } else {
            out.push_back((w.symbol.empty() ? std::string("?") : w.symbol) + " [" + module + offset + "]");
        }
    }
    return out;
}

void StallTracer::Shared::writeStall(long long lengthMs, const std::vector<Sample> &samples, bool open)
{
    std::string ctx;
    {
        // The lock covers only the copy: naming the stacks below can take seconds, and beat()
        // needs the same mutex. Clearing the flag keeps this text out of a later stall's record.
        std::lock_guard<std::mutex> lock(mutex);
        if (contextFresh)
            ctx = context;
        contextFresh = false;
    }
    std::string text = "=== stall " + std::to_string(lengthMs) + " ms" + (open ? " (still running at exit)" : "")
                       + " | program " + program + " | pid " + std::to_string(::getpid())
                       + " | context " + (ctx.empty() ? std::string("-") : ctx) + " | at "
                       + QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toStdString() + "\n";
    std::vector<std::string> previous;
    for (size_t s = 0; s < samples.size(); ++s) {
        std::vector<std::string> lines = describe(samples[s].frames);
        text += "--- sample " + std::to_string(s + 1) + " at " + std::to_string(samples[s].atMs) + " ms";
        // Stacks are compared as printed, so two different addresses on the same source line count
        // as the same stack. `previous` then stays as it is, and the next sample is compared with
        // the last stack written out.
        if (s > 0 && lines == previous) {
            text += " (same stack)\n";
            continue;
        }
        text += "\n";
        for (size_t i = 0; i < lines.size(); ++i)
            text += "  #" + std::to_string(i) + " " + lines[i] + "\n";
        previous = std::move(lines);
    }
    // The :: is needed because the parameter `open` hides the function. If the file cannot be
    // opened, the record is dropped and the tracer goes on.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    ::close(fd);
}

// The monitor's loop: one pass about every beatMs, until the stop is asked.
void StallTracer::Shared::run()
{
    bool inStall = false;
    long long stallFromNs = 0;
    long long nextSampleMs = 0;
    std::vector<Sample> samples;
    auto finish = [&](long long endNs, bool open) {
        writeStall((endNs - stallFromNs) / 1000000, samples, open);
        samples.clear();
        inStall = false;
    };
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait_for(lock, std::chrono::milliseconds(beatMs), [this] { return stop; });
            if (stop)
                break;
        }
        const long long last = lastBeatNs.load(std::memory_order_acquire);
        const long long gapMs = (nowNs() - last) / 1000000;
        // A changed stamp ends the stall, even if the next one has already begun. The length runs
        // from the last beat before to the first seen after: stamps at 5,000 and 5,340 ms give 340
        // ms.
        if (inStall && last != stallFromNs)
            finish(last, false); // the beats came back
        if (gapMs <= thresholdMs)
            continue;
        if (!inStall) {
            inStall = true;
            stallFromNs = last;
            // Makes the first sample due in this same pass, since the gap is already above the
            // threshold.
            nextSampleMs = thresholdMs;
            wantContext.store(true, std::memory_order_release);
        }
        if (gapMs >= nextSampleMs && int(samples.size()) < maxSamples) {
            Sample sample;
            sample.atMs = gapMs;
            if (capture(sample))
                samples.push_back(std::move(sample));
            // Counted from this sample, and also after a failed one, so an unresponsive thread is
            // not signalled on every pass: a sample at 101 ms makes the next due at 601 ms.
            nextSampleMs = gapMs + resampleMs;
        }
    }
    // The loop's lock is released by now, as it must be: writeStall() takes the same mutex.
    if (inStall)
        finish(nowNs(), true);
    std::lock_guard<std::mutex> lock(mutex);
    ended = true;
    wake.notify_all();
}

StallTracer::StallTracer(const QString &file, std::function<QString()> context, QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_shared(std::make_shared<Shared>())
{
    // Done once per process and not undone when a tracer goes: the default action of a real-time
    // signal ends the process, so one that arrives late must still find the handler.
    if (!g_handlerInstalled) {
        ::sem_init(&g_captured, 0, 0);
        // backtrace() loads its unwinder on first use; do that here, not in
        // the handler.
        void *warm[4];
        ::backtrace(warm, 4);
        struct sigaction action = {};
        action.sa_handler = onSampleSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(sampleSignal(), &action, nullptr);
        g_handlerInstalled = true;
    }
    m_shared->file = file.toStdString();
    m_shared->program = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
    m_shared->exe = mainExecutable();
    m_shared->exeBase = mainBase();
    // The thread that constructs the tracer is the one that gets sampled.
    m_shared->gui = ::pthread_self();
    // Must be set before the monitor starts; from a stamp of 0 it would see a huge gap and report
    // a stall at once.
    m_shared->lastBeatNs.store(nowNs());

    m_timer.setInterval(beatMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &StallTracer::beat);
    m_timer.start();

    // The thread gets its own reference and never touches the tracer object, which may be
    // destroyed while it still runs.
    std::shared_ptr<Shared> shared = m_shared;
    std::thread([shared] { shared->run(); }).detach();
    g_current = this;
}

StallTracer::~StallTracer()
{
    if (g_current == this)
        g_current = nullptr;
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    // capture() sends its signal under this mutex and checks `stop` first, so from here on this
    // thread is sent no more samples.
    m_shared->stop = true;
    m_shared->wake.notify_all();
    // The monitor may be naming a stack (addr2line); past the deadline it is
    // left to finish with its shared state.
    m_shared->wake.wait_for(lock, std::chrono::milliseconds(stopDeadlineMs), [this] { return m_shared->ended; });
}

StallTracer *StallTracer::current() { return g_current; }

void StallTracer::beat()
{
    // The context is stored before the new stamp is published below. In the other order the
    // monitor could see the stall end and write its record without the context.
    if (m_shared->wantContext.exchange(false, std::memory_order_acq_rel)) {
        const QString text = m_context ? m_context() : QString();
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->context = text.toStdString();
        m_shared->contextFresh = true;
    }
    m_shared->lastBeatNs.store(nowNs(), std::memory_order_release);
}

StallTracer *installStallTracer(std::function<QString()> context)
{
    if (StallTracer *t = StallTracer::current()) {
        if (context && !t->hasContext())
            t->setContext(std::move(context));
        return t;
    }
    const QByteArray file = qgetenv("VERDANTA_STALL_TRACE");
    // The cast also gives null when there is no application object yet, so a call made too early
    // installs nothing.
    if (file.isEmpty() || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return nullptr;
    // The application object owns the tracer, which therefore ends with it.
    return new StallTracer(QString::fromLocal8Bit(file), std::move(context), QCoreApplication::instance());
}

} // namespace platform
