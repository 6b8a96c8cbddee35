// How a target-list stream keeps the lists between its receive thread and
// the getters, without a network: lists are handed out oldest first, each
// once; a reader one list late loses none; a reader further behind loses the
// oldest waiting and the loss is counted; a store or a hand-out moves buffers
// instead of copying 660 KiB.

#include <QtTest>

#include <cstring>
#include <set>

#include "apiimplementation.h"

namespace {

constexpr std::size_t kList = sizeof(VMR6400_TargetList_t);

void stamp(std::vector<unsigned char> &bytes, int16_t counter)
{
    std::memcpy(bytes.data() + 16, &counter, 2); // frame counter
}

int16_t counterOf(const std::vector<unsigned char> &bytes)
{
    int16_t c = 0;
    std::memcpy(&c, bytes.data() + 16, 2);
    return c;
}

// A get as the getters make it, on the record alone: "-" when nothing new,
// else the frame counter of the list handed out as new.
QString get(sensorapi::ListStreamRecord &r)
{
    if (!r.blockStored || r.alreadyRead)
        return QStringLiteral("-");
    const int16_t c = counterOf(r.buffer);
    r.listHandedOut();
    return QString::number(c);
}

} // namespace

class tst_ListStore : public QObject
{
    Q_OBJECT

private slots:
    void order_data()
    {
        // events: a digit n is the sensor's list n arriving, g a get.
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("gets");     // what each get handed out
        QTest::addColumn<int>("dropped");

        QTest::newRow("nothing yet") << "g" << "-" << 0;
        QTest::newRow("new, then read before") << "1gg" << "1 -" << 0;
        QTest::newRow("reader in step") << "1g2g3g" << "1 2 3" << 0;
        QTest::newRow("one poll a little late") << "12gg3g" << "1 2 3" << 0;
        QTest::newRow("late, then caught up") << "12g3gg4gg" << "1 2 3 4 -" << 0;
        QTest::newRow("stays one behind") << "12g3g4g5gg" << "1 2 3 4 5" << 0;
        QTest::newRow("two behind once") << "12g34gg" << "1 3 4" << 1;
        QTest::newRow("more than one list behind") << "123gg" << "2 3" << 1;
        QTest::newRow("far behind") << "12345ggg" << "4 5 -" << 3;
        QTest::newRow("read before keeps its list") << "1gg2g" << "1 - 2" << 0;
    }

    void order()
    {
        QFETCH(QString, events);
        QFETCH(QString, gets);
        QFETCH(int, dropped);

        sensorapi::VMR6400_handleTargetList_t record;
        record.buffer.assign(kList, 0);
        record.clearLists();
        std::vector<unsigned char> receive(kList);
        QStringList handedOut;
        for (const QChar e : events) {
            if (e == QLatin1Char('g')) {
                handedOut << get(record);
                continue;
            }
            if (receive.size() < kList)
                receive.assign(kList, 0);
            stamp(receive, int16_t(e.digitValue()));
            record.storeList(receive, kList);
        }
        QCOMPARE(handedOut.join(QLatin1Char(' ')), gets);
        QCOMPARE(int(record.droppedLists), dropped);
    }

    // Storing and handing out only move buffers: after the first lists, the
    // receive buffer, the list a get hands out and the one waiting are always
    // the same three allocations, whatever the order of events.
    void noCopies()
    {
        sensorapi::VMR6400_handleTargetList_t record;
        record.buffer.assign(kList, 0);
        record.clearLists();
        std::vector<unsigned char> receive(kList);
        int16_t n = 0;
        auto arrive = [&] {
            if (receive.size() < kList)
                receive.assign(kList, 0);
            stamp(receive, ++n);
            record.storeList(receive, kList);
        };
        arrive();
        arrive(); // the waiting slot gets its buffer here, once
        get(record);
        std::set<const unsigned char *> seen;
        const char *pattern = "aagagaaagggaaaag";
        for (int round = 0; round < 3; ++round)
            for (const char *p = pattern; *p; ++p) {
                if (*p == 'a')
                    arrive();
                else
                    get(record);
                seen.insert(receive.data());
                seen.insert(record.buffer.data());
                if (!record.pending.empty())
                    seen.insert(record.pending.data());
            }
        QCOMPARE(int(seen.size()), 3);
        QCOMPARE(receive.size(), kList);
    }

    // A restarted stream forgets what was waiting: nothing new until the
    // first whole block of the new connection.
    void clearForgetsWaiting()
    {
        sensorapi::VMR6400_handleTargetList_t record;
        record.buffer.assign(kList, 0);
        record.clearLists();
        std::vector<unsigned char> receive(kList);
        for (int16_t c : {7, 8}) {
            stamp(receive, c);
            record.storeList(receive, kList);
        }
        record.clearLists();
        QCOMPARE(get(record), QStringLiteral("-"));
        stamp(receive, 1);
        record.storeList(receive, kList);
        QCOMPARE(get(record), QStringLiteral("1"));
        QCOMPARE(get(record), QStringLiteral("-"));
    }
};

QTEST_GUILESS_MAIN(tst_ListStore)
#include "tst_liststore.moc"
