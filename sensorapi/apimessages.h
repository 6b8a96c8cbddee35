// Where the sensor API's few messages go. The API never writes to standard
// output or standard error: a receive thread that sees its stream closed, the
// still-image reception and the raw-data file mode report through one hook
// that the application installs (it routes them to its own log). Without a
// hook the messages are dropped.
//
// Thread contract: setLogHook may be called from any thread at any time; the
// hook is called from whichever thread reports (the caller of an entry, or a
// receive thread), never under apiMutex or a stream lock, and must return
// quickly. A hook being replaced may still run once more in another thread.
#pragma once

#include <functional>
#include <string>

namespace sensorapi {

enum class LogLevel { Debug, Info, Warning };

using LogHook = std::function<void(LogLevel level, const std::string &message)>;

// Installs the hook (an empty function removes it).
void setLogHook(LogHook hook);

// Hands one message to the hook, if there is one.
void logMessage(LogLevel level, const std::string &message);

} // namespace sensorapi
