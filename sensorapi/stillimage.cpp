// Still images: the request (0x9800) and the reception on the image port.
#include "datatransfer.h"

#include "apimessages.h"
#include "commandset.h"

#include <chrono>
#include <cstdio>
#include <new>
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

void ApiImplementation::receiveStillImage(APIHandle_t handle, const std::string &address,
                                          std::shared_ptr<LinkActivity> link, int connectWaitMs,
                                          std::function<long long()> commandRoundTrip)
{
    auto job = std::make_shared<TransferJob>();
    job->link = std::move(link);
    auto registration = registerTransfer(handle, job);
    asio::io_context io;
    logMessage(LogLevel::Debug, "Wait for sensor to establish Image Connection");
    // Up to 30 attempts 100 ms apart, but a picture that comes only after the
    // 15th is too late to be the one asked for.
    // Each attempt waits for the handshake as long as the link needs.
    ConnectPlan plan;
    plan.attempts = 30;
    plan.pauseMs = 100;
    plan.waitMs = connectWaitMs;
    plan.link = job->link;
    plan.commandRoundTrip = std::move(commandRoundTrip);
    plan.stop = [&job] { return bool(job->cancel); };
    PortConnect connected = connectAttempts(address, StillImagePort, io, plan);
    auto socket = std::move(connected.socket);
    if (!socket || connected.used > 15) {
        const std::string why
            = socket ? std::string("the sensor answered only at attempt ") + std::to_string(connected.used)
                     : connectFailure(connected, StillImagePort, "still-image");
        if (socket) {
            boost::system::error_code ignored;
            socket->close(ignored);
        }
        logMessage(LogLevel::Warning, "failed to open connection on stillimage port...: " + why);
        return; // the previous still image stays
    }
    job->attach(socket->native_handle());
    auto fail = [&] {
        job->detach();
        boost::system::error_code ignored;
        socket->close(ignored);
        storeStillImage({}); // the record says "no image" instead of showing an old one
    };
    unsigned char header[4];
    const int headerStatus = moveWithProgress(*socket, header, 4, 4, PieceWaitMs, *job);
    logMessage(LogLevel::Debug, "...incomming");
    if (headerStatus != 0) {
        logMessage(LogLevel::Warning, "...issues on reading header on socket");
        return fail();
    }
    // Three bytes of size (at most 16 MiB); the fourth is not part of it.
    const std::size_t size = std::size_t(header[0]) | std::size_t(header[1]) << 8 | std::size_t(header[2]) << 16;
    std::vector<unsigned char> image(size);
    const unsigned char ready[3] = {'R', 'D', 'Y'};
    if (moveWithProgress(*socket, ready, 3, 3, PieceWaitMs, *job) != 0)
        return fail();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Pieces of at most 4096 bytes with a short pause before each, under the
    // progress rule; apiMutex is not held, so a slow picture holds nothing else.
    job->total = size;
    job->done = 0;
    if (moveWithProgress(*socket, image.data(), size, 4096, transferStallMs(), *job, 1) != 0)
        return fail();
    job->detach();
    boost::system::error_code ignored;
    socket->close(ignored);
    storeStillImage(std::move(image));
}

namespace {
// What a thread was handed last: its own copy of the picture and its own
// record, kept until that thread's next call. A newer still image, or another
// caller, never changes or frees memory a caller may still be reading.
struct HandedOut {
    std::vector<unsigned char> bytes;
    VMR6400_StillImage_t record{0, nullptr};
};
thread_local HandedOut handedOut;
} // namespace

void ApiImplementation::storeStillImage(std::vector<unsigned char> bytes)
{
    auto image = std::make_shared<const std::vector<unsigned char>>(std::move(bytes));
    std::lock_guard<std::mutex> lock(stillMutex_);
    stillCurrent_ = std::move(image);
}

int ApiImplementation::stillImageData(VMR6400_StillImage_t **image)
{
    // Stored pictures are never changed, so the copy needs no lock.
    std::shared_ptr<const std::vector<unsigned char>> current;
    {
        std::lock_guard<std::mutex> lock(stillMutex_);
        current = stillCurrent_;
    }
    if (!current) {
        *image = nullptr;
        return VMR6400_NO_STILL_IMAGE;
    }
    try {
        handedOut.bytes.assign(current->begin(), current->end());
    } catch (const std::bad_alloc &) {
        handedOut = HandedOut();
        *image = nullptr;
        return VMR6400_NO_MEMORY; // no lock wrapper here to turn it into a code
    }
    handedOut.record.size = handedOut.bytes.size();
    handedOut.record.data = handedOut.bytes.data();
    *image = &handedOut.record;
    return handedOut.record.size == 0 ? VMR6400_NO_STILL_IMAGE : 0;
}

} // namespace sensorapi

int VMR6400_getStillImage(APIHandle_t handle)
{
    sensorapi::checkTransferThread("VMR6400_getStillImage");
    // The request under apiMutex; the picture arrives without it (the busy
    // flag keeps a second request out until then).
    auto &api = sensorapi::ApiImplementation::instance();
    std::string address;
    std::shared_ptr<sensorapi::LinkActivity> link;
    int connectWaitMs = sensorapi::RestartConnectMs;
    std::function<long long()> commandRoundTrip;
    bool mine = false;
    const int status = sensorapi::withApiLock([&](sensorapi::ApiImplementation &a) -> int {
        if (a.stillImageBusy)
            return VMR6400_STILL_IMAGE_BUSY;
        a.stillImageBusy = true;
        mine = true;
        if (!handle || !a.findConnection(handle))
            return VMR6400_UNKNOWN_HANDLE;
        if (int s = a.checkLink(handle))
            return s;
        CommandFrame reply;
        if (int s = commandset::transact(handle, 0x9800, &reply))
            return s;
        address = handle->address;
        if (auto *connection = a.findConnection(handle)) {
            link = connection->link;
            connectWaitMs = sensorapi::handshakeWaitMs(*connection);
            commandRoundTrip = sensorapi::commandProbe(a.connectionOf(handle));
        }
        return 0;
    });
    if (!mine)
        return status;
    sensorapi::BusyFlag busy(api.stillImageBusy);
    if (status != 0)
        return status;
    try {
        api.receiveStillImage(handle, address, link, connectWaitMs, commandRoundTrip);
    } catch (...) {
        api.storeStillImage({});
    }
    return 0;
}
