// test-options: SENSOR
// The simulated sensor's event messages: the lines its traffic scene gives,
// and the worker receiving them over UDP and TCP from a running sensor, with
// the output settings changed through the sensor API.

#include <QMetaMethod>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <memory>

#include "eventmessagecounting.h"
#include "eventmessageformat.h"
#include "eventmessagestream.h"
#include "eventmessageworker.h"
#include "simulatedsensor.h"
#include "trafficscene.h"
#include "vmr6400api.h"

namespace {

constexpr int kWaitMs = 10000;

std::unique_ptr<sim::SimulatedSensor> startSensor(const char *address)
{
    sim::SensorOptions o;
    o.address = address;
    o.rate = 20;
    auto s = std::make_unique<sim::SimulatedSensor>(o);
    std::string error;
    if (!s->start(&error))
        qWarning() << "sensor did not start:" << QString::fromStdString(error);
    return s;
}

bool hasLine(const QSignalSpy &spy, const QString &prefix)
{
    for (const QList<QVariant> &args : spy)
        if (args.at(1).toString().startsWith(prefix))
            return true;
    return false;
}

} // namespace

class tst_EventMessageSim : public QObject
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

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
    }

    // Sixty seconds of the default scene: every line is well formed and
    // countable, the queue is reported once a second, vehicles crossing the
    // line give motion-zone lines of known classes.
    void generatedLines()
    {
        sim::TrafficScene scene("default");
        sim::EventMessageGenerator gen;
        const double rate = 20;
        const QDateTime now(QDate(2024, 5, 6), QTime(7, 8, 9, 10));
        int mz = 0, pz = 0, lz = 0, hb = 0;
        QSet<int> classes;
        for (uint32_t tick = 1; tick <= 60 * 20; ++tick) {
            scene.advance(1.0 / rate);
            for (const QByteArray &l : gen.onTick(scene, tick, rate, now)) {
                QVERIFY(l.endsWith('\n'));
                const QString line = QString::fromLatin1(l.chopped(1));
                QVERIFY(line.count(QLatin1Char('\n')) == 0);
                const EventMessageCount c = parseEventMessageForCounting(line);
                QVERIFY2(c.kind != EventMessageCount::Error, qPrintable(line));
                if (line.startsWith(QLatin1String("MZ;"))) {
                    ++mz;
                    QCOMPARE(line.split(';').size(), 12);
                    QVERIFY(c.zone >= 1 && c.zone <= 4);
                    classes.insert(c.classCode);
                } else if (line.startsWith(QLatin1String("PZ;"))) {
                    ++pz;
                    // Three cars stand at the stop line of the default scene.
                    QCOMPARE(line, QStringLiteral("PZ;2024.05.06_07.08.09.010;05;015;03;0;5;1;00;03;00;00"));
                } else if (line.startsWith(QLatin1String("LZ;"))) {
                    ++lz;
                    const QByteArray covered = l.left(l.lastIndexOf(';') + 1);
                    const QByteArray crc = l.mid(covered.size(), 2);
                    QCOMPARE(crc, QByteArray::number(simevents::crc8(covered), 16).toUpper()
                                      .rightJustified(2, '0'));
                } else {
                    QVERIFY(line.startsWith(QLatin1String("HB;")));
                    ++hb;
                }
            }
        }
        QCOMPARE(pz, 60);
        QCOMPARE(lz, 60);
        QCOMPARE(hb, 12);
        QVERIFY2(mz >= 20, qPrintable(QString::number(mz)));
        QVERIFY(classes.contains(simevents::CarLarge));
        QVERIFY(classes.contains(simevents::Bike));
        QVERIFY(classes.contains(simevents::Pedestrian));
    }

    // The known reference: CRC-8 (poly 0x07, init 0) of "123456789" is 0xF4.
    void crc()
    {
        QCOMPARE(int(simevents::crc8("123456789")), 0xF4);
        QCOMPARE(simevents::loopZoneLine(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6)), 5, 0).left(33),
                 QByteArray("LZ;2024.01.02_03.04.05.006;000000"));
    }

    // A running sensor: lines over UDP (default settings: broadcast to 62200)
    // and over TCP; then the output moved to another port through the API.
    void fromRunningSensor()
    {
        auto sensor = startSensor("127.0.0.2");
        QVERIFY(sensor->isRunning());

        auto worker = std::make_unique<applicationdataclass>();
        QSignalSpy lines(worker.get(), &applicationdataclass::signalDataMessageReceived);
        inTestThread(lines, worker.get(), &applicationdataclass::signalDataMessageReceived);
        applicationdataclass *w = worker.get();
        post(w, [w]() {
            w->slotSetConnectedAddress(0, QStringLiteral("127.0.0.2"));
            w->slotInitUDPSocket(0, 0, 0, 0, 0, 0, 0);
        });
        QTRY_VERIFY_WITH_TIMEOUT(hasLine(lines, QStringLiteral("PZ;")), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(hasLine(lines, QStringLiteral("MZ;")), kWaitMs);
        for (const QList<QVariant> &args : lines)
            QCOMPARE(args.at(0).toInt(), 0);

        // TCP instead of UDP.
        post(w, [w]() {
            w->slotCloseSocket();
            w->slotInitTCPSocket(0);
        });
        QTRY_COMPARE_WITH_TIMEOUT(w->udpPort(), quint16(0), kWaitMs);
        QCoreApplication::sendPostedEvents(&lines, QEvent::MetaCall); // lines already on their way
        lines.clear();
        QTRY_VERIFY_WITH_TIMEOUT(hasLine(lines, QStringLiteral("LZ;")), kWaitMs);
        post(w, [w]() { w->slotCloseTCPSocket(); });

        // The sensor told to send to 127.0.0.1:62210.
        APIHandle_t h = nullptr;
        QCOMPARE(VMR6400_openConnection(&h, 127, 0, 0, 2), 0);
        QCOMPARE(VMR6400_setUdpSettings(h, 2, 62210, 127, 0, 0, 1), 0);
        post(w, [w]() { w->slotInitUDPSocket(0, 2, 62210, 127, 0, 0, 1); });
        QTRY_COMPARE_WITH_TIMEOUT(w->udpPort(), quint16(62210), kWaitMs);
        QCoreApplication::sendPostedEvents(&lines, QEvent::MetaCall); // lines already on their way
        lines.clear();
        QTRY_VERIFY_WITH_TIMEOUT(hasLine(lines, QStringLiteral("PZ;")), kWaitMs);
        QCOMPARE(VMR6400_closeConnection(h), 0);
    }
};

QTEST_GUILESS_MAIN(tst_EventMessageSim)
#include "tst_eventmessagesim.moc"
