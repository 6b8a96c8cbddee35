// RawRingBuffer: a byte ring with its own lock and a counting signal, which
// the raw-data receiver feeds block by block when one is attached to its
// stream (nothing in the API attaches one by itself).
//
// Thread contract: every operation may be called from any thread. write,
// read, reset and total hold the ring's mutex; post, wait and waitFor work on
// the atomic signal count. A write raises the count; emptying the ring (by a
// read or reset) brings it back to 0.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace sensorapi {

class RawRingBuffer
{
public:
    explicit RawRingBuffer(uint32_t capacity);  // create
    ~RawRingBuffer();                           // destroy

    // Takes up to *size bytes (as many as are free); *size becomes the number
    // taken. -1 with *size 0 when source is null, *size is above the capacity
    // or the ring is full.
    int write(const void *source, uint32_t *size);
    // Copies up to *size stored bytes (all of them when `all`); *size becomes
    // the number copied. -1 with *size 0 when nothing is stored or *size is
    // above the capacity.
    int read(void *destination, uint32_t *size, bool all);
    void reset();
    void post();
    // Until the count is above 0 (spins, then yields, then sleeps 1 ms).
    void wait();
    // Whether the count is above 0 within `ms`.
    bool waitFor(int ms);
    uint64_t total() const;
    uint32_t capacity() const { return capacity_; }
    int32_t count() const { return count_.load(); }

private:
    mutable std::mutex mutex_;
    std::vector<unsigned char> storage_;
    uint32_t capacity_;
    uint32_t readPos_ = 0, writePos_ = 0;
    uint64_t total_ = 0;
    bool available_ = false;                    // something stored (full when positions meet)
    std::atomic<int32_t> count_{0};
    std::mutex signalMutex_;
    std::condition_variable signal_;
};

} // namespace sensorapi
