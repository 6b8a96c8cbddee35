// The command set's view of the command channel: the frame, the one
// exchange every command makes, the lock and the connection close after a
// change of the sensor's address. Kept in one place so that the codecs only
// speak in descriptors and payload words.
//
// Thread contract: everything here runs in the thread of an entry that holds
// apiMutex (ApiLock takes it).
#pragma once

#include <chrono>
#include <cstddef>

#include "apiimplementation.h"
#include "commandframe.h"

namespace commandset {

constexpr std::size_t FrameBytes = sizeof(CommandFrame);

inline unsigned char *frameBytes(CommandFrame &f) { return f.bytes(); }
inline const unsigned char *frameBytes(const CommandFrame &f) { return f.bytes(); }

// The transaction with the link check first; the frame holds the reply after.
inline int channelExchange(APIHandle_t handle, CommandFrame *frame, int timeoutMs)
{
    return sensorapi::ApiImplementation::instance().exchangeFrames(handle, frame, timeoutMs, true);
}

// Closes the connection as VMR6400_closeConnection does; its result is not
// reported to the caller of the network change.
inline void channelCloseConnection(APIHandle_t handle)
{
    sensorapi::ApiImplementation::instance().closeConnection(handle);
}

// apiMutex for at most 10000 ms.
class ApiLock
{
public:
    ApiLock() : owns_(apiMutex.try_lock_for(std::chrono::milliseconds(10000))) {}
    ~ApiLock()
    {
        if (owns_)
            apiMutex.unlock();
    }
    ApiLock(const ApiLock &) = delete;
    ApiLock &operator=(const ApiLock &) = delete;
    bool owns() const { return owns_; }

private:
    bool owns_;
};

} // namespace commandset
