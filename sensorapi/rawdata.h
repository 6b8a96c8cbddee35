// The raw-data stream (port 60510): its per-connection record, the raw-data
// areas all connections share, and the receiver's file mode.
//
// The sensor pushes 48 MiB blocks; the receiver keeps the newest complete one
// in the shared area, behind a 32-bit status word, where VMR6400_getRawData
// copies it out. A message of exactly the 9 bytes "RAWSTREAM" switches the
// receiver to file mode: the rest of that block (48 MiB counted with what had
// arrived before the message) is appended to the stored file name instead.
// Only one connection can stream raw data at a time: the areas are shared.
//
// Thread contract: the receive thread touches only its record and the shared
// areas, and takes only the record's `lock` (1000 ms at a time) to store a
// block or end; it never takes apiMutex. Start, stop, the getter and the name
// and flag operations run under apiMutex. `lock` guards the areas' contents,
// `blockStored`, `ring` and the file name; state, running, alreadyRead and fileMode are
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
};

// Attaches a ring buffer to the handle's raw-data stream (after it started);
// the receiver then writes each block into the ring instead of the area.
// Runs under apiMutex; 3 when the handle has no raw-data record.
int attachRawRingBuffer(APIHandle_t handle, std::shared_ptr<RawRingBuffer> ring);

} // namespace sensorapi
