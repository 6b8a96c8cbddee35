/*
 * Converts a width and height to one line of text and back; read() fetches the first line and
 * leaves the format checks to parseLine().
 */
#include "resolutionfile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QTextStream>

#include "filecopy.h"
#include "platform.h"

namespace resolutionfile {

QString path()
{
    return platform::applicationFile(QStringLiteral("resolution.cfg"));
}

bool parseLine(const QString &line, QSize *size)
{
    // "1920x1080" splits into two numbers; "1920X1080" stays one part, and "1920x" leaves an empty
    // second part that toInt rejects.
    const QStringList parts = line.split(QLatin1Char('x'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    if (parts.size() != 2)
        return false;
    bool okWidth = false;
    bool okHeight = false;
    const int width = parts.at(0).toInt(&okWidth, 10);
    const int height = parts.at(1).toInt(&okHeight, 10);
    if (!okWidth || !okHeight)
        return false;
    // A null size just validates the line; after a failure the caller's value is untouched.
    if (size)
        *size = QSize(width, height);
    return true;
}

bool read(const QString &filePath, QSize *size)
{
    QFile file(filePath);
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file);
    const QString line = in.readLine();
    file.close();
    return parseLine(line, size);
}

bool write(const QString &filePath, int width, int height, QString *error)
{
    QSaveFile file(filePath);
    const QByteArray text = QByteArray::number(width) + 'x' + QByteArray::number(height);
    // Neither a failed open nor a failed write returns here; the result comes from commitWhole
    // alone.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text);
    return platform::commitWhole(file, error);
}

} // namespace resolutionfile
