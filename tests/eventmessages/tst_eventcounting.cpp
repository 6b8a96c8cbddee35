// Counting at the edges of its 32-bit fields: a presence line may set a
// class count to the largest value the field holds, and the lines after it
// must not step past it.

#include <QFile>
#include <cstring>
#include <QtTest>

#include <limits>

#include "countingtablemodel.h"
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

    // The counting table shows what it has announced, and announces by its
    // own signals: a counted zone's changed cells one by one at announce(),
    // a full refresh once over the whole table.
    void countingTableAnnouncesWhatChanged()
    {
        CountingTableModel model;
        QCOMPARE(model.rowCount(), 6);
        QCOMPARE(model.columnCount(), countingZones);
        QCOMPARE(model.headerData(0, Qt::Vertical).toString(), QStringLiteral("PEDEST_BIKE"));
        QCOMPARE(model.headerData(4, Qt::Vertical).toString(), QStringLiteral("QUEUE_LENGTH"));
        QCOMPARE(model.headerData(63, Qt::Horizontal), QVariant(64));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        for (int i = 0; i < 10; ++i)
            QVERIFY(model.count(parseEventMessageForCounting(QStringLiteral("MZ;t;03;1;30;1;0;1;2;1;0;4"))));
        QVERIFY(model.count(parseEventMessageForCounting(QStringLiteral("PZ;t;05;7.5;0;0;1;2;00;02;00;00"))));
        QCOMPARE(model.counts().at(2).car, 10);
        // Counted, not yet shown.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(model.index(1, 2).data(), QVariant(0));

        const QVector<QModelIndex> longer = model.announce();
        QList<QPair<int, int>> cells;
        for (const QList<QVariant> &args : changed) {
            const QModelIndex a = args.at(0).toModelIndex();
            QCOMPARE(a, args.at(1).toModelIndex());
            cells << qMakePair(a.column(), a.row());
        }
        const QList<QPair<int, int>> expected = {{2, 1}, {2, 5}, {4, 1}, {4, 4}, {4, 5}};
        QCOMPARE(cells, expected);
        QCOMPARE(model.index(1, 2).data(), QVariant(10));
        QCOMPARE(model.index(4, 4).data(), QVariant(7.5f));
        // Two digits where one was, and a new queue length: a view may widen.
        QVERIFY(longer.contains(model.index(1, 2)) && longer.contains(model.index(4, 4)));
        QVERIFY(!longer.contains(model.index(1, 4)));
        changed.clear();
        QVERIFY(model.announce().isEmpty());
        QCOMPARE(changed.count(), 0);

        // Reset and a full refresh: one announcement over the whole table.
        model.resetCounts();
        QCOMPARE(model.index(1, 2).data(), QVariant(10));
        model.showAll();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex(), model.index(0, 0));
        QCOMPARE(changed.at(0).at(1).toModelIndex(), model.index(5, countingZones - 1));
        QCOMPARE(model.index(1, 2).data(), QVariant(0));
        QVERIFY(!model.resetQueueLength(countingZones));
    }
};

QTEST_GUILESS_MAIN(tst_eventcounting)
#include "tst_eventcounting.moc"
