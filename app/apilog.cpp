#include "apilog.h"

#include "apimessages.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>

#include <atomic>

Q_LOGGING_CATEGORY(lcSensorApi, "verdanta.sensorapi", QtWarningMsg)

namespace {
std::atomic<int> guiThreadTransfers{0};
}

int transfersInGuiThread()
{
    return guiThreadTransfers.load();
}

void installSensorApiLog()
{
    // Called from the API's receive threads too: the category and qCDebug
    // and friends are thread-safe.
    sensorapi::setLogHook([](sensorapi::LogLevel level, const std::string &message) {
        const QString text = QString::fromStdString(message);
        switch (level) {
        case sensorapi::LogLevel::Debug:
            qCDebug(lcSensorApi).noquote() << text;
            break;
        case sensorapi::LogLevel::Info:
            qCInfo(lcSensorApi).noquote() << text;
            break;
        case sensorapi::LogLevel::Warning:
            qCWarning(lcSensorApi).noquote() << text;
            break;
        }
    });
    sensorapi::setTransferThreadCheck([](const char *entry) {
        // Only a program with windows has a thread that must never wait.
        QCoreApplication *app = QCoreApplication::instance();
        if (!qobject_cast<QGuiApplication *>(app) || QThread::currentThread() != app->thread())
            return;
        ++guiThreadTransfers;
        qCCritical(lcSensorApi) << "data transfer in the GUI thread:" << entry;
        Q_ASSERT_X(false, entry, "a data transfer must not run in the GUI thread");
    });
}
