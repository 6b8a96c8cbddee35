// The command set end to end against the simulated sensor on 127.0.0.2:
// what each entry puts on the wire, how replies are checked and decoded, the
// value checks made before any traffic, and the converting entries.
// test-options: SENSOR

#include <QtTest>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <set>

#include "apiimplementation.h"
#include "commandset.h"
#include "simcommands.h"
#include "simtargetlist.h"
#include "simulatedsensor.h"
#include "vmr6400api.h"
#include "testdeadline.h"

// QVariant can only hold a registered type, so the Call column of encodings_data() and
// valueChecks_data() needs this. The macro has to stand at global scope, ahead of the first
// addColumn or QFETCH of the type.
Q_DECLARE_METATYPE(std::function<int(APIHandle_t)>)

namespace {

using Call = std::function<int(APIHandle_t)>;

// Payload words are compared as integers, so a float argument is written here as its bit pattern:
// 1.0f is expected as 0x3F800000, not as 1.
uint32_t fb(float f) { return commandset::floatBits(f); }

// One command as a test sends it: the call and the payload words the sensor
// must receive.
struct Row {
    // The key for everything else about the command: its table entry, its canned reply and the
    // last request the sensor kept for it.
    uint32_t id;
    Call call;
    // Whole 32-bit words in wire order. An empty list is a claim too: encodings() then requires a
    // frame with count 0.
    std::vector<uint32_t> payload;
};

// Results land here so that the calls need no locals of their own.
struct Sink {
    int16_t s16 = 0, s16b = 0;
    int32_t i32 = 0, i32b = 0, i32c = 0;
    uint16_t u16[6] = {};
    // The network settings row is the largest user: it fills elements 0 to 11, one for each
    // address, mask and gateway byte.
    uint8_t u8[13] = {};
    float f = 0, g = 0;
    // Room for the longest host name, since its length comes back in one byte and so ends at 255.
    char text[256] = {};
    // Owned only for the length of a call: the 0x9802 row frees what it received and sets the
    // pointer back to null.
    void *block = nullptr;
} sink;

// The one list behind encodings(), replyCountChecks(), table() and everyCommandCovered(). Each
// call must return 0 against the sensor's own answers, because encodings() runs every row that
// way. Result pointers never show up in the payload; only the values passed in do.
std::vector<Row> commandRows()
{
    // The closures capture by reference and outlive this function. That works because s names the
    // file-wide sink; a Sink local to the function would leave them dangling.
    Sink &s = sink;
    // Several arguments are picked to show a conversion. The -7 of 0x1002 goes out as 0xFFFFFFF9,
    // and the host-name character 0xE9 is sign-extended to 0xFFFFFFE9. In 0x101F, 0x103 and 0x1FF
    // are cut to their low bytes, 3 and 0xFF. In 0x5011, -3.9f is cut toward zero to -3 and
    // follows two zero words and the 9.
    return {
        {0x1001, [](APIHandle_t h) { return VMR6400_restartSystem(h); }, {}},
        {0x1002, [](APIHandle_t h) { return VMR6400_command1002(h, -7); }, {uint32_t(-7)}},
        {0x1004, [](APIHandle_t h) { return VMR6400_command1004(h); }, {}},
        {0x1007, [&](APIHandle_t h) { auto *b = s.u8; return VMR6400_getNetworkSettings(h, &s.i32, b, b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, b + 7, b + 8, b + 9, b + 10, b + 11); }, {}},
        {0x1008, [](APIHandle_t h) { return VMR6400_setDateTime(h, 2026, 12, 14, 5, 30, 59, 17); }, {2026, 12, 14, 5, 30, 59, 17}},
        {0x1009, [&](APIHandle_t h) { auto *u = s.u16; return VMR6400_getDateTime(h, u, u + 1, u + 2, u + 3, u + 4, u + 5, &s.i32); }, {}},
        {0x100A, [&](APIHandle_t h) { return VMR6400_getGpsTimeSyncEnable(h, &s.s16); }, {}},
        {0x100B, [](APIHandle_t h) { return VMR6400_setGpsTimeSyncEnable(h, 1); }, {1}},
        {0x100C, [&](APIHandle_t h) { return VMR6400_getGpsPosition(h, &s.f, &s.g); }, {}},
        {0x100E, [&](APIHandle_t h) { return VMR6400_getStoredText(h, s.text); }, {}},
        {0x1011, [](APIHandle_t h) { return VMR6400_setElevationAngle(h, -10.0f); }, {fb(-10.0f)}},
        {0x1012, [](APIHandle_t h) { return VMR6400_setInstallationHeight(h, 6.25f); }, {fb(6.25f)}},
        {0x1013, [&](APIHandle_t h) { return VMR6400_getElevationAngle(h, &s.f); }, {}},
        {0x1014, [&](APIHandle_t h) { return VMR6400_getInstallationHeight(h, &s.f); }, {}},
        {0x1016, [&](APIHandle_t h) { return VMR6400_command1016(h, &s.i32); }, {}},
        {0x1018, [](APIHandle_t h) { return VMR6400_command1018(h, 0x12345678); }, {0x12345678}},
        {0x1019, [&](APIHandle_t h) { return VMR6400_command1019(h, &s.i32); }, {}},
        {0x101A, [](APIHandle_t h) { return VMR6400_setUdpSettings(h, VMR6400_UDP_UNICAST, 62200, 192, 168, 1, 20); }, {2, 62200, 192, 168, 1, 20}},
        {0x101B, [&](APIHandle_t h) { auto *b = s.u8; return VMR6400_getUdpSettings(h, &s.i32, s.u16, b, b + 1, b + 2, b + 3); }, {}},
        {0x101D, [](APIHandle_t h) { return VMR6400_setHostname(h, "Kr\xE9us", 5); }, {'K', 'r', 0xFFFFFFE9u, 'u', 's'}},
        {0x101E, [&](APIHandle_t h) { return VMR6400_getHostname(h, s.text, s.u8); }, {}},
        {0x101F, [](APIHandle_t h) { return VMR6400_command101F(h, 1, 2, 0x103, 4, 5, 0x1FF); }, {1, 2, 3, 4, 5, 0xFF}},
        {0x1020, [](APIHandle_t h) { return VMR6400_setNtpTimeSyncEnable(h, 0); }, {0}},
        {0x1021, [&](APIHandle_t h) { return VMR6400_getNtpTimeSyncEnable(h, &s.s16); }, {}},
        {0x1022, [](APIHandle_t h) { return VMR6400_command1022(h); }, {}},
        {0x1026, [](APIHandle_t h) { return VMR6400_setMacAddress(h, 0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 6400); }, {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 6400}},
        {0x1027, [](APIHandle_t h) { return VMR6400_setInterfaceBoardVersion(h, 512); }, {512}},
        {0x1028, [&](APIHandle_t h) { return VMR6400_getInterfaceBoardVersion(h, &s.i32); }, {}},
        {0x1029, [](APIHandle_t h) { return VMR6400_command1029(h); }, {}},
        {0x102A, [](APIHandle_t h) { return VMR6400_setIperf3Mode(h, 1); }, {1}},
        {0x102B, [](APIHandle_t h) { return VMR6400_setUdpOutputEnable(h, 1); }, {1}},
        {0x102C, [&](APIHandle_t h) { return VMR6400_getUdpOutputEnable(h, &s.s16); }, {}},
        {0x102D, [](APIHandle_t h) { return VMR6400_setRs485OutputEnable(h, 0); }, {0}},
        {0x102E, [&](APIHandle_t h) { return VMR6400_getRs485OutputEnable(h, &s.s16); }, {}},
        {0x102F, [](APIHandle_t h) { return VMR6400_setTcpOutputEnable(h, 1); }, {1}},
        {0x1030, [&](APIHandle_t h) { return VMR6400_getTcpOutputEnable(h, &s.s16); }, {}},
        {0x5000, [](APIHandle_t h) { return VMR6400_setModulation(h, 1); }, {1}},
        {0x5004, [](APIHandle_t h) { return VMR6400_command5004(h, 44); }, {44}},
        {0x500B, [&](APIHandle_t h) { return VMR6400_getSecondaryVersion(h, &s.i32, &s.i32b, &s.i32c); }, {}},
        {0x500C, [&](APIHandle_t h) { return VMR6400_getFirmwareVersion(h, &s.i32, &s.i32b, &s.i32c); }, {}},
        {0x5010, [&](APIHandle_t h) { return VMR6400_command5010(h, &s.s16); }, {}},
        {0x5011, [](APIHandle_t h) { return VMR6400_command5011(h, 9, -3.9f); }, {fb(0.0f), 0, 9, uint32_t(-3)}},
        {0x5012, [&](APIHandle_t h) { return VMR6400_command5012(h, s.u8, &s.f); }, {}},
        {0x5014, [](APIHandle_t h) { return VMR6400_command5014(h, 200); }, {200}},
        {0x5015, [](APIHandle_t h) { return VMR6400_command5015(h, 65535); }, {65535}},
        {0x5016, [&](APIHandle_t h) { return VMR6400_command5016(h, &s.s16, 1.5f, -2, 3); }, {fb(1.5f), uint32_t(-2), 3}},
        {0x5017, [&](APIHandle_t h) { return VMR6400_command5017(h, 2.5f, &s.s16); }, {fb(2.5f)}},
        {0x5018, [&](APIHandle_t h) { return VMR6400_command5018(h, &s.s16); }, {}},
        {0x501B, [](APIHandle_t h) { return VMR6400_command501B(h, 7); }, {7}},
        {0x501C, [&](APIHandle_t h) { return VMR6400_command501C(h, &s.s16, -1.25f, 4, 5); }, {fb(-1.25f), 4, 5}},
        {0x501D, [&](APIHandle_t h) { return VMR6400_command501D(h, 0.75f, &s.s16); }, {fb(0.75f)}},
        {0x501E, [&](APIHandle_t h) { return VMR6400_command501E(h, &s.s16); }, {}},
        {0x5021, [&](APIHandle_t h) { return VMR6400_command5021(h, &s.s16); }, {}},
        {0x5022, [&](APIHandle_t h) { return VMR6400_command5022(h, &s.s16); }, {}},
        {0x5023, [](APIHandle_t h) { return VMR6400_command5023(h, 3, 0.5f); }, {3, fb(0.5f)}},
        {0x5024, [&](APIHandle_t h) { return VMR6400_command5024(h, &s.s16, &s.f); }, {}},
        {0x5025, [](APIHandle_t h) { return VMR6400_command5025(h); }, {}},
        {0x5028, [](APIHandle_t h) { return VMR6400_command5028(h, 1); }, {1}},
        {0x5029, [&](APIHandle_t h) { return VMR6400_command5029(h, s.u8); }, {}},
        {0x502A, [](APIHandle_t h) { return VMR6400_command502A(h, -5); }, {uint32_t(-5)}},
        {0x502B, [&](APIHandle_t h) { return VMR6400_command502B(h, &s.i32); }, {}},
        {0x502C, [](APIHandle_t h) { return VMR6400_setOvervelocityFix(h, 1); }, {1}},
        {0x502D, [&](APIHandle_t h) { return VMR6400_getOvervelocityFix(h, &s.i32); }, {}},
        {0x9600, [&](APIHandle_t h) { return VMR6400_command9600(h, &s.f, &s.s16); }, {}},
        {0x9601, [&](APIHandle_t h) { return VMR6400_command9601(h, &s.f, &s.s16); }, {}},
        {0x9604, [&](APIHandle_t h) { auto *b = s.u8; return VMR6400_command9604(h, 4, b, b + 1, b + 2, b + 3, b + 4, b + 5); }, {4}},
        {0x9605, [](APIHandle_t h) { return VMR6400_setPllFrequency(h, 24154000, 2); }, {24154000, 2}},
        {0x9609, [](APIHandle_t h) { return VMR6400_setFrequencyChannel(h, 3); }, {3}},
        {0x960A, [&](APIHandle_t h) { return VMR6400_getFrequencyChannel(h, &s.i32); }, {}},
        {0x960B, [&](APIHandle_t h) { return VMR6400_command960B(h, &s.f, &s.s16); }, {}},
        {0x9802, [&](APIHandle_t h) { int r = VMR6400_command9802(h, &s.block); std::free(s.block); s.block = nullptr; return r; }, {}},
        {0x9804, [](APIHandle_t h) { return VMR6400_restartRtsp(h); }, {}},
        {0x9906, [](APIHandle_t h) { return VMR6400_setMaxStopTime(h, 120); }, {120}},
        {0x9907, [&](APIHandle_t h) { return VMR6400_getMaxStopTime(h, &s.s16); }, {}},
        {0x9908, [](APIHandle_t h) { return VMR6400_removeTrack(h, 4711); }, {4711}},
        {0x9909, [](APIHandle_t h) { return VMR6400_setHighwayMode(h, 1); }, {1}},
        {0x990A, [&](APIHandle_t h) { return VMR6400_getHighwayMode(h, s.u8); }, {}},
        {0x990B, [](APIHandle_t h) { return VMR6400_setSimulationMode(h, 1); }, {1}},
        {0x990C, [&](APIHandle_t h) { return VMR6400_getSimulationMode(h, s.u8); }, {}},
        {0x990D, [](APIHandle_t h) { return VMR6400_setUnitTypes(h, 2, 3); }, {2, 3}},
        {0x990E, [&](APIHandle_t h) { return VMR6400_getUnitTypes(h, &s.i32, &s.i32b); }, {}},
        {0x990F, [](APIHandle_t h) { return VMR6400_setPlaybackMode(h, 1); }, {1}},
        {0x9910, [&](APIHandle_t h) { return VMR6400_getPlaybackMode(h, s.u8); }, {}},
        {0x9950, [&](APIHandle_t h) { return VMR6400_getInclination(h, &s.f, &s.g); }, {}},
        {0x9951, [&](APIHandle_t h) { return VMR6400_command9951(h, &s.f); }, {}},
        {0x9952, [](APIHandle_t h) { return VMR6400_command9952(h); }, {}},
        {0x9953, [&](APIHandle_t h) { return VMR6400_command9953(h, &s.f, &s.g); }, {}},
        {0x9954, [](APIHandle_t h) { return VMR6400_command9954(h, 1.0f, -2.0f); }, {fb(1.0f), fb(-2.0f)}},
        {0x9955, [](APIHandle_t h) { return VMR6400_command9955(h); }, {}},
    };
}

} // namespace

// All slots share one simulator and one open handle, and Qt Test runs them in the order they are
// declared. A slot that closes the handle or changes what the sensor has stored therefore affects
// those after it, which is why the network change stands at the end.
class tst_CommandSet : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<sim::SimulatedSensor> sensor;
    APIHandle_t handle = nullptr;

    // The QVERIFY2 and QCOMPARE macros leave only this function when they fail. Called from
    // initTestCase(), such a failure still stops the run, as Qt Test then skips the test
    // functions.
    void openSensor()
    {
        sim::SensorOptions options;
        options.address = "127.0.0.2";
        sensor = std::make_unique<sim::SimulatedSensor>(options);
        std::string error;
        QVERIFY2(sensor->start(&error), error.c_str());
        handle = nullptr;
        // The four numbers must spell the same address as options.address above, or the client
        // looks for a sensor where none was started.
        QCOMPARE(VMR6400_openConnection(&handle, 127, 0, 0, 2), 0);
    }

    // The id starts at 0, which no row uses. If the sensor has no such request and leaves the
    // frame as it is, the id comparison in encodings() fails instead of passing on leftover data.
    CommandFrame lastRequest(uint32_t id)
    {
        CommandFrame f;
        f.id = 0;
        sensor->lastRequest(id, &f);
        return f;
    }

private slots:
    void initTestCase() { openSensor(); }

    // The client closes first, while its peer is still running; only then is the simulator
    // destroyed.
    void cleanupTestCase()
    {
        VMR6400_closeConnection(handle);
        sensor.reset();
    }

    // Qt Test calls this after each test function and each data row, also when a check failed
    // halfway. Tests can therefore set faults and canned replies and return early without passing
    // them on to the next one.
    void cleanup()
    {
        sensor->faults().clear();
        std::size_t n = 0;
        const commandset::CommandDescriptor *table = commandset::commandTable(&n);
        // Canned replies are cleared by walking the client's table, so a reply canned for an id
        // outside that table would stay in place.
        for (std::size_t i = 0; i < n; ++i)
            sim::clearCannedReply(*sensor, table[i].id);
    }

    // The descriptor table itself: sorted, and every id the rows send is in it.
    void table()
    {
        std::size_t n = 0;
        const commandset::CommandDescriptor *t = commandset::commandTable(&n);
        // A lower bound, so that new commands can be added without touching this line.
        QVERIFY(n >= 95);
        // The comparison is strict, so a duplicate id fails just like a wrong order. It starts at
        // 1 because each entry is compared with the one before it.
        for (std::size_t i = 1; i < n; ++i)
            QVERIFY2(t[i - 1].id < t[i].id, qPrintable(QString::number(t[i].id, 16)));
        for (const Row &r : commandRows())
            QVERIFY2(commandset::findCommand(r.id), qPrintable(QString::number(r.id, 16)));
        QVERIFY(!commandset::findCommand(0x4242));
        // These two commands have long waits of their own, 10 s and 30 s, pinned here so that a
        // change of the table shows up.
        QCOMPARE(commandset::findCommand(0x1006)->timeoutMs, 10000);
        QCOMPARE(commandset::findCommand(0x1027)->timeoutMs, 30000);
    }

    // What arrives at the sensor: status word, count, byte 8, id, byte 24 and
    // the payload words, for every command of the table.
    void encodings_data()
    {
        QTest::addColumn<uint>("id");
        QTest::addColumn<Call>("call");
        QTest::addColumn<QVector<uint>>("payload");
        for (const Row &r : commandRows()) {
            // The words are copied because the column is declared as QVector<uint>, and QFETCH
            // must name exactly the type given to addColumn.
            QVector<uint> p;
            for (uint32_t w : r.payload)
                p << w;
            // The row is named after the id in hex, such as 0x1001, so a single command can be
            // picked on the command line.
            QTest::addRow("0x%04X", unsigned(r.id)) << uint(r.id) << r.call << p;
        }
    }

    void encodings()
    {
        QFETCH(uint, id);
        QFETCH(Call, call);
        QFETCH(QVector<uint>, payload);
        // Status 0 also means that the sensor's own answer passed the client's checks, so this
        // covers the reply side of each row as well.
        QCOMPARE(call(handle), 0);
        const CommandFrame f = lastRequest(id);
        QCOMPARE(uint(f.id), id);
        QCOMPARE(uint(f.status), 0u);
        // Compared before the words: on a mismatch the test returns here, and the loop below never
        // looks at words that were not sent.
        QCOMPARE(uint(f.count), uint(payload.size()));
        for (int i = 0; i < payload.size(); ++i)
            QCOMPARE(uint(f.payload[i]), payload[i]);
        // Zero holds for the rows of commandRows(). The stored text, which has no row, carries a
        // byte count in this word; see storedText().
        QCOMPARE(uint(f.word8), 0u);
        // These requests leave the word at byte 24 unset (we send 0).
        const bool noByte24 = id >= 0x5015 && id <= 0x5024;
        // Both ends of the range belong to it: 0x5014 must carry 512, 0x5015 and 0x5024 carry 0,
        // and 0x5025 carries 512 again.
        QCOMPARE(uint(f.word24), noByte24 ? 0u : 512u);
    }

    // Every reply count the client insists on (device information, 17 words or
    // 8, has its own case below), written out by hand: the count
    // the reply must carry and the status of any other count; the entry then
    // writes no result. The replies are canned, so neither the sensor's own
    // answers nor the client's table decide what is expected.
    void replyCountChecks_data()
    {
        QTest::addColumn<uint>("id");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("expected");
        // The count matches the results the entry fills: one 32-bit value and twelve bytes make 13
        // words.
        QTest::addRow("0x1007 network settings") << 0x1007u << 13 << 7;
        QTest::addRow("0x100E stored text") << 0x100Eu << 1 << 7;
        QTest::addRow("0x1016") << 0x1016u << 1 << 7;
        QTest::addRow("0x1028 interface board") << 0x1028u << 1 << 7;
        // The one row here that expects 8 for a wrong count; the others expect 7.
        QTest::addRow("0x5024") << 0x5024u << 2 << 8;
        QTest::addRow("0x5029") << 0x5029u << 1 << 7;
        QTest::addRow("0x9600") << 0x9600u << 2 << 7;
        QTest::addRow("0x9601") << 0x9601u << 2 << 7;
        QTest::addRow("0x9604") << 0x9604u << 6 << 7;
        QTest::addRow("0x960B") << 0x960Bu << 2 << 7;
        QTest::addRow("0x9950 inclination") << 0x9950u << 2 << 7;
        QTest::addRow("0x9951") << 0x9951u << 1 << 7;
        QTest::addRow("0x9953") << 0x9953u << 2 << 7;
    }

    // Each row is tried with wrong counts first, then with the right count over the same words.
    // The later success shows that the count alone caused the refusals.
    void replyCountChecks()
    {
        QFETCH(uint, id);
        QFETCH(int, count);
        QFETCH(int, expected);
        Call call;
        for (const Row &r : commandRows())
            if (r.id == id)
                call = r.call;
        // An empty function object tests as false, so an id without a row in commandRows() fails
        // here and is never called.
        QVERIFY(call);
        const std::vector<uint32_t> words(64, 1); // room for every reply; only the claimed count differs
        // For a count of 13 this tries 12, 14 and 0. For a count of 1 the first and the last value
        // are both 0, which does no harm.
        for (const int claimed : {count - 1, count + 1, 0}) {
            sim::setCannedReply(*sensor, id, words, claimed);
            sink = Sink();
            // Marks that a reply made of words with value 1 cannot produce, so a result written in
            // spite of the bad count would be noticed.
            sink.i32 = 0x5A5A5A5A;
            sink.f = 42.0f;
            QCOMPARE(call(handle), expected);
            QCOMPARE(sink.i32, 0x5A5A5A5A);
            QCOMPARE(sink.f, 42.0f);
        }
        // The same 64 words as before, now with the true count.
        sim::setCannedReply(*sensor, id, words, count);
        QCOMPARE(call(handle), 0);
        // The sensor's own answer carries the right count too.
        sim::clearCannedReply(*sensor, id);
        QCOMPARE(call(handle), 0);
    }

    // This entry treats its result differently from those in replyCountChecks(): after a wrong
    // count the record is cleared, not left alone. The 0x77 fill makes sure the zeros come from
    // the call.
    void countCheckOnDeviceInformation()
    {
        sensor->faults().set(sim::Fault::WrongCount, true, 0x1000);
        VMR6400_DeviceInfo_t info;
        std::memset(&info, 0x77, sizeof info);
        QCOMPARE(VMR6400_getDeviceInfo(handle, &info), 8);
        for (uint32_t w : info.word)
            QCOMPARE(w, 0u);
    }

    // The codecs no entry reaches, driven through the same engine.
    void encodersWithoutEntry()
    {
        using namespace commandset;
        // These functions are called directly and not through a VMR6400 entry, so each call is
        // wrapped in underApiLock here.
        unsigned char bytes[16] = {};
        std::size_t got = 0;
        QCOMPARE(underApiLock([&] { return readBytes1003(handle, bytes, sizeof bytes, &got); }), 0);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(bytes), int(got)), QByteArray("diag:ok"));
        // The text has 7 characters and the room is 3: the call fails with 7 and does not hand
        // back a shortened text.
        QCOMPARE(underApiLock([&] { return readBytes1003(handle, bytes, 3, &got); }), 7);

        QCOMPARE(underApiLock([&] { return sendTriple(handle, 0x5002, 1, -2, 3); }), 0);
        const CommandFrame f = lastRequest(0x5002);
        QCOMPARE(uint(f.count), 3u);
        QCOMPARE(uint(f.payload[1]), uint32_t(-2));
        // 0x5004 is a known command, but its row sends a single word. Asking for it in the
        // three-word form gives 17, the same status a sensor's "unknown command" produces.
        QCOMPARE(underApiLock([&] { return sendTriple(handle, 0x5004, 1, 2, 3); }), 17);

        int32_t a = 0, b = 0, c = 0;
        QCOMPARE(underApiLock([&] { return readVersionTriple(handle, 0x5007, &a, &b, &c); }), 0);
        QCOMPARE(a, 1);
        QCOMPARE(c, 7);
        QCOMPARE(underApiLock([&] { return readWord(handle, 0x500D, &a); }), 0);
        // The simulator answers this command with the low byte of its id, 0x0D here and 0x13 for
        // 0x5013 below.
        QCOMPARE(a, 0x0D);
        QCOMPARE(underApiLock([&] { return send16(handle, 0x500F, 0xBEEF); }), 0);
        // The top bit of 0xBEEF is set, yet the word arrives as 0x0000BEEF: the 16-bit value is
        // widened without its sign.
        QCOMPARE(uint(lastRequest(0x500F).payload[0]), 0xBEEFu);
        int16_t v = 0;
        QCOMPARE(underApiLock([&] { return read16(handle, 0x5013, &v); }), 0);
        QCOMPARE(int(v), 0x13);
    }

    // Every command the table sends on the command channel is exercised here.
    void everyCommandCovered()
    {
        // Ids that have no row in commandRows() are entered by hand. A new table entry on the
        // command route fails this test until it gets a row or is added here together with a test
        // of its own.
        std::set<uint32_t> covered = {0x1000, 0x1003, 0x1005, 0x1006, 0x100D, 0x1015, 0x5001, 0x5002, 0x5003,
                                      0x5005, 0x5006, 0x5007, 0x5008, 0x5009, 0x500A, 0x500D, 0x500F, 0x5013};
        for (const Row &r : commandRows())
            covered.insert(r.id);
        std::size_t n = 0;
        const commandset::CommandDescriptor *t = commandset::commandTable(&n);
        for (std::size_t i = 0; i < n; ++i)
            // 0x5026 belongs to the raw-data file request, tested with that stream.
            if (t[i].route == commandset::Route::Command && t[i].id != 0x5026)
                QVERIFY2(covered.count(t[i].id), qPrintable(QString::number(t[i].id, 16)));
    }

    // Decoding of the replies, from canned words.
    void decoding()
    {
        auto *b = sink.u8;
        // The first word goes to the 32-bit result and the other twelve to the bytes in order, so
        // b[0] to b[3] read 10.0.0.7.
        sim::setCannedReply(*sensor, 0x1007, {1, 10, 0, 0, 7, 255, 255, 255, 0, 10, 0, 0, 1});
        QCOMPARE(VMR6400_getNetworkSettings(handle, &sink.i32, b, b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, b + 7,
                                            b + 8, b + 9, b + 10, b + 11), 0);
        QCOMPARE(sink.i32, 1);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(b), 12),
                 QByteArray("\x0A\x00\x00\x07\xFF\xFF\xFF\x00\x0A\x00\x00\x01", 12));

        sim::setCannedReply(*sensor, 0x500C, {1, 3, 8});
        QCOMPARE(VMR6400_getFirmwareVersion(handle, &sink.i32, &sink.i32b, &sink.i32c), 0);
        // The second word is the number of digits for the third: 8 padded to 3 digits gives "008",
        // so {1, 3, 8} reads 1.008. Printing the words one after another would lose the zeros.
        QCOMPARE(QString("%1.%2").arg(sink.i32).arg(sink.i32c, sink.i32b, 10, QChar('0')), QString("1.008"));

        // The first word is a signed integer converted to float, not a float's bit pattern:
        // 0xFFFFFF06 becomes -250.0f. The second keeps its low 16 bits, so 0x12345 becomes 0x2345.
        sim::setCannedReply(*sensor, 0x9600, {uint32_t(-250), 0x12345});
        QCOMPARE(VMR6400_command9600(handle, &sink.f, &sink.s16), 0);
        QCOMPARE(sink.f, -250.0f);
        QCOMPARE(sink.s16, int16_t(0x2345));

        // Any bit counts as "on": 0x100 has to come back as 1. Cutting to the low byte would give
        // 0, and cutting to 16 bits would give 256.
        sim::setCannedReply(*sensor, 0x102C, {0x100});
        QCOMPARE(VMR6400_getUdpOutputEnable(handle, &sink.s16), 0);
        QCOMPARE(sink.s16, int16_t(1));

        // Only the last two of the four words are handed out. The third is cut to a byte, 0x1AB to
        // 0xAB, and the fourth is read as float bits; 9.0f and 77 must not turn up in the results.
        sim::setCannedReply(*sensor, 0x5012, {fb(9.0f), 77, 0x1AB, fb(-0.5f)});
        QCOMPARE(VMR6400_command5012(handle, b, &sink.f), 0);
        QCOMPARE(int(b[0]), 0xAB);
        QCOMPARE(sink.f, -0.5f);

        // Here both words are float bit patterns, unlike the integer in the first word of 0x9600
        // above.
        sim::setCannedReply(*sensor, 0x9950, {fb(-8.5f), fb(1.25f)});
        QCOMPARE(VMR6400_getInclination(handle, &sink.f, &sink.g), 0);
        QCOMPARE(sink.f, -8.5f);
        QCOMPARE(sink.g, 1.25f);

        // 0x9802: the count is a number of bytes; the block is the caller's.
        sim::setCannedReply(*sensor, 0x9802, {0x04030201, 0x0605}, 6);
        void *block = nullptr;
        QCOMPARE(VMR6400_command9802(handle, &block), 0);
        QVERIFY(block);
        // The low byte of each word comes first: 0x04030201 yields 01 02 03 04, and the second
        // word supplies 05 06 to reach the six bytes claimed.
        QCOMPARE(QByteArray(static_cast<char *>(block), 6), QByteArray("\x01\x02\x03\x04\x05\x06", 6));
        std::free(block);
        // Without this the check after the refused call would see the old, freed pointer if the
        // call leaves its output untouched.
        block = nullptr;
        // One byte more than the 1024 that 256 payload words can hold, so the count is refused and
        // no block is handed out.
        sim::setCannedReply(*sensor, 0x9802, {1}, 1025);
        QCOMPARE(VMR6400_command9802(handle, &block), 7);
        QVERIFY(!block);
    }

    // The host-name reply's count comes from the sensor: it is bounded by the
    // payload, the length byte and the caller's room.
    void hostnameCount_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("room");
        QTest::addColumn<int>("status");
        // A length of -1 marks a row in which the call must fail and leave both the name and the
        // length byte as they were.
        QTest::addColumn<int>("length");
        QTest::newRow("20 words") << 20 << 255 << 0 << 20;
        QTest::newRow("none") << 0 << 255 << 0 << 0;
        QTest::newRow("255 words") << 255 << 255 << 0 << 255;
        // 256 words still fit the payload, but the length is returned in one byte, so the name is
        // cut at 255 and the call succeeds. One word more is refused altogether.
        QTest::newRow("256 words cut at 255") << 256 << 255 << 0 << 255;
        QTest::newRow("257 words refused") << 257 << 255 << 7 << -1;
        QTest::newRow("huge count refused") << 70000 << 255 << 7 << -1;
        QTest::newRow("cut at the caller's room") << 20 << 8 << 0 << 8;
    }

    void hostnameCount()
    {
        QFETCH(int, count);
        QFETCH(int, room);
        QFETCH(int, status);
        QFETCH(int, length);
        std::vector<uint32_t> words;
        // At most 256 words are supplied even when the claimed count is 70000. Each one has bit 8
        // set above its letter, 0x161 for 'a', so the name only comes out right if the low byte
        // alone is used.
        for (int i = 0; i < std::min(count, 256); ++i)
            words.push_back(0x100 | uint32_t('a' + i % 26));
        sim::setCannedReply(*sensor, 0x101E, words, count);
        // Longer than the longest name allowed: with 255 characters written, 45 fill characters
        // remain to show a write past the end.
        QByteArray name(300, '#');
        uint8_t got = 0xEE;
        QCOMPARE(VMR6400_getHostnameInto(handle, name.data(), std::size_t(room), &got), status);
        if (length < 0) {
            QCOMPARE(int(got), 0xEE);
            QCOMPARE(name, QByteArray(300, '#'));
            return;
        }
        QCOMPARE(int(got), length);
        for (int i = 0; i < length; ++i)
            QCOMPARE(name[i], char('a' + i % 26));
        // Nothing is written behind the name: no terminator, no overrun.
        QCOMPARE(name.mid(length), QByteArray(300 - length, '#'));
    }

    // Nothing is canned here, so the name read back is the one the sensor stored from the set
    // command. The reply has no terminator, hence the byte arrays built with an explicit length.
    void hostnameRoundTrip()
    {
        QCOMPARE(VMR6400_setHostname(handle, "gate-7", 6), 0);
        char name[256];
        uint8_t length = 0;
        QCOMPARE(VMR6400_getHostname(handle, name, &length), 0);
        QCOMPARE(QByteArray(name, length), QByteArray("gate-7"));
        // An empty name is valid. It goes out as a frame without payload and replaces the stored
        // name, as the length of 0 read back shows.
        QCOMPARE(VMR6400_setHostname(handle, "", 0), 0);
        QCOMPARE(uint(lastRequest(0x101D).count), 0u);
        QCOMPARE(VMR6400_getHostname(handle, name, &length), 0);
        QCOMPARE(int(length), 0);
    }

    // Checks made before the lock: nothing reaches the sensor.
    void valueChecks_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("sent");
        // Zero is the upper limit for this angle: 0.5 is refused with 8, while 0 and -10 are sent.
        QTest::newRow("angle 0.5") << Call([](APIHandle_t h) { return VMR6400_setElevationAngle(h, 0.5f); }) << 8 << false;
        QTest::newRow("angle 0") << Call([](APIHandle_t h) { return VMR6400_setElevationAngle(h, 0.0f); }) << 0 << true;
        QTest::newRow("angle -10") << Call([](APIHandle_t h) { return VMR6400_setElevationAngle(h, -10.0f); }) << 0 << true;
        // Each address row must be one that is refused. An accepted change closes the shared
        // handle, and the slots that follow would fail.
        QTest::newRow("address 0.0.0.0") << Call([](APIHandle_t h) { return VMR6400_setNetworkSettings(h, 0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0); }) << 25 << false;
        QTest::newRow("address .255") << Call([](APIHandle_t h) { return VMR6400_setNetworkSettings(h, 192, 168, 1, 255, 255, 255, 255, 0, 192, 168, 1, 1); }) << 25 << false;
        QTest::newRow("address .0") << Call([](APIHandle_t h) { return VMR6400_setNetworkSettings(h, 192, 168, 1, 0, 255, 255, 255, 0, 192, 168, 1, 1); }) << 25 << false;
        // 256 is cut to a byte before the check and so counts as .0. Testing the uncut number
        // against 0 and 255 would let it through.
        QTest::newRow("address .256 is .0") << Call([](APIHandle_t h) { return VMR6400_setNetworkSettings(h, 192, 168, 1, 256, 255, 255, 255, 0, 192, 168, 1, 1); }) << 25 << false;
        QTest::newRow("text of 65") << Call([](APIHandle_t h) {
            VMR6400_StoredText_t t{};
            // One more than the 64 text bytes that come before the length byte in the frame; see
            // storedText().
            t.length = 65;
            return VMR6400_setStoredText(h, t);
        }) << 7 << false;
        QTest::newRow("null result") << Call([](APIHandle_t h) { return VMR6400_getInclination(h, nullptr, &sink.g); }) << 15 << false;
    }

    // The sensor's request counter is read before and after the call, so a refusal that came back
    // from the sensor cannot pass for one made by the client.
    void valueChecks()
    {
        QFETCH(Call, call);
        QFETCH(int, status);
        QFETCH(bool, sent);
        const int before = sensor->requestsReceived();
        QCOMPARE(call(handle), status);
        // A sent command costs one request (the link check sends nothing).
        QCOMPARE(sensor->requestsReceived() - before, sent ? 1 : 0);
    }

    void storedText()
    {
        VMR6400_StoredText_t t{};
        std::memcpy(t.text, "north approach", 14);
        // The text is copied without a terminator; this length alone says where it ends.
        t.length = 14;
        QCOMPARE(VMR6400_setStoredText(handle, t), 0);
        const CommandFrame f = lastRequest(0x100D);
        QCOMPARE(uint(f.count), 1u);
        // The count stays 1 although the text takes many words. The true size stands in this word:
        // 64 text bytes and one length byte make 65.
        QCOMPARE(uint(f.word8), 65u);
        QCOMPARE(uint(f.word24), 512u);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(f.payload), 14), QByteArray("north approach"));
        // The length byte has a fixed place behind the whole text field, however short the text
        // is.
        QCOMPARE(reinterpret_cast<const unsigned char *>(f.payload)[64], uint8_t(14));
        VMR6400_StoredTextReply_t back;
        std::memset(&back, 0, sizeof back);
        QCOMPARE(VMR6400_getStoredText(handle, &back), 0);
        QCOMPARE(QByteArray(back.text, back.length), QByteArray("north approach"));
    }

    void deviceInformationHeader()
    {
        VMR6400_DeviceInfo_t info;
        QCOMPARE(VMR6400_getDeviceInfo(handle, &info), 0);
        QCOMPARE(info.word[0], 6400u);
        QCOMPARE(info.word[6], 0u);
        const CommandFrame f = lastRequest(0x1000);
        // Device information leaves this word 0 like the commands from 0x5015 to 0x5024, while the
        // other requests checked in this file carry 512.
        QCOMPARE(uint(f.word24), 0u);
        QCOMPARE(uint(f.word8), 0u);
    }

    // The entry sends 0x5016, 0x5017 and 0x5018 in turn and hands out the answers of the last two.
    // The simulator answers each with a different number, so swapped results would be noticed.
    void sequence5016()
    {
        int16_t result = 0, result2 = 0;
        QCOMPARE(VMR6400_commandSequence5016(handle, &result, &result2, 1.5f, 2, 3), 0);
        QCOMPARE(int(result), 2);  // the sim answers 0x5017 with 2
        QCOMPARE(int(result2), 3); // and 0x5018 with 3
        // The second step sends 0.0f; the 1.5f given to the sequence does not reach it.
        QCOMPARE(uint(lastRequest(0x5017).payload[0]), fb(0.0f));
        // A refused first step stops the sequence.
        sensor->faults().set(sim::Fault::RefuseCommand, true, 0x5016);
        // Both results are marked so that a write after the failed first step would show.
        result = result2 = 99;
        QCOMPARE(VMR6400_commandSequence5016(handle, &result, &result2, 1.5f, 2, 3), 5);
        QCOMPARE(int(result), 99);
        QCOMPARE(int(result2), 99);
    }

    // What the sensor reports becomes the return value of the entry, 17 for an unknown command and
    // 5 for a refusal, and a failed read leaves the caller's result alone.
    void transactionStatusPassesThrough()
    {
        sensor->faults().set(sim::Fault::UnknownCommand, true, 0x9909);
        QCOMPARE(VMR6400_setHighwayMode(handle, 1), 17);
        sensor->faults().set(sim::Fault::RefuseCommand, true, 0x990A);
        sink.u8[0] = 0x33;
        QCOMPARE(VMR6400_getHighwayMode(handle, sink.u8), 5);
        QCOMPARE(int(sink.u8[0]), 0x33);
    }

    void imperialInstallationHeight()
    {
        // 32.8084 feet divided by 3.28084 is 10 metres. The wire carries metres, so the division
        // happens in the client; the tolerance allows for float rounding.
        QCOMPARE(VMR6400_setInstallationHeightImperial(handle, 32.8084f), 0);
        const float metres = commandset::bitsFloat(lastRequest(0x1012).payload[0]);
        QVERIFY(std::fabs(metres - 10.0f) < 1e-4f);
        sim::setCannedReply(*sensor, 0x1014, {fb(2.0f)});
        float feet = 0;
        QCOMPARE(VMR6400_getInstallationHeightImperial(handle, &feet), 0);
        // The other direction: 2 metres times 3.28084 is 6.56168 feet.
        QVERIFY(std::fabs(feet - 6.56168f) < 1e-4f);
        sensor->faults().set(sim::Fault::RefuseCommand, true, 0x1014);
        // No height is ever negative here, so a value still at -1 shows that nothing was converted
        // or written after the failure.
        feet = -1;
        QCOMPARE(VMR6400_getInstallationHeightImperial(handle, &feet), 5);
        QCOMPARE(feet, -1.0f);
    }

    void imperialObjectList()
    {
        // The same list in both units: a real list first, then the stream
        // is held while both are read.
        auto metric = std::make_unique<VMR6400_ObjectList_t>();
        auto imperial = std::make_unique<VMR6400_ObjectList_t>();
        QTRY_VERIFY_WITH_TIMEOUT(VMR6400_getObjectList(handle, metric.get()) == 0 && metric->header.count > 0, loadScaledMs(5000));
        // With the stream silent no new list can come between the two reads; otherwise they could
        // return different lists and the comparison below would fail at random.
        sensor->faults().set(sim::Fault::ObjectStreamSilent);
        // Wait until the newest list has been read once, then read it twice more.
        int status = -1;
        QTRY_VERIFY_WITH_TIMEOUT((status = VMR6400_getObjectList(handle, metric.get())) == 0
                                     && metric->header.listState == VMR6400_OBJECTLIST_READ_BEFORE,
                                 loadScaledMs(5000));
        // Checked again because this may be a later list than the first one. With an empty list
        // the loop below would compare nothing and still pass.
        QVERIFY(metric->header.count > 0);
        QCOMPARE(VMR6400_getObjectListImperial(handle, imperial.get()), 0);
        QCOMPARE(imperial->header.count, metric->header.count);
        for (int i = 0; i < metric->header.count; ++i) {
            const VMR6400_Object_t &m = metric->objects[i];
            const VMR6400_Object_t &f = imperial->objects[i];
            QCOMPARE(f.id, m.id);
            // Positions and lengths are scaled by 3.28084, so 10 m become 32.8084 ft; speeds use
            // 2.236934 instead. The id and the quality must come through unscaled.
            QCOMPARE(f.x, m.x * 3.28084f);
            QCOMPARE(f.y, m.y * 3.28084f);
            QCOMPARE(f.speed, m.speed * 2.236934f);
            QCOMPARE(f.vy, m.vy * 2.236934f);
            QCOMPARE(f.length[0], m.length[0] * 3.28084f);
            QCOMPARE(f.quality, m.quality);
        }
    }

    void uploadStatus()
    {
        // Both start at 1, so the zeros expected when no upload is running must have been written
        // by the call.
        uint8_t progress = 1;
        int32_t state = 1;
        QCOMPARE(VMR6400_getUploadStatus(handle, &progress, &state), 0);
        QCOMPARE(int(progress), 0);
        QCOMPARE(state, 0);
        // A handle built by hand for an address that was never opened: the call must report 3 and
        // not fall back on the connection that is open.
        VMR6400_AddressRecord other{"127.0.0.9"};
        QCOMPARE(VMR6400_getUploadStatus(&other, &progress, &state), 3);
    }

    // Last: a successful address change closes the handle.
    void networkChangeClosesTheHandle()
    {
        QCOMPARE(VMR6400_setNetworkSettings(handle, 10, 0, 0, 1, 255, 0, 0, 0, 10, 0, 0, 254), 0);
        // The sensor stores the new address as twelve words, one for each byte, in the order of
        // the arguments.
        QCOMPARE(sim::storedWords(*sensor, 0x1005), (std::vector<uint32_t>{10, 0, 0, 1, 255, 0, 0, 0, 10, 0, 0, 254}));
        int32_t channel = 0;
        // The old handle is no longer valid, and a command on it gives 1.
        QCOMPARE(VMR6400_getFrequencyChannel(handle, &channel), 1);
        // The simulator only stores the new address and keeps listening on the old one, so the
        // connection is opened there again. The steps below and cleanupTestCase() need an open
        // handle.
        QCOMPARE(VMR6400_openConnection(&handle, 127, 0, 0, 2), 0);
        // A failed change leaves the connection open.
        sensor->faults().set(sim::Fault::RefuseCommand, true, 0x1006);
        QCOMPARE(VMR6400_setNetworkDhcp(handle), 5);
        // A command that succeeds on the same handle proves that the refused change did not close
        // it.
        QCOMPARE(VMR6400_getFrequencyChannel(handle, &channel), 0);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The include after it brings in
// the moc output, which a Q_OBJECT class defined in a .cpp file requires.
QTEST_GUILESS_MAIN(tst_CommandSet)
#include "tst_commandset.moc"
