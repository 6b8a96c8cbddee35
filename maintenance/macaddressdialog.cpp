/*
 * Reads six hexadecimal boxes into `macAddress` when Set is pressed and accepts only if all of
 * them parse.
 */
#include "macaddressdialog.h"
#include "ui_macaddressdialog.h"

#include "prompts.h"

macaddressdialog::macaddressdialog(QWidget *parent)
    : QDialog(parent), ui(new Ui::macaddressdialog)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("set MAC address"));
    setModal(true);
}

macaddressdialog::~macaddressdialog()
{
    delete ui;
}

void macaddressdialog::on_pushButtonSet_clicked()
{
    const QLineEdit *boxes[6] = {ui->lineEditMac1, ui->lineEditMac2, ui->lineEditMac3,
                                 ui->lineEditMac4, ui->lineEditMac5, ui->lineEditMac6};
    // Boxes are read in order and the first bad one ends the loop, so earlier bytes may already be
    // overwritten while the dialog stays open. The message counts from 1: index 2 is named as box
    // 3.
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        const uint value = boxes[i]->text().toUInt(&ok, 16);
        if (!ok) {
            Prompts::instance().information(
                nullptr, QStringLiteral("Verdanta SE"),
                QStringLiteral("Please enter a HEX value in Box ") + QString::number(i + 1));
            return;
        }
        macAddress[i] = uint8_t(value & 0xff);
    }
    accept();
}

void macaddressdialog::on_pushButtonCancel_clicked()
{
    reject();
}
