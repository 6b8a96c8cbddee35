/*
 * Turns radar targets into the two blocks of one frame, a full one with magnitude and threshold
 * maps and a reduced one without them. The constructor fills what stays the same from frame to
 * frame, and build() then touches only the header, the targets and the map cells that change. Both
 * blocks are buffers reused by every build(), so bytes needed later must be copied out before the
 * next call.
 */
#include "simtargetlistframe.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace sim {

constexpr float TargetListFrameBuilder::TailWords[4];

namespace {
constexpr int kRows = VMR6400_MAP_ROWS;
constexpr int kColumns = VMR6400_MAP_COLUMNS;
constexpr float kThreshold = 40.0f;
} // namespace

// The block comes from calloc, so it has to go back through free rather than delete.
void TargetListFrameBuilder::FreeDeleter::operator()(VMR6400_TargetList_t *p) const
{
    std::free(p);
}

TargetListFrameBuilder::TargetListFrameBuilder(float maxRangeM, float maxSpeedMs)
    : maxRangeM_(maxRangeM), maxSpeedMs_(maxSpeedMs), noiseFloor_(kRows * kColumns),
      full_(static_cast<VMR6400_TargetList_t *>(std::calloc(1, sizeof(VMR6400_TargetList_t)))),
      reduced_(ReducedLength, 0)
{
    if (!full_)
        throw std::bad_alloc();
    // A fixed, slightly uneven noise floor that falls off with range, so the
    // magnitude map looks like one and costs nothing per frame.
    unsigned seed = 12345u;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            seed = seed * 1103515245u + 12345u;
            const float jitter = float((seed >> 16) & 0x7FFF) / 32768.0f;
            // Runs from 12 to 15 in the nearest row down to just above 6 in the farthest, well
            // under the threshold of 40.
            noiseFloor_[r * kColumns + c] = 12.0f - 6.0f * float(r) / kRows + 3.0f * jitter;
        }
    }
    std::memcpy(full_->magnitudeMap, noiseFloor_.data(), sizeof full_->magnitudeMap);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
            full_->thresholdMap[r][c] = kThreshold;
    std::memcpy(full_->tail, TailWords, sizeof full_->tail);
}

int TargetListFrameBuilder::rangeRow(float rangeM) const
{
    // A range equal to maxRangeM_ gives kRows, one past the end, which the clamp puts in the last
    // row.
    const int row = int(rangeM / maxRangeM_ * kRows);
    return std::clamp(row, 0, kRows - 1);
}

int TargetListFrameBuilder::dopplerColumn(float radialSpeedMs) const
{
    // Maps -maxSpeedMs_..+maxSpeedMs_ onto the columns: speed 0 lands at kColumns / 2, and faster
    // targets stick to the edge columns.
    const int column = int((radialSpeedMs / maxSpeedMs_ + 1.0f) * 0.5f * kColumns);
    return std::clamp(column, 0, kColumns - 1);
}

void TargetListFrameBuilder::build(const std::vector<RadarTarget> &targets, int16_t frameCounter, uint32_t timeMs,
                                   int16_t format)
{
    VMR6400_TargetList_t &list = *full_;
    const int count = int(std::min<std::size_t>(targets.size(), VMR6400_MAX_TARGETS));

    list.header.format = format;
    list.header.word2 = 0;
    list.header.timeWord = timeMs / 1000u;
    list.header.listState = 0;
    list.header.timeMs = timeMs;
    list.header.frameCounter = frameCounter;
    list.header.count = uint16_t(count);
    // A shorter list than the last one must not leave old targets behind its count.
    std::memset(list.targets, 0, sizeof list.targets);

    // Put back the cells lit last time instead of rewriting the whole map.
    float *map = &list.magnitudeMap[0][0];
    // Must come before the new peaks, since the max below would keep old ones. A cell listed twice
    // is just restored twice.
    for (int cell : lit_)
        map[cell] = noiseFloor_[cell];
    lit_.clear();

    for (int i = 0; i < count; ++i) {
        const RadarTarget &t = targets[std::size_t(i)];
        VMR6400_Target_t &o = list.targets[i];
        o.azimuthDeg = t.azimuthDeg;
        o.rangeM = t.rangeM;
        o.radialSpeedMs = t.radialSpeedMs;
        o.level = t.level;
        o.signalLevel = t.signalLevel;
        const int row = rangeRow(t.rangeM);
        const int column = dopplerColumn(t.radialSpeedMs);
        for (int dr = -1; dr <= 1; ++dr) {
            for (int dc = -1; dc <= 1; ++dc) {
                const int r = row + dr, c = column + dc;
                if (r < 0 || r >= kRows || c < 0 || c >= kColumns)
                    continue;
                const int cell = r * kColumns + c;
                // A level of 60 lights its own cell at 60 and the neighbours at 30, below the
                // threshold.
                const float peak = (dr == 0 && dc == 0) ? t.level : t.level * 0.5f;
                map[cell] = std::max(map[cell], peak);
                lit_.push_back(cell);
            }
        }
    }

    // Reduced block: header and targets as they are, the tail right behind.
    std::memcpy(reduced_.data(), &list, offsetof(VMR6400_TargetList_t, magnitudeMap));
    // The tail takes the offset where the full block has its magnitude map.
    std::memcpy(reduced_.data() + offsetof(VMR6400_TargetList_t, magnitudeMap), list.tail, sizeof list.tail);
}

} // namespace sim
