// Track features and classification.
//
// Not built yet: the class stays as the track started with it.

#include <cstring>

#include "tt_stages.h"

void tt_classifyTrack(tt_context_t* /*ctx*/, uint16_t /*slot*/)
{
}

void tt_initClassification(tt_context_t* ctx, uint16_t slot)
{
    if (slot >= TT_MAX_TRACKS)
        return;
    tt_class_area_t& c = ctx->tracks[slot].classification;
    std::memset(&c, 0, sizeof(c));
    c.sidewalk_delay = 3;
}
