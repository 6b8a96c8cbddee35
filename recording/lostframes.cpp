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

double LostFrameCount::clockCycleMs() const
{
    if (clockCount == 0)
        return 0;
    std::array<uint32_t, ClockRing> sorted = clockLearnt;
    const auto middle = sorted.begin() + (clockCount - 1) / 2;
    std::nth_element(sorted.begin(), middle, sorted.begin() + clockCount);
    return double(*middle);
}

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
    const bool gap = interval > GapFloorMs && double(interval) > GapCycles * gapCycleMs();
    // The sensor's time between the two lists, modulo 2^32 as its clock
    // runs; 0 where it did not move (or a repeated list brings none).
    const uint32_t t = w > 0 ? sensorMs - previousSensor : 0;
    if (t != 0) {
        // The sensor's clock judges: its lists keep the times they were
        // made at, however they came.
        if (t >= ClockBackFromMs) {
            step.restart = true;
        } else if (w == 1) {
            if (t >= uint32_t(LearnFromMs) && t <= uint32_t(LearnToMs)) {
                clockLearnt[size_t(clockNext)] = t;
                clockNext = (clockNext + 1) & (ClockRing - 1);
                clockCount = std::min(clockCount + 1, ClockRing);
            }
        } else {
            const double c = clockCycleMs();
            const double span = double(t);
            bool agrees;
            if (c > 0) {
                const double tolerance = c + double(w) * c / ClockToleranceDiv;
                agrees = std::abs(span - double(w) * c) <= tolerance;
            } else {
                agrees = double(w - 1) * FastestCycleMs <= span && span <= double(w + 1) * SlowestCycleMs;
            }
            if (agrees)
                lost = w - 1;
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
