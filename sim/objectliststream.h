// The object-list stream (port 60610): one 51496-byte block per tick, built
// from the traffic scene. Honours the ObjectStream* and ObjectList* faults.
#pragma once

#include "streamserver.h"

#include "vmr6400types.h"

#include <deque>
#include <mutex>
#include <vector>

namespace sim {

class ObjectListStream : public StreamServer
{
public:
    explicit ObjectListStream(SimulatedSensor &sensor);
    void onTick(const TrafficScene &scene, uint32_t tick) override;

    // The block the scene gives at this tick (also used by tests and benchmarks).
    static VMR6400_ObjectList_t buildList(const TrafficScene &scene, uint32_t tick, int16_t format = 1);

    // Sends the last list built once more, with this frame counter, also
    // while the stream is silent (so that a test knows which block is the
    // last one to arrive). Sensor thread only: call it through
    // SimulatedSensor::runOnSensorThread.
    void sendMarked(int16_t frameCounter);

    // Number of keep-alive bytes ("0") the clients have sent.
    std::size_t keepAliveBytes() const { return keepAlive_.load(); }

    // Keeps the digests (TargetListStream::digestOf, list state bytes 8..11
    // taken as 0) of the last `limit` lists sent whole; 0 keeps none.
    void keepSentDigests(std::size_t limit);
    std::vector<uint64_t> sentDigests() const;

protected:
    bool onAccepted() override;
    void onClientBytes(const unsigned char *data, std::size_t size) override;

private:
    void noteSent(const unsigned char *list);

    std::atomic<std::size_t> keepAlive_{0};
    VMR6400_ObjectList_t last_{};
    mutable std::mutex sentMutex_;
    std::size_t sentLimit_ = 0;
    std::deque<uint64_t> sent_;
};

} // namespace sim
