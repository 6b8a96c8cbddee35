// Diagnostic output of the site plan. Debug lines are off unless switched on, e.g.
//   QT_LOGGING_RULES="verdanta.siteplan.debug=true"
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSitePlan)
