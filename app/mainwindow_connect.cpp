// MainWindow: the connect slots, which hand the roads to the connection
// controller, and the object table. GUI thread only.

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "connectioncontroller.h"
#include "objecttable.h"
#include "swplot.h"

#include <QStandardItemModel>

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

void MainWindow::slotSetDataGrid(uint8_it sensorNumber, const VMR6400_ObjectList_t &list,
                                 const QList<QColor> &colors)
{
    QStandardItemModel *model = sensorNumber == 0 ? objectListModel1 : objectListModel2;
    QAbstractItemView *view = sensorNumber == 0 ? static_cast<QAbstractItemView *>(ui->tableViewObjectlist1)
                                                : static_cast<QAbstractItemView *>(ui->tableViewObjectlist2);
    if (!model)
        return;
    int distance = distanceUnit, velocity = velocityUnit;
    if (plot) {
        distance = plot->distanceUnit;
        velocity = plot->velocityUnit;
    }
    objecttable::fill(model, view, list, colors, distance, velocity);
}
