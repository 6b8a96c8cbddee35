// A mutex whose lock can wait with a deadline, from a plain mutex and a
// condition variable: std::timed_mutex locks through pthread_mutex_clocklock,
// which our compiler's thread checker does not see, so it reported every
// unlock after a timed lock as a bad unlock. The ownership flag is guarded by
// the plain mutex, so an owner's writes happen before the next owner's lock.
// Thread contract: any thread may lock; the owner unlocks (not checked). Not
// recursive. Lockable and TimedLockable, for std::unique_lock and lock_guard.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace sensorapi {

class TimedMutex
{
public:
    TimedMutex() = default;
    TimedMutex(const TimedMutex &) = delete;
    TimedMutex &operator=(const TimedMutex &) = delete;

    void lock()
    {
        std::unique_lock<std::mutex> guard(m_);
        freed_.wait(guard, [this] { return !held_; });
        held_ = true;
    }

    bool try_lock()
    {
        std::lock_guard<std::mutex> guard(m_);
        if (held_)
            return false;
        held_ = true;
        return true;
    }

    template <typename Rep, typename Period>
    bool try_lock_for(const std::chrono::duration<Rep, Period> &wait)
    {
        return try_lock_until(std::chrono::steady_clock::now()
                              + std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait));
    }

    template <typename Clock, typename Duration>
    bool try_lock_until(const std::chrono::time_point<Clock, Duration> &deadline)
    {
        std::unique_lock<std::mutex> guard(m_);
        if (!freed_.wait_until(guard, deadline, [this] { return !held_; }))
            return false;
        held_ = true;
        return true;
    }

    void unlock()
    {
        {
            std::lock_guard<std::mutex> guard(m_);
            held_ = false;
        }
        freed_.notify_one();
    }

private:
    std::mutex m_;
    std::condition_variable freed_;
    bool held_ = false;
};

// The API's own lock: a TimedMutex that knows whether the calling thread
// holds it (through these members), so that an entry may leave it while it
// waits for one sensor and take it back, and an unlock by a thread that
// could not take it back does nothing. One instance only (apiMutex): the
// flag is per thread, not per object.
class ApiMutex : public TimedMutex
{
public:
    void lock()
    {
        TimedMutex::lock();
        heldHere() = true;
    }
    bool try_lock() { return mark(TimedMutex::try_lock()); }
    template <typename Rep, typename Period>
    bool try_lock_for(const std::chrono::duration<Rep, Period> &wait)
    {
        return mark(TimedMutex::try_lock_for(wait));
    }
    template <typename Clock, typename Duration>
    bool try_lock_until(const std::chrono::time_point<Clock, Duration> &deadline)
    {
        return mark(TimedMutex::try_lock_until(deadline));
    }
    void unlock()
    {
        if (!heldHere())
            return;
        heldHere() = false;
        TimedMutex::unlock();
    }
    bool heldByThisThread() const { return heldHere(); }

private:
    static bool mark(bool taken)
    {
        if (taken)
            heldHere() = true;
        return taken;
    }
    static bool &heldHere()
    {
        thread_local bool held = false;
        return held;
    }
};

} // namespace sensorapi
