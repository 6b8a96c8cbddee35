// Receiving and sending transfers on the data port, the configuration-file
// upload and downloads, and the block and record commands.
#include "datatransfer.h"

#include "apimessages.h"
#include "commandset.h"
#include "tcpstate.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace sensorapi {

// Sorts out the errors that further attempts cannot cure. A plain refusal (ECONNREFUSED) and a
// timeout are not among them: connectAttempts handles these through its refused flag and the
// silence verdict. An error of 0 gives false.
bool rejectedOnTheWay(int systemError)
{
    switch (systemError) {
    case EHOSTUNREACH: // ICMP host unreachable or prohibited (a firewall's reject)
    case ENETUNREACH: // ICMP net unreachable or prohibited, or no route here
    case EHOSTDOWN:
    case ENONET:
    // EACCES and EPERM also count as rejected, but connectFailure words them differently, because
    // they point at this computer and not at the route.
    case EACCES: // this computer's own rules
    case EPERM: return true;
    default: return false;
    }
}

namespace {

// The silent-port verdict of one series of connect attempts, asked every
// 100 ms and after each unanswered attempt (see ConnectPlan).
class SilenceVerdict
{
public:
    // The clock starts once for the whole series and not for each attempt, so several short
    // attempts and the pauses between them add up to one span of silence.
    explicit SilenceVerdict(const ConnectPlan &plan)
        : plan_(plan)
        , began_(std::chrono::steady_clock::now())
    {
        // Acknowledged already: the request's round trip is over.
        if (plan_.commandRoundTrip && plan_.commandRoundTrip() >= 0)
            ackedAfterMs_ = 0;
    }
    long long sinceFirstMs() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began_).count();
    }
    // Looks at the link now; true once the port counts as silent.
    bool silent()
    {
        // Without a link watch or a round-trip probe there is no proof that the sensor is alive,
        // so the port is never judged silent and the series runs through its attempts.
        if (!plan_.link || !plan_.commandRoundTrip)
            return false;
        const long long silentMs = sinceFirstMs();
        // The way there: every byte of the command socket acknowledged, the
        // request sent before the first handshake among them. The first
        // look that finds it so dates the request's round trip.
        const long long roundTrip = plan_.commandRoundTrip();
        // A negative value means that the request is not known to have arrived. The sensor may
        // then simply not have opened the port yet, so silence proves nothing.
        if (roundTrip < 0)
            return false;
        if (ackedAfterMs_ < 0)
            ackedAfterMs_ = silentMs;
        // The way back: the sensor's bytes keep arriving.
        if (plan_.link->quietMs() >= silentMs / 2)
            return false;
        // The larger of the measured round trip and the time until the acknowledgement was first
        // seen is used. The second is an upper estimate because looks are spaced apart, so a slow
        // link gets more patience and not less.
        roundTripMs_ = std::max(roundTrip, ackedAfterMs_);
        // The wait is a multiple of the round trip, at least waitMs, but the cap has the last
        // word. With a waitMs of 3000 and a cap of 2000 the bound is 2000, even if the round trip
        // asks for more.
        const long long bound = std::min<long long>(
            plan_.silenceCapMs, std::max<long long>(plan_.waitMs, SilentPortRoundTrips * roundTripMs_));
        return silentMs >= bound;
    }
    long long roundTripMs() const { return roundTripMs_; }

private:
    // A reference and not a copy: the plan must outlive the verdict. In connectAttempts both live
    // for the length of the call.
    const ConnectPlan &plan_;
    std::chrono::steady_clock::time_point began_;
    // -1 means that no acknowledgement has been seen yet. The first sighting is kept and later
    // looks do not move it.
    long long ackedAfterMs_ = -1;
    long long roundTripMs_ = -1;
};

} // namespace

PortConnect connectAttempts(const std::string &address, unsigned short port, asio::io_context &io,
                            const ConnectPlan &plan)
{
    PortConnect c;
    c.waitMs = plan.waitMs;
    auto stopAsked = [&] { return plan.stop && plan.stop(); };
    // Created before the first attempt, since its constructor starts the clock that the silence is
    // measured with.
    SilenceVerdict verdict(plan);
    bool silent = false;
    // Handed to connectWithDeadline so that a running attempt can be ended early. A silent verdict
    // is remembered in the outer variable: a later look could say no again, for instance when the
    // link goes quiet, and the reason for ending the attempt would be lost.
    auto endAttempt = [&] {
        if (stopAsked())
            return true;
        silent = silent || verdict.silent();
        return silent;
    };
    // Replaces the duration of the last attempt by the time since the first one, because the
    // verdict rests on the whole series and the failure text names that wait.
    auto judgedSilent = [&] {
        c.portSilent = true;
        c.commandRoundTripMs = verdict.roundTripMs();
        c.waitedMs = verdict.sinceFirstMs();
    };
    for (int attempt = 1; attempt <= plan.attempts; ++attempt) {
        if (stopAsked()) {
            c.stopped = true;
            return c;
        }
        int outcome = 0;
        bool refused = false;
        int systemError = 0;
        const auto began = std::chrono::steady_clock::now();
        c.socket = ApiImplementation::instance().connectWithDeadline(
            address, std::to_string(port), io, &outcome, plan.waitMs, nullptr, &refused, endAttempt, &systemError);
        // Set before the result is looked at, so that it is right on each way out that follows.
        // The field used, in contrast, is set on success only.
        c.attempts = attempt;
        if (c.socket) {
            c.used = attempt;
            return c;
        }
        // Asked again right after the attempt: a stop ends the attempt through endAttempt and
        // leaves no socket, and without this test it would be reported as a failure to connect.
        if (stopAsked()) {
            c.stopped = true;
            return c;
        }
        c.refused = refused;
        c.systemError = systemError;
        const auto tookMs
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
        c.waitedMs = tookMs;
        // Tested before the silence and the quiet link, since an explicit error from the route is
        // stronger evidence than a missing answer. A refusal is excluded because it is an answer
        // from the port.
        if (!refused && rejectedOnTheWay(systemError)) {
            // The kernel heard from the way that the port is closed to us:
            // known at once, and the same for every further attempt.
            c.rejected = true;
            // -1 says that there was no link watch, so the text can leave out any statement about
            // the sensor's other data.
            c.sensorQuietMs = plan.link ? plan.link->quietMs() : -1;
            return c;
        }
        if (!refused && (silent || verdict.silent())) {
            judgedSilent();
            return c;
        }
        // Two conditions guard the verdict: the attempt lasted at least half its wait, and the
        // link was quiet for all of it. With a waitMs of 3000, an attempt of 3000 ms and 3500 ms
        // of quiet end the series; after a failure at 100 ms the next attempt still follows.
        if (!refused && plan.link && tookMs >= plan.waitMs / 2 && plan.link->quietMs() >= tookMs) {
            // Not a byte from the sensor on any socket while the handshake
            // went unanswered: the link is down, and further attempts would
            // only wait as long again.
            c.linkQuiet = true;
            return c;
        }
        if (attempt < plan.attempts) {
            // The pause in slices, so that a stop is seen within one; the
            // port's silence counts on.
            for (int waited = 0; waited < plan.pauseMs && !stopAsked(); waited += TransferSliceMs) {
                // The last slice is cut to what is left of the pause. If a slice were 200 ms, a
                // pause of 500 ms would sleep 200, 200 and 100.
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(std::min(TransferSliceMs, plan.pauseMs - waited)));
                // After a refusal the port has answered, so the pause is waited out without asking
                // for silence.
                if (!refused && verdict.silent()) {
                    judgedSilent();
                    return c;
                }
            }
        }
    }
    // Reached when the last attempt failed without a final verdict. The refused flag and the
    // system error then describe the last attempt, not the ones before it.
    return c;
}

std::string connectFailure(const PortConnect &c, unsigned short port, const char *what)
{
    // The failure text follows the flags in a fixed order, rejected, silent, refused, quiet link,
    // then any other system error. A new flag has to be placed by how much it explains, because
    // the first match returns.
    const std::string where = std::string(what) + " connection on port " + std::to_string(port);
    const std::string wait = waitedText(c.waitedMs);
    const std::string portName = "the sensor's " + std::string(port == DataTransferPort ? "data" : what) + " port (TCP "
                                 + std::to_string(port) + ")";
    const std::string attempts = std::to_string(c.attempts) + (c.attempts == 1 ? " attempt" : " attempts");
    if (c.rejected) {
        const std::string head = portName + " was rejected on the way (" + std::strerror(c.systemError) + ")";
        // The way says the host itself cannot be reached: a sensor switched
        // off or cut off answers so as well as a rule on the way, unless the
        // sensor's own bytes still arrive.
        const bool hostUnreachable = c.systemError == EHOSTUNREACH || c.systemError == ENETUNREACH
                                     || c.systemError == EHOSTDOWN || c.systemError == ENONET;
        // What remains here is EACCES or EPERM, which rejectedOnTheWay counts as rules of this
        // computer, so the sensor is not mentioned as a cause.
        if (!hostUnreachable)
            return head + ": a firewall on this computer rejects the port";
        // The lower limit keeps an unknown quiet time of -1 from passing as fresh data. The sensor
        // is called reachable only when its bytes arrived recently.
        if (c.sensorQuietMs >= 0 && c.sensorQuietMs < SensorQuietMs)
            return head
                   + " while the sensor's data arrives: a firewall or router between this computer and the "
                     "sensor rejects the port";
        const std::string quiet = c.sensorQuietMs >= 0
                                      ? ", and nothing has come from the sensor for " + waitedText(c.sensorQuietMs)
                                      : std::string();
        return head + quiet
               + ": the sensor is switched off or cannot be reached, or a firewall or router on the way rejects "
                 "the port";
    }
    if (c.portSilent)
        return portName + " did not answer within " + wait + ", while its command port answers (round trip "
               + (c.commandRoundTripMs < 1 ? std::string("under 1 ms") : waitedText(c.commandRoundTripMs))
               + "): a firewall or router on the way may block the port, or the sensor's transfer service hangs";
    // An attempt can be marked as refused without a system error, so ECONNREFUSED stands in and
    // the text does not end in the message for error 0.
    if (c.refused)
        return "the sensor refused the " + where + " (" + attempts
               + "): " + std::strerror(c.systemError != 0 ? c.systemError : ECONNREFUSED)
               + "; it did not take the request, or a firewall on the way refuses the port";
    if (c.linkQuiet)
        return "nothing answered the " + where + " within " + wait
               + ", and no byte came from the sensor meanwhile: check the link to the sensor";
    if (c.systemError != 0)
        return "the " + where + " failed (" + attempts + "): " + std::strerror(c.systemError);
    return "nothing answered the " + where + " within " + wait + " (" + attempts
           + "): the link to the sensor is too slow or congested";
}

int readExactly(tcp::socket &socket, unsigned char *data, std::size_t size, int pieceMs, std::size_t maxPiece,
                int totalMs)
{
    // Two limits work together: pieceMs bounds one read, and this deadline bounds the whole. A
    // peer that sends one byte at a time keeps renewing the first but cannot move the second.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(totalMs);
    std::size_t have = 0;
    while (have < size) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return VMR6400_TIMEOUT;
        // The wait for a piece is cut to the time left. With a pieceMs of 5000 and 1200 ms left,
        // the read waits 1200 ms.
        IoResult r = readSomeWithin(socket, data + have, std::min(size - have, maxPiece),
                                    int(std::min<long long>(pieceMs, left)));
        // Bytes read before a failure stay in the caller's buffer, but their number is not
        // reported, so the buffer must not be used unless the result is 0.
        if (r.outcome != 0)
            return r.outcome;
        have += r.bytes;
    }
    return 0;
}

namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// The calling thread's transfer watch (VMR6400_setTransferWatch).
thread_local VMR6400_TransferWatch_t threadWatch = nullptr;
// The watch and its context belong to the thread that set them, so a transfer asks only the watch
// of the thread that runs it.
thread_local void *threadWatchContext = nullptr;

// Running transfers by handle, and each handle's transfer slot while a
// transfer holds or waits for it. Handles are never freed nor reused, so
// their addresses are stable keys.
std::mutex registryMutex;
// A multimap, so that a handle may have several entries. The weak pointers do not keep a job alive
// after its transfer has ended.
std::multimap<const void *, std::weak_ptr<TransferJob>> registry;   // under registryMutex
// Weak as well: a slot lives as long as some transfer holds its shared pointer, and transferSlot
// makes a new one after that.
std::map<const void *, std::weak_ptr<TimedMutex>> transferSlots;    // under registryMutex

} // namespace

void TransferJob::attach(int socketFd)
{
    // cancelNow takes the same mutex. A cancel therefore either comes before this and is found in
    // the flag below, or comes after it and finds the descriptor; it cannot slip between the two.
    std::lock_guard<std::mutex> lock(mutex);
    fd = socketFd;
    if (cancel)
        ::shutdown(fd, SHUT_RDWR);
}

void TransferJob::detach()
{
    std::lock_guard<std::mutex> lock(mutex);
    // From here on a cancel sets the flag but no longer touches a socket. This has to happen
    // before the descriptor is closed.
    fd = -1;
}

void TransferJob::cancelNow()
{
    std::lock_guard<std::mutex> lock(mutex);
    // The flag is set before the shutdown, so the thread that wakes from the socket finds it and
    // reports a cancel instead of a broken connection. A second call does no harm.
    cancel = true;
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR); // a blocked read or send returns at once
}

std::shared_ptr<void> registerTransfer(APIHandle_t handle, const std::shared_ptr<TransferJob> &job)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    // Entries whose job is gone are swept out here. The job must therefore outlive the token
    // returned below; otherwise this sweep would erase its entry, and the token would later erase
    // through a dead iterator.
    for (auto it = registry.begin(); it != registry.end();)
        it = it->second.expired() ? registry.erase(it) : std::next(it);
    auto entry = registry.emplace(handle, job);
    // The pointer is null, but it owns its deleter, which takes the entry out when the last copy
    // goes. The token must be kept for the length of the transfer, and it tests as false although
    // it is in force.
    return std::shared_ptr<void>(nullptr, [entry](void *) {
        std::lock_guard<std::mutex> guard(registryMutex);
        registry.erase(entry);
    });
}

int cancelTransfers(APIHandle_t handle)
{
    // The jobs are collected under registryMutex and cancelled after it is released, so no job
    // mutex is taken while the registry is locked. The shared pointers keep the jobs alive in
    // between.
    std::vector<std::shared_ptr<TransferJob>> jobs;
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        for (auto &entry : registry)
            if (!handle || entry.first == handle)
                if (auto job = entry.second.lock())
                    jobs.push_back(std::move(job));
    }
    for (auto &job : jobs)
        job->cancelNow();
    // The number of jobs that were told to stop. They may still be running when this returns.
    return int(jobs.size());
}

std::shared_ptr<TimedMutex> transferSlot(APIHandle_t handle)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    // A slot no transfer holds any more is dropped, so that the map keeps
    // only the connections with a transfer under way.
    for (auto it = transferSlots.begin(); it != transferSlots.end();)
        it = it->second.expired() && it->first != handle ? transferSlots.erase(it) : std::next(it);
    // Creates an empty entry for a new handle. Such an entry and one whose slot has expired look
    // the same to the lock below, and both get a fresh mutex, while transfers that overlap on one
    // handle share theirs.
    std::weak_ptr<TimedMutex> &known = transferSlots[handle];
    std::shared_ptr<TimedMutex> slot = known.lock();
    if (!slot) {
        slot = std::make_shared<TimedMutex>();
        known = slot;
    }
    return slot;
}

bool watchAsksToStop(uint64_t done, uint64_t total)
{
    // Without a watch the answer is no. The callback runs in the transferring thread, so the
    // transfer stands still until it returns; a nonzero result asks for the stop.
    return threadWatch && threadWatch(threadWatchContext, done, total) != 0;
}

namespace {
int moveBytes(tcp::socket &socket, unsigned char *in, const unsigned char *out, std::size_t size,
              std::size_t maxPiece, int stallMs, TransferJob &job, int pauseMs)
{
    // Exactly one of the two buffers is given, and it decides the direction. The wrappers
    // moveWithProgress see to that.
    const bool reading = in != nullptr;
    std::size_t have = 0;
    StallWatch stall(socket.native_handle(), stallMs);
    // Set one second into the past so that the first pass asks the watch at once and does not wait
    // for 50 ms.
    auto lastAsked = Clock::now() - std::chrono::seconds(1);
    auto stopAsked = [&] {
        // The flag, which another thread may set, is looked at on each pass, but the watch
        // callback is asked at most every 50 ms. Once the job is cancelled the watch is no longer
        // called.
        if (!job.cancel && msSince(lastAsked) >= 50) {
            lastAsked = Clock::now();
            if (watchAsksToStop(job.done, job.total))
                job.cancelNow();
        }
        return job.cancel.load();
    };
    while (have < size) {
        if (stopAsked())
            return VMR6400_TRANSFER_CANCELLED;
        if (pauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        // Short slices, so that a cancel and the watch are seen in time; the
        // stall rule counts from the last byte that moved.
        const std::size_t piece = std::min(size - have, maxPiece);
        // A slice bounds how long one call blocks, not how long the transfer may take. A timeout
        // of a slice is normal and leads back to the top of the loop.
        IoResult r = reading ? readSomeWithin(socket, in + have, piece, TransferSliceMs)
                             : writeAllWithin(socket, out + have, piece, TransferSliceMs);
        // Bytes are counted before the outcome is judged, because a slice can time out after part
        // of its piece. If 300 of 1024 bytes moved, the next pass goes on at offset 300 and
        // nothing is skipped or sent twice.
        if (r.bytes > 0) {
            have += r.bytes;
            job.done += r.bytes;
            stall.moved();
            if (job.link)
                job.link->received();
        }
        if (r.outcome == 0)
            continue;
        // A cancel shuts the socket down, which shows here as an error or a close. The flag is
        // tested first so that this is not taken for a failure of the connection.
        if (job.cancel)
            return VMR6400_TRANSFER_CANCELLED;
        // Anything but a timeout is final. The system error is kept in the job, where failMove
        // finds it for its text.
        if (r.outcome != VMR6400_TIMEOUT) {
            job.systemError = r.error;
            return r.outcome;
        }
        if (stall.stalled())
            return VMR6400_TIMEOUT;
    }
    return 0;
}

std::atomic<int> stallForTests{0};
} // namespace

int transferStallMs()
{
    // 0 stands for no override. A value of 0 or less leads to the nominal stall time, so a test
    // can reset it with 0.
    const int set = stallForTests.load(std::memory_order_relaxed);
    return set > 0 ? set : TransferStallMs;
}

void setTransferStallMsForTests(int ms)
{
    stallForTests.store(ms, std::memory_order_relaxed);
}

int moveWithProgress(tcp::socket &socket, unsigned char *readInto, std::size_t size, std::size_t maxPiece,
                     int stallMs, TransferJob &job, int pauseMs)
{
    // The two overloads differ in the constness of the buffer: a pointer to mutable bytes selects
    // reading, one to const bytes writing. A caller that sends from a mutable buffer must cast it
    // to const, or it would read into it.
    return moveBytes(socket, readInto, nullptr, size, maxPiece, stallMs, job, pauseMs);
}

int moveWithProgress(tcp::socket &socket, const unsigned char *writeFrom, std::size_t size, std::size_t maxPiece,
                     int stallMs, TransferJob &job)
{
    return moveBytes(socket, nullptr, writeFrom, size, maxPiece, stallMs, job, 0);
}

namespace {

// The first half of every transfer: the connection's transfer slot, then
// under apiMutex the handle check and the request frame, and the job's
// registration; apiMutex is released before the data port is touched.
struct OpenedTransfer {
    std::shared_ptr<TimedMutex> slot;
    // Declared after the slot and so destroyed before it: the mutex is unlocked while it still
    // exists.
    std::unique_lock<TimedMutex> slotLock;
    std::shared_ptr<TransferJob> job = std::make_shared<TransferJob>();
    // Declared after the job so that it is destroyed first. That order keeps the registry entry
    // from outliving its job, which registerTransfer relies on.
    std::shared_ptr<void> registration;
    std::string address;
};

int openTransfer(APIHandle_t handle, const CommandFrame &request, OpenedTransfer *t)
{
    if (!handle)
        return VMR6400_UNKNOWN_HANDLE;
    t->slot = transferSlot(handle);
    t->slotLock = std::unique_lock<TimedMutex>(*t->slot, std::defer_lock);
    // The slot is taken before apiMutex. Waiting up to 10 s for another transfer on this
    // connection therefore does not hold up commands that need apiMutex.
    if (!t->slotLock.try_lock_for(std::chrono::milliseconds(10000)))
        return VMR6400_API_BUSY;
    // Registered as soon as the slot is held: a cancel now reaches the job before it has a socket,
    // and attach acts on it later.
    t->registration = registerTransfer(handle, t->job);
    // The process's latest failure stays: another thread may be about to
    // show it for a transfer that ended before this one.
    forgetThreadFailure();
    return withApiLock([&](ApiImplementation &api) -> int {
        if (!api.findConnection(handle))
            return VMR6400_UNKNOWN_HANDLE;
        // Only an unknown handle ends the transfer here: whether the sensor
        // took the request shows on the data port.
        if (api.sendFrame(handle, request, true) == VMR6400_UNKNOWN_HANDLE)
            return VMR6400_UNKNOWN_HANDLE;
        // Looked up again after the send, and the earlier result is not reused, so the fields
        // below are read from a connection that is still known.
        auto *connection = api.findConnection(handle);
        if (!connection)
            return VMR6400_UNKNOWN_HANDLE;
        // What the data port stage needs is copied while apiMutex is held, since it is released on
        // return and the connection may change after that.
        t->address = handle->address;
        t->job->link = connection->link;
        t->job->connectWaitMs = handshakeWaitMs(*connection);
        t->job->connection = api.connectionOf(handle);
        return 0;
    });
}

} // namespace

std::function<long long()> commandProbe(const std::weak_ptr<VMR6400_handleIntern_t> &connection)
{
    return [connection]() -> long long {
        // The probe holds no ownership, so it does not keep a closed connection alive. If the
        // connection is gone it gives -1, which SilenceVerdict takes as no acknowledgement and
        // hence no verdict.
        auto c = connection.lock();
        return c ? commandRoundTripIfAnswered(*c) : -1;
    };
}

namespace {

// Connects to the data port in `attempts` tries, each waiting as long as
// the link needs for a handshake, giving up when the transfer is cancelled.
std::unique_ptr<tcp::socket> connectDataPort(OpenedTransfer &t, asio::io_context &io, int attempts, int *status)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ConnectPlan plan;
    plan.attempts = attempts;
    plan.pauseMs = 500;
    plan.waitMs = t.job->connectWaitMs;
    plan.link = t.job->link;
    plan.commandRoundTrip = commandProbe(t.job->connection);
    TransferJob &job = *t.job;
    // The job is captured by reference and outlives the plan. For a receiving transfer the total
    // is still 0 here, as the size is announced after the connect; a sending transfer has set it
    // already.
    plan.stop = [&job] { return job.cancel || watchAsksToStop(0, job.total); };
    PortConnect c = connectAttempts(t.address, DataTransferPort, io, plan);
    if (c.socket) {
        // From here on a cancel can shut the socket down. If one came during the connect, attach
        // does so at once, and the first move returns the cancel.
        t.job->attach(c.socket->native_handle());
        return std::move(c.socket);
    }
    if (c.stopped) {
        *status = VMR6400_TRANSFER_CANCELLED;
        return nullptr;
    }
    *status = failConnect(c, DataTransferPort, "transfer");
    return nullptr;
}

void closeTransferSocket(TransferJob &job, tcp::socket &socket, bool shutdownFirst)
{
    job.detach(); // never shut down a descriptor number that gets reused
    // Errors of the shutdown and the close are dropped because the result of the transfer is
    // settled before this is called.
    boost::system::error_code ignored;
    if (shutdownFirst)
        socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

} // namespace

namespace {
// Why the calling thread's, and the process's, last transfer failed with
// VMR6400_SOCKET_ERROR. A reader gets a pointer into its own thread's copy.
thread_local bool threadHasFailure = false;
thread_local std::string threadFailure;
thread_local bool threadStalled = false;
thread_local bool threadPortDead = false;
thread_local bool threadFileFailure = false;
// Holds the copy that lastTransferFailure and lastFileFailure point into when the failure came
// from another thread. The pointer stays good until this thread copies the next one.
thread_local std::string threadLatestCopy;
std::mutex latestMutex;
bool latestHasFailure = false;
bool latestFileFailure = false;
std::string latestFailure;

void noteFailure(std::string text, bool stalled, bool file)
{
    threadHasFailure = true;
    // Copied here and moved into the shared variable at the end; the other way round would leave
    // this thread with an unspecified text.
    threadFailure = text;
    threadStalled = stalled;
    threadFileFailure = file;
    // Reset with each new failure. Callers that know the port is dead must therefore set the flag
    // after this, as failMove and failConnect do.
    threadPortDead = false;
    std::lock_guard<std::mutex> lock(latestMutex);
    latestHasFailure = true;
    latestFileFailure = file;
    latestFailure = std::move(text);
}

// "10 s", "20 s"; below a second in ms (a test's short stall).
std::string waitText(long long ms)
{
    // Whole seconds, cut and not rounded: 12900 ms reads as 12 s, and 300 ms stays 300 ms.
    return ms >= 1000 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}
} // namespace

int failTransfer(int outcome, const char *why, const char *stalled)
{
    // A cancel is passed through and leaves no failure behind, so an earlier text is not replaced
    // by it.
    if (outcome == VMR6400_TRANSFER_CANCELLED)
        return outcome;
    std::string text = why;
    if (outcome == VMR6400_TIMEOUT && stalled) {
        // The wait the stall rule really gave, not the nominal one.
        text = stalled;
        // The first %s in the text is replaced by the measured wait. A text without it is used as
        // it stands, which failConnect makes use of.
        const std::string::size_type at = text.find("%s");
        if (at != std::string::npos) {
            const long long quiet = lastStallQuietMs();
            text.replace(at, 2, quiet >= 0 ? waitText(quiet) : std::string("its wait"));
        }
    }
    // The caller gets VMR6400_SOCKET_ERROR for a timeout too. That it was a stall survives in this
    // flag, which VMR6400_transferStalled reports.
    noteFailure(std::move(text), outcome == VMR6400_TIMEOUT, false);
    return VMR6400_SOCKET_ERROR;
}

int failMove(int outcome, const TransferJob &job, const char *why, const char *stalled)
{
    // Without a system error, and for timeouts and cancels, the plain texts do; otherwise the
    // error of the system is added in brackets.
    if (outcome == VMR6400_TIMEOUT || outcome == VMR6400_TRANSFER_CANCELLED || job.systemError == 0)
        return failTransfer(outcome, why, stalled);
    const std::string text = std::string(why) + " (" + std::strerror(job.systemError) + ")";
    const int status = failTransfer(outcome, text.c_str());
    // Has to follow failTransfer, which clears the flag through noteFailure.
    threadPortDead = rejectedOnTheWay(job.systemError);
    return status;
}

int failConnect(const PortConnect &c, unsigned short port, const char *what)
{
    // An unanswered connect over a silent link is a wait that saw no byte:
    // a caller does not try again into it.
    const std::string why = connectFailure(c, port, what);
    // The same text is given twice so that a quiet link keeps its own wording although it is
    // passed as a timeout. Passing it so sets the stalled flag.
    const int status = failTransfer(c.linkQuiet ? VMR6400_TIMEOUT : VMR6400_SOCKET_ERROR, why.c_str(), why.c_str());
    threadPortDead = c.refused || c.rejected || c.portSilent;
    return status;
}

int failFile(const char *what, int error)
{
    // An error of 0 stands for a failure without a system cause, such as an empty file, and adds
    // nothing to the text.
    std::string text = what;
    if (error != 0)
        text += std::string(": ") + std::strerror(error);
    noteFailure(std::move(text), false, true);
    return VMR6400_FILE_ERROR;
}

void forgetThreadFailure()
{
    // Clears the record of this thread only; the shared one is left alone. clearTransferFailure
    // clears both.
    threadHasFailure = false;
    threadFailure.clear();
    threadStalled = false;
    threadPortDead = false;
    threadFileFailure = false;
}

const char *lastFileFailure()
{
    // The thread's own failure has priority even when it is not about a file. The answer is then
    // null, and an older file failure of another thread is not shown for it.
    if (threadHasFailure)
        return threadFileFailure ? threadFailure.c_str() : nullptr;
    std::lock_guard<std::mutex> lock(latestMutex);
    if (!latestHasFailure || !latestFileFailure)
        return nullptr;
    threadLatestCopy = latestFailure;
    return threadLatestCopy.c_str();
}

// The shared record is not consulted here, so a thread that did not run the transfer gets false.
bool lastTransferStalled() { return threadHasFailure && threadStalled; }

bool lastTransferPortDead() { return threadHasFailure && threadPortDead; }

void clearTransferFailure()
{
    threadHasFailure = false;
    threadFailure.clear();
    threadStalled = false;
    threadPortDead = false;
    threadFileFailure = false;
    std::lock_guard<std::mutex> lock(latestMutex);
    latestHasFailure = false;
    latestFileFailure = false;
    latestFailure.clear();
}

const char *lastTransferFailure()
{
    // Points straight into this thread's text. The pointer is good until the thread records or
    // clears a failure, so a caller that keeps the text longer has to copy it.
    if (threadHasFailure)
        return threadFailure.c_str();
    std::lock_guard<std::mutex> lock(latestMutex);
    if (!latestHasFailure)
        return nullptr;
    threadLatestCopy = latestFailure;
    return threadLatestCopy.c_str();
}

int waitUntilAcknowledged(tcp::socket &socket, TransferJob &job, int stallMs)
{
    const int fd = socket.native_handle();
    // -1 marks that no look has been taken yet. The first look starts the stall count but is not
    // reported as a sign of life.
    int lastOutstanding = -1;
    StallWatch stall(fd, stallMs);
    auto lastAsked = Clock::now();
    for (;;) {
        // Bytes written and not yet acknowledged by the sensor, sent or not.
        int outstanding = 0;
        if (::ioctl(fd, SIOCOUTQ, &outstanding) != 0)
            return VMR6400_SOCKET_ERROR;
        // Tested before the error checks below: once every byte is acknowledged, a sensor that
        // closes or resets afterwards does not spoil the result.
        if (outstanding == 0)
            return 0;
        // Progress is a shrinking number. With looks of 5000, 5000 and 3000 bytes the second
        // counts toward the stall, and the third restarts it and tells the link watch that the
        // sensor answers.
        if (lastOutstanding < 0 || outstanding < lastOutstanding) {
            if (lastOutstanding >= 0 && job.link)
                job.link->received(); // the sensor's acknowledgements arrive
            lastOutstanding = outstanding;
            stall.moved();
        }
        if (job.cancel)
            return VMR6400_TRANSFER_CANCELLED;
        if (msSince(lastAsked) >= 50) {
            lastAsked = Clock::now();
            if (watchAsksToStop(job.done, job.total)) {
                job.cancelNow();
                return VMR6400_TRANSFER_CANCELLED;
            }
        }
        if (stall.stalled())
            return VMR6400_TIMEOUT;
        // A reset or a failed route shows as an error on the socket.
        int error = 0;
        socklen_t length = sizeof error;
        // Reading SO_ERROR also clears it, so the value is stored in the job at once for the
        // failure text.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error != 0) {
            job.systemError = error;
            return VMR6400_RESET_OR_UNUSABLE;
        }
        pollfd p{fd, POLLRDHUP, 0};
        // The poll is also the 10 ms pause of the loop. POLLERR and POLLHUP are reported without
        // being asked for. A half-close by the sensor alone is not treated as a failure, as
        // acknowledgements can still arrive.
        if (::poll(&p, 1, 10) > 0 && (p.revents & (POLLERR | POLLHUP)))
            return job.cancel ? VMR6400_TRANSFER_CANCELLED : VMR6400_RESET_OR_UNUSABLE;
    }
}

int ApiImplementation::receiveTransfer(APIHandle_t handle, const CommandFrame &request, const TransferSize &expected,
                                       std::vector<unsigned char> *block)
{
    // Emptied first and filled as the last step, so a failed transfer leaves an empty block and
    // not an old or partial one.
    block->clear();
    checkTransferThread("receiving transfer");
    OpenedTransfer t;
    if (int status = openTransfer(handle, request, &t))
        return status;
    try {
        // Declared before the socket so that the socket, which depends on it, is destroyed first.
        asio::io_context io;
        int status = 0;
        auto socket = connectDataPort(t, io, 10, &status);
        if (!socket)
            return status;
        // The size header may arrive in pieces; a header that never completes
        // is a failed transfer, not an empty one.
        unsigned char header[4];
        if (int r = moveWithProgress(*socket, header, 4, 4, PieceWaitMs, *t.job)) {
            closeTransferSocket(*t.job, *socket, true);
            return failMove(r, *t.job, "the connection broke off before the size header was whole",
                            t.job->done > 0 ? "the size header stopped half-way: no byte for %s"
                                            : "the sensor sent no size header within %s");
        }
        // The four header bytes were counted by the move. The count goes back to 0 so that the
        // watch sees the progress of the block alone.
        t.job->done = 0;
        // The size comes with the low byte first: the bytes 00 04 00 00 give 1024. The casts come
        // before the shifts, because a byte of 0x80 or more shifted by 24 as an int would not fit.
        const uint32_t size = uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16
                              | uint32_t(header[3]) << 24;
        // The announced size comes from the sensor: check it before taking
        // memory for it or inviting the block.
        if (!expected.accepts(size)) {
            closeTransferSocket(*t.job, *socket, true);
            return failTransfer(VMR6400_SOCKET_ERROR, "the sensor announced a size the request does not allow");
        }
        t.job->total = size;
        // The memory is taken before the answer below, so a lack of it ends the transfer before
        // the sensor is invited to send.
        std::vector<unsigned char> data(size);
        unsigned char ready[3] = {'R', 'D', 'Y'};
        // The cast selects the sending overload; without it the mutable array would match the
        // reading one.
        if (int r = moveWithProgress(*socket, static_cast<const unsigned char *>(ready), 3, 3, PieceWaitMs, *t.job)) {
            closeTransferSocket(*t.job, *socket, true);
            return failMove(r, *t.job, "the connection broke off before the block", "the sensor took no answer for %s");
        }
        t.job->done = 0;
        // With an announced size of 0, if the request allows it, the loop does not run and the
        // result is an empty block with status 0.
        if (int r = moveWithProgress(*socket, data.data(), size, 1024, transferStallMs(), *t.job)) {
            closeTransferSocket(*t.job, *socket, true);
            return failMove(r, *t.job,
                            r == VMR6400_CLOSED_BY_SENSOR ? "the sensor closed the connection before the whole block"
                                                          : "the connection broke off during the block",
                            "no data for %s");
        }
        closeTransferSocket(*t.job, *socket, true);
        *block = std::move(data);
        return 0;
    } catch (const std::bad_alloc &) {
        return VMR6400_NO_MEMORY;
    } catch (...) {
        return VMR6400_SOCKET_ERROR;
    }
}

int ApiImplementation::sendTransfer(APIHandle_t handle, uint32_t commandId, const void *data, uint32_t length)
{
    checkTransferThread("sending transfer");
    const commandset::CommandDescriptor *d = commandset::findCommand(commandId);
    if (!d)
        return VMR6400_UNKNOWN_COMMAND;
    CommandFrame request;
    // The length of the data is the single word of the request, so the sensor learns the size from
    // the command port and no size header is sent on the data port.
    commandset::encodeRequest(*d, &length, 1, &request);
    OpenedTransfer t;
    if (int status = openTransfer(handle, request, &t))
        return status;
    try {
        // Set before the connect, so the watch is given the real total while the port is still
        // being tried.
        t.job->total = length;
        asio::io_context io;
        int status = 0;
        auto socket = connectDataPort(t, io, 5, &status);
        if (!socket)
            return status;
        // Writes of at most 64 KiB, so that the progress and a cancel are seen
        // while a slow link drains the socket's buffer.
        if (length > 0) {
            if (int r = moveWithProgress(*socket, static_cast<const unsigned char *>(data), length, 65536,
                                         transferStallMs(), *t.job)) {
                closeTransferSocket(*t.job, *socket, true);
                return failMove(r, *t.job, "the connection broke off before the sensor had every byte",
                                "the sensor took no byte for %s");
            }
            // Handed to the socket is not yet with the sensor: done only when
            // it has acknowledged every byte, so that a cut now is a failure.
            if (int r = waitUntilAcknowledged(*socket, *t.job, transferStallMs())) {
                closeTransferSocket(*t.job, *socket, true);
                return failMove(r, *t.job, "the connection broke off before the sensor had every byte",
                                "the sensor acknowledged no byte for %s");
            }
        }
        closeTransferSocket(*t.job, *socket, false);
        // Success means that the sensor's side of the connection has acknowledged the bytes.
        // Whether the sensor accepts their content is not known here.
        return 0;
    } catch (const std::bad_alloc &) {
        return VMR6400_NO_MEMORY;
    } catch (...) {
        return VMR6400_SOCKET_ERROR;
    }
}

// ---- local files -------------------------------------------------------------

int readWholeFile(const char *path, std::vector<unsigned char> *bytes)
{
    std::FILE *f = std::fopen(path, "rb");
    if (!f)
        return failFile("the file cannot be opened for reading", errno);
    int status = 0;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    // ftell gives -1 on failure, which this catches together with a failed rewind, so a negative
    // size is not turned into a huge unsigned one.
    if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        status = failFile("the file's size cannot be read", errno);
    } else if (size == 0) {
        status = failFile("the file is empty (0 bytes)", 0);
    } else if (uint64_t(size) > 0xFFFFFFFFull) {
        // The length travels as one 32-bit word, so 4294967295 bytes is the largest size. No
        // failure text is recorded, since this status has a fixed one in
        // VMR6400_transferFailureText.
        status = VMR6400_FILE_TOO_LARGE;
    } else {
        bytes->resize(std::size_t(size));
        // Cleared so that an error left over from an earlier call is not named as the cause. A
        // short read without a stream error means that the file ended early, for example because
        // it was shortened meanwhile.
        errno = 0;
        if (std::fread(bytes->data(), 1, bytes->size(), f) != bytes->size())
            status = failFile(std::ferror(f) ? "the file cannot be read" : "the file ended before its size",
                              std::ferror(f) ? errno : 0);
    }
    std::fclose(f);
    return status;
}

int writeFileReplacing(const char *path, const std::vector<unsigned char> &bytes)
{
    std::random_device seed;
    std::string temporary;
    int fd = -1;
    // A new random name is tried only when the last one was taken; another error ends at once.
    // After 16 taken names the failure is reported as EEXIST.
    for (int tries = 0; tries < 16 && fd < 0; ++tries) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".part%08x", unsigned(seed()));
        temporary = std::string(path) + suffix;
        // O_EXCL makes the call fail on an existing name, so no other file is overwritten. The
        // temporary file lies beside the target, in the same directory, which the rename below
        // needs in order to replace the target in one step.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            return failFile("the file cannot be created", errno);
    }
    if (fd < 0)
        return failFile("the file cannot be created", EEXIST);
    std::size_t written = 0;
    int error = 0;
    // write may take fewer bytes than asked, so the loop goes on from what was written. An empty
    // block skips it and produces an empty file.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno and would repeat forever, so it is treated as a
            // full disk.
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        written += std::size_t(n);
    }
    // The data is forced to the disk before the rename. Otherwise a crash could leave the target's
    // name on a file whose content was never stored.
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    // The descriptor is closed after an error as well, but the first error is the one that is
    // kept.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    const char *what = error != 0 ? "the file cannot be written" : nullptr;
    // The target is touched only after a whole write, so until then a reader of the path finds the
    // old file.
    if (!what && std::rename(temporary.c_str(), path) != 0) {
        // Saved at once, because the unlink below may change errno.
        error = errno;
        what = "the written file cannot take its name";
    }
    if (what) {
        ::unlink(temporary.c_str());
        return failFile(what, error);
    }
    return 0;
}

namespace {

int downloadFile(APIHandle_t handle, uint32_t id, const char *path)
{
    if (!path)
        return VMR6400_NULL_POINTER;
    // No apiMutex here: the transfer takes it for its request only, and the
    // file is written after the block has arrived whole.
    CommandFrame request;
    // The descriptor is used without a null test, so the ids passed in must be in the table. The
    // same holds for receiveInto.
    commandset::encodeRequest(*commandset::findCommand(id), nullptr, 0, &request);
    std::vector<unsigned char> bytes;
    if (int status = ApiImplementation::instance().receiveTransfer(
            handle, request, TransferSize::file(VMR6400_DOWNLOAD_LIMIT), &bytes))
        return status;
    return writeFileReplacing(path, bytes);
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
    std::vector<unsigned char> bytes;
    if (int status = receiveInto(handle, id, words, TransferSize::exact(size), &bytes))
        return status;
    // The transfer accepted exactly this size, so the copy stays within the received bytes. The
    // caller's buffer is untouched when the transfer fails.
    std::memcpy(out, bytes.data(), size);
    return 0;
}

int receiveLength(APIHandle_t handle, uint32_t id, uint32_t word, void *data, int32_t *length)
{
    if (!data || !length)
        return VMR6400_NULL_POINTER;
    if (*length < 0)
        return VMR6400_COUNT_MISMATCH;
    // The length is an input here: it states how many bytes the caller expects, and it is not
    // changed. The negative case was sorted out before, as the cast would make it a huge size.
    return receiveExact(handle, id, {word}, uint32_t(*length), data);
}

int receiveRecords(APIHandle_t handle, uint32_t id, void *records, uint16_t *count)
{
    if (!records || !count)
        return VMR6400_NULL_POINTER;
    std::vector<unsigned char> bytes;
    // On the way in, the count is the caller's room in records of 48 bytes: 10 allow at most 480
    // bytes. The product is formed in 64 bits.
    if (int status = receiveInto(handle, id, {}, TransferSize::atMost(uint64_t(*count) * 48), &bytes))
        return status;
    // Whole records only: 100 bytes would give 2 records, and the last 4 bytes would be dropped.
    // As the bytes are limited by the room, the number fits the 16-bit count.
    const std::size_t n = bytes.size() / 48;
    std::memcpy(records, bytes.data(), n * 48);
    *count = uint16_t(n);
    return 0;
}

int sendBlock(APIHandle_t handle, uint32_t id, const void *data, int32_t length)
{
    if (!data)
        return VMR6400_NULL_POINTER;
    // A length of 0 is allowed and sends the request and opens the connection without data, but
    // the data pointer must be set even then.
    if (length < 0)
        return VMR6400_COUNT_MISMATCH;
    return ApiImplementation::instance().sendTransfer(handle, id, data, uint32_t(length));
}

} // namespace

} // namespace sensorapi

using sensorapi::ApiImplementation;
using sensorapi::withApiLock;

int VMR6400_uploadConfigFile(APIHandle_t handle, const char *path)
{
    if (!path)
        return VMR6400_NULL_POINTER;
    // The file is read before the transfer, without apiMutex.
    std::vector<unsigned char> bytes;
    // Covers the buffer that readWholeFile allocates. sendTransfer handles a lack of memory
    // itself.
    try {
        if (int status = sensorapi::readWholeFile(path, &bytes))
            return status;
    } catch (const std::bad_alloc &) {
        return VMR6400_NO_MEMORY;
    }
    // The cast loses nothing, since readWholeFile refuses a file whose size does not fit 32 bits.
    return ApiImplementation::instance().sendTransfer(handle, 0x100F, bytes.data(), uint32_t(bytes.size()));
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

int VMR6400_setTransferWatch(VMR6400_TransferWatch_t watch, void *context)
{
    sensorapi::threadWatch = watch;
    // Removing the watch also drops the context, so no pointer to an object of the caller stays
    // behind.
    sensorapi::threadWatchContext = watch ? context : nullptr;
    return 0;
}

int VMR6400_cancelTransfers(APIHandle_t handle)
{
    // The internal function takes a null handle as a request to cancel the transfers of all
    // connections. A null from a caller is therefore refused and not passed on.
    if (!handle)
        return VMR6400_UNKNOWN_HANDLE;
    // The number of cancelled jobs is dropped: having nothing to cancel is a success too.
    sensorapi::cancelTransfers(handle);
    return 0;
}

int VMR6400_transferStalled(void)
{
    return sensorapi::lastTransferStalled() ? 1 : 0;
}

int VMR6400_transferPortDead(void)
{
    return sensorapi::lastTransferPortDead() ? 1 : 0;
}

const char *VMR6400_transferFailureText(int status)
{
    switch (status) {
    case 0: return "no failure";
    case VMR6400_TIMEOUT: return "no data for 10 s";
    case VMR6400_SOCKET_ERROR:
        // The recorded reason is preferred, and it may come from another thread if this one has
        // none. That text follows the lifetime rules of lastTransferFailure, unlike the fixed
        // texts around it.
        if (const char *why = sensorapi::lastTransferFailure())
            return why;
        return "the sensor refused or broke off the transfer";
    case VMR6400_REFUSED: return "the sensor refused";
    case VMR6400_TRANSFER_CANCELLED: return "cancelled";
    case VMR6400_API_BUSY: return "the connection was busy with another transfer";
    case VMR6400_UNKNOWN_HANDLE: case VMR6400_INCOMPLETE: return "the sensor is not connected";
    case VMR6400_FILE_ERROR:
        if (const char *why = sensorapi::lastFileFailure())
            return why;
        return "the file cannot be read or written";
    case VMR6400_FILE_TOO_LARGE: return "the file is too large";
    case VMR6400_NO_MEMORY: return "not enough memory";
    default: return "the transfer failed";
    }
}
