#pragma once
// The beat on which the event-message readers take their batches: one grid
// of the process, `beatMs` apart on the monotonic clock. The UDP port's
// reader and every sensor's TCP client read on it, so their batches reach
// the window in the same moment and share one fill and one repaint, instead
// of each falling at a phase of its own, where a fill waits out the
// window's least time between two fills.
// Thread contract: reads the clock only; any thread.

#include <ctime>

namespace eventbeat {

// Milliseconds from now to the next beat (1 to beatMs).
inline int msToNextBeat(int beatMs)
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    const long long ms = static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    return beatMs - static_cast<int>(ms % beatMs);
}

} // namespace eventbeat
