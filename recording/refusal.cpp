/*
 * Turns the reason a recording was refused into one line of advice, worded for the place where the
 * user reads it, and tells the reasons that mean the system could not read the file from the rest.
 * Both functions look at their arguments alone, so they can be called in any order.
 */
#include "refusal.h"

namespace recording {

// Short, Cut and Changed are not in the list: there the bytes could be read and the content is the
// matter. NoMemory and Stopped also give false.
bool isUnreadable(Refusal kind)
{
    return kind == Refusal::Missing || kind == Refusal::NotAFile || kind == Refusal::NoAccess
           || kind == Refusal::ReadFailed;
}

// Stopped gives an empty string as None does, so a caller must cope with no advice. The record and
// byte counts in `why` are read for Cut alone.
QString refusalAdvice(const RefusalReason &why, AdviceFor where)
{
    const bool saved = where == AdviceFor::SavedCheck;
    switch (why.kind) {
    case Refusal::None: return QString();
    case Refusal::Missing:
        return saved ? QStringLiteral("Check that its disk is attached and that no other program moved it.")
                     : QStringLiteral("It may have been moved or deleted: choose it where it is now.");
    case Refusal::NotAFile: return QStringLiteral("Choose the recording's data file (.bin).");
    case Refusal::NoAccess:
    case Refusal::ReadFailed:
        return saved ? QStringLiteral("Check that your user may read it and that its disk is attached.")
                     : QStringLiteral("Check that your user may read it and that its disk is attached, "
                                      "or copy it to a folder you may read.");
    // With 3 whole records that end at byte 5000, the advice gains "Its first 3 records are whole:
    // a copy of its first 5000 bytes plays them."; with none it gains nothing.
    case Refusal::Cut: {
        // What was written before the cut is whole: the reader takes a file
        // of whole records, so a copy that ends with the last one plays.
        const QString keep
            = why.wholeRecords > 0
                  ? QStringLiteral(" Its first %1 records are whole: a copy of its first %2 bytes plays them.")
                        .arg(why.wholeRecords)
                        .arg(why.wholeBytes)
                  : QString();
        // The brackets matter: + binds tighter than ?:, so without them `keep` would be added to
        // the playback text alone.
        return (saved ? QStringLiteral("The recording was cut short while it was saved (a full disk, or a write "
                                       "that failed).")
                      : QStringLiteral("The recording was cut short: if it is a copy, copy it again from the "
                                       "original."))
               + keep;
    }
    case Refusal::HeaderOnly:
        return saved ? QStringLiteral("No list was recorded before it stopped; the recording has to be made again.")
                     : QStringLiteral("No list was recorded before it stopped, so there is nothing to play.");
    case Refusal::Changed:
        return QStringLiteral("Something wrote to it while it was read: open it again once that has ended.");
    case Refusal::NoMemory: return QStringLiteral("Close other programs and open it again.");
    case Refusal::Stopped: return QString();
    // For a saved check these reasons leave the switch and take the last line, since making the
    // recording again is all that is left.
    case Refusal::Short:
    case Refusal::BadHeader:
        if (!saved)
            return QStringLiteral("If it is a copy of a recording, copy it again; "
                                  "otherwise choose a recording made by this program.");
        break;
    case Refusal::NotRecording:
    case Refusal::TooLarge:
        if (!saved)
            return QStringLiteral("Choose a recording made by this program.");
        break;
    }
    return QStringLiteral("It cannot be replayed as it is; the recording has to be made again.");
}

} // namespace recording
