#pragma once
// General utilities beside the user interface: names of error codes, IPv4
// text, a colour table, rotation of point lists, window geometry in the
// settings store, and small numeric helpers with exactly defined rounding.
//
// Thread contract: the pure functions may be called from any thread; the
// window-geometry functions use widgets and belong to the GUI thread.

#include <QHash>
#include <QRgb>
#include <QList>
#include <QObject>
#include <QString>
#include <cstdint>

class QWidget;

class utils : public QObject
{
    Q_OBJECT
public:
    explicit utils(QObject *parent = nullptr);
};

// The name of codes 0..44 of the application's own error table; any other
// code gives "No valid error type Nr. " and the code read as signed.
QString errorName(uint32_t code);
// "a.b.c.d" in decimal without leading zeros.
QString ipToString(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
// Eight distinct colours (ARGB value), each mapped to "not used yet".
QHash<QRgb, bool> colourTable();
// Rotates the points counter-clockwise about the origin (y axis up), in
// place; false (and nothing changed) when the lists differ in length.
bool rotatePoints(double angleDegrees, QList<double> &xs, QList<double> &ys);

// Window geometry under "<base> is maxi", "<base> is mini", "<base> geometry"
// of the application's settings store.
void saveWindowGeometry(const QString &keyBase, QWidget *widget);
void restoreWindowGeometry(const QString &keyBase, QWidget *widget);
// The same with the window title as the key base; restoring leaves the
// geometry alone when nothing is stored.
void saveWindowGeometry(QWidget *widget);
void restoreWindowGeometry(QWidget *widget);

int32_t roundHalfAway(float x);
uint32_t roundToUnsigned(float x);
uint16_t roundHalfAway16(float x);
int32_t roundHalfUp(float x);
uint16_t clampRoundU16(long double x);
int16_t stepDownInt16(float x);
int32_t truncToInt(float x);
void seedRandom(uint16_t seed);
// A value in [min, max] from the C library's generator; min when min > max.
float randomInRange(float min, float max);
int signOf(float x);
bool isInRange(float value, float min, float max);
