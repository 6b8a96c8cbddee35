/*
 * Drives one non-blocking socket from the event loop. connectToHost opens it and waits for it to
 * turn writable; finishConnect then swaps the write notifier for a read notifier. From there the
 * read notifier and the batch timer take turns: the first bytes disarm the notifier and start the
 * timer, and readBatch restarts the timer while it finds data and rearms the notifier when it
 * finds none. close() is the one way back to Unconnected.
 */
#include "batchedtcpclient.h"

#include "eventbeat.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

BatchedTcpClient::BatchedTcpClient(int batchMs, QObject *parent)
    : QObject(parent), batchMs_(batchMs)
{
    batch_ = new QTimer(this);
    batch_->setSingleShot(true);
    // A coarse timer may miss its time by some percent, and so the beat.
    batch_->setTimerType(Qt::PreciseTimer);
    connect(batch_, &QTimer::timeout, this, &BatchedTcpClient::readBatch);
    connectDeadline_ = new QTimer(this);
    connectDeadline_->setSingleShot(true);
    connect(connectDeadline_, &QTimer::timeout, this, [this]() {
        if (state_ == Connecting)
            fail(QStringLiteral("Connection timed out"));
    });
}

BatchedTcpClient::~BatchedTcpClient()
{
    close();
}

void BatchedTcpClient::dropNotifiers()
{
    // Either may be the sender of the signal being handled: disabled now,
    // deleted once that handler has returned.
    for (QSocketNotifier **n : {&readable_, &writable_}) {
        if (*n) {
            (*n)->setEnabled(false);
            (*n)->deleteLater();
            *n = nullptr;
        }
    }
}

void BatchedTcpClient::close()
{
    // The notifiers go before the descriptor, so that the event loop doesn't watch a number the
    // system may already have given to another socket.
    dropNotifiers();
    batch_->stop();
    connectDeadline_->stop();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    state_ = Unconnected;
}

void BatchedTcpClient::fail(const QString &why)
{
    // close() leaves error_ alone, and the signal comes last: a receiver may call connectToHost
    // from it, which clears error_ and starts afresh.
    close();
    error_ = why;
    emit failed();
}

void BatchedTcpClient::connectToHost(const QString &host, quint16 port, int timeoutMs)
{
    close();
    error_.clear();
    QHostAddress address(host);
    if (address.isNull() && !host.isEmpty()) {
        // Blocks this thread until the lookup ends; the first address found is the one tried. An
        // empty host skips it and ends as not found.
        const QHostInfo info = QHostInfo::fromName(host);
        if (!info.addresses().isEmpty())
            address = info.addresses().first();
    }
    sockaddr_storage to{};
    socklen_t toLength = 0;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto *a = reinterpret_cast<sockaddr_in *>(&to);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        // toIPv4Address gives host byte order, hence htonl; the IPv6 bytes below are in network
        // order already and are copied as they are.
        a->sin_addr.s_addr = htonl(address.toIPv4Address());
        toLength = sizeof(sockaddr_in);
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&to);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&a->sin6_addr, bytes.c, sizeof bytes.c);
        toLength = sizeof(sockaddr_in6);
    } else {
        error_ = QStringLiteral("Host not found");
        emit failed();
        return;
    }
    fd_ = ::socket(to.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        fail(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    state_ = Connecting;
    int r = 0;
    do {
        r = ::connect(fd_, reinterpret_cast<const sockaddr *>(&to), toLength);
    } while (r < 0 && errno == EINTR);
    // EINPROGRESS is the usual answer of a non-blocking connect. An immediate success also goes
    // through the write notifier, so connected() is not emitted from inside connectToHost.
    if (r < 0 && errno != EINPROGRESS) {
        fail(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    writable_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
    connect(writable_, &QSocketNotifier::activated, this, &BatchedTcpClient::finishConnect);
    connectDeadline_->start(timeoutMs);
}

void BatchedTcpClient::finishConnect()
{
    if (state_ != Connecting)
        return;
    int error = 0;
    socklen_t length = sizeof error;
    // Writable means only that the attempt is over; SO_ERROR tells whether it worked.
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    if (error != 0) {
        fail(QString::fromLocal8Bit(std::strerror(error)));
        return;
    }
    dropNotifiers();
    connectDeadline_->stop();
    state_ = Connected;
    readable_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(readable_, &QSocketNotifier::activated, this, [this]() {
        // Whatever follows waits in the socket until the batch's time is up.
        readable_->setEnabled(false);
        // With batchMs_ 50 and the clock at 1234 ms, 1234 % 50 is 34 and the timer is set to 16
        // ms.
        batch_->start(eventbeat::msToNextBeat(batchMs_));
    });
    emit connected();
}

void BatchedTcpClient::readBatch()
{
    if (state_ != Connected)
        return;
    QByteArray data;
    char chunk[65536];
    bool ended = false;
    while (data.size() < maxBatchBytes) {
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n > 0) {
            data.append(chunk, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n < 0)
            error_ = QString::fromLocal8Bit(std::strerror(errno));
        ended = true;  // closed by the peer, or broken
        break;
    }
    const int fd = fd_;
    if (!data.isEmpty())
        emit received(data);
    // A socket reopened by the receiver may carry the same number, but its state_ is then
    // Connecting, so both are compared.
    if (fd_ != fd || state_ != Connected)
        return;  // closed or reopened by a receiver
    if (ended) {
        close();
        emit disconnected();
        return;
    }
    // Data came: read again on the beat. Nothing: wait to be signalled.
    if (!data.isEmpty())
        batch_->start(eventbeat::msToNextBeat(batchMs_));
    else if (readable_)
        readable_->setEnabled(true);
}
