// A pulled cable while the main window shows live targets: the simulated
// sensor runs in one network namespace, the application in another, joined
// by a veth pair; the link is cut on the sensor's side (`ip link set ...
// down`) while the target list streams, and brought back later. The window
// reports the silence within about a second; a command in flight ends at its
// own time-out (the link is not torn down for a silence), and after an
// outage of six seconds the same connections carry the lists again as soon
// as TCP sends again (its retransmissions are backed off to a few seconds
// apart by then), nothing of them replaced.
//
// The program runs itself three times: as the test, which builds the
// namespaces and the link; inside the sensor's namespace as the sensor
// ("sensor" role); inside the application's namespace as the client, which
// runs `insideClientNamespace`. Needs root (ip netns); skipped otherwise.
// test-options: NETNS LIBS sim TIMEOUT 120 ASAN

#include "apiimplementation.h"
#include "aquisitionclass.h"
#include "iptool.h"
#include "requirepeer.h"
#include "connectdriver.h"
#include "composition.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "platform.h"
#include "prompts.h"
#include "simulatedsensor.h"
#include "ui_mainwindow.h"
#include "vmr6400api.h"
#include "testdeadline.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

const char kRoleEnv[] = "VERDANTA_LINKCUT_ROLE";
const char kSensorNsEnv[] = "VERDANTA_LINKCUT_SENSOR_NS";
const char kSensorIfEnv[] = "VERDANTA_LINKCUT_SENSOR_IF";
const char kSensorAddress[] = "10.201.0.2";

using verdanta_test::ip;

// The "sensor" role: a simulated sensor at 20 lists/s until it is killed.
int runSensor()
{
    sim::SensorOptions o;
    o.address = kSensorAddress;
    o.rate = 20;
    sim::SimulatedSensor sensor(o);
    std::string error;
    if (!sensor.start(&error)) {
        std::fprintf(stderr, "sensor did not start: %s\n", error.c_str());
        return 1;
    }
    std::printf("sensor ready\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}

} // namespace

class tst_linkcut : public QObject
{
    Q_OBJECT
private slots:
    // Builds the two namespaces and the link, starts the sensor in one and
    // the client part of this program in the other.
    void linkCutBetweenNamespaces()
    {
        if (qEnvironmentVariableIsSet(kRoleEnv))
            QSKIP("already inside a namespace");
        const qint64 pid = QCoreApplication::applicationPid();
        const QString sensorNs = QStringLiteral("verdanta-lcs-%1").arg(pid);
        const QString clientNs = QStringLiteral("verdanta-lcc-%1").arg(pid);
        const QString sensorIf = QStringLiteral("vls%1").arg(pid % 10000000);
        const QString clientIf = QStringLiteral("vlc%1").arg(pid % 10000000);
        QString error;
        QProcess sensor; // outlives the clean-up, which stops it
        if (!ip({"netns", "add", sensorNs}, &error))
            VERDANTA_MISSING_PEER("no network namespace possible here (needs root and ip netns): " + error);
        struct Cleanup {
            QStringList ns;
            QProcess *sensor = nullptr;
            ~Cleanup()
            {
                if (sensor) {
                    sensor->kill();
                    sensor->waitForFinished(5000);
                }
                for (const QString &n : ns)
                    ip({"netns", "del", n});
            }
        } cleanup{{sensorNs}};
        QVERIFY2(ip({"netns", "add", clientNs}, &error), qPrintable(error));
        cleanup.ns << clientNs;
        const QStringList setup[] = {
            {"link", "add", clientIf, "type", "veth", "peer", "name", sensorIf},
            {"link", "set", sensorIf, "netns", sensorNs},
            {"link", "set", clientIf, "netns", clientNs},
            {"-n", sensorNs, "addr", "add", QStringLiteral("%1/24").arg(kSensorAddress), "dev", sensorIf},
            {"-n", clientNs, "addr", "add", "10.201.0.1/24", "dev", clientIf},
            {"-n", sensorNs, "link", "set", "lo", "up"},
            {"-n", clientNs, "link", "set", "lo", "up"},
            {"-n", sensorNs, "link", "set", sensorIf, "up"},
            {"-n", clientNs, "link", "set", clientIf, "up"},
        };
        for (const QStringList &step : setup)
            QVERIFY2(ip(step, &error), qPrintable(error));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kRoleEnv, "sensor");
        sensor.setProcessEnvironment(env);
        sensor.start(QStringLiteral("ip"), {"netns", "exec", sensorNs, QCoreApplication::applicationFilePath()});
        cleanup.sensor = &sensor;
        QVERIFY(sensor.waitForStarted(10000));
        QElapsedTimer wait;
        wait.start();
        while (!sensor.readAllStandardOutput().contains("sensor ready") && wait.elapsed() < 10000)
            QVERIFY2(sensor.waitForReadyRead(10000) || sensor.state() == QProcess::Running,
                     sensor.readAllStandardError().constData());

        QProcess client;
        env.insert(kRoleEnv, "client");
        env.insert(kSensorNsEnv, sensorNs);
        env.insert(kSensorIfEnv, sensorIf);
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(QStringLiteral("ip"), {"netns", "exec", clientNs, QCoreApplication::applicationFilePath(),
                                            "insideClientNamespace"});
        QVERIFY(client.waitForFinished(90000));
        const QByteArray out = client.readAll();
        qInfo("%s", out.constData());
        QVERIFY2(client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0, out.constData());
        QVERIFY2(out.contains("PASS   : tst_linkcut::insideClientNamespace()"), out.constData());
    }

    void insideClientNamespace()
    {
        if (qgetenv(kRoleEnv) != "client")
            QSKIP("runs inside the namespace that linkCutBetweenNamespaces creates");
        const QString sensorNs = qEnvironmentVariable(kSensorNsEnv);
        const QString sensorIf = qEnvironmentVariable(kSensorIfEnv);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        apptest::isolateApplication(dir);
        ScriptedPrompts prompts;
        Prompts::install(&prompts);
        apptest::ConnectDialogOperator op;
        auto app = apptest::composeApplication();
        QVERIFY(app);
        MainWindow *window = app->mainWindow();
        QVERIFY(window);
        op.answers << QString::fromLatin1(kSensorAddress);
        probe(*window).ui()->actionConnect1->trigger();
        QVERIFY(probe(*window).handle1());
        probe(*window).ui()->checkShowTargets->setVisible(true);
        probe(*window).ui()->checkShowTargets->click();
        QVERIFY(probe(*window).ui()->checkShowTargets->isChecked());
        aquisitionClass *worker = probe(*window).aquisition();
        QVERIFY(worker);
        QSignalSpy frames(worker, &aquisitionClass::signalPlotTargetData);
        QSignalSpy link(worker, &aquisitionClass::signalLinkState);
        QTRY_VERIFY_WITH_TIMEOUT(frames.size() > 10, loadScaledMs(10000));
        QLabel *status = probe(*window).statusLabelSensor1();
        QVERIFY(status);

        // The cable is pulled on the sensor's side while lists stream and
        // another thread keeps asking for the device information, so that a
        // command is in flight when the link goes.
        link.clear();
        const APIHandle_t handle = probe(*window).handle1();
        std::atomic<bool> stopAsking{false};
        std::atomic<qint64> commandFailedAt{-1};
        QElapsedTimer cut;
        std::thread asker([&] {
            while (!stopAsking) {
                VMR6400_DeviceInfo_t info;
                if (VMR6400_getDeviceInfo(handle, &info) != 0 && cut.isValid()) {
                    commandFailedAt = cut.elapsed();
                    return;
                }
            }
        });
        struct Join {
            std::atomic<bool> &stop;
            std::thread &t;
            ~Join()
            {
                stop = true;
                t.join();
            }
        } join{stopAsking, asker};
        QVERIFY(ip({"-n", sensorNs, "link", "set", sensorIf, "down"}));
        cut.start();
        QTRY_VERIFY_WITH_TIMEOUT(!link.isEmpty(), loadScaledMs(10000));
        const qint64 seen = cut.elapsed();
        QVERIFY(link.first().at(1).toInt() != aquisitionClass::LinkLive);
        QTRY_VERIFY_WITH_TIMEOUT(status->text().contains(QStringLiteral("no data from 10.201.0.2")), loadScaledMs(2000));
        qInfo("link loss reported after %lld ms", seen);
        QVERIFY2(seen < 2000, qPrintable(QStringLiteral("link loss reported after %1 ms").arg(seen)));
        QTRY_VERIFY_WITH_TIMEOUT(commandFailedAt >= 0, loadScaledMs(10000));
        qInfo("the command in flight returned %lld ms after the cut", qint64(commandFailedAt));
        QVERIFY2(commandFailedAt < 6000, qPrintable(QStringLiteral("command returned after %1 ms")
                                                        .arg(qint64(commandFailedAt))));

        // Out for six seconds: shorter than the dead time, so nothing is
        // replaced and the old connections resume.
        QTest::qWait(std::max<qint64>(0, 6000 - cut.elapsed()));
        const uint64_t restartsBefore = sensorapi::ApiImplementation::instance().linkRestarts(handle);
        link.clear();
        frames.clear();
        QElapsedTimer back;
        QVERIFY(ip({"-n", sensorNs, "link", "set", sensorIf, "up"}));
        back.start();
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(frames.begin(), frames.end(), [](const QList<QVariant> &f) {
                                     const TargetFrame frame = f.at(0).value<TargetFrame>();
                                     return frame && frame->header.count > 0;
                                 }),
                                 15000);
        const qint64 flowing = back.elapsed();
        qInfo("lists flowing again %lld ms after the link's return", flowing);
        QTRY_VERIFY_WITH_TIMEOUT(!link.isEmpty() && link.last().at(1).toInt() == aquisitionClass::LinkLive, loadScaledMs(5000));
        QTRY_VERIFY_WITH_TIMEOUT(status->text().contains(QStringLiteral("Connected to 10.201.0.2")), loadScaledMs(2000));
        QVERIFY2(flowing < 8000, qPrintable(QStringLiteral("lists again after %1 ms").arg(flowing)));
        QCOMPARE(sensorapi::ApiImplementation::instance().linkRestarts(handle), restartsBefore);

        app.reset();
        Prompts::install(nullptr);
        platform::setApplicationFolder(QString());
    }
};

int main(int argc, char **argv)
{
    if (qgetenv(kRoleEnv) == "sensor")
        return runSensor();
    QApplication app(argc, argv);
    tst_linkcut test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_linkcut.moc"
