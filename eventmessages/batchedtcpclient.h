#pragma once
// A TCP client that reads in batches, as the UDP port's reader does: data
// that arrives starts a batch, and at the next beat of batchMs (eventbeat.h,
// the UDP port's beat too) everything the socket holds is read in one go
// and handed on in one `received`. While data keeps coming
// it reads on that beat without being signalled, so a stream of small
// segments wakes its thread once per batch instead of once per segment
// (a QTcpSocket reads, and wakes its thread, for every segment).
// Thread contract: an object of the thread it lives in; every function and
// signal runs there (signals are emitted directly, so a receiver may close
// or reconnect from inside one). state() alone may be read from any thread.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>

class QSocketNotifier;
class QTimer;

class BatchedTcpClient : public QObject
{
    Q_OBJECT
public:
    enum State { Unconnected, Connecting, Connected };
    // Most bytes one batch takes; what is left is read on the next beat.
    static constexpr int maxBatchBytes = 1 << 20;

    BatchedTcpClient(int batchMs, QObject *parent = nullptr);
    ~BatchedTcpClient() override;

    // Closes what is open, then connects to `host` (an address, else a name
    // looked up here) on `port`; a connection not made within `timeoutMs`
    // is given up (state() back to Unconnected, `failed` emitted).
    void connectToHost(const QString &host, quint16 port, int timeoutMs);
    // Closes the connection without a signal; what was not read is dropped.
    void close();
    State state() const { return state_.load(); }
    QString errorString() const { return error_; }

signals:
    void connected();
    // The bytes of one batch, in order.
    void received(const QByteArray &data);
    // The peer closed the connection or it broke; what came before it has
    // been handed on.
    void disconnected();
    // The connection could not be made (errorString() says why).
    void failed();

private:
    void finishConnect();
    void readBatch();
    void fail(const QString &why);
    void dropNotifiers();

    const int batchMs_;
    int fd_ = -1;
    std::atomic<State> state_{Unconnected};
    QString error_;
    QSocketNotifier *readable_ = nullptr;  // armed while no batch runs
    QSocketNotifier *writable_ = nullptr;  // while connecting
    QTimer *batch_ = nullptr;
    QTimer *connectDeadline_ = nullptr;
};
