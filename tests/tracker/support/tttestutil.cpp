#include "tttestutil.h"

#include <cstring>


namespace tttest {

void fixedClock(void*, uint32_t* s, uint32_t* ms)
{
    *s = 1700000000;
    *ms = 0;
}

std::unique_ptr<tt_context_t> newContext()
{
    std::unique_ptr<tt_context_t> c(new tt_context_t());
    std::memset(c.get(), 0, sizeof(*c));
    tt_setClock(c.get(), fixedClock, nullptr);
    if (tt_init(c.get(), 0.05f) != 0)
        return nullptr;
    // The stages under test run inside a pass, which starts with an empty
    // removal log (init logs every slot).
    c->removed_count = 0;
    return c;
}

tt_event_zone_t rect(float x0, float y0, float x1, float y1, int32_t type)
{
    tt_event_zone_t z;
    std::memset(&z, 0, sizeof(z));
    z.active = 1;
    z.zone_type = type;
    z.point_count = 4;
    z.points[0] = {x0, y0};
    z.points[1] = {x1, y0};
    z.points[2] = {x1, y1};
    z.points[3] = {x0, y1};
    return z;
}

} // namespace tttest
