/*
 * Moves bytes through a fixed circular store: write copies in at one position, read copies out at
 * the other, and both wrap to the start. mutex_ covers the positions, total_ and available_. A
 * write that stored something posts the signal after leaving that lock. wait and waitFor only look
 * at the count and consume nothing; it returns to 0 when read takes the last byte or on reset.
 */
#include "rawdata_ringbuffer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace sensorapi {

RawRingBuffer::RawRingBuffer(uint32_t capacity) : storage_(capacity), capacity_(capacity) {}

RawRingBuffer::~RawRingBuffer()
{
    count_ = 0;
}

int RawRingBuffer::write(const void *source, uint32_t *size)
{
    if (!size)
        return -1;
    if (!source || *size > capacity_) {
        *size = 0;
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (writePos_ == capacity_)
            writePos_ = 0;
        // Tested before the zero-size case, so even an empty write fails on a full ring.
        if (available_ && writePos_ == readPos_) {
            *size = 0;
            return -1;
        }
        if (*size == 0)
            return 0;
        // A write may be partial: with capacity 10 and 7 bytes stored, a request for 5 takes 3,
        // and the caller must offer the other 2 again.
        const uint64_t room = capacity_ - total_;
        uint32_t take = uint32_t(std::min<uint64_t>(*size, room));
        const auto *src = static_cast<const unsigned char *>(source);
        // Splits the copy at the end of storage: capacity 10, position 8 and take 5 give 2 bytes
        // at the end, 3 at the start, and a new position of 3.
        const uint32_t first = std::min(take, capacity_ - writePos_);
        std::memcpy(storage_.data() + writePos_, src, first);
        std::memcpy(storage_.data(), src + first, take - first);
        writePos_ = (writePos_ + take) % capacity_;
        *size = take;
        total_ += take;
        available_ = true;
    }
    post();
    return 0;
}

int RawRingBuffer::read(void *destination, uint32_t *size, bool all)
{
    if (!size || !destination)
        return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    // The incoming *size is ignored here, so the destination must have room for everything stored,
    // up to the capacity.
    if (all)
        *size = uint32_t(std::min<uint64_t>(total_, capacity_));
    if (!available_ || *size > capacity_) {
        *size = 0;
        return -1;
    }
    if (*size == 0)
        return 0;
    if (readPos_ == capacity_)
        readPos_ = 0;
    const uint32_t take = uint32_t(std::min<uint64_t>(*size, total_));
    auto *dst = static_cast<unsigned char *>(destination);
    const uint32_t first = std::min(take, capacity_ - readPos_);
    std::memcpy(dst, storage_.data() + readPos_, first);
    std::memcpy(dst + first, storage_.data(), take - first);
    readPos_ = (readPos_ + take) % capacity_;
    *size = take;
    total_ -= take;
    // An empty ring must not look full: positions meet both when the ring is
    // full and when it has been read empty.
    if (total_ == 0) {
        available_ = false;
        count_ = 0;
    }
    return 0;
}

void RawRingBuffer::reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    readPos_ = writePos_ = 0;
    total_ = 0;
    available_ = false;
    count_ = 0;
}

void RawRingBuffer::post()
{
    {
        std::lock_guard<std::mutex> lock(signalMutex_);
        // Raised under signalMutex_ so that a waitFor between its check and its sleep cannot miss
        // the notification.
        ++count_;
    }
    signal_.notify_all();
}

void RawRingBuffer::wait()
{
    for (int spins = 0; count_.load() <= 0; ++spins) {
        if (spins < 100)
            continue;
        if (spins < 200)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool RawRingBuffer::waitFor(int ms)
{
    if (count_.load() > 0)
        return true;
    std::unique_lock<std::mutex> lock(signalMutex_);
    return signal_.wait_for(lock, std::chrono::milliseconds(ms > 0 ? ms : 0), [this] { return count_.load() > 0; });
}

uint64_t RawRingBuffer::total() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return total_;
}

} // namespace sensorapi
