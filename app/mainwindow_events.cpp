// MainWindow: the event-message docks are the panel's (EventMessagePanel);
// the window makes it, wires it to its own signals and status line, and
// forwards the slots the docks' buttons and the other subsystems reach.
//
// Thread contract: GUI thread only.

#include "mainwindow.h"
#include "objecttable.h"
#include "connectioncontroller.h"
#include "ui_mainwindow.h"

#include "eventmessagepanel.h"
#include "eventmessageworker.h"
#include "applog.h"
#include "filecopy.h"

#include <QSaveFile>
#include <QScreen>

// Closes a loop through the window's own signals: a request from the panel is emitted again as a
// window signal, and that signal drives a worker the panel itself hands out. The connection
// controller's socket signals are forwarded to the same window signals, so both sources end in the
// same worker slots. The slots below use eventPanel without a check, so this has to run before any
// of them is called.
void MainWindow::setupEventMessageWorkers()
{
    // Index 0 holds the widgets of sensor 1 and index 1 those of sensor 2, the same zero-based
    // numbering the requests below carry.
    EventMessagePanel::Widgets w;
    w.lists[0] = ui->listEventMessages1;
    w.lists[1] = ui->listEventMessages2;
    w.messageTabs = ui->tabWidgetEventmessages;
    w.tables[0] = ui->tableViewTrafficCounting1;
    w.tables[1] = ui->tableViewTrafficCounting2;
    w.countingTabs = ui->tabWidgetTrafficCounting;
    w.logButton = ui->pushButtonLogEvents;
    w.pauseButton = ui->pushPauseResume;
    eventPanel = std::make_unique<EventMessagePanel>(w);
    EventMessagePanel *panel = eventPanel.get();
    connect(panel, &EventMessagePanel::statusMessage, this, &MainWindow::slotWriteStatusbar);
    // Number 0 goes to sensor 1 and any other number to sensor 2. The close signals carry no
    // number, because each one is joined to a single worker.
    connect(panel, &EventMessagePanel::closeUdpRequested, this, [this](uint8_it n) {
        n == 0 ? emit signalCloseSocket_Sensor1() : emit signalCloseSocket_Sensor2();
    });
    // The zero-based number travels on as the argument: a request with n = 1 emits
    // signalInitTCPSocket_Sensor2(1).
    connect(panel, &EventMessagePanel::openTcpRequested, this, [this](uint8_it n) {
        n == 0 ? emit signalInitTCPSocket_Sensor1(n) : emit signalInitTCPSocket_Sensor2(n);
    });
    connect(panel, &EventMessagePanel::closeTcpRequested, this, [this](uint8_it n) {
        n == 0 ? emit signalCloseTCPSocket_Sensor1() : emit signalCloseTCPSocket_Sensor2();
    });
    connect(panel, &EventMessagePanel::openUdpRequested, this,
            [this](uint8_it n, VMR6400_Udp_Mode_t mode, uint16_it port, uint8_it a, uint8_it b,
                   uint8_it c, uint8_it d) {
                n == 0 ? emit signalInitUDPSocket_Sensor1(n, mode, port, a, b, c, d)
                       : emit signalInitUDPSocket_Sensor2(n, mode, port, a, b, c, d);
            });

    // The workers come from the panel just made, so these connections can only follow its
    // construction.
    applicationdataclass *appData1 = panel->worker(0);
    applicationdataclass *appData2 = panel->worker(1);
    connect(this, &MainWindow::signalInitUDPSocket_Sensor1, appData1,
            &applicationdataclass::slotInitUDPSocket);
    connect(this, &MainWindow::signalInitUDPSocket_Sensor2, appData2,
            &applicationdataclass::slotInitUDPSocket);
    connect(this, &MainWindow::signalCloseSocket_Sensor1, appData1,
            &applicationdataclass::slotCloseSocket);
    connect(this, &MainWindow::signalCloseSocket_Sensor2, appData2,
            &applicationdataclass::slotCloseSocket);
    // No request of the panel leads to this signal; the address comes from the connection
    // controller, through the forwarding in setupConnectWiring.
    connect(this, &MainWindow::signalSetConnectedAddress_Sensor1, appData1,
            &applicationdataclass::slotSetConnectedAddress);
    connect(this, &MainWindow::signalSetConnectedAddress_Sensor2, appData2,
            &applicationdataclass::slotSetConnectedAddress);
    connect(this, &MainWindow::signalInitTCPSocket_Sensor1, appData1,
            &applicationdataclass::slotInitTCPSocket);
    connect(this, &MainWindow::signalInitTCPSocket_Sensor2, appData2,
            &applicationdataclass::slotInitTCPSocket);
    connect(this, &MainWindow::signalCloseTCPSocket_Sensor1, appData1,
            &applicationdataclass::slotCloseTCPSocket);
    connect(this, &MainWindow::signalCloseTCPSocket_Sensor2, appData2,
            &applicationdataclass::slotCloseTCPSocket);
}

void MainWindow::slotDataMessageProcessing(uint8_it sensorNumber, QString DataMessage)
{
    eventPanel->processLine(sensorNumber, DataMessage);
}

void MainWindow::slotReceiveEventMessageList(QList<tt_event_message_t> EventMessageList)
{
    eventPanel->processTrackerMessages(EventMessageList);
}

void MainWindow::slotResetQueueLength(uint8_t sensorNumber, uint8_it Zone)
{
    eventPanel->resetQueueLength(sensorNumber, Zone);
}

// Reads the connection controller as well as the panel, so both have to exist before the box can
// be clicked. Being tied to the click, it does not run when code sets the box with setChecked.
void MainWindow::on_checkBoxTCPIPmessages_clicked(bool checked)
{
    const bool connected[2] = {connection->isConnected(0), connection->isConnected(1)};
    const APIHandle_t handles[2] = {sensorHandle(0), sensorHandle(1)};
    // The panel reads a sensor's UDP settings through this callback, so it needs no knowledge of
    // the connection controller.
    eventPanel->switchTransport(checked, connected, handles,
                                [this](APIHandle_t handle, int32_t *mode, uint16_t *port, uint8_t *ip1,
                                       uint8_t *ip2, uint8_t *ip3, uint8_t *ip4) {
        return connection->getUdpSettings(handle, mode, port, ip1, ip2, ip3, ip4);
    });
}

void MainWindow::on_pushButtonClearList_clicked() { eventPanel->clearList(); }
void MainWindow::on_pushButtonLogEvents_clicked() { eventPanel->toggleLogging(); }
void MainWindow::on_pushReset_clicked() { eventPanel->resetCounter(); }
void MainWindow::on_pushPauseResume_clicked() { eventPanel->togglePause(); }
void MainWindow::on_pushButtonMessageInfo_clicked() { eventPanel->showMessageInfo(); }

void MainWindow::flushEventMessageLists() { eventPanel->flush(); }
void MainWindow::closeEventLog() { eventPanel->closeLog(); }
void MainWindow::updateCountingTable(uint8_t sensorNumber) { eventPanel->updateCountingTable(sensorNumber); }
void MainWindow::resetCountingLists(uint8_t sensorNumber) { eventPanel->resetCountingLists(sensorNumber); }
qint64 MainWindow::restartMessageTimer() { return eventPanel->restartMessageTimer(); }

// Returns true only once the file has been committed; each failure after the screen check fills
// error and ends in the one warning at the bottom.
bool MainWindow::slotStoreScreenshot(QString filename, QString output_path)
{
    // Without a screen it returns before anything is grabbed or logged, and the previous
    // screenshotPixmap stays.
    if (!screen)
        return false;
    const QRect g = screen->geometry();
    // Only the size of the geometry is used, not its position: a 1920 x 1080 screen that starts at
    // x = 1920 is still grabbed with 0, 0, 1920, 1080. The member is replaced even if storing the
    // picture then fails.
    screenshotPixmap = screen->grabWindow(0, 0, 0, g.width(), g.height());
    // Through a temporary beside it: an earlier picture of that name stays
    // whole when this one cannot be written.
    const QString name = output_path + QLatin1Char('/') + filename + QStringLiteral(".png");
    QSaveFile file(name);
    QString error;
    // Tested before the open, so an empty grab creates no temporary.
    if (screenshotPixmap.isNull()) {
        error = QStringLiteral("the screen gave no picture");
    } else if (!file.open(QIODevice::WriteOnly)) {
        // A missing output folder ends here, as none is created.
        error = file.errorString();
    } else if (!screenshotPixmap.save(&file, "PNG")) {
        // An encoder can fail without any error on the file, whose own text would then say nothing
        // useful; that case gets its own words.
        error = file.error() != QFileDevice::NoError ? file.errorString()
                                                     : QStringLiteral("the picture could not be encoded");
        // Comes after the error text is taken, because cancelWriting puts an error of its own on
        // the file.
        file.cancelWriting();
    } else if (platform::commitWhole(file, &error)) {
        return true;
    }
    qCWarning(lcApp) << "screenshot not stored as" << name << error;
    return false;
}

void MainWindow::slotClearData()
{
    // Either model may be null, as in slotSetDataGrid, so each is checked on its own and one
    // missing table does not keep the other from being emptied.
    for (ObjectTableModel *model : {objectListModel1, objectListModel2})
        if (model)
            model->clear();
}
