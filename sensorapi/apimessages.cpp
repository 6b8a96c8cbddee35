#include "apimessages.h"

#include <memory>
#include <mutex>

namespace sensorapi {

namespace {
std::mutex hookMutex;
std::shared_ptr<const LogHook> currentHook;
} // namespace

void setLogHook(LogHook hook)
{
    auto next = hook ? std::make_shared<const LogHook>(std::move(hook)) : nullptr;
    std::lock_guard<std::mutex> lock(hookMutex);
    currentHook = std::move(next);
}

void logMessage(LogLevel level, const std::string &message)
{
    std::shared_ptr<const LogHook> hook;
    {
        std::lock_guard<std::mutex> lock(hookMutex);
        hook = currentHook;
    }
    // Called outside the mutex, so a hook may log or replace itself.
    if (hook)
        (*hook)(level, message);
}

} // namespace sensorapi
