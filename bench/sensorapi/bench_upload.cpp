// Upload of a 256 MiB recorded file to the simulated sensor
// (VMR6400_uploadRecordedFile until the sensor has counted every byte),
// beside, in the same run:
//  - BM_BareSendfileToSensor: the same file handed to the same sensor's data
//    port with a bare sendfile (the transfer command queued on the sensor
//    directly, no API): the upload's goal is at least 0.9 of this;
//  - BM_BareLoopback/1: the same file with sendfile to a plain reader, and
//    BM_BareLoopback/0: one hot 1 MiB buffer sent over and over to a plain
//    reader (the ceiling of the link). Against BM_BareSendfileToSensor they
//    show the simulated sensor's own share.
// Every run ends when the receiver has counted all the bytes. Each reports
// bytes per second; compare medians. The file is written once into a private
// folder and removed when the program ends, also when it is interrupted.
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

void BM_UploadRecordedFile(benchmark::State &state)
{
    sim::SimulatedSensor *s = sensor();
    if (!s || !gFile[0]) {
        state.SkipWithError("no sensor or no file");
        return;
    }
    APIHandle_t handle = nullptr;
    if (VMR6400_openConnection(&handle, 127, 0, 0, 2) != 0) {
        state.SkipWithError("open failed");
        return;
    }
    sim::TransferServer *server = sim::transferServer(*s);
    for (auto _ : state) {
        const std::size_t before = server->uploadsCompleted();
        const auto start = Clock::now();
        if (VMR6400_uploadRecordedFile(handle, gFile) != 0) {
            state.SkipWithError("upload refused");
            break;
        }
        const bool done = awaitUpload(server, before, handle);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        uint8_t progress = 0;
        int32_t status = 0;
        VMR6400_getUploadStatus(handle, &progress, &status);
        if (!done || server->lastUploadBytes() != kFileBytes || status != 0) {
            state.SkipWithError("upload incomplete");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
    VMR6400_closeConnection(handle);
}

// The same file to the same sensor: the transfer command is queued on the
// sensor's own thread (what its command port does with the API's request),
// then a plain socket connects to the data port and sendfile hands it the
// file.
void BM_BareSendfileToSensor(benchmark::State &state)
{
    sim::SimulatedSensor *s = sensor();
    const int file = gFile[0] ? ::open(gFile, O_RDONLY) : -1;
    if (!s || file < 0) {
        state.SkipWithError("no sensor or no file");
        return;
    }
    sim::TransferServer *server = sim::transferServer(*s);
    CommandFrame request = CommandFrame::request(0x101C, 1);
    request.payload[0] = uint32_t(kFileBytes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(sim::TransferServer::dataPort);
    address.sin_addr.s_addr = htonl(0x7F000002);
    for (auto _ : state) {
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
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        ::close(client);
        if (!done || server->lastUploadBytes() != kFileBytes) {
            state.SkipWithError("bare send incomplete");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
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

BENCHMARK(BM_UploadRecordedFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7);
BENCHMARK(BM_BareSendfileToSensor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7);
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
