// Upload of a 256 MiB recorded file to the simulated sensor
// (VMR6400_uploadRecordedFile until the sensor has counted every byte),
// beside the bare loopback TCP throughput of 256 MiB to a plain reader,
// measured in the same run: from one hot 1 MiB buffer sent over and over (the
// ceiling of the link), and the same file from the page cache (the same
// bytes the upload moves). Each reports bytes per second; compare medians.
#include "simtransfer.h"
#include "simulatedsensor.h"
#include "vmr6400api.h"

#include <benchmark/benchmark.h>
#include <boost/asio.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <vector>

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFileBytes = 256u << 20;
constexpr std::size_t kPiece = 1u << 20;

// The recorded file, written once per process into a private folder and
// removed with the folder when the process ends (the holder's destructor runs
// at exit; a handler registered with atexit while the name was still being
// made would run after the name was gone and remove nothing).
struct RecordedFile {
    std::string path;
    ~RecordedFile()
    {
        if (path.empty())
            return;
        std::remove(path.c_str());
        ::rmdir(path.substr(0, path.rfind('/')).c_str());
    }
};

const std::string &recordedFile()
{
    static RecordedFile file{[] {
        char folder[] = "/tmp/bench_upload_XXXXXX";
        if (!mkdtemp(folder))
            return std::string();
        std::string p = std::string(folder) + "/recording.bin";
        std::FILE *f = std::fopen(p.c_str(), "wb");
        std::vector<unsigned char> piece(kPiece);
        for (std::size_t done = 0; f && done < kFileBytes; done += kPiece) {
            for (std::size_t i = 0; i < kPiece; ++i)
                piece[i] = uint8_t((done + i) * 13);
            std::fwrite(piece.data(), 1, kPiece, f);
        }
        if (f)
            std::fclose(f);
        return p;
    }()};
    return file.path;
}

// Plain sockets, blocking send and recv of 1 MiB pieces: the ceiling any
// upload over loopback can reach on this machine at this moment.
void BM_BareLoopback(benchmark::State &state)
{
    // range 0: 0 sends one hot 1 MiB piece over and over, 1 sends the
    // recorded file from the page cache (sendfile), the same bytes the upload moves.
    const bool fromFile = state.range(0) != 0;
    const int file = fromFile ? ::open(recordedFile().c_str(), O_RDONLY) : -1;
    if (fromFile && file < 0) {
        state.SkipWithError("no file");
        return;
    }
    std::vector<unsigned char> data(kPiece, 0x5A); // one piece, sent over and over as the upload does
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
            std::vector<unsigned char> buffer(kPiece);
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
        for (std::size_t done = 0; fromFile && done < kFileBytes;) {
            off_t offset = off_t(done);
            const ssize_t n = ::sendfile(client, file, &offset, std::min(kPiece, kFileBytes - done));
            if (n <= 0)
                break;
            done += std::size_t(n);
        }
        for (std::size_t done = 0; !fromFile && done < kFileBytes;) {
            const ssize_t n = ::send(client, data.data() + done % kPiece,
                                     std::min(kPiece - done % kPiece, kFileBytes - done), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            done += std::size_t(n);
        }
        ::shutdown(client, SHUT_WR);
        reader.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        ::close(client);
        ::close(listener);
        if (received != kFileBytes)
            state.SkipWithError("short read");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
    if (file >= 0)
        ::close(file);
}

void BM_UploadRecordedFile(benchmark::State &state)
{
    const std::string &path = recordedFile();
    if (path.empty()) {
        state.SkipWithError("no file");
        return;
    }
    sim::SensorOptions options;
    options.address = "127.0.0.2";
    options.rate = 1.0;
    sim::SimulatedSensor sensor(options);
    std::string error;
    if (!sensor.start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    APIHandle_t handle = nullptr;
    if (VMR6400_openConnection(&handle, 127, 0, 0, 2) != 0) {
        state.SkipWithError("open failed");
        return;
    }
    sim::TransferServer *server = sim::transferServer(sensor);
    for (auto _ : state) {
        const std::size_t before = server->uploadsCompleted();
        const auto start = Clock::now();
        if (VMR6400_uploadRecordedFile(handle, path.c_str()) != 0) {
            state.SkipWithError("upload refused");
            break;
        }
        uint8_t progress = 0;
        int32_t status = 0;
        const auto deadline = start + std::chrono::seconds(60);
        while (server->uploadsCompleted() == before && Clock::now() < deadline) {
            VMR6400_getUploadStatus(handle, &progress, &status); // as the upload dialog polls
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        VMR6400_getUploadStatus(handle, &progress, &status);
        if (server->lastUploadBytes() != kFileBytes || status != 0) {
            state.SkipWithError("upload incomplete");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
    VMR6400_closeConnection(handle);
}

} // namespace

BENCHMARK(BM_BareLoopback)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7);
BENCHMARK(BM_UploadRecordedFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7);

BENCHMARK_MAIN();
