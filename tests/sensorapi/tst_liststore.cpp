// How a target-list stream keeps the lists between its receive thread and
// the getters, without a network: the newest get hands out the newest list,
// the unread get the oldest not handed out yet, each list once as new; an
// unread reader up to eight lists late loses none, one further behind loses
// the oldest unread and the loss is counted; a store moves buffers instead
// of copying 660 KiB.
// test-options: ASAN TSAN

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
// else the frame counter of the list handed out as new. unread: the oldest
// list not handed out yet, else the newest.
QString get(sensorapi::ListStreamRecord &r, bool unread)
{
    const int slot = unread ? r.oldestUnreadSlot() : r.newestSlot();
    if (slot < 0 || r.slotSeq[slot] <= r.handedSeq)
        return QStringLiteral("-");
    r.handedSeq = r.slotSeq[slot];
    return QString::number(counterOf(r.kept[slot]));
}

} // namespace

class tst_ListStore : public QObject
{
    Q_OBJECT

private slots:
    void order_data()
    {
        // events: a digit or A-F is the sensor's list 0-9 or 10-15 arriving,
        // u an unread get, n a newest get. The store keeps eight lists.
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("gets");     // what each get handed out
        QTest::addColumn<int>("dropped");

        QTest::newRow("nothing yet") << "un" << "- -" << 0;
        QTest::newRow("new, then read before") << "1uu" << "1 -" << 0;
        QTest::newRow("reader in step") << "1u2u3u" << "1 2 3" << 0;
        QTest::newRow("one poll a little late") << "12uu3u" << "1 2 3" << 0;
        QTest::newRow("lists come in a burst") << "12u34uu" << "1 2 3" << 0;
        QTest::newRow("eight waiting") << "12345678uuuuuuuuu" << "1 2 3 4 5 6 7 8 -" << 0;
        QTest::newRow("more than eight behind") << "123456789uu" << "2 3" << 1;
        QTest::newRow("far behind") << "123456789ABCDuuuuuu" << "6 7 8 9 10 11" << 5;
        QTest::newRow("newest skips to the present") << "123n" << "3" << 0;
        QTest::newRow("newest, then read before") << "12nn3n" << "2 - 3" << 0;
        QTest::newRow("skipped lists are not unread") << "123n4uu" << "3 4 -" << 0;
        QTest::newRow("unread, then newest") << "1234u5n" << "1 5" << 0;
        QTest::newRow("newest reader far behind") << "123456789An" << "10" << 2;
    }

    void order()
    {
        QFETCH(QString, events);
        QFETCH(QString, gets);
        QFETCH(int, dropped);

        sensorapi::VMR6400_handleTargetList_t record;
        record.clearLists();
        std::vector<unsigned char> receive(kList);
        QStringList handedOut;
        for (const QChar e : events) {
            if (e == QLatin1Char('u') || e == QLatin1Char('n')) {
                handedOut << get(record, e == QLatin1Char('u'));
                continue;
            }
            if (receive.size() < kList)
                receive.assign(kList, 0);
            stamp(receive, int16_t(e.isDigit() ? e.digitValue() : e.toLatin1() - 'A' + 10));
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
        record.clearLists();
        std::vector<unsigned char> receive(kList);
        int16_t n = 0;
        std::set<const unsigned char *> seen;
        auto note = [&] {
            if (!receive.empty())
                seen.insert(receive.data());
            for (const auto &slot : record.kept)
                if (!slot.empty())
                    seen.insert(slot.data());
        };
        auto run = [&](const char *pattern) {
            for (const char *p = pattern; *p; ++p) {
                if (*p == 'a') {
                    if (receive.size() < kList)
                        receive.assign(kList, 0);
                    stamp(receive, ++n);
                    record.storeList(receive, kList);
                } else {
                    get(record, *p == 'u');
                }
                note();
            }
        };
        const char *pattern = "aauaunaaauuuaaaaunuuaaaaaanuuuaaaaaaaaaauuuuuuuuuu";
        run(pattern);
        const std::size_t afterFirst = seen.size();
        for (int round = 0; round < 3; ++round)
            run(pattern);
        QCOMPARE(seen.size(), afterFirst);
        QVERIFY(seen.size() <= sensorapi::ListStreamRecord::SlotCount + 1);
        QCOMPARE(receive.size(), kList);
    }

    // A restarted stream forgets what was waiting: nothing new until the
    // first whole block of the new connection.
    void clearForgetsWaiting()
    {
        sensorapi::VMR6400_handleTargetList_t record;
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
        QCOMPARE(get(record, true), QStringLiteral("-"));
        QCOMPARE(get(record, false), QStringLiteral("-"));
        arrive(1);
        QCOMPARE(get(record, true), QStringLiteral("1"));
        QCOMPARE(get(record, false), QStringLiteral("-"));
    }
};

QTEST_GUILESS_MAIN(tst_ListStore)
#include "tst_liststore.moc"
