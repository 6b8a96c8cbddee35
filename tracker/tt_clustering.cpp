// Density clustering of the pass's x/y targets and the cluster features.
//
// Not built yet: no clustering. Every function leaves the targets
// unclustered and the cluster counts at 0.

#include "tt_stages.h"

void tt_clusterMovingTargets(tt_context_t* ctx)
{
    ctx->cluster_count = 0;
}

void tt_sortTargetsByCluster(tt_context_t* ctx)
{
    ctx->sorted_count = 0;
}

void tt_computeClusterFeatures(tt_context_t* /*ctx*/)
{
}

void tt_clusterStaticTargets(tt_context_t* ctx)
{
    ctx->static_cluster_count = 0;
}
