// The configuration sender: the result code of a run (a step decides only
// when every attempt failed, time-outs among them, the first such step wins,
// later steps are still tried unless the sensor answered none of a step's
// attempts), which sensors are sent to, the elevation angle and channel rules,
// the zone transform and the clamping of record counts, one run against
// the simulated sensor on 127.0.0.2 whose stored blocks are checked, and,
// with Sensor 1 connected on 127.0.0.3, a send past its deadline: it takes
// the Cancel road (named failure, nothing reported as sent, nothing sent
// after the held call), keeps the next send out until it ends, and does not
// hold the window's close. The scripted calls answer on real handles (closed
// connections to a simulated sensor).
// test-options: SENSOR ASAN

#include "appfixture.h"
#include "connectdriver.h"
#include "usersettings.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "scratch.h"
#include "ui_mainwindow.h"
#include "platform.h"
#include "prompts.h"
#include "sendthread.h"
#include "simulatedsensor.h"
#include "simcommands.h"
#include "swplot.h"
#include "vmr6400api.h"
#include "zonerecords.h"
#include "testdeadline.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Fake setters: each step fails its first failures[step] attempts; every
// call is logged with its handle.
std::map<std::string, int> failures;
std::map<std::string, int> failStatus; // a step's failure status; 5 (refused) when not set
std::vector<std::pair<std::string, APIHandle_t>> callLog;
float sentAngle = 999.0f;
int sentChannel = -1;

int outcome(const char *step, APIHandle_t h)
{
    callLog.emplace_back(step, h);
    int &left = failures[step];
    if (left > 0) {
        --left;
        auto it = failStatus.find(step);
        return it == failStatus.end() ? 5 : it->second;
    }
    return 0;
}

SenderCalls fakeCalls()
{
    SenderCalls c;
    c.setIgnoreZones = [](APIHandle_t h, VMR6400_IgnoreZones_t) { return outcome("ignore", h); };
    c.setEventZones = [](APIHandle_t h, VMR6400_EventZones_t) { return outcome("event", h); };
    c.setInstallationHeight = [](APIHandle_t h, float) { return outcome("height", h); };
    c.setElevationAngle = [](APIHandle_t h, float a) { sentAngle = a; return outcome("angle", h); };
    c.uploadConfigFile = [](APIHandle_t h, const char *) { return outcome("file", h); };
    c.setFrequencyChannel = [](APIHandle_t h, int32_t ch) { sentChannel = ch; return outcome("channel", h); };
    c.setHighwayMode = [](APIHandle_t h, uint8_t) { return outcome("highway", h); };
    c.setUnitTypes = [](APIHandle_t h, int32_t, int32_t) { return outcome("units", h); };
    c.setMaxStopTime = [](APIHandle_t h, uint16_t) { return outcome("stop", h); };
    return c;
}

// A sensor that holds the first zone block until released.
std::atomic<bool> released{true};
std::atomic<int> held{0};
int holdingIgnoreZones(APIHandle_t h, VMR6400_IgnoreZones_t)
{
    ++held;
    while (!released)
        QThread::msleep(2);
    return outcome("ignore", h);
}

constexpr int kNotSent = 11; // the wizard's "not sent" answer

int calls(const char *step)
{
    int n = 0;
    for (const auto &e : callLog)
        n += e.first == step;
    return n;
}

} // namespace

class tst_sender : public QObject, public apptest::AppFixture<>
{
    Q_OBJECT
    APIHandle_t sensor1 = nullptr; // closed: only the scripted calls answer
    APIHandle_t sensor2 = nullptr;
    std::unique_ptr<sim::SimulatedSensor> connected; // outlives the window

    uint8_t runOnce(swplot &plot, APIHandle_t h1, APIHandle_t h2, const QString &configFile = QString())
    {
        sendthread sender(h1, h2, &plot);
        sender.setCalls(fakeCalls());
        sender.setPauses(0, 0);
        sender.setConfigFile(configFile);
        sender.run();
        return sender.resultCode;
    }

    // A window with Sensor 1 (the simulated sensor `connected` on 127.0.0.3)
    // connected, whose sends give up after 1.5 s and skip the pauses; with
    // `holdFirstBlock` the first zone block holds while `released` is false
    // (scripted calls), else the real calls go to the sensor. Null when the
    // sensor could not be connected.
    MainWindow *windowWithSender(bool holdFirstBlock)
    {
        connected = apptest::makeSensor("127.0.0.3", 6400, 0, 5);
        auto *w = new MainWindow(nullptr, 6400, 0);
        op->answers << QStringLiteral("127.0.0.3");
        probe(*w).ui()->actionConnect1->trigger();
        if (!probe(*w).handle1()) {
            delete w;
            return nullptr;
        }
        probe(*w).setSettingsSenderDeadline(1500);
        probe(*w).setSettingsSenderMaker([w, holdFirstBlock] {
            auto *s = new sendthread(probe(*w).handle1(), probe(*w).handle2(), probe(*w).plot());
            if (holdFirstBlock) {
                SenderCalls c = fakeCalls();
                c.setIgnoreZones = holdingIgnoreZones;
                s->setCalls(c);
            }
            s->setPauses(0, 0);
            return s;
        });
        return w;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolate(ConnectOperator::Started);
        const QList<APIHandle_t> handles = apptest::closedSensorHandles(2);
        QCOMPARE(handles.size(), 2);
        sensor1 = handles[0];
        sensor2 = handles[1];
    }
    void cleanupTestCase() { release(); }

    void init()
    {
        released = true;
        held = 0;
        failures.clear();
        failStatus.clear();
        callLog.clear();
        sentAngle = 999.0f;
        sentChannel = -1;
    }
    void cleanup() { connected.reset(); }

    void resultCodes_data()
    {
        QTest::addColumn<QStringList>("failing"); // "step:attempts[:status]" (status 5 unless given)
        QTest::addColumn<int>("code");
        QTest::newRow("all sent") << QStringList() << 0;
        // A command's time-out is tried again like any failure.
        QTest::newRow("height answered after four time-outs") << QStringList{"height:4:21"} << 0;
        QTest::newRow("channel answered after a broken reply") << QStringList{"channel:1:26"} << 0;
        QTest::newRow("ignore zones at the last attempt") << QStringList{"ignore:4"} << 0;
        QTest::newRow("ignore zones every attempt") << QStringList{"ignore:5"} << 1;
        QTest::newRow("first failing step decides") << QStringList{"event:5", "height:5"} << 2;
        QTest::newRow("height") << QStringList{"height:5"} << 3;
        QTest::newRow("angle") << QStringList{"angle:5"} << 7;
        QTest::newRow("channel") << QStringList{"channel:5"} << 4;
        QTest::newRow("highway") << QStringList{"highway:9"} << 8;
        QTest::newRow("units") << QStringList{"units:5"} << 9;
        QTest::newRow("max stop time") << QStringList{"stop:5"} << 10;
    }
    void resultCodes()
    {
        QFETCH(QStringList, failing);
        QFETCH(int, code);
        for (const QString &f : failing) {
            failures[f.section(':', 0, 0).toStdString()] = f.section(':', 1, 1).toInt();
            if (!f.section(':', 2).isEmpty())
                failStatus[f.section(':', 0, 0).toStdString()] = f.section(':', 2).toInt();
        }
        swplot plot(nullptr, 6400, 0);
        plot.sensors[0].present = 1;
        plot.sensors[0].elevationAngle = -5.0f;
        QCOMPARE(int(runOnce(plot, sensor1, nullptr)), code);
        // A failing step never ends the run: the last step is always tried.
        QVERIFY(calls("stop") >= 1);
        QVERIFY(calls("ignore") <= sendthread::Attempts);
    }

    // A sensor that answers none of a step's attempts (time-outs, a link
    // that cannot be remade) has stopped answering: its later steps fail at
    // once under that step's code, and the other sensor still gets its site.
    // A sensor that refuses a step every time still gets the later steps.
    void silentSensorEndsItsPartOnly_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("laterTried");
        QTest::newRow("no answer in time") << int(VMR6400_TIMEOUT) << false;
        QTest::newRow("link not remade") << int(VMR6400_CONNECT_TIMEOUT) << false;
        QTest::newRow("refused") << int(VMR6400_REFUSED) << true;
    }
    void silentSensorEndsItsPartOnly()
    {
        QFETCH(int, status);
        QFETCH(bool, laterTried);
        swplot plot(nullptr, 6400, 0);
        plot.nrOfSensors = 2;
        plot.sensors[0].present = 1;
        plot.sensors[1].present = 1;
        plot.sensors[0].elevationAngle = -5.0f;
        const QString file = dir.filePath("CONFIG.kprj");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<Config/>");
        f.close();
        failures["height"] = sendthread::Attempts; // Sensor 1's; Sensor 2 is asked after
        failStatus["height"] = status;

        sendthread sender(sensor1, sensor2, &plot);
        sender.setCalls(fakeCalls());
        sender.setPauses(0, 0);
        sender.setConfigFile(file);
        sender.run();
        QCOMPARE(int(sender.resultCode), 3);
        QCOMPARE(sender.failedSensor, 0);
        QCOMPARE(sender.failedStatus, status);
        QCOMPARE(sender.outcome[0].failedStep, QStringLiteral("installation height"));
        QVERIFY(sender.outcome[1].failedStep.isEmpty());
        std::map<APIHandle_t, std::map<std::string, int>> asked;
        for (const auto &e : callLog)
            ++asked[e.second][e.first];
        QCOMPARE(asked[sensor1]["height"], sendthread::Attempts);
        for (const char *step : {"angle", "file", "channel", "highway", "units", "stop"})
            QCOMPARE(asked[sensor1][step], laterTried ? 1 : 0);
        for (const char *step : {"ignore", "event", "height", "file", "channel", "highway", "units", "stop"})
            QCOMPARE(asked[sensor2][step], 1);
    }

    void sensorsAndRules()
    {
        swplot plot(nullptr, 6400, 0);
        // No sensor on the plan: nothing at all.
        plot.nrOfSensors = 0;
        QCOMPARE(int(runOnce(plot, sensor1, sensor2)), 0);
        QVERIFY(callLog.empty());

        // Two sensors on the plan, only Sensor 2 connected: only Sensor 2.
        plot.nrOfSensors = 2;
        plot.sensors[0].present = 1;
        plot.sensors[1].present = 1;
        plot.sensors[1].frequencyChannel = 0;
        plot.sensors[1].elevationAngle = 0.0f;
        QCOMPARE(int(runOnce(plot, nullptr, sensor2)), 0);
        for (const auto &e : callLog)
            QCOMPARE(e.second, sensor2);
        // Channel 0 is corrected in the plan to Sensor 2's default and sent.
        QCOMPARE(int(plot.sensors[1].frequencyChannel), 2);
        QCOMPARE(sentChannel, 2);
        // A level sensor (0 degrees) is set level; an upward angle is not sent.
        QCOMPARE(sentAngle, 0.0f);
        callLog.clear();
        plot.sensors[1].elevationAngle = 5.0f;
        plot.sensors[1].frequencyChannel = 3;
        runOnce(plot, nullptr, sensor2);
        QCOMPARE(calls("angle"), 0);
        QCOMPARE(sentChannel, 3);
        // No exchange file: no upload, no code; a file: uploaded.
        QCOMPARE(calls("file"), 0);
        callLog.clear();
        const QString file = dir.filePath("CONFIG.kprj");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<Config/>");
        f.close();
        runOnce(plot, nullptr, sensor2, file);
        QCOMPARE(calls("file"), 1);
    }

    void zoneTransformAndLimits()
    {
        swplot plot(nullptr, 6400, 0);
        plot.meterPerPixel = 0.5f;
        plot.sensors[0].positionX = 100.0f;
        plot.sensors[0].positionY = 200.0f;
        plot.sensors[0].azimuthAngle = 30.0f;
        plot.backgroundRotation = 30.0f;
        const VMR6400_ZonePoint_t p = sendthread::toSensorMetres(plot, 0, 103.0f, 153.0f);
        QCOMPARE(p.x, 0.0f);
        QCOMPARE(p.y, 25.0f);

        // A record from a damaged project file cannot overrun the block.
        sw_eventzones_t &z = plot.sensors[0].eventZones[3];
        z.enable = 1;
        z.nrOfZonePoints = 500;
        z.zoneNameLength = 200;
        std::memcpy(z.zoneName, "ABCDEFGHIJKLMNOPQRST", 20);
        sw_ignorezones_t &iz = plot.sensors[0].ignoreZones[9];
        iz.enable = 1;
        iz.nrOfZonePoints = -3;
        VMR6400_EventZones_t events;
        sendthread::buildEventZones(plot, 0, &events);
        QCOMPARE(events.zone[3].pointCount, 20u);
        QCOMPARE(int(events.zone[3].nameLength), 20);
        QCOMPARE(QByteArray(events.zone[3].name, 20), QByteArray("ABCDEFGHIJKLMNOPQRST"));
        QCOMPARE(int(events.zone[4].enabled), 0);
        VMR6400_IgnoreZones_t ignore;
        sendthread::buildIgnoreZones(plot, 0, &ignore);
        QCOMPARE(ignore.zone[9].pointCount, 0u);
        QCOMPARE(int(ignore.zone[9].enabled), 1);
    }

    // The blocks and settings reach a simulated sensor.
    void againstSimulatedSensor()
    {
        sim::SensorOptions o;
        o.address = "127.0.0.2";
        o.rate = 5;
        sim::SimulatedSensor sensor(o);
        std::string error;
        QVERIFY2(sensor.start(&error), error.c_str());
        APIHandle_t handle = nullptr;
        QCOMPARE(VMR6400_openConnection(&handle, 127, 0, 0, 2), 0);

        swplot plot(nullptr, 6400, 0);
        plot.sensors[0].present = 1;
        plot.sensors[0].installationHeight = 7.25f;
        plot.sensors[0].frequencyChannel = 4;
        plot.sensors[0].maxStopTime = 45;
        sw_ignorezones_t &iz = plot.sensors[0].ignoreZones[0];
        iz.enable = 1;
        iz.nrOfZonePoints = 3;
        std::memcpy(iz.zoneName, "lane", 4);
        iz.zoneNameLength = 4;
        sendthread sender(handle, nullptr, &plot);
        sender.setPauses(0, 0);
        sender.setConfigFile(QString());
        sender.run();
        QCOMPARE(int(sender.resultCode), 0);

        VMR6400_IgnoreZones_t back;
        QCOMPARE(VMR6400_getIgnoreZones(handle, &back), 0);
        QCOMPARE(int(back.zone[0].enabled), 1);
        QCOMPARE(QByteArray(back.zone[0].name, back.zone[0].nameLength), QByteArray("lane"));
        float height = 0;
        QCOMPARE(VMR6400_getInstallationHeight(handle, &height), 0);
        QCOMPARE(height, 7.25f);
        int32_t channel = 0;
        QCOMPARE(VMR6400_getFrequencyChannel(handle, &channel), 0);
        QCOMPARE(channel & 0xff, 4);

        // A sensor that refuses the height: code 3, the rest still sent.
        sensor.faults().set(sim::Fault::RefuseCommand, true, 0x1012);
        plot.sensors[0].maxStopTime = 77;
        sendthread again(handle, nullptr, &plot);
        again.setPauses(0, 0);
        again.setConfigFile(QString());
        again.run();
        QCOMPARE(int(again.resultCode), 3);
        sensor.faults().clear();
        int16_t stop = 0;
        QCOMPARE(VMR6400_getMaxStopTime(handle, &stop), 0);
        QCOMPARE(int(stop), 77);
        VMR6400_closeConnection(handle);
    }

    // A sensor that holds the height command past the send's deadline: the
    // deadline cancels the send as the Cancel button does. The window goes
    // on at once with a named failure and "not sent", while the work is
    // still in its call; no second send starts beside it; once the call
    // ends nothing more is sent, and the next send runs whole.
    void givenUpSendTakesTheCancelRoad_data()
    {
        QTest::addColumn<bool>("fromWizard");
        QTest::newRow("from the wizard") << true;
        QTest::newRow("from the tracker or a load") << false;
    }
    void givenUpSendTakesTheCancelRoad()
    {
        QFETCH(bool, fromWizard);
        std::unique_ptr<MainWindow> w(windowWithSender(false));
        QVERIFY(w);
        const APIHandle_t handle = probe(*w).handle1();
        int16_t stopBefore = 0;
        QCOMPARE(VMR6400_getMaxStopTime(handle, &stopBefore), 0);
        probe(*w).plot()->sensors[0].present = 1;
        probe(*w).plot()->sensors[0].maxStopTime = uint16_t(stopBefore + 11);
        connected->settings().setWord("lateReplyMs", 4000); // within its 5 s time-out
        connected->faults().set(sim::Fault::LateReply, true, 0x1012);
        QSignalSpy results(w.get(), &MainWindow::signalResultSendSettingsToSystemToWizard);
        prompts.clear();

        w->slotSendSettingsToSystem(fromWizard);
        const std::shared_ptr<const sendthread> first = probe(*w).settingsSender();
        QVERIFY(first);
        QVERIFY(!first->ended()); // still waiting for the height's answer
        if (fromWizard) {
            QCOMPARE(results.size(), 1);
            QCOMPARE(int(results.at(0).at(0).value<uint8_it>()), kNotSent);
            QCOMPARE(prompts.count(Prompts::Kind::Warning), 0); // the wizard words it
        } else {
            QCOMPARE(results.size(), 0);
            QCOMPARE(prompts.count(Prompts::Kind::Warning), 1);
            QVERIFY2(prompts.lastText().contains(QLatin1String("not finished within 1.5 s")),
                     qPrintable(prompts.lastText()));
        }

        w->slotSendSettingsToSystem(true);
        QCOMPARE(int(results.last().at(0).value<uint8_it>()), kNotSent);
        QCOMPARE(probe(*w).settingsSender(), first); // none made beside it

        QTRY_VERIFY_WITH_TIMEOUT(first->ended(), 15000);
        int16_t stop = 0;
        QCOMPARE(VMR6400_getMaxStopTime(handle, &stop), 0);
        QCOMPARE(int(stop), int(stopBefore)); // nothing after the held call

        connected->faults().clear();
        probe(*w).setSettingsSenderDeadline(30000);
        w->slotSendSettingsToSystem(true);
        QCOMPARE(int(results.last().at(0).value<uint8_it>()), 0);
        QCOMPARE(VMR6400_getMaxStopTime(handle, &stop), 0);
        QCOMPARE(int(stop), int(stopBefore + 11));
    }

    // The window closed while a given-up send is still inside a sensor call:
    // the close neither waits for it nor crashes, the send goes on with its
    // own copy of the plan, sends nothing more and is freed when it ends.
    void windowClosedWhileGivenUpSendIsBusy()
    {
        MainWindow *w = windowWithSender(true);
        QVERIFY(w);
        released = false;
        w->slotSendSettingsToSystem(true);
        std::weak_ptr<const sendthread> made = probe(*w).settingsSender();
        QVERIFY(!made.expired());
        QVERIFY(!made.lock()->ended());
        QElapsedTimer closing;
        closing.start();
        delete w;
        QVERIFY(closing.elapsed() < 5000);
        QVERIFY(!made.expired()); // its work holds it, still in its call

        released = true;
        QTRY_VERIFY_WITH_TIMEOUT(made.expired(), loadScaledMs(5000));
        QCOMPARE(calls("event"), 0); // called off: nothing after the held call
    }
};

QTEST_MAIN(tst_sender)
#include "tst_sender.moc"
