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

// The round trip of a socket that has nothing unacknowledged, in ms (the
// longer of the smoothed round trip plus four variations and the receiver's
// estimate): -1 when bytes it sent still wait for their acknowledgement,
// when it has measured no round trip yet, or when the kernel does not say.
long long answeredRoundTripMs(int fd);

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
    using Clock = std::chrono::steady_clock;
    StallWatch(int fd, int stallMs);
    // A watch whose start, socket counts and round trips the caller gives
    // (fd -1): the rule alone, for the rule's own tests.
    StallWatch(int stallMs, int64_t segments, Clock::time_point start);
    // Bytes moved.
    void moved() { moved(Clock::now()); }
    void moved(Clock::time_point now) { last_ = lastByte_ = now; }
    bool stalled();
    // The verdict at `now` with the kernel's word on the socket `state`.
    bool stalled(Clock::time_point now, const TcpState &state);

private:
    int fd_;
    int stallMs_;
    Clock::time_point last_;
    Clock::time_point lastByte_;
    int64_t segments_;
};

// The dead-link rule of a silent list stream that sends keep-alives: the
// link is dead once bytes the socket sent stay unacknowledged, and no byte
// came from the sensor on any socket of the connection, for the dead time
// (LinkDeadAckTimes times the socket's acknowledgement time when the clock
// started, never less than the floor). The clock starts at the first look
// that finds bytes unacknowledged, whatever the write that queued them
// answered (a write on a link just gone down may report a failure and still
// queue its byte), and stops when the socket holds none or a byte arrives.
// The silence before the first keep-alive counts towards the time the
// sensor acknowledged nothing. Belongs to the stream's receive thread.
class DeadLinkClock
{
public:
    using Clock = std::chrono::steady_clock;
    DeadLinkClock(long long floorMs, int ackTimes, long long silenceMs)
        : floorMs_(floorMs)
        , ackTimes_(ackTimes)
        , silenceMs_(silenceMs)
    {
    }
    // A look at the socket: `outstanding` bytes unacknowledged (0 none,
    // negative when the kernel does not say). `ackTimeMs` is read only when
    // the clock starts.
    template <typename AckTime> void look(Clock::time_point now, int outstanding, AckTime ackTimeMs)
    {
        if (outstanding == 0)
            running_ = false;
        else if (outstanding > 0 && !running_)
            start(now, ackTimeMs());
    }
    // A keep-alive the socket took: its acknowledgement is awaited.
    void sent(Clock::time_point now, long long ackTimeMs) { start(now, ackTimeMs); }
    // A byte came on this stream.
    void received() { running_ = false; }
    bool running() const { return running_; }
    long long deadMs() const;
    long long unackedMs(Clock::time_point now) const;
    // `quietMs`: since the last byte on any socket of the connection, or
    // negative when only this stream is known.
    bool dead(Clock::time_point now, long long quietMs) const;

private:
    void start(Clock::time_point now, long long ackTimeMs)
    {
        running_ = true;
        since_ = now;
        ackTimeMs_ = ackTimeMs;
    }
    long long floorMs_;
    int ackTimes_;
    long long silenceMs_;
    bool running_ = false;
    Clock::time_point since_;
    long long ackTimeMs_ = 0;
};

// Milliseconds without a byte at the calling thread's last stalled verdict;
// -1 when it has seen none.
long long lastStallQuietMs();

} // namespace sensorapi
