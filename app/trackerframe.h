#pragma once
// The local tracker's input frame made from a sensor target list, field by
// field. The two records share a byte layout, but their target words are
// named and typed differently; the words the sensor side carries as raw
// bits (word4, word20) are the tracker's elevation and SNR, so their bits
// are copied unchanged.

#include "tt_types.h"
#include "vmr6400types.h"

void toTrackerFrame(const VMR6400_TargetList_t &list, tt_target_list_advanced_t *frame);
