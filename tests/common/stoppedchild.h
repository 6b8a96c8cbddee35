#pragma once
// Whether a child process has stopped itself (state "T" in /proc): a pause
// point raises SIGSTOP right after it says so on stderr, and the state does
// not depend on that line reaching the test through the pipe.

#include <QByteArray>
#include <QFile>
#include <QString>

inline bool stoppedItself(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    return close > 0 && line.size() > close + 2 && line.at(close + 2) == 'T';
}
