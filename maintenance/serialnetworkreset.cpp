#include "serialnetworkreset.h"
#include "maintenancelog.h"

#include "networkresetdialog.h"
#include "prompts.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QSerialPort>
#include <QStringList>

bool serialNetworkReset::isDottedAddress(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return false;
        for (const QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

QByteArray serialNetworkReset::command(const QString &mode, const QString &ipAddress,
                                       const QString &subnetMask, const QString &gateway)
{
    if (mode == QLatin1String("dhcp"))
        return QByteArrayLiteral("RESET_NETWORK_SETTINGS");
    if (mode != QLatin1String("fix") || !isDottedAddress(ipAddress)
        || !isDottedAddress(subnetMask) || !isDottedAddress(gateway))
        return QByteArray();
    return "SET_IP;" + ipAddress.toLatin1() + ';' + subnetMask.toLatin1() + ';'
           + gateway.toLatin1() + ";E";
}

QByteArray serialNetworkReset::acknowledgement(const QString &mode)
{
    if (mode == QLatin1String("fix"))
        return QByteArrayLiteral("IP_ACK");
    if (mode == QLatin1String("dhcp"))
        return QByteArrayLiteral("RN_ACK");
    return QByteArray();
}

serialNetworkReset::Result serialNetworkReset::send(const QString &portName, int baudRate,
                                                     const QString &mode,
                                                     const QString &ipAddress,
                                                     const QString &subnetMask,
                                                     const QString &gateway, int writeTimeoutMs,
                                                     int replyTimeoutMs)
{
    const QByteArray cmd = command(mode, ipAddress, subnetMask, gateway);
    const QByteArray ack = acknowledgement(mode);
    if (cmd.isEmpty() || ack.isEmpty())
        return InvalidSettings;

    QSerialPort port;
    port.setPortName(portName);
    if (!port.open(QIODevice::ReadWrite)) {
        qCDebug(lcMaintenance) << "serial network reset: cannot open" << portName << port.errorString();
        return OpenFailed;
    }
    port.setBaudRate(baudRate, QSerialPort::AllDirections);
    port.setDataBits(QSerialPort::Data8);
    port.setStopBits(QSerialPort::OneStop);
    port.setParity(QSerialPort::NoParity);
    port.setFlowControl(QSerialPort::NoFlowControl);
    port.clear();

    port.write(cmd);
    port.flush();
    QDeadlineTimer writeDeadline(writeTimeoutMs);
    while (port.bytesToWrite() > 0 && !writeDeadline.hasExpired())
        port.waitForBytesWritten(int(writeDeadline.remainingTime()));

    // Collect what comes back until the acknowledgement is complete or the
    // reply time is over: the converter may hand the answer over in pieces.
    QByteArray reply;
    QDeadlineTimer replyDeadline(replyTimeoutMs);
    while (!reply.contains(ack) && !replyDeadline.hasExpired()) {
        if (port.waitForReadyRead(int(qMax<qint64>(1, replyDeadline.remainingTime()))))
            reply += port.readAll();
    }
    reply += port.readAll();
    port.close();
    qCDebug(lcMaintenance) << "serial network reset: sent" << cmd << "received" << reply;
    return reply.contains(ack) ? Acknowledged : NoReply;
}

serialNetworkReset::Result serialNetworkReset::send(const networkresetdialog &dialog)
{
    return send(dialog.portName, dialog.baudRate, dialog.mode, dialog.ipAddress,
                dialog.subnetMask, dialog.gateway);
}

QString serialNetworkReset::message(Result result)
{
    switch (result) {
    case Acknowledged: return QStringLiteral("Settings successfully sent. Please restart your system!");
    case OpenFailed: return QStringLiteral("Unable to open serial port!");
    case InvalidSettings: return QStringLiteral("IP-Address not valid!");
    case NoReply: break;
    }
    return QStringLiteral("Unable to send network settings! No reply!");
}

void serialNetworkReset::report(Result result)
{
    const QString title = QStringLiteral("Verdanta SE");
    if (result == Acknowledged)
        Prompts::instance().information(nullptr, title, message(result));
    else
        Prompts::instance().critical(nullptr, title, message(result));
}
