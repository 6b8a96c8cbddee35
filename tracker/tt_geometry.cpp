/*
 * Stateless vector arithmetic on values, built up from the norm and the dot product. The functions
 * that divide test for a zero divisor first and return a fixed answer instead.
 */
#include "tt_geometry.h"

#include <cmath>

float tt_distance(tt_point_t p, tt_point_t q)
{
    return tt_norm(p.x - q.x, p.y - q.y);
}

float tt_norm(float x, float y)
{
    return std::sqrt(x * x + y * y);
}

tt_point_t tt_normalise(float x, float y)
{
    const float n = tt_norm(x, y);
    if (n == 0.0f)
        return {x, y};
    return {x / n, y / n};
}

float tt_dot(tt_point_t u, tt_point_t v)
{
    return u.x * v.x + u.y * v.y;
}

tt_point_t tt_vectorSum(tt_point_t u, tt_point_t v)
{
    return {u.x + v.x, u.y + v.y};
}

tt_point_t tt_vectorDifference(tt_point_t u, tt_point_t v)
{
    return {u.x - v.x, u.y - v.y};
}

tt_point_t tt_scaleVector(float s, tt_point_t u)
{
    return {s * u.x, s * u.y};
}

tt_point_t tt_perpendicular(float x, float y)
{
    return {y, -x};
}

float tt_angleBetween(tt_point_t u, tt_point_t v)
{
    const float d = tt_dot(u, v);
    // Rounding can push |d| just above the product of the norms; taking the larger keeps c within
    // -1 to 1.
    const float m = std::fmax(std::fabs(d), tt_norm(u.x, u.y) * tt_norm(v.x, v.y));
    if (m == 0.0f)
        return -1.0f;
    const float c = d / m;
    return std::atan2(std::sqrt(std::fmax(0.0f, 1.0f - c * c)), c);
}

float tt_projectedLength(tt_point_t v, tt_point_t u, float L)
{
    const float d = tt_dot(u, v);
    const float denom = tt_norm(v.x, v.y) * L;
    if (d == 0.0f || denom == 0.0f)
        return 0.0f;
    float c = d / denom;
    c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
    return L * c;
}

tt_point_t tt_toTrackFrame(tt_point_t point, tt_point_t position, tt_point_t direction)
{
    const float dx = point.x - position.x;
    const float dy = point.y - position.y;
    // The cross part is the offset along tt_perpendicular of the direction, positive to the right:
    // heading (0, 1), a point at offset (1, 0) gives along 0, cross 1.
    return {direction.x * dx + direction.y * dy, direction.y * dx - direction.x * dy};
}
