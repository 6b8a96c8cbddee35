// Still images against the simulated sensor: a picture arrives whole, its
// 3-byte size, a late image port keeps the previous picture, a broken
// transfer leaves no picture, and the busy flag after early failures.
// test-options: SENSOR ASAN TSAN
#include "sensorrig.h"

#include "simtransfer.h"

#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>

#include <cstring>
#include <future>
#include <thread>

namespace {
// Copies the bytes out at once, so a result can still be compared after later pictures. A failed
// call or a null record gives an empty vector, which is why tests check for emptiness before
// comparing two results.
std::vector<unsigned char> stillImage()
{
    VMR6400_StillImage_t *image = nullptr;
    if (VMR6400_getStillImageData(nullptr, &image) != 0 || !image)
        return {};
    return std::vector<unsigned char>(image->data, image->data + image->size);
}
} // namespace

// The tests share one sensor, one connection and the picture left by the test before, so a test
// that needs an earlier picture takes it itself.
class TestStillImage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { rig_.reset(); }
    // Runs before each test, so a fault or port delay set by a test that stopped at a failed check
    // does not reach the next.
    void init() { rig_->sensor().faults().clear(); rig_->sensor().settings().setWord("stillImageListenDelayMs", 0); }

    void arrivesWhole();
    void sizeFromThreeBytes();
    void lateImagePortKeepsPrevious();
    void brokenTransferLeavesNoImage_data();
    void brokenTransferLeavesNoImage();
    void earlyFailureClearsBusy();
    void twoCallersKeepTheirOwnImage();

private:
    std::unique_ptr<SensorRig> rig_;
    APIHandle_t handle_ = nullptr;
};

void TestStillImage::initTestCase()
{
    // Must come before the rig starts, so that standard paths already point to Qt's test
    // locations.
    QStandardPaths::setTestModeEnabled(true);
    rig_ = std::make_unique<SensorRig>();
    QString error;
    QVERIFY2(rig_->start(&error), qPrintable(error));
    QCOMPARE(rig_->open(&handle_), 0);
}

void TestStillImage::arrivesWhole()
{
    const std::size_t before = sim::stillImagesSent(rig_->sensor());
    QCOMPARE(VMR6400_getStillImage(handle_), 0);
    QCOMPARE(sim::stillImagesSent(rig_->sensor()), before + 1);
    const std::vector<unsigned char> image = stillImage();
    // The simulated picture depends on its running number: with 4 sent before, this one must equal
    // number 5.
    QCOMPARE(image, sim::stillImageFor(rig_->sensor(), uint32_t(before + 1)));
    CommandFrame request;
    QVERIFY(rig_->sensor().lastRequest(0x9800, &request));
}

void TestStillImage::sizeFromThreeBytes()
{
    // 658188 bytes: 0x0C, 0x0B, 0x0A and the spare byte 0xFF in the header.
    std::vector<unsigned char> big(658188);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = uint8_t(i / 1000);
    // The size is 10 * 65536 + 11 * 256 + 12 = 658188. Taking the spare byte as a fourth would
    // give 0xFF0A0B0C, over four thousand million.
    rig_->sensor().settings().setBytes("stillImage", big);
    QCOMPARE(VMR6400_getStillImage(handle_), 0);
    // Reset before the comparison, because a failing QCOMPARE returns at once and init() leaves
    // this setting alone.
    rig_->sensor().settings().setBytes("stillImage", {});
    QCOMPARE(stillImage(), big);
}

void TestStillImage::lateImagePortKeepsPrevious()
{
    QCOMPARE(VMR6400_getStillImage(handle_), 0);
    const std::vector<unsigned char> previous = stillImage();
    QVERIFY(!previous.empty());
    // The port opens after more than 15 attempts 100 ms apart: too late.
    rig_->sensor().settings().setWord("stillImageListenDelayMs", 2200);
    // The status is still 0 although no new picture comes; only the bytes read afterwards show it.
    QCOMPARE(VMR6400_getStillImage(handle_), 0);
    QCOMPARE(stillImage(), previous);
}

void TestStillImage::brokenTransferLeavesNoImage_data()
{
    QTest::addColumn<int>("fault");
    QTest::newRow("no header") << int(sim::Fault::TransferNoHeader);
    QTest::newRow("stops half way") << int(sim::Fault::TransferStopsHalfway);
}

void TestStillImage::brokenTransferLeavesNoImage()
{
    QFETCH(int, fault);
    // A good picture first, so the missing image below proves that the old one was dropped.
    QCOMPARE(VMR6400_getStillImage(handle_), 0);
    QVERIFY(!stillImage().empty());
    rig_->sensor().faults().set(sim::Fault(fault));
    QCOMPARE(VMR6400_getStillImage(handle_), 0);
    VMR6400_StillImage_t *image = nullptr;
    QCOMPARE(VMR6400_getStillImageData(nullptr, &image), int(VMR6400_NO_STILL_IMAGE));
}

void TestStillImage::earlyFailureClearsBusy()
{
    QCOMPARE(VMR6400_getStillImage(nullptr), int(VMR6400_UNKNOWN_HANDLE));
    rig_->sensor().faults().set(sim::Fault::RefuseCommand, true, 0x9800);
    QCOMPARE(VMR6400_getStillImage(handle_), int(VMR6400_REFUSED));
    rig_->sensor().faults().clear();
    // Follows both failures with no success between, so a busy state left by either would show
    // here.
    QCOMPARE(VMR6400_getStillImage(handle_), 0);
    QVERIFY(!stillImage().empty());
}

void TestStillImage::twoCallersKeepTheirOwnImage()
{
    // A record handed to one thread stays whole while another thread takes
    // newer pictures and asks for them twice over.
    QCOMPARE(VMR6400_getStillImage(handle_), 0);
    const std::vector<unsigned char> first = stillImage();
    QVERIFY(!first.empty());

    std::promise<void> taken, newerTaken;
    std::future<void> newerTakenFuture = newerTaken.get_future();
    std::vector<unsigned char> seenLater;
    uint64_t sizeLater = 0;
    std::thread other([&] {
        VMR6400_StillImage_t *image = nullptr;
        const int status = VMR6400_getStillImageData(nullptr, &image);
        // Signalled before the status is checked, so a failed fetch cannot leave the main thread
        // waiting.
        taken.set_value();
        if (newerTakenFuture.wait_for(std::chrono::seconds(30)) != std::future_status::ready || status != 0 || !image)
            return;
        sizeLater = image->size;
        seenLater.assign(image->data, image->data + image->size);
    });
    // A failing check leaves here: the other reader is let go and joined.
    auto joinOther = qScopeGuard([&] {
        // Signal first, then join: the other way round, the join would sit out the 30 second wait.
        newerTaken.set_value();
        other.join();
    });
    taken.get_future().wait();
    QCOMPARE(VMR6400_getStillImage(handle_), 0);
    const std::vector<unsigned char> second = stillImage();
    QVERIFY(!second.empty());
    QVERIFY(second != first);
    QCOMPARE(stillImage(), second);
    // Dismissed before the normal ending, since a second set_value() or join() would throw.
    joinOther.dismiss();
    newerTaken.set_value();
    other.join();
    // Read only after the join, which orders the other thread's writes before these checks. If
    // that thread gave up early, the size is still 0 and this fails.
    QCOMPARE(sizeLater, uint64_t(first.size()));
    QVERIFY(seenLater == first);
}

QTEST_GUILESS_MAIN(TestStillImage)
#include "tst_stillimage.moc"
