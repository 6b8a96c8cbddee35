// MainWindow: the event messages of both sensors and of the local tracker,
// their lists, the counting tables by zone and vehicle class, the event log,
// and the two event-message workers that receive them.
//
// Thread contract: GUI thread only; the workers' lines arrive queued.

#include "mainwindow.h"
#include <QTableView>
#include <QFontMetrics>
#include <QStyle>
#include <QHeaderView>
#include "ui_mainwindow.h"

#include "eventlinedelegate.h"
#include "eventlistfollower.h"
#include "eventmessageworker.h"
#include "messageinfo.h"
#include "platform.h"
#include "prompts.h"
#include "vmr6400api.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>
#include <QStandardItemModel>
#include <QTextStream>
#include <QTimer>

#include <cstring>

namespace {

constexpr int kListKeepsAfterTrim = 10;  // more than this: the oldest goes
constexpr quint16 kDefaultUdpPort = 62200;

} // namespace

void MainWindow::setupEventMessageWorkers()
{
    // Each row draws its text again while it moves up the list; a counted
    // line redraws the cells it changes.
    for (QListWidget *w : {ui->listEventMessages1, ui->listEventMessages2}) {
        w->setItemDelegate(new EventLineDelegate(w));
        EventListFollower::follow(w);
    }
    for (QTableView *t : {ui->tableViewTrafficCounting1, ui->tableViewTrafficCounting2})
        t->setItemDelegate(new EventLineDelegate(t, EventLineDelegate::Sizes::Standard));
    resetCountingLists(0);
    resetCountingLists(1);
    updateCountingTable(0);
    updateCountingTable(1);

    for (int n = 0; n < 2; ++n) {
        auto &slot = n == 0 ? appData1 : appData2;
        slot.reset(new applicationdataclass(nullptr));
        applicationdataclass *worker = slot.get();
        connect(worker, &applicationdataclass::signalWriteStatusbar, this,
                &MainWindow::slotWriteStatusbar);
        connect(worker, &applicationdataclass::signalDataMessageReceived, this,
                &MainWindow::slotDataMessageProcessing);
    }
    connect(this, &MainWindow::signalInitUDPSocket_Sensor1, appData1.get(),
            &applicationdataclass::slotInitUDPSocket);
    connect(this, &MainWindow::signalInitUDPSocket_Sensor2, appData2.get(),
            &applicationdataclass::slotInitUDPSocket);
    connect(this, &MainWindow::signalCloseSocket_Sensor1, appData1.get(),
            &applicationdataclass::slotCloseSocket);
    connect(this, &MainWindow::signalCloseSocket_Sensor2, appData2.get(),
            &applicationdataclass::slotCloseSocket);
    connect(this, &MainWindow::signalSetConnectedAddress_Sensor1, appData1.get(),
            &applicationdataclass::slotSetConnectedAddress);
    connect(this, &MainWindow::signalSetConnectedAddress_Sensor2, appData2.get(),
            &applicationdataclass::slotSetConnectedAddress);
    connect(this, &MainWindow::signalInitTCPSocket_Sensor1, appData1.get(),
            &applicationdataclass::slotInitTCPSocket);
    connect(this, &MainWindow::signalInitTCPSocket_Sensor2, appData2.get(),
            &applicationdataclass::slotInitTCPSocket);
    connect(this, &MainWindow::signalCloseTCPSocket_Sensor1, appData1.get(),
            &applicationdataclass::slotCloseTCPSocket);
    connect(this, &MainWindow::signalCloseTCPSocket_Sensor2, appData2.get(),
            &applicationdataclass::slotCloseTCPSocket);
}

void MainWindow::DisconnectAndDelete::operator()(applicationdataclass *worker) const
{
    // Nothing the worker still has queued may reach a window being torn down.
    QObject::disconnect(worker, nullptr, nullptr, nullptr);
    platform::deleteWorker(worker); // closes its sockets and stops its thread
}

qint64 MainWindow::restartMessageTimer()
{
    if (!messageTimer.isValid()) {
        messageTimer.start();
        return 0;
    }
    const qint64 elapsed = messageTimer.elapsed();
    if (elapsed >= 50)
        messageTimer.restart();
    return elapsed;
}

void MainWindow::resetCountingLists(uint8_t sensorNumber)
{
    (sensorNumber == 0 ? countingList1 : countingList2) = newCountingList();
}

void MainWindow::updateCountingTable(uint8_t sensorNumber)
{
    QStandardItemModel *model = sensorNumber == 0 ? countingModel1 : countingModel2;
    const QList<countingEntry> &list = sensorNumber == 0 ? countingList1 : countingList2;
    if (!model)
        return;
    QTableView *view1 = ui->tableViewTrafficCounting1;
    QTableView *view2 = ui->tableViewTrafficCounting2;
    // One refresh for the whole table instead of 384 single-cell updates.
    const bool blocked1 = view1->blockSignals(true);
    const bool blocked2 = view2->blockSignals(true);
    const bool blockedModel = model->blockSignals(true);
    for (int i = 0; i < list.size(); ++i) {
        const countingEntry &e = list.at(i);
        model->setData(model->index(0, i), e.pedestBike, Qt::EditRole);
        model->setData(model->index(1, i), e.car, Qt::EditRole);
        model->setData(model->index(2, i), e.smallTruck, Qt::EditRole);
        model->setData(model->index(3, i), e.bigTruck, Qt::EditRole);
        model->setData(model->index(4, i), e.queueLength, Qt::EditRole);
        model->setData(model->index(5, i), e.msgCount, Qt::EditRole);
    }
    view1->blockSignals(blocked1);
    view2->blockSignals(blocked2);
    model->blockSignals(blockedModel);
    // The whole range changed, so the views redraw every cell.
    if (model->rowCount() > 0 && model->columnCount() > 0)
        emit model->dataChanged(model->index(0, 0),
                                model->index(model->rowCount() - 1, model->columnCount() - 1), {});
    countingColumnFits[sensorNumber == 0 ? 0 : 1].clear();
    widenCountingColumns(sensorNumber == 0 ? view1 : view2);
}

void MainWindow::widenCountingColumns(QTableView *view)
{
    QAbstractItemModel *model = view ? view->model() : nullptr;
    if (!model)
        return;
    for (int column = 0; column < model->columnCount(); ++column)
        widenCountingColumn(view, column);
}

void MainWindow::widenCountingColumn(QTableView *view, int column)
{
    // The columns were sized to their contents while the table was empty:
    // a column grows when its longest figure no longer fits, so that counts
    // of any number of digits stay readable. Only the longest text of the
    // column is measured; the exact resize runs when it is too wide.
    QAbstractItemModel *model = view ? view->model() : nullptr;
    if (!model || column < 0 || column >= model->columnCount())
        return;
    const QFontMetrics metrics(view->font());
    const int padding = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    QString longest;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QString text = model->index(row, column).data(Qt::DisplayRole).toString();
        if (text.size() > longest.size())
            longest = text;
    }
    if (view->horizontalHeader()->sectionSize(column) < metrics.horizontalAdvance(longest) + padding)
        view->resizeColumnToContents(column);
}

namespace {

// The characters a count takes on show.
int countLength(int32_t v)
{
    int n = v < 0 ? 2 : 1;
    for (int64_t m = qAbs(int64_t(v)); m >= 10; m /= 10)
        ++n;
    return n;
}

} // namespace

void MainWindow::updateCountingCells(uint8_t sensorNumber, int zoneIndex,
                                     const countingEntry &before)
{
    QStandardItemModel *model = sensorNumber == 0 ? countingModel1 : countingModel2;
    const QList<countingEntry> &list = sensorNumber == 0 ? countingList1 : countingList2;
    if (!model || zoneIndex < 0 || zoneIndex >= list.size() || zoneIndex >= model->columnCount())
        return;
    // A counted line changes one zone, mostly two of its cells (its class and
    // the message count): only those are set, and each repaints only itself.
    const countingEntry &e = list.at(zoneIndex);
    // A figure that got longer may no longer fit its column.
    QTableView *view = sensorNumber == 0 ? ui->tableViewTrafficCounting1
                                         : ui->tableViewTrafficCounting2;
    QVector<int> &fits = countingColumnFits[sensorNumber == 0 ? 0 : 1];
    const auto *delegate = dynamic_cast<const EventLineDelegate *>(view->itemDelegate());
    bool widen = false;
    auto longer = [&](const QVariant &now) {
        if (!delegate) {
            widen = true;
            return;
        }
        const int width = delegate->textWidth(now.toString(), view->font());
        if (fits.size() != model->columnCount())
            fits.fill(0, model->columnCount());
        if (width > fits.at(zoneIndex)) {
            widen = true;
            fits[zoneIndex] = width;
        }
    };
    auto count = [&](int row, int32_t now, int32_t was) {
        if (now == was)
            return;
        model->setData(model->index(row, zoneIndex), now, Qt::EditRole);
        if (countLength(now) > countLength(was))
            longer(now);
    };
    count(0, e.pedestBike, before.pedestBike);
    count(1, e.car, before.car);
    count(2, e.smallTruck, before.smallTruck);
    count(3, e.bigTruck, before.bigTruck);
    // Compared as bits: a NaN queue length read from a line is shown as sent.
    if (std::memcmp(&e.queueLength, &before.queueLength, sizeof e.queueLength) != 0) {
        model->setData(model->index(4, zoneIndex), e.queueLength, Qt::EditRole);
        longer(e.queueLength);
    }
    count(5, e.msgCount, before.msgCount);
    if (widen)
        widenCountingColumn(view, zoneIndex);
}

void MainWindow::flushEventMessageLists()
{
    if (eventLogStream && eventLogFile && eventLogFile->isOpen())
        eventLogStream->flush();
    if (!eventListBatchOpen)
        return;
    eventListBatchOpen = false;
    if (eventListFlushTimer)
        eventListFlushTimer->stop();
    eventListsFilled.start();
    QListWidget *lists[2] = {ui->listEventMessages1, ui->listEventMessages2};
    for (int n = 0; n < 2; ++n) {
        EventListBatch &b = eventListBatch[n];
        EventListFollower::replaceLines(lists[n], b.dropOld, b.added);
        b = EventListBatch();
    }
}

void MainWindow::slotDataMessageProcessing(uint8_it sensorNumber, QString DataMessage)
{
    restartMessageTimer();
    QList<countingEntry> &list = sensorNumber == 0 ? countingList1 : countingList2;

    QString line = DataMessage;
    line.remove(QLatin1Char('\n'));

    // The lists take the line when next filled (flushEventMessageLists). What
    // they will hold is worked out here, line by line, by the rule they
    // follow: both lists are trimmed on every line, whichever sensor it came
    // from, then the line is appended to its sensor's list.
    if (!eventListBatchOpen) {
        eventListBatchOpen = true;
        eventListBatch[0].shown = ui->listEventMessages1->count();
        eventListBatch[1].shown = ui->listEventMessages2->count();
        if (!eventListFlushTimer) {
            eventListFlushTimer = new QTimer(this);
            eventListFlushTimer->setSingleShot(true);
            eventListFlushTimer->setTimerType(Qt::PreciseTimer);
            connect(eventListFlushTimer, &QTimer::timeout, this,
                    &MainWindow::flushEventMessageLists);
        }
        // At the end of this turn, unless the lists were filled less than
        // kEventListFlushMs ago: then when that much time has passed.
        const qint64 since = eventListsFilled.isValid() ? eventListsFilled.elapsed()
                                                        : qint64(kEventListFlushMs);
        eventListFlushTimer->start(int(qBound<qint64>(0, kEventListFlushMs - since, kEventListFlushMs)));
    }
    for (EventListBatch &b : eventListBatch) {
        if (b.shown - b.dropOld + b.added.size() > kListKeepsAfterTrim) {
            if (b.dropOld < b.shown)
                ++b.dropOld;
            else
                b.added.removeFirst();
        }
    }
    if (sensorNumber == 0 || sensorNumber == 1)
        eventListBatch[sensorNumber].added.append(line);

    // On file by the end of this turn, in one write for all its lines.
    if (eventLogStream && eventLogFile && eventLogFile->isOpen()) {
        if (!eventLogFlushQueued) {
            eventLogFlushQueued = true;
            QMetaObject::invokeMethod(this, [this] {
                eventLogFlushQueued = false;
                if (eventLogStream && eventLogFile && eventLogFile->isOpen())
                    eventLogStream->flush();
            }, Qt::QueuedConnection);
        }
        // "Sensor<n>;" as the stream writes the number, made once per sensor.
        static const QString prefixes[2] = {QStringLiteral("Sensor0;"), QStringLiteral("Sensor1;")};
        if (sensorNumber < 2)
            *eventLogStream << prefixes[sensorNumber] << line << '\n';
        else
            *eventLogStream << "Sensor" << int(sensorNumber) << ';' << line << '\n';
    }

    const EventMessageCount count = parseEventMessageForCounting(line);
    if (count.kind == EventMessageCount::Error) {
        slotWriteStatusbar(eventMessageConversionError());
        return;
    }
    if (count.kind == EventMessageCount::Ignored || countingPaused)
        return;
    const int zoneIndex = count.zone - 1;
    const countingEntry before =
        zoneIndex >= 0 && zoneIndex < list.size() ? list.at(zoneIndex) : countingEntry();
    if (applyEventMessageCount(list, count))
        updateCountingCells(sensorNumber == 0 ? 0 : 1, zoneIndex, before);
}

void MainWindow::slotReceiveEventMessageList(QList<tt_event_message_t> EventMessageList)
{
    for (const tt_event_message_t &m : EventMessageList) {
        const int length = qBound(0, int(m.length), int(sizeof(m.text)));
        if (length == 0)
            continue;
        slotDataMessageProcessing(0, QString::fromLatin1(m.text, length));
    }
}

void MainWindow::slotResetQueueLength(uint8_t sensorNumber, uint8_it Zone)
{
    QList<countingEntry> &list = sensorNumber == 0 ? countingList1 : countingList2;
    if (Zone >= list.size())
        return;
    list[Zone].queueLength = 0.0f;
    updateCountingTable(sensorNumber == 0 ? 0 : 1);
}

void MainWindow::slotStoreScreenshot(QString filename, QString output_path)
{
    if (!screen)
        return;
    const QRect g = screen->geometry();
    screenshotPixmap = screen->grabWindow(0, 0, 0, g.width(), g.height());
    screenshotPixmap.save(output_path + QLatin1Char('/') + filename + QStringLiteral(".png"));
}

void MainWindow::slotClearData()
{
    for (QStandardItemModel *model : {objectListModel1, objectListModel2}) {
        if (!model)
            continue;
        for (int row = 0; row < model->rowCount(); ++row) {
            for (int col = 0; col < 7 && col < model->columnCount(); ++col) {
                model->setData(model->index(row, col), QString(), Qt::EditRole);
                model->setData(model->index(row, col), QColor(Qt::transparent), Qt::BackgroundRole);
            }
        }
    }
}

void MainWindow::on_checkBoxTCPIPmessages_clicked(bool checked)
{
    for (int n = 0; n < 2; ++n) {
        QAction *connectAction = n == 0 ? ui->actionConnect1 : ui->actionConnect2;
        if (connectAction->text() != QStringLiteral("Disconnect Sensor %1").arg(n + 1))
            continue;  // not connected: the check box only records the choice
        if (checked) {
            if (n == 0) {
                emit signalCloseSocket_Sensor1();
                emit signalInitTCPSocket_Sensor1(0);
            } else {
                emit signalCloseSocket_Sensor2();
                emit signalInitTCPSocket_Sensor2(1);
            }
            continue;
        }
        if (n == 0)
            emit signalCloseTCPSocket_Sensor1();
        else
            emit signalCloseTCPSocket_Sensor2();
        int32_t mode = 0;
        uint16_t port = kDefaultUdpPort;
        uint8_t ip[4] = {0, 0, 0, 0};
        APIHandle_t handle = n == 0 ? handle1 : handle2;
        if (!handle
            || VMR6400_getUdpSettings(handle, &mode, &port, &ip[0], &ip[1], &ip[2], &ip[3]) != 0) {
            mode = 0;
            port = kDefaultUdpPort;
        }
        if (n == 0)
            emit signalInitUDPSocket_Sensor1(0, mode, port, ip[0], ip[1], ip[2], ip[3]);
        else
            emit signalInitUDPSocket_Sensor2(1, mode, port, ip[0], ip[1], ip[2], ip[3]);
    }
}

void MainWindow::on_pushButtonClearList_clicked()
{
    // Lines that arrived before the click are cleared with the rest.
    flushEventMessageLists();
    const int tab = ui->tabWidgetEventmessages->currentIndex();
    if (tab == 0)
        ui->listEventMessages1->clear();
    else if (tab == 1)
        ui->listEventMessages2->clear();
}

void MainWindow::closeEventLog()
{
    if (eventLogStream) {
        eventLogStream->flush();
        eventLogStream.reset();
    }
    if (eventLogFile) {
        eventLogFile->close();
        eventLogFile.reset();
    }
}

void MainWindow::on_pushButtonLogEvents_clicked()
{
    if (!ui->pushButtonLogEvents->isChecked()) {
        closeEventLog();
        return;
    }
    closeEventLog();
    // The filter offers only ".log"; a name typed without any suffix gets it.
    const QString name = Prompts::instance().saveFileName(nullptr, QStringLiteral("Save Messages to file"),
                                                          QDir::homePath(),
                                                          QStringLiteral("Logfile(*.log)"),
                                                          QStringLiteral("log"));
    if (name.isEmpty()) {
        ui->pushButtonLogEvents->setChecked(false);
        return;
    }
    eventLogFile.reset(new QFile(name));
    if (eventLogFile->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        eventLogStream.reset(new QTextStream(eventLogFile.get()));
        // The log reads the same as one written on a Windows workstation.
        eventLogStream->setCodec(platform::localCodec());
        return;
    }
    Prompts::instance().critical(nullptr, QStringLiteral("Verdanta SE"),
                                 QStringLiteral("Error! Can\u00B4t open File!"));
    eventLogFile.reset();
    // Logging is off, and the button says so.
    ui->pushButtonLogEvents->setChecked(false);
}

void MainWindow::on_pushReset_clicked()
{
    const int tab = ui->tabWidgetTrafficCounting->currentIndex();
    if (tab != 0 && tab != 1)
        return;
    resetCountingLists(uint8_t(tab));
    updateCountingTable(uint8_t(tab));
}

void MainWindow::on_pushPauseResume_clicked()
{
    if (ui->pushPauseResume->text() == QLatin1String("Pause")) {
        ui->pushPauseResume->setText(QStringLiteral("Resume"));
        countingPaused = true;
    } else {
        ui->pushPauseResume->setText(QStringLiteral("Pause"));
        countingPaused = false;
    }
}

void MainWindow::on_pushButtonMessageInfo_clicked()
{
    messageinfo dialog(nullptr);
    dialog.exec();
}
