#pragma once
// A development tool that finds where the GUI thread stops answering. With
// VERDANTA_STALL_TRACE=<file> in the environment, installStallTracer() puts a
// heartbeat timer (every StallTracer::beatMs) on the GUI thread and starts a
// monitor thread. When no beat has come for more than thresholdMs, the
// monitor interrupts the GUI thread with a real-time signal whose handler
// records the stack (backtrace() into a fixed buffer), again every
// resampleMs while the stall lasts. When the beats resume, the monitor
// appends the stall's length, the program, the context (a test function,
// say) and the demangled stacks (addr2line, with inlined frames and lines;
// the module and offset where that fails) to the file, one write per stall.
// Without the variable nothing is started and nothing costs anything.
// scripts/stallstacks.py groups the entries of a run by their stacks.
//
// The signal interrupts a system call the GUI thread is in; calls that
// return EINTR are retried by Qt and the standard library, so the tool is
// for development runs, not for shipping switched on.
//
// Thread contract: installStallTracer() and the tracer's life (it is a child
// of the application object) belong to the GUI thread; the context callback
// runs in the GUI thread, on the first beat after a stall. The monitor
// thread owns its file, its address cache and the samples; it shares with
// the GUI thread only atomics (the last beat, the capture request) and the
// context text under a mutex. Its stop (the tracer's destruction) waits at
// most StallTracer::stopDeadlineMs, then leaves it to end on its own with
// the state it shares by shared pointer.

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

namespace platform {

class StallTracer : public QObject
{
public:
    static constexpr int beatMs = 10;
    static constexpr int thresholdMs = 100;
    static constexpr int resampleMs = 500;
    static constexpr int maxSamples = 6;
    static constexpr int stopDeadlineMs = 1000;

    // Starts the tracer writing to `file`; `context` (may be empty) names
    // what was running, asked in the GUI thread after each stall.
    StallTracer(const QString &file, std::function<QString()> context, QObject *parent);
    ~StallTracer() override;

    // The tracer of the process, or null.
    static StallTracer *current();

    bool hasContext() const { return bool(m_context); }
    void setContext(std::function<QString()> context) { m_context = std::move(context); }

    struct Shared;

private:
    void beat();

    QTimer m_timer;
    std::function<QString()> m_context;
    std::shared_ptr<Shared> m_shared;
};

// Installs the tracer when VERDANTA_STALL_TRACE names a file and a
// QGuiApplication exists; a second call keeps the first tracer and only
// sets `context` when the first had none. Returns the tracer or null.
StallTracer *installStallTracer(std::function<QString()> context = {});

} // namespace platform
