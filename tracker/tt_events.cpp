// Event stage: motion, presence and loop-zone messages into the event slots.

#include "tt_events.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "tt_geometry.h"
#include "tt_stages.h"

namespace {

// Speeds stay in metres per second and lengths in metres until text is written or a km/h limit is
// tested: 10 m/s becomes 36 km/h or about 22.37 mph.
constexpr float kKmhPerMs = 3.6f;
constexpr float kMphPerMs = 2.236934f;
constexpr float kFeetPerMetre = 3.28084f;
// Largest magnitude a decimal field is written with; a longer number (or a
// value that is not finite) would not fit the 128-character line.
constexpr float kFieldLimit = 99999.99f;

// The range test has to come before the array read, because a track that is in no zone can carry a
// negative index.
bool zoneInUse(const tt_context_t* ctx, int16_t index)
{
    return index >= 0 && index < int16_t(TT_MAX_EVENT_ZONES) && ctx->event_zones[index].active == 1;
}

// Decides whose settings apply: with no used condition the zone's own output, delay and extend
// count, otherwise those of each condition.
bool hasConditionInUse(const tt_event_zone_t& z)
{
    for (const tt_event_condition_t& c : z.conditions)
        if (c.used == 1)
            return true;
    return false;
}

float boundedField(float v)
{
    // NaN fails both comparisons below and would pass through the clamp unchanged; infinities are
    // caught by the clamp itself.
    if (std::isnan(v))
        return 0.0f;
    return v > kFieldLimit ? kFieldLimit : (v < -kFieldLimit ? -kFieldLimit : v);
}

float speedInUnit(const tt_context_t* ctx, float metresPerSecond)
{
    // Any unit value other than TT_UNIT_MPH gives km/h.
    return metresPerSecond * (ctx->velocity_unit == TT_UNIT_MPH ? kMphPerMs : kKmhPerMs);
}

float lengthInUnit(const tt_context_t* ctx, float metres)
{
    return ctx->distance_unit == TT_UNIT_FEET ? metres * kFeetPerMetre : metres;
}

// One line under construction. Formatting is bounded by the buffer; a line
// that would not fit whole (impossible with the clamped fields) is dropped
// rather than stored cut.
struct Line {
    // One character more than TT_EVENT_TEXT_SIZE, for the terminator vsnprintf writes; length
    // never counts that terminator.
    char text[TT_EVENT_TEXT_SIZE + 1] = {};
    int length = 0;
    bool overflow = false;

    // Appends at the end of the text. Overflow is sticky: after one failed append the later ones
    // do nothing, so a writer needs to check the flag only once, after finish().
    void add(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
    {
        if (overflow)
            return;
        va_list args;
        va_start(args, format);
        const int room = int(sizeof(text)) - length;
        const int n = std::vsnprintf(text + length, size_t(room), format, args);
        va_end(args);
        // vsnprintf returns the length the whole text would have had without its terminator, so n
        // equal to room already means that the last character was lost.
        if (n < 0 || n >= room) {
            overflow = true;
            return;
        }
        length += n;
    }

    // "XX;" and the local date and time of the pass, "%Y.%m.%d_%H.%M.%S."
    // plus the milliseconds, and ";".
    void start(const tt_context_t* ctx, const char* kind)
    {
        const std::time_t seconds = std::time_t(ctx->time_s);
        std::tm local;
        // Gives strftime defined fields even if localtime_r cannot convert the time.
        std::memset(&local, 0, sizeof(local));
        localtime_r(&seconds, &local);
        char stamp[64];
        if (std::strftime(stamp, sizeof(stamp), "%Y.%m.%d_%H.%M.%S.", &local) == 0)
            stamp[0] = '\0';
        // %03u sets a minimum width, not a maximum, so the clamp is what keeps this field at three
        // digits.
        const unsigned ms = ctx->time_ms > 999u ? 999u : unsigned(ctx->time_ms);
        // The stamp already ends in a point, so a seconds part "05." and 7 ms join to "05.007;".
        add("%s;%s%03u;", kind, stamp, ms);
    }

    // Decimal commas of a locale become points, as in the sensor's lines.
    void finish()
    {
        // The newline counts towards length and is therefore stored as part of the message.
        add("\n");
        for (int i = 0; i < length; ++i)
            if (text[i] == ',')
                text[i] = '.';
    }
};

// Wipes only the text. The caller must set valid, zone, output, delay and extend, and storeText
// sets the length; otherwise values of the slot's previous message remain.
tt_event_message_t* newSlot(tt_context_t* ctx)
{
    tt_event_message_t* m = &ctx->event_slots[tt_eventSlotForNewMessage(ctx)];
    std::memset(m->text, 0, sizeof(m->text));
    return m;
}

// Copies without a terminator, relying on newSlot having zeroed the text. Call it only for a line
// that did not overflow.
void storeText(tt_event_message_t* m, const Line& line)
{
    std::memcpy(m->text, line.text, size_t(line.length));
    m->length = int16_t(line.length);
}

// Clears the slots of earlier messages of the same output and zone that
// are still being extended: the new message takes over.
void replaceExtended(tt_context_t* ctx, uint8_t output, int16_t zoneA, int16_t zoneB)
{
    // Messages with no extend are left to go out. One with an extend is cleared even while its
    // delay still runs. Loop messages carry zone -1 but no extend, so a track without a presence
    // zone cannot clear them by passing -1.
    for (tt_event_message_t& m : ctx->event_slots) {
        if (m.valid == 1 && m.extend != 0 && m.output == output && (m.zone == zoneA || m.zone == zoneB)) {
            m.valid = 0;
            m.extend = 0;
        }
    }
}

bool classAccepted(int32_t objectClass, int32_t code)
{
    // The filters overlap: TT_CLASS_OTHER passes both 1 and 2, and a car passes 1, 5, 6 and 7.
    switch (objectClass) {
    case 1: return code == TT_CLASS_CAR || code == TT_CLASS_OTHER;
    case 2: return code == TT_CLASS_OTHER || code == TT_CLASS_PEDESTRIAN || code == TT_CLASS_NON_MOTORISED;
    case 3: return code == TT_CLASS_SMALL_TRUCK;
    case 4: return code == TT_CLASS_BIG_TRUCK;
    case 5: return code == TT_CLASS_CAR || code == TT_CLASS_BIG_TRUCK;
    case 6: return code == TT_CLASS_CAR || code == TT_CLASS_SMALL_TRUCK;
    case 7: return code == TT_CLASS_CAR || code == TT_CLASS_SMALL_TRUCK || code == TT_CLASS_BIG_TRUCK;
    default: return true;   // 0 all, and anything above 7
    }
}

bool inRange(float v, float lo, float hi)
{
    return lo <= v && v <= hi;
}

bool inRange(uint8_t v, uint8_t lo, uint8_t hi)
{
    return lo <= v && v <= hi;
}

float etaTo(const tt_event_zone_t& z, const tt_track_t& t)
{
    if (z.eta_enabled != 1)
        return 0.0f;
    // Guards the division: a stopped or almost motionless track gets 0. Otherwise 50 m at 12.5 m/s
    // gives 4 s.
    if (std::fabs(t.current.speed) <= 0.01f || t.stopped == 1)
        return 0.0f;
    return tt_distance({t.current.x, t.current.y}, {z.eta_x, z.eta_y}) / t.current.speed;
}

// Adds track `slot` to the statistics of its presence zone.
void addPresence(tt_context_t* ctx, uint16_t slot)
{
    // The presence zone is used as an index unchecked; tt_writeEvents calls this only after
    // zoneInUse has accepted it.
    const tt_track_t& t = ctx->tracks[slot];
    tt_zone_statistics_t& st = ctx->zone_statistics[t.presence_zone];
    const tt_point_t p = {t.current.x, t.current.y};
    const float range = tt_norm(p.x, p.y);

    // The nearest track ahead (not farther from the sensor) in the same zone.
    const tt_track_t* ahead = nullptr;
    // Also the search limit: a track with no other closer than 250 m ahead counts as the front of
    // a queue.
    float nearest = 250.0f;
    for (const tt_track_t& o : ctx->tracks) {
        if (o.state == TT_TRACK_FREE || &o == &t || o.presence_zone != t.presence_zone)
            continue;
        // The same standing-or-just-restarted test that admits a track to the statistics, so
        // moving traffic does not become part of the queue.
        if (!(o.released == 1 || o.visible == 1) || !(o.stopped == 1 || o.restart_age <= 29))
            continue;
        if (o.track_number == t.track_number || tt_norm(o.current.x, o.current.y) > range)
            continue;
        const float d = tt_distance(p, {o.current.x, o.current.y});
        if (d < nearest) {
            nearest = d;
            ahead = &o;
        }
    }

    if (t.released == 1 && t.visible == 1) {
        switch (t.class_code) {
        case TT_CLASS_PEDESTRIAN:
        case TT_CLASS_NON_MOTORISED: ++st.pedestrians; break;
        case TT_CLASS_OTHER:
        case TT_CLASS_CAR: ++st.cars; break;
        case TT_CLASS_SMALL_TRUCK: ++st.small_trucks; break;
        case TT_CLASS_BIG_TRUCK: ++st.big_trucks; break;
        default: break;
        }
    }
    // Counts a track of any class, so the total can exceed the sum of the four class counters.
    ++st.count;
    // The front track adds its own length; a follower adds the gap to the one ahead plus its
    // length. Two 4 m cars with front_distance 2 and positions 10 m apart: the first adds 4, the
    // second 10 - 2 + (2 - 4) + 4 = 10, so the queue is 14 m from front to rear.
    if (!ahead)
        st.queue += t.length;
    else
        st.queue += nearest - t.front_distance + (ahead->front_distance - ahead->length) + t.length;
}

void sendPresence(tt_context_t* ctx, uint16_t zone)
{
    const tt_event_zone_t& z = ctx->event_zones[zone];
    const tt_zone_statistics_t& st = ctx->zone_statistics[zone];
    if (!hasConditionInUse(z)) {
        tt_writePresenceMessage(ctx, z.output_number, zone, z.message_delay, z.message_extend);
        return;
    }
    // Each condition is judged by itself, so one call can write several messages or none. The
    // ranges include both ends.
    for (const tt_event_condition_t& c : z.conditions) {
        if (c.used != 1 || !inRange(st.queue, c.queue_min, c.queue_max))
            continue;
        if (inRange(st.pedestrians, c.pedestrians_min, c.pedestrians_max) && inRange(st.cars, c.cars_min, c.cars_max)
            && inRange(st.small_trucks, c.small_trucks_min, c.small_trucks_max)
            && inRange(st.big_trucks, c.big_trucks_min, c.big_trucks_max))
            tt_writePresenceMessage(ctx, c.output_number, zone, c.message_delay, c.message_extend);
    }
}

// The presence zone's message machine for this pass: idle, holding the
// delay, sending; a closing message when the hold runs out unchanged or the
// queue empties while held.
void presenceMessages(tt_context_t* ctx, uint16_t zone)
{
    const tt_event_zone_t& z = ctx->event_zones[zone];
    tt_zone_statistics_t& st = ctx->zone_statistics[zone];
    // A new state is taken up only when queue and count both differ from the last recorded ones;
    // if just one of them changed, a running hold goes on counting below.
    if (st.queue != st.last_queue && st.count != st.last_count) {
        st.last_queue = st.queue;
        st.last_count = st.count;
        // The queue emptied during a hold, so the hold is dropped. A message follows only if
        // send_end was set by an earlier hold that ran out, and it still has to pass the zone's
        // conditions.
        if (st.active == 1 && st.hold != 0 && st.queue == 0.0f) {
            st.active = 0;
            st.hold = 0;
            if (st.send_end == 1) {
                st.send_end = 0;
                sendPresence(ctx, zone);
            }
            return;
        }
        bool inside = true;
        for (const tt_event_condition_t& c : z.conditions) {
            if (c.used != 1)
                continue;
            if (inRange(st.queue, c.queue_min, c.queue_max)) {
                inside = true;
                // The first matching condition with a delay starts the hold and ends the search.
                // sendPresence tests all conditions again when the hold runs out, against the
                // statistics of that pass.
                if (c.message_delay != 0) {
                    st.active = 1;
                    st.hold = tt_secondsToHoldPasses(c.message_delay);
                    return;
                }
            } else {
                inside = false;
            }
        }
        if (!inside || z.message_delay == 0) {
            sendPresence(ctx, zone);
        } else {
            st.active = 1;
            // A delay of 3 s gives a hold of 60, and the message is written 60 passes later unless
            // a new state arrives first.
            st.hold = tt_secondsToHoldPasses(z.message_delay);
        }
        return;
    }
    if (st.active == 1) {
        if (st.hold != 0)
            --st.hold;
        if (st.hold == 0) {
            st.active = 0;
            // Remembers that a message went out, so that a queue emptying during a later hold is
            // reported too.
            st.send_end = 1;
            sendPresence(ctx, zone);
        }
    }
}

} // namespace

// --- helpers ---------------------------------------------------------------

namespace {

// The byte-wise table of the CRC-8 polynomial 0x07, built at compile time.
struct Crc8Table {
    uint8_t v[256];
    constexpr Crc8Table() : v()
    {
        // Entry i is the CRC of the single byte i. For 1, seven shifts give 0x80, and the eighth
        // pushes the top bit out and leaves 0x07.
        for (int i = 0; i < 256; ++i) {
            uint8_t c = uint8_t(i);
            for (int b = 0; b < 8; ++b)
                c = uint8_t((c & 0x80) ? (c << 1) ^ 0x07 : (c << 1));
            v[i] = c;
        }
    }
};
constexpr Crc8Table kCrc8Table;

} // namespace

uint8_t tt_crc8(const char* data, uint32_t length)
{
    uint8_t crc = 0;
    // The cast keeps a negative char from becoming a negative index. A length of 0 returns 0.
    for (uint32_t i = 0; i < length; ++i)
        crc = kCrc8Table.v[crc ^ uint8_t(data[i])];
    return crc;
}

int16_t tt_secondsToSlotPasses(uint32_t seconds)
{
    // Multiplied in 64 bits so that large inputs cannot wrap before the clamp: 1638 s gives 32760,
    // 1639 s is held at 32767.
    const uint64_t passes = uint64_t(seconds) * 20u;
    return passes > 32767u ? int16_t(32767) : int16_t(passes);
}

uint16_t tt_secondsToHoldPasses(uint32_t seconds)
{
    // The unsigned result reaches about twice as far as a slot's: 3276 s gives 65520, 3277 s is
    // held at 65535.
    const uint64_t passes = uint64_t(seconds) * 20u;
    return passes > 65535u ? uint16_t(65535) : uint16_t(passes);
}

uint16_t tt_eventSlotForNewMessage(const tt_context_t* ctx)
{
    // The result is a valid index even when all slots are taken, so newSlot can use it without a
    // check.
    for (uint16_t i = 0; i < TT_MAX_EVENT_SLOTS; ++i)
        if (ctx->event_slots[i].valid == 0)
            return i;
    return TT_MAX_EVENT_SLOTS - 1;
}

bool tt_conditionMatches(const tt_context_t* /*ctx*/, const tt_event_zone_t* zone, const tt_event_condition_t* c,
                         const tt_track_t* t, bool loopZone)
{
    // The limits are compared in km/h whatever unit the messages are written in.
    const float v = t->current.speed * kKmhPerMs;
    if (!(c->velocity_min <= v && v <= c->velocity_max))
        return false;
    // Direction 0 in the condition accepts any direction. In a loop zone a stopped track with
    // direction 0 also passes, since it has no direction to compare.
    if (c->direction != 0 && t->direction != c->direction && !(loopZone && t->stopped == 1 && t->direction == 0))
        return false;
    // Relies on the track's ETA having been refreshed earlier in the pass, as tt_writeEvents does
    // before it tests conditions.
    if (zone->eta_enabled == 1 && !(c->eta_min <= t->eta && t->eta <= c->eta_max))
        return false;
    return classAccepted(c->object_class, t->class_code);
}

// --- writers ---------------------------------------------------------------

void tt_writeMotionMessage(tt_context_t* ctx, uint16_t slot, uint8_t output, uint16_t delaySeconds,
                           uint16_t extendSeconds)
{
    if (!ctx || slot >= TT_MAX_TRACKS)
        return;
    tt_track_t& t = ctx->tracks[slot];
    if (!zoneInUse(ctx, t.motion_zone))
        return;
    const tt_event_zone_t& z = ctx->event_zones[t.motion_zone];
    // Done before newSlot, so that a slot freed here can take the new message.
    replaceExtended(ctx, output, t.motion_zone, t.presence_zone);

    Line line;
    line.start(ctx, "MZ");
    // Zones are numbered from 1 in the text: index 4 is written as "05".
    line.add("%02d;%.2f;%02d;%01d;%01d;%01d;%01d;%u;%.2f;%.2f", int(t.motion_zone) + 1,
             double(boundedField(speedInUnit(ctx, t.current.speed))), int(t.class_code), int(t.direction),
             int(int32_t(ctx->system_state)), int(output), int(z.phase_number), unsigned(t.object_id),
             double(boundedField(t.eta)), double(boundedField(lengthInUnit(ctx, t.length))));
    line.finish();
    // Cleared before the overflow check, so a dropped line is not tried again in every following
    // pass.
    t.mz_pending = 0;
    if (line.overflow)
        return;

    tt_event_message_t* m = newSlot(ctx);
    m->valid = 1;
    m->zone = t.motion_zone;
    m->output = output;
    m->delay = tt_secondsToSlotPasses(delaySeconds);
    m->extend = tt_secondsToSlotPasses(extendSeconds);
    storeText(m, line);
}

void tt_writePresenceMessage(tt_context_t* ctx, uint8_t output, uint16_t zone, uint16_t /*delaySeconds*/,
                             uint16_t extendSeconds)
{
    if (!ctx || zone >= TT_MAX_EVENT_ZONES)
        return;
    const tt_event_zone_t& z = ctx->event_zones[zone];
    const tt_zone_statistics_t& st = ctx->zone_statistics[zone];
    replaceExtended(ctx, output, int16_t(zone), int16_t(zone));

    Line line;
    line.start(ctx, "PZ");
    // The queue is written as a whole number in the chosen unit: 14 m in feet is 45.93, written as
    // "046".
    line.add("%02d;%03d;%02d;%01d;%01d;%01d;%02d;%02d;%02d;%02d", int(zone) + 1,
             tt_roundHalfAway(boundedField(lengthInUnit(ctx, st.queue))), int(st.count),
             int(int32_t(ctx->system_state)), int(output), int(z.phase_number), int(st.pedestrians), int(st.cars),
             int(st.small_trucks), int(st.big_trucks));
    line.finish();
    if (line.overflow)
        return;

    // The delay has been served by the zone's hold already.
    tt_event_message_t* m = newSlot(ctx);
    m->valid = 1;
    m->zone = int16_t(zone);
    m->output = output;
    m->delay = 0;
    m->extend = tt_secondsToSlotPasses(extendSeconds);
    storeText(m, line);
}

void tt_writeLoopMessage(tt_context_t* ctx)
{
    if (!ctx)
        return;
    // Occupancy of loop zones 0..31, one bit each; the line has no room
    // for zones 32..63.
    uint32_t mask = 0;
    for (uint16_t o = 0; o < ctx->order_count; ++o) {
        tt_track_t& t = ctx->tracks[ctx->order[o].slot];
        if (t.state == TT_TRACK_FREE || t.released != 1 || t.visible != 1 || t.lz_pending != 1)
            continue;
        if (t.loop_zone < 0 || t.loop_zone >= 32 || !zoneInUse(ctx, t.loop_zone)
            || ctx->event_zones[t.loop_zone].zone_type != TT_ZONE_LOOP)
            continue;
        // Tracks in loop zones 0 and 5 give 0x21, written as "00000021". Several tracks in one
        // zone share its bit.
        mask |= 1u << t.loop_zone;
        t.lz_pending = 0;
    }

    Line line;
    line.start(ctx, "LZ");
    line.add("%08X;%01d;", unsigned(mask), int(int32_t(ctx->system_state)));
    // Covers everything from "LZ" to the semicolon before the checksum, but not the checksum or
    // newline. The line has no decimal field, so finish() does not alter the bytes already
    // covered.
    const uint8_t crc = tt_crc8(line.text, uint32_t(line.length));
    line.add("%02X", unsigned(crc));
    line.finish();
    if (line.overflow)
        return;

    tt_event_message_t* m = newSlot(ctx);
    m->valid = 1;
    // Not tied to a single zone. With delay and extend both 0 the message goes out once, at the
    // next countdown, which also frees the slot.
    m->zone = -1;
    m->output = 0;
    m->delay = 0;
    m->extend = 0;
    storeText(m, line);
}

// --- the stage -------------------------------------------------------------

void tt_writeEvents(tt_context_t* ctx)
{
    if (!ctx)
        return;
    // Only the sums of one pass are reset. The last queue and count, the hold and the active and
    // send_end flags must survive, as presenceMessages compares and counts across passes.
    for (tt_zone_statistics_t& st : ctx->zone_statistics) {
        st.count = 0;
        st.queue = 0.0f;
        st.pedestrians = st.cars = st.small_trucks = st.big_trucks = 0;
    }

    for (uint16_t o = 0; o < ctx->order_count; ++o) {
        const uint16_t slot = ctx->order[o].slot;
        tt_track_t& t = ctx->tracks[slot];
        // The order list was built at the start of the pass, so a track's state is tested again
        // here rather than assumed.
        if (t.state == TT_TRACK_FREE || t.released != 1 || t.visible != 1)
            continue;

        // Any zone the track points at, in use or not: a zone cleared since
        // the track entered it has no ETA point, which gives an ETA of 0
        // rather than the one computed while the zone was there.
        if (t.motion_zone >= 0 && t.motion_zone < int16_t(TT_MAX_EVENT_ZONES))
            t.eta = etaTo(ctx->event_zones[t.motion_zone], t);
        // A track has a single ETA field, so for a track in both kinds of zone the loop zone's
        // value replaces the motion zone's.
        if (t.loop_zone >= 0 && t.loop_zone < int16_t(TT_MAX_EVENT_ZONES))
            t.eta = etaTo(ctx->event_zones[t.loop_zone], t);

        const bool motion = zoneInUse(ctx, t.motion_zone);
        const bool presence = zoneInUse(ctx, t.presence_zone);
        const bool loop = zoneInUse(ctx, t.loop_zone);
        if (!motion && !presence && !loop)
            continue;

        if (motion && t.mz_pending == 1) {
            const tt_event_zone_t& z = ctx->event_zones[t.motion_zone];
            if (z.zone_type == TT_ZONE_MOTION) {
                if (!hasConditionInUse(z)) {
                    tt_writeMotionMessage(ctx, slot, z.output_number, z.message_delay, z.message_extend);
                } else {
                    // Cleared before the conditions are tried, so a track that matches none is
                    // used up as well and is not tested again in the next pass.
                    t.mz_pending = 0;
                    for (const tt_event_condition_t& c : z.conditions)
                        if (c.used == 1 && tt_conditionMatches(ctx, &z, &c, &t, false))
                            tt_writeMotionMessage(ctx, slot, c.output_number, c.message_delay, c.message_extend);
                }
            }
        }

        if (presence && ctx->event_zones[t.presence_zone].zone_type == TT_ZONE_PRESENCE
            && (t.stopped == 1 || t.restart_age <= 29))
            addPresence(ctx, slot);

        if (loop && t.lz_pending == 1) {
            const tt_event_zone_t& z = ctx->event_zones[t.loop_zone];
            if (z.zone_type == TT_ZONE_LOOP && hasConditionInUse(z)) {
                // The flag becomes the result of the test: it stays set if at least one condition
                // accepts the track. A loop zone without conditions leaves it as it was, and
                // tt_writeLoopMessage then turns it into a bit.
                t.lz_pending = 0;
                for (const tt_event_condition_t& c : z.conditions)
                    if (c.used == 1 && tt_conditionMatches(ctx, &z, &c, &t, true))
                        t.lz_pending = 1;
            }
        }
    }

    // Must follow the track loop, when queues and counts are complete. Zones without tracks are
    // visited too, which is how an emptied queue is noticed.
    for (uint16_t z = 0; z < TT_MAX_EVENT_ZONES; ++z)
        if (ctx->event_zones[z].active == 1)
            presenceMessages(ctx, z);

    // Runs in each pass while a loop zone is present, so a line is written even when no loop is
    // occupied and the mask is 0.
    if (ctx->loop_zone_present == 1)
        tt_writeLoopMessage(ctx);
}
