#pragma once
// Lists a recording lacks after its last record (or before its first),
// which no counter step shows: the note "<data file>.lost" beside the file
// keeps their number, bound to its record count and first and last time
// stamps, so a note beside another recording of that name is not this
// one's. Its room is taken when the recording starts, so that a disk
// another writer fills still takes it at the stop. It is read only from a
// regular file of a note's size: never a wait on a FIFO or a device.
//
// Thread contract: pure functions on files; any thread.

#include <QString>

#include <cstdint>

namespace recording {

// "<data file>.lost"
QString lossNoteFor(const QString &dataFileName);

// The most lost lists any figure holds (the live panel, the note, the file
// check, the reader's scan): a sum beyond it stays at it, so every reader
// of one file says the same number.
constexpr uint32_t kLostListsMax = UINT32_MAX;
inline uint32_t lostListsTotal(uint64_t counted, uint64_t noted)
{
    const uint64_t sum = counted + noted; // each at most 32 bits: no overflow
    return sum > kLostListsMax ? kLostListsMax : uint32_t(sum);
}

// Bytes reserved for the note: far more than its four lines need.
constexpr int kLossNoteRoom = 4096;

// The identity of a data file the note is bound to.
struct RecordsIdentity
{
    int64_t records = 0;
    int64_t firstStamp = 0;
    int64_t lastStamp = 0;
};

// Reads the identity of a recording data file (header, whole records, the
// first and last time stamps); false when it is no recording. With
// `records` given (> 0), of its first `records` records: those its writer
// vouches for, while a write held by the disk may still land after them.
bool readRecordsIdentity(const QString &dataFileName, RecordsIdentity *identity, int64_t records = -1);

// Takes the room of the note beside `dataFileName` (blank lines, which read
// as no note). False with `error` set when the disk has no room for it.
bool reserveLossNote(const QString &dataFileName, QString *error);

// Writes the note beside `dataFileName` in one piece (a temporary renamed
// over it); where the disk has no room for the temporary, into the room
// reserveLossNote took (the count line first, so that a note cut short
// binds to no file). Removes a note or reservation there when `notInFile`
// is 0. False with `error` set when it could not be written.
// `records` as for readRecordsIdentity.
bool writeLossNote(const QString &dataFileName, uint32_t notInFile, QString *error, int64_t records = -1);

// The lists the note beside `dataFileName` says the file lacks: 0 when there
// is none, it is no regular file of at most kLossNoteRoom bytes, it cannot
// be read at once, or it belongs to other records than `identity`.
uint32_t readLossNote(const QString &dataFileName, const RecordsIdentity &identity);

} // namespace recording
