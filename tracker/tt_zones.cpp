// Zone stage of one track: motion-zone crossing, presence, sidewalk and loop
// membership, ignore-everything removal.
//
// Not built yet: membership stays as it is. Always 0.

#include "tt_stages.h"

int tt_evaluateTrackZones(tt_context_t* /*ctx*/, uint16_t /*slot*/)
{
    return TT_OK;
}
