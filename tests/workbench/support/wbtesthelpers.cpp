/*
 * Builds repeatable input for tracker tests: a constant clock, private settings folders, synthetic
 * radar frames and a context filled by hand. Vehicles given in x and y become polar targets, and a
 * sequence moves them on between frames. The other route skips frames and writes targets and
 * tracks straight into the tracker's context, reached through its core handle.
 */
#include "wbtesthelpers.h"

#include <QStandardPaths>

#include <cfloat>
#include <cmath>
#include <cstring>

namespace wbtest {

void fixedClock(void *, uint32_t *s, uint32_t *ms)
{
    *s = 1700000000;
    *ms = 0;
}

void isolateSettings(QTemporaryDir &dir)
{
    // Call this before the settings are first used, as paths already resolved would not follow the
    // change.
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    qputenv("HOME", dir.path().toUtf8());
    QStandardPaths::setTestModeEnabled(true);
}

std::shared_ptr<tt_target_list_advanced_t> newFrame()
{
    // The empty parentheses zero a plain struct, so target_count starts at 0 as writeVehicles
    // needs.
    return std::shared_ptr<tt_target_list_advanced_t>(new tt_target_list_advanced_t());
}

void writeVehicles(tt_target_list_advanced_t &f, const std::vector<Vehicle> &vehicles)
{
    for (const Vehicle &v : vehicles) {
        // Each vehicle gives two echoes, 0.1 apart in range.
        for (float extra : {0.0f, 0.1f}) {
            if (f.target_count >= TT_MAX_TARGETS)
                return;
            tt_target_list_rv_t &t = f.targets[f.target_count++];
            std::memset(&t, 0, sizeof(t));
            const float r = std::sqrt(v.x * v.x + v.y * v.y);
            t.range = r + extra;
            // Converts to degrees with the sign reversed: x = 10, y = 10 gives -45.
            t.azimuth = -std::atan2(v.x, v.y) * 57.29578f;
            // Positive when approaching: x = 0, y = 50, vy = -10 gives 10. A vehicle must not
            // stand at the origin, where r is 0.
            t.radial_velocity = -(v.x * v.vx + v.y * v.vy) / r;
            t.snr = 60.0f;
            t.signal = 60.0f;
        }
    }
}

std::vector<ktl_frame> vehicleSequence(std::vector<Vehicle> vehicles, int count, int16_t firstCounter)
{
    std::vector<ktl_frame> frames;
    int16_t counter = firstCounter;
    // 50 ms per frame matches the 0.05 s step below; counter 3 starts at 150.
    uint32_t stamp = uint32_t(firstCounter) * 50u;
    for (int i = 0; i < count; ++i) {
        auto f = newFrame();
        writeVehicles(*f, vehicles);
        f->frame_counter = counter++;
        f->timestamp_ms = stamp;
        stamp += 50;
        frames.push_back(f);
        for (Vehicle &v : vehicles) {
            v.x += v.vx * 0.05f;
            v.y += v.vy * 0.05f;
        }
    }
    return frames;
}

tt_context_t *contextOf(tt_tracker *tracker)
{
    void *h = nullptr;
    tracker->getCoreHandle(&h);
    return static_cast<tt_context_t *>(h);
}

// The counts are not checked, so the caller must keep them within the context's arrays.
void fillContext(tt_context_t *ctx, int targets, int tracks)
{
    // As a pass leaves it: the removal log of the initialisation is emptied.
    ctx->removed_count = 0;
    ctx->target_count = uint16_t(targets);
    for (int i = 0; i < targets; ++i) {
        tt_target_list_xy_t &t = ctx->targets[i];
        std::memset(&t, 0, sizeof(t));
        // Rows of 32: target 33 lands at x = -56, y = 15.
        t.x = -60.0f + float(i % 32) * 4.0f;
        t.y = 5.0f + float(i / 32) * 10.0f;
        t.radial_velocity = (i % 3) - 1.0f;
        t.signal = float(i % 7);
        t.cluster_id = int16_t(i % 40);
        t.track_index = -1;
        t.predicted_track_index = -1;
        t.predicted_track_id = -1;
        t.alternative_velocity = FLT_MAX;
        t.within_limits = 1;
    }
    // Matches the cluster ids above, which run from 0 to 39.
    ctx->cluster_count = 40;
    for (int s = 0; s < tracks; ++s) {
        tt_track_t &t = ctx->tracks[s];
        t.state = TT_TRACK_RUNNING;
        t.released = 1;
        t.slot = s;
        t.track_number = s + 1;
        t.object_id = uint32_t(s + 1);
        t.age = 30;
        t.age_at_release = 10;
        t.released_age = 20;
        t.gate_distance = 2.0f;
        t.length = 4.5f;
        t.front_distance = 1.0f;
        // Rows of 16: track 17 lands at x = -44, y = 40.
        t.current.x = -50.0f + float(s % 16) * 6.0f;
        t.current.y = 20.0f + float(s / 16) * 20.0f;
        t.current.dir_x = 0.0f;
        t.current.dir_y = -1.0f;
        t.predicted.x = t.current.x;
        t.predicted.y = t.current.y - 0.5f;
        t.start.x = t.current.x;
        t.start.y = t.current.y + 30.0f;
        t.target_index = -1;
        t.quality = 90.0f;
    }
}

} // namespace wbtest
