/*
 * Keeps two optional callbacks behind one mutex and calls them in the reporting thread. Setters
 * wrap the new function before they lock; reporters copy the shared pointer under the lock and
 * call through that copy after releasing it. The copy keeps a replaced callback alive until its
 * running call returns.
 */
#include "apimessages.h"

#include <cstdio>
#include <memory>
#include <mutex>

namespace sensorapi {

namespace {
std::mutex hookMutex;
std::shared_ptr<const LogHook> currentHook;
std::shared_ptr<const TransferThreadCheck> currentCheck;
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

void setTransferThreadCheck(TransferThreadCheck check)
{
    auto next = check ? std::make_shared<const TransferThreadCheck>(std::move(check)) : nullptr;
    std::lock_guard<std::mutex> lock(hookMutex);
    currentCheck = std::move(next);
}

void checkTransferThread(const char *entry)
{
    std::shared_ptr<const TransferThreadCheck> check;
    {
        std::lock_guard<std::mutex> lock(hookMutex);
        check = currentCheck;
    }
    if (check)
        (*check)(entry);
}

std::string waitedText(long long ms)
{
    // The unit changes at exactly one second: 999 gives "999 ms", 1000 gives "1.0 s" and 4520
    // gives "4.5 s".
    if (ms < 1000)
        return std::to_string(ms) + " ms";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", double(ms) / 1000.0);
    return text;
}

} // namespace sensorapi
