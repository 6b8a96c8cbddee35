#pragma once
// Why a recording was refused, and what its user can still do about it: the
// player's message and the check after a save take their advice from here,
// so that one reason is answered the same way wherever it is met.
// Plain values and a pure function: any thread.

#include <QMetaType>
#include <QString>

#include <cstdint>

namespace recording {

enum class Refusal {
    None,
    Missing, // no file of that name
    NotAFile, // a folder or a device
    NoAccess, // it cannot be opened for reading
    ReadFailed, // a read failed, or the file got shorter while it was read
    Short, // empty, or shorter than a recording's header
    NotRecording, // its header lacks a recording's marks
    BadHeader, // the marks are there, but its frame size does not fit the file
    HeaderOnly, // a header and no record
    Cut, // it ends inside a record
    TooLarge, // more records than a recording can hold
    Changed, // it changed between its scan and its load
    NoMemory, // no memory for one of its records
    Stopped, // the check was stopped before the end of the file
};

struct RefusalReason
{
    Refusal kind = Refusal::None;
    // Of a cut file: its whole records before the cut, and the bytes the
    // last of them ends at (the header included).
    int64_t wholeRecords = 0;
    int64_t wholeBytes = 0;
};

// Where the advice is read: opening a recording to play it, or the check of
// a recording this program has just saved (there is no original to copy).
enum class AdviceFor { Playback, SavedCheck };

// What can still be done, in a line; empty for Refusal::None.
QString refusalAdvice(const RefusalReason &why, AdviceFor where);

// Whether the system could not read the file: the reason is its words, and
// the headline says the file cannot be read rather than that it is invalid.
bool isUnreadable(Refusal kind);

} // namespace recording

Q_DECLARE_METATYPE(recording::Refusal)
Q_DECLARE_METATYPE(recording::RefusalReason)
