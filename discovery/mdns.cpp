/*
 * Runs repeated multicast DNS cycles and emits the list of sensors that answered when it differs
 * from the last one sent. Each cycle opens one socket per usable local address, sends the query
 * from each, collects answers until a quiet second or the time limit, closes the sockets and
 * schedules the next cycle. Clearing `cycling` ends the listening early and keeps that cycle from
 * publishing or scheduling another. The lists are changed under `listMutex`, but signals go out
 * after it is released.
 */
#include "mdns.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QMutexLocker>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace {

constexpr int kMaxSockets = 32;
// The listening ends after this long without a datagram; one from any sender restarts the count,
// even if acceptSender() then refuses it.
constexpr int kListenSliceMs = 1000;
// Answers that keep arriving must not hold a cycle forever: the listening
// period ends after this at the latest.
constexpr int kListenLimitMs = 4000;
// The listening looks at `cycling` this often, so that a stop from the GUI
// thread (the dialog closing) waits at most this long.
constexpr int kStopSliceMs = 50;
const char kGroup4[] = "224.0.0.251";
const char kGroup6[] = "ff02::fb";

// IPv6 addresses whose duplicate-address detection has not succeeded, or that
// are deprecated, are not usable: Linux lists their flags in /proc.
std::set<QByteArray> unusableIpv6()
{
    std::set<QByteArray> out;
    QFile f(QStringLiteral("/proc/net/if_inet6"));
    // Without the file the set stays empty, so no IPv6 address is ruled out by its state.
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> cols = line.simplified().split(' ');
        // An address is 32 hex digits here; the test also drops the empty piece after the last
        // newline.
        if (cols.size() < 6 || cols[0].size() != 32)
            continue;
        bool ok = false;
        // The flags are hexadecimal: 80 has none of the three bits and is kept, a0 contains 20 and
        // is ruled out.
        const uint flags = cols[4].toUInt(&ok, 16);
        if (ok && (flags & (0x40 | 0x08 | 0x20))) // tentative, dad failed, deprecated
            out.insert(QByteArray::fromHex(cols[0]));
    }
    return out;
}

bool setFlag(int fd, int level, int name, int value)
{
    return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
}

} // namespace

mDNS::mDNS()
    : timer(new QTimer)
{
    // Queued connections between threads can carry these types only once they are registered.
    qRegisterMetaType<systemInfo>("systemInfo");
    qRegisterMetaType<QList<systemInfo>>("QList<systemInfo>");
    // As a child of this object the timer moves to the worker with it; `timer` has no parent and
    // stays in the constructing thread.
    cycleTimer = new QTimer(this);
    cycleTimer->setSingleShot(true);
    connect(cycleTimer, &QTimer::timeout, this, &mDNS::slotStartQuery);
    lifecycle.start();
    moveToThread(lifecycle.thread());
    connect(this, &mDNS::signalTimerStop, timer, &QTimer::stop);
    // Must be set before the first cycle runs, or that cycle would skip its listening and schedule
    // no successor.
    cycling = true;
    // The first cycle runs in the worker too: the dialog that makes this
    // object is on screen and answering while it listens.
    QMetaObject::invokeMethod(this, &mDNS::slotStartQuery, Qt::QueuedConnection);
}

mDNS::~mDNS()
{
    stopThread();
    // It has no parent, so nothing else would delete it.
    delete timer;
}

bool mDNS::stopThread()
{
    emit signalTimerStop();
    // Cleared before the wait below, so that a listening cycle leaves at its next slice instead of
    // using up its full time.
    cycling = false;
    // The cycle timer belongs to the worker thread: stop and delete it there,
    // after a cycle in progress has finished.
    return lifecycle.stop([this] {
        delete cycleTimer;
        // scheduleNext() and slotStopQuery() test for null, so they leave a deleted timer alone.
        cycleTimer = nullptr;
    });
}

void mDNS::slotGetList()
{
    // The copy lets the signal go out without the lock, so a directly connected receiver may call
    // back into this object without a deadlock.
    QList<systemInfo> copy;
    {
        QMutexLocker lock(&listMutex);
        copy = publishedList;
    }
    emit signalSendList(copy);
}

void mDNS::slotStopQuery()
{
    emit signalTimerStop();
    // Only the constructor sets this to true, so a later slotStartQuery() neither publishes nor
    // schedules.
    cycling = false;
    if (cycleTimer)
        cycleTimer->stop();
}

void mDNS::slotSetCycletime(uint32_t ui32_cycletime)
{
    // Read at the end of a cycle; a delay already running in `cycleTimer` keeps its length.
    cycletime = ui32_cycletime;
}

// A failure at one address closes its descriptor and goes on to the next address. The caller owns
// the returned descriptors and hands them to closeSockets().
QList<mDNS::QuerySocket> mDNS::openSockets()
{
    QList<QuerySocket> sockets;
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0) {
        qInfo("Failed to get network adapter addresses");
        return sockets;
    }
    const std::set<QByteArray> badV6 = unusableIpv6();
    bool v4Seen = false, v6Seen = false;
    for (ifaddrs *a = list; a && sockets.size() < kMaxSockets; a = a->ifa_next) {
        // An adapter entry may have no address, so the null test comes before anything reads the
        // family.
        if (!a->ifa_addr || !(a->ifa_flags & IFF_UP) || !(a->ifa_flags & IFF_RUNNING))
            continue;
        QuerySocket s;
        s.ifIndex = int(if_nametoindex(a->ifa_name));
        if (a->ifa_addr->sa_family == AF_INET) {
            const auto *in = reinterpret_cast<const sockaddr_in *>(a->ifa_addr);
            // 127.0.0.1 is queried too (a sensor simulated on this machine
            // answers there), but it is never the machine's own address.
            const bool loopback = in->sin_addr.s_addr == htonl(INADDR_LOOPBACK);
            s.family = AF_INET;
            s.localAddress = QByteArray(reinterpret_cast<const char *>(&in->sin_addr), 4);
            // With no netmask given, all ones make acceptSender() match the whole address.
            if (a->ifa_netmask)
                s.netmask = QByteArray(reinterpret_cast<const char *>(
                    &reinterpret_cast<const sockaddr_in *>(a->ifa_netmask)->sin_addr), 4);
            else
                s.netmask = QByteArray(4, char(0xff));
            // Only the first address found is stored as the machine's own; later ones still get a
            // socket.
            if (!loopback) {
                QMutexLocker lock(&listMutex);
                if (!v4Seen)
                    std::memcpy(localIpv4, s.localAddress.constData(), 4);
                hasIpv4 = true;
                v4Seen = true;
            }

            s.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (s.fd < 0)
                continue;
            ip_mreq mreq{};
            ::inet_pton(AF_INET, kGroup4, &mreq.imr_multiaddr);
            mreq.imr_interface = in->sin_addr;
            // A TTL of 1 keeps the query on the local link, and the loop option lets a responder
            // on this machine hear it.
            const unsigned char ttl = 1, loop = 1;
            // The port stays 0, so the system picks a free one.
            sockaddr_in bindTo{};
            bindTo.sin_family = AF_INET;
            bindTo.sin_addr = in->sin_addr;
            // The chain stops at the first failure. The descriptor is closed right there, because
            // `s` is not in the list yet and closeSockets() would miss it.
            if (!setFlag(s.fd, SOL_SOCKET, SO_REUSEADDR, 1)
                || ::setsockopt(s.fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0
                || ::setsockopt(s.fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0
                || ::setsockopt(s.fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) != 0
                || ::setsockopt(s.fd, IPPROTO_IP, IP_MULTICAST_IF, &in->sin_addr,
                                sizeof in->sin_addr) != 0
                || ::bind(s.fd, reinterpret_cast<sockaddr *>(&bindTo), sizeof bindTo) != 0) {
                ::close(s.fd);
                continue;
            }
        } else if (a->ifa_addr->sa_family == AF_INET6) {
            const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(a->ifa_addr);
            const QByteArray addr(reinterpret_cast<const char *>(&in6->sin6_addr), 16);
            static const QByteArray mapped127 = QByteArray::fromHex("00000000000000000000ffff7f000001");
            // `badV6` holds the same 16 raw bytes as `addr`, so the lookup compares them directly.
            if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr) || addr == mapped127
                || badV6.count(addr))
                continue;
            s.family = AF_INET6;
            s.localAddress = addr;
            if (a->ifa_netmask)
                s.netmask = QByteArray(reinterpret_cast<const char *>(
                    &reinterpret_cast<const sockaddr_in6 *>(a->ifa_netmask)->sin6_addr), 16);
            else
                s.netmask = QByteArray(16, char(0xff));
            {
                // The block ends the lock before the socket calls.
                QMutexLocker lock(&listMutex);
                if (!v6Seen)
                    std::memcpy(localIpv6, addr.constData(), 16);
                hasIpv6 = true;
            }
            v6Seen = true;

            s.fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (s.fd < 0)
                continue;
            ipv6_mreq mreq{};
            ::inet_pton(AF_INET6, kGroup6, &mreq.ipv6mr_multiaddr);
            // IPv6 chooses the adapter by index, where the IPv4 branch uses the adapter's address.
            mreq.ipv6mr_interface = unsigned(s.ifIndex);
            sockaddr_in6 bindTo = *in6;
            bindTo.sin6_port = 0;
            // A link-local address means something only together with its adapter; bind() refuses
            // it with a zero scope.
            if (IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr) && bindTo.sin6_scope_id == 0)
                bindTo.sin6_scope_id = uint32_t(s.ifIndex);
            const unsigned ifIndex = unsigned(s.ifIndex);
            if (!setFlag(s.fd, SOL_SOCKET, SO_REUSEADDR, 1)
                || !setFlag(s.fd, IPPROTO_IPV6, IPV6_V6ONLY, 1)
                || !setFlag(s.fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, 1)
                || !setFlag(s.fd, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, 1)
                || ::setsockopt(s.fd, IPPROTO_IPV6, IPV6_JOIN_GROUP, &mreq, sizeof mreq) != 0
                || ::setsockopt(s.fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, &ifIndex, sizeof ifIndex) != 0
                || ::bind(s.fd, reinterpret_cast<sockaddr *>(&bindTo), sizeof bindTo) != 0) {
                ::close(s.fd);
                continue;
            }
        } else {
            continue;
        }
        ::fcntl(s.fd, F_SETFL, ::fcntl(s.fd, F_GETFL) | O_NONBLOCK);
        sockets.append(s);
    }
    ::freeifaddrs(list);
    return sockets;
}

bool mDNS::acceptSender(const QuerySocket &socket, const sockaddr_storage &from)
{
    if (from.ss_family != socket.family)
        return false;
    if (from.ss_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(&from);
        if (ntohs(in->sin_port) != dnssd::kMdnsPort)
            return false;
        const quint32 src = in->sin_addr.s_addr;
        quint32 own = 0, mask = 0;
        // Relies on both arrays holding 4 bytes, as openSockets() fills them. All values stay in
        // network order, so they can be masked unconverted.
        std::memcpy(&own, socket.localAddress.constData(), 4);
        std::memcpy(&mask, socket.netmask.constData(), 4);
        const bool linkLocal = (ntohl(src) & 0xffff0000u) == 0xa9fe0000u; // 169.254/16
        return linkLocal || (src & mask) == (own & mask);
    }
    const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&from);
    if (ntohs(in6->sin6_port) != dnssd::kMdnsPort)
        return false;
    if (IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr))
        return true;
    const auto *src = reinterpret_cast<const quint8 *>(&in6->sin6_addr);
    // With a 64-bit prefix the first 8 bytes must match; the mask is zero in the other 8, so they
    // always do.
    for (int i = 0; i < 16; ++i) {
        const quint8 m = quint8(socket.netmask[i]);
        if ((src[i] & m) != (quint8(socket.localAddress[i]) & m))
            return false;
    }
    return true;
}

void mDNS::closeSockets(QList<QuerySocket> &sockets)
{
    for (const QuerySocket &s : sockets)
        ::close(s.fd);
    // The system may reuse closed descriptor numbers, so none may stay in the list.
    sockets.clear();
}

void mDNS::scheduleNext(int delayMs)
{
    if (!cycleTimer)
        return;
    // A QTimer can be started only in its own thread; from any other the start is queued there.
    if (QThread::currentThread() == cycleTimer->thread()) {
        cycleTimer->start(delayMs);
        return;
    }
    QMetaObject::invokeMethod(cycleTimer, [t = cycleTimer, delayMs] { t->start(delayMs); },
                              Qt::QueuedConnection);
}

void mDNS::slotStartQuery()
{
    QElapsedTimer elapsed;
    // Started before the sockets open, so that the period counts from one cycle's start to the
    // next.
    elapsed.start();
    QList<systemInfo> found;

    // Opened anew in each cycle, so adapters that came or went are noticed.
    QList<QuerySocket> sockets = openSockets();
    const QByteArray query = dnssd::buildQuery(dnssd::sensorServiceType(), true);
    for (QuerySocket &s : sockets) {
        ssize_t sent = -1;
        if (s.family == AF_INET) {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(dnssd::kMdnsPort);
            ::inet_pton(AF_INET, kGroup4, &to.sin_addr);
            sent = ::sendto(s.fd, query.constData(), size_t(query.size()), MSG_NOSIGNAL,
                            reinterpret_cast<sockaddr *>(&to), sizeof to);
        } else {
            sockaddr_in6 to{};
            to.sin6_family = AF_INET6;
            to.sin6_port = htons(dnssd::kMdnsPort);
            to.sin6_scope_id = uint32_t(s.ifIndex);
            ::inet_pton(AF_INET6, kGroup6, &to.sin6_addr);
            sent = ::sendto(s.fd, query.constData(), size_t(query.size()), MSG_NOSIGNAL,
                            reinterpret_cast<sockaddr *>(&to), sizeof to);
        }
        // A datagram goes out whole or not at all. A socket whose send failed is still listened
        // on.
        s.sendResult = sent == query.size() ? 0 : -1;
    }

    QByteArray buffer(dnssd::kMaxDatagram, '\0');
    QElapsedTimer listening, quiet;
    listening.start();
    quiet.start();
    while (!sockets.isEmpty() && listening.elapsed() < kListenLimitMs && cycling) {
        std::vector<pollfd> fds;
        // Same order as `sockets`, so index i below means the same socket in both.
        for (const QuerySocket &s : sockets)
            fds.push_back(pollfd{s.fd, POLLIN, 0});
        // After 980 quiet ms and 2000 ms in all, the smallest of 50, 20 and 2000 gives a wait of
        // 20 ms.
        const qint64 wait = std::min({qint64(kStopSliceMs), kListenSliceMs - quiet.elapsed(),
                                      kListenLimitMs - listening.elapsed()});
        // A negative timeout would make poll() wait without end, hence the floor of 0.
        const int n = ::poll(fds.data(), fds.size(), int(qMax<qint64>(wait, 0)));
        // An error, a signal's interruption included, ends the listening but keeps what was found.
        if (n < 0)
            break;
        if (n == 0) {
            if (quiet.elapsed() >= kListenSliceMs)
                break; // a quiet second ends the listening
            // Only a slice has passed: go round to look at `cycling` again.
            continue;
        }
        quiet.restart();
        for (int i = 0; i < sockets.size(); ++i) {
            if (!(fds[size_t(i)].revents & POLLIN))
                continue;
            sockaddr_storage from{};
            socklen_t fromLen = sizeof from;
            const ssize_t got = ::recvfrom(sockets[i].fd, buffer.data(), size_t(buffer.size()), 0,
                                           reinterpret_cast<sockaddr *>(&from), &fromLen);
            // The socket does not block, so a datagram dropped after poll() reported it gives -1
            // here, not a hang.
            if (got <= 0 || !acceptSender(sockets[i], from))
                continue;
            dnssd::mergeSensors(&found, dnssd::sensorsFromAnswer(buffer.left(int(got))));
        }
    }
    closeSockets(sockets);

    // A stopped cycle may have heard only some of the sensors, so its list is dropped.
    if (!cycling)
        return;
    bool publish = false;
    QList<systemInfo> copy;
    {
        QMutexLocker lock(&listMutex);
        currentList = found;
        if (dnssd::listsDiffer(currentList, publishedList)) {
            publishedList = currentList;
            copy = publishedList;
            publish = true;
        }
    }
    if (publish)
        emit signalSendList(copy);
    const qint64 took = elapsed.elapsed();
    const qint64 period = qint64(cycletime.load());
    // With a period of 5000 ms, a cycle that took 1200 is followed after 3800, one that took 5200
    // after 1. Going through the timer lets queued slots run in between.
    scheduleNext(took < period ? int(period - took) : 1);
}
