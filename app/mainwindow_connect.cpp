// MainWindow: the connect slots, which hand the roads to the connection
// controller, the sensors' link state on the status line, and the object
// table. GUI thread only.

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "aquisitionclass.h"
#include "connectioncontroller.h"
#include "objecttable.h"
#include "swplot.h"

#include <QLabel>
#include <QStandardItemModel>
#include <QStringList>

void MainWindow::setupConnectWiring()
{
    connection = std::make_unique<ConnectionController>(*this);
    if (plot)
        connect(plot.get(), &swplot::signalSetDataGrid, this, &MainWindow::slotSetDataGrid,
                Qt::DirectConnection);
    // The wizard's connection-status request is joined by setupWizard.
}

void MainWindow::on_actionConnect1_triggered() { connection->toggleConnection(0); }
void MainWindow::on_actionConnect2_triggered() { connection->toggleConnection(1); }
bool MainWindow::connectSystem(uint8_t s) { return connection->connectSystem(s); }
bool MainWindow::disconnectSystem(uint8_t s) { return connection->disconnectSystem(s); }
void MainWindow::readFrequencyChannel(uint8_t s) { connection->readFrequencyChannel(s); }
void MainWindow::slotGetSystemConnectionStatus() { connection->sendConnectionStatus(); }
void MainWindow::on_pushButtonConnectCam1_clicked() { connection->connectCamera(); }

void MainWindow::slotLinkState(uint8_it sensorNumber, int state)
{
    if (sensorNumber > 1 || !(sensorNumber == 0 ? handle1 : handle2))
        return;
    QLabel *status = sensorNumber == 0 ? statusLabelSensor1 : statusLabelSensor2;
    const QList<uint8_t> &octets = sensorNumber == 0 ? ipAddress1 : ipAddress2;
    QStringList parts;
    for (uint8_t o : octets)
        parts << QString::number(o);
    const QString name = QStringLiteral("Sensor %1").arg(sensorNumber + 1);
    const QString address = parts.join(QLatin1Char('.'));
    if (!status)
        return;
    if (state == aquisitionClass::LinkLive)
        status->setText(name + QStringLiteral(": Connected to ") + address);
    else if (state == aquisitionClass::LinkReconnecting)
        status->setText(name + QStringLiteral(": no data from ") + address + QStringLiteral(", reconnecting"));
    else
        status->setText(name + QStringLiteral(": no data from ") + address);
}

void MainWindow::slotSetDataGrid(uint8_it sensorNumber, const VMR6400_ObjectList_t &list,
                                 const QList<QColor> &colors)
{
    ObjectTableModel *model = sensorNumber == 0 ? objectListModel1 : objectListModel2;
    if (!model)
        return;
    int distance = distanceUnit, velocity = velocityUnit;
    if (plot) {
        distance = plot->distanceUnit;
        velocity = plot->velocityUnit;
    }
    model->fill(list, colors, distance, velocity);
}
