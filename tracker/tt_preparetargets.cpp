// Target stage of a pass.
//
// Not built yet: the static-target memory and filter, the conversion to the
// ground plane, the limits, ignore-zone and zone-index marks, the track boxes
// and multipath belong here. Until then the stage only keeps the pass's
// input targets as received and hands no x/y targets on, so no track starts.

#include <cstring>

#include "tt_stages.h"

int tt_prepareTargets(tt_context_t* ctx, tt_target_list_rv_t* targets, uint16_t* count)
{
    if (!ctx || !targets || !count)
        return TT_ERR_NULL;
    const uint16_t n = *count <= TT_MAX_TARGETS ? *count : uint16_t(TT_MAX_TARGETS);
    std::memcpy(ctx->input_targets, targets, sizeof(tt_target_list_rv_t) * n);
    ctx->target_count = 0;
    tt_clusterMovingTargets(ctx);
    tt_sortTargetsByCluster(ctx);
    tt_computeClusterFeatures(ctx);
    *count = ctx->target_count;
    return TT_OK;
}
