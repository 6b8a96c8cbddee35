#pragma once
// One UDP receiver per local port for the event messages of all sensors.
//
// Both sensors may send their event messages to the same workstation port
// (62200 unless configured). Two sockets bound to one port would each get a
// copy of every broadcast and multicast datagram, and on Linux only one of
// them gets a unicast datagram, so every line would be counted twice or land
// at the wrong worker. Instead the first subscriber of a port opens the one
// socket for it; every datagram is then handed to exactly one subscriber,
// chosen by the sender's address:
//   1. the subscriber whose own sensor has that address, else
//   2. the first subscriber that knows that address as one of the sensors,
//   else the datagram is dropped (it is not from a connected sensor).
// The socket is closed when its last subscriber leaves.
//
// Thread contract: all functions are static and may be called from any
// thread; a process-wide mutex guards the table of ports and subscriptions.
// Each port's socket lives in a thread of its own. A subscriber receives its
// datagrams through `deliver`, queued into the subscriber's thread (the call
// is dropped if the subscriber object is gone by then). unsubscribe() stops
// the port's thread when it was the last subscriber and waits at most
// 1000 ms for it (a late thread is left to finish and keeps its port open
// until then); it must not be called while holding a lock the receiving
// thread could need.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class QObject;

class EventMessageUdpReceiver
{
public:
    using Deliver = std::function<void(const QString &senderAddress, const QByteArray &datagram)>;

    static constexpr quint16 defaultPort = 62200;
    static const char *const multicastGroup;  // "239.255.43.21"

    // Subscribes `subscriber` (replacing an earlier subscription of it) to the
    // datagrams of `port` (0 means defaultPort). With `multicast` the port's
    // socket joins the multicast group. `ownAddress` is the dotted address of
    // the subscriber's own sensor, `knownAddresses` those of every sensor it
    // accepts lines from. Returns false with `error` set when the port cannot
    // be bound; a failed multicast join is only reported in `error`.
    static bool subscribe(QObject *subscriber, quint16 port, bool multicast,
                          const QString &ownAddress, const QStringList &knownAddresses,
                          const Deliver &deliver, QString *error = nullptr);

    // Updates the addresses of an existing subscription; no effect otherwise.
    static void setAddresses(QObject *subscriber, const QString &ownAddress,
                             const QStringList &knownAddresses);

    // Ends the subscription of `subscriber`, if any.
    static void unsubscribe(QObject *subscriber);

    // The port `subscriber` is subscribed to, 0 when none.
    static quint16 subscribedPort(const QObject *subscriber);

    // Ports with an open socket (tests).
    static QList<quint16> openPorts();
};
