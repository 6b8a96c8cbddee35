#include "eventmessagecounting.h"

#include <QStringRef>

#include <limits>

namespace {

bool readZone(const QStringRef &field, int *zone)
{
    bool ok = false;
    const int z = field.right(2).toInt(&ok);
    if (!ok || z < 1 || z > countingZones)
        return false;
    *zone = z;
    return true;
}

// The first fields of a line, as views into it: a line is read once per
// arrival, and cutting it into strings would allocate one per field.
struct Fields {
    static constexpr int kRead = 12;  // no reader looks further
    QStringRef at[kRead];
    int size = 0;  // fields read, at most kRead

    explicit Fields(const QString &line)
    {
        const QChar *const begin = line.constData();
        const int n = line.size();
        int from = 0;
        for (int i = 0; i <= n && size < kRead; ++i) {
            if (i == n || begin[i] == QLatin1Char(';')) {
                at[size++] = QStringRef(&line, from, i - from);
                from = i + 1;
            }
        }
    }
};

} // namespace

EventMessageCount parseEventMessageForCounting(const QString &line)
{
    EventMessageCount c;
    const Fields f(line);
    if (f.size < 5)
        return c;

    const QStringRef &kind = f.at[0];
    if (kind == QLatin1String("MZ")) {
        bool ok = false;
        c.classCode = f.at[4].right(2).toInt(&ok);
        if (!ok || !readZone(f.at[2], &c.zone)) {
            c.kind = EventMessageCount::Error;
            return c;
        }
        c.kind = EventMessageCount::Motion;
        return c;
    }
    if (kind == QLatin1String("PZ")) {
        c.kind = EventMessageCount::Error;
        if (f.size < 12 || !readZone(f.at[2], &c.zone))
            return c;
        bool ok = false;
        c.queueLength = f.at[3].toFloat(&ok);
        if (!ok)
            return c;
        for (int i = 0; i < 4; ++i) {
            c.counts[i] = f.at[8 + i].toInt(&ok);
            if (!ok)
                return c;
        }
        c.kind = EventMessageCount::Presence;
        return c;
    }
    return c;  // LZ, HB and anything else: shown and logged only
}

bool applyEventMessageCount(QList<countingEntry> &list, const EventMessageCount &c,
                            QString *refused)
{
    if (refused)
        refused->clear();
    if ((c.kind != EventMessageCount::Motion && c.kind != EventMessageCount::Presence)
        || c.zone < 1 || c.zone > list.size())
        return false;
    countingEntry &e = list[c.zone - 1];
    // The field a motion line adds one to, besides the message count.
    int32_t *classCount = nullptr;
    const char *className = nullptr;
    if (c.kind == EventMessageCount::Motion) {
        switch (c.classCode) {
        case 10:
        case 12:
            classCount = &e.pedestBike;
            className = "PEDEST_BIKE";
            break;
        case 2:
        case 30:
            classCount = &e.car;
            className = "CAR";
            break;
        case 60:
            classCount = &e.smallTruck;
            className = "SMALL_TRUCK";
            break;
        case 70:
            classCount = &e.bigTruck;
            className = "BIG_TRUCK";
            break;
        default:
            break;
        }
    }
    const int32_t full = std::numeric_limits<int32_t>::max();
    const char *overflowing = e.msgCount == full ? "MSG_COUNT"
        : (classCount && *classCount == full) ? className : nullptr;
    if (overflowing) {
        if (refused)
            *refused = QStringLiteral("ERROR: %1 of zone %2 cannot count beyond %3")
                           .arg(QLatin1String(overflowing)).arg(c.zone).arg(full);
        return false;
    }
    e.msgCount += 1;
    if (c.kind == EventMessageCount::Motion) {
        if (classCount)
            *classCount += 1;
    } else {
        // The sensor reports the zone's current state: it replaces, it does
        // not add, and the counts keep their full value.
        e.queueLength = c.queueLength;
        e.pedestBike = c.counts[0];
        e.car = c.counts[1];
        e.smallTruck = c.counts[2];
        e.bigTruck = c.counts[3];
    }
    return true;
}

QList<countingEntry> newCountingList()
{
    QList<countingEntry> list;
    list.reserve(countingZones);
    for (int i = 0; i < countingZones; ++i)
        list.append(countingEntry());
    return list;
}
