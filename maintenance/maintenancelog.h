// Diagnostic output of sensor maintenance. Debug lines are off unless switched on, e.g.
//   QT_LOGGING_RULES="verdanta.maintenance.debug=true"
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcMaintenance)
