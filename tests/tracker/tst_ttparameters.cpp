// Parameter table of the local tracker: defaults, ranges and refusals, the
// N-of-M consistency rule, special ids, version ids and the product defaults.

#include <QtTest>

#include <cstring>
#include <memory>

#include "tt_context.h"
#include "tt_tracker.h"

// Pins the tracker's parameter interface: what a fresh context holds, which values the typed
// setters take, and what the getters return afterwards. Most tests use the plain functions on a
// context rebuilt before each test row; those on the product list, the stop time and the version
// ids go through a tracker object of their own. Status 0 means accepted, 1 no context, 4 an id the
// called function does not handle and 5 a refused value. Several limits depend on other stored
// parameters, so the order of calls within a test matters.
class TestTtParameters : public QObject {
    Q_OBJECT

private:
    // Replaced in init(), which also frees the context of the preceding test.
    std::unique_ptr<tt_context_t> ctx;

private slots:
    // Qt Test calls this before each test function and again before each data row, so a value set
    // in one row cannot reach the next. The 0.05 s cycle gives 20 cycles per second, on which the
    // frame counts below rest.
    void init()
    {
        ctx.reset(new tt_context_t());
        QCOMPARE(tt_init(ctx.get(), 0.05f), 0);
    }

    void defaults_data()
    {
        QTest::addColumn<uint>("id");
        QTest::addColumn<float>("expected");
        QTest::newRow("cycle time") << 16u << 0.05f;
        QTest::newRow("height") << 32u << 3.0f;
        QTest::newRow("pitch") << 33u << 3.0f;
        QTest::newRow("angle min") << 256u << -78.0f;
        QTest::newRow("angle max") << 257u << 78.0f;
        QTest::newRow("range max") << 259u << 500.0f;
        QTest::newRow("velocity max") << 261u << 100.0f;
        QTest::newRow("eps dist min") << 337u << 2.5f;
        QTest::newRow("eps dist max dist") << 340u << 110.0f;
        QTest::newRow("eps vel min") << 341u << 99.0f;
        QTest::newRow("gate dist") << 512u << 3.0f;
        QTest::newRow("gate vel max") << 519u << 2.0f;
        QTest::newRow("release N min dist") << 774u << 120.0f;
        QTest::newRow("release M max dist") << 780u << 183.0f;
        QTest::newRow("termination N max dist") << 784u << 110.0f;
        QTest::newRow("plaus distance") << 1024u << 2.0f;
        // Read back in degrees although the context stores radians, which is why the comparison in
        // defaults() allows a small rounding error.
        QTest::newRow("plaus direction (deg)") << 1025u << 60.0f;
        QTest::newRow("plaus velocity") << 1027u << 1.5f;
        QTest::newRow("plaus vrad diff") << 1028u << 3.5f;
        QTest::newRow("wind distance") << 1040u << 2.5f;
        QTest::newRow("window") << 1058u << 1.5f;
        QTest::newRow("distance covered") << 1059u << 5.0f;
        QTest::newRow("activation speed") << 1060u << 1.0f;
        QTest::newRow("exclusion") << 1061u << 8.0f;
    }
    void defaults()
    {
        QFETCH(uint, id);
        QFETCH(float, expected);
        float v = -1;
        QCOMPARE(tt_getParameterF32(ctx.get(), id, &v), 0);
        QVERIFY2(qAbs(v - expected) < 1e-4f, qPrintable(QString::number(v)));
    }

    void defaultsUI16_data()
    {
        QTest::addColumn<uint>("id");
        QTest::addColumn<int>("expected");
        QTest::newRow("angle correction") << 34u << 1;
        QTest::newRow("constant acceleration") << 36u << 0;
        QTest::newRow("db scan min") << 336u << 1;
        QTest::newRow("nm init") << 768u << 1;
        QTest::newRow("nm term") << 769u << 1;
        QTest::newRow("init count") << 770u << 99;
        QTest::newRow("prediction decrement") << 772u << 99;
        QTest::newRow("release N min") << 773u << 5;
        QTest::newRow("release N max") << 775u << 20;
        QTest::newRow("release M min") << 777u << 7;
        QTest::newRow("release M max") << 779u << 25;
        QTest::newRow("term N") << 781u << 5;
        QTest::newRow("term M max") << 787u << 40;
        QTest::newRow("max assignments") << 1026u << 2000;
        QTest::newRow("wind active") << 1041u << 1;
        QTest::newRow("min age") << 1056u << 40;
        QTest::newRow("max static frames") << 1057u << 6000;
        QTest::newRow("highway") << 1281u << 0;
        QTest::newRow("simulation") << 1282u << 0;
    }
    void defaultsUI16()
    {
        QFETCH(uint, id);
        QFETCH(int, expected);
        // None of the expected defaults is 0xFFFF, so a getter that reports success without
        // writing is caught.
        uint16_t v = 0xFFFF;
        QCOMPARE(tt_getParameterUI16(ctx.get(), id, &v), 0);
        QCOMPARE(int(v), expected);
    }

    // The whole parameter block after initialisation, field by field, with
    // the defaults written out here (not taken from the tracker's own
    // table), together with the three values the context keeps beside it.
    void wholeDefaultBlock()
    {
        const tt_parameters_t& p = ctx->parameters;
        // Compares the four members of an N-of-M range at once and exactly; the distance limits
        // used are whole numbers, which a float holds without rounding. For the by_speed ranges
        // the two limits are speeds, not distances.
        auto nm = [](const tt_nm_range_t& r, int min, int max, float minDist, float maxDist) {
            return int(r.min) == min && int(r.max) == max && r.min_dist == minDist && r.max_dist == maxDist;
        };
        QCOMPARE(int(p.constant_acceleration_active), 0);
        QCOMPARE(p.installation_height, 3.0f);
        QCOMPARE(p.target_limit_angle_min, -78.0f);
        QCOMPARE(p.target_limit_angle_max, 78.0f);
        QCOMPARE(p.target_limit_range_min, 0.0f);
        QCOMPARE(p.target_limit_range_max, 500.0f);
        QCOMPARE(p.target_limit_velocity_min, 0.0f);
        QCOMPARE(p.target_limit_velocity_max, 100.0f);
        QCOMPARE(p.installation_pitch_angle, 3.0f);
        QCOMPARE(int(p.use_angle_correction), 1);
        QCOMPARE(p.epsilon_dist_min, 2.5f);
        QCOMPARE(p.epsilon_dist_max, 2.5f);
        QCOMPARE(p.epsilon_dist_min_dist, 3.0f);
        QCOMPARE(p.epsilon_dist_max_dist, 110.0f);
        QCOMPARE(p.epsilon_vel_min, 99.0f);
        QCOMPARE(p.epsilon_vel_max, 99.0f);
        QCOMPARE(p.epsilon_vel_min_dist, 3.0f);
        QCOMPARE(p.epsilon_vel_max_dist, 110.0f);
        QCOMPARE(int(p.db_scan_min_number_targets), 1);
        QCOMPARE(p.gate_distance_min, 3.0f);
        QCOMPARE(p.gate_distance_max, 3.0f);
        QCOMPARE(p.gate_distance_min_dist, 3.0f);
        QCOMPARE(p.gate_distance_max_dist, 110.0f);
        QCOMPARE(p.gate_velocity_min, 2.0f);
        QCOMPARE(p.gate_velocity_max, 2.0f);
        QCOMPARE(p.gate_velocity_min_dist, 3.0f);
        QCOMPARE(p.gate_velocity_max_dist, 110.0f);
        QCOMPARE(int(p.nm_initialization_active), 1);
        QCOMPARE(int(p.nm_termination_active), 1);
        QVERIFY(nm(p.release_n, 5, 20, 120.0f, 183.0f));
        QVERIFY(nm(p.release_n_by_speed, 5, 20, 20.0f, 35.0f));
        QVERIFY(nm(p.release_m, 7, 25, 120.0f, 183.0f));
        QVERIFY(nm(p.release_m_by_speed, 7, 25, 20.0f, 35.0f));
        QVERIFY(nm(p.termination_n, 5, 5, 3.0f, 110.0f));
        QVERIFY(nm(p.termination_n_by_speed, 5, 5, 20.0f, 45.0f));
        QVERIFY(nm(p.termination_m, 40, 40, 3.0f, 110.0f));
        QVERIFY(nm(p.termination_m_by_speed, 40, 40, 20.0f, 45.0f));
        QCOMPARE(int(p.initialisation_count), 99);
        QCOMPARE(int(p.prediction_count), 99);
        QCOMPARE(int(p.prediction_count_decrement), 99);
        QCOMPARE(int(p.plausibilisation_max_assignments), 2000);
        QCOMPARE(p.plausibilisation_distance_max, 2.0f);
        // 60 degrees are pi / 3 = 1.0471976 in the block, whereas the angle limits above are
        // stored with the same numbers their ids report.
        QVERIFY(qAbs(p.plausibilisation_direction_max - 1.0471976f) < 1e-6f);
        QCOMPARE(p.plausibilisation_velocity_max, 1.5f);
        QCOMPARE(int(p.wind_filter_active), 1);
        QCOMPARE(p.wind_filter_distance, 2.5f);
        QCOMPARE(p.plausibilisation_radial_velocity_diff, 3.5f);
        QCOMPARE(int(p.stop_and_go_max_static_frames), 6000);
        QCOMPARE(int(p.stop_and_go_min_age_counter), 40);
        QCOMPARE(p.stop_and_go_min_activation_speed, 1.0f);
        QCOMPARE(p.stop_and_go_min_distance_covered, 5.0f);
        QCOMPARE(p.stop_and_go_window_size, 1.5f);
        QCOMPARE(p.stop_and_go_exclusion_range, 8.0f);
        // These three live in the context beside the parameter block, so the byte comparison below
        // does not cover them.
        QCOMPARE(ctx->cycle_time, 0.05f);
        QCOMPARE(int(ctx->highway_mode), 0);
        QCOMPARE(int(ctx->simulation_mode), 0);

        // Reset to the defaults (id 48) after every field was changed brings
        // back the same block.
        const tt_parameters_t fresh = p;
        // p refers to the very memory overwritten here, so the expected values had to be copied to
        // fresh beforehand.
        std::memset(&ctx->parameters, 0x5A, sizeof(ctx->parameters));
        QCOMPARE(tt_setParameterUI16(ctx.get(), TT_PARAMETER_UI16_RESET_TO_DEFAULT, 1), 0);
        // Comparing raw bytes finds a field the reset forgot even if nobody added it to the list
        // above: it would still hold 0x5A bytes.
        QVERIFY(std::memcmp(&fresh, &ctx->parameters, sizeof(fresh)) == 0);
    }

    // Setter table: value -> status; a refused value leaves the old one.
    void setF32_data()
    {
        QTest::addColumn<uint>("id");
        QTest::addColumn<float>("value");
        QTest::addColumn<int>("status");
        // The id exists and only the value is wrong, hence 5; an id the function does not handle
        // gives 4, as in the rows for 516 and 12345.
        QTest::newRow("angle min 5") << 256u << 5.0f << 5;
        QTest::newRow("angle min -90") << 256u << -90.0f << 0;
        QTest::newRow("angle min -90.1") << 256u << -90.1f << 5;
        QTest::newRow("angle max 90") << 257u << 90.0f << 0;
        QTest::newRow("pitch -1") << 33u << -1.0f << 5;
        QTest::newRow("height 99") << 32u << 99.0f << 0;
        QTest::newRow("height 99.5") << 32u << 99.5f << 5;
        QTest::newRow("range max 999") << 259u << 999.0f << 0;
        QTest::newRow("range max 1000") << 259u << 1000.0f << 5;
        // Here the limit itself is refused, while the height accepts its limit of 99. The
        // neighbouring row at 98.9 shows that the bound lies just there.
        QTest::newRow("activation 99 (open bound)") << 1060u << 99.0f << 5;
        QTest::newRow("activation 98.9") << 1060u << 98.9f << 0;
        QTest::newRow("direction 181") << 1025u << 181.0f << 5;
        QTest::newRow("eps min dist above max dist") << 338u << 111.0f << 5;
        // Equal near and far distances are legal, so code that interpolates between them must cope
        // with a width of zero; rangeValue() covers that case.
        QTest::newRow("eps min dist = max dist") << 338u << 110.0f << 0;
        QTest::newRow("eps max dist below min dist") << 340u << 2.0f << 5;
        QTest::newRow("gate min dist negative") << 513u << -1.0f << 5;
        QTest::newRow("gate vel max dist 999") << 520u << 999.0f << 0;
        // Not a bound on the distance itself: negativeReleaseNMinDist() sets the same value
        // successfully once N can no longer exceed M.
        QTest::newRow("release N min dist negative, N-of-M fails") << 774u << -5.0f << 5;
        QTest::newRow("release N max dist negative") << 776u << -5.0f << 5;
        QTest::newRow("release M min dist negative") << 778u << -5.0f << 5;
        QTest::newRow("termination M max dist negative") << 788u << -5.0f << 5;
        // The near distance of release M is 120 m by default, so a far distance of 110 m would
        // turn the range around.
        QTest::newRow("release M max dist below its min dist") << 780u << 110.0f << 5;
        QTest::newRow("cycle time 0") << 16u << 0.0f << 5;
        QTest::newRow("cycle time 1.5") << 16u << 1.5f << 5;
        QTest::newRow("cycle time 0.1") << 16u << 0.1f << 0;
        QTest::newRow("reserved gate id") << 516u << 1.0f << 4;
        QTest::newRow("unknown id") << 12345u << 1.0f << 4;
        // Each ordered comparison with NaN is false, so a check that only asks whether the value
        // is below the minimum or above the maximum would let it through.
        QTest::newRow("NaN") << 32u << std::numeric_limits<float>::quiet_NaN() << 5;
    }
    void setF32()
    {
        QFETCH(uint, id);
        QFETCH(float, value);
        QFETCH(int, status);
        float before = 0;
        // Ids without a float getter cannot be read back, so for them the status is the only thing
        // checked.
        const bool known = tt_getParameterF32(ctx.get(), id, &before) == 0;
        QCOMPARE(tt_setParameterF32(ctx.get(), id, value), status);
        if (!known)
            return;
        float after = 0;
        QCOMPARE(tt_getParameterF32(ctx.get(), id, &after), 0);
        // QCOMPARE allows floats a small relative difference, so a value that is converted for
        // storage and back still passes.
        if (status == 0)
            QCOMPARE(after, value);
        else
            QCOMPARE(after, before);
    }

    void setUI16_data()
    {
        QTest::addColumn<uint>("id");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("status");
        QTest::newRow("release N min 51") << 773u << 51 << 5;
        // M could then reach no more than 10 while N still rises to 20, and N hits out of M cycles
        // are impossible when N is larger.
        QTest::newRow("release M max 10 (M below N at 183 m)") << 779u << 10 << 5;
        QTest::newRow("release M max 30") << 779u << 30 << 0;
        // Termination M is 40 at all distances by default, so 40 is the largest N that fits: 40 of
        // 40 passes and 41 of 40 does not.
        QTest::newRow("termination N max 41 (above M)") << 783u << 41 << 5;
        QTest::newRow("termination N max 40") << 783u << 40 << 0;
        QTest::newRow("db scan 0") << 336u << 0 << 5;
        QTest::newRow("db scan 99") << 336u << 99 << 0;
        QTest::newRow("init count 3") << 770u << 3 << 5;
        QTest::newRow("init count 4") << 770u << 4 << 0;
        // The lower limit is the stored initialisation count, 99 by default, so 98 is refused
        // here. Once that count is lowered the same value may be judged differently.
        QTest::newRow("max assignments below init count") << 1026u << 98 << 5;
        QTest::newRow("max assignments 9999") << 1026u << 9999 << 0;
        QTest::newRow("max assignments 10000") << 1026u << 10000 << 5;
        QTest::newRow("min age 1000") << 1056u << 1000 << 5;
        // Both 60001 and 60000 fit into 16 bits, so the refusal comes from the limit and not from
        // the cast in setUI16().
        QTest::newRow("max static 60001") << 1057u << 60001 << 5;
        QTest::newRow("max static 60000") << 1057u << 60000 << 0;
        QTest::newRow("highway 2") << 1281u << 2 << 5;
        QTest::newRow("simulation 2") << 1282u << 2 << 5;
        QTest::newRow("reset 0") << 48u << 0 << 5;
        QTest::newRow("clear ignore zone 10") << 81u << 10 << 5;
        // The product code cannot be set through this function; setDefaultParameters() is the call
        // that stores it.
        QTest::newRow("product code") << 35u << 7320 << 4;
    }
    void setUI16()
    {
        QFETCH(uint, id);
        QFETCH(int, value);
        QFETCH(int, status);
        uint16_t before = 0;
        // Command ids such as the reset may have no readable value; for an id the getter does not
        // know, the test ends after the status.
        const bool known = tt_getParameterUI16(ctx.get(), id, &before) == 0;
        QCOMPARE(tt_setParameterUI16(ctx.get(), id, uint16_t(value)), status);
        if (!known)
            return;
        uint16_t after = 0;
        QCOMPARE(tt_getParameterUI16(ctx.get(), id, &after), 0);
        QCOMPARE(int(after), status == 0 ? value : int(before));
    }

    void flagsStoreOnlyOne()
    {
        // For this id a value other than 1 is accepted but switches the flag off: 7 is stored as
        // 0. The caller gets status 0 all the same and has to read back to notice.
        QCOMPARE(tt_setParameterUI16(ctx.get(), 768, 7), 0);
        uint16_t v = 9;
        QCOMPARE(tt_getParameterUI16(ctx.get(), 768, &v), 0);
        QCOMPARE(int(v), 0);
        // The angle correction is no such flag: 7 is kept as 7, so code reading it must not assume
        // 0 or 1.
        QCOMPARE(tt_setParameterUI16(ctx.get(), 34, 7), 0);
        QCOMPARE(tt_getParameterUI16(ctx.get(), 34, &v), 0);
        QCOMPARE(int(v), 7);
    }

    void directionStoredInRadians()
    {
        QCOMPARE(tt_setParameterF32(ctx.get(), 1025, 45.0f), 0);
        // 45 * pi / 180 = 0.7853982. Checking the field as well as the getter matters, because a
        // getter and setter that both skipped the conversion would still agree with each other.
        QVERIFY(qAbs(ctx->parameters.plausibilisation_direction_max - 0.7853982f) < 1e-6f);
        float v = 0;
        QCOMPARE(tt_getParameterF32(ctx.get(), 1025, &v), 0);
        QVERIFY(qAbs(v - 45.0f) < 1e-4f);
    }

    // Prediction count divides the quality: 0 is refused.
    void predictionCount()
    {
        QCOMPARE(tt_setParameterSI16(ctx.get(), 771, 0), 5);
        QCOMPARE(tt_setParameterSI16(ctx.get(), 771, -1), 5);
        QCOMPARE(tt_setParameterSI16(ctx.get(), 771, 100), 5);
        // The count has to be lowered before the decrement is tried: the limit of 10 below comes
        // from this call, and with the default count of 99 a decrement of 11 would not exceed it.
        QCOMPARE(tt_setParameterSI16(ctx.get(), 771, 10), 0);
        // 770 is a valid id, but it belongs to the UI16 functions; the typed setters do not stand
        // in for one another.
        QCOMPARE(tt_setParameterSI16(ctx.get(), 770, 10), 4);
        // The decrement may not exceed the count.
        QCOMPARE(tt_setParameterUI16(ctx.get(), 772, 11), 5);
        QCOMPARE(tt_setParameterUI16(ctx.get(), 772, 10), 0);
    }

    // Stored in cycles of the smoothed cycle time, read back as given.
    void maxStaticFrames()
    {
        // Written directly, because the conversion uses the smoothed cycle time and not the
        // nominal one that init() was given.
        ctx->smoothed_cycle_time = 0.1f;
        QCOMPARE(tt_setParameterUI16(ctx.get(), 1057, 6000), 0);
        // The caller counts in cycles of 0.05 s: 6000 * 0.05 s = 300 s, which at 0.1 s per cycle
        // are 3000. Reading multiplies back to 6000, so the caller's number stays the same while
        // the stored one depends on the cycle time.
        QCOMPARE(int(ctx->parameters.stop_and_go_max_static_frames), 3000);
        uint16_t v = 0;
        QCOMPARE(tt_getParameterUI16(ctx.get(), 1057, &v), 0);
        QCOMPARE(int(v), 6000);
        // Setting what was read back does not drift.
        QCOMPARE(tt_setParameterUI16(ctx.get(), 1057, v), 0);
        QCOMPARE(int(ctx->parameters.stop_and_go_max_static_frames), 3000);
    }

    // The release N near distance has no lower bound of its own: a negative
    // value is refused only by the N-of-M check.
    void negativeReleaseNMinDist()
    {
        // With N at most 7 and M at least 7, N cannot exceed M at any distance, whatever the near
        // distance of N is. Without this step the next call is refused, as the setF32 table shows.
        QCOMPARE(tt_setParameterUI16(ctx.get(), 775, 7), 0);
        QCOMPARE(tt_setParameterF32(ctx.get(), 774, -5.0f), 0);
        QCOMPARE(ctx->parameters.release_n.min_dist, -5.0f);
        // 184 m lies beyond the far distance of 183 m, so the order of the two ends still limits
        // the value from above.
        QCOMPARE(tt_setParameterF32(ctx.get(), 774, 184.0f), 5);
    }

    void highwayMode()
    {
        // Switching the mode also overwrites tuning parameters, so values a caller had set for
        // these fields do not survive it.
        QCOMPARE(tt_setParameterUI16(ctx.get(), 1281, 1), 0);
        QCOMPARE(int(ctx->highway_mode), 1);
        QCOMPARE(ctx->parameters.epsilon_dist_max, 7.5f);
        QCOMPARE(ctx->parameters.gate_distance_max, 7.0f);
        QCOMPARE(ctx->parameters.gate_velocity_min, 5.0f);
        QCOMPARE(ctx->parameters.gate_velocity_max, 5.0f);
        // Tried while the mode is on, so that a refused value which nevertheless cleared the mode
        // would show in the next line.
        QCOMPARE(tt_setParameterUI16(ctx.get(), 1281, 2), 5);
        QCOMPARE(int(ctx->highway_mode), 1);
        // Switching off puts the normal values back: 7.5 returns to 2.5, 7 to 3 and 5 to 2.
        QCOMPARE(tt_setParameterUI16(ctx.get(), 1281, 0), 0);
        QCOMPARE(ctx->parameters.epsilon_dist_max, 2.5f);
        QCOMPARE(ctx->parameters.gate_distance_max, 3.0f);
        QCOMPARE(ctx->parameters.gate_velocity_min, 2.0f);
    }

    void resetToDefaultSwitchesSimulationOff()
    {
        // The simulation flag lies outside the parameter block, so restoring the block alone would
        // leave it on. The height is changed as well to show that one reset call covers both
        // places.
        QCOMPARE(tt_setParameterUI16(ctx.get(), 1282, 1), 0);
        QCOMPARE(tt_setParameterF32(ctx.get(), 32, 7.0f), 0);
        QCOMPARE(tt_setParameterUI16(ctx.get(), 48, 1), 0);
        QCOMPARE(int(ctx->simulation_mode), 0);
        QCOMPARE(ctx->parameters.installation_height, 3.0f);
    }

    void hideTrack()
    {
        QCOMPARE(tt_setParameterUI32(ctx.get(), 96, 0), 5);
        // No track carries this object id yet, so there is nothing to hide and the value is
        // refused. The same call succeeds below once track 5 has the id.
        QCOMPARE(tt_setParameterUI32(ctx.get(), 96, 4711), 5);
        ctx->tracks[5].object_id = 4711;
        ctx->tracks[5].visible = 1;
        ctx->tracks[5].state = TT_TRACK_RUNNING;
        QCOMPARE(tt_setParameterUI32(ctx.get(), 96, 4711), 0);
        QCOMPARE(int(ctx->tracks[5].visible), 0);
        // Hiding affects only the visibility; the track goes on running and keeps its state.
        QCOMPARE(int(ctx->tracks[5].state), int(TT_TRACK_RUNNING));
    }

    void versionIds_data()
    {
        QTest::addColumn<uint>("id");
        QTest::addColumn<uint>("expected");
        QTest::newRow("major") << 1u << 3u;
        // Tells how many digits the minor version is printed with: 37 in three digits reads 037.
        // Without it, 37 and 037 could not be told apart.
        QTest::newRow("minor digits") << 2u << 3u;
        QTest::newRow("minor") << 3u << 37u;
        QTest::newRow("release date") << 4u << 20240920u;
    }
    void versionIds()
    {
        QFETCH(uint, id);
        QFETCH(uint, expected);
        // Answered without a context, even before init.
        std::unique_ptr<tt_tracker> t(new tt_tracker);
        uint32_t v = 0;
        QCOMPARE(t->getParameterUI32(id, &v), 0);
        QCOMPARE(uint(v), expected);
        // The first id after the version ids: without a context it is refused with status 3, while
        // the four before it are answered.
        QCOMPARE(t->getParameterUI32(5, &v), 3);
    }

    void versionText()
    {
        uint32_t major = 0, digits = 0, minor = 0, date = 0;
        // A null context is fine for these four ids, unlike the UI32 setter call in nullContext().
        tt_getParameterUI32(nullptr, 1, &major);
        tt_getParameterUI32(nullptr, 2, &digits);
        tt_getParameterUI32(nullptr, 3, &minor);
        tt_getParameterUI32(nullptr, 4, &date);
        // The digit count becomes the field width and zeros fill it up: 37 with width 3 gives 037
        // and so v3.037. A plain number would give v3.37.
        const QString version = QStringLiteral("v%1.%2").arg(major).arg(minor, int(digits), 10, QLatin1Char('0'));
        QCOMPARE(version, QStringLiteral("v3.037"));
        const QDate d = QDate::fromString(QString::number(date), QStringLiteral("yyyyMMdd"));
        QCOMPARE(d.toString(QStringLiteral("dd.MM.yyyy")), QStringLiteral("20.09.2024"));
    }

    // The whole product list applies, and every value of it ends up stored.
    // The product's default list, entry by entry as the product documents it:
    // after setDefaultParameters every id reads back its value, and the list
    // the editor shows holds the same entry.
    void productDefaults_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<uint>("id");
        // A double holds each float and 16-bit integer exactly, so one column can serve all three
        // types.
        QTest::addColumn<double>("value");
        QTest::newRow("1 UI16 35") << QStringLiteral("UI16") << 35u << 7320.0;
        QTest::newRow("2 UI16 768") << QStringLiteral("UI16") << 768u << 1.0;
        QTest::newRow("3 UI16 769") << QStringLiteral("UI16") << 769u << 1.0;
        QTest::newRow("4 UI16 1041") << QStringLiteral("UI16") << 1041u << 1.0;
        QTest::newRow("5 UI16 34") << QStringLiteral("UI16") << 34u << 1.0;
        QTest::newRow("6 UI16 36") << QStringLiteral("UI16") << 36u << 0.0;
        QTest::newRow("7 F32 339") << QStringLiteral("F32") << 339u << 2.5;
        QTest::newRow("8 F32 340") << QStringLiteral("F32") << 340u << 110.0;
        QTest::newRow("9 F32 337") << QStringLiteral("F32") << 337u << 2.5;
        QTest::newRow("10 F32 338") << QStringLiteral("F32") << 338u << 3.0;
        QTest::newRow("11 F32 343") << QStringLiteral("F32") << 343u << 99.0;
        QTest::newRow("12 F32 344") << QStringLiteral("F32") << 344u << 110.0;
        QTest::newRow("13 F32 341") << QStringLiteral("F32") << 341u << 99.0;
        QTest::newRow("14 F32 342") << QStringLiteral("F32") << 342u << 3.0;
        QTest::newRow("15 F32 514") << QStringLiteral("F32") << 514u << 3.0;
        QTest::newRow("16 F32 515") << QStringLiteral("F32") << 515u << 110.0;
        QTest::newRow("17 F32 512") << QStringLiteral("F32") << 512u << 3.0;
        QTest::newRow("18 F32 513") << QStringLiteral("F32") << 513u << 3.0;
        QTest::newRow("19 F32 519") << QStringLiteral("F32") << 519u << 2.0;
        QTest::newRow("20 F32 520") << QStringLiteral("F32") << 520u << 110.0;
        QTest::newRow("21 F32 517") << QStringLiteral("F32") << 517u << 2.0;
        QTest::newRow("22 F32 518") << QStringLiteral("F32") << 518u << 3.0;
        QTest::newRow("23 F32 257") << QStringLiteral("F32") << 257u << 78.0;
        QTest::newRow("24 F32 256") << QStringLiteral("F32") << 256u << -78.0;
        // Half the 500 m that init() leaves behind, so this row fails if the list is not applied
        // at all.
        QTest::newRow("25 F32 259") << QStringLiteral("F32") << 259u << 250.0;
        QTest::newRow("26 F32 258") << QStringLiteral("F32") << 258u << 0.0;
        QTest::newRow("27 F32 261") << QStringLiteral("F32") << 261u << 100.0;
        QTest::newRow("28 F32 260") << QStringLiteral("F32") << 260u << 0.0;
        QTest::newRow("29 F32 1025") << QStringLiteral("F32") << 1025u << 60.0;
        QTest::newRow("30 F32 1024") << QStringLiteral("F32") << 1024u << 2.0;
        QTest::newRow("31 F32 1027") << QStringLiteral("F32") << 1027u << 1.5;
        QTest::newRow("32 F32 1028") << QStringLiteral("F32") << 1028u << 3.5;
        // Taken one by one in this order, the far distance would become 110 m while the near one
        // is still 120 m, a step the setF32 table shows as refused. What counts is that the whole
        // list ends up stored, so setDefaultParameters() has to get past such intermediate
        // conflicts.
        QTest::newRow("33 F32 780") << QStringLiteral("F32") << 780u << 110.0;
        QTest::newRow("34 F32 778") << QStringLiteral("F32") << 778u << 3.0;
        QTest::newRow("35 F32 776") << QStringLiteral("F32") << 776u << 110.0;
        QTest::newRow("36 F32 774") << QStringLiteral("F32") << 774u << 3.0;
        QTest::newRow("37 F32 1061") << QStringLiteral("F32") << 1061u << 8.0;
        QTest::newRow("38 F32 1060") << QStringLiteral("F32") << 1060u << 1.0;
        QTest::newRow("39 F32 1059") << QStringLiteral("F32") << 1059u << 5.0;
        QTest::newRow("40 F32 1058") << QStringLiteral("F32") << 1058u << 1.5;
        QTest::newRow("41 F32 788") << QStringLiteral("F32") << 788u << 110.0;
        QTest::newRow("42 F32 786") << QStringLiteral("F32") << 786u << 3.0;
        QTest::newRow("43 F32 784") << QStringLiteral("F32") << 784u << 110.0;
        QTest::newRow("44 F32 782") << QStringLiteral("F32") << 782u << 3.0;
        QTest::newRow("45 F32 1040") << QStringLiteral("F32") << 1040u << 2.5;
        QTest::newRow("46 UI16 770") << QStringLiteral("UI16") << 770u << 6.0;
        QTest::newRow("47 UI16 1026") << QStringLiteral("UI16") << 1026u << 2000.0;
        QTest::newRow("48 UI16 772") << QStringLiteral("UI16") << 772u << 2.0;
        QTest::newRow("49 UI16 779") << QStringLiteral("UI16") << 779u << 25.0;
        // Raising the lower end of M from 7 to 25 before that of N matters: a constant N of 20
        // would exceed an M that still drops to 7. Together the four rows make the release 20 of
        // 25 at all distances.
        QTest::newRow("50 UI16 777") << QStringLiteral("UI16") << 777u << 25.0;
        QTest::newRow("51 UI16 775") << QStringLiteral("UI16") << 775u << 20.0;
        QTest::newRow("52 UI16 773") << QStringLiteral("UI16") << 773u << 20.0;
        QTest::newRow("53 UI16 1057") << QStringLiteral("UI16") << 1057u << 6000.0;
        QTest::newRow("54 UI16 1056") << QStringLiteral("UI16") << 1056u << 40.0;
        QTest::newRow("55 UI16 787") << QStringLiteral("UI16") << 787u << 40.0;
        QTest::newRow("56 UI16 785") << QStringLiteral("UI16") << 785u << 40.0;
        QTest::newRow("57 UI16 783") << QStringLiteral("UI16") << 783u << 5.0;
        QTest::newRow("58 UI16 781") << QStringLiteral("UI16") << 781u << 5.0;
        QTest::newRow("59 UI16 336") << QStringLiteral("UI16") << 336u << 1.0;
        QTest::newRow("60 UI16 1281") << QStringLiteral("UI16") << 1281u << 0.0;
        QTest::newRow("61 UI16 1282") << QStringLiteral("UI16") << 1282u << 0.0;
        QTest::newRow("62 SI16 771") << QStringLiteral("SI16") << 771u << 20.0;
    }

    void productDefaults()
    {
        QFETCH(QString, type);
        QFETCH(uint, id);
        QFETCH(double, value);
        // A tracker of its own for each row; the shared context built by init() plays no part
        // here. The tracker must be initialised first, as the list needs a context to write to.
        std::unique_ptr<tt_tracker> t(new tt_tracker);
        QCOMPARE(t->init(0.05f), 0);
        QCOMPARE(t->setDefaultParameters(7320, 0), 0);
        if (id == TT_PARAMETER_UI16_PRODUCT_CODE) {
            // No getter: the code is kept in the context.
            void* handle = nullptr;
            QCOMPARE(t->getCoreHandle(&handle), 0);
            QCOMPARE(double(static_cast<const tt_context_t*>(handle)->product_code), value);
        } else if (type == QLatin1String("F32")) {
            float v = -12345;
            // The tolerance grows with the value but is based on at least 1, so rows expecting 0
            // still get 1e-5 instead of demanding an exact match.
            QCOMPARE(t->getParameterF32(id, &v), 0);
            // Angles are held in radians: degrees read back within float rounding.
            QVERIFY2(qAbs(double(v) - value) <= 1e-5 * qMax(1.0, qAbs(value)),
                     qPrintable(QStringLiteral("%1 read back as %2").arg(value).arg(double(v), 0, 'g', 10)));
        } else if (type == QLatin1String("SI16")) {
            int16_t v = -12345;
            QCOMPARE(t->getParameterSI16(id, &v), 0);
            QCOMPARE(double(v), value);
        } else {
            uint16_t v = 12345;
            QCOMPARE(t->getParameterUI16(id, &v), 0);
            QCOMPARE(double(v), value);
        }

        uint16_t n = 0;
        const tt_default_entry_t* list = tt_productDefaultList(&n);
        // Equal to the number of data rows; together with the single match required per row, an
        // extra, missing or duplicated entry makes the test fail.
        QCOMPARE(int(n), 62);
        int found = 0;
        for (uint16_t i = 0; i < n; ++i) {
            if (list[i].id != id)
                continue;
            ++found;
            // The type is a letter, F, S or U, and names the typed setter and getter the id
            // belongs to.
            QCOMPARE(int(list[i].type), int(type == QLatin1String("F32") ? 'F' : type == QLatin1String("SI16") ? 'S' : 'U'));
            QCOMPARE(double(list[i].value), value);
        }
        QCOMPARE(found, 1);
    }

    // The list needs a context, and applying it twice is just as clean.
    void productDefaultsNeedContextAndRepeat()
    {
        std::unique_ptr<tt_tracker> t(new tt_tracker);
        QCOMPARE(t->setDefaultParameters(7320, 0), 1);  // no context yet
        QCOMPARE(t->init(0.05f), 0);
        QCOMPARE(t->setDefaultParameters(7320, 0), 0);
        // The second run starts from the product's values instead of the initial defaults, so
        // checks that compare against stored parameters meet other neighbours than in the first
        // run.
        QCOMPARE(t->setDefaultParameters(7320, 0), 0);
        void* handle = nullptr;
        QCOMPARE(t->getCoreHandle(&handle), 0);
        const tt_context_t* c = static_cast<const tt_context_t*>(handle);
        QCOMPARE(int(c->product_code), 7320);
        QCOMPARE(c->parameters.target_limit_range_max, 250.0f);
        QCOMPARE(int(c->parameters.prediction_count), 20);
    }

    void maxStopTime_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("frames");
        // Seconds become cycles at 20 per second: 300 s are 6000 frames and 3000 s are 60000, the
        // highest count that id 1057 accepts.
        QTest::newRow("300 s") << 300 << 0 << 6000;
        QTest::newRow("3000 s") << 3000 << 0 << 60000;
        QTest::newRow("3001 s") << 3001 << 3 << 6000;
        // 3277 * 20 = 65540, which is 4 modulo 65536. The limit must therefore be checked on the
        // wide product; after narrowing, 4 would look like a valid count.
        QTest::newRow("3277 s (would wrap to 4)") << 3277 << 3 << 6000;
        QTest::newRow("40000 s") << 40000 << 3 << 6000;
    }
    void maxStopTime()
    {
        QFETCH(int, seconds);
        QFETCH(int, status);
        QFETCH(int, frames);
        std::unique_ptr<tt_tracker> t(new tt_tracker);
        // The missing context is reported before the seconds are judged: the rows that later give
        // 3 also give 1 here.
        QCOMPARE(t->setMaxStopTime(uint16_t(seconds)), 1);
        QCOMPARE(t->init(0.05f), 0);
        QCOMPARE(t->setMaxStopTime(uint16_t(seconds)), status);
        uint16_t v = 0;
        QCOMPARE(t->getParameterUI16(1057, &v), 0);
        QCOMPARE(int(v), frames);
    }

    void releaseNM_data()
    {
        QTest::addColumn<float>("range");
        QTest::addColumn<float>("speed");
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("m");
        // Beyond the far distance of 183 m a fixed 10 of 25 applies, and the low speed of 15 m/s
        // does not change it.
        QTest::newRow("200 m: fixed") << 200.0f << 15.0f << 10 << 25;
        // 150 m is 30 / 63 of the way from 120 m to 183 m. N falls from 20 towards 5 and gives
        // 12.86, rounded to 13; M falls from 25 towards 7 and gives 16.43, rounded to 16.
        QTest::newRow("150 m, 40 m/s") << 150.0f << 40.0f << 13 << 16;
        // Same distance, but 15 m/s lies below the speed range of 20 to 35 m/s, so the stricter 20
        // of 25 replaces 13 of 16.
        QTest::newRow("150 m, 15 m/s: speed rule") << 150.0f << 15.0f << 20 << 25;
        QTest::newRow("100 m, 40 m/s") << 100.0f << 40.0f << 20 << 25;
        QTest::newRow("183 m..190 m") << 185.0f << 40.0f << 10 << 25;
    }
    void releaseNM()
    {
        QFETCH(float, range);
        QFETCH(float, speed);
        QFETCH(int, n);
        QFETCH(int, m);
        uint8_t gn = 0, gm = 0;
        tt_releaseNM(&ctx->parameters, range, speed, &gn, &gm);
        QCOMPARE(int(gn), n);
        QCOMPARE(int(gm), m);
    }

    void terminationNM()
    {
        // Defaults: N 5..5, M 40..40 over 3..110 m.
        uint8_t n = 0, m = 0;
        tt_terminationNM(&ctx->parameters, 50.0f, &n, &m);
        QCOMPARE(int(n), 5);
        QCOMPARE(int(m), 40);
        // M below N at some range is folded into N := M.
        ctx->parameters.termination_n = {10, 10, 3.0f, 110.0f};
        // Written straight into the block, because the setters refuse an M below N. Evaluation
        // must still return a usable pair, so N comes down from 10 to 8.
        ctx->parameters.termination_m = {8, 8, 3.0f, 110.0f};
        tt_terminationNM(&ctx->parameters, 50.0f, &n, &m);
        QCOMPARE(int(m), 8);
        QCOMPARE(int(n), 8);
        // A degenerate range never divides by zero.
        ctx->parameters.termination_n = {5, 9, 50.0f, 50.0f};
        tt_terminationNM(&ctx->parameters, 50.0f, &n, &m);
        // M is still 8 from the step before, so 5 can only be the near value: the far value 9
        // would have been cut to 8.
        QCOMPARE(int(n), 5);
    }

    void rangeValue()
    {
        // The arguments are the values at the near and far end, the two distances and the
        // position. Outside the distances the nearer end value holds, so nothing is extrapolated;
        // at 15, halfway, 2 + 2 * 5 / 10 = 3.
        QCOMPARE(tt_rangeValue(2.0f, 4.0f, 10.0f, 20.0f, 5.0f), 2.0f);
        QCOMPARE(tt_rangeValue(2.0f, 4.0f, 10.0f, 20.0f, 25.0f), 4.0f);
        QCOMPARE(tt_rangeValue(2.0f, 4.0f, 10.0f, 20.0f, 15.0f), 3.0f);
        QCOMPARE(tt_rangeValue(2.0f, 4.0f, 10.0f, 10.0f, 10.0f), 2.0f);
        QCOMPARE(tt_roundHalfAway(2.5f), 3);
        // Adding 0.5 and rounding down would give -2 here, and rounding halves to even would give
        // -2 as well, so negative halves need their own treatment.
        QCOMPARE(tt_roundHalfAway(-2.5f), -3);
    }

    void cycleTimeRerunsPrediction()
    {
        // Each track's filters keep the time step inside their own matrices, so a new cycle time
        // has to be written to the tracks too. Track 77 stands for a slot no test has started; a
        // filter left at 0.05 would predict only half the way per cycle.
        QCOMPARE(tt_setParameterF32(ctx.get(), 16, 0.1f), 0);
        QCOMPARE(ctx->cycle_rate, 10.0f);
        QCOMPARE(ctx->tracks[77].ca_filter.F[2], 0.1f);
        QCOMPARE(ctx->tracks[77].vrad_filter.F[1], 0.1f);
        QCOMPARE(ctx->tracks[77].height_filter.dt, 0.1f);
    }

    void nullContext()
    {
        float f = 0;
        uint16_t u = 0;
        int16_t s = 0;
        // The ids are valid for the functions called, so status 1 can only stem from the missing
        // context and not from an unknown id.
        QCOMPARE(tt_setParameterF32(nullptr, 32, 1.0f), 1);
        QCOMPARE(tt_getParameterF32(nullptr, 32, &f), 1);
        QCOMPARE(tt_setParameterUI16(nullptr, 34, 1), 1);
        QCOMPARE(tt_getParameterUI16(nullptr, 34, &u), 1);
        QCOMPARE(tt_setParameterSI16(nullptr, 771, 1), 1);
        QCOMPARE(tt_getParameterSI16(nullptr, 771, &s), 1);
        QCOMPARE(tt_setParameterUI32(nullptr, 96, 1), 1);
    }
};

QTEST_GUILESS_MAIN(TestTtParameters)
#include "tst_ttparameters.moc"
