/*
 * Copies one sensor target list into the tracker's input record without scaling or filtering a
 * value. Header, target table, both maps and tail are written in turn, and the source is left
 * untouched.
 */
#include "trackerframe.h"

#include <cstring>

namespace {

float floatFromBits(uint32_t bits)
{
    float value;
    // Moves the bit pattern, where a cast would convert the number: 0x3F800000 becomes 1.0, not
    // 1065353216.0.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

void toTrackerFrame(const VMR6400_TargetList_t &list, tt_target_list_advanced_t *frame)
{
    // The loops below use one limit for both records, so differing sizes must stop the build.
    static_assert(int(TT_MAX_TARGETS) == int(VMR6400_MAX_TARGETS), "same target table");
    static_assert(int(TT_MAP_ROWS) == int(VMR6400_MAP_ROWS) && int(TT_MAP_COLUMNS) == int(VMR6400_MAP_COLUMNS),
                  "same map size");
    const VMR6400_ListHeader_t &h = list.header;
    frame->format_word = h.format;
    frame->reserved2 = h.word2;
    frame->system_state = h.timeWord;
    frame->list_state = h.listState;
    frame->timestamp_ms = h.timeMs;
    frame->frame_counter = h.frameCounter;
    frame->target_count = h.count;
    // Copies all slots whatever the header's count says, so none keeps a target from an earlier
    // frame.
    for (int i = 0; i < int(TT_MAX_TARGETS); ++i) {
        const VMR6400_Target_t &in = list.targets[i];
        tt_target_list_rv_t &out = frame->targets[i];
        out.azimuth = in.azimuthDeg;
        out.elevation = floatFromBits(in.word4);
        out.range = in.rangeM;
        out.radial_velocity = in.radialSpeedMs;
        out.signal = in.level;
        out.snr = floatFromBits(in.word20);
        out.amplitude = in.signalLevel;
        for (int k = 0; k < 3; ++k)
            out.reserved[k] = in.word28[k];
    }
    for (int r = 0; r < int(TT_MAP_ROWS); ++r) {
        // The tracker's map is flat: row r starts at element r * TT_MAP_COLUMNS.
        std::memcpy(frame->magnitude_map + r * TT_MAP_COLUMNS, list.magnitudeMap[r], sizeof list.magnitudeMap[r]);
        std::memcpy(frame->threshold_map + r * TT_MAP_COLUMNS, list.thresholdMap[r], sizeof list.thresholdMap[r]);
    }
    for (int k = 0; k < 4; ++k)
        frame->tail[k] = list.tail[k];
}
