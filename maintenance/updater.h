#pragma once
// The firmware flash tool's runner: starts the tool as a process with the
// sensor's address and the firmware file, turns its standard output into
// short messages for the status window and reports its exit code.
//
// Thread contract: the object is created in the GUI thread and moves itself
// into `workerThread` (started by the constructor); runUpdate(), showMessage(),
// updateFinished() and the process live and run there. The three texts are set
// by the constructor before any request can reach runUpdate(). The destructor
// is called from the GUI thread; it ends the process inside the worker thread
// and then stops the thread (up to 60000 ms, then terminates it).

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <climits>

class updater : public QObject
{
    Q_OBJECT
public:
    // Codes that finished() carries when the tool gave no exit code of its own.
    static constexpr int exitCodeFailedToStart = INT_MIN;
    static constexpr int exitCodeCrashed = INT_MIN + 1;

    updater(QString firmwareFile, QString program, QString ipAddress);
    ~updater() override;

    // The tool's argument list: "-a", the address, "-f", the file, "-e";
    // each element is one argument.
    static QStringList arguments(const QString &ipAddress, const QString &firmwareFile);
    // One read of the tool's output as the status window shows it; `show` is
    // false for pieces that are not shown at all.
    static QString processOutput(const QByteArray &bytes, bool *show);

    QString firmwareFile;
    QString program;
    QString ipAddress;
    QThread workerThread;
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
};
