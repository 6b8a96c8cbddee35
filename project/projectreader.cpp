#include "projectreader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QXmlStreamReader>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform.h"
#include "prompts.h"
#include "projectreader_detail.h"
#include "swplot.h"

// ---- helpers both readers share ----------------------------------------------

namespace projectreader_detail {

namespace {

struct Range {
    qint64 lo, hi;
};

bool rangeOf(Kind kind, Range &r)
{
    switch (kind) {
    case Kind::U8: r = {0, 255}; return true;
    case Kind::U16:
    case Kind::TruncU16: r = {0, 65535}; return true;
    case Kind::EventPoints: r = {0, SW_MAX_EVENT_ZONE_POINTS}; return true;
    case Kind::IgnorePoints: r = {0, SW_MAX_IGNORE_ZONE_POINTS}; return true;
    case Kind::Int:
    case Kind::Flag:
    case Kind::Truncated: r = {INT_MIN, INT_MAX}; return true;
    default: return false;
    }
}

QString outside(const Range &r)
{
    return QStringLiteral("is outside %1 to %2, which its field holds").arg(r.lo).arg(r.hi);
}

} // namespace

bool convert(Kind kind, QStringView text, Value &v, QString *why)
{
    const QString t = text.toString();
    bool ok = false;
    Range range{0, 0};
    switch (kind) {
    case Kind::Text:
        return true;
    case Kind::Float: {
        const float f = t.toFloat(&ok);
        if (ok && std::isfinite(f)) {
            v.f = f;
            return true;
        }
        // A finite number beyond a float's range converts as a double.
        const double d = t.toDouble(&ok);
        *why = ok && std::isfinite(d) ? QStringLiteral("is beyond what a 32-bit float holds")
                                      : QStringLiteral("is not a finite number");
        return false;
    }
    case Kind::TruncU16:
    case Kind::Truncated: {
        rangeOf(kind, range);
        const double d = double(t.toFloat(&ok));
        if (!ok || !std::isfinite(d)) {
            *why = QStringLiteral("is not a finite number");
            return false;
        }
        const double cut = std::trunc(d);
        if (cut < double(range.lo) || cut > double(range.hi)) {
            *why = outside(range);
            return false;
        }
        v.i = int(cut);
        return true;
    }
    default: {
        rangeOf(kind, range);
        const qlonglong n = t.toLongLong(&ok, 10);
        if (!ok) {
            *why = QStringLiteral("is not a whole number");
            return false;
        }
        if (n < range.lo || n > range.hi) {
            *why = outside(range);
            return false;
        }
        v.i = kind == Kind::Flag ? (n != 0 ? 1 : 0) : int(n);
        return true;
    }
    }
}

void refuse(ProjectParseNotes &notes, QStringView key, QStringView value, const QString &why)
{
    if (!notes.refused.isEmpty())
        return;
    notes.refused = QStringLiteral("%1 on line %2: \"%3\" %4. Nothing was loaded.")
                        .arg(key.toString())
                        .arg(notes.line)
                        .arg(value.left(40).toString(), why);
}

bool take(Kind kind, QStringView key, QStringView value, ProjectParseNotes &notes, Value &v)
{
    QString why;
    if (convert(kind, value, v, &why))
        return true;
    refuse(notes, key, value, why);
    return false;
}

bool toIntValue(const QString &text, int &out)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    if (!ok)
        return false;
    out = v;
    return true;
}

// An index text: a decimal integer within 0..max (a negative index never
// addresses a slot).
bool toIndex(const QString &text, int max, int &out)
{
    int v = 0;
    if (!toIntValue(text, v) || v < 0 || v > max)
        return false;
    out = v;
    return true;
}

// A name or text into its fixed field: cut at the field, length = the bytes
// kept (one byte per character in the local code page).
void storeText(const QString &text, char *field, int size, uint8_t &length)
{
    platform::toFixedField(text, field, size, false);
    length = uint8_t(qMin(platform::toLocal8(text).size(), size));
}

// The background image of a file: Base64 of a PNG. Images larger than the
// wizard accepts from a file are not decoded (a crafted image could claim
// any size); they, and bytes that are no PNG, leave no background. *png
// gets the bytes of a decoded picture as they came, kept for saving.
QImage decodeBackground(const QString &value, QByteArray *png, QString *problem)
{
    png->clear();
    problem->clear();
    if (value.trimmed().isEmpty())
        return QImage(); // no background given
    const QByteArray bytes = QByteArray::fromBase64(value.toUtf8());
    if (bytes.isEmpty()) {
        *problem = QStringLiteral("its %1 characters hold no Base64 data.").arg(value.size());
        return QImage();
    }
    QBuffer buf;
    buf.setData(bytes);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf, "PNG");
    const QSize size = reader.size();
    if (!size.isValid()) {
        *problem = QStringLiteral("its %1 bytes are no PNG picture.").arg(bytes.size());
        return QImage();
    }
    if (size.width() > 5000 || size.height() > 5000) {
        *problem = QStringLiteral("the picture is %1 × %2 pixels, larger than the 5000 × 5000 a background may be.")
                       .arg(size.width())
                       .arg(size.height());
        return QImage();
    }
    const QImage image = reader.read();
    if (image.isNull())
        *problem = QStringLiteral("its PNG picture cannot be decoded.");
    else
        *png = bytes;
    return image;
}

void clearZones(ProjectSite &site)
{
    for (sw_sensor_t &s : site.sensors) {
        std::memset(s.eventZones, 0, sizeof(s.eventZones));
        std::memset(s.ignoreZones, 0, sizeof(s.ignoreZones));
    }
}

// The fixed keys both formats share (the plan-wide values and the view
// flags). True when the key was one of them (whether or not the value
// converted).
bool applyPlanKey(const QString &name, const QString &value, ProjectSite &site,
                  ProjectParseNotes &notes)
{
    Value v;
    if (name == QLatin1String("BackgroundImage")) {
        site.background = decodeBackground(value, &site.backgroundPng, &notes.backgroundProblem);
        notes.background = true;
        return true;
    }
    struct FloatKey {
        const char *key;
        float ProjectSite::*field;
    };
    static const FloatKey floats[] = {
        {"Background_PosX", &ProjectSite::backgroundPosX},
        {"Background_PosY", &ProjectSite::backgroundPosY},
        {"MeterReference0_X", nullptr},
        {"MeterReference0_Y", nullptr},
        {"MeterReference1_X", nullptr},
        {"MeterReference1_Y", nullptr},
    };
    for (int k = 0; k < int(sizeof floats / sizeof floats[0]); ++k) {
        if (name != QLatin1String(floats[k].key))
            continue;
        if (take(Kind::Float, name, value, notes, v)) {
            if (floats[k].field)
                site.*(floats[k].field) = v.f;
            else
                site.referenceLine[k - 2] = v.f;
        }
        return true;
    }
    if (name == QLatin1String("BackgroundImageRotation")) {
        if (take(Kind::Float, name, value, notes, v)) {
            site.backgroundRotation = v.f;
            notes.rotation = true;
        }
        return true;
    }
    if (name == QLatin1String("Zoomfaktor")) {
        // A view setting written with two decimals: a zoom below 0.005 is
        // saved as 0.00. Zero or below has no meaning; the plan keeps its own.
        if (take(Kind::Float, name, value, notes, v) && v.f > 0.0f)
            site.zoom = v.f;
        return true;
    }
    // The reference length and the metres per pixel divide or multiply
    // every conversion between pixels and metres: zero or below would turn
    // the site into infinities.
    struct ScaleKey {
        const char *key;
        float ProjectSite::*field;
        const char *what;
    };
    static const ScaleKey scales[] = {
        {"ReferenceLength", &ProjectSite::referenceLength, "is not a length above 0"},
        {"MeterPerPixel", &ProjectSite::meterPerPixel, "is not a scale above 0"},
    };
    for (const ScaleKey &k : scales) {
        if (name != QLatin1String(k.key))
            continue;
        if (!take(Kind::Float, name, value, notes, v))
            return true;
        if (!(v.f > 0.0f)) {
            refuse(notes, name, value, QLatin1String(k.what));
            return true;
        }
        site.*(k.field) = v.f;
        if (k.field == &ProjectSite::referenceLength)
            notes.referenceLength = true;
        return true;
    }
    if (name == QLatin1String("BackgroundImageScale")) {
        // A whole percentage: the real is cut toward zero ("150.7" is 150).
        if (take(Kind::Truncated, name, value, notes, v)) {
            site.backgroundScale = float(v.i);
            notes.scale = true;
        }
        return true;
    }
    struct FlagKey {
        const char *key;
        uint8_t ProjectSite::*field;
        bool checkBox;
    };
    static const FlagKey flags[] = {
        {"PlotPreferences_ShowRadar", &ProjectSite::showRadar, false},
        {"PlotPreferences_ShowReference", &ProjectSite::showReference, false},
        {"PlotPreferences_AdjustTrackToLane", &ProjectSite::adjustTrackToLane, true},
        {"PlotPreferences_HideSensorBeam", &ProjectSite::hideSensorBeam, true},
        {"PlotPreferences_HideBackgroundImage", &ProjectSite::hideBackgroundImage, true},
        {"PlotPreferences_HideClass", &ProjectSite::hideClass, true},
        {"PlotPreferences_ShowObjectID", &ProjectSite::showObjectID, true},
    };
    for (const FlagKey &k : flags) {
        if (name == QLatin1String(k.key)) {
            if (take(Kind::Flag, name, value, notes, v)) {
                site.*(k.field) = uint8_t(v.i);
                if (k.checkBox && !notes.viewKeys.contains(name))
                    notes.viewKeys.append(name);
            }
            return true;
        }
    }
    return false;
}

} // namespace projectreader_detail

using namespace projectreader_detail;

// ---- after a load -------------------------------------------------------------

void refillWizardFromPlot(swplot &plot, const ProjectWizardHooks &hooks, bool labels)
{
    auto selected = [&]() {
        const int s = hooks.selectedSensor ? hooks.selectedSensor() : 0;
        return qBound(0, s, int(SW_MAX_SENSORS) - 1);
    };
    if (hooks.clearEventZones)
        hooks.clearEventZones();
    for (int z = 0; z < SW_MAX_EVENT_ZONES; ++z) {
        const sw_eventzones_t &zone = plot.sensors[selected()].eventZones[z];
        if (!zone.enable)
            continue;
        if (hooks.addEventZone)
            hooks.addEventZone(true, QStringLiteral("EventZone %1").arg(z + 1), uint8_it(z));
        if (hooks.eventZoneSettings)
            hooks.eventZoneSettings(zone, uint8_it(z));
    }
    plot.slotSendEventZonesToTracker();

    if (hooks.clearIgnoreZones)
        hooks.clearIgnoreZones();
    for (int i = 0; i < SW_MAX_IGNORE_ZONES; ++i) {
        const sw_ignorezones_t &zone = plot.sensors[selected()].ignoreZones[i];
        if (!zone.enable)
            continue;
        if (hooks.addIgnoreZone)
            hooks.addIgnoreZone(true, QStringLiteral("IgnoreZone %1").arg(i + 1), uint8_it(i));
        if (hooks.ignoreZoneSettings)
            hooks.ignoreZoneSettings(zone, uint8_it(i));
    }

    if (hooks.clearLineals)
        hooks.clearLineals();
    for (int j = 0; j < SW_MAX_LINEALS; ++j) {
        if (plot.lineals[j].enable && hooks.addLineal)
            hooks.addLineal(QStringLiteral("Lineal %1").arg(j + 1));
    }

    if (labels) {
        if (hooks.clearTextLabels)
            hooks.clearTextLabels();
        for (int j = 0; j < SW_MAX_LABELS; ++j) {
            if (!plot.labels[j].enable)
                continue;
            if (hooks.addTextLabel)
                hooks.addTextLabel(true, QStringLiteral("Textlabel %1").arg(j + 1), uint8_it(j));
            if (hooks.textLabelSettings)
                hooks.textLabelSettings(plot.labels[j], uint8_it(j));
        }
    }
    plot.slotSendIgnoreZonesToTracker();
}

void redrawAfterLoad(swplot &plot)
{
    plot.drawBackgroundLayer(true);
    plot.drawSensorLayer();
    plot.drawReferenceLengthLayer();
    plot.drawEventZoneLayer();
    plot.drawIgnoreZoneLayer();
    plot.drawLabelLayer(0);
    plot.composeLayers();
}

namespace {

// Hands a completely read site to the plan and fills the wizard.
void commit(const ProjectSite &site, const ProjectParseNotes &notes, swplot &plot,
            const ProjectWizardHooks &hooks, bool labels)
{
    // The guard keeps the wizard from writing the values it is shown back
    // into the plan. Its own fill slots clear it when they return, so it is
    // set again after each of them, and the value found is put back at the
    // end.
    const auto guard = [&]() {
        if (hooks.setUpdateGuard)
            hooks.setUpdateGuard(1);
    };
    const int previousGuard = hooks.setUpdateGuard ? hooks.setUpdateGuard(1) : 0;

    site.applyTo(plot, notes.background);
    if (notes.background)
        plot.slotSetBackgroundImage(QString());
    if (notes.rotation && hooks.updateBackgroundRotation) {
        hooks.updateBackgroundRotation(site.backgroundRotation);
        guard();
    }
    if (notes.scale && hooks.updateBackgroundScale) {
        hooks.updateBackgroundScale(int(site.backgroundScale));
        guard();
    }
    if (notes.referenceLength && hooks.setReferenceLength) {
        const double shown = plot.distanceUnit == 2 ? double(site.referenceLength) * 3.28084
                                                    : double(site.referenceLength);
        hooks.setReferenceLength(shown);
        guard();
    }
    if (notes.sensorCount && hooks.sensorCountChanged) {
        hooks.sensorCountChanged(site.nrOfSensors);
        guard();
    }
    if (hooks.setViewCheckBox) {
        for (const QString &key : notes.viewKeys) {
            uint8_t v = 0;
            if (key.endsWith(QLatin1String("AdjustTrackToLane")))
                v = site.adjustTrackToLane;
            else if (key.endsWith(QLatin1String("HideSensorBeam")))
                v = site.hideSensorBeam;
            else if (key.endsWith(QLatin1String("HideBackgroundImage")))
                v = site.hideBackgroundImage;
            else if (key.endsWith(QLatin1String("HideClass")))
                v = site.hideClass;
            else if (key.endsWith(QLatin1String("ShowObjectID")))
                v = site.showObjectID;
            hooks.setViewCheckBox(key, v != 0);
        }
    }
    refillWizardFromPlot(plot, hooks, labels);
    if (hooks.setUpdateGuard)
        hooks.setUpdateGuard(previousGuard);
}

bool load(const QString &fileName, swplot &plot, const ProjectWizardHooks &hooks, QString *error)
{
    // The file is read and its background decoded in a worker (seconds for a
    // large background); the worker owns the copy of the plan it fills, so a
    // cancelled read may end after this call. The plan changes only here.
    struct Parse {
        QString fileName;
        std::unique_ptr<ProjectSite> site;
        ProjectParseNotes notes;
        QString openError;
        QString why;
        bool ok = false;
        bool v11 = true;
    };
    auto parse = std::make_shared<Parse>();
    parse->fileName = fileName;
    parse->site = ProjectSite::fromPlot(plot, false);
    const bool complete = Prompts::instance().runCancellable(
        nullptr, QStringLiteral("Verdanta SE"), QCoreApplication::translate("projectreader", "Opening the project..."),
        [parse](const std::function<void(int)> &report, const std::function<bool()> &) {
            report(1);
            QFile f(parse->fileName);
            if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
                parse->openError = f.errorString();
                return;
            }
            // The content chooses the reader (projectFileVersion reads the
            // whole document). A file with keys of both formats is refused
            // whole: either reader would drop the other's zones without a word.
            QString mixed;
            parse->v11 = projectFileVersion(&f, &mixed) == ProjectFileVersion11;
            if (!mixed.isEmpty()) {
                parse->why = mixed;
                return;
            }
            if (!f.seek(0)) {
                parse->openError = f.errorString();
                return;
            }
            parse->ok = parse->v11 ? parseProjectV11(&f, *parse->site, parse->notes, &parse->why)
                                   : parseProjectV10(&f, *parse->site, parse->notes, &parse->why);
        });
    // After a Cancel there is nothing to report and the plan is as it was.
    QString why;
    const bool ok = complete && parse->ok;
    if (ok)
        commit(*parse->site, parse->notes, plot, hooks, parse->v11);
    if (!ok && complete && !parse->openError.isEmpty())
        why = QStringLiteral("Can not open project file %1: %2")
                  .arg(QFileInfo(fileName).fileName(), parse->openError);
    else if (!ok && complete)
        why = QStringLiteral("Can not read project file %1. %2")
                  .arg(QFileInfo(fileName).fileName(), parse->why);
    if (error)
        *error = why;
    redrawAfterLoad(plot);
    if (ok && !parse->notes.backgroundProblem.isEmpty()) {
        // The rest of the project is good: it loads, but the user learns why
        // the plan shows no background.
        Prompts::instance().warning(nullptr, QStringLiteral("Verdanta SE"),
                                    QStringLiteral("The project was loaded without its background image.\n%1\n"
                                                   "The background cannot be read: %2\n"
                                                   "Choose a background image again and save the project.")
                                        .arg(QDir::toNativeSeparators(fileName), parse->notes.backgroundProblem));
    }
    return ok;
}

} // namespace

bool readProjectFile(const QString &fileName, swplot &plot, const ProjectWizardHooks &hooks,
                     QString *error)
{
    return load(fileName, plot, hooks, error);
}
