#pragma once
// The "Restore Network Defaults over RS485" dialog: the operator picks the
// serial port of the RS485 converter wired to the sensor and either the
// factory default (DHCP) or a fixed address. The dialog opens no port; its
// owner reads the public fields after acceptance and sends them with
// serialNetworkReset.
//
// Thread contract: GUI thread only.

#include <QDialog>
#include <QList>
#include <QMultiMap>
#include <QString>

#include <functional>

namespace Ui {
class networkresetdialog;
}

class networkresetdialog : public QDialog
{
    Q_OBJECT
public:
    // One serial port as the system lists it.
    struct PortEntry {
        QString portName;
        QString manufacturer;
    };
    using PortSource = std::function<QList<PortEntry>()>;
    // The serial ports the system lists.
    static QList<PortEntry> systemPorts();

    // The dialog offers the ports `ports` gives; an empty function means the
    // system's list (tests hand in pseudo terminals, which the system does
    // not list).
    explicit networkresetdialog(QWidget *parent = nullptr, const PortSource &ports = PortSource());
    ~networkresetdialog() override;

    QString portName;
    int baudRate = 115200;
    QString ipAddress;
    QString subnetMask;
    QString gateway;
    QString mode;
    Ui::networkresetdialog *ui;
    QMultiMap<QString, QString> portsByManufacturer;

private slots:
    void on_pushButtonFixIp_clicked();
    void on_pushButtonRestore_clicked();
    void on_pushButtonCancel_clicked();
    void on_comboBox_COMPortList_currentIndexChanged(const QString &portText);
};
