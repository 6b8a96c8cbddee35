#pragma once
// The start-resolution file `resolution.cfg` in the application folder: one
// line "<width>x<height>" (lower-case x, decimal, no line end). It exists only
// while the start-resolution option is on. Read by the outer window, written
// and deleted by the settings dialog.
//
// Thread contract: any thread; no state.

#include <QSize>
#include <QString>

namespace resolutionfile {

// The file's path in the application folder.
QString path();
// Splits a line at every lower-case "x" (empty parts kept); valid only with
// exactly two parts that are both decimal integers.
bool parseLine(const QString &line, QSize *size);
// Reads the first line of the file; false when missing, unreadable or invalid.
bool read(const QString &filePath, QSize *size);
// Replaces the whole file with "<width>x<height>" through a temporary file, so
// a failed write never leaves half a line behind; false when it fails, with
// the reason in `error` when given.
bool write(const QString &filePath, int width, int height, QString *error = nullptr);

} // namespace resolutionfile
