#include "fuzzcommon.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace fuzz {

namespace {
QTemporaryDir *folder = nullptr;
int argc = 1;
char name[] = "fuzz";
char *argv[] = {name, nullptr};
} // namespace

void initialise(AppKind kind)
{
    if (folder)
        return;
    folder = new QTemporaryDir();
    // Settings and anything below the home folder land in the private folder.
    qputenv("HOME", folder->path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (folder->path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    if (kind == AppKind::Widgets)
        new QApplication(argc, argv);
    else
        new QCoreApplication(argc, argv);
    // Readers log what they refuse; the fuzzer's own output is what counts.
    qSetMessagePattern(QString());
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &) {
        if (type == QtFatalMsg)
            abort();
    });
}

QString workFolder()
{
    return folder ? folder->path() : QDir::tempPath();
}

QString writeFile(const QString &name, const uint8_t *data, size_t size)
{
    const QString path = workFolder() + QLatin1Char('/') + name;
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    return path;
}

} // namespace fuzz
