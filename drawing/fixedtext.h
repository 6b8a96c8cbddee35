#pragma once
// The text QString::number(double(v), 'f', 2) gives, made without the
// general conversion: the tables write thousands of such cells per cycle.
// Exact for every float (a float times 100 is exact in a double, and a tie
// rounds away from zero as Qt's conversion does). With stock drawing on it
// is Qt's conversion itself.
//
// Thread contract: none; any thread.

#include <QChar>
#include <QString>

namespace drawing {

enum { kFixed2Chars = 64 };
QString fixed2(float v);
// The same text written to `out` (room for kFixed2Chars), returning its length.
int fixed2(float v, QChar *out);

// The text QString::number(v) gives, written to `out` (room for
// kIntegerChars), returning its length.
enum { kIntegerChars = 24 };
int integerText(qlonglong v, QChar *out);

} // namespace drawing
