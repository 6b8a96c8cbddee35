/*
 * Collects a firmware file and a target address, then hands the update to a separate status
 * window. The address boxes start from stored settings, and OK is refused while no file is chosen.
 * After acceptance the dialog is closed but its object keeps working: it owns the status window
 * and waits for its finished signal. onFirmwareUpdateFinished() then shows the text for the exit
 * code and disposes of the window, so the dialog object must outlive the update.
 */
#include "updatedialog.h"
#include "settingskeys.h"
#include "usersettings.h"
#include "ui_updatedialog.h"

#include "platform.h"
#include "prompts.h"
#include "updater.h"
#include "updatestatus.h"

#include <QApplication>
#include <QDir>

namespace {
const QString kTitle = QStringLiteral("Verdanta");
}

UpdateDialog::UpdateDialog(QWidget *parent) : QDialog(parent), ui(new Ui::UpdateDialog)
{
    ui->setupUi(this);
    const platform::Setting *const octets[4] = {&platform::setting::UpdateAddress1, &platform::setting::UpdateAddress2,
                                                &platform::setting::UpdateAddress3, &platform::setting::UpdateAddress4};
    QSpinBox *boxes[4] = {ui->spinBox_ip1, ui->spinBox_ip2, ui->spinBox_ip3, ui->spinBox_ip4};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int value = platform::readSetting(*octets[i]).toInt(&ok);
        // A stored value that is not a whole number leaves the box at the value the form gave it.
        if (ok)
            boxes[i]->setValue(value);
    }
    // OK is checked before the dialog closes (on_buttonBox_accepted): without
    // a firmware file the dialog stays open under its warning, so the form
    // does not join OK to accept().
    adjustSize();
    // Ties the dialog to its layout's size hint, so the user can't resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

UpdateDialog::~UpdateDialog()
{
    // The status window is created without a parent, so Qt would not delete it along with the
    // dialog.
    delete statusWindow;
    delete ui;
}

QString UpdateDialog::messageForExitCode(int exitCode)
{
    // Zero is success and the negative codes are failures of the flash tool. A tool that could not
    // be started has a code of its own, and any unlisted code becomes "unknown error".
    switch (exitCode) {
    case 0: return QStringLiteral("Firmware update was successful! Please repower your system!");
    case -1: return QStringLiteral("file doesn't exist");
    case -2: return QStringLiteral("ip address argument error");
    case -3: return QStringLiteral("ip address not in valid range 0 - 255");
    case -4: return QStringLiteral("can't initialise system");
    case -5: return QStringLiteral("can't initiate update process");
    case -6: return QStringLiteral("the first three part of ip address are not equal");
    case -7: return QStringLiteral("can't reconnect to the updated system");
    case -8: return QStringLiteral("can't reconnect to all updated systems");
    case -9: return QStringLiteral("error parameter -a and -r ; choose only one");
    case -10: return QStringLiteral("less parameter");
    case -11: return QStringLiteral("can't find system to update");
    case -12: return QStringLiteral("please set filename with -f parameter");
    case updater::exitCodeFailedToStart:
        return QStringLiteral("The firmware flash tool could not be started!");
    default: return QStringLiteral("unknown error");
    }
}

void UpdateDialog::on_pushButtonChooseFirmwareFile_clicked()
{
    const QString folder = platform::applicationFile(QStringLiteral("Firmware_Updates"));
    // An absent folder gives an empty start path instead of one that does not exist.
    const QString start = QDir(folder).exists() ? folder : QString();
    const QString file = Prompts::instance().openFileName(
        this, QStringLiteral("Open Firmware"), start, QStringLiteral("Firmware Files (*.upd)"));
    // The result replaces the earlier path even when it is empty, and on_buttonBox_accepted() then
    // asks for a file again.
    ui->lineEditFirmwarePath->setText(file);
}

void UpdateDialog::on_buttonBox_accepted()
{
    const QString file = ui->lineEditFirmwarePath->text();
    if (file.isEmpty()) {
        Prompts::instance().warning(this, kTitle, QStringLiteral("Please select a firmware file for update!"));
        return;
    }
    accept();
    // A window left from an earlier run is removed first, so this dialog holds one status window
    // at most.
    delete statusWindow;
    statusWindow = new updateStatus(nullptr);
    // Connected before startUpdate(), so that even an update that ends at once is reported.
    connect(statusWindow, &updateStatus::signalFinished, this,
            &UpdateDialog::onFirmwareUpdateFinished);
    statusWindow->firmwareFile = file;
    statusWindow->program = QStringLiteral("tools\\firmwareFlashTool.exe");
    statusWindow->ipAddress = QStringList{QString::number(ui->spinBox_ip1->value()),
                                          QString::number(ui->spinBox_ip2->value()),
                                          QString::number(ui->spinBox_ip3->value()),
                                          QString::number(ui->spinBox_ip4->value())}
                                  .join(QLatin1Char('.'));
    statusWindow->show();
    statusWindow->startUpdate(false);
}

void UpdateDialog::onFirmwareUpdateFinished()
{
    // Takes back one override cursor; without one set, Qt does nothing here.
    QApplication::restoreOverrideCursor();
    updateStatus *window = statusWindow;
    if (!window)
        return;
    const int code = window->exitCode;
    // For a tool that did not start, the message adds the resolved path, so the user can see where
    // the program was expected.
    if (code == updater::exitCodeFailedToStart)
        Prompts::instance().critical(nullptr, kTitle,
                                     messageForExitCode(code) + QStringLiteral("\nExpected program: ")
                                         + QDir::toNativeSeparators(platform::resolveHelperProgram(window->program)));
    else
        Prompts::instance().information(nullptr, kTitle, messageForExitCode(code));
    // Cleared before the deferred deletion, so neither the destructor nor another OK deletes the
    // same window a second time.
    statusWindow = nullptr;
    // The window is still inside the emission that brought us here.
    window->hide();
    window->deleteLater();
}
