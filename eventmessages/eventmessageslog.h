// Diagnostic output of the event-message receivers. Debug lines are off
// unless switched on, e.g.
//   QT_LOGGING_RULES="verdanta.events.debug=true"
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcEvents)
