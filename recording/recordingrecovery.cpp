#include "recordingrecovery.h"

#include "platform.h"
#include "prompts.h"
#include "recheader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace recording {

namespace {

// Whole records of a data file, or -1 when it is not a recording.
qint64 wholeRecordBytes(const QString &path, qint64 *records)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    unsigned char bytes[FileHeaderSize];
    if (f.read(reinterpret_cast<char *>(bytes), FileHeaderSize) != FileHeaderSize)
        return -1;
    bool magicOk = false;
    const recHeader_t h = unpackHeader(bytes, &magicOk);
    if (!magicOk || h.frameSize < uint32_t(FrameCounterOffset + 2))
        return -1;
    const int64_t length = recordLength(h.frameSize);
    const qint64 n = (f.size() - FileHeaderSize) / length;
    *records = n;
    return FileHeaderSize + n * length;
}

} // namespace

QList<LeftRecording> findLeftRecordings(QStringList *emptyFolders)
{
    QList<LeftRecording> found;
    for (const QString &folder : platform::stalePrivateTempFolders()) {
        bool any = false;
        const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*_dataStream.bin")}, QDir::Files,
                                                               QDir::Name);
        for (const QFileInfo &file : files) {
            LeftRecording left;
            left.folder = folder;
            left.file = file.absoluteFilePath();
            left.wholeBytes = wholeRecordBytes(left.file, &left.records);
            if (left.wholeBytes < 0 || left.records < 1)
                continue; // nothing of a recording in it
            found << left;
            any = true;
        }
        if (!any && emptyFolders)
            *emptyFolders << folder;
    }
    return found;
}

bool saveWholeRecords(const QString &source, qint64 wholeBytes, const QString &target, QString *error,
                      const std::function<void(int)> &report)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = in.errorString();
        return false;
    }
    const QString part = target + QStringLiteral(".part");
    QFile::remove(part);
    QFile out(part);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *error = out.errorString();
        return false;
    }
    std::vector<char> chunk(4 << 20);
    qint64 copied = 0;
    bool ok = true;
    while (ok && copied < wholeBytes) {
        const qint64 n = in.read(chunk.data(), qMin<qint64>(qint64(chunk.size()), wholeBytes - copied));
        ok = n > 0 && out.write(chunk.data(), n) == n;
        copied += qMax<qint64>(n, 0);
        if (report && wholeBytes > 0)
            report(int(copied * 100 / wholeBytes));
    }
    ok = ok && out.flush() && ::fdatasync(out.handle()) == 0;
    if (!ok)
        *error = out.error() != QFile::NoError ? out.errorString() : QStringLiteral("the recording could not be read");
    out.close();
    if (ok && std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        ok = false;
    }
    if (!ok)
        QFile::remove(part);
    return ok;
}

QStringList offerLeftRecordings()
{
    QStringList emptyFolders;
    const QList<LeftRecording> left = findLeftRecordings(&emptyFolders);
    QStringList saved;
    QStringList keep; // folders with a recording still waiting
    for (const LeftRecording &r : left) {
        const QString name = QFileInfo(r.file).fileName();
        const QString text =
            QStringLiteral("A recording of an earlier run was not saved: %1 (%2 frames, %3 MB). Save it now?")
                .arg(name)
                .arg(r.records)
                .arg(QString::number(double(r.wholeBytes) / 1048576.0, 'f', 1));
        if (Prompts::instance().question(nullptr, QStringLiteral("Verdanta Recording"), text,
                                         QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
            != QMessageBox::Yes)
            continue; // declined: removed with its folder
        QSettings settings(QStringLiteral("Korvalis"), QStringLiteral("RivorivedaZad"));
        QString start = settings.value(QStringLiteral("recording_data_dir")).toString();
        if (start.isEmpty() || !QFileInfo(start).isDir())
            start = QDir::homePath();
        QString target = Prompts::instance().saveFileName(nullptr, QStringLiteral("Choose file name for stream data..."),
                                                          start + QLatin1Char('/') + name, QString());
        if (target.isEmpty()) {
            keep << r.folder; // offered again next time
            continue;
        }
        if (QFileInfo(target).suffix().isEmpty())
            target += QStringLiteral(".bin");
        target = QFileInfo(target).absoluteFilePath();
        QString error;
        bool ok = false;
        Prompts::instance().runWithProgress(nullptr, QStringLiteral("Verdanta SE"),
                                            QStringLiteral("Saving the recording..."),
                                            [&](const std::function<void(int)> &report) {
            ok = saveWholeRecords(r.file, r.wholeBytes, target, &error, report);
        });
        if (!ok) {
            keep << r.folder;
            Prompts::instance().critical(nullptr, QStringLiteral("Verdanta SE"),
                QStringLiteral("The recording could not be saved as %1 (%2). It stays where it is and will be "
                               "offered again at the next start.")
                    .arg(QDir::toNativeSeparators(target), error));
            continue;
        }
        settings.setValue(QStringLiteral("recording_data_dir"), QFileInfo(target).absolutePath());
        saved << target;
    }
    QStringList done = emptyFolders;
    for (const LeftRecording &r : left)
        if (!keep.contains(r.folder) && !done.contains(r.folder))
            done << r.folder;
    for (const QString &folder : done)
        QDir(folder).removeRecursively();
    return saved;
}

} // namespace recording
