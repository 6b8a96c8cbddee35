// The verdicts of a transfer port's connect attempts: a port that drops
// every handshake (its accept queue full, as behind a router that drops
// them) on a link whose bytes arrive and whose command port answers fast is
// given up after one wait, and said to be the port's fault; the same port on
// a slow link, or while the command port has not answered, keeps its
// attempts (the handshake may queue behind the link's data); on a quiet link
// the link is blamed; a refused port is a refusal. Each text names the wait
// that really passed.
// test-options: ASAN
#include "datatransfer.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
        QTest::addColumn<int>("attempts");    // attempts made
        QTest::addColumn<QString>("says");    // how the reason starts
        QTest::addColumn<bool>("namesWait");
        QTest::newRow("fast link, silent port") << false << true << 1 << 1
                                                << "the sensor's transfer port (TCP " << true;
        QTest::newRow("slow link") << false << true << 400 << 3 << "nothing answered the transfer connection"
                                   << true;
        QTest::newRow("command port not answered") << false << true << -1 << 3
                                                   << "nothing answered the transfer connection" << true;
        QTest::newRow("quiet link") << false << false << 1 << 1 << "nothing answered the transfer connection"
                                    << true;
        QTest::newRow("refused") << true << true << 1 << 3 << "the sensor refused the transfer connection" << false;
    }
    void verdicts()
    {
        QFETCH(bool, refusing);
        QFETCH(bool, bytesArrive);
        QFETCH(int, roundTripMs);
        QFETCH(int, attempts);
        QFETCH(QString, says);
        QFETCH(bool, namesWait);
        DeafPort port(refusing);
        QVERIFY(port.port() != 0);
        auto link = std::make_shared<sensorapi::LinkActivity>();
        std::unique_ptr<Feeder> feeder;
        if (bytesArrive)
            feeder = std::make_unique<Feeder>(link);

        sensorapi::ConnectPlan plan;
        plan.attempts = 3;
        plan.pauseMs = 50;
        plan.waitMs = 600;
        plan.link = link;
        plan.commandRoundTrip = [roundTripMs] { return (long long)roundTripMs; };
        boost::asio::io_context io;
        QElapsedTimer clock;
        clock.start();
        const sensorapi::PortConnect c = sensorapi::connectAttempts("127.0.0.1", port.port(), io, plan);
        const qint64 tookMs = clock.elapsed();
        QVERIFY(!c.socket);
        QCOMPARE(c.attempts, attempts);
        const QString reason = QString::fromStdString(sensorapi::connectFailure(c, port.port(), "transfer"));
        QVERIFY2(reason.startsWith(says), qPrintable(reason));
        const QRegularExpressionMatch within
            = QRegularExpression(QStringLiteral("within ([0-9.]+) (s|ms)")).match(reason);
        QCOMPARE(within.hasMatch(), namesWait);
        if (namesWait) {
            const double saidMs = within.captured(1).toDouble() * (within.captured(2) == QLatin1String("s") ? 1000 : 1);
            // One attempt's wait, as it passed.
            QVERIFY2(saidMs >= plan.waitMs * 0.9 && saidMs <= tookMs,
                     qPrintable(QStringLiteral("%1 (took %2 ms)").arg(reason).arg(tookMs)));
        }
    }
};

QTEST_GUILESS_MAIN(TestConnectRule)
#include "tst_connectrule.moc"
