#include "lostframes.h"

#include <algorithm>
#include <cmath>

namespace recording {

namespace {

// b - a, or the nearest value an int64 holds.
int64_t difference(int64_t b, int64_t a)
{
    int64_t d;
    if (__builtin_sub_overflow(b, a, &d))
        d = b < a ? INT64_MIN : INT64_MAX;
    return d;
}

int64_t saturatedSum(int64_t a, int64_t b)
{
    int64_t s;
    if (__builtin_add_overflow(a, b, &s))
        s = INT64_MAX;
    return s;
}

} // namespace

double LostFrameCount::cycleMs() const
{
    if (learntCount < LearnAfter)
        return double(NominalCycleMs);
    std::array<int32_t, std::tuple_size<decltype(learnt)>::value> sorted = learnt;
    auto end = sorted.begin() + learntCount;
    auto middle = sorted.begin() + learntCount / 2;
    std::nth_element(sorted.begin(), middle, end);
    return std::clamp(double(*middle), double(FastestCycleMs), double(SlowestCycleMs));
}

LostFrameCount::ClockSteps LostFrameCount::clockSteps() const
{
    ClockSteps c;
    if (clockCount == 0)
        return c;
    uint32_t lo = clockLearnt[0], hi = clockLearnt[0];
    double squares = 0;
    for (int i = 0; i < clockCount; ++i) {
        const uint32_t v = clockLearnt[size_t(i)];
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        squares += double(v) * double(v);
    }
    c.lo = double(lo);
    c.hi = double(hi);
    c.mean = double(clockSum) / clockCount;
    c.spread = std::sqrt(std::max(0.0, squares / clockCount - c.mean * c.mean));
    // A few steps at a rate do not show how far its cycle wobbles (one of
    // an alternating pair, the short end of a wobble).
    if (settled < ClockSettles) {
        c.lo = std::min(c.lo, double(settledLo) / 2);
        c.hi = std::max(c.hi, double(settledHi) * 2);
    }
    return c;
}

bool LostFrameCount::spans(const ClockSteps &c, double n, double t, double room)
{
    const double r = 1.0 + ClockSpreads * c.spread * std::sqrt(n) + room;
    return n * c.lo * (1.0 - 1.0 / ClockDriftDiv) - r <= t && t <= n * c.hi * (1.0 + 1.0 / ClockDriftDiv) + r;
}

double LostFrameCount::clockCycleMs() const { return clockSteps().mean; }

double LostFrameCount::gapCycleMs() const { return learntCount < LearnAfter ? double(SlowestCycleMs) : cycleMs(); }

LostFrameCount::Step LostFrameCount::add(uint16_t counter, int64_t stampMs, uint32_t sensorMs)
{
    Step step;
    if (!havePrevious) {
        havePrevious = true;
        previousCounter = counter;
        previousStamp = stampMs;
        latestStamp = stampMs;
        previousSensor = sensorMs;
        return step;
    }
    const int64_t interval = difference(stampMs, previousStamp);
    // Time counts once: a stamp behind the latest one brings none.
    int64_t newTime = 0;
    if (stampMs > latestStamp) {
        newTime = difference(stampMs, latestStamp);
        latestStamp = stampMs;
    }

    // The counter is 16 bits wide: only its step modulo 65536 tells
    // anything, never which raw value is the larger (65535 to 0 is a step by
    // one, 2 to 65438 the same step as 100 to 65536). A step whose lost
    // lists the time allows ran on; any other, back or far ahead, across the
    // wrap or not, cannot be lists the sensor sent in that time: a restart.
    const uint32_t w = uint16_t(counter - previousCounter);
    // A new list took the sensor a cycle, whatever its stamp says.
    slackMs = saturatedSum(slackMs, w > 0 ? std::max(newTime, FastestCycleMs) : newTime);
    // A silence's time outlives the bound for as long as it lasted: the
    // lists the sensor queued through it come first and bring none.
    silenceCarryMs = std::max(silenceCarryMs - newTime, newTime);

    uint64_t lost = 0;
    // Worked out only where it is used: the median costs a little.
    double cycle = 0;
    auto knownCycle = [&] {
        if (cycle == 0)
            cycle = cycleMs();
        return cycle;
    };
    bool gap = interval > GapFloorMs && double(interval) > GapCycles * gapCycleMs();
    // The sensor's time between the two lists, modulo 2^32 as its clock
    // runs; 0 where it did not move (or a repeated list brings none).
    const uint32_t t = w > 0 ? sensorMs - previousSensor : 0;
    if (t != 0) {
        // The sensor's clock judges: its lists keep the times they were
        // made at, however they came.
        if (w == 1) {
            if (t >= uint32_t(ClockLearnFromMs) && t <= uint32_t(ClockLearnToMs)) {
                // A step a quarter longer than the ring's mean, or shorter
                // by as much, may start a new rate.
                // (Without branches: with a wobbling clock the outcome
                // varies from list to list.)
                const uint64_t scaled = uint64_t(t) * uint64_t(clockCount);
                const uint32_t changed = uint32_t(scaled * 4 > clockSum * 5) | uint32_t(scaled * 5 < clockSum * 4)
                                         | uint32_t(clockCount == 0);
                const uint32_t keep = changed - 1; // all ones where the rate holds
                settledLo = (std::min(settledLo, t) & keep) | (t & ~keep);
                settledHi = (std::max(settledHi, t) & keep) | (t & ~keep);
                settled = int((uint32_t(std::min(settled + 1, ClockSettles)) & keep) | (1u & ~keep));
                // (A slot not yet filled holds 0.)
                clockSum = clockSum - clockLearnt[size_t(clockNext)] + t;
                clockLearnt[size_t(clockNext)] = t;
                clockNext = (clockNext + 1) & (ClockRing - 1);
                clockCount = std::min(clockCount + 1, ClockRing);
            }
        } else {
            // Rare (w >= 2): the ring's figures are worked out here only.
            const ClockSteps c = clockSteps();
            uint64_t n = w;
            bool agrees;
            if (t >= ClockBackFromMs) {
                // The clock was set back (or started again): the arrivals
                // tell whether w cycles passed.
                agrees = !gap && c.mean > 0 && interval > 0 && spans(c, double(w), double(interval), c.hi);
            } else if (c.mean > 0) {
                // The counter's turns the clock's time held: the count
                // nearest its mean cycle, else the next nearest that fits
                // (a rate changed within the ring moves the mean). Turns
                // need the arrivals' time for them at the fastest rate too
                // (a clock started again past 2^31 ms away has none).
                const double estimate = (double(t) / c.mean - double(w)) / 65536.0;
                const double nearest = std::max(0.0, std::round(estimate));
                auto fits = [&](double turns) {
                    return turns >= 0 && turns * 65536.0 * double(FastestCycleMs) <= double(slackMs)
                           && spans(c, double(w) + turns * 65536.0, double(t), 0.0);
                };
                const double next = estimate > nearest ? nearest + 1 : nearest - 1;
                double turns = -1;
                for (double k : {nearest, next, 2 * nearest - next})
                    if (turns < 0 && fits(k))
                        turns = k;
                agrees = turns >= 0;
                if (agrees)
                    n += uint64_t(turns) * 65536u;
            } else {
                // Cycles add up to their mean rate: within the sensors' range,
                // allowing for drift.
                const double drift = 1.0 / ClockDriftDiv;
                agrees = double(w - 1) * FastestCycleMs * (1 - drift) <= double(t)
                         && double(t) <= double(w + 1) * SlowestCycleMs * (1 + drift);
            }
            // Lists beyond a sensor's queue were lost in time the arrivals saw.
            if (agrees && n - 1 > JumpSlackLists)
                agrees = double(n - 1) * double(FastestCycleMs) <= double(slackMs) * (1.0 + 1.0 / ClockDriftDiv);
            if (agrees)
                lost = n - 1;
            else
                step.restart = true;
        }
        if (step.restart)
            ++restartCount;
    } else if (w == 0) {
        lost = 0;
    } else if (int64_t(w - 1) <= slackMs / FastestCycleMs) {
        // The going stream's counter tells its losses exactly.
        lost = w - 1;
    } else {
        step.restart = true;
        ++restartCount;
        // The lists a gap before the restart would have held; a shorter
        // silence is a late list, not an outage.
        if (gap) {
            const double n = std::floor(double(interval) / knownCycle() + 0.5) - 1.0;
            const double allowed = double(slackMs / FastestCycleMs);
            lost = uint64_t(std::clamp(std::min(n, allowed), 0.0, double(UINT32_MAX)));
        }
    }
    // The sensor's clock shows its cycle at once where the arrivals take a
    // while to learn a new one (this step's learnt above).
    if (gap && t != 0 && clockCount > 0) {
        const uint32_t longest = *std::max_element(clockLearnt.begin(), clockLearnt.begin() + clockCount);
        gap = double(interval) > GapCycles * double(longest);
    }
    // Arrivals teach the gaps' cycle, by whichever rule the step went.
    if (w == 1 && !step.restart && interval >= LearnFromMs && interval <= LearnToMs) {
        learnt[size_t(learntNext)] = int32_t(interval);
        learntNext = (learntNext + 1) % int(learnt.size());
        learntCount = std::min(learntCount + 1, int(learnt.size()));
    }
    // The lists counted lost spend their time; the rest is carried up to
    // the bound, raised by the silence's time while that lasts.
    const int64_t bound = saturatedSum(int64_t(JumpSlackLists) * FastestCycleMs, silenceCarryMs);
    // (By the clock, more may be lost than the arrivals hold time for.)
    slackMs = std::clamp<int64_t>(slackMs - int64_t(lost) * FastestCycleMs, 0, bound);
    step.lost = uint32_t(std::min<uint64_t>(lost, UINT32_MAX));
    if (gap) {
        step.gapMs = interval;
        if (gapCount < UINT32_MAX)
            ++gapCount;
        longestGap = std::max(longestGap, interval);
    }
    total = saturatedAdd(total, lost);
    previousCounter = counter;
    previousStamp = stampMs;
    previousSensor = sensorMs;
    return step;
}

QString gapsText(uint32_t count, int64_t longestMs)
{
    return QStringLiteral("gaps: %1 (longest %2 s)")
        .arg(count)
        .arg(QString::number(double(longestMs) / 1000.0, 'f', 1));
}

} // namespace recording
