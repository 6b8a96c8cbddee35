#pragma once
// myudpdialog: the modal dialog "Event Message settings" that shows and
// changes how one connected sensor puts out its event messages (TCP server,
// UDP to broadcast, multicast or one address on a port, RS485). "Ok" writes
// the settings to the sensor; when UDP output stays on, the workstation's
// receiver of that sensor is told the new destination and port.
//
// Thread contract: GUI thread only; the writes run in the connection thread
// through `connection` (ConnectionController::runCommand) while the dialog
// waits, busy, with the window's events running. Without a connection
// controller nothing is written and "Ok" reports the first write as failed.

#include <QDialog>

#include "swtypes.h"
#include "vmr6400api.h"

namespace Ui {
class myudpdialog;
}

class ConnectionController;

class myudpdialog : public QDialog
{
    Q_OBJECT
public:
    myudpdialog(QWidget *parent, int port, APIHandle_t handle, uint8_t sensorNumber,
                ConnectionController *connection = nullptr);
    ~myudpdialog() override;

    // Ports of the sensor's own services that the output must not use.
    static bool reservedPort(int port);

    Ui::myudpdialog *ui;
    APIHandle_t handle;
    uint8_t sensorNumber;
    ConnectionController *connection;

signals:
    void signalInitUDPSocket_Sensor1(uint8_it sensorNumber, VMR6400_Udp_Mode_t mode, uint16_it port,
                                     uint8_it dstIpPart1, uint8_it dstIpPart2, uint8_it dstIpPart3,
                                     uint8_it dstIpPart4);
    void signalInitUDPSocket_Sensor2(uint8_it sensorNumber, VMR6400_Udp_Mode_t mode, uint16_it port,
                                     uint8_it dstIpPart1, uint8_it dstIpPart2, uint8_it dstIpPart3,
                                     uint8_it dstIpPart4);

private slots:
    void on_ok_clicked();
    void on_cancel_clicked();
    void on_checkBoxBroadcast_toggled(bool checked);
    void on_checkBoxMulticast_toggled(bool checked);
    void on_checkBoxIp_toggled(bool checked);
    void on_checkBoxEnableUdp_toggled(bool checked);

private:
    void setBusy(bool busy);
    void setAddressEnabled(bool enabled);
    bool busy = false;
};
