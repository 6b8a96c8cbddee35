// Update of one track from its assigned target (or by prediction alone).
//
// Not built yet: the track keeps its state. Returns 0; a filter failure will
// return 8 and end the pass.

#include "tt_stages.h"

int tt_updateTrack(tt_context_t* /*ctx*/, uint16_t /*slot*/)
{
    return TT_OK;
}
