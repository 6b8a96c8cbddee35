// The sensor API's one process-wide implementation object and its records.
// Thread contract: every member function runs in the thread of an entry that
// holds `apiMutex` (the tables, never a wait for a sensor: exchanges,
// restarts and target-list switches run on the connection's `channel` lock
// with apiMutex left, see onChannel), except storeStillImage/stillImageData,
// the receive threads and each connection's mender (mendLoop, on the
// channel). Receive threads take only their record's `lock` (what it guards
// is marked "under lock" in ListStreamRecord); they and the mender never take
// `apiMutex`, and hold their records by shared pointer, so that a thread
// left behind after a failed join never touches a freed one.
#pragma once

#include "commandframe.h"
#include "timedmutex.h"
#include "vmr6400api.h"

#include <boost/asio.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// Serialises every entry of the API (10000 ms at most, then 27); an entry
// leaves it while it waits for a sensor (see onChannel).
extern sensorapi::ApiMutex apiMutex;

// The record an APIHandle_t points to: the sensor's dotted address, "0" once
// the handle has been closed. Never freed, never reused.
struct VMR6400_AddressRecord {
    char address[16];
};

namespace sensorapi {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

enum Port : unsigned short {
    CommandPort = 60000,
    ObjectListPort = 60610,
    TargetListPort = 60910,
    ReducedTargetListPort = 60911,
    RawDataPort = 60510,
};

// Outcome of one asynchronous socket operation with a deadline.
struct IoResult {
    int outcome = 0;      // 0 or a status code (19, 20, 21, 22, 23)
    std::size_t bytes = 0;
    int error = 0; // the system's errno of a call that failed, else 0
};

// When a byte last came from the sensor on any socket of one connection:
// the command channel, the list streams, the raw-data stream and the
// data-port transfers. It is the connection's proof of life: a keep-alive
// the sensor's side leaves unacknowledged means a dead link only while
// nothing moves on any of them (see LinkDeadMinMs), since on a congested link
// the acknowledgement queues behind another socket's data. Thread contract:
// every receive path calls received() once per read that returned bytes (one
// relaxed store, no lock); any thread may read quietMs(). Shared by the
// connection record and by every stream and transfer that reads for it, so
// a thread left behind never touches a freed one.
struct LinkActivity {
    LinkActivity() noexcept { received(); }
    void received() noexcept { lastNs_.store(nowNs(), std::memory_order_relaxed); }
    // Milliseconds since the last byte (since creation before the first).
    int64_t quietMs() const noexcept { return (nowNs() - lastNs_.load(std::memory_order_relaxed)) / 1000000; }

private:
    static int64_t nowNs() noexcept
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    std::atomic<int64_t> lastNs_{0};
};

// Maps a socket error to the outcome codes of the command channel.
int outcomeOf(const boost::system::error_code &ec);

// Runs one operation and a deadline timer on io until both have finished; the
// timer cancels the socket's operations when it expires first.
template <typename Initiate>
IoResult runWithDeadline(asio::io_context &io, tcp::socket &socket, int deadlineMs, Initiate initiate)
{
    IoResult r;
    bool done = false;
    asio::steady_timer timer(io, std::chrono::milliseconds(deadlineMs));
    timer.async_wait([&](const boost::system::error_code &ec) {
        if (!ec && !done) {
            boost::system::error_code ignored;
            socket.cancel(ignored);
        }
    });
    initiate([&](const boost::system::error_code &ec, std::size_t n) {
        done = true;
        r.bytes = n;
        r.outcome = ec ? outcomeOf(ec) : 0;
        timer.cancel();
    });
    io.restart();
    io.run();
    io.restart();
    return r;
}

// The command channel's hot path, without an event loop: one read of up to
// size bytes, or a complete write, each within a deadline, waiting on the
// descriptor with poll(). Outcomes as runWithDeadline gives them.
// A read that returns bytes marks `link` (when given) as alive.
IoResult readSomeWithin(tcp::socket &socket, void *data, std::size_t size, int deadlineMs,
                        LinkActivity *link = nullptr);
IoResult writeAllWithin(tcp::socket &socket, const void *data, std::size_t size, int deadlineMs);

// A stream's I/O context with the socket connected on it; shared with the
// receive thread that uses it. `link` is the connection's activity clock.
struct StreamIo {
    asio::io_context io;
    std::unique_ptr<tcp::socket> socket;
    std::shared_ptr<LinkActivity> link;
};

// State word of a list stream.
enum StreamState : int32_t {
    StreamRunning = 0,
    StreamSilent = 1,          // object list: no byte for 1 s, keep-alive sent
    StreamReceiveFailed = 2,
    StreamClosedBySensor = 3,
    StreamAbortedLocally = 4,
    StreamTargetFailed = 5,
    StreamNoSocket = 6,
    StreamLockAfterError = 7,
    StreamLockInLoop = 8,
};

// Silence rule of a list stream: no byte for 1000 ms sets StreamSilent (the
// getters answer 30) and tears nothing down; the next whole block sets
// StreamRunning. The object-list receiver then sends a keep-alive per silent
// second. The link is dead only when a socket fails, or when a keep-alive
// stays unacknowledged AND no byte came on any socket of the connection for
// LinkDeadAckTimes times the socket's measured acknowledgement time (round
// trip plus four variations), never less than LinkDeadMinMs: an outage of
// 10 s passes whole, TCP's backed-off retransmissions resuming the old
// connections with every list they held.
constexpr int LinkDeadMinMs = 15000;
constexpr int LinkDeadAckTimes = 4;

// A list stream's record. The object list keeps its newest block in `buffer`;
// a target-list stream its last SlotCount lists in `kept` (80 ms at 100
// lists/s, for a recorder held up by the system), numbered in `slotSeq` (0:
// empty). The API's getters hand out the newest list (never more than one
// behind the sensor); the recorder takes the oldest unread, so it loses a list
// only when more than SlotCount behind (counted in `droppedLists`; lists that
// a newest get skipped are not). Receive buffers are swapped into slots, so a
// slot's data() and size() hold only under `lock`. The atomics can be cleared
// when `lock` is not obtained in time, but go with the buffer only under it.
struct ListStreamRecord {
    explicit ListStreamRecord(uint32_t length) : blockLength(length) {}
    std::shared_ptr<StreamIo> conn;          // none when not connected
    std::vector<unsigned char> buffer;       // object list: the newest block (under lock)
    static constexpr std::size_t SlotCount = 8;
    std::vector<unsigned char> kept[SlotCount]; // target lists (under lock)
    uint64_t slotSeq[SlotCount] = {};        // (under lock)
    uint64_t storedSeq = 0;                  // number of the newest list stored (under lock)
    uint64_t handedSeq = 0;                  // number of the newest list handed out (under lock)
    uint32_t blockLength;
    boost::thread thread;                    // under the connection's channel (removal: apiMutex, mender ended)
    sensorapi::TimedMutex lock;
    std::atomic<bool> active{false};
    std::atomic<bool> alreadyRead{false};
    std::atomic<bool> running{false};
    std::atomic<int32_t> state{0};
    bool blockStored = false;                // object list: a block arrived since the start (under lock)
    uint64_t droppedLists = 0;               // target lists dropped unread (under lock)
    uint64_t resyncs = 0;                    // times the stream was out of step (under lock)
    std::atomic<bool> restartDue{false};     // target lists: failure reported, restart at the next get
    // A reader of every list (a recording) is attached: set by an Unread
    // getter, cleared by a newest get (the views again). While it is set the
    // receiver leaves further lists in the connection when every slot is
    // unread, for at most ReaderHoldMs per list, rather than drop one, whether
    // or not the reader asked lately (its writes may be held by the disk);
    // the getter wakes it (roomFreed, under lock). A stream restart keeps it.
    std::atomic<bool> unreadReader{false};
    std::condition_variable_any roomFreed;
    static constexpr int ReaderHoldMs = 2000;
    // Per slot (under lock): whether the stream has shown where the list
    // ended (the next header followed it), whether it was shown to be no
    // list the sensor sent whole (never handed to the unread reader), the
    // arrival of its last byte (ms since the epoch) and the stream offset
    // of its end. The Unread getters hand out proved lists only; the newest
    // getter hands out a list at once, proved or not.
    bool slotProved[SlotCount] = {};
    bool slotForeign[SlotCount] = {};
    int64_t slotArrivedMs[SlotCount] = {};
    uint64_t slotEnd[SlotCount] = {};
    uint64_t foreignLists = 0; // lists disproved after they were stored (under lock)
    // Bytes this stream's receiver has taken from its socket, and the stream
    // offset up to which every byte has been judged (lists stored and
    // settled, or bytes dropped out of step) (under lock). `readMutex`
    // holds a read and the count of its bytes together, so that a stop mark
    // (the bytes taken plus those the socket holds) counts every byte once.
    std::mutex readMutex;
    uint64_t bytesTaken = 0; // (under readMutex)
    uint64_t judgedTo = 0;
    // A stop mark (under lock; 0: none): the Unread getters hand out no list
    // that ends after it. `listSettled` wakes a waiter for the lists before it.
    uint64_t stopAt = 0;
    std::condition_variable_any listSettled;
    // Proves (inStep) or disproves the newest list, stored unproved. Under lock.
    void settleNewest(bool inStep);
    // Whether lists that end at or before the stop mark may still be handed
    // to the Unread getters, and how many: the unread ones kept (proved or
    // not) plus the whole lists in the bytes before the mark not yet
    // judged. Under lock.
    bool stopPending() const { return stopPendingLists() > 0; }
    uint64_t stopPendingLists() const;
    // The slot the Unread getters hand out next: the oldest unread list when
    // it is proved (and ends at or before a stop mark); disproved ones are
    // passed over (handedSeq moves past them). -1 when there is none.
    int unreadSlotToHand();
    int stopReadySlot() const;
    bool unreadSlotsFull() const { return oldestUnreadSlot() >= 0 && unreadCount() >= SlotCount; }
    std::size_t unreadCount() const;

    // Target lists, under lock. storeList keeps the first `length` bytes of
    // `received` as the newest list, in place of the list handed out last,
    // else of an empty slot, else of the oldest unread; `received` gets that
    // slot's buffer back (by swap, without a copy; it may come back
    // empty and must then be sized again before the next receive). True when
    // the list it replaced had not been handed out.
    bool storeList(std::vector<unsigned char> &received, std::size_t length, bool proved = true, int64_t arrivedMs = 0,
                   uint64_t endOffset = 0);
    // The slot of the newest list, or of the oldest list not handed out; -1
    // when there is none.
    int newestSlot() const;
    int oldestUnreadSlot() const;
    // Nothing stored and nothing unread (a stream started or restarted); the
    // buffers stay for reuse.
    void clearLists();
};

struct VMR6400_handleObjectList_t : ListStreamRecord {
    VMR6400_handleObjectList_t() : ListStreamRecord(sizeof(VMR6400_ObjectList_t)) {}
};
struct VMR6400_handleTargetList_t : ListStreamRecord {
    VMR6400_handleTargetList_t() : ListStreamRecord(sizeof(VMR6400_TargetList_t)) {}
    uint32_t productCode = 0;
};
struct VMR6400_handleReducedTargetList_t : ListStreamRecord {
    VMR6400_handleReducedTargetList_t() : ListStreamRecord(VMR6400_REDUCED_BLOCK_LENGTH) {}
    uint32_t productCode = 0;
};
// The raw-data stream's record (rawdata.h), the shared raw-data areas, the
// size rule of a receiving transfer and a running recorded-file upload
// (datatransfer.h).
struct VMR6400_handleRawData_t;
struct RawDataAreas;
struct TransferSize;
struct UploadJob;

// One connection. The table holds it by shared pointer, so that an exchange
// that has left apiMutex keeps it alive. `channel` guards the command socket,
// `io`, `receiveBuffer` and the (re)start of the list streams; the rest is
// under apiMutex unless atomic. Lock order: never take apiMutex while holding
// `channel` (onChannel lets go of it first).
struct VMR6400_handleIntern_t {
    APIHandle_t handle = nullptr;
    sensorapi::TimedMutex channel;
    std::unique_ptr<tcp::socket> commandSocket;  // under channel
    std::atomic<bool> linkUp{false};
    std::atomic<bool> removed{false};            // set under apiMutex and channel when the connection goes
    std::mutex fdMutex;
    int commandFd = -1;                          // under fdMutex: removal shuts it down without the channel
    int connectingFd = -1;                       // under fdMutex: a connect in progress, shut down the same way
    asio::io_context io;                         // command channel operations (under channel)
    unsigned char receiveBuffer[CommandFrame::Length] = {}; // under channel
    boost::thread uploadThread;
    std::shared_ptr<UploadJob> upload;       // the running or last upload
    std::atomic<uint8_t> uploadProgress{0};
    std::atomic<int32_t> uploadState{0};
    std::atomic<bool> fullTargetList{false};
    std::atomic<bool> reducedTargetList{false};
    // Never null; handed to the connection's streams and transfers.
    std::shared_ptr<LinkActivity> link = std::make_shared<LinkActivity>();
    std::atomic<uint64_t> linkRestarts{0};    // restarts the link check began after a failure

    // The connection's mender: a thread of its own that remakes the link,
    // and a target-list stream that has failed, when a list get asks for it.
    // A get's thread (the acquisition, which serves every sensor) thus never
    // waits for this sensor's connects: the get answers at once, and lists
    // flow again once the mend is done. Requests and the stop are under
    // mendMutex; the mend runs on `channel` (never with apiMutex). A mend
    // that failed for good (28, 29) leaves its status in `dropStatus`; the
    // next entry on the handle removes the connection.
    std::mutex mendMutex;
    std::condition_variable mendWanted;
    bool mendLink = false;                       // under mendMutex
    bool mendFull = false, mendReduced = false;  // under mendMutex
    bool mendStop = false;                       // under mendMutex
    boost::thread mender;                        // started by opening, joined by removal (apiMutex)
    // Target-list switches asked of the mender and applied by it: while
    // they differ, a get of a list switched on answers "nothing new" (its
    // stream is on its way), not that its receiver failed.
    std::atomic<uint64_t> switchesAsked{0}; // written by the switch's caller
    std::atomic<uint64_t> switchesApplied{0}; // written by the mender
    bool switchPending() const { return switchesApplied.load() != switchesAsked.load(); }
    std::atomic<int> dropStatus{0};
    // Bytes the command port sent (replies, and input dropped before a
    // request): whether anything answered at all when opening fails.
    std::atomic<uint64_t> commandBytesIn{0};
    // Replies the sensor still owes on the command socket: requests whose
    // answer was not taken (a transfer's request, whose reply is not awaited,
    // and a command whose wait ran out). The sensor answers in order, one
    // request at a time, so such a reply may still come: it is never taken
    // for another command's answer, and when it comes during a command's
    // wait, that wait starts anew (the sensor turns to the command only
    // then). Kept OwedReplyKeepMs, at most MaxOwedReplies (the oldest goes).
    // Under channel; a new command socket starts with none.
    struct OwedReply
    {
        uint32_t id;
        std::chrono::steady_clock::time_point until;
    };
    std::vector<OwedReply> owedReplies;
};
constexpr int OwedReplyKeepMs = 15000;
constexpr std::size_t MaxOwedReplies = 4;

// A connection's list stream records, taken from the tables under apiMutex
// for work on its channel.
struct StreamParts {
    std::shared_ptr<VMR6400_handleObjectList_t> objects;
    std::shared_ptr<VMR6400_handleTargetList_t> full;
    std::shared_ptr<VMR6400_handleReducedTargetList_t> reduced;
};

// Leaves apiMutex, when the calling thread holds it, for a wait on one
// sensor; retake() takes it back within 10000 ms (false: not held, the
// entry answers 27 and its guard's unlock does nothing).
class ApiLockGap
{
public:
    ApiLockGap() : left_(apiMutex.heldByThisThread())
    {
        if (left_)
            apiMutex.unlock();
    }
    ~ApiLockGap() { (void)retake(); }
    bool retake()
    {
        if (!left_)
            return true;
        left_ = false;
        return apiMutex.try_lock_for(std::chrono::milliseconds(10000));
    }
    ApiLockGap(const ApiLockGap &) = delete;
    ApiLockGap &operator=(const ApiLockGap &) = delete;

private:
    bool left_;
};

// How long a restart's connect waits for the handshake: a deadline on
// progress (the handshake completing), seconds, since on a busy link the
// SYN queues behind the link's data.
constexpr int RestartConnectMs = 5000;

// How long one connect to a transfer port (data, still image) waits for
// its handshake: as long as a restart's connect (RestartConnectMs), or
// StallRoundTrips times the command channel's measured round trip when the
// link shows it is slower than that (a handshake queues behind the lists
// the sensor streams). A refused connect ends at once whatever this says.
// Any thread; takes the connection's fdMutex for its look at the socket.
int handshakeWaitMs(VMR6400_handleIntern_t &connection);
// The command channel's round trip when the sensor has acknowledged every
// byte sent on it (answeredRoundTripMs of its socket), else -1: the proof
// that the sensor's command port answers, and how fast. Any thread; takes
// the connection's fdMutex for its look at the socket.
long long commandRoundTripIfAnswered(VMR6400_handleIntern_t &connection);

class ApiImplementation
{
public:
    static ApiImplementation &instance();

    // Connections: opening, closing, removal.
    int openConnection(APIHandle_t *handle, int a, int b, int c, int d);
    // Why the calling thread's last openConnection failed (VMR6400_openFailure).
    static int lastOpenFailure(const char **text);
    int closeConnection(APIHandle_t handle);
    void removeConnection(const std::string &address);
    int setTargetListMode(APIHandle_t handle, int mode);

    // Command channel.
    // With `owner`, the connect in progress is registered as the owner's
    // connectingFd, so that removing the connection ends it at once.
    // `refused` (when given) tells a peer that refused the connection (a
    // reset, at once) from one that did not answer within deadlineMs. `stop`
    // (when given) is asked every 100 ms; true ends the connect at once.
    // `systemError` (when given) receives the errno of a connect the system
    // failed (refused, unreachable, rejected on the way), 0 otherwise.
    std::unique_ptr<tcp::socket> connectWithDeadline(const std::string &address, const std::string &port,
                                                     asio::io_context &io, int *outcome, int deadlineMs,
                                                     VMR6400_handleIntern_t *owner = nullptr, bool *refused = nullptr,
                                                     const std::function<bool()> &stop = {},
                                                     int *systemError = nullptr);
    int openCommandSocket(VMR6400_handleIntern_t &connection, int deadlineMs);
    int sendFrame(APIHandle_t handle, CommandFrame request, bool checkFirst);
    int receiveFrame(APIHandle_t handle, CommandFrame *reply, uint32_t expectedId, int timeoutMs,
                     bool checkFirst);
    int exchangeFrames(APIHandle_t handle, CommandFrame *frame, int timeoutMs, bool checkFirst);
    int discardPendingInput(tcp::socket &socket, LinkActivity *link, std::atomic<uint64_t> *counted = nullptr);
    // discardPendingInput for the command channel: `carry` (bytes already
    // read after a reply) and what waits on the socket are thrown away,
    // each whole frame among them settling a reply the sensor owed. Under
    // the channel lock.
    int drainCommandInput(VMR6400_handleIntern_t &c, std::vector<unsigned char> carry = {});
    // The owed replies (VMR6400_handleIntern_t::owedReplies), under the
    // channel lock: oweReply notes one; takeOwedReply settles the oldest
    // owed with this id (false: none).
    static void oweReply(VMR6400_handleIntern_t &c, uint32_t id);
    static bool takeOwedReply(VMR6400_handleIntern_t &c, uint32_t id);
    int checkLink(APIHandle_t handle);
    int restartConnection(APIHandle_t handle);

    // Runs fn(connection, parts, &removeDue) under the connection's channel
    // lock with apiMutex left meanwhile (taken back before it returns, 27
    // when that fails), after the link check (and a restart when the link is
    // down) when checkFirst is set. With `wait` the channel is waited for at
    // most 10000 ms (27); without, a busy channel answers -1 at once. A fn
    // that sets removeDue (a restart that failed for good) has the connection
    // removed once apiMutex is back. Called under apiMutex.
    template <typename Fn>
    int onChannel(APIHandle_t handle, bool checkFirst, bool wait, Fn &&fn);
    // Under the channel lock, without apiMutex.
    int channelSend(VMR6400_handleIntern_t &c, const CommandFrame &request);
    int channelReceive(VMR6400_handleIntern_t &c, const StreamParts &parts, CommandFrame *reply,
                       uint32_t expectedId, int timeoutMs);
    int channelCheck(VMR6400_handleIntern_t &c, const StreamParts &parts, bool *removeDue);
    int restartOnChannel(VMR6400_handleIntern_t &c, const StreamParts &parts, bool *removeDue);
    std::shared_ptr<VMR6400_handleIntern_t> connectionOf(APIHandle_t handle);
    StreamParts partsOf(const std::string &address);

    // Device information (command 0x1000); info is cleared first.
    int deviceInfo(APIHandle_t handle, VMR6400_DeviceInfo_t *info, bool checkFirst);

    // List streams.
    int openListSocket(VMR6400_handleIntern_t &connection, ListStreamRecord &stream, unsigned short port,
                       int deadlineMs);
    static void objectListThread(std::shared_ptr<VMR6400_handleObjectList_t> record,
                                 std::shared_ptr<StreamIo> conn);
    static void targetListThread(std::shared_ptr<ListStreamRecord> record, std::shared_ptr<StreamIo> conn);
    // The getters. None of them sleeps: the pause after a get belongs to the
    // entry, after it has released apiMutex. The target-list getters hand out
    // the newest list, copied whole also when it was read before; with
    // `unread` the oldest list not handed out yet, and when there is none
    // only the list state word is written (see vmr6400api.h).
    int copyObjectList(APIHandle_t handle, VMR6400_ObjectList_t *list);
    // `arrivedMs` (when given) gets the arrival of the handed-out list's
    // last byte (ms since the epoch), 0 when none was handed out.
    int copyTargetList(APIHandle_t handle, VMR6400_TargetList_t *list, bool unread = false,
                       int64_t *arrivedMs = nullptr);
    // With `keepMaps` the reduced list's two map blocks are never written
    // (on every answer): the caller's buffer already holds them.
    int copyReducedTargetList(APIHandle_t handle, VMR6400_TargetList_t *list, bool unread = false,
                              bool keepMaps = false, int64_t *arrivedMs = nullptr);
    // The stop mark of a recording (VMR6400_markTargetListStop): on, every
    // target-list stream of the connection marks the bytes its receiver has
    // taken plus those its socket holds now; off, the marks are cleared.
    // Never takes apiMutex. 0, or 1 for an unknown handle.
    int markTargetListStop(APIHandle_t handle, bool on);
    // The lists that end at or before the stop mark and may still be handed
    // out to the Unread getters (waiting up to waitMs, without apiMutex, for
    // one to be settled), the most of any stream; 0 when none is left.
    int targetListStopPending(APIHandle_t handle, int waitMs);
    // What a list get answers without apiMutex while the lock is busy: -1
    // when the get has to wait for the lock; otherwise the status, with the
    // caller's list marked as the getter would (stream silent: 30; the
    // object list's receiver ended: the link check's code, all zero).
    // `kind`: 0 object list, 1 full, 2 reduced target list. Any thread.
    int answerWithoutLock(APIHandle_t handle, int kind, void *list, bool keepMaps = false);
    // Restarts one failed target-list stream of an open connection (its
    // port within RestartConnectMs); 0, or the getter's status 11 when the
    // port is not open. Under the channel lock.
    int restartTargetStream(VMR6400_handleIntern_t &connection, const std::shared_ptr<ListStreamRecord> &stream,
                            unsigned short port);
    // Asks the connection's mender for a restart of its link (`link`) or of
    // one target-list stream (`full` true: the full list, else the reduced
    // one); returns at once. Any thread.
    static void requestMend(VMR6400_handleIntern_t &connection, bool link, bool full = false);
    // The mender's loop (a thread per connection, see VMR6400_handleIntern_t).
    void mendLoop(std::shared_ptr<VMR6400_handleIntern_t> connection, StreamParts parts);
    // Starts and stops the target-list streams as the connection's two
    // switches say; a stream still wanted and running stays. Under the
    // channel lock; false when a wanted port did not open (tried again by
    // the next get of that list).
    bool applyTargetSwitches(VMR6400_handleIntern_t &connection, const StreamParts &parts);

    // Still image: the receiver stores, the entry hands each calling thread a
    // copy of its own (stillimage.cpp).
    void storeStillImage(std::vector<unsigned char> bytes);
    int stillImageData(VMR6400_StillImage_t **image);

    // Data transfers and still images (datatransfer*.cpp, stillimage.cpp).
    int receiveTransfer(APIHandle_t handle, const CommandFrame &request, const TransferSize &expected,
                        std::vector<unsigned char> *block);
    int sendTransfer(APIHandle_t handle, uint32_t commandId, const void *data, uint32_t length);
    int startRecordedFileUpload(APIHandle_t handle, const char *path);
    static void uploadThread(std::string path, std::shared_ptr<UploadJob> job, std::shared_ptr<void> registration);
    int getUploadState(APIHandle_t handle, uint8_t *progress, int32_t *state);
    void stopUpload(VMR6400_handleIntern_t &connection);
    // Without apiMutex, after the request; address copied under it.
    void receiveStillImage(APIHandle_t handle, const std::string &address, std::shared_ptr<LinkActivity> link,
                           int connectWaitMs,
                           std::function<long long()> commandRoundTrip = {});
    std::atomic<bool> stillImageBusy{false};

    // Raw-data stream (rawdata.cpp).
    int startRawDataStream(APIHandle_t handle);
    int stopRawDataStream(const std::string &address);
    static void rawDataThread(std::shared_ptr<VMR6400_handleRawData_t> record);
    int copyRawData(APIHandle_t handle, void *dst, int32_t *status);
    int setRawFileName(APIHandle_t handle, const char *name, uint8_t length);
    int getRawFileMode(APIHandle_t handle, uint8_t *flag);
    int setRawFileMode(APIHandle_t handle, bool flag);
    std::shared_ptr<VMR6400_handleRawData_t> rawDataRecord(const std::string &address);
    std::shared_ptr<RawDataAreas> rawAreas; // allocated at the first raw-data start, kept

    // Lookups (under apiMutex).
    VMR6400_handleIntern_t *findConnection(APIHandle_t handle);
    std::shared_ptr<VMR6400_handleObjectList_t> objectListRecord(const std::string &address);

    // Placeholder range-Doppler maps copied into every reduced target list.
    const std::vector<float> &placeholderMap(int which) const { return which == 0 ? map1_ : map2_; }

    // Test and diagnostic seam: the object-list stream's state word, -1 when
    // the handle has no connection. Takes apiMutex itself.
    int objectListStateForTest(APIHandle_t handle);
    // Test seam: while on, every list receiver a restart of a link starts
    // counts as one this computer could not start (its thread), so that the
    // restart fails for good (29) and the connection is removed, as it is
    // when the system cannot give the program another thread. Any thread.
    static void failReceiverStartsForTest(bool on);
    // Diagnostic: full and reduced target lists dropped unread on this
    // connection's streams since they were opened (the reader was more than
    // one list behind). Takes apiMutex itself; 0 for an unknown handle.
    uint64_t droppedTargetLists(APIHandle_t handle);
    // Diagnostic: times this connection's target-list streams, or its
    // object-list stream, were found out of step (a block of another length
    // than the list's, two lists mixed) and searched for the step again
    // (ListFramer). Take apiMutex themselves; 0 for an unknown handle.
    uint64_t targetStreamResyncs(APIHandle_t handle);
    // Diagnostic: target lists handed out on a write end and then shown by
    // the bytes after them to be no list the sensor sent whole (two lists'
    // halves); the Unread getters never hand them out.
    uint64_t foreignTargetLists(APIHandle_t handle);
    uint64_t objectStreamResyncs(APIHandle_t handle);
    // Diagnostic: times the link check found this connection's link down
    // (a failed object-list stream, a failed command socket) and restarted
    // it, each attempt counted. Takes apiMutex itself; 0 for an unknown handle.
    uint64_t linkRestarts(APIHandle_t handle);

    static constexpr uint32_t frameLength = CommandFrame::Length;

private:
    ApiImplementation();
    // A counter of both target-list streams of a connection, added up under
    // apiMutex and each stream's lock; 0 for an unknown handle.
    uint64_t sumOverTargetStreams(APIHandle_t handle, uint64_t ListStreamRecord::*field);
    ApiImplementation(const ApiImplementation &) = delete;

    using ThreadFn = void (*)(std::shared_ptr<ListStreamRecord>, std::shared_ptr<StreamIo>);
    void stopListStream(ListStreamRecord &stream, int lockMs, int joinMs);
    int startListStream(VMR6400_handleIntern_t &connection, const std::shared_ptr<ListStreamRecord> &stream,
                        unsigned short port, int portFailure, bool objectList, bool *removeDue);
    static int mapStreamState(int32_t state);

    std::vector<float> map1_, map2_;
    std::unordered_map<std::string, std::shared_ptr<VMR6400_handleIntern_t>> connections_;
    std::unordered_map<std::string, std::shared_ptr<VMR6400_handleObjectList_t>> objectLists_;
    std::unordered_map<std::string, std::shared_ptr<VMR6400_handleTargetList_t>> targetLists_;
    std::unordered_map<std::string, std::shared_ptr<VMR6400_handleReducedTargetList_t>> reducedTargetLists_;
    std::unordered_map<std::string, std::shared_ptr<VMR6400_handleRawData_t>> rawData_;
    std::vector<std::unique_ptr<VMR6400_AddressRecord>> handleRecords_;
    // The stream records by handle, for answerWithoutLock: written under
    // apiMutex and watchMutex_, read under watchMutex_ alone.
    struct Watched {
        std::shared_ptr<ListStreamRecord> objects, full, reduced;
    };
    // The target-list streams of an open connection from watched_; false
    // for an unknown handle.
    bool watchedTargetStreams(APIHandle_t handle, std::vector<std::shared_ptr<ListStreamRecord>> *out);
    std::mutex watchMutex_;
    std::unordered_map<const VMR6400_AddressRecord *, Watched> watched_;

    std::mutex stillMutex_;
    std::shared_ptr<const std::vector<unsigned char>> stillCurrent_; // under stillMutex_; never changed once stored
};

template <typename Fn>
int ApiImplementation::onChannel(APIHandle_t handle, bool checkFirst, bool wait, Fn &&fn)
{
    std::shared_ptr<VMR6400_handleIntern_t> c = connectionOf(handle);
    if (!c)
        return VMR6400_UNKNOWN_HANDLE;
    const std::string address = handle->address;
    if (const int drop = c->dropStatus) {
        // The mender could not restart the connection for good.
        removeConnection(address);
        return drop;
    }
    const StreamParts parts = partsOf(address);
    std::unique_lock<TimedMutex> channel(c->channel, std::defer_lock);
    if (!wait && !channel.try_lock())
        return -1;
    bool removeDue = false;
    int status = 0;
    {
        ApiLockGap gap;
        if (!channel.owns_lock() && !channel.try_lock_for(std::chrono::milliseconds(10000)))
            status = VMR6400_API_BUSY;
        else if (c->removed)
            status = VMR6400_UNKNOWN_HANDLE;
        else if (checkFirst)
            status = channelCheck(*c, parts, &removeDue);
        if (channel.owns_lock() && status == 0 && !c->removed)
            status = fn(*c, parts, &removeDue);
        if (channel.owns_lock())
            channel.unlock();
        if (!gap.retake())
            return VMR6400_API_BUSY;
    }
    if (removeDue) {
        auto it = connections_.find(address);
        if (it != connections_.end() && it->second == c)
            removeConnection(address);
    }
    return status;
}

// Whether the calling thread's list getters pause after a get
// (VMR6400_setListPause).
bool listPauseWanted();

// Runs `op` on the implementation with apiMutex already taken, releases it
// and turns an escaping exception into the status it stands for.
template <typename Op>
int runWithTakenApiLock(Op &&op)
{
    std::lock_guard<sensorapi::ApiMutex> guard(apiMutex, std::adopt_lock);
    try {
        return op(ApiImplementation::instance());
    } catch (const std::bad_alloc &) {
        return VMR6400_NO_MEMORY;
    } catch (...) {
        return VMR6400_SOCKET_ERROR;
    }
}

// Runs op under apiMutex following the calling contract: 27 when the lock is
// not obtained within 10000 ms; memory that cannot be allocated becomes 9
// (the code opening gives for it; underApiLock answers the same), any other
// exception 22; the lock is released on every path.
template <typename Op>
int withApiLock(Op &&op)
{
    if (!apiMutex.try_lock_for(std::chrono::milliseconds(10000)))
        return VMR6400_API_BUSY;
    return runWithTakenApiLock(std::forward<Op>(op));
}

// withApiLock for a list get: while apiMutex is busy the get looks, every
// 50 ms, at what its stream reports without the lock (quick returns -1 to
// go on waiting), so that a silent stream or a dead link is reported while
// another entry holds the lock. The limits are those of withApiLock.
template <typename Op, typename Quick>
int withApiLockOr(Op &&op, Quick &&quick)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(10000);
    for (;;) {
        const auto slice = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
        if (apiMutex.try_lock_until(slice))
            break;
        if (std::chrono::steady_clock::now() >= deadline)
            return VMR6400_API_BUSY;
        const int answer = quick(ApiImplementation::instance());
        if (answer >= 0)
            return answer;
    }
    return runWithTakenApiLock(std::forward<Op>(op));
}

} // namespace sensorapi
