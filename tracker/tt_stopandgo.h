#pragma once
// Stop-and-go: a vehicle or pedestrian that stops in a presence or loop
// zone gives no moving targets, so its track is held as a standing track
// (frozen at its position, counting down the maximum standing time,
// re-centred on the object after 20 standing cycles) until it moves off,
// times out, leaves the zones, is driven through, or hands its identity to
// a new track that started from it.
//
// tt_stopAndGoStep runs first in each track update; the three checks run in
// the management pass, in the order declared here, and always return 0.

#include "tt_context.h"

void tt_stopAndGoStep(tt_context_t* ctx, uint16_t slot);
int tt_excludeStoppedTrack(tt_context_t* ctx, uint16_t slot);
int tt_handOverFromStanding(tt_context_t* ctx, uint16_t slot);
int tt_handOverBehindStanding(tt_context_t* ctx, uint16_t slot);

// Does segment p0-p1 cross segment q0-q1? Both parameters within 0..1;
// parallel segments never cross.
bool tt_segmentsIntersect(tt_point_t p0, tt_point_t p1, tt_point_t q0, tt_point_t q1);
