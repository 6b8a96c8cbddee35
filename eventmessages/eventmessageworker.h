#pragma once
// The event-message worker of one sensor: receives its event messages over
// TCP (port 62150) or UDP (62200 when unset, optionally multicast), cuts them
// into lines and hands each line, with the 0-based sensor number, to the
// main window; the lines of one batch travel together.
// Thread contract: slots and the TCP path run in the worker's own thread;
// UDP datagrams are cut, and their lines emitted, in the port's thread
// (receiveDatagrams, called only while subscribed). `mutex` guards the
// addresses, `sensorNumber`, the socket state and the UDP line buffers; no
// signal is emitted under it. Signals reach the GUI thread queued.

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>

#include "eventmessagelines.h"
#include "eventmessagereceiver.h"
#include "vmr6400types.h"
#include "workerthread.h"

// The scalar names of signal and slot signatures (a repeated typedef of the
// same type is harmless where another header declares them too).
typedef uint8_t uint8_it;
typedef uint16_t uint16_it;

class BatchedTcpClient;

class applicationdataclass : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 tcpPort = 62150;
    static constexpr quint16 defaultUdpPort = 62200;
    static constexpr int tcpConnectTimeoutMs = 5000;
    static constexpr int stopWaitMs = 1000;

    explicit applicationdataclass(QObject *parent = nullptr);
    ~applicationdataclass() override;

    // GUI thread: closes both sockets in the worker's thread and waits at
    // most stopWaitMs; false when the thread was left to finish. Owners
    // disconnect the signals and delete with platform::deleteWorker().
    bool stopThread();
    platform::WorkerThread &workerThread() { return lifecycle; }

    // Thread-safe views of the state (tests, diagnostics).
    quint16 udpPort() const;  // the bound UDP port, 0 when none
    QString connectedAddress(uint8_it sensorNumber) const;
    // The TCP client's BatchedTcpClient::State (Unconnected when none).
    int tcpState() const;

signals:
    // One event-message line without its "\n", and the 0-based sensor number.
    void signalDataMessageReceived(uint8_it sensorNumber, QString DataMessage);
    // The same lines, those of one sensor that arrived together, in order;
    // emitted after their single-line signals. A batch holding lines of both
    // sensors gives one signal per run of lines of one sensor.
    void signalDataMessagesReceived(uint8_it sensorNumber, QStringList DataMessages);
    // Emitted by stopThread(); closes the UDP socket in the worker's thread.
    void signalCloseSocket();
    // A text for the main window's status line (receive buffer warnings).
    void signalWriteStatusbar(QString Status);

public slots:
    void slotSetConnectedAddress(uint8_it sensorNumber, QString address);
    void slotInitTCPSocket(uint8_it sensorNumber);
    void slotInitUDPSocket(uint8_it sensorNumber, VMR6400_Udp_Mode_t mode, uint16_it port,
                           uint8_it dstIpPart1, uint8_it dstIpPart2, uint8_it dstIpPart3,
                           uint8_it dstIpPart4);
    void slotCloseSocket();
    void slotCloseTCPSocket();
    void slotTCPconnected();
    void slotTCPdisconnected();

private:
    // From the port's shared EventMessageUdpReceiver, in the port's thread.
    void receiveDatagrams(const QVector<EventMessageUdpReceiver::Datagram> &datagrams);
    // One batch of the TCP client's bytes.
    void receiveTcp(const QByteArray &data);
    void emitLines(uint8_it number, const QStringList &lines);
    QString addressOf(int number) const;  // caller holds `mutex`
    QStringList knownAddresses() const;    // caller holds `mutex`

    platform::WorkerThread lifecycle{QStringLiteral("event-messages"), stopWaitMs};
    mutable QMutex mutex;
    BatchedTcpClient *tcpClient = nullptr;  // child of the worker, null when none
    quint16 boundUdpPort = 0;         // 0 when no UDP socket is open
    int udpSensorNumber = -1;         // the sensor the UDP socket was opened for
    EventMessageLineCutter tcpBuffer;
    QHash<QString, EventMessageLineCutter> udpBuffers;  // by sender address; under `mutex`
    QString sensorAddress1;
    QString sensorAddress2;
    uint8_it sensorNumber = 0;     // the sensor whose line was passed on last
    uint8_it tcpSensorNumber = 0;  // TCP lines keep the number the client was opened for
};
