// Data transfers on the sensor's data port (62110): the size rules a
// receiving transfer checks before it accepts a block, the pace a block must
// keep, and the state of a recorded-file upload that runs in a thread of its
// own.
//
// Receiving transfer: request frame on the command channel; connect the data
// port (10 attempts of at most 1000 ms, 500 ms apart); the sensor sends the
// block size (4 bytes, little-endian), read whole within PieceWaitMs (a
// missing header is VMR6400_SOCKET_ERROR); the size is checked against the
// command's TransferSize before anything is allocated and before "RDY" is
// answered; then the block is read at the floor pace (below).
// Sending transfer: request frame carrying the byte count; connect (5
// attempts); the whole block handed to the socket at the floor pace; no
// handshake.
//
// Floor pace. A transfer runs under apiMutex, so a sensor that sends (or
// takes) its block slowly would keep every other call, both sensors', waiting.
// The block therefore has to move in windows of FloorWindowMs, each carrying
// at least FloorWindowBytes (or the rest of the block): the floor rate of
// 64 KiB/s. The slowest link a sensor is installed behind is a cellular or
// long DSL uplink of about 1 Mbit/s (some 120 KiB/s of payload); the floor is
// about half of that, so a real sensor stays above it through TCP's slow start
// and a lost segment's retransmission, while a stalled or trickling one is
// given up within one window.
// Total time limit of a transfer (and so of the time it holds apiMutex):
// request frame 100 ms; connecting 10 x 1000 + 9 x 500 ms for a receive
// (5 x 1000 + 4 x 500 for a send) when every attempt runs into its limit,
// about 4.5 s (2 s) when the sensor refuses at once; then, for a receive,
// PieceWaitMs for the header and "RDY"; then blockDeadlineMs(size), the
// block's size at the floor rate rounded up to whole windows. A stalled block
// ends within FloorWindowMs; a small one (up to 192 KiB) within one window.
//
// Thread contract: receiveTransfer, sendTransfer, startRecordedFileUpload,
// getUploadState and stopUpload run in an entry's thread under apiMutex. The
// upload thread never takes apiMutex: it works on its UploadJob only and
// writes the connection record's progress and state through the job's owner
// pointer, under the job's mutex. Removing the connection clears that pointer
// (stopUpload) before the record goes, so a late upload thread never writes
// into a destroyed record. An upload counts as finished (a new one may start)
// as soon as its thread will send nothing more, before it closes its socket:
// a sensor that has counted the whole file sees a finished upload.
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

// One recorded-file upload. Progress and state also live in the job so that
// the thread never needs the connection record itself.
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
// Time limits of a transfer. The size header and "RDY" must each come within
// PieceWaitMs; the block keeps the floor pace (see the top of this file).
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
