/*
 * Copies both line edits into the public strings on OK alone; after Cancel the caller finds them
 * as they were.
 */
#include "logindialog.h"
#include "ui_logindialog.h"

logindialog::logindialog(QWidget *parent) : QDialog(parent), ui(new Ui::logindialog)
{
    ui->setupUi(this);
}

logindialog::~logindialog()
{
    delete ui;
}

void logindialog::on_pushButtonOk_clicked()
{
    username = ui->lineEditUsername->text();
    password = ui->lineEditPassword->text();
    accept();
}

void logindialog::on_pushButtonCancel_clicked()
{
    reject();
}
