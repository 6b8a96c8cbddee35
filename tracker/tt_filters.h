#pragma once
// The four motion filters a track record embeds. Every matrix is row-major.
// Each operation takes the record first and returns 0 on success, 1 for a
// missing record, 2 for an argument out of range (the record then stays as it
// was). All arithmetic is single precision.

#include <cstdint>

enum : int {
    TT_FILTER_OK = 0,
    TT_FILTER_NULL = 1,
    TT_FILTER_RANGE = 2,
};

// Constant-acceleration Kalman filter, state (x, y, vx, vy, ax, ay),
// measurement (x, y).
struct tt_ca_kalman_t {
    float dt;
    float F[36];
    float state[6];
    float predicted[6];
    float P[36];
    float Q[36];
    float R[4];
    float K[12];
    float H[12];
    float correction[2];            // new minus old position of the last update
    float predicted_displacement[2];// predicted minus current position
};

// Extended Kalman filter, state (x, y, vx, vy), measurement (range,
// azimuth in radians, radial velocity).
struct tt_polar_ekf_t {
    float dt;
    float F[16];
    float state[4];
    float predicted[4];
    float P[16];
    float Q[16];
    float R[9];
    float predicted_measurement[3];
    float H[12];
    float S_inverse[9];
    float updated_direction[2];
    float predicted_direction[2];
};

// One-dimensional Kalman filter, state (value, rate).
struct tt_kalman1d_t {
    float dt;
    float F[4];
    float state[2];
    float predicted[2];
    float P[4];
    float Q[4];
    float R;
    float K[2];
    float H[2];
};

struct tt_alpha_beta_t {
    float alpha;
    float beta;
    float estimate;
    float rate;
    float residual;
    float predicted;
    float previous_estimate;
    float previous_rate;
    float dt;
};

// --- constant-acceleration Kalman ---
int tt_caInit(tt_ca_kalman_t* f, float dt, float rx, float ry);
int tt_caSetF(tt_ca_kalman_t* f, float dt);     // dt <= 0 -> 2
int tt_caSetQ(tt_ca_kalman_t* f, float q);      // diag(q x6); q < 0 -> 2
int tt_caPredict(tt_ca_kalman_t* f);
int tt_caUpdate(tt_ca_kalman_t* f, float zx, float zy);
int tt_caReset(tt_ca_kalman_t* f, float x, float y, float vx, float vy, float ax, float ay);

// --- polar extended Kalman ---
// The measurement function and its Jacobian divide by the range; at the
// sensor origin (range below TT_POLAR_MIN_RANGE) the filter does not divide:
// the prediction keeps the previous measurement model (and the update then
// uses it), so no NaN enters the track.
constexpr float TT_POLAR_MIN_RANGE = 1e-3f;
int tt_polarInit(tt_polar_ekf_t* f, float dt, float sigmaRange, float sigmaAzimuthDeg, float sigmaVrad);
int tt_polarSetF(tt_polar_ekf_t* f, float dt);
int tt_polarSetQ(tt_polar_ekf_t* f, float q);
int tt_polarPredict(tt_polar_ekf_t* f);
int tt_polarUpdate(tt_polar_ekf_t* f, float range, float azimuthDeg, float vrad);
int tt_polarReset(tt_polar_ekf_t* f, float x, float y, float vx, float vy);
// h(x, y, vx, vy) -> (range, azimuth rad, vrad); returns 2 at the origin.
int tt_polarMeasurement(const float* state, float* h);
// Jacobian (3x4) of h; returns 2 at the origin.
int tt_polarJacobian(const float* state, float* H);

// --- 1-D Kalman ---
int tt_k1Init(tt_kalman1d_t* f, float dt, float R, float q);
int tt_k1SetF(tt_kalman1d_t* f, float dt);
// Q = q^2 * [[dt^3/3, dt^2/2], [dt^2/2, dt]] with the filter's dt.
int tt_k1SetQ(tt_kalman1d_t* f, float q);
int tt_k1Predict(tt_kalman1d_t* f);
int tt_k1Update(tt_kalman1d_t* f, float z);
int tt_k1Reset(tt_kalman1d_t* f, float value, float rate);

// --- alpha-beta ---
int tt_abInit(tt_alpha_beta_t* f, float dt);
int tt_abSetDt(tt_alpha_beta_t* f, float dt);
int tt_abSetAlpha(tt_alpha_beta_t* f, float alpha);     // 0 < a <= 1
int tt_abSetAlphaBeta(tt_alpha_beta_t* f, float alpha, float beta); // 0<a<=1, 0<b<=2
int tt_abPredict(tt_alpha_beta_t* f);
int tt_abUpdate(tt_alpha_beta_t* f, float z);
int tt_abSet(tt_alpha_beta_t* f, float estimate, float rate);
