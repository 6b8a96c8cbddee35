// The full (60910) and reduced (60911) target-list streams: their receive
// thread, the getters that hand the newest list to a caller, and the entries
// built on those getters.
//
// Thread contract: targetListThread runs in a thread of its own per running
// stream and takes only its record's lock (never apiMutex), and holds it only
// to test its flags or to store a block. The getters run in the caller's
// thread under apiMutex and take the stream lock for at most 1000 ms.
#include "apiimplementation.h"
#include "targetliststream.h"

#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <thread>

namespace sensorapi {

namespace {

constexpr auto kLockWait = std::chrono::milliseconds(1000);
constexpr std::size_t kListBytes = sizeof(VMR6400_TargetList_t);

void setListState(unsigned char *list, int32_t state)
{
    std::memcpy(list + offsetof(VMR6400_ListHeader_t, listState), &state, sizeof state);
}

void clearList(VMR6400_TargetList_t *list, int32_t state)
{
    std::memset(static_cast<void *>(list), 0, kListBytes);
    list->header.listState = state;
}

void pause1ms()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

void ApiImplementation::targetListThread(std::shared_ptr<ListStreamRecord> record, std::shared_ptr<StreamIo> conn)
{
    ListStreamRecord &r = *record;
    const std::size_t length = r.blockLength;
    try {
        std::vector<unsigned char> block(length);
        if (conn && conn->socket && conn->socket->is_open()) {
            // One block fits the socket buffer (Linux may cap it silently).
            const int size = int(length);
            ::setsockopt(conn->socket->native_handle(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        }
        for (;;) {
            boost::this_thread::sleep_for(boost::chrono::milliseconds(1)); // interruption point
            {
                std::unique_lock<std::timed_mutex> lock(r.lock, std::defer_lock);
                if (!lock.try_lock_for(kLockWait)) {
                    r.state = StreamLockInLoop;
                    continue;
                }
                if (!r.running)
                    return;
                if (!conn || !conn->socket) {
                    r.state = StreamNoSocket;
                    r.running = false;
                    return;
                }
                if (!r.active) {
                    r.running = false;
                    return;
                }
            }

            // Blocking reads outside the lock until one whole block is in.
            std::size_t got = 0;
            boost::system::error_code ec;
            while (got < length) {
                const std::size_t n = conn->socket->read_some(asio::buffer(block.data() + got, length - got), ec);
                if (ec || n == 0)
                    break;
                got += n;
            }

            if (got == length) {
                std::unique_lock<std::timed_mutex> lock(r.lock, std::defer_lock);
                if (!lock.try_lock_for(kLockWait)) {
                    r.state = StreamLockInLoop; // this block is dropped
                    continue;
                }
                if (r.buffer.size() < length)
                    r.buffer.resize(kListBytes, 0);
                std::memcpy(r.buffer.data(), block.data(), length);
                r.alreadyRead = false;
                r.state = StreamRunning;
                continue;
            }

            // Closed by the sensor or failed: a partial block is never delivered.
            if (ec == asio::error::eof) {
                std::fputs("Connection closed\n", stdout);
                std::fflush(stdout);
            }
            std::unique_lock<std::timed_mutex> lock(r.lock, std::defer_lock);
            const bool locked = lock.try_lock_for(kLockWait);
            r.state = StreamTargetFailed;
            r.running = false;
            if (locked)
                r.active = false;
            return;
        }
    } catch (const boost::thread_interrupted &) {
        // Stopped by the remover after its join ran out.
    } catch (...) {
        // Out of memory for the receive buffer or a socket option failure:
        // report the stream as failed rather than let the thread die loudly.
        r.state = StreamTargetFailed;
        r.running = false;
    }
}

// Steps shared by both target-list getters. `deliver` copies the stream's
// buffer into the caller's list while the stream lock is held.
template <typename Record, typename Deliver>
static int copyList(ApiImplementation &api, VMR6400_handleIntern_t *connection, APIHandle_t handle,
                    Record *record, VMR6400_TargetList_t *list, Deliver deliver)
{
    if (!connection) {
        clearList(list, VMR6400_TARGETLIST_NONE);
        return VMR6400_UNKNOWN_HANDLE;
    }
    if (int status = api.checkLink(handle)) {
        clearList(list, VMR6400_TARGETLIST_NONE);
        return status;
    }
    if (!record) {
        clearList(list, VMR6400_TARGETLIST_NONE);
        return VMR6400_INCOMPLETE;
    }
    std::unique_lock<std::timed_mutex> lock(record->lock, std::defer_lock);
    if (!lock.try_lock_for(kLockWait)) {
        std::memset(static_cast<void *>(list), 0, kListBytes);
        pause1ms();
        return VMR6400_LIST_LOCK_FAILED;
    }
    if (record->buffer.size() < kListBytes)
        record->buffer.resize(kListBytes, 0);
    const int32_t state = record->state;
    if (state != StreamRunning) {
        const bool silent = state == StreamSilent;
        const int32_t listState = silent ? VMR6400_TARGETLIST_SILENT : VMR6400_TARGETLIST_NONE;
        setListState(record->buffer.data(), listState);
        list->header.listState = listState;
        list->header.count = 0;
        return silent ? VMR6400_LIST_SILENT : VMR6400_RECEIVER_FAILED;
    }
    if (record->alreadyRead)
        setListState(record->buffer.data(), VMR6400_TARGETLIST_READ_BEFORE);
    deliver(record->buffer.data(), reinterpret_cast<unsigned char *>(list));
    record->alreadyRead = true;
    lock.unlock();

    if (list->header.format != 0)
        return VMR6400_WRONG_FORMAT;
    pause1ms();
    return 0;
}

int ApiImplementation::copyTargetList(APIHandle_t handle, VMR6400_TargetList_t *list)
{
    VMR6400_handleIntern_t *connection = findConnection(handle);
    VMR6400_handleTargetList_t *record = nullptr;
    if (connection) {
        auto it = targetLists_.find(handle->address);
        record = it == targetLists_.end() ? nullptr : it->second.get();
    }
    return copyList(*this, connection, handle, record, list, [](const unsigned char *from, unsigned char *to) {
        std::memcpy(to, from, kListBytes);
    });
}

int ApiImplementation::copyReducedTargetList(APIHandle_t handle, VMR6400_TargetList_t *list)
{
    VMR6400_handleIntern_t *connection = findConnection(handle);
    VMR6400_handleReducedTargetList_t *record = nullptr;
    if (connection) {
        auto it = reducedTargetLists_.find(handle->address);
        record = it == reducedTargetLists_.end() ? nullptr : it->second.get();
    }
    const std::vector<float> &map1 = map1_;
    const std::vector<float> &map2 = map2_;
    return copyList(*this, connection, handle, record, list,
                    [&](const unsigned char *from, unsigned char *to) {
                        std::memcpy(to, from, VMR6400_REDUCED_BLOCK_LENGTH);
                        // The reduced stream carries no maps: the caller
                        // sees the constant placeholders, and the tail words
                        // move from behind the targets to the end.
                        std::memcpy(to + offsetof(VMR6400_TargetList_t, magnitudeMap), map1.data(),
                                    sizeof(VMR6400_TargetList_t::magnitudeMap));
                        std::memcpy(to + offsetof(VMR6400_TargetList_t, thresholdMap), map2.data(),
                                    sizeof(VMR6400_TargetList_t::thresholdMap));
                        std::memcpy(to + offsetof(VMR6400_TargetList_t, tail),
                                    from + offsetof(VMR6400_TargetList_t, magnitudeMap),
                                    sizeof(VMR6400_TargetList_t::tail));
                    });
}

} // namespace sensorapi

using sensorapi::ApiImplementation;
using sensorapi::withApiLock;

int VMR6400_getTargetList(APIHandle_t handle, VMR6400_TargetList_t *list)
{
    if (!list)
        return VMR6400_NULL_POINTER;
    return withApiLock([&](ApiImplementation &api) { return api.copyTargetList(handle, list); });
}

int VMR6400_getReducedTargetList(APIHandle_t handle, VMR6400_TargetList_t *list)
{
    if (!list)
        return VMR6400_NULL_POINTER;
    return withApiLock([&](ApiImplementation &api) { return api.copyReducedTargetList(handle, list); });
}

int VMR6400_getReducedTargetListCompact(APIHandle_t handle, VMR6400_TargetListCompact_t *list)
{
    if (!list)
        return VMR6400_NULL_POINTER;
    return withApiLock([&](ApiImplementation &api) {
        // One full list on the heap: 660 KiB do not belong on a caller's stack.
        std::unique_ptr<VMR6400_TargetList_t> full(new VMR6400_TargetList_t);
        std::memset(static_cast<void *>(full.get()), 0, sizeof *full);
        const int status = api.copyReducedTargetList(handle, full.get());
        targetlist::compactFromFull(*full, list);
        return status;
    });
}

int VMR6400_getTargetListAndMapRow(APIHandle_t handle, VMR6400_TargetList_t *list, float *row)
{
    if (!list)
        return VMR6400_NULL_POINTER;
    return withApiLock([&](ApiImplementation &api) {
        const int status = api.copyTargetList(handle, list);
        if (row)
            targetlist::mapRow(*list, targetlist::MapRowIndex, row);
        return status;
    });
}
