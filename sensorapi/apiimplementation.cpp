// Connections and the command channel of the sensor API.
#include "apiimplementation.h"
#include "apimessages.h"
#include "datatransfer.h"
#include "rawdata.h"
#include "tcpstate.h"

#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>

sensorapi::ApiMutex apiMutex;

namespace sensorapi {

namespace {
// Created during static initialisation, before main, and never destroyed, so
// that nothing of it is torn down while receive threads may still run at exit.
ApiImplementation &earlyInstance = ApiImplementation::instance();

// Why the calling thread's last open failed, and of which kind
// (VMR6400_openFailure); the connect's own error text of that thread.
thread_local int openFailureKind = -1;
thread_local std::string openFailureText;
thread_local std::string connectErrorText;
thread_local bool connectRefused = false;

int noteOpenFailure(int status, int kind, std::string text)
{
    openFailureKind = kind;
    openFailureText = std::move(text);
    return status;
}

long long msSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

// A command exchange of the opening failed: nothing came back within the
// wait (kind 0), or something did, but no sensor's reply (kind 1). After a
// sensor's greeting was answered, silence or a cut is the link's or the
// sensor's failure (kind 3), not a stranger at the address. `bytesIn`
// counts only this exchange's bytes; `waitedMs` is how long it really took.
int noteExchangeFailure(int status, const char *step, uint64_t bytesIn, long long waitedMs, bool greeted)
{
    const std::string what = step;
    const std::string port = "the command port (" + std::to_string(int(CommandPort)) + ")";
    const std::string wait = " within " + waitedText(waitedMs);
    if (status == VMR6400_REFUSED || status == VMR6400_UNKNOWN_COMMAND)
        return noteOpenFailure(status, 1, "the device refused the " + what + " a sensor answers");
    if (status == VMR6400_VALUE_OUT_OF_SET)
        return noteOpenFailure(status, 1, "the device's reply to the " + what + " is not as long as a sensor's");
    const bool closed = status == VMR6400_CLOSED_BY_SENSOR || status == VMR6400_RESET_OR_UNUSABLE;
    if (bytesIn == 0 && greeted) {
        if (closed)
            return noteOpenFailure(status, 3,
                                   "the sensor answered the greeting on " + port
                                       + ", then the connection broke off before its reply to the " + what);
        return noteOpenFailure(status, 3, "the sensor answered the greeting on " + port + ", but not the " + what
                                              + wait);
    }
    if (bytesIn == 0) {
        if (closed)
            return noteOpenFailure(status, 1,
                                   "the device accepted the connection on " + port
                                       + ", then closed it without a reply to the " + what);
        return noteOpenFailure(
            status, 0, "the device accepted the connection on " + port + ", but sent no reply to the " + what + wait);
    }
    return noteOpenFailure(status, 1,
                           "the device sent " + std::to_string(bytesIn) + " bytes on " + port + ", but no reply to the "
                               + what + (closed ? ", then closed the connection" : wait));
}

} // namespace

int ApiImplementation::lastOpenFailure(const char **text)
{
    if (text)
        *text = openFailureKind < 0 ? "" : openFailureText.c_str();
    return openFailureKind;
}

ApiImplementation &ApiImplementation::instance()
{
    static ApiImplementation *impl = new ApiImplementation;
    return *impl;
}

ApiImplementation::ApiImplementation()
    : map1_(VMR6400_MAP_ROWS * VMR6400_MAP_COLUMNS), map2_(VMR6400_MAP_ROWS * VMR6400_MAP_COLUMNS, 1.0f)
{
    for (int row = 0; row < VMR6400_MAP_ROWS; ++row)
        for (int col = 0; col < VMR6400_MAP_COLUMNS; ++col)
            map1_[row * VMR6400_MAP_COLUMNS + col] = std::ldexp(1.0f, (row / 8) % 8 + (col / 8) % 8);
}

int outcomeOf(const boost::system::error_code &ec)
{
    namespace err = asio::error;
    if (!ec)
        return 0;
    if (ec == err::operation_aborted)
        return VMR6400_TIMEOUT;
    if (ec == err::connection_aborted)
        return VMR6400_ABORTED_LOCALLY;
    if (ec == err::eof)
        return VMR6400_CLOSED_BY_SENSOR;
    if (ec == err::connection_reset || ec == err::bad_descriptor || ec == err::broken_pipe
        || ec == err::not_connected || ec == err::shut_down || ec == err::timed_out)
        return VMR6400_RESET_OR_UNUSABLE;
    return VMR6400_SOCKET_ERROR;
}

namespace {
int outcomeOfErrno(int error)
{
    switch (error) {
    case ECONNABORTED:
        return VMR6400_ABORTED_LOCALLY;
    case ECONNRESET:
    case EBADF:
    case EPIPE:
    case ENOTCONN:
    case ETIMEDOUT:
    case ESHUTDOWN:
        return VMR6400_RESET_OR_UNUSABLE;
    default:
        return VMR6400_SOCKET_ERROR;
    }
}

// Waits until fd is ready for events or the deadline passes; false on time-out.
bool waitReady(int fd, short events, std::chrono::steady_clock::time_point deadline, int *error)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, left.count() > 0 ? int(left.count()) : 0);
        if (n > 0)
            return true;
        if (n == 0)
            return false;
        if (errno != EINTR) {
            *error = errno;
            return true;
        }
    }
}
} // namespace

IoResult readSomeWithin(tcp::socket &socket, void *data, std::size_t size, int deadlineMs, LinkActivity *link)
{
    IoResult r;
    if (!socket.is_open()) {
        r.outcome = VMR6400_RESET_OR_UNUSABLE;
        return r;
    }
    const int fd = socket.native_handle();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    for (;;) {
        // Wait first: a reply is hardly ever there already when this is called.
        int error = 0;
        if (!waitReady(fd, POLLIN, deadline, &error)) {
            r.outcome = VMR6400_TIMEOUT;
            return r;
        }
        if (error) {
            r.outcome = outcomeOfErrno(error);
            r.error = error;
            return r;
        }
        const ssize_t n = ::recv(fd, data, size, MSG_DONTWAIT);
        if (n > 0) {
            r.bytes = std::size_t(n);
            if (link)
                link->received();
            return r;
        }
        if (n == 0) {
            r.outcome = VMR6400_CLOSED_BY_SENSOR;
            return r;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            r.error = errno;
            r.outcome = outcomeOfErrno(r.error);
            return r;
        }
    }
}

IoResult writeAllWithin(tcp::socket &socket, const void *data, std::size_t size, int deadlineMs)
{
    IoResult r;
    if (!socket.is_open()) {
        r.outcome = VMR6400_RESET_OR_UNUSABLE;
        return r;
    }
    const int fd = socket.native_handle();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    const char *p = static_cast<const char *>(data);
    while (r.bytes < size) {
        const ssize_t n = ::send(fd, p + r.bytes, size - r.bytes, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            r.bytes += std::size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            r.error = errno;
            r.outcome = outcomeOfErrno(r.error);
            return r;
        }
        int error = 0;
        if (!waitReady(fd, POLLOUT, deadline, &error)) {
            r.outcome = VMR6400_TIMEOUT;
            return r;
        }
        if (error) {
            r.outcome = outcomeOfErrno(error);
            r.error = error;
            return r;
        }
    }
    return r;
}

VMR6400_handleIntern_t *ApiImplementation::findConnection(APIHandle_t handle)
{
    if (!handle)
        return nullptr;
    for (auto &entry : connections_)
        if (entry.second->handle == handle)
            return entry.second.get();
    return nullptr;
}

std::shared_ptr<VMR6400_handleIntern_t> ApiImplementation::connectionOf(APIHandle_t handle)
{
    if (!handle)
        return nullptr;
    for (auto &entry : connections_)
        if (entry.second->handle == handle)
            return entry.second;
    return nullptr;
}

StreamParts ApiImplementation::partsOf(const std::string &address)
{
    StreamParts parts;
    if (auto it = objectLists_.find(address); it != objectLists_.end())
        parts.objects = it->second;
    if (auto it = targetLists_.find(address); it != targetLists_.end())
        parts.full = it->second;
    if (auto it = reducedTargetLists_.find(address); it != reducedTargetLists_.end())
        parts.reduced = it->second;
    return parts;
}

std::shared_ptr<VMR6400_handleObjectList_t> ApiImplementation::objectListRecord(const std::string &address)
{
    auto it = objectLists_.find(address);
    return it == objectLists_.end() ? nullptr : it->second;
}

// ---- Connecting -----------------------------------------------------------

std::unique_ptr<tcp::socket> ApiImplementation::connectWithDeadline(const std::string &address, const std::string &port,
                                                                    asio::io_context &io, int *outcome, int deadlineMs,
                                                                    VMR6400_handleIntern_t *owner, bool *refused,
                                                                    const std::function<bool()> &stop, int *systemError)
{
    *outcome = 0;
    if (refused)
        *refused = false;
    if (systemError)
        *systemError = 0;
    boost::system::error_code ec;
    tcp::resolver resolver(io);
    auto endpoints = resolver.resolve(address, port, ec);
    if (ec) {
        // A name that does not resolve cannot be connected.
        *outcome = VMR6400_CONNECT_TIMEOUT;
        return nullptr;
    }
    auto socket = std::make_unique<tcp::socket>(io);
    const auto began = std::chrono::steady_clock::now();
    const auto deadline = began + std::chrono::milliseconds(deadlineMs);
    bool finished = false;
    boost::system::error_code connectError;
    // The endpoints in order, within one deadline. Each socket is opened
    // here, so that its descriptor is known while it connects: removing the
    // connection shuts it down, which ends the connect at once (a restart
    // towards a link that is gone would otherwise hold a close for seconds).
    for (const auto &entry : endpoints) {
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        socket->close(ec);
        socket->open(entry.endpoint().protocol(), ec);
        if (ec)
            continue;
        if (owner) {
            std::lock_guard<std::mutex> fd(owner->fdMutex);
            if (owner->removed)
                break;
            owner->connectingFd = socket->native_handle();
        }
        asio::steady_timer timer(io, deadline);
        timer.async_wait([&](const boost::system::error_code &e) {
            if (!e && !finished) {
                // Let go of the descriptor before it is closed: its number
                // may be another socket's the moment after.
                if (owner) {
                    std::lock_guard<std::mutex> fd(owner->fdMutex);
                    owner->connectingFd = -1;
                }
                boost::system::error_code ignored;
                socket->close(ignored);
            }
        });
        // A caller that may be cancelled is asked in slices; the socket is
        // closed here, in the thread that owns it.
        asio::steady_timer poll(io);
        std::function<void()> askStop = [&] {
            poll.expires_after(std::chrono::milliseconds(100));
            poll.async_wait([&](const boost::system::error_code &e) {
                if (e || finished)
                    return;
                if (stop()) {
                    timer.cancel();
                    boost::system::error_code ignored;
                    socket->close(ignored);
                    return;
                }
                askStop();
            });
        };
        if (stop)
            askStop();
        socket->async_connect(entry.endpoint(), [&](const boost::system::error_code &e) {
            finished = !e;
            connectError = e;
            timer.cancel();
            poll.cancel();
        });
        io.restart();
        io.run();
        io.restart();
        if (owner) {
            std::lock_guard<std::mutex> fd(owner->fdMutex);
            owner->connectingFd = -1;
            if (owner->removed)
                finished = false;
        }
        if (finished)
            break;
    }
    if (!finished || !socket->is_open()) {
        const bool wasRefused = connectError == asio::error::connection_refused;
        if (refused)
            *refused = wasRefused;
        if (systemError && connectError && connectError != asio::error::operation_aborted
            && connectError.category() == boost::system::system_category())
            *systemError = connectError.value();
        connectRefused = wasRefused;
        connectErrorText = connectError && connectError != asio::error::operation_aborted
                               ? ": " + connectError.message()
                               : " within " + waitedText(msSince(began));
        *outcome = VMR6400_CONNECT_TIMEOUT;
        return nullptr;
    }
    socket->set_option(tcp::no_delay(true), ec);
    if (ec) {
        // A connected socket that refuses its options is not usable.
        *outcome = VMR6400_CONNECT_TIMEOUT;
        return nullptr;
    }
    return socket;
}

int ApiImplementation::openCommandSocket(VMR6400_handleIntern_t &connection, int deadlineMs)
{
    int outcome = 0;
    auto socket = connectWithDeadline(connection.handle->address, std::to_string(CommandPort), connection.io,
                                      &outcome, deadlineMs, &connection);
    if (outcome == VMR6400_CONNECT_TIMEOUT)
        return VMR6400_CONNECT_TIMEOUT;
    if (!socket)
        return VMR6400_NO_SOCKET;
    std::lock_guard<std::mutex> fd(connection.fdMutex);
    connection.commandFd = socket->native_handle();
    connection.commandSocket = std::move(socket);
    connection.owedReplies.clear(); // nothing is owed on a new socket
    return 0;
}

int handshakeWaitMs(VMR6400_handleIntern_t &connection)
{
    long long roundTripMs = 0;
    {
        std::lock_guard<std::mutex> fd(connection.fdMutex);
        if (connection.commandFd >= 0)
            roundTripMs = tcpState(connection.commandFd).roundTripMs;
    }
    return int(std::min<long long>(std::max<long long>(RestartConnectMs, StallRoundTrips * roundTripMs),
                                   std::numeric_limits<int>::max()));
}

long long commandRoundTripIfAnswered(VMR6400_handleIntern_t &connection)
{
    std::lock_guard<std::mutex> fd(connection.fdMutex);
    return connection.commandFd >= 0 ? answeredRoundTripMs(connection.commandFd) : -1;
}

// ---- Frames -----------------------------------------------------------------

int ApiImplementation::discardPendingInput(tcp::socket &socket, LinkActivity *link, std::atomic<uint64_t> *counted)
{
    // At most 100 ms: a sensor that keeps sending cannot hold a command here.
    unsigned char scratch[CommandFrame::Length];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (std::chrono::steady_clock::now() < deadline) {
        boost::system::error_code ec;
        std::size_t waiting = socket.available(ec);
        if (ec)
            return VMR6400_RESET_OR_UNUSABLE; // the socket can no longer be queried
        if (waiting == 0)
            return 0;
        IoResult r = readSomeWithin(socket, scratch, frameLength, 5, link);
        if (counted)
            *counted += r.bytes;
        if (r.outcome != 0)
            return 0;
    }
    return 0;
}

void ApiImplementation::oweReply(VMR6400_handleIntern_t &c, uint32_t id)
{
    const auto now = std::chrono::steady_clock::now();
    auto &owed = c.owedReplies;
    owed.erase(std::remove_if(owed.begin(), owed.end(), [&](const auto &o) { return o.until <= now; }), owed.end());
    if (owed.size() >= MaxOwedReplies)
        owed.erase(owed.begin());
    owed.push_back({id, now + std::chrono::milliseconds(OwedReplyKeepMs)});
}

bool ApiImplementation::takeOwedReply(VMR6400_handleIntern_t &c, uint32_t id)
{
    const auto now = std::chrono::steady_clock::now();
    auto &owed = c.owedReplies;
    owed.erase(std::remove_if(owed.begin(), owed.end(), [&](const auto &o) { return o.until <= now; }), owed.end());
    auto it = std::find_if(owed.begin(), owed.end(), [&](const auto &o) { return o.id == id; });
    if (it == owed.end())
        return false;
    owed.erase(it);
    return true;
}

int ApiImplementation::drainCommandInput(VMR6400_handleIntern_t &c, std::vector<unsigned char> carry)
{
    tcp::socket &socket = *c.commandSocket;
    auto settle = [&] {
        std::size_t offset = 0;
        for (; carry.size() - offset >= frameLength; offset += frameLength)
            takeOwedReply(c, CommandFrame::idOf(carry.data() + offset));
        carry.erase(carry.begin(), carry.begin() + offset);
    };
    settle();
    // At most 100 ms: a sensor that keeps sending cannot hold a command here.
    unsigned char scratch[CommandFrame::Length];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (std::chrono::steady_clock::now() < deadline) {
        boost::system::error_code ec;
        const std::size_t waiting = socket.available(ec);
        if (ec)
            return VMR6400_RESET_OR_UNUSABLE; // the socket can no longer be queried
        if (waiting == 0)
            return 0;
        IoResult r = readSomeWithin(socket, scratch, frameLength, 5, c.link.get());
        c.commandBytesIn += r.bytes;
        carry.insert(carry.end(), scratch, scratch + r.bytes);
        settle();
        if (r.outcome != 0)
            return 0;
    }
    return 0;
}

int ApiImplementation::channelSend(VMR6400_handleIntern_t &c, const CommandFrame &request)
{
    if (!c.commandSocket)
        return VMR6400_INCOMPLETE;
    tcp::socket &socket = *c.commandSocket;
    if (int status = drainCommandInput(c)) {
        c.linkUp = false;
        return status;
    }
    IoResult r = writeAllWithin(socket, request.bytes(), frameLength, 100);
    if (r.outcome == 0 && r.bytes < frameLength)
        return VMR6400_WRITE_INCOMPLETE;
    if (r.outcome == VMR6400_CLOSED_BY_SENSOR || r.outcome == VMR6400_RESET_OR_UNUSABLE
        || r.outcome == VMR6400_ABORTED_LOCALLY)
        c.linkUp = false;
    return r.outcome;
}

int ApiImplementation::channelReceive(VMR6400_handleIntern_t &c, const StreamParts &parts, CommandFrame *reply,
                                      uint32_t expectedId, int timeoutMs)
{
    if (!c.commandSocket)
        return VMR6400_INCOMPLETE;
    tcp::socket &socket = *c.commandSocket;

    int perTry = 100;
    if (timeoutMs > 0) {
        perTry = timeoutMs / 10;
        if (perTry == 0)
            perTry = 5;
    }
    constexpr int Slices = 10;

    // A reply never comes over a link the object-list receiver has found dead:
    // the wait ends then, not at the command's time-out.
    auto linkDead = [&] {
        const int32_t st = parts.objects ? int32_t(parts.objects->state) : int32_t(StreamRunning);
        return st != StreamRunning && st != StreamSilent && st != StreamLockInLoop;
    };
    unsigned char *buffer = c.receiveBuffer;
    std::vector<unsigned char> collected;
    collected.reserve(2 * frameLength);
    // The wait is Slices slices of perTry, whatever arrives meanwhile: a
    // frame that answers another request ends no slice. A reply the sensor
    // owed starts the wait anew. The last slice decides a failure: no byte
    // in it is a time-out (21), bytes without a whole reply are 26.
    using Clock = std::chrono::steady_clock;
    int slice = 0;
    Clock::time_point sliceEnd = Clock::now() + std::chrono::milliseconds(perTry);
    bool bytesInSlice = false, bytesInLastSlice = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(sliceEnd - Clock::now()).count();
        if (left <= 0) {
            bytesInLastSlice = bytesInSlice;
            bytesInSlice = false;
            if (++slice >= Slices)
                break;
            sliceEnd += std::chrono::milliseconds(perTry);
            std::this_thread::yield();
            continue;
        }
        IoResult r = readSomeWithin(socket, buffer, frameLength, int(std::min<long long>(left, 50)), c.link.get());
        if (r.outcome == VMR6400_TIMEOUT && r.bytes == 0) {
            if (linkDead() || c.removed) {
                c.linkUp = false;
                return VMR6400_RESET_OR_UNUSABLE;
            }
            continue;
        }
        if (r.bytes > 0) {
            bytesInSlice = true;
            c.commandBytesIn += r.bytes;
            collected.insert(collected.end(), buffer, buffer + r.bytes);
            // Every complete frame in order: the one asked for is returned, a
            // reply the sensor owed restarts the wait, any other is dropped;
            // only the bytes after the last complete frame are kept.
            std::size_t offset = 0;
            while (collected.size() - offset >= frameLength) {
                const unsigned char *frame = collected.data() + offset;
                offset += frameLength;
                const uint32_t id = CommandFrame::idOf(frame);
                if (id == expectedId) {
                    // The first of two replies owed for one command (a
                    // repeat after a time-out) stands for this one; the
                    // other is still owed, from now on.
                    if (takeOwedReply(c, id))
                        oweReply(c, id);
                    std::memcpy(reply, frame, frameLength);
                    drainCommandInput(c, std::vector<unsigned char>(collected.begin() + offset, collected.end()));
                    return 0;
                }
                if (takeOwedReply(c, id)) {
                    slice = 0;
                    bytesInLastSlice = false;
                    sliceEnd = Clock::now() + std::chrono::milliseconds(perTry);
                }
            }
            collected.erase(collected.begin(), collected.begin() + offset);
        }
        if (r.outcome == 0 || r.outcome == VMR6400_TIMEOUT)
            continue;
        if (r.outcome == VMR6400_CLOSED_BY_SENSOR || r.outcome == VMR6400_RESET_OR_UNUSABLE
            || r.outcome == VMR6400_ABORTED_LOCALLY)
            c.linkUp = false;
        return r.outcome;
    }
    // Its reply may still come: it is owed, never another command's answer.
    oweReply(c, expectedId);
    if (!bytesInLastSlice)
        return VMR6400_TIMEOUT;
    drainCommandInput(c);
    return VMR6400_REPLY_INCOMPLETE;
}

int ApiImplementation::sendFrame(APIHandle_t handle, CommandFrame request, bool checkFirst)
{
    // Only a transfer's request is sent alone: its reply is not awaited, so
    // it is owed (it may come during the next command's wait).
    const int status = onChannel(handle, checkFirst, true, [&](VMR6400_handleIntern_t &c, const StreamParts &, bool *) {
        const int s = channelSend(c, request);
        if (s == 0)
            oweReply(c, request.id);
        return s;
    });
    return status;
}

int ApiImplementation::receiveFrame(APIHandle_t handle, CommandFrame *reply, uint32_t expectedId, int timeoutMs,
                                    bool checkFirst)
{
    return onChannel(handle, checkFirst, true, [&](VMR6400_handleIntern_t &c, const StreamParts &parts, bool *) {
        return channelReceive(c, parts, reply, expectedId, timeoutMs);
    });
}

int ApiImplementation::exchangeFrames(APIHandle_t handle, CommandFrame *frame, int timeoutMs, bool checkFirst)
{
    // One turn on the channel for request and reply: apiMutex is left while
    // the sensor answers, so other connections go on meanwhile.
    int status = onChannel(handle, checkFirst, true, [&](VMR6400_handleIntern_t &c, const StreamParts &parts, bool *) {
        const CommandFrame request = *frame;
        if (int s = channelSend(c, request))
            return s;
        return channelReceive(c, parts, frame, request.id, timeoutMs);
    });
    if (status != 0)
        return status;
    if (frame->status == CommandFrame::StatusUnknown)
        return VMR6400_UNKNOWN_COMMAND;
    if (frame->status != CommandFrame::StatusDone)
        return VMR6400_REFUSED;
    return 0;
}

int ApiImplementation::deviceInfo(APIHandle_t handle, VMR6400_DeviceInfo_t *info, bool checkFirst)
{
    std::memset(info, 0, sizeof *info);
    CommandFrame frame;
    frame.id = 0x1000; // the device-information request sets neither word 8 nor word 24
    int status = exchangeFrames(handle, &frame, 5000, checkFirst);
    if (status != 0)
        return status;
    if (frame.count != 17)
        return VMR6400_VALUE_OUT_OF_SET;
    for (int i = 0; i < 6; ++i)
        info->word[i] = frame.payload[i];
    return 0;
}

// ---- Link check and restart -------------------------------------------------

int ApiImplementation::mapStreamState(int32_t state)
{
    switch (state) {
    case 2: return VMR6400_OBJECTLIST_RECEIVE_FAILED;
    case 3: return VMR6400_OBJECTLIST_CLOSED;
    case 4: return VMR6400_OBJECTLIST_ABORTED;
    case 5: return VMR6400_OBJECTLIST_STATE5;
    case 6: return VMR6400_OBJECTLIST_NO_SOCKET;
    case 7: return VMR6400_OBJECTLIST_LOCK_AFTER_ERROR;
    case 8: return VMR6400_LIST_LOCK_FAILED;
    case 9: return VMR6400_OBJECTLIST_STATE9;
    default: return VMR6400_SOCKET_ERROR;
    }
}

int ApiImplementation::channelCheck(VMR6400_handleIntern_t &c, const StreamParts &parts, bool *removeDue)
{
    if (!parts.objects)
        return VMR6400_INCOMPLETE;
    if (!c.commandSocket || !c.linkUp) {
        ++c.linkRestarts;
        return restartOnChannel(c, parts, removeDue);
    }
    std::unique_lock<sensorapi::TimedMutex> lock(parts.objects->lock, std::defer_lock);
    if (!lock.try_lock_for(std::chrono::milliseconds(1000))) {
        c.linkUp = false;
        return VMR6400_SOCKET_ERROR;
    }
    const int32_t state = parts.objects->state;
    if (state == StreamRunning || state == StreamSilent)
        return 0;
    c.linkUp = false;
    return mapStreamState(state);
}

int ApiImplementation::checkLink(APIHandle_t handle)
{
    VMR6400_handleIntern_t *connection = findConnection(handle);
    if (!connection)
        return VMR6400_UNKNOWN_HANDLE;
    const std::string address = handle->address;
    auto objectList = objectListRecord(address);
    if (!connections_.count(address) || !objectList)
        return VMR6400_INCOMPLETE;
    if (const int drop = connection->dropStatus) {
        // The connection's mender could not restart it for good.
        removeConnection(address);
        return drop;
    }
    if (!connection->linkUp) {
        // The restart is the connection's mender's: the caller (a list get,
        // whose thread may serve other sensors too) does not wait for this
        // sensor's connects. The link is down meanwhile.
        requestMend(*connection, true);
        return VMR6400_RESET_OR_UNUSABLE;
    }
    std::unique_lock<sensorapi::TimedMutex> lock(objectList->lock, std::defer_lock);
    if (!lock.try_lock_for(std::chrono::milliseconds(1000))) {
        connection->linkUp = false;
        return VMR6400_SOCKET_ERROR;
    }
    const int32_t state = objectList->state;
    if (state == StreamRunning || state == StreamSilent)
        return 0;
    connection->linkUp = false;
    // Reported now; the mend begins at once, so that lists flow again as
    // soon as the sensor can be reached.
    requestMend(*connection, true);
    return mapStreamState(state);
}

void ApiImplementation::requestMend(VMR6400_handleIntern_t &connection, bool link, bool full)
{
    {
        std::lock_guard<std::mutex> guard(connection.mendMutex);
        if (connection.mendStop)
            return;
        if (link)
            connection.mendLink = true;
        else if (full)
            connection.mendFull = true;
        else
            connection.mendReduced = true;
    }
    connection.mendWanted.notify_one();
}

void ApiImplementation::mendLoop(std::shared_ptr<VMR6400_handleIntern_t> connection, StreamParts parts)
{
    ::pthread_setname_np(::pthread_self(), "vmr-mend");
    VMR6400_handleIntern_t &c = *connection;
    for (;;) {
        bool link = false, targets = false;
        uint64_t asked = 0;
        {
            std::unique_lock<std::mutex> guard(c.mendMutex);
            // Woken by a request or by the removal; the time limit only
            // bounds the wait.
            while (!c.mendStop && !c.mendLink && !c.mendFull && !c.mendReduced)
                c.mendWanted.wait_for(guard, std::chrono::seconds(10));
            if (c.mendStop)
                return;
            link = c.mendLink;
            targets = c.mendFull || c.mendReduced;
            c.mendLink = c.mendFull = c.mendReduced = false;
            // Every switch asked before this request is applied by it.
            asked = c.switchesAsked.load();
        }
        try {
            // A command of this sensor may hold the channel (up to its reply's
            // time-out); its link check restarts a link that is down itself.
            std::unique_lock<sensorapi::TimedMutex> channel(c.channel, std::defer_lock);
            if (channel.try_lock_for(std::chrono::milliseconds(10000)) && !c.removed) {
                if (link && (!c.linkUp || !c.commandSocket)) {
                    ++c.linkRestarts;
                    bool removeDue = false;
                    const int status = restartOnChannel(c, parts, &removeDue);
                    if (removeDue && !c.removed)
                        c.dropStatus = status ? status : int(VMR6400_RESTART_THREAD_ENDED);
                }
                if (targets && c.linkUp && !c.removed)
                    applyTargetSwitches(c, parts);
            }
        } catch (...) {
            // A failed connect's error: the link stays down, the next get asks again.
        }
        // Applied, or given up (the link stays down, a port did not open):
        // gets report the stream as it is from now on.
        if (targets)
            c.switchesApplied = asked;
    }
}

int ApiImplementation::restartConnection(APIHandle_t handle)
{
    VMR6400_handleIntern_t *connection = findConnection(handle);
    if (!connection)
        return VMR6400_UNKNOWN_HANDLE;
    const int status = onChannel(handle, false, true, [this](VMR6400_handleIntern_t &c, const StreamParts &parts,
                                                              bool *removeDue) {
        return restartOnChannel(c, parts, removeDue);
    });
    return status;
}

int ApiImplementation::restartOnChannel(VMR6400_handleIntern_t &connection, const StreamParts &parts, bool *removeDue)
{
    if (!parts.objects || !parts.full || !parts.reduced)
        return VMR6400_INCOMPLETE;
    connection.linkUp = false;
    if (connection.fullTargetList && connection.reducedTargetList)
        connection.fullTargetList = false;

    if (connection.commandSocket) {
        {
            std::lock_guard<std::mutex> fd(connection.fdMutex);
            connection.commandFd = -1;
        }
        boost::system::error_code ignored;
        connection.commandSocket->shutdown(tcp::socket::shutdown_both, ignored);
        connection.commandSocket->close(ignored);
        connection.commandSocket.reset();
    }
    // Each connect waits for its handshake, which on a busy link queues
    // behind the link's data; apiMutex is not held meanwhile. Removing the
    // connection ends a connect at once, and the steps after it do not run.
    if (int status = openCommandSocket(connection, RestartConnectMs))
        return status;
    if (connection.removed)
        return VMR6400_UNKNOWN_HANDLE;

    stopListStream(*parts.objects, 5000, 5000);
    if (int status = startListStream(connection, parts.objects, ObjectListPort, VMR6400_LIST_PORT_FAILED, true,
                                     removeDue))
        return status; // 28 and 29 have the connection removed

    if (connection.removed)
        return VMR6400_UNKNOWN_HANDLE;
    stopListStream(*parts.full, 5000, 5000);
    if (connection.fullTargetList) {
        if (int status = startListStream(connection, parts.full, TargetListPort, VMR6400_INCOMPLETE, false, removeDue))
            return status;
    }
    stopListStream(*parts.reduced, 5000, 5000);
    if (connection.reducedTargetList && !connection.removed) {
        if (int status = startListStream(connection, parts.reduced, ReducedTargetListPort, VMR6400_INCOMPLETE, false,
                                         removeDue))
            return status;
    }
    if (connection.removed)
        return VMR6400_UNKNOWN_HANDLE;
    connection.linkUp = true;
    return 0;
}

// ---- Opening, closing, removal --------------------------------------------

int ApiImplementation::openConnection(APIHandle_t *handle, int a, int b, int c, int d)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", a & 0xFF, b & 0xFF, c & 0xFF, d & 0xFF);
    const std::string address = text;
    auto existing = connections_.find(address);
    if (existing != connections_.end()) {
        *handle = existing->second->handle;
        return VMR6400_ALREADY_OPEN;
    }
    *handle = nullptr;
    openFailureKind = -1;
    openFailureText.clear();
    connectErrorText.clear();
    connectRefused = false;
    const auto local = [](int status, const char *why) { return noteOpenFailure(status, 2, why); };

    std::unique_ptr<VMR6400_handleIntern_t> connection;
    std::shared_ptr<VMR6400_handleObjectList_t> objectList;
    std::shared_ptr<VMR6400_handleTargetList_t> targetList;
    std::shared_ptr<VMR6400_handleReducedTargetList_t> reducedList;
    std::shared_ptr<VMR6400_handleRawData_t> rawData;
    try {
        connection = std::make_unique<VMR6400_handleIntern_t>();
        objectList = std::make_shared<VMR6400_handleObjectList_t>();
        targetList = std::make_shared<VMR6400_handleTargetList_t>();
        reducedList = std::make_shared<VMR6400_handleReducedTargetList_t>();
        rawData = std::make_shared<VMR6400_handleRawData_t>();
    } catch (const std::bad_alloc &) {
        return local(VMR6400_NO_MEMORY, "not enough memory on this computer");
    }
    // A later restart relies on the running flags being set.
    objectList->running = true;
    targetList->running = true;
    reducedList->running = true;
    VMR6400_handleIntern_t &conn = *connection;
    connections_[address] = std::move(connection);
    // Kept alive while opening leaves apiMutex for its connects and
    // commands (another thread may close the handle meanwhile).
    const std::shared_ptr<VMR6400_handleIntern_t> keep = connections_[address];
    auto gone = [&] { return keep->removed.load(); };
    objectLists_[address] = objectList;
    targetLists_[address] = targetList;
    reducedTargetLists_[address] = reducedList;
    rawData_[address] = rawData;

    try {
        auto record = std::make_unique<VMR6400_AddressRecord>();
        std::memcpy(record->address, text, sizeof text);
        conn.handle = record.get();
        handleRecords_.push_back(std::move(record));
    } catch (const std::bad_alloc &) {
        removeConnection(address);
        return local(VMR6400_NO_MEMORY, "not enough memory on this computer");
    }
    APIHandle_t h = conn.handle;

    int status = onChannel(h, false, true, [this](VMR6400_handleIntern_t &c, const StreamParts &, bool *) {
        return openCommandSocket(c, 5000);
    });
    if (gone())
        return local(VMR6400_INCOMPLETE, "the connection was closed while it opened");
    if (status != 0) {
        removeConnection(address);
        // A refusal comes from a device at the address; silence may be the
        // address, the cable or the device's power.
        const std::string port = "the command port (" + std::to_string(int(CommandPort)) + ")";
        return noteOpenFailure(status, 0,
                               connectRefused ? "the device at this address refused the connection on " + port
                                                    + ": no sensor listens there"
                                              : "nothing answered on " + port + connectErrorText);
    }
    conn.linkUp = true;

    CommandFrame announce = CommandFrame::request(0x1015, 1);
    announce.setFloat(0, 1.152f);
    auto stepBegan = std::chrono::steady_clock::now();
    uint64_t bytesBefore = conn.commandBytesIn;
    status = exchangeFrames(h, &announce, 5000, true);
    if (gone())
        return local(VMR6400_INCOMPLETE, "the connection was closed while it opened");
    if (status != 0) {
        noteExchangeFailure(status, "greeting", conn.commandBytesIn - bytesBefore, msSince(stepBegan), false);
        removeConnection(address);
        return status == VMR6400_TIMEOUT ? VMR6400_INCOMPLETE : status;
    }

    VMR6400_DeviceInfo_t info;
    stepBegan = std::chrono::steady_clock::now();
    bytesBefore = conn.commandBytesIn;
    status = deviceInfo(h, &info, false);
    if (gone())
        return local(VMR6400_INCOMPLETE, "the connection was closed while it opened");
    if (status != 0) {
        noteExchangeFailure(status, "device-information request", conn.commandBytesIn - bytesBefore,
                            msSince(stepBegan), true);
        removeConnection(address);
        return status == VMR6400_UNKNOWN_COMMAND ? VMR6400_UNKNOWN_COMMAND : VMR6400_INCOMPLETE;
    }
    targetList->productCode = info.word[0];
    reducedList->productCode = info.word[0];
    rawData->productCode = info.word[0];

    try {
        objectList->buffer.assign(objectList->blockLength, 0);
    } catch (const std::bad_alloc &) {
        removeConnection(address);
        return local(VMR6400_INCOMPLETE, "not enough memory on this computer");
    }

    status = onChannel(h, false, true, [&](VMR6400_handleIntern_t &c, const StreamParts &, bool *) {
        return openListSocket(c, *objectList, ObjectListPort, 5000);
    });
    if (gone())
        return local(VMR6400_INCOMPLETE, "the connection was closed while it opened");
    if (status != 0) {
        removeConnection(address);
        // A refusal comes from the device (it does not serve the lists); an
        // unanswered handshake while the command port answers is the way
        // to the port (a firewall, a router) or a sensor that hangs.
        const std::string listPort = "its object-list port (" + std::to_string(int(ObjectListPort)) + ")";
        if (connectRefused)
            return noteOpenFailure(VMR6400_LIST_PORT_FAILED, 1,
                                   "the device answered on the command port as a sensor, but " + listPort
                                       + " refused the connection");
        return noteOpenFailure(VMR6400_LIST_PORT_FAILED, 3,
                               "the sensor answered on the command port, but " + listPort
                                   + (connectErrorText.rfind(" within ", 0) == 0 ? " did not answer" + connectErrorText
                                                                                 : " did not open" + connectErrorText));
    }
    conn.linkUp = true;
    objectList->active = true;
    objectList->state = StreamRunning;
    try {
        objectList->thread = boost::thread(&ApiImplementation::objectListThread, objectList, objectList->conn);
    } catch (...) {
        removeConnection(address);
        return local(VMR6400_INCOMPLETE, "the object-list receiver could not be started on this computer");
    }
    if (objectList->thread.try_join_for(boost::chrono::microseconds(1000))) {
        removeConnection(address);
        return local(VMR6400_INCOMPLETE, "the object-list receiver ended at once");
    }
    try {
        conn.mender = boost::thread(&ApiImplementation::mendLoop, this, keep, partsOf(address));
    } catch (...) {
        removeConnection(address);
        return local(VMR6400_INCOMPLETE, "the connection's mender could not be started on this computer");
    }
    {
        std::lock_guard<std::mutex> guard(watchMutex_);
        watched_[h] = Watched{objectList, targetList, reducedList};
    }
    *handle = h;
    return 0;
}

int ApiImplementation::closeConnection(APIHandle_t handle)
{
    if (!handle)
        return VMR6400_UNKNOWN_HANDLE;
    const std::string address = handle->address;
    auto it = connections_.find(address);
    if (it == connections_.end() || it->second->handle != handle)
        return VMR6400_INCOMPLETE;
    it->second->fullTargetList = false;
    it->second->reducedTargetList = false;
    removeConnection(address);
    std::strcpy(handle->address, "0");
    return 0;
}

void ApiImplementation::removeConnection(const std::string &address)
{
    auto it = connections_.find(address);
    if (it == connections_.end())
        return;
    const std::shared_ptr<VMR6400_handleIntern_t> keep = it->second;
    VMR6400_handleIntern_t &connection = *keep;
    {
        std::lock_guard<std::mutex> guard(watchMutex_);
        watched_.erase(connection.handle);
    }
    // A command or restart of this connection on its channel ends once its
    // socket is shut down; the channel is then taken for the teardown.
    // A connect in progress (a restart towards a link that is gone) ends
    // the same way, so that a close never waits for the link.
    connection.removed = true;
    {
        std::lock_guard<std::mutex> fd(connection.fdMutex);
        if (connection.commandFd >= 0)
            ::shutdown(connection.commandFd, SHUT_RDWR);
        if (connection.connectingFd >= 0)
            ::shutdown(connection.connectingFd, SHUT_RDWR);
    }
    {
        std::lock_guard<std::mutex> guard(connection.mendMutex);
        connection.mendStop = true;
    }
    connection.mendWanted.notify_all();
    // The mender is never the caller (it does not remove connections). Once
    // its connect has ended it stops at the next step; it holds the records
    // by shared pointer, so a mender that is late is left to end by itself.
    if (connection.mender.joinable() && !connection.mender.try_join_for(boost::chrono::milliseconds(5000)))
        connection.mender.detach();
    std::unique_lock<sensorapi::TimedMutex> channel(connection.channel, std::defer_lock);
    (void)channel.try_lock_for(std::chrono::milliseconds(10000));
    // The raw-data receiver never outlives its connection (no command is
    // needed to stop it, so a link that is down does not matter).
    stopRawDataStream(address);

    if (connection.commandSocket && channel.owns_lock()) {
        {
            std::lock_guard<std::mutex> fd(connection.fdMutex);
            connection.commandFd = -1;
        }
        boost::system::error_code ignored;
        connection.commandSocket->shutdown(tcp::socket::shutdown_both, ignored);
        connection.commandSocket->close(ignored);
        connection.commandSocket.reset();
    }
    stopUpload(connection);
    // Its data-port transfers run without apiMutex: they are told to stop.
    cancelTransfers(connection.handle);
    if (auto r = objectListRecord(address))
        stopListStream(*r, 1000, 10000);
    if (auto t = targetLists_.find(address); t != targetLists_.end())
        stopListStream(*t->second, 1000, 10000);
    if (auto t = reducedTargetLists_.find(address); t != reducedTargetLists_.end())
        stopListStream(*t->second, 1000, 10000);

    connections_.erase(address);
    objectLists_.erase(address);
    targetLists_.erase(address);
    reducedTargetLists_.erase(address);
}

int ApiImplementation::setTargetListMode(APIHandle_t handle, int mode)
{
    VMR6400_handleIntern_t *connection = findConnection(handle);
    if (!connection)
        return VMR6400_UNKNOWN_HANDLE;
    if (mode < 0 || mode > 2)
        return VMR6400_VALUE_OUT_OF_SET;
    connection->fullTargetList = mode == 1;
    connection->reducedTargetList = mode == 2;
    // The mender starts and stops the streams, after a restart where the
    // link is down: opening a stream's port waits for its handshake, which
    // on a link that has just gone down (not yet judged dead) lasts up to
    // the connect's time-out. The caller, the window's thread among others,
    // never waits for a sensor.
    ++connection->switchesAsked;
    if (!connection->linkUp)
        requestMend(*connection, true);
    requestMend(*connection, false, mode == 1);
    return 0;
}

bool ApiImplementation::applyTargetSwitches(VMR6400_handleIntern_t &c, const StreamParts &parts)
{
    // Only the target streams change: the command channel and the object
    // list go on, a stream still wanted keeps its connection, and a port
    // that does not open now is tried again at the next get of that list.
    const struct {
        std::shared_ptr<ListStreamRecord> stream;
        bool wanted;
        unsigned short port;
    } streams[] = {{parts.full, c.fullTargetList.load(), TargetListPort},
                   {parts.reduced, c.reducedTargetList.load(), ReducedTargetListPort}};
    bool opened = true;
    for (const auto &s : streams) {
        if (!s.stream || c.removed)
            continue;
        const bool running = s.stream->conn && s.stream->running && s.stream->active;
        if (!s.wanted) {
            if (s.stream->conn || s.stream->thread.joinable())
                stopListStream(*s.stream, 1000, 5000);
            s.stream->restartDue = false;
        } else if (!running && restartTargetStream(c, s.stream, s.port) != 0) {
            s.stream->restartDue = true;
            opened = false;
        }
    }
    return opened;
}

int ApiImplementation::objectListStateForTest(APIHandle_t handle)
{
    std::lock_guard<sensorapi::ApiMutex> guard(apiMutex);
    if (!findConnection(handle))
        return -1;
    auto r = objectListRecord(handle->address);
    return r ? int(r->state) : -1;
}

uint64_t ApiImplementation::sumOverTargetStreams(APIHandle_t handle, uint64_t ListStreamRecord::*field)
{
    std::lock_guard<sensorapi::ApiMutex> guard(apiMutex);
    if (!findConnection(handle))
        return 0;
    uint64_t n = 0;
    const std::string address = handle->address;
    for (ListStreamRecord *r : {static_cast<ListStreamRecord *>(targetLists_.count(address) ? targetLists_[address].get() : nullptr),
                                static_cast<ListStreamRecord *>(reducedTargetLists_.count(address) ? reducedTargetLists_[address].get() : nullptr)}) {
        if (!r)
            continue;
        std::lock_guard<sensorapi::TimedMutex> lock(r->lock);
        n += r->*field;
    }
    return n;
}

uint64_t ApiImplementation::droppedTargetLists(APIHandle_t handle)
{
    return sumOverTargetStreams(handle, &ListStreamRecord::droppedLists);
}

uint64_t ApiImplementation::targetStreamResyncs(APIHandle_t handle)
{
    return sumOverTargetStreams(handle, &ListStreamRecord::resyncs);
}

uint64_t ApiImplementation::foreignTargetLists(APIHandle_t handle)
{
    return sumOverTargetStreams(handle, &ListStreamRecord::foreignLists);
}

bool ApiImplementation::watchedTargetStreams(APIHandle_t handle, std::vector<std::shared_ptr<ListStreamRecord>> *out)
{
    // The streams as the lock-free list answers know them: a stop does not
    // wait behind another thread's long command.
    std::lock_guard<std::mutex> guard(watchMutex_);
    auto it = watched_.find(handle);
    if (it == watched_.end())
        return false;
    for (const auto &r : {it->second.full, it->second.reduced})
        if (r)
            out->push_back(r);
    return true;
}

int ApiImplementation::markTargetListStop(APIHandle_t handle, bool on)
{
    std::vector<std::shared_ptr<ListStreamRecord>> streams;
    if (!watchedTargetStreams(handle, &streams))
        return VMR6400_UNKNOWN_HANDLE;
    for (const auto &r : streams) {
        uint64_t mark = 0;
        if (on) {
            // What the receiver took and what waits in the socket, counted
            // while no read moves bytes from one to the other.
            std::lock_guard<std::mutex> reading(r->readMutex);
            std::shared_ptr<StreamIo> conn = r->conn;
            int waiting = 0;
            if (conn && conn->socket && conn->socket->is_open())
                (void)::ioctl(conn->socket->native_handle(), FIONREAD, &waiting);
            mark = r->bytesTaken + uint64_t(std::max(waiting, 0));
        }
        std::unique_lock<sensorapi::TimedMutex> lock(r->lock, std::defer_lock);
        if (!lock.try_lock_for(std::chrono::milliseconds(1000)))
            continue;
        r->stopAt = on ? std::max<uint64_t>(mark, 1) : 0;
        r->listSettled.notify_all();
    }
    return 0;
}

int ApiImplementation::targetListStopPending(APIHandle_t handle, int waitMs)
{
    std::vector<std::shared_ptr<ListStreamRecord>> streams;
    if (!watchedTargetStreams(handle, &streams))
        return 0;
    const auto now = std::chrono::steady_clock::now();
    const auto until = now + std::chrono::milliseconds(std::max(waitMs, 0));
    // The receiver holds the lock only briefly: a count asked for without a
    // wait still waits for it that long.
    const auto lockUntil = std::max(until, now + std::chrono::milliseconds(100));
    uint64_t pending = 0;
    for (const auto &r : streams) {
        std::unique_lock<sensorapi::TimedMutex> lock(r->lock, std::defer_lock);
        if (!lock.try_lock_until(lockUntil))
            continue;
        if (!r->stopPending())
            continue;
        // Pending: wait until one is settled (a list to hand out, or none
        // left), or the time is up.
        const uint64_t judged = r->judgedTo;
        const uint64_t stored = r->storedSeq;
        while (r->stopPending() && r->stopReadySlot() < 0 && r->judgedTo == judged && r->storedSeq == stored
               && r->listSettled.wait_until(lock, until) != std::cv_status::timeout) {
        }
        pending = std::max(pending, r->stopPendingLists());
    }
    return int(std::min<uint64_t>(pending, INT_MAX));
}

uint64_t ApiImplementation::objectStreamResyncs(APIHandle_t handle)
{
    std::lock_guard<sensorapi::TimedMutex> guard(apiMutex);
    if (!findConnection(handle))
        return 0;
    auto r = objectListRecord(handle->address);
    if (!r)
        return 0;
    std::lock_guard<sensorapi::TimedMutex> lock(r->lock);
    return r->resyncs;
}

uint64_t ApiImplementation::linkRestarts(APIHandle_t handle)
{
    std::lock_guard<sensorapi::ApiMutex> guard(apiMutex);
    const VMR6400_handleIntern_t *connection = findConnection(handle);
    return connection ? connection->linkRestarts.load() : 0;
}

} // namespace sensorapi
