// Zone blocks: their byte layout, the point-count checks before any traffic,
// set and get against the simulated sensor, refused sizes and the
// converting variants in feet.
// test-options: SENSOR ASAN
#include "sensorrig.h"

#include "simtransfer.h"
#include "testdeadline.h"

#include <QStandardPaths>
#include <QtTest>

#include <cstring>
#include <memory>

namespace {

// Builds the event block the tests send, with one filled zone in slot 3 and the other slots left
// disabled. It lives on the heap because the block is 44032 bytes, 64 slots of 688 bytes.
std::unique_ptr<VMR6400_EventZones_t> eventZones()
{
    auto z = std::make_unique<VMR6400_EventZones_t>();
    // Clears padding and unused slots as well as the named members. The round trip compares the
    // whole block with memcmp, so a stray byte anywhere would fail it.
    std::memset(z.get(), 0, sizeof *z);
    VMR6400_EventZone_t &zone = z->zone[3];
    zone.enabled = 1;
    // Exactly 20 characters are copied without a terminator, so nameLength carries the length and
    // must change together with the text.
    std::memcpy(zone.name, "Left turn lane 12345", 20);
    zone.nameLength = 20;
    zone.pointCount = 3;
    zone.points[0] = {1.0f, 10.0f};
    zone.points[1] = {4.0f, 10.0f};
    zone.points[2] = {4.0f, 30.0f};
    zone.conditions[0].enabled = 1;
    zone.conditions[0].velocityMax = 50.0f;
    zone.zoneType = 1;
    zone.etaEnabled = 1;
    zone.etaPoint = {2.0f, 5.0f};
    return z;
}

// Slot 1 is filled to the limit of 10 points. Each point has its own values, y being twice x, so a
// shifted or swapped coordinate shows up in a comparison.
VMR6400_IgnoreZones_t ignoreZones()
{
    VMR6400_IgnoreZones_t z;
    std::memset(&z, 0, sizeof z);
    z.zone[1].enabled = 1;
    z.zone[1].pointCount = 10;
    for (int i = 0; i < 10; ++i)
        z.zone[1].points[i] = {float(i), float(2 * i)};
    z.zone[1].ignoreEverything = 1;
    return z;
}

} // namespace

// Qt Test runs the private slots in declaration order, and they share one rig and one open handle.
// What the simulator received in one test is still there in the next, so a test that waits for a
// block has to allow for an earlier one of the same size.
class TestZoneRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Destroys the rig once the last test has run, rather than leaving it to the destructor of the
    // test object.
    void cleanupTestCase() { rig_.reset(); }

    void layoutBytes();
    void pointLimits_data();
    void pointLimits();
    void eventZonesRoundTrip();
    void ignoreZonesRoundTripFromBuffer();
    void wrongSizeLeavesRecord_data();
    void wrongSizeLeavesRecord();
    void imperialVariants();

private:
    std::unique_ptr<SensorRig> rig_;
    APIHandle_t handle_ = nullptr;
};

void TestZoneRecords::initTestCase()
{
    // Must come before the rig starts, so that paths taken from QStandardPaths during the tests
    // point to the test locations and not to the user's own files.
    QStandardPaths::setTestModeEnabled(true);
    rig_ = std::make_unique<SensorRig>();
    QString error;
    QVERIFY2(rig_->start(&error), qPrintable(error));
    QCOMPARE(rig_->open(&handle_), 0);
}

// Checks literal byte offsets rather than member names. A round trip alone would still pass if a
// member moved, since setter and getter would move with it.
void TestZoneRecords::layoutBytes()
{
    auto z = eventZones();
    // Zone 3 begins at byte 3 * 688 = 2064 of the block.
    const auto *bytes = reinterpret_cast<const unsigned char *>(z.get()) + 3 * 688;
    QCOMPARE(int(bytes[0]), 1);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(bytes + 2), 20), QByteArray("Left turn lane 12345"));
    QCOMPARE(int(bytes[22]), 20);
    uint32_t count;
    std::memcpy(&count, bytes + 24, 4);
    QCOMPARE(count, 3u);
    float f;
    // Points start at offset 28 and take 8 bytes each, so y of point 1 is at 28 + 8 + 4 = 40.
    // Twenty points end at 188, where the conditions begin.
    std::memcpy(&f, bytes + 28 + 8 + 4, 4); // point 1, y
    QCOMPARE(f, 10.0f);
    std::memcpy(&f, bytes + 188 + 16, 4); // condition 0, maximum velocity
    QCOMPARE(f, 50.0f);
    QCOMPARE(int(bytes[668]), 1);   // zone type
    QCOMPARE(int(bytes[678]), 1);   // ETA point set
    std::memcpy(&f, bytes + 684, 4);
    QCOMPARE(f, 5.0f);
    const VMR6400_IgnoreZones_t ignore = ignoreZones();
    const auto *ib = reinterpret_cast<const unsigned char *>(&ignore) + 112;
    QCOMPARE(int(ib[108]), 1);
    // The last point, index 9, has its y at 28 + 72 + 4 = 104, directly before the flag at 108,
    // and holds 2 * 9 = 18.
    std::memcpy(&f, ib + 28 + 9 * 8 + 4, 4);
    QCOMPARE(f, 18.0f);
}

// Each kind of zone is tried at its limit and one above it, 20 and 21 for event zones, 10 and 11
// for ignore zones. Slots 63 and 9 are the last ones, which shows that the check reaches the end
// of the array. The disabled rows show that the count is checked whatever the enabled flag says.
void TestZoneRecords::pointLimits_data()
{
    QTest::addColumn<bool>("event");
    QTest::addColumn<int>("slot");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<uint32_t>("points");
    QTest::addColumn<int>("status");
    QTest::newRow("event 20 points") << true << 63 << true << 20u << 0;
    QTest::newRow("event 21 points in the last zone") << true << 63 << true << 21u << int(VMR6400_COUNT_MISMATCH);
    QTest::newRow("event 21 points, zone disabled") << true << 0 << false << 21u << int(VMR6400_COUNT_MISMATCH);
    QTest::newRow("ignore 10 points") << false << 9 << true << 10u << 0;
    QTest::newRow("ignore 11 points, slot 9 disabled") << false << 9 << false << 11u << int(VMR6400_COUNT_MISMATCH);
}

void TestZoneRecords::pointLimits()
{
    QFETCH(bool, event);
    QFETCH(int, slot);
    QFETCH(bool, enabled);
    QFETCH(uint32_t, points);
    QFETCH(int, status);
    sim::SimulatedSensor &sensor = rig_->sensor();
    const uint32_t id = event ? 0x9900 : 0x9902;
    // Both counters are read before the call because the rig is shared and they already include
    // the traffic of earlier rows.
    const int requestsBefore = sensor.requestsReceived();
    const std::size_t transfersBefore = sim::transferServer(sensor)->transfersCompleted();
    int result;
    if (event) {
        auto z = eventZones();
        z->zone[slot].enabled = enabled;
        z->zone[slot].pointCount = points;
        result = VMR6400_setEventZones(handle_, *z);
    } else {
        VMR6400_IgnoreZones_t z = ignoreZones();
        z.zone[slot].enabled = enabled;
        z.zone[slot].pointCount = points;
        result = VMR6400_setIgnoreZones(handle_, z);
    }
    QCOMPARE(result, status);
    if (status != 0) {
        // Refused before any traffic: no request, no transfer.
        QCOMPARE(sensor.requestsReceived(), requestsBefore);
        QCOMPARE(sim::transferServer(sensor)->transfersCompleted(), transfersBefore);
    } else {
        // Polled, so the check does not depend on the simulator having finished when the setter
        // returns. Waiting for the count to rise by one also rules out a block left by an earlier
        // row.
        QTRY_COMPARE_WITH_TIMEOUT(sim::transferServer(sensor)->transfersCompleted(), transfersBefore + 1, loadScaledMs(5000));
        QCOMPARE(sim::receivedBlock(sensor, id).size(), std::size_t(event ? 44032 : 1120));
    }
}

void TestZoneRecords::eventZonesRoundTrip()
{
    auto sent = eventZones();
    QCOMPARE(VMR6400_setEventZones(handle_, *sent), 0);
    QTRY_COMPARE_WITH_TIMEOUT(sim::receivedBlock(rig_->sensor(), 0x9900).size(), std::size_t(44032), loadScaledMs(5000));
    auto back = std::make_unique<VMR6400_EventZones_t>();
    // The sent block is mostly zeros, so a nonzero fill exposes any byte the getter fails to
    // write.
    std::memset(back.get(), 0x5A, sizeof *back);
    QCOMPARE(VMR6400_getEventZones(handle_, back.get()), 0);
    QCOMPARE(std::memcmp(back.get(), sent.get(), sizeof *back), 0);

    // All 64 slots disabled still travel as the whole block.
    auto none = std::make_unique<VMR6400_EventZones_t>();
    std::memset(none.get(), 0, sizeof *none);
    QCOMPARE(VMR6400_setEventZonesFromBuffer(handle_, reinterpret_cast<const char *>(none.get())), 0);
    // Compares the content and not just the size, because the block sent before was also 44032
    // bytes and a size check would pass at once on the old data.
    QTRY_COMPARE_WITH_TIMEOUT(sim::receivedBlock(rig_->sensor(), 0x9900), std::vector<unsigned char>(44032, 0), loadScaledMs(5000));
    QCOMPARE(VMR6400_setEventZonesFromBuffer(handle_, nullptr), int(VMR6400_NULL_POINTER));
    QCOMPARE(VMR6400_getEventZones(handle_, nullptr), int(VMR6400_NULL_POINTER));
}

// Sends through the pointer variant and reads back with the typed getter, so both must agree on
// the same 1120 bytes, 10 slots of 112.
void TestZoneRecords::ignoreZonesRoundTripFromBuffer()
{
    const VMR6400_IgnoreZones_t sent = ignoreZones();
    QCOMPARE(VMR6400_setIgnoreZonesFromBuffer(handle_, &sent), 0);
    QTRY_COMPARE_WITH_TIMEOUT(sim::receivedBlock(rig_->sensor(), 0x9902).size(), std::size_t(1120), loadScaledMs(5000));
    VMR6400_IgnoreZones_t back;
    QCOMPARE(VMR6400_getIgnoreZones(handle_, &back), 0);
    QCOMPARE(std::memcmp(&back, &sent, sizeof back), 0);
}

void TestZoneRecords::wrongSizeLeavesRecord_data()
{
    QTest::addColumn<int>("fault");
    QTest::newRow("announced one byte short") << int(sim::Fault::TransferWrongSize);
    QTest::newRow("no size header") << int(sim::Fault::TransferNoHeader);
    QTest::newRow("stops half way") << int(sim::Fault::TransferStopsHalfway);
}

// A failed read must leave the caller's record as it was, with no partly received data in it. Each
// kind of broken transfer reports the same socket error.
void TestZoneRecords::wrongSizeLeavesRecord()
{
    QFETCH(int, fault);
    rig_->sensor().faults().set(sim::Fault(fault));
    VMR6400_IgnoreZones_t zones;
    // A known pattern in every byte makes even a partial write visible in the comparison below.
    std::memset(&zones, 0x77, sizeof zones);
    QCOMPARE(VMR6400_getIgnoreZones(handle_, &zones), int(VMR6400_SOCKET_ERROR));
    // The fault has to be cleared before the last read, which is expected to succeed on the same
    // handle.
    rig_->sensor().faults().clear();
    const std::vector<unsigned char> untouched(sizeof zones, 0x77);
    QCOMPARE(std::memcmp(&zones, untouched.data(), sizeof zones), 0);
    // The channel is usable again at once.
    QCOMPARE(VMR6400_getIgnoreZones(handle_, &zones), 0);
}

void TestZoneRecords::imperialVariants()
{
    auto feet = eventZones();
    // 32.8084 ft is 10 m and 65.6168 ft is 20 m, so the metric getter should return round numbers.
    feet->zone[3].points[1] = {32.8084f, 65.6168f};
    feet->zone[3].etaPoint = {3.28084f, 0.0f};
    QCOMPARE(VMR6400_setEventZonesImperial(handle_, *feet), 0);
    QTRY_COMPARE_WITH_TIMEOUT(sim::receivedBlock(rig_->sensor(), 0x9900).size(), std::size_t(44032), loadScaledMs(5000));
    // Reading back in metres shows that the conversion took place on the way out. A round trip in
    // feet alone would also pass if neither direction converted.
    auto metres = std::make_unique<VMR6400_EventZones_t>();
    QCOMPARE(VMR6400_getEventZones(handle_, metres.get()), 0);
    QCOMPARE(metres->zone[3].points[1].x, 10.0f);
    QCOMPARE(metres->zone[3].points[1].y, 20.0f);
    QCOMPARE(metres->zone[3].etaPoint.x, 1.0f);
    QCOMPARE(metres->zone[3].conditions[0].velocityMax, 50.0f); // speeds are not converted

    auto back = std::make_unique<VMR6400_EventZones_t>();
    QCOMPARE(VMR6400_getEventZonesImperial(handle_, back.get()), 0);
    // Feet to metres and back in float can lose the last digits, hence a tolerance instead of an
    // exact match.
    QVERIFY(qAbs(back->zone[3].points[1].x - 32.8084f) < 1e-3f);
    QVERIFY(qAbs(back->zone[3].etaPoint.x - 3.28084f) < 1e-4f);
    QCOMPARE(back->zone[3].conditions[0].velocityMax, 50.0f);

    // A disabled zone is neither converted nor checked by the converter, but
    // the metric setter still refuses it.
    VMR6400_IgnoreZones_t ignore = ignoreZones();
    ignore.zone[5].pointCount = 11;
    QCOMPARE(VMR6400_setIgnoreZonesImperial(handle_, ignore), int(VMR6400_COUNT_MISMATCH));
    ignore.zone[5].enabled = 1;
    QCOMPARE(VMR6400_setIgnoreZonesImperial(handle_, ignore), int(VMR6400_COUNT_MISMATCH));
}

QTEST_GUILESS_MAIN(TestZoneRecords)
#include "tst_zonerecords.moc"
