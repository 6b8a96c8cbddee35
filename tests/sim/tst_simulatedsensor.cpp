// The simulated sensor itself, seen from a raw socket: request framing,
// unknown commands, the object-list block layout, keep-alive bytes, a
// handler added by a test, rebinding the ports at once after a stop, a
// network change that ends every link (a refused one changes nothing), and
// the target lists' clock: cycles that alternate, wobble or drift, stamps
// rounded each way, lists made and not sent (on the timeline and at once), a
// clock set back and a rate changed, each as the sensor's own log has it.
// test-options: SENSOR
#include "commandframe.h"
#include "objectliststream.h"
#include "simcommands.h"
#include "simfaults.h"
#include "simtargetlist.h"
#include "simtargetlistframe.h"
#include "simulatedsensor.h"
#include "testdeadline.h"

#include <boost/asio.hpp>

#include <QStandardPaths>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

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

// Reads until the peer ends the connection (true) or nothing comes for the
// socket's receive time-out, or another error (false).
bool readsToEnd(tcp::socket &socket)
{
    std::vector<unsigned char> sink(65536);
    for (;;) {
        boost::system::error_code ec;
        socket.read_some(asio::buffer(sink), ec);
        if (ec == asio::error::eof || ec == asio::error::connection_reset)
            return true;
        if (ec)
            return false;
    }
}
struct ListStamp
{
    uint16_t counter;
    uint32_t timeMs;
};

// The next target list of the reduced stream: its counter and time.
bool readList(tcp::socket &socket, ListStamp *list)
{
    std::vector<unsigned char> block(sim::TargetListFrameBuilder::ReducedLength);
    boost::system::error_code ec;
    asio::read(socket, asio::buffer(block), ec);
    if (ec)
        return false;
    std::memcpy(&list->timeMs, &block[12], 4);
    std::memcpy(&list->counter, &block[16], 2);
    return true;
}

void applySettings(sim::SimulatedSensor &sensor, const QStringList &settings)
{
    for (const QString &s : settings)
        sensor.settings().setWord(s.section('=', 0, 0).toStdString(), s.section('=', 1).toUInt());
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
    void networkChangeEndsLinks_data();
    void networkChangeEndsLinks();
    void listClock_data();
    void listClock();
    void cycleWobble_data();
    void cycleWobble();
    void madeNotSentAndClockSet();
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
    QTRY_COMPARE_WITH_TIMEOUT(sensor.commandConnections(), 1, loadScaledMs(10000));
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
    QTRY_COMPARE_WITH_TIMEOUT(sensor.objectListStream().keepAliveBytes(), std::size_t(1), loadScaledMs(10000));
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
        QTRY_COMPARE_WITH_TIMEOUT(sensor.objectListStream().clientCount(), 1, loadScaledMs(10000));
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

void TestSimulatedSensor::networkChangeEndsLinks_data()
{
    QTest::addColumn<uint>("command");
    QTest::addColumn<bool>("refused");
    QTest::newRow("static address") << 0x1005u << false;
    QTest::newRow("DHCP") << 0x1006u << false;
    QTest::newRow("static address refused") << 0x1005u << true;
    QTest::newRow("DHCP refused") << 0x1006u << true;
}

// A taken change answers on the old link, then ends it and every stream
// client, and the sensor goes on serving its address; a refused one keeps
// the links and the settings.
void TestSimulatedSensor::networkChangeEndsLinks()
{
    QFETCH(uint, command);
    QFETCH(bool, refused);
    sim::SimulatedSensor sensor;
    std::string error;
    QVERIFY2(sensor.start(&error), error.c_str());
    if (refused)
        sensor.faults().set(sim::Fault::RefuseCommand, true, command);
    asio::io_context io;
    tcp::socket commands(io), objects(io);
    QVERIFY(connectTo(commands, "127.0.0.2", 60000));
    QVERIFY(connectTo(objects, "127.0.0.2", 60610));
    QTRY_COMPARE_WITH_TIMEOUT(sensor.objectListStream().clientCount(), 1, loadScaledMs(10000));

    CommandFrame request = CommandFrame::request(command);
    const std::vector<uint32_t> address{10, 0, 0, 7, 255, 255, 255, 0, 10, 0, 0, 1};
    if (command == 0x1005) {
        request.count = uint32_t(address.size());
        std::copy(address.begin(), address.end(), request.payload);
    }
    asio::write(commands, asio::buffer(request.bytes(), CommandFrame::Length));
    CommandFrame reply;
    QVERIFY(readFrame(commands, &reply));
    QCOMPARE(reply.id, uint32_t(command));
    QCOMPARE(reply.status, refused ? 0u : 1u);

    if (refused) {
        // Nothing changed, and the link still answers.
        QCOMPARE(sim::storedWords(sensor, command), std::vector<uint32_t>());
        QCOMPARE(sensor.settings().word("dhcp"), 0u);
        CommandFrame info = CommandFrame::request(0x1000);
        asio::write(commands, asio::buffer(info.bytes(), CommandFrame::Length));
        QVERIFY(readFrame(commands, &reply));
        QCOMPARE(reply.id, 0x1000u);
        QCOMPARE(sensor.connectionsEnded(), 0);
        QCOMPARE(sensor.objectListStream().clientCount(), 1);
        return;
    }
    QVERIFY(readsToEnd(commands));
    QVERIFY(readsToEnd(objects));
    // The count follows the close the reads saw, in the sensor's thread.
    QTRY_COMPARE_WITH_TIMEOUT(sensor.connectionsEnded(), 1, loadScaledMs(5000));
    QCOMPARE(sensor.settings().word("dhcp"), command == 0x1006 ? 1u : 0u);
    if (command == 0x1005)
        QCOMPARE(sim::storedWords(sensor, 0x1005), address);

    // It reports what it was given, on a new connection to its address.
    tcp::socket again(io);
    QVERIFY(connectTo(again, "127.0.0.2", 60000));
    CommandFrame read = CommandFrame::request(0x1007);
    asio::write(again, asio::buffer(read.bytes(), CommandFrame::Length));
    QVERIFY(readFrame(again, &reply));
    QCOMPARE(reply.status, 1u);
    QCOMPARE(reply.payload[0], command == 0x1006 ? 0u : 1u);
    if (command == 0x1005)
        QCOMPARE(reply.payload[4], 7u);
}

QTEST_GUILESS_MAIN(TestSimulatedSensor)
#include "tst_simulatedsensor.moc"

void TestSimulatedSensor::listClock_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<QVector<int>>("intervals"); // the stamps' steps, repeating
    QTest::newRow("exact, 100 lists/s") << 100.0 << QStringList() << QVector<int>{10};
    QTest::newRow("40 and 60 ms in turn") << 20.0 << QStringList{"cycleAlternateUs=10000"} << QVector<int>{40, 60};
    QTest::newRow("every other stamp 1 ms early")
        << 100.0 << QStringList{"cycleAlternateUs=1000"} << QVector<int>{9, 11};
    // 9.7/10.3 ms and 9.3/10.7 ms cycles: the stamp's whole ms each way.
    QTest::newRow("9.7 ms, rounded down") << 100.0 << QStringList{"cycleAlternateUs=300"} << QVector<int>{9, 11};
    QTest::newRow("9.7 ms, rounded to nearest")
        << 100.0 << QStringList{"cycleAlternateUs=300", "clockStampRounding=1"} << QVector<int>{10};
    QTest::newRow("9.3 ms, rounded to nearest")
        << 100.0 << QStringList{"cycleAlternateUs=700", "clockStampRounding=1"} << QVector<int>{9, 11};
    QTest::newRow("9.3 ms, rounded up") << 100.0 << QStringList{"cycleAlternateUs=700", "clockStampRounding=2"}
                                        << QVector<int>{10};
    QTest::newRow("2 % fast") << 20.0 << QStringList{"clockDriftPpm=20000", "clockStampRounding=1"} << QVector<int>{51};
    QTest::newRow("2 % slow") << 20.0
                              << QStringList{QStringLiteral("clockDriftPpm=%1").arg(uint32_t(-20000)),
                                             "clockStampRounding=1"}
                              << QVector<int>{49};
    QTest::newRow("rate set to 100 lists/s") << 20.0 << QStringList{"listRate=100"} << QVector<int>{10};
}

void TestSimulatedSensor::listClock()
{
    QFETCH(double, rate);
    QFETCH(QStringList, settings);
    QFETCH(QVector<int>, intervals);
    sim::SensorOptions options;
    options.rate = rate;
    sim::SimulatedSensor sensor(options);
    applySettings(sensor, settings);
    std::string error;
    QVERIFY2(sensor.start(&error), error.c_str());
    asio::io_context io;
    tcp::socket socket(io);
    QVERIFY(connectTo(socket, "127.0.0.2", 60911));
    ListStamp previous{};
    QVERIFY(readList(socket, &previous));
    QCOMPARE(previous.timeMs, 0u); // the clock starts with the first list
    for (int i = 0; i < 12; ++i) {
        ListStamp list{};
        QVERIFY(readList(socket, &list));
        QCOMPARE(uint16_t(list.counter - previous.counter), uint16_t(1));
        QCOMPARE(int(list.timeMs - previous.timeMs), intervals[i % intervals.size()]);
        previous = list;
    }
}

void TestSimulatedSensor::cycleWobble_data()
{
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<double>("limitMs"); // no cycle further from 10 ms
    QTest::addColumn<double>("deviationMs"); // the cycles' standard deviation
    // Whole-ms stamps add about 0.4 ms to the deviation of their steps.
    QTest::newRow("uniform, 2 ms") << QStringList{"cycleWobbleUs=2000"} << 2.0 << std::sqrt(4.0 / 3 + 1.0 / 6);
    QTest::newRow("uniform, 30 %") << QStringList{"cycleWobblePercent=30"} << 3.0 << std::sqrt(9.0 / 3 + 1.0 / 6);
    QTest::newRow("normal, 1 ms") << QStringList{"cycleWobbleUs=1000", "cycleWobbleNormal=1"} << 3.0
                                  << std::sqrt(1.0 + 1.0 / 6);
}

void TestSimulatedSensor::cycleWobble()
{
    QFETCH(QStringList, settings);
    QFETCH(double, limitMs);
    QFETCH(double, deviationMs);
    sim::SensorOptions options;
    options.rate = 100;
    sim::SimulatedSensor sensor(options);
    applySettings(sensor, settings);
    std::string error;
    QVERIFY2(sensor.start(&error), error.c_str());
    asio::io_context io;
    tcp::socket socket(io);
    QVERIFY(connectTo(socket, "127.0.0.2", 60911));
    ListStamp previous{};
    QVERIFY(readList(socket, &previous));
    std::vector<double> steps;
    for (int i = 0; i < 150; ++i) {
        ListStamp list{};
        QVERIFY(readList(socket, &list));
        QCOMPARE(uint16_t(list.counter - previous.counter), uint16_t(1));
        steps.push_back(double(int32_t(list.timeMs - previous.timeMs)));
        previous = list;
    }
    double sum = 0, squares = 0;
    for (double step : steps) {
        QVERIFY2(std::abs(step - 10) <= limitMs + 1, qPrintable(QString::number(step)));
        sum += step;
    }
    const double mean = sum / double(steps.size());
    for (double step : steps)
        squares += (step - mean) * (step - mean);
    const double deviation = std::sqrt(squares / double(steps.size() - 1));
    QVERIFY2(std::abs(mean - 10) < 0.5, qPrintable(QString::number(mean)));
    QVERIFY2(std::abs(deviation / deviationMs - 1) < 0.25,
             qPrintable(QStringLiteral("%1 against %2").arg(deviation).arg(deviationMs)));
}

// Lists made and not sent on the sensor's timeline, then 70,000 at once
// (past the counter's 16 bits), then the clock set back an hour, then the
// rate changed: what the stream carries and the sensor's log agree.
void TestSimulatedSensor::madeNotSentAndClockSet()
{
    sim::SensorOptions options;
    options.rate = 100;
    sim::SimulatedSensor sensor(options);
    sensor.settings().setWord("clockStartMs", 7200000);
    std::string error;
    QVERIFY2(sensor.start(&error), error.c_str());
    sim::TargetListStream *stream = sim::reducedTargetListStream(sensor);
    stream->keepSentDigests(1000);
    asio::io_context io;
    tcp::socket socket(io);
    QVERIFY(connectTo(socket, "127.0.0.2", 60911));

    std::vector<ListStamp> got;
    // Reads lists until one whose counter or clock did not step as the
    // exact 100 lists/s; returns that step (counter, clock).
    auto readToStep = [&](int *counterStep, int64_t *clockStep) {
        for (int i = 0; i < 200; ++i) {
            ListStamp list{};
            if (!readList(socket, &list))
                return false;
            got.push_back(list);
            if (got.size() < 2)
                continue;
            const ListStamp &before = got[got.size() - 2];
            *counterStep = uint16_t(list.counter - before.counter);
            *clockStep = int32_t(list.timeMs - before.timeMs);
            if (*counterStep != 1 || *clockStep != 10)
                return true;
        }
        return false;
    };
    auto unsent = [&](uint32_t onTimeline, uint32_t atOnce) {
        return sensor.runOnSensorThread([&] {
            sensor.settings().setWord("unsentLists", onTimeline);
            sensor.settings().setWord("unsentAfterLists", 3);
            sensor.settings().setWord("unsentAtOnceLists", atOnce);
            sensor.faults().set(sim::Fault::ListsUnsent);
        });
    };
    for (int i = 0; i < 10; ++i) {
        got.emplace_back();
        QVERIFY(readList(socket, &got.back()));
    }
    int counterStep = 0;
    int64_t clockStep = 0;
    QVERIFY(unsent(5, 0));
    QVERIFY(readToStep(&counterStep, &clockStep));
    QCOMPARE(counterStep, 6);
    QCOMPARE(clockStep, int64_t(60));

    QVERIFY(unsent(0, 70000));
    QVERIFY(readToStep(&counterStep, &clockStep));
    QCOMPARE(counterStep, (70000 + 1) % 65536);
    QCOMPARE(clockStep, int64_t(700010));
    QCOMPARE(stream->listsUnsent(), std::size_t(70005));

    QVERIFY(sensor.runOnSensorThread([&] {
        sensor.settings().setWord("clockSetMs", uint32_t(-3600000));
        sensor.faults().set(sim::Fault::SensorClockSet);
    }));
    QVERIFY(readToStep(&counterStep, &clockStep));
    QCOMPARE(counterStep, 1);
    QCOMPARE(clockStep, int64_t(10 - 3600000));

    sensor.settings().setWord("listRate", 20);
    QVERIFY(readToStep(&counterStep, &clockStep));
    QCOMPARE(counterStep, 1);
    QCOMPARE(clockStep, int64_t(50));

    // The sensor's log: every list the stream carried, with what it made
    // and did not send before it.
    std::vector<sim::TargetListStream::SentList> log;
    std::size_t made = 0;
    QVERIFY(sensor.runOnSensorThread([&] {
        log = stream->sentDigests();
        made = stream->listsMade();
    }));
    QVERIFY(log.size() >= got.size());
    uint32_t unsentSeen = 0;
    int clockSets = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        QCOMPARE(uint16_t(log[i].frameCounter), got[i].counter);
        QCOMPARE(log[i].timeMs, got[i].timeMs);
        unsentSeen += log[i].unsentBefore;
        clockSets += log[i].clockSetBefore ? 1 : 0;
        QVERIFY(!log[i].rebootBefore);
    }
    QCOMPARE(unsentSeen, 70005u);
    QCOMPARE(clockSets, 1);
    QCOMPARE(made, log.size() + 70005);
}
