// Round trip of one command (VMR6400_getDeviceInfo) against the simulated
// sensor over loopback, beside a bare 1056-byte TCP ping-pong over loopback
// measured in the same run. Each reports its median and 99th percentile in
// microseconds as counters.
#include "commandframe.h"
#include "objectliststream.h"
#include "simulatedsensor.h"
#include "vmr6400api.h"

#include <benchmark/benchmark.h>
#include <boost/asio.hpp>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Sorts the caller's samples in place, so their time order is lost afterwards.
void reportPercentiles(benchmark::State &state, std::vector<double> &samples)
{
    // With no samples, size() - 1 below would wrap around and the indexing would read past the
    // end.
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    // For an even count this takes the upper of the two middle values, not their mean: 1000
    // samples give index 500 for the median and 990 for the 99th percentile, a single sample gives
    // index 0 for both.
    state.counters["median_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

void BM_GetDeviceInfo(benchmark::State &state)
{
    sim::SensorOptions options;
    options.address = "127.0.0.2";
    sim::SimulatedSensor sensor(options);
    std::string error;
    if (!sensor.start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    APIHandle_t handle = nullptr;
    // The four numbers are the octets of options.address above, and the sensor must already be
    // started when the connection is opened.
    if (VMR6400_openConnection(&handle, 127, 0, 0, 2) != 0) {
        state.SkipWithError("open failed");
        return;
    }
    std::vector<double> samples;
    // Reserved ahead so that the first 100000 iterations don't reallocate. Later growth falls
    // between samples, since the clock is read before push_back runs.
    samples.reserve(100000);
    VMR6400_DeviceInfo_t info;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const int status = VMR6400_getDeviceInfo(handle, &info);
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        if (status != 0) {
            state.SkipWithError("getDeviceInfo failed");
            break;
        }
    }
    reportPercentiles(state, samples);
    VMR6400_closeConnection(handle);
    sensor.stop();
}

void BM_BareTcpPingPong(benchmark::State &state)
{
    asio::io_context io;
    tcp::acceptor acceptor(io);
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.3"), 60999);
    acceptor.open(endpoint.protocol());
    // The benchmark library may call this function several times while it settles the iteration
    // count, binding the same fixed port each time. The option lets bind succeed while connections
    // of the previous call linger in TIME_WAIT.
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
    // The socket already listens here, so the connect below succeeds even if this thread has not
    // reached accept yet. The thread uses the acceptor by reference and must be joined before the
    // function returns.
    std::thread echo([&] {
        tcp::socket peer = acceptor.accept();
        // Set on both ends, so that Nagle's algorithm never holds a frame back for an outstanding
        // acknowledgement.
        peer.set_option(tcp::no_delay(true));
        std::vector<unsigned char> frame(1056);
        boost::system::error_code ec;
        while (!ec) {
            // Returns once all 1056 bytes are in, or with ec set when the client shuts down, which
            // ends the loop and the thread.
            asio::read(peer, asio::buffer(frame), ec);
            if (!ec)
                asio::write(peer, asio::buffer(frame), ec);
        }
    });
    tcp::socket client(io);
    client.connect(endpoint);
    client.set_option(tcp::no_delay(true));
    std::vector<unsigned char> frame(1056, 0x42);
    std::vector<double> samples;
    samples.reserve(100000);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        asio::write(client, asio::buffer(frame));
        asio::read(client, asio::buffer(frame));
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    reportPercentiles(state, samples);
    // Must come before the join: the echo thread waits in its read until the connection ends.
    client.shutdown(tcp::socket::shutdown_both);
    client.close();
    echo.join();
}

// The same request written and read by a bare blocking socket against the
// simulated sensor: separates the sensor's share from the API's.
void BM_BareClientToSim(benchmark::State &state)
{
    sim::SensorOptions options;
    options.address = "127.0.0.2";
    sim::SimulatedSensor sensor(options);
    std::string error;
    if (!sensor.start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    asio::io_context io;
    tcp::socket client(io);
    client.connect(tcp::endpoint(asio::ip::make_address("127.0.0.2"), 60000));
    client.set_option(tcp::no_delay(true));
    CommandFrame request;
    request.id = 0x1000;
    CommandFrame reply;
    std::vector<double> samples;
    samples.reserve(100000);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        asio::write(client, asio::buffer(request.bytes(), CommandFrame::Length));
        // Waits for a whole frame and throws on a socket error. The reply's content is not
        // checked, only its arrival is timed.
        asio::read(client, asio::buffer(reply.bytes(), CommandFrame::Length));
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    reportPercentiles(state, samples);
    client.close();
    sensor.stop();
}

} // namespace

// Wall time decides how long each case runs, because the calling thread mostly waits on the socket
// and its CPU time would say little.
BENCHMARK(BM_BareClientToSim)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BareTcpPingPong)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_GetDeviceInfo)->UseRealTime()->MinTime(2.0);
BENCHMARK_MAIN();
