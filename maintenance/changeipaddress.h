#pragma once
// The network settings dialog: Ethernet link speed and IPv4 addressing
// (DHCP or a static address). It neither talks to the sensor nor judges the
// values; the owner prefills the form, runs it with exec() and, after
// acceptance, sends only what the two change flags mark.
//
// Thread contract: GUI thread only.

#include <QDialog>
#include <QString>

namespace Ui {
class changeIpAddress;
}

class changeIpAddress : public QDialog
{
    Q_OBJECT
public:
    explicit changeIpAddress(QString text);
    ~changeIpAddress() override;

    Ui::changeIpAddress *ui;
    // Set when the user clicks a speed button (the checked one included);
    // the owner's own setChecked() does not set it.
    bool speedChanged = false;
    // Set on every state change of the DHCP/static check boxes, also those
    // the owner makes while prefilling.
    bool ipConfigChanged = false;

private slots:
    void on_okButton_clicked();
    void on_abortButton_clicked();
    void on_radioButton100Mbit_clicked();
    void on_radioButton1000Mbit_clicked();
    void on_dhcpCheck_stateChanged(int);
    void on_staticCheck_stateChanged(int);
};
