// Writing recording frames: one whole target list per call through the
// recorder (time stamp, frame, under its lock) beside a plain buffered file
// write of the same 675884 bytes, and the recorder paced at the 10 ms
// recording cycle, counting cycles whose write did not finish in time.
// Both write into the private temporary folder, where recordings are made.
// bench-options: LIBS Qt5::Widgets

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform.h"
#include "qrecorddata.h"

namespace {

constexpr int FramesPerFile = 400;   // ~270 MB, then a new file

std::unique_ptr<qRecordData> newRecorder()
{
    recHeader_t header;
    header.productCode = 6400;
    header.frameSize = recording::TargetListSize;
    return std::make_unique<qRecordData>(header, static_cast<RecordingVideoSink *>(nullptr));
}

void dropRecorder(std::unique_ptr<qRecordData> &recorder)
{
    const QString name = recorder->getFileName();
    recorder->stopRecording(platform::privateTempFile(QStringLiteral("bench_kept.bin")));
    recorder.reset();
    QFile::remove(platform::privateTempFile(QStringLiteral("bench_kept.bin")));
    QFile::remove(name);
}

void BM_RecorderSaveFrame(benchmark::State &state)
{
    std::vector<char> frame(recording::TargetListSize, 7);
    auto recorder = newRecorder();
    int written = 0;
    for (auto _ : state) {
        if (!recorder->saveFrame(frame.data(), uint(frame.size())))
            state.SkipWithError("write failed");
        if (++written == FramesPerFile) {
            state.PauseTiming();
            dropRecorder(recorder);
            recorder = newRecorder();
            written = 0;
            state.ResumeTiming();
        }
    }
    dropRecorder(recorder);
    state.SetBytesProcessed(state.iterations() * int64_t(recording::recordLength(recording::TargetListSize)));
}
BENCHMARK(BM_RecorderSaveFrame)->Unit(benchmark::kMicrosecond);

void BM_PlainFileWrite(benchmark::State &state)
{
    std::vector<char> record(size_t(recording::recordLength(recording::TargetListSize)), 7);
    const QString name = platform::privateTempFile(QStringLiteral("bench_plain.bin"));
    auto file = std::make_unique<QFile>(name);
    file->open(QIODevice::WriteOnly | QIODevice::Truncate);
    int written = 0;
    for (auto _ : state) {
        if (file->write(record.data(), qint64(record.size())) != qint64(record.size()))
            state.SkipWithError("write failed");
        if (++written == FramesPerFile) {
            state.PauseTiming();
            file->close();
            file->open(QIODevice::WriteOnly | QIODevice::Truncate);
            written = 0;
            state.ResumeTiming();
        }
    }
    file.reset();
    QFile::remove(name);
    state.SetBytesProcessed(state.iterations() * int64_t(record.size()));
}
BENCHMARK(BM_PlainFileWrite)->Unit(benchmark::kMicrosecond);

// One iteration = one acquisition cycle while recording: the write, then the
// rest of the 10 ms pause. "late" counts writes that took longer than 10 ms.
void BM_RecorderAt10msCycle(benchmark::State &state)
{
    using clock = std::chrono::steady_clock;
    std::vector<char> frame(recording::TargetListSize, 7);
    auto recorder = newRecorder();
    int written = 0;
    int64_t late = 0;
    for (auto _ : state) {
        const auto start = clock::now();
        recorder->saveFrame(frame.data(), uint(frame.size()));
        const auto used = clock::now() - start;
        if (used > std::chrono::milliseconds(10))
            ++late;
        std::this_thread::sleep_until(start + std::chrono::milliseconds(10));
        if (++written == FramesPerFile) {
            state.PauseTiming();
            dropRecorder(recorder);
            recorder = newRecorder();
            written = 0;
            state.ResumeTiming();
        }
    }
    dropRecorder(recorder);
    state.counters["late"] = double(late);
}
BENCHMARK(BM_RecorderAt10msCycle)->Unit(benchmark::kMillisecond)->Iterations(300);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
