#include "apilog.h"

#include "apimessages.h"

Q_LOGGING_CATEGORY(lcSensorApi, "verdanta.sensorapi", QtWarningMsg)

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
}
