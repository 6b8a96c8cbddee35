// The simulated sensor's still-image port (62111): after a still-image request
// (0x9800) the next client gets a 4-byte header (3-byte size, one spare byte),
// and after its "RDY" the picture.
#include "simtransfer.h"

#include "commandregistry.h"
#include "simulatedsensor.h"

#include <cstring>

namespace sim {

namespace {

// Serves one picture per connection through a chain of asynchronous steps: header out, three bytes
// in, picture out, close. The port accepts clients from listen() on; a request matters only when a
// delay is set, which shuts the port for that time. Sessions live in a set and in their pending
// handlers, and the set has no lock, so its users must stay on the sensor's thread.
class StillImageServer : public StreamServer
{
public:
    static constexpr unsigned short imagePort = 62111;

    explicit StillImageServer(SimulatedSensor &sensor)
        : StreamServer(sensor, imagePort, "still image"), delay_(sensor.io()),
          listener_(sensor.io(), [this](tcp::socket socket) { serve(std::make_shared<Session>(std::move(socket), sensor_.io())); })
    {
    }

    bool listen(std::string *error) override { return listener_.open(sensor_.address(), imagePort, error); }
    void shutdown() override
    {
        delay_.cancel();
        listener_.close();
        // Closes the sockets here instead of calling end(), which would erase from the set during
        // the loop. Pending operations then complete with an error.
        for (const auto &s : sessions_) {
            boost::system::error_code ignored;
            s->timer.cancel();
            s->socket.close(ignored);
        }
        sessions_.clear();
    }

    // A still-image request: optionally keep the port shut for a while.
    void onRequest()
    {
        const uint32_t delayMs = sensor_.settings().word("stillImageListenDelayMs");
        if (delayMs == 0)
            return;
        listener_.close();
        // A further request during the delay starts it afresh: with 500 ms set and a second
        // request after 300 ms, the port reopens 800 ms after the first.
        delay_.expires_after(std::chrono::milliseconds(delayMs));
        delay_.async_wait([this](const boost::system::error_code &ec) {
            if (!ec)
                listener_.open(sensor_.address(), imagePort, nullptr);
        });
    }

    std::atomic<std::size_t> sent{0};

private:
    // Holds the buffers as well as the socket, since they must outlive each asynchronous read or
    // write; the handlers' shared pointers see to that.
    struct Session {
        Session(tcp::socket s, asio::io_context &io) : socket(std::move(s)), timer(io) {}
        tcp::socket socket;
        asio::steady_timer timer;
        std::vector<unsigned char> image;
        unsigned char header[4] = {};
        unsigned char rdy[3] = {};
    };

    // May run twice for one session: when the timer ends it, the aborted read calls this again.
    // The second pass is harmless, as socket errors are ignored and erasing an absent entry does
    // nothing.
    void end(const std::shared_ptr<Session> &s)
    {
        boost::system::error_code ignored;
        s->timer.cancel();
        s->socket.shutdown(tcp::socket::shutdown_both, ignored);
        s->socket.close(ignored);
        sessions_.erase(s);
    }

    void serve(const std::shared_ptr<Session> &s)
    {
        sessions_.insert(s);
        FaultSwitches &faults = sensor_.faults();
        if (faults.isOn(Fault::TransferNoHeader))
            return end(s);
        s->image = stillImageFor(sensor_, uint32_t(++number_));
        uint32_t size = uint32_t(s->image.size());
        if (faults.isOn(Fault::TransferWrongSize))
            --size;
        // Low byte first: the default 24576 bytes (0x6000) give 00 60 00, and one byte less
        // (0x5FFF) gives FF 5F 00. Three bytes can announce at most 16777215.
        s->header[0] = uint8_t(size);
        s->header[1] = uint8_t(size >> 8);
        s->header[2] = uint8_t(size >> 16);
        s->header[3] = 0xFF; // not part of the size
        asio::async_write(s->socket, asio::buffer(s->header), [this, s](const boost::system::error_code &ec, std::size_t) {
            if (ec)
                return end(s);
            // Limits only the wait for the client's answer to 5 seconds; closing the socket is
            // what ends the pending read.
            s->timer.expires_after(std::chrono::seconds(5));
            s->timer.async_wait([this, s](const boost::system::error_code &e) {
                if (!e)
                    end(s);
            });
            asio::async_read(s->socket, asio::buffer(s->rdy), [this, s](const boost::system::error_code &e, std::size_t) {
                s->timer.cancel();
                if (e || std::memcmp(s->rdy, "RDY", 3) != 0)
                    return end(s);
                std::size_t n = s->image.size();
                // The switches are read anew here, after the header went out. Stopping half-way
                // takes precedence over the wrong size, which sends exactly the reduced size
                // announced.
                if (sensor_.faults().isOn(Fault::TransferStopsHalfway))
                    n /= 2;
                else if (sensor_.faults().isOn(Fault::TransferWrongSize))
                    --n;
                asio::async_write(s->socket, asio::buffer(s->image.data(), n), [this, s](const boost::system::error_code &w, std::size_t) {
                    if (!w && !sensor_.faults().isOn(Fault::TransferStopsHalfway))
                        ++sent;
                    end(s);
                });
            });
        });
    }

    asio::steady_timer delay_;
    TcpListener listener_;
    std::set<std::shared_ptr<Session>> sessions_;
    int number_ = 0;
};

StillImageServer *stillImageServer(const SimulatedSensor &sensor)
{
    return dynamic_cast<StillImageServer *>(sensor.stream(StillImageServer::imagePort));
}

} // namespace

std::vector<unsigned char> stillImageFor(SimulatedSensor &sensor, uint32_t number)
{
    std::vector<unsigned char> preset = sensor.settings().bytes("stillImage");
    if (!preset.empty())
        return preset;
    // A JPEG-framed picture of 24 KiB whose bytes follow its number.
    std::vector<unsigned char> image(24 * 1024);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(number * 13 + i * 7);
    // The markers and the number go in after the fill, which would otherwise overwrite them. Bytes
    // 2 to 5 hold the number, so pictures whose fill repeats still differ.
    image[0] = 0xFF;
    image[1] = 0xD8;
    std::memcpy(image.data() + 2, &number, 4);
    image[image.size() - 2] = 0xFF;
    image[image.size() - 1] = 0xD9;
    return image;
}

std::size_t stillImagesSent(const SimulatedSensor &sensor)
{
    StillImageServer *server = stillImageServer(sensor);
    return server ? server->sent.load() : 0;
}

void addStillImageServer(SimulatedSensor &sensor)
{
    sensor.addStream(std::make_unique<StillImageServer>(sensor));
    sensor.commands().add(0x9800, [](const CommandFrame &, CommandFrame &, SimulatedSensor &sensor) {
        if (StillImageServer *server = stillImageServer(sensor))
            server->onRequest();
    });
}

} // namespace sim
