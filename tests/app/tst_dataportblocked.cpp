// A sensor whose data port does not answer while its command port does: a
// router on the way that drops the connection attempts to the data port
// (the test's own network namespace, whose loopback drops every packet to
// 127.0.0.2:62110 while the filter is on), a firewall that rejects them
// (an nftables rule answering "administratively prohibited"), or a data
// port that refuses. The window's read-back and configuration send, and the
// uploads, end within a few seconds with the port's reason (no retries into
// a port known dead; a rejection is known at once), and the command steps
// of the send still reach the sensor. Without the filter the same read-back
// runs whole, so the rig itself is no fault. With two sensors failing in
// different ways (one of them switched off behind a router: every packet
// to it answered "host unreachable"), the read-back's one box names each
// sensor with its own cause. Needs root, a network namespace, tc and nft
// (a missing peer).
// test-options: SLOW LIBS sim TIMEOUT 300

#include "apilog.h"
#include "appfixture.h"
#include "composition.h"
#include "connectdriver.h"
#include "iptool.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "requirepeer.h"
#include "shotprompts.h"
#include "simtransfer.h"
#include "simulatedsensor.h"
#include "swplot.h"
#include "ui_mainwindow.h"
#include "vmr6400api.h"
#include "testdeadline.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QtTest>

#include <sched.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

namespace {

QString g_namespaceError; // why the test has no network namespace of its own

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

// The way to the sensor's data port: packets to 127.0.0.2:62110 go to a
// queue that holds none (pfifo, limit 0), so every connection attempt goes
// unanswered as behind a router that drops them; everything else passes.
struct DropRig {
    QString build()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("tc")).isEmpty())
            return QStringLiteral("tc (iproute2) is not installed");
        QString error;
        const QList<QStringList> steps{
            {"qdisc", "add", "dev", "lo", "root", "handle", "1:", "htb", "default", "10"},
            {"class", "add", "dev", "lo", "parent", "1:", "classid", "1:10", "htb", "rate", "10gbit"},
            {"class", "add", "dev", "lo", "parent", "1:", "classid", "1:20", "htb", "rate", "10gbit"},
            {"qdisc", "add", "dev", "lo", "parent", "1:20", "handle", "20:", "pfifo", "limit", "0"},
        };
        for (const QStringList &step : steps)
            if (!tc(step, &error))
                return "the dropping queue could not be set up: " + error;
        return {};
    }
    // A firewall rule that rejects the connection attempts to the data port
    // with ICMP "administratively prohibited" (nft, in this namespace); or,
    // for a sensor switched off behind a router, every packet to the sensor
    // answered "host unreachable" and none of its own let through.
    static bool nft(const QString &command, QString *error)
    {
        QProcess p;
        p.start(QStringLiteral("nft"), {command});
        if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            *error = QStringLiteral("nft %1: %2").arg(command, QString::fromLocal8Bit(p.readAllStandardError()));
            return false;
        }
        return true;
    }
    static QString table(const QString &address) { return "inet verdanta" + address.section('.', 3); }
    bool reject(bool on, const QString &address, QString *error)
    {
        if (on)
            return nft(QStringLiteral("add table %1; add chain %1 in { type filter hook input priority 0; }; add rule "
                                      "%1 in ip daddr %2 tcp dport 62110 reject with icmp type admin-prohibited")
                           .arg(table(address), address),
                       error);
        return nft("delete table " + table(address), error);
    }
    bool switchOff(bool on, const QString &address, QString *error)
    {
        if (on)
            return nft(QStringLiteral("add table %1; add chain %1 in { type filter hook input priority 0; }; add rule "
                                      "%1 in ip daddr %2 ip protocol tcp reject with icmp type host-unreachable; add rule %1 in "
                                      "ip saddr %2 ip protocol tcp drop")
                           .arg(table(address), address),
                       error);
        return nft("delete table " + table(address), error);
    }
    bool drop(bool on, const QString &address, QString *error)
    {
        const QString prio = address.section('.', 3);
        if (on)
            return tc({"filter", "add",   "dev",   "lo",     "parent", "1:",  "protocol",      "ip",
                       "prio",   prio,    "u32",   "match",  "ip",     "dst", address + "/32", "match",
                       "ip",     "dport", "62110", "0xffff", "flowid", "1:20"},
                      error);
        return tc({"filter", "del", "dev", "lo", "parent", "1:", "prio", prio}, error);
    }
};

// The wait a text names ("within 5.0 s", "within 80 ms") in ms; -1 when none.
double namedWaitMs(const QString &text)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("within ([0-9.]+) (s|ms)")).match(text);
    if (!m.hasMatch())
        return -1;
    return m.captured(1).toDouble() * (m.captured(2) == QLatin1String("s") ? 1000 : 1);
}

const char kSilentReason[] = "the sensor's data port (TCP 62110) did not answer within ";
const char kSilentCause[] = ", while its command port answers (round trip ";
const char kRefusedReason[] = "the sensor refused the transfer connection on port 62110";
const char kRejectedReason[] = "the sensor's data port (TCP 62110) was rejected on the way (No route to host)";

} // namespace

const char *const kAddress[2] = {"127.0.0.2", "127.0.0.3"};

class tst_dataportblocked : public QObject, public apptest::AppFixture<ShotPrompts>
{
    Q_OBJECT
    std::unique_ptr<sim::SimulatedSensor> sensors[2]; // outlive the window
    std::unique_ptr<ApplicationComposition> app;  // as main() builds it
    MainWindow *window = nullptr;
    // The message boxes shown (the progress of a work is none).
    int boxes() const
    {
        return prompts.count(Prompts::Kind::Information) + prompts.count(Prompts::Kind::Warning)
               + prompts.count(Prompts::Kind::Critical);
    }
    DropRig rig;
    bool rigReady = false;
    QString rigError;
    // How each sensor's data port is blocked now: "", "dropped", "refused",
    // "rejected", or the whole sensor "off".
    QString blocked[2];

    void block(const QString &how, int s = 0)
    {
        QString error;
        const QString address = QString::fromLatin1(kAddress[s]);
        if (how == QLatin1String("dropped"))
            QVERIFY2(rig.drop(true, address, &error), qPrintable(error));
        if (how == QLatin1String("rejected"))
            QVERIFY2(rig.reject(true, address, &error), qPrintable(error));
        if (how == QLatin1String("off"))
            QVERIFY2(rig.switchOff(true, address, &error), qPrintable(error));
        if (how == QLatin1String("refused")) {
            sim::TransferServer *server = sim::transferServer(*sensors[s]);
            QVERIFY(sensors[s]->runOnSensorThread([server] { server->shutdown(); }));
        }
        blocked[s] = how;
    }
    void unblock(int s)
    {
        QString error;
        const QString address = QString::fromLatin1(kAddress[s]);
        if (blocked[s] == QLatin1String("dropped"))
            QVERIFY2(rig.drop(false, address, &error), qPrintable(error));
        if (blocked[s] == QLatin1String("rejected"))
            QVERIFY2(rig.reject(false, address, &error), qPrintable(error));
        if (blocked[s] == QLatin1String("off"))
            QVERIFY2(rig.switchOff(false, address, &error), qPrintable(error));
        // The port opened afresh also forgets the requests whose connection
        // never came, so that none is matched to the next test's.
        if (!blocked[s].isEmpty()) {
            sim::TransferServer *server = sim::transferServer(*sensors[s]);
            std::string why;
            bool listening = false;
            QVERIFY(sensors[s]->runOnSensorThread([&] {
                server->shutdown();
                listening = server->listen(&why);
            }));
            QVERIFY2(listening, why.c_str());
        }
        blocked[s].clear();
    }
    QString lastWarning() const
    {
        QString warning;
        for (const auto &r : prompts.records)
            if (r.kind == Prompts::Kind::Warning)
                warning = r.text;
        return warning;
    }
    // The reason a blocked port gives, checked with the wait it names
    // against the time the whole action took.
    static void checkReason(const QString &how, const QString &reason, qint64 tookMs)
    {
        if (how == QLatin1String("dropped")) {
            QVERIFY2(reason.startsWith(QLatin1String(kSilentReason)) && reason.contains(QLatin1String(kSilentCause))
                         && reason.contains(QLatin1String("firewall or router")),
                     qPrintable(reason));
            const double said = namedWaitMs(reason);
            QVERIFY2(said >= 4500 && said <= tookMs + 50,
                     qPrintable(QStringLiteral("%1 (took %2 ms)").arg(reason).arg(tookMs)));
        } else if (how == QLatin1String("rejected")) {
            // Named at once, with the system's reason, and never taken for
            // the link being slow.
            QVERIFY2(reason.startsWith(QLatin1String(kRejectedReason)) && reason.contains("firewall or router"),
                     qPrintable(reason));
        } else {
            QVERIFY2(reason.startsWith(QLatin1String(kRefusedReason)), qPrintable(reason));
        }
    }

private slots:
    void initTestCase()
    {
        if (!g_namespaceError.isEmpty())
            VERDANTA_MISSING_PEER("no network namespace of its own (needs root): " + g_namespaceError);
        QString error;
        if (!verdanta_test::ip({"link", "set", "lo", "up"}, &error))
            VERDANTA_MISSING_PEER(error);
        rigError = rig.build();
        if (!rigError.isEmpty())
            VERDANTA_MISSING_PEER(rigError);
        rigReady = true;
        QVERIFY(dir.isValid());
        isolate(ConnectOperator::Started);
        installSensorApiLog(); // as main() does
        for (int s = 0; s < 2; ++s)
            sensors[s] = apptest::makeSensor(kAddress[s]);
    }
    void cleanupTestCase()
    {
        release();
        for (auto &s : sensors)
            s.reset();
    }
    void init()
    {
        QVERIFY(rigReady);
        app = apptest::composeApplication();
        QVERIFY(app);
        window = app->mainWindow();
        QVERIFY(window);
        op->answers << QStringLiteral("127.0.0.2");
        probe(*window).ui()->actionConnect1->trigger();
        QVERIFY(probe(*window).handle1());
        prompts.clear();
    }
    void cleanup()
    {
        for (int s = 0; s < 2; ++s)
            unblock(s);
        app.reset();
        window = nullptr;
    }

    // "Read settings from System": the project file's download meets the
    // blocked port once; the zone blocks are not waited for again.
    void readBackEndsWithTheReason_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("boundMs");
        QTest::newRow("port answers") << QString() << 5000;
        QTest::newRow("connection attempts dropped") << "dropped" << 12000;
        QTest::newRow("refused") << "refused" << 12000;
        QTest::newRow("rejected by a firewall") << "rejected" << 3000;
    }
    void readBackEndsWithTheReason()
    {
        QFETCH(QString, how);
        if (how == QLatin1String("rejected") && QStandardPaths::findExecutable(QStringLiteral("nft")).isEmpty())
            VERDANTA_MISSING_PEER("nft (nftables) is not installed");
        QFETCH(int, boundMs);
        block(how);
        if (QTest::currentTestFailed())
            return;
        const int before = sim::transferServer(*sensors[0])->handshakesAccepted();
        QElapsedTimer clock;
        clock.start();
        probe(*window).ui()->actionRead_settings_from_System->trigger();
        const qint64 tookMs = clock.elapsed();
        QVERIFY2(tookMs < boundMs, qPrintable(QStringLiteral("the read-back took %1 ms").arg(tookMs)));
        if (how.isEmpty()) {
            QCOMPARE(prompts.count(Prompts::Kind::Warning), 0);
            QCOMPARE(sim::transferServer(*sensors[0])->handshakesAccepted(), before + 3);
            return;
        }
        // One box for the one failure: the project file and both zone
        // blocks unread, the port's reason once.
        QCOMPARE(boxes(), 1);
        QCOMPARE(prompts.count(Prompts::Kind::Warning), 1);
        const QString prefix
            = QStringLiteral("Can not read the project file from Sensor1\nCan not read event zones! Sensor1\n"
                             "Can not read ignore zones! Sensor1\n\n"
                             "Sensor1 (127.0.0.2) gave no project file, event zones or ignore zones: ");
        const QString warning = lastWarning();
        QVERIFY2(warning.startsWith(prefix), qPrintable(warning));
        checkReason(how, warning.mid(prefix.size()), tookMs);
        QCOMPARE(sim::transferServer(*sensors[0])->handshakesAccepted(), before);
    }

    // Two sensors failing in different ways: one box, each sensor's line
    // with its own cause (never the later failure's under the first
    // sensor's name).
    void readBackNamesEachSensorsCause_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("boundMs");
        QTest::newRow("dropped and refused") << "dropped"
                                             << "refused" << 15000;
        QTest::newRow("refused and rejected") << "refused"
                                              << "rejected" << 8000;
        QTest::newRow("second switched off") << QString() << "off" << 40000;
    }
    void readBackNamesEachSensorsCause()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(int, boundMs);
        if ((second == QLatin1String("rejected") || second == QLatin1String("off"))
            && QStandardPaths::findExecutable(QStringLiteral("nft")).isEmpty())
            VERDANTA_MISSING_PEER("nft (nftables) is not installed");
        op->answers << QString::fromLatin1(kAddress[1]);
        probe(*window).ui()->actionConnect2->trigger();
        QVERIFY(probe(*window).handle2());
        prompts.clear();
        block(first, 0);
        block(second, 1);
        if (QTest::currentTestFailed())
            return;
        QElapsedTimer clock;
        clock.start();
        probe(*window).ui()->actionRead_settings_from_System->trigger();
        const qint64 tookMs = clock.elapsed();
        QVERIFY2(tookMs < boundMs, qPrintable(QStringLiteral("the read-back took %1 ms").arg(tookMs)));
        QCOMPARE(boxes(), 1);
        const QString text = prompts.lastText();
        const QStringList parts = text.split(QStringLiteral("\n\n"));
        QCOMPARE(parts.size(), 2);
        QStringList lines;
        if (!first.isEmpty())
            lines << "Can not read the project file from Sensor1"
                  << "Can not read event zones! Sensor1"
                  << "Can not read ignore zones! Sensor1";
        if (second == QLatin1String("off"))
            lines << "Can not read frequency channel!";
        lines << "Can not read event zones! Sensor2"
              << "Can not read ignore zones! Sensor2";
        QCOMPARE(parts[0].split('\n'), lines);
        QCOMPARE(prompts.count(first.isEmpty() ? Prompts::Kind::Information : Prompts::Kind::Warning), 1);

        QStringList details = parts[1].split('\n');
        if (!first.isEmpty()) {
            const QString who
                = QStringLiteral("Sensor1 (127.0.0.2) gave no project file, event zones or ignore zones: ");
            QVERIFY2(details.first().startsWith(who), qPrintable(text));
            checkReason(first, details.takeFirst().mid(who.size()), tookMs);
        }
        if (second == QLatin1String("off")) {
            // The commands go unanswered as well: their own line, then the
            // data port's, told as the sensor gone or a router.
            QVERIFY2(details.first().startsWith("Sensor2 (127.0.0.3) gave no frequency channel: "), qPrintable(text));
            details.removeFirst();
            const QString who = QStringLiteral("Sensor2 (127.0.0.3) gave no event zones or ignore zones: ");
            QVERIFY2(details.first().startsWith(who), qPrintable(text));
            const QString reason = details.takeFirst().mid(who.size());
            QVERIFY2(reason.startsWith(QLatin1String(kRejectedReason) + ", and nothing has come from the sensor for ")
                         && reason.contains("the sensor is switched off or cannot be reached, or a firewall or router"),
                     qPrintable(reason));
        } else {
            const QString who = QStringLiteral("Sensor2 (127.0.0.3) gave no event zones or ignore zones: ");
            QVERIFY2(details.first().startsWith(who), qPrintable(text));
            checkReason(second, details.takeFirst().mid(who.size()), tookMs);
        }
        QVERIFY2(details.isEmpty(), qPrintable(text));
    }

    // The configuration send: the first zone block meets the blocked port,
    // the other transfer steps fail at once with its reason, and the
    // command steps still reach the sensor.
    void sendEndsWithTheReason_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("connection attempts dropped") << "dropped";
        QTest::newRow("refused") << "refused";
        QTest::newRow("rejected by a firewall") << "rejected";
    }
    void sendEndsWithTheReason()
    {
        QFETCH(QString, how);
        if (how == QLatin1String("rejected") && QStandardPaths::findExecutable(QStringLiteral("nft")).isEmpty())
            VERDANTA_MISSING_PEER("nft (nftables) is not installed");
        swplot *plot = probe(*window).plot();
        plot->sensors[0].present = 1;
        float heightBefore = 0;
        QCOMPARE(VMR6400_getInstallationHeight(probe(*window).handle1(), &heightBefore), 0);
        plot->sensors[0].installationHeight = heightBefore + 1.5f;
        block(how);
        if (QTest::currentTestFailed())
            return;
        QElapsedTimer clock;
        clock.start();
        window->slotSendSettingsToSystem(false);
        const qint64 tookMs = clock.elapsed();
        // One wait for the port (5 s) and the commands; five tries of each
        // of three transfer steps would take minutes.
        QVERIFY2(tookMs < 15000, qPrintable(QStringLiteral("the send took %1 ms").arg(tookMs)));
        QCOMPARE(prompts.count(Prompts::Kind::Warning), 1);
        const QString prefix = QStringLiteral("Can not send the settings (ignore zones) to Sensor1 (127.0.0.2): ");
        const QString warning = lastWarning();
        QVERIFY2(warning.startsWith(prefix), qPrintable(warning));
        checkReason(how, warning.mid(prefix.size()), tookMs);
        float height = 0;
        QCOMPARE(VMR6400_getInstallationHeight(probe(*window).handle1(), &height), 0);
        QCOMPARE(height, heightBefore + 1.5f);
    }

    // The uploads (the project file's, and a recorded file's in its own
    // thread) end the same way, each with the port's reason.
    void uploadsEndWithTheReason_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("connection attempts dropped") << "dropped";
        QTest::newRow("refused") << "refused";
        QTest::newRow("rejected by a firewall") << "rejected";
    }
    void uploadsEndWithTheReason()
    {
        QFETCH(QString, how);
        if (how == QLatin1String("rejected") && QStandardPaths::findExecutable(QStringLiteral("nft")).isEmpty())
            VERDANTA_MISSING_PEER("nft (nftables) is not installed");
        const APIHandle_t handle = probe(*window).handle1();
        QTemporaryFile file(dir.path() + QStringLiteral("/upload-XXXXXX.bin"));
        QVERIFY(file.open());
        file.write(QByteArray(64 * 1024, 'u'));
        file.close();
        const QByteArray path = file.fileName().toLocal8Bit();
        block(how);
        if (QTest::currentTestFailed())
            return;

        // Transfers never run in the GUI thread.
        int status = -1;
        int portDead = -1;
        QString reason;
        QElapsedTimer clock;
        clock.start();
        std::thread worker([&] {
            status = VMR6400_uploadConfigFile(handle, path.constData());
            portDead = VMR6400_transferPortDead();
            reason = QString::fromLatin1(VMR6400_transferFailureText(status));
        });
        worker.join();
        qint64 tookMs = clock.elapsed();
        QCOMPARE(status, int(VMR6400_SOCKET_ERROR));
        QCOMPARE(portDead, 1);
        QVERIFY2(tookMs < 8000, qPrintable(QStringLiteral("the upload took %1 ms").arg(tookMs)));
        checkReason(how, reason, tookMs);

        clock.restart();
        QCOMPARE(VMR6400_uploadRecordedFile(handle, path.constData()), 0);
        uint8_t progress = 0;
        int32_t state = 0;
        QTRY_VERIFY_WITH_TIMEOUT((VMR6400_getUploadStatus(handle, &progress, &state), state != 0), loadScaledMs(10000));
        tookMs = clock.elapsed();
        QCOMPARE(int(state), int(VMR6400_SOCKET_ERROR));
        checkReason(how, QString::fromLatin1(VMR6400_transferFailureText(state)), tookMs);
    }
};

int main(int argc, char **argv)
{
    // Before any thread exists: a network namespace belongs to the threads
    // and processes created after the switch.
    if (unshare(CLONE_NEWNET) != 0)
        g_namespaceError = QString::fromLocal8Bit(std::strerror(errno));
    QApplication app(argc, argv);
    tst_dataportblocked t;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&t, argc, argv);
}

#include "tst_dataportblocked.moc"
