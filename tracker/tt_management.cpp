// Track management pass: release, termination, duplicate suppression.
//
// Not built yet: no track is released or ended here.

#include "tt_stages.h"

void tt_manageTracks(tt_context_t* /*ctx*/)
{
}
