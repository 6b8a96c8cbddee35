#pragma once
// Finds where the GUI thread stops answering (a development tool): with
// VERDANTA_STALL_TRACE=<file>, a heartbeat on the GUI thread and a monitor
// thread that, past thresholdMs without a beat, samples the GUI thread's
// stack (a real-time signal; backtrace() into a fixed buffer) and appends
// the stall's length, context and named stacks to the file. Off, nothing
// starts. The signal can end a GUI-thread system call with EINTR.
// Thread contract: install, life and the context callback in the GUI thread;
// the monitor shares only atomics and the context (under a mutex) and stops
// within stopDeadlineMs, else is left to finish with its shared state.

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
