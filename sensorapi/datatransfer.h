// Data transfers on the sensor's data port: the size rules a receiving
// transfer checks before it accepts a block, the pace a block must keep, and
// the recorded-file upload that runs in a thread of its own.
// Thread contract: receiveTransfer, sendTransfer, startRecordedFileUpload,
// getUploadState and stopUpload run in an entry's thread under apiMutex. The
// upload thread never takes apiMutex: see UploadJob.
#pragma once

#include "apiimplementation.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace sensorapi {

enum : unsigned short {
    DataTransferPort = 62110,
    StillImagePort = 62111,
};

// What a receiving transfer accepts as announced size.
struct TransferSize {
    enum Kind { Exact, AtMost, File };
    Kind kind = Exact;
    uint64_t bytes = 0; // Exact: the size; AtMost: the caller's room; File: the cap

    static TransferSize exact(uint64_t n) { return {Exact, n}; }
    static TransferSize atMost(uint64_t n) { return {AtMost, n}; }
    static TransferSize file(uint64_t cap) { return {File, cap}; }

    // Whether a block of `announced` bytes may be accepted. A file must not be
    // empty: an empty configuration is never a valid answer.
    bool accepts(uint64_t announced) const
    {
        switch (kind) {
        case Exact: return announced == bytes;
        case AtMost: return announced <= bytes;
        case File: return announced > 0 && announced <= bytes;
        }
        return false;
    }
};

// One recorded-file upload. The thread writes progress and state through
// `owner` under `mutex`; stopUpload clears `owner` before the connection
// record goes, so a late thread never writes into a destroyed record. An
// upload is finished (a new one may start) once its thread will send nothing
// more, before it closes its socket: a sensor that has counted the whole file
// sees a finished upload.
struct UploadJob {
    std::mutex mutex;                              // guards owner
    VMR6400_handleIntern_t *owner = nullptr;       // null once the connection goes
    std::string address;
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
    std::atomic<int> socketFd{-1};                 // shut down to cancel a blocked send

    void report(uint8_t progress, int32_t state);
};

// Piece size of the recorded-file upload.
constexpr uint32_t UploadPiece = 1048576;

// Connects address:port in up to `attempts` tries of at most 1000 ms each,
// pausing pauseMs after a failed one; null when all failed. *used gets the
// number of the attempt that succeeded.
std::unique_ptr<tcp::socket> connectAttempts(const std::string &address, unsigned short port, asio::io_context &io,
                                             int attempts, int pauseMs, int *used);
// A receive: request frame (100 ms), connect (10 tries of 1000 ms, 500 ms
// apart), the 4-byte little-endian size within PieceWaitMs (none:
// VMR6400_SOCKET_ERROR), checked against TransferSize before any allocation
// or "RDY", then the block. A send: request frame with the byte count,
// connect (5 tries), the block; no handshake. Both run under apiMutex, so the
// block must keep the floor pace, FloorWindowBytes per FloorWindowMs or the
// rest: 64 KiB/s is half a 1 Mbit/s cellular uplink, the slowest a sensor sits
// behind, so a real sensor keeps it through slow start and retransmission
// while a stalled one is given up within one window.
constexpr int PieceWaitMs = 5000;
constexpr uint64_t FloorRateBytesPerSecond = 65536;
constexpr int FloorWindowMs = 3000;
constexpr uint64_t FloorWindowBytes = FloorRateBytesPerSecond * FloorWindowMs / 1000;
// The longest a block of `bytes` can take at the floor pace.
inline int blockDeadlineMs(uint64_t bytes)
{
    const uint64_t windows = bytes == 0 ? 1 : (bytes + FloorWindowBytes - 1) / FloorWindowBytes;
    const uint64_t ms = windows * uint64_t(FloorWindowMs);
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : int(ms);
}

// Reads exactly size bytes at the floor pace, in reads of at most maxPiece,
// with a pause of pauseMs before each read: 0, or the outcome code of the
// read that failed (21 when a window ran out short of its share).
int readAtFloorPace(tcp::socket &socket, unsigned char *data, std::size_t size, std::size_t maxPiece,
                    int pauseMs = 0);
// Writes the whole block at the floor pace: 0, or the outcome code.
int writeAtFloorPace(tcp::socket &socket, const void *data, std::size_t size);

// Reads exactly size bytes in reads of at most maxPiece, each within pieceMs
// and all within totalMs: 0, or the outcome code of the read that failed
// (21 when a time limit ran out).
int readExactly(tcp::socket &socket, unsigned char *data, std::size_t size, int pieceMs, std::size_t maxPiece,
                int totalMs);
// A whole local file (12: not opened or not read whole, an empty file
// included; 13: larger than one transfer can carry).
int readWholeFile(const char *path, std::vector<unsigned char> *bytes);
// Replaces path through a temporary file beside it and a rename (12 on failure).
int writeFileReplacing(const char *path, const std::vector<unsigned char> &bytes);

// Test seam: called by the upload thread before each piece, after the
// progress has been published (the progress value is passed). Null by default.
void setUploadPieceHook(std::function<void(uint8_t progress)> hook);
// Test seam: called by the upload thread of a whole file after it has closed
// its socket, as its last step (a thread the scheduler holds up there).
void setUploadEndHook(std::function<void()> hook);

} // namespace sensorapi
