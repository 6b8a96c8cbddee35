/*
 * Forwards the two buttons to accept() and reject(), so the caller learns the outcome from the
 * dialog's result.
 */
#include "conditiondialog.h"

#include "ui_conditiondialog.h"

conditiondialog::conditiondialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_conditiondialog)
{
    ui->setupUi(this);
}

conditiondialog::~conditiondialog()
{
    delete ui;
}

void conditiondialog::on_pushButtonOk_clicked()
{
    accept();
}

void conditiondialog::on_pushButtonCancel_clicked()
{
    reject();
}
