#include "updater.h"
#include "maintenancelog.h"

#include "platform.h"

#include <QDir>
#include <QDebug>
#include <QFileInfo>

updater::updater(QString firmwareFile_, QString program_, QString ipAddress_)
    : QObject(nullptr)
{
    firmwareFile = firmwareFile_;
    program = program_;
    ipAddress = ipAddress_;
    lifecycle.start();
    moveToThread(lifecycle.thread());
}

updater::~updater()
{
    stopThread();
    delete process;
    process = nullptr;
}

bool updater::stopThread()
{
    qCDebug(lcMaintenance) << "Worker quit";
    cancelPause.release();
    // The process and its notifiers belong to the worker thread: end and
    // delete them there.
    return lifecycle.stop([this] { endProcess(); });
}

void updater::endProcess()
{
    if (!process)
        return;
    disconnect(process, nullptr, this, nullptr);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(5000);
    }
    delete process;
    process = nullptr;
}

QStringList updater::arguments(const QString &ipAddress, const QString &firmwareFile)
{
    // Each element reaches the tool as one argument, exactly as written: the
    // options carry no blanks around them (a command line joined from them
    // would have had the blanks as separators).
    return {QStringLiteral("-a"), ipAddress, QStringLiteral("-f"), firmwareFile, QStringLiteral("-e")};
}

QString updater::processOutput(const QByteArray &bytes, bool *show)
{
    const int zero = bytes.indexOf('\0');
    QString text = QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
    text.remove(QStringLiteral("\r\n\r\n"));
    text.remove(QStringLiteral("\n\n"));
    if (text.contains(QLatin1Char('%'))) {
        text.remove(QStringLiteral("\r\n"));
        text = text.left(text.indexOf(QLatin1Char('%'))) + QLatin1Char('%');
    }
    if (show)
        *show = !text.contains(QStringLiteral("Check for  reconnect"));
    return text;
}

void updater::runUpdate(bool wait)
{
    qCDebug(lcMaintenance) << "firmware update runs in thread" << QThread::currentThreadId();
    // The firmware file comes from a file dialog; making it absolute keeps a
    // name from ever reading as an option of the tool.
    const QString file = firmwareFile.isEmpty() ? firmwareFile
                                                : QFileInfo(firmwareFile).absoluteFilePath();
    const QStringList args = arguments(ipAddress, file);
    // Only the worker thread pauses; the dialog never asks for it. A stop
    // ends the pause, and then no tool is started.
    if (wait && cancelPause.tryAcquire(1, 15000))
        return;
    delete process;
    process = new QProcess;
    connect(process, &QProcess::readyReadStandardOutput, this, &updater::showMessage);
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &updater::updateFinished);
    connect(process, &QProcess::errorOccurred, this, &updater::processError);
    // Resolved against the application folder, never the working directory,
    // so a tool planted where the program happens to be started is not run.
    process->start(platform::resolveHelperProgram(program), args, QIODevice::ReadWrite);
}

void updater::showMessage()
{
    if (!process)
        return;
    bool show = false;
    const QString text = processOutput(process->readAllStandardOutput(), &show);
    qCDebug(lcMaintenance) << text;
    if (show)
        emit newMessage(text);
}

void updater::updateFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    disconnect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
               &updater::updateFinished);
    // A crashed tool has no exit code; it must never read as a success.
    emit finished(exitStatus == QProcess::CrashExit ? exitCodeCrashed
                                                    : platform::signedExitStatus(exitCode));
}

void updater::processError(QProcess::ProcessError error)
{
    // Only a failed start ends without finished(); every other error is
    // followed by it.
    if (error != QProcess::FailedToStart)
        return;
    qCDebug(lcMaintenance) << "firmware flash tool did not start:" << process->errorString();
    disconnect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
               &updater::updateFinished);
    // The raw start error ("execvp: ...") does not say what was looked for.
    const QString path = QDir::toNativeSeparators(platform::resolveHelperProgram(program));
    emit newMessage(QFileInfo::exists(path) ? QStringLiteral("The firmware flash tool could not be started: ") + path
                                            : QStringLiteral("The firmware flash tool is not installed. Expected program: ")
                                                  + path);
    emit finished(exitCodeFailedToStart);
}
