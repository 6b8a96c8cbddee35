// test-options: SENSOR ASAN
// The event-message worker against the simulated sensor's event-message
// output: lines over TCP and UDP, cutting, sender checks, one receiver per
// port for two sensors, and the bounded buffer.

#include <QHostAddress>
#include <QMetaMethod>
#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>
#include <atomic>
#include <memory>

#include "eventmessagelines.h"
#include "eventmessagereceiver.h"
#include "batchedtcpclient.h"
#include "eventmessageworker.h"
#include "eventmessagesender.h"
#include "eventmessageformat.h"

namespace {

const QString kSensor1 = QStringLiteral("127.0.0.2");
const QString kSensor2 = QStringLiteral("127.0.0.3");
const QString kStranger = QStringLiteral("127.0.0.4");
constexpr int kWaitMs = 5000;

// (sensor number, line) pairs received by a spy on signalDataMessageReceived.
QList<QPair<int, QString>> received(const QSignalSpy &spy)
{
    QList<QPair<int, QString>> out;
    for (const QList<QVariant> &args : spy)
        out.append({args.at(0).toInt(), args.at(1).toString()});
    return out;
}

std::unique_ptr<EventMessageSender> startSensor(const QString &address)
{
    auto s = std::make_unique<EventMessageSender>(QHostAddress(address));
    QString error;
    if (!s->start(&error))
        qWarning() << "sensor" << address << "did not start:" << error;
    return s;
}

} // namespace

class tst_EventMessageWorker : public QObject
{
    Q_OBJECT

private:
    // Runs a slot of the worker in its own thread, as the main window's
    // queued signals do.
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
    static void tellAddresses(applicationdataclass *w)
    {
        post(w, [w]() {
            w->slotSetConnectedAddress(0, kSensor1);
            w->slotSetConnectedAddress(1, kSensor2);
        });
    }
    static bool openUdp(applicationdataclass *w, uint8_it n, int mode, quint16 port)
    {
        post(w, [w, n, mode, port]() { w->slotInitUDPSocket(n, mode, port, 127, 0, 0, 1); });
        const quint16 expect = port == 0 ? 62200 : port;
        return QTest::qWaitFor([w, expect]() { return w->udpPort() == expect; }, kWaitMs);
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
    }

    // The cutting of received text, piece by piece as it arrives.
    void cutter_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("pending");

        QTest::newRow("two lines in one piece")
            << QList<QByteArray>{"MZ;a;01\nMZ;b;02\n"} << QStringList{"MZ;a;01", "MZ;b;02"} << 0;
        QTest::newRow("presence before motion keeps both, in order")
            << QList<QByteArray>{"PZ;p;05\nMZ;m;03\n"} << QStringList{"PZ;p;05", "MZ;m;03"} << 0;
        QTest::newRow("all four kinds in order")
            << QList<QByteArray>{"HB;1\nLZ;2\nPZ;3\nMZ;4\n"}
            << QStringList{"HB;1", "LZ;2", "PZ;3", "MZ;4"} << 0;
        QTest::newRow("line split over pieces")
            << QList<QByteArray>{"MZ;a", ";01", "\n"} << QStringList{"MZ;a;01"} << 0;
        QTest::newRow("line without its line feed waits")
            << QList<QByteArray>{"MZ;a;01"} << QStringList{} << 7;
        QTest::newRow("untagged line dropped, heartbeat kept")
            << QList<QByteArray>{"hello\nHB;x y\n"} << QStringList{"HB;x y"} << 0;
        QTest::newRow("text in front of the tag dropped")
            << QList<QByteArray>{"xxMZ;a\n"} << QStringList{"MZ;a"} << 0;
        QTest::newRow("carriage return kept")
            << QList<QByteArray>{"LZ;a\r\n"} << QStringList{"LZ;a\r"} << 0;
        QTest::newRow("zero byte ends the piece")
            << QList<QByteArray>{QByteArray("MZ;a\n\0MZ;b\n", 11)} << QStringList{"MZ;a"} << 0;
        QTest::newRow("utf-8 decoded")
            << QList<QByteArray>{"HB;\xc3\xa4\n"} << QStringList{QStringLiteral("HB;\u00e4")} << 0;
        QTest::newRow("lowercase tag is no tag")
            << QList<QByteArray>{"mz;a\n"} << QStringList{} << 0;
    }
    void cutter()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QStringList, lines);
        QFETCH(int, pending);
        EventMessageLineCutter c;
        QStringList got;
        for (const QByteArray &p : pieces)
            got += c.append(p);
        QCOMPARE(got, lines);
        QCOMPARE(c.pendingBytes(), pending);
    }

    // A sender that never ends its line cannot grow the buffer: the overlong
    // line is dropped up to its line feed, and the next line is whole again.
    void cutterBounded()
    {
        EventMessageLineCutter c;
        bool overflow = false;
        const QByteArray chunk(4096, 'x');
        int overflows = 0;
        for (int i = 0; i < 10; ++i) {
            QVERIFY(c.append("MZ;" + chunk, &overflow).isEmpty());
            overflows += overflow ? 1 : 0;
            QVERIFY(c.pendingBytes() <= EventMessageLineCutter::maxLineLength);
        }
        QCOMPARE(overflows, 1);
        QCOMPARE(c.append("tail\nMZ;next\n", &overflow), QStringList{"MZ;next"});
        QVERIFY(!overflow);
        QCOMPARE(c.pendingBytes(), 0);
        // A complete line beyond the limit in one piece is dropped as well.
        QCOMPARE(c.append("HB;" + QByteArray(EventMessageLineCutter::maxLineLength, 'z') + "\nHB;ok\n",
                          &overflow),
                 QStringList{"HB;ok"});
        QVERIFY(overflow);
        // A line of exactly the limit is still taken.
        const QByteArray longest = "HB;" + QByteArray(EventMessageLineCutter::maxLineLength - 3, 'y');
        QCOMPARE(c.append(longest, &overflow), QStringList{});
        QVERIFY(!overflow);
        QCOMPARE(c.append("\n").value(0).size(), EventMessageLineCutter::maxLineLength);
    }

    void tcpLines_data()
    {
        QTest::addColumn<int>("number");
        QTest::newRow("sensor 1") << 0;
        QTest::newRow("sensor 2") << 1;
    }
    void tcpLines()
    {
        QFETCH(int, number);
        const QString address = number == 0 ? kSensor1 : kSensor2;
        auto sensor = startSensor(address);
        QVERIFY(sensor->isRunning());
        sensor->setUdpEnabled(false);

        auto worker = std::make_unique<applicationdataclass>();
        QSignalSpy lines(worker.get(), &applicationdataclass::signalDataMessageReceived);
        inTestThread(lines, worker.get(), &applicationdataclass::signalDataMessageReceived);
        applicationdataclass *w = worker.get();
        tellAddresses(w);
        post(w, [w, number]() { w->slotInitTCPSocket(uint8_it(number)); });
        QTRY_COMPARE_WITH_TIMEOUT(sensor->tcpClientCount(), 1, kWaitMs);

        const QDateTime t(QDate(2024, 1, 2), QTime(3, 4, 5, 678));
        const QByteArray mz = simevents::motionZoneLine(t, 3, 45.1, 30, 1, 0, 1, 2, 4711, 0, 4.5);
        const QByteArray pz = simevents::presenceZoneLine(t, 5, 12, 2, 0, 1, 2, 1, 3, 0, 0);
        // One line in two writes, then two lines in one.
        sensor->sendTcp(mz.left(10));
        sensor->sendTcp(mz.mid(10) + pz + simevents::heartbeatLine(t));
        QTRY_COMPARE_WITH_TIMEOUT(lines.count(), 3, kWaitMs);
        const auto got = received(lines);
        QCOMPARE(got.at(0), qMakePair(number, QString::fromLatin1(mz.chopped(1))));
        QCOMPARE(got.at(0).second,
                 QStringLiteral("MZ;2024.01.02_03.04.05.678;03;45.10;30;1;0;1;2;4711;0.00;4.50"));
        QCOMPARE(got.at(1), qMakePair(number, QString::fromLatin1(pz.chopped(1))));
        QCOMPARE(got.at(2).second, QStringLiteral("HB;2024.01.02_03.04.05.678"));

        post(w, [w]() { w->slotCloseTCPSocket(); });
        QTRY_COMPARE_WITH_TIMEOUT(sensor->tcpClientCount(), 0, kWaitMs);
    }

    // A sensor that closes its connection right after its last lines: the
    // lines still come through, in order, and the client ends closed.
    void tcpPeerCloses()
    {
        QTcpServer server;
        QVERIFY2(server.listen(QHostAddress(kSensor1), applicationdataclass::tcpPort), qPrintable(server.errorString()));
        auto worker = std::make_unique<applicationdataclass>();
        QSignalSpy lines(worker.get(), &applicationdataclass::signalDataMessageReceived);
        inTestThread(lines, worker.get(), &applicationdataclass::signalDataMessageReceived);
        applicationdataclass *w = worker.get();
        tellAddresses(w);
        post(w, [w]() { w->slotInitTCPSocket(0); });
        QVERIFY(server.waitForNewConnection(kWaitMs));
        QTcpSocket *peer = server.nextPendingConnection();
        QTRY_COMPARE_WITH_TIMEOUT(w->tcpState(), int(BatchedTcpClient::Connected), kWaitMs);
        // The bytes and the close within one batch time.
        peer->write("HB;first\nHB;second\nHB;unfinished");
        peer->disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(w->tcpState(), int(BatchedTcpClient::Unconnected), kWaitMs);
        // The lines were sent on before the client closed; they reach this
        // thread queued.
        QTRY_COMPARE_WITH_TIMEOUT(lines.count(), 2, kWaitMs);
        QCOMPARE(received(lines), (QList<QPair<int, QString>>{{0, QStringLiteral("HB;first")},
                                                               {0, QStringLiteral("HB;second")}}));
    }

    // The TCP path has the same bound, with its own warning text.
    void tcpOverflow()
    {
        auto sensor = startSensor(kSensor1);
        QVERIFY(sensor->isRunning());
        sensor->setUdpEnabled(false);
        auto worker = std::make_unique<applicationdataclass>();
        QSignalSpy lines(worker.get(), &applicationdataclass::signalDataMessageReceived);
        inTestThread(lines, worker.get(), &applicationdataclass::signalDataMessageReceived);
        QSignalSpy status(worker.get(), &applicationdataclass::signalWriteStatusbar);
        inTestThread(status, worker.get(), &applicationdataclass::signalWriteStatusbar);
        applicationdataclass *w = worker.get();
        tellAddresses(w);
        post(w, [w]() { w->slotInitTCPSocket(0); });
        QTRY_COMPARE_WITH_TIMEOUT(sensor->tcpClientCount(), 1, kWaitMs);
        sensor->sendTcp("MZ;" + QByteArray(3 * EventMessageLineCutter::maxLineLength, 'x'));
        sensor->sendTcp("\nMZ;after\n");
        QTRY_COMPARE_WITH_TIMEOUT(lines.count(), 1, kWaitMs);
        QCOMPARE(lines.at(0).at(1).toString(), QStringLiteral("MZ;after"));
        QCOMPARE(status.count(), 1);
        QCOMPARE(status.at(0).at(0).toString(),
                 QStringLiteral("WARN: UDP(TCP) DataMessage Buffer Overflow"));
    }

    // A client opened for a number without an address tries an empty host:
    // its look-up fails, no sensor gets a connection and nothing is received.
    // Opening sensor 1 afterwards (the marker) connects there alone.
    void tcpWithoutAddress()
    {
        auto sensor1 = startSensor(kSensor1);
        auto sensor2 = startSensor(kSensor2);
        QVERIFY(sensor1->isRunning() && sensor2->isRunning());
        sensor1->setUdpEnabled(false);
        sensor2->setUdpEnabled(false);

        auto worker = std::make_unique<applicationdataclass>();
        QSignalSpy lines(worker.get(), &applicationdataclass::signalDataMessageReceived);
        inTestThread(lines, worker.get(), &applicationdataclass::signalDataMessageReceived);
        applicationdataclass *w = worker.get();
        tellAddresses(w);
        post(w, [w]() { w->slotInitTCPSocket(5); });
        QCOMPARE(w->connectedAddress(5), QString());

        // Once the worker has handled the request, its client has given up.
        QMetaObject::invokeMethod(w, []() {}, Qt::BlockingQueuedConnection);
        QCOMPARE(w->tcpState(), int(BatchedTcpClient::Unconnected));
        QCOMPARE(sensor1->tcpClientCount(), 0);
        QCOMPARE(sensor2->tcpClientCount(), 0);

        post(w, [w]() { w->slotInitTCPSocket(0); });
        QTRY_COMPARE_WITH_TIMEOUT(sensor1->tcpClientCount(), 1, kWaitMs);
        sensor1->sendTcp("HB;marker\n");
        QTRY_COMPARE_WITH_TIMEOUT(lines.count(), 1, kWaitMs);
        QCOMPARE(received(lines).first(), qMakePair(0, QStringLiteral("HB;marker")));
        QCOMPARE(sensor2->tcpClientCount(), 0);
        post(w, [w]() { w->slotCloseTCPSocket(); });
        QTRY_COMPARE_WITH_TIMEOUT(sensor1->tcpClientCount(), 0, kWaitMs);
    }

    void udpLines()
    {
        auto sensor1 = startSensor(kSensor1);
        auto sensor2 = startSensor(kSensor2);
        auto stranger = startSensor(kStranger);
        QVERIFY(sensor1->isRunning() && sensor2->isRunning() && stranger->isRunning());

        auto worker = std::make_unique<applicationdataclass>();
        QSignalSpy lines(worker.get(), &applicationdataclass::signalDataMessageReceived);
        inTestThread(lines, worker.get(), &applicationdataclass::signalDataMessageReceived);
        applicationdataclass *w = worker.get();
        tellAddresses(w);
        QVERIFY(openUdp(w, 0, 2, 0));  // port 0 is 62200
        QCOMPARE(EventMessageUdpReceiver::openPorts(), QList<quint16>{62200});

        // A foreign sender first: dropped, and its text does not reach any buffer.
        stranger->sendDatagram("MZ;foreign");
        stranger->sendDatagram(";99\n");
        // Sensor 1 splits a line over datagrams; sensor 2 sends in between and
        // its lines are numbered as sensor 2's, from its own buffer.
        sensor1->sendDatagram("MZ;one");
        QTRY_COMPARE_WITH_TIMEOUT(sensor1->datagramsSent(), 1, kWaitMs);
        sensor2->sendDatagram("PZ;two;05\nLZ;three\n");
        QTRY_COMPARE_WITH_TIMEOUT(lines.count(), 2, kWaitMs);
        sensor1->sendDatagram(";01\nHB;four\nMZ;fi");
        sensor1->sendDatagram("ve\n");
        QTRY_COMPARE_WITH_TIMEOUT(lines.count(), 5, kWaitMs);

        const QList<QPair<int, QString>> expect{
            {1, "PZ;two;05"}, {1, "LZ;three"}, {0, "MZ;one;01"}, {0, "HB;four"}, {0, "MZ;five"}};
        QCOMPARE(received(lines), expect);

        // Closed: nothing more arrives, the port is released.
        post(w, [w]() { w->slotCloseSocket(); });
        QTRY_COMPARE_WITH_TIMEOUT(w->udpPort(), quint16(0), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(EventMessageUdpReceiver::openPorts().isEmpty(), kWaitMs);
        QUdpSocket probe;
        QVERIFY2(probe.bind(QHostAddress::AnyIPv4, 62200), "port 62200 still held");
    }

    // Forgetting a sensor's address stops its lines and drops its partial
    // line; telling it again brings its lines back.
    void forgottenAddress()
    {
        auto sensor1 = startSensor(kSensor1);
        auto sensor2 = startSensor(kSensor2);
        for (auto *s : {sensor1.get(), sensor2.get()})
            s->setUdpOutput(EventMessageSender::GivenAddress, 62201, QHostAddress::LocalHost);
        auto worker = std::make_unique<applicationdataclass>();
        QSignalSpy lines(worker.get(), &applicationdataclass::signalDataMessageReceived);
        inTestThread(lines, worker.get(), &applicationdataclass::signalDataMessageReceived);
        applicationdataclass *w = worker.get();
        tellAddresses(w);
        QVERIFY(openUdp(w, 0, 2, 62201));
        sensor1->sendLine("HB;a");
        QTRY_COMPARE_WITH_TIMEOUT(lines.count(), 1, kWaitMs);
        // A partial line is left behind when the sensor goes away.
        sensor1->sendDatagram("MZ;partial");
        QTRY_COMPARE_WITH_TIMEOUT(sensor1->datagramsSent(), 2, kWaitMs);
        sensor2->sendLine("HB;w1");
        QTRY_COMPARE_WITH_TIMEOUT(lines.count(), 2, kWaitMs);

        post(w, [w]() { w->slotSetConnectedAddress(0, QString()); });
        QTRY_VERIFY_WITH_TIMEOUT(w->connectedAddress(0).isEmpty(), kWaitMs);
        sensor1->sendLine("HB;b");
        QTRY_COMPARE_WITH_TIMEOUT(sensor1->datagramsSent(), 3, kWaitMs);
        // Sensor 2's line on the same socket comes after sensor 1's, so once
        // it is here sensor 1's has been dealt with.
        sensor2->sendLine("HB;w2");
        QTRY_COMPARE_WITH_TIMEOUT(lines.count(), 3, kWaitMs);

        post(w, [w]() { w->slotSetConnectedAddress(0, kSensor1); });
        QTRY_COMPARE_WITH_TIMEOUT(w->connectedAddress(0), kSensor1, kWaitMs);
        sensor1->sendDatagram(";tail\nHB;c\n");
        QTRY_COMPARE_WITH_TIMEOUT(lines.count(), 4, kWaitMs);
        const QList<QPair<int, QString>> expect{{0, "HB;a"}, {1, "HB;w1"}, {1, "HB;w2"}, {0, "HB;c"}};
        QCOMPARE(received(lines), expect);
    }

    // Two sensors broadcasting to one port, each with its own worker that
    // knows both addresses: every line arrives once, at its own worker.
    void twoSensorsOnePort_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("broadcast") << int(EventMessageSender::Broadcast);
        QTest::newRow("unicast") << int(EventMessageSender::GivenAddress);
    }
    void twoSensorsOnePort()
    {
        QFETCH(int, mode);
        auto sensor1 = startSensor(kSensor1);
        auto sensor2 = startSensor(kSensor2);
        for (auto *s : {sensor1.get(), sensor2.get()})
            s->setUdpOutput(mode, 62200, QHostAddress::LocalHost);

        auto worker1 = std::make_unique<applicationdataclass>();
        auto worker2 = std::make_unique<applicationdataclass>();
        QSignalSpy lines1(worker1.get(), &applicationdataclass::signalDataMessageReceived);
        inTestThread(lines1, worker1.get(), &applicationdataclass::signalDataMessageReceived);
        QSignalSpy lines2(worker2.get(), &applicationdataclass::signalDataMessageReceived);
        inTestThread(lines2, worker2.get(), &applicationdataclass::signalDataMessageReceived);
        tellAddresses(worker1.get());
        tellAddresses(worker2.get());
        QVERIFY(openUdp(worker1.get(), 0, mode, 0));
        QVERIFY(openUdp(worker2.get(), 1, mode, 0));

        constexpr int perSensor = 20;
        for (int i = 0; i < perSensor; ++i) {
            sensor1->sendLine("MZ;s1;" + QByteArray::number(i));
            sensor2->sendLine("MZ;s2;" + QByteArray::number(i));
        }
        QTRY_COMPARE_WITH_TIMEOUT(lines1.count() + lines2.count(), 2 * perSensor, kWaitMs);
        // A marker behind everything: whatever was duplicated would be in by now.
        sensor1->sendLine("HB;end");
        QTRY_VERIFY_WITH_TIMEOUT(!lines1.isEmpty()
                                 && lines1.last().at(1).toString() == QLatin1String("HB;end"),
                                 kWaitMs);
        QCOMPARE(lines1.count(), perSensor + 1);
        QCOMPARE(lines2.count(), perSensor);
        for (const auto &l : received(lines1))
            QCOMPARE(l.first, 0);
        for (const auto &l : received(lines2)) {
            QCOMPARE(l.first, 1);
            QVERIFY(l.second.startsWith(QLatin1String("MZ;s2;")));
        }
        QCOMPARE(EventMessageUdpReceiver::openPorts(), QList<quint16>{62200});

        // The port stays open for the worker that still uses it.
        worker1.reset();
        QCOMPARE(EventMessageUdpReceiver::openPorts(), QList<quint16>{62200});
        sensor2->sendLine("HB;still");
        QTRY_COMPARE_WITH_TIMEOUT(lines2.count(), perSensor + 1, kWaitMs);
        worker2.reset();
        QVERIFY(EventMessageUdpReceiver::openPorts().isEmpty());
    }

    // Text without line ends beyond the limit is dropped with a warning, and
    // the next line arrives whole.
    void bufferOverflow()
    {
        auto sensor1 = startSensor(kSensor1);
        auto worker = std::make_unique<applicationdataclass>();
        QSignalSpy lines(worker.get(), &applicationdataclass::signalDataMessageReceived);
        inTestThread(lines, worker.get(), &applicationdataclass::signalDataMessageReceived);
        QSignalSpy status(worker.get(), &applicationdataclass::signalWriteStatusbar);
        inTestThread(status, worker.get(), &applicationdataclass::signalWriteStatusbar);
        applicationdataclass *w = worker.get();
        tellAddresses(w);
        QVERIFY(openUdp(w, 0, 2, 0));
        for (int i = 0; i < 4; ++i)
            sensor1->sendDatagram("MZ;" + QByteArray(4000, 'x'));
        sensor1->sendDatagram("rest of it\nMZ;after\n");
        QTRY_COMPARE_WITH_TIMEOUT(lines.count(), 1, kWaitMs);
        QCOMPARE(lines.at(0).at(1).toString(), QStringLiteral("MZ;after"));
        QCOMPARE(status.count(), 1);
        QCOMPARE(status.at(0).at(0).toString(), QStringLiteral("WARN: UDP DataMessage Buffer Overflow"));
    }

    // The port's receiver reads a batch's datagrams together and hands them
    // over in one call, in order; a subscription that has ended is never
    // handed anything again, even a batch that was gathered for it before.
    void receiverBatchesAndEndsDelivery()
    {
        constexpr quint16 kPort = 62206;
        struct Seen {
            QMutex mutex;
            QStringList texts;
            int calls = 0;
            bool ended = false;
            int afterEnd = 0;
        };
        auto seen = std::make_shared<Seen>();
        QObject a;
        QObject b;  // keeps the port open once `a` has gone
        const auto deliver = [seen](const QVector<EventMessageUdpReceiver::Datagram> &datagrams) {
            QMutexLocker lock(&seen->mutex);
            ++seen->calls;
            if (seen->ended)
                ++seen->afterEnd;
            for (const auto &d : datagrams)
                seen->texts << d.senderAddress + QLatin1Char(' ') + QString::fromLatin1(d.data);
        };
        QVERIFY(EventMessageUdpReceiver::subscribe(&a, kPort, false, kSensor1, {kSensor1}, deliver));
        QVERIFY(EventMessageUdpReceiver::subscribe(&b, kPort, false, kSensor2, {kSensor2},
                                                   [](const QVector<EventMessageUdpReceiver::Datagram> &) {}));
        QUdpSocket sender;
        QVERIFY(sender.bind(QHostAddress(kSensor1), 0));
        auto count = [seen]() {
            QMutexLocker lock(&seen->mutex);
            return seen->texts.size();
        };

        QStringList expect;
        for (int i = 0; i < 20; ++i) {
            const QByteArray text = "HB;" + QByteArray::number(i) + '\n';
            QCOMPARE(sender.writeDatagram(text, QHostAddress::LocalHost, kPort), qint64(text.size()));
            expect << kSensor1 + QLatin1Char(' ') + QString::fromLatin1(text);
        }
        QTRY_COMPARE_WITH_TIMEOUT(count(), 20, kWaitMs);
        {
            QMutexLocker lock(&seen->mutex);
            QCOMPARE(seen->texts, expect);
            // Sent at once, they came in one or two batches, not one by one.
            QVERIFY2(seen->calls <= 3, qPrintable(QString::number(seen->calls)));
        }

        // A batch on its way when the subscription ends is dropped.
        for (int i = 0; i < 5; ++i)
            sender.writeDatagram("HB;late\n", QHostAddress::LocalHost, kPort);
        EventMessageUdpReceiver::unsubscribe(&a);
        {
            QMutexLocker lock(&seen->mutex);
            seen->ended = true;
        }
        QCOMPARE(EventMessageUdpReceiver::openPorts(), QList<quint16>{kPort});
        // Long enough for any batch gathered before the end to be handed on.
        QTest::qWait(4 * EventMessageUdpReceiver::batchMs);
        {
            QMutexLocker lock(&seen->mutex);
            QCOMPARE(seen->afterEnd, 0);
        }
        EventMessageUdpReceiver::unsubscribe(&b);
        QTRY_VERIFY_WITH_TIMEOUT(EventMessageUdpReceiver::openPorts().isEmpty(), kWaitMs);
    }

    // A batch already gathered for a subscriber, held in the port's thread
    // between taking it and handing it over while the subscription ends:
    // once unsubscribe() has returned, none of it is delivered.
    void batchHeldWhileSubscriptionEnds()
    {
        constexpr quint16 kPort = 62207;
        std::atomic<int> delivered{0};
        QObject a;
        QObject b;  // keeps the port open once `a` has gone
        QVERIFY(EventMessageUdpReceiver::subscribe(
            &a, kPort, false, kSensor1, {kSensor1},
            [&delivered](const QVector<EventMessageUdpReceiver::Datagram> &) { ++delivered; }));
        QVERIFY(EventMessageUdpReceiver::subscribe(&b, kPort, false, kSensor2, {kSensor2},
                                                   [](const QVector<EventMessageUdpReceiver::Datagram> &) {}));
        QSemaphore held, release;
        EventMessageUdpReceiver::setHandOverHook([&](quint16 port) {
            if (port != kPort)
                return;
            held.release();
            release.tryAcquire(1, kWaitMs);
        });
        QUdpSocket sender;
        QVERIFY(sender.bind(QHostAddress(kSensor1), 0));
        sender.writeDatagram("HB;held\n", QHostAddress::LocalHost, kPort);
        const bool wasHeld = held.tryAcquire(1, kWaitMs);
        EventMessageUdpReceiver::unsubscribe(&a);
        const int deliveredBeforeRelease = delivered.load();
        release.release();
        EventMessageUdpReceiver::setHandOverHook(nullptr);
        QVERIFY(wasHeld);
        QCOMPARE(deliveredBeforeRelease, 0);
        // Long enough for the held batch to be handed on.
        QTest::qWait(4 * EventMessageUdpReceiver::batchMs);
        QCOMPARE(delivered.load(), 0);
        EventMessageUdpReceiver::unsubscribe(&b);
        QTRY_VERIFY_WITH_TIMEOUT(EventMessageUdpReceiver::openPorts().isEmpty(), kWaitMs);
    }

    // Datagrams sent as a stream, a large one among them, arrive whole and in
    // order over several batches; closing the port while they still come
    // stops its reader in time, and the port is free at once.
    void receiverStreamsWholeDatagramsAndStops()
    {
        constexpr quint16 kPort = 62207;
        struct Seen {
            QMutex mutex;
            QList<QByteArray> data;
        };
        auto seen = std::make_shared<Seen>();
        QObject a;
        QVERIFY(EventMessageUdpReceiver::subscribe(
            &a, kPort, false, kSensor1, {kSensor1},
            [seen](const QVector<EventMessageUdpReceiver::Datagram> &datagrams) {
                QMutexLocker lock(&seen->mutex);
                for (const auto &d : datagrams)
                    seen->data << d.data;
            }));
        QUdpSocket sender;
        QVERIFY(sender.bind(QHostAddress(kSensor1), 0));
        auto count = [seen]() {
            QMutexLocker lock(&seen->mutex);
            return seen->data.size();
        };
        QList<QByteArray> expect;
        // The largest payload an IPv4 datagram carries, a zero byte in it.
        QByteArray large(65507, 'x');
        large[100] = '\0';
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 30; ++i) {
                const QByteArray text = "HB;" + QByteArray::number(round * 100 + i) + '\n';
                QCOMPARE(sender.writeDatagram(text, QHostAddress::LocalHost, kPort), qint64(text.size()));
                expect << text;
            }
            if (round == 1) {
                QCOMPARE(sender.writeDatagram(large, QHostAddress::LocalHost, kPort), qint64(large.size()));
                expect << large;
            }
            // Spread over batches: the reader goes on reading on its beat.
            QTRY_COMPARE_WITH_TIMEOUT(count(), expect.size(), kWaitMs);
        }
        {
            QMutexLocker lock(&seen->mutex);
            QCOMPARE(seen->data.size(), expect.size());
            for (int i = 0; i < expect.size(); ++i)
                QVERIFY2(seen->data.at(i) == expect.at(i), qPrintable(QString::number(i)));
        }

        // Closed while the reader sleeps between batches of a steady stream.
        for (int i = 0; i < 5; ++i) {
            sender.writeDatagram("HB;more\n", QHostAddress::LocalHost, kPort);
            QTest::qWait(EventMessageUdpReceiver::batchMs / 4);
        }
        EventMessageUdpReceiver::unsubscribe(&a);
        QVERIFY(EventMessageUdpReceiver::openPorts().isEmpty());
        QUdpSocket probe;
        QVERIFY2(probe.bind(QHostAddress::AnyIPv4, kPort), "port still held");
    }

    // Re-opening replaces the socket: a new port, the old one released.
    void reopenOtherPort()
    {
        auto worker = std::make_unique<applicationdataclass>();
        applicationdataclass *w = worker.get();
        tellAddresses(w);
        QVERIFY(openUdp(w, 0, 0, 62203));
        QVERIFY(openUdp(w, 0, 0, 62204));
        QCOMPARE(EventMessageUdpReceiver::openPorts(), QList<quint16>{62204});
        worker.reset();
        QVERIFY(EventMessageUdpReceiver::openPorts().isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_EventMessageWorker)
#include "tst_eventmessageworker.moc"
