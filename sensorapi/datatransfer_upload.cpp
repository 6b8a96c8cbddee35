// The recorded-file upload: the request, the thread that sends the file in
// 1 MiB pieces, its progress and state, and stopping it with its connection.
#include "datatransfer.h"

#include "apimessages.h"
#include "commandset.h"
#include "tcpstate.h"

#include <poll.h>
#include <pthread.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cerrno>
#include <csignal>

#include <cstdio>
#include <mutex>

namespace sensorapi {

namespace {
std::mutex hookMutex;
std::function<void(uint8_t)> pieceHook;
std::function<void()> endHook;

enum class PieceResult { Sent, FileShort, SocketFailed, Stalled, Cancelled, NotSupported };

// Hands one piece of the file to the socket straight from the page cache,
// under the progress rule: the socket's send time-out is TransferSliceMs, so
// each call returns after a slice at the latest (with what it moved); the
// piece gives up only when it stalls (StallWatch, transferStallMs), or on a
// cancel.
// NotSupported (nothing sent) when the file system cannot do that.
PieceResult sendPieceFromFile(int socketFd, int fileFd, off_t offset, std::size_t size, TransferJob &job)
{
    StallWatch stall(socketFd, transferStallMs());
    std::size_t left = size;
    while (left > 0) {
        if (job.cancel)
            return PieceResult::Cancelled;
        const ssize_t n = ::sendfile(socketFd, fileFd, &offset, left);
        if (n > 0) {
            left -= std::size_t(n);
            job.done += uint64_t(n);
            stall.moved();
            continue;
        }
        if (n == 0)
            return PieceResult::FileShort;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (stall.stalled())
                return PieceResult::Stalled;
            continue;
        }
        if (job.cancel)
            return PieceResult::Cancelled;
        if ((errno == EINVAL || errno == ENOSYS) && left == size)
            return PieceResult::NotSupported;
        job.systemError = errno;
        return PieceResult::SocketFailed;
    }
    return PieceResult::Sent;
}
} // namespace

void setUploadPieceHook(std::function<void(uint8_t progress)> hook)
{
    std::lock_guard<std::mutex> lock(hookMutex);
    pieceHook = std::move(hook);
}

void setUploadEndHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(hookMutex);
    endHook = std::move(hook);
}

namespace {
void runEndHook()
{
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(hookMutex);
        hook = endHook;
    }
    if (hook)
        hook();
}
} // namespace

void UploadJob::report(uint8_t progress, int32_t state)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!owner)
        return;
    owner->uploadProgress = progress;
    owner->uploadState = state;
}

int ApiImplementation::startRecordedFileUpload(APIHandle_t handle, const char *path)
{
    checkTransferThread("VMR6400_uploadRecordedFile");
    forgetThreadFailure();
    VMR6400_handleIntern_t *connection = findConnection(handle);
    if (!connection)
        return VMR6400_INCOMPLETE;
    // One upload per connection at a time: the sensor takes one file.
    if (connection->upload && !connection->upload->finished)
        return VMR6400_SOCKET_ERROR;
    // A finished thread at most closes its socket and file still.
    if (connection->uploadThread.joinable()
        && !connection->uploadThread.try_join_for(boost::chrono::milliseconds(1000)))
        connection->uploadThread.detach(); // it holds only its job, never the record

    struct stat info;
    std::FILE *f = std::fopen(path, "rb");
    if (!f)
        return failFile("the file cannot be opened for reading", errno);
    const bool known = ::fstat(::fileno(f), &info) == 0;
    const int statError = errno;
    std::fclose(f);
    if (!known)
        return failFile("the file's size cannot be read", statError);
    const uint64_t size = uint64_t(info.st_size);
    if (size > VMR6400_UPLOAD_LIMIT)
        return VMR6400_FILE_TOO_LARGE;

    CommandFrame request;
    const uint32_t low = uint32_t(size);
    commandset::encodeRequest(*commandset::findCommand(0x101C), &low, 1, &request);
    (void)sendFrame(handle, request, true); // no reply is awaited: the data port decides
    connection = findConnection(handle);
    if (!connection)
        return VMR6400_UNKNOWN_HANDLE;

    connection->uploadProgress = 0;
    connection->uploadState = 0;
    auto job = std::make_shared<UploadJob>();
    job->owner = connection;
    job->address = handle->address;
    job->link = connection->link;
    job->connectWaitMs = handshakeWaitMs(*connection);
    job->connection = connectionOf(handle);
    connection->upload = job;
    connection->uploadThread = boost::thread(&ApiImplementation::uploadThread, std::string(path), job,
                                             registerTransfer(handle, job));
    return 0;
}

void ApiImplementation::uploadThread(std::string path, std::shared_ptr<UploadJob> job,
                                     std::shared_ptr<void> registration)
{
    (void)registration; // cancelTransfers finds the upload until this thread ends
    // A sensor that drops the connection must give a send error here, not
    // end the process: SIGPIPE stays pending on this thread only.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    uint8_t progress = 0;
    // Finished first, then the outcome: whoever sees the final state (or the
    // sensor's count of a whole file) may start the next upload at once.
    auto end = [&](int32_t state) {
        job->finished = true;
        job->report(progress, state);
    };
    // Every failure is state 22, the reason kept as text; a cancel is 40.
    auto fail = [&](int32_t outcome, const char *why, const char *stalled = nullptr) {
        end(outcome == VMR6400_FILE_ERROR ? outcome : failMove(outcome, *job, why, stalled));
    };
    // The process's latest failure stays for whoever is about to show it.
    forgetThreadFailure();
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return end(failFile("the file cannot be opened for reading", errno));
    struct stat info;
    if (::fstat(::fileno(f), &info) != 0) {
        const int statError = errno;
        std::fclose(f);
        return end(failFile("the file's size cannot be read", statError));
    }
    const uint64_t total = uint64_t(info.st_size);

    asio::io_context io;
    ConnectPlan plan;
    plan.attempts = 5;
    plan.pauseMs = 500;
    plan.waitMs = job->connectWaitMs;
    plan.link = job->link;
    plan.commandRoundTrip = commandProbe(job->connection);
    plan.stop = [&job] { return bool(job->cancel); };
    PortConnect connected = connectAttempts(job->address, DataTransferPort, io, plan);
    auto socket = std::move(connected.socket);
    if (!socket || job->cancel) {
        std::fclose(f);
        return end(job->cancel ? VMR6400_TRANSFER_CANCELLED : failConnect(connected, DataTransferPort, "transfer"));
    }
    job->attach(socket->native_handle());
    job->total = total;
    // The connect left the descriptor non-blocking; sendfile on it gives up
    // whenever the socket's buffer is full and the thread must poll and be
    // woken once more for every buffer. Blocking, with the piece's deadline
    // as the send time-out, lets the kernel feed the socket as it drains.
    {
        boost::system::error_code ignored;
        socket->native_non_blocking(false, ignored);
        timeval limit{0, TransferSliceMs * 1000};
        ::setsockopt(socket->native_handle(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    }
    auto closeAll = [&] {
        job->detach(); // never shut down a descriptor number that gets reused
        boost::system::error_code ignored;
        socket->close(ignored);
        std::fclose(f);
    };

    // Only a file system that cannot hand its pages to a socket needs a
    // piece in memory: the buffer is made when that first shows.
    std::vector<unsigned char> piece;
    uint64_t remaining = total;
    bool fromPageCache = true;
    int readError = 0; // errno of a failed read of the file
    if (total == 0) {
        // Nothing can be read: an empty recording is not an upload.
        closeAll();
        return end(failFile("the file is empty (0 bytes)", 0));
    }
    while (remaining > 0) {
        if (job->cancel) {
            closeAll();
            return end(VMR6400_TRANSFER_CANCELLED);
        }
        const std::size_t n = std::size_t(std::min<uint64_t>(remaining, UploadPiece));
        progress = uint8_t((total - remaining) * 100 / total);
        job->report(progress, 0);
        {
            std::function<void(uint8_t)> hook;
            {
                std::lock_guard<std::mutex> lock(hookMutex);
                hook = pieceHook;
            }
            if (hook)
                hook(progress);
        }
        const off_t offset = off_t(total - remaining);
        PieceResult result = PieceResult::NotSupported;
        if (fromPageCache) {
            result = sendPieceFromFile(socket->native_handle(), ::fileno(f), offset, n, *job);
            if (result == PieceResult::NotSupported)
                fromPageCache = false;
        }
        if (!fromPageCache) {
            if (piece.empty())
                piece.resize(std::size_t(std::min<uint64_t>(UploadPiece, total)));
            errno = 0;
            if (::fseeko(f, offset, SEEK_SET) != 0 || std::fread(piece.data(), 1, n, f) != n) {
                result = PieceResult::FileShort;
                readError = std::ferror(f) ? errno : 0;
            } else {
                const int r = moveWithProgress(*socket, static_cast<const unsigned char *>(piece.data()), n, n,
                                               transferStallMs(), *job);
                result = r == 0                              ? PieceResult::Sent
                         : r == VMR6400_TIMEOUT              ? PieceResult::Stalled
                         : r == VMR6400_TRANSFER_CANCELLED   ? PieceResult::Cancelled
                                                             : PieceResult::SocketFailed;
            }
        }
        if (result == PieceResult::FileShort) {
            closeAll();
            // No system error: the file got shorter than its size at the start.
            return end(
                failFile(readError != 0 ? "the file cannot be read" : "the file ended before its size", readError));
        }
        if (result != PieceResult::Sent) {
            closeAll();
            return fail(result == PieceResult::FileShort   ? VMR6400_FILE_ERROR
                        : result == PieceResult::Stalled   ? VMR6400_TIMEOUT
                        : result == PieceResult::Cancelled ? VMR6400_TRANSFER_CANCELLED
                                                           : VMR6400_SOCKET_ERROR,
                        "the connection broke off before the sensor had every byte", "the sensor took no byte for %s");
        }
        remaining -= n;
    }
    // Handed to the socket is not yet with the sensor: the upload is done
    // when the sensor has acknowledged every byte, a cut before that fails.
    if (const int r = waitUntilAcknowledged(*socket, *job, transferStallMs())) {
        closeAll();
        return fail(r, "the connection broke off before the sensor had every byte",
                    "the sensor acknowledged no byte for %s");
    }
    progress = 100;
    // The upload is done before the close lets the sensor count the file.
    end(0);
    closeAll();
    runEndHook();
}

int ApiImplementation::getUploadState(APIHandle_t handle, uint8_t *progress, int32_t *state)
{
    VMR6400_handleIntern_t *connection = findConnection(handle);
    if (!connection)
        return VMR6400_INCOMPLETE;
    *progress = connection->uploadProgress;
    *state = connection->uploadState;
    return 0;
}

void ApiImplementation::stopUpload(VMR6400_handleIntern_t &connection)
{
    if (auto job = connection.upload) {
        {
            std::lock_guard<std::mutex> lock(job->mutex);
            job->owner = nullptr;
        }
        job->cancelNow(); // a blocked send returns at once
    }
    if (connection.uploadThread.joinable() && !connection.uploadThread.try_join_for(boost::chrono::seconds(10)))
        connection.uploadThread.detach(); // it holds only its job, never the record
}

} // namespace sensorapi

int VMR6400_uploadRecordedFile(APIHandle_t handle, const char *path)
{
    if (!path)
        return VMR6400_NULL_POINTER;
    return sensorapi::withApiLock(
        [&](sensorapi::ApiImplementation &api) { return api.startRecordedFileUpload(handle, path); });
}
