// Diagnostic output of recording and playback. Debug lines are off unless switched on, e.g.
//   QT_LOGGING_RULES="verdanta.recording.debug=true"
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcRecording)
