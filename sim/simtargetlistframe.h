// Building the blocks of the simulated sensor's full (675876 bytes) and
// reduced (20516 bytes) target-list streams from a set of radar targets.
//
// Thread contract: a builder is used by one thread at a time (the stream's
// own); it owns its frame buffer and the precomputed maps.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vmr6400types.h"

namespace sim {

// One reflection as the radar sees it.
struct RadarTarget {
    float azimuthDeg = 0.0f;
    float rangeM = 0.0f;
    float radialSpeedMs = 0.0f;
    float level = 0.0f;
    float signalLevel = 0.0f;
};

class TargetListFrameBuilder
{
public:
    // Range and speed covered by the maps: 256 range rows over maxRangeM, 320
    // Doppler columns over +-maxSpeedMs.
    explicit TargetListFrameBuilder(float maxRangeM = 250.0f, float maxSpeedMs = 70.0f);

    // Builds the full list; the reduced block is its header, targets and the
    // four tail words right behind the targets. `format` is 0 for a valid
    // list. At most 512 targets are written.
    void build(const std::vector<RadarTarget> &targets, int16_t frameCounter, uint32_t timeMs, int16_t format = 0);

    const VMR6400_TargetList_t &full() const { return *full_; }
    const unsigned char *fullBytes() const { return reinterpret_cast<const unsigned char *>(full_.get()); }
    // The reduced block as it goes on the wire (20516 bytes).
    const unsigned char *reducedBytes() const { return reduced_.data(); }

    static constexpr uint32_t FullLength = sizeof(VMR6400_TargetList_t);
    static constexpr uint32_t ReducedLength = VMR6400_REDUCED_BLOCK_LENGTH;

    // The tail words the sensor sends (carried unchanged by the client).
    static constexpr float TailWords[4] = {1.5f, 2.5f, 3.5f, 4.5f};

    // The map cell a target lights up.
    int rangeRow(float rangeM) const;
    int dopplerColumn(float radialSpeedMs) const;

private:
    struct FreeDeleter {
        void operator()(VMR6400_TargetList_t *p) const;
    };
    float maxRangeM_;
    float maxSpeedMs_;
    std::vector<float> noiseFloor_;   // first map without targets
    std::unique_ptr<VMR6400_TargetList_t, FreeDeleter> full_;
    std::vector<unsigned char> reduced_;
    std::vector<int> lit_;            // cells lit in the previous frame
};

} // namespace sim
