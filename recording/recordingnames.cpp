/*
 * Builds the names of a recording's companion files from its path, creating nothing on disk; video
 * and project share one suffix rule.
 */
#include "recordingnames.h"

#include <QStandardPaths>

#include <QDir>
#include <QFileInfo>

namespace recording {

namespace {
QString besideWithSuffix(const QString &dataFileName, const QString &suffix)
{
    const QFileInfo info(dataFileName);
    // Only the last suffix goes: "run.1.bin" has the base "run.1" and so the video "run.1.avi".
    const QString base = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    QString name = info.absolutePath() + QLatin1Char('/') + base + QLatin1Char('.') + suffix;
    // For data saved as "x.avi" the video name would be the data file itself, so it becomes
    // "x.avi.avi".
    if (QFileInfo(name).absoluteFilePath() == info.absoluteFilePath())
        name = info.absoluteFilePath() + QLatin1Char('.') + suffix;
    return name;
}
} // namespace

QString videoNameFor(const QString &dataFileName)
{
    return besideWithSuffix(dataFileName, QStringLiteral("avi"));
}

QString projectNameFor(const QString &dataFileName)
{
    return besideWithSuffix(dataFileName, QStringLiteral("kprj"));
}

QString saveMarkerFor(const QString &dataFileName)
{
    return dataFileName + QStringLiteral(".saving");
}

QString asideNameFor(const QString &name)
{
    const QFileInfo info(name);
    return info.dir().filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".verdanta-old"));
}

QString recordingsFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Empty stays empty; appending to it would give "/recordings" at the root.
    return data.isEmpty() ? QString() : data + QStringLiteral("/recordings");
}

} // namespace recording
