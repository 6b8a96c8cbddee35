/*
 * Wraps one heap-allocated tracker context behind methods that check their arguments, call the
 * core and turn its status into TT_TRACKER_* codes. init() has to succeed before tracking, zone or
 * unit calls can work, as they refuse a null context. A pass goes through members: process()
 * copies the targets in, lets the core fill the track and event buffers, and copies those out on
 * success. The named settings go through the generic parameter setters and getters, so the context
 * check and status mapping stay in one place. The clock is kept beside the context, so it can be
 * set before init().
 */
#include "tt_tracker.h"

#include <cstring>
#include <new>

tt_tracker::tt_tracker()
{
    // The pointer members already have their null defaults from the class definition; the large
    // buffers have none and would hold indeterminate bytes without these calls.
    std::memset(&trackList, 0, sizeof(trackList));
    std::memset(&inputCopy, 0, sizeof(inputCopy));
    std::memset(eventOutput, 0, sizeof(eventOutput));
}

tt_tracker::~tt_tracker()
{
    delete context;
}

// Folds each core error into one code, so a caller learns that a parameter was refused but not
// why.
int tt_tracker::parameterResult(int coreStatus) const
{
    return coreStatus == TT_OK ? TT_TRACKER_OK : TT_TRACKER_PARAMETER_FAILED;
}

int tt_tracker::init(float cycleTime)
{
    // Written as a negated comparison so that a NaN cycle time is refused too; `cycleTime <= 0.0f`
    // would let it through.
    if (!(cycleTime > 0.0f))
        return TT_TRACKER_FAILED;
    // Tells a context made by this call from one that was there before. When tt_init() fails, the
    // new one is deleted and the tracker is without a context again, while an older one is kept,
    // along with handles already given out.
    bool allocated = false;
    if (!context) {
        context = new (std::nothrow) tt_context_t();
        if (!context)
            return TT_TRACKER_NO_MEMORY;
        allocated = true;
    }
    // Done before tt_init(), so a clock chosen through setClock() before the context existed is in
    // place from the start.
    tt_setClock(context, clock, clockUser);
    if (tt_init(context, cycleTime) != TT_OK) {
        if (allocated) {
            delete context;
            context = nullptr;
        }
        return TT_TRACKER_FAILED;
    }
    std::memset(&trackList, 0, sizeof(trackList));
    std::memset(eventOutput, 0, sizeof(eventOutput));
    return TT_TRACKER_OK;
}

int tt_tracker::process(const tt_target_list_advanced_t* input, tt_track_list_t* tracks, tt_event_message_t* events)
{
    if (!context || !input || !tracks || !events)
        return TT_TRACKER_FAILED;
    std::memcpy(&inputCopy, input, sizeof(inputCopy));
    if (tt_process(context, &inputCopy, &trackList, eventOutput) != TT_OK)
        return TT_TRACKER_FAILED;
    // Both outputs are copied after the status check, so a failed pass leaves the caller's buffers
    // untouched. `events` must have room for TT_MAX_EVENT_SLOTS records.
    std::memcpy(tracks, &trackList, sizeof(trackList));
    std::memcpy(events, eventOutput, sizeof(eventOutput));
    return TT_TRACKER_OK;
}

int tt_tracker::resetAllTracks()
{
    if (!context)
        return TT_TRACKER_FAILED;
    return tt_resetAllTracks(context) == TT_OK ? TT_TRACKER_OK : TT_TRACKER_FAILED;
}

int tt_tracker::setDefaultParameters(int productCode, int /*reserved*/)
{
    if (!context)
        return TT_TRACKER_FAILED;
    // A code outside 16 bits selects the default product instead of being cut down: 65536 would
    // otherwise become 0 and pass for another code.
    const uint16_t code = (productCode >= 0 && productCode <= 65535) ? uint16_t(productCode)
                                                                     : uint16_t(TT_PRODUCT_CODE_DEFAULT);
    return parameterResult(tt_applyProductDefaults(context, code));
}

int tt_tracker::setInstallationHeight(float metres)
{
    return setParameterF32(TT_PARAMETER_F32_INSTALLATION_HEIGHT, metres);
}

int tt_tracker::getInstallationHeight(float* metres)
{
    return getParameterF32(TT_PARAMETER_F32_INSTALLATION_HEIGHT, metres);
}

int tt_tracker::setInstallationAngle(float degrees)
{
    return setParameterF32(TT_PARAMETER_F32_INSTALLATION_PITCH_ANGLE, degrees);
}

int tt_tracker::getInstallationAngle(float* degrees)
{
    return getParameterF32(TT_PARAMETER_F32_INSTALLATION_PITCH_ANGLE, degrees);
}

int tt_tracker::setHighwayMode(uint8_t enable)
{
    return setParameterUI16(TT_PARAMETER_UI16_HIGHWAY_MODE, enable);
}

int tt_tracker::getHighwayMode(uint16_t* enable)
{
    return getParameterUI16(TT_PARAMETER_UI16_HIGHWAY_MODE, enable);
}

int tt_tracker::setMaxStopTime(uint16_t seconds)
{
    if (!context)
        return TT_TRACKER_FAILED;
    // 20 frames per second, computed in 32 bits: a time that does not fit the
    // parameter is refused, never wrapped into a short one.
    const uint32_t frames = uint32_t(seconds) * 20u;
    // 3000 s gives 60000 frames and 3277 s gives 65540, which would become 4 in 16 bits; the test
    // must therefore come before the cast below.
    if (frames > TT_MAX_STATIC_FRAMES_LIMIT)
        return TT_TRACKER_PARAMETER_FAILED;
    return setParameterUI16(TT_PARAMETER_UI16_STOP_AND_GO_MAX_STATIC_FRAMES, uint16_t(frames));
}

int tt_tracker::setSimulationMode(uint8_t enable)
{
    return setParameterUI16(TT_PARAMETER_UI16_SIMULATION_MODE, enable);
}

int tt_tracker::getSimulationMode(uint16_t* enable)
{
    return getParameterUI16(TT_PARAMETER_UI16_SIMULATION_MODE, enable);
}

int tt_tracker::setIgnoreZones(const tt_ignore_zone_t* zones, uint16_t count)
{
    if (!context)
        return TT_TRACKER_FAILED;
    if (count > TT_MAX_IGNORE_ZONES)
        return TT_TRACKER_TOO_MANY_ZONES;
    if (count > 0 && !zones)
        return TT_TRACKER_FAILED;
    // The argument checks come first, so a call they refuse leaves the old zones in force. From
    // here on the set is replaced: a count of 0 clears it, and a store that fails midway leaves
    // the earlier new zones stored.
    tt_resetIgnoreZones(context);
    for (uint16_t i = 0; i < count; ++i) {
        // An inactive record still uses up its index, so zone i in the context matches record i of
        // the caller's array.
        if (zones[i].active == 0) {
            tt_clearIgnoreZone(context, i);
            continue;
        }
        if (tt_storeIgnoreZone(context, &zones[i], i) != TT_OK)
            return TT_TRACKER_FAILED;
    }
    return TT_TRACKER_OK;
}

int tt_tracker::getIgnoreZones(tt_ignore_zone_t* zones)
{
    if (!context || !zones)
        return TT_TRACKER_FAILED;
    std::memcpy(zones, context->ignore_zones, sizeof(context->ignore_zones));
    return TT_TRACKER_OK;
}

int tt_tracker::setEventZones(const tt_event_zone_t* zones, uint16_t count)
{
    if (!context)
        return TT_TRACKER_FAILED;
    if (count > TT_MAX_EVENT_ZONES)
        return TT_TRACKER_TOO_MANY_ZONES;
    if (count > 0 && !zones)
        return TT_TRACKER_FAILED;
    // Follows the same order as setIgnoreZones(): validate, clear, then store by index.
    tt_resetEventZones(context);
    for (uint16_t i = 0; i < count; ++i) {
        if (zones[i].active == 0) {
            tt_clearEventZone(context, i);
            continue;
        }
        if (tt_storeEventZone(context, &zones[i], i) != TT_OK)
            return TT_TRACKER_FAILED;
    }
    return TT_TRACKER_OK;
}

int tt_tracker::getEventZones(tt_event_zone_t* zones)
{
    if (!context || !zones)
        return TT_TRACKER_FAILED;
    std::memcpy(zones, context->event_zones, sizeof(context->event_zones));
    return TT_TRACKER_OK;
}

int tt_tracker::setUnitTypes(tt_UnitType_t distance, tt_UnitType_t velocity)
{
    if (!context)
        return TT_TRACKER_FAILED;
    context->distance_unit = distance;
    context->velocity_unit = velocity;
    return TT_TRACKER_OK;
}

int tt_tracker::setParameterF32(uint32_t id, float value)
{
    if (!context)
        return TT_TRACKER_FAILED;
    return parameterResult(tt_setParameterF32(context, id, value));
}

int tt_tracker::setParameterUI16(uint32_t id, uint16_t value)
{
    if (!context)
        return TT_TRACKER_FAILED;
    return parameterResult(tt_setParameterUI16(context, id, value));
}

int tt_tracker::setParameterUI32(uint32_t id, uint32_t value)
{
    if (!context)
        return TT_TRACKER_FAILED;
    return parameterResult(tt_setParameterUI32(context, id, value));
}

int tt_tracker::setParameterSI16(uint32_t id, int16_t value)
{
    if (!context)
        return TT_TRACKER_FAILED;
    return parameterResult(tt_setParameterSI16(context, id, value));
}

int tt_tracker::getParameterF32(uint32_t id, float* value)
{
    if (!context)
        return TT_TRACKER_FAILED;
    return parameterResult(tt_getParameterF32(context, id, value));
}

int tt_tracker::getParameterUI16(uint32_t id, uint16_t* value)
{
    if (!context)
        return TT_TRACKER_FAILED;
    return parameterResult(tt_getParameterUI16(context, id, value));
}

int tt_tracker::getParameterUI32(uint32_t id, uint32_t* value)
{
    // Passes a null context on to the core, unlike the other getters, because some ids can be read
    // before init().
    return parameterResult(tt_getParameterUI32(context, id, value));
}

int tt_tracker::getParameterSI16(uint32_t id, int16_t* value)
{
    if (!context)
        return TT_TRACKER_FAILED;
    return parameterResult(tt_getParameterSI16(context, id, value));
}

int tt_tracker::getCoreHandle(void** handle)
{
    if (!handle)
        return TT_TRACKER_FAILED;
    *handle = context;
    // The handle is written even on failure, as null. The tracker still owns the context, so the
    // handle dies with it.
    return context ? TT_TRACKER_OK : TT_TRACKER_FAILED;
}

int tt_tracker::getCompileDate(char* text, uint16_t* length)
{
    if (!text || !length)
        return TT_TRACKER_FAILED;
    static_assert(sizeof(__DATE__) == 12, "the compiler's date text has 11 characters");
    // Copies 11 of the 12 bytes, leaving out the terminator; the caller has to use `length`.
    std::memcpy(text, __DATE__, 11);
    *length = 11;
    return TT_TRACKER_OK;
}

int tt_tracker::getTrackList(void* destination, uint16_t* count)
{
    if (!context || !destination || !count)
        return TT_TRACKER_FAILED;
    // The core supplies the record pointer and the count, and the copy size follows from that
    // count, so `destination` must be large enough for it.
    tt_getOutputTracks(context, &outputTracks, count);
    std::memcpy(destination, outputTracks, sizeof(tt_ext_track_list_t) * *count);
    return TT_TRACKER_OK;
}

int tt_tracker::getEventMessages(void* destination)
{
    if (!context || !destination)
        return TT_TRACKER_FAILED;
    tt_getEventSlots(context, &eventSlots);
    std::memcpy(destination, eventSlots, sizeof(tt_event_message_t) * TT_MAX_EVENT_SLOTS);
    return TT_TRACKER_OK;
}

void tt_tracker::setClock(tt_clock_fn fn, void* user)
{
    clock = fn;
    clockUser = user;
    // Without a context the clock is just remembered, and init() hands it over.
    if (context)
        tt_setClock(context, fn, user);
}
