/*
 * One armed name per process; the first matching pause point clears it and stops the process.
 */
#include "recordinglog.h"

Q_LOGGING_CATEGORY(lcRecording, "verdanta.recording", QtInfoMsg)

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace recording {

namespace {
std::atomic<const char *> g_pauseAt{nullptr};
} // namespace

void armPausePoint(const char *name)
{
    // Only the pointer is kept, so the text must outlive the arming.
    g_pauseAt = name;
}

void pausePoint(const char *name)
{
    const char *armed = g_pauseAt.load();
    if (!armed || std::strcmp(armed, name) != 0)
        return;
    g_pauseAt = nullptr;
    std::fprintf(stderr, "stopped at %s\n", name);
    std::fflush(stderr);
    std::raise(SIGSTOP);
}

} // namespace recording
