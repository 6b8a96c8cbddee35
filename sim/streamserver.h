// A port of the simulated sensor that serves its connected clients (the list
// streams, event messages and the bulk ports build on it). Subclasses produce
// blocks in onTick() and publish them to every client.
//
// Thread contract: everything except the counters runs on the sensor's
// thread; counters are atomics that tests may read from any thread.
#pragma once

#include "tcplistener.h"

#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace sim {

class SimulatedSensor;
class TrafficScene;

using Block = std::shared_ptr<const std::vector<unsigned char>>;

class StreamServer
{
public:
    StreamServer(SimulatedSensor &sensor, unsigned short port, std::string name);
    virtual ~StreamServer();

    unsigned short port() const { return port_; }
    const std::string &name() const { return name_; }

    // Virtual for ports with a protocol of their own (data transfers, still images).
    virtual bool listen(std::string *error);
    virtual void shutdown();

    // Called at the scene's rate; the default produces nothing.
    virtual void onTick(const TrafficScene &scene, uint32_t tick);

    // Queues a block for every client (a slow client loses older blocks).
    void publish(const Block &block);
    // Queues the pieces for every client as writes of their own, each
    // `pauseMs` after the one before (0: all in one write); while some are
    // still to come, piecesPending() is true and the stream publishes
    // nothing else. Sensor thread only.
    void publishInPieces(std::vector<Block> pieces, int pauseMs);
    bool piecesPending() const { return !pendingPieces_.empty(); }
    // Whether the next list is to go out short and split (the fault
    // ShortThenSplit): once each time the switch goes on. Sensor thread.
    bool shortThenSplitDue();
    // Times this stream has done so. Any thread.
    std::size_t shortThenSplits() const { return splits_.load(); }
    // Closes every client connection (FIN), or resets it (RST).
    void closeClients(bool reset = false);
    // On: the next block to each client stops after its first half and
    // nothing more is written; off: the rest of that block goes out and the
    // queue goes on. Sensor thread only (stallingMidBlock: any thread).
    void setStallMidBlock(bool on);
    bool stallingMidBlock() const { return stallMidBlock_; }

    // On: every block is queued for each client (none dropped) and nothing is
    // written; off: the held blocks go out at once, as a sensor's send buffer
    // empties after an outage, the blocks published meanwhile queued behind
    // them (up to 2000), and then the queue goes on. With the setting
    // "holdQueueLists" n > 0 a held client's queue keeps its n oldest
    // blocks and drops the newer ones (counted in blocksDropped). Sensor
    // thread only.
    void setHold(bool on);
    // Drops every block queued for the clients and not yet begun (a
    // sensor's send buffer lost in a reboot); returns how many. Sensor
    // thread only.
    std::size_t dropQueued();

    int clientCount() const { return clients_.load(); }
    int acceptedCount() const { return accepted_.load(); }
    std::size_t bytesFromClients() const { return bytesFromClients_.load(); }
    std::size_t blocksSent() const { return blocksSent_.load(); }
    // The frame counter (bytes 16..17) of the last block the first client's
    // side has acknowledged whole (its system has received it, read or
    // not); -1 when none. The sensor's thread only (runOnSensorThread).
    int lastCounterAcknowledged() const;
    // The frame counter of the last block written whole into the first
    // client's socket (its system may not have it yet); -1 when none. The
    // sensor's thread only.
    int lastCounterWritten() const;
    // Blocks thrown away unsent because a client had too many queued.
    std::size_t blocksDropped() const { return blocksDropped_.load(); }

protected:
    // A new client was accepted; return false to drop it at once.
    virtual bool onAccepted() { return true; }
    // Bytes a client sent (keep-alive bytes on the object list).
    virtual void onClientBytes(const unsigned char *data, std::size_t size);

    SimulatedSensor &sensor_;

private:
    struct Session;
    void startRead(const std::shared_ptr<Session> &s);
    void writeNext(const std::shared_ptr<Session> &s);
    void drop(const std::shared_ptr<Session> &s);

    void publishNextPieceAfter(int pauseMs);

    std::deque<Block> pendingPieces_;
    bool splitDone_ = false; // while the switch stays on
    std::atomic<std::size_t> splits_{0};
    boost::asio::steady_timer pieceTimer_;
    unsigned short port_;
    std::string name_;
    TcpListener listener_;
    std::set<std::shared_ptr<Session>> sessions_;
    std::atomic<bool> stallMidBlock_{false};
    bool hold_ = false;
    std::atomic<int> clients_{0}, accepted_{0};
    std::atomic<std::size_t> bytesFromClients_{0}, blocksSent_{0}, blocksDropped_{0};
};

} // namespace sim
