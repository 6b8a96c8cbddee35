// MainWindow: connecting and disconnecting the two sensors, the acquisition
// worker's wiring and the object table. Everything here runs in the GUI
// thread; the sensor API calls block it (a wait cursor shows meanwhile).

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "aquisitionclass.h"
#include "myipaddressdialog.h"
#include "objecttable.h"
#include "plot3d.h"
#include "playbackcontrol.h"
#include "mycamera.h"
#include "prompts.h"
#include "vmr6400api.h"

#include <QApplication>
#include <QSettings>
#include <QSignalBlocker>
#include <QStandardItemModel>

#include <cstring>
#include <memory>

#include "swplot.h"

namespace {

const char kTitle[] = "Verdanta SE";

// The per-sensor actions a connection enables (speed test: only disabled).
const char *const kConnectActions[] = {
    "actionRestart_System_Sensor_", "actionSimulation_Mode_Sensor_",
    "actionPlayback_Mode_Sensor_", "actionUpload_Playback_File_Sensor_",
    "actionNetwork_Settings_Sensor_", "actionHostname_Sensor_",
    "actioniperf3_Server_Sensor_", "actionDate_Time_Configuration_Sensor_",
    "actionChange_EventMessage_Settings_Sensor_",
};

// The wait cursor, removed on every way out of a road.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { release(); }
    void release()
    {
        if (active)
            QApplication::restoreOverrideCursor();
        active = false;
    }

private:
    bool active = true;
};

QString dottedAddress(const QList<uint8_t> &octets)
{
    QStringList parts;
    for (uint8_t o : octets)
        parts << QString::number(o);
    return parts.join(QLatin1Char('.'));
}

// major "." minor padded with '0' to `digits` (2, 3, 7 -> "2.007").
QString versionTriple(int32_t major, int32_t digits, int32_t minor)
{
    return QString::number(major) + QLatin1Char('.')
           + QStringLiteral("%1").arg(minor, qBound(0, int(digits), 32), 10, QLatin1Char('0'));
}

// The firmware a sensor model needs (application minor number); 0: any.
int32_t requiredFirmwareMinor(uint32_t productCode)
{
    switch (productCode) {
    case 6410: return 11;
    case 6411: return 8;
    case 6400: return 398;
    default: return 0;
    }
}

bool supportedProduct(uint32_t productCode)
{
    return productCode == 6400 || productCode == 6100 || productCode == 6410 || productCode == 6411;
}

} // namespace

void MainWindow::setupConnectWiring()
{
    if (plot)
        connect(plot.get(), &swplot::signalSetDataGrid, this, &MainWindow::slotSetDataGrid,
                Qt::DirectConnection);
    // The wizard's connection-status request is joined by setupWizard.
}

void MainWindow::on_actionConnect1_triggered()
{
    toggleConnection(0);
}

void MainWindow::on_actionConnect2_triggered()
{
    toggleConnection(1);
}

void MainWindow::toggleConnection(uint8_t s)
{
    if (playbackPanel && playbackPanel->isVisible()) {
        Prompts::instance().information(nullptr, QString::fromLatin1(kTitle),
                                        QStringLiteral("Please close your playback first."));
        return;
    }
    // The wizard edits the records a connect rewrites: a shown one is hidden.
    hideWizard();
    // Sensor 1's connect and disconnect switch the local tracker off, box
    // and worker included, so that the plan never waits for tracks.
    if (s == 0) {
        disconnectLocalTracker();
        ui->checkUseLocalTracker->setChecked(false);
        if (aquisition)
            aquisition->slotSetLocalTracker(false);
    }
    QAction *action = s == 0 ? ui->actionConnect1 : ui->actionConnect2;
    const QString name = s == 0 ? QStringLiteral("Sensor 1") : QStringLiteral("Sensor 2");
    const bool tessarine = brandingVariant == brandingTessarine;
    if (action->text() == QStringLiteral("Connect ") + name) {
        if (connectSystem(s)) {
            action->setIcon(QIcon(tessarine ? QStringLiteral(":/icons/Connect_Tessarine.png")
                                            : QStringLiteral(":/icons/Connect.ico")));
            action->setText(QStringLiteral("Disconnect ") + name);
            // A tracker switched on before this sensor came (only Sensor 2's
            // connect keeps it on) is joined to the worker the connect made,
            // and the target list it reads is switched on again.
            if (localTrackerJoined())
                rejoinLocalTracker();
        }
    } else if (disconnectSystem(s)) {
        action->setIcon(QIcon(tessarine ? QStringLiteral(":/icons/Disconnect_Tessarine.png")
                                        : QStringLiteral(":/icons/Disconnect.ico")));
        action->setText(QStringLiteral("Connect ") + name);
    }
}

void MainWindow::clearTargetLayer()
{
    if (!plot)
        return;
    auto empty = std::make_unique<VMR6400_TargetList_t>();
    std::memset(empty.get(), 0, sizeof(VMR6400_TargetList_t));
    plot->drawTargetLayer(empty.get(), nullptr, false);
    plot->composeLayers();
}

void MainWindow::createAcquisition()
{
    aquisition.reset(makeAcquisition ? makeAcquisition(handle1, handle2) : new aquisitionClass(handle1, handle2));
    connect(aquisition.get(), &aquisitionClass::signalWriteStatusbar, this, &MainWindow::slotWriteStatusbar);
    connect(aquisition.get(), &aquisitionClass::signalWriteElapsedTime, this, &MainWindow::slotWriteElapsedTime);
    connect(aquisition.get(), &aquisitionClass::signalLinkState, this, &MainWindow::slotLinkState);
    if (plot) {
        connect(aquisition.get(), &aquisitionClass::signalObjectList, plot.get(), &swplot::slotObjectList);
        // The frame stays alive and unchanged for as long as this delivery
        // holds it; the site plan reads it during the call.
        swplot *sitePlan = plot.get();
        connect(aquisition.get(), &aquisitionClass::signalPlotTargetData, plot.get(), [sitePlan](TargetFrame frame) {
            if (frame)
                sitePlan->slotPlotTargetData(frame.get());
        });
    }
    connect(this, &MainWindow::signalShowTargets, aquisition.get(), &aquisitionClass::slotShowTargets);
    connect(this, &MainWindow::signalSetHandle, aquisition.get(), &aquisitionClass::slotSetHandle);
    connect(this, &MainWindow::signalRecordFull, aquisition.get(), &aquisitionClass::slotRecordFull);
    // The local-tracker path is joined by connectLocalTracker while the
    // tracker is on; the range-Doppler view, once it has been opened.
    if (rdmPlot)
        connect(aquisition.get(), &aquisitionClass::signalRDMplot, rdmPlot.get(), &plot3d::slotUpdateFrame);
    emit signalRecordFull(ui->checkRecordFull->isChecked());
}

bool MainWindow::connectSystem(uint8_t s)
{
    const QString name = s == 0 ? QStringLiteral("Sensor 1") : QStringLiteral("Sensor 2");
    std::unique_ptr<myIpAddressDialog> dialog(
        new myIpAddressDialog(nullptr, true, s, BrandingVariant(brandingVariant)));
    if (dialog->exec() != QDialog::Accepted)
        return false;
    if (dialog->ipAddress.size() != 4)
        return false;
    dialog->show(); // now reads "Connecting to..."
    QCoreApplication::processEvents();
    WaitCursor cursor;

    const QList<uint8_t> octets = dialog->ipAddress;
    const QString address = dottedAddress(octets);
    // Only this sensor's stored address changes: the camera button and the
    // per-sensor tools of the other sensor keep theirs.
    (s == 0 ? ipAddress1 : ipAddress2) = octets;
    APIHandle_t &handle = s == 0 ? handle1 : handle2;
    const int opened = VMR6400_openConnection(&handle, octets[0], octets[1], octets[2], octets[3]);
    if (opened != 0 && opened != 2) {
        handle = nullptr;
        cursor.release();
        Prompts::instance().warning(nullptr, QStringLiteral("Connect to System"),
                                    QStringLiteral("No system found at IP-Address ") + address);
        return false;
    }
    auto refuse = [&](const QString &text) {
        cursor.release();
        Prompts::instance().information(nullptr, QString::fromLatin1(kTitle), text);
        if (handle)
            VMR6400_closeConnection(handle);
        handle = nullptr;
        return false;
    };

    // A sensor whose device information cannot be read is not known to be a
    // supported model: it is refused like a wrong one.
    VMR6400_DeviceInfo_t info;
    std::memset(&info, 0, sizeof info);
    if (VMR6400_getDeviceInfo(handle, &info) != 0 || !supportedProduct(info.word[0]))
        return refuse(QStringLiteral("Productcode does not match!"));

    int32_t major = 0, digits = 0, minor = 0;
    if (VMR6400_getFirmwareVersion(handle, &major, &digits, &minor) != 0)
        return refuse(QStringLiteral("Could not read firmware version! Please restart your system and try again!"));
    const QString vmrApp = versionTriple(major, digits, minor);
    const int32_t required = requiredFirmwareMinor(info.word[0]);
    const bool engineering = ui->menuEngineering->menuAction()->isVisible();
    if (required != 0 && minor != required && !engineering)
        return refuse(QStringLiteral("Firmware Version incompatible! Please update your System to the lastest firmware release!"));

    const QString firmware = QString::number(info.word[2]) + QLatin1Char('.')
                             + QStringLiteral("%1").arg(info.word[3], 3, 10, QLatin1Char('0'));
    const QString serial = QString::number(info.word[1]);
    QString hdf = QStringLiteral("0.000");
    int32_t hMajor = 0, hDigits = 0, hMinor = 0;
    const bool haveSecondary = VMR6400_getSecondaryVersion(handle, &hMajor, &hDigits, &hMinor) == 0;
    if (haveSecondary)
        hdf = versionTriple(hMajor, hDigits, hMinor);

    // Event messages: unread settings fall back to port 62200 and the plain
    // (non-multicast) receiver.
    int32_t udpMode = VMR6400_UDP_BROADCAST;
    uint16_t udpPort = 0;
    uint8_t d0 = 0, d1 = 0, d2 = 0, d3 = 0;
    if (VMR6400_getUdpSettings(handle, &udpMode, &udpPort, &d0, &d1, &d2, &d3) != 0) {
        udpMode = VMR6400_UDP_BROADCAST;
        udpPort = 62200;
        d0 = d1 = d2 = d3 = 0;
    }
    emit signalSetConnectedAddress_Sensor1(s, address);
    emit signalSetConnectedAddress_Sensor2(s, address);
    if (ui->checkBoxTCPIPmessages->isChecked()) {
        if (s == 0)
            emit signalInitTCPSocket_Sensor1(s);
        else
            emit signalInitTCPSocket_Sensor2(s);
    } else if (s == 0) {
        emit signalInitUDPSocket_Sensor1(s, udpMode, udpPort, d0, d1, d2, d3);
    } else {
        emit signalInitUDPSocket_Sensor2(s, udpMode, udpPort, d0, d1, d2, d3);
    }

    recording::SensorIdentity &identity = sensorIdentity[s];
    identity = recording::SensorIdentity();
    identity.productCode = info.word[0];
    identity.serialWord = info.word[1];
    identity.firmware[0] = major;
    identity.firmware[1] = digits;
    identity.firmware[2] = minor;
    identity.dspWords[0] = info.word[2];
    identity.dspWords[1] = info.word[3];
    if (haveSecondary) {
        identity.secondary[0] = hMajor;
        identity.secondary[1] = hDigits;
        identity.secondary[2] = hMinor;
    }

    if (s == 0) {
        ui->labelProductCodeValue1->setText(QString::number(info.word[0]));
        ui->labelSerialValue1->setText(serial);
        ui->labelFirmwareValue1->setText(firmware);
        ui->labelVMRAppValue1->setText(vmrApp);
        ui->labelHDFValue1->setText(hdf);
        ui->labelVerdantaValue1->setText(branding::versionText());
    } else {
        ui->labelProductCodeValue2->setText(QString::number(info.word[0]));
        ui->labelSerialValue2->setText(serial);
        ui->labelFirmwareValue2->setText(firmware);
        ui->labelVMRAppValue2->setText(vmrApp);
        ui->labelHDFValue2->setText(hdf);
        ui->labelVerdantaValue2->setText(branding::versionText());
    }

    updateWizardSensors();

    readFrequencyChannel(s);
    uint8_t flag = 0;
    if (plot && VMR6400_getHighwayMode(handle, &flag) == 0)
        plot->sensors[s].highwayMode = flag;
    if (VMR6400_getSimulationMode(handle, &flag) == 0 && flag == 1) {
        (s == 0 ? ui->actionSimulation_Mode_Sensor_1 : ui->actionSimulation_Mode_Sensor_2)->setChecked(true);
        if (plot)
            plot->sensors[s].simulationMode = 1;
    }
    if (VMR6400_getPlaybackMode(handle, &flag) == 0 && flag == 1) {
        (s == 0 ? ui->actionPlayback_Mode_Sensor_1 : ui->actionPlayback_Mode_Sensor_2)->setChecked(true);
        (s == 0 ? ui->actionUpload_Playback_File_Sensor_1 : ui->actionUpload_Playback_File_Sensor_2)
            ->setChecked(true);
        if (plot)
            plot->sensors[s].playbackMode = 1;
    }

    ui->checkShowTargets->setEnabled(true);
    ui->checkShowTargetsFull->setEnabled(true);
    ui->checkRecordFull->setEnabled(true);

    if (aquisition)
        emit signalSetHandle(s, handle);
    else
        createAcquisition();

    for (QCheckBox *box : {ui->checkShowTargets, ui->checkShowTargetsFull}) {
        if (box->isChecked()) {
            const QSignalBlocker quiet(box);
            box->setChecked(false);
            clearTargetLayer();
        }
    }

    if (VMR6400_setTargetListOutput(handle, 0) != 0)
        Prompts::instance().critical(nullptr, QString::fromLatin1(kTitle),
                                     QStringLiteral("Could not initialize TargetListOutput!"));

    createInclinationMonitor();

    QLabel *status = s == 0 ? statusLabelSensor1 : statusLabelSensor2;
    if (status)
        status->setText(name + QStringLiteral(": Connected to ") + address);
    ui->actionRead_settings_from_System->setEnabled(true);
    const QString suffix = QString::number(s + 1);
    for (const char *action : kConnectActions)
        if (QAction *a = findChild<QAction *>(QString::fromLatin1(action) + suffix))
            a->setEnabled(true);

    if (s == 1 && plot && plot->nrOfSensors < 2) {
        plot->nrOfSensors = 2;
        plot->sensors[1].present = 1;
        plot->sensors[1].positionX = 500.0f;
        plot->sensors[1].positionY = 500.0f;
        plot->sensors[1].frequencyChannel = 2;
        offerSecondSensorInWizard();
        plot->drawSensorLayer();
        plot->composeLayers();
    }
    return true;
}

bool MainWindow::disconnectSystem(uint8_t s)
{
    WaitCursor cursor;
    // The worker's site-plan connections stay while it lives: the other
    // sensor keeps its live targets and objects.
    if (aquisition)
        emit signalSetHandle(s, nullptr);
    APIHandle_t &handle = s == 0 ? handle1 : handle2;
    if (handle) {
        try {
            VMR6400_closeConnection(handle);
        } catch (...) {
        }
    }
    handle = nullptr;
    updateWizardSensors();
    if (!handle1 && !handle2) {
        aquisition.reset();
        ui->actionRead_settings_from_System->setEnabled(false);
        deleteInclinationMonitor();
    }
    if (plot) {
        plot->drawObjectLayer(plot->objectLists);
        plot->composeLayers();
    }

    const QString suffix = QString::number(s + 1);
    if (s == 0) {
        emit signalSetConnectedAddress_Sensor1(s, QString());
        emit signalCloseSocket_Sensor1();
        emit signalCloseTCPSocket_Sensor1();
    } else {
        emit signalSetConnectedAddress_Sensor2(s, QString());
        emit signalCloseSocket_Sensor2();
        emit signalCloseTCPSocket_Sensor2();
    }
    for (const char *action : kConnectActions)
        if (QAction *a = findChild<QAction *>(QString::fromLatin1(action) + suffix))
            a->setEnabled(false);
    if (QAction *a = findChild<QAction *>(QStringLiteral("actionSpeedtest_Sensor_") + suffix))
        a->setEnabled(false);
    QLabel *status = s == 0 ? statusLabelSensor1 : statusLabelSensor2;
    if (status)
        status->setText((s == 0 ? QStringLiteral("Sensor 1") : QStringLiteral("Sensor 2"))
                        + QStringLiteral(": Disconnected"));
    if (s == 0) {
        for (QLabel *l : {ui->labelProductCodeValue1, ui->labelSerialValue1, ui->labelFirmwareValue1})
            l->clear();
        ui->labelVMRAppValue1->setText(QStringLiteral("-"));
        ui->labelHDFValue1->setText(QStringLiteral("-"));
    } else {
        for (QLabel *l : {ui->labelProductCodeValue2, ui->labelSerialValue2, ui->labelFirmwareValue2})
            l->clear();
        ui->labelVMRAppValue2->setText(QStringLiteral("-"));
        ui->labelHDFValue2->setText(QStringLiteral("-"));
    }

    QSettings settings(QStringLiteral("Korvalis GmbH"), QStringLiteral("Verdanta SE"));
    const uint8_t autoCamera = uint8_t(settings.value(QStringLiteral("AutoConnectCamera"), 1).toUInt());
    if (s == 0 && autoCamera == 1) {
        if (cameraWidget)
            cameraWidget->disconnectNetworkStream();
    }
    return true;
}

void MainWindow::readFrequencyChannel(uint8_t s)
{
    APIHandle_t handle = s == 0 ? handle1 : handle2;
    int32_t channel = 0;
    if (VMR6400_getFrequencyChannel(handle, &channel) != 0) {
        Prompts::instance().information(nullptr, QString::fromLatin1(kTitle),
                                        QStringLiteral("Can not read frequency channel!"));
        return;
    }
    const uint8_t low = uint8_t(channel & 0xff);
    if (plot && low <= 4 && s < SW_MAX_SENSORS)
        plot->sensors[s].frequencyChannel = low;
}

void MainWindow::slotGetSystemConnectionStatus()
{
    if (localTrackerJoined()) {
        emit signalConnectionStatusToWizard(true, true);
        return;
    }
    const bool connected = ui->actionConnect1->text() == QStringLiteral("Disconnect Sensor 1")
                           || ui->actionConnect2->text() == QStringLiteral("Disconnect Sensor 2");
    emit signalConnectionStatusToWizard(connected, false);
}

void MainWindow::on_pushButtonConnectCam1_clicked()
{
    if (!handle1) {
        Prompts::instance().information(nullptr, QString::fromLatin1(kTitle),
                                        QStringLiteral("Please connect your sensor first!"));
        return;
    }
    const QString stream = QStringLiteral("rtsp://") + dottedAddress(ipAddress1)
                           + QStringLiteral(":8554/unicast");
    if (cameraWidget && cameraWidget->connectNetworkStream(stream)) {
        ui->pushButtonConnectCam1->hide();
        ui->widgetCamConnect->hide();
        return;
    }
    Prompts::instance().information(nullptr, QString::fromLatin1(kTitle),
                                    QStringLiteral("Can not connect to Camera!"));
}

void MainWindow::slotSetDataGrid(uint8_it sensorNumber, VMR6400_ObjectList_t list, QList<QColor> colors)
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
