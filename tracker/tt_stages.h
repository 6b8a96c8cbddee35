#pragma once
// The stages of one tracker pass, in the order tt_runPass calls them. Each
// stage lives in its own source file (named beside it) so that it can be
// written and tested on its own. Stages that are not built yet do the least
// that keeps the cycle sound; their file says so.

#include <cstdint>

#include "tt_context.h"

// Target stage (tt_preparetargets.cpp): static-target memory and filter,
// conversion to x/y, limits, ignore zones, zone indexes, track boxes,
// clustering with its features, multipath. Sets target_count and *count.
// 1 for a null pointer, else 0.
int tt_prepareTargets(tt_context_t* ctx, tt_target_list_rv_t* targets, uint16_t* count);

// Clustering (tt_clustering.cpp).
void tt_clusterMovingTargets(tt_context_t* ctx);
void tt_sortTargetsByCluster(tt_context_t* ctx);
void tt_computeClusterFeatures(tt_context_t* ctx);
void tt_clusterStaticTargets(tt_context_t* ctx);

// Per track, in processing order:
// association (tt_association.cpp)
void tt_associateTrack(tt_context_t* ctx, uint16_t slot);
// update (tt_trackupdate.cpp); a non-zero status (8) ends the pass
int tt_updateTrack(tt_context_t* ctx, uint16_t slot);
// zone crossing and membership (tt_zones.cpp); always 0
int tt_evaluateTrackZones(tt_context_t* ctx, uint16_t slot);
// features and classification (tt_classification.cpp)
void tt_classifyTrack(tt_context_t* ctx, uint16_t slot);
void tt_initClassification(tt_context_t* ctx, uint16_t slot);

// Track management over all tracks (tt_management.cpp).
void tt_manageTracks(tt_context_t* ctx);

// Event messages (tt_events.cpp).
void tt_writeEvents(tt_context_t* ctx);

// Track start (tt_trackstart.cpp): from static clusters, then from single
// free targets.
void tt_startStaticTracks(tt_context_t* ctx);
void tt_startTracksFromTargets(tt_context_t* ctx);
