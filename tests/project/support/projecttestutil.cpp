/*
 * Builds site plans with known values and reports where two of them differ, so a test can fill one
 * plan, write it, read it into a second and expect an empty list. The filled values come from the
 * case flags and fixed formulas over the slot indexes, so most mixed-up slots show as wrong
 * numbers. The comparison walks the records slot by slot and gathers a text line per mismatch
 * instead of stopping at the first. A separate recorder hands out callbacks that append to its own
 * lists, which keeps the order of a load's calls and the guard value at each.
 */
#include "projecttestutil.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstring>

#include "platform.h"

namespace projecttest {

void isolate()
{
    // Qt then answers its standard locations with test folders instead of the user's own, so this
    // has to come before the code under test looks up a path.
    QStandardPaths::setTestModeEnabled(true);
    // Static because QTemporaryDir deletes its folder when destroyed: a plain local would remove
    // it on return and leave the platform layer with a path to nothing. A second call reuses the
    // same folder.
    static QTemporaryDir appFolder;
    platform::setApplicationFolder(appFolder.path());
}

// The caller owns the plan through the returned pointer. Every call builds a new one, so a test
// can write from one plan and read into another.
std::unique_ptr<swplot> makePlan()
{
    std::unique_ptr<swplot> plan(new swplot(nullptr, 6400, 0));
    plan->resize(400, 300);
    return plan;
}

// The folder is read from the environment on each call and the file's existence is not checked.
// With the variable unset the result is just "/" plus the name, so a test then fails when it opens
// the file.
QString dataFile(const QString &name)
{
    return qEnvironmentVariable("VERDANTA_TEST_DATA") + QLatin1Char('/') + name;
}

void setName(char *field, uint8_t &length, int size, const QString &text)
{
    platform::toFixedField(text, field, size, false);
    // The length counts bytes after the conversion to the local 8-bit encoding, not characters,
    // and is capped at the field: 17 bytes in a field of 20 give 17, 440 bytes in a field of 255
    // give 255. A size above 255 would not fit the one-byte length.
    length = uint8_t(qMin(platform::toLocal8(text).size(), size));
}

namespace {

// Fills one event zone from the sensor index s and the running number i, not from the slot it
// lands in. The quotes, ampersand and angle brackets in the name are characters that XML must
// escape, so a round trip also exercises the escaping.
void fillZone(sw_eventzones_t &z, int s, int i)
{
    z.enable = 1;
    setName(z.zoneName, z.zoneNameLength, SW_NAME_SIZE,
            QStringLiteral("Lane %1 & \"%2\" <in>").arg(s).arg(i));
    // Gives 3 to 6 points, so neighbouring zones differ in how many slots they use. For s = 0 and
    // i = 1 there are 4 points, and the third (k = 2) is at x = 10.25 + 14 + 1 = 25.25, y = 20.5 -
    // 6 = 14.5.
    z.nrOfZonePoints = 3 + i % 4;
    for (int k = 0; k < z.nrOfZonePoints; ++k)
        z.zonePoints[k] = {10.25f + 7 * k + i, 20.5f - 3 * k + s};
    z.zoneType = i % 4;
    // Starts at 200 so that the value needs all eight bits: reading it as a signed byte would turn
    // it negative. It stays distinct up to i = 55, after which the cast wraps to 0.
    z.phaseNumber = uint8_t(200 + i);
    z.outputNumber = uint8_t(7 + i);
    // Delay and extend always add up to 20, for example 4 and 16 for i = 25. They are equal only
    // when i % 21 is 10, so swapping the two fields shows up in the other zones.
    z.eventMessageDelay = uint16_t(i % 21);
    z.eventMessageExtend = uint16_t(20 - i % 21);
    z.etaEnable = 1;
    z.etaPointX = 33.75f + i;
    z.etaPointY = -12.5f;
    // Only every third condition is filled. The ones between keep what the plan had, so a reader
    // that packs the enabled conditions together puts them in the wrong slots and is noticed.
    for (int c = 0; c < SW_MAX_CONDITIONS; c += 3) {
        sw_condition_t &co = z.conditions[c];
        co.enable = 1;
        co.outputNumber = uint8_t(c + 1);
        co.conditionClass = c % 8;
        co.direction = c % 3;
        co.velocityMin = 5.5f + c;
        co.velocityMax = 88.45f;
        co.queuelengthMin = 1.75f;
        co.queuelengthMax = 120.0f;
        co.eventMessageDelay = uint16_t(2 + c);
        co.eventMessageExtend = uint16_t(5 + c);
        co.etaMin = 0.5f;
        co.etaMax = 12.0f;
        co.nrPedestMin = 1;
        co.nrPedestMax = 9;
        co.nrCarsMin = 2;
        co.nrCarsMax = 30;
        co.nrSmallTrucksMin = 3;
        co.nrSmallTrucksMax = 40;
        co.nrBigTrucksMin = 4;
        co.nrBigTrucksMax = 50;
    }
}

} // namespace

// Overwrites only what the case asks for and clears nothing, so it expects a fresh plan; a second
// call with fewer flags would leave the earlier zones and labels in place.
void fillSite(swplot &plan, const SiteCase &c)
{
    plan.backgroundPosX = -120.5f;
    plan.backgroundPosY = 44.25f;
    plan.backgroundRotation = -33.5f;
    plan.backgroundScale = 150.0f;
    plan.zoom = 1.25f;
    plan.referenceLength = 12.5f;
    plan.meterPerPixel = 0.0370123f;      // kept exactly, not to two decimals
    plan.referenceLine[0] = 10.0f;
    plan.referenceLine[1] = 20.0f;
    plan.referenceLine[2] = 347.75f;
    plan.referenceLine[3] = 20.0f;
    plan.showRadar = 0;
    plan.showReference = 1;
    plan.adjustTrackToLane = 1;
    plan.hideSensorBeam = 1;
    plan.hideBackgroundImage = 0;
    plan.hideClass = 1;
    plan.showObjectID = 1;
    if (c.imperial) {
        plan.distanceUnit = 2;
        plan.velocityUnit = 3;
    }
    // One sensor is always filled, even with all flags off. The second gets shifted values, such
    // as position x 190.5 instead of 150.5 and height 7.75 instead of 6.75, so exchanging the two
    // sensors is visible.
    const int sensors = c.twoSensors ? 2 : 1;
    plan.nrOfSensors = uint8_t(sensors);
    for (int s = 0; s < sensors; ++s) {
        sw_sensor_t &sen = plan.sensors[s];
        sen.present = 1;
        sen.positionX = 150.5f + 40 * s;
        sen.positionY = 210.25f;
        sen.azimuthAngle = 12.5f - s;
        sen.elevationAngle = -7.25f;
        sen.roadGradientAngle = 1.5f;
        sen.installationHeight = 6.75f + s;
        sen.maxStopTime = uint16_t(1200 + s);
        sen.frequencyChannel = uint8_t(3 + s);
        sen.highwayMode = 1;
        // Positions to about 10 cm: two decimals would move them by up to 1 km.
        sen.gpsLat = 48.137154f;
        sen.gpsLng = -11.575382f;
        // The step of 7 spreads the zones: i = 0, 1, 2 give 0, 7 and 14 before the modulo. While 7
        // does not divide the slot count, no slot is filled twice until i reaches that count.
        if (c.eventZones)
            for (int i = 0; i < c.zonesPerSensor; ++i)
                fillZone(sen.eventZones[i * 7 % SW_MAX_EVENT_ZONES], s, i);
        if (c.ignoreZones) {
            for (int i = 0; i < SW_MAX_IGNORE_ZONES; i += 4) {
                sw_ignorezones_t &z = sen.ignoreZones[i];
                z.enable = 1;
                z.ignoreEverything = uint8_t(i % 2 == 0);
                setName(z.zoneName, z.zoneNameLength, SW_NAME_SIZE,
                        QStringLiteral("Fence %1").arg(i));
                // The count equals the capacity, so the last point slot is exercised too. The
                // points of a zone lie in a row: for i = 4 and k = 2 the point is (22.5, 11.75).
                z.nrOfZonePoints = SW_MAX_IGNORE_ZONE_POINTS;
                for (int k = 0; k < z.nrOfZonePoints; ++k)
                    z.zonePoints[k] = {float(k * 11) + 0.5f, float(i * 3) - 0.25f};
            }
        }
    }
    if (c.lineals) {
        // Widely spaced slots with gaps between them: the index has to survive the round trip,
        // because the comparison pairs slots by number. Slot 57 runs from (58.5, 2.25) to (300,
        // 52.25).
        for (int j : {0, 57, 99}) {
            sw_lineal_t &l = plan.lineals[j];
            l.enable = 1;
            l.point0X = 1.5f + j;
            l.point0Y = 2.25f;
            l.point1X = 300.0f;
            l.point1Y = -4.75f + j;
        }
    }
    if (c.labels) {
        for (int j : {0, 12, 99}) {
            sw_label_t &l = plan.labels[j];
            l.enable = 1;
            // 300 characters: the record keeps the first 255.
            setName(l.text, l.textLength, SW_LABEL_TEXT_SIZE,
                    QStringLiteral("Crossing <%1> & \"more\" ").arg(j).repeated(20));
            l.positionX = 55.5f;
            l.positionY = 66.75f + j;
            l.fontSize = 14;
            l.fontBold = 1;
            // True for the middle label only, so the underline flag is tested in both states while
            // bold and italic stay on.
            l.fontUnderline = j == 12;
            l.fontItalic = 1;
            l.rotationAngle = -45.0f;
            l.textcolorRed = 255;
            l.textcolorGreen = j;
            l.textcolorBlue = 7;
        }
    }
    // The red square covers pixels 4 to 11 both ways and is off centre in the 32 x 24 image, so a
    // mirrored or rotated background would differ. Creating the pixmap needs a running GUI
    // application.
    if (c.background) {
        QImage img(32, 24, QImage::Format_ARGB32);
        img.fill(QColor(10, 200, 30));
        QPainter p(&img);
        p.fillRect(4, 4, 8, 8, Qt::red);
        // The painter has to let go of the image before it is converted, as painting must be
        // finished by then.
        p.end();
        *plan.backgroundSource = QPixmap::fromImage(img);
    }
}

QStringList differences(const swplot &a, const swplot &b)
{
    QStringList out;
    // Compares without tolerance. A float converts to double exactly, so the smallest change
    // counts, and nine significant digits are enough to print two different floats differently. A
    // NaN is reported even when both sides hold it.
    auto cmp = [&](const QString &what, double x, double y) {
        if (x != y)
            out << QStringLiteral("%1: %2 != %3").arg(what).arg(x, 0, 'g', 9).arg(y, 0, 'g', 9);
    };
    // Looks at the whole field, including the bytes after the text. Two equal names with different
    // padding therefore count as different.
    auto cmpBytes = [&](const QString &what, const char *x, const char *y, int n) {
        if (std::memcmp(x, y, size_t(n)) != 0)
            out << what + QStringLiteral(": bytes differ");
    };
    cmp("backgroundPosX", a.backgroundPosX, b.backgroundPosX);
    cmp("backgroundPosY", a.backgroundPosY, b.backgroundPosY);
    cmp("backgroundRotation", a.backgroundRotation, b.backgroundRotation);
    cmp("backgroundScale", a.backgroundScale, b.backgroundScale);
    cmp("zoom", a.zoom, b.zoom);
    cmp("referenceLength", a.referenceLength, b.referenceLength);
    cmp("meterPerPixel", a.meterPerPixel, b.meterPerPixel);
    for (int r = 0; r < 4; ++r)
        cmp(QStringLiteral("referenceLine %1").arg(r), a.referenceLine[r], b.referenceLine[r]);
    cmp("nrOfSensors", a.nrOfSensors, b.nrOfSensors);
    cmp("showRadar", a.showRadar, b.showRadar);
    cmp("showReference", a.showReference, b.showReference);
    cmp("adjustTrackToLane", a.adjustTrackToLane, b.adjustTrackToLane);
    cmp("hideSensorBeam", a.hideSensorBeam, b.hideSensorBeam);
    cmp("hideBackgroundImage", a.hideBackgroundImage, b.hideBackgroundImage);
    cmp("hideClass", a.hideClass, b.hideClass);
    cmp("showObjectID", a.showObjectID, b.showObjectID);
    // Both sides are brought to one pixel format first, so only size and pixels matter and not how
    // the image was stored. Two empty backgrounds compare equal.
    if (a.backgroundSource->toImage().convertToFormat(QImage::Format_ARGB32)
        != b.backgroundSource->toImage().convertToFormat(QImage::Format_ARGB32))
        out << QStringLiteral("background image");
    // The count comes from the first plan and is limited to two. If the second plan has another
    // count, the nrOfSensors line above has already reported it.
    for (int s = 0; s < qMin<int>(a.nrOfSensors, 2); ++s) {
        const sw_sensor_t &x = a.sensors[s];
        const sw_sensor_t &y = b.sensors[s];
        const QString p = QStringLiteral("sensor %1 ").arg(s);
        cmp(p + "present", x.present, y.present);
        cmp(p + "positionX", x.positionX, y.positionX);
        cmp(p + "positionY", x.positionY, y.positionY);
        cmp(p + "azimuthAngle", x.azimuthAngle, y.azimuthAngle);
        cmp(p + "elevationAngle", x.elevationAngle, y.elevationAngle);
        cmp(p + "roadGradientAngle", x.roadGradientAngle, y.roadGradientAngle);
        cmp(p + "installationHeight", x.installationHeight, y.installationHeight);
        cmp(p + "maxStopTime", x.maxStopTime, y.maxStopTime);
        cmp(p + "frequencyChannel", x.frequencyChannel, y.frequencyChannel);
        cmp(p + "highwayMode", x.highwayMode, y.highwayMode);
        cmp(p + "gpsLat", x.gpsLat, y.gpsLat);
        cmp(p + "gpsLng", x.gpsLng, y.gpsLng);
        // Every slot is compared, enabled or not, so a zone that lands in the wrong slot gives
        // differences in both places and leftovers in a disabled slot are found as well.
        for (int z = 0; z < SW_MAX_EVENT_ZONES; ++z) {
            const sw_eventzones_t &u = x.eventZones[z];
            const sw_eventzones_t &v = y.eventZones[z];
            const QString q = p + QStringLiteral("zone %1 ").arg(z);
            cmp(q + "enable", u.enable, v.enable);
            cmp(q + "nameLength", u.zoneNameLength, v.zoneNameLength);
            cmpBytes(q + "name", u.zoneName, v.zoneName, SW_NAME_SIZE);
            cmp(q + "points", u.nrOfZonePoints, v.nrOfZonePoints);
            // Only the points the first plan counts are compared; what lies in the slots behind
            // them is ignored. The clamp keeps a broken count, negative or above 20, from indexing
            // outside the array.
            for (int k = 0; k < qBound(0, int(u.nrOfZonePoints), 20); ++k) {
                cmp(q + QStringLiteral("point %1 x").arg(k), u.zonePoints[k].x, v.zonePoints[k].x);
                cmp(q + QStringLiteral("point %1 y").arg(k), u.zonePoints[k].y, v.zonePoints[k].y);
            }
            cmp(q + "zoneType", u.zoneType, v.zoneType);
            cmp(q + "phase", u.phaseNumber, v.phaseNumber);
            cmp(q + "output", u.outputNumber, v.outputNumber);
            cmp(q + "delay", u.eventMessageDelay, v.eventMessageDelay);
            cmp(q + "extend", u.eventMessageExtend, v.eventMessageExtend);
            cmp(q + "etaEnable", u.etaEnable, v.etaEnable);
            cmp(q + "etaX", u.etaPointX, v.etaPointX);
            cmp(q + "etaY", u.etaPointY, v.etaPointY);
            for (int c = 0; c < SW_MAX_CONDITIONS; ++c) {
                const sw_condition_t &m = u.conditions[c];
                const sw_condition_t &n = v.conditions[c];
                const QString r = q + QStringLiteral("condition %1 ").arg(c);
                cmp(r + "enable", m.enable, n.enable);
                cmp(r + "output", m.outputNumber, n.outputNumber);
                cmp(r + "class", m.conditionClass, n.conditionClass);
                cmp(r + "direction", m.direction, n.direction);
                cmp(r + "vmin", m.velocityMin, n.velocityMin);
                cmp(r + "vmax", m.velocityMax, n.velocityMax);
                cmp(r + "qmin", m.queuelengthMin, n.queuelengthMin);
                cmp(r + "qmax", m.queuelengthMax, n.queuelengthMax);
                cmp(r + "delay", m.eventMessageDelay, n.eventMessageDelay);
                cmp(r + "extend", m.eventMessageExtend, n.eventMessageExtend);
                cmp(r + "etaMin", m.etaMin, n.etaMin);
                cmp(r + "etaMax", m.etaMax, n.etaMax);
                // Reads eight bytes starting at nrPedestMin as one block, which relies on the
                // eight one-byte counts lying side by side in the record. A change of their order
                // or width has to be followed here.
                cmpBytes(r + "counts", reinterpret_cast<const char *>(&m.nrPedestMin),
                         reinterpret_cast<const char *>(&n.nrPedestMin), 8);
            }
        }
        for (int i = 0; i < SW_MAX_IGNORE_ZONES; ++i) {
            const sw_ignorezones_t &u = x.ignoreZones[i];
            const sw_ignorezones_t &v = y.ignoreZones[i];
            const QString q = p + QStringLiteral("ignore zone %1 ").arg(i);
            cmp(q + "enable", u.enable, v.enable);
            cmp(q + "everything", u.ignoreEverything, v.ignoreEverything);
            cmp(q + "nameLength", u.zoneNameLength, v.zoneNameLength);
            cmpBytes(q + "name", u.zoneName, v.zoneName, SW_NAME_SIZE);
            cmp(q + "points", u.nrOfZonePoints, v.nrOfZonePoints);
            for (int k = 0; k < qBound(0, int(u.nrOfZonePoints), 10); ++k) {
                cmp(q + QStringLiteral("point %1 x").arg(k), u.zonePoints[k].x, v.zonePoints[k].x);
                cmp(q + QStringLiteral("point %1 y").arg(k), u.zonePoints[k].y, v.zonePoints[k].y);
            }
        }
    }
    for (int j = 0; j < SW_MAX_LINEALS; ++j) {
        const sw_lineal_t &u = a.lineals[j];
        const sw_lineal_t &v = b.lineals[j];
        const QString q = QStringLiteral("lineal %1 ").arg(j);
        cmp(q + "enable", u.enable, v.enable);
        cmp(q + "x1", u.point0X, v.point0X);
        cmp(q + "y1", u.point0Y, v.point0Y);
        cmp(q + "x2", u.point1X, v.point1X);
        cmp(q + "y2", u.point1Y, v.point1Y);
    }
    for (int j = 0; j < SW_MAX_LABELS; ++j) {
        const sw_label_t &u = a.labels[j];
        const sw_label_t &v = b.labels[j];
        const QString q = QStringLiteral("label %1 ").arg(j);
        cmp(q + "enable", u.enable, v.enable);
        cmp(q + "textLength", u.textLength, v.textLength);
        cmpBytes(q + "text", u.text, v.text, SW_LABEL_TEXT_SIZE);
        cmp(q + "x", u.positionX, v.positionX);
        cmp(q + "y", u.positionY, v.positionY);
        cmp(q + "fontSize", u.fontSize, v.fontSize);
        cmp(q + "bold", u.fontBold, v.fontBold);
        cmp(q + "underline", u.fontUnderline, v.fontUnderline);
        cmp(q + "italic", u.fontItalic, v.fontItalic);
        cmp(q + "rotation", u.rotationAngle, v.rotationAngle);
        cmp(q + "red", u.textcolorRed, v.textcolorRed);
        cmp(q + "green", u.textcolorGreen, v.textcolorGreen);
        cmp(q + "blue", u.textcolorBlue, v.textcolorBlue);
    }
    return out;
}

QByteArray withoutDate(QByteArray document)
{
    // The pattern stops at the next quote, so later attributes survive: date="old" Version="1.0"
    // becomes date="" Version="1.0". All matches are replaced, and the attribute itself stays with
    // an empty value.
    const QString s = QString::fromUtf8(document).replace(
        QRegularExpression(QStringLiteral("date=\"[^\"]*\"")), QStringLiteral("date=\"\""));
    return s.toUtf8();
}

// The callbacks hold a pointer to this log, so it must outlive the hooks and must not be moved
// while they are in use. Repeated loads append to the same lists.
ProjectWizardHooks HookLog::hooks()
{
    ProjectWizardHooks h;
    auto note = [this](const QString &line) {
        calls << line;
        // Keeps the first word of the line and the guard at that moment: "scale 150" called under
        // guard 1 adds "scale 1".
        guardTrace << QStringLiteral("%1 %2").arg(line.section(QLatin1Char(' '), 0, 0)).arg(guard);
    };
    // Returns the previous value so that the caller can put it back later. It is not logged
    // itself; its effect shows in guardTrace at the next recorded call.
    h.setUpdateGuard = [this](int v) {
        const int old = guard;
        guard = v;
        return old;
    };
    // The wizard's own fill slots clear the guard when they return.
    h.updateBackgroundRotation = [this, note](float a) {
        // Noted before the guard is cleared, so the trace holds the value the loader had set. The
        // next call is traced with 0 unless the loader sets the guard again.
        note(QStringLiteral("rotation %1").arg(double(a)));
        guard = 0;
    };
    h.updateBackgroundScale = [this, note](int s) {
        note(QStringLiteral("scale %1").arg(s));
        guard = 0;
    };
    h.setReferenceLength = [note](double v) { note(QStringLiteral("referenceLength %1").arg(v, 0, 'f', 2)); };
    // Reads the member at call time and leaves no line, so a test can change the selection after
    // the hooks were handed out.
    h.selectedSensor = [this]() { return selected; };
    h.sensorCountChanged = [note](int n) { note(QStringLiteral("sensorCount %1").arg(n)); };
    h.clearEventZones = [note]() { note(QStringLiteral("clearEventZones")); };
    h.addEventZone = [note](bool only, QString name, uint8_it i) {
        note(QStringLiteral("addEventZone %1 %2 %3").arg(only).arg(name).arg(i));
    };
    // The name is cut by its stored length because a full field need not end in a zero byte. It is
    // inserted last, so a percent sign in it is not taken for a placeholder.
    h.eventZoneSettings = [note](sw_eventzones_t z, uint8_it i) {
        note(QStringLiteral("eventZoneSettings %1 %2").arg(i).arg(
            QString::fromLatin1(z.zoneName, z.zoneNameLength)));
    };
    h.clearIgnoreZones = [note]() { note(QStringLiteral("clearIgnoreZones")); };
    h.addIgnoreZone = [note](bool only, QString name, uint8_it i) {
        note(QStringLiteral("addIgnoreZone %1 %2 %3").arg(only).arg(name).arg(i));
    };
    h.ignoreZoneSettings = [note](sw_ignorezones_t, uint8_it i) {
        note(QStringLiteral("ignoreZoneSettings %1").arg(i));
    };
    h.clearLineals = [note]() { note(QStringLiteral("clearLineals")); };
    h.addLineal = [note](QString item) { note(QStringLiteral("addLineal ") + item); };
    h.clearTextLabels = [note]() { note(QStringLiteral("clearTextLabels")); };
    h.addTextLabel = [note](bool only, QString name, uint8_it i) {
        note(QStringLiteral("addTextLabel %1 %2 %3").arg(only).arg(name).arg(i));
    };
    h.textLabelSettings = [note](sw_label_t, uint8_it i) {
        note(QStringLiteral("textLabelSettings %1").arg(i));
    };
    h.setViewCheckBox = [note](const QString &key, bool on) {
        note(QStringLiteral("checkBox %1 %2").arg(key).arg(on));
    };
    return h;
}

} // namespace projecttest
