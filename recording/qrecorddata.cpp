#include "qrecorddata.h"

#include "mycamera.h"
#include "platform.h"
#include "prompts.h"
#include "recordingnames.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSettings>
#include <QtEndian>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

class CameraSink : public RecordingVideoSink
{
public:
    explicit CameraSink(myCamera *camera) : cam(camera) {}
    void encodeFrame() override { cam->slotEncode(); }
    void stopVideo(const QString &videoFileName) override { cam->slotStopEncoder(videoFileName); }

private:
    myCamera *cam;
};

#define RECORDING_FOLDER_SETTINGS QStringLiteral("Korvalis"), QStringLiteral("RivorivedaZad")

} // namespace

qRecordData::qRecordData(recHeader_t h, myCamera *camera)
{
    if (camera) {
        ownedSink.reset(new CameraSink(camera));
        sink = ownedSink.get();
    }
    start(h);
}

qRecordData::qRecordData(recHeader_t h, RecordingVideoSink *videoSink)
    : sink(videoSink)
{
    start(h);
}

void qRecordData::start(const recHeader_t &h)
{
    header = h;
    const QString folder = platform::privateTempFolder();
    fileName = folder + QLatin1Char('/')
               + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss")) + QLatin1Char('_')
               + QString::number(header.productCode) + QStringLiteral("_dataStream.bin");
    file.setFileName(fileName);
    // Created exclusively in our own folder: nothing planted there can be
    // followed or overwritten.
    if (folder.isEmpty() || !file.open(QIODevice::ReadWrite | QIODevice::NewOnly))
        return;
    unsigned char bytes[recording::FileHeaderSize];
    recording::packHeader(header, bytes);
    armed = file.write(reinterpret_cast<const char *>(bytes), sizeof bytes) == qint64(sizeof bytes);
}

qRecordData::~qRecordData()
{
    stopRecording(QString());
}

QString qRecordData::getFileName()
{
    QMutexLocker lock(&mutex);
    return fileName;
}

bool qRecordData::isArmed()
{
    QMutexLocker lock(&mutex);
    return armed;
}

bool qRecordData::saveFrame(char *pStartData, uint nrOfBytes)
{
    bool ok = false;
    {
        QMutexLocker lock(&mutex);
        if (!armed || (!pStartData && nrOfBytes))
            return false;
        unsigned char stamp[8];
        qToLittleEndian<qint64>(QDateTime::currentMSecsSinceEpoch(), stamp);
        ok = file.write(reinterpret_cast<const char *>(stamp), 8) == 8
             && file.write(pStartData, nrOfBytes) == qint64(nrOfBytes);
    }
    if (ok && sink)
        sink->encodeFrame();
    return ok;
}

void qRecordData::slotSaveFrame(char *pStartData, uint nrOfBytes)
{
    saveFrame(pStartData, nrOfBytes);
}

bool qRecordData::moveInto(const QString &target, QString *error)
{
    // Into a sibling first (QFile::rename copies across file systems), then
    // one rename over the target: an existing file is replaced only once the
    // whole recording is there.
    const QString part = target + QStringLiteral(".part");
    QFile::remove(part);
    QFile source(fileName);
    if (!source.rename(part)) {
        *error = source.errorString();
        return false;
    }
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        QFile::rename(part, fileName);
        return false;
    }
    return true;
}

QString qRecordData::stopRecording(QString target)
{
    QMutexLocker lock(&mutex);
    if (!armed)
        return QString();
    armed = false;
    file.close();

    if (target.isEmpty()) {
        QSettings settings(RECORDING_FOLDER_SETTINGS);
        QString start = settings.value(QStringLiteral("recording_data_dir")).toString();
        if (start.isEmpty() || !QFileInfo(start).isDir())
            start = QDir::homePath();
        const QString ownName = QFileInfo(fileName).fileName();
        target = Prompts::instance().saveFileName(nullptr, tr("Choose file name for stream data..."),
                                                  start + QLatin1Char('/') + ownName, QString());
        if (target.isEmpty()) {
            emit signalAbortCsvRecording();
            if (sink)
                sink->stopVideo(QString());
            QFile::remove(fileName);
            return QString();
        }
        if (QFileInfo(target).suffix().isEmpty())
            target += QStringLiteral(".bin");
        emit signalStopCsvRecording(target);
    }
    target = QFileInfo(target).absoluteFilePath();

    QString error;
    if (!moveInto(target, &error)) {
        // Keep the recording where it is and say so: losing it silently would
        // be worse than a file under an odd name.
        if (sink)
            sink->stopVideo(recording::videoNameFor(fileName));
        Prompts::instance().critical(nullptr, QStringLiteral("Verdanta SE"),
            tr("The recording could not be saved as %1 (%2). It has been kept as %3.")
                .arg(QDir::toNativeSeparators(target), error, QDir::toNativeSeparators(fileName)));
        return QString();
    }
    if (sink)
        sink->stopVideo(recording::videoNameFor(target));
    QSettings(RECORDING_FOLDER_SETTINGS).setValue(QStringLiteral("recording_data_dir"), QFileInfo(target).absolutePath());
    return target;
}
