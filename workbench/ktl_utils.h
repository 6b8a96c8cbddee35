#pragma once
// ktl_utils: the small utility object each workbench window keeps; it has no
// behaviour of its own.
//
// ktl_trackerLock: the one lock that serialises every use of a tt_tracker by
// the workbench. The execution thread holds it for a whole cycle (the tracker
// call and the refresh of the views, which read the tracker context in
// place); the GUI thread holds it for every parameter, zone, unit and reset
// call and for every view operation that reads the context. Nobody emits a
// blocking queued signal or waits for another thread while holding it.

#include <QMutex>
#include <QObject>
#include <QString>

#include "fixedtext.h"

class QWidget;
class tt_tracker;

class ktl_utils : public QObject
{
    Q_OBJECT
public:
    explicit ktl_utils(QWidget *window);
};

// The lock of `tracker` (created on first use, kept for the process's life).
// Thread-safe; a null tracker gets a lock of its own as well.
QMutex *ktl_trackerLock(const tt_tracker *tracker);

// QString::number(double(v), 'f', 2), made fast (see drawing/fixedtext.h).
enum { kFixed2Chars = drawing::kFixed2Chars };
inline QString ktl_fixed2(float v) { return drawing::fixed2(v); }
// The same text written to `out` (room for kFixed2Chars), returning its length.
inline int ktl_fixed2(float v, QChar *out) { return drawing::fixed2(v, out); }
// The text QString::number(v) gives (decimal, '-' before a negative),
// written to `out` (room for kIntegerChars), returning its length.
enum { kIntegerChars = 24 };
int ktl_integer(qlonglong v, QChar *out);
