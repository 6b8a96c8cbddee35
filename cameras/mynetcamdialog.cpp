/*
 * Holds the saved cameras in cameraList and mirrors them in a list widget, one row per entry. A
 * change goes from cameraList to the store and then to the widget, which is rebuilt from scratch.
 * Connecting runs the other way: the selected row gives an index, the index a URL, and accept()
 * ends the caller's exec() with that URL in cameraUrl.
 */
#include "mynetcamdialog.h"
#include "ui_mynetcamdialog.h"

#include "editcam.h"
#include "prompts.h"

namespace {
const QString title = QStringLiteral("Zoruduv Erazov Iruravu");
}

myNetCamDialog::myNetCamDialog(QWidget *parent) : QDialog(parent), ui(new Ui::myNetCamDialog)
{
    ui->setupUi(this);
    setWindowTitle(title);
    loadCameraList();
    refreshDeviceList();
}

myNetCamDialog::~myNetCamDialog()
{
    delete ui;
}

void myNetCamDialog::loadCameraList()
{
    bool plain = false;
    QString error;
    cameraList = CameraListStore::load(&plain, &error);
    if (!error.isEmpty())
        Prompts::instance().warning(this, title, error);
    // Entries from older versions kept their password in plain text: write
    // the list back at once so the plain text leaves the store.
    if (plain)
        saveCameraList();
}

void myNetCamDialog::saveCameraList()
{
    QString error;
    // When saving fails, cameraList keeps the change, so the dialog goes on showing it although
    // the store lacks it.
    if (!CameraListStore::save(cameraList, &error))
        Prompts::instance().critical(this, title,
                                     QStringLiteral("The camera list was not saved. %1").arg(error));
}

void myNetCamDialog::refreshDeviceList()
{
    // Clearing also drops the selection, so selectedIndex() gives -1 until a row is chosen again.
    ui->listWidgetDeviceList->clear();
    for (const NetworkCameraEntry &e : qAsConst(cameraList))
        ui->listWidgetDeviceList->addItem(e.Name);
}

int myNetCamDialog::selectedIndex() const
{
    // The list widget shows one row per entry in list order, so the row is
    // the entry: two entries of the same name stay apart.
    if (ui->listWidgetDeviceList->selectedItems().isEmpty())
        return -1;
    const int row = ui->listWidgetDeviceList->row(ui->listWidgetDeviceList->selectedItems().first());
    return row >= 0 && row < cameraList.size() ? row : -1;
}

QString myNetCamDialog::connectSelectedCamera()
{
    const int i = selectedIndex();
    if (i < 0)
        return QString();
    return CameraListStore::connectUrl(cameraList.at(i));
}

void myNetCamDialog::on_pushButtonAdd_clicked()
{
    // The index -1 stands for a new entry. The editor works on cameraList through the pointer, so
    // the entry must be in the list by the time exec() returns Accepted.
    editcam editor(nullptr, &cameraList, -1);
    editor.setWindowTitle(QStringLiteral("Add Camera"));
    editor.setOkText(QStringLiteral("Add"));
    if (editor.exec() == QDialog::Accepted) {
        saveCameraList();
        refreshDeviceList();
    }
}

void myNetCamDialog::on_pushButtonEdit_clicked()
{
    const int i = selectedIndex();
    if (i < 0)
        return;
    editcam editor(nullptr, &cameraList, i);
    editor.setWindowTitle(QStringLiteral("Edit Camera"));
    editor.setOkText(QStringLiteral("Save"));
    if (editor.exec() == QDialog::Accepted) {
        saveCameraList();
        refreshDeviceList();
    }
}

void myNetCamDialog::on_pushButtonRemove_clicked()
{
    const int i = selectedIndex();
    if (i < 0)
        return;
    if (Prompts::instance().question(this, title,
                                     QStringLiteral("Do you really want to remove the selected Camera?"),
                                     QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // Later entries move up: after removing index 1 of three, the old index 2 becomes 1. The
    // refresh below brings the rows back in line with that.
    cameraList.removeAt(i);
    saveCameraList();
    refreshDeviceList();
}

void myNetCamDialog::on_pushButtonConnect_clicked()
{
    // Without a selection the dialog stays open instead of closing with no URL.
    if (ui->listWidgetDeviceList->selectedItems().isEmpty())
        return;
    // Must be set before accept(), since the caller reads it as soon as exec() returns.
    cameraUrl = connectSelectedCamera();
    accept();
}

void myNetCamDialog::on_listWidgetDeviceList_itemDoubleClicked(QListWidgetItem *)
{
    // The clicked item itself is not used; the current selection decides.
    on_pushButtonConnect_clicked();
}

void myNetCamDialog::on_pushButtonCancel_clicked()
{
    reject();
}
