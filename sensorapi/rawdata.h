// The raw-data stream (port 60510): its per-connection record, the areas all
// connections share (so one connection streams at a time), and file mode. The
// newest complete 48 MiB block waits in a shared area behind a status word for
// VMR6400_getRawData; "RAWSTREAM" sends the rest of that block to the file.
// Thread contract: the receive thread touches only its record and the areas
// and takes only the record's `lock` (1000 ms at a time), never apiMutex;
// start, stop, the getter and name/flag operations run under apiMutex (the
// start leaves it for its connect and the wait for the first bytes). `lock`
// guards the areas, `blockStored`, `ring` and the file name; the flags are
// atomics so that they can be read or cleared without it.
#pragma once

#include "apiimplementation.h"
#include "rawdata_ringbuffer.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sensorapi {

// 4-byte status word + 48 MiB block as the getter hands it out, and the
// receive buffer the receiver fills. Allocated at the first raw-data start
// and kept for the life of the process (starting a stream allocates nothing
// after that).
struct RawDataAreas {
    RawDataAreas() : area(VMR6400_RAW_AREA, 0), receive(VMR6400_RAW_BLOCK, 0) {}
    std::vector<unsigned char> area;
    std::vector<unsigned char> receive;
};

// Receiver state word.
enum RawState : int32_t {
    RawRunning = 0,
    RawEnded = 5,          // the sensor closed the stream or a receive failed
    RawNoSocket = 6,
    RawLockAfterError = 7, // the lock was not obtained while ending after a failure
    RawLockInLoop = 8,     // the lock was not obtained in the loop (goes on)
};

struct VMR6400_handleRawData_t {
    std::atomic<int32_t> state{0};
    std::shared_ptr<StreamIo> conn;            // the stream socket; none when not connected
    boost::thread thread;                      // touched only under apiMutex
    sensorapi::TimedMutex lock;
    uint32_t productCode = 0;
    std::atomic<bool> alreadyRead{false};
    std::atomic<bool> running{false};
    std::shared_ptr<RawDataAreas> areas;       // null until the stream starts
    std::shared_ptr<RawRingBuffer> ring;       // null unless one is attached
    char fileName[255] = {};                   // not terminated
    uint8_t fileNameLength = 0;                // 0: no file name
    std::atomic<bool> fileMode{false};
    bool blockStored = false;

    // How a start learns whether its receiver ended at once: the receiver
    // reports "settled" when its first bytes arrive (or, for a model without
    // raw data, when its empty block is stored) and "ended" when it returns.
    // Guarded by startMutex.
    std::mutex startMutex;
    std::condition_variable startChanged;
    bool settled = false;
    bool ended = false;
    // Counts the starts (under apiMutex), so that a start that waited with
    // apiMutex left knows whether a later one took the stream over.
    uint64_t startGeneration = 0;
};

// Attaches a ring buffer to the handle's raw-data stream (after it started);
// the receiver then writes each block into the ring instead of the area.
// Runs under apiMutex; 3 when the handle has no raw-data record.
int attachRawRingBuffer(APIHandle_t handle, std::shared_ptr<RawRingBuffer> ring);

} // namespace sensorapi
