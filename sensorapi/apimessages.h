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

// A check the application may install on the threads that move blocks: it is
// called in the caller's thread by every data transfer, the recorded-file
// upload's start and the still-image request, with the entry's name, before
// any traffic. The application uses it to catch a transfer made in its GUI
// thread. Same thread rules as the log hook.
using TransferThreadCheck = std::function<void(const char *entry)>;
void setTransferThreadCheck(TransferThreadCheck check);
void checkTransferThread(const char *entry);

// A wait as long as it really was, for a message: "4.5 s", or "2 ms" below
// a second, so that no text names a limit the wait never reached.
std::string waitedText(long long ms);

} // namespace sensorapi
