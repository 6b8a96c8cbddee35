#pragma once
// A desktop of a test's own: an X server (Xvfb) that no other test shares,
// with openbox managing its windows, for the tests of what only a window
// manager does (stacking, activation, frames, keys typed by xdotool). The
// test runs its checks in a child program on it (environment()).
//
//   TestDesktop desktop;
//   VERDANTA_START_DESKTOP(desktop, QStringLiteral("1366x768"), loadScaledMs(60000),
//                          QStringList{QStringLiteral("xdotool")});
//
// start() checks the programs (Xvfb, openbox, xprop and the test's own),
// starts the server with one screen of `screen` pixels (24 bits), then
// openbox, and waits until openbox names itself on the root window: only
// then are windows managed. Every wait ends by the one deadline given (the
// caller scales it for a busy machine, within its own budget). stop(), also
// at destruction, ends both.
// A missing program skips the test (fails it under VERDANTA_REQUIRE_PEERS);
// a server or manager that does not come up fails it.
//
// Thread contract: one test thread; start() runs the event loop while it
// waits.

#include "requirepeer.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>
#include <QtTest/QTest>
#include <QRect>
#include <QWidget>

class TestDesktop
{
public:
    enum class Outcome { Running, PeerMissing, Failed };

    TestDesktop() = default;
    TestDesktop(const TestDesktop &) = delete;
    TestDesktop &operator=(const TestDesktop &) = delete;
    ~TestDesktop() { stop(); }

    Outcome start(const QString &screen, int deadlineMs, const QStringList &morePeers = {})
    {
        QStringList peers{QStringLiteral("Xvfb"), QStringLiteral("openbox"), QStringLiteral("xprop")};
        peers << morePeers;
        for (const QString &peer : peers)
            if (QStandardPaths::findExecutable(peer).isEmpty())
                return fail(Outcome::PeerMissing, peer + QStringLiteral(" is not installed"));

        const QDeadlineTimer deadline(deadlineMs);
        xvfb.setProcessChannelMode(QProcess::SeparateChannels);
        xvfb.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                    screen + QStringLiteral("x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!xvfb.waitForStarted(int(qMax<qint64>(1, deadline.remainingTime()))))
            return fail(Outcome::PeerMissing, QStringLiteral("Xvfb did not start: ") + xvfb.errorString());
        // Xvfb writes its display's number once it takes connections.
        while (!xvfb.canReadLine() && xvfb.state() == QProcess::Running && !deadline.hasExpired())
            xvfb.waitForReadyRead(100);
        const QByteArray number = xvfb.readLine().trimmed();
        if (number.isEmpty())
            return fail(Outcome::Failed, QStringLiteral("Xvfb gave no display within %1 ms: %2")
                                             .arg(deadlineMs)
                                             .arg(QString::fromLocal8Bit(xvfb.readAllStandardError())));
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(number));

        // openbox has been seen to end at once on a busy machine, right
        // after a server of an earlier row went; it is started again while
        // the deadline lasts (three times at most), and what it printed is
        // kept for the failure.
        QString printed;
        for (int tries = 1;; ++tries) {
            openbox.setProcessEnvironment(env);
            openbox.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
            if (!openbox.waitForStarted(int(qMax<qint64>(1, deadline.remainingTime()))))
                return fail(Outcome::Failed, QStringLiteral("openbox did not start: ") + openbox.errorString());
            while (openbox.state() == QProcess::Running && !deadline.hasExpired() && !managing())
                QTest::qWait(100);
            if (openbox.state() == QProcess::Running && !deadline.hasExpired())
                break;
            const bool ended = openbox.state() != QProcess::Running;
            printed += QString::fromLocal8Bit(openbox.readAllStandardError());
            if (!ended || tries == 3 || deadline.hasExpired())
                return fail(Outcome::Failed, QStringLiteral("openbox did not manage %1 within %2 ms (%3, try %4): %5")
                                                 .arg(display())
                                                 .arg(deadlineMs)
                                                 .arg(ended ? QStringLiteral("it ended with %1").arg(openbox.exitCode())
                                                            : QStringLiteral("still running"))
                                                 .arg(tries)
                                                 .arg(printed));
        }
        return Outcome::Running;
    }

    // Why start() did not give a running desktop.
    QString why() const { return reason; }
    // ":<n>", once started.
    QString display() const { return env.value(QStringLiteral("DISPLAY")); }
    // The process's environment with DISPLAY on this desktop.
    QProcessEnvironment environment() const { return env; }

    void stop()
    {
        for (QProcess *p : {&openbox, &xvfb}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

private:
    Outcome fail(Outcome outcome, const QString &why)
    {
        reason = why;
        stop();
        env = QProcessEnvironment();
        return outcome;
    }

    // openbox manages the screen once it names itself on the root window.
    bool managing() const
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        return p.waitForFinished(10000) && p.readAllStandardOutput().contains("window id");
    }

    QProcess xvfb;
    QProcess openbox;
    QProcessEnvironment env;
    QString reason;
};

// `w`'s frame as the window manager draws it: its geometry widened by the
// extents the manager set on it (_NET_FRAME_EXTENTS), or null while it has
// set none. Qt's own frameGeometry() can keep margins of 0 when it asked
// before the manager framed the window, which a busy machine makes likely.
// Runs xprop on the process's DISPLAY, bounded at 10 s.
inline QRect managedFrame(const QWidget *w)
{
    QProcess p;
    p.start(QStringLiteral("xprop"),
            {QStringLiteral("-id"), QString::number(w->internalWinId()), QStringLiteral("_NET_FRAME_EXTENTS")});
    if (!p.waitForFinished(10000))
        return QRect();
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    const QStringList extents = out.section(QLatin1Char('='), 1).split(QLatin1Char(','));
    if (!out.contains(QLatin1Char('=')) || extents.size() != 4)
        return QRect();
    int e[4]; // left, right, top, bottom
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        e[i] = extents[i].trimmed().toInt(&ok);
        if (!ok)
            return QRect();
    }
    if (e[0] + e[1] + e[2] + e[3] == 0)
        return QRect();
    return w->geometry().adjusted(-e[0], -e[2], e[1], e[3]);
}

// Starts `desktop` or leaves the calling test function: skipped for a
// missing program (failed under VERDANTA_REQUIRE_PEERS), failed otherwise.
#define VERDANTA_START_DESKTOP(desktop, screen, deadlineMs, ...)                                                       \
    do {                                                                                                               \
        const TestDesktop::Outcome verdantaDesktop_ = (desktop).start((screen), (deadlineMs), ##__VA_ARGS__);          \
        if (verdantaDesktop_ == TestDesktop::Outcome::PeerMissing)                                                     \
            VERDANTA_MISSING_PEER((desktop).why());                                                                    \
        if (verdantaDesktop_ == TestDesktop::Outcome::Failed)                                                          \
            QFAIL(qPrintable((desktop).why()));                                                                        \
    } while (false)
