#pragma once
// Runs the iproute2 tool `ip` with an argument list (tests that build their
// own network namespaces); false, with the command and its complaint in
// `error`, when it fails or takes more than 10 s.

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <functional>
#include <thread>

namespace verdanta_test {

inline bool ip(const QStringList &args, QString *error = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("ip"), args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("ip %1: %2").arg(args.join(' '),
                                                      QString::fromLocal8Bit(p.readAllStandardError()).trimmed());
        return false;
    }
    return true;
}

// Builds the namespace `ns` holding the far end `farEnd` (the sensor's,
// "vsensor", unless named) at `sensorAddress`, joined by a veth pair to
// `hostEnd` at `hostAddress` in this one (both /24, both up). Empty when it
// stands, else why not; `madeNs` and `madeHostEnd` name what was made, for
// the caller's tear-down, also when a later step failed.
inline QString vethToNamespace(const QString &ns, const QString &hostEnd, const QString &hostAddress,
                               const QString &sensorAddress, QString *madeNs, QString *madeHostEnd,
                               const QString &farEnd = QStringLiteral("vsensor"))
{
    QString error;
    if (!ip({"netns", "add", ns}, &error))
        return "no network namespace possible here (needs root and ip netns): " + error;
    *madeNs = ns;
    const QList<QStringList> setup{
        {"link", "add", hostEnd, "type", "veth", "peer", "name", farEnd, "netns", ns},
        {"addr", "add", hostAddress + "/24", "dev", hostEnd},
        {"link", "set", hostEnd, "up"},
        {"-n", ns, "link", "set", "lo", "up"},
        {"-n", ns, "addr", "add", sensorAddress + "/24", "dev", farEnd},
        {"-n", ns, "link", "set", farEnd, "up"},
    };
    for (const QStringList &step : setup) {
        if (!ip(step, &error))
            return "veth set-up failed: " + error;
        if (step.first() == "link" && step.at(1) == "add")
            *madeHostEnd = hostEnd;
    }
    return QString();
}

// Limits what leaves `dev` (in namespace `ns`, or in this one when `ns` is
// empty) to `kibPerSecond` KiB/s with a token bucket (tc tbf) whose queue
// holds up to two seconds, as a congested modem's: what waits there comes up
// to two seconds late, and a segment that finds the queue full is dropped.
// Empty when it stands, else why not.
inline QString limitEgress(const QString &ns, const QString &dev, int kibPerSecond)
{
    QStringList args{"qdisc", "add", "dev",     dev,
                     "root",  "tbf", "rate",    QString::number(kibPerSecond * 8192) + "bit",
                     "burst", "8kb", "latency", "2s"};
    if (!ns.isEmpty())
        args = QStringList{"-n", ns} + args;
    QProcess p;
    p.start(QStringLiteral("tc"), args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("token bucket set-up failed: tc %1: %2")
            .arg(args.join(' '), QString::fromLocal8Bit(p.readAllStandardError()).trimmed());
    return QString();
}

// Runs `work` in a thread that has entered the network namespace `ns` (made
// by `ip netns add`) and waits for it. Sockets made there stay in that
// namespace, as do the threads it starts: a simulated sensor started by
// `work` serves the namespace's addresses from this process, so a test can
// read its state directly. Empty when it ran, else why not.
inline QString runInNamespace(const QString &ns, const std::function<void()> &work)
{
    QString why;
    std::thread inside([&] {
        const QByteArray path = QStringLiteral("/run/netns/%1").arg(ns).toLocal8Bit();
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            why = QStringLiteral("cannot open %1").arg(QString::fromLocal8Bit(path));
            return;
        }
        const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
        ::close(fd);
        if (!entered) {
            why = QStringLiteral("cannot enter the namespace %1 (needs root)").arg(ns);
            return;
        }
        work();
    });
    inside.join();
    return why;
}

} // namespace verdanta_test
