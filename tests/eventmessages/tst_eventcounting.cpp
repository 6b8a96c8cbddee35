// Counting at the edges of its 32-bit fields: a presence line may set a
// class count to the largest value the field holds, and the lines after it
// must not step past it.

#include <QFile>
#include <cstring>
#include <QtTest>

#include <limits>

#include "eventmessagecounting.h"
#include "eventmessagelines.h"

class tst_eventcounting : public QObject
{
    Q_OBJECT

private slots:
    // Found by fuzzing event lines: a presence count of 2147483647, then a
    // motion line of the same class on the same zone.
    void presenceAtLimitThenMotion()
    {
        QFile f(qEnvironmentVariable("VERDANTA_TEST_DATA") + "/presence_max_then_motion.txt");
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
        EventMessageLineCutter cutter;
        const QStringList lines = cutter.append(f.readAll());
        QCOMPARE(lines.size(), 2);

        QList<countingEntry> list = newCountingList();
        QString refused;
        QVERIFY(applyEventMessageCount(list, parseEventMessageForCounting(lines.at(0)), &refused));
        QVERIFY(refused.isEmpty());
        const int32_t full = std::numeric_limits<int32_t>::max();
        QCOMPARE(list.at(4).pedestBike, full);  // kept as the sensor sent it
        QCOMPARE(list.at(4).msgCount, 1);

        const EventMessageCount motion = parseEventMessageForCounting(lines.at(1));
        QCOMPARE(motion.kind, EventMessageCount::Motion);
        QVERIFY(!applyEventMessageCount(list, motion, &refused));
        QCOMPARE(refused, QStringLiteral("ERROR: PEDEST_BIKE of zone 5 cannot count beyond 2147483647"));
        // Refused whole: neither the class nor the message count moved.
        QCOMPARE(list.at(4).pedestBike, full);
        QCOMPARE(list.at(4).msgCount, 1);
    }

    // Every field a line adds to, at its limit: the line is refused by the
    // field's name; one below the limit it still counts.
    void fieldsAtLimit_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("field");  // 0..3 the class counts, 5 the message count
        QTest::addColumn<QString>("name");
        const QString mz = QStringLiteral("MZ;t;07;10.00;%1;1;0;1;1;1;0.00;4.00");
        QTest::newRow("pedestrian 12") << mz.arg(12) << 0 << "PEDEST_BIKE";
        QTest::newRow("car 2") << mz.arg(2) << 1 << "CAR";
        QTest::newRow("car 30") << mz.arg(30) << 1 << "CAR";
        QTest::newRow("small truck") << mz.arg(60) << 2 << "SMALL_TRUCK";
        QTest::newRow("big truck") << mz.arg(70) << 3 << "BIG_TRUCK";
        QTest::newRow("other class, messages") << mz.arg(5) << 5 << "MSG_COUNT";
        QTest::newRow("presence, messages")
            << QStringLiteral("PZ;t;07;010;01;0;1;1;01;02;03;04") << 5 << "MSG_COUNT";
    }
    void fieldsAtLimit()
    {
        QFETCH(QString, line);
        QFETCH(int, field);
        QFETCH(QString, name);
        const EventMessageCount count = parseEventMessageForCounting(line);
        QVERIFY(count.kind == EventMessageCount::Motion || count.kind == EventMessageCount::Presence);
        auto at = [field](countingEntry &e) -> int32_t & {
            switch (field) {
            case 0: return e.pedestBike;
            case 1: return e.car;
            case 2: return e.smallTruck;
            case 3: return e.bigTruck;
            default: return e.msgCount;
            }
        };
        const int32_t full = std::numeric_limits<int32_t>::max();

        QList<countingEntry> list = newCountingList();
        at(list[6]) = full - 1;
        QString refused;
        QVERIFY(applyEventMessageCount(list, count, &refused));
        QVERIFY(refused.isEmpty());
        if (count.kind == EventMessageCount::Motion)
            QCOMPARE(at(list[6]), full);

        list = newCountingList();
        at(list[6]) = full;
        const countingEntry before = list.at(6);
        QVERIFY(!applyEventMessageCount(list, count, &refused));
        QCOMPARE(refused, QStringLiteral("ERROR: %1 of zone 7 cannot count beyond 2147483647").arg(name));
        QVERIFY(std::memcmp(&before, &list.at(6), sizeof before) == 0);
    }
};

QTEST_GUILESS_MAIN(tst_eventcounting)
#include "tst_eventcounting.moc"
