// Update of one track right after its association: quality, life-cycle step
// with the release evaluation, the six filters (initialised in the second
// update, then measurement update, coasting or the restart rules), and the
// rebuild of the current and predicted snapshots from the filters.

#include <cmath>

#include "tt_geometry.h"
#include "tt_stages.h"

namespace {

constexpr float kRadToDeg = 57.29578f;

// Zero is a sign of its own, so 0.2 against 0 counts as a change in signChecks().
int sign3(float v)
{
    return v < 0.0f ? -1 : (v > 0.0f ? 1 : 0);
}

// Chains filter calls: the first failure sticks.
struct Steps {
    bool ok = true;
    void operator()(int rc)
    {
        // A failure is noted but does not stop the calls after it, so the remaining filters are
        // still stepped.
        if (rc != TT_FILTER_OK)
            ok = false;
    }
};

// Each filter is corrected with the target and then predicted at once, so `predicted` is ready for
// rebuildPredicted() and the next pass. The polar filter takes the radial velocity as measured,
// the one-dimensional filter the corrected one.
int measurementUpdate(tt_track_t& t)
{
    const tt_target_list_xy_t& m = t.target;
    Steps s;
    s(tt_caUpdate(&t.ca_filter, m.x, m.y));
    s(tt_caPredict(&t.ca_filter));
    s(tt_polarUpdate(&t.polar_filter, m.range, m.azimuth, m.radial_velocity));
    s(tt_polarPredict(&t.polar_filter));
    s(tt_k1Update(&t.vrad_filter, m.radial_velocity_corrected));
    s(tt_k1Predict(&t.vrad_filter));
    s(tt_k1Update(&t.azimuth_filter, m.azimuth));
    s(tt_k1Predict(&t.azimuth_filter));
    s(tt_abUpdate(&t.elevation_filter, m.track_elevation));
    s(tt_abPredict(&t.elevation_filter));
    s(tt_abUpdate(&t.height_filter, m.track_height));
    s(tt_abPredict(&t.height_filter));
    return s.ok ? TT_OK : TT_ERR_FILTER;
}

// Stands in for measurementUpdate() when no target was assigned: the filters are given values from
// their own prediction or state as the measurement, so that they move on without new information.
int coast(tt_track_t& t)
{
    Steps s;
    s(tt_caUpdate(&t.ca_filter, t.ca_filter.predicted[0], t.ca_filter.predicted[1]));
    s(tt_caPredict(&t.ca_filter));
    const float* ps = t.polar_filter.state;
    const float range = tt_norm(ps[0], ps[1]);
    // Azimuth is measured from the y axis and is positive towards negative x: the position (-10,
    // 10) gives 45 degrees. azimuthOf() keeps the same convention.
    const float azimuth = std::atan2(-ps[0], ps[1]) * kRadToDeg;
    // Velocity projected on the line of sight. Position (3, 4) with velocity (0, -5) gives -20 / 5
    // = -4, negative for approaching; the test avoids a division by zero at the origin.
    const float vrad = range > 0.0f ? (ps[0] * ps[2] + ps[1] * ps[3]) / range : 0.0f;
    s(tt_polarUpdate(&t.polar_filter, range, azimuth, vrad));
    s(tt_polarPredict(&t.polar_filter));
    s(tt_k1Update(&t.vrad_filter, t.vrad_filter.predicted[0]));
    s(tt_k1Predict(&t.vrad_filter));
    s(tt_k1Update(&t.azimuth_filter, t.azimuth_filter.predicted[0]));
    s(tt_k1Predict(&t.azimuth_filter));
    s(tt_abUpdate(&t.elevation_filter, t.elevation_filter.predicted));
    s(tt_abPredict(&t.elevation_filter));
    s(tt_abUpdate(&t.height_filter, t.height_filter.predicted));
    s(tt_abPredict(&t.height_filter));
    return s.ok ? TT_OK : TT_ERR_FILTER;
}

// A radial velocity or azimuth estimate that changed sign against the
// reference starts again from zero.
int signChecks(tt_track_t& t, float vradReference, float azimuthReference)
{
    Steps s;
    if (sign3(t.vrad_filter.state[0]) != sign3(vradReference))
        s(tt_k1Reset(&t.vrad_filter, 0.0f, 0.0f));
    if (sign3(t.azimuth_filter.state[0]) != sign3(azimuthReference))
        s(tt_k1Reset(&t.azimuth_filter, 0.0f, 0.0f));
    return s.ok ? TT_OK : TT_ERR_FILTER;
}

void updateQuality(const tt_context_t* ctx, tt_track_t& t)
{
    // Number of hits a track needs before its youth stops costing quality: 25 for a cycle time of
    // 0.05 s. If it rounds to 0, the branch that divides by it cannot be entered.
    const int n = tt_roundHalfAway(ctx->cycle_time * 500.0f);
    float f = 100.0f - 0.5f * t.cost * 33.3333f
              - (float(t.misses) / float(ctx->parameters.prediction_count)) * 33.3333f;
    if (int(t.hits) < n)
        f -= (float(n - int(t.hits)) / float(n)) * 33.3333f;
    // Moves 30 percent of the way to the target value in each update. With no cost or misses, 10
    // hits of 25 give f = 100 - 20 = 80, and a quality of 50 becomes 59.
    float q = t.quality + 0.3f * (f - t.quality);
    // The negated test also turns a NaN into 0.
    if (!(q >= 0.0f))
        q = 0.0f;
    if (q > 100.0f)
        q = 100.0f;
    t.quality = q;
}

float radialComponent(float x, float y, float vx, float vy)
{
    const float r = tt_norm(x, y);
    const float v = tt_norm(vx, vy);
    // Avoids dividing by a zero range; a standing track gets exactly 0.
    if (r == 0.0f || v == 0.0f)
        return 0.0f;
    return (x * vx + y * vy) / r;
}

float azimuthOf(float x, float y)
{
    return -kRadToDeg * std::atan2(x, y);
}

void rebuildCurrent(const tt_context_t* ctx, tt_track_t& t)
{
    const tt_parameters_t& p = ctx->parameters;
    // Saved before `current` is overwritten, since the accelerations below are differences against
    // it.
    t.previous = t.current;
    tt_track_state_t& c = t.current;
    const tt_track_state_t old = t.previous;
    const float* s = p.constant_acceleration_active == 1 ? t.ca_filter.state : t.polar_filter.state;
    c.x = s[0];
    c.y = s[1];
    c.vx = s[2];
    c.vy = s[3];
    c.speed = tt_norm(c.vx, c.vy);
    c.vrad_track = radialComponent(c.x, c.y, c.vx, c.vy);
    // cycle_rate is 1 / cycle_time of a positive, finite time step.
    c.accel = t.state == TT_TRACK_SECOND ? 0.0f : (c.speed - old.speed) * ctx->cycle_rate;
    // With a cycle time of 0.05 s the rate is 20, so a change from 10.0 to 10.5 gives an
    // acceleration of 10.
    c.ax = (c.vx - old.vx) * ctx->cycle_rate;
    c.ay = (c.vy - old.vy) * ctx->cycle_rate;
    // A slow car keeps its old direction, because a velocity near zero points anywhere. With an
    // activation speed of 0.5 the limit is 1.5, so a car at 1.2 does not turn.
    if (!(c.speed < 3.0f * p.stop_and_go_min_activation_speed && t.coarse_class == TT_CLASS_CAR)) {
        const tt_point_t d = tt_normalise(c.vx, c.vy);
        c.dir_x = d.x;
        c.dir_y = d.y;
    }
    c.elevation = t.elevation_filter.estimate;
    c.height = t.height_filter.estimate;
    c.range = tt_norm(c.x, c.y);
    c.vrad = t.vrad_filter.state[0];
    c.vrad_rate = t.vrad_filter.state[1];
    const tt_point_t front = {c.x + t.front_distance * c.dir_x, c.y + t.front_distance * c.dir_y};
    const tt_point_t back = {c.x + t.back_distance * c.dir_x, c.y + t.back_distance * c.dir_y};
    c.azimuth_front = azimuthOf(front.x, front.y);
    c.azimuth_back = azimuthOf(back.x, back.y);
    c.azimuth = azimuthOf(c.x, c.y);
    const float bl = tt_norm(back.x, back.y);
    if (bl > 0.0f) {
        // Unit vector at right angles to the line of sight to the back point; the velocity along
        // it divided by the distance is the angular rate. At distance 0 the rate keeps its last
        // value.
        const tt_point_t n = {back.y / bl, -back.x / bl};
        c.azimuth_rate = -kRadToDeg * (c.vx * n.x + c.vy * n.y) / bl;
    }
    if (t.stopped == 1) {
        t.direction = 0;
    } else {
        bool within60 = true;
        if (c.dir_x != 0.0f || c.dir_y != 0.0f) {
            // Angle between heading and y axis; the clamp keeps rounding from pushing acos outside
            // its domain. Angles above 90 are folded back, so driving either way along the axis
            // counts the same.
            float angle = std::acos(std::fmax(-1.0f, std::fmin(1.0f, c.dir_y / tt_norm(c.dir_x, c.dir_y)))) * kRadToDeg;
            if (angle > 90.0f)
                angle = 180.0f - angle;
            within60 = angle <= 60.0f;
        }
        // 1 is approaching and 2 is receding, while headings more than 60 degrees off the y axis
        // get 0. A heading of (1, 0.2) is about 79 degrees off and gets 0.
        t.direction = !within60 ? 0 : (c.vrad_track < 0.0f ? 1 : 2);
    }
}

// Has to run after rebuildCurrent(), because it copies the acceleration, the front and back
// azimuths and, for a slow car, the direction from the new current snapshot.
void rebuildPredicted(const tt_context_t* ctx, tt_track_t& t)
{
    const tt_parameters_t& p = ctx->parameters;
    const tt_track_state_t& c = t.current;
    tt_track_state_t& q = t.predicted;
    if (p.constant_acceleration_active == 1) {
        const float* s = t.ca_filter.predicted;
        q.x = s[0];
        q.y = s[1];
        q.vx = s[2];
        q.vy = s[3];
        q.ax = s[4];
        q.ay = s[5];
    } else {
        const float* s = t.polar_filter.predicted;
        q.x = s[0];
        q.y = s[1];
        q.vx = s[2];
        q.vy = s[3];
        // The polar filter state is read here for position and velocity only, so the accelerations
        // come from the current snapshot.
        q.ax = c.ax;
        q.ay = c.ay;
    }
    q.speed = tt_norm(q.vx, q.vy);
    q.accel = c.accel;
    q.vrad_track = radialComponent(q.x, q.y, q.vx, q.vy);
    if (c.speed < 3.0f * p.stop_and_go_min_activation_speed && t.coarse_class == TT_CLASS_CAR) {
        q.dir_x = c.dir_x;
        q.dir_y = c.dir_y;
    } else if (c.speed != 0.0f) {
        // Not reached when the current speed is exactly 0; the earlier predicted direction then
        // stays.
        const tt_point_t d = tt_normalise(q.vx, q.vy);
        q.dir_x = d.x;
        q.dir_y = d.y;
    }
    q.elevation = t.elevation_filter.predicted;
    q.height = t.height_filter.predicted;
    q.range = tt_norm(q.x, q.y);
    q.vrad = t.vrad_filter.predicted[0];
    q.vrad_rate = t.vrad_filter.predicted[1];
    q.azimuth = t.azimuth_filter.predicted[0];
    q.azimuth_front = c.azimuth_front;
    q.azimuth_back = c.azimuth_back;
    q.azimuth_rate = c.azimuth_rate;
}

} // namespace

// Needs both t.start and t.target filled in: elevation and height start from the target, the other
// filters from the start snapshot.
int tt_initFiltersFromStart(tt_context_t* ctx, uint16_t slot)
{
    tt_track_t& t = ctx->tracks[slot];
    const tt_track_state_t& st = t.start;
    Steps s;
    s(tt_caReset(&t.ca_filter, st.x, st.y, st.vx, st.vy, 0.0f, 0.0f));
    s(tt_caPredict(&t.ca_filter));
    s(tt_polarReset(&t.polar_filter, st.x, st.y, st.vx, st.vy));
    s(tt_polarPredict(&t.polar_filter));
    s(tt_k1Reset(&t.vrad_filter, st.vrad, st.vrad_rate));
    s(tt_k1Predict(&t.vrad_filter));
    s(tt_k1Reset(&t.azimuth_filter, st.azimuth, st.azimuth_rate));
    s(tt_k1Predict(&t.azimuth_filter));
    s(tt_abSet(&t.elevation_filter, t.target.track_elevation, 0.0f));
    s(tt_abSetAlpha(&t.elevation_filter, 0.25f));
    s(tt_abPredict(&t.elevation_filter));
    s(tt_abSet(&t.height_filter, t.target.track_height, 0.0f));
    s(tt_abSetAlpha(&t.height_filter, 0.25f));
    s(tt_abPredict(&t.height_filter));
    return s.ok ? TT_OK : TT_ERR_FILTER;
}

int tt_resetTrackFiltersAt(tt_context_t* ctx, uint16_t slot, float x, float y, float vx, float vy)
{
    if (!ctx || slot >= TT_MAX_TRACKS)
        return TT_ERR_NULL;
    tt_track_t& t = ctx->tracks[slot];
    // States only: the covariances keep what the filters have learnt.
    float* ca = t.ca_filter.state;
    ca[0] = x;
    ca[1] = y;
    ca[2] = vx;
    ca[3] = vy;
    ca[4] = 0.0f;
    ca[5] = 0.0f;
    float* po = t.polar_filter.state;
    po[0] = x;
    po[1] = y;
    po[2] = vx;
    po[3] = vy;
    t.vrad_filter.state[0] = t.vrad_filter.state[1] = 0.0f;
    t.azimuth_filter.state[0] = t.azimuth_filter.state[1] = 0.0f;
    Steps s;
    s(tt_abSet(&t.elevation_filter, t.elevation_filter.estimate, 0.0f));
    s(tt_abSet(&t.height_filter, t.height_filter.estimate, 0.0f));
    // The states were written directly, so the predictions still belong to the old position until
    // these calls renew them; rebuildPredicted() would otherwise publish that position.
    s(tt_caPredict(&t.ca_filter));
    s(tt_polarPredict(&t.polar_filter));
    s(tt_k1Predict(&t.vrad_filter));
    s(tt_k1Predict(&t.azimuth_filter));
    s(tt_abPredict(&t.elevation_filter));
    s(tt_abPredict(&t.height_filter));
    return s.ok ? TT_OK : TT_ERR_FILTER;
}

int tt_updateTrack(tt_context_t* ctx, uint16_t slot)
{
    if (!ctx || slot >= TT_MAX_TRACKS)
        return TT_ERR_NULL;
    tt_track_t& t = ctx->tracks[slot];
    if (t.state == TT_TRACK_FREE)
        return TT_OK;

    // The stop-and-go step runs here, first (it may reset the filters or
    // remove the track).
    tt_stopAndGoStep(ctx, slot);
    // Checked again because the step above may have removed the track, and the slot must then stay
    // as the reset left it.
    if (t.state == TT_TRACK_FREE)
        return TT_OK;

    updateQuality(ctx, t);
    tt_evaluateRelease(ctx, slot);
    // The `else` limits a track to one step per update. Moving to SECOND before the branches below
    // means the filters are initialised in this same call.
    if (t.state == TT_TRACK_STARTED)
        t.state = TT_TRACK_SECOND;
    else if (t.state == TT_TRACK_SECOND)
        t.state = TT_TRACK_RUNNING;

    const bool assigned = t.target_index != -1;
    int rc = TT_OK;
    if (t.state == TT_TRACK_SECOND) {
        rc = tt_initFiltersFromStart(ctx, slot);
        if (rc == TT_OK)
            rc = assigned ? measurementUpdate(t) : coast(t);
    } else if (t.restart_age < 4 || t.stopped == 1) {
        const uint16_t maxStatic = ctx->parameters.stop_and_go_max_static_frames;
        // While a track stands or has just restarted, its filters are left alone except for one
        // moment: 20 frames into the countdown, such as 580 left of 600, they are pinned to the
        // current position with zero velocity.
        if (int(maxStatic) - int(t.static_countdown) == 20)
            rc = tt_resetTrackFiltersAt(ctx, slot, t.current.x, t.current.y, 0.0f, 0.0f);
    } else if (!assigned) {
        rc = coast(t);
        // The current snapshot is not rebuilt yet, so the references are the values from the
        // previous pass.
        if (rc == TT_OK)
            rc = signChecks(t, t.current.vrad, t.current.azimuth);
    } else if (t.target.radial_velocity == 0.0f) {
        Steps s;
        s(tt_k1Reset(&t.vrad_filter, 0.0f, 0.0f));
        s(tt_k1Reset(&t.azimuth_filter, 0.0f, 0.0f));
        rc = s.ok ? TT_OK : TT_ERR_FILTER;
    } else if (t.restart_age == 4) {
        Steps s;
        s(tt_k1Reset(&t.vrad_filter, t.target.radial_velocity_corrected, 0.0f));
        s(tt_k1Predict(&t.vrad_filter));
        s(tt_k1Reset(&t.azimuth_filter, t.target.azimuth, 0.0f));
        s(tt_k1Predict(&t.azimuth_filter));
        rc = s.ok ? TT_OK : TT_ERR_FILTER;
    } else {
        rc = measurementUpdate(t);
        if (rc == TT_OK)
            rc = signChecks(t, t.target.radial_velocity_corrected, t.target.azimuth);
    }
    // Returns before the rebuild, so the snapshots keep their last values, although quality and
    // life-cycle state have already moved on.
    if (rc != TT_OK)
        return rc;

    rebuildCurrent(ctx, t);
    rebuildPredicted(ctx, t);
    return TT_OK;
}
