// The simulated sensor's full (60910) and reduced (60911) target-list streams
// from the traffic scene, on the sensor's timeline, never closer than half a
// cycle ("targetListFreeRun" 1: back to back). Each list carries the sensor's
// clock (ms since its first list or last reboot) of when it was due, so lists
// held back keep their times. Faults: the TargetStream* (TargetStreamReboot:
// silent, then counter and clock from the start), FrameCounterJump (by
// "frameCounterJump", 3), FrameCounterBack, FrameCounterStill,
// TargetListBadFormat, ListsUnsent, SensorClockSet. Thread contract: all on
// the sensor's thread except the counters, atomics any thread may read.
#pragma once

#include "simtargetlistframe.h"
#include "streamserver.h"

#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <deque>
#include <mutex>
#include <functional>
#include <random>
#include <vector>

namespace sim {

class SimulatedSensor;
class TrafficScene;

class TargetListStream : public StreamServer
{
public:
    // A real sensor's clock, as settings read at every list (0 or unset:
    // the exact clock of the sensor's rate):
    //   "listRate"            lists a second from the next list on (0: the rate option)
    //   "cycleWobbleUs"       each cycle wobbles by up to this (us) either way...
    //   "cycleWobblePercent"  ...or by this share of the cycle
    //   "cycleWobbleNormal"   1: the wobble is normal, the amount its standard
    //                         deviation (cut at three); otherwise uniform
    //   "cycleAlternateUs"    cycles alternate shorter and longer by this (us)
    enum class Kind { Full, Reduced };

    //   "clockDriftPpm"       the clock runs fast by this (signed, per million)
    //   "clockStampRounding"  the stamp's whole ms: 0 down, 1 nearest, 2 up
    //   "clockStartMs"        the clock at the stream's start
    //   "clockSeed"           the wobble's random seed (1), each stream's own generator
    // The stamp wraps at 32 bits, as the sensor's millisecond clock does.
    TargetListStream(SimulatedSensor &sensor, Kind kind);
    ~TargetListStream() override;

    void onTick(const TrafficScene &scene, uint32_t tick) override;

    Kind kind() const { return kind_; }
    // Lists handed to the clients so far, and the last frame counter sent.
    std::size_t listsPublished() const { return published_.load(); }
    int16_t lastFrameCounter() const { return lastCounter_.load(); }
    // Lists made (sent or not), and made and not sent (ListsUnsent).
    std::size_t listsMade() const { return made_.load(); }
    std::size_t listsUnsent() const { return unsent_.load(); }
    // Whether a ListsUnsent is still under way (its lists not all made).
    bool unsentPending() const { return unsentPendingAny_.load(); }
    // Reboots begun (TargetStreamReboot), and whether one is still silent.
    std::size_t reboots() const { return reboots_.load(); }
    bool rebooting() const { return rebooting_.load(); }

    // Tests that compare what a client stored with what was sent: while on,
    // the stream keeps a digest (FNV-1a, 64 bit) of each list it sends, with
    // its frame counter and time, and what the sensor did since the list
    // before (lists made and not sent, a reboot, its clock set): the
    // sensor's own log, the last `limit` lists of it. Any thread.
    struct SentList
    {
        int16_t frameCounter;
        uint64_t digest;
        uint32_t timeMs = 0;
        uint32_t unsentBefore = 0;
        bool rebootBefore = false;
        bool clockSetBefore = false;
    };
    void keepSentDigests(std::size_t limit);
    std::vector<SentList> sentDigests() const;
    static uint64_t digestOf(const unsigned char *data, std::size_t size);
    // Called on the sensor's thread with each list's frame counter as the
    // list is handed to the clients' writers (benchmarks time lists by it).
    // Set before the sensor starts.
    void setPublishHook(std::function<void(int16_t)> hook) { publishHook_ = std::move(hook); }

    // The reflections the radar sees in the scene (at most 512).
    static std::vector<RadarTarget> targetsOf(const TrafficScene &scene);

protected:
    bool onAccepted() override;

private:
    void publishList();
    // The ShortThenSplit fault: `list` short, then the next list in two.
    void publishShortThenSplit(const std::vector<unsigned char> &list, int16_t format);
    void paced();
    void freeRun();
    Block nextBlock();
    // The nominal cycle at the current rate (ms), and the next cycle drawn
    // as the clock settings have it (us).
    double periodMs() const;
    double nextCycleUs();
    double driftFactor() const;
    uint32_t stampOf(double clockMs) const;
    void logList(const unsigned char *data, std::size_t size);

    Kind kind_;
    TargetListFrameBuilder builder_;
    std::vector<RadarTarget> targets_;
    int16_t counter_ = 0;
    // The interleave fault: 1 the first list is held, 2 the two first
    // halves are out and the second halves follow with the next list.
    int interleaveStage_ = 0;
    std::vector<unsigned char> interleaveFirst_, interleaveSecond_;
    std::vector<std::shared_ptr<std::vector<unsigned char>>> pool_;
    boost::asio::steady_timer freeRunTimer_;
    boost::asio::steady_timer paceTimer_;
    bool freeRunning_ = false;
    bool pacing_ = false;
    std::chrono::steady_clock::time_point nextList_; // when the next list is due
    std::size_t queuedTotal_ = 0; // blocks handed to the writer (all clients)
    std::size_t sentAtLastProgress_ = 0;
    std::chrono::steady_clock::time_point lastProgress_;
    std::atomic<std::size_t> published_{0};
    std::atomic<int16_t> lastCounter_{0};
    mutable std::mutex sentMutex_;
    std::size_t sentLimit_ = 0;
    std::deque<SentList> sent_;
    std::function<void(int16_t)> publishHook_;
    // The sensor's clock (ms): "clockStartMs" at the first list (0 after a
    // reboot), then on by the timeline's time between lists made (drifted),
    // ahead by the cycles of lists the counter skipped.
    bool clockStarted_ = false;
    double clockMs_ = 0;
    std::chrono::steady_clock::time_point lastMade_;
    uint32_t timeMs_ = 0; // the last list's
    std::mt19937 rng_;
    bool rngSeeded_ = false;
    bool alternateLong_ = false;
    // ListsUnsent under way: lists still to send first, to make unsent, and
    // to jump over; what the sensor did since the last list sent.
    bool unsentPending_ = false;
    uint32_t unsentDelay_ = 0, unsentLeft_ = 0, unsentAtOnce_ = 0;
    uint32_t unsentSinceSent_ = 0;
    bool rebootSinceSent_ = false, clockSetSinceSent_ = false;
    std::atomic<bool> unsentPendingAny_{false};
    std::atomic<std::size_t> made_{0}, unsent_{0};
    std::atomic<bool> rebooting_{false};
    std::chrono::steady_clock::time_point rebootEnds_;
    std::atomic<std::size_t> reboots_{0};
};

// Adds both target-list streams to a sensor (before it starts).
void addTargetListStreams(SimulatedSensor &sensor);

TargetListStream *fullTargetListStream(const SimulatedSensor &sensor);
TargetListStream *reducedTargetListStream(const SimulatedSensor &sensor);

} // namespace sim
