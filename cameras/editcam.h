#pragma once
// Adds or edits one entry of the network camera list. It works directly on
// the caller's list: Ok checks the typed texts and then appends the new
// entry or changes the edited one in place; saving is the caller's.
// GUI thread only.

#include "networkcameraentry.h"

#include <QDialog>
#include <QList>

namespace Ui {
class editcam;
}

class editcam : public QDialog
{
    Q_OBJECT
public:
    editcam(QWidget *parent, QList<NetworkCameraEntry> *list, int index);
    ~editcam() override;

    void setOkText(const QString &text);
    Ui::editcam *form() const { return ui; }

    QList<NetworkCameraEntry> *cameraList;
    int index;

private slots:
    void on_pushButtonOk_clicked();
    void on_pushButtonSearch_clicked();
    void on_pushButtonCancel_clicked();

private:
    Ui::editcam *ui;
};
