#pragma once
// Lists a recording lacks after its last record (or before its first): a
// full disk, a queue full at the end, a writer given up at the stop. No
// counter step shows them and the format has no field for them (its
// reserved header words are written as 0), so the note "<data file>.lost"
// beside the file keeps their number, bound to the file's record count and
// first and last time stamps (a note beside another recording of the same
// name is not this one's). A file without a note lacks nothing there.
//
// Thread contract: pure functions on files; any thread.

#include <QString>

#include <cstdint>

namespace recording {

// "<data file>.lost"
QString lossNoteFor(const QString &dataFileName);

// The identity of a data file the note is bound to.
struct RecordsIdentity
{
    int64_t records = 0;
    int64_t firstStamp = 0;
    int64_t lastStamp = 0;
};

// Reads the identity of a recording data file (header, whole records, the
// first and last time stamps); false when it is no recording.
bool readRecordsIdentity(const QString &dataFileName, RecordsIdentity *identity);

// Writes the note beside `dataFileName` in one piece (a temporary renamed
// over it), or removes a note there when `notInFile` is 0. False with
// `error` set when it could not be written.
bool writeLossNote(const QString &dataFileName, uint32_t notInFile, QString *error);

// The lists the note beside `dataFileName` says the file lacks: 0 when there
// is none, it cannot be read, or it belongs to other records than `identity`.
uint32_t readLossNote(const QString &dataFileName, const RecordsIdentity &identity);

} // namespace recording
