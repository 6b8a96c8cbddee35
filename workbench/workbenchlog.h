// Diagnostic output of the tracker workbench. Debug lines are off unless switched on, e.g.
//   QT_LOGGING_RULES="verdanta.workbench.debug=true"
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcWorkbench)
