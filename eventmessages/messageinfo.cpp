#include "messageinfo.h"

#include "ui_messageinfo.h"

messageinfo::messageinfo(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::messageinfo)
{
    ui->setupUi(this);
    adjustSize();
}

messageinfo::~messageinfo()
{
    delete ui;
}

void messageinfo::on_pushButtonClose_clicked()
{
    accept();
}
