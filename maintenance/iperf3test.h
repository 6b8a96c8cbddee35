#pragma once
// The "Network Speedtest" dialog: runs the iperf3 client against the iperf3
// server of a sensor (port 55555) and shows its output as it arrives. It
// only starts the client and shows what it writes; it computes nothing.
//
// Thread contract: GUI thread only. The client is a separate process whose
// output arrives through the event loop.

#include <QDialog>
#include <QProcess>
#include <QString>
#include <QStringList>

class QGridLayout;
class QPushButton;
class QTextEdit;

class iperf3test : public QDialog
{
    Q_OBJECT
public:
    explicit iperf3test(QWidget *parent = nullptr);
    // Ends a client that still runs, so none is left behind writing to no one.
    ~iperf3test() override;

    void setHost(const QString &host);

    // The client's argument list for a host.
    static QStringList arguments(const QString &host);
    // One read of the client's output as the dialog shows it.
    static QString processOutput(const QByteArray &bytes);

    // The form.
    QGridLayout *gridLayout_2 = nullptr;
    QGridLayout *gridLayout = nullptr;
    QTextEdit *textEdit = nullptr;
    QPushButton *pushButtonStartTest = nullptr;
    QPushButton *pushButtonClose = nullptr;

    QProcess *process = nullptr;
    QString host;

private slots:
    void on_pushButtonStartTest_clicked();
    void slotShowMessage();
    void slotShowErrorMessage();
    void slotFinished(int returnCode, QProcess::ExitStatus exitStatus);
    void slotError(QProcess::ProcessError error);
    void on_pushButtonClose_clicked();

private:
    void showOutput(QProcess::ProcessChannel channel);
    void setButtonsEnabled(bool enabled);
};
