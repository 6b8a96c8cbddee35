// Small pure helpers around target lists, shared by the getters, the
// simulated sensor and the tests. No sockets, no locks.
#pragma once

#include <cstddef>
#include <cstring>

#include "vmr6400types.h"

namespace targetlist {

// The map row that VMR6400_getTargetListAndMapRow hands out (bytes 184340 to
// 185619 of the list).
constexpr int MapRowIndex = 128;

// Reduced list without the maps and the fourth tail word.
inline void compactFromFull(const VMR6400_TargetList_t &full, VMR6400_TargetListCompact_t *compact)
{
    std::memcpy(&compact->header, &full.header, sizeof full.header);
    std::memcpy(compact->targets, full.targets, sizeof full.targets);
    std::memcpy(compact->tail, full.tail, sizeof compact->tail);
}

// Copies one row (320 values) of the first range-Doppler map.
inline void mapRow(const VMR6400_TargetList_t &list, int row, float *out)
{
    std::memcpy(out, list.magnitudeMap[row], sizeof list.magnitudeMap[row]);
}

} // namespace targetlist
