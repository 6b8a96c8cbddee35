// Fault switches of the simulated sensor: every failure the client must
// survive, as one enumerated set. Thread-safe: tests switch them from their
// own thread while the sensor's thread reads them.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

namespace sim {

enum class Fault {
    // Command channel (port 60000). A switch may be limited to one command id.
    UnknownCommand, // reply status 0xFFFFFFFE; the handler does not run (nothing changes)
    RefuseCommand, // reply status 0; the handler does not run (nothing changes)
    WrongCount, // reply count one less than the handler set
    LateReply, // reply after settings "lateReplyMs" (default 6000)
    PartialReply, // 1000 bytes of the reply, then silence
    TrickleReply, // about 1000 bytes in 50-byte pieces "trickleGapMs" (30) apart, never complete
    SlowReplies, // every reply "replyDelayMs" (3000) after its request, one request at a time (the next is
                 // read when the reply is due), as a sensor that answers slowly
    HoldReply, // the next reply (once) is held back until the next request arrives, then written before
               // that request's reply
    NoReply, // requests are taken and never answered (nothing changes): a sensor that stopped answering
    StaleFrameFirst, // a complete frame of another command, then the reply
    StaleFrameSameWrite, // the same in one write
    SplitReplyThenStale, // 1000 bytes of the reply, then its last 56 bytes and a stale frame in one write
    CloseOnCommand, // close the command connection instead of replying
    ResetOnCommand, // reset (RST) the command connection instead of replying
    // Object-list stream (port 60610).
    ObjectStreamClose, // close every object-stream connection (and new ones at once)
    ObjectStreamSilent, // send nothing
    ObjectListBadFormat, // format word 2 instead of 1
    ObjectListBurst, // two blocks in one write
    // Full and reduced target-list streams.
    TargetStreamClose, // close every target-stream connection (and new ones at once)
    TargetStreamSilent, // send nothing
    FrameCounterJump, // the frame counter skips ahead between two lists
    TargetListBadFormat, // format word 1 instead of 0 on both target-list streams
    TransferWrongSize, // data and image ports: the size header announces one byte less
    TransferNoHeader, // data and image ports: close without sending the size header
    TransferStopsHalfway, // data and image ports: close after half the block
    TransferTrickle, // data port: a block announced (8 bytes unless set) and sent a few bytes at a time, slowly
    TargetStreamStallHalfway, // target-list streams: stop half-way through a block; off resumes it
    RawStreamClose, // raw-data port: close every new connection at once
    TransferNoRead, // data port: take a client's block without reading a byte of it
    TargetListShortBlocks, // target-list streams: every block "targetListShortBy" (13) bytes short
    TargetListCutBlock, // target-list streams: the next block stops half-way, the one after comes whole (once)
    TargetStreamHold, // target-list streams: keep every list unsent while on ("holdQueueLists" n > 0: the
                      // n oldest, the newer dropped); off sends them at once
    FrameCounterBack, // target-list streams: the next counter "frameCounterBack" (5000) below the last (once)
    FrameCounterStill, // target-list streams: the frame counter stays as it is
    ObjectListShortBlock, // object list: the next block "objectListShortBy" (13) bytes short (once; in a burst its
                          // first list)
    ShortThenSplit, // object and target-list streams: the next list "splitShortBy" (13) bytes short, a pause of
                    // "splitPauseMs" (30), the list after it's first "splitHeadBytes" (13) bytes, the same
                    // pause, its rest; the stream's other lists wait meanwhile; pause 0: one write (once on
                    // each stream while on)
    TargetListInterleave, // target-list streams: the next two lists go out as the first's first half, the
                          // second's first half, then (a list's time later) both second halves (once)
    TargetStreamReboot, // target-list streams: the sensor reboots (once): its lists queued unsent are dropped
                        // ("rebootKeepsBacklog" 1: sent), it makes none for "rebootSilenceMs" (5000), then its
                        // counter starts at "rebootCounter" (0) and its clock at 0 ("rebootClockRunsOn" 1: on)
    ListsUnsent, // target-list streams: after "unsentAfterLists" (0) lists sent, the sensor makes "unsentLists"
                 // (1) lists on its timeline and sends none, then "unsentAtOnceLists" (0) more in no time (its
                 // counter and clock jump as if they had been made: an outage too long to wait for) (once)
    SensorClockSet, // target-list streams: the sensor's clock is set by "clockSetMs" (a signed word, -1000)
                    // before the next list, as time synchronisation does; the counter goes on by one (once)
};

class FaultSwitches
{
public:
    // onlyCommand 0 = every command; otherwise the switch acts on that id only.
    void set(Fault f, bool on = true, uint32_t onlyCommand = 0)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (on)
            on_[f] = onlyCommand;
        else
            on_.erase(f);
        any_ = !on_.empty();
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        on_.clear();
        any_ = false;
    }
    bool isOn(Fault f) const
    {
        if (!any_) // the common case, without the lock
            return false;
        std::lock_guard<std::mutex> lock(mutex_);
        return on_.count(f) != 0;
    }
    // Whether the switch acts on a request with this command id.
    bool appliesTo(Fault f, uint32_t commandId) const
    {
        if (!any_)
            return false;
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = on_.find(f);
        return it != on_.end() && (it->second == 0 || it->second == commandId);
    }

private:
    mutable std::mutex mutex_;
    std::map<Fault, uint32_t> on_;
    std::atomic<bool> any_{false};
};

} // namespace sim
