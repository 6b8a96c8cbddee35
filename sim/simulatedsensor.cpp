/*
 * Drives a command server and a set of streams from one io_context, which a single thread runs
 * between start() and stop(). A periodic tick advances the traffic scene and hands it to the
 * streams in the order they were added. start() opens the ports on the caller's thread, stop()
 * closes them on the loop's, and a mutex guards the request records for readers elsewhere.
 */
#include "simulatedsensor.h"

#include "commandserver.h"
#include "objectliststream.h"

#include <future>

namespace sim {

SimulatedSensor::SimulatedSensor(SensorOptions options)
    : options_(std::move(options)), scene_(options_.scene), tickTimer_(io_)
{
    uint32_t serial = options_.serialNumber;
    if (serial == 0) {
        boost::system::error_code ec;
        auto a = boost::asio::ip::make_address_v4(options_.address, ec);
        serial = 100000 + (ec ? 0 : (a.to_uint() & 0xFF));
    }
    settings_.setWord("productCode", options_.productCode);
    settings_.setWord("serialNumber", serial);
    settings_.setWord("firmwareMajor", options_.firmwareMajor);
    settings_.setWord("firmwareMinor", options_.firmwareMinor);
    commandServer_ = std::make_unique<CommandServer>(*this);
    installStandardServices(*this);
}

SimulatedSensor::~SimulatedSensor()
{
    stop();
}

StreamServer &SimulatedSensor::addStream(std::unique_ptr<StreamServer> stream)
{
    streams_.push_back(std::move(stream));
    // A non-owning shortcut for objectListStream(), which needs such a stream to have been added.
    if (auto *o = dynamic_cast<ObjectListStream *>(streams_.back().get()))
        objectList_ = o;
    return *streams_.back();
}

StreamServer *SimulatedSensor::stream(unsigned short port) const
{
    for (const auto &s : streams_)
        if (s->port() == port)
            return s.get();
    return nullptr;
}

ObjectListStream &SimulatedSensor::objectListStream() const
{
    return *objectList_;
}

bool SimulatedSensor::start(std::string *error)
{
    if (thread_.joinable())
        return true;
    // Clears the stopped state of an earlier run, or run() would return at once.
    io_.restart();
    if (!commandServer_->listen(error))
        return false;
    for (const auto &s : streams_) {
        if (!s->listen(error)) {
            commandServer_->shutdown();
            for (const auto &t : streams_)
                t->shutdown();
            io_.poll(); // let the closed acceptors finish before the next start
            return false;
        }
    }
    // Keeps run() from returning while no handler is pending, until stop() releases it.
    work_ = std::make_unique<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>(
        io_.get_executor());
    nextTick_ = std::chrono::steady_clock::now();
    stopping_ = false;
    runEnded_ = false;
    // Runs before the loop thread exists, so nothing races; stopping_ must already be false or the
    // timer is never armed.
    tick();
    thread_ = std::thread([this] {
        io_.run();
        runEnded_ = true;
    });
    return true;
}

void SimulatedSensor::stop()
{
    if (!thread_.joinable())
        return;
    boost::asio::post(io_, [this] {
        // Cancelling cannot recall a timer handler already queued as expired; this flag makes that
        // tick return without rearming.
        stopping_ = true;
        tickTimer_.cancel();
        commandServer_->shutdown();
        for (const auto &s : streams_)
            s->shutdown();
        work_.reset();
    });
    // Normally the loop runs dry at once; a handler that keeps work alive
    // (a delayed reply's timer) must not keep the caller waiting.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!runEnded_ && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!runEnded_)
        io_.stop();
    thread_.join();
    // run() leaves the context stopped, so poll() needs the restart; after the join these handlers
    // run on the caller's thread.
    io_.restart();
    io_.poll(); // handlers cancelled during shutdown
}

bool SimulatedSensor::runOnSensorThread(const std::function<void()> &f)
{
    if (!thread_.joinable()) {
        f();
        return true;
    }
    // Shared because the handler may run after the wait timed out: a false result does not cancel
    // f, so whatever f refers to must outlive it.
    auto done = std::make_shared<std::promise<void>>();
    auto result = done->get_future();
    boost::asio::post(io_, [f, done] {
        f();
        done->set_value();
    });
    return result.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

void SimulatedSensor::tick()
{
    if (stopping_)
        return;
    // A rate of 20 gives a period of 50000 microseconds and a scene step of 0.05 s.
    const double rate = options_.rate > 0 ? options_.rate : 20.0;
    const auto period = std::chrono::microseconds(int64_t(1e6 / rate));
    scene_.advance(1.0 / rate);
    ++tickCount_;
    for (const auto &s : streams_)
        s->onTick(scene_, tickCount_);
    // Counts from the previous deadline, not from now, so handler time adds no drift; after a
    // stall the overdue ticks fire back to back.
    nextTick_ += period;
    tickTimer_.expires_at(nextTick_);
    tickTimer_.async_wait([this](const boost::system::error_code &ec) {
        if (!ec)
            tick();
    });
}

void SimulatedSensor::closeStreamClients()
{
    for (const auto &s : streams_)
        s->closeClients();
}

bool SimulatedSensor::lastRequest(uint32_t id, CommandFrame *frame) const
{
    std::lock_guard<std::mutex> lock(requestsMutex_);
    auto it = lastRequests_.find(id);
    // An id not yet received leaves *frame untouched.
    if (it == lastRequests_.end())
        return false;
    *frame = it->second;
    return true;
}

void SimulatedSensor::noteRequest(const CommandFrame &request)
{
    ++requests_;
    std::lock_guard<std::mutex> lock(requestsMutex_);
    lastRequests_[request.id] = request;
    ++requestCounts_[request.id];
}

int SimulatedSensor::requestsReceived(uint32_t id) const
{
    std::lock_guard<std::mutex> lock(requestsMutex_);
    auto it = requestCounts_.find(id);
    return it == requestCounts_.end() ? 0 : it->second;
}

} // namespace sim
