// The simulated sensor's raw-data stream (60510): a 48 MiB block to every
// client when a capture is requested (0x5025), and the file message
// "RAWSTREAM" followed by a block when a raw-data file is requested (0x5026).
#include "simtransfer.h"

#include "commandregistry.h"
#include "simulatedsensor.h"

#include <cstring>

namespace sim {

namespace {

// Builds numbered blocks and publishes them to the clients of one stream server, either at once or
// after a short message and a pause. The command handlers and sendRawBlock both find the server by
// its port among the sensor's streams and do nothing when it is absent. sendRawBlock first moves
// to the sensor's thread, because the pause timer has no lock of its own.
constexpr std::size_t kRawBlock = 50331648;

class RawDataServer : public StreamServer
{
public:
    static constexpr unsigned short rawPort = 60510;

    explicit RawDataServer(SimulatedSensor &sensor) : StreamServer(sensor, rawPort, "raw data"), pause_(sensor.io()) {}

    void shutdown() override
    {
        pause_.cancel();
        StreamServer::shutdown();
    }

protected:
    bool onAccepted() override { return !sensor_.faults().isOn(Fault::RawStreamClose); }

public:

    void sendBlock(bool asFile)
    {
        if (!asFile) {
            publish(nextBlock());
            return;
        }
        static const unsigned char message[9] = {'R', 'A', 'W', 'S', 'T', 'R', 'E', 'A', 'M'};
        publish(std::make_shared<const std::vector<unsigned char>>(message, message + 9));
        // The client must see the message alone in one receive.
        pause_.expires_after(std::chrono::milliseconds(100));
        // Setting a new expiry cancels a wait still pending, so a second file request within the
        // 100 ms postpones the block instead of adding another.
        pause_.async_wait([this](const boost::system::error_code &ec) {
            if (!ec)
                publish(nextBlock());
        });
    }

    // Counts blocks as they are built, before publishing; atomic because rawBlocksSent reads it
    // directly on the caller's thread.
    std::atomic<std::size_t> blocks{0};

private:
    Block nextBlock()
    {
        const uint64_t number = ++blocks;
        // The fill is the low byte of the number, so blocks 1 and 257 are both filled with 0x01;
        // the full number in the first 8 bytes tells them apart.
        auto block = std::make_shared<std::vector<unsigned char>>(kRawBlock, uint8_t(number));
        std::memcpy(block->data(), &number, 8);
        return block;
    }

    asio::steady_timer pause_;
};

RawDataServer *rawDataServer(const SimulatedSensor &sensor)
{
    return dynamic_cast<RawDataServer *>(sensor.stream(RawDataServer::rawPort));
}

} // namespace

void sendRawBlock(SimulatedSensor &sensor, bool asFile)
{
    sensor.runOnSensorThread([&sensor, asFile] {
        if (RawDataServer *server = rawDataServer(sensor))
            server->sendBlock(asFile);
    });
}

std::size_t rawBlocksSent(const SimulatedSensor &sensor)
{
    RawDataServer *server = rawDataServer(sensor);
    return server ? server->blocks.load() : 0;
}

void addRawDataServer(SimulatedSensor &sensor)
{
    sensor.addStream(std::make_unique<RawDataServer>(sensor));
    for (uint32_t id : {0x5025u, 0x5026u})
        sensor.commands().add(id, [id](const CommandFrame &, CommandFrame &, SimulatedSensor &sensor) {
            if (RawDataServer *server = rawDataServer(sensor))
                server->sendBlock(id == 0x5026);
        });
}

} // namespace sim
