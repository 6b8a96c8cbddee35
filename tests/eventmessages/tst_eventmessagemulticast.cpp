// test-options: NETNS LIBS sim
// Event messages sent to the multicast group, received by the workers of two
// sensors that share one port. Loopback carries no multicast by default, so
// the test moves itself into a network namespace of its own (root only) with
// multicast on `lo`, and is skipped with a message where that is not possible.

#include <QCoreApplication>
#include <QHostAddress>
#include <QProcess>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <memory>

#include <cerrno>
#include <cstring>
#include <sched.h>

#include "eventmessagereceiver.h"
#include "eventmessagesender.h"
#include "eventmessageworker.h"
#include "requirepeer.h"

namespace {

const QString kSensor1 = QStringLiteral("127.0.0.2");
const QString kSensor2 = QStringLiteral("127.0.0.3");
constexpr int kWaitMs = 5000;
QString g_namespaceError;  // empty when the test runs in its own namespace

bool run(const QStringList &args, QString *error)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ip"), args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("ip %1: %2").arg(args.join(QLatin1Char(' ')),
                                                   QString::fromLocal8Bit(p.readAll()).trimmed()
                                                       + p.errorString());
        return false;
    }
    return true;
}

} // namespace

class tst_EventMessageMulticast : public QObject
{
    Q_OBJECT

    // QSignalSpy connects directly, so it would be filled in the worker's
    // thread while the test reads it, and could still be written to while it
    // is destroyed at the end of a test. Its records arrive through the test
    // thread's event loop instead, in the order they were sent.
    template <typename Signal>
    static void inTestThread(QSignalSpy &spy, applicationdataclass *worker, Signal signal)
    {
        const QMetaMethod m = QMetaMethod::fromSignal(signal);
        QObject::disconnect(worker, m, &spy, QMetaMethod());
        QMetaObject::connect(worker, m.methodIndex(), &spy, QObject::staticMetaObject.methodCount(),
                             Qt::QueuedConnection);
    }

    template <typename F>
    static void post(applicationdataclass *w, F f)
    {
        QMetaObject::invokeMethod(w, f, Qt::QueuedConnection);
    }
    static void openMulticast(applicationdataclass *w, uint8_it n)
    {
        post(w, [w, n]() {
            w->slotSetConnectedAddress(0, kSensor1);
            w->slotSetConnectedAddress(1, kSensor2);
            w->slotInitUDPSocket(n, 1, 0, 239, 255, 43, 21);
        });
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        if (!g_namespaceError.isEmpty())
            VERDANTA_MISSING_PEER(QStringLiteral("no network namespace for the multicast case (needs root): ")
                                  + g_namespaceError);
        QString error;
        if (!run({"link", "set", "lo", "up"}, &error)
            || !run({"link", "set", "lo", "multicast", "on"}, &error)
            || !run({"route", "add", "224.0.0.0/4", "dev", "lo", "src", "127.0.0.1"}, &error))
            VERDANTA_MISSING_PEER(QStringLiteral("cannot set up multicast on lo: ") + error);
    }

    // Both sensors send to the group; each line reaches its own worker once,
    // although both workers joined the group on the same port.
    void twoSensorsOneGroup()
    {
        EventMessageSender sensor1{QHostAddress(kSensor1)};
        EventMessageSender sensor2{QHostAddress(kSensor2)};
        QString error;
        QVERIFY2(sensor1.start(&error), qPrintable(error));
        QVERIFY2(sensor2.start(&error), qPrintable(error));
        sensor1.setUdpOutput(EventMessageSender::Multicast, 0);
        sensor2.setUdpOutput(EventMessageSender::Multicast, 0);

        auto worker1 = std::make_unique<applicationdataclass>();
        auto worker2 = std::make_unique<applicationdataclass>();
        QSignalSpy lines1(worker1.get(), &applicationdataclass::signalDataMessageReceived);
        inTestThread(lines1, worker1.get(), &applicationdataclass::signalDataMessageReceived);
        QSignalSpy lines2(worker2.get(), &applicationdataclass::signalDataMessageReceived);
        inTestThread(lines2, worker2.get(), &applicationdataclass::signalDataMessageReceived);
        openMulticast(worker1.get(), 0);
        openMulticast(worker2.get(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(worker1->udpPort(), quint16(62200), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(worker2->udpPort(), quint16(62200), kWaitMs);
        QCOMPARE(EventMessageUdpReceiver::openPorts(), QList<quint16>{62200});

        constexpr int perSensor = 10;
        for (int i = 0; i < perSensor; ++i) {
            sensor1.sendLine("PZ;s1;" + QByteArray::number(i));
            sensor2.sendLine("PZ;s2;" + QByteArray::number(i));
        }
        sensor1.sendLine("HB;end1");
        sensor2.sendLine("HB;end2");
        QTRY_VERIFY_WITH_TIMEOUT(!lines1.isEmpty() && !lines2.isEmpty()
                                     && lines1.last().at(1).toString() == QLatin1String("HB;end1")
                                     && lines2.last().at(1).toString() == QLatin1String("HB;end2"),
                                 kWaitMs);
        QCOMPARE(lines1.count(), perSensor + 1);
        QCOMPARE(lines2.count(), perSensor + 1);
        for (const QList<QVariant> &l : lines1)
            QCOMPARE(l.at(0).toInt(), 0);
        for (const QList<QVariant> &l : lines2)
            QCOMPARE(l.at(0).toInt(), 1);
    }

    // Without the multicast mode nothing joins the group: group traffic does
    // not arrive, traffic to the workstation's address does.
    void noGroupWithoutMulticastMode()
    {
        EventMessageSender sensor1{QHostAddress(kSensor1)};
        QString error;
        QVERIFY2(sensor1.start(&error), qPrintable(error));
        auto worker = std::make_unique<applicationdataclass>();
        QSignalSpy lines(worker.get(), &applicationdataclass::signalDataMessageReceived);
        inTestThread(lines, worker.get(), &applicationdataclass::signalDataMessageReceived);
        applicationdataclass *w = worker.get();
        post(w, [w]() {
            w->slotSetConnectedAddress(0, kSensor1);
            w->slotInitUDPSocket(0, 0, 0, 0, 0, 0, 0);
        });
        QTRY_COMPARE_WITH_TIMEOUT(w->udpPort(), quint16(62200), kWaitMs);
        sensor1.setUdpOutput(EventMessageSender::Multicast, 0);
        sensor1.sendLine("MZ;group");
        sensor1.setUdpOutput(EventMessageSender::GivenAddress, 0, QHostAddress::LocalHost);
        sensor1.sendLine("MZ;direct");
        QTRY_COMPARE_WITH_TIMEOUT(lines.count(), 1, kWaitMs);
        QCOMPARE(lines.at(0).at(1).toString(), QStringLiteral("MZ;direct"));
    }
};

int main(int argc, char **argv)
{
    // Before any thread exists: a network namespace belongs to the threads
    // and processes created after the switch.
    if (unshare(CLONE_NEWNET) != 0)
        g_namespaceError = QString::fromLocal8Bit(std::strerror(errno));
    QCoreApplication app(argc, argv);
    tst_EventMessageMulticast t;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&t, argc, argv);
}

#include "tst_eventmessagemulticast.moc"
