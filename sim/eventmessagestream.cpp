/*
 * Turns the traffic scene into event-message lines tick by tick and sends them over TCP and UDP.
 * The generator compares object positions with those of the tick before to find crossings of the
 * line, and adds queue, loop and heartbeat lines at fixed tick intervals. The stream joins a
 * tick's lines into one block, publishes it to connected clients and sends it as a datagram whose
 * target comes from the sensor's stored settings. Because the generator remembers positions, it
 * has to see the ticks in order.
 */
#include "eventmessagestream.h"

#include "eventmessageformat.h"
#include "simcommands.h"
#include "simulatedsensor.h"
#include "trafficscene.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;

// The stored words are used in this order: mode, port, then the four bytes of the destination
// address.
constexpr uint32_t kSetUdpSettings = 0x101A;
constexpr uint32_t kSetUdpOutputEnable = 0x102B;
constexpr unsigned short kDefaultUdpPort = 62200;
const char kMulticastGroup[] = "239.255.43.21";

uint32_t storedWord(SimulatedSensor &sensor, uint32_t id, std::size_t i, uint32_t fallback)
{
    // When fewer than i + 1 words are stored the fallback is used, so callers need no separate
    // case for settings that were not written.
    const std::vector<uint32_t> w = storedWords(sensor, id);
    return i < w.size() ? w[i] : fallback;
}

bool inQueueLane(const SceneObject &o)
{
    // Both x limits are exclusive. The y range begins 1 m in front of the stop line, so 24 is
    // included and 100 is not.
    return o.x < -3.5f && o.x > -7.0f && o.y >= EventMessageGenerator::stopLineY - 1.0f
           && o.y < 100.0f;
}

} // namespace

int EventMessageGenerator::motionZoneOf(float x)
{
    // The ranges are half-open, so an object on an edge belongs to one zone only: 0.0 gives 2 and
    // 3.5 gives 3. What lies outside -3.5 to 5, on either side, is zone 4.
    if (x >= -3.5f && x < 0.0f)
        return 1;  // approaching lane
    if (x >= 0.0f && x < 3.5f)
        return 2;  // receding lane
    if (x >= 3.5f && x < 5.0f)
        return 3;  // cycle path
    return 4;      // pavement
}

int EventMessageGenerator::classCodeOf(int objectClass, float length)
{
    switch (ObjectClass(objectClass)) {
    case ObjectClass::Car:
        return simevents::CarLarge;
    case ObjectClass::Truck:
        // A truck of exactly 10 m is still a small one.
        return length > 10.0f ? simevents::BigTruck : simevents::SmallTruck;
    case ObjectClass::Bicycle:
        return simevents::Bike;
    case ObjectClass::Pedestrian:
        return simevents::Pedestrian;
    default:
        return 5;  // a class the counting does not know: counted as a message only
    }
}

QList<QByteArray> EventMessageGenerator::onTick(const TrafficScene &scene, uint32_t tick,
                                                double rate, const QDateTime &now)
{
    QList<QByteArray> lines;
    std::map<uint32_t, float> seen;
    uint32_t loops = 0;
    for (const SceneObject &o : scene.objects()) {
        // Stored ahead of the continues below, so the next tick has a position to compare for each
        // object.
        seen[o.id] = o.y;
        const int zone = motionZoneOf(o.x);
        // The mask describes this tick alone. An object at y 48 in zone 2 is 2 m from the line and
        // sets bit 1.
        if (zone <= 2 && std::fabs(o.y - lineY) < 2.5f)
            loops |= 1u << (zone - 1);
        auto last = lastY_.find(o.id);
        // A new object has no earlier side, so appearing beyond the line is no crossing.
        if (last == lastY_.end())
            continue;
        // The line itself belongs to the far side: going from 50.4 to 49.8 crosses, going from
        // 50.4 to 50.0 does not yet.
        const bool crossed = (last->second < lineY) != (o.y < lineY);
        if (!crossed)
            continue;
        // From m/s to km/h: vx 0 and vy -10 give 36, with direction 1 for falling y.
        const double speedKmh = std::sqrt(double(o.vx) * o.vx + double(o.vy) * o.vy) * 3.6;
        const int direction = o.vy < 0 ? 1 : 2;
        lines << simevents::motionZoneLine(now, zone, speedKmh, classCodeOf(int(o.cls), o.length),
                                           direction, 0, zone, 1, o.id, 0.0, o.length);
    }
    // Swapping the whole map also forgets the objects that have left the scene, so it does not
    // grow.
    lastY_.swap(seen);

    // Kept at 1 or more because it is a divisor below; a rate of 0.4 would round to 0. At rate 20
    // the lines come at ticks 0, 20, 40.
    const uint32_t perSecond = uint32_t(std::max(1.0, std::round(rate)));
    if (tick % perSecond == 0) {
        int counts[4] = {0, 0, 0, 0};
        int standing = 0;
        float queueEnd = stopLineY;
        for (const SceneObject &o : scene.objects()) {
            // Only objects exactly at rest count as queued; the slightest speed leaves them out.
            if (!inQueueLane(o) || o.vx != 0 || o.vy != 0)
                continue;
            ++standing;
            // Half the length is added to reach the object's rear: a 4 m car at y 31 ends at 33, a
            // queue of 8 m from the stop line.
            queueEnd = std::max(queueEnd, o.y + o.length / 2.0f);
            const int code = classCodeOf(int(o.cls), o.length);
            // The slots follow the order of the last four fields of the "PZ" line.
            const int slot = code == simevents::Pedestrian || code == simevents::Bike ? 0
                             : code == simevents::SmallTruck                         ? 2
                             : code == simevents::BigTruck                           ? 3
                                                                                     : 1;
            ++counts[slot];
        }
        const int queue = standing ? int(std::lround(queueEnd - stopLineY)) : 0;
        lines << simevents::presenceZoneLine(now, presenceZone, queue, standing, 0, presenceZone, 1,
                                             counts[0], counts[1], counts[2], counts[3]);
        lines << simevents::loopZoneLine(now, loops, 0);
    }
    if (tick % (5 * perSecond) == 0)
        lines << simevents::heartbeatLine(now);
    return lines;
}

EventMessageStream::EventMessageStream(SimulatedSensor &sensor)
    : StreamServer(sensor, tcpPort, "event messages"), udp_(sensor.io())
{
}

EventMessageStream::~EventMessageStream()
{
    boost::system::error_code ec;
    udp_.close(ec);
}

void EventMessageStream::onTick(const TrafficScene &scene, uint32_t tick)
{
    // Runs even with no client connected, so that the remembered positions stay current.
    const QList<QByteArray> lines =
        generator_.onTick(scene, tick, sensor_.options().rate, QDateTime::currentDateTime());
    if (lines.isEmpty())
        return;
    QByteArray all;
    for (const QByteArray &l : lines)
        all += l;
    lines_ += std::size_t(lines.size());
    if (clientCount() > 0)
        publish(std::make_shared<std::vector<unsigned char>>(all.cbegin(), all.cend()));
    // The output counts as on until a 0 is stored.
    if (storedWord(sensor_, kSetUdpOutputEnable, 0, 1) != 0)
        sendDatagram(all);
}

void EventMessageStream::sendDatagram(const QByteArray &bytes)
{
    boost::system::error_code ec;
    const asio::ip::address_v4 own = asio::ip::make_address_v4(sensor_.address(), ec);
    if (ec)
        return;
    // Opened at the first datagram. If opening or binding fails the socket is closed again, so the
    // next call makes a new attempt.
    if (!udp_.is_open()) {
        udp_.open(udp::v4(), ec);
        if (!ec)
            udp_.bind(udp::endpoint(own, 0), ec);  // the workstation checks the sender
        if (ec) {
            udp_.close(ec);
            return;
        }
        // Without the broadcast option the system refuses broadcast targets. One hop keeps group
        // datagrams on the local network, and the loopback option lets receivers on this host get
        // them.
        udp_.set_option(asio::socket_base::broadcast(true), ec);
        udp_.set_option(asio::ip::multicast::hops(1), ec);
        udp_.set_option(asio::ip::multicast::enable_loopback(true), ec);
        udp_.set_option(asio::ip::multicast::outbound_interface(own), ec);
    }

    const uint32_t mode = storedWord(sensor_, kSetUdpSettings, 0, 0);
    // Only the low 16 bits are used, so a stored 0x10000 also ends up as the default port.
    uint32_t port = storedWord(sensor_, kSetUdpSettings, 1, kDefaultUdpPort) & 0xFFFF;
    if (port == 0)
        port = kDefaultUdpPort;
    asio::ip::address_v4 to;
    if (mode == 1) {
        to = asio::ip::make_address_v4(kMulticastGroup);
    } else if (mode == 2) {
        // One word per address byte, first byte first, cut to 8 bits. With no address words stored
        // the fallbacks give 127.0.0.1.
        to = asio::ip::address_v4({uint8_t(storedWord(sensor_, kSetUdpSettings, 2, 127)),
                                   uint8_t(storedWord(sensor_, kSetUdpSettings, 3, 0)),
                                   uint8_t(storedWord(sensor_, kSetUdpSettings, 4, 0)),
                                   uint8_t(storedWord(sensor_, kSetUdpSettings, 5, 1))});
    } else {
        // A loopback sensor keeps its broadcasts on the loopback network.
        to = own.is_loopback() ? asio::ip::make_address_v4("127.255.255.255")
                               : asio::ip::address_v4::broadcast();
    }
    udp_.send_to(asio::buffer(bytes.constData(), std::size_t(bytes.size())),
                 udp::endpoint(to, uint16_t(port)), 0, ec);
    if (!ec)
        ++datagrams_;
}

void addEventMessageOutput(SimulatedSensor &sensor)
{
    // The sensor takes ownership of the stream, which itself refers back to the sensor.
    sensor.addStream(std::make_unique<EventMessageStream>(sensor));
}

} // namespace sim
