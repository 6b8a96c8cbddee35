// Opening, closing and the object-list stream against simulated sensors.
// test-options: SENSOR TSAN
#include "sensorrig.h"

#include "apiimplementation.h"
#include "testdeadline.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QtTest>

#include <cstring>

// Polls the object list until a new one arrives (at most 5 s).
static bool waitForNewList(APIHandle_t handle, VMR6400_ObjectList_t *list)
{
    // Status 0 alone does not end the wait: a list that was already read also gives 0, with
    // listState VMR6400_OBJECTLIST_READ_BEFORE. Each pass overwrites *list, so after a timeout it
    // holds the outcome of the last get, which the warning prints.
    QElapsedTimer timer;
    timer.start();
    int status = -1;
    while (timer.elapsed() < 5000) {
        status = VMR6400_getObjectList(handle, list);
        if (status == 0 && list->header.listState == VMR6400_LIST_NEW)
            return true;
        QTest::qWait(20);
    }
    qWarning("last status %d, list state %d", status, list->header.listState);
    return false;
}

// Qt Test runs the private slots in the order declared here. Most tests build their own SensorRig,
// but the still image lives in the ApiImplementation singleton and is shared by all of them:
// nullArgumentsAndLocalEntries() expects none to be stored, so it has to run while no image is
// left behind.
class TestConnection : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test and sends QStandardPaths to test locations, so files written
    // through it stay apart from the user's real ones.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void openTwiceCloseTwice();
    void requestHeaders();
    void openWithoutSensor();
    void twoSensorsAtOnce();
    void closeDoesNotWaitForReceiver();
    void objectListNewThenReadBefore();
    void objectListBeforeFirstBlock();
    void objectListSilentSendsKeepAlive();
    void objectListWrongFormat();
    void nullArgumentsAndLocalEntries();
    void targetListModeOutOfSet();
    void stillImageOutlivesNewerImage();
};

// Opens are not counted. A second open of the same address returns VMR6400_ALREADY_OPEN along with
// the existing handle, and a single close then ends the connection for both.
void TestConnection::openTwiceCloseTwice()
{
    SensorRig rig;
    QString error;
    QVERIFY2(rig.start(&error), qPrintable(error));

    APIHandle_t handle = nullptr;
    QCOMPARE(rig.open(&handle), 0);
    QVERIFY(handle != nullptr);

    APIHandle_t again = nullptr;
    QCOMPARE(VMR6400_openConnection(&again, 127, 0, 0, 2), int(VMR6400_ALREADY_OPEN));
    QCOMPARE(again, handle);
    QCOMPARE(rig.sensor().commandConnections(), 1); // nothing new was started

    VMR6400_DeviceInfo_t info;
    // The fill makes the zero checks on words 6 and 7 meaningful: a word the call did not write
    // would read 0xABABABAB.
    std::memset(&info, 0xAB, sizeof info);
    QCOMPARE(VMR6400_getDeviceInfo(handle, &info), 0);
    QCOMPARE(info.word[0], 6400u);
    QCOMPARE(info.word[1], rig.sensor().settings().word("serialNumber"));
    QCOMPARE(info.word[2], 2u);
    QCOMPARE(info.word[3], 7u);
    QCOMPARE(info.word[6], 0u);
    QCOMPARE(info.word[7], 0u);

    QCOMPARE(VMR6400_closeConnection(handle), 0);
    // A handle that was already closed gives VMR6400_INCOMPLETE on a further close, while a null
    // handle, or any other use of the closed one, gives VMR6400_UNKNOWN_HANDLE.
    QCOMPARE(VMR6400_closeConnection(handle), int(VMR6400_INCOMPLETE));
    QCOMPARE(VMR6400_getDeviceInfo(handle, &info), int(VMR6400_UNKNOWN_HANDLE));
    QCOMPARE(VMR6400_closeConnection(nullptr), int(VMR6400_UNKNOWN_HANDLE));

    // The address can be opened again, with a fresh handle.
    APIHandle_t reopened = nullptr;
    QCOMPARE(rig.open(&reopened), 0);
    // Only the pointer values are compared. A different value means the stale handle cannot be
    // mistaken for the new connection.
    QVERIFY(reopened != handle);
    QCOMPARE(VMR6400_getDeviceInfo(reopened, &info), 0);
}

// The test sends no command of its own after rig.open(), so both requests looked up here stem from
// opening the connection.
void TestConnection::requestHeaders()
{
    SensorRig rig;
    QString error;
    QVERIFY2(rig.start(&error), qPrintable(error));
    APIHandle_t handle = nullptr;
    QCOMPARE(rig.open(&handle), 0);

    CommandFrame announce;
    QVERIFY(rig.sensor().lastRequest(0x1015, &announce));
    QCOMPARE(announce.status, 0u);
    QCOMPARE(announce.count, 1u);
    QCOMPARE(announce.word8, 0u);
    QCOMPARE(announce.word24, 0x200u);
    // The float travels as its raw bits: 0x3F9374BC has exponent 0 and fraction 0x1374BC / 2^23 =
    // 0.152, hence 1.152. VMR6400_getApiVersion() is checked against the same bits further down.
    QCOMPARE(announce.payload[0], 0x3F9374BCu); // 1.152

    CommandFrame device;
    QVERIFY(rig.sensor().lastRequest(0x1000, &device));
    QCOMPARE(device.status, 0u);
    QCOMPARE(device.count, 0u);
    QCOMPARE(device.word24, 0u); // the device request leaves word 24 unset
}

void TestConnection::openWithoutSensor()
{
    // Nothing listens on 127.0.0.4: the connect is refused at once.
    APIHandle_t handle = reinterpret_cast<APIHandle_t>(this);
    QCOMPARE(VMR6400_openConnection(&handle, 127, 0, 0, 4), int(VMR6400_CONNECT_TIMEOUT));
    // The handle went in as a non-null pointer, so null here shows that the failed open cleared
    // it.
    QVERIFY(handle == nullptr);
    // No table entry was left behind: a second try fails the same way, not with 2.
    QCOMPARE(VMR6400_openConnection(&handle, 127, 0, 0, 4), int(VMR6400_CONNECT_TIMEOUT));
}

void TestConnection::twoSensorsAtOnce()
{
    SensorRig rig({"127.0.0.2", "127.0.0.3"});
    QString error;
    QVERIFY2(rig.start(&error), qPrintable(error));
    APIHandle_t first = nullptr, second = nullptr;
    QCOMPARE(rig.open(&first, 0), 0);
    QCOMPARE(rig.open(&second, 1), 0);
    QVERIFY(first != second);

    VMR6400_DeviceInfo_t a, b;
    QCOMPARE(VMR6400_getDeviceInfo(first, &a), 0);
    QCOMPARE(VMR6400_getDeviceInfo(second, &b), 0);
    QCOMPARE(a.word[1], rig.sensor(0).settings().word("serialNumber"));
    QCOMPARE(b.word[1], rig.sensor(1).settings().word("serialNumber"));
    // Without distinct serial numbers the two comparisons above would also pass if both handles
    // led to the same sensor.
    QVERIFY(a.word[1] != b.word[1]);

    auto list = std::make_unique<VMR6400_ObjectList_t>();
    // The macro repeats the get until it returns 0. That status also covers a list read before and
    // a still empty buffer, so it shows a working stream, not necessarily a fresh list.
    QTRY_COMPARE_WITH_TIMEOUT(VMR6400_getObjectList(second, list.get()), 0, loadScaledMs(5000));

    // Closing one leaves the other working.
    QCOMPARE(VMR6400_closeConnection(first), 0);
    QCOMPARE(VMR6400_getDeviceInfo(second, &b), 0);
    QTRY_COMPARE_WITH_TIMEOUT(VMR6400_getObjectList(second, list.get()), 0, loadScaledMs(5000));
}

void TestConnection::closeDoesNotWaitForReceiver()
{
    // Closing must not hold the caller while the receive thread waits for
    // its stream lock or its socket; it ends once its socket is shut down.
    SensorRig rig;
    QString error;
    QVERIFY2(rig.start(&error), qPrintable(error));
    APIHandle_t handle = nullptr;
    QCOMPARE(rig.open(&handle), 0);
    rig.sensor().faults().set(sim::Fault::ObjectStreamSilent); // receiver sits in a read
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(VMR6400_closeConnection(handle), 0);
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString("close took %1 ms").arg(timer.elapsed())));
    // The receiver ends on its own after the close has returned, so the sensor may see the
    // disconnect later; this has to be polled rather than compared once.
    QTRY_COMPARE_WITH_TIMEOUT(rig.sensor().objectListStream().clientCount(), 0, loadScaledMs(10000));
}

void TestConnection::objectListNewThenReadBefore()
{
    SensorRig rig({"127.0.0.2"}, 2.0); // one list every 500 ms
    QString error;
    QVERIFY2(rig.start(&error), qPrintable(error));
    APIHandle_t handle = nullptr;
    QCOMPARE(rig.open(&handle), 0);

    auto list = std::make_unique<VMR6400_ObjectList_t>();
    // A first list proves the stream is up before it is silenced; a marked list sent earlier might
    // find no receiver.
    QVERIFY(waitForNewList(handle, list.get()));

    // Pause the stream and send one marked list: it is the last block to
    // arrive, so nothing can come between the gets below.
    sim::SimulatedSensor &sensor = rig.sensor();
    // The pause must come before the marked send. The other way round, a regular list could follow
    // the marked one and replace it.
    sensor.faults().set(sim::Fault::ObjectStreamSilent);
    const int16_t marker = -77;
    QVERIFY(sensor.runOnSensorThread([&] { sensor.objectListStream().sendMarked(marker); }));
    QElapsedTimer timer;
    timer.start();
    bool marked = false;
    // A regular list sent before the pause may still turn up first, so only the marker ends the
    // loop. It is written by hand because a QTRY macro evaluates its expression once more after
    // success, and that extra get would turn VMR6400_LIST_NEW into read before.
    while (!marked && timer.elapsed() < 5000) {
        marked = VMR6400_getObjectList(handle, list.get()) == 0 && list->header.frameCounter == marker;
        if (!marked)
            QTest::qWait(5);
    }
    QVERIFY(marked);
    QCOMPARE(list->header.listState, int32_t(VMR6400_LIST_NEW));
    QCOMPARE(list->header.format, int16_t(1));
    // The conversion checks below use objects[0], which needs at least one object in the list.
    QVERIFY(list->header.count > 0);

    // Read again: the same list, marked as read before.
    auto again = std::make_unique<VMR6400_ObjectList_t>();
    QCOMPARE(VMR6400_getObjectList(handle, again.get()), 0);
    QCOMPARE(again->header.listState, int32_t(VMR6400_OBJECTLIST_READ_BEFORE));
    QCOMPARE(again->header.frameCounter, marker);
    // Compares the whole array, including entries beyond count.
    QCOMPARE(std::memcmp(again->objects, list->objects, sizeof list->objects), 0);

    // The imperial variant converts positions, lengths and speeds of that list.
    auto imperial = std::make_unique<VMR6400_ObjectList_t>();
    // Positions and lengths go from metres to feet and speeds from m/s to mph: 10 m becomes
    // 32.8084 and 10 m/s becomes 22.36934. QCOMPARE allows a small relative difference between
    // floats.
    QCOMPARE(VMR6400_getObjectListImperial(handle, imperial.get()), 0);
    QCOMPARE(imperial->header.frameCounter, marker);
    QCOMPARE(imperial->objects[0].y, list->objects[0].y * 3.28084f);
    QCOMPARE(imperial->objects[0].length[0], list->objects[0].length[0] * 3.28084f);
    QCOMPARE(imperial->objects[0].speed, list->objects[0].speed * 2.236934f);
}

void TestConnection::objectListBeforeFirstBlock()
{
    // Opened while the sensor sends nothing yet: nothing new, and no 517
    // for the empty buffer.
    SensorRig rig;
    QString error;
    QVERIFY2(rig.start(&error), qPrintable(error));
    // Set before the open, so that no block can slip in ahead of the first get.
    rig.sensor().faults().set(sim::Fault::ObjectStreamSilent);
    APIHandle_t handle = nullptr;
    QCOMPARE(rig.open(&handle), 0);
    auto list = std::make_unique<VMR6400_ObjectList_t>();
    std::memset(list.get(), 0x5C, sizeof *list);
    // The get fills in the header but leaves the objects alone, so a caller has to go by count and
    // not by what the array holds.
    QCOMPARE(VMR6400_getObjectList(handle, list.get()), 0);
    QCOMPARE(list->header.listState, int32_t(VMR6400_OBJECTLIST_READ_BEFORE));
    QCOMPARE(list->header.count, uint16_t(0));
    QCOMPARE(list->objects[0].id, 0x5C5C5C5Cu); // nothing copied

    rig.sensor().faults().set(sim::Fault::ObjectStreamSilent, false);
    QVERIFY(waitForNewList(handle, list.get()));
    QCOMPARE(list->header.format, int16_t(1));
}

void TestConnection::objectListSilentSendsKeepAlive()
{
    SensorRig rig;
    QString error;
    QVERIFY2(rig.start(&error), qPrintable(error));
    APIHandle_t handle = nullptr;
    QCOMPARE(rig.open(&handle), 0);
    rig.sensor().faults().set(sim::Fault::ObjectStreamSilent);

    // While no lists come in, the API writes to the object stream itself and the sensor counts
    // those bytes. Their number depends on timing, so one is enough.
    QTRY_VERIFY_WITH_TIMEOUT(rig.sensor().objectListStream().keepAliveBytes() >= 1, loadScaledMs(5000));
    auto list = std::make_unique<VMR6400_ObjectList_t>();
    std::memset(list.get(), 0x11, sizeof *list);
    // The silent status sets in only after a while, hence the retry. Count must then be written as
    // 0; left untouched by the call, it would read 0x1111 = 4369 from the fill.
    QTRY_COMPARE_WITH_TIMEOUT(VMR6400_getObjectList(handle, list.get()), int(VMR6400_LIST_SILENT), loadScaledMs(3000));
    QCOMPARE(list->header.listState, int32_t(VMR6400_OBJECTLIST_SILENT));
    QCOMPARE(list->header.count, uint16_t(0));

    // A silent stream is healthy: commands still pass the link check.
    VMR6400_DeviceInfo_t info;
    QCOMPARE(VMR6400_getDeviceInfo(handle, &info), 0);

    rig.sensor().faults().set(sim::Fault::ObjectStreamSilent, false);
    // Recovery needs no new open: the same handle returns 0 again once lists flow.
    QTRY_COMPARE_WITH_TIMEOUT(VMR6400_getObjectList(handle, list.get()), 0, loadScaledMs(5000));
}

void TestConnection::objectListWrongFormat()
{
    SensorRig rig;
    QString error;
    QVERIFY2(rig.start(&error), qPrintable(error));
    APIHandle_t handle = nullptr;
    QCOMPARE(rig.open(&handle), 0);
    auto list = std::make_unique<VMR6400_ObjectList_t>();
    // A good status first ties the later VMR6400_WRONG_FORMAT to the fault and not to the way the
    // connection was opened.
    QTRY_COMPARE_WITH_TIMEOUT(VMR6400_getObjectList(handle, list.get()), 0, loadScaledMs(5000));

    rig.sensor().faults().set(sim::Fault::ObjectListBadFormat);
    QTRY_COMPARE_WITH_TIMEOUT(VMR6400_getObjectList(handle, list.get()), int(VMR6400_WRONG_FORMAT), loadScaledMs(5000));
    QCOMPARE(list->header.format, int16_t(2)); // copied all the same
}

void TestConnection::nullArgumentsAndLocalEntries()
{
    // With both arguments null the output pointer decides the result; the null handle is reported
    // only when the output pointer is valid, as the next get shows.
    QCOMPARE(VMR6400_getObjectList(nullptr, nullptr), int(VMR6400_NULL_POINTER));
    QCOMPARE(VMR6400_getDeviceInfo(nullptr, nullptr), int(VMR6400_NULL_POINTER));

    auto list = std::make_unique<VMR6400_ObjectList_t>();
    std::memset(list.get(), 0x55, sizeof *list);
    QCOMPARE(VMR6400_getObjectList(nullptr, list.get()), int(VMR6400_UNKNOWN_HANDLE));
    QCOMPARE(list->header.listState, int32_t(VMR6400_OBJECTLIST_NONE));
    QCOMPARE(list->header.count, uint16_t(0));
    // An unknown handle clears the objects too, unlike the get before the first block. A leftover
    // 0x55555555 would be a large non-zero float.
    QCOMPARE(list->objects[5].x, 0.0f);

    float version = 0;
    QCOMPARE(VMR6400_getApiVersion(&version), 0);
    uint32_t bits;
    // Compares bits because QCOMPARE on floats would accept a nearby value.
    std::memcpy(&bits, &version, 4);
    QCOMPARE(bits, 0x3F9374BCu);

    VMR6400_StillImage_t *image = reinterpret_cast<VMR6400_StillImage_t *>(this);
    QCOMPARE(VMR6400_getStillImageData(nullptr, &image), int(VMR6400_NO_STILL_IMAGE));
    QVERIFY(image == nullptr);

    // 7 is neither verdict, so finding it again proves that a count mismatch leaves the output
    // untouched.
    int16_t valid = 7;
    QCOMPARE(VMR6400_checkBlockLength(0, 0, 0, 255, &valid), int(VMR6400_COUNT_MISMATCH));
    QCOMPARE(valid, int16_t(7));
    QCOMPARE(VMR6400_checkBlockLength(0, 0, 0, 256, &valid), 0);
    QCOMPARE(valid, int16_t(1));

    const float inside[3] = {0.0062f, 0.0062f, 0.0124f};
    QCOMPARE(VMR6400_checkDataBlock(reinterpret_cast<const char *>(inside), 12, 0, &valid), 0);
    QCOMPARE(valid, int16_t(1));
    // Only the first value differs from the accepted block. Status 0 says the check ran; valid
    // carries the verdict, here 0.
    const float atBound[3] = {0.0072f, 0.0062f, 0.0124f};
    QCOMPARE(VMR6400_checkDataBlock(reinterpret_cast<const char *>(atBound), 12, 0, &valid), 0);
    QCOMPARE(valid, int16_t(0));
    // Three floats take 12 bytes, so 11 is refused for its length even though the values are
    // acceptable.
    QCOMPARE(VMR6400_checkDataBlock(reinterpret_cast<const char *>(inside), 11, 0, &valid), int(VMR6400_COUNT_MISMATCH));
    // Null data passes here, so for this block kind the verdict does not come from the contents.
    QCOMPARE(VMR6400_checkDataBlock(nullptr, 7212, 1, &valid), 0);
    QCOMPARE(valid, int16_t(1));
    QCOMPARE(VMR6400_checkDataBlock(nullptr, 12, 3, &valid), int(VMR6400_UNKNOWN_COMMAND));
}

void TestConnection::targetListModeOutOfSet()
{
    SensorRig rig;
    QString error;
    QVERIFY2(rig.start(&error), qPrintable(error));
    APIHandle_t handle = nullptr;
    QCOMPARE(rig.open(&handle), 0);
    // The value is refused before anything is changed, which the unchanged connection count
    // confirms.
    QCOMPARE(VMR6400_setTargetListOutput(handle, 3), int(VMR6400_VALUE_OUT_OF_SET));
    QCOMPARE(rig.sensor().commandConnections(), 1); // no restart

    // Mode 0 changes the target streams only: the command connection and the
    // object stream stay as they are.
    QCOMPARE(VMR6400_setTargetListOutput(handle, 0), 0);
    QCOMPARE(rig.sensor().commandConnections(), 1);
    // Counts accepted connections, so a stream that was dropped and reopened would show 2 here.
    QCOMPARE(rig.sensor().objectListStream().acceptedCount(), 1);
    VMR6400_DeviceInfo_t info;
    QCOMPARE(VMR6400_getDeviceInfo(handle, &info), 0);
}

void TestConnection::stillImageOutlivesNewerImage()
{
    // A record handed out stays readable after a newer still image arrived;
    // it is released only when the caller asks again.
    auto &api = sensorapi::ApiImplementation::instance();
    // Stores straight into the singleton, so no sensor is needed. The gets below pass a null
    // handle and still succeed: the image is not tied to a connection.
    api.storeStillImage(std::vector<unsigned char>(4096, 0xA1));
    VMR6400_StillImage_t *first = nullptr;
    QCOMPARE(VMR6400_getStillImageData(nullptr, &first), 0);
    QVERIFY(first != nullptr);
    QCOMPARE(first->size, uint64_t(4096));

    api.storeStillImage(std::vector<unsigned char>(100, 0xB2));
    QCOMPARE(first->size, uint64_t(4096));
    QCOMPARE(first->data[4095], (unsigned char)0xA1);

    VMR6400_StillImage_t *second = nullptr;
    // This get releases the first record, so first must not be read from here on.
    QCOMPARE(VMR6400_getStillImageData(nullptr, &second), 0);
    QCOMPARE(second->size, uint64_t(100));
    QCOMPARE(second->data[0], (unsigned char)0xB2);

    // An empty image counts as none, which also leaves the shared singleton without an image when
    // the test ends.
    api.storeStillImage({});
    QCOMPARE(VMR6400_getStillImageData(nullptr, &second), int(VMR6400_NO_STILL_IMAGE));
}

// Creates a QCoreApplication, which gives qWait() and the QTRY macros an event loop without
// needing a display. The moc include after it is required because the Q_OBJECT class is defined in
// a .cpp file.
QTEST_GUILESS_MAIN(TestConnection)
#include "tst_connection.moc"
