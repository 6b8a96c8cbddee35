// The simulated sensor's event messages, following its traffic scene: an "MZ"
// line per object crossing motion zones 1-4 (the four lanes, 50 m out), a "PZ"
// line a second for presence zone 5 (the queue before the stop line), an "LZ"
// line a second for loop zones 1-2, and "HB" every five seconds. A tick's lines
// go out as one block to each client of TCP port 62150 and as one datagram as
// the sensor's settings give it (0x101A, see EventMessageSender) while the UDP
// output is on (0x102B). Thread contract: everything runs on the sensor's
// thread; the counters are atomics that tests may read from any thread.
#pragma once

#include "streamserver.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

#include <boost/asio.hpp>

#include <atomic>
#include <map>

namespace sim {

// The lines a scene produces tick by tick (no I/O; tests and benchmarks use it
// on its own).
class EventMessageGenerator
{
public:
    static constexpr float lineY = 50.0f;       // the motion-zone line
    static constexpr float stopLineY = 25.0f;   // front of the queue
    static constexpr int presenceZone = 5;

    // Lines (each ending in "\n") for the scene as it is after `tick`; `rate`
    // is the number of ticks per second.
    QList<QByteArray> onTick(const TrafficScene &scene, uint32_t tick, double rate,
                             const QDateTime &now);

    static int motionZoneOf(float x);            // 1..4
    static int classCodeOf(int objectClass, float length);

private:
    std::map<uint32_t, float> lastY_;  // by object id
};

class EventMessageStream : public StreamServer
{
public:
    static constexpr unsigned short tcpPort = 62150;

    explicit EventMessageStream(SimulatedSensor &sensor);
    ~EventMessageStream() override;

    void onTick(const TrafficScene &scene, uint32_t tick) override;

    std::size_t linesSent() const { return lines_.load(); }
    std::size_t datagramsSent() const { return datagrams_.load(); }

private:
    void sendDatagram(const QByteArray &bytes);

    EventMessageGenerator generator_;
    boost::asio::ip::udp::socket udp_;
    std::atomic<std::size_t> lines_{0}, datagrams_{0};
};

// Adds the event-message output to a sensor (installStandardServices calls it).
void addEventMessageOutput(SimulatedSensor &sensor);

} // namespace sim
