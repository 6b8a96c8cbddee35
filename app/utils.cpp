/*
 * Collects small independent helpers for text, colours, geometry and numbers. Most work from their
 * arguments alone; the exceptions are the random functions, which share the C library's generator,
 * and the window functions, which meet in the settings store. A saved window is found again only
 * under the same key base, and both restore functions go through restoreGeometry. The rounding
 * helpers differ in how they treat negative and out-of-range input, so one cannot simply stand in
 * for another.
 */
#include "utils.h"
#include "settingskeys.h"
#include "usersettings.h"

#include <QColor>
#include <QRect>
#include <QWidget>
#include <cmath>
#include <cstdlib>

namespace {

// The spacing of float values just above 1, used as the tolerance in the range checks below.
const float kEps32 = 1.1920929e-7f;
const long double kEps64 = 2.220446e-16L;


const char *const kErrorNames[] = {
    "ERR_OK",
    "ERR_DLL_NOT_FINISHED",
    "ERR_HANDLE_NOT_INITIALISED",
    "ERR_SYSTEM_ALREADY_INITIALISED",
    "ERR_SYSTEM_NOT_INITIALISED",
    "ERR_SYSTEM_NO_SYSTEM_INITIALISED",
    "ERR_CMD_SOCKET_MEMORY",
    "ERR_CMD_SOCKET_NOT_CONNECTED",
    "ERR_CMD_SOCKET_CONNECTION_LOST",
    "ERR_CMD_NOT_ACCEPTED",
    "ERR_CMD_NOT_READABLE",
    "ERR_CMD_NOT_WRITEABLE",
    "ERR_CMD_DATA_CORRUPTED",
    "ERR_CMD_NOT_ENOUGH_DATA",
    "ERR_CMD_NOT_ENOUGH_PARAMETER",
    "ERR_CMD_NOT_VALID_FOR_ALL_MODULES",
    "ERR_CMD_ID_NOT_ANSWERED",
    "ERR_CMD_PORT_NOT_VALID",
    "ERR_CMD_STREAM_NOT_OPEN",
    "ERR_CREATE_HANDLE",
    "ERR_OBJECT_SERVER_NOT_LISTEN",
    "ERR_OBJECT_SERVER_NOT_CONNECTED",
    "ERR_OBJECT_SOCKET_NOT_CONNECTED",
    "ERR_OBJECT_SOCKET_NO_CONNECTION_AVAILABLE",
    "ERR_OBJECT_SOCKET_NO_MATCHING_IP_ADDRESSE",
    "ERR_OBJECT_SOCKET_CONNECTION_LOST",
    "ERR_OBJECT_NOT_ENOUGH_DATA_AVAILABLE",
    "ERR_OBJECT_DATA_CORRUPTED",
    "ERR_OBJECT_STILL_DATA_AVAILABLE",
    "ERR_OBJECT_STREAM_NOT_OPEN",
    "ERR_SYSTEM_ERROR_HANDLING",
    "ERR_SYSTEM_FILENAME_NOT_VALID",
    "ERR_OBJECT_DATA_SIZE",
    "ERR_CMD_NOT_ENOUGH_DATA_WRITTEN",
    "ERR_CMD_TOO_MUCH_DATA_TO_READ",
    "ERR_CMD_CANT_START_UPDATE_PROCESS",
    "ERR_UPDATE_SOCKET_NOT_CONNECTED",
    "ERR_UPDATE_SOCKET_NOT_DISCONNECTED",
    "ERR_UPDATE_FILE_SIZE_ERROR",
    "ERR_UPDATE_FILE_NOT_WRITTEN",
    "ERR_UPDATE_FILE_NOT_ACCEPTED",
    "ERR_UPDATE_FILE_CANT_OPEN",
    "ERR_UPDATE_SENSOR",
    "ERR_UPDATE_SYSTEM",
    "ERR_SYSTEM_RESTART",
};
// errorName tests against the same 45, so a new name needs both numbers raised.
static_assert(sizeof(kErrorNames) / sizeof(kErrorNames[0]) == 45, "codes 0..44");

} // namespace

utils::utils(QObject *parent)
    : QObject(parent)
{
}

QString errorName(uint32_t code)
{
    if (code < 45)
        return QString::fromLatin1(kErrorNames[code]);
    // Read as signed, 4294967295 shows as -1.
    return QStringLiteral("No valid error type Nr. ") + QString::number(static_cast<int32_t>(code));
}

QString ipToString(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    return QStringLiteral("%1.%2.%3.%4").arg(a).arg(b).arg(c).arg(d);
}

QHash<QRgb, bool> colourTable()
{
    // Hue, saturation, value and alpha. The last row has value 0 and so comes out black whatever
    // its hue. The table is a hash, so the order of the rows does not survive.
    static const int hues[8][4] = {{0, 255, 240, 255},   {30, 255, 240, 255},  {90, 255, 200, 255},
                                   {180, 255, 190, 255}, {210, 255, 240, 255}, {240, 255, 240, 255},
                                   {270, 255, 240, 255}, {60, 255, 0, 255}};
    QHash<QRgb, bool> table;
    for (const auto &h : hues)
        table.insert(QColor::fromHsv(h[0], h[1], h[2], h[3]).toRgb().rgba(), false);
    return table;
}

bool rotatePoints(double angleDegrees, QList<double> &xs, QList<double> &ys)
{
    if (xs.size() != ys.size())
        return false;
    const double a = angleDegrees * 3.141592653589793 / 180.0;
    const double c = std::cos(a);
    const double s = std::sin(a);
    // Each new coordinate needs both old ones, so the results are gathered apart and assigned at
    // the end. A turn of 90 degrees takes (1, 0) to (0, 1), up to rounding.
    QList<double> nx;
    QList<double> ny;
    nx.reserve(xs.size());
    ny.reserve(ys.size());
    for (int i = 0; i < xs.size(); ++i) {
        nx.append(c * xs.at(i) - s * ys.at(i));
        ny.append(s * xs.at(i) + c * ys.at(i));
    }
    xs = nx;
    ys = ny;
    return true;
}

void saveWindowGeometry(const QString &keyBase, QWidget *widget)
{
    using namespace platform::setting;
    platform::writeSettingValues({{&WindowMaximised, widget->isMaximized()},
                                  {&WindowMinimised, widget->isMinimized()},
                                  {&WindowGeometry, widget->geometry()}},
                                 keyBase);
}

static void restoreGeometry(const QString &keyBase, QWidget *widget, bool withDefault)
{
    using namespace platform::setting;
    // Maximised is tested first and wins over minimised; in either case the stored rectangle is
    // not applied.
    if (platform::readSetting(WindowMaximised, keyBase).toBool()) {
        widget->showMaximized();
        return;
    }
    if (platform::readSetting(WindowMinimised, keyBase).toBool()) {
        widget->showMinimized();
        return;
    }
    // Without a default, a window with no stored place keeps its own.
    const QString key = WindowGeometry.keyFor(keyBase);
    // Reads the store directly, because isValid must tell a missing value from a stored one. An
    // empty key counts as missing.
    const QVariant stored = key.isEmpty() ? QVariant() : platform::settingsValue(WindowGeometry.store, key);
    // An all-zero rectangle counts as no stored place, and so does a value that cannot be read as
    // a rectangle, since toRect then returns an equal one.
    if (!withDefault && (!stored.isValid() || stored.toRect() == QRect(0, 0, 0, 0)))
        return;
    const QRect rect = (stored.isValid() ? stored : WindowGeometry.defaultValue).toRect();
    widget->setGeometry(rect);
}

void restoreWindowGeometry(const QString &keyBase, QWidget *widget)
{
    restoreGeometry(keyBase, widget, true);
}

void saveWindowGeometry(QWidget *widget)
{
    // The title is the key, so it must be the same at saving and at restoring.
    saveWindowGeometry(widget->windowTitle(), widget);
}

void restoreWindowGeometry(QWidget *widget)
{
    restoreGeometry(widget->windowTitle(), widget, false);
}

int32_t roundHalfAway(float x)
{
    // The cast cuts towards zero, so the half is added away from zero: 2.5 gives 3 and -2.5 gives
    // -3. The result must fit int32_t.
    return x >= 0 ? static_cast<int32_t>(x + 0.5f) : static_cast<int32_t>(x - 0.5f);
}

uint32_t roundToUnsigned(float x)
{
    return x < 0 ? 0u : static_cast<uint32_t>(x + 0.5f);
}

uint16_t roundHalfAway16(float x)
{
    // Negative values pass through int16_t and keep their two's complement bits: -1.5 becomes -2,
    // returned as 65534.
    const int16_t v = x >= 0 ? static_cast<int16_t>(x + 0.5f) : static_cast<int16_t>(x - 0.5f);
    return static_cast<uint16_t>(v);
}

int32_t roundHalfUp(float x)
{
    return static_cast<int32_t>(x + 0.5f);
}

uint16_t clampRoundU16(long double x)
{
    // Both limits are tested before the cast, which is undefined outside the target's range. So -3
    // gives 0, 70000 gives 65535 and 12.5 gives 13.
    if (x <= -kEps64)
        return 0;
    if (x - 65535.0L >= kEps64)
        return 65535;
    return static_cast<uint16_t>(x + 0.5L);
}

int16_t stepDownInt16(float x)
{
    const int16_t t = static_cast<int16_t>(x);
    // Every negative input goes one below its truncated value: -2.5 gives -3, and so does the
    // whole number -2.0, unlike floor.
    return x < 0 ? static_cast<int16_t>(t - 1) : t;
}

int32_t truncToInt(float x)
{
    return static_cast<int32_t>(x);
}

void seedRandom(uint16_t seed)
{
    // The generator is shared by the whole process, so other callers of rand also advance the
    // sequence that randomInRange draws from.
    std::srand(seed);
}

float randomInRange(float min, float max)
{
    // Keeps r in 0..32767 whatever RAND_MAX is, so the fraction below runs from 0 to 1 with both
    // ends reachable. For 10 and 20, r = 0 gives 10 and r = 32767 gives 20.
    const int r = std::rand() % 32768;
    const long double f = static_cast<long double>(min)
                          + static_cast<long double>(max - min) * (static_cast<long double>(r) / 32767.0L);
    // With swapped limits such as 5 and 3, either this test or the last one ends in min, here 5.
    if (f - max >= kEps32)
        return (max - min > -kEps32) ? max : min;
    return (f - min > -kEps32) ? static_cast<float>(f) : min;
}

int signOf(float x)
{
    if (x > 0)
        return 1;
    if (x < 0)
        return -1;
    // Zero of either sign ends here, and so does NaN, for which both comparisons are false.
    return 0;
}

bool isInRange(float value, float min, float max)
{
    // Both limits belong to the range, and a value less than kEps32 outside still passes. NaN
    // fails.
    return value - min > -kEps32 && max - value > -kEps32;
}
