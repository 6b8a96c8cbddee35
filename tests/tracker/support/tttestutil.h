#pragma once
// Helpers for the tracker tests: a fixed clock, a fresh context, and a
// rectangular event zone.

#include <cstdint>
#include <memory>

#include "tt_context.h"

namespace tttest {

// 1700000000 s, 0 ms.
void fixedClock(void*, uint32_t* s, uint32_t* ms);

// A zeroed context on the fixed clock, set up for a 50-ms cycle; null when
// the set-up fails.
std::unique_ptr<tt_context_t> newContext();

// An active zone of the type with the corners (x0, y0), (x1, y0), (x1, y1),
// (x0, y1) in that order.
tt_event_zone_t rect(float x0, float y0, float x1, float y1, int32_t type);

} // namespace tttest
