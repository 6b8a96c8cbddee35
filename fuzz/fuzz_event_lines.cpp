// Event-message text as it arrives over TCP or UDP: cut into lines in pieces
// of any size, and every line read for the counting tables.
//
// Input: a sequence of [piece length][piece bytes].
#include "eventmessagecounting.h"
#include "eventmessagelines.h"
#include "fuzzcommon.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initialise(fuzz::AppKind::Core);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Bytes in(data, size);
    EventMessageLineCutter cutter;
    QList<countingEntry> counting = newCountingList();
    while (in.left() > 0) {
        // Pieces up to 64 KiB, so that overlong lines are reachable.
        const uint16_t n = in.take<uint16_t>();
        bool overflow = false;
        const QStringList lines = cutter.append(in.takeBytes(n), &overflow);
        // What the cutter promises: no line beyond its limit, nothing kept
        // beyond it while a line is incomplete.
        if (cutter.pendingBytes() > EventMessageLineCutter::maxLineLength)
            std::abort();
        for (const QString &line : lines) {
            if (line.contains(QLatin1Char('\n')) || line.size() > EventMessageLineCutter::maxLineLength)
                std::abort();
            applyEventMessageCount(counting, parseEventMessageForCounting(line));
        }
    }
    return 0;
}
