#pragma once
// The modal "Connect to System" dialog: the address of the sensor to connect
// as Sensor 1 or Sensor 2, the last address used for that sensor, and the
// sensors discovery finds while it is open, by address (discovery answers
// in any order); a sensor connected as the other sensor is marked, not offered.
// The dialog shows before the search (in the discovery thread) starts; where
// no interface can multicast, the empty device list says why.
// Thread contract: GUI thread only. Discovery lists arrive from the discovery
// thread by queued connection, as copies. The dialog owns its discovery
// object from construction to destruction (also while the caller keeps the
// accepted dialog on screen as "Connecting to...").

#include "branding.h"
#include "discoverywire.h"

#include <QDialog>
#include <QList>
#include <QModelIndex>
#include <QStringList>

#include <cstdint>

class QGraphicsScene;
class QLabel;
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
    // Why the device list stays empty, over the list; hidden otherwise.
    QLabel *searchStatus = nullptr;

    // The interfaces that are up and have an address: whether any can
    // multicast, and the names of those that cannot.
    struct MulticastReach {
        bool any = false;
        QStringList without;
    };
    static MulticastReach multicastReach();

    // A sensor already connected at `address` (dotted) as `sensorName`: its
    // entry says so and cannot be chosen.
    void markConnected(const QString &address, const QString &sensorName);

signals:
    void signalGetList();

public slots:
    void updateRecords(QList<systemInfo> list);

private slots:
    void on_listWidgetDevices_clicked(QModelIndex index);
    void on_listWidgetDevices_doubleClicked(QModelIndex index);
    void on_ok_clicked();
    void on_cancel_clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateSearchStatus();

    void fillList();
    void fitListWidth();
    // Puts the chosen (selected) entry's address into the boxes, when the
    // entry may be chosen and holds a well-formed IPv4 address.
    void fillFromChosenEntry();

    QGraphicsScene *scene = nullptr;
    bool searchAnswered = false; // the first search has reported
    QList<QPair<QString, QString>> connectedElsewhere; // address, sensor name
};
