#pragma once
// Deadlines of the tests' waits, scaled for a busy machine.
//
// A wait's condition is exact; its deadline only bounds how long a failing
// check takes. On a machine running several builds and test runs (a load of
// 20-28 on 8 CPUs) a window takes seconds longer to be drawn or a thread to
// be scheduled, and a deadline sized for a quiet machine fails a test that
// is right. `loadScaledMs(ms)` is `ms` times the factor:
//   - VERDANTA_DEADLINE_FACTOR, when set to a number above 0 (CI may set it;
//     0.5 gives quick answers on a quiet machine);
//   - else the one-minute load per CPU (/proc/loadavg), rounded up, at least
//     1 and at most kMaxLoadFactor: a failing check still ends well within
//     its test's ctest time-out (QTRY_* waits up to three times its deadline
//     before it reports), so the other rows report too.
// The load is read at each call: a run that starts quiet and gets busy
// scales its later waits.
//
// Use: QTRY_VERIFY_WITH_TIMEOUT(cond, loadScaledMs(10000)); spy.wait(loadScaledMs(5000)).

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace testdeadline {

constexpr double kMaxLoadFactor = 3.0;

// The factor from a variable's text and a load per CPU (< 0: unknown).
inline double factorFrom(const char *variable, double loadPerCpu)
{
    if (variable && *variable) {
        char *end = nullptr;
        const double f = std::strtod(variable, &end);
        if (end != variable && *end == '\0' && f > 0 && std::isfinite(f))
            return f;
    }
    if (loadPerCpu < 0)
        return 1.0;
    return std::clamp(std::ceil(loadPerCpu), 1.0, kMaxLoadFactor);
}

// The one-minute load average per online CPU, or -1 where it cannot be read.
inline double loadPerCpu()
{
    double load = -1;
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = -1;
        std::fclose(f);
    }
    const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
    return load < 0 ? -1 : load / cpus;
}

inline double factor() { return factorFrom(std::getenv("VERDANTA_DEADLINE_FACTOR"), loadPerCpu()); }

} // namespace testdeadline

inline int loadScaledMs(int ms) { return int(std::min(double(ms) * testdeadline::factor(), 3600000.0)); }
