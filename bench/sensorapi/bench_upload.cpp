// Upload of a 256 MiB recorded file to the simulated sensor, paired in
// BM_UploadVsBareSendfile with a bare sendfile of it to the same data port
// (command queued on the sensor directly); the two alternate and take turns
// going first; goal: a median ratio of at least 0.9. BM_BareLoopback/1 (the
// file to a plain reader) and /0 (one hot 1 MiB buffer: the link's ceiling)
// show the simulated sensor's own share. A run ends when the receiver has
// counted every byte; compare medians, as runs swing with the machine's load.
// The file lives in a private folder removed at exit, also on interrupt.
#include "simtransfer.h"
#include "simulatedsensor.h"
#include "vmr6400api.h"

#include <benchmark/benchmark.h>
#include <boost/asio.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFileBytes = 256u << 20;
constexpr std::size_t kPiece = 1u << 20;

// The file and its folder, as plain buffers so that a signal handler can
// remove them.
char gFolder[64] = "";
char gFile[96] = "";

void removeFile()
{
    if (gFile[0])
        ::unlink(gFile);
    if (gFolder[0])
        ::rmdir(gFolder);
}

void onSignal(int sig)
{
    removeFile();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

bool writeRecordedFile()
{
    std::strcpy(gFolder, "/tmp/bench_upload_XXXXXX");
    if (!::mkdtemp(gFolder)) {
        gFolder[0] = '\0';
        return false;
    }
    std::snprintf(gFile, sizeof gFile, "%s/recording.bin", gFolder);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::FILE *f = std::fopen(gFile, "wb");
    if (!f)
        return false;
    std::vector<unsigned char> piece(kPiece);
    bool ok = true;
    for (std::size_t done = 0; ok && done < kFileBytes; done += kPiece) {
        for (std::size_t i = 0; i < kPiece; ++i)
            piece[i] = uint8_t((done + i) * 13);
        ok = std::fwrite(piece.data(), 1, kPiece, f) == kPiece;
    }
    return std::fclose(f) == 0 && ok;
}

// One simulated sensor on 127.0.0.2 for the whole run: the upload and the
// bare reference send to the same receiver.
sim::SimulatedSensor *sensor()
{
    static std::unique_ptr<sim::SimulatedSensor> s = [] {
        sim::SensorOptions options;
        options.address = "127.0.0.2";
        options.rate = 1.0;
        auto created = std::make_unique<sim::SimulatedSensor>(options);
        std::string error;
        if (!created->start(&error)) {
            std::fprintf(stderr, "simulated sensor: %s\n", error.c_str());
            created.reset();
        }
        return created;
    }();
    return s.get();
}

// Waits until the sensor has counted one more upload than `before`.
bool awaitUpload(sim::TransferServer *server, std::size_t before, APIHandle_t pollHandle)
{
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (server->uploadsCompleted() == before && Clock::now() < deadline) {
        if (pollHandle) {
            uint8_t progress = 0;
            int32_t status = 0;
            VMR6400_getUploadStatus(pollHandle, &progress, &status); // as the upload dialog polls
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return server->uploadsCompleted() != before;
}

int sendWholeFile(int socketFd, int fileFd)
{
    for (std::size_t done = 0; done < kFileBytes;) {
        off_t offset = off_t(done);
        const ssize_t n = ::sendfile(socketFd, fileFd, &offset, std::min(kPiece, kFileBytes - done));
        if (n <= 0)
            return -1;
        done += std::size_t(n);
    }
    return 0;
}

// One upload through the API until the sensor has counted every byte;
// seconds, or -1 when it failed.
double uploadOnce(APIHandle_t handle, sim::TransferServer *server)
{
    const std::size_t before = server->uploadsCompleted();
    const auto start = Clock::now();
    if (VMR6400_uploadRecordedFile(handle, gFile) != 0)
        return -1;
    const bool done = awaitUpload(server, before, handle);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    uint8_t progress = 0;
    int32_t status = 0;
    VMR6400_getUploadStatus(handle, &progress, &status);
    return done && server->lastUploadBytes() == kFileBytes && status == 0 ? seconds : -1;
}

// The same file to the same sensor: the transfer command is queued on the
// sensor's own thread (what its command port does with the API's request),
// then a plain socket connects to the data port and sendfile hands it the
// file.
double bareOnce(sim::SimulatedSensor *s, sim::TransferServer *server, int file)
{
    CommandFrame request = CommandFrame::request(0x101C, 1);
    request.payload[0] = uint32_t(kFileBytes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(sim::TransferServer::dataPort);
    address.sin_addr.s_addr = htonl(0x7F000002);
    const std::size_t before = server->uploadsCompleted();
    const auto start = Clock::now();
    std::promise<void> queued;
    asio::post(s->io(), [&] {
        server->onCommand(request);
        queued.set_value();
    });
    queued.get_future().wait();
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    const bool sent = ::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
                      && sendWholeFile(client, file) == 0;
    ::shutdown(client, SHUT_WR);
    const bool done = sent && awaitUpload(server, before, nullptr);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(client);
    return done && server->lastUploadBytes() == kFileBytes ? seconds : -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One iteration = one pair: the upload and the bare sendfile of the same file
// to the same sensor, taking turns going first. Reported: the medians of
// both in GB/s (2^30 bytes), and the median of the pairs' ratios (upload
// against bare) with the lowest and highest; the iteration time is the
// upload's.
void BM_UploadVsBareSendfile(benchmark::State &state)
{
    sim::SimulatedSensor *s = sensor();
    const int file = gFile[0] ? ::open(gFile, O_RDONLY) : -1;
    if (!s || file < 0) {
        state.SkipWithError("no sensor or no file");
        return;
    }
    APIHandle_t handle = nullptr;
    if (VMR6400_openConnection(&handle, 127, 0, 0, 2) != 0) {
        ::close(file);
        state.SkipWithError("open failed");
        return;
    }
    sim::TransferServer *server = sim::transferServer(*s);
    std::vector<double> uploadRates, bareRates, ratios;
    const double gigabytes = double(kFileBytes) / double(1u << 30);
    int pair = 0;
    for (auto _ : state) {
        double upload, bare;
        if (pair++ % 2 == 0) {
            upload = uploadOnce(handle, server);
            bare = bareOnce(s, server, file);
        } else {
            bare = bareOnce(s, server, file);
            upload = uploadOnce(handle, server);
        }
        if (upload <= 0 || bare <= 0) {
            state.SkipWithError(upload <= 0 ? "upload incomplete" : "bare send incomplete");
            break;
        }
        uploadRates.push_back(gigabytes / upload);
        bareRates.push_back(gigabytes / bare);
        ratios.push_back(bare / upload);
        state.SetIterationTime(upload);
    }
    if (!ratios.empty()) {
        state.counters["upload_GBps"] = median(uploadRates);
        state.counters["bare_GBps"] = median(bareRates);
        state.counters["ratio"] = median(ratios);
        state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
        state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    }
    VMR6400_closeConnection(handle);
    ::close(file);
}

// Plain sockets and a plain reader: range 0 sends one hot 1 MiB piece over
// and over, range 1 the recorded file from the page cache (sendfile).
void BM_BareLoopback(benchmark::State &state)
{
    const bool fromFile = state.range(0) != 0;
    const int file = fromFile && gFile[0] ? ::open(gFile, O_RDONLY) : -1;
    if (fromFile && file < 0) {
        state.SkipWithError("no file");
        return;
    }
    std::vector<unsigned char> data(kPiece, 0x5A);
    for (auto _ : state) {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(0x7F000001);
        socklen_t length = sizeof address;
        ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(listener, 1);
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
        std::size_t received = 0;
        std::thread reader([&] {
            const int s = ::accept(listener, nullptr, nullptr);
            std::vector<unsigned char> buffer(4u << 20); // the sensor reads 4 MiB at a time too
            for (;;) {
                const ssize_t n = ::recv(s, buffer.data(), buffer.size(), 0);
                if (n <= 0)
                    break;
                received += std::size_t(n);
            }
            ::close(s);
        });
        const auto start = Clock::now();
        const int client = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address);
        if (fromFile) {
            sendWholeFile(client, file);
        } else {
            for (std::size_t done = 0; done < kFileBytes;) {
                const ssize_t n = ::send(client, data.data() + done % kPiece,
                                         std::min(kPiece - done % kPiece, kFileBytes - done), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                done += std::size_t(n);
            }
        }
        ::shutdown(client, SHUT_WR);
        reader.join();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        ::close(client);
        ::close(listener);
        if (received != kFileBytes)
            state.SkipWithError("short read");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
    if (file >= 0)
        ::close(file);
}

} // namespace

BENCHMARK(BM_UploadVsBareSendfile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_BareLoopback)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const bool written = writeRecordedFile();
    if (!written)
        std::fprintf(stderr, "could not write the recorded file\n");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    removeFile();
    return written ? 0 : 1;
}
