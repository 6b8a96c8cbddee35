// The verdicts of a transfer port's connect attempts: a port that drops
// every handshake (its accept queue full, as behind a router that drops
// them) while the sensor's bytes arrive and its command port has every byte
// acknowledged is given up once it has been silent for 8 of the link's
// round trips (the command channel's, or the time its last request took to
// be acknowledged, if longer), never before the attempt's wait nor after the
// cap, and said to be the port's fault; the same port while the command port
// has bytes unacknowledged, or before its bound, keeps its attempts (the
// handshake may queue behind the link's data); on a quiet link the link is
// blamed; a refused port is a refusal. Each text names the wait that really
// passed.
// test-options: ASAN
#include "datatransfer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QRegularExpression>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

// A listener on 127.0.0.1 whose accept queue one connection fills, so that
// the kernel drops every further handshake; or, `refusing`, a port nothing
// listens on.
class DeafPort
{
public:
    explicit DeafPort(bool refusing)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        socklen_t size = sizeof a;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
            || ::getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &size) != 0)
            return;
        port_ = ntohs(a.sin_port);
        if (refusing) {
            ::close(listener_); // the port is known free and nothing listens
            listener_ = -1;
            return;
        }
        filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::listen(listener_, 0) != 0 || filler_ < 0
            || ::connect(filler_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
            port_ = 0;
    }
    ~DeafPort()
    {
        if (filler_ >= 0)
            ::close(filler_);
        if (listener_ >= 0)
            ::close(listener_);
    }
    unsigned short port() const { return port_; }

private:
    int listener_ = -1;
    int filler_ = -1;
    unsigned short port_ = 0;
};

// The sensor's bytes arriving on another socket of the connection.
class Feeder
{
public:
    explicit Feeder(std::shared_ptr<sensorapi::LinkActivity> link)
        : thread_([this, link] {
            while (!stop_) {
                link->received();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        })
    {
    }
    ~Feeder()
    {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

class TestConnectRule : public QObject
{
    Q_OBJECT

private slots:
    void verdicts_data()
    {
        QTest::addColumn<bool>("refusing");
        QTest::addColumn<bool>("bytesArrive");
        QTest::addColumn<int>("roundTripMs"); // the command port's; -1: it has not answered
        QTest::addColumn<int>("ackAfterMs"); // the command port acknowledges only from then on
        QTest::addColumn<int>("capMs"); // the plan's cap on the silence bound
        QTest::addColumn<int>("planned"); // attempts the plan allows
        QTest::addColumn<int>("attempts"); // attempts made; 0: not counted
        QTest::addColumn<QString>("says");    // how the reason starts
        QTest::addColumn<int>("fromMs"); // the wait named: at least, and at most
        QTest::addColumn<int>("toMs"); // (-1: no wait named; 0: one attempt's)
        const QString silent = QStringLiteral("the sensor's transfer port (TCP ");
        const QString unanswered = QStringLiteral("nothing answered the transfer connection");
        // Each attempt waits 600 ms, 50 ms apart.
        QTest::newRow("fast link, silent port") << false << true << 1 << 0 << 30000 << 3 << 1 << silent << 540 << 900;
        // 8 round trips of 1 s: three attempts (about 2 s) stay inside the
        // bound even on a machine four times slower than alone.
        QTest::newRow("slow link, bound not reached")
            << false << true << 1000 << 0 << 30000 << 3 << 3 << unanswered << 0 << 0;
        // 8 round trips of 400 ms: given up after 3.2 s, not before.
        QTest::newRow("distant link, silent port")
            << false << true << 400 << 0 << 30000 << 10 << 0 << silent << 3200 << 3800;
        // The request took 500 ms (dated by looks 100 ms apart) to be
        // acknowledged: that round trip counts, not the smaller measured one.
        QTest::newRow("request acknowledged late")
            << false << true << 10 << 500 << 30000 << 15 << 0 << silent << 4000 << 5400;
        QTest::newRow("round trip beyond the cap")
            << false << true << 2000 << 0 << 2500 << 10 << 0 << silent << 2500 << 3100;
        QTest::newRow("command port not answered")
            << false << true << -1 << 0 << 30000 << 3 << 3 << unanswered << 0 << 0;
        QTest::newRow("quiet link") << false << false << 1 << 0 << 30000 << 3 << 1 << unanswered << 0 << 0;
        QTest::newRow("refused") << true << true << 1 << 0 << 30000 << 3 << 3
                                 << "the sensor refused the transfer connection" << -1 << -1;
    }
    void verdicts()
    {
        QFETCH(bool, refusing);
        QFETCH(bool, bytesArrive);
        QFETCH(int, roundTripMs);
        QFETCH(int, ackAfterMs);
        QFETCH(int, capMs);
        QFETCH(int, planned);
        QFETCH(int, attempts);
        QFETCH(QString, says);
        QFETCH(int, fromMs);
        QFETCH(int, toMs);
        DeafPort port(refusing);
        QVERIFY(port.port() != 0);
        auto link = std::make_shared<sensorapi::LinkActivity>();
        std::unique_ptr<Feeder> feeder;
        if (bytesArrive)
            feeder = std::make_unique<Feeder>(link);

        QElapsedTimer clock;
        sensorapi::ConnectPlan plan;
        plan.attempts = planned;
        plan.pauseMs = 50;
        plan.waitMs = 600;
        plan.silenceCapMs = capMs;
        plan.link = link;
        plan.commandRoundTrip = [roundTripMs, ackAfterMs, &clock] {
            return clock.elapsed() >= ackAfterMs ? (long long)roundTripMs : -1LL;
        };
        boost::asio::io_context io;
        clock.start();
        const sensorapi::PortConnect c = sensorapi::connectAttempts("127.0.0.1", port.port(), io, plan);
        const qint64 tookMs = clock.elapsed();
        QVERIFY(!c.socket);
        if (attempts > 0)
            QCOMPARE(c.attempts, attempts);
        const QString reason = QString::fromStdString(sensorapi::connectFailure(c, port.port(), "transfer"));
        QVERIFY2(reason.startsWith(says), qPrintable(reason));
        const QRegularExpressionMatch within
            = QRegularExpression(QStringLiteral("within ([0-9.]+) (s|ms)")).match(reason);
        QCOMPARE(within.hasMatch(), fromMs >= 0);
        if (fromMs >= 0) {
            const double saidMs = within.captured(1).toDouble() * (within.captured(2) == QLatin1String("s") ? 1000 : 1);
            const QByteArray story = QStringLiteral("%1 (took %2 ms)").arg(reason).arg(tookMs).toLocal8Bit();
            // The wait as it passed; a busy machine may only make it longer.
            QVERIFY2(saidMs <= tookMs + 50, story.constData()); // said to a tenth of a second
            if (toMs == 0) {
                QVERIFY2(saidMs >= plan.waitMs * 0.9, story.constData());
            } else {
                QVERIFY2(saidMs >= fromMs, story.constData());
                QVERIFY2(saidMs <= toMs * busyFactor(), story.constData());
            }
        }
    }

private:
    // How much longer than alone a wait may take on this machine now.
    static double busyFactor()
    {
        double load = 0;
        QFile f(QStringLiteral("/proc/loadavg"));
        if (f.open(QIODevice::ReadOnly))
            load = f.readAll().split(' ').value(0).toDouble();
        const int cpus = std::max(1, QThread::idealThreadCount());
        return std::min(4.0, std::max(1.0, load / cpus));
    }
};

QTEST_GUILESS_MAIN(TestConnectRule)
#include "tst_connectrule.moc"
