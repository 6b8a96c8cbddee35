// Writing a recording: a whole file of target-list records written through
// the recorder (one call per record, time stamp and frame; the file flushed
// to the disk once a second in its own thread; closed, then the data flushed
// with fdatasync), beside the bare reference: the same bytes written to a
// file on the same disk with plain write() calls and one fdatasync at the end.
// Frames change from record to record like live lists. Both runs alternate
// so that they share the machine's state; reported: MB/s of each and their
// ratio (goal: the recorder at least 0.8 of the reference), and the recorder
// paced at the 10 ms recording cycle, counting cycles whose write was late.
//
// The files go to --dir=FOLDER (default: the current folder, which is on a
// real disk; the system temporary folder may be memory). --frames=N records
// per file (default 400, about 270 MB).
// bench-options: LIBS Qt5::Widgets

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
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
    for (int k = 0; k < framesPerFile; ++k) {
        fillFrame(frame, k);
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
double plainFile(std::vector<char> &frame)
{
    const std::string name = QFile::encodeName(platform::privateTempFile(QStringLiteral("bench_plain.bin"))).toStdString();
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char> header(168, 0);
    bool ok = ::write(fd, header.data(), header.size()) == ssize_t(header.size());
    std::vector<char> record(8 + frame.size());
    for (int k = 0; ok && k < framesPerFile; ++k) {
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

void BM_RecordingVsDiskWrite(benchmark::State &state)
{
    std::vector<char> frame(recording::TargetListSize, 7);
    const double megabytes = double(168 + int64_t(framesPerFile) * recording::recordLength(recording::TargetListSize)) / 1e6;
    double recorderSeconds = 0, plainSeconds = 0;
    for (auto _ : state) {
        const double plain = plainFile(frame);
        const double rec = recorderFile(frame);
        if (plain < 0) {
            state.SkipWithError("reference write failed");
            return;
        }
        plainSeconds += plain;
        recorderSeconds += rec;
        state.SetIterationTime(rec);
    }
    const double n = double(state.iterations());
    state.counters["recorder_MBps"] = megabytes * n / recorderSeconds;
    state.counters["disk_MBps"] = megabytes * n / plainSeconds;
    state.counters["ratio"] = plainSeconds / recorderSeconds;
}
BENCHMARK(BM_RecordingVsDiskWrite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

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
    QCoreApplication app(n, rest.data());
    ScriptedPrompts quiet; // no dialogs in a benchmark
    Prompts::install(&quiet);
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Prompts::install(nullptr);
    return 0;
}
