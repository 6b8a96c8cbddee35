// The simulated sensor's full (60910) and reduced (60911) target-list streams
// from the traffic scene. Lists follow a fixed timeline, never closer than
// half a period ("targetListFreeRun" 1: back to back, for throughput runs).
// Each carries the sensor's clock (ms since the stream's start or its last
// reboot) of when it was due, so lists held back keep the times they were
// made at. Faults: the TargetStream* (TargetStreamReboot: silent, then counter
// and clock from the start), FrameCounterJump ("frameCounterJump", 3),
// FrameCounterBack, FrameCounterStill, TargetListBadFormat.
// Thread contract: all on the sensor's thread except the counters, atomics
// any thread may read.
#pragma once

#include "simtargetlistframe.h"
#include "streamserver.h"

#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <deque>
#include <mutex>
#include <functional>
#include <vector>

namespace sim {

class SimulatedSensor;
class TrafficScene;

class TargetListStream : public StreamServer
{
public:
    enum class Kind { Full, Reduced };

    TargetListStream(SimulatedSensor &sensor, Kind kind);
    ~TargetListStream() override;

    void onTick(const TrafficScene &scene, uint32_t tick) override;

    Kind kind() const { return kind_; }
    // Lists handed to the clients so far, and the last frame counter sent.
    std::size_t listsPublished() const { return published_.load(); }
    int16_t lastFrameCounter() const { return lastCounter_.load(); }
    // Reboots begun (TargetStreamReboot), and whether one is still silent.
    std::size_t reboots() const { return reboots_.load(); }
    bool rebooting() const { return rebooting_.load(); }

    // Tests that compare what a client stored with what was sent: while on,
    // the stream keeps a digest (FNV-1a, 64 bit) of each list it sends, with
    // its frame counter, the last `limit` of them. Any thread.
    struct SentList {
        int16_t frameCounter;
        uint64_t digest;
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
    double periodMs() const;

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
    std::size_t queuedTotal_ = 0;      // blocks handed to the writer (all clients)
    std::size_t sentAtLastProgress_ = 0;
    std::chrono::steady_clock::time_point lastProgress_;
    std::atomic<std::size_t> published_{0};
    std::atomic<int16_t> lastCounter_{0};
    mutable std::mutex sentMutex_;
    std::size_t sentLimit_ = 0;
    std::deque<SentList> sent_;
    std::function<void(int16_t)> publishHook_;
    // The sensor's clock: zero at the stream's start (or a reboot's end),
    // ahead by the cycles of lists the counter skipped.
    std::chrono::steady_clock::time_point clockZero_;
    double clockSkewMs_ = 0;
    uint32_t timeMs_ = 0; // the last list's
    std::atomic<bool> rebooting_{false};
    std::chrono::steady_clock::time_point rebootEnds_;
    std::atomic<std::size_t> reboots_{0};
};

// Adds both target-list streams to a sensor (before it starts).
void addTargetListStreams(SimulatedSensor &sensor);

TargetListStream *fullTargetListStream(const SimulatedSensor &sensor);
TargetListStream *reducedTargetListStream(const SimulatedSensor &sensor);

} // namespace sim
