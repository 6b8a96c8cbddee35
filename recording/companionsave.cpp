#include "companionsave.h"

#include "filecopy.h"
#include "recordinglog.h"
#include "recordingnames.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace recording {

namespace {

// What the save does beside the place, decided once before anything
// changes: the marker says it and the steps do it.
struct Companion {
    QString source;      // ours in the private folder; "" when we have none
    QString name;        // beside the place
    bool oldThere = false; // an old plain file holds the name
    QString aside;       // the old file's hidden name, once it has it
    bool linked = false; // the old file still has its own name too
    bool placed = false; // ours is under the name
};

// One line per name beside the place: "old" when an old file is there (it
// is kept aside), "new" when ours comes to a free name.
void writeSaveMarker(const QString &marker, const QString &place, const QList<Companion> &companions)
{
    QByteArray text = "place\t" + QFile::encodeName(place) + '\n';
    for (const Companion &c : companions)
        text += (c.oldThere ? "old\t" : "new\t") + QFile::encodeName(c.name) + '\n';
    QSaveFile file(marker);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
    QString error;
    if (!platform::commitWhole(file, &error))
        qCWarning(lcRecording) << "the save's marker could not be written:" << marker << error;
}

// A second name where the file system allows it and ours replaces the old
// file (which keeps its own name meanwhile, `linked`), else the file moves to
// the hidden name.
bool keepAside(const QString &name, const QString &aside, bool replaced, bool *linked, QString *error)
{
    const QByteArray from = QFile::encodeName(name), to = QFile::encodeName(aside);
    *linked = replaced && ::link(from.constData(), to.constData()) == 0;
    if (*linked || std::rename(from.constData(), to.constData()) == 0)
        return true;
    *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

// A second name for the same bytes where the file system allows it (the
// original stays until the data is in), else a copy; either way through a
// hidden name renamed over the target.
bool placeCompanion(const QString &source, const QString &target, QString *error)
{
    const QString part = platform::partFileFor(target);
    QFile::remove(part);
    if (::link(QFile::encodeName(source).constData(), QFile::encodeName(part).constData()) == 0) {
        if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) == 0)
            return true;
        *error = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(part);
        return false;
    }
    return platform::copyIntoPlace(source, target, -1, error);
}

} // namespace

bool saveWithCompanions(const QString &dataFile, const QString &place,
                        const QList<std::pair<QString, QString>> &companions,
                        const std::function<bool(QString *why)> &placeData, QString *why)
{
    // An old video, project or loss note this recording has none of goes too: the
    // operator agreed to replace every file of the chosen name, and it would
    // be taken for the new data's own.
    QList<Companion> steps;
    for (const auto &c : companions) {
        Companion k;
        k.source = QFileInfo::exists(c.first) ? c.first : QString();
        k.name = c.second;
        const QFileInfo old(c.second);
        k.oldThere = old.isFile() && !old.isSymLink();
        if (!k.source.isEmpty() || k.oldThere)
            steps << k;
    }
    // Written before anything beside the place changes, gone once the save
    // has ended either way.
    const QString marker = saveMarkerFor(dataFile);
    writeSaveMarker(marker, place, steps);
    QList<Companion> done;
    bool companionsIn = true;
    for (Companion k : steps) {
        const bool ours = !k.source.isEmpty();
        if (k.oldThere) {
            k.aside = asideNameFor(k.name);
            QFile::remove(k.aside);
            if (!keepAside(k.name, k.aside, ours, &k.linked, why)) {
                companionsIn = false;
                break;
            }
        }
        if (ours)
            k.placed = placeCompanion(k.source, k.name, why);
        done << k;
        if (ours && !k.placed) {
            companionsIn = false;
            break;
        }
    }
    pausePoint("save-companions-placed");
    if (companionsIn && placeData(why)) {
        for (const Companion &k : done)
            if (!k.aside.isEmpty())
                QFile::remove(k.aside);
        pausePoint("save-data-moved");
        QFile::remove(marker);
        return true;
    }
    for (const Companion &k : done) {
        if (k.aside.isEmpty()) {
            if (k.placed)
                QFile::remove(k.name); // no companion without its data
        } else if (k.linked && !k.placed) {
            QFile::remove(k.aside); // the old file never left its name
        } else if (std::rename(QFile::encodeName(k.aside).constData(), QFile::encodeName(k.name).constData()) != 0) {
            qCWarning(lcRecording) << "an old file could not be put back:" << k.name << "stays as" << k.aside;
        }
    }
    QFile::remove(marker);
    return false;
}

} // namespace recording
