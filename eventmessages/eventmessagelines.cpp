#include "eventmessagelines.h"

#include <QString>

namespace {
const char *const kTags[] = {"MZ;", "PZ;", "LZ;", "HB;"};
}

int EventMessageLineCutter::tagPosition(const QByteArray &line)
{
    int first = -1;
    for (const char *tag : kTags) {
        const int at = line.indexOf(tag);
        if (at >= 0 && (first < 0 || at < first))
            first = at;
    }
    return first;
}

QStringList EventMessageLineCutter::append(const QByteArray &data, bool *overflow)
{
    if (overflow)
        *overflow = false;
    QStringList lines;

    const int zero = data.indexOf('\0');
    m_pending.append(zero < 0 ? data : data.left(zero));

    int start = 0;
    for (;;) {
        const int end = m_pending.indexOf('\n', start);
        if (end < 0)
            break;
        if (m_discarding) {
            // The tail of a line that already overflowed: it is incomplete
            // at its start, so none of it is trusted.
            m_discarding = false;
        } else if (end - start > maxLineLength) {
            // No sensor writes lines this long: it is dropped whole.
            if (overflow)
                *overflow = true;
        } else {
            const QByteArray line = m_pending.mid(start, end - start);
            const int tag = tagPosition(line);
            if (tag >= 0)
                lines.append(QString::fromUtf8(line.constData() + tag, line.size() - tag));
        }
        start = end + 1;
    }
    m_pending.remove(0, start);

    if (m_discarding) {
        m_pending.clear();  // still inside the overlong line
    } else if (m_pending.size() > maxLineLength) {
        m_pending.clear();
        m_discarding = true;
        if (overflow)
            *overflow = true;
    }
    return lines;
}

void EventMessageLineCutter::clear()
{
    m_pending.clear();
    m_discarding = false;
}
