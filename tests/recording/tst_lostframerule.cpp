// The lost-list counting rule over many seeded random streams: whatever the
// stamps do (bursts, repeats, steps back, long silences) and whatever the
// counter does (steps back, far jumps, repeats, restarts), the lists counted
// lost never exceed what the elapsed time allows at the fastest rate a
// sensor sends (each new list bringing one such cycle at least), and no
// step back is counted as lost; and a stream whose sensor really dropped
// lists, read through bursts, holds, stalls it queued through and pauses,
// counts exactly the lists it dropped and the restarts it made; and where
// each list carries the sensor's own time, a stream that also reboots (silent,
// then its counter and clock from the start or its clock run on) and skips
// more lists in a backlog than came before them counts exactly as well. The
// seeds are fixed so a failure repeats.
// test-options: ASAN

#include "clockrows.h"
#include "lostframes.h"

#include <QtTest>

#include <algorithm>
#include <random>
#include <vector>

using recording::LostFrameCount;

namespace {

struct Entry
{
    uint16_t counter;
    int64_t stamp;
};

int64_t range(std::mt19937_64 &rng, int64_t from, int64_t to)
{
    return std::uniform_int_distribution<int64_t>(from, to)(rng);
}

bool chance(std::mt19937_64 &rng, double p) { return std::bernoulli_distribution(p)(rng); }

// Any stamps and counters: runs at a random rate with jitter, bursts on one
// stamp or a millisecond apart, silences up to a minute, stamps that repeat
// or step back, and counters that step back, jump, repeat or start again.
std::vector<Entry> wildStream(std::mt19937_64 &rng)
{
    std::vector<Entry> out;
    int64_t stamp = range(rng, -100000, 100000000);
    uint16_t counter = uint16_t(range(rng, 0, 65535));
    const int n = int(range(rng, 50, 1500));
    int64_t cycle = range(rng, 1, 250);
    while (int(out.size()) < n) {
        const int kind = int(range(rng, 0, 99));
        if (kind < 55) { // a run at one rate, with jitter
            for (int k = int(range(rng, 1, 60)); k > 0; --k) {
                stamp += std::max<int64_t>(0, cycle + range(rng, -cycle / 3, cycle / 3));
                out.push_back({++counter, stamp});
            }
        } else if (kind < 65) { // a burst: one stamp, or 1 ms apart
            const bool spread = chance(rng, 0.5);
            for (int k = int(range(rng, 2, 40)); k > 0; --k)
                out.push_back({++counter, stamp += spread ? 1 : 0});
        } else if (kind < 70) { // a silence
            stamp += range(rng, 200, 60000);
            out.push_back({++counter, stamp});
        } else if (kind < 74) { // the clock steps back
            stamp -= range(rng, 1, 100000);
            out.push_back({++counter, stamp});
        } else if (kind < 80) { // the counter steps back
            counter = uint16_t(counter - range(rng, 1, 32767));
            out.push_back({counter, stamp += range(rng, 0, 200)});
        } else if (kind < 85) { // the counter jumps ahead
            counter = uint16_t(counter + range(rng, 2, 32767));
            out.push_back({counter, stamp += range(rng, 0, 200)});
        } else if (kind < 90) { // the counter stays
            for (int k = int(range(rng, 1, 10)); k > 0; --k)
                out.push_back({counter, stamp += range(rng, 0, 100)});
        } else if (kind < 95) { // a restart from a low counter
            counter = uint16_t(range(rng, 0, 10));
            out.push_back({counter, stamp += range(rng, 0, 3000)});
        } else { // another rate
            cycle = range(rng, 1, 250);
        }
    }
    return out;
}

double unit(std::mt19937_64 &rng) { return double(rng() >> 11) * (1.0 / 9007199254740992.0); }

double normal(std::mt19937_64 &rng)
{
    const double u = 1.0 - unit(rng);
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * unit(rng));
}

// A sensor's clock as real ones run: its cycle wobbles (uniform or normal,
// 5-40 %), alternates (40/60 ms at 20 lists a second), or holds a grid its
// stamps jitter about; it creeps by up to 2 % (+-1 %) over tens of seconds, changes
// rate now and then, and writes whole milliseconds rounded down or up.
struct RealClock
{
    enum Kind { Exact, Uniform, Normal, Alternating, Jitter };
    Kind kind = Exact;
    double cycle = 50; // the rate's own cycle (ms)
    double wobble = 0; // a share of the cycle; for Jitter, ms either way
    double drift = 0; // the creep's amplitude, a share of the cycle
    double driftPeriod = 60000;
    bool roundUp = false;
    bool odd = false;
    double made = 0; // when the current list was made (ms, exact)
    double start = 0; // the sensor's time at made = 0

    static RealClock draw(std::mt19937_64 &rng, double cycle)
    {
        RealClock c;
        c.kind = Kind(range(rng, 0, 4));
        c.cycle = cycle;
        if (c.kind == Uniform || c.kind == Normal)
            c.wobble = 0.05 + 0.35 * unit(rng);
        else if (c.kind == Alternating)
            c.wobble = 0.05 + 0.15 * unit(rng);
        else if (c.kind == Jitter)
            c.wobble = 0.5 + 2.5 * unit(rng);
        c.drift = chance(rng, 0.5) ? 0.01 * unit(rng) : 0.0;
        c.driftPeriod = double(range(rng, 20000, 120000));
        c.roundUp = chance(rng, 0.5);
        c.start = double(range(rng, 0, 4000000000));
        return c;
    }
    QString describe() const
    {
        static const char *const names[] = {"exact", "uniform", "normal", "alternating", "jitter"};
        return QStringLiteral("%1 %2, drift %3, rounded %4")
            .arg(QLatin1String(names[kind]))
            .arg(wobble)
            .arg(drift)
            .arg(roundUp ? "up" : "down");
    }
    // The next list is made one cycle on.
    void next(std::mt19937_64 &rng)
    {
        double c = cycle * (1.0 + drift * std::sin(6.283185307179586 * made / driftPeriod));
        if (kind == Uniform)
            c *= 1.0 + wobble * (2.0 * unit(rng) - 1.0);
        else if (kind == Normal)
            c *= 1.0 + wobble / 2.0 * normal(rng);
        else if (kind == Alternating)
            c *= (odd = !odd) ? 1.0 - wobble : 1.0 + wobble;
        made += std::max(1.0, c);
    }
    // The time the sensor writes into the current list.
    uint32_t stamp(std::mt19937_64 &rng) const
    {
        double t = start + made;
        if (kind == Jitter)
            t += wobble * (2.0 * unit(rng) - 1.0);
        return uint32_t(uint64_t(int64_t(roundUp ? std::ceil(t) : std::floor(t))));
    }
};
} // namespace

class tst_lostframerule : public QObject
{
    Q_OBJECT

private slots:
    void boundedByTime()
    {
        const int64_t fastest = LostFrameCount::FastestCycleMs;
        for (uint64_t seed = 1; seed <= 400; ++seed) {
            std::mt19937_64 rng(seed);
            const std::vector<Entry> s = wildStream(rng);
            LostFrameCount count;
            int64_t first = s.front().stamp;
            int64_t latest = first;
            int64_t longestSilence = 0;
            int64_t newLists = 0;
            for (size_t i = 0; i < s.size(); ++i) {
                const int64_t before = latest;
                latest = std::max(latest, s[i].stamp);
                longestSilence = std::max(longestSilence, latest - before);
                const uint16_t w = i == 0 ? 0 : uint16_t(s[i].counter - s[i - 1].counter);
                if (w > 0)
                    ++newLists;
                const LostFrameCount::Step step = count.add(s[i].counter, s[i].stamp, 0);
                const QString where
                    = QStringLiteral("seed %1, list %2: %3 at %4").arg(seed).arg(i).arg(s[i].counter).arg(s[i].stamp);
                // A step loses at most its own new time's lists and the
                // carried slack (the bound, raised by a silence's time); the
                // whole stream at most its time's lists and one for each new
                // list it brought.
                QVERIFY2(int64_t(step.lost) <= (latest - before) / fastest + 1 + int64_t(LostFrameCount::JumpSlackLists)
                                                   + longestSilence / fastest,
                         qPrintable(where));
                QVERIFY2(int64_t(count.lost()) * fastest <= latest - first + newLists * fastest, qPrintable(where));
                if (i == 0)
                    continue;
                if (w == 0)
                    QVERIFY2(step.lost == 0 && !step.restart, qPrintable(where));
                // Back by under half the range in less time than going
                // round takes even at the fastest rate: a restart, and no
                // list lost unless a gap came before it.
                if (w > 32768 && latest - before < 300000)
                    QVERIFY2(step.restart, qPrintable(where));
                if (w > 32768 && latest - before < 300000 && s[i].stamp - s[i - 1].stamp <= LostFrameCount::GapFloorMs)
                    QVERIFY2(step.lost == 0, qPrintable(where));
                QVERIFY2(count.cycleMs() >= double(fastest)
                             && count.cycleMs() <= double(LostFrameCount::SlowestCycleMs),
                         qPrintable(where));
            }
        }
    }

    // A sensor at 5 to 50 lists a second that drops lists now and then,
    // pauses (sends nothing, its counter waits), and whose lists arrive late
    // in bursts (held by the link, or sent at once at the start): the count
    // is exactly the lists it dropped, with no restart.
    void exactWhereTimeHoldsTheLosses()
    {
        for (uint64_t seed = 1; seed <= 400; ++seed) {
            std::mt19937_64 rng(seed * 7919);
            const int64_t cycle = range(rng, 20, 200);
            uint16_t counter = uint16_t(range(rng, 0, 65535));
            int64_t made = 0; // when the sensor made the list
            int64_t arrived = 0; // when it was taken
            uint32_t dropped = 0;
            LostFrameCount count;
            // The first lists, made before the recording, all come at once.
            const int startBurst = int(range(rng, 0, 30));
            made = -startBurst * cycle;
            for (int k = 0; k < startBurst; ++k) {
                count.add(counter++, 0, 0);
                made += cycle;
            }
            int64_t heldUntil = -1;
            const int n = int(range(rng, 100, 2000));
            for (int k = 0; k < n; ++k) {
                made += cycle;
                if (chance(rng, 0.01)) // a pause: nothing sent for a while
                    made += range(rng, 200, 20000);
                // Drops and holds come after a first list: before it, no
                // time tells of them (a hold there is the start's burst).
                const bool seenOne = startBurst > 0 || k > 0;
                if (seenOne && chance(rng, 0.01)) // the link holds the lists, then lets them go
                    heldUntil = made + range(rng, 100, 5000);
                if (seenOne && chance(rng, 0.05)) { // dropped, a few in a row
                    const int run = int(range(rng, 1, 5));
                    for (int d = 0; d < run; ++d, ++counter, made += cycle)
                        ++dropped;
                }
                const int64_t due = made + range(rng, 0, 3);
                arrived = std::max(arrived, heldUntil > made ? heldUntil + (k % 2) : due);
                const LostFrameCount::Step step = count.add(counter++, arrived, 0);
                QVERIFY2(!step.restart,
                         qPrintable(QStringLiteral("seed %1, list %2 at %3 (made %4, cycle %5, %6 dropped so far)")
                                        .arg(seed)
                                        .arg(k)
                                        .arg(arrived)
                                        .arg(made)
                                        .arg(cycle)
                                        .arg(dropped)));
            }
            QVERIFY2(
                count.lost() == dropped,
                qPrintable(QStringLiteral("seed %1: %2 counted, %3 dropped").arg(seed).arg(count.lost()).arg(dropped)));
            QCOMPARE(count.restarts(), 0u);
        }
    }

    // A sensor at 5, 10, 20 or 100 lists a second with known truth: drops
    // now and then, a backlog read at the start (on one stamp, with a few
    // lists skipped in it), stalls of up to 90 s through which it queues
    // what it can (its oldest lists, or its newest) and drops the rest,
    // pauses with nothing sent, restarts (its counter back), and lists that
    // come late in bursts. The count is exactly the lists it dropped, the
    // restarts exactly those it made.
    void exactThroughStallsAndRestarts()
    {
        const int64_t cycles[] = {10, 50, 100, 200};
        for (uint64_t seed = 1; seed <= 300; ++seed) {
            std::mt19937_64 rng(seed * 104729);
            const int64_t cycle = cycles[seed % 4];
            uint16_t counter = uint16_t(range(rng, 0, 65535));
            int64_t made = 0;
            int64_t arrived = 0;
            uint32_t dropped = 0;
            uint32_t restarts = 0;
            QStringList story;
            LostFrameCount count;
            uint16_t previous = counter;
            int64_t previousArrival = 0;
            auto take = [&](int64_t at) {
                arrived = std::max(arrived, at);
                const LostFrameCount::Step step = count.add(counter, arrived, 0);
                if (step.restart)
                    story << QStringLiteral("counted a restart: %1 after %2, %3 ms on")
                                 .arg(counter)
                                 .arg(previous)
                                 .arg(arrived - previousArrival);
                previous = counter++;
                previousArrival = arrived;
            };
            // The backlog read at Record: one stamp, or 1 ms apart; skips
            // of as many lists in all as came before them in the burst.
            const int backlog = int(range(rng, 0, 40));
            const bool spread = chance(rng, 0.5);
            for (int k = 0; k < backlog; ++k) {
                if (k >= 3 && k > int(dropped) && chance(rng, 0.1)) {
                    const int skip = int(range(rng, 1, std::min(k - int(dropped), 5)));
                    counter = uint16_t(counter + skip);
                    dropped += uint32_t(skip);
                    story << QStringLiteral("skip %1 in the backlog").arg(skip);
                }
                take(spread ? k : 0);
            }
            made = backlog > 0 ? backlog : 0;
            const int n = int(range(rng, 100, 1500));
            for (int k = 0; k < n; ++k) {
                const int kind = int(range(rng, 0, 999));
                const bool seenOne = backlog > 0 || k > 0;
                if (seenOne && kind < 40) { // a few dropped
                    const int run = int(range(rng, 1, 5));
                    counter = uint16_t(counter + run);
                    made += run * cycle;
                    dropped += uint32_t(run);
                } else if (seenOne && kind < 52) { // a stall, queued through
                    const int64_t stall = range(rng, 1000, 90000);
                    const int64_t madeInStall = stall / cycle;
                    const int64_t queue = range(rng, 0, 300);
                    const int64_t kept = std::min(queue, madeInStall);
                    const int64_t end = made + stall;
                    const int64_t pace = range(rng, 0, 5); // the link's pace for the queued lists
                    const bool newest = chance(rng, 0.3);
                    story << QStringLiteral("stall %1 ms, %2 made, %3 kept (%4)")
                                 .arg(stall)
                                 .arg(madeInStall)
                                 .arg(kept)
                                 .arg(newest ? "newest" : "oldest");
                    if (newest) {
                        counter = uint16_t(counter + (madeInStall - kept));
                        dropped += uint32_t(madeInStall - kept);
                    }
                    for (int64_t q = 0; q < kept; ++q)
                        take(end + q * pace);
                    if (!newest) {
                        counter = uint16_t(counter + (madeInStall - kept));
                        dropped += uint32_t(madeInStall - kept);
                    }
                    made = end;
                } else if (kind < 60) { // a pause: nothing made for a while
                    made += range(rng, 200, 20000);
                } else if (seenOne && kind < 64) { // a restart: the counter back
                    counter = uint16_t(counter - range(rng, 1, 32767));
                    ++restarts;
                    story << QStringLiteral("restart at list %1").arg(k);
                } else if (seenOne && kind < 80) { // the link holds a few lists
                    const int held = int(range(rng, 2, 30));
                    const int64_t until = made + held * cycle + range(rng, 0, 500);
                    for (int h = 0; h < held; ++h) {
                        made += cycle;
                        take(until);
                    }
                }
                made += cycle;
                take(made + range(rng, 0, cycle / 10));
            }
            const QString where = QStringLiteral("seed %1 (cycle %2 ms, backlog %3): %4 counted, %5 dropped; %6 "
                                                 "restarts counted, %7 made; %8")
                                      .arg(seed)
                                      .arg(cycle)
                                      .arg(backlog)
                                      .arg(count.lost())
                                      .arg(dropped)
                                      .arg(count.restarts())
                                      .arg(restarts)
                                      .arg(story.join(QStringLiteral("; ")));
            if (count.lost() != dropped || count.restarts() != restarts)
                qInfo().noquote() << where;
            QVERIFY2(count.lost() == dropped && count.restarts() == restarts, qPrintable(where));
        }
    }

    // The table every reader of a recording meets (tst_lostframes), here
    // through the rule alone: reboots, skips in a backlog, stalls, pauses,
    // a clock that goes back, wraps, stops or never moves.
    void clockTable_data()
    {
        QTest::addColumn<int>("row");
        const QVector<clockrows::Row> rows = clockrows::rows();
        for (int i = 0; i < rows.size(); ++i)
            QTest::newRow(qPrintable(rows[i].name)) << i;
    }
    void clockTable()
    {
        QFETCH(int, row);
        judge(clockrows::rows().at(row));
    }

    // Reboots of a counter far from its wrap, silent 2 s to 10 min, under
    // a fast sensor's clock or a wobbling one: none lost, one restart.
    void rebootsOnRealClocks_data()
    {
        QTest::addColumn<int>("row");
        const QVector<clockrows::Row> rows = clockrows::rebootRows();
        for (int i = 0; i < rows.size(); ++i)
            QTest::newRow(qPrintable(rows[i].name)) << i;
    }
    void rebootsOnRealClocks()
    {
        QFETCH(int, row);
        judge(clockrows::rebootRows().at(row));
    }

private:
    static void judge(const clockrows::Row &r)
    {
        LostFrameCount count;
        for (int i = 0; i < r.lists.counters.size(); ++i)
            count.add(uint16_t(r.lists.counters[i]), r.lists.stamps[i], r.lists.times[i]);
        QCOMPARE(count.lost(), r.lost);
        QCOMPARE(count.restarts(), r.restarts);
        QCOMPARE(count.gaps() > 0 ? recording::gapsText(count.gaps(), count.longestGapMs()) : QString(), r.gaps);
    }

private slots:

    // A sensor at 5, 10, 20 or 100 lists a second that writes its own time
    // into each list, with known truth: a backlog read at Record (on one
    // stamp, or 1 ms apart) with skips larger than the lists before them,
    // drops of up to 300 lists, stalls of up to 90 s it queues through
    // (its oldest lists, or its newest) and drops the rest of, pauses (it
    // makes nothing, its counter waits), lists that come late in bursts,
    // and reboots: silent 2 s to 10 min, then its counter at 0 to 10 and
    // its clock from the start or run on.
    // The count is exactly the lists it dropped, the restarts exactly its
    // reboots, whatever the arrivals did.
    void exactByTheSensorClock()
    {
        const int64_t cycles[] = {10, 50, 100, 200};
        for (uint64_t seed = 1; seed <= 300; ++seed) {
            std::mt19937_64 rng(seed * 15485863);
            const int64_t cycle = cycles[seed % 4];
            uint16_t counter = uint16_t(range(rng, 0, 65535));
            // Its clock, some near the 32-bit wrap.
            uint32_t clock
                = chance(rng, 0.3) ? uint32_t(4294967296 - range(rng, 0, 20000)) : uint32_t(range(rng, 0, 4000000000));
            int64_t arrived = 1000000;
            uint32_t dropped = 0;
            uint32_t reboots = 0;
            uint16_t previous = counter;
            uint32_t previousClock = clock;
            bool first = true;
            QStringList story;
            LostFrameCount count;
            auto take = [&](int64_t at) {
                arrived = std::max(arrived, at);
                const LostFrameCount::Step step = count.add(counter, arrived, clock);
                if (step.restart)
                    story << QStringLiteral("counted a restart: %1 after %2, clock %3 after %4")
                                 .arg(counter)
                                 .arg(previous)
                                 .arg(clock)
                                 .arg(previousClock);
                if (step.lost)
                    story << QStringLiteral("counted %1 lost at %2").arg(step.lost).arg(counter);
                previous = counter++;
                previousClock = clock;
                first = false;
            };
            // The next list is made a cycle on.
            auto make = [&](int64_t lists) {
                counter = uint16_t(counter + lists);
                clock += uint32_t(lists * cycle);
            };
            // The backlog read at Record: skips of any size within it.
            const int backlog = int(range(rng, 0, 40));
            const bool spread = chance(rng, 0.5);
            for (int k = 0; k < backlog; ++k) {
                if (k > 0 && chance(rng, 0.1)) {
                    const int skip = int(range(rng, 1, 200));
                    make(skip);
                    dropped += uint32_t(skip);
                    story << QStringLiteral("skip %1 in the backlog after %2").arg(skip).arg(k);
                }
                take(arrived + (spread ? 1 : 0));
                clock += uint32_t(cycle);
            }
            const int n = int(range(rng, 100, 1500));
            for (int k = 0; k < n; ++k) {
                const int kind = int(range(rng, 0, 999));
                if (!first && kind < 40) { // dropped, up to 300 in a row
                    const int run = chance(rng, 0.8) ? int(range(rng, 1, 5)) : int(range(rng, 6, 300));
                    make(run);
                    dropped += uint32_t(run);
                } else if (!first && kind < 52) { // a stall, queued through
                    const int64_t stall = range(rng, 1000, 90000);
                    const int64_t madeInStall = stall / cycle;
                    const int64_t kept = std::min(range(rng, 0, 300), madeInStall);
                    const bool newest = chance(rng, 0.3);
                    story << QStringLiteral("stall %1 ms, %2 made, %3 kept (%4)")
                                 .arg(stall)
                                 .arg(madeInStall)
                                 .arg(kept)
                                 .arg(newest ? "newest" : "oldest");
                    const int64_t release = arrived + stall;
                    if (newest) {
                        make(madeInStall - kept);
                        dropped += uint32_t(madeInStall - kept);
                    }
                    for (int64_t q = 0; q < kept; ++q) {
                        take(release + q * range(rng, 0, 2));
                        clock += uint32_t(cycle);
                    }
                    if (!newest) {
                        make(madeInStall - kept);
                        dropped += uint32_t(madeInStall - kept);
                    }
                    // The next list: a cycle after the stall's last.
                    arrived = release;
                } else if (!first && kind < 60) { // a pause: nothing made
                    // (A sensor that paused and dropped the list after it
                    // reads as one that rebooted with its clock run on:
                    // nothing tells them apart, so that list comes.)
                    const int64_t pause = range(rng, 200, 20000);
                    clock += uint32_t(pause);
                    arrived += pause;
                } else if (!first && kind < 66) { // a reboot
                    const int64_t silence = chance(rng, 0.5) ? range(rng, 2000, 60000) : range(rng, 60000, 600000);
                    const bool runOn = chance(rng, 0.5);
                    const uint16_t to = uint16_t(range(rng, 0, 10));
                    const uint32_t nextClock = runOn ? clock + uint32_t(silence) : uint32_t(range(rng, 0, 3000));
                    // Where its counter and clock land as lost lists would
                    // bring them, or its counter on by one (a clock set),
                    // nothing tells a reboot: draw another.
                    const uint32_t w = uint16_t(to - previous);
                    const uint32_t t = nextClock - previousClock;
                    const bool agrees = t < 0x80000000u
                                        && (w < 2
                                            || std::abs(double(t) - double(w) * double(cycle))
                                                   <= double(cycle) * (1.0 + double(w) / 10.0));
                    if (w <= 1 || agrees)
                        continue;
                    counter = to;
                    clock = nextClock;
                    arrived += silence;
                    ++reboots;
                    story << QStringLiteral("reboot after %1 ms to %2, clock %3")
                                 .arg(silence)
                                 .arg(to)
                                 .arg(runOn ? "run on" : "from the start");
                } else if (!first && kind < 80) { // the link holds a few lists
                    const int held = int(range(rng, 2, 30));
                    const int64_t until = arrived + held * cycle + range(rng, 0, 500);
                    for (int h = 0; h < held; ++h) {
                        take(until);
                        clock += uint32_t(cycle);
                    }
                }
                take(arrived + cycle + range(rng, 0, cycle / 10));
                clock += uint32_t(cycle);
            }
            const QString where = QStringLiteral("seed %1 (cycle %2 ms, backlog %3): %4 counted, %5 dropped; %6 "
                                                 "restarts counted, %7 reboots; %8")
                                      .arg(seed)
                                      .arg(cycle)
                                      .arg(backlog)
                                      .arg(count.lost())
                                      .arg(dropped)
                                      .arg(count.restarts())
                                      .arg(reboots)
                                      .arg(story.join(QStringLiteral("; ")));
            QVERIFY2(count.lost() == dropped && count.restarts() == reboots, qPrintable(where));
        }
    }

    // A sensor at 5, 10, 20 or 100 lists a second on a real clock
    // (RealClock: wobbling, alternating, jittered, creeping, rounded either
    // way), with known truth: a backlog read at Record with skips in it,
    // skips of 1, 2, 5, 50 and 200 lists, outages it runs on through (up to
    // 800 s, past the counter's turn at 100 lists a second), rate changes
    // with a skip 1 to 10 lists after them, pauses, lists the link holds,
    // and reboots under the same clock (silent 2 s to 10 min, its counter at
    // 0 to 10, its clock from the start or run on). The count is exactly the
    // lists it dropped, the restarts exactly its reboots, and gaps come only
    // where it fell silent.
    void exactOnRealClocks()
    {
        const double rates[] = {10, 50, 100, 200};
        const int skips[] = {1, 2, 5, 50, 200};
        for (uint64_t seed = 1; seed <= 400; ++seed) {
            std::mt19937_64 rng(seed * 2654435761u);
            RealClock clock = RealClock::draw(rng, rates[seed % 4]);
            uint16_t counter = uint16_t(range(rng, 0, 65535));
            int64_t arrived = 1000000;
            int64_t arrivalOffset = 0; // arrivals: made + this, and a little
            uint32_t dropped = 0, reboots = 0, silences = 0;
            uint16_t previous = counter;
            uint32_t previousTime = 0;
            bool first = true;
            // The cycles the latest lists were made at (a rate change's
            // both), for telling a reboot that reads as a loss.
            double slowest = clock.cycle, fastest = clock.cycle;
            int sinceChange = 0;
            QStringList story;
            LostFrameCount count;
            auto take = [&](int64_t at) {
                arrived = std::max(arrived, at);
                const uint32_t time = clock.stamp(rng);
                const LostFrameCount::Step step = count.add(counter, arrived, time);
                if (step.restart)
                    story << QStringLiteral("counted a restart: %1 after %2, time %3 after %4")
                                 .arg(counter)
                                 .arg(previous)
                                 .arg(time)
                                 .arg(previousTime);
                if (step.lost)
                    story << QStringLiteral("counted %1 lost at %2").arg(step.lost).arg(counter);
                if (step.gapMs)
                    story << QStringLiteral("gap of %1 ms at %2").arg(step.gapMs).arg(counter);
                previous = counter++;
                previousTime = time;
                first = false;
                if (++sinceChange > 2 * LostFrameCount::ClockRing)
                    slowest = fastest = clock.cycle;
            };
            auto now = [&] { return int64_t(clock.made) + arrivalOffset + range(rng, 0, 2); };
            auto send = [&](int lists) {
                for (int k = 0; k < lists; ++k) {
                    clock.next(rng);
                    take(now());
                }
            };
            auto drop = [&](int64_t lists) {
                if (lists > 1000) // an outage: its cycles' sum, not each one
                    clock.made += double(lists) * clock.cycle;
                else
                    for (int64_t k = 0; k < lists; ++k)
                        clock.next(rng);
                counter = uint16_t(counter + lists);
                dropped += uint32_t(lists);
            };
            // Whether a loss would bring counter and time (or, the clock
            // gone back, the arrivals' interval) where a reboot put them.
            auto readsAsLoss = [&](uint32_t w, uint32_t t, int64_t interval) {
                if (w <= 1 || t == 0) // (a time that did not move: the arrivals judge)
                    return true;
                const bool back = t >= 0x80000000u;
                const double span = back ? double(interval) : double(t);
                for (uint64_t n = w; n < uint64_t(w) + 65536u * 100u; n += 65536u) {
                    const double margin = slowest * (3.0 + std::sqrt(double(n)));
                    if (double(n) * fastest * 0.25 - margin > span)
                        break;
                    if (span <= double(n) * slowest * 3 + margin)
                        return true;
                }
                return false;
            };
            // The backlog read at Record: on one stamp, or 1 ms apart.
            const int backlog = int(range(rng, 0, 40));
            const bool spread = chance(rng, 0.5);
            for (int k = 0; k < backlog; ++k) {
                if (k > 0 && chance(rng, 0.1)) {
                    const int skip = int(range(rng, 1, 200));
                    drop(skip);
                    story << QStringLiteral("skip %1 in the backlog after %2").arg(skip).arg(k);
                }
                if (k > 0)
                    clock.next(rng);
                take(arrived + (spread ? 1 : 0));
            }
            arrivalOffset = arrived - int64_t(clock.made);
            const int n = int(range(rng, 100, 1200));
            for (int k = 0; k < n; ++k) {
                const int kind = int(range(rng, 0, 999));
                if (!first && kind < 40) { // a skip
                    const int skip = skips[range(rng, 0, 4)];
                    drop(skip);
                    ++silences;
                } else if (!first && kind < 42) { // an outage it runs on through
                    const int64_t lists = range(rng, 1000, 800000) / int64_t(clock.cycle);
                    story << QStringLiteral("outage of %1 lists").arg(lists);
                    drop(lists);
                    ++silences;
                } else if (!first && kind < 50) { // another rate, then a skip
                    double next = clock.cycle;
                    while (next == clock.cycle)
                        next = rates[range(rng, 0, 3)];
                    const int after = int(range(rng, 1, 10));
                    const int skip = skips[range(rng, 0, 4)];
                    story << QStringLiteral("rate %1 to %2 ms, %3 skipped %4 lists after")
                                 .arg(clock.cycle)
                                 .arg(next)
                                 .arg(skip)
                                 .arg(after);
                    slowest = std::max(slowest, next);
                    fastest = std::min(fastest, next);
                    sinceChange = 0;
                    clock.cycle = next;
                    send(after);
                    drop(skip);
                    ++silences;
                } else if (!first && kind < 56) { // a pause: nothing made
                    // (A pause with the list after it dropped reads as a
                    // reboot with the clock run on: that list comes.)
                    clock.made += double(range(rng, 200, 20000));
                    ++silences;
                } else if (!first && kind < 60) { // a reboot
                    const int64_t silence = chance(rng, 0.5) ? range(rng, 2000, 60000) : range(rng, 60000, 600000);
                    const bool runOn = chance(rng, 0.5);
                    const uint16_t to = uint16_t(range(rng, 0, 10));
                    RealClock after = clock;
                    after.made += double(silence);
                    after.next(rng);
                    if (!runOn)
                        after.start = double(range(rng, 0, 3000)) - after.made;
                    const uint32_t w = uint16_t(to - previous);
                    const uint32_t t = uint32_t(uint64_t(int64_t(after.start + after.made))) - previousTime;
                    if (readsAsLoss(w, t, int64_t(after.made) + arrivalOffset - arrived))
                        continue;
                    clock = after;
                    counter = to;
                    ++reboots;
                    ++silences;
                    story << QStringLiteral("reboot after %1 ms to %2, clock %3")
                                 .arg(silence)
                                 .arg(to)
                                 .arg(runOn ? "run on" : "from the start");
                    take(now());
                    continue;
                } else if (!first && kind < 72) { // the link holds a few lists
                    const int held = int(range(rng, 2, 30));
                    const int64_t until = now() + int64_t(held * clock.cycle) + range(rng, 0, 500);
                    for (int h = 0; h < held; ++h) {
                        clock.next(rng);
                        take(until);
                    }
                    ++silences;
                }
                send(1);
            }
            const QString where = QStringLiteral("seed %1 (cycle %2 ms, %3, backlog %4): %5 counted, %6 dropped; "
                                                 "%7 restarts counted, %8 reboots; %9 gaps, %10 silences; %11")
                                      .arg(seed)
                                      .arg(rates[seed % 4])
                                      .arg(clock.describe())
                                      .arg(backlog)
                                      .arg(count.lost())
                                      .arg(dropped)
                                      .arg(count.restarts())
                                      .arg(reboots)
                                      .arg(count.gaps())
                                      .arg(silences)
                                      .arg(story.join(QStringLiteral("; ")));
            const bool exact = count.lost() == dropped && count.restarts() == reboots && count.gaps() <= silences;
            if (!exact)
                qInfo().noquote() << where;
            QVERIFY2(exact, qPrintable(where));
        }
    }
};

QTEST_MAIN(tst_lostframerule)
#include "tst_lostframerule.moc"
