#pragma once
// Helpers the two project-file readers share (internal to the project library).

#include <QIODevice>
#include <QString>
#include <QXmlStreamReader>

#include "projectreader.h"

namespace projectreader_detail {

// ---- the ranges a value from a file is kept to --------------------------------
// The wizard's own ranges where it edits the value (a file can hold anything:
// a zoom of 0 would turn every stored coordinate into NaN at the next wheel
// step, a negative background scale hides the background, a huge one
// overflows the scaled image's size). Values outside are moved to the nearest
// bound; angles of the full circle are wrapped instead, which keeps their
// direction.
namespace bounds {
constexpr float kCoordinate = 1.0e6f;        // pixels of the plan, either sign
constexpr float kMinZoom = 0.01f;            // the smallest the wheel reaches
constexpr float kMaxZoom = 100.0f;
constexpr int kMinBackgroundScale = 1;       // percent, as the scale box
constexpr int kMaxBackgroundScale = 500;
constexpr float kMinReferenceLength = 0.3048f;  // 1 ft
constexpr float kMaxReferenceLength = 9999.99f; // metres
constexpr float kMinMeterPerPixel = 1.0e-6f;
constexpr float kMaxMeterPerPixel = 1.0e4f;
constexpr float kMinInstallationHeight = 1.0f;  // metres
constexpr float kMaxInstallationHeight = 35.0f;
constexpr int kMinMaxStopTime = 1;              // seconds
constexpr int kMaxMaxStopTime = 40000;
constexpr int kMinFrequencyChannel = 1;
constexpr int kMaxFrequencyChannel = 4;
constexpr int kMaxZoneType = 3;                 // LOOP
constexpr int kMaxEventMessageTime = 20;        // delay and extension, seconds
constexpr int kMaxConditionClass = 7;
constexpr int kMaxDirection = 2;
constexpr float kMaxVelocity = 9999.0f * 1.60934f; // km/h (9999 mph)
constexpr float kMaxQueueLength = 9999.0f;          // metres
constexpr float kMaxEta = 999.99f;                  // seconds
constexpr int kMinFontSize = 0;               // a cleared label; drawn at 1 px
constexpr int kMaxFontSize = 120;

inline float coordinate(float v) { return qBound(-kCoordinate, v, kCoordinate); }
// Into -180..180 degrees (finite input).
float angle180(float v);
inline float tilt(float v) { return qBound(-90.0f, v, 90.0f); }
inline int colour(int v) { return qBound(0, v, 255); }
inline uint16_t eventMessageTime(int v) { return uint16_t(qBound(0, v, kMaxEventMessageTime)); }
} // namespace bounds

bool toFloatValue(const QString &text, float &out);
bool toIntValue(const QString &text, int &out);
bool toIndex(const QString &text, int max, int &out);
bool toTruncated(const QString &text, int &out);
void storeText(const QString &text, char *field, int size, uint8_t &length);
void clearZones(ProjectSite &site);
bool applyPlanKey(const QString &name, const QString &value, ProjectSite &site,
                  ProjectParseNotes &notes);
void linealRules(const QString &name, const QString &value, ProjectSite &site);
// End point p (0, 1) of a lineal, x (axis 0) or y, kept within the plan.
void storeLinealPoint(sw_lineal_t &l, int p, int axis, float f);

// Reads a document start to end, handing each attribute of each start element
// to `apply` (as a QXmlStreamAttribute). The first element must be the root
// `Config`.
template <typename Apply>
bool readDocument(QIODevice *device, QString *error, Apply apply)
{
    QXmlStreamReader xml(device);
    bool sawRoot = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (!sawRoot) {
            if (xml.name() != QLatin1String("Config")) {
                if (error)
                    *error = QStringLiteral("This is not a project file (its root element is \"%1\", "
                                            "not \"Config\").")
                                 .arg(xml.name().toString());
                return false;
            }
            sawRoot = true;
        }
        const QXmlStreamAttributes attrs = xml.attributes();
        for (const QXmlStreamAttribute &a : attrs)
            apply(a);
    }
    if (xml.hasError()) {
        if (error) {
            if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError)
                *error = sawRoot ? QStringLiteral("The project file ends before its last element "
                                                  "(line %1): it is incomplete.")
                                       .arg(xml.lineNumber())
                                 : QStringLiteral("The file is empty or holds no XML.");
            else
                *error = QStringLiteral("The project file is damaged at line %1, column %2: %3.")
                             .arg(xml.lineNumber())
                             .arg(xml.columnNumber())
                             .arg(xml.errorString());
        }
        return false;
    }
    if (!sawRoot) {
        if (error)
            *error = QStringLiteral("The file is empty or holds no XML.");
        return false;
    }
    return true;
}

} // namespace projectreader_detail
