#pragma once
// tt_tracker: the local tracker object the application uses. It owns one
// tracker context and three frame-sized work buffers (about 760 KB: create it
// on the heap). Thread contract: no thread and no lock inside; one thread at a
// time, the owner serialising process() with every other call. The context
// from getCoreHandle() may be read by that thread between calls, never during.
// Status: 0 OK; 1 FAILED (a failing core call, any call before a good init());
// 2 NO_MEMORY from init(); 3 PARAMETER_FAILED for a refused parameter or
// default list; 4 TOO_MANY_ZONES from the zone setters (TT_TRACKER_*).

#include <cstdint>

#include "tt_context.h"
#include "tt_types.h"

class tt_tracker {
public:
    tt_tracker();
    ~tt_tracker();
    tt_tracker(const tt_tracker&) = delete;
    tt_tracker& operator=(const tt_tracker&) = delete;

    // Allocates the context when there is none and initialises it for the
    // cycle time (s). A cycle time of 0 or less is refused with 1 and the
    // tracker stays as it was.
    int init(float cycleTime);

    // One tracker call on a copy of `input`; on success the whole track block
    // and all 256 event slots are copied out. On failure (1) neither output is
    // written.
    int process(const tt_target_list_advanced_t* input, tt_track_list_t* tracks, tt_event_message_t* events);

    int resetAllTracks();

    // Applies the product default list; 3 when an entry is refused (the
    // entries before it stay applied).
    int setDefaultParameters(int productCode, int reserved);

    int setInstallationHeight(float metres);
    int getInstallationHeight(float* metres);
    int setInstallationAngle(float degrees);
    int getInstallationAngle(float* degrees);
    int setHighwayMode(uint8_t enable);
    int getHighwayMode(uint16_t* enable);
    // Seconds; more than 3000 s is refused with 3.
    int setMaxStopTime(uint16_t seconds);
    int setSimulationMode(uint8_t enable);
    int getSimulationMode(uint16_t* enable);

    int setIgnoreZones(const tt_ignore_zone_t* zones, uint16_t count);
    int getIgnoreZones(tt_ignore_zone_t* zones);     // 10 records
    int setEventZones(const tt_event_zone_t* zones, uint16_t count);
    int getEventZones(tt_event_zone_t* zones);       // 64 records
    int setUnitTypes(tt_UnitType_t distance, tt_UnitType_t velocity);

    int setParameterF32(uint32_t id, float value);
    int setParameterUI16(uint32_t id, uint16_t value);
    int setParameterUI32(uint32_t id, uint32_t value);
    int setParameterSI16(uint32_t id, int16_t value);
    int getParameterF32(uint32_t id, float* value);
    int getParameterUI16(uint32_t id, uint16_t* value);
    // The version ids answer without a context.
    int getParameterUI32(uint32_t id, uint32_t* value);
    int getParameterSI16(uint32_t id, int16_t* value);

    int getCoreHandle(void** handle);
    // The build date as 11 characters ("Mmm dd yyyy"), not terminated.
    int getCompileDate(char* text, uint16_t* length);
    int getTrackList(void* destination, uint16_t* count);
    int getEventMessages(void* destination);

    // Replaces the workstation clock that stamps each pass (tests).
    void setClock(tt_clock_fn clock, void* user);

private:
    int parameterResult(int coreStatus) const;

    tt_context_t* context = nullptr;
    tt_track_list_t trackList;
    tt_target_list_advanced_t inputCopy;
    tt_event_message_t eventOutput[TT_MAX_EVENT_SLOTS];
    tt_ext_track_list_t* outputTracks = nullptr;
    tt_event_message_t* eventSlots = nullptr;
    tt_clock_fn clock = nullptr;
    void* clockUser = nullptr;
};
