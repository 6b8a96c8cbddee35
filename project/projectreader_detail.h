#pragma once
// Helpers the two project-file readers share (internal to the project library).

#include <QIODevice>
#include <QString>
#include <QXmlStreamReader>

#include "projectreader.h"

namespace projectreader_detail {

bool toFloatValue(const QString &text, float &out);
bool toIntValue(const QString &text, int &out);
bool toIndex(const QString &text, int max, int &out);
bool toTruncated(const QString &text, int &out);
void storeText(const QString &text, char *field, int size, uint8_t &length);
void clearZones(ProjectSite &site);
bool applyPlanKey(const QString &name, const QString &value, ProjectSite &site,
                  ProjectParseNotes &notes);
void linealRules(const QString &name, const QString &value, ProjectSite &site);

// Reads a document start to end, handing each attribute of each start element
// to `apply`. The first element must be the root `Config`.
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
            apply(a.name().toString(), a.value().toString());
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
