#pragma once
// The "Event Messages" and "Traffic Counting" docks: the two event-message
// workers, the lists of the last lines, the counting tables, the event log
// and the docks' controls. The main window owns one and forwards its slots.
// Each line is logged and counted as it comes; the lists and the changed
// table cells reach the screen together at the next fill (flush()), at the
// end of the turn in which lines arrive (single lines: kFlushMs after the
// last fill at the soonest), or in the last fill's paint if still to come.
// Thread contract: GUI thread only; the workers' lines arrive queued. The
// workers stop (applicationdataclass::stopWaitMs each) when the panel goes,
// before the owner of the sensor handles closes them.

#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTextStream>
#include <QVector>

#include <functional>
#include <memory>

#include "eventmessagecounting.h"
#include "tt_types.h"
#include "vmr6400types.h"

class QListView;
class QPushButton;
class QTabWidget;
class QTableView;
class QTimer;
class CountingTableModel;
class EventLineModel;
class applicationdataclass;

typedef uint8_t uint8_it;
typedef uint16_t uint16_it;

class EventMessagePanel : public QObject
{
    Q_OBJECT
public:
    // The widgets of the two docks (the main window's form keeps them).
    struct Widgets {
        QListView *lists[2] = {nullptr, nullptr};    // last lines of Sensor 1, 2
        QTabWidget *messageTabs = nullptr;
        QTableView *tables[2] = {nullptr, nullptr}; // counting, a CountingTableModel set on each
        QTabWidget *countingTabs = nullptr;
        QPushButton *logButton = nullptr;            // "Enable Logging"
        QPushButton *pauseButton = nullptr;          // "Pause" / "Resume"
    };

    explicit EventMessagePanel(const Widgets &widgets, QObject *parent = nullptr);
    ~EventMessagePanel() override;

    // The worker of Sensor 1 (0) or Sensor 2 (1).
    applicationdataclass *worker(int sensorNumber) const;

    // One line of a sensor (0-based number; another number lists nothing)
    // or of the local tracker: listed, logged and counted.
    void processLine(uint8_it sensorNumber, const QString &line);
    void processLines(uint8_it sensorNumber, const QStringList &lines);
    // The local tracker's lines, all for Sensor 1.
    void processTrackerMessages(const QList<tt_event_message_t> &messages);
    // Shows the lines and counts that arrived since the last fill: a burst
    // costs one list update and one repaint of the cells it changed (only
    // the last 11 lines of it are ever shown). It runs at the end of the
    // turn in which lines arrive (single lines: kFlushMs after the last
    // fill when that was sooner); "Clear List" and tests call it to see
    // what has arrived.
    void flush();

    // The controls of the two docks.
    void clearList();           // "Clear List": the list of the current tab
    void toggleLogging();       // "Enable Logging", by the button's new state
    void closeLog();
    void resetCounter();        // "Reset Counter": the table of the current tab
    void togglePause();         // "Pause" / "Resume"
    void showMessageInfo();     // "Message Info"
    // The "Receive messages over TCP/IP" check box: re-opens the sockets of
    // each connected sensor. `readUdpSettings` reads a sensor's UDP output
    // settings as VMR6400_getUdpSettings does (the caller runs it off the
    // GUI thread); a failed or abandoned read takes the default port.
    using UdpSettingsReader = std::function<int(APIHandle_t, int32_t *, uint16_t *, uint8_t *, uint8_t *,
                                                uint8_t *, uint8_t *)>;
    void switchTransport(bool tcp, const bool connected[2], const APIHandle_t handles[2],
                         const UdpSettingsReader &readUdpSettings);
    void resetQueueLength(uint8_t sensorNumber, uint8_it zone);

    void updateCountingTable(uint8_t sensorNumber);
    void resetCountingLists(uint8_t sensorNumber);
    qint64 restartMessageTimer();

    // State, for the window's probe.
    const QList<countingEntry> &countingList(int sensorNumber) const;
    bool countingPaused() const { return paused; }
    // The lines list `sensorNumber` (0 or 1) shows.
    const EventLineModel *lines(int sensorNumber) const { return lineModels[sensorNumber == 0 ? 0 : 1]; }
    const QFile *logFile() const { return eventLogFile.get(); }
    const QTextStream *logStream() const { return eventLogStream.get(); }

    // The sensors' lines come in batches on the readers' beat
    // (EventMessageUdpReceiver::batchMs), each filled as it comes; this
    // bounds how often single lines (the local tracker's) are painted.
    static constexpr int kFlushMs = 30;

signals:
    // A text for the status line (conversion errors, buffer warnings).
    void statusMessage(QString text);
    // What the check box asks of the workers; the window sends them on as
    // its own _Sensor1 / _Sensor2 signals.
    void closeUdpRequested(uint8_it sensorNumber);
    void openTcpRequested(uint8_it sensorNumber);
    void closeTcpRequested(uint8_it sensorNumber);
    void openUdpRequested(uint8_it sensorNumber, VMR6400_Udp_Mode_t mode, uint16_it port,
                          uint8_it dstIpPart1, uint8_it dstIpPart2, uint8_it dstIpPart3,
                          uint8_it dstIpPart4);

protected:
    bool event(QEvent *event) override;
    // A list hidden behind its tab when lines came goes to its newest line
    // when shown.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static QEvent::Type fillPaintedEvent();
    void widenCountingColumns(QTableView *view);
    void widenCountingColumn(QTableView *view, int column);
    // Has table `table`'s model announce the zones counted since the last
    // fill, and widens a column when a figure outgrows it.
    void showCountedCells(int table);
    // `paced`: a worker's batch, which comes on the readers' beat and is
    // filled at the end of its turn whatever came before it.
    void scheduleFlush(bool paced);
    void postFlush();

    Widgets ui;
    // The counting tables' models (the views' own); each holds and writes
    // its sensor's counts.
    CountingTableModel *models[2] = {nullptr, nullptr};
    EventLineModel *lineModels[2] = {nullptr, nullptr};  // children of the panel
    bool scrollWhenShown[2] = {false, false};
    bool paused = false;
    // Per counting table and zone column: the widest figure (summed
    // character advances) known to fit its column, so that a figure only as
    // wide is not measured again; forgotten at every full refresh.
    QVector<int> countingColumnFits[2];
    QElapsedTimer messageTimer;
    // The lines of one list waiting for the next fill: `dropOld` lines to
    // take from the front of what the list held (`shown`) when the batch
    // began, then `added` to append.
    struct ListBatch {
        int shown = 0;
        int dropOld = 0;
        QStringList added;
    };
    ListBatch listBatch[2];
    bool batchOpen = false;
    QTimer *flushTimer = nullptr;  // child of the panel
    bool flushQueued = false;      // a fill is posted to the end of the turn
    bool fillPaintPending = false; // the last fill is not painted yet
    QElapsedTimer filled;          // since the last fill
    bool logFlushQueued = false;

    // Writes out the log's pending lines; a failed write ends logging and is
    // reported.
    void flushLog();
    // The event log (null while logging is off); the stream goes first.
    std::unique_ptr<QFile> eventLogFile;
    std::unique_ptr<QTextStream> eventLogStream;

    // Cuts every connection a worker sends on before deleting it, so that
    // nothing it still has queued reaches a panel being torn down.
    struct DisconnectAndDelete {
        void operator()(applicationdataclass *worker) const;
    };
    std::unique_ptr<applicationdataclass, DisconnectAndDelete> workers[2];
};
