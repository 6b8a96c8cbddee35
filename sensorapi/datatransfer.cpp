// Receiving and sending transfers on the data port, the configuration-file
// upload and downloads, and the block and record commands.
#include "datatransfer.h"

#include "apimessages.h"
#include "commandset.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

namespace sensorapi {

namespace {

constexpr int kConnectAttemptMs = 1000; // one connect attempt on the data port

void closeSocket(tcp::socket &socket)
{
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

} // namespace

std::unique_ptr<tcp::socket> connectAttempts(const std::string &address, unsigned short port, asio::io_context &io,
                                             int attempts, int pauseMs, int *used)
{
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        int outcome = 0;
        auto socket = ApiImplementation::instance().connectWithDeadline(address, std::to_string(port), io, &outcome,
                                                                        kConnectAttemptMs);
        if (socket) {
            if (used)
                *used = attempt;
            return socket;
        }
        if (attempt < attempts)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    return nullptr;
}

int readExactly(tcp::socket &socket, unsigned char *data, std::size_t size, int pieceMs, std::size_t maxPiece,
                int totalMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(totalMs);
    std::size_t have = 0;
    while (have < size) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return VMR6400_TIMEOUT;
        IoResult r = readSomeWithin(socket, data + have, std::min(size - have, maxPiece),
                                    int(std::min<long long>(pieceMs, left)));
        if (r.outcome != 0)
            return r.outcome;
        have += r.bytes;
    }
    return 0;
}

namespace {

using Clock = std::chrono::steady_clock;

long long msUntil(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
}

} // namespace

int readAtFloorPace(tcp::socket &socket, unsigned char *data, std::size_t size, std::size_t maxPiece, int pauseMs)
{
    std::size_t have = 0;
    while (have < size) {
        // One window: its share must arrive before it ends; the next window
        // starts as soon as it has.
        const std::size_t target = have + std::size_t(std::min<uint64_t>(FloorWindowBytes, size - have));
        const auto windowEnd = Clock::now() + std::chrono::milliseconds(FloorWindowMs);
        while (have < target) {
            if (pauseMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            const long long left = msUntil(windowEnd);
            if (left <= 0)
                return VMR6400_TIMEOUT;
            IoResult r = readSomeWithin(socket, data + have, std::min(size - have, maxPiece), int(left));
            if (r.outcome != 0)
                return r.outcome;
            have += r.bytes;
        }
    }
    return 0;
}

int writeAtFloorPace(tcp::socket &socket, const void *data, std::size_t size)
{
    const unsigned char *p = static_cast<const unsigned char *>(data);
    std::size_t done = 0;
    while (done < size) {
        // Everything left is offered at once; the window only checks that the
        // sensor took at least its share.
        const std::size_t share = std::size_t(std::min<uint64_t>(FloorWindowBytes, size - done));
        IoResult r = writeAllWithin(socket, p + done, size - done, FloorWindowMs);
        done += r.bytes;
        if (r.outcome == 0)
            continue;
        if (r.outcome != VMR6400_TIMEOUT || r.bytes < share)
            return r.outcome;
    }
    return 0;
}

int ApiImplementation::receiveTransfer(APIHandle_t handle, const CommandFrame &request, const TransferSize &expected,
                                       std::vector<unsigned char> *block)
{
    block->clear();
    checkTransferThread("receiving transfer");
    if (!findConnection(handle))
        return VMR6400_UNKNOWN_HANDLE;
    // Only an unknown handle ends the transfer here: whether the sensor took
    // the request shows on the data port.
    if (sendFrame(handle, request, true) == VMR6400_UNKNOWN_HANDLE || !findConnection(handle))
        return VMR6400_UNKNOWN_HANDLE;
    const std::string address = handle->address;

    asio::io_context io;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto socket = connectAttempts(address, DataTransferPort, io, 10, 500, nullptr);
    if (!socket)
        return VMR6400_SOCKET_ERROR;

    // The size header may arrive in pieces; a header that never completes is
    // a failed transfer, not an empty one.
    unsigned char header[4];
    if (readExactly(*socket, header, 4, PieceWaitMs, 4, PieceWaitMs) != 0) {
        closeSocket(*socket);
        return VMR6400_SOCKET_ERROR;
    }
    const uint32_t size = uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16
                          | uint32_t(header[3]) << 24;
    // The announced size comes from the sensor: check it before taking memory
    // for it or inviting the block.
    if (!expected.accepts(size)) {
        closeSocket(*socket);
        return VMR6400_SOCKET_ERROR;
    }
    std::vector<unsigned char> data(size);
    if (writeAllWithin(*socket, "RDY", 3, PieceWaitMs).outcome != 0) {
        closeSocket(*socket);
        return VMR6400_SOCKET_ERROR;
    }
    if (readAtFloorPace(*socket, data.data(), size, 1024) != 0) {
        closeSocket(*socket);
        return VMR6400_SOCKET_ERROR;
    }
    closeSocket(*socket);
    *block = std::move(data);
    return 0;
}

int ApiImplementation::sendTransfer(APIHandle_t handle, uint32_t commandId, const void *data, uint32_t length)
{
    checkTransferThread("sending transfer");
    if (!findConnection(handle))
        return VMR6400_UNKNOWN_HANDLE;
    const commandset::CommandDescriptor *d = commandset::findCommand(commandId);
    if (!d)
        return VMR6400_UNKNOWN_COMMAND;
    CommandFrame request;
    commandset::encodeRequest(*d, &length, 1, &request);
    if (sendFrame(handle, request, true) == VMR6400_UNKNOWN_HANDLE || !findConnection(handle))
        return VMR6400_UNKNOWN_HANDLE;
    const std::string address = handle->address;

    asio::io_context io;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto socket = connectAttempts(address, DataTransferPort, io, 5, 500, nullptr);
    if (!socket)
        return VMR6400_SOCKET_ERROR;
    if (length > 0 && writeAtFloorPace(*socket, data, length) != 0) {
        closeSocket(*socket);
        return VMR6400_SOCKET_ERROR;
    }
    // A plain close: what is queued still reaches the sensor before the FIN.
    boost::system::error_code ignored;
    socket->close(ignored);
    return 0;
}

// ---- local files -------------------------------------------------------------

int readWholeFile(const char *path, std::vector<unsigned char> *bytes)
{
    std::FILE *f = std::fopen(path, "rb");
    if (!f)
        return VMR6400_FILE_ERROR;
    int status = 0;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    if (size <= 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        status = VMR6400_FILE_ERROR;
    } else if (uint64_t(size) > 0xFFFFFFFFull) {
        status = VMR6400_FILE_TOO_LARGE;
    } else {
        bytes->resize(std::size_t(size));
        if (std::fread(bytes->data(), 1, bytes->size(), f) != bytes->size())
            status = VMR6400_FILE_ERROR;
    }
    std::fclose(f);
    return status;
}

int writeFileReplacing(const char *path, const std::vector<unsigned char> &bytes)
{
    std::random_device seed;
    std::string temporary;
    int fd = -1;
    for (int tries = 0; tries < 16 && fd < 0; ++tries) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".part%08x", unsigned(seed()));
        temporary = std::string(path) + suffix;
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            return VMR6400_FILE_ERROR;
    }
    if (fd < 0)
        return VMR6400_FILE_ERROR;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += std::size_t(n);
    }
    const bool ok = written == bytes.size() && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !ok || std::rename(temporary.c_str(), path) != 0) {
        ::unlink(temporary.c_str());
        return VMR6400_FILE_ERROR;
    }
    return 0;
}

namespace {

int downloadFile(APIHandle_t handle, uint32_t id, const char *path)
{
    if (!path)
        return VMR6400_NULL_POINTER;
    return withApiLock([&](ApiImplementation &api) -> int {
        CommandFrame request;
        commandset::encodeRequest(*commandset::findCommand(id), nullptr, 0, &request);
        std::vector<unsigned char> bytes;
        if (int status = api.receiveTransfer(handle, request, TransferSize::file(VMR6400_DOWNLOAD_LIMIT), &bytes))
            return status;
        return writeFileReplacing(path, bytes);
    });
}

// A receiving block command: request words in, exactly `expected` out.
int receiveInto(APIHandle_t handle, uint32_t id, std::initializer_list<uint32_t> words, const TransferSize &expected,
                std::vector<unsigned char> *bytes)
{
    const commandset::CommandDescriptor *d = commandset::findCommand(id);
    CommandFrame request;
    commandset::encodeRequest(*d, words.begin(), words.size(), &request);
    return ApiImplementation::instance().receiveTransfer(handle, request, expected, bytes);
}

int receiveExact(APIHandle_t handle, uint32_t id, std::initializer_list<uint32_t> words, uint32_t size, void *out)
{
    return withApiLock([&](ApiImplementation &) -> int {
        std::vector<unsigned char> bytes;
        if (int status = receiveInto(handle, id, words, TransferSize::exact(size), &bytes))
            return status;
        std::memcpy(out, bytes.data(), size);
        return 0;
    });
}

int receiveLength(APIHandle_t handle, uint32_t id, uint32_t word, void *data, int32_t *length)
{
    if (!data || !length)
        return VMR6400_NULL_POINTER;
    if (*length < 0)
        return VMR6400_COUNT_MISMATCH;
    return receiveExact(handle, id, {word}, uint32_t(*length), data);
}

int receiveRecords(APIHandle_t handle, uint32_t id, void *records, uint16_t *count)
{
    if (!records || !count)
        return VMR6400_NULL_POINTER;
    return withApiLock([&](ApiImplementation &) -> int {
        std::vector<unsigned char> bytes;
        if (int status = receiveInto(handle, id, {}, TransferSize::atMost(uint64_t(*count) * 48), &bytes))
            return status;
        const std::size_t n = bytes.size() / 48;
        std::memcpy(records, bytes.data(), n * 48);
        *count = uint16_t(n);
        return 0;
    });
}

int sendBlock(APIHandle_t handle, uint32_t id, const void *data, int32_t length)
{
    if (!data)
        return VMR6400_NULL_POINTER;
    if (length < 0)
        return VMR6400_COUNT_MISMATCH;
    return withApiLock([&](ApiImplementation &api) { return api.sendTransfer(handle, id, data, uint32_t(length)); });
}

} // namespace

} // namespace sensorapi

using sensorapi::ApiImplementation;
using sensorapi::withApiLock;

int VMR6400_uploadConfigFile(APIHandle_t handle, const char *path)
{
    if (!path)
        return VMR6400_NULL_POINTER;
    return withApiLock([&](ApiImplementation &api) -> int {
        std::vector<unsigned char> bytes;
        if (int status = sensorapi::readWholeFile(path, &bytes))
            return status;
        return api.sendTransfer(handle, 0x100F, bytes.data(), uint32_t(bytes.size()));
    });
}

int VMR6400_downloadConfigFile(APIHandle_t handle, const char *path)
{
    return sensorapi::downloadFile(handle, 0x1010, path);
}

int VMR6400_downloadFile1017(APIHandle_t handle, const char *path)
{
    return sensorapi::downloadFile(handle, 0x1017, path);
}

int VMR6400_sendBlock5019(APIHandle_t handle, const void *data, int32_t length)
{
    return sensorapi::sendBlock(handle, 0x5019, data, length);
}

int VMR6400_sendBlock501F(APIHandle_t handle, const void *data, int32_t length)
{
    return sensorapi::sendBlock(handle, 0x501F, data, length);
}

int VMR6400_receiveBlock501A(APIHandle_t handle, void *data, int32_t *length, uint8_t selector)
{
    return sensorapi::receiveLength(handle, 0x501A, selector, data, length);
}

int VMR6400_receiveBlock5020(APIHandle_t handle, void *data, int32_t *length, int32_t value)
{
    return sensorapi::receiveLength(handle, 0x5020, uint32_t(value), data, length);
}

int VMR6400_receiveBlock5027(APIHandle_t handle, uint16_t v0, uint16_t v1, uint16_t v2, uint16_t v3, void *record1536)
{
    if (!record1536)
        return VMR6400_NULL_POINTER;
    return sensorapi::receiveExact(handle, 0x5027, {v0, v1, v2, v3}, 1536, record1536);
}

int VMR6400_receiveBlock1023(APIHandle_t handle, void *record324)
{
    if (!record324)
        return VMR6400_NULL_POINTER;
    return sensorapi::receiveExact(handle, 0x1023, {}, 324, record324);
}

int VMR6400_receiveRecords1024(APIHandle_t handle, void *records, uint16_t *count)
{
    return sensorapi::receiveRecords(handle, 0x1024, records, count);
}

int VMR6400_receiveRecords1025(APIHandle_t handle, void *records, uint16_t *count)
{
    return sensorapi::receiveRecords(handle, 0x1025, records, count);
}
