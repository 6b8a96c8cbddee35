// The application's log category for the sensor API, and the hook that
// routes the API's messages into it (installed once at start-up).
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSensorApi)

// Routes the sensor API's messages to lcSensorApi. Debug output is off by
// default; QT_LOGGING_RULES="verdanta.sensorapi.debug=true" shows it.
void installSensorApiLog();
