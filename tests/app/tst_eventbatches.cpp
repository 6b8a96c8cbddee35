// test-options: SENSOR
// Event lines from the sensors cross the threads in batches (receiver,
// worker, window); what the window makes of them must be what it makes of
// the same lines handed to it one by one, each shown before the next: the
// counts, the order of the lists and the event log.

#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <cstring>
#include <memory>

#include "appfixture.h"
#include "eventmessageformat.h"
#include "usersettings.h"
#include "eventmessagesender.h"
#include "eventmessageworker.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "platform.h"
#include "prompts.h"
#include "ui_mainwindow.h"

namespace {

constexpr int kWaitMs = 10000;
constexpr int kBurst = 40;  // datagrams sent at once

// A busy sensor's lines: every kind, zones over the whole table, a presence
// line that replaces counts, and a line that cannot be counted.
QList<QByteArray> streamOf(int sensor, int count)
{
    QList<QByteArray> out;
    const int classes[] = {2, 10, 12, 30, 60, 70, 5};
    QDateTime t(QDate(2024, 1, 2), QTime(3, 4, 5, 678));
    uint32_t seed = 977u + uint32_t(sensor);
    auto next = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % uint32_t(n));
    };
    for (int i = 0; i < count; ++i) {
        t = t.addMSecs(3 + next(20));
        const int zone = 1 + next(64);
        const int kind = next(20);
        if (kind < 13)
            out << simevents::motionZoneLine(t, zone, 5.0 + next(9000) / 100.0, classes[next(7)], 1, 0,
                                             1, 1, uint32_t(1000 * sensor + i), 0.0, 4.0);
        else if (kind < 17)
            out << simevents::presenceZoneLine(t, zone, next(80), next(5), 0, 1, 1, next(4), next(12),
                                               next(3), next(3));
        else if (kind < 18)
            out << simevents::loopZoneLine(t, uint32_t(next(1 << 16)), 0);
        else if (kind < 19)
            out << simevents::heartbeatLine(t);
        else
            out << QByteArray("MZ;") + QByteArray::number(i) + ";9x;1.00;30;1;0;1;1;1;0.00;4.00\n";
    }
    return out;
}

QString text(const QByteArray &line)
{
    return QString::fromUtf8(line).remove(QLatin1Char('\n'));
}

QStringList items(const QListView *list)
{
    QStringList out;
    for (int i = 0; i < list->model()->rowCount(); ++i)
        out << list->model()->index(i, 0).data().toString();
    return out;
}

QList<QVariant> tableOf(CountingTableModel *model)
{
    QList<QVariant> out;
    for (int r = 0; r < model->rowCount(); ++r)
        for (int c = 0; c < model->columnCount(); ++c)
            out << model->data(model->index(r, c));
    return out;
}

bool sameCounts(const QList<countingEntry> &a, const QList<countingEntry> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (std::memcmp(&a.at(i), &b.at(i), sizeof(countingEntry)) != 0)
            return false;
    return true;
}

// The log's lines of one sensor ("Sensor<n>;"), in their order.
QStringList logLines(const QString &path, int sensor)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QString prefix = QStringLiteral("Sensor%1;").arg(sensor);
    QStringList out;
    for (const QByteArray &l : f.readAll().split('\n'))
        if (l.startsWith(prefix.toLatin1()))
            out << QString::fromLatin1(l);
    return out;
}

} // namespace

class tst_EventBatches : public QObject, public apptest::AppFixture<>
{
    Q_OBJECT

    std::unique_ptr<MainWindow> window(const QString &file)
    {
        auto w = std::make_unique<MainWindow>(nullptr, 6400, 0);
        prompts.enqueue(dir.filePath(file));
        probe(*w).ui()->pushButtonLogEvents->click();
        if (!probe(*w).eventLogFile())
            qWarning("event log not opened");
        return w;
    }

    // The lines one by one, each shown before the next (the road before
    // batching).
    static void oneByOne(MainWindow &w, const QList<QPair<int, QByteArray>> &lines)
    {
        for (const auto &l : lines) {
            w.slotDataMessageProcessing(uint8_it(l.first), text(l.second));
            w.flushEventMessageLists();
            QCoreApplication::processEvents();
        }
    }

    // Opens both workers over UDP, or over TCP to the running `sensors`.
    static void open(MainWindow &w, bool tcp, const QList<EventMessageSender *> &sensors)
    {
        for (int n = 0; n < 2; ++n) {
            const QString a = n == 0 ? QStringLiteral("127.0.0.2") : QStringLiteral("127.0.0.3");
            emit w.signalSetConnectedAddress_Sensor1(uint8_it(n), a);
            emit w.signalSetConnectedAddress_Sensor2(uint8_it(n), a);
        }
        if (tcp) {
            for (EventMessageSender *s : sensors)
                s->setUdpEnabled(false);
            emit w.signalInitTCPSocket_Sensor1(0);
            if (sensors.size() > 1)
                emit w.signalInitTCPSocket_Sensor2(1);
            for (EventMessageSender *s : sensors)
                QTRY_COMPARE_WITH_TIMEOUT(s->tcpClientCount(), 1, kWaitMs);
            return;
        }
        emit w.signalInitUDPSocket_Sensor1(0, 0, 0, 0, 0, 0, 0);
        emit w.signalInitUDPSocket_Sensor2(1, 0, 0, 0, 0, 0, 0);
        QTRY_COMPARE_WITH_TIMEOUT(probe(w).appData1()->udpPort(), quint16(62200), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(probe(w).appData2()->udpPort(), quint16(62200), kWaitMs);
    }

    // A log of the running row's own.
    static QString logName(const char *name)
    {
        return QStringLiteral("%1-%2").arg(QLatin1String(QTest::currentDataTag()), QLatin1String(name));
    }

    // Lines of a sensor on file so far (every kind is logged).
    static int logged(const QString &path, int sensor) { return logLines(path, sensor).size(); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolate();
    }
    void cleanupTestCase() { release(); }

    void oneSensorSameAsLineByLine_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::newRow("udp") << false;
        QTest::newRow("tcp") << true;
    }
    // One sensor, one line per datagram (or TCP write), sent as fast as the
    // sender goes: the lines share batches; everything the window shows and
    // logs is what the lines one by one give.
    void oneSensorSameAsLineByLine()
    {
        QFETCH(bool, tcp);
        const QList<QByteArray> stream = streamOf(0, 400);
        QList<QPair<int, QByteArray>> lines;
        for (const QByteArray &l : stream)
            lines.append({0, l});

        std::unique_ptr<MainWindow> reference = window(logName("one-by-one.log"));
        oneByOne(*reference, lines);

        std::unique_ptr<MainWindow> batched = window(logName("batched.log"));
        EventMessageSender sensor{QHostAddress(QStringLiteral("127.0.0.2"))};
        QString error;
        QVERIFY2(sensor.start(&error), qPrintable(error));
        open(*batched, tcp, {&sensor});
        QSignalSpy batches(probe(*batched).appData1(), &applicationdataclass::signalDataMessagesReceived);
        // In bursts the socket's receive buffer holds: more at once would
        // be dropped by the system before anyone reads them.
        const QString batchedLog = dir.filePath(logName("batched.log"));
        for (int i = 0; i < stream.size(); ++i) {
            sensor.sendLine(stream.at(i));
            if ((i + 1) % kBurst == 0 || i + 1 == stream.size())
                QTRY_COMPARE_WITH_TIMEOUT(logged(batchedLog, 0), i + 1, kWaitMs);
        }
        batched->flushEventMessageLists();
        reference->flushEventMessageLists();
        // They did travel together (not one wake per datagram).
        QVERIFY2(batches.count() < stream.size(), qPrintable(QString::number(batches.count())));

        QVERIFY(sameCounts(probe(*batched).countingList1(), probe(*reference).countingList1()));
        QVERIFY(sameCounts(probe(*batched).countingList2(), probe(*reference).countingList2()));
        QCOMPARE(tableOf(probe(*batched).countingModel1()), tableOf(probe(*reference).countingModel1()));
        QCOMPARE(tableOf(probe(*batched).countingModel2()), tableOf(probe(*reference).countingModel2()));
        QCOMPARE(items(probe(*batched).ui()->listEventMessages1), items(probe(*reference).ui()->listEventMessages1));
        QCOMPARE(items(probe(*batched).ui()->listEventMessages2), QStringList());
        QCOMPARE(logLines(batchedLog, 0), logLines(dir.filePath(logName("one-by-one.log")), 0));
    }

    void twoSensorsSameAsLineByLine_data() { oneSensorSameAsLineByLine_data(); }
    // Two sensors at once: their lines share the batches; each sensor's
    // counts and log order are those of its lines one by one, and each list
    // ends with that sensor's last lines.
    void twoSensorsSameAsLineByLine()
    {
        QFETCH(bool, tcp);
        const QList<QByteArray> streams[2] = {streamOf(0, 300), streamOf(1, 300)};
        QList<QPair<int, QByteArray>> lines;
        for (int i = 0; i < 300; ++i)
            for (int n = 0; n < 2; ++n)
                lines.append({n, streams[n].at(i)});

        std::unique_ptr<MainWindow> reference = window(logName("two-one-by-one.log"));
        oneByOne(*reference, lines);

        std::unique_ptr<MainWindow> batched = window(logName("two-batched.log"));
        EventMessageSender sensor1{QHostAddress(QStringLiteral("127.0.0.2"))};
        EventMessageSender sensor2{QHostAddress(QStringLiteral("127.0.0.3"))};
        QString error;
        QVERIFY2(sensor1.start(&error), qPrintable(error));
        QVERIFY2(sensor2.start(&error), qPrintable(error));
        open(*batched, tcp, {&sensor1, &sensor2});
        const QString batchedLog = dir.filePath(logName("two-batched.log"));
        const QString referenceLog = dir.filePath(logName("two-one-by-one.log"));
        for (int i = 0; i < 300; ++i) {
            sensor1.sendLine(streams[0].at(i));
            sensor2.sendLine(streams[1].at(i));
            if ((i + 1) % (kBurst / 2) == 0 || i + 1 == 300)
                QTRY_COMPARE_WITH_TIMEOUT(logged(batchedLog, 0) + logged(batchedLog, 1), 2 * (i + 1), kWaitMs);
        }
        batched->flushEventMessageLists();

        QVERIFY(sameCounts(probe(*batched).countingList1(), probe(*reference).countingList1()));
        QVERIFY(sameCounts(probe(*batched).countingList2(), probe(*reference).countingList2()));
        QCOMPARE(tableOf(probe(*batched).countingModel1()), tableOf(probe(*reference).countingModel1()));
        QCOMPARE(tableOf(probe(*batched).countingModel2()), tableOf(probe(*reference).countingModel2()));
        for (int n = 0; n < 2; ++n) {
            QCOMPARE(logLines(batchedLog, n), logLines(referenceLog, n));
            // How many lines a list keeps depends on how the two sensors'
            // lines interleaved; which ones does not.
            QListView *list = n == 0 ? probe(*batched).ui()->listEventMessages1
                                       : probe(*batched).ui()->listEventMessages2;
            const QStringList shown = items(list);
            QVERIFY(shown.size() >= 10 && shown.size() <= 11);
            QStringList expected;
            for (int i = streams[n].size() - shown.size(); i < streams[n].size(); ++i)
                expected << text(streams[n].at(i));
            QCOMPARE(shown, expected);
        }
    }
};

QTEST_MAIN(tst_EventBatches)
#include "tst_eventbatches.moc"
