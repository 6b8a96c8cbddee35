// Diagnostic output of the cameras. Debug lines are off unless switched on, e.g.
//   QT_LOGGING_RULES="verdanta.cameras.debug=true"
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCameras)
