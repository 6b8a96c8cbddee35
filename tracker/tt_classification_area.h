#pragma once
// The classification area of a track record: the per-cycle measurement of
// the object behind the track, the running statistics over it, the class
// likelihoods and the class vote. tt_initClassification zeroes it at track
// start; the feature update (tt_classification.cpp) fills it. The workbench
// plots several statistics by name, so names and meanings are interface.

#include <cstdint>

// Cumulative mean: n counted first, mean := ((n - 1) mean + x) / n.
struct tt_cumulative_mean_t {
    uint16_t count;
    float mean;
};

// Mean of the last ten samples (fewer while fewer were given).
struct tt_ten_sample_mean_t {
    uint16_t index;         // samples written so far
    float ring[10];
    float mean;
};

// Largest of the last three samples, never below 0.
struct tt_three_sample_max_t {
    uint16_t index;
    float ring[3];
    float max;
};

// Running standard deviation sqrt(|mean of squares - mean^2|).
struct tt_running_deviation_t {
    uint16_t count;
    float mean;
    float mean_square;
    float deviation;
};

struct tt_class_statistics_t {
    tt_cumulative_mean_t width_mean;             // "Feature Width Mean"
    tt_cumulative_mean_t length_mean;            // "Feature Length Mean"
    tt_ten_sample_mean_t length_smoothed;
    float length_max;                            // largest length_smoothed so far
    tt_ten_sample_mean_t front_mean;             // "Feature Distance Front Mean"
    tt_ten_sample_mean_t back_mean;              // "Feature Distance Back Mean"
    tt_three_sample_max_t front_max;
    tt_three_sample_max_t back_max;
    tt_cumulative_mean_t velocity_spread_mean;   // "Feature Velocity Spread Mean"
    float elevation_alpha;                       // "Feature Elevation Alpha"
    float height_alpha;                          // "Feature Height Alpha"
    tt_cumulative_mean_t elevation_spread_mean;  // "Feature Elevation Spread Mean"
    tt_ten_sample_mean_t elevation_spread_mean10;
    tt_cumulative_mean_t height_spread_mean;     // "Feature Height Spread Mean"
    tt_ten_sample_mean_t height_spread_mean10;
    tt_cumulative_mean_t surface_mean;           // "Feature Surface Mean"
    tt_ten_sample_mean_t surface_mean10;
    tt_cumulative_mean_t surface_spread_mean;
    tt_ten_sample_mean_t surface_spread_mean10;
    tt_running_deviation_t acceleration_variance;  // "Feature Acceleration Variance"
    tt_cumulative_mean_t velocity_mean;          // "Feature Velocity Mean"
    float speed_max;
    tt_running_deviation_t direction_variance;   // "Feature Direction Variance"
    tt_cumulative_mean_t direction_mean;
    float previous_dir_x, previous_dir_y;        // direction of the last sample
    uint16_t have_previous_direction;
    tt_cumulative_mean_t nr_targets_mean;
    uint16_t nr_targets_mean_int;                // integer part of nr_targets_mean
    tt_ten_sample_mean_t nr_targets_mean10;
    uint16_t nr_targets_mean10_int;
    tt_cumulative_mean_t elevation_mean;
    tt_ten_sample_mean_t elevation_mean10;
    tt_cumulative_mean_t height_mean;
    tt_ten_sample_mean_t height_mean10;
    tt_cumulative_mean_t max_signal_mean;        // "Feature Max Signal Mean"
    tt_ten_sample_mean_t max_signal_mean10;
    tt_cumulative_mean_t signal_spread_mean;
    tt_ten_sample_mean_t signal_spread_mean10;
};

// Indices of tt_class_area_t::class_likelihood.
enum : uint32_t {
    TT_LIKELIHOOD_OTHER = 0,
    TT_LIKELIHOOD_NON_MOTORISED = 1,
    TT_LIKELIHOOD_MOTORBIKE = 2,
    TT_LIKELIHOOD_CAR = 3,
    TT_LIKELIHOOD_SMALL_TRUCK = 4,
    TT_LIKELIHOOD_BIG_TRUCK = 5,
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
