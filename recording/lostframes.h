#pragma once
// The one rule by which a recording counts the target lists it did not get,
// fed by the recorder (the recording indicator's figure), the reader's scan,
// the file check and recovery, so the figures agree. A list received but not
// stored is lost too (addUnstored). A silence counted as no loss is a gap,
// counted apart. Where each list's own sensor time moves, it judges the
// counter's step: lists held or sent in a burst keep the times they were made
// at, and a reboot is a restart that counts none lost. Where it does not move
// (a sensor that leaves it 0), the arrival stamps judge.

// Thread contract: a plain value; one thread at a time.

#include <QString>

#include <array>
#include <cstdint>

namespace recording {

class LostFrameCount
{
public:
    // Where the sensor's time does not move, stamps (arrivals) judge, and
    // arrivals, and arrivals bunch: lists held back by the sensor
    // or the link come on one stamp or a millisecond apart (a reader held at
    // Record, a sensor that sends its first second at once). So what may be
    // lost is bounded by the time at the fastest rate, and the cycle is learnt
    // only from intervals that can be one, between the fastest and slowest.

    // The sensors send 5 to 100 lists a second, 20 as a rule. FastestCycleMs
    // is also the recording's acquisition pause: no recording holds lists
    // closer than that on average.
    static constexpr int64_t FastestCycleMs = 10;
    static constexpr int64_t SlowestCycleMs = 200;
    static constexpr int64_t NominalCycleMs = 50;

    struct Step
    {
        uint32_t lost = 0; // lists lost before this one
        bool restart = false; // the counter started again
        int64_t gapMs = 0; // a gap ended with this list: its length (ms)
    };

    // The sensor's clock judges a step whose counter and time moved (t, the
    // difference as unsigned 32 bits: its wrap is a step on), the arrivals
    // aside. A step by one loses nothing and is never a restart, whatever t
    // (a pause, a clock set by time synchronisation). t of ClockBackFromMs or
    // more is the clock gone back: a skip while lists kept coming (no gap) is
    // judged by the arrivals' interval in its place (one cycle more of room);
    // after a gap it is a restart, as a reboot whose clock starts again is.
    // A time that did not move goes by the arrival rule, which keeps its
    // account all along, so a clock that stops or never moved stays exact.
    static constexpr uint32_t ClockBackFromMs = 0x80000000u;

    // The clock's cycle is learnt from its latest ClockRing steps by one of
    // ClockLearnFromMs to ClockLearnToMs: their shortest (lo), longest (hi),
    // mean (m) and spread (s). A step w >= 2 of the clock going on spans n
    // cycles, n = w + k * 65536, and loses n - 1 where
    //   n * lo * (1 - 1/ClockDriftDiv) - r <= t <= n * hi * (1 + 1/ClockDriftDiv) + r,
    //   r = 1 + ClockSpreads * s * sqrt(n):
    // lo and hi take a wobble, an alternation and a rate changed within the
    // ring; the drift term a cycle that creeps while lists are lost; r a
    // wobble wider than the ring saw (it grows like sqrt(n)) and whole
    // milliseconds. Any other w is a restart, which counts none lost.
    static constexpr int ClockDriftDiv = 40;
    static constexpr double ClockSpreads = 3.0;

    // k >= 0 counts the counter's turns: of those that fit, the one that
    // brings n * m nearest t, looking one turn either side; k > 0 only where
    // the arrivals' time holds k turns at FastestCycleMs (an outage longer
    // than the counter can count). Before any cycle is learnt, w agrees
    // where (w - 1) * FastestCycleMs <= t <= (w + 1) * SlowestCycleMs,
    // widened by the drift term. More lost lists than JumpSlackLists need
    // the arrivals' time for them at FastestCycleMs, with the drift's room:
    // no sensor makes lists faster, so a reboot whose counter went back a
    // long way after a short silence stays a restart at any learnt wobble.
    static constexpr int ClockRing = 16; // a power of two
    // A step by one over 5/4 of the ring's mean, or under 4/5 of it, starts
    // a new rate (as the first step does; a wide wobble starts some that are
    // none, which only widens the test a while). Until this many
    // steps are learnt at it, lo and hi also reach half the shortest and
    // twice the longest of them: a few steps do not show its wobble.
    static constexpr int ClockSettles = 8;
    static constexpr int64_t ClockLearnFromMs = FastestCycleMs / 2;
    // The slowest sensor's cycle, wobbling.
    static constexpr int64_t ClockLearnToMs = SlowestCycleMs * 3 / 2;

    // A silence shorter than this is never a gap, whatever the cycle: a
    // loaded machine takes lists late by a few cycles at 100 lists a second.
    // Where the sensor's clock moves, the gap's cycle is also at least the
    // longest of its learnt steps (this one's included), so a sensor that
    // slows down (20 to 5 lists a second) shows no gap while the arrivals
    // learn its new cycle.
    static constexpr int64_t GapFloorMs = 200;
    // A silence is a gap past this many cycles (and GapFloorMs).
    static constexpr double GapCycles = 3.0;

    // Lists a step may lose beyond those its own interval allows: time the
    // stream did not use for lost lists in the steps before, at the fastest
    // rate, carried at most this far (a minute at 20 lists a second, far
    // below the 16-bit range, so that in a going stream no step back reads
    // as lists lost). A silence's own time is carried beyond it for as long
    // again as the silence lasted: a sensor held up sends what it queued
    // first, on stamps that bring no time, then the list whose counter shows
    // what it dropped.
    static constexpr uint32_t JumpSlackLists = 1200;

    // One list, in the order received: its frame counter, time stamp (ms,
    // its arrival) and the sensor's time in it (ms). Where the sensor's time
    // did not move, with w the counter's forward step modulo 65536, whatever
    // the raw values: 0 loses nothing; a w whose w - 1 lost lists the time
    // allows (the interval's at FastestCycleMs plus the carried slack) ran on,
    // across the wrap or not; any other w (back, or further ahead than the
    // sensor can have sent) is a restart, counted apart, where a gap before
    // it counts the lists it would have held at the learnt cycle, so an
    // outage never reads "0 lost".
    Step add(uint16_t counter, int64_t stampMs, uint32_t sensorMs);
    // Time counts once, from the latest stamp seen; negative or huge
    // intervals neither overflow nor count. A new list (w at least 1) took
    // the sensor one cycle at least, so it brings FastestCycleMs even where
    // its stamp brings less: a backlog read at once was sent earlier than its
    // stamps say, and a small skip in it is lists lost, not a restart. So where
    // the arrivals judge, the lists counted lost never exceed a stretch's time
    // at FastestCycleMs plus one per new list received in it.

    // One list that could not be stored.
    void addUnstored() { total = saturatedAdd(total, 1); }

    // A gap: an interval between two lists longer than GapCycles cycles
    // and GapFloorMs, whatever was lost in it (a silence on the sensor's side, a
    // hole the recording could not store, an outage before a restart); its
    // length is the interval.
    uint32_t gaps() const { return gapCount; }
    int64_t longestGapMs() const { return longestGap; }

    uint32_t lost() const { return total; }
    // Where the stream cannot tell a reboot from a loss: a reboot whose
    // counter and clock (run on) land within the test counts the lists that
    // step would have held (the wider the learnt wobble, the likelier); a
    // pause with lists lost right after it reads as a restart, none lost;
    // an outage past the counter's turn within a few lists of a rate change
    // may count a turn too few.
    uint32_t restarts() const { return restartCount; }
    // The cycle an outage before a restart is counted at by the arrivals
    // (ms), and the gaps' cycle: the median of the latest steps
    // by one whose interval can be a cycle (LearnFromMs to LearnToMs: never
    // a repeated stamp or a burst, nor a pause), between FastestCycleMs and
    // SlowestCycleMs; NominalCycleMs until LearnAfter are known.
    double cycleMs() const;
    // The cycle the gap rule takes: cycleMs() once LearnAfter intervals are
    // known, SlowestCycleMs before, so that a slow sensor's own cycle is
    // never a gap while it is still being learnt.
    double gapCycleMs() const;

    // Intervals a step by one may learn from: a little under the fastest
    // cycle (arrivals jitter) to twice the slowest (a reader late by one).
    static constexpr int64_t LearnFromMs = FastestCycleMs * 4 / 5;
    static constexpr int64_t LearnToMs = 2 * SlowestCycleMs;
    static constexpr int LearnAfter = 8;
    // The sensor's cycle by its own clock (ms): the mean of its learnt steps,
    // 0 while none is learnt.
    double clockCycleMs() const;

private:
    static uint32_t saturatedAdd(uint32_t a, uint64_t b)
    {
        return b >= uint64_t(UINT32_MAX - a) ? UINT32_MAX : uint32_t(a + b);
    }

    bool havePrevious = false;
    uint16_t previousCounter = 0;
    int64_t previousStamp = 0;
    int64_t latestStamp = 0; // the time counted so far ends here
    int64_t slackMs = 0; // time not yet spent on lists counted lost
    int64_t silenceCarryMs = 0; // time the slack may hold beyond its bound
    // The latest intervals learnt from, in a ring.
    std::array<int32_t, 64> learnt{};
    int learntCount = 0;
    int learntNext = 0;
    uint32_t previousSensor = 0;
    // The latest intervals of the sensor's clock learnt from, in a ring.
    std::array<uint32_t, ClockRing> clockLearnt{};
    struct ClockSteps
    {
        double lo = 0, hi = 0, mean = 0, spread = 0;
    };
    ClockSteps clockSteps() const;
    // Whether t is the time of n cycles by the learnt steps, with `room` ms more.
    static bool spans(const ClockSteps &c, double n, double t, double room);
    int clockCount = 0;
    int clockNext = 0;
    uint64_t clockSum = 0;
    // Steps learnt at the latest rate (up to ClockSettles), their extremes.
    int settled = 0;
    uint32_t settledLo = 0;
    uint32_t settledHi = 0;
    uint32_t total = 0;
    uint32_t restartCount = 0;
    uint32_t gapCount = 0;
    int64_t longestGap = 0;
};

// The line the recording panel and the file check show for gaps:
// "gaps: N (longest X s)", X with one decimal.
QString gapsText(uint32_t count, int64_t longestMs);

} // namespace recording
