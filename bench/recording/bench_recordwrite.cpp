// Writing a recording through the recorder (a call per record into its
// queue, written by its writer thread, flushed once a second, fdatasync at
// the close) beside the same bytes in plain write() calls and one fdatasync,
// on the same disk, frames changing like live lists, in alternating pairs;
// over 10 pairs: median MB/s of each, the median ratio with its extremes
// (goal: at least 0.8), and the recorder paced at 10 ms, counting late calls. Then the queue at its limit (the disk
// held): the memory the write path takes against the limit, and the time
// from Stop to the file closed against plain writes of the same records;
// the resident size once it was written, against the heap. --dir=FOLDER (default the current one: the system temporary
// folder may be memory), --frames=N per file (default 400, about 270 MB). bench-options: LIBS Qt5::Widgets

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform.h"
#include "prompts.h"
#include "qrecorddata.h"

namespace {

int framesPerFile = 400;

// A frame that changes like a live list: counter, targets and maps differ.
void fillFrame(std::vector<char> &frame, int k)
{
    const uint32_t seed = uint32_t(k) * 2654435761u;
    uint32_t *words = reinterpret_cast<uint32_t *>(frame.data());
    const size_t n = frame.size() / 4;
    for (size_t i = 0; i < n; i += 61)
        words[i] = seed ^ uint32_t(i);
    frame[16] = char(k);
    frame[17] = char(k >> 8);
}

std::unique_ptr<qRecordData> newRecorder()
{
    recHeader_t header;
    header.productCode = 6400;
    header.frameSize = recording::TargetListSize;
    return std::make_unique<qRecordData>(header, static_cast<RecordingVideoSink *>(nullptr));
}

// Writes one whole recording; returns the seconds it took including the final
// flush to the disk.
double recorderFile(std::vector<char> &frame)
{
    const auto start = std::chrono::steady_clock::now();
    auto recorder = newRecorder();
    const QString name = recorder->getFileName();
    const qint64 record = qint64(frame.size()) + 8;
    for (int k = 0; k < framesPerFile; ++k) {
        fillFrame(frame, k);
        // Faster than any sensor: wait for room rather than drop.
        while (recorder->figures().queuedBytes + record > recorder->queueLimit())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        recorder->saveFrame(frame.data(), uint(frame.size()));
    }
    const QString kept = platform::privateTempFile(QStringLiteral("bench_kept.bin"));
    recorder->stopRecording(kept); // a rename in the same folder
    recorder.reset();
    const int fd = ::open(QFile::encodeName(kept).constData(), O_RDONLY);
    ::fdatasync(fd);
    ::close(fd);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    QFile::remove(kept);
    QFile::remove(name);
    return seconds;
}

// The reference: the same records with plain write() calls and one fdatasync.
double plainFile(std::vector<char> &frame, int frames = framesPerFile)
{
    const std::string name = QFile::encodeName(platform::privateTempFile(QStringLiteral("bench_plain.bin"))).toStdString();
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char> header(168, 0);
    bool ok = ::write(fd, header.data(), header.size()) == ssize_t(header.size());
    std::vector<char> record(8 + frame.size());
    for (int k = 0; ok && k < frames; ++k) {
        fillFrame(frame, k);
        const int64_t stamp = k;
        std::memcpy(record.data(), &stamp, 8);
        std::memcpy(record.data() + 8, frame.data(), frame.size());
        ok = ::write(fd, record.data(), record.size()) == ssize_t(record.size());
    }
    ::fdatasync(fd);
    ::close(fd);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::unlink(name.c_str());
    return ok ? seconds : -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One iteration = one pair: the reference file and the recorder's file, in
// turn first and second so that neither always finds the disk just flushed
// or the previous file's blocks just freed. A single pair swings with what
// the other programs on the disk do, so the ratio is the median of the
// pairs' ratios, with the lowest and highest beside it.
void BM_RecordingVsDiskWrite(benchmark::State &state)
{
    std::vector<char> frame(recording::TargetListSize, 7);
    const double megabytes = double(168 + int64_t(framesPerFile) * recording::recordLength(recording::TargetListSize)) / 1e6;
    std::vector<double> recorderRates, plainRates, ratios;
    int pair = 0;
    for (auto _ : state) {
        double plain, rec;
        if (pair++ % 2 == 0) {
            plain = plainFile(frame);
            rec = recorderFile(frame);
        } else {
            rec = recorderFile(frame);
            plain = plainFile(frame);
        }
        if (plain <= 0 || rec <= 0) {
            state.SkipWithError("a write failed");
            return;
        }
        plainRates.push_back(megabytes / plain);
        recorderRates.push_back(megabytes / rec);
        ratios.push_back(plain / rec);
        state.SetIterationTime(rec);
    }
    state.counters["recorder_MBps"] = median(recorderRates);
    state.counters["disk_MBps"] = median(plainRates);
    state.counters["ratio"] = median(ratios);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
}
BENCHMARK(BM_RecordingVsDiskWrite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// One iteration = one acquisition cycle while recording: the write, then the
// rest of the 10 ms period. "late" counts writes that took longer than 10 ms.
void BM_RecorderAt10msCycle(benchmark::State &state)
{
    using clock = std::chrono::steady_clock;
    std::vector<char> frame(recording::TargetListSize, 7);
    auto recorder = newRecorder();
    int written = 0;
    int64_t late = 0;
    for (auto _ : state) {
        const auto start = clock::now();
        fillFrame(frame, written);
        recorder->saveFrame(frame.data(), uint(frame.size()));
        const auto used = clock::now() - start;
        if (used > std::chrono::milliseconds(10))
            ++late;
        std::this_thread::sleep_until(start + std::chrono::milliseconds(10));
        if (++written == framesPerFile) {
            state.PauseTiming();
            recorder->discard();
            recorder = newRecorder();
            written = 0;
            state.ResumeTiming();
        }
    }
    recorder->discard();
    state.counters["late"] = double(late);
}
BENCHMARK(BM_RecorderAt10msCycle)->Unit(benchmark::kMillisecond)->Iterations(500);

// The disk held: the writer waits before its first write until released.
std::atomic<bool> diskHeld{false};

int heldDisk(uint64_t)
{
    while (diskHeld.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
}

// Bytes the process holds from the allocator (heap and mapped chunks): the
// resident size would not show a second run, which reuses freed heap.
int64_t allocatedBytes()
{
    const struct mallinfo2 m = mallinfo2();
    return int64_t(m.uordblks) + int64_t(m.hblkhd);
}

// One iteration: a recording whose disk is held fills the queue to its limit
// (lists beyond it are dropped), the memory is read, then Stop: the time
// until the whole queue is written, flushed and the file placed. The
// reference writes the same number of records with plain write() calls and
// one fdatasync.
void BM_FullQueueStop(benchmark::State &state)
{
    std::vector<char> frame(recording::TargetListSize, 7);
    const qint64 record = qint64(frame.size()) + 8;
    std::vector<double> stops, plains, memory;
    qRecordData::setWriteHook(heldDisk);
    for (auto _ : state) {
        diskHeld = true;
        const int64_t before = allocatedBytes();
        auto recorder = newRecorder();
        const int queued = int(recorder->queueLimit() / record);
        for (int k = 0; k < queued + 10; ++k) {
            fillFrame(frame, k);
            recorder->saveFrame(frame.data(), uint(frame.size()));
        }
        const qint64 limit = recorder->queueLimit();
        memory.push_back(double(allocatedBytes() - before) / double(limit));
        const QString kept = platform::privateTempFile(QStringLiteral("bench_full.bin"));
        const auto start = std::chrono::steady_clock::now();
        diskHeld = false;
        recorder->stopRecording(kept);
        const double stop = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(stop);
        stops.push_back(stop * 1000.0);
        recorder.reset();
        QFile::remove(kept);
        plains.push_back(plainFile(frame, queued) * 1000.0);
        state.counters["queue_MB"] = double(limit) / 1048576.0;
        state.counters["records"] = queued;
    }
    qRecordData::setWriteHook(nullptr);
    state.counters["memory_per_queued_byte"] = median(memory);
    state.counters["stop_to_closed_ms"] = median(stops);
    state.counters["plain_write_ms"] = median(plains);
}
BENCHMARK(BM_FullQueueStop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

double residentMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// What one child measured: resident MiB before the queue filled, at its peak
// and once it had emptied.
struct Resident
{
    double before = 0, peak = 0, after = 0;
    int ok = 0;
};

// A recording as the queue sees it: lists at first written as they come,
// then the disk held until the queue is full, then written out while the
// recording goes on. The lists are taken in a thread of their own, as the
// acquisition does.
constexpr int kSteadyLists = 50;

Resident recorderQueueResident()
{
    Resident r;
    std::vector<char> frame(recording::TargetListSize, 7);
    auto recorder = newRecorder();
    const qint64 record = qint64(frame.size()) + 8;
    const int queued = int(recorder->queueLimit() / record);
    r.before = residentMb();
    qRecordData::setWriteHook(heldDisk);
    std::thread acquisition([&] {
        for (int k = 0; k < kSteadyLists; ++k) {
            fillFrame(frame, k);
            recorder->saveFrame(frame.data(), uint(frame.size()));
            while (recorder->figures().queuedBytes > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        diskHeld = true;
        for (int k = 0; k < queued; ++k) {
            fillFrame(frame, kSteadyLists + k);
            recorder->saveFrame(frame.data(), uint(frame.size()));
        }
    });
    acquisition.join();
    r.peak = residentMb();
    diskHeld = false;
    const uint64_t all = uint64_t(kSteadyLists + queued);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (recorder->figures().written < all && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the last record's release
    r.after = residentMb();
    r.ok = recorder->figures().written == all ? 1 : 0;
    qRecordData::setWriteHook(nullptr);
    recorder->discard();
    return r;
}

// The reference: the same lists through a queue of heap buffers, allocated
// and filled in one thread and freed in another once "written".
Resident heapQueueResident()
{
    Resident r;
    std::vector<char> frame(recording::TargetListSize, 7);
    const qint64 record = qint64(frame.size()) + 8;
    const int queued = int(qRecordData::defaultQueueBytes / record);
    r.before = residentMb();
    std::mutex mutex;
    std::deque<std::unique_ptr<char[]>> queue;
    std::atomic<bool> held{false}, done{false};
    std::thread writer([&] {
        for (;;) {
            std::unique_ptr<char[]> written;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (!held && !queue.empty()) {
                    written = std::move(queue.front());
                    queue.pop_front();
                } else if (done && queue.empty())
                    return;
            }
            if (!written)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::thread acquisition([&] {
        const auto push = [&](int k) {
            fillFrame(frame, k);
            std::unique_ptr<char[]> bytes(new char[frame.size()]);
            std::memcpy(bytes.get(), frame.data(), frame.size());
            std::lock_guard<std::mutex> lock(mutex);
            queue.push_back(std::move(bytes));
        };
        for (int k = 0; k < kSteadyLists; ++k) {
            push(k);
            for (;;) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (queue.empty())
                        break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        held = true;
        for (int k = 0; k < queued; ++k)
            push(kSteadyLists + k);
    });
    acquisition.join();
    r.peak = residentMb();
    done = true;
    held = false;
    writer.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    r.after = residentMb();
    r.ok = 1;
    return r;
}

// One iteration: each case in a child process of its own, so that each
// starts from a fresh allocator. Goal: the recorder's resident size, once
// its queue has emptied, within 20 MiB of what it was before.
void BM_ResidentAfterQueueEmpties(benchmark::State &state)
{
    std::vector<double> recorderKept, heapKept, peaks;
    for (auto _ : state) {
        for (int which = 0; which < 2; ++which) {
            int fds[2];
            if (pipe(fds) != 0) {
                state.SkipWithError("pipe");
                return;
            }
            const pid_t child = fork();
            if (child == 0) {
                ::close(fds[0]);
                const Resident r = which == 0 ? recorderQueueResident() : heapQueueResident();
                const ssize_t n = ::write(fds[1], &r, sizeof r);
                _exit(n == ssize_t(sizeof r) ? 0 : 1);
            }
            ::close(fds[1]);
            Resident r;
            const ssize_t n = ::read(fds[0], &r, sizeof r);
            ::close(fds[0]);
            waitpid(child, nullptr, 0);
            if (n != ssize_t(sizeof r) || !r.ok) {
                state.SkipWithError("a child did not finish");
                return;
            }
            (which == 0 ? recorderKept : heapKept).push_back(r.after - r.before);
            if (which == 0)
                peaks.push_back(r.peak - r.before);
        }
    }
    state.counters["recorder_kept_MiB"] = median(recorderKept);
    state.counters["recorder_kept_max_MiB"] = *std::max_element(recorderKept.begin(), recorderKept.end());
    state.counters["recorder_peak_MiB"] = median(peaks);
    state.counters["heap_reference_kept_MiB"] = median(heapKept);
}
BENCHMARK(BM_ResidentAfterQueueEmpties)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QString folder = QDir::currentPath();
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--dir=", 6) == 0)
            folder = QString::fromLocal8Bit(argv[i] + 6);
        else if (std::strncmp(argv[i], "--frames=", 9) == 0)
            framesPerFile = std::max(1, std::atoi(argv[i] + 9));
        else
            rest.push_back(argv[i]);
    }
    int n = int(rest.size());
    // The recorder writes into the private temporary folder: put it on the
    // chosen disk, beside the reference file.
    qputenv("TMPDIR", QFile::encodeName(folder));
    // The recorder remembers the folder of the last recording in the user's
    // settings: keep the benchmark's saves out of them.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(n, rest.data());
    ScriptedPrompts quiet; // no dialogs in a benchmark
    Prompts::install(&quiet);
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Prompts::install(nullptr);
    return 0;
}
