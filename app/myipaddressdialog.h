#pragma once
// The modal "Connect to System" dialog: the address of the sensor to connect
// as Sensor 1 or Sensor 2, the last address used for that sensor, and the
// sensors that discovery finds while the dialog is open.
//
// Thread contract: GUI thread only. Discovery lists arrive from the discovery
// thread by queued connection, as copies. The dialog owns its discovery
// object from construction to destruction (also while the caller keeps the
// accepted dialog on screen as "Connecting to...").

#include "branding.h"
#include "discoverywire.h"

#include <QDialog>
#include <QList>
#include <QModelIndex>

#include <cstdint>

class QGraphicsScene;
class mDNS;

namespace Ui {
class myIpAddressDialog;
}

class myIpAddressDialog : public QDialog
{
    Q_OBJECT
public:
    myIpAddressDialog(QWidget *parent, bool connectMode, uint8_t sensorNumber,
                      BrandingVariant brandingVariant);
    ~myIpAddressDialog() override;

    Ui::myIpAddressDialog *ui;
    uint8_t sensorNumber;
    // The confirmed address, most significant octet first; empty until "Ok".
    QList<uint8_t> ipAddress;
    QList<systemInfo> systemList;
    BrandingVariant brandingVariant;
    mDNS *discovery = nullptr;

signals:
    void signalGetList();

public slots:
    void updateRecords(QList<systemInfo> list);

private slots:
    void on_listWidgetDevices_clicked(QModelIndex index);
    void on_listWidgetDevices_doubleClicked(QModelIndex index);
    void on_ok_clicked();
    void on_cancel_clicked();

private:
    QGraphicsScene *scene = nullptr;
};
