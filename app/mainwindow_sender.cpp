// MainWindow: the configuration sender's factory for the send-settings slot,
// the inclination monitor's life (made by every connect, dropped with the
// last sensor) and the event-message output settings of a sensor. GUI thread.

#include "mainwindow.h"
#include "applog.h"
#include "ui_mainwindow.h"

#include <memory>

#include <QDeadlineTimer>
#include <QDebug>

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
    makeSettingsSender = [this]() { return new sendthread(handle1, handle2, plot.get()); };
}

// At close: a running send is called off and given a short time to end; one
// still inside a sensor call is left to end on its own and delete itself.
void MainWindow::stopSettingsSender()
{
    sendthread *sender = settingsSender;
    if (!sender)
        return;
    settingsSender = nullptr;
    settingsSenderGivenUp = false;
    sender->shared->cancel = true; // a running transfer stops within about 100 ms
    sender->requestInterruption();
    QObject::disconnect(sender, &QThread::finished, nullptr, nullptr);
    if (sender->wait(QDeadlineTimer(qMax(0, settingsSenderCloseWaitMs)))) {
        delete sender;
        return;
    }
    qCDebug(lcApp) << "configuration sender still busy at close; it ends on its own";
    connect(sender, &QThread::finished, sender, &QObject::deleteLater);
    if (sender->isFinished())
        delete sender; // ended between the wait and the connection
}

void MainWindow::createInclinationMonitor()
{
    deleteInclinationMonitor();
    inclinationMonitor.reset(new inclination(handle1, handle2));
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
    APIHandle_t handle = n == 0 ? handle1 : handle2;
    auto dialog = std::make_unique<myudpdialog>(nullptr, 62200, handle, n);
    connect(dialog.get(), &myudpdialog::signalInitUDPSocket_Sensor1, eventPanel->worker(0),
            &applicationdataclass::slotInitUDPSocket);
    connect(dialog.get(), &myudpdialog::signalInitUDPSocket_Sensor2, eventPanel->worker(1),
            &applicationdataclass::slotInitUDPSocket);
    Ui::myudpdialog *form = dialog->ui;
    const QString title = QStringLiteral("Verdanta SE");
    const QString which = QString::number(n + 1);
    Prompts &prompts = Prompts::instance();

    int32_t mode = 0;
    uint16_t port = 0;
    uint8_t d0 = 0, d1 = 0, d2 = 0, d3 = 0;
    if (VMR6400_getUdpSettings(handle, &mode, &port, &d0, &d1, &d2, &d3) != 0) {
        prompts.critical(nullptr, title, QStringLiteral("Unable to read udp settings from system! Sensor ") + which);
        return;
    }
    form->spinBoxPort->setValue(port);
    if (mode == 1) {
        form->checkBoxMulticast->setChecked(true);
    } else if (mode == 2) {
        form->checkBoxIp->setChecked(true);
        form->sbIp1->setValue(d0);
        form->sbIp2->setValue(d1);
        form->sbIp3->setValue(d2);
        form->sbIp4->setValue(d3);
    } else {
        form->checkBoxBroadcast->setChecked(true);
    }

    int16_t on = 0;
    if (VMR6400_getRs485OutputEnable(handle, &on) != 0) {
        prompts.critical(nullptr, title, QStringLiteral("Unable to read rs485 settings from system! Sensor ") + which);
        return;
    }
    form->checkBoxEnableRS485->setChecked(on != 0);
    if (VMR6400_getTcpOutputEnable(handle, &on) != 0) {
        prompts.critical(nullptr, title, QStringLiteral("Unable to read tcp settings from system! Sensor ") + which);
        return;
    }
    form->checkBoxEnableTcp->setChecked(on != 0);
    if (VMR6400_getUdpOutputEnable(handle, &on) != 0) {
        prompts.critical(nullptr, title, QStringLiteral("Unable to read udp settings from system! Sensor ") + which);
        return;
    }
    form->checkBoxEnableUdp->setChecked(on != 0);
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
