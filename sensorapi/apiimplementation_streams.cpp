// List streams of the sensor API: sockets, receive threads, start and stop,
// and the getters' copies.
#include "apiimplementation.h"
#include "apimessages.h"
#include "listframer.h"
#include "tcpstate.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>


namespace sensorapi {

namespace {
constexpr auto kLockWait = std::chrono::milliseconds(1000);
std::atomic<bool> receiverStartsFail{false}; // failReceiverStartsForTest
constexpr int kSilenceMs = 1000; // the silence rule of the list streams

// Receive threads carry a name, so that top -H, perf and the benchmarks can
// tell them apart (at most 15 characters).
void nameThisThread(const char *name)
{
    ::pthread_setname_np(::pthread_self(), name);
}

// Bytes written on fd and not yet acknowledged by the sensor (sent or not);
// -1 when the socket cannot say.
int unacknowledgedBytes(int fd)
{
    int outstanding = 0;
    return ::ioctl(fd, SIOCOUTQ, &outstanding) == 0 ? outstanding : -1;
}

void setListState(unsigned char *list, int32_t state)
{
    std::memcpy(list + 8, &state, 4);
}
void clearCount(unsigned char *list)
{
    std::memset(list + 18, 0, 2);
}
// Zeroes a target list; with `keepMaps` the two map blocks are left as the
// caller's buffer holds them.
void clearTargetList(unsigned char *list, bool keepMaps)
{
    if (!keepMaps) {
        std::memset(list, 0, sizeof(VMR6400_TargetList_t));
        return;
    }
    std::memset(list, 0, offsetof(VMR6400_TargetList_t, magnitudeMap));
    std::memset(list + offsetof(VMR6400_TargetList_t, tail), 0, sizeof(VMR6400_TargetList_t::tail));
}
} // namespace

bool ListStreamRecord::storeList(std::vector<unsigned char> &received, std::size_t length, bool proved,
                                 int64_t arrivedMs, uint64_t endOffset)
{
    // The place of the new list: the list handed out last (its buffer was
    // written most recently, so a reader keeping up circulates two buffers
    // that stay in the caches), else an empty place, else the oldest
    // unread, which is then lost.
    int place = -1;
    for (std::size_t i = 0; i < SlotCount; ++i)
        if (slotSeq[i] != 0 && slotSeq[i] <= handedSeq && (place < 0 || slotSeq[i] > slotSeq[place]))
            place = int(i);
    for (std::size_t i = 0; place < 0 && i < SlotCount; ++i)
        if (slotSeq[i] == 0)
            place = int(i);
    if (place < 0)
        place = oldestUnreadSlot();
    const bool dropped = slotSeq[place] != 0 && slotSeq[place] > handedSeq;
    if (received.size() > length)
        received.resize(length); // keeps its allocation
    kept[place].swap(received);
    slotSeq[place] = ++storedSeq;
    slotProved[place] = proved;
    slotForeign[place] = false;
    slotArrivedMs[place] = arrivedMs;
    slotEnd[place] = endOffset;
    if (dropped)
        ++droppedLists;
    return dropped;
}

void ListStreamRecord::settleNewest(bool inStep)
{
    for (std::size_t i = 0; i < SlotCount; ++i) {
        if (slotSeq[i] != storedSeq || storedSeq == 0 || slotProved[i] || slotForeign[i])
            continue;
        if (inStep) {
            slotProved[i] = true;
        } else {
            slotForeign[i] = true;
            ++foreignLists;
        }
    }
}

int ListStreamRecord::stopReadySlot() const
{
    const int slot = oldestUnreadSlot();
    if (slot < 0 || !slotProved[slot] || slotForeign[slot] || (stopAt != 0 && slotEnd[slot] > stopAt))
        return -1;
    return slot;
}

uint64_t ListStreamRecord::stopPendingLists() const
{
    if (stopAt == 0 || !running)
        return 0;
    // Unread lists before the mark, proved, unproved or to be passed over
    // (two lists' halves hold a list's bytes the sensor sent).
    uint64_t lists = 0;
    for (std::size_t i = 0; i < SlotCount; ++i)
        if (slotSeq[i] > handedSeq && slotEnd[i] <= stopAt)
            ++lists;
    // Whole lists that may still end before the mark.
    if (blockLength > 0 && stopAt > judgedTo)
        lists += (stopAt - judgedTo) / blockLength;
    return lists;
}

int ListStreamRecord::unreadSlotToHand()
{
    for (;;) {
        const int slot = oldestUnreadSlot();
        if (slot < 0)
            return -1;
        if (slotForeign[slot]) {
            handedSeq = slotSeq[slot]; // two lists' halves: never handed out
            continue;
        }
        if (!slotProved[slot] || (stopAt != 0 && slotEnd[slot] > stopAt))
            return -1;
        return slot;
    }
}

int ListStreamRecord::newestSlot() const
{
    int best = -1;
    for (std::size_t i = 0; i < SlotCount; ++i)
        if (slotSeq[i] != 0 && !slotForeign[i] && (best < 0 || slotSeq[i] > slotSeq[best]))
            best = int(i);
    return best;
}

std::size_t ListStreamRecord::unreadCount() const
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < SlotCount; ++i)
        if (slotSeq[i] > handedSeq)
            ++n;
    return n;
}

int ListStreamRecord::oldestUnreadSlot() const
{
    int best = -1;
    for (std::size_t i = 0; i < SlotCount; ++i)
        if (slotSeq[i] > handedSeq && (best < 0 || slotSeq[i] < slotSeq[best]))
            best = int(i);
    return best;
}

void ListStreamRecord::clearLists()
{
    std::fill(buffer.begin(), buffer.end(), 0);
    for (auto &n : slotSeq)
        n = 0;
    for (std::size_t i = 0; i < SlotCount; ++i) {
        slotProved[i] = slotForeign[i] = false;
        slotArrivedMs[i] = 0;
        slotEnd[i] = 0;
    }
    handedSeq = storedSeq;
    // A new receiver counts its bytes from 0: a stop mark of the old
    // connection means nothing to it.
    stopAt = 0;
    judgedTo = 0;
    {
        std::lock_guard<std::mutex> reading(readMutex);
        bytesTaken = 0;
    }
    listSettled.notify_all();
    blockStored = false;
    alreadyRead = false;
}

int ApiImplementation::openListSocket(VMR6400_handleIntern_t &connection, ListStreamRecord &stream,
                                      unsigned short port, int deadlineMs)
{
    auto conn = std::make_shared<StreamIo>();
    int outcome = 0;
    conn->socket = connectWithDeadline(connection.handle->address, std::to_string(port), conn->io, &outcome,
                                       deadlineMs, &connection);
    if (!conn->socket)
        return VMR6400_LIST_PORT_FAILED;
    conn->link = connection.link;
    stream.conn = std::move(conn);
    return 0;
}

void ApiImplementation::stopListStream(ListStreamRecord &stream, int lockMs, int joinMs)
{
    {
        std::unique_lock<sensorapi::TimedMutex> lock(stream.lock, std::defer_lock);
        (void)lock.try_lock_for(std::chrono::milliseconds(lockMs));
        stream.running = false; // also without the lock: the receiver checks it either way
    }
    // The lock is not held while joining, so a receiver waiting for it can see
    // the cleared flag and end at once.
    std::shared_ptr<StreamIo> conn = stream.conn;
    if (conn && conn->socket && conn->socket->is_open())
        ::shutdown(conn->socket->native_handle(), SHUT_RDWR);
    bool ended = true;
    if (stream.thread.joinable()) {
        if (!stream.thread.try_join_for(boost::chrono::milliseconds(joinMs))) {
            stream.thread.interrupt();
            if (!stream.thread.try_join_for(boost::chrono::milliseconds(1000))) {
                // It keeps its own references to the record and socket; let it go.
                stream.thread.detach();
                ended = false;
            }
        }
    }
    std::unique_lock<sensorapi::TimedMutex> lock(stream.lock, std::defer_lock);
    (void)lock.try_lock_for(kLockWait);
    if (conn && ended && conn->socket) {
        boost::system::error_code ignored;
        conn->socket->close(ignored);
    }
    stream.conn.reset();
}

int ApiImplementation::startListStream(VMR6400_handleIntern_t &connection,
                                       const std::shared_ptr<ListStreamRecord> &stream, unsigned short port,
                                       int portFailure, bool objectList, bool *removeDue)
{
    if (openListSocket(connection, *stream, port, RestartConnectMs) != 0)
        return portFailure;
    std::unique_lock<sensorapi::TimedMutex> lock(stream->lock, std::defer_lock);
    if (!lock.try_lock_for(kLockWait)) {
        *removeDue = true;
        return VMR6400_RESTART_LOCK_FAILED;
    }
    stream->running = true;
    // A receiver that could not be started (no thread) ends the restart
    // for good, as one that ended at once does.
    bool ended = receiverStartsFail.load();
    try {
        if (!ended) {
            if (objectList)
                stream->thread = boost::thread(&ApiImplementation::objectListThread,
                                               std::static_pointer_cast<VMR6400_handleObjectList_t>(stream),
                                               stream->conn);
            else
                stream->thread = boost::thread(&ApiImplementation::targetListThread, stream, stream->conn);
            ended = stream->thread.try_join_for(boost::chrono::milliseconds(1));
        }
    } catch (...) {
        ended = true;
    }
    if (ended) {
        lock.unlock();
        *removeDue = true;
        return VMR6400_RESTART_THREAD_ENDED;
    }
    stream->clearLists(); // nothing new until the first whole block
    stream->restartDue = false;
    stream->active = true;
    stream->state = StreamRunning;
    return 0;
}

void ApiImplementation::failReceiverStartsForTest(bool on) { receiverStartsFail = on; }

int ApiImplementation::restartTargetStream(VMR6400_handleIntern_t &connection,
                                           const std::shared_ptr<ListStreamRecord> &stream, unsigned short port)
{
    stopListStream(*stream, 1000, 5000);
    if (openListSocket(connection, *stream, port, RestartConnectMs) != 0)
        return VMR6400_RECEIVER_FAILED; // still failed; the next get tries again
    std::unique_lock<sensorapi::TimedMutex> lock(stream->lock, std::defer_lock);
    if (!lock.try_lock_for(kLockWait))
        return VMR6400_LIST_LOCK_FAILED;
    stream->clearLists();
    stream->restartDue = false;
    stream->active = true;
    stream->state = StreamRunning;
    stream->running = true;
    try {
        stream->thread = boost::thread(&ApiImplementation::targetListThread, stream, stream->conn);
    } catch (...) {
        stream->running = false;
        stream->state = StreamNoSocket;
        return VMR6400_RECEIVER_FAILED;
    }
    // A receiver that ends at once reports it through its state at the next get.
    return 0;
}

// ---- Receive threads -----------------------------------------------------------

void ApiImplementation::objectListThread(std::shared_ptr<VMR6400_handleObjectList_t> record,
                                         std::shared_ptr<StreamIo> conn)
{
    nameThisThread("vmr-objects");
    const std::size_t block = record->blockLength;
    // The framer keeps what has come of a block; `list` holds the newest
    // block in step until it is stored.
    ListFramer framer(ListFramer::Kind::ObjectList, block);
    std::vector<unsigned char> list;
    bool haveList = false;
    uint64_t resyncsReported = 0;
    const char keepAlive = '0'; // the keep-alive byte
    auto lastByte = std::chrono::steady_clock::now();
    auto lastKeepAlive = lastByte - std::chrono::hours(1);
    bool silent = false;
    // Runs while bytes sent wait for the sensor's acknowledgement.
    sensorapi::DeadLinkClock linkClock(LinkDeadMinMs, LinkDeadAckTimes, kSilenceMs);

    // Ends the receiver after a failure, recording why in the state word.
    auto fail = [&](int32_t state) {
        std::unique_lock<sensorapi::TimedMutex> lock(record->lock, std::defer_lock);
        if (lock.try_lock_for(kLockWait)) {
            record->state = state;
            record->running = false;
            record->active = false;
        } else {
            record->state = StreamLockAfterError;
            record->running = false;
        }
    };

    try {
        for (;;) {
            boost::this_thread::interruption_point();
            {
                std::unique_lock<sensorapi::TimedMutex> lock(record->lock, std::defer_lock);
                if (!lock.try_lock_for(kLockWait)) {
                    if (!record->running)
                        return;
                    record->state = StreamLockInLoop;
                    continue;
                }
                if (!record->running)
                    return;
                if (!conn || !conn->socket) {
                    record->state = StreamNoSocket;
                    record->running = false;
                    return;
                }
            }
            tcp::socket &socket = *conn->socket;
            // Up to what the framer needs, so that the read can end where a
            // block ends and show whether the sensor's write ended there.
            const std::size_t want = framer.wanted();
            unsigned char *into = framer.prepare(want);
            const int fd = socket.native_handle();
            // Wait for bytes until the next thing to judge: the silence
            // time after the last byte, or, with a keep-alive out, the next
            // look at its acknowledgement.
            auto now = std::chrono::steady_clock::now();
            auto msUntil = [&](std::chrono::steady_clock::time_point t) {
                return std::chrono::duration_cast<std::chrono::milliseconds>(t - now).count();
            };
            long long waitMs = msUntil(lastByte + std::chrono::milliseconds(kSilenceMs));
            if (silent)
                waitMs = linkClock.running()
                             ? 50
                             : std::max<long long>(10, msUntil(lastKeepAlive + std::chrono::milliseconds(kSilenceMs)));
            IoResult r = readSomeWithin(socket, into, want, int(std::max<long long>(waitMs, 0)), conn->link.get());
            now = std::chrono::steady_clock::now();
            if (r.outcome == 0) {
                lastByte = now;
                silent = false;
                linkClock.received();
                boost::system::error_code ec;
                const bool writeEnded = socket.available(ec) == 0 && !ec;
                framer.commit(r.bytes, writeEnded);
                while (framer.next(list))
                    haveList = true; // the last block in step wins
                const uint64_t resyncs = framer.resyncs();
                if (resyncs != resyncsReported)
                    logMessage(LogLevel::Warning,
                               "Object list stream out of step: lists dropped until it is back in step");
                if (!haveList && resyncs == resyncsReported)
                    continue;
                std::unique_lock<sensorapi::TimedMutex> lock(record->lock, std::defer_lock);
                if (!lock.try_lock_for(kLockWait)) {
                    record->state = StreamLockInLoop; // the list stays for the next turn
                    continue;
                }
                record->resyncs += resyncs - resyncsReported;
                resyncsReported = resyncs;
                if (haveList) {
                    std::memcpy(record->buffer.data(), list.data(), block);
                    haveList = false;
                    record->alreadyRead = false;
                    record->blockStored = true;
                    record->state = StreamRunning;
                }
                continue;
            }
            if (r.outcome == VMR6400_TIMEOUT) {
                if (now - lastByte < std::chrono::milliseconds(kSilenceMs))
                    continue;
                if (!silent) {
                    // Silence is shown, nothing is torn down for it.
                    silent = true;
                    std::unique_lock<sensorapi::TimedMutex> lock(record->lock, std::defer_lock);
                    (void)lock.try_lock_for(kLockWait);
                    record->state = StreamSilent;
                }
                // Something for the sensor to acknowledge, once per silence
                // time; while one is out, its acknowledgement is what counts.
                const int outstanding = unacknowledgedBytes(fd);
                linkClock.look(now, outstanding, [fd] { return tcpState(fd).ackTimeMs; });
                if (outstanding == 0) {
                    if (now - lastKeepAlive >= std::chrono::milliseconds(kSilenceMs)) {
                        IoResult k = writeAllWithin(socket, &keepAlive, 1, 5);
                        if (k.outcome == VMR6400_CLOSED_BY_SENSOR || k.outcome == VMR6400_RESET_OR_UNUSABLE
                            || k.outcome == VMR6400_ABORTED_LOCALLY) {
                            fail(StreamClosedBySensor);
                            return;
                        }
                        lastKeepAlive = now;
                        if (k.outcome == 0)
                            linkClock.sent(now, tcpState(fd).ackTimeMs);
                    }
                } else if (outstanding > 0) {
                    // No byte on any socket of the connection counts, not this one's alone.
                    const long long linkQuietMs = conn->link ? conn->link->quietMs() : -1;
                    if (linkClock.dead(now, linkQuietMs)) {
                        const long long unackedMs = linkClock.unackedMs(now);
                        const long long quietMs = linkQuietMs < 0 ? unackedMs : linkQuietMs;
                        logMessage(LogLevel::Info, "Object list: nothing acknowledged for " + std::to_string(unackedMs)
                                                       + " ms and no byte from the sensor for "
                                                       + std::to_string(quietMs) + " ms, link lost");
                        fail(StreamClosedBySensor);
                        return;
                    }
                }
                continue;
            }
            if (r.outcome == VMR6400_CLOSED_BY_SENSOR || r.outcome == VMR6400_RESET_OR_UNUSABLE)
                fail(StreamClosedBySensor);
            else if (r.outcome == VMR6400_ABORTED_LOCALLY)
                fail(StreamAbortedLocally);
            else
                fail(StreamReceiveFailed);
            return;
        }
    } catch (const boost::thread_interrupted &) {
    }
}

namespace {
// One target-list stream's receiver: what its thread keeps between reads,
// and the steps of its loop. Only the receive thread uses it; the steps that
// touch the record take its `lock` as marked.
class TargetListReader
{
public:
    TargetListReader(std::shared_ptr<ListStreamRecord> record, std::shared_ptr<StreamIo> conn)
        : record_(std::move(record))
        , conn_(std::move(conn))
        , block_(record_->blockLength)
        , fd_(conn_ && conn_->socket ? conn_->socket->native_handle() : -1)
        , framer_(ListFramer::Kind::TargetList, block_)
    {
    }

    void run()
    {
        try {
            for (;;) {
                boost::this_thread::interruption_point();
                if (!underLock(&TargetListReader::stillWanted))
                    return;
                // One read of what has come, up to what the framer needs (the
                // rest of a block, or the next header): the thread wakes for
                // any byte, so that each read ends where the sensor's write
                // ended when it paused, and the framer sees a list cut short
                // or split in pieces for what it is.
                const std::size_t want = framer_.wanted();
                unsigned char *into = framer_.prepare(want);
                // At most a quarter of the silence time per wait, and never past
                // the moment silence is due: it is seen on time. Once the stream
                // is silent nothing is due any more: it waits on its socket (a
                // byte, or a stop's shutdown, wakes it), the silence time only
                // bounding each wait, so that a quiet sensor costs no wake-ups.
                const long long due
                    = std::chrono::duration_cast<std::chrono::milliseconds>(
                          lastProgress_ + std::chrono::milliseconds(kSilenceMs) - std::chrono::steady_clock::now())
                          .count();
                const int waitMs = silent_ ? kSilenceMs : int(std::clamp<long long>(due + 1, 1, kSilenceMs / 4));
                pollfd p{fd_, POLLIN, 0};
                const int ready = ::poll(&p, 1, waitMs);
                if (ready < 0 && errno != EINTR) {
                    endOnSocketFailure();
                    return;
                }
                // After a wait without the whole rest, whatever has come is
                // taken anyway, so that progress never hangs on the mark.
                ssize_t n = -1;
                if (ready >= 0) {
                    std::lock_guard<std::mutex> reading(record_->readMutex);
                    n = ::recv(fd_, into, want, MSG_DONTWAIT);
                    if (n > 0)
                        record_->bytesTaken += uint64_t(n);
                }
                if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
                    if (n == 0)
                        logMessage(LogLevel::Info, "Connection closed");
                    endOnSocketFailure(); // a partly received block is never handed out
                    return;
                }
                if (n < 0) {
                    if (std::chrono::steady_clock::now() - lastProgress_ < std::chrono::milliseconds(kSilenceMs))
                        continue;
                    // No byte for the silence time: say so, keep what has come
                    // of the block, and wait on (a stop ends the wait).
                    if ((!silent_ || record_->state != StreamSilent) && !underLock(&TargetListReader::showSilence))
                        return;
                    silent_ = true;
                    continue;
                }
                lastProgress_ = std::chrono::steady_clock::now();
                silent_ = false;
                if (conn_->link)
                    conn_->link->received();
                int waiting = 0;
                const bool writeEnded = ::ioctl(fd_, FIONREAD, &waiting) == 0 && waiting == 0;
                // The arrival of these bytes: a list whose last byte is among
                // them carries it (its silence before, not the reader's delay).
                const int64_t arrivedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count();
                framer_.commit(std::size_t(n), writeEnded, arrivedMs);
                const bool wasSearching = framer_.searching();
                for (;;) {
                    bool proved = false;
                    const bool got = framer_.next(list_, &proved);
                    // The list stored unproved before: its end is shown now.
                    if (const int verdict = framer_.verdict())
                        underLock(&TargetListReader::settleNewest, verdict > 0);
                    if (!got)
                        break;
                    uint64_t droppedSoFar = 0;
                    const bool dropped = storeReceivedList(&droppedSoFar, proved);
                    // Only a reader of every list that is held up loses lists
                    // here, so this is a debug note, at the 1st, 2nd, 4th ... drop.
                    if (dropped && (droppedSoFar & (droppedSoFar - 1)) == 0)
                        logMessage(LogLevel::Debug, "Target lists dropped unread (reader more than "
                                                        + std::to_string(ListStreamRecord::SlotCount)
                                                        + " lists behind): " + std::to_string(droppedSoFar));
                }
                underLock(&TargetListReader::markJudged);
                if (framer_.resyncs() != resyncsReported_) {
                    underLock(&TargetListReader::countResyncs);
                    resyncsReported_ = framer_.resyncs();
                    logMessage(LogLevel::Warning,
                               "Target list stream out of step: lists dropped until it is back in step");
                } else if (wasSearching && !framer_.searching()) {
                    logMessage(LogLevel::Info, "Target list stream back in step");
                }
            }
        } catch (const boost::thread_interrupted &) {
        }
    }

private:
    // The kernel's receive buffer is left to size itself: a fixed size locks
    // it, and the system caps it (often below one list), so the sensor could
    // write a list only as fast as this thread reads it. No low-water mark
    // either: a thread woken only once a block's rest has come reads the
    // pieces of two writes as one and cannot see where the first ended. Only
    // this thread reads the socket; a stop shuts it down, which wakes a
    // waiting poll at once.

    // Takes the lock and applies step (a member below, run under it); false
    // when the receiver is to end.
    template <typename Step, typename... Args> bool underLock(Step step, Args... args)
    {
        std::unique_lock<sensorapi::TimedMutex> lock(record_->lock, std::defer_lock);
        if (!lock.try_lock_for(kLockWait)) {
            if (!record_->running)
                return false;
            record_->state = StreamLockInLoop;
            return true;
        }
        return (this->*step)(args...);
    }

    // Under lock: whether the receiver goes on (not stopped, a socket to read).
    bool stillWanted()
    {
        if (!record_->running)
            return false;
        if (!conn_ || !conn_->socket) {
            record_->state = StreamNoSocket;
            record_->running = false;
            return false;
        }
        if (!record_->active) {
            record_->running = false;
            return false;
        }
        return true;
    }

    // Under lock: shows the silence, unless the receiver is to end.
    bool showSilence()
    {
        if (!record_->running)
            return false;
        record_->state = StreamSilent;
        return true;
    }

    // Under lock.
    bool settleNewest(bool inStep)
    {
        record_->settleNewest(inStep);
        return true;
    }

    // Under lock: every byte up to the framer's position has been judged.
    bool markJudged()
    {
        record_->judgedTo = framer_.position();
        record_->listSettled.notify_all();
        return true;
    }

    // Under lock: the times out of step since the last count.
    bool countResyncs()
    {
        record_->resyncs += framer_.resyncs() - resyncsReported_;
        return true;
    }

    // Stores a list, true when one was dropped unread for it.
    bool storeReceivedList(uint64_t *droppedSoFar, bool proved)
    {
        std::unique_lock<sensorapi::TimedMutex> lock(record_->lock, std::defer_lock);
        if (!lock.try_lock_for(kLockWait)) {
            record_->state = StreamLockInLoop; // the list is dropped
            return false;
        }
        // A recorder takes every list: while it is attached, the rest of a
        // burst waits in the connection (TCP holds the sender back) instead
        // of pushing out a list it has not taken, whether or not it asked
        // lately (its writes may be held by the disk).
        const auto holdUntil = std::chrono::steady_clock::now()
                               + std::chrono::milliseconds(ListStreamRecord::ReaderHoldMs);
        while (record_->running && record_->unreadSlotsFull() && record_->unreadReader.load()
               && std::chrono::steady_clock::now() < holdUntil)
            record_->roomFreed.wait_for(lock, std::chrono::milliseconds(10));
        const bool dropped = record_->storeList(list_, block_, proved, framer_.arrivedMs(), framer_.position());
        *droppedSoFar = record_->droppedLists;
        record_->state = StreamRunning;
        return dropped;
    }

    // Ends the receiver after its socket failed or closed.
    void endOnSocketFailure()
    {
        std::unique_lock<sensorapi::TimedMutex> lock(record_->lock, std::defer_lock);
        const bool locked = lock.try_lock_for(kLockWait);
        record_->state = StreamTargetFailed;
        record_->running = false;
        if (locked)
            record_->active = false;
    }

    const std::shared_ptr<ListStreamRecord> record_;
    const std::shared_ptr<StreamIo> conn_;
    const std::size_t block_;
    const int fd_;
    ListFramer framer_;
    // Blocks change places between the framer, this buffer and the record's
    // slots: the only per-list copies are the kernel's and the getter's.
    std::vector<unsigned char> list_;
    uint64_t resyncsReported_ = 0;
    std::chrono::steady_clock::time_point lastProgress_ = std::chrono::steady_clock::now();
    bool silent_ = false; // the state word says so
};
} // namespace

void ApiImplementation::targetListThread(std::shared_ptr<ListStreamRecord> record, std::shared_ptr<StreamIo> conn)
{
    nameThisThread("vmr-targets");
    TargetListReader(std::move(record), std::move(conn)).run();
}

// ---- Getters -----------------------------------------------------------------

int ApiImplementation::copyObjectList(APIHandle_t handle, VMR6400_ObjectList_t *list)
{
    auto *out = reinterpret_cast<unsigned char *>(list);
    auto none = [&](int status) {
        std::memset(out, 0, sizeof *list);
        setListState(out, VMR6400_OBJECTLIST_NONE);
        return status;
    };
    if (!findConnection(handle))
        return none(VMR6400_UNKNOWN_HANDLE);
    if (int status = checkLink(handle))
        return none(status);
    auto record = objectListRecord(handle->address);
    if (!record)
        return none(VMR6400_INCOMPLETE);
    std::unique_lock<sensorapi::TimedMutex> lock(record->lock, std::defer_lock);
    if (!lock.try_lock_for(kLockWait)) {
        std::memset(out, 0, sizeof *list);
        return VMR6400_LIST_LOCK_FAILED;
    }
    if (record->buffer.size() < sizeof *list)
        return none(VMR6400_INCOMPLETE);
    const int32_t state = record->state;
    if (state != StreamRunning) {
        const int32_t listState = state == StreamSilent ? VMR6400_OBJECTLIST_SILENT : VMR6400_OBJECTLIST_NONE;
        setListState(record->buffer.data(), listState);
        setListState(out, listState);
        clearCount(out);
        return state == StreamSilent ? VMR6400_LIST_SILENT : VMR6400_RECEIVER_FAILED;
    }
    if (!record->blockStored) {
        // Nothing has come yet: nothing new, and no list to copy.
        setListState(out, VMR6400_OBJECTLIST_READ_BEFORE);
        clearCount(out);
        return 0;
    }
    setListState(record->buffer.data(), record->alreadyRead ? VMR6400_OBJECTLIST_READ_BEFORE : VMR6400_LIST_NEW);
    std::memcpy(out, record->buffer.data(), sizeof *list);
    record->alreadyRead = true;
    return list->header.format != 1 ? int(VMR6400_WRONG_FORMAT) : 0;
}

namespace {
template <typename Record>
int copyTargets(ApiImplementation &api, APIHandle_t handle, const std::shared_ptr<Record> &record,
                VMR6400_TargetList_t *list, bool reduced, bool unread, bool keepMaps, int64_t *arrivedMs)
{
    auto *out = reinterpret_cast<unsigned char *>(list);
    if (arrivedMs)
        *arrivedMs = 0;
    auto none = [&](int status) {
        clearTargetList(out, keepMaps);
        setListState(out, VMR6400_TARGETLIST_NONE);
        return status;
    };
    if (!api.findConnection(handle))
        return none(VMR6400_UNKNOWN_HANDLE);
    if (int status = api.checkLink(handle))
        return none(status);
    VMR6400_handleIntern_t *connection = api.findConnection(handle);
    if (!record || !connection)
        return none(VMR6400_INCOMPLETE);
    // Also through a silence: the burst after it finds the reader attached.
    record->unreadReader = unread;
    // A receiver whose failure an earlier get has reported is started again:
    // a sensor that closes one target-list stream would otherwise leave the
    // views and a recording without targets while the link check passes.
    // The restart is the connection's mender's (the caller's thread may
    // serve other sensors): this get answers at once, without a list.
    const bool wanted = reduced ? connection->reducedTargetList : connection->fullTargetList;
    const bool switching = wanted && connection->switchPending();
    if (record->restartDue && !switching) {
        if (wanted) {
            ApiImplementation::requestMend(*connection, false, !reduced);
            setListState(out, VMR6400_TARGETLIST_NONE);
            clearCount(out);
            return VMR6400_RECEIVER_FAILED;
        }
    }
    std::unique_lock<sensorapi::TimedMutex> lock(record->lock, std::defer_lock);
    if (!lock.try_lock_for(kLockWait)) {
        clearTargetList(out, keepMaps);
        return VMR6400_LIST_LOCK_FAILED;
    }
    const int32_t state = record->state;
    if (state != StreamRunning && state != StreamSilent && switching) {
        // Switched on, its stream not yet started by the mender.
        clearTargetList(out, keepMaps);
        setListState(out, VMR6400_TARGETLIST_READ_BEFORE);
        return 0;
    }
    if (state != StreamRunning) {
        const int32_t listState = state == StreamSilent ? VMR6400_TARGETLIST_SILENT : VMR6400_TARGETLIST_NONE;
        setListState(out, listState);
        clearCount(out);
        if (state == StreamSilent)
            return VMR6400_LIST_SILENT;
        // Ended (or never started): reported now, restarted at the next get
        // while this list is switched on. State 8 is a receiver that goes on.
        if (state != StreamLockInLoop && !record->running)
            record->restartDue = true;
        return VMR6400_RECEIVER_FAILED;
    }
    // The recorder takes a list once the stream has shown where it ended;
    // the views take the newest at once.
    const int slot = unread ? record->unreadSlotToHand() : record->newestSlot();
    if (slot < 0) {
        // Nothing new. The unread entry writes only the list state; a getter
        // hands out the cleared list before the first block (never a list
        // the sensor did not send as a new one).
        if (!unread)
            clearTargetList(out, keepMaps);
        setListState(out, VMR6400_TARGETLIST_READ_BEFORE);
        return 0;
    }
    const std::vector<unsigned char> &bytes = record->kept[slot];
    const bool fresh = record->slotSeq[slot] > record->handedSeq;
    if (bytes.size() < record->blockLength)
        return none(VMR6400_INCOMPLETE);
    if (!reduced) {
        std::memcpy(out, bytes.data(), sizeof *list);
    } else {
        // The block is the head (header and targets) and the tail.
        std::memcpy(out, bytes.data(), offsetof(VMR6400_TargetList_t, magnitudeMap));
        if (!keepMaps) {
            std::memcpy(list->magnitudeMap, api.placeholderMap(0).data(), sizeof list->magnitudeMap);
            std::memcpy(list->thresholdMap, api.placeholderMap(1).data(), sizeof list->thresholdMap);
        }
        std::memcpy(list->tail, bytes.data() + 20500, sizeof list->tail);
    }
    setListState(out, fresh ? VMR6400_LIST_NEW : VMR6400_TARGETLIST_READ_BEFORE);
    if (arrivedMs)
        *arrivedMs = record->slotArrivedMs[slot];
    if (fresh) {
        record->handedSeq = record->slotSeq[slot];
        record->roomFreed.notify_all();
    }
    record->alreadyRead = record->handedSeq >= record->storedSeq;
    return list->header.format != 0 ? int(VMR6400_WRONG_FORMAT) : 0;
}
} // namespace

int ApiImplementation::copyTargetList(APIHandle_t handle, VMR6400_TargetList_t *list, bool unread, int64_t *arrivedMs)
{
    std::shared_ptr<VMR6400_handleTargetList_t> record;
    if (handle && targetLists_.count(handle->address))
        record = targetLists_[handle->address];
    return copyTargets(*this, handle, record, list, false, unread, false, arrivedMs);
}

int ApiImplementation::copyReducedTargetList(APIHandle_t handle, VMR6400_TargetList_t *list, bool unread, bool keepMaps,
                                             int64_t *arrivedMs)
{
    std::shared_ptr<VMR6400_handleReducedTargetList_t> record;
    if (handle && reducedTargetLists_.count(handle->address))
        record = reducedTargetLists_[handle->address];
    return copyTargets(*this, handle, record, list, true, unread, keepMaps, arrivedMs);
}

int ApiImplementation::answerWithoutLock(APIHandle_t handle, int kind, void *list, bool keepMaps)
{
    Watched w;
    {
        std::lock_guard<std::mutex> guard(watchMutex_);
        auto it = watched_.find(handle);
        if (it == watched_.end())
            return -1;
        w = it->second;
    }
    auto *out = static_cast<unsigned char *>(list);
    // The object list is the connection's health: a receiver that has ended
    // is what the link check would report.
    const int32_t objects = w.objects ? int32_t(w.objects->state) : int32_t(StreamNoSocket);
    if (objects != StreamRunning && objects != StreamSilent && objects != StreamLockInLoop) {
        if (kind == 0)
            std::memset(out, 0, sizeof(VMR6400_ObjectList_t));
        else
            clearTargetList(out, keepMaps);
        setListState(out, kind == 0 ? VMR6400_OBJECTLIST_NONE : VMR6400_TARGETLIST_NONE);
        return mapStreamState(objects);
    }
    const ListStreamRecord *stream = kind == 0 ? w.objects.get() : kind == 1 ? w.full.get() : w.reduced.get();
    if (!stream || stream->state != StreamSilent || !stream->running)
        return -1;
    setListState(out, kind == 0 ? VMR6400_OBJECTLIST_SILENT : VMR6400_TARGETLIST_SILENT);
    clearCount(out);
    return VMR6400_LIST_SILENT;
}

} // namespace sensorapi
