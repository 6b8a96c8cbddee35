// How a target-list stream keeps the lists between its receive thread and
// the getters, without a network: lists are handed out oldest first, each
// once; a reader up to three lists late loses none; a reader further behind
// loses the oldest unread and the loss is counted; a store or a hand-out moves buffers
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
        QTest::newRow("lists come in a burst") << "12g34gg" << "1 2 3" << 0;
        QTest::newRow("four waiting") << "1234gggg" << "1 2 3 4" << 0;
        QTest::newRow("more than three behind") << "12345gg" << "2 3" << 1;
        QTest::newRow("far behind") << "1234567ggggg" << "4 5 6 7 -" << 3;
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

    // Storing and handing out only move buffers: once there are enough of
    // them to go round, the same allocations keep circulating, whatever the
    // order of events (no list is copied, none allocated per list).
    void noCopies()
    {
        sensorapi::VMR6400_handleTargetList_t record;
        record.buffer.assign(kList, 0);
        record.clearLists();
        std::vector<unsigned char> receive(kList);
        int16_t n = 0;
        std::set<const unsigned char *> seen;
        auto note = [&] {
            seen.insert(receive.data());
            seen.insert(record.buffer.data());
            for (const auto &w : record.waiting)
                seen.insert(w.data());
            for (const auto &s : record.spares)
                seen.insert(s.data());
        };
        auto run = [&](const char *pattern) {
            for (const char *p = pattern; *p; ++p) {
                if (*p == 'a') {
                    if (receive.size() < kList)
                        receive.assign(kList, 0);
                    stamp(receive, ++n);
                    record.storeList(receive, kList);
                } else {
                    get(record);
                }
                note();
            }
        };
        const char *pattern = "aagagaaagggaaaaggggaaaaaagggg";
        run(pattern);
        const std::size_t afterFirst = seen.size();
        for (int round = 0; round < 3; ++round)
            run(pattern);
        QCOMPARE(seen.size(), afterFirst);
        QVERIFY(seen.size() <= sensorapi::ListStreamRecord::WaitingMax + 3);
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
        auto arrive = [&](int16_t c) {
            if (receive.size() < kList)
                receive.assign(kList, 0);
            stamp(receive, c);
            record.storeList(receive, kList);
        };
        arrive(7);
        arrive(8);
        record.clearLists();
        QCOMPARE(get(record), QStringLiteral("-"));
        arrive(1);
        QCOMPARE(get(record), QStringLiteral("1"));
        QCOMPARE(get(record), QStringLiteral("-"));
    }
};

QTEST_GUILESS_MAIN(tst_ListStore)
#include "tst_liststore.moc"
