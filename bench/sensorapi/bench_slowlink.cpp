// A project-file download over a slow link (the simulated sensor's data port
// paced to a given rate), paired with a bare TCP read of the same bytes from
// the same paced port (the request queued on the sensor directly, the size
// header read and "RDY" sent by hand, then one plain recv loop): the link is
// the same, so the ratio is what the API's transfer costs on top of it
// (connect attempts, slices, reads of 1024 bytes). Goal: median ratio <= 1.1.
// The two alternate and take turns going first. Needs the loopback address
// 127.0.0.2 free (run it alone, or in a network namespace of its own).
#include "commandframe.h"
#include "simtransfer.h"
#include "simulatedsensor.h"
#include "vmr6400api.h"

#include <benchmark/benchmark.h>
#include <boost/asio.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

struct Rig {
    std::unique_ptr<sim::SimulatedSensor> sensor;
    APIHandle_t handle = nullptr;
    std::string folder;

    bool start(uint32_t rate, std::size_t bytes)
    {
        sim::SensorOptions options;
        options.rate = 1; // the object lists take a small share only
        sensor = std::make_unique<sim::SimulatedSensor>(options);
        std::string error;
        if (!sensor->start(&error)) {
            std::fprintf(stderr, "sensor: %s\n", error.c_str());
            return false;
        }
        std::vector<unsigned char> block(bytes);
        for (std::size_t i = 0; i < bytes; ++i)
            block[i] = uint8_t(i * 7);
        sim::setTransferBlock(*sensor, 0x1010, block);
        sensor->settings().setWord("transferPaceBytesPerSecond", rate);
        char tmpl[] = "/tmp/bench_slowlink.XXXXXX";
        if (!::mkdtemp(tmpl))
            return false;
        folder = tmpl;
        return VMR6400_openConnection(&handle, 127, 0, 0, 2) == 0;
    }
    ~Rig()
    {
        if (handle)
            VMR6400_closeConnection(handle);
        if (!folder.empty()) {
            ::unlink((folder + "/config.kprj").c_str());
            ::rmdir(folder.c_str());
        }
    }
};

double apiOnce(Rig &rig, std::size_t bytes)
{
    const std::string path = rig.folder + "/config.kprj";
    const auto start = Clock::now();
    const int status = VMR6400_downloadConfigFile(rig.handle, path.c_str());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    FILE *f = std::fopen(path.c_str(), "rb");
    long size = -1;
    if (f) {
        std::fseek(f, 0, SEEK_END);
        size = std::ftell(f);
        std::fclose(f);
    }
    return status == 0 && size == long(bytes) ? seconds : -1;
}

double bareOnce(Rig &rig, std::size_t bytes)
{
    sim::TransferServer *server = sim::transferServer(*rig.sensor);
    const CommandFrame request = CommandFrame::request(0x1010, 0);
    const auto start = Clock::now();
    std::promise<void> queued;
    asio::post(rig.sensor->io(), [&] {
        server->onCommand(request);
        queued.set_value();
    });
    queued.get_future().wait();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(sim::TransferServer::dataPort);
    address.sin_addr.s_addr = htonl(0x7F000002);
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    std::size_t got = 0;
    if (::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        unsigned char header[4];
        std::size_t h = 0;
        while (h < 4) {
            const ssize_t n = ::recv(client, header + h, 4 - h, 0);
            if (n <= 0)
                break;
            h += std::size_t(n);
        }
        if (h == 4 && ::send(client, "RDY", 3, MSG_NOSIGNAL) == 3) {
            std::vector<unsigned char> buffer(65536);
            for (;;) {
                const ssize_t n = ::recv(client, buffer.data(), buffer.size(), 0);
                if (n <= 0)
                    break;
                got += std::size_t(n);
                if (got >= bytes)
                    break;
            }
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(client);
    return got == bytes ? seconds : -1;
}

// Arguments: the link's rate in KiB/s; the file is 4 s of it.
void BM_DownloadVsBareTcp(benchmark::State &state)
{
    const uint32_t rate = uint32_t(state.range(0)) * 1024;
    const std::size_t bytes = std::size_t(rate) * 4;
    Rig rig;
    if (!rig.start(rate, bytes)) {
        state.SkipWithError("no simulated sensor on 127.0.0.2");
        return;
    }
    std::vector<double> ratios;
    double apiTotal = 0, bareTotal = 0;
    bool apiFirst = true;
    for (auto _ : state) {
        double api = 0, bare = 0;
        if (apiFirst) {
            api = apiOnce(rig, bytes);
            bare = bareOnce(rig, bytes);
        } else {
            bare = bareOnce(rig, bytes);
            api = apiOnce(rig, bytes);
        }
        apiFirst = !apiFirst;
        if (api < 0 || bare < 0) {
            state.SkipWithError("a transfer failed");
            return;
        }
        state.SetIterationTime(api);
        apiTotal += api;
        bareTotal += bare;
        ratios.push_back(api / bare);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["api_s"] = apiTotal / double(ratios.size());
    state.counters["bare_tcp_s"] = bareTotal / double(ratios.size());
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.SetBytesProcessed(int64_t(bytes) * int64_t(ratios.size()));
}
BENCHMARK(BM_DownloadVsBareTcp)->Arg(8)->Arg(40)->Arg(80)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
