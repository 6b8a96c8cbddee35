#pragma once
// Track features and the rule classifier. tt_classifyTrack (declared with
// the other stages) runs per track after its zone crossing: the feature
// update, the rules while the track's rule_class_active is 1, then the
// sidewalk rules. The parts are callable on their own for tests and tools.

#include "tt_context.h"

// Measures the object behind the track from the cluster of its assigned
// target, updates the running statistics and sets the track's length, width
// and front and back distances.
void tt_updateFeatures(tt_context_t* ctx, uint16_t slot);

// The fixed rule list: sets class_code, coarse_class and a likelihood.
void tt_classifyByRules(tt_context_t* ctx, uint16_t slot);

// The statistics kinds (exposed for tests).
void tt_addCumulativeMean(tt_cumulative_mean_t* s, float x);
void tt_addTenSampleMean(tt_ten_sample_mean_t* s, float x);
void tt_addThreeSampleMax(tt_three_sample_max_t* s, float x);
void tt_addRunningDeviation(tt_running_deviation_t* s, float x);
