#pragma once
// Small 2-D vector helpers the stages share. Single precision.

#include "tt_types.h"

float tt_distance(tt_point_t p, tt_point_t q);
float tt_norm(float x, float y);
// Unit vector; a zero vector is returned unchanged.
tt_point_t tt_normalise(float x, float y);
float tt_dot(tt_point_t u, tt_point_t v);
tt_point_t tt_vectorSum(tt_point_t u, tt_point_t v);
tt_point_t tt_vectorDifference(tt_point_t u, tt_point_t v);
tt_point_t tt_scaleVector(float s, tt_point_t u);
// (y, -x)
tt_point_t tt_perpendicular(float x, float y);
// Angle between u and v in radians; -1 when either is the zero vector.
float tt_angleBetween(tt_point_t u, tt_point_t v);
// L * clamp(u.v / (|v| L), -1, 1); 0 when u.v = 0 or |v| L = 0.
float tt_projectedLength(tt_point_t v, tt_point_t u, float L);
// Along and cross coordinates of `point` in the frame of a track at
// `position` heading along the unit vector `direction` (x = along, y = cross).
tt_point_t tt_toTrackFrame(tt_point_t point, tt_point_t position, tt_point_t direction);
