/*
 * Sizes the dialog to its contents before fixing that size; OK only accepts, storing no choice
 * itself.
 */
#include "recordselection.h"

#include "ui_recordselection.h"

recordselection::recordselection(QWidget *parent)
    : QDialog(parent), ui(new Ui::recordselection)
{
    ui->setupUi(this);
    adjustSize();
    setFixedSize(size());
}

recordselection::~recordselection()
{
    delete ui;
}

void recordselection::on_pushButtonOk_clicked()
{
    accept();
}
