/*
 * Finds out which format a project file has, and writes a site as format 1.1. A ProjectSite is the
 * copy that stands between the live plan and the XML: fromPlot or forWriting fills it,
 * writeProjectSite opens the target and has writeProjectDocument turn the copy into elements, and
 * applyTo puts a copy back into a plan. Measures are written either rounded to two decimals or as
 * exact text that reads back to the same float. The target is replaced only at the commit, so a
 * write that fails earlier leaves the previous file in place.
 */
#include "projectfile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QSaveFile>
#include <QRegularExpression>
#include <QTextStream>
#include <QXmlStreamReader>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "filecopy.h"
#include "platform.h"
#include "prompts.h"
#include "swplot.h"

namespace {

// Each setting is an empty element of this name whose one attribute is the key, such as Zoomfaktor
// with the value 1.00; the keys alone tell the settings apart.
const QString kConfiguration = QStringLiteral("Configuration");

// Characters XML 1.0 cannot carry at all (control characters other than tab,
// CR and LF). A name read from a sensor may hold such bytes; writing them would
// give a file that no reader accepts, so they are left out.
QString xmlSafe(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D)
            continue;
        if (u == 0xFFFE || u == 0xFFFF)
            continue;
        out.append(c);
    }
    return out;
}

// The stored length marks the end of the text, cut to the field: a length of 200 on a 64-byte
// field reads 64 bytes. The filter runs after decoding, since it judges characters and not local
// 8-bit bytes.
QString recordText(const char *field, int size, uint8_t length)
{
    return xmlSafe(platform::fromLocal8(field, qMin<int>(length, size)));
}

} // namespace

// ---- version --------------------------------------------------------------

namespace {

// The rule for a file without a readable root: the first of its first three
// lines that holds "<Config date=" decides.
ProjectFileVersion versionByFirstLines(QIODevice *device)
{
    // The XML reader has already consumed part of the device, so the lines are read again from the
    // start; a device that cannot go back is taken as 1.1.
    if (!device->seek(0))
        return ProjectFileVersion11;
    for (int i = 0; i < 3; ++i) {
        // A line is read up to 64 KiB: the root tag stands near the start, and
        // a file without line breaks must not be read whole.
        const QByteArray line = device->readLine(65536);
        // A line with the date but no 1.1 means 1.0. The match needs date to be the root's first
        // attribute, which is the order writeProjectDocument keeps.
        if (line.contains("<Config date="))
            return line.contains("1.1") ? ProjectFileVersion11 : ProjectFileVersion10;
        if (line.isEmpty() && device->atEnd())
            break;
    }
    return ProjectFileVersion11;
}

// Keys only one format has. Both readers take any key of an element, the
// root's too; the shared ones (site, view flags, lineals) tell nothing.
bool onlyInFormat11(const QString &key)
{
    // A number after Radarsensor_ marks format 1.1, where the sensor index is part of the key, as
    // in Radarsensor_0_Position_X. The pattern is static, so it is not built anew for each
    // attribute of the scan.
    static const QRegularExpression only11(
        QStringLiteral("^(Radarsensor_nrOfSensors$|Radarsensor_-?[0-9]+_|Textlabel_[0-9]+_)"));
    return only11.match(key).hasMatch();
}

bool onlyInFormat10(const QString &key)
{
    // Anchored at the start: EventZone_2_Enable is a 1.0 key, Radarsensor_0_EventZone_2_Enable is
    // not. The lookahead leaves out Radarsensor_nrOfSensors, which would otherwise match both
    // formats.
    static const QRegularExpression only10(
        QStringLiteral("^(EventZone_[0-9]+_|IgnoreZone_[0-9]+_|Radarsensor_(?!nrOfSensors$)[A-Za-z])"));
    return only10.match(key).hasMatch();
}

} // namespace

// The keys found outweigh the label: a file labelled 1.0 that holds Radarsensor_0_Position_X is
// read as 1.1. Only without keys of either kind does the root's Version or date decide. The scan
// stops once both kinds are seen; otherwise it runs to the end or to the first XML error, and what
// was found until then counts.
ProjectFileVersion projectFileVersion(QIODevice *device, QString *mixed)
{
    if (mixed)
        mixed->clear();
    if (!device->seek(0))
        return ProjectFileVersion11;
    QXmlStreamReader xml(device);
    bool sawRoot = false;
    ProjectFileVersion labelled = ProjectFileVersion11;
    QString key11, key10;
    qint64 line11 = 0, line10 = 0;
    while (!xml.atEnd() && (key11.isEmpty() || key10.isEmpty())) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attrs = xml.attributes();
        if (!sawRoot) {
            if (xml.name() != QLatin1String("Config"))
                return versionByFirstLines(device);
            sawRoot = true;
            if (attrs.hasAttribute(QLatin1String("Version"))) {
                const QStringRef v = attrs.value(QLatin1String("Version"));
                // Any Version other than 1.0, say 1.2, is handled as 1.1. Without a Version, a
                // date marks 1.0, and a root with neither gives 1.1.
                labelled = v.trimmed() == QLatin1String("1.0") ? ProjectFileVersion10 : ProjectFileVersion11;
            } else {
                labelled = attrs.hasAttribute(QLatin1String("date")) ? ProjectFileVersion10
                                                                     : ProjectFileVersion11;
            }
        }
        for (const QXmlStreamAttribute &a : attrs) {
            const QString name = a.name().toString();
            if (key11.isEmpty() && onlyInFormat11(name)) {
                key11 = name;
                line11 = xml.lineNumber();
            } else if (key10.isEmpty() && onlyInFormat10(name)) {
                key10 = name;
                line10 = xml.lineNumber();
            }
        }
    }
    // No start element was reached, as with an empty file or one broken before its root.
    if (!sawRoot)
        return versionByFirstLines(device);
    // The return value does not show the conflict, because a plain 1.1 file gives the same one: a
    // caller must look at *mixed and stop when it is not empty.
    if (!key11.isEmpty() && !key10.isEmpty()) {
        if (mixed)
            *mixed = QStringLiteral("It holds keys of format 1.0 (%1 on line %2) and of format 1.1 "
                                    "(%3 on line %4); neither format's reader would load all of it. "
                                    "Nothing was loaded.")
                         .arg(key10)
                         .arg(line10)
                         .arg(key11)
                         .arg(line11);
        return ProjectFileVersion11;
    }
    if (!key11.isEmpty())
        return ProjectFileVersion11;
    if (!key10.isEmpty())
        return ProjectFileVersion10;
    return labelled;
}

ProjectFileVersion projectFileVersion(const QString &fileName, QString *mixed)
{
    if (mixed)
        mixed->clear();
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return ProjectFileVersion11;
    return projectFileVersion(&f, mixed);
}

// ---- site copy ------------------------------------------------------------

ProjectSite::ProjectSite()
{
    // The record arrays start as zero bytes, so a slot that nobody fills has enable 0 and length
    // 0. This and the memcpy calls below need the records to stay plain data, without constructors
    // or owning members.
    std::memset(sensors, 0, sizeof(sensors));
    std::memset(lineals, 0, sizeof(lineals));
    std::memset(labels, 0, sizeof(labels));
}

// Takes a QImage because that, unlike a QPixmap, may be used outside the GUI thread; forWriting
// relies on it. A null image gives an empty array, and the document then carries an empty
// BackgroundImage.
QByteArray encodeBackgroundPng(const QImage &image)
{
    QByteArray png;
    if (!image.isNull()) {
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        image.save(&buf, "PNG");
    }
    return png;
}

std::unique_ptr<ProjectSite> ProjectSite::forWriting(const swplot &plot)
{
    std::unique_ptr<ProjectSite> s = fromPlot(plot);
    if (s->background.isNull() || !s->backgroundPng.isEmpty())
        return s;
    // A 4000 x 4000 picture takes seconds to encode: never in the GUI
    // thread. The image is a copy the worker alone reads.
    const QImage image = s->background;
    // Noted before the encoding starts, so that the test afterwards compares with the picture that
    // was handed to the worker.
    const qint64 key = plot.backgroundSource->cacheKey();
    QByteArray png;
    Prompts::instance().runWithProgress(nullptr, QStringLiteral("Verdanta SE"),
                                        QStringLiteral("Storing the background image..."),
                                        [&png, image](const std::function<void(int)> &) {
                                            png = encodeBackgroundPng(image);
                                        });
    if (png.isEmpty())
        return s; // the writer tries again and fails the same way
    // From here the site holds the picture in one form only. At 4 bytes per pixel, dropping the
    // image gives up its share of 64 MB for 4000 x 4000.
    s->backgroundPng = png;
    s->background = QImage();
    // Kept only for the picture that was encoded (events ran meanwhile).
    if (plot.backgroundSource->cacheKey() == key) {
        // The plan is const here; these two members are a cache and must be set together, since
        // fromPlot uses the bytes only while the key matches.
        plot.backgroundPng = png;
        plot.backgroundPngKey = key;
    }
    return s;
}

std::unique_ptr<ProjectSite> ProjectSite::fromPlot(const swplot &plot, bool withBackground)
{
    std::unique_ptr<ProjectSite> s(new ProjectSite);
    if (withBackground && plot.backgroundSource && !plot.backgroundSource->isNull()) {
        // cacheKey changes when the pixmap is replaced or altered, so an equal key means that the
        // stored PNG shows the current picture and need not be encoded again.
        if (!plot.backgroundPng.isEmpty() && plot.backgroundPngKey == plot.backgroundSource->cacheKey())
            s->backgroundPng = plot.backgroundPng; // shared, not copied
        else
            s->background = plot.backgroundSource->toImage();
    }
    s->backgroundPosX = plot.backgroundPosX;
    s->backgroundPosY = plot.backgroundPosY;
    s->backgroundRotation = plot.backgroundRotation;
    s->backgroundScale = plot.backgroundScale;
    s->zoom = plot.zoom;
    s->referenceLength = plot.referenceLength;
    s->meterPerPixel = plot.meterPerPixel;
    std::memcpy(s->referenceLine, plot.referenceLine, sizeof(s->referenceLine));
    s->nrOfSensors = plot.nrOfSensors;
    std::memcpy(s->sensors, plot.sensors, sizeof(s->sensors));
    s->showRadar = plot.showRadar;
    s->showReference = plot.showReference;
    s->adjustTrackToLane = plot.adjustTrackToLane;
    s->hideSensorBeam = plot.hideSensorBeam;
    s->hideBackgroundImage = plot.hideBackgroundImage;
    s->hideClass = plot.hideClass;
    s->showObjectID = plot.showObjectID;
    std::memcpy(s->lineals, plot.lineals, sizeof(s->lineals));
    std::memcpy(s->labels, plot.labels, sizeof(s->labels));
    // The plan may show the site moved into its view: the copy holds the
    // site as stored.
    const QPointF shift = plot.viewShift();
    // The shift goes in with its sign reversed: a view moved by (30, -10) passes -30 and 10. Only
    // the copy's own records are changed, so the plan on screen does not move.
    if (!shift.isNull())
        swplot::shiftSiteRecords(-float(shift.x()), -float(shift.y()), s->backgroundPosX, s->backgroundPosY,
                                 s->referenceLine, s->nrOfSensors, s->sensors, s->lineals, s->labels);
    s->zoom = plot.storedZoom();
    return s;
}

void ProjectSite::applyTo(swplot &plot, bool withBackground) const
{
    // The decoded image counts: a site that holds just PNG bytes, as forWriting can leave it,
    // empties the plan's picture. With withBackground false the picture and its cache stay as they
    // are.
    if (withBackground && plot.backgroundSource) {
        *plot.backgroundSource = background.isNull() ? QPixmap() : QPixmap::fromImage(background);
        // PNG bytes that came with the image are cached under the new pixmap's key, so the next
        // fromPlot can reuse them. The key has to be read after the assignment, which changes it.
        plot.backgroundPng = background.isNull() ? QByteArray() : backgroundPng;
        plot.backgroundPngKey = plot.backgroundSource->cacheKey();
    }
    plot.backgroundPosX = backgroundPosX;
    plot.backgroundPosY = backgroundPosY;
    plot.backgroundRotation = backgroundRotation;
    plot.backgroundScale = backgroundScale;
    plot.setZoom(zoom); // a bad factor keeps the plan's own
    plot.referenceLength = referenceLength;
    plot.meterPerPixel = meterPerPixel;
    std::memcpy(plot.referenceLine, referenceLine, sizeof(referenceLine));
    plot.nrOfSensors = nrOfSensors;
    std::memcpy(plot.sensors, sensors, sizeof(sensors));
    plot.showRadar = showRadar;
    plot.showReference = showReference;
    plot.adjustTrackToLane = adjustTrackToLane;
    plot.hideSensorBeam = hideSensorBeam;
    plot.hideBackgroundImage = hideBackgroundImage;
    plot.hideClass = hideClass;
    plot.showObjectID = showObjectID;
    std::memcpy(plot.lineals, lineals, sizeof(lineals));
    std::memcpy(plot.labels, labels, sizeof(labels));
}

// ---- value writers --------------------------------------------------------

void writeXmlDouble(QXmlStreamWriter &w, const QString &element, const QString &attribute,
                    double value)
{
    w.writeStartElement(element);
    // Two decimals suit most measures: 1.239 becomes 1.24, but 0.004 becomes 0.00. QString::number
    // writes a dot whatever the locale.
    w.writeAttribute(attribute, QString::number(value, 'f', 2));
    w.writeEndElement();
}

void writeXmlFloat(QXmlStreamWriter &w, const QString &element, const QString &attribute,
                   float value)
{
    writeXmlDouble(w, element, attribute, double(value));
}

void writeXmlExactFloat(QXmlStreamWriter &w, const QString &element, const QString &attribute,
                        float value)
{
    w.writeStartElement(element);
    w.writeAttribute(attribute, exactFloatText(value, 2));
    w.writeEndElement();
}

void writeXmlInt(QXmlStreamWriter &w, const QString &element, const QString &attribute, int value)
{
    w.writeStartElement(element);
    w.writeAttribute(attribute, QString::number(value, 10));
    w.writeEndElement();
}

void writeXmlUInt(QXmlStreamWriter &w, const QString &element, const QString &attribute,
                  uint value)
{
    w.writeStartElement(element);
    w.writeAttribute(attribute, QString::number(value, 10));
    w.writeEndElement();
}

void writeXmlString(QXmlStreamWriter &w, const QString &element, const QString &attribute,
                    const QString &value)
{
    w.writeStartElement(element);
    // The stream writer escapes markup characters in the value, but control characters must be
    // gone before; recordText sees to that for names and labels.
    w.writeAttribute(attribute, value);
    w.writeEndElement();
}

namespace {

// Pads a fixed-point text to at least `minDecimals` decimals.
QString withDecimals(const char *begin, const char *end, int minDecimals)
{
    QString s = QString::fromLatin1(begin, int(end - begin));
    const int dot = s.indexOf(QLatin1Char('.'));
    const int have = dot < 0 ? 0 : s.size() - dot - 1;
    // Only zeros are added, which cannot change the value: with two decimals 12 becomes 12.00 and
    // 0.5 becomes 0.50, while with minDecimals 0 a plain 100 stays without a dot.
    if (have < minDecimals) {
        if (dot < 0)
            s += QLatin1Char('.');
        s += QString(minDecimals - have, QLatin1Char('0'));
    }
    return s;
}

// T decides what counts as shortest: the float nearest 0.1 gives 0.1, while the same value widened
// to double needs 0.10000000149011612. Floats sent through the double version would fill the file
// with such digits.
template <typename T>
QString exactText(T value, int minDecimals, bool (*readsBack)(const QString &, T))
{
    if (!std::isfinite(value))
        return QString::number(double(value), 'f', 2);
    minDecimals = qMax(0, minDecimals);
    // The shortest fixed-point digits that round-trip; the reader (toFloat,
    // which goes through a double) is asked once, and in the rare case where
    // its rounding differs, more digits are tried.
    char buf[400];
    // Fixed notation of a double needs at most about 330 characters, for tiny values with some 300
    // zeros after the dot, so the buffer is large enough.
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (r.ec == std::errc()) {
        const QString s = withDecimals(buf, r.ptr, minDecimals);
        if (readsBack(s, value))
            return s;
    }
    // One more decimal per try, and the first text that reads back wins. Values too small for 60
    // decimals end below with 17 significant digits, enough to identify any double.
    for (int d = minDecimals; d <= 60; ++d) {
        const QString s = QString::number(double(value), 'f', d);
        if (readsBack(s, value))
            return s;
    }
    return QString::number(double(value), 'g', 17);
}

bool floatReadsBack(const QString &s, float v)
{
    bool ok = false;
    // toFloat returns 0 when it fails, so ok keeps an unreadable text from passing for 0. It
    // stands on the right because the call on the left sets it.
    return s.toFloat(&ok) == v && ok;
}

bool doubleReadsBack(const QString &s, double v)
{
    bool ok = false;
    return s.toDouble(&ok) == v && ok;
}

} // namespace

QString exactFloatText(float value, int minDecimals)
{
    return exactText<float>(value, minDecimals, floatReadsBack);
}

QString exactDoubleText(double value, int minDecimals)
{
    return exactText<double>(value, minDecimals, doubleReadsBack);
}

QString projectFileNameFor(const QString &recordingFile)
{
    const QFileInfo info(recordingFile);
    // Only the last suffix is replaced: dir/a.b.rec gives dir/a.b.kprj. A name without a suffix is
    // kept whole, so dir/run gives dir/run.kprj.
    const QString base = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    const QString name = info.dir().filePath(base + QStringLiteral(".kprj"));
    // A recording that itself ends in ".kprj" keeps it and gets a second one.
    return name == info.filePath() ? name + QStringLiteral(".kprj") : name;
}

// ---- writing --------------------------------------------------------------

namespace {

void writeFloat(QXmlStreamWriter &w, const QString &key, float v)
{
    writeXmlFloat(w, kConfiguration, key, v);
}

void writeExact(QXmlStreamWriter &w, const QString &key, float v)
{
    writeXmlExactFloat(w, kConfiguration, key, v);
}

void writeInt(QXmlStreamWriter &w, const QString &key, int v)
{
    writeXmlInt(w, kConfiguration, key, v);
}

// Point counts and name lengths as the records may hold them after a load
// from an older program: never beyond the slots.
int eventPointCount(const sw_eventzones_t &z)
{
    // writeSensor uses this one number for the written count and for the points, so the two agree:
    // a stored -1 gives count 0 and no points.
    return qBound(0, int(z.nrOfZonePoints), int(SW_MAX_EVENT_ZONE_POINTS));
}

int ignorePointCount(const sw_ignorezones_t &z)
{
    return qBound(0, int(z.nrOfZonePoints), int(SW_MAX_IGNORE_ZONE_POINTS));
}

// "<zone>_ZonePoint_{k}_X" and "_Y" for the zone's first n points.
void writeZonePoints(QXmlStreamWriter &w, const QString &zp, const sw_point_t *points, int n)
{
    for (int k = 0; k < n; ++k) {
        const QString kp = zp + QStringLiteral("_ZonePoint_%1").arg(k);
        writeFloat(w, kp + QLatin1String("_X"), points[k].x);
        writeFloat(w, kp + QLatin1String("_Y"), points[k].y);
    }
}

// Keys grow by prefix from sensor to zone to condition, for example
// Radarsensor_0_EventZone_2_Condition_1_Enable. The sensor number in front is also what
// projectFileVersion knows format 1.1 by, so a changed prefix must be changed in its patterns as
// well.
void writeSensor(QXmlStreamWriter &w, const sw_sensor_t &sen, int s)
{
    const QString p = QStringLiteral("Radarsensor_%1").arg(s);
    writeFloat(w, p + QLatin1String("_Position_X"), sen.positionX);
    writeFloat(w, p + QLatin1String("_Position_Y"), sen.positionY);
    writeFloat(w, p + QLatin1String("_AzimuthAngle"), sen.azimuthAngle);
    writeFloat(w, p + QLatin1String("_ElevationAngle"), sen.elevationAngle);
    writeFloat(w, p + QLatin1String("_RoadGradientAngle"), sen.roadGradientAngle);
    writeExact(w, p + QLatin1String("_InstallationHeight"), sen.installationHeight);
    writeInt(w, p + QLatin1String("_HighwayMode"), sen.highwayMode);
    writeInt(w, p + QLatin1String("_MaxStopTime"), sen.maxStopTime);
    writeInt(w, p + QLatin1String("_FrequencyChannel"), sen.frequencyChannel);
    // Coordinates need the exact form: rounding a latitude to two decimals could move it by 0.005
    // degrees, more than 500 metres.
    writeExact(w, p + QLatin1String("_Gps_lat"), sen.gpsLat);
    writeExact(w, p + QLatin1String("_Gps_lng"), sen.gpsLng);

    // Every slot is written, enabled or not, and the index in the key is the slot, so zones keep
    // their places.
    for (int z = 0; z < SW_MAX_EVENT_ZONES; ++z) {
        const sw_eventzones_t &ez = sen.eventZones[z];
        const QString zp = p + QStringLiteral("_EventZone_%1").arg(z);
        const int n = eventPointCount(ez);
        writeInt(w, zp + QLatin1String("_Enable"), ez.enable);
        writeXmlString(w, kConfiguration, zp + QLatin1String("_ZoneName"),
                       recordText(ez.zoneName, SW_NAME_SIZE, ez.zoneNameLength));
        writeXmlUInt(w, kConfiguration, zp + QLatin1String("_NrOfZonePoints"), uint(n));
        writeInt(w, zp + QLatin1String("_ZoneType"), ez.zoneType);
        writeInt(w, zp + QLatin1String("_PhaseNumber"), ez.phaseNumber);
        writeInt(w, zp + QLatin1String("_EventMessageDelay"), ez.eventMessageDelay);
        writeInt(w, zp + QLatin1String("_EventMessageExtend"), ez.eventMessageExtend);
        writeInt(w, zp + QLatin1String("_OutputNumber"), ez.outputNumber);
        writeInt(w, zp + QLatin1String("_EtaEnable"), ez.etaEnable);
        writeFloat(w, zp + QLatin1String("_EtaPoint_X"), ez.etaPointX);
        writeFloat(w, zp + QLatin1String("_EtaPoint_Y"), ez.etaPointY);
        writeZonePoints(w, zp, ez.zonePoints, n);
        for (int c = 0; c < SW_MAX_CONDITIONS; ++c) {
            const sw_condition_t &co = ez.conditions[c];
            const QString cp = zp + QStringLiteral("_Condition_%1").arg(c);
            writeInt(w, cp + QLatin1String("_Enable"), co.enable);
            writeInt(w, cp + QLatin1String("_OutputNumber"), co.outputNumber);
            writeInt(w, cp + QLatin1String("_ConditionClass"), co.conditionClass);
            writeInt(w, cp + QLatin1String("_Direction"), co.direction);
            writeFloat(w, cp + QLatin1String("_VelocityMin"), co.velocityMin);
            writeFloat(w, cp + QLatin1String("_VelocityMax"), co.velocityMax);
            writeFloat(w, cp + QLatin1String("_QueuelengthMin"), co.queuelengthMin);
            writeFloat(w, cp + QLatin1String("_QueuelengthMax"), co.queuelengthMax);
            writeInt(w, cp + QLatin1String("_EventMessageDelay"), co.eventMessageDelay);
            writeInt(w, cp + QLatin1String("_EventMessageExtend"), co.eventMessageExtend);
            writeFloat(w, cp + QLatin1String("_EtaMin"), co.etaMin);
            writeFloat(w, cp + QLatin1String("_EtaMax"), co.etaMax);
            writeInt(w, cp + QLatin1String("_NrPedestMin"), co.nrPedestMin);
            writeInt(w, cp + QLatin1String("_NrPedestMax"), co.nrPedestMax);
            writeInt(w, cp + QLatin1String("_NrCarsMin"), co.nrCarsMin);
            writeInt(w, cp + QLatin1String("_NrCarsMax"), co.nrCarsMax);
            writeInt(w, cp + QLatin1String("_NrSmallTrucksMin"), co.nrSmallTrucksMin);
            writeInt(w, cp + QLatin1String("_NrSmallTrucksMax"), co.nrSmallTrucksMax);
            writeInt(w, cp + QLatin1String("_NrBigTrucksMin"), co.nrBigTrucksMin);
            writeInt(w, cp + QLatin1String("_NrBigTrucksMax"), co.nrBigTrucksMax);
        }
    }

    for (int i = 0; i < SW_MAX_IGNORE_ZONES; ++i) {
        const sw_ignorezones_t &iz = sen.ignoreZones[i];
        const QString zp = p + QStringLiteral("_IgnoreZone_%1").arg(i);
        const int n = ignorePointCount(iz);
        writeInt(w, zp + QLatin1String("_Enable"), iz.enable);
        writeInt(w, zp + QLatin1String("_IgnoreEverything"), iz.ignoreEverything);
        writeXmlString(w, kConfiguration, zp + QLatin1String("_ZoneName"),
                       recordText(iz.zoneName, SW_NAME_SIZE, iz.zoneNameLength));
        writeXmlUInt(w, kConfiguration, zp + QLatin1String("_NrOfZonePoints"), uint(n));
        writeZonePoints(w, zp, iz.zonePoints, n);
    }
}

} // namespace

bool writeProjectDocument(QIODevice *device, const ProjectSite &site, int productCode,
                          const QDateTime &when)
{
    // A fresh writer per file: no error state or open element of an earlier
    // file can reach this one.
    QXmlStreamWriter w(device);
    // The line breaks matter: they put the root tag on the second line, within the three that
    // versionByFirstLines searches.
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("Config"));
    // date comes first so that the tag begins with the text versionByFirstLines looks for, with
    // Version on the same line; swapping the two would break that fallback.
    w.writeAttribute(QStringLiteral("date"), when.toString(QStringLiteral("yyyy_MM_dd_hh:mm:ss")));
    w.writeAttribute(QStringLiteral("Version"), QStringLiteral("1.1"));
    writeXmlString(w, QStringLiteral("ProductInformation"), QStringLiteral("ProductCode"),
                   QString::number(productCode));

    const QByteArray png = site.backgroundPng.isEmpty() ? encodeBackgroundPng(site.background)
                                                        : site.backgroundPng;
    writeXmlString(w, kConfiguration, QStringLiteral("BackgroundImage"),
                   QString::fromLatin1(png.toBase64()));
    writeFloat(w, QStringLiteral("Background_PosX"), site.backgroundPosX);
    writeFloat(w, QStringLiteral("Background_PosY"), site.backgroundPosY);
    writeFloat(w, QStringLiteral("BackgroundImageRotation"), site.backgroundRotation);
    // The scale is a whole percentage (a reader cuts it to one); it keeps
    // the plain integer form.
    writeXmlString(w, kConfiguration, QStringLiteral("BackgroundImageScale"),
                   exactFloatText(site.backgroundScale, 0));
    writeFloat(w, QStringLiteral("Zoomfaktor"), site.zoom);
    writeExact(w, QStringLiteral("ReferenceLength"), site.referenceLength);
    // Rounded to two decimals, a scale of 0.0375 would become 0.04, and lengths measured with it
    // nearly 7 percent too long.
    writeExact(w, QStringLiteral("MeterPerPixel"), site.meterPerPixel);
    writeFloat(w, QStringLiteral("MeterReference0_X"), site.referenceLine[0]);
    writeFloat(w, QStringLiteral("MeterReference0_Y"), site.referenceLine[1]);
    writeFloat(w, QStringLiteral("MeterReference1_X"), site.referenceLine[2]);
    writeFloat(w, QStringLiteral("MeterReference1_Y"), site.referenceLine[3]);
    // The plan holds two sensor records; a count beyond them is never written.
    const int count = qBound(0, int(site.nrOfSensors), int(SW_MAX_SENSORS));
    writeInt(w, QStringLiteral("Radarsensor_nrOfSensors"), count);
    for (int s = 0; s < count; ++s)
        writeSensor(w, site.sensors[s], s);

    writeInt(w, QStringLiteral("PlotPreferences_ShowRadar"), site.showRadar);
    writeInt(w, QStringLiteral("PlotPreferences_ShowReference"), site.showReference);
    writeInt(w, QStringLiteral("PlotPreferences_AdjustTrackToLane"), site.adjustTrackToLane);
    writeInt(w, QStringLiteral("PlotPreferences_HideSensorBeam"), site.hideSensorBeam);
    writeInt(w, QStringLiteral("PlotPreferences_HideBackgroundImage"), site.hideBackgroundImage);
    writeInt(w, QStringLiteral("PlotPreferences_HideClass"), site.hideClass);
    writeInt(w, QStringLiteral("PlotPreferences_ShowObjectID"), site.showObjectID);

    for (int j = 0; j < SW_MAX_LINEALS; ++j) {
        const sw_lineal_t &l = site.lineals[j];
        const QString p = QStringLiteral("Lineals_%1").arg(j);
        writeInt(w, p + QLatin1String("_Enable"), l.enable);
        writeFloat(w, p + QLatin1String("_Point_0_X"), l.point0X);
        writeFloat(w, p + QLatin1String("_Point_0_Y"), l.point0Y);
        writeFloat(w, p + QLatin1String("_Point_1_X"), l.point1X);
        writeFloat(w, p + QLatin1String("_Point_1_Y"), l.point1Y);
    }
    // Textlabel_ keys mark the file as 1.1 for projectFileVersion even when it holds no sensors;
    // the Lineals_ keys above tell it nothing.
    for (int j = 0; j < SW_MAX_LABELS; ++j) {
        const sw_label_t &l = site.labels[j];
        const QString p = QStringLiteral("Textlabel_%1").arg(j);
        writeInt(w, p + QLatin1String("_Enable"), l.enable);
        writeXmlString(w, kConfiguration, p + QLatin1String("_Text"),
                       recordText(l.text, SW_LABEL_TEXT_SIZE, l.textLength));
        writeFloat(w, p + QLatin1String("_Position_X"), l.positionX);
        writeFloat(w, p + QLatin1String("_Position_Y"), l.positionY);
        writeInt(w, p + QLatin1String("_FontSize"), l.fontSize);
        writeInt(w, p + QLatin1String("_FontBold"), l.fontBold);
        writeInt(w, p + QLatin1String("_FontUnderline"), l.fontUnderline);
        writeInt(w, p + QLatin1String("_FontItalic"), l.fontItalic);
        writeFloat(w, p + QLatin1String("_RotationAngle"), l.rotationAngle);
        writeInt(w, p + QLatin1String("_Textcolor_Red"), l.textcolorRed);
        writeInt(w, p + QLatin1String("_Textcolor_Green"), l.textcolorGreen);
        writeInt(w, p + QLatin1String("_Textcolor_Blue"), l.textcolorBlue);
    }
    // Closing the root only: the file ends with its closing tag.
    w.writeEndElement();
    // The writer's error state stays set once a write has failed, so this one test covers the
    // whole document.
    return !w.hasError();
}

bool writeProjectSite(const QString &fileName, const ProjectSite &site, int productCode,
                      QString *error)
{
    if (error)
        error->clear();
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    // Cleared so that a value found after a failure comes from this write; it is saved below
    // before other calls can change it.
    errno = 0;
    if (!writeProjectDocument(&f, site, productCode, QDateTime::currentDateTime())) {
        const int savedErrno = errno;
        if (error)
            *error = platform::writeErrorText(f, savedErrno);
        // Comes after the error text has been taken from f. The temporary file is then discarded
        // and the target stays untouched.
        f.cancelWriting();
        return false;
    }
    // Buffered data may fail to reach the disk only now, so the commit's answer is the answer for
    // the whole write.
    return platform::commitWhole(f, error);
}
