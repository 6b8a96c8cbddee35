#pragma once
// A process's state letter as /proc/<pid>/stat gives it ("T" stopped, "Z"
// a zombie, ...), or 0 when there is no such process. A child stopped at a
// pause point raises SIGSTOP right after it says so on stderr; its state
// does not depend on that line reaching the test through the pipe.

#include <QByteArray>
#include <QFile>
#include <QString>

inline char processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    return close > 0 && line.size() > close + 2 ? line.at(close + 2) : 0;
}

inline bool stoppedItself(qint64 pid)
{
    return processState(pid) == 'T';
}
