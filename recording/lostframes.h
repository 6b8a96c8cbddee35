#pragma once
// The one rule by which a recording counts the target lists it did not get:
// the acquisition worker while it records (its figure is the one the
// recording indicator shows), the reader's scan and the recorded-file check
// all feed their lists through LostFrameCount, so the three figures agree.
//
// The rule, for each list after the first, with w the forward step of the
// 16-bit frame counter (modulo 65536) and t the time since the previous list:
// - w = 0 (the same counter again) loses nothing;
// - a step the time allows, at most the lists of about one second plus those
//   the sensor could have sent in t, is the stream going on: w - 1 lists are
//   lost. This takes a step through the wrap (65534 then 2 loses 3), but
//   only from the top of the range to the bottom;
// - any other step, backwards or forwards, is a restart of the sensor's
//   count: counted apart in restarts(), never as lost lists;
// - where the counter cannot tell, at a restart, a silence longer than two
//   cycles before it counts the lists the sensor would have sent in it, so
//   that an outage with a restart never reads "0 lost". A going stream's
//   counter tells its own losses exactly: a list that comes late after a
//   held-up reader or sender, with the next counter, lost nothing.
// The cycle is learnt from the stream itself (the times of its steps by one,
// long pauses left out); until a few steps are known the sensor's nominal
// 50 ms is taken. Time stamps come from a file and may be anything: negative and huge
// intervals neither overflow nor count.
//
// A list that was received but could not be stored is one more lost list,
// counted by its taker with addUnstored(): the file then lacks it, and the
// counter step around the gap gives the same figure when the file is read.
//
// Thread contract: a plain value; one thread at a time.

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
    };

    // One list, in the order received: its frame counter and time stamp (ms).
    Step add(uint16_t counter, int64_t stampMs);
    // One list that could not be stored.
    void addUnstored() { total = saturatedAdd(total, 1); }

    uint32_t lost() const { return total; }
    uint32_t restarts() const { return restartCount; }
    // The cycle the silence rule uses now (ms).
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
};

} // namespace recording
