// The two verdicts that end a connection's wait on a quiet link, step by
// step on a clock the test moves: a transfer's stall (no byte, no segment
// and enough round trips) and a silent list stream's dead link (bytes left
// unacknowledged and no byte on any socket of the connection). Each row
// holds one safeguard so that losing it changes the verdict.
// test-options: ASAN
#include "tcpstate.h"

#include <QtTest>

#include <chrono>

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class TestLinkRules : public QObject
{
    Q_OBJECT
private slots:
    void stallRule_data();
    void stallRule();
    void deadLinkRule_data();
    void deadLinkRule();
};

// One look at the watch: after `atMs` from the start, with the socket's
// segment count and round trip as the kernel would give them.
struct Look
{
    int atMs;
    int64_t segments;
    long long roundTripMs;
    bool stalled;
};
Q_DECLARE_METATYPE(QVector<Look>)

void TestLinkRules::stallRule_data()
{
    QTest::addColumn<QVector<Look>>("looks");
    QTest::addColumn<long long>("quietMs"); // noted at the stalled verdict
    // The stall time is 1000 ms in every row; the start's segment count 10.
    QTest::newRow("nothing moves on a fast link") << QVector<Look>{{999, 10, 5, false}, {1000, 10, 5, true}} << 1000LL;
    // Segments that reach the far end keep a link whose bytes wait behind
    // a lost one alive, and the stall counts again from the last of them.
    QTest::newRow("segments move, no byte")
        << QVector<Look>{{1500, 13, 5, false}, {2400, 13, 5, false}, {2500, 13, 5, true}} << 2500LL;
    QTest::newRow("segments move again") << QVector<Look>{{1200, 11, 5, false},
                                                          {2300, 12, 5, false},
                                                          {3299, 12, 5, false},
                                                          {3300, 12, 5, true}}
                                         << 3300LL;
    // A retransmission backs off by its round trip: a link whose round trip
    // is 400 ms stalls after four of them, not at the stall time.
    QTest::newRow("long round trip") << QVector<Look>{{1000, 10, 400, false},
                                                      {1599, 10, 400, false},
                                                      {1600, 10, 400, true}}
                                     << 1600LL;
    // A kernel that gives no counts: the time alone judges.
    QTest::newRow("no segment count") << QVector<Look>{{1000, -1, 0, true}} << 1000LL;
}

void TestLinkRules::stallRule()
{
    QFETCH(QVector<Look>, looks);
    QFETCH(long long, quietMs);
    const auto start = Clock::now();
    sensorapi::StallWatch watch(1000, looks.first().segments < 0 ? -1 : 10, start);
    for (const Look &look : looks) {
        sensorapi::TcpState state;
        state.segments = look.segments;
        state.roundTripMs = look.roundTripMs;
        QVERIFY2(watch.stalled(start + milliseconds(look.atMs), state) == look.stalled,
                 qPrintable(QStringLiteral("at %1 ms").arg(look.atMs)));
    }
    QCOMPARE(sensorapi::lastStallQuietMs(), quietMs);
    // A byte that moves starts the quiet time again.
    const auto later = start + milliseconds(looks.last().atMs);
    watch.moved(later);
    sensorapi::TcpState state;
    state.segments = looks.last().segments;
    QVERIFY(!watch.stalled(later + milliseconds(999), state));
}

// What the receive thread does on a silent turn, at `atMs`.
struct Turn
{
    enum Kind { Look, KeepAlive, Byte } kind;
    int atMs;
    int outstanding; // bytes the socket holds unacknowledged (Look)
    long long quietMs; // since a byte on any socket; -1: this stream's only
    bool dead; // the verdict after the turn
};
Q_DECLARE_METATYPE(QVector<Turn>)

void TestLinkRules::deadLinkRule_data()
{
    QTest::addColumn<QVector<Turn>>("turns");
    // Floor 15000 ms, four acknowledgement times, 1000 ms of silence before
    // the first keep-alive; the socket's acknowledgement time is 20 ms, so
    // the floor rules.
    using T = Turn;
    QTest::newRow("keep-alive never acknowledged") << QVector<Turn>{
        {T::KeepAlive, 0, 0, 0, false}, {T::Look, 13999, 1, 15000, false}, {T::Look, 14000, 1, 15000, true}};
    // A write on a link just gone down may answer with a failure and still
    // queue its byte: the byte left unacknowledged starts the clock.
    QTest::newRow("keep-alive failed, byte queued") << QVector<Turn>{{T::Look, 0, 1, 1000, false},
                                                                     {T::Look, 5000, 1, 6000, false},
                                                                     {T::Look, 13999, 1, 15000, false},
                                                                     {T::Look, 14000, 1, 15000, true}};
    // The sensor still sends on another socket (a transfer, the command
    // channel): its acknowledgement queues behind that data, the link lives.
    QTest::newRow("bytes on another socket") << QVector<Turn>{{T::KeepAlive, 0, 0, 0, false},
                                                              {T::Look, 14000, 1, 200, false},
                                                              {T::Look, 28000, 1, 14999, false},
                                                              {T::Look, 28001, 1, 15000, true}};
    QTest::newRow("acknowledged in time") << QVector<Turn>{{T::KeepAlive, 0, 0, 0, false},
                                                           {T::Look, 10000, 0, 11000, false},
                                                           {T::Look, 10050, 1, 11050, false},
                                                           {T::Look, 24049, 1, 25049, false},
                                                           {T::Look, 24050, 1, 25050, true}};
    QTest::newRow("a byte on the stream") << QVector<Turn>{{T::KeepAlive, 0, 0, 0, false},
                                                           {T::Byte, 10000, 0, 0, false},
                                                           {T::Look, 11000, 1, 1000, false},
                                                           {T::Look, 25000, 1, 15000, true}};
    QTest::newRow("no connection activity known")
        << QVector<Turn>{{T::KeepAlive, 0, 0, 0, false}, {T::Look, 14999, 1, -1, false}, {T::Look, 15000, 1, -1, true}};
}

void TestLinkRules::deadLinkRule()
{
    QFETCH(QVector<Turn>, turns);
    const auto start = Clock::now();
    sensorapi::DeadLinkClock clock(15000, 4, 1000);
    for (const Turn &t : turns) {
        const auto now = start + milliseconds(t.atMs);
        switch (t.kind) {
        case Turn::KeepAlive: clock.sent(now, 20); break;
        case Turn::Byte: clock.received(); break;
        case Turn::Look: clock.look(now, t.outstanding, [] { return 20LL; }); break;
        }
        QVERIFY2(clock.dead(now, t.quietMs) == t.dead, qPrintable(QStringLiteral("at %1 ms").arg(t.atMs)));
    }
}

QTEST_GUILESS_MAIN(TestLinkRules)
#include "tst_linkrules.moc"
