#include "companionsave.h"

#include "filecopy.h"
#include "recheader.h"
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

// One line per name beside the place: "old" when an old file is there (it
// is kept aside), "new" when ours comes to a free name.
void writeSaveMarker(const QString &marker, const QString &place, const std::pair<QString, QString> (&companions)[2])
{
    QByteArray text = "place\t" + QFile::encodeName(place) + '\n';
    for (const auto &c : companions) {
        const QFileInfo old(c.second);
        const bool oldThere = old.isFile() && !old.isSymLink();
        if (!QFileInfo::exists(c.first) && !oldThere)
            continue;
        text += (oldThere ? "old\t" : "new\t") + QFile::encodeName(c.second) + '\n';
    }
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

bool sameBytes(QFile &a, QFile &b, qint64 from, qint64 length)
{
    if (!a.seek(from) || !b.seek(from))
        return false;
    const QByteArray x = a.read(length), y = b.read(length);
    return x.size() == length && x == y;
}

} // namespace

bool saveWithCompanions(const QString &dataFile, const QString &place,
                        const std::pair<QString, QString> (&companions)[2],
                        const std::function<bool(QString *why)> &placeData, QString *why)
{
    struct Companion {
        QString name;        // beside the place
        QString aside;       // the old file's hidden name; "" when none
        bool linked = false; // the old file still has its own name too
        bool placed = false; // ours is under the name
    };
    QList<Companion> done;
    bool companionsIn = true;
    // Written before anything beside the place changes, gone once the save
    // has ended either way.
    const QString marker = saveMarkerFor(dataFile);
    writeSaveMarker(marker, place, companions);
    for (const auto &c : companions) {
        // An old video or project this recording has none of goes too: the
        // operator agreed to replace every file of the chosen name, and it
        // would be taken for the new data's own.
        const bool ours = QFileInfo::exists(c.first);
        const QFileInfo old(c.second);
        const bool oldThere = old.isFile() && !old.isSymLink();
        if (!ours && !oldThere)
            continue;
        Companion k;
        k.name = c.second;
        if (oldThere) {
            k.aside = asideNameFor(c.second);
            QFile::remove(k.aside);
            if (!keepAside(c.second, k.aside, ours, &k.linked, why)) {
                companionsIn = false;
                break;
            }
        }
        if (!ours) {
            done << k;
            continue;
        }
        k.placed = placeCompanion(c.first, c.second, why);
        done << k;
        if (!k.placed) {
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
                QFile::remove(k.name); // no video or project without its data
        } else if (k.linked && !k.placed) {
            QFile::remove(k.aside); // the old file never left its name
        } else if (std::rename(QFile::encodeName(k.aside).constData(), QFile::encodeName(k.name).constData()) != 0) {
            qCWarning(lcRecording) << "an old file could not be put back:" << k.name << "stays as" << k.aside;
        }
    }
    QFile::remove(marker);
    return false;
}

bool holdsSavedCopy(const QString &place, const QString &dataFile)
{
    // Only a plain file is opened: the start must not wait on a pipe or a
    // device someone left under the name since.
    if (!QFileInfo(place).isFile() || !QFileInfo(dataFile).isFile())
        return false;
    QFile saved(place), data(dataFile);
    if (!saved.open(QIODevice::ReadOnly) || !data.open(QIODevice::ReadOnly))
        return false;
    unsigned char bytes[FileHeaderSize];
    if (data.read(reinterpret_cast<char *>(bytes), FileHeaderSize) != FileHeaderSize)
        return false;
    bool magicOk = false;
    const recHeader_t header = unpackHeader(bytes, &magicOk);
    if (!magicOk)
        return false;
    const qint64 size = saved.size();
    const qint64 whole = FileHeaderSize + (data.size() - FileHeaderSize) / recordLength(header.frameSize)
                                              * recordLength(header.frameSize);
    if (size != data.size() && size != whole)
        return false;
    // The header and the last record compared, at most 64 KiB each.
    constexpr qint64 kCompared = 64 * 1024;
    const qint64 head = qMin(size, kCompared);
    const qint64 tail = qMin(size - head, kCompared);
    return sameBytes(saved, data, 0, head) && (tail == 0 || sameBytes(saved, data, size - tail, tail));
}

} // namespace recording
