#pragma once
// Small recording files for the tests: a header and records whose time stamps
// and frame counters the test chooses.

#include "recheader.h"

#include <QByteArray>
#include <QString>
#include <QVector>

namespace rectest {

struct Spec {
    uint32_t productCode = 6400;
    uint32_t frameSize = 100;
    QVector<qint64> stamps;          // one per record
    QVector<quint16> counters;       // one per record (default: 1, 2, 3, ...)
    QVector<quint32> times;          // the sensor's, one per record (default: 0, a time that does not move)
};

QByteArray recordingBytes(const Spec &spec);
bool writeFile(const QString &path, const QByteArray &bytes);
// The whole file, or an empty array when it cannot be read.
QByteArray readFile(const QString &path);
// The byte at `offset` of frame k (1-based) as written by recordingBytes: a
// pattern that differs per frame.
char patternByte(int frame, int offset);
// Every test gets its own settings and folders.
void isolate();

} // namespace rectest
