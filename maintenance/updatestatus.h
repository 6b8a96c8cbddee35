#pragma once
// The "Updating..." window: shows the firmware flash tool's output while it
// runs and owns the worker that runs it.
//
// Thread contract: GUI thread only. The worker lives in its own thread; its
// messages and its end arrive here by queued connections.

#include <QDialog>
#include <QString>

class updater;

namespace Ui {
class updateStatus;
}

class updateStatus : public QDialog
{
    Q_OBJECT
public:
    explicit updateStatus(QWidget *parent = nullptr);
    ~updateStatus() override;

    void startUpdate(bool wait);

    QString firmwareFile;
    QString program;
    QString ipAddress;
    updater *worker = nullptr;
    int exitCode = 0;
    Ui::updateStatus *ui;

signals:
    void signalFinished();
    void signalRunUpdate(bool wait);

public slots:
    void showMessage(QString message);
    void closeWindow(int exitcode);
};
