// The recorded-file check's read speed beside a plain sequential read of the
// same file (read() in 128 KiB blocks, as cat does), in the same run, cold
// (the file's pages dropped with POSIX_FADV_DONTNEED before each run) and
// warm (all in the page cache). The file is a real recording of a few GB
// written like the recorder writes it (header, then time stamp and frame per
// record, frames changing like live lists; no holes). Runs alternate which
// goes first; counters: median MB/s of each, the median ratio check/plain
// (goal: at least 0.8) with its extremes. Also the reader's scan, which a
// playback runs before it opens (cold). --dir=FOLDER (default the current
// one), --gb=N (default 3), --keep (leave the file for the next run).
// bench-options: LIBS Qt5::Widgets

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "prompts.h"
#include "qplaybackdata.h"
#include "recfilechecker.h"
#include "recheader.h"

namespace {

QString folder;
double gigabytes = 3.0;
QString fileName;
int64_t fileBytes = 0;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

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

bool makeFile()
{
    fileName = QDir(folder).filePath(QStringLiteral("bench_recordcheck.bin"));
    const int64_t length = recording::recordLength(recording::TargetListSize);
    const int records = int(gigabytes * 1e9 / double(length));
    fileBytes = recording::FileHeaderSize + int64_t(records) * length;
    if (QFileInfo(fileName).size() == fileBytes)
        return true; // kept from an earlier run
    recHeader_t header;
    header.productCode = 6400;
    header.frameSize = recording::TargetListSize;
    unsigned char head[recording::FileHeaderSize];
    recording::packHeader(header, head);
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(reinterpret_cast<const char *>(head), sizeof head);
    std::vector<char> record(size_t(length), 1);
    for (int k = 0; k < records; ++k) {
        const int64_t stamp = 1700000000000LL + int64_t(k) * 50;
        std::memcpy(record.data(), &stamp, 8);
        std::vector<char> frame(record.begin() + 8, record.end());
        fillFrame(frame, k);
        std::copy(frame.begin(), frame.end(), record.begin() + 8);
        if (f.write(record.data(), length) != length)
            return false;
    }
    f.flush();
    fdatasync(f.handle());
    return f.size() == fileBytes;
}

void dropPages()
{
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY);
    if (fd < 0)
        return;
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

double seconds(const std::function<bool()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    if (!work())
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool plainRead()
{
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::vector<char> block(128 * 1024);
    int64_t total = 0;
    ssize_t n;
    while ((n = ::read(fd, block.data(), block.size())) > 0)
        total += n;
    ::close(fd);
    return total == fileBytes;
}

bool check()
{
    recFileInfo_t info;
    QString error;
    return recFileChecker::checkFile(fileName, &info, {}, &error) && info.nrOfFrames > 0;
}

void compare(benchmark::State &state, bool cold)
{
    if (!makeFile()) {
        state.SkipWithError("the recording could not be written");
        return;
    }
    const double megabytes = double(fileBytes) / 1e6;
    std::vector<double> plainRates, checkRates, ratios;
    if (!cold)
        plainRead();
    int pair = 0;
    for (auto _ : state) {
        auto one = [&](bool checker) {
            if (cold)
                dropPages();
            return seconds(checker ? check : plainRead);
        };
        double plain, checked;
        if (pair++ % 2 == 0) {
            plain = one(false);
            checked = one(true);
        } else {
            checked = one(true);
            plain = one(false);
        }
        if (plain <= 0 || checked <= 0) {
            state.SkipWithError("a read failed");
            return;
        }
        plainRates.push_back(megabytes / plain);
        checkRates.push_back(megabytes / checked);
        ratios.push_back(plain / checked);
        state.SetIterationTime(checked);
    }
    state.counters["check_MBps"] = median(checkRates);
    state.counters["plain_MBps"] = median(plainRates);
    state.counters["ratio"] = median(ratios);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
}

void BM_CheckVsPlainReadCold(benchmark::State &state) { compare(state, true); }
void BM_CheckVsPlainReadWarm(benchmark::State &state) { compare(state, false); }
BENCHMARK(BM_CheckVsPlainReadCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_CheckVsPlainReadWarm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

// The scan a playback runs in its worker before the file opens, cold.
void BM_PlaybackScanCold(benchmark::State &state)
{
    if (!makeFile()) {
        state.SkipWithError("the recording could not be written");
        return;
    }
    for (auto _ : state) {
        dropPages();
        const double s = seconds([] { return qPlaybackData::scanFile(fileName).ok(); });
        if (s < 0) {
            state.SkipWithError("the scan failed");
            return;
        }
        state.SetIterationTime(s);
    }
}
BENCHMARK(BM_PlaybackScanCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    folder = QDir::currentPath();
    bool keep = false;
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--dir=", 6) == 0)
            folder = QString::fromLocal8Bit(argv[i] + 6);
        else if (std::strncmp(argv[i], "--gb=", 5) == 0)
            gigabytes = std::max(0.01, std::atof(argv[i] + 5));
        else if (std::strcmp(argv[i], "--keep") == 0)
            keep = true;
        else
            rest.push_back(argv[i]);
    }
    int n = int(rest.size());
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(n, rest.data());
    ScriptedPrompts quiet;
    Prompts::install(&quiet);
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Prompts::install(nullptr);
    if (!keep && !fileName.isEmpty())
        QFile::remove(fileName);
    return 0;
}
