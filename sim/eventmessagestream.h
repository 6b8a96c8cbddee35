// The simulated sensor's event messages, following its traffic scene:
// - motion zones 1 to 4 on a line across the road 50 m from the sensor
//   (approaching lane, receding lane, cycle path, pavement): one "MZ" line
//   per object crossing it, with its speed, class, length and id;
// - presence zone 5 over the queue lane before the stop line: one "PZ" line
//   a second with the queue length and the standing objects by class;
// - loop zones 1 and 2 (the two lanes at the 50 m line): one "LZ" line a
//   second with the occupied loops;
// - a heartbeat "HB" line every five seconds.
// The lines of a tick go out as one block to every client of TCP port 62150
// and as one datagram, sent from the sensor's own address, to where the
// sensor's event-message settings point (command 0x101A: mode 0 broadcast,
// 1 multicast group 239.255.43.21, 2 the given address; port 0 is 62200),
// while the UDP output is enabled (command 0x102B).
//
// Thread contract: everything runs on the sensor's thread; the counters are
// atomics that tests may read from any thread.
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
