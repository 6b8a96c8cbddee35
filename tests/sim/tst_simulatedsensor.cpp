// The simulated sensor itself, seen from a raw socket: request framing,
// unknown commands, the object-list block layout, keep-alive bytes, a
// handler added by a test, and rebinding the ports at once after a stop.
// test-options: SENSOR
#include "commandframe.h"
#include "objectliststream.h"
#include "simulatedsensor.h"

#include <boost/asio.hpp>

#include <QStandardPaths>
#include <QtTest>

#include <cstring>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {
// Connects a blocking socket with a 2 s receive time-out, so that no read can hang the test.
bool connectTo(tcp::socket &socket, const std::string &address, unsigned short port)
{
    boost::system::error_code ec;
    socket.connect(tcp::endpoint(asio::ip::make_address(address), port), ec);
    if (ec)
        return false;
    timeval tv{2, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return true;
}

bool readFrame(tcp::socket &socket, CommandFrame *frame)
{
    boost::system::error_code ec;
    asio::read(socket, asio::buffer(frame->bytes(), CommandFrame::Length), ec);
    return !ec;
}
} // namespace

class TestSimulatedSensor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void requestInPiecesIsAnswered();
    void unknownCommandAndTestHandler();
    void objectListLayout();
    void keepAliveBytesAreCounted();
    void portsRebindAtOnce();
    void sceneIsDeterministic();
};

void TestSimulatedSensor::requestInPiecesIsAnswered()
{
    sim::SimulatedSensor sensor;
    std::string error;
    QVERIFY2(sensor.start(&error), error.c_str());
    asio::io_context io;
    tcp::socket socket(io);
    QVERIFY(connectTo(socket, "127.0.0.2", 60000));

    CommandFrame request = CommandFrame::request(0x1000);
    asio::write(socket, asio::buffer(request.bytes(), 500));
    QTRY_COMPARE_WITH_TIMEOUT(sensor.commandConnections(), 1, 10000);
    QCOMPARE(sensor.requestsReceived(), 0); // half a frame is not a request
    asio::write(socket, asio::buffer(request.bytes() + 500, CommandFrame::Length - 500));

    CommandFrame reply;
    QVERIFY(readFrame(socket, &reply));
    QCOMPARE(reply.status, 1u);
    QCOMPARE(reply.id, 0x1000u);
    QCOMPARE(reply.count, 17u);
    QCOMPARE(reply.payload[0], 6400u);
}

void TestSimulatedSensor::unknownCommandAndTestHandler()
{
    sim::SimulatedSensor sensor;
    std::string error;
    QVERIFY2(sensor.start(&error), error.c_str());
    asio::io_context io;
    tcp::socket socket(io);
    QVERIFY(connectTo(socket, "127.0.0.2", 60000));

    CommandFrame request = CommandFrame::request(0x7777);
    asio::write(socket, asio::buffer(request.bytes(), CommandFrame::Length));
    CommandFrame reply;
    QVERIFY(readFrame(socket, &reply));
    QCOMPARE(reply.status, uint32_t(CommandFrame::StatusUnknown));
    QCOMPARE(reply.id, 0x7777u);

    sensor.commands().add(0x7777, [](const CommandFrame &req, CommandFrame &rep, sim::SimulatedSensor &) {
        rep.count = 1;
        rep.payload[0] = req.payload[0] + 1;
    });
    request.count = 1;
    request.payload[0] = 41;
    asio::write(socket, asio::buffer(request.bytes(), CommandFrame::Length));
    QVERIFY(readFrame(socket, &reply));
    QCOMPARE(reply.status, 1u);
    QCOMPARE(reply.payload[0], 42u);
}

void TestSimulatedSensor::objectListLayout()
{
    sim::SensorOptions options;
    options.rate = 50;
    sim::SimulatedSensor sensor(options);
    std::string error;
    QVERIFY2(sensor.start(&error), error.c_str());
    asio::io_context io;
    tcp::socket socket(io);
    QVERIFY(connectTo(socket, "127.0.0.2", 60610));

    std::vector<unsigned char> block(51496);
    boost::system::error_code ec;
    asio::read(socket, asio::buffer(block), ec);
    QVERIFY2(!ec, ec.message().c_str());
    auto i16 = [&](std::size_t at) { int16_t v; std::memcpy(&v, &block[at], 2); return v; };
    auto u16 = [&](std::size_t at) { uint16_t v; std::memcpy(&v, &block[at], 2); return v; };
    auto f32 = [&](std::size_t at) { float v; std::memcpy(&v, &block[at], 4); return v; };
    QCOMPARE(i16(0), int16_t(1));      // format word
    const int count = u16(18);
    QVERIFY(count > 0 && count <= 714);
    for (int i = 0; i < count; ++i) {
        const std::size_t r = 20 + 72 * std::size_t(i);
        QVERIFY(f32(r + 28) > -50 && f32(r + 28) < 50);    // x across the road
        QVERIFY(f32(r + 32) >= 0 && f32(r + 32) <= 160);   // y along it
        QVERIFY(f32(r + 44) >= 0);                         // speed
        QVERIFY(f32(r + 56) > 0);                          // length
    }
    // Nothing past the used records.
    for (std::size_t at = 20 + 72 * std::size_t(count); at < block.size(); ++at)
        QCOMPARE(block[at], uint8_t(0));
}

void TestSimulatedSensor::keepAliveBytesAreCounted()
{
    sim::SimulatedSensor sensor;
    std::string error;
    QVERIFY2(sensor.start(&error), error.c_str());
    asio::io_context io;
    tcp::socket socket(io);
    QVERIFY(connectTo(socket, "127.0.0.2", 60610));
    asio::write(socket, asio::buffer("0", 1));
    QTRY_COMPARE_WITH_TIMEOUT(sensor.objectListStream().keepAliveBytes(), std::size_t(1), 10000);
}

void TestSimulatedSensor::portsRebindAtOnce()
{
    for (int round = 0; round < 3; ++round) {
        sim::SimulatedSensor sensor;
        std::string error;
        QVERIFY2(sensor.start(&error), error.c_str());
        asio::io_context io;
        tcp::socket socket(io);
        QVERIFY(connectTo(socket, "127.0.0.2", 60610)); // leaves a connection behind
        QTRY_COMPARE_WITH_TIMEOUT(sensor.objectListStream().clientCount(), 1, 10000);
        sensor.stop();
    }
    // A second sensor on its own address beside the first.
    sim::SensorOptions second;
    second.address = "127.0.0.3";
    sim::SimulatedSensor a, b(second);
    std::string error;
    QVERIFY2(a.start(&error), error.c_str());
    QVERIFY2(b.start(&error), error.c_str());
    // A second sensor on an address in use fails with a message.
    sim::SimulatedSensor clash;
    QVERIFY(!clash.start(&error));
    QVERIFY(error.find("127.0.0.2") != std::string::npos);
}

void TestSimulatedSensor::sceneIsDeterministic()
{
    sim::TrafficScene a("default"), b("default");
    for (int i = 0; i < 200; ++i) {
        a.advance(0.05);
        b.advance(0.05);
    }
    QCOMPARE(a.objects().size(), b.objects().size());
    bool moving = false, standing = false;
    for (std::size_t i = 0; i < a.objects().size(); ++i) {
        QCOMPARE(a.objects()[i].id, b.objects()[i].id);
        QCOMPARE(a.objects()[i].y, b.objects()[i].y);
        moving |= a.objects()[i].vy != 0;
        standing |= a.objects()[i].vy == 0;
    }
    QVERIFY(moving && standing);
    QVERIFY(sim::TrafficScene("empty").objects().empty());
}

QTEST_GUILESS_MAIN(TestSimulatedSensor)
#include "tst_simulatedsensor.moc"
