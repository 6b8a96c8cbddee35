#pragma once
// Measures how long the GUI thread stops answering around one action: a
// heartbeat timer on the calling (GUI) thread beats every few milliseconds,
// and the longest gap between two beats (or between the last beat and
// stop()) is the stall. Work the action does in the GUI thread itself, a
// nested event loop that starves the timer, or a blocking wait all show as a
// gap; work in another thread does not.
//
// Tests assert what must hold around it (the work ran elsewhere, a progress
// dialog appeared) and use the figure only as a coarse check, never as a
// time limit; benchmarks print it.
//
// Thread contract: create, start, stop and read it in the GUI thread only.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace verdanta_test {

class GuiStallMeter : public QObject
{
public:
    explicit GuiStallMeter(int beatMs = 5, QObject *parent = nullptr)
        : QObject(parent)
    {
        m_timer.setInterval(beatMs);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] { beat(); });
    }

    void start()
    {
        m_longestMs = 0;
        m_beats = 0;
        m_clock.start();
        m_lastBeatMs = 0;
        m_timer.start();
    }

    // Ends the measurement; the time since the last beat counts as well, so
    // an action that blocked until stop() is not missed.
    qint64 stop()
    {
        beat();
        m_timer.stop();
        return m_longestMs;
    }

    qint64 longestMs() const { return m_longestMs; }
    int beats() const { return m_beats; }

private:
    void beat()
    {
        const qint64 now = m_clock.elapsed();
        m_longestMs = std::max(m_longestMs, now - m_lastBeatMs);
        m_lastBeatMs = now;
        ++m_beats;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastBeatMs = 0;
    qint64 m_longestMs = 0;
    int m_beats = 0;
};

} // namespace verdanta_test
