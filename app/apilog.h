// The application's log category for the sensor API, and the hook that
// routes the API's messages into it (installed once at start-up).
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSensorApi)

// Routes the sensor API's messages to lcSensorApi. Debug output is off by
// default; QT_LOGGING_RULES="verdanta.sensorapi.debug=true" shows it.
// Also installs the check that no data transfer, upload or still image is
// made in the GUI thread, where it would freeze every window for as long as
// it runs: such a call is counted and logged as critical, and stops a debug
// build at once.
void installSensorApiLog();

// Transfers the check has caught in the GUI thread since the start.
int transfersInGuiThread();
