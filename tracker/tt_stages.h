#pragma once
// The stages of one tracker pass, in the order tt_runPass calls them. Each
// stage lives in its own source file (named beside it) so that it can be
// written and tested on its own. Stages that are not built yet do the least
// that keeps the cycle sound; their file says so.

#include <cstdint>

#include "tt_context.h"
#include "tt_stopandgo.h"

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

// Track management over all tracks (tt_management.cpp). The duplicate test
// looks only at the tracks near each released one; the second form compares
// every pair, the reference the first is held to.
void tt_manageTracks(tt_context_t* ctx);
void tt_manageTracksComparingAll(tt_context_t* ctx);

// Event messages (tt_events.cpp).
void tt_writeEvents(tt_context_t* ctx);

// Track start (tt_trackstart.cpp): from static clusters, then from single
// free targets.
void tt_startStaticTracks(tt_context_t* ctx);
void tt_startTracksFromTargets(tt_context_t* ctx);

// --- Shared helpers of the stages --------------------------------------------

// Zone geometry (tt_zones.cpp). Point in polygon by the winding rule (the
// right and upper sides are excluded); no box test.
bool tt_pointInPolygon(tt_point_t p, const tt_point_t* points, uint16_t count);
// Point inside an event or ignore zone: bounding box (bounds inclusive) and
// polygon; a zone without corners contains nothing.
bool tt_pointInEventZone(const tt_event_zone_t* zone, float x, float y);
bool tt_pointInIgnoreZone(const tt_ignore_zone_t* zone, float x, float y);
// Does the movement c->d cross the zone side a->b? A side parallel to an
// axis is tilted by 0.01 m in a local copy; the stored corner is never moved.
bool tt_segmentsCross(tt_point_t a, tt_point_t b, tt_point_t c, tt_point_t d);
// Membership search of one track for kind 0 (motion), 1 (presence) or 2
// (sidewalk); also run for a track started from a static cluster.
void tt_searchZoneMembership(tt_context_t* ctx, uint16_t slot, int kind);

// Track update helpers (tt_trackupdate.cpp). Each returns 0 or 8.
// Resets all six filters at (x, y) with velocity (vx, vy), covariances kept,
// rates 0, each followed by its predict step (also used by stop-and-go).
int tt_resetTrackFiltersAt(tt_context_t* ctx, uint16_t slot, float x, float y, float vx, float vy);
// Initialises the six filters from the start snapshot (second update).
int tt_initFiltersFromStart(tt_context_t* ctx, uint16_t slot);

// Track management helpers (tt_management.cpp).
void tt_setReleaseNM(tt_context_t* ctx, uint16_t slot);
void tt_setTerminationNM(tt_context_t* ctx, uint16_t slot);
void tt_fillStartSnapshot(tt_context_t* ctx, uint16_t slot);
// Release evaluation of one track inside its update (after the quality).
void tt_evaluateRelease(tt_context_t* ctx, uint16_t slot);
// The miss rules of a track that got no target this pass and is not
// stopped; may remove the track.
void tt_applyMissRules(tt_context_t* ctx, uint16_t slot);
// Hits among the first min(age, 50) entries of the hit history.
int tt_releaseHits(const tt_track_t* t);

// Track start helpers (tt_trackstart.cpp).
int tt_startTrackFromCluster(tt_context_t* ctx, uint16_t target, float x, float y);
void tt_startTrackFromTarget(tt_context_t* ctx, uint16_t slot, uint16_t* next);

// Cluster shape (tt_clustering.cpp): area of the convex hull of n points (0
// for fewer than three or for points on one line), and the principal axes:
// unit direction with its larger component positive, and the standard
// deviations along the two axes (n - 1 in the denominator; one point gives
// direction (1, 0) and no spread).
float tt_convexHullArea(const float* xs, const float* ys, uint16_t n);
void tt_principalAxes(const float* xs, const float* ys, uint16_t n, float* dirX, float* dirY, float* major,
                      float* minor);

// Target stage parts (tt_preparetargets.cpp), callable on their own.
// Static-target memory: learns, ages and filters the pass's input targets
// in place; returns the number kept.
uint16_t tt_filterStaticTargets(tt_context_t* ctx, tt_target_list_rv_t* targets, uint16_t count);
// Conversion of one polar target into x/y target `index` of the pass.
void tt_convertTarget(tt_context_t* ctx, const tt_target_list_rv_t* r, uint16_t index);
void tt_markTrackBoxes(tt_context_t* ctx);
// Fills targets_by_y and the target grid; writes into `out` (ascending
// index order) the targets whose y lies within [y - reach, y + reach] and
// returns their number. With a reach or y that is not finite every target is
// returned.
void tt_sortTargetsByY(tt_context_t* ctx);
uint16_t tt_targetsNearY(const tt_context_t* ctx, float y, float reach, uint16_t* out);
// Writes into `out` (ascending index order) the targets of the y band above
// whose x also lies within [x - reach, x + reach], and returns their number:
// every target within `reach` of (x, y) is among them. With x not finite it
// is the y band, with reach or y not finite every target.
uint16_t tt_targetsNear(const tt_context_t* ctx, float x, float y, float reach, uint16_t* out);
void tt_markMultipath(tt_context_t* ctx);
