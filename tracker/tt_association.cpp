// Association of the pass's targets to one track.
//
// Not built yet: no target is assigned; the track coasts.

#include "tt_stages.h"

void tt_associateTrack(tt_context_t* ctx, uint16_t slot)
{
    if (slot < TT_MAX_TRACKS)
        ctx->tracks[slot].target_index = -1;
}
