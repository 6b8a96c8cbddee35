#include "eventmessagereceiver.h"
#include "eventmessageslog.h"

#include <QDebug>
#include <QHash>
#include <QHostAddress>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <memory>

#include "workerthread.h"

const char *const EventMessageUdpReceiver::multicastGroup = "239.255.43.21";

namespace {

constexpr int kThreadStopWaitMs = 1000;
// Datagrams read in one go before the batch is handed over; a sender that
// keeps the socket full is then read on at once, batch after batch.
constexpr int kMaxDrain = 1024;
constexpr int kMaxDatagram = 65536;

// Whether a subscription may still be delivered to. Set false (under the
// delivery mutex) when it ends, so that once unsubscribe() has returned its
// callback is neither running nor called again.
struct DeliveryToken {
    bool alive = true;
};

struct Subscription {
    QPointer<QObject> subscriber;
    bool multicast = false;
    QString ownAddress;
    QStringList knownAddresses;
    EventMessageUdpReceiver::Deliver deliver;
    std::shared_ptr<DeliveryToken> token;
};

// Datagrams of one subscriber waiting for the batch to be handed over.
struct PendingBatch {
    std::shared_ptr<DeliveryToken> token;
    EventMessageUdpReceiver::Deliver deliver;
    QVector<EventMessageUdpReceiver::Datagram> datagrams;
};

// One bound port: its socket, the thread the socket lives in, and who reads it.
struct PortSocket {
    quint16 port = 0;
    std::unique_ptr<platform::WorkerThread> worker;
    QUdpSocket *socket = nullptr;  // lives in the worker's thread and ends with it
    bool joined = false;
    QList<Subscription> subscriptions;
    // Port thread only: the batch being gathered, one entry per subscriber
    // in the order they first got a datagram, and the timer that ends it
    // (a child of the socket).
    QVector<PendingBatch> pending;
    QTimer *batchTimer = nullptr;
    // Port thread only: the text of the last senders' addresses.
    QHash<quint32, QString> senderTexts;
};

struct Table {
    QMutex mutex;
    QHash<quint16, PortSocket *> ports;
    // Ports taken out of `ports` whose socket closePort() has not deleted yet:
    // they still count as open, so that "no open port" means the port is free.
    QList<quint16> closing;
};

Table &table()
{
    static Table t;
    return t;
}

// Held while a subscriber's callback runs, and to end a subscription's
// token. Lock order: this, then whatever the callback takes.
QMutex &deliveryMutex()
{
    static QMutex m;
    return m;
}

void endDelivery(const std::shared_ptr<DeliveryToken> &token)
{
    if (!token)
        return;
    QMutexLocker lock(&deliveryMutex());
    token->alive = false;
}

// Runs `fn` on the socket in the socket's own thread (the socket is not
// thread-safe); nothing waits for it.
void onSocketThread(PortSocket *ps, std::function<void(QUdpSocket *)> fn)
{
    QUdpSocket *socket = ps->socket;
    QMetaObject::invokeMethod(socket, [socket, fn]() { fn(socket); }, Qt::QueuedConnection);
}

void joinGroup(QUdpSocket *socket)
{
    if (!socket->joinMulticastGroup(QHostAddress(QString::fromLatin1(
            EventMessageUdpReceiver::multicastGroup))))
        qCWarning(lcEvents) << "Error: multicast join:" << socket->errorString();
}

void leaveGroup(QUdpSocket *socket)
{
    socket->leaveMulticastGroup(QHostAddress(QString::fromLatin1(
        EventMessageUdpReceiver::multicastGroup)));
}

// Called in the port's thread for every datagram.
void dispatch(PortSocket *ps, const QString &sender, const QByteArray &data)
{
    QMutexLocker lock(&table().mutex);
    const Subscription *target = nullptr;
    for (const Subscription &s : ps->subscriptions) {
        if (s.subscriber && !sender.isEmpty() && s.ownAddress == sender) {
            target = &s;
            break;
        }
    }
    if (!target) {
        for (const Subscription &s : ps->subscriptions) {
            if (s.subscriber && s.knownAddresses.contains(sender)) {
                target = &s;
                break;
            }
        }
    }
    if (!target)
        return;  // not from a connected sensor
    for (PendingBatch &b : ps->pending) {
        if (b.token == target->token) {
            b.datagrams.append({sender, data});
            return;
        }
    }
    ps->pending.append({target->token, target->deliver, {{sender, data}}});
}

// Hands each subscriber what it was sent since the batch began, in this
// (the port's) thread.
void handOver(PortSocket *ps)
{
    const QVector<PendingBatch> batches = std::move(ps->pending);
    ps->pending.clear();
    QMutexLocker lock(&deliveryMutex());
    for (const PendingBatch &b : batches) {
        if (b.token->alive)
            b.deliver(b.datagrams);
    }
}

// The dotted text of an IPv4 sender, made once per address.
QString senderText(PortSocket *ps, const QHostAddress &from)
{
    bool ok = false;
    const quint32 v4 = from.toIPv4Address(&ok);  // v4-mapped forms too
    if (!ok)
        return from.toString();
    auto it = ps->senderTexts.constFind(v4);
    if (it != ps->senderTexts.constEnd())
        return it.value();
    // A port flooded from many addresses keeps only the recent ones.
    if (ps->senderTexts.size() >= 64)
        ps->senderTexts.clear();
    return ps->senderTexts.insert(v4, QHostAddress(v4).toString()).value();
}

// The first datagram of a batch only starts the batch's time: a datagram
// left unread keeps the socket from signalling the next one, so the port's
// thread sleeps until the time is up and then reads all that came together.
// One wake-up for the first datagram and one for the batch, however many
// datagrams it holds.
void firstDatagram(PortSocket *ps)
{
    if (!ps->batchTimer->isActive())
        ps->batchTimer->start(EventMessageUdpReceiver::batchMs);
}

// Reads every datagram waiting (at most kMaxDrain) and hands them over. The
// last read lets the socket signal the next datagram again.
void drain(PortSocket *ps)
{
    QUdpSocket *socket = ps->socket;
    int read = 0;
    for (; read < kMaxDrain; ++read) {
        const qint64 size = socket->pendingDatagramSize();
        if (size < 0)
            break;
        QByteArray data(int(size), Qt::Uninitialized);
        QHostAddress from;
        const qint64 n = socket->readDatagram(data.data(), size, &from);
        if (n < 0)
            break;
        if (n < size)
            data.truncate(int(n));
        dispatch(ps, senderText(ps, from), data);
    }
    if (read == 0) {
        // Nothing was seen waiting (an error was pending, say): a read still
        // lets the socket signal again, and takes whatever did come.
        QByteArray data(kMaxDatagram, Qt::Uninitialized);
        QHostAddress from;
        const qint64 n = socket->readDatagram(data.data(), kMaxDatagram, &from);
        if (n >= 0) {
            data.truncate(int(n));
            dispatch(ps, senderText(ps, from), data);
        }
    }
    handOver(ps);
    if (read == kMaxDrain)
        ps->batchTimer->start(0);  // more waiting: read on after this turn
}

PortSocket *openPort(quint16 port, bool multicast, QString *error)
{
    auto ps = std::make_unique<PortSocket>();
    ps->port = port;
    ps->worker = std::make_unique<platform::WorkerThread>(
        QStringLiteral("udp-events-%1").arg(port), kThreadStopWaitMs);
    auto *socket = new QUdpSocket;
    // Address sharing keeps the behaviour of the workstation the messages were
    // designed for: another program may listen on the same port.
    if (!socket->bind(QHostAddress::AnyIPv4, port,
                      QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        if (error)
            *error = socket->errorString();
        qCWarning(lcEvents) << "Error: UDP bind of port" << port << ":" << socket->errorString();
        delete socket;
        return nullptr;
    }
    if (multicast) {
        // Joined while the socket is still in this thread, so that a failure
        // can be reported to the caller.
        ps->joined = socket->joinMulticastGroup(
            QHostAddress(QString::fromLatin1(EventMessageUdpReceiver::multicastGroup)));
        if (!ps->joined) {
            if (error)
                *error = socket->errorString();
            qCWarning(lcEvents) << "Error: multicast join:" << socket->errorString();
        }
    }
    ps->socket = socket;
    PortSocket *raw = ps.get();
    ps->batchTimer = new QTimer(socket);
    ps->batchTimer->setSingleShot(true);
    ps->batchTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(ps->batchTimer, &QTimer::timeout, socket, [raw]() { drain(raw); });
    QObject::connect(socket, &QUdpSocket::readyRead, socket, [raw]() { firstDatagram(raw); });
    // The port counts as open until its socket is gone.
    QObject::connect(socket, &QObject::destroyed, [port]() {
        QMutexLocker lock(&table().mutex);
        table().closing.removeOne(port);
    });
    ps->worker->adopt(socket);
    ps->worker->start();
    return ps.release();
}

void closePort(PortSocket *ps)
{
    // The socket is deleted in its own thread as that ends: the port is free
    // again when this returns, unless the thread is late. Its reader uses
    // `ps`, so the thread keeps it until then.
    std::unique_ptr<platform::WorkerThread> worker = std::move(ps->worker);
    worker->keepAlive(std::shared_ptr<PortSocket>(ps));
    worker->stop();
}

// Removes the subscription of `subscriber`; returns the port to close (the
// caller closes it after releasing the mutex), or null, and in `token` the
// subscription's token (the caller ends it after releasing the mutex).
PortSocket *removeLocked(QObject *subscriber, std::shared_ptr<DeliveryToken> *token)
{
    Table &t = table();
    for (auto it = t.ports.begin(); it != t.ports.end(); ++it) {
        PortSocket *ps = it.value();
        for (int i = 0; i < ps->subscriptions.size(); ++i) {
            if (ps->subscriptions.at(i).subscriber != subscriber)
                continue;
            *token = ps->subscriptions.at(i).token;
            ps->subscriptions.removeAt(i);
            if (ps->subscriptions.isEmpty()) {
                t.ports.erase(it);
                t.closing.append(ps->port);
                return ps;
            }
            bool anyMulticast = false;
            for (const Subscription &s : ps->subscriptions)
                anyMulticast = anyMulticast || s.multicast;
            if (ps->joined && !anyMulticast) {
                ps->joined = false;
                onSocketThread(ps, leaveGroup);
            }
            return nullptr;
        }
    }
    return nullptr;
}

} // namespace

bool EventMessageUdpReceiver::subscribe(QObject *subscriber, quint16 port, bool multicast,
                                        const QString &ownAddress,
                                        const QStringList &knownAddresses,
                                        const Deliver &deliver, QString *error)
{
    if (port == 0)
        port = defaultPort;
    Table &t = table();

    PortSocket *toClose = nullptr;
    std::shared_ptr<DeliveryToken> ended;
    {
        QMutexLocker lock(&t.mutex);
        toClose = removeLocked(subscriber, &ended);
    }
    endDelivery(ended);
    if (toClose)
        closePort(toClose);

    QMutexLocker lock(&t.mutex);
    PortSocket *ps = t.ports.value(port);
    if (!ps) {
        ps = openPort(port, multicast, error);
        if (!ps)
            return false;
        t.ports.insert(port, ps);
    } else if (multicast && !ps->joined) {
        ps->joined = true;
        onSocketThread(ps, joinGroup);
    }

    Subscription s;
    s.subscriber = subscriber;
    s.multicast = multicast;
    s.ownAddress = ownAddress;
    s.knownAddresses = knownAddresses;
    s.deliver = deliver;
    s.token = std::make_shared<DeliveryToken>();
    ps->subscriptions.append(s);
    return true;
}

void EventMessageUdpReceiver::setAddresses(QObject *subscriber, const QString &ownAddress,
                                           const QStringList &knownAddresses)
{
    QMutexLocker lock(&table().mutex);
    for (PortSocket *ps : qAsConst(table().ports)) {
        for (Subscription &s : ps->subscriptions) {
            if (s.subscriber == subscriber) {
                s.ownAddress = ownAddress;
                s.knownAddresses = knownAddresses;
                return;
            }
        }
    }
}

void EventMessageUdpReceiver::unsubscribe(QObject *subscriber)
{
    PortSocket *toClose = nullptr;
    std::shared_ptr<DeliveryToken> ended;
    {
        QMutexLocker lock(&table().mutex);
        toClose = removeLocked(subscriber, &ended);
    }
    endDelivery(ended);
    if (toClose)
        closePort(toClose);
}

quint16 EventMessageUdpReceiver::subscribedPort(const QObject *subscriber)
{
    QMutexLocker lock(&table().mutex);
    for (PortSocket *ps : qAsConst(table().ports))
        for (const Subscription &s : ps->subscriptions)
            if (s.subscriber == subscriber)
                return ps->port;
    return 0;
}

QList<quint16> EventMessageUdpReceiver::openPorts()
{
    QMutexLocker lock(&table().mutex);
    QList<quint16> ports = table().ports.keys();
    for (quint16 port : qAsConst(table().closing))
        if (!ports.contains(port))
            ports.append(port);
    return ports;
}
