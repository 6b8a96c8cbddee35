// End-to-end discovery against the simulated sensor's DNS-SD responder, inside
// a network namespace of its own (multicast on loopback, 127.0.0.2 as a usable
// address) so that no real network is queried and nothing on the host answers.
// test-options: NETNS LIBS sim

#include "dnssdresponder.h"
#include "mdns.h"
#include "iptool.h"
#include "requirepeer.h"
#include "testdeadline.h"

#include <QProcess>
#include <QtTest>

namespace {

const char kChildEnv[] = "VERDANTA_DISCOVERY_NETNS_CHILD";

QStringList names(const QList<systemInfo> &list)
{
    QStringList out;
    for (const systemInfo &s : list)
        out << QString::fromLatin1(s.name + '|' + s.ipv4Address + '|' + s.ipv6Address);
    out.sort();
    return out;
}

} // namespace

class tst_discovery_netns : public QObject
{
    Q_OBJECT
private slots:
    // Creates the namespace and runs `insideNamespace` of this program in it:
    // once with a further address on the loopback link, once with 127.0.0.1
    // alone (a simulated sensor on the user's own machine).
    void discoveryInNamespace_data()
    {
        QTest::addColumn<bool>("secondAddress");
        QTest::newRow("127.0.0.2 on lo") << true;
        QTest::newRow("127.0.0.1 alone") << false;
    }
    void discoveryInNamespace()
    {
        QFETCH(bool, secondAddress);
        if (qEnvironmentVariableIsSet(kChildEnv))
            QSKIP("already inside the namespace");
        const QString ns = QStringLiteral("verdanta-disc-%1").arg(QCoreApplication::applicationPid());
        QString error;
        if (!verdanta_test::ip({"netns", "add", ns}, &error))
            VERDANTA_MISSING_PEER("no network namespace possible here (needs root and ip netns): " + error);
        struct Cleanup {
            QString ns;
            ~Cleanup() { verdanta_test::ip({"netns", "del", ns}); }
        } cleanup{ns};
        QList<QStringList> setup{
            {"-n", ns, "link", "set", "lo", "up"},
            {"-n", ns, "link", "set", "lo", "multicast", "on"},
            {"-n", ns, "route", "add", "224.0.0.0/4", "dev", "lo", "src", "127.0.0.1"},
        };
        if (secondAddress)
            setup.insert(2, {"-n", ns, "addr", "add", "127.0.0.2/8", "dev", "lo"});
        for (const QStringList &step : setup)
            if (!verdanta_test::ip(step, &error))
                VERDANTA_MISSING_PEER("namespace set-up failed: " + error);

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildEnv, "1");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral("ip"), {"netns", "exec", ns, QCoreApplication::applicationFilePath(),
                                           "insideNamespace"});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray out = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, out.constData());
        QVERIFY2(out.contains("PASS   : tst_discovery_netns::insideNamespace()"), out.constData());
    }

    void insideNamespace()
    {
        if (!qEnvironmentVariableIsSet(kChildEnv))
            QSKIP("runs inside the namespace that discoveryInNamespace creates");

        sim::DnsSdResponder::Config c1;
        c1.instance = "VMR6400 North";
        c1.host = "vmr-north";
        c1.ipv4 = "127.0.0.2";
        c1.ipv6 = "fd00::2";
        sim::DnsSdResponder::Config c2;
        c2.instance = "VMR6400 South";
        c2.host = "vmr-south";
        c2.ipv4 = "127.0.0.3"; // no AAAA
        sim::DnsSdResponder north(c1), south(c2);
        QVERIFY2(north.start(), north.error().c_str());
        QVERIFY2(south.start(), south.error().c_str());

        mDNS discovery; // the first cycle runs here, as in the connect dialog
        // The lists arrive in this thread, as in the dialog, and are counted
        // from before the request: the answer may come before any wait.
        QObject here;
        QList<QList<systemInfo>> lists;
        connect(&discovery, &mDNS::signalSendList, &here,
                [&lists](const QList<systemInfo> &list) { lists.append(list); }, Qt::QueuedConnection);
        QMetaObject::invokeMethod(&discovery, "slotGetList", Qt::QueuedConnection);
        QTRY_VERIFY_WITH_TIMEOUT(!lists.isEmpty(), loadScaledMs(10000));
        const QStringList expected{
            "VMR6400 North._korvalis._tcp.local.|127.0.0.2|fd00::2",
            "VMR6400 South._korvalis._tcp.local.|127.0.0.3|"};
        QCOMPARE(names(lists.takeLast()), expected);
        QVERIFY(north.queriesSeen() >= 1);

        // A shorter cycle, set as the application sets it (queued into the
        // discovery's thread): the call must arrive, which needs the type.
        qRegisterMetaType<uint32_t>("uint32_t");
        QVERIFY(QMetaObject::invokeMethod(&discovery, "slotSetCycletime", Qt::QueuedConnection,
                                          Q_ARG(uint32_t, 1200)));
        QTRY_COMPARE_WITH_TIMEOUT(discovery.cycleTime(), 1200u, loadScaledMs(5000));

        // a sensor that goes away is dropped at a later cycle (the one
        // already scheduled with the old period)
        south.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!lists.isEmpty() && names(lists.last()) == QStringList{expected.first()},
                                 15000);

        // A sensor that appears is found by a later cycle.
        sim::DnsSdResponder::Config c3;
        c3.instance = "VMR6400 East";
        c3.host = "vmr-east";
        c3.ipv4 = "127.0.0.4";
        sim::DnsSdResponder east(c3);
        QVERIFY2(east.start(), east.error().c_str());
        QTRY_VERIFY_WITH_TIMEOUT(names(lists.last()).size() == 2, 15000);
        QCOMPARE(names(lists.last()),
                 QStringList({"VMR6400 East._korvalis._tcp.local.|127.0.0.4|", expected.first()}));
    }
};

QTEST_GUILESS_MAIN(tst_discovery_netns)
#include "tst_discovery_netns.moc"
