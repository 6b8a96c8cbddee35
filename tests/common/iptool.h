#pragma once
// Runs the iproute2 tool `ip` with an argument list (tests that build their
// own network namespaces); false, with the command and its complaint in
// `error`, when it fails or takes more than 10 s.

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

} // namespace verdanta_test
