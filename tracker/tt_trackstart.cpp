// Track start from static clusters and from single free targets.
//
// Not built yet: no track is started.

#include "tt_stages.h"

void tt_startStaticTracks(tt_context_t* ctx)
{
    tt_clusterStaticTargets(ctx);
}

void tt_startTracksFromTargets(tt_context_t* /*ctx*/)
{
}
