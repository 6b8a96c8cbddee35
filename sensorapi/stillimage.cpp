// Still images: the request (0x9800) and the reception on the image port.
#include "datatransfer.h"

#include "apimessages.h"
#include "commandset.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace sensorapi {

namespace {

// Clears the busy flag on every way out of a request.
struct BusyFlag {
    explicit BusyFlag(std::atomic<bool> &f) : flag(f) {}
    ~BusyFlag() { flag = false; }
    std::atomic<bool> &flag;
};
} // namespace

void ApiImplementation::receiveStillImage(APIHandle_t handle)
{
    const std::string address = handle->address;
    asio::io_context io;
    logMessage(LogLevel::Debug, "Wait for sensor to establish Image Connection");
    // Up to 30 attempts 100 ms apart, but a picture that comes only after the
    // 15th is too late to be the one asked for.
    int used = 0;
    auto socket = connectAttempts(address, StillImagePort, io, 30, 100, &used);
    if (!socket || used > 15) {
        if (socket) {
            boost::system::error_code ignored;
            socket->close(ignored);
        }
        logMessage(LogLevel::Warning, "failed to open connection on stillimage port...");
        return; // the previous still image stays
    }
    auto fail = [&] {
        boost::system::error_code ignored;
        socket->close(ignored);
        storeStillImage({}); // the record says "no image" instead of showing an old one
    };
    unsigned char header[4];
    const int headerStatus = readExactly(*socket, header, 4, PieceWaitMs, 4, PieceWaitMs);
    logMessage(LogLevel::Debug, "...incomming");
    if (headerStatus != 0) {
        logMessage(LogLevel::Warning, "...issues on reading header on socket");
        return fail();
    }
    // Three bytes of size (at most 16 MiB); the fourth is not part of it.
    const std::size_t size = std::size_t(header[0]) | std::size_t(header[1]) << 8 | std::size_t(header[2]) << 16;
    std::vector<unsigned char> image(size);
    if (writeAllWithin(*socket, "RDY", 3, PieceWaitMs).outcome != 0)
        return fail();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Each piece within its wait, the whole picture within its size at the
    // floor rate: a trickling sensor cannot hold the request (and apiMutex).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(blockDeadlineMs(size));
    std::size_t have = 0;
    while (have < size) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return fail();
        IoResult r = readSomeWithin(*socket, image.data() + have, std::min<std::size_t>(4096, size - have),
                                    int(std::min<long long>(PieceWaitMs, left)));
        if (r.outcome != 0)
            return fail();
        have += r.bytes;
    }
    boost::system::error_code ignored;
    socket->close(ignored);
    storeStillImage(std::move(image));
}

} // namespace sensorapi

int VMR6400_getStillImage(APIHandle_t handle)
{
    return sensorapi::withApiLock([&](sensorapi::ApiImplementation &api) -> int {
        if (api.stillImageBusy)
            return VMR6400_STILL_IMAGE_BUSY;
        api.stillImageBusy = true;
        sensorapi::BusyFlag busy(api.stillImageBusy);
        if (!handle || !api.findConnection(handle))
            return VMR6400_UNKNOWN_HANDLE;
        if (int status = api.checkLink(handle))
            return status;
        CommandFrame reply;
        if (int status = commandset::transact(handle, 0x9800, &reply))
            return status;
        api.receiveStillImage(handle);
        return 0;
    });
}
