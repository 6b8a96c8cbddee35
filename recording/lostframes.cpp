#include "lostframes.h"

#include <algorithm>
#include <cmath>

namespace recording {

namespace {
constexpr uint64_t kStepsToLearn = 4;
} // namespace

double LostFrameCount::cycleMs() const
{
    if (learntSteps < kStepsToLearn)
        return double(NominalCycleMs);
    return std::clamp(learntMs / double(learntSteps), 1.0, 10000.0);
}

LostFrameCount::Step LostFrameCount::add(uint16_t counter, int64_t stampMs)
{
    Step step;
    if (!havePrevious) {
        havePrevious = true;
        previousCounter = counter;
        previousStamp = stampMs;
        return step;
    }
    int64_t interval;
    if (__builtin_sub_overflow(stampMs, previousStamp, &interval))
        interval = stampMs < previousStamp ? -1 : INT64_MAX;
    const double t = interval > 0 ? double(interval) : 0.0;
    const double cycle = cycleMs();
    const double inTime = t / cycle; // lists the sensor could have sent in t
    // Lists a silence of t stands for.
    auto silence = [&]() -> uint64_t {
        if (t <= 2.0 * cycle)
            return 0;
        const double n = std::floor(inTime + 0.5) - 1.0;
        if (n <= 0)
            return 0;
        return n >= double(UINT32_MAX) ? uint64_t(UINT32_MAX) : uint64_t(n);
    };
    // The counter is 16 bits wide: only its step modulo 65536 tells
    // anything, never which raw value is the larger (65535 to 0 is a step by
    // one, 2 to 65438 the same step as 100 to 65536). A step the time allows
    // ran on; any other, back or far ahead, across the wrap or not, cannot
    // be lists the sensor sent in that time: a restart.
    const uint32_t w = uint16_t(counter - previousCounter);
    const double slack = std::ceil(double(JumpSlackMs) / cycle);
    uint64_t lost = 0;
    if (w == 0) {
        lost = 0;
    } else if (double(w) <= slack + std::floor(inTime + 0.5)) {
        // The going stream's counter tells its losses exactly.
        lost = w - 1;
        const bool burst = learntSteps >= kStepsToLearn && t < cycle / 2.0;
        if (w == 1 && t <= double(2 + KeptLists) * cycle && !burst) {
            learntMs += t;
            ++learntSteps;
        }
    } else {
        step.restart = true;
        ++restartCount;
        lost = silence();
    }
    step.lost = uint32_t(std::min<uint64_t>(lost, UINT32_MAX));
    if (t > 3.0 * cycle && interval > GapFloorMs) {
        step.gapMs = interval;
        if (gapCount < UINT32_MAX)
            ++gapCount;
        longestGap = std::max(longestGap, interval);
    }
    total = saturatedAdd(total, lost);
    previousCounter = counter;
    previousStamp = stampMs;
    return step;
}

QString gapsText(uint32_t count, int64_t longestMs)
{
    return QStringLiteral("gaps: %1 (longest %2 s)")
        .arg(count)
        .arg(QString::number(double(longestMs) / 1000.0, 'f', 1));
}

} // namespace recording
