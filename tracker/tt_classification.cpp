// Track features and classification.

#include "tt_classification.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "tt_geometry.h"
#include "tt_stages.h"

// --- running statistics ----------------------------------------------------

void tt_addCumulativeMean(tt_cumulative_mean_t* s, float x)
{
    // The count saturates, so after 65535 samples each new one keeps a weight of 1/65535 and the
    // mean still follows slowly. Below that it is the plain mean: 4 over three samples, then 8,
    // gives (3 * 4 + 8) / 4 = 5.
    if (s->count < 65535)
        ++s->count;
    const float n = float(s->count);
    s->mean = ((n - 1.0f) * s->mean + x) / n;
}

// Mean of the last ten samples, or of those present while there are fewer. It is summed afresh
// each time, so rounding errors do not build up.
void tt_addTenSampleMean(tt_ten_sample_mean_t* s, float x)
{
    s->ring[s->index % 10] = x;
    // The write index only has to tell "fewer than ten so far"; keep it
    // from wrapping back into that range.
    s->index = s->index >= 10 ? uint16_t(10 + (s->index + 1) % 10) : uint16_t(s->index + 1);
    // Index values 0 to 9 count the samples so far; 10 to 19 mean a full ring, with the last digit
    // as the next write position, so 19 goes back to 10. The index has already been advanced here,
    // so n is at least 1.
    const uint16_t n = s->index < 10 ? s->index : 10;
    float sum = 0.0f;
    for (uint16_t i = 0; i < n; ++i)
        sum += s->ring[i];
    s->mean = sum / float(n);
}

// Maximum of the last three samples, but not below 0, since the search starts there: -1, -2, -3
// gives 0.
void tt_addThreeSampleMax(tt_three_sample_max_t* s, float x)
{
    s->ring[s->index % 3] = x;
    s->index = uint16_t((s->index + 1) % 3);
    float m = 0.0f;
    for (float v : s->ring)
        m = std::fmax(m, v);
    s->max = m;
}

// Running mean and deviation without stored samples, from the mean of the squares less the square
// of the mean. For 2 and 4 these are 10 and 9, so the deviation is 1.
void tt_addRunningDeviation(tt_running_deviation_t* s, float x)
{
    if (s->count < 65535)
        ++s->count;
    const float n = float(s->count);
    s->mean = ((n - 1.0f) * s->mean + x) / n;
    s->mean_square = ((n - 1.0f) * s->mean_square + x * x) / n;
    // Rounding can leave the difference slightly negative for nearly equal samples; fabs keeps the
    // root from giving NaN.
    s->deviation = std::sqrt(std::fabs(s->mean_square - s->mean * s->mean));
}

namespace {

constexpr float kNoValue = -3.4028235e38f;  // elevation/height not measured
constexpr float kLateralLimit = 3.0f;        // m across the track
constexpr float kMaxFeatureLength = 16.5f;   // m

// Population deviation from plain sums; n must not be 0. Values 1 and 3 give a sum of 4 and
// squares of 10, so 10 / 2 - 4 = 1 and the result is 1.
float deviation(float sum, float sumSquares, uint16_t n)
{
    const float mean = sum / float(n);
    return std::sqrt(std::fabs(sumSquares / float(n) - mean * mean));
}

// Accumulators of one measurement.
struct Measurement {
    uint16_t n = 0;
    // Each pair starts at the opposite extremes, so the first target added sets both ends.
    float maxAlong = -FLT_MAX, minAlong = FLT_MAX;
    float maxCross = -FLT_MAX, minCross = FLT_MAX;
    float minVelocity = FLT_MAX, maxVelocity = -FLT_MAX;
    float maxSnr = -FLT_MAX;
    float sumV = 0, sumV2 = 0, sumSnr = 0, sumSnr2 = 0, sumArea = 0, sumArea2 = 0;
    uint16_t nElevation = 0, nHeight = 0;
    float sumEl = 0, sumEl2 = 0, sumH = 0, sumH2 = 0;

    // Adds one target, with off being its position in the track frame. Static, hidden or far-off
    // targets must be filtered out by the caller, as nothing is rejected here.
    void add(const tt_target_list_xy_t& m, tt_point_t off)
    {
        maxAlong = std::fmax(maxAlong, off.x);
        minAlong = std::fmin(minAlong, off.x);
        maxCross = std::fmax(maxCross, off.y);
        minCross = std::fmin(minCross, off.y);
        const float v = m.radial_velocity_corrected;
        minVelocity = std::fmin(minVelocity, v);
        maxVelocity = std::fmax(maxVelocity, v);
        maxSnr = std::fmax(maxSnr, m.snr);
        sumV += v;
        sumV2 += v * v;
        sumSnr += m.snr;
        sumSnr2 += m.snr * m.snr;
        sumArea += m.cluster_area;
        sumArea2 += m.cluster_area * m.cluster_area;
        // Elevation and height have their own counts, because one target may lack either. Adding
        // the marker for a missing value would ruin the sums.
        if (m.elevation != kNoValue) {
            ++nElevation;
            sumEl += m.elevation;
            sumEl2 += m.elevation * m.elevation;
        }
        if (m.height != kNoValue) {
            ++nHeight;
            sumH += m.height;
            sumH2 += m.height * m.height;
        }
        ++n;
    }
};

// The members of the assigned target's cluster in sorted_targets: [begin,
// end). A noise target (negative cluster id) stands for itself.
struct Members {
    const tt_context_t* ctx;
    int16_t cluster;
    uint16_t self;
    uint16_t begin = 0, end = 0;

    Members(const tt_context_t* c, uint16_t target) : ctx(c), cluster(c->targets[target].cluster_id), self(target)
    {
        if (cluster < 0)
            return;
        const uint16_t n = ctx->sorted_count < TT_MAX_TARGETS ? ctx->sorted_count : uint16_t(TT_MAX_TARGETS);
        uint16_t k = 0;
        // A linear search for the run of equal ids; it relies on the members of a cluster standing
        // next to each other. If the cluster is not listed, begin equals end and size() is 0, so
        // measure finds nothing complete.
        while (k < n && ctx->sorted_targets[k].cluster_id != cluster)
            ++k;
        begin = k;
        while (k < n && ctx->sorted_targets[k].cluster_id == cluster)
            ++k;
        end = k;
    }
    uint16_t size() const { return cluster < 0 ? 1 : uint16_t(end - begin); }
    uint16_t at(uint16_t i) const { return cluster < 0 ? self : ctx->sorted_targets[begin + i].target; }
};

// Derives the track's features from the moving members of its target's cluster in two passes: the
// first finds the limits set by neighbouring tracks, the second accumulates what lies between
// them. The caller must have checked that target_index is valid.
void measure(tt_context_t* ctx, uint16_t slot)
{
    tt_track_t& t = ctx->tracks[slot];
    tt_class_area_t& c = t.classification;
    c.cluster_shared = 0;
    c.nr_targets = 1;

    const uint16_t assigned = uint16_t(t.target_index);
    const Members members(ctx, assigned);
    const tt_point_t pos = {t.predicted.x, t.predicted.y};
    const tt_point_t dir = {t.predicted.dir_x, t.predicted.dir_y};

    // Where the neighbouring tracks' targets begin: the object behind this
    // track ends there.
    float ahead = 3.4028235e38f, behind = -3.4028235e38f;
    for (uint16_t i = 0; i < members.size(); ++i) {
        const tt_target_list_xy_t& m = ctx->targets[members.at(i)];
        // Only moving targets predicted to belong to another valid track can set a limit.
        if (m.radial_velocity_corrected == 0.0f || m.predicted_track_index < 0
            || m.predicted_track_index >= int32_t(TT_MAX_TRACKS) || m.predicted_track_index == int32_t(slot))
            continue;
        const tt_point_t off = tt_toTrackFrame({m.x, m.y}, pos, dir);
        if (std::fabs(off.y) >= kLateralLimit)
            continue;
        // Keeps the nearest neighbour on each side. Neighbours at 9, 6 and -5 give limits of 6 and
        // -5, so a member at 7 is left out below while one at exactly 6 still counts.
        if (off.x > 0.0f)
            ahead = std::fmin(ahead, off.x);
        else
            behind = std::fmax(behind, off.x);
    }

    // A noise target makes a cluster of one.
    const tt_target_list_xy_t& own = ctx->targets[assigned];
    // Number of members the second pass must see before the measurement is complete, at least 1.
    const uint16_t expected = own.cluster_id < 0 ? 1 : (own.cluster_size > 0 ? uint16_t(own.cluster_size) : 1);
    Measurement acc;
    uint16_t assignedCount = 0, visited = 0;
    bool complete = false;
    for (uint16_t i = 0; i < members.size(); ++i) {
        const tt_target_list_xy_t& m = ctx->targets[members.at(i)];
        if (m.radial_velocity_corrected == 0.0f)
            continue;
        // The track's own target is in use already, so a second used member means another track
        // holds part of this cluster. The flag keeps the statistics and the rules from working on
        // a mixture of two objects.
        if (m.state == TT_TARGET_USED && ++assignedCount >= 2 && own.cluster_id >= 0)
            c.cluster_shared = 1;
        const tt_point_t off = tt_toTrackFrame({m.x, m.y}, pos, dir);
        if (off.x < behind || off.x > ahead)
            continue;
        // Members too far to the side are counted here although they are not measured. Static ones
        // and those beyond the limits are not: a cluster size of 5 with one member past a limit
        // reaches 4, and the older features stay.
        ++visited;
        if (std::fabs(off.y) < kLateralLimit)
            acc.add(m, off);
        if (visited == expected) {
            complete = true;
            break;
        }
    }
    c.nr_targets = acc.n;
    // Without the whole cluster, or without a member close to the track,
    // the last complete measurement stands.
    if (!complete || acc.n == 0)
        return;

    // A single target has no extent, so its distance from the predicted position stands in for the
    // length and the sideways offset for the width. The spreads, elevation, height and surface
    // keep their earlier values.
    if (acc.n == 1) {
        if (std::fabs(acc.maxAlong) >= std::fabs(acc.minAlong)) {
            c.feat_length = std::fabs(acc.maxAlong);
            c.feat_front = acc.maxAlong;
        } else {
            c.feat_length = std::fabs(acc.minAlong);
            c.feat_back = acc.minAlong;
        }
        c.feat_width = std::fmax(std::fabs(acc.maxCross), std::fabs(acc.minCross));
    } else {
        // With several targets the extent is measured between the outermost ones: 2.5 ahead and
        // -2.0 behind give a length of 4.5.
        c.feat_length = acc.maxAlong - acc.minAlong;
        c.feat_front = acc.maxAlong;
        c.feat_back = acc.minAlong;
        c.feat_width = acc.maxCross - acc.minCross;
        c.feat_velocity_spread = deviation(acc.sumV, acc.sumV2, acc.n);
        c.feat_signal_spread = deviation(acc.sumSnr, acc.sumSnr2, acc.n);
        c.feat_surface_spread = deviation(acc.sumArea, acc.sumArea2, acc.n);
        c.feat_elevation = t.current.elevation;
        // Without a measured elevation the earlier mean and spread remain, which also avoids a
        // division by zero; height is treated the same way below.
        if (acc.nElevation > 0) {
            c.feat_elevation_mean = acc.sumEl / float(acc.nElevation);
            c.feat_elevation_spread = deviation(acc.sumEl, acc.sumEl2, acc.nElevation);
        }
        c.feat_height = t.current.height;
        if (acc.nHeight > 0) {
            c.feat_height_mean = acc.sumH / float(acc.nHeight);
            c.feat_height_spread = deviation(acc.sumH, acc.sumH2, acc.nHeight);
        }
        c.feat_surface = own.cluster_area;
        // Reports the full cluster size, including members left out for their sideways distance.
        c.nr_targets = expected;
    }
    c.feat_length = std::fmin(c.feat_length, kMaxFeatureLength);
    c.feat_min_velocity = acc.minVelocity;
    c.feat_max_velocity = acc.maxVelocity;
    c.feat_max_signal = acc.maxSnr;
}

// Feeds the latest features into the running statistics. After an incomplete measurement the
// features are older than nr_targets, so the last complete values are counted again.
void updateStatistics(tt_track_t& t)
{
    tt_class_area_t& c = t.classification;
    tt_class_statistics_t& s = c.statistics;
    // Size and spread need at least two targets; a single one would enter its distance from the
    // track as a length.
    if (c.nr_targets >= 2) {
        tt_addCumulativeMean(&s.width_mean, c.feat_width);
        tt_addCumulativeMean(&s.length_mean, c.feat_length);
        tt_addTenSampleMean(&s.length_smoothed, c.feat_length);
        // The maximum is taken from the smoothed length, so one outlier among ten weighs a tenth:
        // nine lengths of 4 and one of 14 give 5. It does not come down again.
        s.length_max = std::fmax(s.length_max, s.length_smoothed.mean);
        tt_addTenSampleMean(&s.front_mean, c.feat_front);
        tt_addTenSampleMean(&s.back_mean, c.feat_back);
        tt_addThreeSampleMax(&s.front_max, c.feat_front);
        tt_addThreeSampleMax(&s.back_max, c.feat_back);
        tt_addCumulativeMean(&s.velocity_spread_mean, c.feat_velocity_spread);
        // Exponential smoothing that starts from the zero set at initialisation, so a first
        // elevation of 5 gives 1.0 and the value needs several passes to settle.
        s.elevation_alpha = 0.8f * s.elevation_alpha + 0.2f * c.feat_elevation;
        s.height_alpha = 0.8f * s.height_alpha + 0.2f * c.feat_height;
        tt_addCumulativeMean(&s.elevation_spread_mean, c.feat_elevation_spread);
        tt_addTenSampleMean(&s.elevation_spread_mean10, c.feat_elevation_spread);
        tt_addCumulativeMean(&s.height_spread_mean, c.feat_height_spread);
        tt_addTenSampleMean(&s.height_spread_mean10, c.feat_height_spread);
        tt_addCumulativeMean(&s.surface_mean, c.feat_surface);
        tt_addTenSampleMean(&s.surface_mean10, c.feat_surface);
        tt_addCumulativeMean(&s.surface_spread_mean, c.feat_surface_spread);
        tt_addTenSampleMean(&s.surface_spread_mean10, c.feat_surface_spread);
    }
    if (c.nr_targets >= 1) {
        tt_addRunningDeviation(&s.acceleration_variance, t.current.accel);
        tt_addCumulativeMean(&s.velocity_mean, t.current.speed);
        s.speed_max = std::fmax(s.speed_max, t.current.speed);
        // On the first pass the current direction serves as the previous one, so the track starts
        // out as having driven straight.
        if (!s.have_previous_direction) {
            s.previous_dir_x = t.current.dir_x;
            s.previous_dir_y = t.current.dir_y;
            s.have_previous_direction = 1;
        }
        // For unit vectors this is the cosine of the change in heading, 1 when driving straight
        // on. The previous direction may be replaced only after this.
        const float dot = s.previous_dir_x * t.current.dir_x + s.previous_dir_y * t.current.dir_y;
        s.previous_dir_x = t.current.dir_x;
        s.previous_dir_y = t.current.dir_y;
        tt_addRunningDeviation(&s.direction_variance, dot);
        tt_addCumulativeMean(&s.direction_mean, dot);
        tt_addCumulativeMean(&s.nr_targets_mean, float(c.nr_targets));
        // The conversion cuts off the fraction: a mean of 2.9 becomes 2, so the later test for
        // more than 2 needs a mean of at least 3.
        s.nr_targets_mean_int = uint16_t(s.nr_targets_mean.mean);
        tt_addTenSampleMean(&s.nr_targets_mean10, float(c.nr_targets));
        s.nr_targets_mean10_int = uint16_t(s.nr_targets_mean10.mean);
        tt_addCumulativeMean(&s.elevation_mean, c.feat_elevation);
        tt_addTenSampleMean(&s.elevation_mean10, c.feat_elevation);
        tt_addCumulativeMean(&s.height_mean, c.feat_height);
        tt_addTenSampleMean(&s.height_mean10, c.feat_height);
        tt_addCumulativeMean(&s.max_signal_mean, c.feat_max_signal);
        tt_addTenSampleMean(&s.max_signal_mean10, c.feat_max_signal);
        tt_addCumulativeMean(&s.signal_spread_mean, c.feat_signal_spread);
        tt_addTenSampleMean(&s.signal_spread_mean10, c.feat_signal_spread);
    }
}

// Sets the fine class, the coarse class and one likelihood entry together. Entries set by earlier
// decisions are not cleared.
void setClass(tt_track_t& t, int32_t code, int32_t coarse, uint32_t likelihood)
{
    t.class_code = code;
    t.coarse_class = coarse;
    t.classification.class_likelihood[likelihood] = 1.0f;
}

void vehicle(tt_track_t& t)
{
    setClass(t, TT_CLASS_CAR, TT_CLASS_CAR, TT_LIKELIHOOD_CAR);
}

void pedestrian(tt_track_t& t)
{
    setClass(t, TT_CLASS_PEDESTRIAN, TT_CLASS_PEDESTRIAN, TT_LIKELIHOOD_NON_MOTORISED);
}

// Class 2 (not yet known) is shown as a car from the first decision on.
void otherToCar(tt_track_t& t)
{
    // The likelihood goes to the entry for the unknown class, which keeps this default apart from
    // a car decided by vehicle().
    if (t.class_code == TT_CLASS_OTHER)
        setClass(t, TT_CLASS_CAR, TT_CLASS_CAR, TT_LIKELIHOOD_OTHER);
}

// Trucks by length, in the near and the middle band alike; true when decided.
bool byLength(tt_track_t& t, float L, float v)
{
    // A long but fast object falls through to the small truck: a length of 14 at speed 40 fails
    // here and passes the next test. Both trucks keep the coarse class car.
    if (L > 12.0f && v < 35.56f) {
        setClass(t, TT_CLASS_BIG_TRUCK, TT_CLASS_CAR, TT_LIKELIHOOD_BIG_TRUCK);
        return true;
    }
    if (L > 7.0f) {
        setClass(t, TT_CLASS_SMALL_TRUCK, TT_CLASS_CAR, TT_LIKELIHOOD_SMALL_TRUCK);
        return true;
    }
    return false;
}

// Last resort when length and history do not settle the matter. A stopped track is not judged by
// its hit ratio and cannot become a pedestrian here.
void finalTest(tt_track_t& t, float q)
{
    if (t.stopped == 1) {
        if (t.quality < 75.0f && t.current.range > 50.0f)
            vehicle(t);
        else if (t.class_code == TT_CLASS_CAR)
            vehicle(t);
        return;
    }
    if (t.restart_age <= 9)
        return;
    // q is the share of passes with a hit. At age 200, 100 hits give 0.5 and a car, while 160 hits
    // give 0.8 and a pedestrian.
    if (q < 0.65f)
        vehicle(t);
    else
        pedestrian(t);
}

} // namespace

void tt_updateFeatures(tt_context_t* ctx, uint16_t slot)
{
    if (!ctx || slot >= TT_MAX_TRACKS)
        return;
    tt_track_t& t = ctx->tracks[slot];
    // In all these cases the features and the published dimensions stay as they were. A restarted
    // track has to collect moving hits until restart_age reaches 31 before it is measured again.
    if (t.state == TT_TRACK_FREE || t.target_index < 0 || t.target_index >= int16_t(TT_MAX_TARGETS)
        || t.target_index >= int16_t(ctx->target_count) || t.stopped == 1 || t.restart_age < 31)
        return;
    measure(ctx, slot);
    tt_class_area_t& c = t.classification;
    // measure has just set cluster_shared, so it must run first. A shared cluster or a static
    // target would distort the long-term values.
    if (t.state >= TT_TRACK_SECOND && c.cluster_shared == 0 && t.target.radial_velocity_corrected != 0.0f)
        updateStatistics(t);
    // The published sizes come from the statistics and not from this pass's features, so they stay
    // steady when the statistics were skipped.
    t.length = c.statistics.length_max;
    t.width = c.statistics.width_mean.mean;
    t.front_distance = c.statistics.front_mean.mean;
    t.back_distance = c.statistics.back_mean.mean;
    if (ctx->simulation_mode == 1) {
        t.length = 4.0f;
        t.front_distance = 2.5f;
        t.back_distance = 2.5f;
    }
}

// Decides by range band: beyond 183 only the default applies, down to 91.5 length and speed
// decide, down to 30 the start, the hits and the mean length are used as well, and nearer than
// that the class stands.
void tt_classifyByRules(tt_context_t* ctx, uint16_t slot)
{
    if (!ctx || slot >= TT_MAX_TRACKS)
        return;
    tt_track_t& t = ctx->tracks[slot];
    const tt_class_area_t& c = t.classification;
    // Before age 50 there is too little history to judge, and after 1000 the class is left as it
    // is.
    if (t.state == TT_TRACK_FREE || c.cluster_shared == 1 || t.age < 50 || t.age > 1000)
        return;
    const float R = t.target.range;
    const float L = c.statistics.length_max;
    const float v = t.current.speed;
    if (R > 183.0f) {
        otherToCar(t);
        return;
    }
    if (R > 91.5f) {
        if (byLength(t, L, v))
            return;
        // A slow track already classed as a car or truck keeps its class here, while a slow
        // pedestrian at this range is turned into a car.
        if (std::fabs(v) > 6.94f || t.class_code == TT_CLASS_OTHER || t.class_code == TT_CLASS_PEDESTRIAN)
            vehicle(t);
        return;
    }
    if (R <= 30.0f)
        return;
    if (byLength(t, L, v))
        return;
    const float q = t.age > 0 ? float(t.hits) / float(t.age) : 0.0f;
    if (L > 2.5f) {
        // Any one of these signs is enough for a car, whatever the mean length says.
        if (t.start.vrad == 0.0f || t.hits < 80 || t.start.range > 100.0f || (t.hits < 150 && t.stopped == 1)
            || std::fabs(v) > 6.94f)
            vehicle(t);
        else if (c.statistics.length_mean.mean <= 1.6f)
            pedestrian(t);
        else if (c.statistics.nr_targets_mean_int > 2 || c.statistics.length_mean.mean > 1.9f)
            vehicle(t);
        else
            finalTest(t, q);
        return;
    }
    // Lengths up to 2.5 do not overturn a class numbered above car, so this depends on the numeric
    // order of the class constants.
    if (t.class_code > TT_CLASS_CAR)
        return;
    // Longer tracks have left by now, so the equality catches the exact limit of 2.5 and counts it
    // as a car.
    if (t.start.vrad == 0.0f || t.start.range > 100.0f || t.hits < 80 || std::fabs(v) >= 6.94f || L == 2.5f)
        vehicle(t);
    else
        finalTest(t, q);
}

// Features come first because the rules read their statistics, and the sidewalk rule comes last so
// that it can override the result.
void tt_classifyTrack(tt_context_t* ctx, uint16_t slot)
{
    if (!ctx || slot >= TT_MAX_TRACKS || ctx->tracks[slot].state == TT_TRACK_FREE)
        return;
    tt_track_t& t = ctx->tracks[slot];
    tt_updateFeatures(ctx, slot);
    if (t.rule_class_active == 1) {
        tt_classifyByRules(ctx, slot);
        // Applies even when the rules returned early, for instance below age 50, so an unknown
        // class does not outlast this call.
        otherToCar(t);
    }
    tt_class_area_t& c = t.classification;
    // Starts at 3 and counts down once per call, so the sidewalk rule is skipped in the first
    // three calls.
    if (c.sidewalk_delay != 0) {
        --c.sidewalk_delay;
        return;
    }
    if (t.sidewalk_zone < 0 || t.released != 1)
        return;
    // This early decision is open only while released_age is 2, and it needs a short track with
    // more than 20 sidewalk frames.
    if (t.released_age == 2 && t.length < 4.8f && t.sidewalk_frames > 20) {
        t.class_code = TT_CLASS_PEDESTRIAN;
        t.coarse_class = TT_CLASS_PEDESTRIAN;
        // Switching the rules off makes the decision last; otherwise the next call could turn the
        // track back into a car.
        t.rule_class_active = 0;
    }
    // A long stay on the sidewalk decides regardless of length and of the time since release.
    if (t.sidewalk_frames > 80 && t.class_code != TT_CLASS_PEDESTRIAN && t.class_code != TT_CLASS_NON_MOTORISED) {
        t.class_code = TT_CLASS_PEDESTRIAN;
        t.coarse_class = TT_CLASS_PEDESTRIAN;
        t.rule_class_active = 0;
    }
}

// Must run before a slot's statistics are used for a new track, or the previous track's lengths
// and means would carry over.
void tt_initClassification(tt_context_t* ctx, uint16_t slot)
{
    if (!ctx || slot >= TT_MAX_TRACKS)
        return;
    tt_class_area_t& c = ctx->tracks[slot].classification;
    std::memset(&c, 0, sizeof(c));
    // Set after the clearing, which would otherwise wipe it out and open the sidewalk rule at
    // once.
    c.sidewalk_delay = 3;
}
