// MainWindow: the administration and advanced-settings slots, forwarded to
// the owner of those actions (AdminActions), and the wiring of that owner.
// GUI thread only.

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "adminactions.h"
#include "connectioncontroller.h"

// Builds the object that carries out the administration and advanced-settings actions, and
// forwards the window's menu actions to it. The setup fills a context with the connection, the
// plot, the product code and the checkable or per-sensor menu actions, creates the owner from it,
// then joins the signals of both sides. After that, control runs from a triggered action through a
// one-line slot into AdminActions, and comes back as signals to close the wizard, disconnect a
// sensor or write to the status bar. The slots use adminActions without a null check, so this
// setup must run before any of them can fire.
void MainWindow::setupAdminActions()
{
    AdminActions::Context c;
    c.connection = connection.get();
    c.plot = plot.get();
    c.productCode = productCode;
    // Index 0 holds the action of sensor 1 and index 1 that of sensor 2, the same zero-based
    // numbering the slots below pass.
    c.iperf3Server[0] = ui->actioniperf3_Server_Sensor_1;
    c.iperf3Server[1] = ui->actioniperf3_Server_Sensor_2;
    c.speedtest[0] = ui->actionSpeedtest_Sensor_1;
    c.speedtest[1] = ui->actionSpeedtest_Sensor_2;
    c.simulationMode[0] = ui->actionSimulation_Mode_Sensor_1;
    c.simulationMode[1] = ui->actionSimulation_Mode_Sensor_2;
    c.playbackMode[0] = ui->actionPlayback_Mode_Sensor_1;
    c.playbackMode[1] = ui->actionPlayback_Mode_Sensor_2;
    c.uploadPlayback[0] = ui->actionUpload_Playback_File_Sensor_1;
    c.uploadPlayback[1] = ui->actionUpload_Playback_File_Sensor_2;
    // A callback rather than a stored bool, so each call gets the state at that moment. It
    // captures this, so it must not be called once the window is gone.
    c.localTrackerJoined = [this] { return localTrackerJoined(); };
    // Must precede the connects, which take the raw pointer. Each of them has this object as
    // sender or context, so Qt drops them when it is destroyed.
    adminActions = std::make_unique<AdminActions>(c);
    // A connected sensor's modes check their actions, which AdminActions owns.
    connect(connection.get(), &ConnectionController::sensorModesOn, adminActions.get(),
            [actions = adminActions.get()](uint8_t n, bool simulation, bool playback) {
                // The captured pointer cannot dangle here, because the same object is the
                // connection's context.
                actions->showModesOn(n, simulation, playback, true);
            });
    connect(adminActions.get(), &AdminActions::closeWizardRequested, this,
            [this] { closeWizardForProjectDialog(); });
    // The sensor's connect action's handler, which disconnects it.
    connect(adminActions.get(), &AdminActions::disconnectRequested, this, [this](uint8_t n) {
        // Only 0 selects sensor 1; every other value falls to sensor 2.
        if (n == 0)
            on_actionConnect1_triggered();
        else
            on_actionConnect2_triggered();
    });
    connect(adminActions.get(), &AdminActions::statusMessage, this, &MainWindow::slotWriteStatusbar);
}

// The names follow Qt's on_object_signal pattern for automatic connection, so renaming an action
// in the form without its slot still compiles but breaks the link.
void MainWindow::on_actionRestart_System_Sensor_1_triggered() { adminActions->restartSystem(0); }
void MainWindow::on_actionRestart_System_Sensor_2_triggered() { adminActions->restartSystem(1); }
void MainWindow::on_actionNetwork_Settings_Sensor_1_triggered() { adminActions->changeNetworkSettings(0); }
void MainWindow::on_actionNetwork_Settings_Sensor_2_triggered() { adminActions->changeNetworkSettings(1); }
void MainWindow::on_actionHostname_Sensor_1_triggered() { adminActions->changeHostname(0); }
void MainWindow::on_actionHostname_Sensor_2_triggered() { adminActions->changeHostname(1); }
void MainWindow::on_actionDate_Time_Configuration_Sensor_1_triggered() { adminActions->configureDateTime(0); }
void MainWindow::on_actionDate_Time_Configuration_Sensor_2_triggered() { adminActions->configureDateTime(1); }
void MainWindow::on_actionRestore_Network_Factory_Defaults_triggered() { adminActions->restoreNetworkDefaults(); }
void MainWindow::on_actionset_MAC_address_triggered() { adminActions->setMacAddress(); }
void MainWindow::on_actioniperf3_Server_Sensor_1_triggered() { adminActions->iperf3Server(0); }
void MainWindow::on_actioniperf3_Server_Sensor_2_triggered() { adminActions->iperf3Server(1); }
void MainWindow::on_actionSpeedtest_Sensor_1_triggered() { adminActions->speedtest(0); }
void MainWindow::on_actionSpeedtest_Sensor_2_triggered() { adminActions->speedtest(1); }
void MainWindow::on_actionUpdate_Firmware_triggered() { adminActions->updateFirmware(); }

// Frequencies are in kHz: 24070000 is 24.070 GHz, and the three steps lie 84000 apart. The second
// argument counts from 1, unlike the sensor index, and matches the _2 and _3 name endings.
void MainWindow::on_actionset_PLL_frequency_fmin_triggered() { adminActions->setPllFrequency(24070000u, 1); }
void MainWindow::on_actionset_PLL_frequency_fmid_triggered() { adminActions->setPllFrequency(24154000u, 1); }
void MainWindow::on_actionset_PLL_frequency_fmax_triggered() { adminActions->setPllFrequency(24238000u, 1); }
void MainWindow::on_actionset_PLL_frequency_24_070_GHz_2_triggered() { adminActions->setPllFrequency(24070000u, 2); }
void MainWindow::on_actionset_PLL_frequency_24_154_GHz_2_triggered() { adminActions->setPllFrequency(24154000u, 2); }
void MainWindow::on_actionset_PLL_frequency_24_238_GHz_2_triggered() { adminActions->setPllFrequency(24238000u, 2); }
void MainWindow::on_actionset_PLL_frequency_24_070_GHz_3_triggered() { adminActions->setPllFrequency(24070000u, 3); }
void MainWindow::on_actionset_PLL_frequency_24_154_GHz_3_triggered() { adminActions->setPllFrequency(24154000u, 3); }
void MainWindow::on_actionset_PLL_frequency_24_238_GHz_3_triggered() { adminActions->setPllFrequency(24238000u, 3); }
void MainWindow::on_actionstart_modulation_triggered() { adminActions->startModulation(); }
// The argument is a code, not the speed: 100 MBit passes 256 and 1000 MBit passes 512.
void MainWindow::on_actionset_100MBit_Ethernet_triggered() { adminActions->setEthernetSpeed(256); }
void MainWindow::on_actionset_1000MBit_Ethernet_triggered() { adminActions->setEthernetSpeed(512); }
void MainWindow::on_actionenable_overvelocity_fix_triggered() { adminActions->setOvervelocityFix(true); }
void MainWindow::on_actiondisable_overvelocity_fix_triggered() { adminActions->setOvervelocityFix(false); }
// Qt emits triggered on user activation, not on setChecked(), so checking a mode action from code
// does not re-enter these slots.
void MainWindow::on_actionSimulation_Mode_Sensor_1_triggered() { adminActions->simulationMode(0); }
void MainWindow::on_actionSimulation_Mode_Sensor_2_triggered() { adminActions->simulationMode(1); }
void MainWindow::on_actionPlayback_Mode_Sensor_1_triggered() { adminActions->playbackMode(0); }
void MainWindow::on_actionPlayback_Mode_Sensor_2_triggered() { adminActions->playbackMode(1); }
void MainWindow::on_actionUpload_Playback_File_Sensor_1_triggered() { adminActions->uploadPlaybackFile(0); }
void MainWindow::on_actionUpload_Playback_File_Sensor_2_triggered() { adminActions->uploadPlaybackFile(1); }
