// The administration actions of a sensor and the advanced settings. The
// dialogs only collect values. Every sensor command runs in the connection
// thread (ConnectionController::runCommand) while the GUI thread's events
// run; a dialog's read is one job, its write a second. A cancelled wait is no
// failure: the action says what the abandoned step may still do and ends.

#include "adminactions.h"
#include "sensorfailure.h"

#include <QAction>
#include <QDateTime>
#include <QStringList>

#include <cstring>
#include <memory>

#include "changehostname.h"
#include "connectioncontroller.h"
#include "changeipaddress.h"
#include "datetimedialog.h"
#include "iperf3test.h"
#include "macaddressdialog.h"
#include "networkresetdialog.h"
#include "platform.h"
#include "prompts.h"
#include "serialnetworkreset.h"
#include "swplot.h"
#include "ui_changehostname.h"
#include "ui_changeipaddress.h"
#include "ui_datetimedialog.h"
#include "updatedialog.h"
#include "uploaddialog.h"
#include "vmr6400api.h"

AdminActions::AdminActions(const Context &context)
    : ctx(context)
{
}

AdminActions::~AdminActions() = default;

namespace {

const char kTitle[] = "Verdanta SE";

QString title() { return QString::fromLatin1(kTitle); }

void info(const QString &text) { Prompts::instance().information(nullptr, title(), text); }
void warn(const QString &text) { Prompts::instance().warning(nullptr, title(), text); }
void crit(const QString &text) { Prompts::instance().critical(nullptr, title(), text); }

// A cancelled read leaves the sensor as it was.
QString readChangesNothing() { return QStringLiteral("Nothing on the sensor was changed."); }

// How long the sensor is given after a modulation stop, a PLL change and a
// modulation start.
constexpr int pllSettleMs = 1000;

// Sensors count from 0 in the code and from 1 for the operator: n = 0 gives "Sensor 1".
QString sensorName(uint8_t n) { return QStringLiteral("Sensor %1").arg(n + 1); }

// Whether the wait for a command ended without its result: the window went
// (nothing is said), or the operator cancelled and is told `mayStill`.
template <typename R>
bool endedWithout(const CommandOutcome<R> &outcome, const QString &mayStill)
{
    if (outcome.cancelled())
        reportCancelledCommand(mayStill);
    // A false result promises that the outcome holds a value, so the callers use * and -> on it
    // without a further test.
    return outcome.gone || !outcome;
}

// The network settings as the dialog shows them: mode and twelve octets.
struct NetworkValues {
    bool dhcp = true;
    int octets[12] = {};
    // Under DHCP the octets do not count: two DHCP values are equal even if their boxes hold
    // different numbers. With static addressing one differing octet is enough to make them
    // unequal.
    bool operator==(const NetworkValues &o) const
    {
        if (dhcp != o.dhcp)
            return false;
        if (dhcp)
            return true;
        for (int i = 0; i < 12; ++i)
            if (octets[i] != o.octets[i])
                return false;
        return true;
    }
};

// The order of this list is the order in which the sensor API takes and returns the twelve octets.
// Reading, comparing and writing all go by index, and indexes 0 to 3 are the address whose last
// number is checked before sending, so a box moved here would change what is sent.
QList<QSpinBox *> octetBoxes(Ui::changeIpAddress *f)
{
    return {f->sbIp1, f->sbIp2, f->sbIp3, f->sbIp4, f->sbSnm1, f->sbSnm2,
            f->sbSnm3, f->sbSnm4, f->sbStdGw1, f->sbStdGw2, f->sbStdGw3, f->sbStdGw4};
}

NetworkValues dialogValues(Ui::changeIpAddress *f)
{
    NetworkValues v;
    v.dhcp = f->dhcpCheck->isChecked();
    const QList<QSpinBox *> boxes = octetBoxes(f);
    for (int i = 0; i < 12; ++i)
        v.octets[i] = boxes[i]->value();
    return v;
}

} // namespace

// Asks for the disconnect by signal and does not end the connection itself. Without a connection
// no signal goes out.
void AdminActions::disconnectWhenConnected(uint8_t n)
{
    if (ctx.connection->isConnected(n))
        emit disconnectRequested(n);
}

// Runs a command made of one sensor call and returns true only if that call gave status 0. The
// call runs in the connection thread, so it must not touch widgets; refused runs here after the
// wait, for a nonzero status, and may therefore open a prompt. A cancelled wait is reported with
// mayStill and does not reach refused.
bool AdminActions::runCall(const QString &label, std::function<int()> call, const QString &mayStill,
                           const std::function<void()> &refused)
{
    // The job holds its own copy of call, because an abandoned step may still be running after
    // this method has returned.
    const auto done = ctx.connection->runCommand(title(), label, nullptr, [call](CommandSteps &) { return call(); });
    if (endedWithout(done, mayStill))
        return false;
    if (*done != 0) {
        refused();
        return false;
    }
    return true;
}

// ---- restart ------------------------------------------------------------------

void AdminActions::restartSystem(uint8_t n)
{
    // Goes out before the question, so the request stands even if the operator then answers No.
    emit closeWizardRequested();
    const QString text = QStringLiteral("Do you really want to restart the connected System Sensor %1?").arg(n + 1);
    if (Prompts::instance().question(nullptr, title(), text, QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    APIHandle_t handle = ctx.connection->handle(n);
    if (!handle)
        return;
    // The sensor is disconnected only after it took the restart; a refused or cancelled restart
    // leaves the connection as it is.
    if (runCall(QStringLiteral("Restarting %1 ...").arg(sensorName(n)), [handle] { return VMR6400_restartSystem(handle); },
                sensorMayStill(QStringLiteral("restart")), [] { crit(QStringLiteral("Restart not successful!")); }))
        disconnectWhenConnected(n);
}

// ---- network settings -----------------------------------------------------------

void AdminActions::changeNetworkSettings(uint8_t n)
{
    emit closeWizardRequested();
    APIHandle_t handle = ctx.connection->handle(n);
    changeIpAddress dialog{QString()};
    Ui::changeIpAddress *f = dialog.ui;

    // The job returns its findings by value, so the GUI thread reads them once the job is done.
    // Both flags start as false: a read that was not reached looks like one that failed.
    struct Read {
        bool settingsOk = false;
        int32_t mode = 0;
        uint8_t b[12] = {};
        bool speedOk = false;
        int32_t version = 0;
    };
    const auto read = ctx.connection->runCommand(
        title(), QStringLiteral("Reading the network settings of %1 ...").arg(sensorName(n)), nullptr,
        [handle](CommandSteps &steps) {
            Read r;
            uint8_t *b = r.b;
            // step() gives the number of the step about to begin; a false return means that the
            // job must end before the next sensor call.
            if (!steps.step(0))
                return r;
            r.settingsOk = VMR6400_getNetworkSettings(handle, &r.mode, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5],
                                                      &b[6], &b[7], &b[8], &b[9], &b[10], &b[11])
                           == 0;
            if (!steps.step(1))
                return r;
            // The Ethernet speed is carried by the interface board version: 256 stands for 100
            // Mbit, and 512 is what is written below for 1000 Mbit. A failed address read does not
            // keep this one from being tried.
            r.speedOk = VMR6400_getInterfaceBoardVersion(handle, &r.version) == 0;
            return r;
        });
    if (endedWithout(read, readChangesNothing()))
        return;
    const int32_t mode = read->mode;
    const uint8_t *b = read->b;
    const bool readOk = read->settingsOk;
    if (!readOk) {
        // The failure does not end the action: the dialog still opens, with the form's own values,
        // and the operator can enter settings.
        crit(QStringLiteral("Unable to read network settings from system!"));
    } else if (mode == 0) {
        // Mode 0 is DHCP. The octets read are not shown then, and any other mode is treated as
        // static.
        f->dhcpCheck->setChecked(true);
        f->staticCheck->setChecked(false);
    } else {
        f->dhcpCheck->setChecked(false);
        f->staticCheck->setChecked(true);
        const QList<QSpinBox *> boxes = octetBoxes(f);
        for (int i = 0; i < 12; ++i)
            boxes[i]->setValue(b[i]);
    }
    // Taken from the boxes and not from the octets read, so that both sides of the later
    // comparison come the same way. A value that a spin box limits to its range does not then look
    // like a change.
    const NetworkValues before = dialogValues(f);

    if (!read->speedOk) {
        crit(QStringLiteral("Unable to read network speed from system!"));
        f->radioButton1000Mbit->setChecked(true);
    } else if (read->version == 256) {
        f->radioButton100Mbit->setChecked(true);
    } else {
        // Any version other than 256 is shown as 1000 Mbit.
        f->radioButton1000Mbit->setChecked(true);
    }
    // Must be noted before the dialog runs, since the same radio button later holds the operator's
    // choice.
    const bool speed100Before = f->radioButton100Mbit->isChecked();
    // Filling the boxes from the sensor is no change of the operator's.
    dialog.ipConfigChanged = false;
    dialog.speedChanged = false;

    if (dialog.exec() != QDialog::Accepted)
        return;
    const NetworkValues after = dialogValues(f);
    // Only what differs from the sensor's settings is sent; when they could
    // not be read, whatever the operator touched is.
    const bool addressChanged = readOk ? !(after == before) : dialog.ipConfigChanged;
    // Needs a touch and a real difference: a switch from 100 to 1000 Mbit and back again sets
    // speedChanged but sends nothing.
    const bool speedChanged = dialog.speedChanged && f->radioButton100Mbit->isChecked() != speed100Before;
    // With nothing to send the connection is kept; past this point it is ended.
    if (!addressChanged && !speedChanged)
        return;

    // An address the sensor API would refuse without sending it (0.0.0.0, or
    // a last number of 0 or 255) is refused before anything is sent, so that
    // the speed is not changed alone.
    if (addressChanged && !after.dhcp && (after.octets[3] == 0 || after.octets[3] == 255)) {
        const bool none = after.octets[0] == 0 && after.octets[1] == 0 && after.octets[2] == 0 && after.octets[3] == 0;
        crit(none ? QStringLiteral("IP-Address not valid!")
                  : QStringLiteral("IP-Address not valid! <br> The sensor takes no address whose last number is 0 or 255."));
        return;
    }
    // Both writes are tried and one result is reported. The speed goes
    // first: a taken address (or DHCP) ends the connection (the sensor API
    // closes it), so nothing can follow it on that link. The wait cursor
    // shows while they run.
    const int32_t speed = f->radioButton100Mbit->isChecked() ? 256 : 512;
    struct Written {
        int speed = 0;   // status of the speed write (0: taken or not sent)
        int address = 0; // status of the address write (0: taken or not sent)
    };
    // The job captures plain values and no widget or reference to this frame, because a write may
    // still be out after the operator has given up waiting.
    const auto written = ctx.connection->runCommand(
        title(), QStringLiteral("Writing the network settings of %1 ...").arg(sensorName(n)), nullptr,
        [handle, addressChanged, speedChanged, speed, after](CommandSteps &steps) {
            Written w;
            if (speedChanged) {
                if (!steps.step(0))
                    return w;
                // The status is kept and the job goes on, so a refused speed does not hold back
                // the address.
                w.speed = VMR6400_setInterfaceBoardVersion(handle, speed);
            }
            if (addressChanged) {
                // The address write is step 1 even if no speed was sent. The number thus tells the
                // two writes apart when a cancelled wait is reported.
                if (!steps.step(1))
                    return w;
                const int *o = after.octets;
                w.address = after.dhcp ? VMR6400_setNetworkDhcp(handle)
                                       : VMR6400_setNetworkSettings(handle, o[0], o[1], o[2], o[3], o[4], o[5],
                                                                    o[6], o[7], o[8], o[9], o[10], o[11]);
            }
            return w;
        });
    if (written.gone)
        return;
    // Whatever was sent, taken or not, the sensor is disconnected: a taken
    // address has ended its connection, and the operator reconnects to a
    // sensor whose settings are known. A close waits for a write still out.
    const bool wasConnected = ctx.connection->isConnected(n);
    // wasConnected is read before this, because the closing message must know the state from
    // before the disconnect.
    disconnectWhenConnected(n);
    if (written.cancelled()) {
        // In step 0 the speed write may still take effect, but the address was not yet sent, and
        // the operator is told so if an address change was wanted. From step 1 on the text covers
        // the new settings as a whole.
        if (written.step == 0)
            reportCancelledCommand(sensorMayStill(QStringLiteral("change its Ethernet speed"))
                                   + (addressChanged ? QStringLiteral(" Its network address was not sent.")
                                                     : QString()));
        else
            reportCancelledCommand(sensorMayStill(QStringLiteral("take the new network settings")));
        return;
    }
    // An unsent write has status 0 too. At least one write was wanted, or the method would have
    // returned earlier, so two zeros mean that whatever was sent was taken.
    if (written->speed == 0 && written->address == 0) {
        info(QStringLiteral("Network settings successfully changed. <br> Please reboot your system and reconnect!"));
        return;
    }

    // Each write's outcome, so that the operator knows what the sensor holds.
    const QString speedText = speed == 256 ? QStringLiteral("100 Mbit") : QStringLiteral("1000 Mbit");
    const QString address = QStringLiteral("%1.%2.%3.%4")
                                .arg(after.octets[0])
                                .arg(after.octets[1])
                                .arg(after.octets[2])
                                .arg(after.octets[3]);
    // Collects the report line by line. If the speed is set to 100 Mbit and the address is refused
    // on a connected Sensor 1, the lines are: the failure heading, the speed that was set, the
    // address not taken with its reason, and "Sensor 1 was disconnected. Please reboot your system
    // and reconnect!".
    QStringList lines{QStringLiteral("Change Network settings failed!")};
    bool anyTaken = false;
    if (speedChanged) {
        // Looked at only inside the speedChanged test, since the status 0 of an unsent write would
        // otherwise count as taken.
        anyTaken |= written->speed == 0;
        lines << (written->speed == 0 ? QStringLiteral("The Ethernet speed was set to %1.").arg(speedText)
                                      : QStringLiteral("The Ethernet speed was not set to %1: %2.")
                                            .arg(speedText, commandFailureText(written->speed)));
    }
    if (addressChanged) {
        anyTaken |= written->address == 0;
        if (written->address == 0)
            lines << (after.dhcp ? QStringLiteral("The sensor switched to DHCP.")
                                 : QStringLiteral("The sensor took the address %1.").arg(address));
        else
            lines << (after.dhcp ? QStringLiteral("The sensor did not switch to DHCP: %1.")
                                       .arg(commandFailureText(written->address))
                                 : QStringLiteral("The sensor did not take the address %1: %2.")
                                       .arg(address, commandFailureText(written->address)));
    }
    // One taken write is enough to ask for a reboot; if none was taken, the operator is told to
    // reconnect and try again.
    QString end = anyTaken ? QStringLiteral("Please reboot your system and reconnect!")
                           : QStringLiteral("Please reconnect and try again.");
    if (wasConnected)
        end = QStringLiteral("%1 was disconnected. ").arg(sensorName(n)) + end;
    lines << end;
    emit statusMessage(QStringLiteral("ERROR: Change Network settings failed!"));
    crit(lines.join(QStringLiteral(" <br> ")));
}

// ---- host name ------------------------------------------------------------------

void AdminActions::changeHostname(uint8_t n)
{
    emit closeWizardRequested();
    APIHandle_t handle = ctx.connection->handle(n);
    changehostname dialog{QString()};
    // The status starts as a failure. The length is a uint8_t and so at most 255, which fits the
    // buffer of 256 bytes.
    struct Read {
        int status = -1;
        char name[256] = {};
        uint8_t length = 0;
    };
    const auto read = ctx.connection->runCommand(
        title(), QStringLiteral("Reading the hostname of %1 ...").arg(sensorName(n)), nullptr,
        [handle](CommandSteps &) {
            Read r;
            r.status = VMR6400_getHostname(handle, r.name, &r.length);
            return r;
        });
    if (endedWithout(read, readChangesNothing()))
        return;
    // After a failed read the dialog still opens, with the form's own text, so a name can be set
    // although the old one is unknown.
    if (read->status != 0)
        crit(QStringLiteral("Unable to read hostname from system!"));
    else
        dialog.ui->lineEditHostname->setText(platform::fromLocal8(read->name, int(read->length)));
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString text = dialog.ui->lineEditHostname->text();
    // The length goes to the sensor as a uint8_t, so the name is cut to 255 bytes: 256 would wrap
    // to 0. The limit counts bytes after the conversion, not characters.
    const QByteArray bytes = platform::toLocal8(text).left(255);
    // The lambda holds its own QByteArray, which keeps the memory behind constData() alive for as
    // long as the job exists.
    const bool written = runCall(
        QStringLiteral("Writing the hostname of %1 ...").arg(sensorName(n)),
        [handle, bytes] { return VMR6400_setHostname(handle, bytes.constData(), uint8_t(bytes.size())); },
        sensorMayStill(QStringLiteral("change its hostname")), [this] {
            emit statusMessage(QStringLiteral("ERROR: Change network hostname failed!"));
            Prompts::instance().critical(nullptr, QStringLiteral("Verdanta"),
                                         QStringLiteral("Change network hostname failed!"));
        });
    // Nothing needs saying here: runCall has already reported a cancelled wait, or the callback
    // above a refusal.
    if (!written)
        return;
    Prompts::instance().information(
        nullptr, QStringLiteral("Verdanta"),
        QStringLiteral("Network hostname successfully changed. <br> Please reboot your system and reconnect!"));
}

// ---- date and time ------------------------------------------------------------

void AdminActions::configureDateTime(uint8_t n)
{
    emit closeWizardRequested();
    APIHandle_t handle = ctx.connection->handle(n);
    // The computer's local time, which stands in when the sensor's own time cannot be read.
    const QDateTime now = QDateTime::currentDateTime();
    uint16_t year = uint16_t(now.date().year()), month = uint16_t(now.date().month()), day = uint16_t(now.date().day());
    uint16_t hour = uint16_t(now.time().hour()), minute = uint16_t(now.time().minute()),
             second = uint16_t(now.time().second());
    int32_t zone = -1;
    const QString readFailure[3] = {QStringLiteral("Could not read Date/Time from Qarn System!"),
                                    QStringLiteral("Could not get GPS DateTime Sync Enable from Qarn System!"),
                                    QStringLiteral("Could not get NTP Sync Enable from System!")};
    // The three statuses start at -1, so a read that was not reached counts as failed.
    struct Read {
        int dateStatus = -1, gpsStatus = -1, ntpStatus = -1;
        uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        int32_t zone = -1;
        int16_t gps = 0, ntp = 0;
    };
    const auto read = ctx.connection->runCommand(
        title(), QStringLiteral("Reading date and time of %1 ...").arg(sensorName(n)), nullptr,
        [handle](CommandSteps &steps) {
            Read r;
            if (!steps.step(0))
                return r;
            // Unlike the writes further down, the reads do not stop at a failure: each status is
            // kept by itself, and a missing date does not hide the GPS and NTP switches.
            r.dateStatus = VMR6400_getDateTime(handle, &r.year, &r.month, &r.day, &r.hour, &r.minute, &r.second, &r.zone);
            if (!steps.step(1))
                return r;
            r.gpsStatus = VMR6400_getGpsTimeSyncEnable(handle, &r.gps);
            if (!steps.step(2))
                return r;
            r.ntpStatus = VMR6400_getNtpTimeSyncEnable(handle, &r.ntp);
            return r;
        });
    if (endedWithout(read, readChangesNothing()))
        return;
    if (read->dateStatus == 0) {
        year = read->year, month = read->month, day = read->day;
        hour = read->hour, minute = read->minute, second = read->second;
        zone = read->zone;
    } else {
        // The dialog opens in spite of the failure, with the computer's time and without a zone;
        // -1 leads to the default zone chosen below.
        crit(readFailure[0]);
        year = uint16_t(now.date().year());
        month = uint16_t(now.date().month());
        day = uint16_t(now.date().day());
        hour = uint16_t(now.time().hour());
        minute = uint16_t(now.time().minute());
        second = uint16_t(now.time().second());
        zone = -1;
    }
    int16_t gps = read->gps, ntp = read->ntp;
    // A switch that could not be read is shown as off. For NTP that means a ticked box, since that
    // box stands for disabling.
    if (read->gpsStatus != 0) {
        crit(readFailure[1]);
        gps = 0;
    }
    if (read->ntpStatus != 0) {
        crit(readFailure[2]);
        ntp = 0;
    }

    datetimedialog dialog(nullptr);
    Ui::datetimedialog *f = dialog.ui;
    f->checkBoxGpsDateTimeEnable->setChecked(gps != 0);
    // While the sensor takes its time from GPS, the date and time group is locked against entry by
    // hand.
    f->groupBoxDateTime->setEnabled(gps != 1);
    // The box has the opposite sense of the sensor's value: ntp = 1 leaves it unticked, and an
    // unticked box is written back as 1. Both conversions must stay inverted together.
    f->checkBoxNTPdisable->setChecked(ntp != 1);
    f->dateEdit->setDate(QDate(year, month, day));
    f->timeEdit->setTime(QTime(hour, minute, second, 0));
    // The sensor's zone number is used directly as the index in the list, and the chosen index is
    // written back as the zone. The entries must therefore keep the sensor's order. A number
    // without an entry, such as -1, leaves nothing selected.
    f->comboBoxTimeZone->setCurrentIndex(zone);
    if (f->comboBoxTimeZone->currentIndex() < 0)
        f->comboBoxTimeZone->setCurrentText(QStringLiteral("(UTC+01:00) AMSTERDAM_BERLIN_ROME_STOCKHOLM_VIENNA"));
    // In an editable combo box setCurrentText changes just the text and leaves the index at -1. As
    // the index is what gets written, the entry is looked up and selected here.
    if (f->comboBoxTimeZone->currentIndex() < 0) {
        const int index = f->comboBoxTimeZone->findText(
            QStringLiteral("(UTC+01:00) AMSTERDAM_BERLIN_ROME_STOCKHOLM_VIENNA"));
        f->comboBoxTimeZone->setCurrentIndex(index);
    }
    if (dialog.exec() != QDialog::Accepted)
        return;

    // Date, time and zone are read and sent even if GPS synchronisation is ticked; the locked
    // group does not leave them out.
    const QDate d = f->dateEdit->date();
    const QTime t = f->timeEdit->time();
    const int zoneIndex = f->comboBoxTimeZone->currentIndex();
    const int16_t gpsOn = f->checkBoxGpsDateTimeEnable->isChecked() ? 1 : 0;
    const int16_t ntpOn = f->checkBoxNTPdisable->isChecked() ? 0 : 1;
    // The writes end at the first that fails; its step is returned (-1: all
    // went through).
    const auto written = ctx.connection->runCommand(
        title(), QStringLiteral("Writing date and time of %1 ...").arg(sensorName(n)), nullptr,
        [handle, d, t, zoneIndex, gpsOn, ntpOn](CommandSteps &steps) {
            if (!steps.step(0))
                return 0;
            // The early returns give the number of the step in hand, which later picks the
            // message. If the GPS switch is refused, the result is 1: the date is already set and
            // the NTP switch is not sent.
            if (VMR6400_setDateTime(handle, uint16_t(d.year()), uint16_t(d.month()), uint16_t(d.day()),
                                    uint16_t(t.hour()), uint16_t(t.minute()), uint16_t(t.second()), zoneIndex)
                != 0)
                return 0;
            if (!steps.step(1))
                return 1;
            if (VMR6400_setGpsTimeSyncEnable(handle, gpsOn) != 0)
                return 1;
            if (!steps.step(2))
                return 2;
            if (VMR6400_setNtpTimeSyncEnable(handle, ntpOn) != 0)
                return 2;
            return -1;
        });
    if (written.gone)
        return;
    if (written.cancelled()) {
        const QString what[3] = {QStringLiteral("set its date and time"),
                                 QStringLiteral("switch its GPS time synchronisation"),
                                 QStringLiteral("switch its NTP time synchronisation")};
        // The bound keeps the index within the three texts.
        reportCancelledCommand(sensorMayStill(what[qBound(0, written.step, 2)]));
        return;
    }
    // Neither gone nor cancelled at this point, so the outcome holds the job's result.
    const int failedStep = *written;
    const QString writeFailure[3] = {QStringLiteral("Could not set Date/Time!"),
                                     QStringLiteral("Could not set GPS DateTime Sync Enable!"),
                                     QStringLiteral("Could not set NTP DateTime Sync Enable!")};
    // A failure here does not undo earlier steps: with failedStep 2 the date and the GPS switch
    // have already been taken by the sensor.
    if (failedStep >= 0) {
        crit(writeFailure[qBound(0, failedStep, 2)]);
        return;
    }
    info(QStringLiteral("Date/Time settings successfully changed!"));
}

// ---- serial reset, MAC address, iperf3, firmware -------------------------------------

void AdminActions::restoreNetworkDefaults()
{
    networkresetdialog dialog(nullptr);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // This goes by serialNetworkReset and not through the connection controller, so it needs no
    // handle and no connected sensor.
    serialNetworkReset::report(
        serialNetworkReset::sendWithProgress(serialNetworkReset::Request::from(dialog)));
}

void AdminActions::setMacAddress()
{
    macaddressdialog dialog(nullptr);
    if (dialog.exec() != QDialog::Accepted)
        return;
    APIHandle_t handle = ctx.connection->handle(0);
    if (!handle)
        return;
    uint8_t m[6];
    // The six bytes are copied into a local array, which the lambda then captures by value. A
    // pointer into the dialog would dangle if the job outlived this method.
    std::memcpy(m, dialog.macAddress, sizeof m);
    const uint32_t code = ctx.productCode;
    if (runCall(QStringLiteral("Setting the MAC address of Sensor 1 ..."),
                [handle, m, code] { return VMR6400_setMacAddress(handle, m[0], m[1], m[2], m[3], m[4], m[5], code); },
                sensorMayStill(QStringLiteral("change its MAC address and hostname")),
                [] { warn(QStringLiteral("Can not set MAC address and default hostname")); }))
        info(QStringLiteral("MAC address successfully changed and default hostname set. <br> Please reboot your system and reconnect!"));
}

void AdminActions::iperf3Server(uint8_t n)
{
    APIHandle_t handle = ctx.connection->handle(n);
    if (!handle)
        return;
    // The mask keeps the index at 0 or 1, whatever n is.
    QAction *server = ctx.iperf3Server[n & 1];
    QAction *speedtest = ctx.speedtest[n & 1];
    // The check mark of the action is the wanted state, so it is read here and handed to the job
    // as a plain value; the job itself does not touch the action.
    const bool on = server->isChecked();
    // The speed test follows the server, and only once the sensor has taken the change. After a
    // refusal or a cancelled wait it stays as it was.
    if (runCall(QStringLiteral("Switching the iperf3 server of %1 ...").arg(sensorName(n)),
                [handle, on] { return VMR6400_setIperf3Mode(handle, on ? 1 : 0); },
                sensorMayStill(on ? QStringLiteral("start its iperf3 server") : QStringLiteral("stop its iperf3 server")),
                [] { crit(QStringLiteral("Could not set iperf3 mode!")); }))
        speedtest->setEnabled(on);
}

void AdminActions::speedtest(uint8_t n)
{
    iperf3test dialog(nullptr);
    // The test is given the sensor's address and not its handle, so it does not run as a command
    // of the connection thread.
    dialog.setHost(ctx.connection->addressText(n));
    dialog.exec();
}

void AdminActions::updateFirmware()
{
    emit closeWizardRequested();
    // The previous dialog (finished or not) goes with its replacement.
    updateDialog.reset(); // the dialog of an earlier update goes before the new one opens
    // show() returns at once, unlike the exec() of the other dialogs, so this one cannot live on
    // the stack and is held by the member.
    updateDialog.reset(new UpdateDialog(nullptr));
    updateDialog->productCode = ctx.productCode;
    // Blocks input to the other windows while the dialog is open, although this method has long
    // returned.
    updateDialog->setWindowModality(Qt::ApplicationModal);
    updateDialog->show();
}

// ---- advanced settings -----------------------------------------------------------------

void AdminActions::setPllFrequency(uint32_t frequencyKHz, uint8_t channel)
{
    emit closeWizardRequested();
    // One job: stop the modulation, let the sensor settle for a second, set
    // the PLL, settle again. Its steps: 0 the stop, 1 the first wait and the
    // PLL, 2 the last wait (the PLL is set). It returns the step that failed,
    // or -1.
    APIHandle_t handle = ctx.connection->handle(0);
    const auto changed = ctx.connection->runCommand(
        title(), QStringLiteral("Setting the PLL frequency of Sensor 1 ..."), nullptr,
        [handle, frequencyKHz, channel](CommandSteps &steps) {
            if (!steps.step(0))
                return 0;
            // If the stop is refused the job ends here, so the PLL is not changed while the
            // modulation may still be running.
            if (VMR6400_setModulation(handle, 0) != 0)
                return 0;
            // The pause returns false when the wait is given up, and then the PLL is not sent.
            // Giving up here and a refused PLL both belong to step 1; the cancelled state of the
            // outcome tells them apart.
            if (!steps.step(1) || !steps.pause(pllSettleMs))
                return 1;
            if (VMR6400_setPllFrequency(handle, int32_t(frequencyKHz), channel) != 0)
                return 1;
            // The results of these two calls are not looked at: the PLL is set and no sensor call
            // follows that would have to be held back.
            steps.step(2);
            steps.pause(pllSettleMs);
            return -1;
        });
    if (changed.gone)
        return;
    // A wait given up during the last pause found the PLL set already.
    if (changed.cancelled() && changed.step < 2) {
        // In step 1 the stop has already gone through, so the text says that the modulation is off
        // before it says what may still happen.
        reportCancelledCommand(changed.step == 0
                                   ? sensorMayStill(QStringLiteral("stop its modulation"))
                                   : QStringLiteral("The modulation is stopped. ")
                                         + sensorMayStill(QStringLiteral("set its PLL frequency")));
        return;
    }
    // The outcome is empty if the wait was given up in step 2. The PLL was set by then, so this
    // counts as -1, a success.
    const int failedStep = changed ? *changed : -1;
    if (failedStep == 0) {
        crit(QStringLiteral("Could not stop Modulation!"));
        return;
    }
    if (failedStep == 1) {
        crit(QStringLiteral("Could not set PLL frequency!"));
        return;
    }
    // The modulation is still stopped at this point; startModulation is what switches it on again.
    info(QStringLiteral("PLL frequency successfully set!"));
}

// The counterpart to setPllFrequency, which leaves the modulation stopped. The job returns false
// for a refused start and true once the sensor has taken it, whether or not the settling pause ran
// to its end.
void AdminActions::startModulation()
{
    // Steps: 0 the start, 1 the settling wait after it (the start went through).
    APIHandle_t handle = ctx.connection->handle(0);
    const auto started = ctx.connection->runCommand(title(), QStringLiteral("Starting the modulation of Sensor 1 ..."),
                                                nullptr, [handle](CommandSteps &steps) {
        if (!steps.step(0))
            return false;
        if (VMR6400_setModulation(handle, 1) != 0)
            return false;
        steps.step(1);
        steps.pause(pllSettleMs);
        return true;
    });
    if (started.gone)
        return;
    // A wait given up during the settling pause found the modulation started.
    if (started.cancelled() && started.step == 0) {
        reportCancelledCommand(sensorMayStill(QStringLiteral("start its modulation")));
        return;
    }
    // An empty outcome here is a wait given up in step 1, after the start, and goes on to the
    // success message. Only a result of false is a refusal.
    if (started && !*started) {
        crit(QStringLiteral("Could not start Modulation!"));
        return;
    }
    info(QStringLiteral("Modulation successfully started!"));
}

// Takes the same version number as the network dialog: 256 is reported as 100 Mbit, any other
// value as 1000 Mbit. Unlike that dialog it does not disconnect the sensor and leaves the reboot
// and reconnect to the operator.
void AdminActions::setEthernetSpeed(int32_t version)
{
    APIHandle_t handle = ctx.connection->handle(0);
    if (!handle)
        return;
    if (!runCall(QStringLiteral("Setting the Ethernet speed of Sensor 1 ..."),
                 [handle, version] { return VMR6400_setInterfaceBoardVersion(handle, version); },
                 sensorMayStill(QStringLiteral("change its Ethernet speed")),
                 [] { warn(QStringLiteral("Can not set VMR6400_setInterfaceBoardVersion")); }))
        return;
    info(version == 256
             ? QStringLiteral("Ethernet changed to 100Mbit. <br> Please reboot your system and reconnect!")
             : QStringLiteral("Ethernet changed to 1000Mbit. <br> Please reboot your system and reconnect!"));
}

void AdminActions::setOvervelocityFix(bool on)
{
    APIHandle_t handle = ctx.connection->handle(0);
    if (!runCall(QStringLiteral("Setting the overvelocity fix of Sensor 1 ..."),
                 [handle, on] { return VMR6400_setOvervelocityFix(handle, on ? 1 : 0); },
                 sensorMayStill(on ? QStringLiteral("switch its overvelocity fix on")
                                   : QStringLiteral("switch its overvelocity fix off")),
                 [] { warn(QStringLiteral("Can not set Overvelocity Mode")); }))
        return;
    // Reached only after the sensor took the value, so the text gives the state that was accepted.
    info(on ? QStringLiteral("Overvelocity Mode is ON") : QStringLiteral("Overvelocity Mode is OFF"));
}

void AdminActions::simulationMode(uint8_t n) { switchMode(n, true); }
void AdminActions::playbackMode(uint8_t n) { switchMode(n, false); }

void AdminActions::switchMode(uint8_t n, bool simulation)
{
    APIHandle_t handle = ctx.connection->handle(n);
    if (!handle)
        return;
    // The operator's click has already changed the check mark, so the action holds the wanted
    // state. The flag chooses between the two action arrays here, and between the two fields of
    // the record below.
    const bool on = (simulation ? ctx.simulationMode : ctx.playbackMode)[n & 1]->isChecked();
    // A reference, so the next statement changes the plot's own record. That happens before the
    // tracker is asked about and thus on both paths.
    sw_sensor_t &record = ctx.plot->sensors[n];
    (simulation ? record.simulationMode : record.playbackMode) = on ? 1 : 0;
    if (ctx.localTrackerJoined()) {
        // While the local tracker runs the sensor is left alone; the tracker
        // takes the first sensor's simulation mode.
        if (simulation && n == 0)
            ctx.plot->slotSendSimulationModeToTracker(on ? 1 : 0);
        // For playback, and for the simulation mode of a sensor other than the first, the record
        // is then all that changes: simulation with n = 1 sends nothing to sensor or tracker.
        return;
    }
    const QString mode = simulation ? QStringLiteral("simulation mode") : QStringLiteral("playback mode");
    // The result is not used, since nothing depends on it afterwards; refusal and cancellation are
    // reported inside runCall.
    runCall(QStringLiteral("Switching the %1 of %2 ...").arg(mode, sensorName(n)),
            [handle, on, simulation] {
                return simulation ? VMR6400_setSimulationMode(handle, on ? 1 : 0)
                                  : VMR6400_setPlaybackMode(handle, on ? 1 : 0);
            },
            sensorMayStill(QStringLiteral("switch its %1 %2").arg(mode, on ? QStringLiteral("on") : QStringLiteral("off"))),
            [simulation] {
                // The two refusals differ in weight: playback needs an uploaded file first, so its
                // refusal is shown as advice and not as an error.
                if (simulation)
                    crit(QStringLiteral("Could not set Simulation Mode!"));
                else
                    info(QStringLiteral("Could not set Playback on System Mode! Please upload a recorded file first!"));
            });
}

// Sets check marks and sends nothing to the sensor. A false argument leaves the mark as it is and
// does not clear it, and uploadToo has an effect only together with playback.
void AdminActions::showModesOn(uint8_t n, bool simulation, bool playback, bool uploadToo)
{
    if (simulation)
        ctx.simulationMode[n & 1]->setChecked(true);
    if (playback) {
        ctx.playbackMode[n & 1]->setChecked(true);
        // The upload action may be absent, so its pointer is tested before use.
        if (uploadToo && ctx.uploadPlayback[n & 1])
            ctx.uploadPlayback[n & 1]->setChecked(true);
    }
}

void AdminActions::uploadPlaybackFile(uint8_t n)
{
    emit closeWizardRequested();
    QAction *mode = ctx.playbackMode[n & 1];
    if (mode->isChecked()) {
        // The sensor leaves playback mode before a new file arrives.
        mode->setChecked(false);
        // playbackMode reads the check mark to learn the wanted state, so the mark must be cleared
        // first; in the other order it would ask for playback again. It is called directly because
        // setChecked does not emit triggered.
        playbackMode(n);
    }
    // The handle is fetched only now, because events run during the mode switch and the connection
    // may have changed meanwhile.
    uploaddialog dialog(nullptr, ctx.connection->handle(n));
    dialog.exec();
}
