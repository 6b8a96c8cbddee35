#include "eventmessagepanel.h"

#include "countingtablemodel.h"
#include "eventlinedelegate.h"
#include "eventlinemodel.h"
#include "eventmessagereceiver.h"
#include "eventmessageworker.h"
#include "messageinfo.h"
#include "platform.h"
#include "prompts.h"
#include "savenames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QHeaderView>
#include <QListView>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

namespace {

constexpr int kListKeepsAfterTrim = 10;  // more than this: the oldest goes
constexpr quint16 kDefaultUdpPort = 62200;

} // namespace

EventMessagePanel::EventMessagePanel(const Widgets &widgets, QObject *parent)
    : QObject(parent), ui(widgets)
{
    for (int n = 0; n < 2; ++n)
        models[n] = ui.tables[n] ? qobject_cast<CountingTableModel *>(ui.tables[n]->model()) : nullptr;
    // Each row draws its text again while it moves up the list; a counted
    // line redraws the cells it changes. The delegate hears of the model it
    // is made with.
    for (int n = 0; n < 2; ++n) {
        lineModels[n] = new EventLineModel(this);
        ui.lists[n]->setModel(lineModels[n]);
        ui.lists[n]->setItemDelegate(new EventLineDelegate(ui.lists[n]));
        ui.lists[n]->installEventFilter(this);
    }
    for (QTableView *t : ui.tables)
        t->setItemDelegate(new EventLineDelegate(t, EventLineDelegate::Sizes::Standard));
    resetCountingLists(0);
    resetCountingLists(1);
    updateCountingTable(0);
    updateCountingTable(1);

    for (auto &slot : workers) {
        slot.reset(new applicationdataclass(nullptr));
        applicationdataclass *worker = slot.get();
        connect(worker, &applicationdataclass::signalWriteStatusbar, this,
                &EventMessagePanel::statusMessage);
        connect(worker, &applicationdataclass::signalDataMessagesReceived, this,
                &EventMessagePanel::processLines);
    }
}

EventMessagePanel::~EventMessagePanel()
{
    workers[0].reset();
    workers[1].reset();
    closeLog();
}

applicationdataclass *EventMessagePanel::worker(int sensorNumber) const
{
    return sensorNumber == 0 ? workers[0].get() : sensorNumber == 1 ? workers[1].get() : nullptr;
}

void EventMessagePanel::DisconnectAndDelete::operator()(applicationdataclass *worker) const
{
    // Nothing the worker still has queued may reach a panel being torn down.
    QObject::disconnect(worker, nullptr, nullptr, nullptr);
    platform::deleteWorker(worker); // closes its sockets and stops its thread
}

qint64 EventMessagePanel::restartMessageTimer()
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

const QList<countingEntry> &EventMessagePanel::countingList(int sensorNumber) const
{
    static const QList<countingEntry> none;
    const CountingTableModel *model = models[sensorNumber == 0 ? 0 : 1];
    return model ? model->counts() : none;
}

void EventMessagePanel::resetCountingLists(uint8_t sensorNumber)
{
    if (CountingTableModel *model = models[sensorNumber == 0 ? 0 : 1])
        model->resetCounts();
}

void EventMessagePanel::updateCountingTable(uint8_t sensorNumber)
{
    const int table = sensorNumber == 0 ? 0 : 1;
    CountingTableModel *model = models[table];
    if (!model)
        return;
    // One refresh for the whole table instead of 384 single-cell updates.
    model->showAll();
    countingColumnFits[table].clear();
    widenCountingColumns(ui.tables[table]);
}

void EventMessagePanel::widenCountingColumns(QTableView *view)
{
    QAbstractItemModel *model = view ? view->model() : nullptr;
    if (!model)
        return;
    for (int column = 0; column < model->columnCount(); ++column)
        widenCountingColumn(view, column);
}

void EventMessagePanel::widenCountingColumn(QTableView *view, int column)
{
    // The columns were sized to their contents while the table was empty:
    // a column grows when its longest figure outgrows it, so that counts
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

void EventMessagePanel::showCountedCells(int table)
{
    CountingTableModel *model = models[table];
    if (!model || !model->hasUnannounced())
        return;
    // A counted line changes one zone, mostly two of its cells (its class and
    // the message count): the model announces only those, and each repaints
    // only itself. A figure that got longer may outgrow its column.
    const QVector<QModelIndex> longer = model->announce();
    if (longer.isEmpty())
        return;
    QTableView *view = ui.tables[table];
    QVector<int> &fits = countingColumnFits[table];
    const auto *delegate = dynamic_cast<const EventLineDelegate *>(view->itemDelegate());
    if (fits.size() != model->columnCount())
        fits.fill(0, model->columnCount());
    QSet<int> widen;
    for (const QModelIndex &cell : longer) {
        const int column = cell.column();
        if (!delegate) {
            widen.insert(column);
            continue;
        }
        const int width = delegate->textWidth(cell.data(Qt::DisplayRole).toString(), view->font());
        if (width > fits.at(column)) {
            fits[column] = width;
            widen.insert(column);
        }
    }
    for (int column : widen)
        widenCountingColumn(view, column);
}

void EventMessagePanel::flush()
{
    flushLog();
    // The counts first: the lists' fill may take a turn of its own to paint.
    showCountedCells(0);
    showCountedCells(1);
    if (!batchOpen)
        return;
    batchOpen = false;
    if (flushTimer)
        flushTimer->stop();
    filled.start();
    for (int n = 0; n < 2; ++n) {
        ListBatch &b = listBatch[n];
        if (b.dropOld == 0 && b.added.isEmpty())
            continue;
        lineModels[n]->replaceLines(b.dropOld, b.added);
        QListView *view = ui.lists[n];
        // Laid out within this turn, as what it shows now, rather than by
        // the view's own timer in a later one; scrolling lays it out.
        if (!view->isVisible())
            scrollWhenShown[n] = scrollWhenShown[n] || !b.added.isEmpty();
        else if (!b.added.isEmpty())
            view->scrollToBottom();
        else
            view->doItemsLayout();
        b = ListBatch();
    }
    // The window's repaint is a posted event of low priority: a marker
    // posted behind it says when it has been done.
    if (!fillPaintPending) {
        fillPaintPending = true;
        QCoreApplication::postEvent(this, new QEvent(fillPaintedEvent()), Qt::LowEventPriority);
    }
}

QEvent::Type EventMessagePanel::fillPaintedEvent()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

bool EventMessagePanel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show) {
        for (int n = 0; n < 2; ++n) {
            if (watched == ui.lists[n] && scrollWhenShown[n]) {
                scrollWhenShown[n] = false;
                ui.lists[n]->scrollToBottom();
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

bool EventMessagePanel::event(QEvent *event)
{
    if (event->type() == fillPaintedEvent()) {
        fillPaintPending = false;
        return true;
    }
    return QObject::event(event);
}

void EventMessagePanel::scheduleFlush(bool paced)
{
    if (batchOpen) {
        // A sensor's batch does not wait behind single lines' pace.
        if (paced && flushTimer->isActive()) {
            flushTimer->stop();
            postFlush();
        }
        return;
    }
    batchOpen = true;
    listBatch[0].shown = lineModels[0]->rowCount();
    listBatch[1].shown = lineModels[1]->rowCount();
    if (!flushTimer) {
        flushTimer = new QTimer(this);
        flushTimer->setSingleShot(true);
        flushTimer->setTimerType(Qt::PreciseTimer);
        connect(flushTimer, &QTimer::timeout, this, &EventMessagePanel::flush);
    }
    // At the end of this turn; single lines (the local tracker's) wait
    // until kFlushMs after the last fill when that was sooner. The end of the turn
    // is a posted call rather than a zero timer: it runs behind the other
    // sensor's lines, already queued by the same batch, and the repaint it
    // asks for follows in the same pass of the event loop, not in another.
    // Lines that come while the last fill is still to be painted (the other
    // sensor's part of the same batch, queued just behind) join that paint.
    const qint64 since = filled.isValid() ? filled.elapsed() : qint64(kFlushMs);
    if (!paced && since < kFlushMs && !fillPaintPending) {
        flushTimer->start(int(kFlushMs - since));
        return;
    }
    postFlush();
}

void EventMessagePanel::postFlush()
{
    if (!flushQueued) {
        flushQueued = true;
        QMetaObject::invokeMethod(this, [this] {
            flushQueued = false;
            flush();
        }, Qt::QueuedConnection);
    }
}

void EventMessagePanel::processLines(uint8_it sensorNumber, const QStringList &lines)
{
    if (lines.isEmpty())
        return;
    // The workers hand lines over on the readers' beat, no faster: a batch
    // is filled at the end of its turn, never held back to pace the lists.
    scheduleFlush(true);
    for (const QString &line : lines)
        processLine(sensorNumber, line);
    // The rest of a batch whose first part was filled in this turn, before
    // its paint: filled now, it is painted with it.
    if (fillPaintPending && batchOpen)
        flush();
}

void EventMessagePanel::processLine(uint8_it sensorNumber, const QString &DataMessage)
{
    restartMessageTimer();

    QString line = DataMessage;
    line.remove(QLatin1Char('\n'));

    // The lists take the line when next filled (flush). What they will hold
    // is worked out here, line by line, by the rule they follow: both lists
    // are trimmed on every line, whichever sensor it came from, then the
    // line is appended to its sensor's list.
    scheduleFlush(false);
    for (ListBatch &b : listBatch) {
        if (b.shown - b.dropOld + b.added.size() > kListKeepsAfterTrim) {
            if (b.dropOld < b.shown)
                ++b.dropOld;
            else
                b.added.removeFirst();
        }
    }
    if (sensorNumber == 0 || sensorNumber == 1)
        listBatch[sensorNumber].added.append(line);

    // On file by the end of this turn, in one write for all its lines.
    if (eventLogStream && eventLogFile && eventLogFile->isOpen()) {
        if (!logFlushQueued) {
            logFlushQueued = true;
            QMetaObject::invokeMethod(this, [this] {
                logFlushQueued = false;
                flushLog();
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
        emit statusMessage(eventMessageConversionError());
        return;
    }
    if (count.kind == EventMessageCount::Ignored || paused)
        return;
    // The table shows it at the next fill.
    CountingTableModel *model = models[sensorNumber == 0 ? 0 : 1];
    QString refused;
    if (model && !model->count(count, &refused) && !refused.isEmpty())
        emit statusMessage(refused);
}

void EventMessagePanel::processTrackerMessages(const QList<tt_event_message_t> &messages)
{
    for (const tt_event_message_t &m : messages) {
        const int length = qBound(0, int(m.length), int(sizeof(m.text)));
        if (length == 0)
            continue;
        processLine(0, QString::fromLatin1(m.text, length));
    }
}

void EventMessagePanel::resetQueueLength(uint8_t sensorNumber, uint8_it Zone)
{
    CountingTableModel *model = models[sensorNumber == 0 ? 0 : 1];
    if (model && model->resetQueueLength(Zone))
        updateCountingTable(sensorNumber == 0 ? 0 : 1);
}

void EventMessagePanel::switchTransport(bool tcp, const bool connected[2],
                                        const APIHandle_t handles[2],
                                        const UdpSettingsReader &readUdpSettings)
{
    for (int n = 0; n < 2; ++n) {
        if (!connected[n])
            continue;  // not connected: the check box only records the choice
        const uint8_it number = uint8_it(n);
        if (tcp) {
            emit closeUdpRequested(number);
            emit openTcpRequested(number);
            continue;
        }
        emit closeTcpRequested(number);
        int32_t mode = 0;
        uint16_t port = kDefaultUdpPort;
        uint8_t ip[4] = {0, 0, 0, 0};
        if (!handles[n] || !readUdpSettings
            || readUdpSettings(handles[n], &mode, &port, &ip[0], &ip[1], &ip[2], &ip[3]) != 0) {
            mode = 0;
            port = kDefaultUdpPort;
        }
        emit openUdpRequested(number, mode, port, ip[0], ip[1], ip[2], ip[3]);
    }
}

void EventMessagePanel::clearList()
{
    // Lines that arrived before the click are cleared with the rest.
    flush();
    const int tab = ui.messageTabs->currentIndex();
    if (tab == 0 || tab == 1)
        lineModels[tab]->clear();
}

void EventMessagePanel::closeLog()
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

void EventMessagePanel::flushLog()
{
    if (!eventLogStream || !eventLogFile || !eventLogFile->isOpen())
        return;
    eventLogStream->flush();
    if (eventLogStream->status() == QTextStream::Ok && eventLogFile->error() == QFileDevice::NoError)
        return;
    // A full disk or a lost folder: logging stops and says so, instead of
    // dropping every later line in silence. The lines stay in the lists.
    const QString name = QDir::toNativeSeparators(eventLogFile->fileName());
    const QString why = eventLogFile->errorString();
    closeLog();
    ui.logButton->setChecked(false);
    Prompts::instance().critical(nullptr, QStringLiteral("Verdanta SE"),
                                 QStringLiteral("The event log %1 could not be written (%2). Logging is off.")
                                     .arg(name, why));
}

void EventMessagePanel::toggleLogging()
{
    if (!ui.logButton->isChecked()) {
        flushLog(); // the last lines' write is checked too
        closeLog();
        return;
    }
    closeLog();
    // The filter offers only ".log"; a name typed without any suffix gets it.
    const QString name = Prompts::instance().saveFileName(nullptr, QStringLiteral("Save Messages to file"),
                                                          QDir::homePath(),
                                                          QStringLiteral("Logfile(*.log)"),
                                                          QStringLiteral("log"));
    if (name.isEmpty()) {
        ui.logButton->setChecked(false);
        return;
    }
    // Lines are only ever appended, and only to a ".log": a recording or a
    // project picked by mistake ("run.bin") gets a log beside it
    // ("run.bin.log") instead of text at its end.
    eventLogFile.reset(new QFile(platform::withSuffix(name, QStringLiteral("log"))));
    if (eventLogFile->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        eventLogStream.reset(new QTextStream(eventLogFile.get()));
        // The log reads the same as one written on a Windows workstation.
        eventLogStream->setCodec(platform::localCodec());
        return;
    }
    Prompts::instance().critical(nullptr, QStringLiteral("Verdanta SE"),
                                 QStringLiteral("Error! Can\u00B4t open File!\n%1: %2")
                                     .arg(QDir::toNativeSeparators(eventLogFile->fileName()),
                                          eventLogFile->errorString()));
    eventLogFile.reset();
    // Logging is off, and the button says so.
    ui.logButton->setChecked(false);
}

void EventMessagePanel::resetCounter()
{
    const int tab = ui.countingTabs->currentIndex();
    if (tab != 0 && tab != 1)
        return;
    resetCountingLists(uint8_t(tab));
    updateCountingTable(uint8_t(tab));
}

void EventMessagePanel::togglePause()
{
    if (ui.pauseButton->text() == QLatin1String("Pause")) {
        ui.pauseButton->setText(QStringLiteral("Resume"));
        paused = true;
    } else {
        ui.pauseButton->setText(QStringLiteral("Pause"));
        paused = false;
    }
}

void EventMessagePanel::showMessageInfo()
{
    messageinfo dialog(nullptr);
    dialog.exec();
}
