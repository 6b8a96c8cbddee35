#include "simtransfer.h"

#include "commandregistry.h"
#include "simulatedsensor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {

std::string key(const char *prefix, uint32_t id)
{
    char text[48];
    std::snprintf(text, sizeof text, "%s0x%04X", prefix, unsigned(id));
    return text;
}

// Commands whose block travels from the client to the sensor.
bool clientSends(uint32_t id)
{
    switch (id) {
    case 0x100F: case 0x101C: case 0x5019: case 0x501F: case 0x9900: case 0x9902:
        return true;
    default:
        return false;
    }
}

const uint32_t kTransferIds[] = {0x100F, 0x1010, 0x1017, 0x101C, 0x1023, 0x1024, 0x1025, 0x5019,
                                 0x501A, 0x501F, 0x5020, 0x5027, 0x9900, 0x9901, 0x9902, 0x9903};

std::vector<unsigned char> pattern(std::size_t size, uint32_t seed)
{
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(seed + i * 31 + (i >> 8));
    return bytes;
}

// The block the sensor sends for a receiving command.
std::vector<unsigned char> contentFor(SimulatedSensor &sensor, const CommandFrame &request)
{
    SettingsStore &s = sensor.settings();
    const uint32_t id = request.id;
    std::vector<unsigned char> preset = s.bytes(key("transfer.answer.", id));
    if (!preset.empty())
        return preset;
    switch (id) {
    case 0x1010: {
        std::vector<unsigned char> config = s.bytes(key("transfer.received.", 0x100F));
        if (!config.empty())
            return config;
        // A sensor that was never sent a site answers with an empty one, in
        // the format the program writes.
        static const char text[] = "<?xml version=\"1.0\"?>\n<Config Version=\"1.1\"/>\n";
        return std::vector<unsigned char>(text, text + sizeof text - 1);
    }
    case 0x1017: return pattern(4096, 0x17);
    case 0x1023: return pattern(324, 0x23);
    case 0x1024: return pattern(10 * 48, 0x24);
    case 0x1025: return pattern(3 * 48, 0x25);
    case 0x501A: return pattern(s.word("transferLength.0x501A", 256), request.payload[0] & 0xFF);
    case 0x5020: return pattern(s.word("transferLength.0x5020", 512), request.payload[0]);
    case 0x5027: return pattern(1536, request.payload[0] ^ request.payload[1] ^ request.payload[2] ^ request.payload[3]);
    case 0x9901: {
        std::vector<unsigned char> zones = s.bytes(key("transfer.received.", 0x9900));
        return zones.empty() ? defaultEventZones() : zones;
    }
    case 0x9903: {
        std::vector<unsigned char> zones = s.bytes(key("transfer.received.", 0x9902));
        return zones.empty() ? defaultIgnoreZones() : zones;
    }
    default:
        return {};
    }
}

} // namespace

struct TransferServer::Session {
    Session(tcp::socket s, asio::io_context &io) : socket(std::move(s)), timer(io) {}
    tcp::socket socket;
    asio::steady_timer timer;
    CommandFrame request;
    std::vector<unsigned char> buffer;     // the block to send, or a read buffer
    std::vector<unsigned char> received;   // a client's block (not for uploads)
    uint64_t count = 0;
    uint64_t trickleSize = 0;              // TransferTrickle: the size announced
    unsigned char rdy[3] = {};
    unsigned char header[4] = {};
    std::chrono::steady_clock::time_point paceStart; // paced sends: when the block began
    unsigned char probe = 0;                         // a held connection watches for the client's close
};

TransferServer::TransferServer(SimulatedSensor &sensor)
    : StreamServer(sensor, dataPort, "data transfer"),
      listener_(sensor.io(), [this](tcp::socket socket) {
          auto s = std::make_shared<Session>(std::move(socket), sensor_.io());
          waiting_.push_back(s);
          // A connection that comes before its command waits a little for it;
          // a slow sensor takes the command only once it has answered the
          // one before.
          const int slowMs
              = sensor_.faults().isOn(Fault::SlowReplies) ? int(sensor_.settings().word("replyDelayMs", 3000)) : 0;
          s->timer.expires_after(std::chrono::milliseconds(3000 + slowMs));
          s->timer.async_wait([this, s](const boost::system::error_code &ec) {
              if (ec)
                  return;
              for (auto it = waiting_.begin(); it != waiting_.end(); ++it)
                  if (*it == s) {
                      waiting_.erase(it);
                      boost::system::error_code ignored;
                      s->socket.close(ignored);
                      break;
                  }
          });
          match();
      })
{
}

TransferServer::~TransferServer() = default;

bool TransferServer::listen(std::string *error)
{
    return listener_.open(sensor_.address(), dataPort, error);
}

void TransferServer::shutdown()
{
    listener_.close();
    for (auto *list : {&waiting_}) {
        for (const auto &s : *list) {
            boost::system::error_code ignored;
            s->timer.cancel();
            s->socket.close(ignored);
        }
        list->clear();
    }
    for (const auto &s : active_) {
        boost::system::error_code ignored;
        s->timer.cancel();
        s->socket.close(ignored);
    }
    active_.clear();
    pending_.clear();
}

void TransferServer::onCommand(const CommandFrame &request)
{
    // A port that is shut takes no transfer: no connection will come for it,
    // and a queued request would be matched to a later one's connection.
    if (!listener_.isOpen())
        return;
    // Commands nobody came for are forgotten after a while.
    const auto now = std::chrono::steady_clock::now();
    while (!pending_.empty() && now - pending_.front().at > std::chrono::seconds(10))
        pending_.pop_front();
    pending_.push_back({request, now});
    match();
}

void TransferServer::match()
{
    while (!pending_.empty() && !waiting_.empty()) {
        std::shared_ptr<Session> s = waiting_.front();
        waiting_.pop_front();
        s->timer.cancel();
        s->request = pending_.front().request;
        pending_.pop_front();
        active_.push_back(s);
        if (clientSends(s->request.id))
            serveClientSends(s);
        else
            serveSensorSends(s);
    }
}

void TransferServer::finish(const std::shared_ptr<Session> &s)
{
    boost::system::error_code ignored;
    s->timer.cancel();
    s->socket.shutdown(tcp::socket::shutdown_both, ignored);
    s->socket.close(ignored);
    for (auto it = active_.begin(); it != active_.end(); ++it)
        if (*it == s) {
            active_.erase(it);
            break;
        }
}

void TransferServer::trickleNext(const std::shared_ptr<Session> &s)
{
    // "transferTrickleBytes" (1 by default), then a pause of
    // "transferTrickleMs" (4000 by default), until the announced size has
    // gone out; the client gives up on its own time limit and closes. The
    // bytes come from a small buffer, so a large announced block costs
    // nothing here.
    SettingsStore &settings = sensor_.settings();
    const uint64_t step = std::max<uint64_t>(1, settings.word("transferTrickleBytes", 1));
    const std::size_t n = std::size_t(std::min<uint64_t>({step, s->trickleSize - s->count, s->buffer.size()}));
    asio::async_write(s->socket, asio::buffer(s->buffer.data(), n),
                      [this, s](const boost::system::error_code &ec, std::size_t written) {
        if (ec)
            return finish(s);
        s->count += written;
        if (s->count >= s->trickleSize) {
            ++completed_;
            return finish(s);
        }
        s->timer.expires_after(std::chrono::milliseconds(sensor_.settings().word("transferTrickleMs", 4000)));
        s->timer.async_wait([this, s](const boost::system::error_code &e) {
            if (!e)
                trickleNext(s);
        });
    });
}

void TransferServer::paceNext(const std::shared_ptr<Session> &s)
{
    // "transferPaceBytesPerSecond" B/s from the start of the block, a third of
    // it for "transferPaceDipMs" from "transferPaceDipAfterMs" on (a link
    // in TCP recovery), and nothing more after "transferPaceStopAfterBytes"
    // (0: never): the connection then stays open without a byte until the
    // client gives up.
    SettingsStore &settings = sensor_.settings();
    const double rate = settings.word("transferPaceBytesPerSecond");
    const double dipAfter = settings.word("transferPaceDipAfterMs");
    const double dipLength = settings.word("transferPaceDipMs");
    const uint64_t stopAfter = settings.word("transferPaceStopAfterBytes");
    const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s->paceStart).count();
    const double inDip = std::max(0.0, std::min(elapsed, dipAfter + dipLength) - dipAfter);
    const double allowed = rate * (elapsed - inDip * 2.0 / 3.0) / 1000.0;
    uint64_t limit = s->buffer.size();
    if (stopAfter > 0)
        limit = std::min<uint64_t>(limit, stopAfter);
    const uint64_t may = std::min<uint64_t>(limit, uint64_t(std::max(0.0, allowed)));
    if (s->count >= limit && limit < s->buffer.size()) {
        // Held: finished only when the client closes.
        asio::async_read(s->socket, asio::buffer(&s->probe, 1), [this, s](const boost::system::error_code &, std::size_t) {
            finish(s);
        });
        return;
    }
    if (may > s->count) {
        asio::async_write(s->socket, asio::buffer(s->buffer.data() + s->count, std::size_t(may - s->count)),
                          [this, s](const boost::system::error_code &ec, std::size_t written) {
            if (ec)
                return finish(s);
            s->count += written;
            if (s->count >= s->buffer.size()) {
                ++completed_;
                return finish(s);
            }
            paceNext(s);
        });
        return;
    }
    s->timer.expires_after(std::chrono::milliseconds(20));
    s->timer.async_wait([this, s](const boost::system::error_code &e) {
        if (!e)
            paceNext(s);
    });
}

void TransferServer::serveSensorSends(const std::shared_ptr<Session> &s)
{
    FaultSwitches &faults = sensor_.faults();
    if (faults.isOn(Fault::TransferNoHeader)) {
        finish(s);
        return;
    }
    s->buffer = contentFor(sensor_, s->request);
    if (faults.isOn(Fault::TransferWrongSize) && !s->buffer.empty())
        s->buffer.pop_back();
    const bool trickle = faults.isOn(Fault::TransferTrickle);
    uint32_t size = uint32_t(s->buffer.size());
    if (trickle) {
        // Only the pace is wrong: the announced size is one the client takes.
        size = sensor_.settings().word("transferTrickleSize", 8);
        s->trickleSize = size;
        s->buffer.assign(std::min<std::size_t>(size, 65536), 0x54);
    }
    std::memcpy(s->header, &size, 4);
    auto afterHeader = [this, s, trickle] {
        s->timer.expires_after(std::chrono::seconds(5));
        s->timer.async_wait([s](const boost::system::error_code &ec) {
            if (!ec) {
                boost::system::error_code ignored;
                s->socket.close(ignored);
            }
        });
        asio::async_read(s->socket, asio::buffer(s->rdy, 3), [this, s, trickle](const boost::system::error_code &ec, std::size_t) {
            s->timer.cancel();
            if (ec || std::memcmp(s->rdy, "RDY", 3) != 0) {
                ++refused_;
                finish(s);
                return;
            }
            ++rdyAccepted_;
            if (trickle) {
                s->count = 0;
                trickleNext(s);
                return;
            }
            const uint32_t pacedId = sensor_.settings().word("transferPaceCommand");
            if (sensor_.settings().word("transferPaceBytesPerSecond") > 0 && (pacedId == 0 || pacedId == s->request.id)) {
                s->count = 0;
                s->paceStart = std::chrono::steady_clock::now();
                paceNext(s);
                return;
            }
            std::size_t n = s->buffer.size();
            if (sensor_.faults().isOn(Fault::TransferStopsHalfway))
                n /= 2;
            asio::async_write(s->socket, asio::buffer(s->buffer.data(), n), [this, s](const boost::system::error_code &e, std::size_t) {
                if (!e)
                    ++completed_;
                finish(s);
            });
        });
    };
    const uint32_t splitMs = sensor_.settings().word("transferHeaderSplitMs");
    if (splitMs == 0) {
        asio::async_write(s->socket, asio::buffer(s->header, 4), [this, s, afterHeader](const boost::system::error_code &ec, std::size_t) {
            if (ec)
                return finish(s);
            afterHeader();
        });
        return;
    }
    // The header in two pieces, as a slow link may deliver it.
    asio::async_write(s->socket, asio::buffer(s->header, 2), [this, s, splitMs, afterHeader](const boost::system::error_code &ec, std::size_t) {
        if (ec)
            return finish(s);
        s->timer.expires_after(std::chrono::milliseconds(splitMs));
        s->timer.async_wait([this, s, afterHeader](const boost::system::error_code &e) {
            if (e)
                return;
            asio::async_write(s->socket, asio::buffer(s->header + 2, 2), [this, s, afterHeader](const boost::system::error_code &ec2, std::size_t) {
                if (ec2)
                    return finish(s);
                afterHeader();
            });
        });
    });
}

void TransferServer::serveClientSends(const std::shared_ptr<Session> &s)
{
    if (sensor_.faults().isOn(Fault::TransferNoRead)) {
        // The client's send stalls once the socket buffers are full; the
        // connection goes when the client gives up (or after a minute, or
        // after "transferNoReadCloseMs": a close with unread bytes, a reset).
        const uint32_t closeMs = sensor_.settings().word("transferNoReadCloseMs");
        s->timer.expires_after(closeMs ? std::chrono::milliseconds(closeMs) : std::chrono::milliseconds(60000));
        s->timer.async_wait([this, s](const boost::system::error_code &ec) {
            if (!ec)
                finish(s);
        });
        return;
    }
    s->buffer.resize(4 << 20);
    s->count = 0;
    readClientBytes(s);
}

void TransferServer::readClientBytes(const std::shared_ptr<Session> &s)
{
    // "transferReadPaceBytesPerSecond": the sensor takes a client's block no
    // faster than this (reads every 20 ms of what the time allows).
    const uint32_t pace = sensor_.settings().word("transferReadPaceBytesPerSecond");
    std::size_t room = s->buffer.size();
    if (pace > 0) {
        if (s->count == 0 && s->paceStart == std::chrono::steady_clock::time_point())
            s->paceStart = std::chrono::steady_clock::now();
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - s->paceStart).count();
        const double allowed = pace * elapsed;
        if (allowed <= double(s->count)) {
            s->timer.expires_after(std::chrono::milliseconds(20));
            s->timer.async_wait([this, s](const boost::system::error_code &e) {
                if (!e)
                    readClientBytes(s);
            });
            return;
        }
        room = std::min<std::size_t>(room, std::size_t(allowed - double(s->count)) + 1);
    }
    s->socket.async_read_some(asio::buffer(s->buffer.data(), room), [this, s](const boost::system::error_code &ec, std::size_t n) {
        const uint32_t id = s->request.id;
        const uint64_t announced = s->request.payload[0];
        if (!ec && n > 0) {
            s->count += n;
            // Blocks are kept up to their announced size; an upload is only counted.
            if (id != 0x101C && s->received.size() < announced)
                s->received.insert(s->received.end(), s->buffer.begin(),
                                   s->buffer.begin() + std::min<uint64_t>(n, announced - s->received.size()));
            if (id == 0x101C || s->count < announced) {
                readClientBytes(s);
                return;
            }
        }
        if (id == 0x101C) {
            lastUpload_ = s->count;
            ++uploads_;
        } else {
            sensor_.settings().setBytes(key("transfer.received.", id), s->received);
        }
        ++completed_;
        finish(s);
    });
}

TransferServer *transferServer(const SimulatedSensor &sensor)
{
    return dynamic_cast<TransferServer *>(sensor.stream(TransferServer::dataPort));
}

void setTransferBlock(SimulatedSensor &sensor, uint32_t id, const std::vector<unsigned char> &bytes)
{
    sensor.settings().setBytes(key("transfer.answer.", id), bytes);
}

std::vector<unsigned char> receivedBlock(SimulatedSensor &sensor, uint32_t id)
{
    return sensor.settings().bytes(key("transfer.received.", id));
}

void addStillImageServer(SimulatedSensor &sensor); // simstillimage.cpp
void addRawDataServer(SimulatedSensor &sensor);    // simrawdata.cpp

void addTransferServices(SimulatedSensor &sensor)
{
    sensor.addStream(std::make_unique<TransferServer>(sensor));
    for (uint32_t id : kTransferIds)
        sensor.commands().add(id, [](const CommandFrame &request, CommandFrame &, SimulatedSensor &sensor) {
            if (TransferServer *server = transferServer(sensor))
                server->onCommand(request);
        });
    addStillImageServer(sensor);
    addRawDataServer(sensor);
}

} // namespace sim
