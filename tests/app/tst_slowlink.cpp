// The wizard's Send, through the application as main() composes it, to a
// simulated sensor behind a slow link: the sensor in a network namespace of
// its own behind a router's, whose way to the workstation a token bucket (tc
// tbf) limits to 8 KiB/s with up to two seconds of queue, as a congested
// modem's. The sensor streams its object lists (each far more than the link
// moves in a second, so the link stays full), in turns with the operator's
// "Show TargetList" also its reduced target list; command replies and the
// acknowledgements of the transfers wait behind them. Every send must end
// "Settings sent successfully!", and the sensor must hold what was sent: its
// stored settings, zone blocks and project file, read on the sensor's side
// (the sensor runs in this process, its sockets in the namespace).
// VERDANTA_SLOWLINK_SENDS sets how many sends in a row (2 by default).
// Needs root, ip netns and tc (a missing peer). The application runs in the
// run's own namespace, where it binds the event-message port 62200 as the
// tests on the loopback sensors do: it takes its turn with them (SENSOR).
// test-options: SENSOR NETNS SLOW LIBS sim TIMEOUT 600

#include "appfixture.h"
#include "commandset.h"
#include "composition.h"
#include "configexchange.h"
#include "connectdriver.h"
#include "iptool.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "requirepeer.h"
#include "simcommands.h"
#include "sendthread.h"
#include "simtransfer.h"
#include "simulatedsensor.h"
#include "swplot.h"
#include "testzones.h"
#include "ui_mainwindow.h"
#include "ui_wizard.h"
#include "wizard.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QCheckBox>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

namespace {

const char kSensorNet[] = "10.77.44.0";
const char kSensorAddress[] = "10.77.44.2";
const char kRouterToSensor[] = "10.77.44.1";
const char kRouterToHost[] = "10.77.45.2";
const char kHostAddress[] = "10.77.45.1";
constexpr int kLinkKiBs = 8;
const QString kSent = QStringLiteral("Settings sent successfully! Wizard Window can be closed now.");

// Send n's site: every value it carries differs from the sensor's defaults
// and from the sends before and after it.
void fillSite(sw_sensor_t &sensor, int n)
{
    sensor.present = 1;
    sensor.installationHeight = 6.25f + 0.5f * float(n);
    sensor.elevationAngle = -2.0f - float(n);
    sensor.frequencyChannel = uint8_t(1 + (n + 2) % 4);
    sensor.highwayMode = uint8_t((n + 1) % 2);
    sensor.maxStopTime = uint16_t(41 + n);
    apptest::fillZones(sensor, n);
}

// Word i of what the sensor stored for setter `id`, or -1.
qint64 storedWord(sim::SimulatedSensor &sensor, uint32_t id, std::size_t i = 0)
{
    const std::vector<uint32_t> words = sim::storedWords(sensor, id);
    return i < words.size() ? qint64(words[i]) : -1;
}

template <typename Block> QByteArray bytesOf(const Block &block)
{
    return QByteArray(reinterpret_cast<const char *>(&block), int(sizeof block));
}

QByteArray received(sim::SimulatedSensor &sensor, uint32_t id)
{
    const std::vector<unsigned char> b = sim::receivedBlock(sensor, id);
    return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size()));
}

// What the sensor received during a send, as a timeline for a failure's
// story: each request of the send's commands and each finished transfer,
// with its time from the start.
class SensorTimeline : public QObject
{
public:
    explicit SensorTimeline(sim::SimulatedSensor &sensor)
        : sensor(sensor)
    {
        clock.start();
        for (uint32_t id : kIds)
            counts.push_back(sensor.requestsReceived(id));
        transfers = sim::transferServer(sensor)->transfersCompleted();
        connect(&timer, &QTimer::timeout, this, [this] { look(); });
        timer.start(20);
    }
    QString story()
    {
        look();
        return lines.join(QStringLiteral("; "));
    }

private:
    static constexpr uint32_t kIds[] = {0x9902, 0x9900, 0x1012, 0x1011, 0x100F, 0x9609, 0x9909, 0x990D, 0x9906};
    void look()
    {
        for (std::size_t i = 0; i < counts.size(); ++i) {
            const int n = sensor.requestsReceived(kIds[i]);
            if (n != counts[i])
                lines << QStringLiteral("%1 ms 0x%2").arg(clock.elapsed()).arg(kIds[i], 4, 16, QLatin1Char('0'));
            counts[i] = n;
        }
        const std::size_t t = sim::transferServer(sensor)->transfersCompleted();
        if (t != transfers)
            lines << QStringLiteral("%1 ms transfer done").arg(clock.elapsed());
        transfers = t;
    }
    sim::SimulatedSensor &sensor;
    QElapsedTimer clock;
    QTimer timer;
    std::vector<int> counts;
    std::size_t transfers = 0;
    QStringList lines;
};

} // namespace

class tst_slowlink : public QObject, public apptest::AppFixture<>
{
    Q_OBJECT
    QString ns, routerNs, hostEnd, rigProblem;
    std::unique_ptr<sim::SimulatedSensor> sensor; // outlives the window
    std::unique_ptr<ApplicationComposition> app; // as main() builds it
    MainWindow *window = nullptr;

    // The sensor's namespace behind a router's, the router's way to the
    // workstation limited; empty when it stands, else why not. The queue is
    // the router's, not the sensor's own: a segment it drops is lost on the
    // way, and the sensor's TCP finds that out only by the acknowledgements
    // that do not come, as behind a real modem.
    QString buildRig()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("tc")).isEmpty())
            return QStringLiteral("tc (iproute2) is not installed");
        const qint64 pid = QCoreApplication::applicationPid();
        // The router's namespace, joined to this one.
        if (const QString why = verdanta_test::vethToNamespace(
                QStringLiteral("verdanta-slowlink-r%1").arg(pid), QStringLiteral("vsl%1").arg(pid % 100000),
                QString(kHostAddress), QString(kRouterToHost), &routerNs, &hostEnd, QStringLiteral("vrh"));
            !why.isEmpty())
            return why;
        QString error;
        if (!verdanta_test::ip({"netns", "add", QStringLiteral("verdanta-slowlink-s%1").arg(pid)}, &error))
            return "no second network namespace: " + error;
        ns = QStringLiteral("verdanta-slowlink-s%1").arg(pid);
        const QList<QStringList> setup{
            {"route", "add", QString(kSensorNet) + "/24", "via", QString(kRouterToHost)},
            {"-n", routerNs, "link", "add", "vrs", "type", "veth", "peer", "name", "vsensor", "netns", ns},
            {"-n", routerNs, "addr", "add", QString(kRouterToSensor) + "/24", "dev", "vrs"},
            {"-n", routerNs, "link", "set", "vrs", "up"},
            {"-n", ns, "link", "set", "lo", "up"},
            {"-n", ns, "addr", "add", QString(kSensorAddress) + "/24", "dev", "vsensor"},
            {"-n", ns, "link", "set", "vsensor", "up"},
            {"-n", ns, "route", "add", "default", "via", QString(kRouterToSensor)},
        };
        for (const QStringList &step : setup)
            if (!verdanta_test::ip(step, &error))
                return "veth set-up failed: " + error;
        bool forwarding = false;
        const auto forward = [&] {
            QFile f(QStringLiteral("/proc/sys/net/ipv4/ip_forward"));
            forwarding = f.open(QIODevice::WriteOnly) && f.write("1\n") == 2;
        };
        if (const QString why = verdanta_test::runInNamespace(routerNs, forward); !why.isEmpty() || !forwarding)
            return why.isEmpty() ? QStringLiteral("the router namespace does not forward") : why;
        if (const QString why = verdanta_test::limitEgress(routerNs, QStringLiteral("vrh"), kLinkKiBs); !why.isEmpty())
            return why;
        std::string simError;
        const QString entered = verdanta_test::runInNamespace(ns, [&] {
            sim::SensorOptions o;
            o.address = kSensorAddress;
            o.rate = 20; // a real sensor's cycle
            sensor = std::make_unique<sim::SimulatedSensor>(o);
            if (!sensor->start(&simError))
                sensor.reset();
        });
        if (!entered.isEmpty())
            return entered;
        if (!sensor)
            return QStringLiteral("the sensor did not start: %1").arg(QString::fromStdString(simError));
        return QString();
    }

    // Sensor 1 connected over the slow link, its lists flowing, the plan
    // holding send n's site and the wizard open on its last page with Send
    // enabled.
    wizard *openWizard(int n)
    {
        swplot *plot = probe(*window).plot();
        plot->nrOfSensors = 1;
        fillSite(plot->sensors[0], n);
        probe(*window).ui()->actionConfiguration->trigger();
        wizard *w = probe(*window).configWizard();
        emit w->signalGetSystemConnectionStatus();
        prompts.clear();
        return w->ui->pushButtonApplySettings->isEnabled() ? w : nullptr;
    }

    // The sensor holds send n's site, as the plan gave it (`want`, the
    // plan's record when Send was pressed: the inclination the sensor
    // reports sets the plan's elevation while the wizard is open).
    void verifySite(int n, const sw_sensor_t &want)
    {
        SendPlan plan = SendPlan::of(*probe(*window).plot());
        plan.sensors[0] = want;
        QCOMPARE(storedWord(*sensor, 0x1012), qint64(commandset::floatBits(want.installationHeight)));
        QCOMPARE(storedWord(*sensor, 0x1011), qint64(commandset::floatBits(want.elevationAngle)));
        QCOMPARE(storedWord(*sensor, 0x9609), qint64(want.frequencyChannel));
        QCOMPARE(storedWord(*sensor, 0x9909), qint64(want.highwayMode));
        QCOMPARE(storedWord(*sensor, 0x9906), qint64(want.maxStopTime));
        QCOMPARE(storedWord(*sensor, 0x990D, 0), qint64(plan.distanceUnit));
        QCOMPARE(storedWord(*sensor, 0x990D, 1), qint64(plan.velocityUnit));
        QCOMPARE(want.maxStopTime, uint16_t(41 + n)); // the plan is send n's
        VMR6400_IgnoreZones_t ignore;
        sendthread::buildIgnoreZones(plan, 0, &ignore);
        QCOMPARE(received(*sensor, 0x9902), bytesOf(ignore));
        auto events = std::make_unique<VMR6400_EventZones_t>();
        sendthread::buildEventZones(plan, 0, events.get());
        QCOMPARE(received(*sensor, 0x9900), bytesOf(*events));
        QFile sent(configExchangeFile());
        QVERIFY(sent.open(QIODevice::ReadOnly));
        QCOMPARE(received(*sensor, 0x100F), sent.readAll());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolate(ConnectOperator::Started);
        rigProblem = buildRig();
    }
    void cleanupTestCase()
    {
        release();
        sensor.reset();
        if (!hostEnd.isEmpty())
            verdanta_test::ip({"link", "del", hostEnd});
        for (const QString &n : {ns, routerNs})
            if (!n.isEmpty())
                verdanta_test::ip({"netns", "del", n});
    }
    void init()
    {
        app = apptest::composeApplication();
        QVERIFY(app);
        window = app->mainWindow();
        QVERIFY(window);
    }
    void cleanup()
    {
        app.reset();
        window = nullptr;
    }

    // One connection, sends in a row: the first while the sensor streams
    // its object lists and, the operator's "Show TargetList" ticked, its
    // reduced target list; the next with object lists only (as after a
    // connect), and so on by turns.
    void sendsComplete()
    {
        if (!rigProblem.isEmpty())
            VERDANTA_MISSING_PEER(rigProblem);
        op->answers << QString::fromLatin1(kSensorAddress);
        QElapsedTimer connecting;
        connecting.start();
        probe(*window).ui()->actionConnect1->trigger();
        QVERIFY(probe(*window).handle1());
        qInfo("connected over the slow link in %lld ms", connecting.elapsed());
        const sim::StreamServer *objects = sensor->stream(60610);
        const sim::StreamServer *targets = sensor->stream(60911);
        QVERIFY(objects && targets);

        const int sends = qEnvironmentVariableIsSet("VERDANTA_SLOWLINK_SENDS")
                              ? qEnvironmentVariableIntValue("VERDANTA_SLOWLINK_SENDS")
                              : 2;
        for (int n = 0; n < sends; ++n) {
            const bool targetLists = n % 2 == 0;
            QCheckBox *showTargets = probe(*window).ui()->checkShowTargets;
            if (showTargets->isChecked() != targetLists)
                showTargets->click();
            // The lists flow before the send begins.
            QTRY_COMPARE_WITH_TIMEOUT(objects->clientCount(), 1, 20000);
            QTRY_COMPARE_WITH_TIMEOUT(targets->clientCount(), targetLists ? 1 : 0, 20000);
            const int objectClients = objects->acceptedCount(), targetClients = targets->acceptedCount();

            wizard *w = openWizard(n);
            QVERIFY(w);
            const sw_sensor_t sent = probe(*window).plot()->sensors[0];
            SensorTimeline timeline(*sensor);
            QElapsedTimer clock;
            clock.start();
            w->ui->pushButtonApplySettings->click();
            qInfo("send %d (%s) took %lld ms: %s", n + 1, targetLists ? "object and target lists" : "object lists",
                  clock.elapsed(), qPrintable(prompts.lastText()));
            qInfo("the sensor received: %s (project file %lld bytes)", qPrintable(timeline.story()),
                  QFileInfo(configExchangeFile()).size());
            QCOMPARE(prompts.count(Prompts::Kind::Critical), 0);
            QCOMPARE(prompts.lastText(), kSent);
            verifySite(n, sent);
            if (QTest::currentTestFailed())
                return;
            w->configurationSent = 1;
            w->close();
            // The lists went on beside the send on the same connections: the
            // link was never taken for lost and remade. (A 51496-byte object
            // list takes the link six seconds and more: whole lists are too
            // coarse a sign of flow here.)
            QCOMPARE(objects->clientCount(), 1);
            QCOMPARE(objects->acceptedCount(), objectClients);
            QCOMPARE(targets->clientCount(), targetLists ? 1 : 0);
            QCOMPARE(targets->acceptedCount(), targetClients);
        }
    }
};

QTEST_MAIN(tst_slowlink)
#include "tst_slowlink.moc"
