#include "recordinglog.h"

Q_LOGGING_CATEGORY(lcRecording, "verdanta.recording", QtInfoMsg)
