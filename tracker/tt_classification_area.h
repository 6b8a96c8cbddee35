#pragma once
// The classification area of a track record: feature statistics, class
// likelihoods and the class vote. The classification stage owns the meaning
// of these fields; tt_initClassification sets them up at track start.
//
// The running statistics are kept in tt_class_statistics_t, which the
// classification stage fills with its cumulative means, moving means,
// maxima and standard deviations. Until that stage exists it holds nothing
// the cycle reads.

#include <cstdint>

struct tt_class_statistics_t {
    uint16_t reserved;
};

struct tt_class_area_t {
    uint16_t vote_decided;
    uint16_t sidewalk_delay;        // cycles before the sidewalk rules apply
    uint16_t vote_count;
    int16_t votes[15];
    uint16_t cluster_shared;        // another target of the cluster is assigned too
    uint16_t nr_targets;            // targets of this cycle's measurement
    float feat_width;
    float feat_length;
    float feat_front;
    float feat_back;
    float feat_min_velocity;
    float feat_max_velocity;
    float feat_velocity_spread;
    float feat_max_signal;
    float feat_signal_spread;
    float feat_surface;
    float feat_surface_spread;
    float feat_elevation;
    float feat_elevation_mean;
    float feat_elevation_spread;
    float feat_height;
    float feat_height_mean;
    float feat_height_spread;
    tt_class_statistics_t statistics;
    // other, non-motorised, motorbike, car, small truck, big truck
    float class_likelihood[6];
};
