#pragma once
// Project files (".kprj"): one site configuration as XML, root `Config` with
// date and format version, every value an empty `Configuration` element with
// one attribute named by its key. Format 1.1 is written and read, the older
// single-sensor 1.0 only read. Reading fills a staging ProjectSite and hands
// it to the plan only when the whole document was read, so a bad file leaves
// the plan as it was. Thread contract: what touches only a ProjectSite, a
// file or an XML stream may run in any thread on its own objects; whatever
// reads or writes a swplot, and the wizard hooks, runs in the GUI thread.

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QXmlStreamWriter>

#include <memory>

#include "swtypes.h"

class QIODevice;
class swplot;

// 10 for format 1.0, 11 for format 1.1.
typedef int ProjectFileVersion;
enum : int { ProjectFileVersion10 = 10, ProjectFileVersion11 = 11 };

// The version of a project file, by what it holds: keys only format 1.1 has
// (the sensor count, sensor-indexed keys, text labels) or only 1.0 has
// (sensor keys without index, EventZone_ and IgnoreZone_ keys) decide. A
// file with neither goes by its root's `Version`, wherever it stands in the
// tag ("1.1": 1.1; none or "1.0": 1.0; another: 1.1, whose reader refuses
// it by name). Keys of both formats: 1.1, and *mixed names one of each
// ("" otherwise). Without a readable root, the first of the first three
// lines holding "<Config date=" decides (1.1 if it holds "1.1", else 1.0);
// no such line, or no file: 1.1. Reads the whole document (a worker's job).
ProjectFileVersion projectFileVersion(const QString &fileName, QString *mixed = nullptr);
ProjectFileVersion projectFileVersion(QIODevice *device, QString *mixed = nullptr);

// The site configuration a project file holds, as a plain value.
struct ProjectSite {
    QImage background;                  // the loaded background image; null: none
    // The background as the PNG bytes to store (as read from a project file
    // or a picked file); when set, the writer stores these and needs no
    // `background`; when empty, it encodes `background`.
    QByteArray backgroundPng;
    float backgroundPosX = 0.0f;
    float backgroundPosY = 0.0f;
    float backgroundRotation = 0.0f;    // degrees
    float backgroundScale = 100.0f;     // percent
    float zoom = 1.0f;
    float referenceLength = 10.0f;      // metres
    float meterPerPixel = 0.25f;
    float referenceLine[4] = {SW_UNSET, SW_UNSET, SW_UNSET, SW_UNSET};
    uint8_t nrOfSensors = 1;            // 1 or 2
    sw_sensor_t sensors[SW_MAX_SENSORS];
    uint8_t showRadar = 1;
    uint8_t showReference = 0;
    uint8_t adjustTrackToLane = 0;
    uint8_t hideSensorBeam = 0;
    uint8_t hideBackgroundImage = 0;
    uint8_t hideClass = 0;
    uint8_t showObjectID = 0;
    sw_lineal_t lineals[SW_MAX_LINEALS];
    sw_label_t labels[SW_MAX_LABELS];

    ProjectSite();
    // A copy of the plan's site (GUI thread). With `withBackground` false the
    // image is left null (readers fetch it only when a file names one). The
    // plan's kept PNG bytes are taken when they are those of its picture;
    // else the picture, to be encoded by the writer.
    static std::unique_ptr<ProjectSite> fromPlot(const swplot &plot, bool withBackground = true);
    // fromPlot for a file to be written from the GUI thread: a picture
    // without kept bytes (a new one) is encoded in a worker thread behind a
    // progress dialog (Prompts::runWithProgress), and the bytes are kept in
    // the plan, so the next save of the same picture encodes nothing.
    static std::unique_ptr<ProjectSite> forWriting(const swplot &plot);
    // Writes every field back into the plan's records (GUI thread); the
    // background only when `withBackground`. Draws nothing.
    void applyTo(swplot &plot, bool withBackground) const;
};

// ---- value writers --------------------------------------------------------
// Each writes one empty element with one attribute. Reals are fixed-point
// with exactly two decimals ("10.00", "0.04" for 0.037), the form the sensor
// keeps in its own copy of the file.
void writeXmlDouble(QXmlStreamWriter &w, const QString &element, const QString &attribute,
                    double value);
void writeXmlFloat(QXmlStreamWriter &w, const QString &element, const QString &attribute,
                   float value);
void writeXmlInt(QXmlStreamWriter &w, const QString &element, const QString &attribute, int value);
void writeXmlUInt(QXmlStreamWriter &w, const QString &element, const QString &attribute,
                  uint value);
void writeXmlString(QXmlStreamWriter &w, const QString &element, const QString &attribute,
                    const QString &value);

// A real that two decimals would change: fixed-point with at least two
// decimals and as many more as it takes to read back (QString::toFloat) as
// exactly the value. Used for the metres per pixel (every conversion between
// pixels and metres), the GPS position (0.005 degrees are half a kilometre),
// and the reference length and installation height, which the wizard shows in
// feet to two decimals (0.005 m are 0.016 ft: "10.00 ft" would come back as
// 10.01).
void writeXmlExactFloat(QXmlStreamWriter &w, const QString &element, const QString &attribute,
                        float value);

// The shortest fixed-point text with at least `minDecimals` decimals that
// reads back (QString::toFloat, toDouble) as exactly `value`.
QString exactFloatText(float value, int minDecimals);
QString exactDoubleText(double value, int minDecimals);

// The project file kept beside a recording: the recording's name with its
// last suffix replaced by ".kprj" ("site.bin" -> "site.kprj", "rec.BIN" ->
// "rec.kprj", "rec" -> "rec.kprj"), so it can never be the recording itself.
QString projectFileNameFor(const QString &recordingFile);

// ---- writing --------------------------------------------------------------
// Writes the whole document of format 1.1 to `device` (open for writing).
// The file ends with the root's closing tag, without a line break. Returns
// false when the stream reports an error.
bool writeProjectDocument(QIODevice *device, const ProjectSite &site, int productCode,
                          const QDateTime &when);

// The PNG bytes of `image` (empty for a null image). Any thread.
QByteArray encodeBackgroundPng(const QImage &image);

// Writes the site to `fileName` through a QSaveFile, so that a failure
// leaves an existing file whole. On failure returns false and says why in
// *error ("" on success).
bool writeProjectSite(const QString &fileName, const ProjectSite &site, int productCode,
                      QString *error);
