// Two sensors, one cable pulled: sensor 1 runs in a network namespace of
// its own behind a veth pair whose sensor end goes down, sensor 2 (simulated
// on 127.0.0.3) stays on a healthy link. The acquisition worker reads both as
// the program does (object lists of both every cycle, the target list of
// sensor 1). Once sensor 1 is judged dead its connection is remade again and
// again while the cable is out; sensor 2's lists keep reaching the worker's
// receivers at their rate all the while, and sensor 1's come back when the
// cable is back in. A close of sensor 1 while its connection is being remade,
// and a switch of its target list just after the cable went, return at once,
// whatever the link does.
//
// The outage lasts VERDANTA_PULLED_CABLE_MS (25000 by default: past the dead
// time, with restarts towards the missing sensor). Needs root and ip netns:
// a missing one is a missing peer.
// test-options: SENSOR NETNS SLOW LIBS sim TIMEOUT 400

#include "apiimplementation.h"
#include "aquisitionclass.h"
#include "iptool.h"
#include "requirepeer.h"
#include "simulatedsensor.h"
#include "vmr6400api.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

const char kChildEnv[] = "VERDANTA_PULLED_CABLE_CHILD";
const char kSensorAddress[] = "10.77.43.2";
const char kHostAddress[] = "10.77.43.1";
constexpr double kRate = 20; // lists a second, both sensors

// The namespace, the veth pair and sensor 1's process inside it; everything
// goes when it is destroyed.
class VethSensor
{
public:
    ~VethSensor()
    {
        if (child_.state() != QProcess::NotRunning) {
            child_.closeWriteChannel(); // the sensor ends when its input closes
            if (!child_.waitForFinished(5000)) {
                child_.kill();
                child_.waitForFinished(5000);
            }
        }
        if (!hostEnd_.isEmpty())
            verdanta_test::ip({"link", "del", hostEnd_});
        if (!ns_.isEmpty())
            verdanta_test::ip({"netns", "del", ns_});
    }

    // Empty when it stands, else why not.
    QString build()
    {
        const QString ns = QStringLiteral("verdanta-cable-%1").arg(QCoreApplication::applicationPid());
        const QString hostEnd = QStringLiteral("vch%1").arg(QCoreApplication::applicationPid() % 100000);
        if (const QString why = verdanta_test::vethToNamespace(ns, hostEnd, QString(kHostAddress),
                                                               QString(kSensorAddress), &ns_, &hostEnd_);
            !why.isEmpty())
            return why;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildEnv, "1");
        child_.setProcessEnvironment(env);
        child_.start(QStringLiteral("ip"), {"netns", "exec", ns_, QCoreApplication::applicationFilePath(),
                                            "sensorInNamespace"});
        QElapsedTimer ready;
        ready.start();
        QByteArray out;
        while (!out.contains("SENSOR READY")) {
            out += child_.readAllStandardOutput() + child_.readAllStandardError();
            if (ready.elapsed() > 20000 || child_.state() == QProcess::NotRunning)
                return "the sensor did not start: " + QString::fromLocal8Bit(out);
            child_.waitForReadyRead(200);
        }
        return {};
    }

    // The cable at the sensor's end: out (link down) or back in.
    bool plug(bool in, QString *error)
    {
        return verdanta_test::ip({"-n", ns_, "link", "set", "vsensor", in ? "up" : "down"}, error);
    }

private:
    QString ns_, hostEnd_;
    QProcess child_;
};

// What the worker's object-list receivers got, as the worker sent it: when
// (ms on `clock`) each cycle delivered a new list of each sensor.
struct Deliveries {
    std::mutex mutex;
    QElapsedTimer clock;
    std::vector<qint64> fresh[2];

    void add(const QList<VMR6400_ObjectList_t> &lists)
    {
        const qint64 at = clock.elapsed();
        std::lock_guard<std::mutex> guard(mutex);
        for (int i = 0; i < 2 && i < lists.size(); ++i)
            if (lists[i].header.listState == VMR6400_LIST_NEW)
                fresh[i].push_back(at);
    }
    std::size_t count(int sensor)
    {
        std::lock_guard<std::mutex> guard(mutex);
        return fresh[sensor].size();
    }
    // Sensor's new lists in [from, to) and the longest time between two of
    // them (ms), the window's ends included.
    std::pair<int, qint64> between(int sensor, qint64 from, qint64 to)
    {
        std::lock_guard<std::mutex> guard(mutex);
        int n = 0;
        qint64 last = from, longest = 0;
        for (qint64 at : fresh[sensor]) {
            if (at < from || at >= to)
                continue;
            ++n;
            longest = std::max(longest, at - last);
            last = at;
        }
        return {n, std::max(longest, to - last)};
    }
};

} // namespace

class tst_pulledcable : public QObject
{
    Q_OBJECT

private slots:
    void otherSensorKeepsItsRate();
    void sensorInNamespace();
};

void tst_pulledcable::otherSensorKeepsItsRate()
{
    if (qEnvironmentVariableIsSet(kChildEnv))
        QSKIP("the sensor's side");
    VethSensor rig;
    if (const QString missing = rig.build(); !missing.isEmpty())
        VERDANTA_MISSING_PEER(missing);
    sim::SensorOptions options;
    options.address = "127.0.0.3";
    options.rate = kRate;
    sim::SimulatedSensor healthy(options);
    std::string simError;
    QVERIFY2(healthy.start(&simError), simError.c_str());

    APIHandle_t handles[2] = {nullptr, nullptr};
    QCOMPARE(VMR6400_openConnection(&handles[0], 10, 77, 43, 2), 0);
    QCOMPARE(VMR6400_openConnection(&handles[1], 127, 0, 0, 3), 0);
    struct Close {
        APIHandle_t *h;
        ~Close()
        {
            VMR6400_closeConnection(h[0]);
            VMR6400_closeConnection(h[1]);
        }
    } close{handles};
    // Sensor 1's reduced target list streams too, and the worker reads it.
    QCOMPARE(VMR6400_setTargetListOutput(handles[0], 2), 0);

    Deliveries got;
    got.clock.start();
    aquisitionClass worker(handles[0], handles[1]);
    QObject::connect(&worker, &aquisitionClass::signalObjectList, &worker,
                     [&got](const QList<VMR6400_ObjectList_t> &lists) { got.add(lists); }, Qt::DirectConnection);
    QMetaObject::invokeMethod(&worker, "slotShowTargets", Qt::QueuedConnection, Q_ARG(bool, true), Q_ARG(bool, false));
    QTRY_VERIFY_WITH_TIMEOUT(got.count(0) >= 20 && got.count(1) >= 20, 20000);

    const int outageMs = qEnvironmentVariableIntValue("VERDANTA_PULLED_CABLE_MS") > 0
                             ? qEnvironmentVariableIntValue("VERDANTA_PULLED_CABLE_MS")
                             : 25000;
    struct Plug {
        VethSensor &rig;
        ~Plug() { rig.plug(true, nullptr); }
    } plugBack{rig};
    auto &api = sensorapi::ApiImplementation::instance();
    QString error;
    QVERIFY2(rig.plug(false, &error), qPrintable(error));
    const qint64 cutAt = got.clock.elapsed();
    // A switch of the target list while the link is down but not yet judged
    // dead: a stream's connect would wait for a handshake that never comes,
    // and the caller does not wait for it.
    QElapsedTimer switching;
    switching.start();
    QCOMPARE(VMR6400_setTargetListOutput(handles[0], 1), 0);
    QCOMPARE(VMR6400_setTargetListOutput(handles[0], 2), 0);
    const qint64 switchMs = switching.elapsed();
    // Judged dead after the dead time; from then on its connection is remade
    // while the cable stays out.
    QTRY_VERIFY_WITH_TIMEOUT(api.linkRestarts(handles[0]) >= 1, 4 * sensorapi::LinkDeadMinMs);
    const qint64 deadAt = got.clock.elapsed();
    QTest::qWait(std::max<int>(0, outageMs - int(deadAt - cutAt))); // the outage itself, not a wait for a thread
    const uint64_t restarts = api.linkRestarts(handles[0]);
    QVERIFY2(rig.plug(true, &error), qPrintable(error));
    const qint64 backAt = got.clock.elapsed();

    // Sensor 1's lists flow again, on connections made anew.
    const std::size_t before = got.count(0);
    QTRY_VERIFY_WITH_TIMEOUT(got.count(0) >= before + 20, 30000);
    const qint64 flowingAt = got.clock.elapsed();

    // Out again: a close while the connection is being remade.
    QVERIFY2(rig.plug(false, &error), qPrintable(error));
    const uint64_t restartsBefore = api.linkRestarts(handles[0]);
    QTRY_VERIFY_WITH_TIMEOUT(api.linkRestarts(handles[0]) > restartsBefore, 4 * sensorapi::LinkDeadMinMs);
    QElapsedTimer closing;
    closing.start();
    QCOMPARE(VMR6400_closeConnection(handles[0]), 0);
    const qint64 closeMs = closing.elapsed();
    const qint64 closedAt = got.clock.elapsed();
    QTest::qWait(500); // sensor 2's lists after the close, as the cycle sees them

    const auto outage = got.between(1, cutAt, backAt);
    const auto whole = got.between(1, cutAt, got.clock.elapsed());
    const auto sensor1Outage = got.between(0, deadAt, backAt);
    qInfo("outage %lld ms, dead after %lld ms, %llu restarts; sensor 2: %d new lists (%.1f/s), longest gap "
          "%lld ms; over the whole run incl. the close: longest gap %lld ms; sensor 1 flowing again %lld ms "
          "after the cable; close took %lld ms",
          backAt - cutAt, deadAt - cutAt, static_cast<unsigned long long>(restarts), outage.first,
          outage.first * 1000.0 / double(backAt - cutAt), outage.second, whole.second, flowingAt - backAt, closeMs);
    QVERIFY(restarts >= 1);
    QCOMPARE(sensor1Outage.first, 0);
    // Sensor 2 keeps its rate: a restart of sensor 1 takes seconds (its
    // connects wait for a handshake that never comes), so a gap of a second
    // means a cycle waited for it.
    QVERIFY2(outage.first >= int(kRate * (backAt - cutAt) / 1000 * 0.7),
             qPrintable(QStringLiteral("%1 lists of sensor 2 in %2 ms").arg(outage.first).arg(backAt - cutAt)));
    QVERIFY2(whole.second < 1000, qPrintable(QStringLiteral("sensor 2 gave no list for %1 ms").arg(whole.second)));
    QVERIFY2(closeMs < 1000, qPrintable(QStringLiteral("the close took %1 ms").arg(closeMs)));
    QVERIFY2(switchMs < 1000, qPrintable(QStringLiteral("the switch took %1 ms").arg(switchMs)));
    QVERIFY(got.between(1, closedAt, got.clock.elapsed()).first >= 1);
}

void tst_pulledcable::sensorInNamespace()
{
    if (!qEnvironmentVariableIsSet(kChildEnv))
        QSKIP("runs inside the namespace only");
    sim::SensorOptions options;
    options.address = kSensorAddress;
    options.rate = kRate;
    sim::SimulatedSensor sensor(options);
    std::string error;
    QVERIFY2(sensor.start(&error), error.c_str());
    std::printf("SENSOR READY\n");
    std::fflush(stdout);
    // Until the test closes our input (or gives up on us).
    QFile in;
    QVERIFY(in.open(stdin, QIODevice::ReadOnly));
    QElapsedTimer alive;
    alive.start();
    while (alive.elapsed() < 380000) {
        char c;
        if (in.read(&c, 1) <= 0)
            break;
    }
}

QTEST_MAIN(tst_pulledcable)
#include "tst_pulledcable.moc"
