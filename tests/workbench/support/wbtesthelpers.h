#pragma once
// Helpers of the workbench tests: synthetic target-list frames (vehicles seen
// as two targets each), a fixed clock, the test's own settings folder, and a
// context filled by hand for the views.

#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "ktl_types.h"
#include "tt_context.h"
#include "tt_tracker.h"

namespace wbtest {

struct Vehicle {
    float x, y;     // m
    float vx, vy;   // m/s
};

void fixedClock(void *, uint32_t *s, uint32_t *ms);

// Points settings and standard paths at a folder of the test's own.
void isolateSettings(QTemporaryDir &dir);

// A new frame, header and targets zeroed.
std::shared_ptr<tt_target_list_advanced_t> newFrame();

// Writes the vehicles' targets (two per vehicle) into the frame.
void writeVehicles(tt_target_list_advanced_t &frame, const std::vector<Vehicle> &vehicles);

// A sequence of frames: vehicles moving for `count` frames of 50 ms,
// counters and stamps running on from `firstCounter`.
std::vector<ktl_frame> vehicleSequence(std::vector<Vehicle> vehicles, int count, int16_t firstCounter = 0);

tt_context_t *contextOf(tt_tracker *tracker);

// Fills the context by hand: `targets` x/y targets on a grid and `tracks`
// released tracks in slots 0.., each moving along y.
void fillContext(tt_context_t *ctx, int targets, int tracks);

} // namespace wbtest
