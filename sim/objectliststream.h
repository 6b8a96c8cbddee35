// The object-list stream (port 60610): one 51496-byte block per tick, built
// from the traffic scene. Honours the ObjectStream* and ObjectList* faults.
#pragma once

#include "streamserver.h"

#include "vmr6400types.h"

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

protected:
    bool onAccepted() override;
    void onClientBytes(const unsigned char *data, std::size_t size) override;

private:
    std::atomic<std::size_t> keepAlive_{0};
    VMR6400_ObjectList_t last_{};
};

} // namespace sim
