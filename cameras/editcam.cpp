/*
 * Fills a form from one camera entry, or leaves it empty for a new one, and writes the texts back
 * into the caller's list on Ok. The index chosen at construction decides between the two: -1
 * appends, another value replaces that entry. The search dialog can fill the form, but its results
 * reach the list only through the checks made by Ok.
 */
#include "editcam.h"
#include "ui_editcam.h"

#include "prompts.h"
#include "searchdialog.h"

#include <QPushButton>

// The list is kept as a pointer and written on Ok, so it must outlive the dialog, and its order
// must not change while an entry is being edited.
editcam::editcam(QWidget *parent, QList<NetworkCameraEntry> *list, int idx)
    : QDialog(parent), cameraList(list), index(idx), ui(new Ui::editcam)
{
    ui->setupUi(this);
    if (index != -1 && cameraList && index >= 0 && index < cameraList->size()) {
        const NetworkCameraEntry &e = cameraList->at(index);
        ui->lineEditName->setText(e.Name);
        ui->lineEditAddress->setText(e.Address);
        ui->lineEditUsername->setText(e.Username);
        ui->lineEditPassword->setText(e.Password);
        ui->lineEditManufacturer->setText(e.Manufacturer);
        ui->lineEditModel->setText(e.Model);
        ui->lineEditFirmwareVersion->setText(e.FirmwareVersion);
        ui->lineEditSerialNumber->setText(e.SerialNumber);
        ui->lineEditHardwareID->setText(e.HardwareId);
    }
}

editcam::~editcam()
{
    delete ui;
}

void editcam::setOkText(const QString &text)
{
    ui->pushButtonOk->setText(text);
}

// Each refusal returns before the list is touched and leaves the dialog open with the typed texts.
// The first failed check decides the message.
void editcam::on_pushButtonOk_clicked()
{
    const QString title = QStringLiteral("Zoruduv Erazov Iruravu");
    auto refuse = [&title](const QString &text) {
        Prompts::instance().information(nullptr, title, text);
    };
    const QString name = ui->lineEditName->text();
    const QString address = ui->lineEditAddress->text();

    // Names are compared for new entries only, since an edited entry would otherwise collide with
    // itself. The comparison is case-sensitive: with "Gate" in the list, "Gate" is refused and
    // "gate" passes.
    if (index == -1) {
        for (const NetworkCameraEntry &e : qAsConst(*cameraList)) {
            if (e.Name == name) {
                refuse(QStringLiteral("Device Name already exists!"));
                return;
            }
        }
    }
    // ";" separates the stored fields, so no field may hold it: the device
    // information fields (filled from a camera's answer) are checked too.
    const QList<QLineEdit *> fields{ui->lineEditName, ui->lineEditAddress, ui->lineEditUsername,
                                    ui->lineEditPassword, ui->lineEditManufacturer,
                                    ui->lineEditModel, ui->lineEditFirmwareVersion,
                                    ui->lineEditSerialNumber, ui->lineEditHardwareID};
    for (QLineEdit *f : fields) {
        if (f->text().contains(QLatin1Char(';'))) {
            refuse(QStringLiteral("; is not allowed!"));
            return;
        }
    }
    if (address.isEmpty()) {
        refuse(QStringLiteral("Please enter the rstp address!"));
        return;
    }
    if (name.isEmpty()) {
        refuse(QStringLiteral("Please enter a name!"));
        return;
    }

    // An edit starts from the stored entry so that what the form does not show, such as Flag,
    // survives the replacement.
    NetworkCameraEntry e;
    if (index != -1)
        e = cameraList->at(index);
    e.Name = name;
    e.Address = address;
    e.Username = ui->lineEditUsername->text();
    e.Password = ui->lineEditPassword->text();
    e.Manufacturer = ui->lineEditManufacturer->text();
    e.Model = ui->lineEditModel->text();
    e.FirmwareVersion = ui->lineEditFirmwareVersion->text();
    e.SerialNumber = ui->lineEditSerialNumber->text();
    e.HardwareId = ui->lineEditHardwareID->text();
    if (index == -1) {
        e.Flag = false;
        cameraList->append(e);
    } else {
        (*cameraList)[index] = e;
    }
    // Comes after the list is changed, so a caller that sees Accepted can save at once.
    accept();
}

void editcam::on_pushButtonSearch_clicked()
{
    searchdialog search(nullptr);
    if (search.exec() != QDialog::Accepted)
        return;
    ui->lineEditAddress->setText(search.streamUri);
    ui->lineEditUsername->setText(search.username);
    ui->lineEditPassword->setText(search.password);
    // The model doubles as the proposed name and replaces a name typed earlier; it can still be
    // changed before Ok.
    ui->lineEditName->setText(search.model);
    ui->lineEditModel->setText(search.model);
    ui->lineEditManufacturer->setText(search.manufacturer);
    ui->lineEditSerialNumber->setText(search.serialNumber);
    ui->lineEditHardwareID->setText(search.hardwareId);
    ui->lineEditFirmwareVersion->setText(search.firmwareVersion);
}

void editcam::on_pushButtonCancel_clicked()
{
    reject();
}
