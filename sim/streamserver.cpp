#include "streamserver.h"

#include "simulatedsensor.h"

#include <algorithm>

#include <linux/sockios.h>
#include <sys/ioctl.h>

namespace sim {

struct StreamServer::Session {
    explicit Session(tcp::socket s)
        : socket(std::move(s))
        , fd(socket.native_handle())
    {
    }
    tcp::socket socket;
    int fd; // the socket's, for the read-only queue look of a const session
    std::deque<Block> queue;
    bool writing = false;
    bool parked = false;         // stopped half-way through the front block
    std::size_t written = 0;     // bytes of the front block written
    std::size_t held = 0;        // blocks at the front queued during a hold: never dropped
    unsigned char readBuffer[256];
    uint64_t bytesWritten = 0; // to the socket, in all
    std::deque<std::pair<uint64_t, int>> blockEnds; // (bytesWritten at a block's end, its counter)
};

StreamServer::StreamServer(SimulatedSensor &sensor, unsigned short port, std::string name)
    : sensor_(sensor), pieceTimer_(sensor.io()), port_(port), name_(std::move(name)),
      listener_(sensor.io(), [this](tcp::socket socket) {
          auto s = std::make_shared<Session>(std::move(socket));
          ++accepted_;
          if (!onAccepted()) {
              boost::system::error_code ignored;
              s->socket.close(ignored);
              return;
          }
          sessions_.insert(s);
          clients_ = int(sessions_.size());
          startRead(s);
      })
{
}

StreamServer::~StreamServer() = default;

bool StreamServer::listen(std::string *error)
{
    return listener_.open(sensor_.address(), port_, error);
}

void StreamServer::shutdown()
{
    listener_.close();
    closeClients(false);
}

void StreamServer::onTick(const TrafficScene &, uint32_t) {}

void StreamServer::onClientBytes(const unsigned char *, std::size_t) {}

void StreamServer::publish(const Block &block)
{
    for (const auto &s : sessions_) {
        // Keep at most a few blocks queued (setting "streamQueueLists", 3): a
        // client that does not read loses the older ones instead of growing
        // the sensor's memory. A deeper queue stands for a sensor with a
        // deep send buffer, which holds every list through an outage.
        const std::size_t depth = sensor_.settings().word("streamQueueLists", 3);
        // While held, a bounded send queue ("holdQueueLists", 0: none)
        // keeps the oldest blocks and throws the newer ones away, as a
        // sensor does that cannot queue what it makes: they come first at
        // the release, and the frame counter runs on past the rest.
        const std::size_t holdRoom = sensor_.settings().word("holdQueueLists", 0);
        if (hold_ && holdRoom > 0 && s->queue.size() >= holdRoom) {
            ++blocksDropped_;
            continue;
        }
        const std::size_t keep = std::max<std::size_t>(s->held, s->writing ? 1 : 0);
        while (!hold_ && s->queue.size() > keep + depth) {
            s->queue.erase(s->queue.begin() + std::ptrdiff_t(keep));
            ++blocksDropped_;
        }
        s->queue.push_back(block);
        // Until the held lists are out, new ones queue behind them, as in a
        // sensor's send buffer after an outage (up to a bound).
        if (hold_ || (s->held > 0 && s->queue.size() <= 2000))
            s->held = s->queue.size();
        else if (!s->writing)
            writeNext(s);
    }
}

void StreamServer::publishInPieces(std::vector<Block> pieces, int pauseMs)
{
    if (pieces.empty())
        return;
    if (pauseMs <= 0) {
        auto joined = std::make_shared<std::vector<unsigned char>>();
        for (const Block &p : pieces)
            joined->insert(joined->end(), p->begin(), p->end());
        publish(joined);
        return;
    }
    pendingPieces_.assign(pieces.begin() + 1, pieces.end());
    publish(pieces.front());
    publishNextPieceAfter(pauseMs);
}

bool StreamServer::shortThenSplitDue()
{
    if (!sensor_.faults().isOn(Fault::ShortThenSplit)) {
        splitDone_ = false;
        return false;
    }
    if (splitDone_)
        return false;
    splitDone_ = true;
    ++splits_;
    return true;
}

void StreamServer::publishNextPieceAfter(int pauseMs)
{
    if (pendingPieces_.empty())
        return;
    pieceTimer_.expires_after(std::chrono::milliseconds(pauseMs));
    pieceTimer_.async_wait([this, pauseMs](const boost::system::error_code &ec) {
        if (ec) // cancelled only when the stream goes away
            return;
        const Block piece = pendingPieces_.front();
        pendingPieces_.pop_front();
        publish(piece);
        publishNextPieceAfter(pauseMs);
    });
}

void StreamServer::writeNext(const std::shared_ptr<Session> &s)
{
    if (s->queue.empty()) {
        s->writing = false;
        return;
    }
    if (hold_ && !s->writing && s->written == 0)
        return; // resumed by setHold(false)
    s->writing = true;
    Block block = s->queue.front();
    std::size_t n = block->size() - s->written;
    if (stallMidBlock_ && s->written == 0)
        n = block->size() / 2;
    asio::async_write(s->socket, asio::buffer(block->data() + s->written, n),
                      [this, s, block](const boost::system::error_code &ec, std::size_t done) {
        if (ec) {
            drop(s);
            return;
        }
        s->written += done;
        s->bytesWritten += done;
        if (s->written < block->size()) {
            if (stallMidBlock_) {
                s->parked = true; // resumed by setStallMidBlock(false)
                return;
            }
            writeNext(s);
            return;
        }
        s->written = 0;
        ++blocksSent_;
        if (block->size() >= 18) {
            s->blockEnds.emplace_back(s->bytesWritten, int(int16_t(uint16_t((*block)[16] | ((*block)[17] << 8)))));
            if (s->blockEnds.size() > 4096)
                s->blockEnds.pop_front();
        }
        if (!s->queue.empty() && s->queue.front() == block) {
            s->queue.pop_front();
            if (s->held > 0)
                --s->held;
        }
        if (hold_) {
            s->writing = false;
            return; // resumed by setHold(false)
        }
        writeNext(s);
    });
}

int StreamServer::lastCounterAcknowledged() const
{
    if (sessions_.empty())
        return -1;
    const Session &s = **sessions_.begin();
    int outstanding = 0;
    if (::ioctl(s.fd, SIOCOUTQ, &outstanding) != 0)
        return -1;
    const uint64_t acked = s.bytesWritten - uint64_t(std::max(outstanding, 0));
    int counter = -1;
    for (const auto &e : s.blockEnds)
        if (e.first <= acked)
            counter = e.second;
    return counter;
}

int StreamServer::lastCounterWritten() const
{
    if (sessions_.empty() || (*sessions_.begin())->blockEnds.empty())
        return -1;
    return (*sessions_.begin())->blockEnds.back().second;
}

void StreamServer::setStallMidBlock(bool on)
{
    if (stallMidBlock_ == on)
        return;
    stallMidBlock_ = on;
    if (on)
        return;
    for (const auto &s : sessions_)
        if (s->parked) {
            s->parked = false;
            writeNext(s);
        }
}

void StreamServer::setHold(bool on)
{
    if (hold_ == on)
        return;
    hold_ = on;
    if (on)
        return;
    for (const auto &s : sessions_)
        if (!s->writing)
            writeNext(s);
}

std::size_t StreamServer::dropQueued()
{
    std::size_t n = 0;
    for (const auto &s : sessions_) {
        const std::size_t begun = s->writing || s->parked || s->written > 0 ? 1 : 0;
        while (s->queue.size() > begun) {
            s->queue.pop_back();
            ++n;
        }
        s->held = std::min(s->held, s->queue.size());
    }
    blocksDropped_ += n;
    return n;
}

void StreamServer::startRead(const std::shared_ptr<Session> &s)
{
    s->socket.async_read_some(asio::buffer(s->readBuffer), [this, s](const boost::system::error_code &ec, std::size_t n) {
        if (ec) {
            drop(s);
            return;
        }
        bytesFromClients_ += n;
        onClientBytes(s->readBuffer, n);
        startRead(s);
    });
}

void StreamServer::drop(const std::shared_ptr<Session> &s)
{
    if (sessions_.erase(s)) {
        boost::system::error_code ignored;
        s->socket.close(ignored);
    }
    clients_ = int(sessions_.size());
}

void StreamServer::closeClients(bool reset)
{
    for (const auto &s : sessions_) {
        boost::system::error_code ignored;
        if (reset)
            s->socket.set_option(asio::socket_base::linger(true, 0), ignored);
        else
            s->socket.shutdown(tcp::socket::shutdown_both, ignored);
        s->socket.close(ignored);
    }
    sessions_.clear();
    clients_ = 0;
}

} // namespace sim
