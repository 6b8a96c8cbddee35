#pragma once
// One save of a recording under a chosen name: video, project and loss note
// first, the data last, so that the data's arrival is the moment the save happened. An
// older companion under the name keeps a hidden name until the data
// is in, and gets its name back when the save fails. A marker beside the data
// in its private folder names what is about to change, for
// recording::repairInterruptedSaves after a kill. Used by the save at a
// recording's stop (the data moves) and of a left recording (it is copied).
//
// Thread contract: any thread (a save's worker); one save of a file at a time.

#include <QList>
#include <QString>

#include <functional>
#include <utility>

namespace recording {

// `dataFile` is the recording's data file in its private folder, `place` the
// name chosen for it. `companions` are (file in the private folder, its name
// beside `place`) pairs. A pair whose file does not exist removes the old
// file of its name with the save (the operator agreed to replace every file
// of the chosen name, and it would pass for the new data's own).
// `placeData` puts the data under `place` whole, in one rename, and says why
// not. True when everything is in place; else false with `why` set and the
// names beside `place` as they were.
bool saveWithCompanions(const QString &dataFile, const QString &place,
                        const QList<std::pair<QString, QString>> &companions,
                        const std::function<bool(QString *why)> &placeData, QString *why);

} // namespace recording
