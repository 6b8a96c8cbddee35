/*
 * Builds the reset command for a mode, sends it over a serial port and waits for the matching
 * acknowledgement. command() and acknowledgement() supply the two texts, and send() does the
 * blocking exchange in short waits so that a cancel is noticed. sendWithProgress() runs the same
 * send() in a worker and feeds the progress bar from its cancel queries. Every outcome is a
 * Result, which message() turns into text and report() shows.
 */
#include "serialnetworkreset.h"
#include "maintenancelog.h"

#include "networkresetdialog.h"
#include "prompts.h"

#include <QDebug>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSerialPort>
#include <QStringList>

#include <atomic>
#include <memory>

bool serialNetworkReset::isDottedAddress(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    // Exactly four parts are needed, so "10.0.0" fails here; "10..0.1" has four parts but fails on
    // the empty one.
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return false;
        // Digits are checked one by one because toInt() alone would also take a sign, as in "+12".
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
    // An empty text for an unknown mode must not reach the reply search, since every byte array
    // contains the empty one. send() therefore refuses it first.
    return QByteArray();
}

serialNetworkReset::Result serialNetworkReset::send(const QString &portName, int baudRate,
                                                     const QString &mode,
                                                     const QString &ipAddress,
                                                     const QString &subnetMask,
                                                     const QString &gateway, int writeTimeoutMs,
                                                     int replyTimeoutMs,
                                                     const std::function<bool()> &cancelled)
{
    auto stopped = [&cancelled] { return cancelled && cancelled(); };
    // Gives the next wait in milliseconds: with 2000 left it is 50, with 20 left it is 20, and
    // with nothing left it is 1.
    auto slice = [](const QDeadlineTimer &deadline) {
        return int(qBound<qint64>(1, deadline.remainingTime(), WaitSliceMs));
    };
    const QByteArray cmd = command(mode, ipAddress, subnetMask, gateway);
    const QByteArray ack = acknowledgement(mode);
    // Checked before the port is touched, so bad settings never open it.
    if (cmd.isEmpty() || ack.isEmpty())
        return InvalidSettings;
    if (stopped())
        return Cancelled;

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
    // Running out of write time is not a result of its own: the exchange goes on to the reply
    // wait, and a missing acknowledgement decides the outcome.
    while (port.bytesToWrite() > 0 && !writeDeadline.hasExpired() && !stopped())
        port.waitForBytesWritten(slice(writeDeadline));

    // Collect what comes back until the acknowledgement is complete or the
    // reply time is over: the converter may hand the answer over in pieces.
    QByteArray reply;
    QDeadlineTimer replyDeadline(replyTimeoutMs);
    // The search covers all bytes collected so far, so "IP_" followed by "ACK" is found, as is an
    // acknowledgement with other bytes around it.
    while (!reply.contains(ack) && !replyDeadline.hasExpired() && !stopped()) {
        if (port.waitForReadyRead(slice(replyDeadline)))
            reply += port.readAll();
    }
    reply += port.readAll();
    port.close();
    qCDebug(lcMaintenance) << "serial network reset: sent" << cmd << "received" << reply;
    // Looked at before the cancel: an acknowledgement that has arrived counts even if the operator
    // cancelled meanwhile.
    if (reply.contains(ack))
        return Acknowledged;
    return stopped() ? Cancelled : NoReply;
}

serialNetworkReset::Request serialNetworkReset::Request::from(const networkresetdialog &dialog)
{
    // Copies values only, so the request stays usable after the dialog is gone.
    Request r;
    r.portName = dialog.portName;
    r.baudRate = dialog.baudRate;
    r.mode = dialog.mode;
    r.ipAddress = dialog.ipAddress;
    r.subnetMask = dialog.subnetMask;
    r.gateway = dialog.gateway;
    return r;
}

serialNetworkReset::Result serialNetworkReset::sendWithProgress(const Request &request,
                                                                 int writeTimeoutMs,
                                                                 int replyTimeoutMs)
{
    // The worker may outlive this call after a Cancel: it owns its copy of
    // the request and writes its answer into shared state.
    auto result = std::make_shared<std::atomic<int>>(int(Cancelled));
    const bool complete = Prompts::instance().runCancellable(
        nullptr, QStringLiteral("Verdanta SE"),
        QCoreApplication::translate("serialNetworkReset", "Sending the network settings..."),
        [request, writeTimeoutMs, replyTimeoutMs, result](const std::function<void(int)> &report,
                                                          const std::function<bool()> &cancelled) {
            report(1);
            // The serial waits ask for the cancel every WaitSliceMs: the bar
            // follows the time the exchange may take.
            QElapsedTimer clock;
            clock.start();
            // At least 1, as it is the divisor below. With the default 2000 + 3000 ms, 2500 ms
            // elapsed shows 50; the bar is held between 1 and 99 while the exchange runs.
            const qint64 longest = qMax(1, writeTimeoutMs + replyTimeoutMs);
            const auto looking = [&] {
                report(int(qBound<qint64>(1, clock.elapsed() * 100 / longest, 99)));
                return cancelled();
            };
            result->store(int(send(request.portName, request.baudRate, request.mode,
                                   request.ipAddress, request.subnetMask, request.gateway,
                                   writeTimeoutMs, replyTimeoutMs, looking)));
        });
    // The worker may still be running here, so its shared result is read only after a complete
    // run.
    if (!complete) {
        qCDebug(lcMaintenance) << "serial network reset: cancelled on" << request.portName;
        return Cancelled;
    }
    return Result(result->load());
}

serialNetworkReset::Result serialNetworkReset::send(const networkresetdialog &dialog)
{
    // Uses the default time-outs and no cancel function, so the calling thread waits until the
    // exchange ends.
    return send(dialog.portName, dialog.baudRate, dialog.mode, dialog.ipAddress,
                dialog.subnetMask, dialog.gateway);
}

QString serialNetworkReset::message(Result result)
{
    switch (result) {
    case Acknowledged: return QStringLiteral("Settings successfully sent. Please restart your system!");
    case OpenFailed: return QStringLiteral("Unable to open serial port!");
    case InvalidSettings: return QStringLiteral("IP-Address not valid!");
    // The command may have reached the adapter before the cancel: no failure
    // to report, but what may still happen.
    case Cancelled: return QStringLiteral("Cancelled. The sensor may still take the new network settings.");
    // Leaves the switch for the text below, which also covers a value outside the enumeration.
    case NoReply: break;
    }
    return QStringLiteral("Unable to send network settings! No reply!");
}

void serialNetworkReset::report(Result result)
{
    const QString title = QStringLiteral("Verdanta SE");
    // Success and cancel appear as information, the three failures as critical messages.
    if (result == Acknowledged || result == Cancelled)
        Prompts::instance().information(nullptr, title, message(result));
    else
        Prompts::instance().critical(nullptr, title, message(result));
}
