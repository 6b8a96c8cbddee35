// One simulated sensor on one loopback address (127.0.0.2, 127.0.0.3 ...),
// serving the sensor's ports with the fixed port numbers.
//
// Thread contract: start() runs the sockets, the traffic scene and every
// handler on a thread of the sensor's own, so a test may call the blocking
// sensor API from its own thread. commands(), settings() and faults() are
// thread-safe; the counters are atomics. Streams are added before start().
// stop() (also the destructor) ends the thread and closes every port.
#pragma once

#include "commandframe.h"
#include "commandregistry.h"
#include "settingsstore.h"
#include "simfaults.h"
#include "streamserver.h"
#include "trafficscene.h"

#include <boost/asio.hpp>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

class CommandServer;
class ObjectListStream;

struct SensorOptions {
    std::string address = "127.0.0.2";
    double rate = 20.0;               // lists per second
    std::string scene = "default";
    uint32_t productCode = 6400;
    uint32_t serialNumber = 0;        // 0: derived from the address
    uint32_t firmwareMajor = 2, firmwareMinor = 7;
};

class SimulatedSensor
{
public:
    explicit SimulatedSensor(SensorOptions options = SensorOptions());
    ~SimulatedSensor();
    SimulatedSensor(const SimulatedSensor &) = delete;

    bool start(std::string *error = nullptr);
    void stop();
    bool isRunning() const { return thread_.joinable(); }

    const std::string &address() const { return options_.address; }
    const SensorOptions &options() const { return options_; }
    CommandRegistry &commands() { return commands_; }
    SettingsStore &settings() { return settings_; }
    FaultSwitches &faults() { return faults_; }
    boost::asio::io_context &io() { return io_; }

    // Adds a stream served from start() on; the sensor owns it.
    StreamServer &addStream(std::unique_ptr<StreamServer> stream);
    StreamServer *stream(unsigned short port) const;
    ObjectListStream &objectListStream() const;

    // Runs f on the sensor's thread and waits for it (at most 5 s).
    bool runOnSensorThread(const std::function<void()> &f);

    // A command handler that changes the sensor's network settings calls
    // this: once its reply (when it was taken, not refused) is written, the
    // sensor ends every connection it holds, as a sensor that leaves its
    // address does; a client must connect anew. Sensor thread only.
    void endConnectionsAfterReply() { endConnectionsAfterReply_ = true; }
    // Whether the handler just run asked for that; clears the request.
    // Sensor thread only (the command server).
    bool takeEndConnectionsRequest()
    {
        const bool asked = endConnectionsAfterReply_;
        endConnectionsAfterReply_ = false;
        return asked;
    }
    // Closes every stream client (list streams, event messages, transfers).
    // Sensor thread only.
    void closeStreamClients();
    // Connections the sensor ended after a network change (any thread).
    int connectionsEnded() const { return connectionsEnded_.load(); }
    void noteConnectionsEnded() { ++connectionsEnded_; }

    // Counters and the last request of each id, for tests.
    int commandConnections() const { return commandConnections_.load(); }
    int requestsReceived() const { return requests_.load(); }
    // Requests received with this command id (any thread).
    int requestsReceived(uint32_t id) const;
    // Replies written completely (a trickled reply counts when its last piece is out).
    int repliesSent() const { return replies_.load(); }
    void noteReplySent() { ++replies_; }
    bool lastRequest(uint32_t id, CommandFrame *frame) const;
    void noteCommandConnection() { ++commandConnections_; }
    void noteRequest(const CommandFrame &request);

private:
    void tick();

    SensorOptions options_;
    boost::asio::io_context io_;
    std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
    std::thread thread_;
    CommandRegistry commands_;
    SettingsStore settings_;
    FaultSwitches faults_;
    TrafficScene scene_;
    std::unique_ptr<CommandServer> commandServer_;
    std::vector<std::unique_ptr<StreamServer>> streams_;
    ObjectListStream *objectList_ = nullptr;
    boost::asio::steady_timer tickTimer_;
    std::chrono::steady_clock::time_point nextTick_;
    uint32_t tickCount_ = 0;
    bool stopping_ = false;               // sensor thread only
    bool endConnectionsAfterReply_ = false; // sensor thread only
    std::atomic<int> connectionsEnded_{0};
    std::atomic<bool> runEnded_{false};
    std::atomic<int> commandConnections_{0}, requests_{0}, replies_{0};
    mutable std::mutex requestsMutex_;
    std::map<uint32_t, CommandFrame> lastRequests_;
    std::map<uint32_t, int> requestCounts_; // under requestsMutex_
};

// Registers every standard command handler and adds every standard stream.
// simregistry.cpp holds the list; a new file of handlers adds one line there.
void installStandardServices(SimulatedSensor &sensor);

} // namespace sim
