#pragma once
// Sensor discovery: while the connect dialog is open, asks every usable local
// address by multicast DNS for the sensors' service type and hands the list
// of answering sensors to the dialog whenever it changes. One exists at a time.
// Thread contract: the object lives in its own thread, where every cycle
// runs: the constructor queues the first, each later one is scheduled by the
// one before. The slots are meant to be reached queued (slotGetList queued
// by the constructing thread answers after the first cycle). `listMutex`
// guards `currentList`, `publishedList` and the address members; `cycling`
// is atomic, and a cycle looks at it every 50 ms while it listens.

#include "discoverywire.h"
#include "workerthread.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <cstdint>

#include <netinet/in.h>

class mDNS : public QObject
{
    Q_OBJECT
public:
    // A cycle listens for at most 4000 ms, but ends 50 ms after a stop.
    static constexpr int stopDeadlineMs = 6000;

    mDNS();
    ~mDNS() override;

    // GUI thread: clears `cycling` and waits at most stopDeadlineMs (a running
    // cycle ends its listening and publishes nothing); false when the thread
    // was left to finish. Owners delete with platform::deleteWorker().
    bool stopThread();
    platform::WorkerThread &workerThread() { return lifecycle; }

    // One open query socket of a cycle.
    struct QuerySocket
    {
        int fd = -1;
        int family = AF_INET;
        int ifIndex = 0;
        QByteArray localAddress;   // 4 or 16 bytes, network order
        QByteArray netmask;        // 4 or 16 bytes
        int sendResult = -1;       // 0 sent, -1 failed
    };

    // The usable local addresses as sockets, at most 32 (adapter up and
    // running; IPv4, 127.0.0.1 included but never taken as the machine's own
    // address; IPv6 in the preferred state except ::1 and ::ffff:127.0.0.1).
    // Public for tests.
    QList<QuerySocket> openSockets();
    // Whether `from` (as recvfrom gave it) may answer on `socket`: an answer
    // must come from port 5353 and from the socket's own link.
    static bool acceptSender(const QuerySocket &socket, const sockaddr_storage &from);
    // The period of the query cycles in ms (any thread).
    uint32_t cycleTime() const { return cycletime.load(); }

signals:
    void signalTimerStop();
    void signalSendList(QList<systemInfo> sysList);

public slots:
    void slotStartQuery();
    void slotGetList();
    void slotStopQuery();
    void slotSetCycletime(uint32_t ui32_cycletime);

private:
    void closeSockets(QList<QuerySocket> &sockets);
    void scheduleNext(int delayMs);

    QTimer *timer;
    platform::WorkerThread lifecycle{QStringLiteral("discovery"), stopDeadlineMs};
    std::atomic<uint32_t> cycletime{5000};
    std::atomic<bool> cycling{false};
    QList<systemInfo> currentList;
    QList<systemInfo> publishedList;
    bool hasIpv4 = false;
    bool hasIpv6 = false;
    quint8 localIpv4[4] = {};
    quint8 localIpv6[16] = {};

    QMutex listMutex;
    QTimer *cycleTimer = nullptr; // lives in the worker thread; schedules the next cycle
};
