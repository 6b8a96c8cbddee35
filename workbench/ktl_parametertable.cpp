/*
 * Holds the constant description of the parameter editor's input widgets and hands it out in two
 * ways: as a whole array with its length, and as one row looked up by tracker parameter id.
 * Nothing here creates a widget or talks to the tracker; a row merely ties a widget's object name
 * and limits to the id, value type and name of the parameter behind it. The array is never
 * written, so the two functions share no changing state, need no order of calls, and the pointers
 * they return stay valid while the program runs.
 */
#include "ktl_parametertable.h"

#include "tt_parameters.h"

namespace {
using K = ktl_widgetKind;
using T = ktl_valueType;

// The rows are filled by position, in the field order of ktl_parameterWidget, so a field added in
// the middle of that struct shifts the values after it. doubleSpinBox_CycleTime, for example,
// reads: range 0 to 1, 2 decimals, step 0.01, suffix s, form value 0. The range must fit the value
// type: object ids up to 99999 exceed 65535 and need UI32, while the static frames box ends
// exactly at 65535 for UI16. Group boxes such as groupBox_WindFilter have a row of their own,
// which stands before the rows that name them as container.
const ktl_parameterWidget kWidgets[] = {
    {"doubleSpinBox_CycleTime", K::DoubleSpin, "Cycle Time", 0, 1, 2, 0.01, " s", 0, TT_PARAMETER_F32_CYCLE_TIME, T::F32, "TT_PARAMETER_F32_CYCLE_TIME", "groupBox_AppConfig"},
    {"doubleSpinBox_InstallationHeight", K::DoubleSpin, "Installation Height", 0, 99, 2, 1, " m", 0, TT_PARAMETER_F32_INSTALLATION_HEIGHT, T::F32, "TT_PARAMETER_F32_INSTALLATION_HEIGHT", "groupBox_AppConfig"},
    {"checkBox_AngleCorrection", K::Check, "Installation Pitch Angle", 0, 1, 0, 1, "", 0, TT_PARAMETER_UI16_USE_ANGLE_CORRECTION, T::UI16, "TT_PARAMETER_UI16_USE_ANGLE_CORRECTION", "groupBox_AppConfig"},
    {"doubleSpinBox_InstallationPitchAngle", K::DoubleSpin, "", 0, 90, 1, 1, " \u00b0", 0, TT_PARAMETER_F32_INSTALLATION_PITCH_ANGLE, T::F32, "TT_PARAMETER_F32_INSTALLATION_PITCH_ANGLE", "groupBox_AppConfig"},
    {"checkBox_ConstantAcceleration", K::Check, "Constant Acceleration", 0, 1, 0, 1, "", 0, TT_PARAMETER_UI16_CONSTANT_ACCELERATION_ACTIVE, T::UI16, "TT_PARAMETER_UI16_CONSTANT_ACCELERATION_ACTIVE", "groupBox_AppConfig"},
    // Object ids run to 99999, so the box must hold them all.
    {"spinBox_removeTrack", K::Spin, "", 0, 99999, 0, 1, "", 1, TT_PARAMETER_UI32_TRACK_HIDE_OBJECT_ID, T::UI32, "TT_PARAMETER_UI32_TRACK_HIDE_OBJECT_ID", "groupBox_AppConfig"},
    {"doubleSpinBox_limitAngleMin", K::DoubleSpin, "Angle", -90, 0, 2, 1, " \u00b0", 0, TT_PARAMETER_F32_TARGET_LIMIT_ANGLE_MIN, T::F32, "TT_PARAMETER_F32_TARGET_LIMIT_ANGLE_MIN", "groupBox_TargetLimitation"},
    {"doubleSpinBox_limitAngleMax", K::DoubleSpin, "Angle", 0, 90, 2, 1, " \u00b0", 0, TT_PARAMETER_F32_TARGET_LIMIT_ANGLE_MAX, T::F32, "TT_PARAMETER_F32_TARGET_LIMIT_ANGLE_MAX", "groupBox_TargetLimitation"},
    {"doubleSpinBox_limitRangeMin", K::DoubleSpin, "Range", 0, 999, 2, 1, " m", 0, TT_PARAMETER_F32_TARGET_LIMIT_RANGE_MIN, T::F32, "TT_PARAMETER_F32_TARGET_LIMIT_RANGE_MIN", "groupBox_TargetLimitation"},
    {"doubleSpinBox_limitRangeMax", K::DoubleSpin, "Range", 0, 999, 2, 1, " m", 0, TT_PARAMETER_F32_TARGET_LIMIT_RANGE_MAX, T::F32, "TT_PARAMETER_F32_TARGET_LIMIT_RANGE_MAX", "groupBox_TargetLimitation"},
    {"doubleSpinBox_limitVelocityMin", K::DoubleSpin, "Abs Velocity", 0, 99, 2, 1, " m/s", 0, TT_PARAMETER_F32_TARGET_LIMIT_VELOCITY_RADIAL_MIN, T::F32, "TT_PARAMETER_F32_TARGET_LIMIT_VELOCITY_RADIAL_MIN", "groupBox_TargetLimitation"},
    // The tracker takes up to 999 m/s and its defaults use 100.
    {"doubleSpinBox_limitVelocityMax", K::DoubleSpin, "Abs Velocity", 0, 999, 2, 1, " m/s", 0, TT_PARAMETER_F32_TARGET_LIMIT_VELOCITY_RADIAL_MAX, T::F32, "TT_PARAMETER_F32_TARGET_LIMIT_VELOCITY_RADIAL_MAX", "groupBox_TargetLimitation"},
    {"groupBox_WindFilter", K::Group, "Windfilter", 0, 1, 0, 1, "", 1, TT_PARAMETER_UI16_WIND_FILTER_ACTIVE, T::UI16, "TT_PARAMETER_UI16_WIND_FILTER_ACTIVE", "groupBox_Filter"},
    {"doubleSpinBox_windFilterDistance", K::DoubleSpin, "Covered Distance", 0, 99, 2, 1, " m", 0, TT_PARAMETER_F32_WIND_FILTER_DISTANCE, T::F32, "TT_PARAMETER_F32_WIND_FILTER_DISTANCE", "groupBox_WindFilter"},
    {"groupBox_RainFilter", K::Group, "Rainfilter", 0, 1, 0, 1, "", 0, 0, T::None, "", "groupBox_Filter"},
    {"doubleSpinBox_rainFilterThreshold", K::DoubleSpin, "TextLabel", 0, 99.99, 2, 1, " dB", 0, 0, T::None, "", "groupBox_RainFilter"},
    {"doubleSpinBox_gatesDistanceMin", K::DoubleSpin, "Distance Min", 0, 99, 2, 0.5, " m", 0, TT_PARAMETER_F32_GATE_DISTANCE_RADIAL_MIN, T::F32, "TT_PARAMETER_F32_GATE_DISTANCE_RADIAL_MIN", "groupBox_Circular"},
    {"doubleSpinBox_gatesDistanceMinDist", K::DoubleSpin, "at Range", 0, 999, 2, 1, " m", 0, TT_PARAMETER_F32_GATE_DISTANCE_RADIAL_MIN_DIST, T::F32, "TT_PARAMETER_F32_GATE_DISTANCE_RADIAL_MIN_DIST", "groupBox_Circular"},
    {"doubleSpinBox_gatesDistanceMax", K::DoubleSpin, "Distance Max", 0, 99, 2, 0.5, " m", 0, TT_PARAMETER_F32_GATE_DISTANCE_RADIAL_MAX, T::F32, "TT_PARAMETER_F32_GATE_DISTANCE_RADIAL_MAX", "groupBox_Circular"},
    {"doubleSpinBox_gatesDistanceMaxDist", K::DoubleSpin, "at Range", 0, 999, 2, 1, " m", 0, TT_PARAMETER_F32_GATE_DISTANCE_RADIAL_MAX_DIST, T::F32, "TT_PARAMETER_F32_GATE_DISTANCE_RADIAL_MAX_DIST", "groupBox_Circular"},
    {"doubleSpinBox_gatesVelocityRadialMin", K::DoubleSpin, "Velocity Min", 0, 99, 2, 0.5, " m/s", 0, TT_PARAMETER_F32_GATE_VELOCITY_RADIAL_MIN, T::F32, "TT_PARAMETER_F32_GATE_VELOCITY_RADIAL_MIN", "groupBox_Circular"},
    {"doubleSpinBox_gatesVelocityRadialMinDist", K::DoubleSpin, "at Range", 0, 999, 2, 1, " m", 0, TT_PARAMETER_F32_GATE_VELOCITY_RADIAL_MIN_DIST, T::F32, "TT_PARAMETER_F32_GATE_VELOCITY_RADIAL_MIN_DIST", "groupBox_Circular"},
    {"doubleSpinBox_gatesVelocityRadialMax", K::DoubleSpin, "Velocity Max", 0, 99, 2, 0.5, " m/s", 0, TT_PARAMETER_F32_GATE_VELOCITY_RADIAL_MAX, T::F32, "TT_PARAMETER_F32_GATE_VELOCITY_RADIAL_MAX", "groupBox_Circular"},
    {"doubleSpinBox_gatesVelocityRadialMaxDist", K::DoubleSpin, "at Range", 0, 999, 2, 1, " m", 0, TT_PARAMETER_F32_GATE_VELOCITY_RADIAL_MAX_DIST, T::F32, "TT_PARAMETER_F32_GATE_VELOCITY_RADIAL_MAX_DIST", "groupBox_Circular"},
    {"spinBox_MinNumberTargets", K::Spin, "Min Number Targets", 1, 99, 0, 1, "", 1, TT_PARAMETER_UI16_CLUSTERING_DB_SCAN_MIN_NUMBER_TARGETS, T::UI16, "TT_PARAMETER_UI16_CLUSTERING_DB_SCAN_MIN_NUMBER_TARGETS", "groupBox_DBScan"},
    {"doubleSpinBox_clusteringEpsilonDistanceMinDbScan", K::DoubleSpin, "Distance Min", 0, 99, 2, 1, " m", 0, TT_PARAMETER_F32_CLUSTERING_DB_SCAN_EPSILON_DIST_MIN, T::F32, "TT_PARAMETER_F32_CLUSTERING_DB_SCAN_EPSILON_DIST_MIN", "groupBox_DBScan"},
    {"doubleSpinBox_clusteringEpsilonDistanceMinDistDbScan", K::DoubleSpin, "at Range", 0, 999, 2, 1, " m", 0, TT_PARAMETER_F32_CLUSTERING_DB_SCAN_EPSILON_DIST_MIN_DIST, T::F32, "TT_PARAMETER_F32_CLUSTERING_DB_SCAN_EPSILON_DIST_MIN_DIST", "groupBox_DBScan"},
    {"doubleSpinBox_clusteringEpsilonDistanceMaxDbScan", K::DoubleSpin, "Distance Max", 0, 99, 2, 1, " m", 0, TT_PARAMETER_F32_CLUSTERING_DB_SCAN_EPSILON_DIST_MAX, T::F32, "TT_PARAMETER_F32_CLUSTERING_DB_SCAN_EPSILON_DIST_MAX", "groupBox_DBScan"},
    {"doubleSpinBox_clusteringEpsilonDistanceMaxDistDbScan", K::DoubleSpin, "at Range", 0, 999, 2, 1, " m", 0, TT_PARAMETER_F32_CLUSTERING_DB_SCAN_EPSILON_DIST_MAX_DIST, T::F32, "TT_PARAMETER_F32_CLUSTERING_DB_SCAN_EPSILON_DIST_MAX_DIST", "groupBox_DBScan"},
    {"doubleSpinBox_clusteringEpsilonVelocityMinDbScan", K::DoubleSpin, "Velocity Min", 0, 99, 2, 1, " m/s", 0, TT_PARAMETER_F32_CLUSTERING_DB_SCAN_EPSILON_VEL_MIN, T::F32, "TT_PARAMETER_F32_CLUSTERING_DB_SCAN_EPSILON_VEL_MIN", "groupBox_DBScan"},
    {"doubleSpinBox_clusteringEpsilonVelocityMinDistDbScan", K::DoubleSpin, "at Range", 0, 999, 2, 1, " m", 0, TT_PARAMETER_F32_CLUSTERING_DB_SCAN_EPSILON_VEL_MIN_DIST, T::F32, "TT_PARAMETER_F32_CLUSTERING_DB_SCAN_EPSILON_VEL_MIN_DIST", "groupBox_DBScan"},
    {"doubleSpinBox_clusteringEpsilonVelocityMaxDbScan", K::DoubleSpin, "Velocity Max", 0, 99, 2, 1, " m/s", 0, TT_PARAMETER_F32_CLUSTERING_DB_SCAN_EPSILON_VEL_MAX, T::F32, "TT_PARAMETER_F32_CLUSTERING_DB_SCAN_EPSILON_VEL_MAX", "groupBox_DBScan"},
    {"doubleSpinBox_clusteringEpsilonVelocityMaxDistDbScan", K::DoubleSpin, "at Range", 0, 999, 2, 1, " m", 0, TT_PARAMETER_F32_CLUSTERING_DB_SCAN_EPSILON_VEL_MAX_DIST, T::F32, "TT_PARAMETER_F32_CLUSTERING_DB_SCAN_EPSILON_VEL_MAX_DIST", "groupBox_DBScan"},
    {"spinBox_initializationCount", K::Spin, "Initialization Count", 4, 99, 0, 1, "", 4, TT_PARAMETER_UI16_INITIALISATION_COUNT, T::UI16, "TT_PARAMETER_UI16_INITIALISATION_COUNT", "groupBox_Release"},
    {"groupBox_NMinitialization", K::Group, "Enable NM-Initialization", 0, 1, 0, 1, "", 1, TT_PARAMETER_UI16_NM_INITIALIZATION_ACTIVE, T::UI16, "TT_PARAMETER_UI16_NM_INITIALIZATION_ACTIVE", "groupBox_Release"},
    {"spinBox_ReleaseNMin", K::Spin, "N Min", 0, 50, 0, 1, "", 0, TT_PARAMETER_UI16_RELEASE_N_MIN, T::UI16, "TT_PARAMETER_UI16_RELEASE_N_MIN", "groupBox_NMinitialization"},
    {"doubleSpinBox_ReleaseNMinDist", K::DoubleSpin, "at Range", 0, 999, 2, 1, " m", 0, TT_PARAMETER_F32_RELEASE_N_MIN_DIST, T::F32, "TT_PARAMETER_F32_RELEASE_N_MIN_DIST", "groupBox_NMinitialization"},
    {"spinBox_ReleaseNMax", K::Spin, "N Max", 0, 50, 0, 1, "", 0, TT_PARAMETER_UI16_RELEASE_N_MAX, T::UI16, "TT_PARAMETER_UI16_RELEASE_N_MAX", "groupBox_NMinitialization"},
    {"doubleSpinBox_ReleaseNMaxDist", K::DoubleSpin, "at Range", 0, 999, 2, 1, " m", 0, TT_PARAMETER_F32_RELEASE_N_MAX_DIST, T::F32, "TT_PARAMETER_F32_RELEASE_N_MAX_DIST", "groupBox_NMinitialization"},
    {"spinBox_ReleaseMMin", K::Spin, "M Min", 0, 50, 0, 1, "", 0, TT_PARAMETER_UI16_RELEASE_M_MIN, T::UI16, "TT_PARAMETER_UI16_RELEASE_M_MIN", "groupBox_NMinitialization"},
    {"doubleSpinBox_ReleaseMMinDist", K::DoubleSpin, "at Range", 0, 999, 2, 1, " m", 0, TT_PARAMETER_F32_RELEASE_M_MIN_DIST, T::F32, "TT_PARAMETER_F32_RELEASE_M_MIN_DIST", "groupBox_NMinitialization"},
    {"spinBox_ReleaseMMax", K::Spin, "M Max", 0, 50, 0, 1, "", 0, TT_PARAMETER_UI16_RELEASE_M_MAX, T::UI16, "TT_PARAMETER_UI16_RELEASE_M_MAX", "groupBox_NMinitialization"},
    {"doubleSpinBox_ReleaseMMaxDist", K::DoubleSpin, "at Range", 0, 999, 2, 1, " m", 0, TT_PARAMETER_F32_RELEASE_M_MAX_DIST, T::F32, "TT_PARAMETER_F32_RELEASE_M_MAX_DIST", "groupBox_NMinitialization"},
    {"spinBox_predictionCount", K::Spin, "Prediction Count", 0, 99, 0, 1, "", 0, TT_PARAMETER_SI16_PREDICTION_COUNT, T::SI16, "TT_PARAMETER_SI16_PREDICTION_COUNT", "groupBox_Termination"},
    {"spinBox_predictionCountDecrement", K::Spin, "Prediction Count Decrement", 0, 99, 0, 1, "", 1, TT_PARAMETER_UI16_PREDICTION_COUNT_DECREMENT, T::UI16, "TT_PARAMETER_UI16_PREDICTION_COUNT_DECREMENT", "groupBox_Termination"},
    {"groupBox_NMtermination", K::Group, "Enable NM-Termination", 0, 1, 0, 1, "", 1, TT_PARAMETER_UI16_NM_TERMINATION_ACTIVE, T::UI16, "TT_PARAMETER_UI16_NM_TERMINATION_ACTIVE", "groupBox_Termination"},
    {"spinBox_TerminationNMin", K::Spin, "N Min", 0, 50, 0, 1, "", 0, TT_PARAMETER_UI16_TERMINATION_N_MIN, T::UI16, "TT_PARAMETER_UI16_TERMINATION_N_MIN", "groupBox_NMtermination"},
    {"doubleSpinBox_TerminationNMinDist", K::DoubleSpin, "at Range", 0, 999, 2, 1, " m", 0, TT_PARAMETER_F32_TERMINATION_N_MIN_DIST, T::F32, "TT_PARAMETER_F32_TERMINATION_N_MIN_DIST", "groupBox_NMtermination"},
    {"spinBox_TerminationNMax", K::Spin, "N Max", 0, 50, 0, 1, "", 0, TT_PARAMETER_UI16_TERMINATION_N_MAX, T::UI16, "TT_PARAMETER_UI16_TERMINATION_N_MAX", "groupBox_NMtermination"},
    {"doubleSpinBox_TerminationNMaxDist", K::DoubleSpin, "at Range", 0, 999, 2, 1, " m", 0, TT_PARAMETER_F32_TERMINATION_N_MAX_DIST, T::F32, "TT_PARAMETER_F32_TERMINATION_N_MAX_DIST", "groupBox_NMtermination"},
    {"spinBox_TerminationMMin", K::Spin, "M Min", 0, 50, 0, 1, "", 0, TT_PARAMETER_UI16_TERMINATION_M_MIN, T::UI16, "TT_PARAMETER_UI16_TERMINATION_M_MIN", "groupBox_NMtermination"},
    {"doubleSpinBox_TerminationMMinDist", K::DoubleSpin, "at Range", 0, 999, 2, 1, " m", 0, TT_PARAMETER_F32_TERMINATION_M_MIN_DIST, T::F32, "TT_PARAMETER_F32_TERMINATION_M_MIN_DIST", "groupBox_NMtermination"},
    {"spinBox_TerminationMMax", K::Spin, "M Max", 0, 50, 0, 1, "", 0, TT_PARAMETER_UI16_TERMINATION_M_MAX, T::UI16, "TT_PARAMETER_UI16_TERMINATION_M_MAX", "groupBox_NMtermination"},
    {"doubleSpinBox_TerminationMMaxDist", K::DoubleSpin, "at Range", 0, 999, 2, 1, " m", 0, TT_PARAMETER_F32_TERMINATION_M_MAX_DIST, T::F32, "TT_PARAMETER_F32_TERMINATION_M_MAX_DIST", "groupBox_NMtermination"},
    {"doubleSpinBox_PlausibilisationMaxDistance", K::DoubleSpin, "Max Distance", 0, 99, 2, 1, " m", 0, TT_PARAMETER_F32_PLAUSIBILISATION_DISTANCE_MAX, T::F32, "TT_PARAMETER_F32_PLAUSIBILISATION_DISTANCE_MAX", "groupBox_Plausibilisation"},
    {"doubleSpinBox_PlausibilisationMaxDirection", K::DoubleSpin, "Max Direction", 0, 180, 2, 1, " \u00b0", 0, TT_PARAMETER_F32_PLAUSIBILISATION_DIRECTION_MAX, T::F32, "TT_PARAMETER_F32_PLAUSIBILISATION_DIRECTION_MAX", "groupBox_Plausibilisation"},
    {"doubleSpinBox_PlausibilisationMaxVelocity", K::DoubleSpin, "Max Velocity", 0, 99, 2, 0.2, " m/s", 0, TT_PARAMETER_F32_PLAUSIBILISATION_VELOCITY_MAX, T::F32, "TT_PARAMETER_F32_PLAUSIBILISATION_VELOCITY_MAX", "groupBox_Plausibilisation"},
    {"spinBox_PlausibilisationMaxAssignments", K::Spin, "Check till max Assignments", 0, 9999, 0, 1, "", 0, TT_PARAMETER_UI16_PLAUSIBILISATION_MAX_ASSIGNMENTS, T::UI16, "TT_PARAMETER_UI16_PLAUSIBILISATION_MAX_ASSIGNMENTS", "groupBox_Plausibilisation"},
    {"doubleSpinBox_PlausibilisationRadialVelocityDiff", K::DoubleSpin, "Radial Velocity Diff", 0, 99, 1, 0.2, " m/s", 0, TT_PARAMETER_F32_PLAUSIBILISATION_RADIAL_VELOCITY_DIFF, T::F32, "TT_PARAMETER_F32_PLAUSIBILISATION_RADIAL_VELOCITY_DIFF", "groupBox_Plausibilisation"},
    {"spinBox_StopAndGoMinAgeCounter", K::Spin, "Min Age Counter", 0, 999, 0, 1, "", 0, TT_PARAMETER_UI16_STOP_AND_GO_MIN_AGE_COUNTER, T::UI16, "TT_PARAMETER_UI16_STOP_AND_GO_MIN_AGE_COUNTER", "groupBox_StopAndGo"},
    {"spinBox_StopAndGoMaxStaticFrames", K::Spin, "Max Static Frames", 0, 65535, 0, 1, "", 0, TT_PARAMETER_UI16_STOP_AND_GO_MAX_STATIC_FRAMES, T::UI16, "TT_PARAMETER_UI16_STOP_AND_GO_MAX_STATIC_FRAMES", "groupBox_StopAndGo"},
    {"doubleSpinBox_StopAndGoWindowSize", K::DoubleSpin, "Window Size", 0, 99, 2, 1, " m", 0, TT_PARAMETER_F32_STOP_AND_GO_WINDOW_SIZE, T::F32, "TT_PARAMETER_F32_STOP_AND_GO_WINDOW_SIZE", "groupBox_StopAndGo"},
    {"doubleSpinBox_StopAndGoMinDistanceCovered", K::DoubleSpin, "Min Distance Covered", 0, 999, 2, 1, " m", 0, TT_PARAMETER_F32_STOP_AND_GO_MIN_DISTANCE_COVERED, T::F32, "TT_PARAMETER_F32_STOP_AND_GO_MIN_DISTANCE_COVERED", "groupBox_StopAndGo"},
    {"doubleSpinBox_StopAndGoMinActivationSpeed", K::DoubleSpin, "Min Activation Speed", 0, 99, 2, 1, " m/s", 0, TT_PARAMETER_F32_STOP_AND_GO_MIN_ACTIVATION_SPEED, T::F32, "TT_PARAMETER_F32_STOP_AND_GO_MIN_ACTIVATION_SPEED", "groupBox_StopAndGo"},
    {"doubleSpinBox_StopAndGoExclusionRange", K::DoubleSpin, "Exclusion Range", 0, 999, 2, 1, " m", 0, TT_PARAMETER_F32_STOP_AND_GO_EXCLUSION_RANGE, T::F32, "TT_PARAMETER_F32_STOP_AND_GO_EXCLUSION_RANGE", "groupBox_StopAndGo"},
};
}

// Gives the whole table to callers that walk it in row order. The array has no closing row, so the
// length is needed to know where it ends: valid indexes run from 0 to count - 1, here 0 to 64. The
// pointer leads to static storage, so the caller neither frees nor changes it. The rows include
// the two rain filter widgets, whose id is 0 and whose type is None; a loop that sends values to
// the tracker has to pass over them.
const ktl_parameterWidget *ktl_parameterWidgets(int *count)
{
    // The length is optional: a caller that needs just the pointer passes null and nothing is
    // written. It is worked out from the array itself, the size of the whole divided by the size
    // of one row, which gives 65 now and follows when a row is added or taken out. This works here
    // because kWidgets is still an array; on the returned pointer the same division would give a
    // meaningless number.
    if (count)
        *count = int(sizeof(kWidgets) / sizeof(kWidgets[0]));
    // The array turns into a pointer to its first row, doubleSpinBox_CycleTime. kWidgets sits in
    // an unnamed namespace and so cannot be named from another source file; this function and the
    // lookup below are the ways to reach it. The strings in the rows are literals and live as long
    // as the array.
    return kWidgets;
}

// Finds the row by comparing ids from the top, at most 65 comparisons, so the table need not be
// sorted by id and can keep the form's order. The first match wins: were two rows given the same
// id, the later one would never be found here, though a walk over the whole table would still meet
// it. The result points into the table itself, not to a copy, and is null both for id 0 and for an
// id that no row carries, so the caller tests it before use.
const ktl_parameterWidget *ktl_parameterWidgetForId(uint32_t id)
{
    // Id 0 marks a row without a tracker parameter, so it must not be searched for. Without this
    // test the loop would stop at groupBox_RainFilter, the fifteenth row and the first with id 0,
    // and a caller would take it for the widget of a real parameter. groupBox_RainFilter and
    // doubleSpinBox_rainFilterThreshold can thus be reached by walking the table, but not by id.
    if (id == 0)
        return nullptr;
    // The loop variable has to be a reference: its address is returned, and the address of a copy
    // would dangle as soon as the function ends. The bounds come from the array, so new rows are
    // searched without a change here. The exclusion range parameter of stop and go sits in the
    // last row, so finding it takes all 65 comparisons, provided no earlier row shares its id.
    for (const ktl_parameterWidget &w : kWidgets)
        if (w.id == id)
            return &w;
    // Reached when no row carries the id, for instance that of a tracker parameter without a
    // widget in the editor. This is an ordinary result rather than a failure, and it looks the
    // same as the answer for id 0; a caller that has to tell the two apart compares the id itself.
    return nullptr;
}
