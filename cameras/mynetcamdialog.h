#pragma once
// The saved network cameras: add, edit, remove, and pick one to connect to.
// The list is read once at construction and written back in full after
// every accepted add or edit and every confirmed remove. The URL of the
// chosen camera is left in cameraUrl for the owner. GUI thread only.

#include "networkcameraentry.h"

#include <QDialog>
#include <QList>
#include <QString>

class QListWidgetItem;

namespace Ui {
class myNetCamDialog;
}

class myNetCamDialog : public QDialog
{
    Q_OBJECT
public:
    explicit myNetCamDialog(QWidget *parent = nullptr);
    ~myNetCamDialog() override;

    void loadCameraList();
    void saveCameraList();
    void refreshDeviceList();
    QString connectSelectedCamera();

    QList<NetworkCameraEntry> cameraList;
    QString cameraUrl;

    Ui::myNetCamDialog *form() const { return ui; }

signals:
    void signalTryToConnect(QString url);

private slots:
    void on_pushButtonAdd_clicked();
    void on_pushButtonEdit_clicked();
    void on_pushButtonRemove_clicked();
    void on_pushButtonConnect_clicked();
    void on_listWidgetDeviceList_itemDoubleClicked(QListWidgetItem *item);
    void on_pushButtonCancel_clicked();

private:
    // The entry of the selected row, -1 when none is selected.
    int selectedIndex() const;
    Ui::myNetCamDialog *ui;
};
