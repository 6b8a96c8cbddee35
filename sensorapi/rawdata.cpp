// The raw-data stream: start and stop, the receive thread with its file
// mode, the getter, the file name and flag, and the composite entries.
#include "rawdata.h"

#include "apimessages.h"
#include "commandset.h"

#include <poll.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <thread>

namespace sensorapi {

namespace {
constexpr auto kLockWait = std::chrono::milliseconds(1000);
constexpr char kFileMessage[9] = {'R', 'A', 'W', 'S', 'T', 'R', 'E', 'A', 'M'};

void setStatusWord(std::vector<unsigned char> &area, int32_t word)
{
    std::memcpy(area.data(), &word, 4);
}

// Ends the receiver after a failure, recording why.
void endAfterFailure(VMR6400_handleRawData_t &record)
{
    std::unique_lock<sensorapi::TimedMutex> lock(record.lock, std::defer_lock);
    if (!lock.try_lock_for(kLockWait)) {
        record.state = RawLockAfterError;
        record.running = false;
        return;
    }
    record.state = RawEnded;
    record.running = false;
    if (record.ring) {
        record.ring->reset();
        record.ring->post(); // a reader waiting on the ring wakes up
    }
}

// File mode: the rest of the interrupted block (`before` bytes had arrived)
// goes to the stored file instead. False when the stream ended meanwhile.
bool receiveIntoFile(VMR6400_handleRawData_t &record, tcp::socket &socket, std::vector<unsigned char> &buffer,
                     std::size_t before, LinkActivity *link)
{
    std::string name;
    {
        // The name may be replaced by an entry meanwhile: take a copy.
        std::unique_lock<sensorapi::TimedMutex> lock(record.lock, std::defer_lock);
        if (lock.try_lock_for(kLockWait))
            name.assign(record.fileName, record.fileNameLength);
    }
    // A file that cannot be opened does not end file mode: the data are dropped.
    std::FILE *file = name.empty() ? nullptr : std::fopen(name.c_str(), "a+b");
    bool open = true;
    std::size_t taken = before;
    while (taken < VMR6400_RAW_BLOCK) {
        boost::system::error_code ec;
        const std::size_t n = socket.receive(asio::buffer(buffer.data(), VMR6400_RAW_BLOCK - taken), 0, ec);
        if (!ec && n > 0) {
            if (link)
                link->received();
            logMessage(LogLevel::Debug, "bytes received: " + std::to_string(n));
        }
        if (ec || n == 0) {
            if (!ec || ec == asio::error::eof)
                logMessage(LogLevel::Info, "Connection closed");
            open = false;
            break;
        }
        if (file)
            std::fwrite(buffer.data(), 1, n, file);
        taken += n;
    }
    if (file) {
        std::fflush(file);
        std::fclose(file);
    }
    record.fileMode = false;
    return open;
}

} // namespace

std::shared_ptr<VMR6400_handleRawData_t> ApiImplementation::rawDataRecord(const std::string &address)
{
    auto it = rawData_.find(address);
    return it == rawData_.end() ? nullptr : it->second;
}

namespace {
void noteStart(VMR6400_handleRawData_t &record, bool ended)
{
    std::lock_guard<std::mutex> lock(record.startMutex);
    (ended ? record.ended : record.settled) = true;
    record.startChanged.notify_all();
}

// Reports the receiver's end on every way out of it.
struct EndNotice {
    VMR6400_handleRawData_t &record;
    ~EndNotice() { noteStart(record, true); }
};
} // namespace

void ApiImplementation::rawDataThread(std::shared_ptr<VMR6400_handleRawData_t> record)
{
    EndNotice endNotice{*record};
    std::shared_ptr<StreamIo> conn = record->conn;
    std::shared_ptr<RawDataAreas> areas = record->areas;
    // Only the 6400 delivers raw data; the other models accepted by the start
    // send nothing, and their (empty) block is stored once.
    const std::size_t block = record->productCode == 6400 ? std::size_t(VMR6400_RAW_BLOCK) : std::size_t(0);
    bool emptyStored = false;
    bool flowing = false;
    try {
        for (;;) {
            boost::this_thread::interruption_point();
            {
                std::unique_lock<sensorapi::TimedMutex> lock(record->lock, std::defer_lock);
                if (!lock.try_lock_for(kLockWait)) {
                    if (!record->running)
                        return;
                    record->state = RawLockInLoop;
                    continue;
                }
                if (!record->running)
                    return;
                if (!conn || !conn->socket || !areas) {
                    record->state = RawNoSocket;
                    record->running = false;
                    return;
                }
            }
            if (block == 0 && emptyStored) {
                // Nothing will come: wait for the stop (its shutdown ends the
                // wait) or the sensor's close, without spinning.
                pollfd p{conn->socket->native_handle(), POLLRDHUP, 0};
                if (::poll(&p, 1, 100) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))
                    && record->running) {
                    logMessage(LogLevel::Info, "Connection closed");
                    endAfterFailure(*record);
                    return;
                }
                continue;
            }
            std::size_t have = 0;
            while (have < block) {
                boost::system::error_code ec;
                const std::size_t n =
                    conn->socket->receive(asio::buffer(areas->receive.data() + have, block - have), 0, ec);
                if (ec || n == 0) {
                    if (!ec || ec == asio::error::eof)
                        logMessage(LogLevel::Info, "Connection closed");
                    endAfterFailure(*record);
                    return;
                }
                if (conn->link)
                    conn->link->received();
                if (!flowing) {
                    flowing = true;
                    noteStart(*record, false); // bytes flow: the start need not wait longer
                }
                // The sensor announces a file with exactly this message in one
                // piece; any other 9 bytes are raw data.
                if (n == sizeof kFileMessage
                    && std::memcmp(areas->receive.data() + have, kFileMessage, sizeof kFileMessage) == 0) {
                    record->fileMode = true;
                    if (!receiveIntoFile(*record, *conn->socket, areas->receive, have, conn->link.get())) {
                        endAfterFailure(*record);
                        return;
                    }
                    have = 0; // the block starts over
                    continue;
                }
                have += n;
            }
            std::unique_lock<sensorapi::TimedMutex> lock(record->lock, std::defer_lock);
            if (!lock.try_lock_for(kLockWait)) {
                record->state = RawLockInLoop;
                continue;
            }
            if (record->ring) {
                record->state = RawRunning;
                uint32_t size = uint32_t(block);
                if (record->ring->write(areas->receive.data(), &size) != 0 || size < block)
                    record->ring->reset();
            } else {
                if (block > 0)
                    std::memcpy(areas->area.data() + 4, areas->receive.data(), block);
                record->blockStored = true;
                record->alreadyRead = false;
                record->state = RawRunning;
            }
            if (!emptyStored && block == 0)
                noteStart(*record, false);
            emptyStored = true;
        }
    } catch (const boost::thread_interrupted &) {
    }
}

int ApiImplementation::startRawDataStream(APIHandle_t handle)
{
    if (!handle)
        return VMR6400_UNKNOWN_HANDLE;
    const std::string address = handle->address;
    auto record = rawDataRecord(address);
    if (!findConnection(handle) || !record)
        return VMR6400_INCOMPLETE;
    VMR6400_DeviceInfo_t info;
    if (deviceInfo(handle, &info, false) != 0) {
        removeConnection(address);
        return VMR6400_INCOMPLETE;
    }

    // The connect and the wait for the first bytes below leave apiMutex (a
    // handshake or a block queued behind a slow link holds no other sensor),
    // so the tables are looked at again after each: the connection may have
    // been closed, or the stream stopped or started by another thread.
    auto ours = [&] { return findConnection(handle) && rawDataRecord(address) == record; };
    if (!ours())
        return findConnection(handle) ? int(VMR6400_INCOMPLETE) : int(VMR6400_UNKNOWN_HANDLE);
    // A second start replaces the running receiver (the sensor sees the old
    // connection closed before the new one comes).
    if (record->thread.joinable() || record->conn) {
        stopRawDataStream(address);
        rawData_[address] = record;
    }
    auto conn = std::make_shared<StreamIo>();
    // The areas are the same for every start (allocated at the first); what
    // clearing their 48 MiB costs is no other sensor's wait either.
    std::shared_ptr<RawDataAreas> areas = rawAreas;
    {
        ApiLockGap gap;
        int outcome = 0;
        conn->socket = connectWithDeadline(address, std::to_string(RawDataPort), conn->io, &outcome, 5000);
        if (conn->socket) {
            if (!areas)
                areas = std::make_shared<RawDataAreas>();
            else
                std::fill(areas->area.begin(), areas->area.end(), 0);
            setStatusWord(areas->area, 6);
        }
        if (!gap.retake())
            return VMR6400_API_BUSY;
    }
    if (!ours()) {
        if (conn->socket) {
            boost::system::error_code ignored;
            conn->socket->close(ignored);
        }
        return findConnection(handle) ? int(VMR6400_INCOMPLETE) : int(VMR6400_UNKNOWN_HANDLE);
    }
    if (!conn->socket) {
        removeConnection(address);
        return VMR6400_RAW_PORT_FAILED;
    }
    conn->link = findConnection(handle)->link;
    const uint32_t product = record->productCode;
    if (product != 6400 && product != 6410 && product != 6411) {
        removeConnection(address);
        return VMR6400_RAW_NOT_SUPPORTED;
    }
    boost::system::error_code ignored;
    conn->socket->set_option(asio::socket_base::receive_buffer_size(int(VMR6400_RAW_BLOCK)), ignored);
    // Another start got there meanwhile: this one replaces it.
    if (record->thread.joinable() || record->conn) {
        stopRawDataStream(address);
        rawData_[address] = record;
    }

    if (!rawAreas)
        rawAreas = areas;
    {
        std::lock_guard<sensorapi::TimedMutex> lock(record->lock);
        record->areas = rawAreas;
        record->ring.reset();
        record->conn = conn;
        record->blockStored = false;
        record->alreadyRead = false;
        record->state = RawRunning;
        record->running = true;
    }
    {
        std::lock_guard<std::mutex> lock(record->startMutex);
        record->settled = false;
        record->ended = false;
    }
    const uint64_t generation = ++record->startGeneration;
    record->thread = boost::thread(&ApiImplementation::rawDataThread, record);
    // A receiver that ends within 1 s (the sensor closed the port at once)
    // fails the start. One that has received its first bytes, or stored the
    // empty block of a model without raw data, is running: no need to sit
    // out the rest of the second.
    bool ended = false;
    {
        ApiLockGap gap;
        std::unique_lock<std::mutex> lock(record->startMutex);
        record->startChanged.wait_for(lock, std::chrono::seconds(1),
                                      [&] { return record->settled || record->ended; });
        ended = record->ended;
        lock.unlock();
        if (!gap.retake())
            return VMR6400_API_BUSY;
    }
    // A stop, a close or a later start that took the stream over meanwhile
    // ended this receiver; what follows is that call's to report.
    if (!ended || !ours() || record->startGeneration != generation)
        return 0;
    if (record->thread.joinable())
        record->thread.try_join_for(boost::chrono::seconds(1));
    removeConnection(address);
    return VMR6400_INCOMPLETE;
}

int ApiImplementation::stopRawDataStream(const std::string &address)
{
    auto record = rawDataRecord(address);
    if (!record)
        return VMR6400_INCOMPLETE;
    {
        std::unique_lock<sensorapi::TimedMutex> lock(record->lock, std::defer_lock);
        (void)lock.try_lock_for(kLockWait);
        record->running = false; // the receiver checks it with or without the lock
    }
    // The lock is not held while joining, so a receiver waiting for it sees
    // the cleared flag; shutting the socket down wakes a blocked receive.
    std::shared_ptr<StreamIo> conn = record->conn;
    if (conn && conn->socket && conn->socket->is_open())
        ::shutdown(conn->socket->native_handle(), SHUT_RDWR);
    bool ended = true;
    if (record->thread.joinable() && !record->thread.try_join_for(boost::chrono::seconds(10))) {
        record->thread.interrupt();
        if (!record->thread.try_join_for(boost::chrono::seconds(1))) {
            record->thread.detach(); // it keeps its own references to record and socket
            ended = false;
        }
    }
    {
        std::unique_lock<sensorapi::TimedMutex> lock(record->lock, std::defer_lock);
        (void)lock.try_lock_for(kLockWait);
        record->ring.reset();
        if (conn && ended && conn->socket) {
            boost::system::error_code ignored;
            conn->socket->close(ignored);
        }
        record->conn.reset();
    }
    rawData_.erase(address);
    return 0;
}

int ApiImplementation::copyRawData(APIHandle_t handle, void *dst, int32_t *status)
{
    auto *out = static_cast<unsigned char *>(dst);
    if (!findConnection(handle)) {
        std::memset(out, 0, VMR6400_RAW_AREA);
        return VMR6400_UNKNOWN_HANDLE;
    }
    if (int link = checkLink(handle)) {
        std::memset(out, 0, VMR6400_RAW_AREA);
        return link;
    }
    auto record = rawDataRecord(handle->address);
    if (!record)
        return VMR6400_INCOMPLETE;
    std::unique_lock<sensorapi::TimedMutex> lock(record->lock, std::defer_lock);
    if (!lock.try_lock_for(kLockWait))
        return VMR6400_RAW_LOCK_FAILED;
    if (!record->areas)
        return VMR6400_RAW_NO_BLOCK;
    std::vector<unsigned char> &area = record->areas->area;
    setStatusWord(area, 0);
    *status = 0;
    const int32_t state = record->state;
    if (state != RawRunning) {
        const int32_t word = state == 1 ? 7 : 4;
        setStatusWord(area, word);
        *status = word;
        std::memcpy(out, area.data(), VMR6400_RAW_AREA);
        return state == 1 ? VMR6400_RAW_STATE1 : VMR6400_RAW_FAILED;
    }
    if (!record->blockStored)
        return VMR6400_RAW_NO_BLOCK;
    if (record->alreadyRead) {
        setStatusWord(area, 3);
        *status = 3;
    }
    std::memcpy(out, area.data(), VMR6400_RAW_AREA);
    record->alreadyRead = true;
    return 0;
}

int ApiImplementation::setRawFileName(APIHandle_t handle, const char *name, uint8_t length)
{
    auto record = handle ? rawDataRecord(handle->address) : nullptr;
    if (!record)
        return VMR6400_INCOMPLETE;
    if (!name && length > 0)
        return VMR6400_NULL_POINTER;
    std::unique_lock<sensorapi::TimedMutex> lock(record->lock, std::defer_lock);
    if (!lock.try_lock_for(kLockWait))
        return VMR6400_RAW_LOCK_FAILED;
    std::memcpy(record->fileName, name, length);
    record->fileNameLength = length;
    return 0;
}

int ApiImplementation::getRawFileMode(APIHandle_t handle, uint8_t *flag)
{
    auto record = handle ? rawDataRecord(handle->address) : nullptr;
    if (!record)
        return VMR6400_INCOMPLETE;
    *flag = record->fileMode ? 1 : 0;
    return 0;
}

int ApiImplementation::setRawFileMode(APIHandle_t handle, bool flag)
{
    auto record = handle ? rawDataRecord(handle->address) : nullptr;
    if (!record)
        return VMR6400_INCOMPLETE;
    record->fileMode = flag;
    return 0;
}

int attachRawRingBuffer(APIHandle_t handle, std::shared_ptr<RawRingBuffer> ring)
{
    return withApiLock([&](ApiImplementation &api) -> int {
        auto record = handle ? api.rawDataRecord(handle->address) : nullptr;
        if (!record)
            return VMR6400_INCOMPLETE;
        std::unique_lock<sensorapi::TimedMutex> lock(record->lock, std::defer_lock);
        if (!lock.try_lock_for(kLockWait))
            return VMR6400_RAW_LOCK_FAILED;
        record->ring = std::move(ring);
        return 0;
    });
}

} // namespace sensorapi

using sensorapi::ApiImplementation;
using sensorapi::withApiLock;

int VMR6400_setRawDataStream(APIHandle_t handle, int16_t on)
{
    // Under apiMutex, unlike the other stream switches' first form: starting
    // and stopping send a command over the shared command channel.
    return withApiLock([&](ApiImplementation &api) -> int {
        if (on == 1)
            return api.startRawDataStream(handle);
        if (!handle)
            return VMR6400_UNKNOWN_HANDLE;
        VMR6400_DeviceInfo_t info;
        const int status = api.deviceInfo(handle, &info, false);
        if (api.stopRawDataStream(handle->address) != 0)
            return VMR6400_INCOMPLETE;
        return status;
    });
}

int VMR6400_getRawData(APIHandle_t handle, void *block, int32_t *state)
{
    if (!block || !state)
        return VMR6400_NULL_POINTER;
    return withApiLock([&](ApiImplementation &api) { return api.copyRawData(handle, block, state); });
}

int VMR6400_captureRawData(APIHandle_t handle, void *block, int32_t *state)
{
    if (!block || !state)
        return VMR6400_NULL_POINTER;
    return withApiLock([&](ApiImplementation &api) -> int {
        if (int status = api.startRawDataStream(handle))
            return status;
        CommandFrame reply;
        if (int status = commandset::transact(handle, 0x5025, &reply))
            return status;
        // The block takes its time over the link: the pauses between looks
        // leave apiMutex, so that the other sensors go on meanwhile.
        for (int poll = 0; poll < 900; ++poll) {
            const int status = api.copyRawData(handle, block, state);
            if (status == 0 && *state == 0)
                return 0;
            if (status == VMR6400_UNKNOWN_HANDLE || status == VMR6400_INCOMPLETE)
                return status; // closed or stopped meanwhile
            sensorapi::ApiLockGap gap;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!gap.retake())
                return int(VMR6400_API_BUSY);
        }
        return int(VMR6400_TIMEOUT);
    });
}

int VMR6400_setRawDataFileName(APIHandle_t handle, const char *name, uint8_t length)
{
    return withApiLock([&](ApiImplementation &api) { return api.setRawFileName(handle, name, length); });
}

int VMR6400_requestRawDataFile(APIHandle_t handle)
{
    return withApiLock([&](ApiImplementation &api) -> int {
        (void)api.setRawFileMode(handle, true);
        CommandFrame reply;
        return commandset::transact(handle, 0x5026, &reply);
    });
}

int VMR6400_getRawDataFileFlag(APIHandle_t handle, char *flag)
{
    if (!flag)
        return VMR6400_NULL_POINTER;
    return withApiLock([&](ApiImplementation &api) -> int {
        uint8_t value = 0;
        if (int status = api.getRawFileMode(handle, &value))
            return status;
        *flag = char(value);
        return 0;
    });
}
