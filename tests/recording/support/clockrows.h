#pragma once
// Streams of a sensor that writes its own time into each list, and what the
// lost-list counting rule makes of them: one table for the rule's own test
// and for every reader of a recording (live, recorder, reader's scan, file
// check, recovery). Arrivals are the time stamps the recording gives.

#include "lostframes.h"

#include <QString>
#include <QVector>

#include <algorithm>
#include <cstdint>
#include <random>

namespace clockrows {

// Lists of a sensor with its clock: counter, arrival and the sensor's time.
struct Stream
{
    QVector<int> counters;
    QVector<qint64> stamps;
    QVector<quint32> times;
    void add(int counter, qint64 stamp, quint32 time)
    {
        counters << uint16_t(counter);
        stamps << stamp;
        times << time;
    }
    // n lists from `counter` on, the first arriving at `stamp` and made at
    // `time`, made `cycleMs` apart and arriving `arrivalMs` apart (the same
    // unless given; 0: at once).
    void run(int n, int counter, qint64 stamp, quint32 time, int cycleMs, int arrivalMs = -1)
    {
        if (arrivalMs < 0)
            arrivalMs = cycleMs;
        for (int i = 0; i < n; ++i)
            add(counter + i, stamp + qint64(arrivalMs) * i, time + quint32(cycleMs) * quint32(i));
    }
    qint64 lastStamp() const { return stamps.last(); }
    quint32 lastTime() const { return times.last(); }
};

struct Row
{
    QString name;
    Stream lists;
    uint lost;
    uint restarts;
    QString gaps; // the gaps line, or ""
};

// A sensor on a real clock for the rows below: its cycle wobbles (uniform
// within +-wobbleMs), alternates (cycleMs -+ wobbleMs in turn) or holds,
// and every other time it writes may be a millisecond early; it writes
// whole milliseconds (rounded down); its lists arrive 0 to 2 ms after they
// are made. Seeded, so each row is the same every run.
struct Sensor
{
    Stream lists;
    double cycleMs = 50;
    double wobbleMs = 0;
    bool alternate = false;
    bool everyOtherEarly = false;
    int counter = 62000;
    double made = 0; // ms since the first list
    quint32 timeAtStart = 3000000;
    qint64 arrivalAtStart = 1000000;
    uint gaps = 0;
    qint64 longestGap = 0;

    // n lists, each one cycle after the one before.
    void send(int n)
    {
        for (int i = 0; i < n; ++i) {
            if (!lists.counters.isEmpty())
                next();
            const qint64 arrival = std::max(lists.stamps.isEmpty() ? 0 : lists.lastStamp(),
                                            arrivalAtStart + qint64(made) + qint64(random() % 3));
            if (gapPending) {
                ++gaps;
                longestGap = std::max(longestGap, arrival - lists.lastStamp());
                gapPending = false;
            }
            quint32 time = timeAtStart + quint32(qint64(made));
            if (everyOtherEarly && counter % 2 == 1)
                time -= 1;
            lists.add(counter, arrival, time);
        }
    }
    // n lists made and not sent; a gap where the silence is one.
    void drop(int n, bool gap)
    {
        for (int i = 0; i < n; ++i)
            next();
        gapPending = gapPending || gap;
    }
    // Rebooted after `silenceMs`: the counter at `to`, the clock from 1000
    // or run on.
    void reboot(qint64 silenceMs, int to, bool runOn)
    {
        made += double(silenceMs);
        if (!runOn)
            timeAtStart = quint32(1000 - qint64(made) - qint64(cycleMs));
        counter = to - 1;
        gapPending = true;
    }
    QString gapsText() const { return gaps > 0 ? recording::gapsText(gaps, longestGap) : QString(); }

private:
    std::mt19937 random{20261218};
    bool gapPending = false;
    bool odd = false;
    double uniform() { return double(random()) / 4294967296.0; }
    void next()
    {
        double c = cycleMs;
        if (alternate)
            c += (odd = !odd) ? -wobbleMs : wobbleMs;
        else
            c += wobbleMs * (2 * uniform() - 1);
        made += c;
        counter = uint16_t(counter + 1);
    }
};

inline QVector<Row> rows()
{
    QVector<Row> out;
    auto add = [&](const QString &name, const Stream &s, uint lost, uint restarts, const QString &gaps) {
        out.push_back({name, s, lost, restarts, gaps});
    };
    // A sensor that reboots near counter 62000 (20 lists a second):
    // silent for a while, then its counter at 0 or 5, its clock from
    // the start or run on. It made no list while down: none lost, one
    // restart, its silence a gap.
    for (qint64 silence : {2000, 15000, 60000, 600000})
        for (int after : {0, 5})
            for (bool runOn : {false, true}) {
                Stream s;
                s.run(40, 62000, 1000000, 3000000, 50);
                s.run(20, after, s.lastStamp() + silence, runOn ? s.lastTime() + quint32(silence) : 1000, 50);
                add(QString::asprintf("reboot after %lld s to %d, clock %s", silence / 1000, after,
                                      runOn ? "run on" : "from the start"),
                    s, 0u, 1u, recording::gapsText(1, silence));
            }
    // A small counter rebooting to 0 two seconds later, its clock run on.
    {
        Stream s;
        s.run(40, 300, 1000000, 3000000, 50);
        s.run(20, 0, s.lastStamp() + 2000, s.lastTime() + 2000, 50);
        add(QStringLiteral("reboot from 339 to 0 after 2 s, clock run on"), s, 0u, 1u, recording::gapsText(1, 2000));
    }
    // A reboot whose counter lands 7 % past where 30 s of lists would
    // bring it (600 of them; 642): the clock does not agree.
    {
        Stream s;
        s.run(40, 1000, 1000000, 3000000, 50);
        s.run(20, 1039 + 642, s.lastStamp() + 30000, s.lastTime() + 30000, 50);
        add(QStringLiteral("counter 7 % past what 30 s hold: a restart"), s, 0u, 1u, recording::gapsText(1, 30000));
    }
    // The backlog read at Record comes at once; a skip in it, larger
    // than the lists queued before it, is lists lost: each list keeps
    // the time the sensor made it at.
    struct Skip
    {
        int cycleMs, queued, skipped;
    };
    for (const Skip &k : {Skip{50, 10, 50}, Skip{50, 8, 10}, Skip{10, 10, 50}, Skip{50, 1, 50}}) {
        Stream s;
        s.run(k.queued, 20000, 1000000, 500000, k.cycleMs, 0);
        s.run(10, 20000 + k.queued + k.skipped, 1000000, s.lastTime() + quint32((k.skipped + 1) * k.cycleMs), k.cycleMs,
              0);
        s.run(20, s.counters.last() + 1, 1000000 + k.cycleMs, s.lastTime() + quint32(k.cycleMs), k.cycleMs);
        add(QString::asprintf("%d skipped after %d queued at Record, %d lists a second", k.skipped, k.queued,
                              1000 / k.cycleMs),
            s, uint(k.skipped), 0u, QString());
    }
    // Held 15 s (a stalled link) at 100 and 20 lists a second: the
    // queued lists come at once when it lets go, then the counter shows
    // what the sensor dropped; or all of them kept.
    struct Hold
    {
        int cycleMs, queued, holdMs;
    };
    for (const Hold &h : {Hold{10, 193, 15000}, Hold{10, 0, 15000}, Hold{50, 20, 15000}, Hold{50, 60, 3000}}) {
        Stream s;
        s.run(30, 64000, 1000000, 7000000, h.cycleMs);
        const qint64 resumed = s.lastStamp() + h.holdMs;
        const int made = h.holdMs / h.cycleMs;
        const int queued = std::min(h.queued, made);
        s.run(queued, s.counters.last() + 1, resumed, s.lastTime() + quint32(h.cycleMs), h.cycleMs, 0);
        const uint dropped = uint(made - queued);
        s.run(12, uint16_t(s.counters.last() + 1 + int(dropped)), queued > 0 ? resumed + 1 : resumed,
              s.lastTime() + quint32(h.cycleMs) * (dropped + 1), h.cycleMs);
        add(QString::asprintf("held %d s at %d lists a second, %d queued", h.holdMs / 1000, 1000 / h.cycleMs, queued),
            s, dropped, 0u, recording::gapsText(1, h.holdMs));
    }
    // The sensor made no list for 5 s (its counter waited): a gap only.
    {
        Stream s;
        s.run(30, 100, 1000000, 9000, 50);
        s.run(10, 130, s.lastStamp() + 5000, s.lastTime() + 5000, 50);
        add(QStringLiteral("a 5 s pause, the counter goes on"), s, 0u, 0u, recording::gapsText(1, 5000));
    }
    // The clock set back (time synchronisation) while the counter goes
    // on by one: nothing happened.
    for (quint32 back : {1u, 1000u, 3600000u}) {
        Stream s;
        s.run(30, 100, 1000000, 9000000, 50);
        s.run(10, 130, s.lastStamp() + 50, s.lastTime() - back, 50);
        add(QString::asprintf("the clock back by %u ms, the counter by one", back), s, 0u, 0u, QString());
    }
    // Twenty days with nothing made (the sensor's counter waited): a
    // pause, however far its clock ran.
    {
        Stream s;
        s.run(30, 100, 1000000, 9000000, 50);
        s.run(10, 130, s.lastStamp() + 60000, s.lastTime() + 20u * 86400000u, 50);
        add(QStringLiteral("the clock 20 days on, the counter by one"), s, 0u, 0u, recording::gapsText(1, 60000));
    }
    // The clock's 32 bits wrap after 49.7 days: a step on, and a skip
    // of 5 across it is 5 lost.
    {
        Stream s;
        s.run(30, 100, 1000000, 4294967296u - 30u * 50u, 50);
        s.run(10, 135, s.lastStamp() + 50, s.lastTime() + 6u * 50u, 50);
        add(QStringLiteral("5 skipped across the clock's wrap"), s, 5u, 0u, QString());
    }
    // 15 lists a second: the clock's steps are 66 and 67 ms. 1000 lost
    // agree with 66.7 s at 66.7 ms, though the median step is 67.
    {
        Stream s;
        auto at = [](int k) { return (k * 200) / 3; };
        for (int k = 0; k < 1040; ++k)
            if (k < 30 || k >= 1030)
                s.add(1000 + k, 1000000 + at(k), quint32(500000 + at(k)));
        add(QStringLiteral("1000 lost at 15 lists a second"), s, 1000u, 0u, recording::gapsText(1, at(1030) - at(29)));
    }
    // One step of the clock teaches its cycle: after it, a reboot with
    // the clock run on 60 s is a restart, where the fastest rate would
    // allow the counter's 3536 lists.
    {
        Stream s;
        s.run(2, 62000, 1000000, 3000000, 50);
        s.run(10, 0, s.lastStamp() + 60000, s.lastTime() + 60000, 50);
        add(QStringLiteral("a reboot after one step, clock run on"), s, 0u, 1u, recording::gapsText(1, 60000));
    }
    // Steps by one that cannot be a cycle teach none: a pause of 5 s, or
    // 2 ms; the skip after them is judged by the sensors' range.
    for (quint32 first : {5000u, 2u}) {
        Stream s;
        s.add(500, 1000000, 70000);
        s.add(501, 1000000 + qint64(first), 70000 + first);
        s.run(10, 512, 1000000 + qint64(first) + 550, 70000 + first + 550, 50);
        add(QString::asprintf("first a step of %u ms by one, then 10 skipped", first), s, 10u, 0u,
            (first > 600 ? recording::gapsText(1, first) : QString()));
    }
    // A sensor whose time stays at one value: the arrivals judge, as
    // where it is 0 (a skip in a backlog within what its lists bring;
    // an outage before a restart counted at the cycle).
    {
        Stream s;
        s.run(6, 100, 1000000, 777, 0, 0);
        s.run(4, 111, 1000000, 777, 0, 0);
        s.run(10, 115, 1000050, 777, 0, 50);
        add(QStringLiteral("the clock still: a skip in the burst at the start"), s, 5u, 0u, QString());
    }
    // A clock that stops: from there the arrivals judge again.
    {
        Stream s;
        s.run(20, 40000, 1000000, 9000, 50);
        s.run(10, 40020, s.lastStamp() + 50, s.lastTime(), 0, 50);
        s.run(3, 3, s.lastStamp() + 5000, s.lastTime(), 0, 50);
        add(QStringLiteral("the clock stops, then an outage and a restart"), s, 99u, 1u, recording::gapsText(1, 5000));
    }
    // A silence of 400 ms at 20 lists a second is a gap (past 3 cycles
    // learnt from the arrivals, also where the clock judges the counter).
    {
        Stream s;
        s.run(30, 100, 1000000, 9000, 50);
        s.run(10, 130, s.lastStamp() + 400, s.lastTime() + 400, 50);
        add(QStringLiteral("a 400 ms pause at 20 lists a second"), s, 0u, 0u, recording::gapsText(1, 400));
    }
    // The counter stays for 4 lists while the clock runs, then skips 5:
    // the time between the last two lists agrees.
    {
        Stream s;
        s.run(20, 100, 1000000, 9000, 50);
        s.run(4, 119, s.lastStamp() + 50, s.lastTime() + 50, 50);
        for (int i = 0; i < 4; ++i)
            s.counters[20 + i] = 119;
        s.run(10, 125, s.lastStamp() + 300, s.lastTime() + 300, 50);
        add(QStringLiteral("the counter still while the clock runs, then 5 skipped"), s, 5u, 0u,
            recording::gapsText(1, 300));
    }
    // The clock judges a skip of 50 in the backlog at Record, more than its
    // lists' arrivals hold time for; then it stops, and the arrivals judge a
    // skip of 80 a second later by the time from there on.
    {
        Stream s;
        s.run(10, 300, 1000000, 9000, 50, 0);
        s.run(1, 360, 1000000, s.lastTime() + 51 * 50, 0, 0);
        s.run(20, 361, 1000050, s.lastTime(), 0, 50);
        s.run(5, 461, s.lastStamp() + 50, s.lastTime(), 0, 50);
        add(QStringLiteral("50 skipped by the clock, then it stops and 80 skipped"), s, 130u, 0u, QString());
    }
    // A sensor whose time jitters by 2 ms about its 50 ms cycle: one
    // skipped, the list after it 10 ms late by its clock.
    {
        Stream s;
        const int jitter[] = {0, 2, 0, -2};
        for (int i = 0; i < 30; ++i)
            s.add(100 + i, 1000000 + 50 * i, quint32(9000 + 50 * i + jitter[i % 4]));
        s.add(131, s.lastStamp() + 100, s.lastTime() + 2 * 50 + 8);
        s.run(10, 132, s.lastStamp() + 50, s.lastTime() + 50, 50);
        add(QStringLiteral("1 skipped, the clock 10 ms late"), s, 1u, 0u, QString());
    }
    // Two cycles that ran long (the sensor's clock 100 ms on, the counter
    // by one), then 20 skipped: its cycle stays 50 ms.
    {
        Stream s;
        s.run(20, 100, 1000000, 9000, 50);
        s.add(120, s.lastStamp() + 100, s.lastTime() + 100);
        s.add(121, s.lastStamp() + 100, s.lastTime() + 100);
        s.run(10, 142, s.lastStamp() + 21 * 50, s.lastTime() + 21 * 50, 50);
        add(QStringLiteral("two long cycles, then 20 skipped"), s, 20u, 0u, recording::gapsText(1, 21 * 50));
    }
    // Before any cycle is known: a reboot with the clock run on 60 s, its
    // counter 3 on, is more time than 4 lists take at 5 a second.
    {
        Stream s;
        s.add(2, 1000000, 40000);
        s.run(10, 5, 1060000, 100000, 50);
        add(QStringLiteral("a reboot at the first step, clock run on, counter 3 on"), s, 0u, 1u,
            recording::gapsText(1, 60000));
    }
    // Real clocks: skips of 1, 2, 5 and 50 lists (58 lost) at 20 lists a
    // second, each cycle 50 ms +-20 or +-15 ms, or 40 and 60 ms in turn.
    for (int wobble : {20, 15, -10}) {
        Sensor s;
        s.wobbleMs = std::abs(wobble);
        s.alternate = wobble < 0;
        s.send(40);
        for (int skip : {1, 2, 5, 50}) {
            s.drop(skip, skip >= 5);
            s.send(20);
        }
        add(wobble < 0 ? QStringLiteral("58 lost at 40 and 60 ms in turn")
                       : QString::asprintf("58 lost at 50 +-%d ms", wobble),
            s.lists, 58u, 0u, s.gapsText());
    }
    // 100 lists a second, +-2 ms: 200 lost in skips of 50, 100 and 50.
    {
        Sensor s;
        s.cycleMs = 10;
        s.wobbleMs = 2;
        s.send(40);
        for (int skip : {50, 100, 50}) {
            s.drop(skip, true);
            s.send(30);
        }
        add(QStringLiteral("200 lost at 100 lists a second +-2 ms"), s.lists, 200u, 0u, s.gapsText());
    }
    // 50 +-10 ms with two 30 s outages, the sensor running on: 1200 lost.
    {
        Sensor s;
        s.wobbleMs = 10;
        s.send(40);
        s.drop(600, true);
        s.send(40);
        s.drop(600, true);
        s.send(20);
        add(QStringLiteral("two 30 s outages at 50 +-10 ms"), s.lists, 1200u, 0u, s.gapsText());
    }
    // 100 lists a second, every other time a millisecond early: 100 lost.
    {
        Sensor s;
        s.cycleMs = 10;
        s.everyOtherEarly = true;
        s.send(40);
        s.drop(100, true);
        s.send(20);
        add(QStringLiteral("100 lost, every other time 1 ms early"), s.lists, 100u, 0u, s.gapsText());
    }
    // Rate changes, a skip some lists after each: 20 to 10, 5 and 100 lists
    // a second and back, none of them a gap but the skip's.
    struct Change
    {
        double fromMs, toMs;
        int after, skipped;
    };
    for (const Change &c : {Change{50, 100, 1, 5}, Change{50, 200, 1, 1}, Change{100, 50, 3, 8}, Change{50, 10, 2, 5},
                            Change{50, 200, 8, 50}, Change{10, 50, 1, 1}}) {
        Sensor s;
        s.cycleMs = c.fromMs;
        s.wobbleMs = c.fromMs / 10;
        s.send(40);
        s.cycleMs = c.toMs;
        s.wobbleMs = c.toMs / 10;
        s.send(c.after);
        s.drop(c.skipped, c.skipped >= 3 && (c.skipped + 1) * c.toMs > 200);
        s.send(30);
        add(QString::asprintf("%d lost %d lists after %g to %g lists a second", c.skipped, c.after, 1000 / c.fromMs,
                              1000 / c.toMs),
            s.lists, uint(c.skipped), 0u, s.gapsText());
    }
    // 20 to 10 and back to 20 lists a second, 30 lost after each change.
    {
        Sensor s;
        s.send(40);
        s.cycleMs = 100;
        s.send(1);
        s.drop(30, true);
        s.send(10);
        s.cycleMs = 50;
        s.send(2);
        s.drop(30, true);
        s.send(20);
        add(QStringLiteral("20 to 10 to 20 lists a second, 60 lost"), s.lists, 60u, 0u, s.gapsText());
    }
    // Reboots under a wobbling clock, silent 2 s or 10 min, the clock from
    // the start or run on: a restart, none lost.
    for (int wobble : {20, -10})
        for (qint64 silence : {2000, 600000})
            for (bool runOn : {false, true}) {
                Sensor s;
                s.wobbleMs = std::abs(wobble);
                s.alternate = wobble < 0;
                s.send(40);
                s.reboot(silence, 0, runOn);
                s.send(20);
                add(QString::asprintf("reboot after %lld s, clock %s, at 50 %s", silence / 1000,
                                      runOn ? "run on" : "from the start", wobble < 0 ? "-+10 ms in turn" : "+-20 ms"),
                    s.lists, 0u, 1u, s.gapsText());
            }
    // 2 skipped as the clock was set back an hour: the arrivals tell (the
    // list after them 40 ms late).
    {
        Stream s;
        s.run(30, 100, 1000000, 9000000, 50);
        s.run(10, 132, s.lastStamp() + 190, s.lastTime() - 3600000, 50);
        add(QStringLiteral("2 lost as the clock was set back an hour"), s, 2u, 0u, QString());
    }
    // 700 s without a list at 100 lists a second, the sensor running on:
    // more than the counter counts; the clock tells 70000.
    {
        Sensor s;
        s.cycleMs = 10;
        s.wobbleMs = 1;
        s.send(40);
        s.drop(70000, true);
        s.send(20);
        add(QStringLiteral("70000 lost in 700 s at 100 lists a second"), s.lists, 70000u, 0u, s.gapsText());
    }
    // The cycle creeps 2 % longer while 200 lists are lost.
    {
        Sensor s;
        s.send(40);
        s.cycleMs = 51;
        s.drop(200, true);
        s.send(20);
        add(QStringLiteral("200 lost while the cycle creeps 2 % longer"), s.lists, 200u, 0u, s.gapsText());
    }
    // 45 and 55 ms in turn, the two cycles around a lost list 65 ms each (a
    // wobble wider than the latest steps showed).
    {
        Stream s;
        for (int i = 0; i < 30; ++i)
            s.add(100 + i, 1000000 + 50 * i, quint32(9000 + 50 * i + (i % 2 == 1 ? -5 : 0)));
        s.add(131, s.lastStamp() + 130, s.lastTime() + 130);
        s.run(10, 132, s.lastStamp() + 50, s.lastTime() + 50, 50);
        add(QStringLiteral("1 lost, two cycles of 65 ms at 45 and 55 in turn"), s, 1u, 0u, QString());
    }
    // A skip right after the first step, which came at the long end of a
    // 50 +-20 ms wobble (70 ms); the lost list's two cycles 40 ms each.
    {
        Stream s;
        s.add(500, 1000000, 70000);
        s.add(501, 1000070, 70070);
        s.add(503, 1000150, 70150);
        s.run(20, 504, 1000200, 70200, 50);
        add(QStringLiteral("1 lost after one step of 70 ms, then 40 ms cycles"), s, 1u, 0u, QString());
    }
    // 700 s without a list just after 20 to 100 lists a second: the ring's
    // mean still holds the old rate.
    {
        Sensor s;
        s.send(40);
        s.cycleMs = 10;
        s.send(3);
        s.drop(70000, true);
        s.send(20);
        add(QStringLiteral("70000 lost in 700 s just after 20 to 100 lists a second"), s.lists, 70000u, 0u,
            s.gapsText());
    }
    // 100 lists a second, cycles of 6 and 14 ms in turn: 5 lost.
    {
        Sensor s;
        s.cycleMs = 10;
        s.wobbleMs = 4;
        s.alternate = true;
        s.send(40);
        s.drop(5, false);
        s.send(20);
        add(QStringLiteral("5 lost at 6 and 14 ms in turn"), s.lists, 5u, 0u, s.gapsText());
    }
    return out;
}

// Reboots under the clocks of real sensors, for the rule alone.
inline QVector<Row> rebootRows()
{
    QVector<Row> out;
    auto add = [&](const QString &name, const Stream &s, uint lost, uint restarts, const QString &gaps) {
        out.push_back({name, s, lost, restarts, gaps});
    };
    // Reboots of a long-running sensor (its counter at 541) under the
    // clocks a fast or a wobbling sensor has, silent 2 s to 10 min, to 0 or
    // 5, the clock from the start or run on: a restart, none lost. At 100
    // lists a second a 10 min silence holds nearly the counter's lists.
    struct Clock
    {
        double cycle, wobble;
        bool alternate;
        const char *name;
    };
    for (const Clock &clock : {Clock{10, 2, false, "100 lists a second +-2 ms"},
                               Clock{10, 1, true, "100 lists a second, 9 and 11 ms in turn"},
                               Clock{50, 15, false, "20 lists a second +-15 ms"}})
        for (qint64 silence : {2000, 60000, 300000, 600000})
            for (int to : {0, 5})
                for (bool runOn : {false, true}) {
                    Sensor s;
                    s.cycleMs = clock.cycle;
                    s.wobbleMs = clock.wobble;
                    s.alternate = clock.alternate;
                    s.counter = 501;
                    s.send(40);
                    s.reboot(silence, to, runOn);
                    s.send(20);
                    add(QString::asprintf("541 rebooted after %lld s to %d, clock %s, at %s", silence / 1000, to,
                                          runOn ? "run on" : "from the start", clock.name),
                        s.lists, 0u, 1u, s.gapsText());
                }
    // A clock started again cannot tell the lists a silence held: a reboot
    // whose counter lands where a minute's lists would have put it is a
    // restart all the same.
    {
        Sensor s;
        s.counter = 65536 - 1240;
        s.send(40);
        s.reboot(60000, 0, false);
        s.send(20);
        add(QStringLiteral("reboot after 60 s to where its lists would be, clock from the start"), s.lists, 0u, 1u,
            s.gapsText());
    }
    return out;
}

} // namespace clockrows
