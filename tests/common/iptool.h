#pragma once
// Runs the iproute2 tool `ip` with an argument list (tests that build their
// own network namespaces); false, with the command and its complaint in
// `error`, when it fails or takes more than 10 s.

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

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

// Builds the namespace `ns` holding the sensor's end "vsensor" at
// `sensorAddress`, joined by a veth pair to `hostEnd` at `hostAddress` in
// this one (both /24, both up). Empty when it stands, else why not;
// `madeNs` and `madeHostEnd` name what was made, for the caller's tear-down,
// also when a later step failed.
inline QString vethToNamespace(const QString &ns, const QString &hostEnd, const QString &hostAddress,
                               const QString &sensorAddress, QString *madeNs, QString *madeHostEnd)
{
    QString error;
    if (!ip({"netns", "add", ns}, &error))
        return "no network namespace possible here (needs root and ip netns): " + error;
    *madeNs = ns;
    const QList<QStringList> setup{
        {"link", "add", hostEnd, "type", "veth", "peer", "name", "vsensor", "netns", ns},
        {"addr", "add", hostAddress + "/24", "dev", hostEnd},
        {"link", "set", hostEnd, "up"},
        {"-n", ns, "link", "set", "lo", "up"},
        {"-n", ns, "addr", "add", sensorAddress + "/24", "dev", "vsensor"},
        {"-n", ns, "link", "set", "vsensor", "up"},
    };
    for (const QStringList &step : setup) {
        if (!ip(step, &error))
            return "veth set-up failed: " + error;
        if (step.first() == "link" && step.at(1) == "add")
            *madeHostEnd = hostEnd;
    }
    return QString();
}

} // namespace verdanta_test
