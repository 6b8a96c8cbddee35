// The built-in traffic scene of simulation mode: four vehicles passing, then
// one that brakes to a stop, stands and drives off again. Each object is
// seen as two targets, the second 0.1 m further away.

#include <cmath>

#include "tt_context.h"

namespace {

void writeTarget(tt_target_list_rv_t& t, float x, float y, float v, float extraRange)
{
    const float yAz = (y == 0.0f) ? 0.001f : y;
    const float range = std::sqrt(x * x + y * y);
    t.azimuth = -std::atan(x / yAz) * 57.29578f;
    t.range = range + extraRange;
    t.radial_velocity = range == 0.0f ? v : v * y / range;
    t.amplitude = 70.0f;
}

} // namespace

void tt_simulateScene(tt_target_list_advanced_t* frame, uint16_t step)
{
    const float t = float(step) * 0.05f;
    struct Obj {
        float x, y, v;
    } objs[4];
    int n = 0;
    if (t < 10.0f) {
        objs[n++] = {-12.5f, 180.0f - 15.0f * t, 15.0f};
        objs[n++] = {-7.5f, 180.0f - 15.0f * t, 15.0f};
        objs[n++] = {7.5f, 25.0f + 15.0f * t, -15.0f};
        objs[n++] = {12.5f, 25.0f + 15.0f * t, -15.0f};
    } else if (t < 21.0f) {
        const float d = t - 10.0f;
        float w, y;
        if (t < 20.0f) {
            w = 10.0f - d / 2.0f;
            y = 120.0f - w * d;
        } else {
            w = 3.0f;
            y = 70.0f;
        }
        objs[n++] = {-12.5f, y, w};
    } else if (t >= 23.0f) {
        const float e = t - 20.0f;
        const float k = t < 25.0f ? 0.25f : (t < 27.0f ? 0.325f : 0.38f);
        const float w = e * k;
        objs[n++] = {-12.5f, 70.0f - e * w, w};
    }
    for (int i = 0; i < n; ++i) {
        writeTarget(frame->targets[i], objs[i].x, objs[i].y, objs[i].v, 0.0f);
        writeTarget(frame->targets[i + n], objs[i].x, objs[i].y, objs[i].v, 0.1f);
    }
    frame->target_count = uint16_t(2 * n);
}
