/*
 * Sends event-message bytes from a sensor's address to connected TCP clients and as UDP datagrams.
 * start() opens a core object with both sockets in the calling thread and hands it to a worker
 * thread; from then on settings and sends reach the core as queued lambdas and take effect in call
 * order. The address and the counters sit in a block that both sides hold by shared_ptr. Before
 * start() and after stop() the forwarding functions do nothing.
 */
#include "eventmessagesender.h"
#include "workerthread.h"

#include <QList>
#include <QMetaObject>
#include <QNetworkInterface>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

const char *const EventMessageSender::multicastGroup = "239.255.43.21";

// Lives in the sender's thread with its sockets; reached only through
// queued lambdas.
class EventMessageSenderCore : public QObject
{
public:
    explicit EventMessageSenderCore(std::shared_ptr<EventMessageSender::Shared> shared)
        : m_owner(std::move(shared))
    {
    }

    // Both sockets are made children of the core, so they change threads together with it, and
    // deleting the core after a failure here frees them too.
    bool open(QString *error)
    {
        m_server = new QTcpServer(this);
        // QTcpServer sets SO_REUSEADDR on Unix, so a port just closed by the
        // previous test can be bound again at once.
        if (!m_server->listen(m_owner->address, EventMessageSender::tcpPort)) {
            if (error)
                *error = QStringLiteral("TCP %1:%2: %3").arg(m_owner->address.toString())
                             .arg(EventMessageSender::tcpPort).arg(m_server->errorString());
            return false;
        }
        // With the core as context the lambda runs in the thread the core lives in when the signal
        // comes, which is the worker once start() has finished.
        connect(m_server, &QTcpServer::newConnection, this, [this]() { accept(); });

        m_udp = new QUdpSocket(this);
        // Port 0 lets the system pick the source port; only the source address has to be the
        // sensor's.
        if (!m_udp->bind(m_owner->address, 0)) {
            if (error)
                *error = QStringLiteral("UDP %1: %2").arg(m_owner->address.toString(),
                                                          m_udp->errorString());
            return false;
        }
        m_udp->setSocketOption(QAbstractSocket::MulticastTtlOption, 1);
        m_udp->setSocketOption(QAbstractSocket::MulticastLoopbackOption, 1);
        // Names the interface for group datagrams, which the routing table would choose otherwise.
        // If none carries the address, that choice stays with the system.
        const QNetworkInterface itf = interfaceOf(m_owner->address);
        if (itf.isValid())
            m_udp->setMulticastInterface(itf);
        return true;
    }

    void setUdpOutput(int mode, quint16 port, const QHostAddress &destination)
    {
        m_mode = mode;
        // Zero is replaced here, so m_port can be used for sending as it is.
        m_port = port == 0 ? EventMessageSender::defaultUdpPort : port;
        m_destination = destination;
    }

    void sendTcp(const QByteArray &bytes)
    {
        // Switching TCP off leaves the clients connected; they just receive nothing.
        if (!m_tcpOn)
            return;
        // write() only buffers and the event loop does the sending, so a slow client does not hold
        // up the others.
        for (QTcpSocket *c : qAsConst(m_clients))
            if (c->state() == QAbstractSocket::ConnectedState)
                c->write(bytes);
    }

    void sendDatagram(const QByteArray &bytes)
    {
        if (!m_udpOn || !m_udp)
            return;
        // A datagram counts only when it was taken in full; a failed one is dropped without a
        // retry.
        if (m_udp->writeDatagram(bytes, udpDestination(), m_port) == bytes.size())
            m_owner->datagramsSent.fetchAndAddOrdered(1);
    }

    bool m_udpOn = true;
    bool m_tcpOn = true;

private:
    static QNetworkInterface interfaceOf(const QHostAddress &address)
    {
        if (address.isLoopback()) {
            for (const QNetworkInterface &itf : QNetworkInterface::allInterfaces())
                if (itf.flags() & QNetworkInterface::IsLoopBack)
                    return itf;
        }
        for (const QNetworkInterface &itf : QNetworkInterface::allInterfaces())
            for (const QNetworkAddressEntry &e : itf.addressEntries())
                if (e.ip() == address)
                    return itf;
        // The invalid interface has no address entries, so udpDestination() then falls back to the
        // general broadcast.
        return QNetworkInterface();
    }

    QHostAddress udpDestination() const
    {
        // Worked out anew for each datagram, so a changed mode applies from the next one. Values
        // other than 1 and 2 are treated as broadcast.
        switch (m_mode) {
        case EventMessageSender::Multicast:
            return QHostAddress(QString::fromLatin1(EventMessageSender::multicastGroup));
        case EventMessageSender::GivenAddress:
            return m_destination;
        default: {
            // The broadcast of the sensor's own network; a loopback sensor
            // keeps its broadcasts on the loopback network.
            const QHostAddress a = m_owner->address;
            if (a.isLoopback())
                return QHostAddress(QStringLiteral("127.255.255.255"));
            const QNetworkInterface itf = interfaceOf(a);
            // An interface may carry several addresses; only the entry of the sensor's own one has
            // the right broadcast. Some links have none, hence the null check.
            for (const QNetworkAddressEntry &e : itf.addressEntries())
                if (e.ip() == a && !e.broadcast().isNull())
                    return e.broadcast();
            return QHostAddress(QHostAddress::Broadcast);
        }
        }
    }

    void accept()
    {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket *c = m_server->nextPendingConnection()) {
            m_clients.append(c);
            // The list belongs to the core's thread; other threads see only this published count.
            m_owner->tcpClients.storeRelease(m_clients.size());
            connect(c, &QTcpSocket::disconnected, this, [this, c]() {
                // The pointer leaves the list first, so sendTcp() cannot meet a deleted socket.
                // The deletion is put off because the socket is still emitting this signal.
                m_clients.removeAll(c);
                m_owner->tcpClients.storeRelease(m_clients.size());
                c->deleteLater();
            });
            // The workstation never writes on this port; whatever comes is read
            // and dropped so it cannot pile up.
            connect(c, &QTcpSocket::readyRead, c, [c]() { c->readAll(); });
        }
    }

    std::shared_ptr<EventMessageSender::Shared> m_owner;
    QTcpServer *m_server = nullptr;
    QUdpSocket *m_udp = nullptr;
    QList<QTcpSocket *> m_clients;
    int m_mode = EventMessageSender::GivenAddress;
    quint16 m_port = EventMessageSender::defaultUdpPort;
    QHostAddress m_destination;
};

EventMessageSender::EventMessageSender(const QHostAddress &sensorAddress)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->address = sensorAddress;
}

EventMessageSender::~EventMessageSender()
{
    stop();
}

bool EventMessageSender::isRunning() const
{
    return m_worker && m_worker->isRunning();
}

bool EventMessageSender::start(QString *error)
{
    if (m_core)
        return true;
    // Opened in this thread so that a failure can be returned, then moved to
    // the sender's thread before anything is sent.
    auto *core = new EventMessageSenderCore(m_shared);
    const QHostAddress address = m_shared->address;
    const bool loopback = address.isLoopback();
    // A direct call is fine here, as the core still belongs to this thread.
    core->setUdpOutput(loopback ? GivenAddress : Broadcast, defaultUdpPort,
                       loopback ? QHostAddress(QHostAddress::LocalHost) : QHostAddress());
    if (!core->open(error)) {
        delete core;
        return false;
    }
    // m_core is set exactly while a worker exists; the other functions test it to see whether
    // there is anything to talk to.
    m_core = core;
    m_worker = std::make_unique<platform::WorkerThread>(
        QStringLiteral("sim-events-%1").arg(address.toString()), stopDeadlineMs);
    m_worker->adopt(core);  // deleted in its thread as the thread ends
    m_worker->start();
    return true;
}

void EventMessageSender::stop()
{
    if (!m_core)
        return;
    // The worker is ended before m_core is cleared. Afterwards start() may be called again and
    // builds a new core and worker.
    m_worker->stop();
    m_worker.reset();
    m_core = nullptr;
    // Sockets that go away with the core need not pass through the disconnected handler, so the
    // count is reset here.
    m_shared->tcpClients.storeRelease(0);
}

void EventMessageSender::setUdpOutput(int mode, quint16 port, const QHostAddress &destination)
{
    if (!m_core)
        return;
    // The lambda captures the core and not this object, which may be gone when it runs. Since the
    // core is also the context, Qt discards the call if the core is deleted first.
    EventMessageSenderCore *core = m_core;
    QMetaObject::invokeMethod(core, [core, mode, port, destination]() {
        core->setUdpOutput(mode, port, destination);
    }, Qt::QueuedConnection);
}

void EventMessageSender::setUdpEnabled(bool on)
{
    if (!m_core)
        return;
    EventMessageSenderCore *core = m_core;
    // Lines queued before this call still go out under the old setting.
    QMetaObject::invokeMethod(core, [core, on]() { core->m_udpOn = on; }, Qt::QueuedConnection);
}

void EventMessageSender::setTcpEnabled(bool on)
{
    if (!m_core)
        return;
    EventMessageSenderCore *core = m_core;
    QMetaObject::invokeMethod(core, [core, on]() { core->m_tcpOn = on; }, Qt::QueuedConnection);
}

void EventMessageSender::sendLine(const QByteArray &line)
{
    if (!m_core)
        return;
    // An empty line becomes a single "\n".
    const QByteArray l = line.endsWith('\n') ? line : line + '\n';
    EventMessageSenderCore *core = m_core;
    // One queued call serves both outputs, so no other send can come between them.
    QMetaObject::invokeMethod(core, [core, l]() {
        core->sendTcp(l);
        core->sendDatagram(l);
    }, Qt::QueuedConnection);
}

void EventMessageSender::sendDatagram(const QByteArray &bytes)
{
    if (!m_core)
        return;
    EventMessageSenderCore *core = m_core;
    QMetaObject::invokeMethod(core, [core, bytes]() { core->sendDatagram(bytes); },
                              Qt::QueuedConnection);
}

void EventMessageSender::sendTcp(const QByteArray &bytes)
{
    if (!m_core)
        return;
    EventMessageSenderCore *core = m_core;
    QMetaObject::invokeMethod(core, [core, bytes]() { core->sendTcp(bytes); },
                              Qt::QueuedConnection);
}
