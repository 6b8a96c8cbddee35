// The connect dialog says why "Devices found" stays empty where multicast is
// missing: run in network namespaces of its own, with loopback up and
// multicast off or on, alone or beside a link that can multicast.
// test-options: NETNS TIMEOUT 120

#include "iptool.h"
#include "mdns.h"
#include "myipaddressdialog.h"
#include "requirepeer.h"
#include "ui_myipaddressdialog.h"
#include "testdeadline.h"

#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Its presence marks the run inside the namespace, and its value carries the status text expected
// there.
const char kChildEnv[] = "VERDANTA_CONNECTDIALOG_NETNS_CHILD";

} // namespace

// One program plays two roles. The outer run builds a namespace for each data row and starts this
// same executable in it; the inner run opens the dialog and checks it. Each slot skips itself in
// the other role, so a plain run of the whole program reports insideNamespace as skipped and gets
// its result through the child's output.
class tst_connectdialog_netns : public QObject
{
    Q_OBJECT
private slots:
    void multicastMissing_data()
    {
        QTest::addColumn<bool>("loMulticast");
        QTest::addColumn<bool>("otherLink");
        QTest::addColumn<QString>("expected");
        QTest::newRow("loopback alone, no multicast")
            << false << false << QStringLiteral("Search not possible: no network interface can multicast.");
        QTest::newRow("loopback without multicast beside a link with it")
            << false << true << QStringLiteral("No sensor found (no multicast on lo).");
        QTest::newRow("loopback with multicast") << true << false << QString();
    }
    // Builds the namespace and runs `insideNamespace` of this program in it.
    void multicastMissing()
    {
        QFETCH(bool, loMulticast);
        QFETCH(bool, otherLink);
        QFETCH(QString, expected);
        if (qEnvironmentVariableIsSet(kChildEnv))
            QSKIP("already inside the namespace");
        // Namespace names are shared by the whole machine, so the process id keeps parallel runs
        // apart.
        const QString ns = QStringLiteral("verdanta-cdlg-%1").arg(QCoreApplication::applicationPid());
        QString error;
        if (!verdanta_test::ip({"netns", "add", ns}, &error))
            VERDANTA_MISSING_PEER("no network namespace possible here (needs root and ip netns): " + error);
        // Declared only once the namespace exists, so it is deleted on every later return,
        // including those inside the test macros. The child process is declared after it and so is
        // destroyed first, which ends a hung child before its namespace is deleted.
        struct Cleanup {
            QString ns;
            ~Cleanup() { verdanta_test::ip({"netns", "del", ns}); }
        } cleanup{ns};
        QList<QStringList> setup{{"-n", ns, "link", "set", "lo", "up"}};
        // A new namespace has no default route, so the flag alone is not enough: multicast packets
        // also need a route that leads to lo.
        if (loMulticast)
            setup << QStringList{"-n", ns, "link", "set", "lo", "multicast", "on"}
                  << QStringList{"-n", ns, "route", "add", "224.0.0.0/4", "dev", "lo"};
        // Both ends of the veth pair must be up, or vca0 has no carrier. Only vca0 gets an
        // address.
        if (otherLink)
            setup << QStringList{"-n", ns, "link", "add", "vca0", "type", "veth", "peer", "name", "vcb0"}
                  << QStringList{"-n", ns, "addr", "add", "10.77.0.1/24", "dev", "vca0"}
                  << QStringList{"-n", ns, "link", "set", "vca0", "up"}
                  << QStringList{"-n", ns, "link", "set", "vcb0", "up"};
        for (const QStringList &step : setup)
            if (!verdanta_test::ip(step, &error))
                VERDANTA_MISSING_PEER("namespace set-up failed: " + error);

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A dash stands for "no text expected"; insideNamespace turns it back into an empty
        // string.
        env.insert(kChildEnv, expected.isEmpty() ? QStringLiteral("-") : expected);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The slot name as argument makes Qt Test run that one function instead of the whole
        // class.
        child.start(QStringLiteral("ip"), {"netns", "exec", ns, QCoreApplication::applicationFilePath(),
                                           "insideNamespace"});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray out = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, out.constData());
        // A skipped test also exits with 0, so only the PASS line proves that the checks ran.
        QVERIFY2(out.contains("PASS   : tst_connectdialog_netns::insideNamespace()"), out.constData());
    }

    void insideNamespace()
    {
        if (!qEnvironmentVariableIsSet(kChildEnv))
            QSKIP("runs inside the namespace that multicastMissing creates");
        QString expected = qEnvironmentVariable(kChildEnv);
        if (expected == QStringLiteral("-"))
            expected.clear();
        QTemporaryDir settings;
        // Set before the dialog exists, so that the user's own settings neither influence the run
        // nor get changed.
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());

        myIpAddressDialog d(nullptr, true, 0, brandingStandard);
        QVERIFY(d.isVisible());
        QVERIFY(d.discovery);
        // The first search's list (asked for by the dialog) ends it.
        QSignalSpy lists(d.discovery, &mDNS::signalSendList);
        QVERIFY(lists.wait(loadScaledMs(10000)));
        // Polled, because the label may be updated only after the spy has seen the list.
        QTRY_COMPARE_WITH_TIMEOUT(d.searchStatus->text(), expected, loadScaledMs(5000));
        QCOMPARE(d.searchStatus->isVisible(), !expected.isEmpty());
        // and the text is drawn in the list, not only set
        const QImage list = d.ui->listWidgetDevices->viewport()->grab().toImage();
        // The corner pixel is taken as the background; the first pixel that differs from it counts
        // as drawn text.
        const QRgb background = list.pixel(0, 0);
        bool drawn = false;
        for (int y = 0; y < list.height() && !drawn; ++y)
            for (int x = 0; x < list.width() && !drawn; ++x)
                drawn = list.pixel(x, y) != background;
        QCOMPARE(drawn, !expected.isEmpty());
        // The status text must not be an entry of the list, where it could pass for a sensor.
        QCOMPARE(d.ui->listWidgetDevices->count(), 0);
        QVERIFY(d.searchStatus->geometry().intersects(d.ui->listWidgetDevices->viewport()->rect()));

        // A listed sensor replaces the text.
        d.updateRecords({{"North gate._korvalis._tcp.local.", "10.0.0.5", ""}});
        QVERIFY(!d.searchStatus->isVisible());
    }
};

QTEST_MAIN(tst_connectdialog_netns)
#include "tst_connectdialog_netns.moc"
