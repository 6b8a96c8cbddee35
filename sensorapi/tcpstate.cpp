// Kept apart from the files that include Asio: the kernel's own tcp_info
// (with the out-of-order and delivered counts) and the C library's cannot
// meet in one file.
#include "tcpstate.h"

#include "apimessages.h"

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>
#include <string>

namespace sensorapi {

TcpState tcpState(int fd)
{
    TcpState state;
    tcp_info info{};
    socklen_t size = sizeof info;
    // On failure the defaults go back: segments -1 and both times 0, which the stall rule reads as
    // "not known".
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return state;
    // Every kernel's tcp_info has the round trip; the counts came later.
    state.ackTimeMs = (static_cast<long long>(info.tcpi_rtt) + 4LL * info.tcpi_rttvar) / 1000;
    // The kernel sets size to the bytes it filled in. A shorter structure lacks the counts, so
    // only ackTimeMs is returned.
    if (size < offsetof(tcp_info, tcpi_rcv_ooopack) + sizeof info.tcpi_rcv_ooopack)
        return state;
    state.segments = int64_t(info.tcpi_rcv_ooopack) + int64_t(info.tcpi_delivered);
    state.roundTripMs = std::max(state.ackTimeMs, static_cast<long long>(info.tcpi_rcv_rtt) / 1000);
    return state;
}

long long answeredRoundTripMs(int fd)
{
    int outstanding = 0;
    // SIOCOUTQ gives the bytes sent but not yet acknowledged; one such byte is enough to answer
    // -1.
    if (::ioctl(fd, SIOCOUTQ, &outstanding) != 0 || outstanding != 0)
        return -1;
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 || info.tcpi_rtt == 0)
        return -1;
    // The kernel counts in microseconds: a round trip of 40000 with a variation of 5000 gives
    // 60000, so 60 ms.
    const long long sent = (static_cast<long long>(info.tcpi_rtt) + 4LL * info.tcpi_rttvar) / 1000;
    return std::max(sent, static_cast<long long>(info.tcpi_rcv_rtt) / 1000);
}

namespace {
thread_local long long stallQuietMs = -1;
} // namespace

long long lastStallQuietMs() { return stallQuietMs; }

// lastByte_ copies last_, which relies on last_ being declared first. The segment count taken here
// is the baseline that later progress is measured against.
StallWatch::StallWatch(int fd, int stallMs)
    : fd_(fd)
    , stallMs_(stallMs)
    , last_(Clock::now())
    , lastByte_(last_)
    , segments_(tcpState(fd).segments)
{
}

StallWatch::StallWatch(int stallMs, int64_t segments, Clock::time_point start)
    : fd_(-1)
    , stallMs_(stallMs)
    , last_(start)
    , lastByte_(start)
    , segments_(segments)
{
}

bool StallWatch::stalled()
{
    const auto now = Clock::now();
    // The kernel is asked only once the stall time has passed.
    if (now - last_ < std::chrono::milliseconds(stallMs_))
        return false;
    return stalled(now, tcpState(fd_));
}

bool StallWatch::stalled(Clock::time_point now, const TcpState &state)
{
    const long long quietMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_).count();
    if (quietMs < stallMs_)
        return false;
    // A baseline of -1 means the kernel gave no count, so no progress can be credited. Otherwise
    // the quiet time restarts from now, while lastByte_ stays, since no byte moved.
    if (state.segments > segments_ && segments_ >= 0) {
        logMessage(LogLevel::Info, "Transfer: no byte moved for " + std::to_string(quietMs) + " ms, but "
                                       + std::to_string(state.segments - segments_)
                                       + " segments reached the far end: the link is slow, not stalled");
        segments_ = state.segments;
        last_ = now;
        return false;
    }
    // With stallMs 5000 and a round trip of 2000 ms, four round trips raise the limit to 8000 ms.
    if (quietMs < std::max<long long>(stallMs_, StallRoundTrips * state.roundTripMs))
        return false;
    // Measured from the last byte, not from the last credited segment: one credit at 5000 ms and a
    // stall 5000 ms later report 10000.
    stallQuietMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastByte_).count();
    return true;
}

// With a floor of 10000, 5 acknowledgement times and 3000 ms each, the dead time is 15000 ms.
long long DeadLinkClock::deadMs() const { return std::max<long long>(floorMs_, ackTimes_ * ackTimeMs_); }

long long DeadLinkClock::unackedMs(Clock::time_point now) const
{
    return running_ ? std::chrono::duration_cast<std::chrono::milliseconds>(now - since_).count() : 0;
}

bool DeadLinkClock::dead(Clock::time_point now, long long quietMs) const
{
    if (!running_)
        return false;
    const long long unacked = unackedMs(now);
    const long long dead = deadMs();
    // Both conditions must hold. With a dead time of 10000 and 4000 ms of earlier silence, the
    // first is met after 6000 ms unacknowledged, but the second still needs 10000 ms without a
    // byte on the connection. When quietMs is negative, the unacknowledged time alone must reach
    // 10000, so the earlier silence shortens nothing.
    return unacked + silenceMs_ >= dead && (quietMs < 0 ? unacked : quietMs) >= dead;
}

} // namespace sensorapi
