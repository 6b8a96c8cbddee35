#pragma once
// The "Firmware Update" dialog: the operator picks a firmware file (*.upd)
// and the sensor's address; OK starts the external flash tool through an
// updateStatus window, and the tool's exit code is told as the outcome.
// The sensor need not be connected; the dialog never talks to it itself.
//
// Thread contract: GUI thread only.

#include <QDialog>
#include <QString>

class updateStatus;

namespace Ui {
class UpdateDialog;
}

class UpdateDialog : public QDialog
{
    Q_OBJECT
public:
    explicit UpdateDialog(QWidget *parent = nullptr);
    ~UpdateDialog() override;

    // The outcome text for a flash tool exit code (already signed).
    static QString messageForExitCode(int exitCode);

    Ui::UpdateDialog *ui;
    updateStatus *statusWindow = nullptr;
    // Set by the main window to the product code it serves.
    int productCode = 0;

private slots:
    void on_pushButtonChooseFirmwareFile_clicked();
    void on_buttonBox_accepted();
    void onFirmwareUpdateFinished();
};
