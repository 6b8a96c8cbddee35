#pragma once
// ktl_utils: the small utility object each workbench window keeps; it has no
// behaviour of its own.

#include <QMutex>
#include <QObject>
#include <QString>

class QWidget;
class tt_tracker;

class ktl_utils : public QObject
{
    Q_OBJECT
public:
    explicit ktl_utils(QWidget *window);
};

// The text QString::number(double(v), 'f', 2) gives, made without the
// general conversion: the tables write thousands of such cells per cycle.
// Exact for every float (a float times 100 is exact in a double, and a tie
// rounds away from zero as Qt's conversion does); what is not finite, is
// large or rounds to zero goes to QString::number itself.
QString ktl_fixed2(float v);
// The same text written to `out` (room for kFixed2Chars), returning its length.
enum { kFixed2Chars = 64 };
int ktl_fixed2(float v, QChar *out);
// The text QString::number(v) gives (decimal, '-' before a negative),
// written to `out` (room for kIntegerChars), returning its length.
enum { kIntegerChars = 24 };
int ktl_integer(qlonglong v, QChar *out);
