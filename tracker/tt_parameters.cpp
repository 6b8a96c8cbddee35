// Parameter block: defaults, typed setters and getters by id, the product
// default list and the range-dependent rules.

#include "tt_parameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tt_context.h"
#include "tt_track.h"

namespace {

constexpr float kDegToRad = 0.017453292f;
// Rounded separately from kDegToRad, so an angle set and read back through id 1025 may differ in
// its last digits.
constexpr float kRadToDeg = 57.29578f;

bool between(float v, float lo, float hi)
{
    return v >= lo && v <= hi;   // false for NaN
}

// Rising interpolation of the N-of-M check, rounded.
int risingCount(const tt_nm_range_t& q, float x)
{
    // Both ends are settled before the division, so equal distances never reach it. The function
    // expects min_dist <= max_dist, which the setters uphold.
    if (x <= q.min_dist)
        return q.min;
    if (x >= q.max_dist)
        return q.max;
    // For 5 rising to 20 between 120 and 183, x = 150 gives 5 + round(15 * 30 / 63) = 5 + 7 = 12.
    return q.min + tt_roundHalfAway((float(q.max) - float(q.min)) * (x - q.min_dist) / (q.max_dist - q.min_dist));
}

// M must not fall below N anywhere between the four distances.
bool nmConsistent(const tt_nm_range_t& n, const tt_nm_range_t& m)
{
    // Each count is flat outside its own two distances and linear between them, so before rounding
    // the gap between M and N is smallest at one of these four points.
    const float xs[4] = {n.min_dist, n.max_dist, m.min_dist, m.max_dist};
    for (float x : xs)
        if (risingCount(m, x) < risingCount(n, x))
            return false;
    return true;
}

// Stores `candidate` into the N or M quadruple of a group when the group
// stays consistent; 5 otherwise.
int setNM(tt_nm_range_t& n, tt_nm_range_t& m, bool isN, const tt_nm_range_t& candidate)
{
    // The new quadruple is judged against its partner as it stands now, so the order of calls
    // matters. With N 5 to 20 and M 7 to 25 over the same distances, raising N's min to 20 is
    // refused until M's min has been raised to at least 20.
    const tt_nm_range_t& newN = isN ? candidate : n;
    const tt_nm_range_t& newM = isN ? m : candidate;
    if (!nmConsistent(newN, newM))
        return TT_ERR_RANGE;
    (isN ? n : m) = candidate;
    return TT_OK;
}

// The quadruple an N/M id belongs to: 773..780 release, 781..788 termination;
// within a group N then M, each as min, min_dist, max, max_dist.
struct NMRef {
    // Both point into the caller's parameter block, so a store through them changes the live
    // settings.
    tt_nm_range_t* n;
    tt_nm_range_t* m;
    bool isN;
    int field;  // 0 min, 1 min_dist, 2 max, 3 max_dist
};

NMRef nmRef(tt_parameters_t& p, uint32_t id)
{
    // Valid for ids 773 to 788 only, which the callers' case labels ensure. Id 786 gives k = 5:
    // termination group, M, field 1, its min_dist.
    const bool release = id <= 780;
    const uint32_t k = id - (release ? 773u : 781u);
    NMRef r;
    r.n = release ? &p.release_n : &p.termination_n;
    r.m = release ? &p.release_m : &p.termination_m;
    r.isN = k < 4;
    r.field = int(k % 4);
    return r;
}

// Pair rule for the min_dist/max_dist ids: min_dist in [0, max_dist] and
// <= 999; max_dist >= 0, >= min_dist and <= 999.
int pairRule(float v, bool isMinDist, float& minDist, float& maxDist)
{
    if (!between(v, 0.0f, 999.0f))
        return TT_ERR_RANGE;
    // The new value is compared with the stored partner, and equality is allowed. To move a window
    // from 3..110 to 150..200 the far distance has to be set first, since 150 alone exceeds 110.
    if (isMinDist ? v > maxDist : v < minDist)
        return TT_ERR_RANGE;
    (isMinDist ? minDist : maxDist) = v;
    return TT_OK;
}

// Overwrites what ids 339, 514, 517 and 519 set. Switching off writes fixed values instead of
// restoring earlier ones, so individual values have to be set after the mode.
void applyHighwayValues(tt_context_t* ctx, bool on)
{
    tt_parameters_t& p = ctx->parameters;
    ctx->highway_mode = on ? 1 : 0;
    p.epsilon_dist_max = on ? 7.5f : 2.5f;
    p.gate_distance_max = on ? 7.0f : 3.0f;
    p.gate_velocity_min = on ? 5.0f : 2.0f;
    p.gate_velocity_max = on ? 5.0f : 2.0f;
}

// Frames of 50 ms -> cycles of the current smoothed cycle time, in 32 bits.
uint32_t framesToCycles(const tt_context_t* ctx, uint32_t frames)
{
    // The ratio is above 1 for cycles longer than 50 ms. At 0.1 s it is 2, so 6000 frames become
    // 3000 cycles, the same 300 s.
    const float scale = ctx->smoothed_cycle_time / 0.05f;
    // The negated test also catches not-a-number; without a usable cycle time the count passes
    // through unconverted.
    if (!(scale > 0.0f))
        return frames;
    const float cycles = float(frames) / scale;
    // Caps the count so that the caller's cast to 16 bits loses nothing: at 0.001 s, 6000 frames
    // would be 300000 cycles.
    if (!(cycles < 65535.0f))
        return 65535u;
    return uint32_t(cycles);
}

const tt_default_entry_t kProductDefaults[] = {
    // The product code is stored directly (the UI16 setter does not take it).
    {'U', TT_PARAMETER_UI16_PRODUCT_CODE, 7320},
    {'U', 768, 1}, {'U', 769, 1}, {'U', 1041, 1}, {'U', 34, 1}, {'U', 36, 0},
    {'F', 339, 2.5f}, {'F', 340, 110}, {'F', 337, 2.5f}, {'F', 338, 3},
    {'F', 343, 99}, {'F', 344, 110}, {'F', 341, 99}, {'F', 342, 3},
    {'F', 514, 3}, {'F', 515, 110}, {'F', 512, 3}, {'F', 513, 3},
    {'F', 519, 2}, {'F', 520, 110}, {'F', 517, 2}, {'F', 518, 3},
    {'F', 257, 78}, {'F', 256, -78}, {'F', 259, 250}, {'F', 258, 0},
    {'F', 261, 100}, {'F', 260, 0},
    {'F', 1025, 60}, {'F', 1024, 2}, {'F', 1027, 1.5f}, {'F', 1028, 3.5f},
    // Each min_dist is lowered before its max_dist so that every step keeps
    // min_dist <= max_dist and M >= N.
    {'F', 778, 3}, {'F', 780, 110}, {'F', 774, 3}, {'F', 776, 110},
    {'F', 1061, 8}, {'F', 1060, 1}, {'F', 1059, 5}, {'F', 1058, 1.5f},
    {'F', 786, 3}, {'F', 788, 110}, {'F', 782, 3}, {'F', 784, 110},
    {'F', 1040, 2.5f},
    {'U', 770, 6}, {'U', 1026, 2000},
    // prediction_count before its decrement, which may not exceed it.
    {'S', 771, 20}, {'U', 772, 2},
    {'U', 779, 25}, {'U', 777, 25}, {'U', 775, 20}, {'U', 773, 20},
    {'U', 1057, 6000}, {'U', 1056, 40},
    {'U', 787, 40}, {'U', 785, 40}, {'U', 783, 5}, {'U', 781, 5},
    {'U', 336, 1}, {'U', 1281, 0}, {'U', 1282, 0},
};

} // namespace

// Symmetric about zero: 2.5 gives 3 and -2.5 gives -3. The count interpolations pass negative
// values when max is below min.
int tt_roundHalfAway(float v)
{
    return int(std::round(v));  // std::round rounds halves away from zero
}

// Clamps outside the two distances and interpolates linearly between them. From 2.5 to 7.5 over
// 3..110, r = 56.5 gives 2.5 + 53.5 * 5 / 107 = 5.
float tt_rangeValue(float minValue, float maxValue, float minDist, float maxDist, float r)
{
    if (r < minDist)
        return minValue;
    if (r > maxDist)
        return maxValue;
    // An r equal to both distances passes the two tests above; without this line the division
    // would be 0 / 0.
    if (maxDist == minDist)
        return minValue;
    return minValue + (r - minDist) * (maxValue - minValue) / (maxDist - minDist);
}

// Writes the fields directly, without the setters' range checks or order rules. The cycle time,
// product code and tracks in the context are left alone. Id 48 of tt_setParameterUI16 also ends up
// here.
void tt_loadDefaultParameters(tt_context_t* ctx)
{
    if (!ctx)
        return;
    tt_parameters_t& p = ctx->parameters;
    // Cleared first, so a field not listed below ends up as zero bytes.
    std::memset(&p, 0, sizeof(p));
    p.constant_acceleration_active = 0;
    p.installation_height = 3.0f;
    p.target_limit_angle_min = -78.0f;
    p.target_limit_angle_max = 78.0f;
    p.target_limit_range_min = 0.0f;
    p.target_limit_range_max = 500.0f;
    p.target_limit_velocity_min = 0.0f;
    p.target_limit_velocity_max = 100.0f;
    p.installation_pitch_angle = 3.0f;
    p.use_angle_correction = 1;
    p.epsilon_dist_min = 2.5f;
    p.epsilon_dist_max = 2.5f;
    p.epsilon_dist_min_dist = 3.0f;
    p.epsilon_dist_max_dist = 110.0f;
    p.epsilon_vel_min = 99.0f;
    p.epsilon_vel_max = 99.0f;
    p.epsilon_vel_min_dist = 3.0f;
    p.epsilon_vel_max_dist = 110.0f;
    p.db_scan_min_number_targets = 1;
    p.gate_distance_min = 3.0f;
    p.gate_distance_max = 3.0f;
    p.gate_distance_min_dist = 3.0f;
    p.gate_distance_max_dist = 110.0f;
    p.gate_velocity_min = 2.0f;
    p.gate_velocity_max = 2.0f;
    p.gate_velocity_min_dist = 3.0f;
    p.gate_velocity_max_dist = 110.0f;
    p.nm_initialization_active = 1;
    p.nm_termination_active = 1;
    p.release_n = {5, 20, 120.0f, 183.0f};
    // tt_releaseNM reads the by_speed quadruples against speed. No id handled by the setters in
    // this file reaches them.
    p.release_n_by_speed = {5, 20, 20.0f, 35.0f};
    p.release_m = {7, 25, 120.0f, 183.0f};
    p.release_m_by_speed = {7, 25, 20.0f, 35.0f};
    p.termination_n = {5, 5, 3.0f, 110.0f};
    p.termination_n_by_speed = {5, 5, 20.0f, 45.0f};
    p.termination_m = {40, 40, 3.0f, 110.0f};
    p.termination_m_by_speed = {40, 40, 20.0f, 45.0f};
    p.initialisation_count = 99;
    p.prediction_count = 99;
    p.prediction_count_decrement = 99;
    p.plausibilisation_max_assignments = 2000;
    p.plausibilisation_distance_max = 2.0f;
    // Held in radians, while id 1025 takes and returns degrees.
    p.plausibilisation_direction_max = 60.0f * kDegToRad;
    p.plausibilisation_velocity_max = 1.5f;
    p.wind_filter_active = 1;
    p.wind_filter_distance = 2.5f;
    p.plausibilisation_radial_velocity_diff = 3.5f;
    // The cycle count and the given frames are the same number here, which corresponds to a 50 ms
    // cycle; id 1057 stores a converted count instead.
    p.stop_and_go_max_static_frames = 6000;
    p.stop_and_go_min_age_counter = 40;
    p.stop_and_go_min_activation_speed = 1.0f;
    p.stop_and_go_min_distance_covered = 5.0f;
    p.stop_and_go_window_size = 1.5f;
    p.stop_and_go_exclusion_range = 8.0f;
    p.stop_and_go_max_static_frames_given = 6000;
    // Agrees with the values above, which are the ones applyHighwayValues writes when the mode is
    // off.
    ctx->highway_mode = 0;
    ctx->simulation_mode = 0;
}

// The id selects the range, the value is checked and only then stored. A refused value leaves its
// field as it was, and not-a-number is refused under each id.
int tt_setParameterF32(tt_context_t* ctx, uint32_t id, float v)
{
    if (!ctx)
        return TT_ERR_NULL;
    tt_parameters_t& p = ctx->parameters;
    switch (id) {
    case TT_PARAMETER_F32_CYCLE_TIME:
        if (!between(v, 0.001f, 1.0f))
            return TT_ERR_RANGE;
        // Both are stored before tt_setupPrediction runs, so they keep the new value even if it
        // reports an error. The range check holds cycle_rate between 1 and 1000.
        ctx->cycle_time = v;
        ctx->cycle_rate = 1.0f / v;
        return tt_setupPrediction(ctx, v);
    // These ids share the range 0 to 99. The outer labels choose the range and the inner switch
    // chooses the field; its default stands for id 1058, so an id added only to the outer list
    // would overwrite stop_and_go_window_size.
    case 32: case 260: case 337: case 339: case 341: case 343: case 512: case 514:
    case 517: case 519: case 1024: case 1027: case 1028: case 1040: case 1058: {
        if (!between(v, 0.0f, 99.0f))
            return TT_ERR_RANGE;
        float* field = nullptr;
        switch (id) {
        case 32: field = &p.installation_height; break;
        case 260: field = &p.target_limit_velocity_min; break;
        case 337: field = &p.epsilon_dist_min; break;
        case 339: field = &p.epsilon_dist_max; break;
        case 341: field = &p.epsilon_vel_min; break;
        case 343: field = &p.epsilon_vel_max; break;
        case 512: field = &p.gate_distance_min; break;
        case 514: field = &p.gate_distance_max; break;
        case 517: field = &p.gate_velocity_min; break;
        case 519: field = &p.gate_velocity_max; break;
        case 1024: field = &p.plausibilisation_distance_max; break;
        case 1027: field = &p.plausibilisation_velocity_max; break;
        case 1028: field = &p.plausibilisation_radial_velocity_diff; break;
        case 1040: field = &p.wind_filter_distance; break;
        default: field = &p.stop_and_go_window_size; break;
        }
        *field = v;
        return TT_OK;
    }
    case 33:
    case 257:
        if (!between(v, 0.0f, 90.0f))
            return TT_ERR_RANGE;
        (id == 33 ? p.installation_pitch_angle : p.target_limit_angle_max) = v;
        return TT_OK;
    // The lower angle is at most 0 and the upper one, id 257, at least 0, so the two cannot cross
    // and need no check against each other.
    case 256:
        if (!between(v, -90.0f, 0.0f))
            return TT_ERR_RANGE;
        p.target_limit_angle_min = v;
        return TT_OK;
    case 258: case 259: case 261: case 1059: case 1061: {
        if (!between(v, 0.0f, 999.0f))
            return TT_ERR_RANGE;
        // The last branch stands for id 1061, so a new id among the labels needs its own branch
        // here too.
        float* field = id == 258 ? &p.target_limit_range_min
                     : id == 259 ? &p.target_limit_range_max
                     : id == 261 ? &p.target_limit_velocity_max
                     : id == 1059 ? &p.stop_and_go_min_distance_covered
                                  : &p.stop_and_go_exclusion_range;
        *field = v;
        return TT_OK;
    }
    case 1060:
        // The upper bound is excluded here: 98.9 passes and 99 is refused.
        if (!(v >= 0.0f && v < 99.0f))
            return TT_ERR_RANGE;
        p.stop_and_go_min_activation_speed = v;
        return TT_OK;
    case 1025:
        if (!between(v, 0.0f, 180.0f))
            return TT_ERR_RANGE;
        // 60 degrees are stored as about 1.047 rad.
        p.plausibilisation_direction_max = v * kDegToRad;
        return TT_OK;
    // The second argument tells pairRule which end v is; both stored ends go along for the
    // comparison.
    case 338: return pairRule(v, true, p.epsilon_dist_min_dist, p.epsilon_dist_max_dist);
    case 340: return pairRule(v, false, p.epsilon_dist_min_dist, p.epsilon_dist_max_dist);
    case 342: return pairRule(v, true, p.epsilon_vel_min_dist, p.epsilon_vel_max_dist);
    case 344: return pairRule(v, false, p.epsilon_vel_min_dist, p.epsilon_vel_max_dist);
    case 513: return pairRule(v, true, p.gate_distance_min_dist, p.gate_distance_max_dist);
    case 515: return pairRule(v, false, p.gate_distance_min_dist, p.gate_distance_max_dist);
    case 518: return pairRule(v, true, p.gate_velocity_min_dist, p.gate_velocity_max_dist);
    case 520: return pairRule(v, false, p.gate_velocity_min_dist, p.gate_velocity_max_dist);
    case 774: case 776: case 778: case 780: case 782: case 784: case 786: case 788: {
        NMRef r = nmRef(p, id);
        // The edit is made on a copy, so an error from a test below, setNM's included, leaves the
        // live quadruple unchanged.
        tt_nm_range_t q = r.isN ? *r.n : *r.m;
        const bool isMinDist = r.field == 1;
        // Not-a-number needs its own test because the comparisons that follow are false for it and
        // would let it through.
        if (std::isnan(v) || v > 999.0f)
            return TT_ERR_RANGE;
        // The release N near distance has no lower bound of its own; every
        // other distance must not be negative.
        if (id != 774 && v < 0.0f)
            return TT_ERR_RANGE;
        // Keeps min_dist <= max_dist, so the interpolations never divide by a negative span.
        if (isMinDist ? v > q.max_dist : v < q.min_dist)
            return TT_ERR_RANGE;
        (isMinDist ? q.min_dist : q.max_dist) = v;
        return setNM(*r.n, *r.m, r.isN, q);
    }
    default:
        return TT_ERR_UNKNOWN_ID;
    }
}

// Collects the result in v first, so *value keeps its old content when the id is unknown.
int tt_getParameterF32(tt_context_t* ctx, uint32_t id, float* value)
{
    if (!ctx || !value)
        return TT_ERR_NULL;
    const tt_parameters_t& p = ctx->parameters;
    float v = 0.0f;
    switch (id) {
    case 16: v = ctx->cycle_time; break;
    case 32: v = p.installation_height; break;
    case 33: v = p.installation_pitch_angle; break;
    case 256: v = p.target_limit_angle_min; break;
    case 257: v = p.target_limit_angle_max; break;
    case 258: v = p.target_limit_range_min; break;
    case 259: v = p.target_limit_range_max; break;
    case 260: v = p.target_limit_velocity_min; break;
    case 261: v = p.target_limit_velocity_max; break;
    case 337: v = p.epsilon_dist_min; break;
    case 338: v = p.epsilon_dist_min_dist; break;
    case 339: v = p.epsilon_dist_max; break;
    case 340: v = p.epsilon_dist_max_dist; break;
    case 341: v = p.epsilon_vel_min; break;
    case 342: v = p.epsilon_vel_min_dist; break;
    case 343: v = p.epsilon_vel_max; break;
    case 344: v = p.epsilon_vel_max_dist; break;
    case 512: v = p.gate_distance_min; break;
    case 513: v = p.gate_distance_min_dist; break;
    case 514: v = p.gate_distance_max; break;
    case 515: v = p.gate_distance_max_dist; break;
    case 517: v = p.gate_velocity_min; break;
    case 518: v = p.gate_velocity_min_dist; break;
    case 519: v = p.gate_velocity_max; break;
    case 520: v = p.gate_velocity_max_dist; break;
    case 774: v = p.release_n.min_dist; break;
    case 776: v = p.release_n.max_dist; break;
    case 778: v = p.release_m.min_dist; break;
    case 780: v = p.release_m.max_dist; break;
    case 782: v = p.termination_n.min_dist; break;
    case 784: v = p.termination_n.max_dist; break;
    case 786: v = p.termination_m.min_dist; break;
    case 788: v = p.termination_m.max_dist; break;
    case 1024: v = p.plausibilisation_distance_max; break;
    // Converted back to degrees, the unit in which the setter takes it.
    case 1025: v = p.plausibilisation_direction_max * kRadToDeg; break;
    case 1027: v = p.plausibilisation_velocity_max; break;
    case 1028: v = p.plausibilisation_radial_velocity_diff; break;
    case 1040: v = p.wind_filter_distance; break;
    case 1058: v = p.stop_and_go_window_size; break;
    case 1059: v = p.stop_and_go_min_distance_covered; break;
    case 1060: v = p.stop_and_go_min_activation_speed; break;
    case 1061: v = p.stop_and_go_exclusion_range; break;
    default: return TT_ERR_UNKNOWN_ID;
    }
    *value = v;
    return TT_OK;
}

int tt_setParameterUI16(tt_context_t* ctx, uint32_t id, uint16_t v)
{
    if (!ctx)
        return TT_ERR_NULL;
    tt_parameters_t& p = ctx->parameters;
    switch (id) {
    case 34: p.use_angle_correction = v; return TT_OK;
    case 36: p.constant_acceleration_active = v; return TT_OK;
    // This switch, like 769 and 1041, turns anything but 1 into 0, so 2 means off; ids 34 and 36
    // store the number as given.
    case 768: p.nm_initialization_active = v == 1 ? 1 : 0; return TT_OK;
    case 769: p.nm_termination_active = v == 1 ? 1 : 0; return TT_OK;
    case 1041: p.wind_filter_active = v == 1 ? 1 : 0; return TT_OK;
    case 336:
        if (v < 1 || v > 99)
            return TT_ERR_RANGE;
        p.db_scan_min_number_targets = v;
        return TT_OK;
    case 770:
        if (v < 4 || v > 99)
            return TT_ERR_RANGE;
        p.initialisation_count = v;
        return TT_OK;
    case 772:
        // With prediction_count at 20 a decrement of 21 is refused, so a larger count has to be
        // set through tt_setParameterSI16 first.
        if (v > 99 || int(v) > int(p.prediction_count))
            return TT_ERR_RANGE;
        p.prediction_count_decrement = v;
        return TT_OK;
    case 773: case 775: case 777: case 779: case 781: case 783: case 785: case 787: {
        // With both ends at 50 or less, the interpolated counts fit the uint8_t outputs of
        // tt_terminationNM and tt_releaseNM.
        if (v > 50)
            return TT_ERR_RANGE;
        NMRef r = nmRef(p, id);
        // The ids handled here are odd, so nmRef yields field 0 or 2, a count and not a distance.
        tt_nm_range_t q = r.isN ? *r.n : *r.m;
        (r.field == 0 ? q.min : q.max) = v;
        return setNM(*r.n, *r.m, r.isN, q);
    }
    case 1026:
        // The lower bound follows id 770: while initialisation_count is 99, values below 99 are
        // refused.
        if (v < p.initialisation_count || v > 9999)
            return TT_ERR_RANGE;
        p.plausibilisation_max_assignments = v;
        return TT_OK;
    case 1056:
        if (v >= 1000)
            return TT_ERR_RANGE;
        p.stop_and_go_min_age_counter = v;
        return TT_OK;
    case 1057:
        if (v > TT_MAX_STATIC_FRAMES_LIMIT)
            return TT_ERR_RANGE;
        // Converted with the smoothed cycle time at the moment of the call. framesToCycles caps
        // its result, so the cast keeps the full count.
        p.stop_and_go_max_static_frames = uint16_t(framesToCycles(ctx, v));
        p.stop_and_go_max_static_frames_given = v;
        return TT_OK;
    case 1281:
        if (v > 1)
            return TT_ERR_RANGE;
        applyHighwayValues(ctx, v == 1);
        return TT_OK;
    case 1282:
        if (v > 1)
            return TT_ERR_RANGE;
        ctx->simulation_mode = uint8_t(v);
        return TT_OK;
    case 48:
        if (v != 1)
            return TT_ERR_RANGE;
        // Resets the highway and simulation modes along with the parameter block.
        tt_loadDefaultParameters(ctx);
        return TT_OK;
    case 80:
        if (v != 1)
            return TT_ERR_RANGE;
        tt_resetIgnoreZones(ctx);
        return TT_OK;
    case 81:
        if (v >= TT_MAX_IGNORE_ZONES)
            return TT_ERR_RANGE;
        // Here v is a zero-based zone index and not a setting to store.
        tt_clearIgnoreZone(ctx, v);
        return TT_OK;
    default:
        return TT_ERR_UNKNOWN_ID;
    }
}

// The command ids 48, 80 and 81 hold no value, so reading them gives TT_ERR_UNKNOWN_ID.
int tt_getParameterUI16(tt_context_t* ctx, uint32_t id, uint16_t* value)
{
    if (!ctx || !value)
        return TT_ERR_NULL;
    const tt_parameters_t& p = ctx->parameters;
    uint16_t v = 0;
    switch (id) {
    case 34: v = p.use_angle_correction; break;
    case 36: v = p.constant_acceleration_active; break;
    case 336: v = p.db_scan_min_number_targets; break;
    case 768: v = p.nm_initialization_active; break;
    case 769: v = p.nm_termination_active; break;
    case 770: v = p.initialisation_count; break;
    case 772: v = p.prediction_count_decrement; break;
    case 773: v = p.release_n.min; break;
    case 775: v = p.release_n.max; break;
    case 777: v = p.release_m.min; break;
    case 779: v = p.release_m.max; break;
    case 781: v = p.termination_n.min; break;
    case 783: v = p.termination_n.max; break;
    case 785: v = p.termination_m.min; break;
    case 787: v = p.termination_m.max; break;
    case 1026: v = p.plausibilisation_max_assignments; break;
    case 1041: v = p.wind_filter_active; break;
    case 1056: v = p.stop_and_go_min_age_counter; break;
    // The frames as given, so that reading back and setting again does not
    // convert twice.
    case 1057: v = p.stop_and_go_max_static_frames_given; break;
    case 1281: v = ctx->highway_mode; break;
    case 1282: v = ctx->simulation_mode; break;
    default: return TT_ERR_UNKNOWN_ID;
    }
    *value = v;
    return TT_OK;
}

int tt_setParameterSI16(tt_context_t* ctx, uint32_t id, int16_t v)
{
    if (!ctx)
        return TT_ERR_NULL;
    // The id is tested before the value, so a wrong id is reported as unknown whatever v is.
    if (id != TT_PARAMETER_SI16_PREDICTION_COUNT)
        return TT_ERR_UNKNOWN_ID;
    // At least 1: the track quality divides by it.
    if (v < 1 || v > 99)
        return TT_ERR_RANGE;
    ctx->parameters.prediction_count = v;
    return TT_OK;
}

int tt_getParameterSI16(tt_context_t* ctx, uint32_t id, int16_t* value)
{
    if (!ctx || !value)
        return TT_ERR_NULL;
    if (id != TT_PARAMETER_SI16_PREDICTION_COUNT)
        return TT_ERR_UNKNOWN_ID;
    *value = ctx->parameters.prediction_count;
    return TT_OK;
}

int tt_setParameterUI32(tt_context_t* ctx, uint32_t id, uint32_t v)
{
    if (!ctx)
        return TT_ERR_NULL;
    if (id != TT_PARAMETER_UI32_TRACK_HIDE_OBJECT_ID)
        return TT_ERR_UNKNOWN_ID;
    // 0 is refused before the search, so it can never match a track whose object_id is 0.
    if (v == 0)
        return TT_ERR_RANGE;
    // The second bound stops the scan at TT_MAX_TRACKS even when max_tracks is larger. Only the
    // first track with the id is hidden.
    for (uint16_t s = 0; s < ctx->max_tracks && s < TT_MAX_TRACKS; ++s) {
        if (ctx->tracks[s].object_id == v) {
            ctx->tracks[s].visible = 0;
            return TT_OK;
        }
    }
    // An object id that no scanned track holds is reported as a range error.
    return TT_ERR_RANGE;
}

// The context is not used, so these constants can be read with a null one.
int tt_getParameterUI32(tt_context_t* /*ctx*/, uint32_t id, uint32_t* value)
{
    if (!value)
        return TT_ERR_NULL;
    switch (id) {
    case TT_PARAMETER_UI32_VERSION_MAJOR: *value = TT_VERSION_MAJOR; return TT_OK;
    case TT_PARAMETER_UI32_VERSION_MINOR_DIGITS: *value = TT_VERSION_MINOR_DIGITS; return TT_OK;
    case TT_PARAMETER_UI32_VERSION_MINOR: *value = TT_VERSION_MINOR; return TT_OK;
    case TT_PARAMETER_UI32_RELEASE_DATE: *value = TT_RELEASE_DATE; return TT_OK;
    default: return TT_ERR_UNKNOWN_ID;
    }
}

// The table is static, so the pointer stays valid for the whole run and must not be freed. A
// caller that does not need the length may pass a null count.
const tt_default_entry_t* tt_productDefaultList(uint16_t* count)
{
    if (count)
        *count = uint16_t(sizeof(kProductDefaults) / sizeof(kProductDefaults[0]));
    return kProductDefaults;
}

// Replays the list on top of the current settings without loading the defaults first. Some setters
// compare with stored values, so success depends on the starting state: with id 338 at 200, the
// entry that sets 340 to 110 is refused.
int tt_applyProductDefaults(tt_context_t* ctx, uint16_t productCode)
{
    if (!ctx)
        return TT_ERR_NULL;
    for (const tt_default_entry_t& e : kProductDefaults) {
        int rc = TT_OK;
        if (e.id == TT_PARAMETER_UI16_PRODUCT_CODE) {
            // Taken from the argument; the number beside this id in the list is not used here.
            ctx->product_code = productCode;
            continue;
        }
        switch (e.type) {
        case 'F': rc = tt_setParameterF32(ctx, e.id, e.value); break;
        case 'S': rc = tt_setParameterSI16(ctx, e.id, int16_t(e.value)); break;
        default: rc = tt_setParameterUI16(ctx, e.id, uint16_t(e.value)); break;
        }
        // Stops at the first refusal, and the entries before it stay applied.
        if (rc != TT_OK)
            return rc;
    }
    return TT_OK;
}

// None of the pointers is tested, so all must be valid. Both counts run from min at the near
// distance to max at the far one.
void tt_terminationNM(const tt_parameters_t* p, float r, uint8_t* nOut, uint8_t* mOut)
{
    const tt_nm_range_t& N = p->termination_n;
    const tt_nm_range_t& M = p->termination_m;
    auto count = [r](const tt_nm_range_t& q) {
        if (r < q.min_dist)
            return int(q.min);
        if (r > q.max_dist)
            return int(q.max);
        // Reached with equal distances when r matches them; returning here avoids 0 / 0.
        if (q.max_dist == q.min_dist)
            return int(q.min);
        return q.min + tt_roundHalfAway((float(q.max) - float(q.min)) * (r - q.min_dist) / (q.max_dist - q.min_dist));
    };
    int n = count(N);
    int m = count(M);
    // m can lie below M.min only when M's max is smaller than its min. With N 20 to 5 and M 30 to
    // 25, halfway gives n = 20 - 8 = 12 and m = 30 - 3 = 27; the gap of 15 is under 25 - 5 = 20,
    // so m becomes 28.
    if (m - n < int(M.max) - int(N.max) && m < int(M.min))
        m += 1;
    // Lowers N where needed, so the result has N <= M.
    if (m < n)
        n = m;
    *nOut = uint8_t(n);
    *mOut = uint8_t(m);
}

void tt_releaseNM(const tt_parameters_t* p, float r, float s, uint8_t* nOut, uint8_t* mOut)
{
    // Beyond 180 the settings and the speed are ignored; exactly 180 still uses them.
    if (r > 180.0f) {
        *nOut = 10;
        *mOut = 25;
        return;
    }
    // Falling with range.
    auto byRange = [r](const tt_nm_range_t& q) {
        if (r < q.min_dist)
            return int(q.max);
        if (r > q.max_dist)
            return int(q.min);
        if (q.max_dist == q.min_dist)
            return int(q.max);
        // Counts back from the far end: 5 to 20 over 120..183 at r = 150 gives 5 + round(33 * 15 /
        // 63) = 5 + 8 = 13.
        return q.min + tt_roundHalfAway(std::fabs(r - q.max_dist) * (float(q.max) - float(q.min)) / (q.max_dist - q.min_dist));
    };
    // Falling with speed.
    auto bySpeed = [s](const tt_nm_range_t& q) {
        if (s < q.min_dist)
            return int(q.max);
        if (s > q.max_dist)
            return int(q.min);
        if (q.max_dist == q.min_dist)
            return int(q.max);
        // For 5 to 20 over 20..35, s = 30 gives 5 + |15 * -5 / 15| = 10.
        return q.min + tt_roundHalfAway(std::fabs((float(q.max) - float(q.min)) * (s - q.max_dist) / (q.max_dist - q.min_dist)));
    };
    const tt_nm_range_t& N = p->release_n;
    const tt_nm_range_t& M = p->release_m;
    int nr = byRange(N);
    int mr = byRange(M);
    // The same one-step correction as in tt_terminationNM, made for range here and for speed
    // below, before the two are combined.
    if (mr - nr < int(M.max) - int(N.max) && mr < int(M.min))
        mr += 1;
    const tt_nm_range_t& NS = p->release_n_by_speed;
    const tt_nm_range_t& MS = p->release_m_by_speed;
    int ns = bySpeed(NS);
    int ms = bySpeed(MS);
    if (ms - ns < int(MS.max) - int(NS.max) && ms < int(MS.min))
        ms += 1;
    // The larger demand of range and speed wins for each count. With the defaults, r = 150 and s =
    // 30 give 13 of 16 by range and 10 of 13 by speed, so the result is 13 of 16; at s = 10 speed
    // asks for 20 of 25 and wins. Each inner min caps N at its own M, so n <= m holds.
    const int n = std::max(std::min(nr, mr), std::min(ns, ms));
    const int m = std::max(mr, ms);
    *nOut = uint8_t(n);
    *mOut = uint8_t(m);
}
