// The exchange with the sensor without a sensor: the sensor's zone records
// (built byte by byte) turned into plan records and pixels, the exchange copy
// in the private temporary folder, and the progress of a sender's wait.

#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <cstring>

#include "configexchange.h"
#include "platform.h"
#include "projecttestutil.h"

using namespace projecttest;

namespace {

// Copies bytes because an offset need not be aligned for T. Callers name T explicitly, since it
// sets the width: a plain 1900 would be an int and write four bytes over the neighbouring field.
// The caller keeps offset plus size inside the record.
template <typename T>
void put(unsigned char *rec, int offset, T v)
{
    std::memcpy(rec + offset, &v, sizeof(v));
}

// Stands in for a thread that sends to the sensor: it ends at once or waits until the test
// releases it. The wait gives up after 20 seconds, so a failing test cannot block it forever.
class ScriptedSender : public QThread
{
public:
    QSemaphore release;
    bool waitForRelease = false;
    void run() override
    {
        if (waitForRelease)
            release.tryAcquire(1, 20000);
    }
};

} // namespace

class tst_configexchange : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot before the others, so the folders are redirected before the first
    // plan or file is made.
    void initTestCase() { isolate(); }

    // The column names and types must match the QFETCH lines of the test, which runs once for each
    // row.
    void metresToPixels_data()
    {
        QTest::addColumn<float>("azimuth");
        QTest::addColumn<float>("rotation");
        QTest::addColumn<float>("mpp");
        QTest::addColumn<float>("mx");
        QTest::addColumn<float>("my");
        QTest::addColumn<float>("px");
        QTest::addColumn<float>("py");
        // The sensor symbol's top-left is at (100, 200); the sensor sits 3
        // pixels in, and y grows downwards on the plan.
        QTest::newRow("origin") << 20.0f << 20.0f << 0.5f << 0.0f << 0.0f << 103.0f << 203.0f;
        // 10 m ahead at 0.5 m per pixel are 20 pixels up: 203 - 20 = 183. The next row moves 2 m /
        // 0.25 = 8 pixels right, from 103 to 111.
        QTest::newRow("ahead") << 0.0f << 0.0f << 0.5f << 0.0f << 10.0f << 103.0f << 183.0f;
        QTest::newRow("right") << 0.0f << 0.0f << 0.25f << 2.0f << 0.0f << 111.0f << 203.0f;
        // At an azimuth of 90 the same 10 m ahead point left on the plan: 103 - 10 = 93, with y
        // unchanged.
        QTest::newRow("turned 90") << 90.0f << 0.0f << 1.0f << 0.0f << 10.0f << 93.0f << 203.0f;
    }

    void metresToPixels()
    {
        QFETCH(float, azimuth);
        QFETCH(float, rotation);
        QFETCH(float, mpp);
        QFETCH(float, mx);
        QFETCH(float, my);
        QFETCH(float, px);
        QFETCH(float, py);
        auto plan = makePlan();
        // The second sensor is used on purpose with index 1 below: a conversion that always took
        // sensor 0 would give other positions.
        plan->sensors[1].positionX = 100.0f;
        plan->sensors[1].positionY = 200.0f;
        plan->sensors[1].azimuthAngle = azimuth;
        plan->backgroundRotation = rotation;
        plan->meterPerPixel = mpp;
        VMR6400_IgnoreZone_t in;
        std::memset(&in, 0, sizeof(in));
        // Uses the tenth point while the rest of the record is zero, so the conversion has to
        // reach that slot without the help of a filled-in count.
        in.points[9] = {mx, my};
        sw_ignorezones_t out;
        std::memset(&out, 0, sizeof(out));
        sensorIgnoreZoneToPlan(in, out, *plan, 1);
        // The rotation goes through sine and cosine, which are not exact in floating point, hence
        // a tolerance of a thousandth of a pixel. On failure the computed value is printed.
        QVERIFY2(qAbs(out.zonePoints[9].x - px) < 1e-3f, qPrintable(QString::number(out.zonePoints[9].x)));
        QVERIFY2(qAbs(out.zonePoints[9].y - py) < 1e-3f, qPrintable(QString::number(out.zonePoints[9].y)));
        // And back through the plan's own export conversion.
        const sw_point_t m = plan->pixelToMetres(1, out.zonePoints[9].x, out.zonePoints[9].y);
        QVERIFY(qAbs(m.x - mx) < 1e-3f && qAbs(m.y - my) < 1e-3f);
    }

    // A 688-byte record with every field distinct, laid out by offset.
    void eventZoneRecordFields()
    {
        unsigned char rec[688];
        std::memset(rec, 0, sizeof(rec));
        put<uint8_t>(rec, 0, 1);
        put<uint8_t>(rec, 1, 0x5A);
        std::memcpy(rec + 2, "Zone with 20 chars!!", 20);
        put<uint8_t>(rec, 22, 200);             // a length beyond the field
        put<uint32_t>(rec, 24, 1000);           // a count beyond the slots
        for (int k = 0; k < 20; ++k) {
            put<float>(rec, 28 + 8 * k, float(k));
            put<float>(rec, 32 + 8 * k, 0.0f);
        }
        // The points take 20 x 8 bytes from offset 28, so the conditions begin at 188. Each is 48
        // bytes long, which puts condition 3 at 332 and the end of ten conditions at 668, where
        // the zone type follows.
        const int c3 = 188 + 3 * 48;
        put<uint8_t>(rec, c3 + 0, 1);
        put<uint8_t>(rec, c3 + 1, 9);
        put<int32_t>(rec, c3 + 4, 6);
        put<int32_t>(rec, c3 + 8, 2);
        put<float>(rec, c3 + 12, 10.5f);
        put<float>(rec, c3 + 16, 70.25f);
        put<float>(rec, c3 + 20, 3.0f);
        put<float>(rec, c3 + 24, 90.0f);
        put<uint16_t>(rec, c3 + 28, 11);
        put<uint16_t>(rec, c3 + 30, 4000);
        put<float>(rec, c3 + 32, 1.5f);
        put<float>(rec, c3 + 36, 8.5f);
        for (int i = 0; i < 8; ++i)
            put<uint8_t>(rec, c3 + 40 + i, uint8_t(21 + i));
        put<int32_t>(rec, 668, 3);
        put<uint8_t>(rec, 672, 17);
        put<uint8_t>(rec, 673, 18);
        put<uint16_t>(rec, 674, 1900);
        put<uint16_t>(rec, 676, 2100);
        put<uint8_t>(rec, 678, 1);
        put<float>(rec, 680, 4.0f);
        put<float>(rec, 684, -2.0f);

        VMR6400_EventZone_t in;
        std::memcpy(&in, rec, sizeof(in));
        auto plan = makePlan();
        plan->sensors[0].positionX = 0.0f;
        plan->sensors[0].positionY = 0.0f;
        plan->meterPerPixel = 0.5f;
        sw_eventzones_t out;
        // Filled with junk so that a field the conversion forgets cannot pass as zero:
        // conditions[0].enable would read 238 instead of 0.
        std::memset(&out, 0xEE, sizeof(out));
        sensorEventZoneToPlan(in, out, *plan, 0);
        QCOMPARE(int(out.enable), 1);
        QCOMPARE(int(out.occupied), 0x5A);
        // The stored length of 200 and the count of 1000 must both come out as 20, the capacity of
        // the name and of the point list.
        QCOMPARE(int(out.zoneNameLength), 20);
        QCOMPARE(QByteArray(out.zoneName, 20), QByteArray("Zone with 20 chars!!"));
        QCOMPARE(int(out.nrOfZonePoints), 20);
        // The sensor symbol is at 0 here, so only the 3 pixel inset remains: 19 / 0.5 + 3 = 41.
        // The new plan's own angles must not turn the point.
        QCOMPARE(out.zonePoints[19].x, 19.0f / 0.5f + 3.0f);
        QCOMPARE(out.zonePoints[19].y, 3.0f);
        const sw_condition_t &c = out.conditions[3];
        QCOMPARE(int(c.enable), 1);
        QCOMPARE(int(c.outputNumber), 9);
        QCOMPARE(c.conditionClass, 6);
        QCOMPARE(c.direction, 2);
        QCOMPARE(c.velocityMin, 10.5f);
        QCOMPARE(c.velocityMax, 70.25f);
        QCOMPARE(c.queuelengthMin, 3.0f);
        QCOMPARE(c.queuelengthMax, 90.0f);
        QCOMPARE(int(c.eventMessageDelay), 11);
        QCOMPARE(int(c.eventMessageExtend), 4000);
        QCOMPARE(c.etaMin, 1.5f);
        QCOMPARE(c.etaMax, 8.5f);
        // First and last of the eight count bytes, at offsets 40 and 47 of the condition; a shift
        // anywhere in the block would move the last one.
        QCOMPARE(int(c.nrPedestMin), 21);
        QCOMPARE(int(c.nrBigTrucksMax), 28);
        QCOMPARE(int(out.conditions[0].enable), 0);
        QCOMPARE(out.zoneType, 3);
        QCOMPARE(int(out.phaseNumber), 17);
        QCOMPARE(int(out.outputNumber), 18);
        QCOMPARE(int(out.eventMessageDelay), 1900);
        QCOMPARE(int(out.eventMessageExtend), 2100);
        QCOMPARE(int(out.etaEnable), 1);
        // The ETA point takes the same path as the zone points: 4 / 0.5 + 3 = 11, and -2 m lies
        // below the sensor, so 3 + 4 = 7.
        QCOMPARE(out.etaPointX, 11.0f);
        QCOMPARE(out.etaPointY, 7.0f);
    }

    // The exchange copy lives in the private folder and an old copy never
    // survives a new write.
    void exchangeFile()
    {
        // The stale copy carries another version and no height, so the version and the 7.25 read
        // back below can only come from the new write. The mask 0x77 in the last check covers Qt's
        // group and other permission bits.
        const QString path = configExchangeFile();
        QCOMPARE(path, platform::privateTempFolder() + "/CONFIG.kprj");
        QFile stale(path);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("<Config date=\"old\" Version=\"1.0\">stale</Config>");
        stale.close();
        auto plan = makePlan();
        plan->sensors[0].installationHeight = 7.25f;
        QString err;
        QVERIFY2(writeConfigExchangeFile(*plan, 6400, &err), qPrintable(err));
        QCOMPARE(projectFileVersion(path), 11);
        auto back = makePlan();
        // The hooks are left empty, so a load must also work with no wizard attached.
        QVERIFY(readProjectFile(path, *back, ProjectWizardHooks(), &err));
        QCOMPARE(back->sensors[0].installationHeight, 7.25f);
        // No other user may read or plant files there.
        QCOMPARE(int(QFileInfo(platform::privateTempFolder()).permissions() & 0x77), 0);
    }

    void senderProgress()
    {
        {
            ScriptedSender quick;
            QList<int> seen;
            quick.start();
            QVERIFY(waitForSender(&quick, [&](int v) { seen << v; }));
            // A sender that is done at once gives only the start value 0 and the final 15, with no
            // steps between.
            QCOMPARE(seen, (QList<int>{0, 15}));
        }
        {
            ScriptedSender slow;
            // Set before start(), because run() looks at the flag once, as soon as the thread
            // begins.
            slow.waitForRelease = true;
            QList<int> seen;
            slow.start();
            QVERIFY(waitForSender(&slow, [&](int v) {
                seen << v;
                if (v == 2)
                    slow.release.release();
            }));
            // The callback releases the sender at step 2, so it has to end before a step 3 is
            // reported, and the progress jumps to 15.
            QCOMPARE(seen, (QList<int>{0, 1, 2, 15}));
        }
    }
};

// Creates the application object that the plans and pixmaps need, then runs the slots.
QTEST_MAIN(tst_configexchange)
#include "tst_configexchange.moc"
