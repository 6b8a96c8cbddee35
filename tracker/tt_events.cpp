// Event stage: motion, presence and loop-zone messages into the event slots.
//
// Not built yet: no message is written.

#include "tt_stages.h"

void tt_writeEvents(tt_context_t* /*ctx*/)
{
}
