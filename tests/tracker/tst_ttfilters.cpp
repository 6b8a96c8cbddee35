// Motion filters and the per-pass prediction set-up, on known inputs against
// hand-computed values.

#include <QtTest>

#include <cmath>
#include <cstring>
#include <memory>

#include "tt_context.h"
#include "tt_filters.h"
#include "tt_geometry.h"
#include "tt_matrix.h"

namespace {
bool allFinite(const float* v, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}
// The tolerance is absolute up to |b| = 1 and relative above it: with the default, b = 0 allows
// 0.0001 and b = 10100 allows about 1.01. A NaN in a compares false and so fails the check.
bool near(float a, double b, double tol = 1e-4)
{
    return std::fabs(double(a) - b) <= tol * std::max(1.0, std::fabs(b));
}
} // namespace

class TestTtFilters : public QObject {
    Q_OBJECT

private slots:
    void constantAcceleration()
    {
        tt_ca_kalman_t f;
        QCOMPARE(tt_caInit(&f, 0.05f, 2.0f, 2.0f), 0);
        QCOMPARE(f.P[0], 10000.0f);
        // State order is x, y, vx, vy, ax, ay, so row 0, column 4 is the share of x acceleration
        // in the x position, dt²/2.
        QCOMPARE(f.F[0 * 6 + 4], 0.05f * 0.05f / 2.0f);
        QCOMPARE(tt_caReset(&f, 0, 0, 1, 0, 0, 0), 0);
        QCOMPARE(f.P[0], 10.0f);   // diag(10) after a reset
        QCOMPARE(tt_caPredict(&f), 0);
        QVERIFY(near(f.predicted[0], 0.05));
        QVERIFY(near(f.predicted_displacement[0], 0.05));
        // The prior variances of 10 propagate as 10 + 0.05² * 10 + 0.00125² * 10 = 10.025015625,
        // and process noise adds 0.05.
        QVERIFY(near(f.P[0], 10.075015625));
        QCOMPARE(tt_caUpdate(&f, 1.0f, 0.0f), 0);
        // The gain is 10.075 / (10.075 + 2) = 0.83437, so the state becomes 0.05 + 0.83437 * 0.95.
        // The correction below has the same value because it is counted from the position before
        // the prediction, which was 0, not from the predicted 0.05.
        QVERIFY(near(f.state[0], 0.8426503));
        QVERIFY(near(f.correction[0], 0.8426503));
        QVERIFY(near(f.state[1], 0.0));
    }

    void constantAccelerationRefusals()
    {
        tt_ca_kalman_t f;
        QCOMPARE(tt_caInit(&f, 0.05f, 2.0f, 2.0f), 0);
        const tt_ca_kalman_t before = f;
        QCOMPARE(tt_caInit(&f, 0.0f, 2.0f, 2.0f), 2);
        QCOMPARE(tt_caInit(&f, 0.05f, -1.0f, 2.0f), 2);
        QCOMPARE(tt_caSetF(&f, -0.1f), 2);
        // Refused arguments must leave the filter untouched, byte for byte, so a caller can carry
        // on with the earlier settings.
        QVERIFY(std::memcmp(&before, &f, sizeof(f)) == 0);
        QCOMPARE(tt_caInit(nullptr, 0.05f, 2.0f, 2.0f), 1);
        // A singular innovation covariance keeps the previous gain.
        f.R[0] = f.R[3] = 0.0f;
        // With R also zero, the innovation covariance P + R has no inverse. No predict may come in
        // between, since it would add process noise to P again. The update still reports 0.
        std::memset(f.P, 0, sizeof(f.P));
        f.K[0] = 0.25f;
        QCOMPARE(tt_caUpdate(&f, 1.0f, 1.0f), 0);
        QCOMPARE(f.K[0], 0.25f);
        QVERIFY(allFinite(f.state, 6));
    }

    void kalman1d()
    {
        tt_kalman1d_t f;
        QCOMPARE(tt_k1Init(&f, 0.1f, 1.5f, 1.0f), 0);
        QCOMPARE(tt_k1Reset(&f, 0.0f, 1.0f), 0);
        QCOMPARE(f.P[0], 10000.0f);
        QCOMPARE(f.P[3], 10000.0f);
        QCOMPARE(tt_k1Predict(&f), 0);
        QVERIFY(near(f.predicted[0], 0.1));
        // With dt = 0.1, P[0] is 10000 + 0.1² * 10000 plus noise dt³/3, P[1] is 0.1 * 10000 +
        // dt²/2, and P[3] is 10000 + dt.
        QVERIFY(near(f.P[0], 10100.000333));
        QVERIFY(near(f.P[1], 1000.005));
        QVERIFY(near(f.P[3], 10000.1));
        QCOMPARE(tt_k1Update(&f, 0.5f), 0);
        // The innovation is 0.5 - 0.1 = 0.4. The gains are 10100 / 10101.5 for the value and
        // 1000.005 / 10101.5 for the rate, so the rate moves from 1 to 1 + 0.4 * 0.098996.
        QVERIFY(near(f.state[0], 0.4999406));
        QVERIFY(near(f.state[1], 1.0395983));
        QCOMPARE(tt_k1Init(&f, 0.1f, -1.0f, 1.0f), 2);
    }

    void alphaBeta()
    {
        tt_alpha_beta_t f;
        QCOMPARE(tt_abInit(&f, 0.1f), 0);
        QCOMPARE(f.alpha, 0.5f);
        QCOMPARE(f.beta, 1.0f);
        QCOMPARE(tt_abSet(&f, 0.0f, 2.0f), 0);
        QCOMPARE(tt_abUpdate(&f, 1.0f), 0);
        // From estimate 0 and rate 2 the expected value after 0.1 s is 0.2, leaving a residual of
        // 0.8. The estimate is then 0.2 + 0.5 * 0.8 and the rate 2 + 1.0 * 0.8 / 0.1. The next
        // prediction is 0.6 + 10 * 0.1.
        QVERIFY(near(f.residual, 0.8));
        QVERIFY(near(f.estimate, 0.6));
        QVERIFY(near(f.rate, 10.0));
        QCOMPARE(f.previous_rate, 2.0f);
        QCOMPARE(tt_abPredict(&f), 0);
        QVERIFY(near(f.predicted, 1.6));
    }

    void alphaBetaAlpha_data()
    {
        // Alpha is accepted above 0 and up to 1, and beta follows as 2(2 - alpha) - 4 sqrt(1 -
        // alpha): 0.5 gives 3 - 2.828427. A refused alpha leaves beta at the 1.0 set by tt_abInit.
        QTest::addColumn<float>("alpha");
        QTest::addColumn<int>("status");
        QTest::addColumn<double>("beta");
        QTest::newRow("1") << 1.0f << 0 << 2.0;
        QTest::newRow("0.5") << 0.5f << 0 << 0.1715729;
        QTest::newRow("0") << 0.0f << 2 << 1.0;
        QTest::newRow("1.01") << 1.01f << 2 << 1.0;
    }
    void alphaBetaAlpha()
    {
        QFETCH(float, alpha);
        QFETCH(int, status);
        QFETCH(double, beta);
        tt_alpha_beta_t f;
        tt_abInit(&f, 0.05f);
        QCOMPARE(tt_abSetAlpha(&f, alpha), status);
        QVERIFY(near(f.beta, beta));
    }

    void polarMeasurementAndJacobian()
    {
        // The state is x, y, vx, vy. Range is 5, azimuth is -atan2(3, 4), and radial velocity is
        // (3 * 1 + 4 * 2) / 5 = 2.2, positive when moving away.
        const float s[4] = {3.0f, 4.0f, 1.0f, 2.0f};
        float h[3], H[12];
        QCOMPARE(tt_polarMeasurement(s, h), 0);
        QVERIFY(near(h[0], 5.0));
        QVERIFY(near(h[1], -0.6435011));
        QVERIFY(near(h[2], 2.2));
        QCOMPARE(tt_polarJacobian(s, H), 0);
        QVERIFY(near(H[0], 0.6));
        QVERIFY(near(H[4], -4.0 / 25.0));
        QVERIFY(near(H[5], 3.0 / 25.0));
        // The radial velocity row also depends on position: vx/r - x(x vx + y vy)/r³ = 0.2 -
        // 33/125 for x, and 0.4 - 44/125 for y.
        QVERIFY(near(H[8], -0.064));
        QVERIFY(near(H[9], 0.048));
        QVERIFY(near(H[11], 0.8));
        // On the x axis the azimuth is pi/2 whatever the sign of x.
        const float left[4] = {-2.0f, 0.0f, 0.0f, 0.0f};
        const float right[4] = {2.0f, 0.0f, 0.0f, 0.0f};
        QCOMPARE(tt_polarMeasurement(left, h), 0);
        QVERIFY(near(h[1], M_PI / 2));
        QCOMPARE(tt_polarMeasurement(right, h), 0);
        QVERIFY(near(h[1], M_PI / 2));
    }

    void polarTracksAStraightTarget()
    {
        tt_polar_ekf_t f;
        QCOMPARE(tt_polarInit(&f, 0.05f, 0.4f, 1.5f, 0.7f), 0);
        // The azimuth deviation is passed in degrees but its variance is kept in radians squared.
        QVERIFY(near(f.R[4], std::pow(1.5 * 0.017453292, 2)));
        QCOMPARE(tt_polarReset(&f, 0.0f, 50.0f, 0.0f, -10.0f), 0);
        for (int i = 1; i <= 40; ++i) {
            QCOMPARE(tt_polarPredict(&f), 0);
            // With x = 0 the range equals y, so y serves directly as the range measurement. It
            // shrinks by 0.5 m per pass, from 50 m to 30 m after 40 passes. The radial velocity is
            // negative for this approaching target.
            const float y = 50.0f - 10.0f * 0.05f * float(i);
            QCOMPARE(tt_polarUpdate(&f, y, 0.0f, -10.0f), 0);
        }
        QVERIFY(near(f.state[1], 30.0, 1e-2));
        QVERIFY(near(f.state[3], -10.0, 1e-2));
        QVERIFY(near(f.updated_direction[1], -1.0));
    }

    // At the sensor origin the measurement model would divide by a range of
    // 0; the filter must stay finite instead.
    void polarAtOriginStaysFinite()
    {
        tt_polar_ekf_t f;
        QCOMPARE(tt_polarInit(&f, 0.05f, 0.4f, 1.5f, 0.7f), 0);
        QCOMPARE(tt_polarReset(&f, 0.0f, 0.0f, 0.0f, 0.0f), 0);
        QCOMPARE(tt_polarPredict(&f), 0);
        QCOMPARE(tt_polarUpdate(&f, 0.0f, 0.0f, 0.0f), 0);
        // A second prediction after the update would carry any NaN from the gain or covariance
        // into the values checked below.
        QCOMPARE(tt_polarPredict(&f), 0);
        QVERIFY(allFinite(f.state, 4));
        QVERIFY(allFinite(f.P, 16));
        QVERIFY(allFinite(f.predicted_measurement, 3));
        QVERIFY(allFinite(f.H, 12));
        QVERIFY(allFinite(f.S_inverse, 9));
        float h[3];
        // The bare measurement function refuses this same state with 2, while the filter steps
        // above accept it and return 0.
        QCOMPARE(tt_polarMeasurement(f.state, h), 2);
    }

    void matrices()
    {
        const float a[9] = {2, 0, 0, 0, 4, 0, 0, 0, 0.5f};
        float inv[9];
        // The return value is the determinant, 2 * 4 * 0.5.
        QCOMPARE(tt_matInverse3(a, inv), 4.0f);
        QCOMPARE(inv[0], 0.5f);
        QCOMPARE(inv[4], 0.25f);
        QCOMPARE(inv[8], 2.0f);
        const float singular[4] = {1, 2, 2, 4};
        // The 7 is a marker: the determinant 1 * 4 - 2 * 2 is 0, so the call returns 0 and must
        // not write to the output.
        float out[12] = {7};
        const float six[12] = {1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0};
        QCOMPARE(tt_matMulInverse2(six, singular, out), 0);
        QCOMPARE(out[0], 7.0f);
        float sym[4] = {1, 2, 4, 1};
        tt_matSymmetrise(sym, 2);
        // Both off-diagonal elements become their mean, (2 + 4) / 2.
        QCOMPARE(sym[1], 3.0f);
        QCOMPARE(sym[2], 3.0f);
    }

    void predictionSetup()
    {
        std::unique_ptr<tt_context_t> ctx(new tt_context_t());
        QCOMPARE(tt_init(ctx.get(), 0.05f), 0);
        const tt_track_t before = ctx->tracks[3];
        QCOMPARE(tt_setupPrediction(ctx.get(), 0.0f), 5);
        QCOMPARE(tt_setupPrediction(ctx.get(), -0.1f), 5);
        // A time step of zero or less is refused before any track's filters are changed; track 3
        // stands as the sample.
        QVERIFY(std::memcmp(&before, &ctx->tracks[3], sizeof(before)) == 0);
        QCOMPARE(tt_setupPrediction(ctx.get(), 0.2f), 0);
        // A high index shows that the set-up reaches far into the track array, not just its first
        // entries.
        const tt_track_t& t = ctx->tracks[127];
        QCOMPARE(t.ca_filter.F[0 * 6 + 2], 0.2f);
        QVERIFY(near(t.ca_filter.F[0 * 6 + 4], 0.02));
        // This noise term does not scale with the time step, unlike those of the one-dimensional
        // filters below, which use dt³/3, dt²/2 and dt.
        QCOMPARE(t.ca_filter.Q[7], 0.05f);
        QCOMPARE(t.polar_filter.F[1 * 4 + 3], 0.2f);
        QVERIFY(near(t.vrad_filter.Q[0], 0.008 / 3.0));
        QVERIFY(near(t.vrad_filter.Q[1], 0.02));
        QVERIFY(near(t.azimuth_filter.Q[3], 0.2));
        QCOMPARE(t.elevation_filter.dt, 0.2f);
        QCOMPARE(t.elevation_filter.alpha, 0.5f);
    }

    void geometry()
    {
        QCOMPARE(tt_distance({0, 0}, {3, 4}), 5.0f);
        const tt_point_t z = tt_normalise(0, 0);
        QCOMPARE(z.x, 0.0f);
        // A zero vector has no direction, so the result is -1, which lies outside the valid range
        // of 0 to pi.
        QCOMPARE(tt_angleBetween({0, 0}, {1, 0}), -1.0f);
        QVERIFY(near(tt_angleBetween({1, 0}, {0, 1}), M_PI / 2));
        QVERIFY(near(tt_angleBetween({1, 0}, {-1, 0}), M_PI));
        QCOMPARE(tt_projectedLength({0, 0}, {1, 0}, 2.0f), 0.0f);
        // Only the direction of the second vector counts: its length of 5 does not scale the
        // result.
        QCOMPARE(tt_projectedLength({1, 0}, {5, 0}, 2.0f), 2.0f);
        const tt_point_t p = tt_perpendicular(1, 2);
        QCOMPARE(p.x, 2.0f);
        QCOMPARE(p.y, -1.0f);
        // The point lies 2 ahead of the origin {1, 10} along the heading {0, 1}. In the track
        // frame x runs along the heading and y across it, giving {2, 0}.
        const tt_point_t f = tt_toTrackFrame({1, 12}, {1, 10}, {0, 1});
        QCOMPARE(f.x, 2.0f);
        QCOMPARE(f.y, 0.0f);
    }
};

QTEST_GUILESS_MAIN(TestTtFilters)
#include "tst_ttfilters.moc"
