// A download over a real slow link: the simulated sensor runs in a network
// namespace of its own behind a veth pair whose sensor side is limited by a
// token bucket (tc tbf) to 40 KiB/s. A 1 MiB project file arrives whole, and
// commands on the same connection never wait for it. Needs root, ip
// netns and tc: a missing one is a missing peer.
// test-options: NETNS SLOW LIBS sim TIMEOUT 240
#include "iptool.h"
#include "requirepeer.h"

#include "simtransfer.h"
#include "simulatedsensor.h"
#include "vmr6400api.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

const char kChildEnv[] = "VERDANTA_TRANSFER_VETH_CHILD";
const char kSensorAddress[] = "10.77.41.2";
const char kHostAddress[] = "10.77.41.1";
constexpr int kBlockBytes = 1 << 20;

std::vector<unsigned char> blockContent()
{
    std::vector<unsigned char> bytes(kBlockBytes);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 13 + (i >> 10));
    return bytes;
}

bool tc(const QStringList &args, QString *error)
{
    QProcess p;
    p.start(QStringLiteral("tc"), args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("tc %1: %2").arg(args.join(' '), QString::fromLocal8Bit(p.readAllStandardError()));
        return false;
    }
    return true;
}

} // namespace

class tst_transferveth : public QObject
{
    Q_OBJECT

private slots:
    void downloadOverRateLimitedLink();
    void sensorInNamespace();
};

void tst_transferveth::downloadOverRateLimitedLink()
{
    if (qEnvironmentVariableIsSet(kChildEnv))
        QSKIP("the sensor's side");
    const QString ns = QStringLiteral("verdanta-veth-%1").arg(QCoreApplication::applicationPid());
    const QString hostEnd = QStringLiteral("vvh%1").arg(QCoreApplication::applicationPid() % 100000);
    QString error;
    if (QStandardPaths::findExecutable(QStringLiteral("tc")).isEmpty())
        VERDANTA_MISSING_PEER("tc (iproute2) is not installed");
    if (!verdanta_test::ip({"netns", "add", ns}, &error))
        VERDANTA_MISSING_PEER("no network namespace possible here (needs root and ip netns): " + error);
    struct Cleanup {
        QString ns, link;
        ~Cleanup()
        {
            verdanta_test::ip({"link", "del", link});
            verdanta_test::ip({"netns", "del", ns});
        }
    } cleanup{ns, hostEnd};
    const QList<QStringList> setup{
        {"link", "add", hostEnd, "type", "veth", "peer", "name", "vsensor", "netns", ns},
        {"addr", "add", QString(kHostAddress) + "/24", "dev", hostEnd},
        {"link", "set", hostEnd, "up"},
        {"-n", ns, "link", "set", "lo", "up"},
        {"-n", ns, "addr", "add", QString(kSensorAddress) + "/24", "dev", "vsensor"},
        {"-n", ns, "link", "set", "vsensor", "up"},
    };
    for (const QStringList &step : setup)
        if (!verdanta_test::ip(step, &error))
            VERDANTA_MISSING_PEER("veth set-up failed: " + error);
    // 40 KiB/s from the sensor to the workstation.
    if (!tc({"-n", ns, "qdisc", "add", "dev", "vsensor", "root", "tbf", "rate", "327680bit", "burst", "8kb",
             "latency", "50ms"}, &error))
        VERDANTA_MISSING_PEER("token bucket set-up failed: " + error);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildEnv, "1");
    child.setProcessEnvironment(env);
    child.start(QStringLiteral("ip"), {"netns", "exec", ns, QCoreApplication::applicationFilePath(),
                                       "sensorInNamespace"});
    struct StopChild {
        QProcess &p;
        ~StopChild()
        {
            p.closeWriteChannel(); // the sensor's side ends when its input closes
            if (!p.waitForFinished(5000)) {
                p.kill();
                p.waitForFinished(5000);
            }
        }
    } stopChild{child};
    QElapsedTimer ready;
    ready.start();
    QByteArray childOut;
    while (!childOut.contains("SENSOR READY")) {
        childOut += child.readAllStandardOutput() + child.readAllStandardError();
        QVERIFY2(ready.elapsed() < 20000 && child.state() != QProcess::NotRunning,
                 qPrintable("the sensor did not start: " + QString::fromLocal8Bit(childOut)));
        child.waitForReadyRead(200);
    }

    APIHandle_t handle = nullptr;
    QCOMPARE(VMR6400_openConnection(&handle, 10, 77, 41, 2), 0);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("config.kprj");
    std::atomic<int> status{-1};
    std::atomic<bool> done{false};
    QElapsedTimer clock;
    clock.start();
    std::thread downloader([&] {
        status = VMR6400_downloadConfigFile(handle, QFile::encodeName(file).constData());
        done = true;
    });
    int commands = 0, failed = 0, lastFailure = 0, busy = 0;
    while (!done) {
        int32_t channel = -1;
        if (const int s = VMR6400_getFrequencyChannel(handle, &channel)) {
            ++failed;
            lastFailure = s;
            busy += s == VMR6400_API_BUSY ? 1 : 0;
        }
        ++commands;
        QTest::qWait(1000);
    }
    downloader.join();
    const qint64 took = clock.elapsed();
    qInfo("1 MiB over a 40 KiB/s link in %lld ms (%.1f KiB/s), %d commands meanwhile, %d failed (last %d)", took,
          1024.0 * 1000.0 / double(took), commands, failed, lastFailure);
    QCOMPARE(VMR6400_closeConnection(handle), 0);
    QCOMPARE(status.load(), 0);
    QCOMPARE(QFileInfo(file).size(), qint64(kBlockBytes));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const std::vector<unsigned char> expected = blockContent();
    const QByteArray got = f.readAll();
    QVERIFY(std::equal(expected.begin(), expected.end(), reinterpret_cast<const unsigned char *>(got.constData())));
    // The transfer holds no lock: no command waited for one. (A command can
    // still fail here when the congested link delays the object stream's
    // keep-alive acknowledgement past its limit and the link is restarted.)
    QCOMPARE(busy, 0);
    QVERIFY(commands > failed);
}

void tst_transferveth::sensorInNamespace()
{
    if (!qEnvironmentVariableIsSet(kChildEnv))
        QSKIP("runs inside the namespace only");
    sim::SensorOptions options;
    options.address = kSensorAddress;
    options.rate = 0.1; // the object lists leave the link to the transfer
    sim::SimulatedSensor sensor(options);
    std::string error;
    QVERIFY2(sensor.start(&error), error.c_str());
    sim::setTransferBlock(sensor, 0x1010, blockContent());
    std::printf("SENSOR READY\n");
    std::fflush(stdout);
    // Until the test closes our input (or gives up on us).
    QFile in;
    QVERIFY(in.open(stdin, QIODevice::ReadOnly));
    QElapsedTimer alive;
    alive.start();
    while (alive.elapsed() < 200000) {
        char c;
        if (in.read(&c, 1) <= 0)
            break;
    }
}

QTEST_GUILESS_MAIN(tst_transferveth)
#include "tst_transferveth.moc"
