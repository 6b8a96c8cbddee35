// The four motion filters. Single precision throughout.

#include "tt_filters.h"

#include <cmath>
#include <cstring>

#include "tt_matrix.h"

namespace {

constexpr float kDegToRad = 0.017453292f;

// NaN and infinity fail here, but zero passes, so a noise term may be switched off entirely.
bool finiteNonNegative(float v)
{
    return std::isfinite(v) && v >= 0.0f;
}

// Clears the whole matrix before writing the diagonal, so nothing from an earlier setting survives
// off it. For n = 6 the entries written are 0, 7, 14, 21, 28 and 35.
void diagonal(float* m, int n, float v)
{
    std::memset(m, 0, sizeof(float) * n * n);
    for (int i = 0; i < n; ++i)
        m[i * n + i] = v;
}

// Row 0 then reads x + vx dt + ax dt^2 / 2, row 1 the same for y, and rows 2 and 3 add a dt to the
// velocities. With dt = 0.1 the acceleration term is 0.005.
void caTransition(float* F, float dt)
{
    tt_matIdentity(F, 6);
    F[0 * 6 + 2] = dt;
    F[1 * 6 + 3] = dt;
    F[2 * 6 + 4] = dt;
    F[3 * 6 + 5] = dt;
    F[0 * 6 + 4] = dt * dt / 2.0f;
    F[1 * 6 + 5] = dt * dt / 2.0f;
}

void polarTransition(float* F, float dt)
{
    tt_matIdentity(F, 4);
    F[0 * 4 + 2] = dt;
    F[1 * 4 + 3] = dt;
}

// P := F P F^T + Q for an n x n system.
template <int N>
void propagateCovariance(const float* F, float* P, const float* Q)
{
    float fp[N * N];
    float fpf[N * N];
    // P is read in full into fp before the last step writes it, which is what lets the result go
    // back into P.
    tt_matMul(F, P, fp, N, N, N);
    tt_matMulTransposed(fp, F, fpf, N, N, N);
    tt_matAdd(fpf, Q, P, N * N);
}

void unitVector(float x, float y, float* out)
{
    const float n = std::sqrt(x * x + y * y);
    // A zero vector, or one with a NaN, takes the else branch and is passed through undivided.
    if (n > 0.0f) {
        out[0] = x / n;
        out[1] = y / n;
    } else {
        out[0] = x;
        out[1] = y;
    }
}

} // namespace

// --- constant-acceleration Kalman ------------------------------------------

int tt_caInit(tt_ca_kalman_t* f, float dt, float rx, float ry)
{
    if (!f)
        return TT_FILTER_NULL;
    // Written as !(dt > 0) so that a NaN dt is refused too. The checks come before the memset, so
    // a refused call leaves the record untouched.
    if (!(dt > 0.0f) || !finiteNonNegative(rx) || !finiteNonNegative(ry))
        return TT_FILTER_RANGE;
    std::memset(f, 0, sizeof(*f));
    f->dt = dt;
    caTransition(f->F, dt);
    // The state starts at zero with a huge variance, so the first measurement outweighs it: with
    // rx = 1 the position gain is above 0.999.
    diagonal(f->P, 6, 10000.0f);
    diagonal(f->Q, 6, 0.05f);
    diagonal(f->R, 2, 0.0f);
    // rx and ry are stored as variances, unlike the sigmas of tt_polarInit, which are squared
    // first.
    f->R[0] = rx;
    f->R[3] = ry;
    f->H[0 * 6 + 0] = 1.0f;
    f->H[1 * 6 + 1] = 1.0f;
    return TT_FILTER_OK;
}

int tt_caSetF(tt_ca_kalman_t* f, float dt)
{
    if (!f)
        return TT_FILTER_NULL;
    if (!(dt > 0.0f))
        return TT_FILTER_RANGE;
    f->dt = dt;
    // State, P and Q stay as they are; Q does not depend on dt in this filter, so it needs no
    // rebuild.
    caTransition(f->F, dt);
    return TT_FILTER_OK;
}

int tt_caSetQ(tt_ca_kalman_t* f, float q)
{
    if (!f)
        return TT_FILTER_NULL;
    if (!finiteNonNegative(q))
        return TT_FILTER_RANGE;
    diagonal(f->Q, 6, q);
    return TT_FILTER_OK;
}

int tt_caPredict(tt_ca_kalman_t* f)
{
    if (!f)
        return TT_FILTER_NULL;
    // The result goes to predicted and state stays put until an update or reset, while P is
    // advanced in place. A repeated call without an update gives the same prediction but grows P
    // again.
    tt_matVec(f->F, f->state, f->predicted, 6, 6);
    propagateCovariance<6>(f->F, f->P, f->Q);
    f->predicted_displacement[0] = f->predicted[0] - f->state[0];
    f->predicted_displacement[1] = f->predicted[1] - f->state[1];
    return TT_FILTER_OK;
}

int tt_caUpdate(tt_ca_kalman_t* f, float zx, float zy)
{
    if (!f)
        return TT_FILTER_NULL;
    // S = H P H^T + R
    float hp[12], s[4];
    tt_matMul(f->H, f->P, hp, 2, 6, 6);
    tt_matMulTransposed(hp, f->H, s, 2, 6, 2);
    tt_matAdd(s, f->R, s, 4);
    // K = P H^T S^-1; a singular S keeps the previous gain.
    float pht[12];
    tt_matMulTransposed(f->P, f->H, pht, 6, 6, 2);
    // The gain is kept in the record so that a previous one exists to fall back on. It is zero
    // after tt_caInit, and with a zero gain the state simply becomes the prediction.
    tt_matMulInverse2(pht, s, f->K);
    // state = predicted + K (z - H predicted)
    float hx[2];
    tt_matVec(f->H, f->predicted, hx, 2, 6);
    const float innovation[2] = {zx - hx[0], zy - hx[1]};
    float kv[6];
    tt_matVec(f->K, innovation, kv, 6, 2);
    // The old position must be saved before state is overwritten, because correction is measured
    // from it and not from the prediction. With old x 10, predicted 11, measured 12 and a pure
    // position gain of 0.5, the new x is 11.5 and the correction 1.5.
    const float oldX = f->state[0];
    const float oldY = f->state[1];
    tt_matAdd(f->predicted, kv, f->state, 6);
    // P = (I - K H) P
    float kh[36], ikh[36], np[36];
    tt_matMul(f->K, f->H, kh, 6, 2, 6);
    tt_matIdentity(ikh, 6);
    tt_matSub(ikh, kh, ikh, 36);
    // The product needs all of the old P, so it is built in np and copied back afterwards.
    tt_matMul(ikh, f->P, np, 6, 6, 6);
    std::memcpy(f->P, np, sizeof(np));
    f->correction[0] = f->state[0] - oldX;
    f->correction[1] = f->state[1] - oldY;
    return TT_FILTER_OK;
}

int tt_caReset(tt_ca_kalman_t* f, float x, float y, float vx, float vy, float ax, float ay)
{
    if (!f)
        return TT_FILTER_NULL;
    const float s[6] = {x, y, vx, vy, ax, ay};
    std::memcpy(f->state, s, sizeof(s));
    // With predicted cleared, a tt_caPredict has to come before the next update, or the innovation
    // would be taken against the origin.
    std::memset(f->predicted, 0, sizeof(f->predicted));
    // Far smaller than the 10000 of tt_caInit, so the given state keeps some weight: against a
    // measurement variance of 1 a variance of 10 gives a gain of about 0.91.
    diagonal(f->P, 6, 10.0f);
    f->correction[0] = f->correction[1] = 0.0f;
    f->predicted_displacement[0] = f->predicted_displacement[1] = 0.0f;
    return TT_FILTER_OK;
}

// --- polar extended Kalman ---------------------------------------------------

int tt_polarMeasurement(const float* s, float* h)
{
    const float x = s[0], y = s[1], vx = s[2], vy = s[3];
    const float r = std::sqrt(x * x + y * y);
    // The negated test also refuses a NaN range. h is not written in that case.
    if (!(r >= TT_POLAR_MIN_RANGE))
        return TT_FILTER_RANGE;
    h[0] = r;
    h[1] = (y == 0.0f) ? 1.5707964f : std::atan2(-x, y);
    // The velocity projected on the line of sight: position (3, 4) with velocity (1, 2) gives (3 +
    // 8) / 5 = 2.2, positive when moving away.
    h[2] = (x * vx + y * vy) / r;
    return TT_FILTER_OK;
}

// Rows are range, azimuth and radial velocity, columns x, y, vx, vy. The azimuth row is the
// derivative of atan2(-x, y), so a change of the angle convention in tt_polarMeasurement must be
// made here as well.
int tt_polarJacobian(const float* s, float* H)
{
    const float x = s[0], y = s[1], vx = s[2], vy = s[3];
    const float r2 = x * x + y * y;
    const float r = std::sqrt(r2);
    if (!(r >= TT_POLAR_MIN_RANGE))
        return TT_FILTER_RANGE;
    const float r3 = r2 * r;
    H[0] = x / r;
    H[1] = y / r;
    H[2] = 0.0f;
    H[3] = 0.0f;
    H[4] = -y / r2;
    H[5] = x / r2;
    H[6] = 0.0f;
    H[7] = 0.0f;
    // The position terms of the radial velocity vanish when the motion is purely radial. For the
    // state (3, 4, 1, 2) they are 4 * (4 - 6) / 125 = -0.064 and 3 * (6 - 4) / 125 = 0.048.
    H[8] = y * (y * vx - x * vy) / r3;
    H[9] = x * (x * vy - y * vx) / r3;
    H[10] = x / r;
    H[11] = y / r;
    return TT_FILTER_OK;
}

int tt_polarInit(tt_polar_ekf_t* f, float dt, float sigmaRange, float sigmaAzimuthDeg, float sigmaVrad)
{
    if (!f)
        return TT_FILTER_NULL;
    if (!(dt > 0.0f) || !finiteNonNegative(sigmaRange) || !finiteNonNegative(sigmaAzimuthDeg)
        || !finiteNonNegative(sigmaVrad))
        return TT_FILTER_RANGE;
    // H and S_inverse start at zero, so until a prediction has filled them the gain is zero and an
    // update only copies predicted into state.
    std::memset(f, 0, sizeof(*f));
    f->dt = dt;
    polarTransition(f->F, dt);
    diagonal(f->P, 4, 10.0f);
    diagonal(f->Q, 4, 0.05f);
    diagonal(f->R, 3, 0.0f);
    // The filter works in radians, so the conversion comes before the squaring: 1 degree becomes a
    // variance of about 0.0003.
    const float sa = sigmaAzimuthDeg * kDegToRad;
    f->R[0] = sigmaRange * sigmaRange;
    f->R[4] = sa * sa;
    f->R[8] = sigmaVrad * sigmaVrad;
    return TT_FILTER_OK;
}

int tt_polarSetF(tt_polar_ekf_t* f, float dt)
{
    if (!f)
        return TT_FILTER_NULL;
    if (!(dt > 0.0f))
        return TT_FILTER_RANGE;
    f->dt = dt;
    polarTransition(f->F, dt);
    return TT_FILTER_OK;
}

int tt_polarSetQ(tt_polar_ekf_t* f, float q)
{
    if (!f)
        return TT_FILTER_NULL;
    if (!finiteNonNegative(q))
        return TT_FILTER_RANGE;
    diagonal(f->Q, 4, q);
    return TT_FILTER_OK;
}

int tt_polarPredict(tt_polar_ekf_t* f)
{
    if (!f)
        return TT_FILTER_NULL;
    tt_matVec(f->F, f->state, f->predicted, 4, 4);
    propagateCovariance<4>(f->F, f->P, f->Q);
    // Rounding in the two products can make mirrored entries differ slightly; evening them out
    // stops that from building up over the cycles.
    tt_matSymmetrise(f->P, 4);
    unitVector(f->predicted[2], f->predicted[3], f->predicted_direction);
    // At the sensor origin the measurement model is undefined: keep the last
    // one rather than divide by a range of 0.
    float h[3], H[12];
    // Both results go to locals first, so a failure leaves the stored measurement, H and S_inverse
    // as a matching set. The prediction, P and direction have already advanced, hence the OK.
    if (tt_polarMeasurement(f->predicted, h) != TT_FILTER_OK || tt_polarJacobian(f->predicted, H) != TT_FILTER_OK)
        return TT_FILTER_OK;
    std::memcpy(f->predicted_measurement, h, sizeof(h));
    std::memcpy(f->H, H, sizeof(H));
    float hp[12], s[9];
    tt_matMul(f->H, f->P, hp, 3, 4, 4);
    tt_matMulTransposed(hp, f->H, s, 3, 4, 3);
    tt_matAdd(s, f->R, s, 9);
    // Inverted here and kept for tt_polarUpdate, which uses it with this same P; R and P should
    // not be changed between the two calls.
    tt_matInverse3(s, f->S_inverse);
    return TT_FILTER_OK;
}

int tt_polarUpdate(tt_polar_ekf_t* f, float range, float azimuthDeg, float vrad)
{
    if (!f)
        return TT_FILTER_NULL;
    // Uses the measurement model of the last prediction, which never holds a
    // division by a range of 0 (see tt_polarPredict).
    const float z[3] = {range, azimuthDeg * kDegToRad, vrad};
    // K = P H^T S^-1
    float pht[12], K[12];
    tt_matMulTransposed(f->P, f->H, pht, 4, 4, 3);
    tt_matMul(pht, f->S_inverse, K, 4, 3, 3);
    float innovation[3];
    tt_matSub(z, f->predicted_measurement, innovation, 3);
    float kv[4];
    tt_matVec(K, innovation, kv, 4, 3);
    tt_matAdd(f->predicted, kv, f->state, 4);
    // P = P - K H P
    float kh[16], khp[16];
    tt_matMul(K, f->H, kh, 4, 3, 4);
    tt_matMul(kh, f->P, khp, 4, 4, 4);
    tt_matSub(f->P, khp, f->P, 16);
    unitVector(f->state[2], f->state[3], f->updated_direction);
    return TT_FILTER_OK;
}

int tt_polarReset(tt_polar_ekf_t* f, float x, float y, float vx, float vy)
{
    if (!f)
        return TT_FILTER_NULL;
    f->state[0] = x;
    f->state[1] = y;
    f->state[2] = vx;
    f->state[3] = vy;
    // The stored measurement model is not cleared, so a tt_polarPredict is needed before the next
    // update to match it to the new state.
    std::memset(f->predicted, 0, sizeof(f->predicted));
    diagonal(f->P, 4, 10.0f);
    f->updated_direction[0] = f->updated_direction[1] = 0.0f;
    f->predicted_direction[0] = f->predicted_direction[1] = 0.0f;
    return TT_FILTER_OK;
}

// --- 1-D Kalman --------------------------------------------------------------

namespace {
// q2 is the already squared noise level. With q2 = 4 and dt = 0.5 the entries are about 0.167,
// 0.5, 0.5 and 2.
void k1Noise(float* Q, float dt, float q2)
{
    Q[0] = q2 * dt * dt * dt / 3.0f;
    Q[1] = q2 * dt * dt / 2.0f;
    Q[2] = q2 * dt * dt / 2.0f;
    Q[3] = q2 * dt;
}
} // namespace

int tt_k1Init(tt_kalman1d_t* f, float dt, float R, float q)
{
    if (!f)
        return TT_FILTER_NULL;
    if (!(dt > 0.0f) || !finiteNonNegative(R) || !finiteNonNegative(q))
        return TT_FILTER_RANGE;
    std::memset(f, 0, sizeof(*f));
    f->dt = dt;
    f->F[0] = 1.0f;
    f->F[1] = dt;
    f->F[2] = 0.0f;
    f->F[3] = 1.0f;
    diagonal(f->P, 2, 10000.0f);
    k1Noise(f->Q, dt, q * q);
    f->R = R;
    f->H[0] = 1.0f;
    f->H[1] = 0.0f;
    return TT_FILTER_OK;
}

int tt_k1SetF(tt_kalman1d_t* f, float dt)
{
    if (!f)
        return TT_FILTER_NULL;
    if (!(dt > 0.0f))
        return TT_FILTER_RANGE;
    // Q is not rebuilt for the new step. When both change, call this before tt_k1SetQ, which reads
    // the stored dt.
    f->dt = dt;
    f->F[0] = 1.0f;
    f->F[1] = dt;
    f->F[2] = 0.0f;
    f->F[3] = 1.0f;
    return TT_FILTER_OK;
}

int tt_k1SetQ(tt_kalman1d_t* f, float q)
{
    if (!f)
        return TT_FILTER_NULL;
    if (!finiteNonNegative(q))
        return TT_FILTER_RANGE;
    k1Noise(f->Q, f->dt, q * q);
    return TT_FILTER_OK;
}

int tt_k1Predict(tt_kalman1d_t* f)
{
    if (!f)
        return TT_FILTER_NULL;
    tt_matVec(f->F, f->state, f->predicted, 2, 2);
    propagateCovariance<2>(f->F, f->P, f->Q);
    return TT_FILTER_OK;
}

int tt_k1Update(tt_kalman1d_t* f, float z)
{
    if (!f)
        return TT_FILTER_NULL;
    // H = [1, 0]: H P H^T = P00, P H^T = (P00, P10).
    const float s = f->H[0] * (f->P[0] * f->H[0] + f->P[1] * f->H[1])
                    + f->H[1] * (f->P[2] * f->H[0] + f->P[3] * f->H[1]) + f->R;
    // With H = [1, 0] this is P00 + R, zero for instance when both are zero. The return comes
    // before any field is changed.
    if (s == 0.0f)
        return TT_FILTER_RANGE;
    f->K[0] = (f->P[0] * f->H[0] + f->P[1] * f->H[1]) / s;
    f->K[1] = (f->P[2] * f->H[0] + f->P[3] * f->H[1]) / s;
    const float innovation = z - (f->H[0] * f->predicted[0] + f->H[1] * f->predicted[1]);
    f->state[0] = f->predicted[0] + f->K[0] * innovation;
    f->state[1] = f->predicted[1] + f->K[1] * innovation;
    // The -K[1] entry carries the value measurement into the rate's variance. With P00 = 10000 and
    // R = 1, K[0] is about 0.9999 and the new P00 about 1.
    float ikh[4] = {1.0f - f->K[0] * f->H[0], -f->K[0] * f->H[1], -f->K[1] * f->H[0], 1.0f - f->K[1] * f->H[1]};
    float np[4];
    tt_matMul(ikh, f->P, np, 2, 2, 2);
    std::memcpy(f->P, np, sizeof(np));
    return TT_FILTER_OK;
}

int tt_k1Reset(tt_kalman1d_t* f, float value, float rate)
{
    if (!f)
        return TT_FILTER_NULL;
    f->state[0] = value;
    f->state[1] = rate;
    f->predicted[0] = f->predicted[1] = 0.0f;
    // The full starting variance again, unlike the 10 of the other two resets, so the next
    // measurement largely replaces the given value.
    diagonal(f->P, 2, 10000.0f);
    return TT_FILTER_OK;
}

// --- alpha-beta --------------------------------------------------------------

int tt_abInit(tt_alpha_beta_t* f, float dt)
{
    if (!f)
        return TT_FILTER_NULL;
    if (!(dt > 0.0f))
        return TT_FILTER_RANGE;
    std::memset(f, 0, sizeof(*f));
    f->alpha = 0.5f;
    f->beta = 1.0f;
    f->dt = dt;
    return TT_FILTER_OK;
}

int tt_abSetDt(tt_alpha_beta_t* f, float dt)
{
    if (!f)
        return TT_FILTER_NULL;
    if (!(dt > 0.0f))
        return TT_FILTER_RANGE;
    f->dt = dt;
    return TT_FILTER_OK;
}

int tt_abSetAlpha(tt_alpha_beta_t* f, float a)
{
    if (!f)
        return TT_FILTER_NULL;
    if (!(a > 0.0f && a <= 1.0f))
        return TT_FILTER_RANGE;
    f->alpha = a;
    // Ties beta to alpha so that one number tunes the filter: alpha 0.5 gives 3 - 2.828 = 0.172,
    // alpha 1 gives 2. The limit a <= 1 keeps the root real.
    f->beta = 2.0f * (2.0f - a) - 4.0f * std::sqrt(1.0f - a);
    return TT_FILTER_OK;
}

int tt_abSetAlphaBeta(tt_alpha_beta_t* f, float a, float b)
{
    if (!f)
        return TT_FILTER_NULL;
    // Both gains are checked before either is stored, so the pair never changes by half.
    if (!(a > 0.0f && a <= 1.0f) || !(b > 0.0f && b <= 2.0f))
        return TT_FILTER_RANGE;
    f->alpha = a;
    f->beta = b;
    return TT_FILTER_OK;
}

int tt_abPredict(tt_alpha_beta_t* f)
{
    if (!f)
        return TT_FILTER_NULL;
    f->predicted = f->estimate + f->rate * f->dt;
    return TT_FILTER_OK;
}

int tt_abUpdate(tt_alpha_beta_t* f, float z)
{
    if (!f)
        return TT_FILTER_NULL;
    // The update divides by dt, and a zero-filled record that never went through tt_abInit would
    // have 0 here.
    if (!(f->dt > 0.0f))
        return TT_FILTER_RANGE;
    f->previous_estimate = f->estimate;
    f->previous_rate = f->rate;
    // The prediction is worked out afresh, so tt_abPredict need not run first. With estimate 10,
    // rate 2, dt 0.5, alpha 0.5, beta 1 and z = 12, p is 11, the residual 1, the new estimate 11.5
    // and the new rate 4.
    const float p = f->estimate + f->rate * f->dt;
    f->residual = z - p;
    f->estimate = p + f->alpha * f->residual;
    f->rate = f->rate + f->beta * f->residual / f->dt;
    return TT_FILTER_OK;
}

int tt_abSet(tt_alpha_beta_t* f, float estimate, float rate)
{
    if (!f)
        return TT_FILTER_NULL;
    f->estimate = estimate;
    f->rate = rate;
    // The previous values are set alike, so the jump does not show up as a change between cycles.
    f->previous_estimate = estimate;
    f->previous_rate = rate;
    return TT_FILTER_OK;
}
