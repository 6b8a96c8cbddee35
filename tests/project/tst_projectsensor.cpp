// test-options: SENSOR
// The configuration read back from a simulated sensor on 127.0.0.2: the
// project file it keeps (uploaded first, then fetched into the exchange copy
// and read), then its zones, turned from metres around the sensor into plan
// pixels and listed in the wizard; and a sensor whose zone transfers fail.

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>

#include "configexchange.h"
#include "projecttestutil.h"
#include "prompts.h"
#include "simulatedsensor.h"
#include "simtransfer.h"
#include "vmr6400api.h"
#include "testdeadline.h"

using namespace projecttest;

class tst_projectsensor : public QObject
{
    Q_OBJECT

    std::unique_ptr<sim::SimulatedSensor> sensor;
    APIHandle_t handle = nullptr;
    ScriptedPrompts prompts;

private slots:
    void initTestCase()
    {
        isolate();
        Prompts::install(&prompts);
        sim::SensorOptions options;
        options.address = "127.0.0.2";
        options.rate = 5.0;
        sensor.reset(new sim::SimulatedSensor(options));
        std::string error;
        QVERIFY2(sensor->start(&error), error.c_str());
        QCOMPARE(VMR6400_openConnection(&handle, 127, 0, 0, 2), 0);
    }

    void cleanupTestCase()
    {
        if (handle)
            VMR6400_closeConnection(handle);
        if (sensor)
            sensor->stop();
        Prompts::install(nullptr);
    }

    void readBack()
    {
        // What an earlier send left on the sensor: the project file and the
        // zones in metres.
        auto sent = makePlan();
        SiteCase c;
        c.labels = c.lineals = c.eventZones = true;
        fillSite(*sent, c);
        sent->meterPerPixel = 0.5f;
        sent->backgroundRotation = 0.0f;
        sent->sensors[0].positionX = 100.0f;
        sent->sensors[0].positionY = 200.0f;
        sent->sensors[0].azimuthAngle = 0.0f;
        QTemporaryDir dir;
        QString err;
        QVERIFY(writeProjectSite(dir.filePath("sent.kprj"), *ProjectSite::fromPlot(*sent), 6400, &err));
        QCOMPARE(VMR6400_uploadConfigFile(handle, QFile::encodeName(dir.filePath("sent.kprj")).constData()), 0);
        // The upload returns once its bytes are sent; the sensor stores them
        // when it has read them all, so a download right after could still
        // find the sensor's old file.
        QFile sentFile(dir.filePath("sent.kprj"));
        QVERIFY(sentFile.open(QIODevice::ReadOnly));
        const QByteArray sentBytes = sentFile.readAll();
        QTRY_COMPARE_WITH_TIMEOUT(sim::receivedBlock(*sensor, 0x100F).size(), std::size_t(sentBytes.size()), loadScaledMs(5000));

        std::unique_ptr<VMR6400_EventZones_t> events(new VMR6400_EventZones_t);
        std::memset(events.get(), 0, sizeof(*events));
        VMR6400_EventZone_t &z = events->zone[5];
        z.enabled = 1;
        std::memcpy(z.name, "Stop bar", 8);
        z.nameLength = 8;
        z.pointCount = 3;
        z.points[0] = {0.0f, 0.0f};
        z.points[1] = {2.0f, 0.0f};
        z.points[2] = {2.0f, 10.0f};
        z.conditions[1].enabled = 1;
        z.conditions[1].velocityMax = 50.0f;
        QCOMPARE(VMR6400_setEventZones(handle, *events), 0);
        VMR6400_IgnoreZones_t ignores;
        std::memset(&ignores, 0, sizeof(ignores));
        ignores.zone[2].enabled = 1;
        ignores.zone[2].pointCount = 1;
        ignores.zone[2].points[0] = {-1.0f, 1.0f};
        QCOMPARE(VMR6400_setIgnoreZones(handle, ignores), 0);
        // A block is stored whole once the sensor has read all of it.
        QTRY_VERIFY_WITH_TIMEOUT(!sim::receivedBlock(*sensor, 0x9900).empty(), loadScaledMs(5000));
        QTRY_VERIFY_WITH_TIMEOUT(!sim::receivedBlock(*sensor, 0x9902).empty(), loadScaledMs(5000));

        // The read-back as the main window runs it for the first sensor.
        auto plan = makePlan();
        HookLog log;
        const QString path = configExchangeFile();
        QFile::remove(path);
        QCOMPARE(VMR6400_downloadConfigFile(handle, path.toUtf8().constData()), 0);
        QVERIFY2(readProjectFile(path, *plan, log.hooks(), &err), qPrintable(err));
        QCOMPARE(plan->meterPerPixel, 0.5f);
        QCOMPARE(int(plan->labels[12].enable), 1);
        QCOMPARE(plan->lineals[57].point1Y, sent->lineals[57].point1Y);
        log.calls.clear();
        const SensorReadBackResult r = readBackSensor(handle, 0, *plan, log.hooks());
        QVERIFY(r.eventZonesRead && r.ignoreZonesRead);

        // The sensor's zones replace those of the file.
        QCOMPARE(int(plan->sensors[0].eventZones[0].enable), 0);
        const sw_eventzones_t &e = plan->sensors[0].eventZones[5];
        QCOMPARE(int(e.enable), 1);
        QCOMPARE(QByteArray(e.zoneName, e.zoneNameLength), QByteArray("Stop bar"));
        QCOMPARE(int(e.nrOfZonePoints), 3);
        QCOMPARE(e.zonePoints[0].x, 103.0f);
        QCOMPARE(e.zonePoints[0].y, 203.0f);
        QCOMPARE(e.zonePoints[1].x, 107.0f);
        QCOMPARE(e.zonePoints[2].y, 183.0f);
        QCOMPARE(e.conditions[1].velocityMax, 50.0f);
        const sw_ignorezones_t &i = plan->sensors[0].ignoreZones[2];
        QCOMPARE(int(i.enable), 1);
        QCOMPARE(i.zonePoints[0].x, 101.0f);
        QCOMPARE(i.zonePoints[0].y, 201.0f);
        QCOMPARE(log.calls, (QStringList{"clearEventZones", "addEventZone 1 EventZone 6 5",
                                         "eventZoneSettings 5 Stop bar", "clearIgnoreZones",
                                         "addIgnoreZone 1 IgnoreZone 3 2", "ignoreZoneSettings 2"}));
    }

    // A failed zone read is reported with the sensor's number and why, and the
    // lists are still refilled from the records.
    void refusedZones()
    {
        auto plan = makePlan();
        plan->sensors[0].eventZones[7].enable = 1;
        sensor->faults().set(sim::Fault::TransferNoHeader, true, 0x9901);
        HookLog log;
        prompts.records.clear();
        const SensorReadBackResult r = readBackSensor(handle, 0, *plan, log.hooks());
        sensor->faults().set(sim::Fault::TransferNoHeader, false, 0x9901);
        // The transfer fault takes both zone reads down.
        QVERIFY(!r.eventZonesRead);
        QVERIFY(!r.ignoreZonesRead);
        // One box: both lines first, then the sensor and why below a blank line.
        QCOMPARE(prompts.records.size(), 1);
        QCOMPARE(prompts.records[0].title, QStringLiteral("Verdanta SE"));
        const QString sep = QStringLiteral("\n\n");
        QCOMPARE(prompts.records[0].text.section(sep, 0, 0),
                 QStringLiteral("Can not read event zones! Sensor1\nCan not read ignore zones! Sensor1"));
        const QString detail = prompts.records[0].text.section(sep, 1);
        QVERIFY2(detail.startsWith(QStringLiteral("Sensor1 gave no event zones"))
                     && detail.contains(QStringLiteral(": ")),
                 qPrintable(detail));
        QVERIFY(log.calls.contains("addEventZone 1 EventZone 8 7"));
    }
};

QTEST_MAIN(tst_projectsensor)
#include "tst_projectsensor.moc"
