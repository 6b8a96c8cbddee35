// Data transfers on the sensor's data port: the size and progress rules of a
// block, and the recorded-file upload that runs in a thread of its own.
// Thread contract: receiveTransfer and sendTransfer run in an entry's thread
// WITHOUT apiMutex held by the caller: they take it themselves only for the
// request frame and the connection lookup, then move the block without it,
// one transfer per connection at a time (the connection's transfer slot, a
// TimedMutex taken for at most 10000 ms, else 27). startRecordedFileUpload,
// getUploadState and stopUpload run under apiMutex; the upload thread never
// takes it (see UploadJob). cancelTransfers and the registry of running
// transfers take only the registry's own mutex, from any thread.
#pragma once

#include "apiimplementation.h"
#include "tcpstate.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <map>
#include <memory>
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

// One data-port transfer in flight (a receive, a send or a recorded-file
// upload), registered by its connection's handle so that cancelTransfers and
// closing the connection can stop it. `mutex` guards `fd` (the socket's
// descriptor while it is open, -1 otherwise): a cancel shuts the socket down
// under it, so a blocked read or send returns at once and a descriptor
// number that was reused is never touched.
struct TransferJob {
    std::mutex mutex;
    int fd = -1;                                   // under mutex
    std::atomic<bool> cancel{false};
    std::atomic<uint64_t> done{0};                 // bytes moved so far
    std::atomic<uint64_t> total{0};                // bytes the transfer moves (0: not known yet)
    // The connection's activity clock (set before the transfer starts, then
    // only read): every piece that moves marks the link alive.
    std::shared_ptr<LinkActivity> link;
    // Each data-port connect's wait (handshakeWaitMs when the transfer was
    // asked for; set before it starts, then only read).
    int connectWaitMs = RestartConnectMs;
    // The connection whose command channel vouches for the link while a
    // data-port connect goes unanswered (set before the transfer starts,
    // then only read; the record may go meanwhile).
    std::weak_ptr<VMR6400_handleIntern_t> connection;
    // The errno of the read or write that failed last (the moving thread's
    // only), 0 when none did: the system's word in the failure's reason.
    int systemError = 0;

    void attach(int socketFd);
    void detach();
    // Any thread: asks the transfer to stop and wakes its socket.
    void cancelNow();
};

// One recorded-file upload. The thread writes progress and state through
// `owner` under `mutex`; stopUpload clears `owner` before the connection
// record goes, so a late thread never writes into a destroyed record. An
// upload is finished (a new one may start) once its thread will send nothing
// more, before it closes its socket: a sensor that has counted the whole file
// sees a finished upload.
struct UploadJob : TransferJob {
    VMR6400_handleIntern_t *owner = nullptr;       // under mutex; null once the connection goes
    std::string address;
    std::atomic<bool> finished{false};

    void report(uint8_t progress, int32_t state);
};

// Registers a running transfer of `handle` (any thread); the returned token
// unregisters it when destroyed.
std::shared_ptr<void> registerTransfer(APIHandle_t handle, const std::shared_ptr<TransferJob> &job);
// Cancels every registered transfer of `handle` (null: of every handle).
// Returns how many were running.
int cancelTransfers(APIHandle_t handle);
// The transfer slot of `handle`: one data-port transfer per connection at a
// time, since the sensor matches data-port connections to requests in order.
std::shared_ptr<TimedMutex> transferSlot(APIHandle_t handle);

// Piece size of the recorded-file upload.
constexpr uint32_t UploadPiece = 1048576;

// Connecting to a transfer port (data, still image): each attempt waits for
// its handshake at most waitMs, the next follows pauseMs later, up to
// `attempts`. A refused connect is tried again (a sensor may open the port
// just after the request); one rejected on the way (unreachable, prohibited:
// the kernel heard so from a router or firewall) is final at once.
// The port is judged silent once every attempt went unanswered for
// SilentPortRoundTrips round trips of the link (never less than waitMs, never
// more than silenceCapMs) while the link is shown to work both ways: the
// sensor's bytes arrive (`link`) and the command socket, the request among
// its bytes, is all acknowledged (`commandRoundTrip` >= 0). Asked each 100 ms.
constexpr int SilentPortRoundTrips = 2 * StallRoundTrips;
// Whatever the link's round trip, a port silent this long while the link
// works both ways is given up: a send to a shut port ends within a minute.
constexpr int SilentPortCapMs = 30000;
struct ConnectPlan
{
    int attempts = 1;
    int pauseMs = 0;
    int waitMs = RestartConnectMs;
    int silenceCapMs = SilentPortCapMs;
    std::shared_ptr<LinkActivity> link; // null: the link's bytes are not known
    // The command channel's round trip in ms, -1 when it does not show
    // that the sensor answers (commandRoundTripIfAnswered); unset: not known.
    std::function<long long()> commandRoundTrip;
    std::function<bool()> stop;
};
struct PortConnect
{
    std::unique_ptr<tcp::socket> socket; // null when every attempt failed
    int used = 0; // the attempt that connected
    int attempts = 0; // attempts made
    int waitMs = 0; // each attempt's wait
    long long waitedMs = 0; // how long the last attempt really waited; silent: since the first began
    bool refused = false; // the last attempt was refused (nothing listens)
    bool rejected = false; // rejected on the way (systemError says how)
    long long sensorQuietMs = -1; // rejected: how long nothing had come from the sensor then; -1 not known
    int systemError = 0; // errno of the last attempt the system failed, else 0
    bool linkQuiet = false; // unanswered while the sensor sent nothing at all
    bool portSilent = false; // unanswered for the silence bound while the link works both ways
    long long commandRoundTripMs = -1; // the round trip the bound was counted in
    bool stopped = false; // ended by `stop`
};
// Whether a connect's errno says the way to the port rejected it (an ICMP
// unreachable or prohibited from a router or firewall, or the local one's
// refusal), as opposed to the port's own refusal or a silence.
bool rejectedOnTheWay(int systemError);
PortConnect connectAttempts(const std::string &address, unsigned short port, asio::io_context &io,
                            const ConnectPlan &plan);
// Why the connects failed, in the user's words: the sensor refused (it did
// not take the request), the way rejected the port (with the system's
// reason; a host the way cannot reach, while nothing came from the sensor
// for SensorQuietMs, may be a sensor switched off as well as a router or
// firewall), only the port stayed silent while the link worked (the way to the
// port, or the sensor's service), or nothing answered in time (the link);
// every wait as long as it really was. `what` names the connection
// ("transfer", "still-image").
std::string connectFailure(const PortConnect &c, unsigned short port, const char *what);
// A sensor whose lists or answers arrive sends several blocks a second; a
// router tells a host gone only after its own wait for it (seconds).
constexpr int SensorQuietMs = 500;
// ConnectPlan::commandRoundTrip for a connection that may go meanwhile.
std::function<long long()> commandProbe(const std::weak_ptr<VMR6400_handleIntern_t> &connection);
// A receive: the transfer slot, under apiMutex the request frame (100 ms),
// then without it: connect (10 tries, 500 ms apart; ConnectPlan), the 4-byte
// little-endian size within PieceWaitMs (none: VMR6400_SOCKET_ERROR), checked
// against TransferSize before any allocation or "RDY", then the block. A
// send: the slot, the request frame with the byte count, connect (5 tries),
// the block, done once the sensor has acknowledged all of it; no handshake.
constexpr int PieceWaitMs = 5000;
// A block has no overall deadline and no rate: it gives up only when no byte
// has moved for TransferStallMs and the link moved none of its segments
// either (StallWatch in tcpstate.h; VMR6400_SOCKET_ERROR, see failTransfer)
// or when cancelled (VMR6400_TRANSFER_CANCELLED, within TransferSliceMs), so
// any link that keeps moving bytes completes, however slow; a sender that
// trickles holds only its own transfer, which the user can cancel.
constexpr int TransferStallMs = 10000;
// The stall time in force: TransferStallMs, or what a test set (0: back to
// TransferStallMs). Any thread; read at each transfer's start.
int transferStallMs();
void setTransferStallMsForTests(int ms);
constexpr int TransferSliceMs = 100;

// Every failed transfer answers VMR6400_SOCKET_ERROR, as callers compare
// codes; why it failed is kept as text. failTransfer turns the outcome of a
// failed step into the status (a cancel keeps VMR6400_TRANSFER_CANCELLED) and
// notes `why`, or `stalled` when the step saw no byte for its time
// (VMR6400_TIMEOUT), its "%s" replaced by how long no byte had moved (the
// stall rule may wait longer than its nominal time). lastTransferFailure
// answers the calling thread's last reason, else the process's latest
// failure (the window asks in another thread than the one that ran the
// transfer, maybe after later transfers of that thread succeeded); null
// when there is none; the text stays valid until the thread's next call.
int failTransfer(int outcome, const char *why, const char *stalled = nullptr);
// As failTransfer, for a step that moved bytes: the system's reason for
// job.systemError (when set) follows `why`; one that says the way rejects
// the port marks it dead (lastTransferPortDead), as a connect's would.
int failMove(int outcome, const TransferJob &job, const char *why, const char *stalled = nullptr);
// A data-port connect that failed (not stopped): its reason noted as
// failTransfer does, the port marked dead when it refused, was rejected on
// the way or stayed silent (lastTransferPortDead); answers the status.
int failConnect(const PortConnect &c, unsigned short port, const char *what);
// A local file that cannot be used: notes `what` and the system's reason for
// errno `error` (none when 0) the same way, and answers VMR6400_FILE_ERROR,
// whose text (VMR6400_transferFailureText) is then that note.
int failFile(const char *what, int error);
const char *lastFileFailure(); // as lastTransferFailure, null unless the last note is failFile's
const char *lastTransferFailure();
bool lastTransferStalled(); // the calling thread's last failure saw no byte for its time
// The calling thread's last failure found the data port refusing, rejected
// on the way or silent while the sensor answered (failConnect, failMove): a
// transfer to the same sensor now would fail the same way.
bool lastTransferPortDead();
void clearTransferFailure();
// A new transfer of the calling thread: its earlier reason is dropped
// (the process's latest stays for other threads).
void forgetThreadFailure();

// A send is done when the sensor has acknowledged every byte, not when the
// last byte was handed to the socket: waits until the socket's send queue is
// empty (SIOCOUTQ), under the progress rule (the queue shrinking is
// progress): 0, VMR6400_TIMEOUT after stallMs without an acknowledgement,
// VMR6400_TRANSFER_CANCELLED, or VMR6400_RESET_OR_UNUSABLE when the
// connection failed first.
int waitUntilAcknowledged(tcp::socket &socket, TransferJob &job, int stallMs);

// Moves exactly size bytes (reading, or writing), in pieces of at most
// maxPiece, under the progress rule: 0, VMR6400_TIMEOUT after stallMs
// without a byte, VMR6400_TRANSFER_CANCELLED, or the outcome of the read or
// write that failed. Counts into job.done, marks job.link alive for every
// piece that moved (a send as well: once a slow link has filled the
// socket's buffer, room in it comes only from the sensor's
// acknowledgements), and asks the calling thread's transfer watch
// (VMR6400_setTransferWatch) at most every 50 ms.
int moveWithProgress(tcp::socket &socket, unsigned char *readInto, std::size_t size, std::size_t maxPiece,
                     int stallMs, TransferJob &job, int pauseMs = 0);
int moveWithProgress(tcp::socket &socket, const unsigned char *writeFrom, std::size_t size, std::size_t maxPiece,
                     int stallMs, TransferJob &job);
// Whether the calling thread's transfer watch asks to stop (it is told
// done/total); false without a watch.
bool watchAsksToStop(uint64_t done, uint64_t total);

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
