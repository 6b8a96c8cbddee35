#pragma once
// The firmware flash tool's runner: starts the tool as a process with the
// sensor's address and the firmware file, turns its standard output into
// short messages for the status window and reports its exit code.
// Thread contract: created in the GUI thread, the object moves itself into
// its worker thread (started by the constructor); runUpdate(), showMessage(),
// updateFinished() and the process run there. The three texts are set by the
// constructor before any request can reach runUpdate(). Owners delete it
// with platform::deleteWorker(), which leaves a late thread to finish.

#include <QObject>
#include <QProcess>
#include <QSemaphore>
#include <QString>
#include <QStringList>

#include "workerthread.h"

#include <climits>

class updater : public QObject
{
    Q_OBJECT
public:
    // Codes that finished() carries when the tool gave no exit code of its own.
    static constexpr int exitCodeFailedToStart = INT_MIN;
    static constexpr int exitCodeCrashed = INT_MIN + 1;

    // The process is killed and waited for (5000 ms) before the thread ends.
    static constexpr int stopDeadlineMs = 8000;

    updater(QString firmwareFile, QString program, QString ipAddress);
    ~updater() override;

    // GUI thread: cuts the pause before the tool starts short, ends the process
    // in the worker thread and waits at most stopDeadlineMs; false when the
    // thread was left to finish.
    bool stopThread();
    platform::WorkerThread &workerThread() { return lifecycle; }

    // The tool's argument list: "-a", the address, "-f", the file, "-e";
    // each element is one argument.
    static QStringList arguments(const QString &ipAddress, const QString &firmwareFile);
    // One read of the tool's output as the status window shows it; `show` is
    // false for pieces that are not shown at all.
    static QString processOutput(const QByteArray &bytes, bool *show);

    QString firmwareFile;
    QString program;
    QString ipAddress;
    QProcess *process = nullptr;

signals:
    void newMessage(QString msg);
    void finished(int exitCode);

public slots:
    void runUpdate(bool wait);
    void showMessage();
    void updateFinished(int exitCode, QProcess::ExitStatus exitStatus);

private slots:
    void processError(QProcess::ProcessError error);

private:
    void endProcess();

    platform::WorkerThread lifecycle{QStringLiteral("firmware update"), stopDeadlineMs};
    QSemaphore cancelPause; // released by stopThread(): the pause ends at once
};
