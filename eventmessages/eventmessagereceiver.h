#pragma once
// One UDP socket per local port for the event messages of all sensors (two
// sockets on one port would duplicate or misroute datagrams). Each datagram
// goes to one subscriber (whose own sensor has the sender's address, else the
// first that knows it), batched: what came within batchMs, read in one go.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

class QObject;

// Thread contract: static functions, callable from any thread; a mutex guards
// the table of ports. Each port has its own thread (a plain poll() loop, not
// an event loop; closing the port wakes it), where `deliver` runs under
// a process-wide delivery mutex (then whatever `deliver` takes, then the
// table's); it must not call this class, and is never called once
// unsubscribe() has returned; the last subscriber's waits at most 1000 ms
// for the port's thread (never call it holding a lock `deliver` may take).
class EventMessageUdpReceiver
{
public:
    struct Datagram {
        QString senderAddress;  // dotted IPv4 text
        QByteArray data;
    };
    using Deliver = std::function<void(const QVector<Datagram> &datagrams)>;

    static constexpr quint16 defaultPort = 62200;
    // Longest a datagram waits in the port's thread for others to join it:
    // the port's thread and the subscribers wake once per batch, not once
    // per datagram (while datagrams keep coming, the port's thread reads on
    // this beat without waiting for the next one to be signalled). Each
    // batch costs the window one fill and one repaint, whatever it holds;
    // lines reach the screen at most this much later, and with what a
    // loaded machine adds, still inside the 70 ms in which a list reads
    // as live.
    static constexpr int batchMs = 30;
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

    // Test seam: called in a port's thread with every batch it has taken
    // and not yet handed over, before the delivery mutex (null: none).
    static void setHandOverHook(std::function<void(quint16 port)> hook);
};
