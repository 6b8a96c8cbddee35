#pragma once
// Counting of event-message lines by zone and vehicle class.
//
// A motion-zone line ("MZ") adds one object of its class to its zone; a
// presence-zone line ("PZ") replaces the zone's queue length and its four
// class counts. Readers rely only on the field positions: the zone is the
// last two characters of field 3, the class code the last two characters of
// field 5 (a prefix in front of the two digits does no harm).
//
// Thread contract: plain values and pure functions; the main window uses them
// in the GUI thread.

#include <QList>
#include <QString>
#include <cstdint>

// One zone's counters, all 0 when created.
struct countingEntry {
    int32_t pedestBike = 0;   // pedestrians and bikes
    int32_t car = 0;
    int32_t smallTruck = 0;
    int32_t bigTruck = 0;
    float queueLength = 0.0f;  // of the last PZ line, as the sender wrote it
    int32_t msgCount = 0;      // counted MZ and PZ lines
};

// What one line means for the counting.
struct EventMessageCount {
    enum Kind {
        Ignored,    // fewer than five fields, or a kind that is not counted
        Motion,     // MZ: `zone`, `classCode`
        Presence,   // PZ: `zone`, `queueLength`, `counts`
        Error,      // a field that should be a number is not, or a bad zone
    };
    Kind kind = Ignored;
    int zone = 0;            // 1 to 64
    int classCode = 0;
    float queueLength = 0.0f;
    int32_t counts[4] = {0, 0, 0, 0};  // pedestrians/bikes, cars, small, big trucks
};

constexpr int countingZones = 64;

// The status-line text of a line that cannot be counted.
inline QString eventMessageConversionError()
{
    return QStringLiteral("ERROR: Type Conversion Data Message Processing");
}

// Reads one event-message line (without its line feed). A PZ line needs all
// twelve fields; a shorter one is an error, never read beyond its end.
EventMessageCount parseEventMessageForCounting(const QString &line);

// Counts a Motion or Presence result into `list` (64 entries; entry i is
// zone i + 1). Returns false and changes nothing for any other result.
// Class codes: 10 and 12 pedestrians/bikes, 2 and 30 cars, 60 small trucks,
// 70 big trucks; any other code counts only as a message.
// A count already at the largest value its 32-bit field holds (a presence
// line may set it there) takes no more: the line is refused whole, and
// `refused` gets the status-line text naming the field and the zone.
bool applyEventMessageCount(QList<countingEntry> &list, const EventMessageCount &count,
                            QString *refused = nullptr);

// 64 zeroed entries.
QList<countingEntry> newCountingList();
