#pragma once
// The one rule by which a recording counts the target lists it did not get:
// the recorder (whose figure the recording indicator shows), the reader's scan
// and the recorded-file check all feed LostFrameCount, so the figures agree. A
// list received but not stored is lost too (addUnstored): the file lacks it,
// and the counter step around the gap gives the same figure when it is read.
// A silence the counter does not count as lost (the sensor sent nothing, or
// its lists came late in a burst) is a gap, counted apart: the file holds a
// hole in time that no lost figure shows.
// Thread contract: a plain value; one thread at a time.

#include <QString>

#include <cstdint>

namespace recording {

class LostFrameCount
{
public:
    static constexpr int64_t NominalCycleMs = 50;
    // Lists the sensor API keeps for a reader that comes late: a step by one
    // after more than that many cycles is a pause, not the cycle.
    static constexpr int KeptLists = 3;

    struct Step {
        uint32_t lost = 0;    // lists lost before this one
        bool restart = false; // the counter started again
        int64_t gapMs = 0;    // a gap ended with this list: its length (ms)
    };

    // A silence shorter than this is never a gap, whatever the cycle: a
    // loaded machine takes lists late by a few cycles at 100 lists a second.
    static constexpr int64_t GapFloorMs = 200;

    // A counter may run on by this many milliseconds' lists more than the
    // interval between two lists holds (a sensor that skips frames of its
    // own): far below the 16-bit range, so that no step back, across the
    // wrap or not, reads as lists lost.
    static constexpr int64_t JumpSlackMs = 60000;

    // One list, in the order received: its frame counter and time stamp (ms).
    // With w the counter's forward step modulo 65536, whatever the raw
    // values: 0 loses nothing; a w the time allows (JumpSlackMs's lists plus
    // those sent in the interval) ran on, across the wrap or not, and loses
    // w - 1; any other w (a step back, or ahead further than the sensor can
    // have sent) is a restart, counted apart. At a restart a silence over
    // two cycles counts the lists it would have held, so an outage never
    // reads "0 lost". Stamps come from files: negative and huge intervals
    // neither overflow nor count.
    Step add(uint16_t counter, int64_t stampMs);
    // One list that could not be stored.
    void addUnstored() { total = saturatedAdd(total, 1); }

    // A gap: an interval between two lists longer than three cycles and
    // GapFloorMs, whatever was lost in it (a silence on the sensor's side, a
    // hole the recording could not store, an outage before a restart); its
    // length is the interval.
    uint32_t gaps() const { return gapCount; }
    int64_t longestGapMs() const { return longestGap; }

    uint32_t lost() const { return total; }
    uint32_t restarts() const { return restartCount; }
    // The cycle the silence rule uses (ms): learnt from the stream's steps by
    // one, long pauses left out, and once known also steps under half of it
    // (lists taken in a burst after a stall); NominalCycleMs until a few are
    // known.
    double cycleMs() const;

private:
    static uint32_t saturatedAdd(uint32_t a, uint64_t b)
    {
        return b >= uint64_t(UINT32_MAX - a) ? UINT32_MAX : uint32_t(a + b);
    }

    bool havePrevious = false;
    uint16_t previousCounter = 0;
    int64_t previousStamp = 0;
    double learntMs = 0;      // time of the going stream's steps by one
    uint64_t learntSteps = 0; // their number
    uint32_t total = 0;
    uint32_t restartCount = 0;
    uint32_t gapCount = 0;
    int64_t longestGap = 0;
};

// The line the recording panel and the file check show for gaps:
// "gaps: N (longest X s)", X with one decimal.
QString gapsText(uint32_t count, int64_t longestMs);

} // namespace recording
