#pragma once
// Helpers the two project-file readers share (internal to the project library).

#include <QIODevice>
#include <QString>
#include <QXmlStreamReader>

#include "projectreader.h"

namespace projectreader_detail {

// ---- values -------------------------------------------------------------------
// A value is stored as the file gives it. What its field cannot hold (a
// number outside the field's width, a count beyond the slots) or what is no
// finite number is refused: the parse notes the first such key, the load
// says which and applies nothing.

// What a numeric value must be to be stored.
enum class Kind {
    Float,          // a finite 32-bit float
    Flag,           // any 32-bit integer; not 0 stores 1
    Int,            // a 32-bit integer
    U8,             // 0..255
    U16,            // 0..65535
    TruncU16,       // a real cut toward zero to 0..65535
    Truncated,      // a real cut toward zero to a 32-bit integer
    EventPoints,    // 0..20, the points of an event zone
    IgnorePoints,   // 0..10, the points of an ignore zone
    Text,
};

struct Value {
    float f = 0.0f;
    int i = 0;
};

// Converts `text` for `kind`; false with *why (the end of a sentence that
// begins with the value, "is not a finite number") when it cannot be stored.
bool convert(Kind kind, QStringView text, Value &v, QString *why);
// Notes the first refusal: the key, its line and why.
void refuse(ProjectParseNotes &notes, QStringView key, QStringView value, const QString &why);
// Converts, noting a refusal; true when `v` may be stored.
bool take(Kind kind, QStringView key, QStringView value, ProjectParseNotes &notes, Value &v);

bool toIntValue(const QString &text, int &out);
bool toIndex(const QString &text, int max, int &out);
void storeText(const QString &text, char *field, int size, uint8_t &length);
void clearZones(ProjectSite &site);
bool applyPlanKey(const QString &name, const QString &value, ProjectSite &site,
                  ProjectParseNotes &notes);
void linealRules(const QString &name, const QString &value, ProjectSite &site,
                 ProjectParseNotes &notes);
// End point p (0, 1) of a lineal, x (axis 0) or y.
void storeLinealPoint(sw_lineal_t &l, int p, int axis, float f);

// The root's `Version` when this program cannot read that format (as given,
// possibly empty); a null string for none, "1.0" and "1.1".
inline QString unknownVersion(const QXmlStreamAttributes &root)
{
    if (!root.hasAttribute(QLatin1String("Version")))
        return QString();
    const QString version = root.value(QLatin1String("Version")).toString();
    const QString known = version.trimmed();
    if (known == QLatin1String("1.0") || known == QLatin1String("1.1"))
        return QString();
    return version.isNull() ? QString(QLatin1String("")) : version;
}

// Reads a document start to end, handing each attribute of each start element
// to `apply` (as a QXmlStreamAttribute), with notes.line set to its line. The
// first element must be the root `Config` of a known version. False with
// *error when the document is not whole, of another version, or a value was
// refused.
template <typename Apply>
bool readDocument(QIODevice *device, QString *error, ProjectParseNotes &notes, Apply apply)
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
            // A format this program does not know is refused whole: its keys
            // may mean other things, and the reader of an older format would
            // load a part of it (the background) and drop the rest in silence.
            const QString version = unknownVersion(xml.attributes());
            if (!version.isNull()) {
                if (error)
                    *error = QStringLiteral("It is of format version \"%1\"; this program reads "
                                            "versions 1.0 and 1.1. Nothing was loaded.")
                                 .arg(version);
                return false;
            }
        }
        const QXmlStreamAttributes attrs = xml.attributes();
        notes.line = xml.lineNumber();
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
    if (!notes.refused.isEmpty()) {
        if (error)
            *error = notes.refused;
        return false;
    }
    return true;
}

// ---- zone settings both formats share -----------------------------------------

// One setting of a zone, found by its key's suffix.
template <typename Zone>
struct ZoneRule {
    const char *suffix;
    Kind kind;
    void (*store)(Zone &, const Value &); // none: the zone's name
};

// The event zone's own settings (its points and conditions have keys of
// their own shape).
inline const ZoneRule<sw_eventzones_t> kEventZoneRules[] = {
    {"_Enable", Kind::Flag, [](sw_eventzones_t &z, const Value &v) { z.enable = uint8_t(v.i); }},
    {"_ZoneName", Kind::Text, nullptr},
    {"_NrOfZonePoints", Kind::EventPoints,
     [](sw_eventzones_t &z, const Value &v) { z.nrOfZonePoints = v.i; }},
    {"_ZoneType", Kind::Int, [](sw_eventzones_t &z, const Value &v) { z.zoneType = v.i; }},
    {"_PhaseNumber", Kind::U8,
     [](sw_eventzones_t &z, const Value &v) { z.phaseNumber = uint8_t(v.i); }},
    {"_OutputNumber", Kind::U8,
     [](sw_eventzones_t &z, const Value &v) { z.outputNumber = uint8_t(v.i); }},
    // The record's 16 bits: 0 to 65535 seconds.
    {"_EventMessageDelay", Kind::U16,
     [](sw_eventzones_t &z, const Value &v) { z.eventMessageDelay = uint16_t(v.i); }},
    {"_EventMessageExtend", Kind::U16,
     [](sw_eventzones_t &z, const Value &v) { z.eventMessageExtend = uint16_t(v.i); }},
    {"_EtaEnable", Kind::Flag,
     [](sw_eventzones_t &z, const Value &v) { z.etaEnable = uint8_t(v.i); }},
    {"_EtaPoint_X", Kind::Float, [](sw_eventzones_t &z, const Value &v) { z.etaPointX = v.f; }},
    {"_EtaPoint_Y", Kind::Float, [](sw_eventzones_t &z, const Value &v) { z.etaPointY = v.f; }},
};

} // namespace projectreader_detail
