// Playback and live sensors: a playback takes the place of the sensors'
// data on every view, so it disconnects them; never silently. GUI thread.

#include "mainwindow.h"

#include <QLabel>
#include <QStringList>

#include "prompts.h"
#include "ui_mainwindow.h"

namespace {

// "Sensor 1 (192.168.0.2)" from the status text "Sensor 1: Connected to
// 192.168.0.2"; the bare name when the text says no address.
QString describeSensor(const QString &name, const QLabel *status)
{
    const QString marker = QStringLiteral(": Connected to ");
    const QString text = status ? status->text() : QString();
    const int at = text.indexOf(marker);
    if (at < 0 || at + marker.size() >= text.size())
        return name;
    return name + QStringLiteral(" (") + text.mid(at + marker.size()) + QLatin1Char(')');
}

QString joinNames(const QStringList &names)
{
    return names.size() == 2 ? names[0] + QStringLiteral(" and ") + names[1] : names.value(0);
}

} // namespace

bool MainWindow::disconnectSensorsForPlayback()
{
    QStringList described;
    QStringList names;
    if (sensorConnected(0)) {
        described << describeSensor(QStringLiteral("Sensor 1"), statusLabelSensor1);
        names << QStringLiteral("Sensor 1");
    }
    if (sensorConnected(1)) {
        described << describeSensor(QStringLiteral("Sensor 2"), statusLabelSensor2);
        names << QStringLiteral("Sensor 2");
    }
    if (names.isEmpty())
        return true;
    const QString text = tr("Playback disconnects %1. The connection is not made again when the playback "
                            "closes.\n\nDisconnect and open the playback?")
                             .arg(joinNames(described));
    if (Prompts::instance().question(this, QStringLiteral("Verdanta SE"), text, QMessageBox::Yes | QMessageBox::Cancel,
                                     QMessageBox::Yes)
        != QMessageBox::Yes)
        return false;
    if (sensorConnected(0))
        on_actionConnect1_triggered();
    if (sensorConnected(1))
        on_actionConnect2_triggered();
    // Stays until the next status message: the sensors do not come back.
    statusTimer.stop();
    statusLabelMessage->setText(tr("%1 disconnected for playback").arg(joinNames(names)));
    return true;
}
