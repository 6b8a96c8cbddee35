// Diagnostic output of recording and playback. Debug lines are off unless switched on, e.g.
//   QT_LOGGING_RULES="verdanta.recording.debug=true"
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcRecording)

namespace recording {
// Named moments of the save and the video writing between two writes a kill
// may fall between. A run that armed one (a test's child process) stops
// itself there (SIGSTOP) the next time it passes, for a kill from outside.
void pausePoint(const char *name);
void armPausePoint(const char *name); // null disarms; any thread
} // namespace recording
