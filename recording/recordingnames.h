#pragma once
// Names of the files that travel with a recording data file.
//
// The video and the project file sit beside the data file under its name with
// the last suffix replaced. Writer and player use the same rule, and neither
// name ever falls onto the data file itself (a recording saved as "x.avi" or
// "x.kprj" keeps its data).
//
// Thread contract: pure functions; any thread.

#include <QString>

namespace recording {

// "<folder>/<name without its last suffix>.avi"
QString videoNameFor(const QString &dataFileName);
// "<folder>/<name without its last suffix>.kprj"
QString projectNameFor(const QString &dataFileName);

} // namespace recording
