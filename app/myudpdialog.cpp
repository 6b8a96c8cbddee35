/*
 * Reads the form, checks it, hands the sensor up to four writes as one job and, if all succeed,
 * passes a UDP destination on by signal and closes. The three destination boxes act as one choice:
 * ticking one unticks the others through their toggled slots, and the UDP box switches the whole
 * group. While on_ok_clicked works the dialog is busy, and every way out has to end that state, or
 * the buttons stay disabled.
 */
#include "myudpdialog.h"
#include "ui_myudpdialog.h"

#include <QApplication>

#include "branding.h"
#include "connectioncontroller.h"
#include "prompts.h"

namespace {
const char kTitle[] = "Verdanta SE";
}

myudpdialog::myudpdialog(QWidget *parent, int port, APIHandle_t h, uint8_t n, ConnectionController *c)
    : QDialog(parent)
    , ui(new Ui::myudpdialog)
    , handle(h)
    , sensorNumber(n)
    , connection(c)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Event Message settings"));
    setWindowIcon(branding::applicationIcon());
    adjustSize();
    setFixedSize(size());
    setModal(true);
    ui->spinBoxPort->setValue(port);
}

myudpdialog::~myudpdialog()
{
    // The override cursor belongs to the whole application, so it must not outlive a dialog
    // destroyed while busy; otherwise this does nothing.
    setBusy(false);
    delete ui;
}

bool myudpdialog::reservedPort(int port)
{
    switch (port) {
    case 0: case 60000: case 60500: case 60600: case 60900: case 62100:
        return true;
    default:
        return false;
    }
}

void myudpdialog::setAddressEnabled(bool enabled)
{
    for (QSpinBox *box : {ui->sbIp1, ui->sbIp2, ui->sbIp3, ui->sbIp4})
        box->setEnabled(enabled);
}

void myudpdialog::on_checkBoxBroadcast_toggled(bool checked)
{
    // Unticking changes nothing here, so the untick that another box's slot causes ends at this
    // point.
    if (!checked)
        return;
    ui->checkBoxMulticast->setChecked(false);
    ui->checkBoxIp->setChecked(false);
    setAddressEnabled(false);
}

void myudpdialog::on_checkBoxMulticast_toggled(bool checked)
{
    if (!checked)
        return;
    ui->checkBoxBroadcast->setChecked(false);
    ui->checkBoxIp->setChecked(false);
    setAddressEnabled(false);
}

void myudpdialog::on_checkBoxIp_toggled(bool checked)
{
    if (!checked)
        return;
    ui->checkBoxMulticast->setChecked(false);
    ui->checkBoxBroadcast->setChecked(false);
    setAddressEnabled(true);
}

void myudpdialog::on_checkBoxEnableUdp_toggled(bool checked)
{
    const QList<QWidget *> udp = {ui->spinBoxPort, ui->checkBoxBroadcast, ui->checkBoxMulticast, ui->checkBoxIp};
    if (checked) {
        for (QWidget *w : udp)
            w->setEnabled(true);
        // UDP needs a destination: with none ticked, broadcast is taken, and its slot disables the
        // address boxes. Unticking UDP clears all three, so ticking it again starts with
        // broadcast.
        if (!ui->checkBoxBroadcast->isChecked() && !ui->checkBoxMulticast->isChecked()
            && !ui->checkBoxIp->isChecked())
            ui->checkBoxBroadcast->setChecked(true);
        return;
    }
    ui->checkBoxMulticast->setChecked(false);
    ui->checkBoxBroadcast->setChecked(false);
    ui->checkBoxIp->setChecked(false);
    for (QWidget *w : udp)
        w->setEnabled(false);
    // The address boxes are not in the list above, and the destination slots ignore unticking, so
    // they are disabled here.
    setAddressEnabled(false);
}

void myudpdialog::on_cancel_clicked()
{
    reject();
}

void myudpdialog::setBusy(bool on)
{
    // Override cursors stack, so a second setOverrideCursor would need a second restore; this lets
    // only real changes through.
    if (on == busy)
        return;
    busy = on;
    ui->ok->setEnabled(!on);
    ui->cancel->setEnabled(!on);
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Lets the busy look be painted before the work starts. Events run here, so the buttons
        // have to be disabled first, or a second click on Ok could start another run.
        QCoreApplication::processEvents();
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void myudpdialog::on_ok_clicked()
{
    setBusy(true);
    // The single address goes before multicast; mode 0 covers broadcast and also no tick at all,
    // as when UDP is off.
    const VMR6400_Udp_Mode_t mode = ui->checkBoxIp->isChecked()          ? VMR6400_Udp_Mode_t(2)
                                    : ui->checkBoxMulticast->isChecked() ? VMR6400_Udp_Mode_t(1)
                                                                         : VMR6400_Udp_Mode_t(0);
    const uint8_t p1 = uint8_t(ui->sbIp1->value()), p2 = uint8_t(ui->sbIp2->value());
    const uint8_t p3 = uint8_t(ui->sbIp3->value()), p4 = uint8_t(ui->sbIp4->value());
    const int port = ui->spinBoxPort->value();
    Prompts &prompts = Prompts::instance();
    const QString title = QString::fromLatin1(kTitle);
    auto fail = [&](bool critical, const QString &text) {
        setBusy(false);
        if (critical)
            prompts.critical(nullptr, title, text);
        else
            prompts.warning(nullptr, title, text);
    };

    // Both checks come before the first write, so a refused form leaves the sensor as it was.
    if (ui->checkBoxIp->isChecked() && p1 == 0 && p2 == 0 && p3 == 0 && p4 == 0)
        return fail(true, QStringLiteral("IP-Address not valid!"));
    if (reservedPort(port))
        return fail(true, QStringLiteral("UDP Port not valid! Port is reserved!"));

    // The writes are one job that ends at the first failing write and
    // returns its step (-1: all went through). A wait given up is told as
    // such with the write that may still happen. Earlier writes stay in
    // effect.
    const int16_t rs485 = ui->checkBoxEnableRS485->isChecked() ? 1 : 0;
    const int16_t tcp = ui->checkBoxEnableTcp->isChecked() ? 1 : 0;
    const bool udp = ui->checkBoxEnableUdp->isChecked();
    const APIHandle_t h = handle;
    int failed = 0;
    if (connection) {
        const auto written = connection->runCommand(
            title, QStringLiteral("Sending the event message settings ..."), this,
            [h, rs485, tcp, udp, mode, port, p1, p2, p3, p4](CommandSteps &steps) {
                // Each return names the step reached: if the TCP write gives a nonzero result, the
                // job returns 1 and the user reads "Could not set TCP Output Enable!".
                if (!steps.step(0) || VMR6400_setRs485OutputEnable(h, rs485) != 0)
                    return 0;
                if (!steps.step(1) || VMR6400_setTcpOutputEnable(h, tcp) != 0)
                    return 1;
                if (!steps.step(2) || VMR6400_setUdpOutputEnable(h, udp ? 1 : 0) != 0)
                    return 2;
                if (udp && (!steps.step(3) || VMR6400_setUdpSettings(h, mode, uint16_t(port), p1, p2, p3, p4) != 0))
                    return 3;
                return -1;
            });
        if (written.gone) {
            setBusy(false);
            return;
        }
        if (written.cancelled()) {
            setBusy(false);
            const char *const what[4] = {"switch its RS485 output", "switch its TCP output",
                                         "switch its UDP output", "take the UDP settings"};
            reportCancelledCommand(sensorMayStill(QString::fromLatin1(what[qBound(0, written.step, 3)])));
            return;
        }
        failed = *written;
    }
    const char *const failure[4] = {"Could not set RS485 Output Enable!", "Could not set TCP Output Enable!",
                                    "Could not set UDP Output Enable!", "Could not set UDP Settings!"};
    if (failed >= 0)
        return fail(false, QString::fromLatin1(failure[qBound(0, failed, 3)]));
    // Only after every write went through, so the receiver is not moved to a destination the
    // sensor did not take.
    if (udp) {
        if (sensorNumber == 0)
            emit signalInitUDPSocket_Sensor1(0, mode, uint16_it(port), p1, p2, p3, p4);
        else
            emit signalInitUDPSocket_Sensor2(1, mode, uint16_it(port), p1, p2, p3, p4);
    }
    setBusy(false);
    prompts.information(nullptr, title, QStringLiteral("Settings sent to system."));
    accept();
}
