#pragma once
// The simulated sensor's event-message output: a TCP server on port 62150 of
// the sensor's address, writing every line to each client, and UDP datagrams
// sent FROM the sensor's address (the workstation takes datagrams only from a
// connected sensor) to broadcast (mode 0), group 239.255.43.21 (1) or a given
// address (2), port 62200 when 0 is set. Thread contract: the sockets live in
// the sender's worker thread, started by start() and ended by stop() or the
// destructor (creating thread; at most stopDeadlineMs). Other functions may
// be called from any thread; sends are queued to it in call order. Address
// and counters (atomics) are shared with the thread, which may outlive us.

#include <QAtomicInt>
#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <memory>

class EventMessageSenderCore;
namespace platform { class WorkerThread; }

class EventMessageSender
{
public:
    static constexpr quint16 tcpPort = 62150;
    static constexpr quint16 defaultUdpPort = 62200;
    static const char *const multicastGroup;  // "239.255.43.21"

    enum UdpMode : int { Broadcast = 0, Multicast = 1, GivenAddress = 2 };

    // Queued sends are few and never block: the thread ends at once.
    static constexpr int stopDeadlineMs = 2000;

    explicit EventMessageSender(const QHostAddress &sensorAddress);
    ~EventMessageSender();
    EventMessageSender(const EventMessageSender &) = delete;
    EventMessageSender &operator=(const EventMessageSender &) = delete;

    // Opens the TCP server (SO_REUSEADDR, so consecutive tests rebind at once)
    // and the UDP socket; false with `error` set when either fails.
    bool start(QString *error = nullptr);
    void stop();
    bool isRunning() const;

    QHostAddress sensorAddress() const { return m_shared->address; }

    // The UDP output as the sensor's event-message settings give it; `port`
    // 0 means 62200; `destination` is used in mode 2 only.
    void setUdpOutput(int mode, quint16 port, const QHostAddress &destination = QHostAddress());
    // UDP output on or off (on after construction, to 127.0.0.1 in mode 2 for
    // a loopback sensor, broadcast otherwise).
    void setUdpEnabled(bool on);
    void setTcpEnabled(bool on);

    // One line ("\n" is added when missing) to every TCP client and as one
    // datagram.
    void sendLine(const QByteArray &line);
    // Exactly these bytes as one datagram / on every TCP client (tests of
    // split and joined lines).
    void sendDatagram(const QByteArray &bytes);
    void sendTcp(const QByteArray &bytes);

    int tcpClientCount() const { return m_shared->tcpClients.loadAcquire(); }
    int datagramsSent() const { return m_shared->datagramsSent.loadAcquire(); }

    struct Shared
    {
        QHostAddress address;
        QAtomicInt tcpClients;
        QAtomicInt datagramsSent;
    };

private:
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<platform::WorkerThread> m_worker;  // one per start()
    EventMessageSenderCore *m_core = nullptr;  // lives in m_worker's thread
};
