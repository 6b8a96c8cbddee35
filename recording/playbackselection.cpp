/*
 * Builds the dialog from its form, locks its size and accepts it on OK.
 */
#include "playbackselection.h"

#include "ui_playbackselection.h"

playbackselection::playbackselection(QWidget *parent)
    : QDialog(parent), ui(new Ui::playbackselection)
{
    ui->setupUi(this);
    adjustSize();
    // Must follow adjustSize(), whose result it freezes.
    setFixedSize(size());
}

playbackselection::~playbackselection()
{
    delete ui;
}

void playbackselection::on_pushButtonOk_clicked()
{
    accept();
}
