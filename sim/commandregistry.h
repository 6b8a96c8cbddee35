// Table from command id to the handler that answers it.
//
// A handler runs in the sensor's thread. It gets the request and a reply
// already prepared with the request's id, status 1 (done) and count 0, fills
// the reply's count and payload (or another status) and returns. Commands
// without a handler are answered "not recognised" (0xFFFFFFFE).
#pragma once

#include "commandframe.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace sim {

class SimulatedSensor;

using CommandHandler = std::function<void(const CommandFrame &request, CommandFrame &reply, SimulatedSensor &sensor)>;

class CommandRegistry
{
public:
    void add(uint32_t id, CommandHandler handler)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handlers_[id] = std::move(handler);
    }
    void remove(uint32_t id)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handlers_.erase(id);
    }
    // A copy of the handler, empty when none is registered.
    CommandHandler find(uint32_t id) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = handlers_.find(id);
        return it == handlers_.end() ? CommandHandler() : it->second;
    }

private:
    mutable std::mutex mutex_;
    std::map<uint32_t, CommandHandler> handlers_;
};

// Registration functions, one per file of handlers; simregistry.cpp calls them all.
void registerDeviceCommands(CommandRegistry &registry);

} // namespace sim
