#pragma once
// Names of the files that travel with a recording data file.
//
// The video sits beside the data file under its name with the last suffix
// replaced (the project file follows the same rule: projectFileNameFor in the
// project library). Writer and player use the same rule, and the name never
// falls onto the data file itself (a recording saved as "x.avi" keeps its
// data).
//
// Thread contract: pure functions; any thread.

#include <QString>

namespace recording {

// "<folder>/<name without its last suffix>.avi"
QString videoNameFor(const QString &dataFileName);
// "<folder>/<name without its last suffix>.kprj": the project file beside
// a recording (the project library's projectFileNameFor gives the same).
QString projectNameFor(const QString &dataFileName);
// "<data file>.saving" beside a data file in its private folder: what a save
// in progress changes beside the chosen name (see repairInterruptedSaves).
QString saveMarkerFor(const QString &dataFileName);
// ".<name>.verdanta-old" beside `name`: an old video or project that a save
// replaces keeps this name until the new data has moved.
QString asideNameFor(const QString &name);

// The program's own folder for recordings, in the user's data folder: where
// a save that finds no other place puts one, and where one is kept for the
// next start when the temporary folder has no room for it (in a folder of
// its run, see platform::makeOwnedFolder). "" when there is no data folder.
QString recordingsFolder();

} // namespace recording
