#pragma once
// The end of work handed to a detached thread, for the thread that waits on
// it: a flag an event loop's timer can look at, and a wait asleep with a
// deadline for when no loop runs any more (once the application quits,
// every loop leaves at once, and re-entering them only spins).
// Thread contract: markDone() once, from the work's thread; the rest from
// any thread. Held by shared pointer, so the work may outlive the waiter.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

class DetachedEnd
{
public:
    void markDone()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_.store(true);
        }
        ended_.notify_all();
    }
    bool done() const { return done_.load(); }
    // Waits at most `ms` (nothing when it is not above 0); true when the
    // work has ended.
    bool waitFor(long long ms)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return ended_.wait_for(lock, std::chrono::milliseconds(ms > 0 ? ms : 0), [this] { return done_.load(); });
    }

private:
    std::atomic<bool> done_{false};
    std::mutex mutex_;
    std::condition_variable ended_;
};

} // namespace platform
