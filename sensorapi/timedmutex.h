// A mutex whose lock can wait with a deadline, built from std::mutex and
// std::condition_variable.
//
// Why not std::timed_mutex: its timed lock goes through
// pthread_mutex_clocklock, which the thread checker of our compiler does not
// see, so every unlock after a timed lock was reported as the unlock of an
// unlocked mutex and the stream locks could not be checked at all. Here the
// only primitives are a plain mutex and a condition variable, which every
// tool understands; the ownership flag is guarded by that mutex, so whatever
// one owner wrote before unlock() happens before the next owner's lock.
//
// Thread contract: any thread may lock and unlock; the unlock must come from
// the owner (not checked). Not recursive. Meets the Lockable and
// TimedLockable requirements, so std::unique_lock and std::lock_guard work.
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

} // namespace sensorapi
