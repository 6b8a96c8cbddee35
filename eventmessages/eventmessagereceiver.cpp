#include "eventmessagereceiver.h"
#include "eventbeat.h"
#include "eventmessageslog.h"

#include <QDebug>
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "workerthread.h"

const char *const EventMessageUdpReceiver::multicastGroup = "239.255.43.21";

namespace {

constexpr int kThreadStopWaitMs = 1000;
// Datagrams read in one go before the batch is handed over; a sender that
// keeps the socket full is then read on at once, batch after batch.
constexpr int kMaxDrain = 1024;
// Datagrams taken by one receive call; each has room for the largest UDP
// payload, so none is ever cut short (untouched room costs no memory).
constexpr int kReadSlots = 32;
constexpr int kSlotBytes = 65536;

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

// One bound port: its socket, the thread that reads it, and who reads it.
struct PortSocket {
    quint16 port = 0;
    int fd = -1;      // the bound socket; closed by the reader as its thread ends
    int wakeFd = -1;  // eventfd: wakes the reader to stop
    std::atomic<bool> stopping{false};
    std::unique_ptr<platform::WorkerThread> worker;
    bool joined = false;  // under the table mutex
    QList<Subscription> subscriptions;  // under the table mutex
    // Port thread only: the batch being gathered, one entry per subscriber
    // in the order they first got a datagram.
    QVector<PendingBatch> pending;
    // Port thread only: the text of the last senders' addresses.
    QHash<quint32, QString> senderTexts;
};

struct Table {
    QMutex mutex;
    QHash<quint16, PortSocket *> ports;
    // Ports taken out of `ports` whose socket is not closed yet: they still
    // count as open, so that "no open port" means the port is free.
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

ip_mreq groupRequest()
{
    ip_mreq m{};
    inet_pton(AF_INET, EventMessageUdpReceiver::multicastGroup, &m.imr_multiaddr);
    m.imr_interface.s_addr = htonl(INADDR_ANY);
    return m;
}

// Joins (or leaves) the multicast group on every interface the system picks;
// false with `error` set when it fails.
bool setGroup(int fd, bool join, QString *error = nullptr)
{
    const ip_mreq m = groupRequest();
    if (setsockopt(fd, IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, &m, sizeof m) == 0)
        return true;
    const QString text = QString::fromLocal8Bit(std::strerror(errno));
    if (error)
        *error = text;
    if (join)
        qCWarning(lcEvents) << "Error: multicast join:" << text;
    return false;
}

// The dotted text of an IPv4 sender, made once per address.
QString senderText(PortSocket *ps, quint32 v4)
{
    auto it = ps->senderTexts.constFind(v4);
    if (it != ps->senderTexts.constEnd())
        return it.value();
    // A port flooded from many addresses keeps only the recent ones.
    if (ps->senderTexts.size() >= 64)
        ps->senderTexts.clear();
    return ps->senderTexts.insert(v4, QHostAddress(v4).toString()).value();
}

// Called in the port's thread for every datagram, under the table mutex.
void dispatchLocked(PortSocket *ps, const QString &sender, QByteArray data)
{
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
            b.datagrams.append({sender, std::move(data)});
            return;
        }
    }
    ps->pending.append({target->token, target->deliver, {{sender, std::move(data)}}});
}

std::atomic<bool> g_hasHandOverHook{false};
QMutex g_handOverHookMutex;
std::function<void(quint16)> g_handOverHook; // under g_handOverHookMutex

// Hands each subscriber what it was sent since the batch began, in this
// (the port's) thread. A subscription that ended after its datagrams were
// gathered (its token no longer alive) gets none of them.
void handOver(PortSocket *ps)
{
    if (ps->pending.isEmpty())
        return;
    const QVector<PendingBatch> batches = std::move(ps->pending);
    ps->pending.clear();
    if (g_hasHandOverHook.load()) {
        std::function<void(quint16)> hook;
        {
            QMutexLocker lock(&g_handOverHookMutex);
            hook = g_handOverHook;
        }
        if (hook)
            hook(ps->port);
    }
    QMutexLocker lock(&deliveryMutex());
    for (const PendingBatch &b : batches) {
        if (b.token->alive)
            b.deliver(b.datagrams);
    }
}

// Reads the port in its own thread: a plain loop on poll() rather than an
// event loop, so that a batch costs the thread one wake-up and a few calls.
// While datagrams keep coming the thread wakes only once per batch: it
// sleeps to the next beat of batchMs (eventbeat.h), reads everything that
// came (several datagrams per call) and hands it over. When a batch finds
// nothing, it sleeps until the next datagram, which then waits for the beat. Lives in the port's
// thread (adopted by its WorkerThread); closes the socket as the thread ends.
class PortReader : public QObject
{
public:
    explicit PortReader(PortSocket *ps) : ps_(ps), fd_(ps->fd), wakeFd_(ps->wakeFd), port_(ps->port) {}
    ~PortReader() override
    {
        ::close(fd_);
        ::close(wakeFd_);
        // The port is free again.
        QMutexLocker lock(&table().mutex);
        table().closing.removeOne(port_);
    }

    // Runs until the port is closed (closePort(): `stopping` and the eventfd).
    void run()
    {
        slots_.reset(new char[size_t(kReadSlots) * kSlotBytes]);  // untouched until used
        bool steady = false;  // the last batch brought datagrams
        for (;;) {
            if (!steady && waitFor(true, -1) == Stop)
                break;
            // The batch's time: whatever comes meanwhile waits in the socket.
            if (waitFor(false, eventbeat::msToNextBeat(EventMessageUdpReceiver::batchMs)) == Stop)
                break;
            int read = 0;
            do {
                read = drain();
                handOver(ps_);
            } while (read == kMaxDrain && !ps_->stopping.load());
            steady = read > 0;
        }
    }

private:
    enum Wake { Stop, Ready, TimedOut };

    // Sleeps until the socket has something (`forSocket`), `timeoutMs` has
    // passed, or the port is being closed.
    Wake waitFor(bool forSocket, int timeoutMs)
    {
        pollfd p[2] = {{wakeFd_, POLLIN, 0}, {fd_, POLLIN, 0}};
        int n = 0;
        do {
            n = ::poll(p, forSocket ? 2 : 1, timeoutMs);
        } while (n < 0 && errno == EINTR && !ps_->stopping.load());
        if (ps_->stopping.load() || (p[0].revents & POLLIN))
            return Stop;
        if (n < 0) {
            // Not seen in practice; the batch's sleep paces any retry.
            qCWarning(lcEvents) << "Error: UDP poll of port" << port_ << ":" << std::strerror(errno);
            return Ready;
        }
        return n > 0 ? Ready : TimedOut;
    }

    // Reads what is waiting (at most kMaxDrain datagrams) into the batch.
    int drain()
    {
        mmsghdr msgs[kReadSlots];
        iovec iov[kReadSlots];
        sockaddr_in from[kReadSlots];
        int read = 0;
        while (read < kMaxDrain) {
            const int want = qMin(kReadSlots, kMaxDrain - read);
            std::memset(msgs, 0, sizeof msgs);
            for (int i = 0; i < want; ++i) {
                iov[i] = {slots_.get() + size_t(i) * kSlotBytes, size_t(kSlotBytes)};
                msgs[i].msg_hdr.msg_iov = &iov[i];
                msgs[i].msg_hdr.msg_iovlen = 1;
                msgs[i].msg_hdr.msg_name = &from[i];
                msgs[i].msg_hdr.msg_namelen = sizeof from[i];
            }
            const int n = ::recvmmsg(fd_, msgs, unsigned(want), MSG_DONTWAIT, nullptr);
            if (n <= 0) {
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    qCDebug(lcEvents) << "UDP receive on port" << port_ << ":" << std::strerror(errno);
                break;
            }
            QMutexLocker lock(&table().mutex);
            for (int i = 0; i < n; ++i) {
                const quint32 v4 = msgs[i].msg_hdr.msg_namelen >= sizeof(sockaddr_in)
                                           && from[i].sin_family == AF_INET
                                       ? ntohl(from[i].sin_addr.s_addr) : 0;
                dispatchLocked(ps_, v4 ? senderText(ps_, v4) : QString(),
                               QByteArray(static_cast<const char *>(iov[i].iov_base),
                                          int(msgs[i].msg_len)));
            }
            read += n;
            if (n < want)
                break;  // nothing more waiting
        }
        return read;
    }

    PortSocket *ps_;
    const int fd_;
    const int wakeFd_;
    const quint16 port_;
    std::unique_ptr<char[]> slots_;
};

PortSocket *openPort(quint16 port, bool multicast, QString *error)
{
    auto fail = [&](int fd, const char *what) -> PortSocket * {
        const QString text = QString::fromLocal8Bit(std::strerror(errno));
        if (error)
            *error = text;
        qCWarning(lcEvents) << "Error: UDP" << what << "of port" << port << ":" << text;
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    };
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(fd, "socket");
    // Address sharing keeps the behaviour of the workstation the messages were
    // designed for: another program may listen on the same port.
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(port);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&any), sizeof any) != 0)
        return fail(fd, "bind");
    const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0)
        return fail(fd, "eventfd");

    auto ps = std::make_unique<PortSocket>();
    ps->port = port;
    ps->fd = fd;
    ps->wakeFd = wakeFd;
    // Joined before the thread starts, so that a failure can be reported.
    if (multicast)
        ps->joined = setGroup(fd, true, error);
    ps->worker = std::make_unique<platform::WorkerThread>(
        QStringLiteral("udp-events-%1").arg(port), kThreadStopWaitMs);
    auto *reader = new PortReader(ps.get());
    ps->worker->adopt(reader);
    // Runs as the thread's first event; the loop returns when stopped.
    QMetaObject::invokeMethod(reader, [reader]() { reader->run(); }, Qt::QueuedConnection);
    ps->worker->start();
    return ps.release();
}

void closePort(PortSocket *ps)
{
    // The reader leaves its loop, the thread ends and the socket is closed
    // with the reader: the port is free again when this returns, unless the
    // thread is late. The reader uses `ps`, so the thread keeps it until then.
    std::unique_ptr<platform::WorkerThread> worker = std::move(ps->worker);
    worker->keepAlive(std::shared_ptr<PortSocket>(ps));
    ps->stopping.store(true);
    const uint64_t one = 1;
    if (::write(ps->wakeFd, &one, sizeof one) < 0)
        qCDebug(lcEvents) << "UDP port" << ps->port << "wake:" << std::strerror(errno);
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
                setGroup(ps->fd, false);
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
        ps->joined = setGroup(ps->fd, true, error);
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

void EventMessageUdpReceiver::setHandOverHook(std::function<void(quint16 port)> hook)
{
    QMutexLocker lock(&g_handOverHookMutex);
    g_hasHandOverHook.store(bool(hook));
    g_handOverHook = std::move(hook);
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
