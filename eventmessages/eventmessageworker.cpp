#include "eventmessageworker.h"
#include "eventmessageslog.h"

#include "eventmessagereceiver.h"

#include "batchedtcpclient.h"

#include <QDebug>
#include <QMetaType>
#include <QMutexLocker>

applicationdataclass::applicationdataclass(QObject *parent)
    : QObject(parent)
{
    // The types of the queued signals, under the names the signatures use.
    qRegisterMetaType<uint8_it>("uint8_it");
    qRegisterMetaType<uint16_it>("uint16_it");
    qRegisterMetaType<VMR6400_Udp_Mode_t>("VMR6400_Udp_Mode_t");

    qCDebug(lcEvents) << "Konstruktor" << QThread::currentThreadId();
    lifecycle.start();
    moveToThread(lifecycle.thread());
    connect(this, &applicationdataclass::signalCloseSocket, this,
            &applicationdataclass::slotCloseSocket, Qt::QueuedConnection);
}

applicationdataclass::~applicationdataclass()
{
    stopThread();
    // A subscription left by a thread that ended late must not outlive us.
    EventMessageUdpReceiver::unsubscribe(this);
}

bool applicationdataclass::stopThread()
{
    emit signalCloseSocket();
    // Closing both sockets inside the worker's thread keeps the order: nothing
    // is left open when its loop ends, even when the main window has cut the
    // connection above.
    return lifecycle.stop([this]() {
        slotCloseSocket();
        slotCloseTCPSocket();
    });
}

quint16 applicationdataclass::udpPort() const
{
    QMutexLocker lock(&mutex);
    return boundUdpPort;
}

QString applicationdataclass::connectedAddress(uint8_it number) const
{
    QMutexLocker lock(&mutex);
    return addressOf(number);
}

int applicationdataclass::tcpState() const
{
    QMutexLocker lock(&mutex);
    return tcpClient ? int(tcpClient->state()) : int(BatchedTcpClient::Unconnected);
}

QString applicationdataclass::addressOf(int number) const
{
    if (number == 0)
        return sensorAddress1;
    if (number == 1)
        return sensorAddress2;
    return QString();
}

QStringList applicationdataclass::knownAddresses() const
{
    QStringList known;
    if (!sensorAddress1.isEmpty())
        known << sensorAddress1;
    if (!sensorAddress2.isEmpty())
        known << sensorAddress2;
    return known;
}

void applicationdataclass::slotSetConnectedAddress(uint8_it number, QString address)
{
    // The receiver learns the new addresses before anyone can read them here,
    // so a caller that sees the address knows that datagrams follow it. Lock
    // order: this worker's mutex, then the receiver's table.
    QMutexLocker lock(&mutex);
    if (number > 1)
        return;
    QString &slot = number == 0 ? sensorAddress1 : sensorAddress2;
    const QString &other = number == 0 ? sensorAddress2 : sensorAddress1;
    // A partial line of a sensor that went away must not be joined to the
    // first line of whatever comes at that address next.
    if (slot != address && slot != other)
        udpBuffers.remove(slot);
    slot = address;
    if (boundUdpPort != 0)
        EventMessageUdpReceiver::setAddresses(this, addressOf(udpSensorNumber), knownAddresses());
}

void applicationdataclass::slotInitTCPSocket(uint8_it number)
{
    QString host;
    {
        QMutexLocker lock(&mutex);
        sensorNumber = number;
        tcpSensorNumber = number;
        host = addressOf(number);
    }
    slotCloseTCPSocket();

    // What arrives within a batch time is read and passed on together, as
    // the UDP datagrams are: this thread and the receivers wake once per
    // batch, not once per segment. A connection not made within the
    // time-out is given up (no retry): the operator re-opens it by the
    // TCP/IP check box or by connecting again.
    auto *client = new BatchedTcpClient(EventMessageUdpReceiver::batchMs, this);
    connect(client, &BatchedTcpClient::connected, this, &applicationdataclass::slotTCPconnected);
    connect(client, &BatchedTcpClient::disconnected, this, &applicationdataclass::slotTCPdisconnected);
    connect(client, &BatchedTcpClient::received, this, &applicationdataclass::receiveTcp);
    connect(client, &BatchedTcpClient::failed, this, [client]() {
        qCDebug(lcEvents) << "Error: " + client->errorString();
    });
    {
        QMutexLocker lock(&mutex);
        tcpClient = client;
    }
    tcpBuffer.clear();
    client->connectToHost(host, tcpPort, tcpConnectTimeoutMs);
}

void applicationdataclass::slotInitUDPSocket(uint8_it number, VMR6400_Udp_Mode_t mode,
                                             uint16_it port, uint8_it, uint8_it, uint8_it,
                                             uint8_it)
{
    // Re-opening replaces the socket of this worker.
    slotCloseSocket();

    const quint16 localPort = port == 0 ? defaultUdpPort : port;
    QString own;
    QStringList known;
    {
        QMutexLocker lock(&mutex);
        sensorNumber = number;
        udpSensorNumber = number;
        own = addressOf(number);
        known = knownAddresses();
    }
    // The datagrams are cut into lines in the port's thread and the lines
    // go from there to their receivers: this thread is not woken for them.
    // The receiver calls this no more once the subscription has ended, which
    // slotCloseSocket() and the destructor see to.
    QString error;
    const bool ok = EventMessageUdpReceiver::subscribe(
        this, localPort, mode == 1, own, known,
        [this](const QVector<EventMessageUdpReceiver::Datagram> &datagrams) {
            receiveDatagrams(datagrams);
        },
        &error);
    if (!ok) {
        qCDebug(lcEvents) << "Error: " + error;
        return;
    }
    {
        QMutexLocker lock(&mutex);
        boundUdpPort = localPort;
    }
    qCDebug(lcEvents) << "UDP open";
}

void applicationdataclass::slotCloseSocket()
{
    bool wasOpen = false;
    {
        QMutexLocker lock(&mutex);
        wasOpen = boundUdpPort != 0;
        boundUdpPort = 0;
        udpSensorNumber = -1;
    }
    if (!wasOpen)
        return;
    EventMessageUdpReceiver::unsubscribe(this);
    {
        QMutexLocker lock(&mutex);
        udpBuffers.clear();
    }
    qCDebug(lcEvents) << "UDP closed";
}

void applicationdataclass::slotCloseTCPSocket()
{
    BatchedTcpClient *client = nullptr;
    {
        QMutexLocker lock(&mutex);
        client = tcpClient;
        tcpClient = nullptr;
    }
    if (!client)
        return;
    client->disconnect(this);
    client->close();
    // Possibly inside one of its own signals: deleted once that returns.
    client->deleteLater();
    tcpBuffer.clear();
    qCDebug(lcEvents) << "TCP closed";
}

void applicationdataclass::receiveDatagrams(
    const QVector<EventMessageUdpReceiver::Datagram> &datagrams)
{
    // Runs of lines of one sensor, in arrival order; sent on once the lock is
    // released, so that a directly connected receiver may call back.
    QVector<QPair<uint8_it, QStringList>> runs;
    bool overflow = false;
    {
        QMutexLocker lock(&mutex);
        for (const EventMessageUdpReceiver::Datagram &d : datagrams) {
            if (boundUdpPort == 0)
                break;  // closed while the datagrams were on their way
            int number = -1;
            if (!d.senderAddress.isEmpty() && d.senderAddress == sensorAddress1)
                number = 0;
            if (!d.senderAddress.isEmpty() && d.senderAddress == sensorAddress2)
                number = 1;
            if (number < 0)
                continue;  // not (any more) one of the connected sensors
            sensorNumber = uint8_it(number);
            bool dropped = false;
            const QStringList lines = udpBuffers[d.senderAddress].append(d.data, &dropped);
            overflow = overflow || dropped;
            if (lines.isEmpty())
                continue;
            if (runs.isEmpty() || runs.last().first != number)
                runs.append({uint8_it(number), lines});
            else
                runs.last().second += lines;
        }
    }
    if (overflow)
        emit signalWriteStatusbar(QStringLiteral("WARN: UDP DataMessage Buffer Overflow"));
    for (const auto &run : qAsConst(runs))
        emitLines(run.first, run.second);
}

void applicationdataclass::receiveTcp(const QByteArray &data)
{
    uint8_it number = 0;
    {
        QMutexLocker lock(&mutex);
        number = tcpSensorNumber;
    }
    bool overflow = false;
    const QStringList lines = tcpBuffer.append(data, &overflow);
    if (overflow)
        emit signalWriteStatusbar(QStringLiteral("WARN: UDP(TCP) DataMessage Buffer Overflow"));
    emitLines(number, lines);
}

void applicationdataclass::emitLines(uint8_it number, const QStringList &lines)
{
    if (lines.isEmpty())
        return;
    for (const QString &line : lines)
        emit signalDataMessageReceived(number, line);
    emit signalDataMessagesReceived(number, lines);
}

void applicationdataclass::slotTCPconnected()
{
    qCDebug(lcEvents) << "TCP connected";
}

void applicationdataclass::slotTCPdisconnected()
{
    qCDebug(lcEvents) << "TCP disconnected";
}
