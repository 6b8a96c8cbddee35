#pragma once
// What a TCP socket's kernel state says beyond the bytes an application can
// read or write, and the stall rule of a transfer built on it.
// Thread contract: tcpState from any thread; a StallWatch belongs to
// the one thread that moves its socket's bytes.

#include <chrono>
#include <cstdint>

namespace sensorapi {

// What the kernel says of a socket; -1 and 0 where it does not say.
struct TcpState {
    // A count that grows whenever segments of the socket reach their far
    // end without yet showing as bytes the application can read or write:
    // segments received behind a lost one (out of order), and segments the
    // peer reports received (selective acknowledgements included).
    int64_t segments = -1;
    // The longest the link's round trip is measured to take, in ms: the
    // socket's smoothed round trip plus four variations (what it sends),
    // or the receiver's own estimate (what it receives), whichever is longer.
    long long roundTripMs = 0;
    // What a healthy link may take to acknowledge a byte sent: the smoothed
    // round trip plus four variations (the retransmission time-out before
    // back-off); 0 when the kernel does not say.
    long long ackTimeMs = 0;
};
TcpState tcpState(int fd);

// A stall is judged after this many measured round trips at the least, as
// a sender's retransmission backs off in steps of its round trip.
constexpr int StallRoundTrips = 4;

// A transfer stalls once no byte has moved for stallMs, or StallRoundTrips
// times the measured round trip if longer, and the link moved none of the
// socket's segments meanwhile either: a lost segment holds every byte behind
// it until its retransmission, which backs off for seconds on a congested
// link while the segments after it keep arriving. Such a link is slow, not
// stalled, and the stall counts again from the last segment seen.
// A stalled verdict notes, for the calling thread, how long no byte had
// moved (lastStallQuietMs): the wait a failure text states, which the
// segments and round trips can make longer than stallMs.
class StallWatch
{
public:
    StallWatch(int fd, int stallMs);
    // Bytes moved.
    void moved() { last_ = lastByte_ = std::chrono::steady_clock::now(); }
    bool stalled();

private:
    int fd_;
    int stallMs_;
    std::chrono::steady_clock::time_point last_;
    std::chrono::steady_clock::time_point lastByte_;
    int64_t segments_;
};

// Milliseconds without a byte at the calling thread's last stalled verdict;
// -1 when it has seen none.
long long lastStallQuietMs();

} // namespace sensorapi
