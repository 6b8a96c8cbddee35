/*
 * Offers the serial ports in a list and turns the pressed button into public fields for the owner
 * to read. The constructor fills the list and preselects a converter port if one is found; Fix IP
 * and Restore then set `mode`, the address texts and the port before accepting, while Cancel
 * empties them and rejects. The map from manufacturer to port names serves both the preselection
 * and the tool tip.
 */
#include "networkresetdialog.h"
#include "ui_networkresetdialog.h"

#include <QSerialPortInfo>
#include <QSpinBox>

namespace {

const QString kConverterMaker = QStringLiteral("Silicon Labs");

QString dotted(const QSpinBox *a, const QSpinBox *b, const QSpinBox *c, const QSpinBox *d)
{
    return QStringList{QString::number(a->value()), QString::number(b->value()),
                       QString::number(c->value()), QString::number(d->value())}
        .join(QLatin1Char('.'));
}

} // namespace

QList<networkresetdialog::PortEntry> networkresetdialog::systemPorts()
{
    QList<PortEntry> ports;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos)
        ports.append({info.portName(), info.manufacturer()});
    return ports;
}

networkresetdialog::networkresetdialog(QWidget *parent, const PortSource &portSource)
    : QDialog(parent), ui(new Ui::networkresetdialog)
{
    ui->setupUi(this);
    mode.clear();
    ipAddress.clear();
    subnetMask.clear();
    gateway.clear();

    const QList<PortEntry> ports = portSource ? portSource() : systemPorts();
    QStringList names;
    // The map must be complete before the combo box is filled: adding the first item already
    // changes the current index, and the slot for that change looks the port up in the map.
    for (const PortEntry &port : ports) {
        names.append(port.portName);
        portsByManufacturer.insert(port.manufacturer, port.portName);
    }
    // With converter ports listed as COM3, then COM5, the map yields COM5 before COM3, so the loop
    // below ends with COM3 selected. Without such a port the system's order is kept.
    if (portsByManufacturer.contains(kConverterMaker)) {
        // Map order: one maker's ports together, the one added last first.
        ui->comboBox_COMPortList->addItems(portsByManufacturer.values());
        // Ending on the converter port the system listed first.
        for (auto it = portsByManufacturer.constFind(kConverterMaker);
             it != portsByManufacturer.constEnd() && it.key() == kConverterMaker; ++it)
            ui->comboBox_COMPortList->setCurrentText(it.value());
    } else {
        ui->comboBox_COMPortList->addItems(names);
    }
    adjustSize();
}

networkresetdialog::~networkresetdialog()
{
    delete ui;
}

void networkresetdialog::on_pushButtonFixIp_clicked()
{
    mode = QStringLiteral("fix");
    ipAddress = dotted(ui->sbIp1, ui->sbIp2, ui->sbIp3, ui->sbIp4);
    subnetMask = dotted(ui->sbSnm1, ui->sbSnm2, ui->sbSnm3, ui->sbSnm4);
    gateway = dotted(ui->sbStdGw1, ui->sbStdGw2, ui->sbStdGw3, ui->sbStdGw4);
    portName = ui->comboBox_COMPortList->currentText();
    baudRate = 115200;
    accept();
}

void networkresetdialog::on_pushButtonRestore_clicked()
{
    // The address texts are emptied because the DHCP command carries none.
    mode = QStringLiteral("dhcp");
    ipAddress.clear();
    subnetMask.clear();
    gateway.clear();
    portName = ui->comboBox_COMPortList->currentText();
    baudRate = 115200;
    accept();
}

void networkresetdialog::on_pushButtonCancel_clicked()
{
    mode.clear();
    ipAddress.clear();
    subnetMask.clear();
    gateway.clear();
    portName.clear();
    baudRate = 115200;
    reject();
}

void networkresetdialog::on_comboBox_COMPortList_currentIndexChanged(const QString &portText)
{
    // Searches the map backwards, from port name to manufacturer, and stops at the first match. A
    // port not in the map gets an empty tool tip.
    QString maker;
    for (auto it = portsByManufacturer.constBegin(); it != portsByManufacturer.constEnd(); ++it) {
        if (it.value() == portText) {
            maker = it.key();
            break;
        }
    }
    ui->comboBox_COMPortList->setToolTip(maker);
}
