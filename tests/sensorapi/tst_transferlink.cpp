// Transfers over a link of the test's own making: the simulated sensor runs
// in a network namespace of its own behind a TUN device, this process's end
// is another TUN device, and a thread here carries every packet between the
// two with the delay, rate and queue of a distant or slow link (the kernel
// here has no traffic-control delay). On such links a healthy data port is
// never taken for a shut one: a long round trip, handshakes held on the way,
// a way to the sensor that holds the request and the handshake for seconds,
// a slow link whose lists fill its queue. A data port that drops every
// handshake is found within eight of the link's round trips (at most the
// cap), whatever the round trip, and named; one a firewall rejects is named
// at once, with the system's reason. Needs root, TUN devices and network
// namespaces (a missing peer); nft for the rejecting firewall.
// test-options: SLOW LIBS sim TIMEOUT 420
#include "apiimplementation.h"
#include "datatransfer.h"
#include "requirepeer.h"
#include "simtransfer.h"
#include "simulatedsensor.h"
#include "vmr6400api.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

QString g_namespaceError; // why this process has no network namespace of its own

const char kHostAddress[] = "10.77.43.1";
const char kSensorAddress[] = "10.77.43.2";
constexpr unsigned short kCommandPort = 60000;
constexpr unsigned short kDataPort = 62110;

QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// A TUN device of this thread's network namespace, at `address`/24 and up.
int makeTun(const char *name, const char *address, QString *error)
{
    const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = systemError("/dev/net/tun");
        return -1;
    }
    ifreq ifr{};
    ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
    if (::ioctl(fd, TUNSETIFF, &ifr) != 0) {
        *error = systemError("TUNSETIFF");
        ::close(fd);
        return -1;
    }
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    auto set = [&](unsigned long request, const char *value) {
        ifreq r{};
        std::strncpy(r.ifr_name, name, IFNAMSIZ - 1);
        auto *a = reinterpret_cast<sockaddr_in *>(&r.ifr_addr);
        a->sin_family = AF_INET;
        ::inet_pton(AF_INET, value, &a->sin_addr);
        return ::ioctl(s, request, &r) == 0;
    };
    ifreq flags{};
    std::strncpy(flags.ifr_name, name, IFNAMSIZ - 1);
    const bool ok = s >= 0 && set(SIOCSIFADDR, address) && set(SIOCSIFNETMASK, "255.255.255.0")
                    && ::ioctl(s, SIOCGIFFLAGS, &flags) == 0
                    && (flags.ifr_flags |= IFF_UP | IFF_RUNNING, ::ioctl(s, SIOCSIFFLAGS, &flags) == 0);
    if (!ok) {
        *error = systemError("configuring the TUN device");
        ::close(fd);
        if (s >= 0)
            ::close(s);
        return -1;
    }
    ::close(s);
    return fd;
}

// The link: packets read from one TUN device are written into the other
// after the way's delay, at its rate through a tail-drop queue of queueMs,
// and by the rules on the way to the sensor. Settings may change at any
// time from the test thread.
class TunLink
{
public:
    struct Way
    {
        int delayMs = 0;
        int bytesPerSecond = 0; // 0: as fast as it comes
        int queueMs = 2000;
    };

    ~TunLink() { stop(); }

    // Empty when the link stands, the sensor's namespace made and `inSensor`
    // run there (it starts the sensor, whose threads stay there); else why not.
    QString build(const std::function<QString()> &inSensor)
    {
        QString error;
        hostFd_ = makeTun("vlhost", kHostAddress, &error);
        if (hostFd_ < 0)
            return "the workstation's TUN device: " + error;
        std::thread([&] {
            if (::unshare(CLONE_NEWNET) != 0) {
                error = systemError("a network namespace for the sensor");
                return;
            }
            sensorNs_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
            sensorFd_ = makeTun("vlsensor", kSensorAddress, &error);
            if (sensorFd_ < 0) {
                error = "the sensor's TUN device: " + error;
                return;
            }
            error = inSensor();
        }).join();
        if (!error.isEmpty())
            return error;
        running_ = true;
        relay_ = std::thread([this] { relay(); });
        return {};
    }

    // Runs `program` in the sensor's namespace; empty when it exited 0.
    QString runInSensorNamespace(const QString &program, const QStringList &args)
    {
        QString error;
        std::thread([&] {
            if (::setns(sensorNs_, CLONE_NEWNET) != 0) {
                error = systemError("entering the sensor's namespace");
                return;
            }
            QProcess p;
            p.start(program, args);
            if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
                error = QStringLiteral("%1 %2: %3")
                            .arg(program, args.join(' '), QString::fromLocal8Bit(p.readAllStandardError()));
        }).join();
        return error;
    }

    void stop()
    {
        running_ = false;
        if (relay_.joinable())
            relay_.join();
        for (int *fd : {&hostFd_, &sensorFd_, &sensorNs_})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }

    void shape(Way toSensor, Way fromSensor)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ways_[0] = toSensor;
        ways_[1] = fromSensor;
        // A new link: nothing of the old one's queue is waited for.
        free_[0] = free_[1] = Clock::time_point();
    }
    // TCP to the data port: dropped (the port silent behind the way).
    void dropDataPort(bool on) { dropData_ = on; }
    // Packets to these ports wait until `until`, then go in their order.
    void hold(std::set<unsigned short> ports, Clock::time_point until)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        heldPorts_ = std::move(ports);
        holdUntil_ = until;
    }

private:
    // Destination port of a TCP packet; 0 for any other packet.
    static unsigned short tcpPort(const std::vector<unsigned char> &p)
    {
        if (p.size() < 20 || (p[0] >> 4) != 4 || p[9] != IPPROTO_TCP)
            return 0;
        const std::size_t ihl = std::size_t(p[0] & 0x0f) * 4;
        if (p.size() < ihl + 4)
            return 0;
        return static_cast<unsigned short>(p[ihl + 2] << 8 | p[ihl + 3]);
    }

    void enqueue(int way, std::vector<unsigned char> bytes)
    {
        const Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> lock(mutex_);
        if (way == 0) {
            const unsigned short port = tcpPort(bytes);
            if (port == kDataPort && dropData_)
                return;
            if (port != 0 && heldPorts_.count(port) && holdUntil_ > now) {
                held_.push_back(std::move(bytes));
                return;
            }
        }
        const Way &w = ways_[way];
        Clock::time_point leaves = std::max(now, free_[way]);
        if (w.bytesPerSecond > 0) {
            if (leaves - now > milliseconds(w.queueMs))
                return; // the queue is full
            leaves += std::chrono::microseconds(int64_t(bytes.size()) * 1000000 / w.bytesPerSecond);
        }
        free_[way] = leaves;
        queue_[way].emplace(leaves + milliseconds(w.delayMs), std::move(bytes));
    }

    void relay()
    {
        const int fds[2] = {hostFd_, sensorFd_}; // way 0 reads the workstation's end
        std::vector<unsigned char> buffer(65536);
        while (running_) {
            pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
            ::poll(p, 2, 1);
            for (int way = 0; way < 2; ++way) {
                for (;;) {
                    const ssize_t n = ::read(fds[way], buffer.data(), buffer.size());
                    if (n <= 0)
                        break;
                    enqueue(way, std::vector<unsigned char>(buffer.begin(), buffer.begin() + n));
                }
            }
            const Clock::time_point now = Clock::now();
            std::vector<std::pair<int, std::vector<unsigned char>>> due;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!held_.empty() && holdUntil_ <= now) {
                    std::vector<std::vector<unsigned char>> released;
                    released.swap(held_);
                    for (auto &bytes : released)
                        queue_[0].emplace(now + milliseconds(ways_[0].delayMs), std::move(bytes));
                }
                for (int way = 0; way < 2; ++way)
                    while (!queue_[way].empty() && queue_[way].begin()->first <= now) {
                        due.emplace_back(way, std::move(queue_[way].begin()->second));
                        queue_[way].erase(queue_[way].begin());
                    }
            }
            for (auto &d : due)
                (void)::write(fds[1 - d.first], d.second.data(), d.second.size());
        }
    }

    int hostFd_ = -1, sensorFd_ = -1, sensorNs_ = -1;
    std::atomic<bool> running_{false};
    std::thread relay_;
    std::mutex mutex_;
    Way ways_[2]; // under mutex_
    Clock::time_point free_[2]; // under mutex_
    std::multimap<Clock::time_point, std::vector<unsigned char>> queue_[2]; // under mutex_
    std::set<unsigned short> heldPorts_; // under mutex_
    Clock::time_point holdUntil_; // under mutex_
    std::vector<std::vector<unsigned char>> held_; // under mutex_
    std::atomic<bool> dropData_{false};
};

std::vector<unsigned char> patternOf(std::size_t size)
{
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 11 + (i >> 8));
    return bytes;
}

// The wait a text names ("within 5.0 s", "within 80 ms") in ms; -1 when none.
double namedWaitMs(const QString &text)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("within ([0-9.]+) (s|ms)")).match(text);
    if (!m.hasMatch())
        return -1;
    return m.captured(1).toDouble() * (m.captured(2) == QLatin1String("s") ? 1000 : 1);
}

// The round trip a text names ("round trip 700 ms", "under 1 ms") in ms.
double namedRoundTripMs(const QString &text)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("round trip ([0-9.]+) (s|ms)")).match(text);
    if (!m.hasMatch())
        return 0;
    return m.captured(1).toDouble() * (m.captured(2) == QLatin1String("s") ? 1000 : 1);
}

const char kSilentReason[] = "the sensor's data port (TCP 62110) did not answer within ";
const char kRejectedReason[] = "the sensor's data port (TCP 62110) was rejected on the way (";

} // namespace

class tst_transferlink : public QObject
{
    Q_OBJECT
    TunLink link_;
    std::unique_ptr<sim::SimulatedSensor> sensor_;
    bool ready_ = false;
    bool haveNft_ = false;

private slots:
    void initTestCase()
    {
        if (!g_namespaceError.isEmpty())
            VERDANTA_MISSING_PEER("no network namespace of its own (needs root): " + g_namespaceError);
        sim::SensorOptions options;
        options.address = kSensorAddress;
        // Ten object lists a second: they fill most of the slowest link,
        // and leave a transfer's header room to come before the sensor's
        // wait for its answer runs out.
        options.rate = 10;
        sensor_ = std::make_unique<sim::SimulatedSensor>(options);
        const QString why = link_.build([this]() -> QString {
            std::string error;
            return sensor_->start(&error) ? QString() : QString::fromStdString(error);
        });
        if (!why.isEmpty())
            VERDANTA_MISSING_PEER(why);
        haveNft_ = !QStandardPaths::findExecutable(QStringLiteral("nft")).isEmpty()
                   && link_
                          .runInSensorNamespace(
                              QStringLiteral("nft"),
                              {"add table inet vlink; add chain inet vlink in { type filter hook input priority 0; }"})
                          .isEmpty();
        ready_ = true;
    }
    void cleanupTestCase()
    {
        if (sensor_)
            sensor_->stop();
        link_.stop();
    }
    void init() { QVERIFY(ready_); }

    void transferOverLink_data()
    {
        QTest::addColumn<int>("delayMs"); // each way
        QTest::addColumn<int>("kiBs"); // from the sensor, 0: not limited
        QTest::addColumn<QString>("way"); // "open", "dropped", "late", "held", "rejected"
        QTest::addColumn<bool>("upload");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("endsWithinMs"); // a failure: ended by then
        // Healthy links: every transfer arrives.
        QTest::newRow("330 ms each way, download") << 330 << 0 << "open" << false << 65536 << 0;
        QTest::newRow("330 ms each way, upload") << 330 << 0 << "open" << true << 65536 << 0;
        // The handshakes wait on the way a second longer than a connect
        // attempt waits: one comes through in the second attempt, within
        // eight of the link's round trips.
        QTest::newRow("600 ms each way, handshakes held past a wait") << 600 << 0 << "late" << false << 16384 << 0;
        // The request and the handshake wait 7 s on the way to the sensor
        // while the lists keep coming: the command socket has bytes
        // unacknowledged, so the silence proves nothing yet.
        QTest::newRow("the way to the sensor held 7 s") << 20 << 0 << "held" << false << 16384 << 0;
        QTest::newRow("8 KiB/s, 2 s queue, download") << 40 << 8 << "open" << false << 32768 << 0;
        // A shut port: named, within eight round trips (at least the 5 s of
        // a fast link's wait, at most the cap).
        QTest::newRow("330 ms each way, dropped, download") << 330 << 0 << "dropped" << false << 16384 << 20000;
        QTest::newRow("330 ms each way, dropped, upload") << 330 << 0 << "dropped" << true << 16384 << 20000;
        QTest::newRow("1000 ms each way, dropped") << 1000 << 0 << "dropped" << false << 16384 << 40000;
        QTest::newRow("8 KiB/s, 2 s queue, dropped") << 40 << 8 << "dropped" << false << 16384 << 40000;
        // Rejected by the sensor's firewall: known at once, over any link.
        QTest::newRow("330 ms each way, rejected") << 330 << 0 << "rejected" << false << 16384 << 3000;
    }
    void transferOverLink()
    {
        QFETCH(int, delayMs);
        QFETCH(int, kiBs);
        QFETCH(QString, way);
        QFETCH(bool, upload);
        QFETCH(int, bytes);
        QFETCH(int, endsWithinMs);
        if (way == QLatin1String("rejected") && !haveNft_)
            VERDANTA_MISSING_PEER("nft (nftables) is not installed, or cannot filter in a namespace");

        TunLink::Way toSensor{delayMs, 0, 2000};
        TunLink::Way fromSensor{delayMs, kiBs * 1024, 2000};
        link_.shape(toSensor, fromSensor);
        const std::vector<unsigned char> content = patternOf(std::size_t(bytes));
        sim::setTransferBlock(*sensor_, 0x1010, content);
        APIHandle_t handle = nullptr;
        QCOMPARE(VMR6400_openConnection(&handle, 10, 77, 43, 2), 0);
        struct Close
        {
            APIHandle_t h;
            TunLink &link;
            sim::SimulatedSensor &sensor;
            QString way;
            ~Close()
            {
                VMR6400_closeConnection(h);
                link.dropDataPort(false);
                link.hold({}, Clock::now());
                // The port opened afresh forgets the requests whose
                // connection never came.
                sim::TransferServer *server = sim::transferServer(sensor);
                sensor.runOnSensorThread([server] {
                    server->shutdown();
                    std::string ignored;
                    server->listen(&ignored);
                });
            }
        } close{handle, link_, *sensor_, way};
        struct Unreject
        {
            TunLink &link;
            bool on = false;
            ~Unreject()
            {
                if (on)
                    link.runInSensorNamespace(QStringLiteral("nft"), {"flush chain inet vlink in"});
            }
        } unreject{link_};
        // The lists flow and the command channel has measured the link.
        for (int i = 0; i < 3; ++i) {
            int32_t channel = -1;
            QCOMPARE(VMR6400_getFrequencyChannel(handle, &channel), 0);
        }

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(upload ? "upload.bin" : "config.kprj");
        if (upload) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(reinterpret_cast<const char *>(content.data()), qint64(content.size()));
        }
        if (way == QLatin1String("dropped"))
            link_.dropDataPort(true);
        if (way == QLatin1String("late")) {
            const int waitMs = sensorapi::withApiLock([&](sensorapi::ApiImplementation &api) {
                const auto connection = api.connectionOf(handle);
                return connection ? sensorapi::handshakeWaitMs(*connection) : -1;
            });
            QVERIFY(waitMs >= sensorapi::RestartConnectMs);
            link_.hold({kDataPort}, Clock::now() + milliseconds(waitMs + 1000));
        }
        if (way == QLatin1String("held"))
            link_.hold({kCommandPort, kDataPort}, Clock::now() + milliseconds(7000));
        if (way == QLatin1String("rejected")) {
            unreject.on = true;
            const QString error = link_.runInSensorNamespace(
                QStringLiteral("nft"),
                {"add rule inet vlink in tcp dport 62110 reject with icmp type admin-prohibited"});
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }

        const std::size_t completedBefore = sim::transferServer(*sensor_)->transfersCompleted();
        std::atomic<int> status{-1};
        int portDead = -1;
        QString reason;
        QElapsedTimer clock;
        clock.start();
        std::thread worker([&] {
            const QByteArray path = QFile::encodeName(file);
            const int s = upload ? VMR6400_uploadConfigFile(handle, path.constData())
                                 : VMR6400_downloadConfigFile(handle, path.constData());
            portDead = VMR6400_transferPortDead();
            if (s != 0)
                reason = QString::fromUtf8(VMR6400_transferFailureText(s));
            status = s;
        });
        // A transfer ends on its own (each of its waits has a deadline): the
        // test's own bound is the ctest time-out; the join is on every path.
        struct Join
        {
            std::thread &t;
            APIHandle_t h;
            ~Join()
            {
                if (t.joinable()) {
                    VMR6400_cancelTransfers(h);
                    t.join();
                }
            }
        } join{worker, handle};
        QTRY_VERIFY_WITH_TIMEOUT(status >= 0, 180000);
        worker.join();
        const qint64 tookMs = clock.elapsed();
        qInfo("%s: status %d after %lld ms%s", QTest::currentDataTag(), int(status), tookMs,
              reason.isEmpty() ? "" : qPrintable(" (" + reason + ")"));

        if (endsWithinMs == 0) {
            QVERIFY2(status == 0, qPrintable(reason));
            // A send succeeds once the sensor has acknowledged every byte.
            if (upload) {
                QTRY_VERIFY_WITH_TIMEOUT(sim::transferServer(*sensor_)->transfersCompleted() > completedBefore, 10000);
            } else {
                QFile f(file);
                QVERIFY(f.open(QIODevice::ReadOnly));
                const QByteArray got = f.readAll();
                QCOMPARE(got.size(), bytes);
                QVERIFY(std::equal(content.begin(), content.end(),
                                   reinterpret_cast<const unsigned char *>(got.constData())));
            }
            return;
        }
        QCOMPARE(status.load(), int(VMR6400_SOCKET_ERROR));
        QCOMPARE(portDead, 1);
        QVERIFY2(tookMs <= endsWithinMs, qPrintable(QStringLiteral("%1 ms: %2").arg(tookMs).arg(reason)));
        if (way == QLatin1String("rejected")) {
            QVERIFY2(reason.startsWith(QLatin1String(kRejectedReason)) && reason.contains("No route to host")
                         && reason.contains("firewall or router"),
                     qPrintable(reason));
            return;
        }
        QVERIFY2(reason.startsWith(QLatin1String(kSilentReason)) && reason.contains("firewall or router"),
                 qPrintable(reason));
        // Eight round trips of the link, as measured, and at least the
        // round trip the way really has.
        const double saidMs = namedWaitMs(reason);
        const double roundTripMs = namedRoundTripMs(reason);
        QVERIFY2(roundTripMs >= 2 * delayMs, qPrintable(reason));
        // (Both said to a tenth of a second.)
        QVERIFY2(saidMs + 8 * 50 >= std::min<double>(8 * roundTripMs, sensorapi::SilentPortCapMs) && saidMs >= 4500
                     && saidMs <= tookMs + 50,
                 qPrintable(QStringLiteral("%1 (took %2 ms)").arg(reason).arg(tookMs)));
    }
};

int main(int argc, char **argv)
{
    // Before any thread exists: a network namespace belongs to the threads
    // and processes created after the switch.
    if (unshare(CLONE_NEWNET) != 0)
        g_namespaceError = QString::fromLocal8Bit(std::strerror(errno));
    QCoreApplication app(argc, argv);
    tst_transferlink t;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&t, argc, argv);
}

#include "tst_transferlink.moc"
