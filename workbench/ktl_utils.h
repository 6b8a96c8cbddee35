#pragma once
// ktl_utils: the small utility object each workbench window keeps; it has no
// behaviour of its own.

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

// QString::number(double(v), 'f', 2), made fast (see drawing/fixedtext.h).
enum { kFixed2Chars = drawing::kFixed2Chars };
inline QString ktl_fixed2(float v) { return drawing::fixed2(v); }
// The same text written to `out` (room for kFixed2Chars), returning its length.
inline int ktl_fixed2(float v, QChar *out) { return drawing::fixed2(v, out); }
// The text QString::number(v) gives (decimal, '-' before a negative),
// written to `out` (room for kIntegerChars), returning its length.
enum { kIntegerChars = drawing::kIntegerChars };
inline int ktl_integer(qlonglong v, QChar *out) { return drawing::integerText(v, out); }
