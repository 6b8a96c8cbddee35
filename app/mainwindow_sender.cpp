// MainWindow: the configuration sender's factory for the send-settings slot,
// the inclination monitor's life (made by every connect, dropped with the
// last sensor) and the event-message output settings of a sensor. GUI thread;
// the sensor commands run in the connection thread.

#include "mainwindow.h"
#include "applog.h"
#include "ui_mainwindow.h"

#include <memory>

#include <QDebug>

#include "connectioncontroller.h"
#include "eventmessagepanel.h"
#include "eventmessageworker.h"
#include "inclination.h"
#include "myudpdialog.h"
#include "prompts.h"
#include "sendthread.h"
#include "swplot.h"
#include "ui_myudpdialog.h"
#include "vmr6400api.h"

void MainWindow::setupAdminWiring()
{
    makeSettingsSender = [this]() { return new sendthread(sensorHandle(0), sensorHandle(1), plot.get()); };
}

// At close: a send still running (one cancelled or given up) is told to
// stop and left to end on its own; its work owns it.
void MainWindow::stopSettingsSender()
{
    if (settingsSender && !settingsSender->ended())
        qCDebug(lcApp) << "configuration sender still busy at close; it ends on its own";
    if (settingsSender)
        settingsSender->stop();
    settingsSender.reset();
}

void MainWindow::createInclinationMonitor()
{
    deleteInclinationMonitor();
    inclinationMonitor.reset(new inclination(sensorHandle(0), sensorHandle(1)));
    connect(this, &MainWindow::signalStartInclinationTimer, inclinationMonitor.get(),
            &inclination::slotStartInclinationTimer);
    connect(this, &MainWindow::signalStopInclinationTimer, inclinationMonitor.get(),
            &inclination::slotStopInclinationTimer);
    connectInclinationToWizard();
}

void MainWindow::deleteInclinationMonitor()
{
    inclinationMonitor.reset(); // stops its thread
}

void MainWindow::on_actionChange_EventMessage_Settings_Sensor_1_triggered() { configureEventMessages(0); }
void MainWindow::on_actionChange_EventMessage_Settings_Sensor_2_triggered() { configureEventMessages(1); }

void MainWindow::configureEventMessages(uint8_t n)
{
    closeWizardForProjectDialog();
    APIHandle_t handle = sensorHandle(n);
    auto dialog = std::make_unique<myudpdialog>(nullptr, 62200, handle, n, connection.get());
    connect(dialog.get(), &myudpdialog::signalInitUDPSocket_Sensor1, eventPanel->worker(0),
            &applicationdataclass::slotInitUDPSocket);
    connect(dialog.get(), &myudpdialog::signalInitUDPSocket_Sensor2, eventPanel->worker(1),
            &applicationdataclass::slotInitUDPSocket);
    Ui::myudpdialog *form = dialog->ui;
    const QString title = QStringLiteral("Verdanta SE");
    const QString which = QString::number(n + 1);
    Prompts &prompts = Prompts::instance();

    // The four reads are one job; it ends at the first that fails, which is
    // `failed` (-1: all read).
    struct Read {
        int failed = -1;
        int32_t mode = 0;
        uint16_t port = 0;
        uint8_t d[4] = {0, 0, 0, 0};
        int16_t rs485 = 0, tcp = 0, udp = 0;
    };
    const auto read = connection->runCommand(
        title, QStringLiteral("Reading the event message settings of Sensor %1 ...").arg(which), nullptr,
        [handle](CommandSteps &steps) {
            Read r;
            if (!steps.step(0) || VMR6400_getUdpSettings(handle, &r.mode, &r.port, &r.d[0], &r.d[1], &r.d[2], &r.d[3]) != 0)
                r.failed = 0;
            else if (!steps.step(1) || VMR6400_getRs485OutputEnable(handle, &r.rs485) != 0)
                r.failed = 1;
            else if (!steps.step(2) || VMR6400_getTcpOutputEnable(handle, &r.tcp) != 0)
                r.failed = 2;
            else if (!steps.step(3) || VMR6400_getUdpOutputEnable(handle, &r.udp) != 0)
                r.failed = 3;
            return r;
        });
    if (read.gone)
        return;
    if (read.cancelled()) {
        reportCancelledCommand(QStringLiteral("Nothing on the sensor was changed."));
        return;
    }
    const int failed = read->failed;
    if (failed >= 0) {
        const char *what[4] = {"udp", "rs485", "tcp", "udp"};
        prompts.critical(nullptr, title,
                         QStringLiteral("Unable to read %1 settings from system! Sensor ").arg(QLatin1String(what[qBound(0, failed, 3)]))
                             + which);
        return;
    }
    form->spinBoxPort->setValue(read->port);
    if (read->mode == 1) {
        form->checkBoxMulticast->setChecked(true);
    } else if (read->mode == 2) {
        form->checkBoxIp->setChecked(true);
        form->sbIp1->setValue(read->d[0]);
        form->sbIp2->setValue(read->d[1]);
        form->sbIp3->setValue(read->d[2]);
        form->sbIp4->setValue(read->d[3]);
    } else {
        form->checkBoxBroadcast->setChecked(true);
    }
    form->checkBoxEnableRS485->setChecked(read->rs485 != 0);
    form->checkBoxEnableTcp->setChecked(read->tcp != 0);
    form->checkBoxEnableUdp->setChecked(read->udp != 0);
    if (!form->checkBoxEnableUdp->isChecked()) {
        // The form starts with UDP off: the toggled slot has not run.
        for (QCheckBox *box : {form->checkBoxMulticast, form->checkBoxBroadcast, form->checkBoxIp}) {
            box->setChecked(false);
            box->setEnabled(false);
        }
        form->spinBoxPort->setEnabled(false);
        for (QSpinBox *box : {form->sbIp1, form->sbIp2, form->sbIp3, form->sbIp4})
            box->setEnabled(false);
    }
    dialog->exec();
}
