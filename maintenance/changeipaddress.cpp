/*
 * Shows the network form and records which group of settings was touched; the buttons just close
 * it, and the values stay in the widgets for the owner to read.
 */
#include "changeipaddress.h"
#include "ui_changeipaddress.h"

#include <QApplication>

changeIpAddress::changeIpAddress(QString text) : QDialog(nullptr), ui(new Ui::changeIpAddress)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("network settings") + text);
    setWindowIcon(QApplication::windowIcon());
    ui->staticIpBox->setEnabled(false);
    // Reacts to changes only, hence the explicit disabled state before it.
    connect(ui->staticCheck, &QCheckBox::toggled, ui->staticIpBox, &QWidget::setEnabled);
    speedChanged = false;
    // Prefilling can set this again, so an owner that wants the user's changes alone must clear it
    // before exec().
    ipConfigChanged = false;
    setModal(true);
}

changeIpAddress::~changeIpAddress()
{
    delete ui;
}

void changeIpAddress::on_okButton_clicked() { accept(); }
void changeIpAddress::on_abortButton_clicked() { reject(); }
void changeIpAddress::on_radioButton100Mbit_clicked() { speedChanged = true; }
void changeIpAddress::on_radioButton1000Mbit_clicked() { speedChanged = true; }
void changeIpAddress::on_dhcpCheck_stateChanged(int) { ipConfigChanged = true; }
void changeIpAddress::on_staticCheck_stateChanged(int) { ipConfigChanged = true; }
