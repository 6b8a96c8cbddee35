// Recordings of full target lists through the composed application while
// the disk holds one of the recorder's writes (an injected delay before it):
// the lists wait in the recorder's queue, none is lost, and every record is
// the list the sensor sent, byte for byte; a hold longer than the queue
// loses exactly the lists the file lacks, the same figure on the panel, in
// File Validation and by an independent reading of the file. Then a table of
// holes (the sensor silent, our writes held past the queue, a counter that
// jumps on) against the same three, and Stop under load:
// every list the program had before Stop is in the file, none counted lost;
// a list the stream had not shown whole at Stop counts lost after the last
// record, the same figure everywhere.
// A disk held past the save's patience (before or inside a write): the held
// write stays out, and the saved file keeps the figure for every check.
// test-options: SENSOR SLOW TIMEOUT 1500

#include "apiimplementation.h"
#include "appfixture.h"
#include "aquisitionclass.h"
#include "composition.h"
#include "connectdriver.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "prompts.h"
#include "qplaybackdata.h"
#include "recfilechecker.h"
#include "qrecorddata.h"
#include "recheader.h"
#include "lossnote.h"
#include "recordactivewidget.h"
#include "simfaults.h"
#include "simtargetlist.h"
#include "simulatedsensor.h"
#include "ui_mainwindow.h"
#include "ui_recordactivewidget.h"
#include "testdeadline.h"

#include <QApplication>
#include <QRegularExpression>
#include <QSemaphore>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr qint64 kRecord = qint64(sizeof(VMR6400_TargetList_t)) + 8;

// The held disk: the next write waits this long (ms) before it is made.
std::atomic<int> holdNextMs{0};
std::atomic<bool> holding{false};
std::atomic<int> holdsDone{0};

int slowDisk(uint64_t)
{
    const int ms = holdNextMs.exchange(0);
    if (ms > 0) {
        holding = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms)); // the disk itself, not a wait for a thread
        holding = false;
        ++holdsDone;
    }
    return 0;
}

// A write the disk holds inside the system call: once its bytes are in
// the file (`holdLanded`) or before they are (they land when it lets go).
std::atomic<int> holdInWriteMs{0};
std::atomic<bool> holdLanded{false};
std::atomic<int> landedAfterHold{0}; // writes that landed after a hold before them

void heldInWrite(uint64_t, bool landed)
{
    static thread_local bool wasHeld = false;
    if (landed && wasHeld) {
        wasHeld = false;
        ++landedAfterHold;
    }
    if (landed != holdLanded.load())
        return;
    const int ms = holdInWriteMs.exchange(0);
    if (ms > 0) {
        holding = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms)); // the disk itself, not a wait for a thread
        holding = false;
        wasHeld = !landed;
        ++holdsDone;
    }
}

// What the sensor had written right after the Stop's mark was taken: no
// list written later can have reached the system before the mark.
std::atomic<sim::SimulatedSensor *> markedSensor{nullptr};
std::atomic<int> writtenAtMark{-2};
std::atomic<bool> marked{false};
int markAndLook(APIHandle_t handle, int on)
{
    const int result = VMR6400_markTargetListStop(handle, on);
    sim::SimulatedSensor *sensor = markedSensor.load();
    if (on && sensor) {
        int last = -1;
        sensor->runOnSensorThread([&] {
            if (auto *s = dynamic_cast<sim::TargetListStream *>(sensor->stream(60910)))
                last = s->lastCounterWritten();
        });
        writtenAtMark = last;
    }
    marked = on != 0 && sensor;
    return result;
}

// The Stop's drain, once the mark is set, asks again for a while before it
// takes "nothing" for an answer: the lists the sensor sends after the mark
// come meanwhile, so a getter that handed any of them out would do so in
// every run, not only when one happens to arrive in time.
int unreadLooking(APIHandle_t handle, VMR6400_TargetList_t *list)
{
    int status = VMR6400_getTargetListUnread(handle, list);
    if (!marked)
        return status;
    QDeadlineTimer deadline(300);
    while (status == 0 && list->header.listState == VMR6400_TARGETLIST_READ_BEFORE && !deadline.hasExpired()) {
        QThread::msleep(5); // polls the API, which has no wait for a list after the mark
        status = VMR6400_getTargetListUnread(handle, list);
    }
    return status;
}

// The application's warnings about a recording, kept for the test.
QStringList recordingLog;
QtMessageHandler previousHandler = nullptr;
void keepRecordingLog(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (context.category
        && (QByteArray(context.category) == "verdanta.recording"
            || QByteArray(context.category) == "verdanta.acquisition"))
        recordingLog << text;
    if (previousHandler)
        previousHandler(type, context, text);
}

// Keeps the recording's log lines in recordingLog, from a clear list, until
// the returned guard ends.
auto keepingRecordingLog()
{
    recordingLog.clear();
    previousHandler = qInstallMessageHandler(keepRecordingLog);
    return qScopeGuard([] { qInstallMessageHandler(previousHandler); });
}

// The sensor turns its frame-counter jump off again after one list that
// went out with it: a list being built as the jump was switched on may have
// gone out without it.
std::atomic<sim::SimulatedSensor *> jumpingSensor{nullptr};
std::atomic<bool> jumpOnce{false};
std::atomic<int> lastCounter{-1}; // of the full stream's last list, -1: none yet

void afterList(int16_t counter)
{
    const int previous = lastCounter.exchange(uint16_t(counter));
    const bool jumped = previous >= 0 && uint16_t(uint16_t(counter) - uint16_t(previous)) > 1;
    if (jumped && jumpOnce.exchange(false))
        if (sim::SimulatedSensor *s = jumpingSensor.load())
            s->faults().set(sim::Fault::FrameCounterJump, false);
}

// The operator's answers, and a look at the window while the save dialog
// is open (the recording panel goes with it).
struct WatchingPrompts : ScriptedPrompts
{
    std::function<void()> atSave;
    QString saveFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter,
                         const QString &defaultSuffix, QString *selectedFilter, bool askOverwrite) override
    {
        if (atSave)
            atSave();
        return ScriptedPrompts::saveFileName(parent, caption, dir, filter, defaultSuffix, selectedFilter, askOverwrite);
    }
};

// What a reader that knows only the file's format finds in it.
struct FileTruth {
    int records = 0;
    quint16 lastCounter = 0;
    uint32_t lost = 0;     // counter steps forward beyond one
    uint32_t restarts = 0; // counter steps back (not across the wrap)
    uint32_t gaps = 0;     // intervals over the threshold
    qint64 longestMs = 0;
    bool matchesSent = true;
    QString firstMismatch;
};

FileTruth readFile(const QString &bin, double rate, const std::map<int16_t, uint64_t> &sent)
{
    FileTruth t;
    QFile f(bin);
    if (!f.open(QIODevice::ReadOnly))
        return t;
    f.seek(recording::FileHeaderSize);
    const qint64 threshold = std::max<qint64>(qint64(3 * 1000.0 / rate) + 1, 201);
    std::vector<char> record(static_cast<size_t>(kRecord));
    bool first = true;
    quint16 previous = 0;
    qint64 previousStamp = 0;
    while (f.read(record.data(), kRecord) == kRecord) {
        ++t.records;
        const qint64 stamp = qFromLittleEndian<qint64>(record.data());
        unsigned char *frame = reinterpret_cast<unsigned char *>(record.data() + 8);
        const quint16 c = qFromLittleEndian<quint16>(frame + 16);
        if (!first) {
            if (quint16(c - previous) != 1)
                qInfo("record %d: counter %u after %u, %lld ms", t.records, c, previous, stamp - previousStamp);
            if (c > previous)
                t.lost += uint32_t(c - previous - 1);
            else if (c < previous && !(previous > 65000 && c < 500))
                ++t.restarts;
            else if (c < previous)
                t.lost += uint32_t(quint16(c - previous) - 1);
            if (stamp - previousStamp >= threshold) {
                ++t.gaps;
                t.longestMs = std::max(t.longestMs, stamp - previousStamp);
            }
        }
        first = false;
        previous = c;
        t.lastCounter = c;
        previousStamp = stamp;
        if (!sent.empty()) {
            // The client marks the list state (bytes 8..11) as new where the
            // sensor sends 0.
            std::fill(frame + 8, frame + 12, 0);
            const auto it = sent.find(int16_t(c));
            if (t.matchesSent
                && (it == sent.end()
                    || it->second != sim::TargetListStream::digestOf(frame, sizeof(VMR6400_TargetList_t)))) {
                t.matchesSent = false;
                t.firstMismatch = QStringLiteral("record %1 (counter %2)").arg(t.records).arg(c);
            }
        }
    }
    return t;
}

qint64 records(const QString &file)
{
    const qint64 size = QFileInfo(file).size();
    return size < recording::FileHeaderSize ? 0 : (size - recording::FileHeaderSize) / kRecord;
}

} // namespace

class tst_recordingqueue : public QObject, public apptest::AppFixture<WatchingPrompts>
{
    Q_OBJECT
    std::unique_ptr<sim::SimulatedSensor> sensor;
    std::unique_ptr<ApplicationComposition> app;

    sim::TargetListStream *fullStream() const
    {
        return dynamic_cast<sim::TargetListStream *>(sensor->stream(60910));
    }
    MainWindow *window() const { return app->mainWindow(); }
    static QString fileTag()
    {
        return QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")),
                                                                    QStringLiteral("_"));
    }

    // A sensor at `rate`, the application connected to it, a recording of
    // full lists running with `before` records written.
    bool startRecording(double rate, bool workerBusyAtTick = false, bool full = true, bool lookAtMark = false)
    {
        sim::SensorOptions o;
        o.address = "127.0.0.2";
        o.rate = rate;
        sensor = std::make_unique<sim::SimulatedSensor>(o);
        lastCounter = -1;
        if (auto *s = fullStream())
            s->setPublishHook(afterList);
        jumpingSensor = sensor.get();
        std::string error;
        if (!sensor->start(&error)) {
            qWarning("sensor: %s", error.c_str());
            return false;
        }
        fullStream()->keepSentDigests(20000);
        app = apptest::composeApplication();
        if (!app)
            return false;
        markedSensor = lookAtMark ? sensor.get() : nullptr;
        writtenAtMark = -2;
        marked = false;
        if (lookAtMark) {
            probe(*window()).setAcquisitionMaker([](APIHandle_t h1, APIHandle_t h2) {
                AcquisitionCalls calls;
                calls.markTargetListStop = markAndLook;
                calls.getTargetListUnread = unreadLooking;
                return new aquisitionClass(h1, h2, calls);
            });
        }
        op->answers << QStringLiteral("127.0.0.2");
        probe(*window()).ui()->actionConnect1->trigger();
        if (!probe(*window()).handle1())
            return false;
        // A busy acquisition thread holds the box's queued signal back
        // until the start has run, as a loaded machine may.
        auto held = std::make_shared<QSemaphore>();
        auto holding = std::make_shared<QSemaphore>();
        if (workerBusyAtTick) {
            QMetaObject::invokeMethod(probe(*window()).aquisition(), [held, holding] {
                holding->release();
                held->tryAcquire(1, 20000);
            }, Qt::QueuedConnection);
            if (!holding->tryAcquire(1, 10000))
                return false;
        }
        if (probe(*window()).ui()->checkRecordFull->isChecked() != full)
            probe(*window()).ui()->checkRecordFull->click();
        probe(*window()).ui()->actionRecord->setCheckable(true);
        probe(*window()).ui()->actionRecord->trigger();
        held->release();
        return probe(*window()).recorder() != nullptr;
    }

    QString temporaryFile() const { return probe(*window()).recordingFile().fileName(); }

    // Stops and saves as `name`; the File Validation text.
    QString stopAndSave(const QString &name)
    {
        prompts.enqueue(name);
        probe(*window()).ui()->actionRecord->trigger();
        if (probe(*window()).recorder())
            return QStringLiteral("still recording");
        if (!QTest::qWaitFor([this] { return prompts.lastTitle() == QStringLiteral("File Validation"); }, 120000))
            return QStringLiteral("no File Validation");
        return prompts.lastText();
    }

    void finish()
    {
        markedSensor = nullptr;
        app.reset();
        jumpingSensor = nullptr;
        sensor.reset();
        qRecordData::setQueueLimit(0);
    }

    std::map<int16_t, uint64_t> sentLists() const
    {
        std::map<int16_t, uint64_t> sent;
        for (const auto &s : fullStream()->sentDigests())
            sent[s.frameCounter] = s.digest;
        return sent;
    }

    static uint32_t validationLost(const QString &text)
    {
        const QRegularExpressionMatch m
            = QRegularExpression(QStringLiteral("Frames Lost:\\s+(\\d+)\\n")).match(text);
        return m.hasMatch() ? m.captured(1).toUInt() : UINT32_MAX;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(QDir().mkpath(dir.filePath("tmp")));
        qputenv("TMPDIR", QFile::encodeName(dir.filePath("tmp")));
        isolate(ConnectOperator::Started);
        qRecordData::setWriteHook(slowDisk);
        qRecordData::setInWriteHook(heldInWrite);
    }
    void cleanupTestCase()
    {
        qRecordData::setWriteHook(nullptr);
        qRecordData::setInWriteHook(nullptr);
        release();
    }
    void cleanup() { finish(); }

    // The queue takes a held disk: 5 s of lists at 20 a second and 2 s at
    // 100 fit; a hold past it loses the lists it could not take, and every
    // count says how many.
    void heldWrites_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("holdMs");
        QTest::addColumn<int>("queueRecords"); // 0: the default queue
        QTest::addColumn<bool>("loses");
        for (int hold : {1500, 3000, 5000})
            QTest::addRow("20 lists/s, %d ms", hold) << 20.0 << hold << 0 << false;
        for (int hold : {1000, 2000})
            QTest::addRow("100 lists/s, %d ms", hold) << 100.0 << hold << 0 << false;
        QTest::addRow("20 lists/s, 3000 ms, 20 lists of queue") << 20.0 << 3000 << 20 << true;
    }
    void heldWrites()
    {
        QFETCH(double, rate);
        QFETCH(int, holdMs);
        QFETCH(int, queueRecords);
        QFETCH(bool, loses);
        prompts.clear();
        qRecordData::setQueueLimit(queueRecords * kRecord);
        QVERIFY(startRecording(rate));
        QTRY_VERIFY_WITH_TIMEOUT(records(temporaryFile()) >= qint64(rate / 2), 20000);

        const int holdsBefore = holdsDone;
        holdNextMs = holdMs;
        QTRY_VERIFY_WITH_TIMEOUT(holdsDone > holdsBefore, holdMs + 20000);
        // The queue written out, and half a second more.
        const qint64 afterHold = records(temporaryFile());
        QTRY_VERIFY_WITH_TIMEOUT(probe(*window()).recorder()->figures().queuedBytes < 2 * kRecord, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(records(temporaryFile()) >= afterHold + qint64(rate / 2), 30000);

        recordActiveWidget *panel = probe(*window()).recordIndicator();
        QVERIFY(panel);
        const qRecordData::Figures figures = probe(*window()).recorder()->figures();
        QTRY_COMPARE_WITH_TIMEOUT(panel->total(), figures.lost, loadScaledMs(5000));
        const uint32_t panelLost = panel->total(); // the panel goes with the stop
        const QString target = dir.filePath(QStringLiteral("held-%1").arg(fileTag()));
        const QString validation = stopAndSave(target);
        const FileTruth truth = readFile(target + QStringLiteral(".bin"), rate, sentLists());
        QVERIFY(truth.records > 0);
        QVERIFY2(truth.matchesSent, qPrintable(truth.firstMismatch));
        QCOMPARE(truth.restarts, 0u);
        // The queue took the whole hold (a machine loaded past the sensor's
        // pace may still make the stream's receiver drop a list: counted
        // below like any other).
        if (loses)
            QVERIFY2(truth.lost > 0 && figures.dropped > 0, qPrintable(QString::number(truth.lost)));
        else
            QCOMPARE(figures.dropped, quint64(0));
        if (truth.lost > 0 && !loses)
            qInfo("%u lists lost outside the recorder on this machine", truth.lost);
        QCOMPARE(panelLost, truth.lost);
        QCOMPARE(validationLost(validation), truth.lost);
        QFile::remove(target + QStringLiteral(".bin"));
    }

    // Stop while the disk holds a write for longer than the save waits: the
    // save gives up on the writer, the lists still queued count as lost, and
    // the log, File Validation and every later check of the saved file say
    // the same figure; the held write, when the disk lets it go, does not
    // stay in the file, wherever the disk held it: before it was made, with
    // its bytes already in the file, or with them landing only after the
    // save gave up.
    void writerGivenUpAtStop_data()
    {
        QTest::addColumn<int>("where"); // 0 before the write, 1 landed before the give-up, 2 landing after it
        QTest::newRow("held before the write") << 0;
        QTest::newRow("held with its bytes in the file") << 1;
        QTest::newRow("held with its bytes landing later") << 2;
    }
    void writerGivenUpAtStop()
    {
        QFETCH(int, where);
        prompts.clear();
        const auto restore = keepingRecordingLog();
        QVERIFY(startRecording(20));
        QTRY_VERIFY_WITH_TIMEOUT(records(temporaryFile()) >= 10, 20000);
        const int holdsBefore = holdsDone, landedBefore = landedAfterHold;
        const int holdMs = qRecordData::writerStallMs + 15000;
        if (where == 0) {
            holdNextMs = holdMs;
        } else {
            holdLanded = where == 1;
            holdInWriteMs = holdMs;
        }
        QTRY_VERIFY_WITH_TIMEOUT(holding.load(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(probe(*window()).recorder()->figures().queuedBytes >= 5 * kRecord, 20000);

        const QString target = dir.filePath(QStringLiteral("givenup-%1").arg(fileTag()));
        const QString name = target + QStringLiteral(".bin");
        const QString validation = stopAndSave(target);
        QVERIFY2(holding.load(), "the disk let the write go before the save gave up: hold it longer");
        const QString said = recordingLog.join(QLatin1Char('\n'));
        const QRegularExpressionMatch m
            = QRegularExpression(
                  QStringLiteral("the disk wrote nothing for \\d+ ms; (\\d+) lists not written count as lost, "
                                 "(\\d+) lists lost in all"))
                  .match(said);
        QVERIFY2(m.hasMatch(), qPrintable(said));
        const uint32_t notWritten = m.captured(1).toUInt(), logged = m.captured(2).toUInt();
        QVERIFY2(notWritten >= 5, qPrintable(said));
        QCOMPARE(validationLost(validation), logged);
        QVERIFY2(!validation.contains(QStringLiteral("could not be noted")), qPrintable(validation));

        // The disk lets the held write go: it stays out of the saved file.
        const qint64 saved = QFileInfo(name).size();
        QCOMPARE((saved - recording::FileHeaderSize) % kRecord, qint64(0));
        QTRY_VERIFY_WITH_TIMEOUT(holdsDone > holdsBefore, 30000);
        if (where == 2)
            QTRY_VERIFY_WITH_TIMEOUT(landedAfterHold > landedBefore, loadScaledMs(10000));
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(name).size(), saved, loadScaledMs(10000));

        // A fresh check and the reader's scan of the saved file
        recFileInfo_t info;
        QString error;
        QVERIFY2(recFileChecker::checkFile(name, &info, nullptr, &error), qPrintable(error));
        QCOMPARE(uint32_t(info.lostFrames), logged);
        QCOMPARE(uint32_t(info.listsNotInFile), notWritten);
        qPlaybackData reader(nullptr);
        QSignalSpy scanned(&reader, &qPlaybackData::signalNrOfLostFramesInPlaybackFile);
        QVERIFY(reader.slotLoadFile(name));
        QCOMPARE(scanned.at(0).at(0).value<uint32_t>(), logged);
        reader.slotCloseFile();
        QFile::remove(name);
        QFile::remove(recording::lossNoteFor(name));
    }

    // Record right after ticking "Record Full TargetList": the full list is
    // recorded, also when the acquisition thread had not seen the tick yet.
    void fullListTickedJustBefore()
    {
        prompts.clear();
        QVERIFY(startRecording(20, true));
        QTRY_VERIFY_WITH_TIMEOUT(records(temporaryFile()) >= 10, 20000);
        QVERIFY(fullStream()->acceptedCount() >= 1);
        const QString target = dir.filePath(QStringLiteral("ticked"));
        const QString validation = stopAndSave(target);
        const FileTruth truth = readFile(target + QStringLiteral(".bin"), 20, sentLists());
        QVERIFY(truth.records >= 10);
        QVERIFY2(truth.matchesSent, qPrintable(truth.firstMismatch));
        QCOMPARE(validationLost(validation), truth.lost);
        QFile::remove(target + QStringLiteral(".bin"));
    }

    // Holes on the sensor's side and ours, against the panel, File
    // Validation and the file read on its own.
    void holes_data()
    {
        QTest::addColumn<QString>("hole");
        QTest::addColumn<int>("ms");
        QTest::newRow("sensor silent 0.5 s") << "silent" << 500;
        QTest::newRow("sensor silent 3 s") << "silent" << 3000;
        QTest::newRow("our writes held 3 s past the queue") << "held" << 3000;
        QTest::newRow("counter jumps on") << "on" << 0;
    }
    void holes()
    {
        QFETCH(QString, hole);
        QFETCH(int, ms);
        prompts.clear();
        const double rate = 20;
        if (hole == "held")
            qRecordData::setQueueLimit(20 * kRecord);
        QVERIFY(startRecording(rate));
        QTRY_VERIFY_WITH_TIMEOUT(records(temporaryFile()) >= 10, 20000);
        if (hole == "silent") {
            sensor->faults().set(sim::Fault::TargetStreamSilent, true);
            QTest::qWait(ms); // the outage: a stretch of the sensor's time, not a wait for a thread
            sensor->faults().set(sim::Fault::TargetStreamSilent, false);
        } else if (hole == "held") {
            const int before = holdsDone;
            holdNextMs = ms;
            QTRY_VERIFY_WITH_TIMEOUT(holdsDone > before, ms + 20000);
        } else {
            // One list's counter 40 on. (A counter that goes back is the
            // table of tst_lostframes: the stream's step check takes a short
            // step back for lists sent again.)
            sensor->settings().setWord("frameCounterJump", 40);
            jumpOnce = true;
            sensor->faults().set(sim::Fault::FrameCounterJump, true);
            QTRY_VERIFY_WITH_TIMEOUT(!jumpOnce, 20000);
        }
        // What the hole left in the queue written, and lists after it.
        QTRY_VERIFY_WITH_TIMEOUT(probe(*window()).recorder()->figures().queuedBytes < 2 * kRecord, 30000);
        const qint64 now = records(temporaryFile());
        QTRY_VERIFY_WITH_TIMEOUT(records(temporaryFile()) >= now + 10, 20000);

        recordActiveWidget *panel = probe(*window()).recordIndicator();
        QVERIFY(panel);
        // The panel shows the recorder's figures once the worker reported them.
        const qRecordData::Figures f = probe(*window()).recorder()->figures();
        auto textOf = [](uint32_t lost, uint32_t restarts, uint32_t gaps, qint64 longestMs) {
            QString text = QStringLiteral("Lost Frames: %1").arg(lost);
            if (restarts)
                text += QStringLiteral(", restarts: %1").arg(restarts);
            if (gaps)
                text += QStringLiteral("\ngaps: %1 (longest %2 s)")
                            .arg(gaps)
                            .arg(QString::number(double(longestMs) / 1000.0, 'f', 1));
            return text;
        };
        QTRY_COMPARE_WITH_TIMEOUT(panel->form()->labelLostFrames->text(),
                                  textOf(f.lost, f.restarts, f.gaps, f.longestGapMs), loadScaledMs(5000));
        const QString panelText = panel->form()->labelLostFrames->text();
        const QString target = dir.filePath(QStringLiteral("hole-%1").arg(fileTag()));
        const QString validation = stopAndSave(target);
        const FileTruth truth = readFile(target + QStringLiteral(".bin"), rate, {});
        QVERIFY(truth.records > 0);
        QFile::remove(target + QStringLiteral(".bin"));

        // A silence shows as a gap; the held disk's hole is the hold less
        // the second of lists the queue took.
        if (hole == "silent" || hole == "held")
            QVERIFY2(truth.gaps >= 1 && truth.longestMs >= (hole == "silent" ? ms - 100 : ms / 2),
                     qPrintable(QString::number(truth.longestMs)));
        if (hole == "silent")
            QCOMPARE(truth.lost, 0u);
        if (hole == "held")
            QVERIFY(truth.lost > 0);
        if (hole == "on")
            QCOMPARE(truth.lost, 40u);
        QCOMPARE(truth.restarts, 0u);

        // Everyone says the same.
        QCOMPARE(panelText, textOf(truth.lost, truth.restarts, truth.gaps, truth.longestMs));
        const QString gapsLine = truth.gaps ? QStringLiteral("gaps: %1 (longest %2 s)")
                                                  .arg(truth.gaps)
                                                  .arg(QString::number(double(truth.longestMs) / 1000.0, 'f', 1))
                                            : QString();
        QCOMPARE(validationLost(validation), truth.lost);
        QVERIFY2(validation.contains(truth.restarts ? QStringLiteral("Sensor Restarts:           %1\n").arg(truth.restarts)
                                                    : QStringLiteral("Frames Lost:")),
                 qPrintable(validation));
        QVERIFY2(truth.restarts || !validation.contains(QStringLiteral("Sensor Restarts")), qPrintable(validation));
        QVERIFY2(gapsLine.isEmpty() ? !validation.contains(QStringLiteral("gaps:")) : validation.contains(gapsLine),
                 qPrintable(validation));
    }

    // A sensor that writes one list's first half, the next list's first
    // half, and a list's time later both second halves: the reader, woken
    // once per list, gets the two first halves as one list. The recording
    // stores only lists the stream showed whole (every record is a list the
    // sensor sent), and the lists the file lacks count lost, the same on the
    // panel, in File Validation and in the file.
    void interleavedHalves_data()
    {
        QTest::addColumn<int>("run");
        for (int i = 1; i <= 3; ++i)
            QTest::addRow("run %d", i) << i;
    }
    void interleavedHalves()
    {
        prompts.clear();
        const double rate = 20;
        QVERIFY(startRecording(rate));
        QTRY_VERIFY_WITH_TIMEOUT(records(temporaryFile()) >= 10, 20000);
        sensorapi::ApiImplementation &api = sensorapi::ApiImplementation::instance();
        const uint64_t foreignBefore = api.foreignTargetLists(probe(*window()).handle1());
        sensor->faults().set(sim::Fault::TargetListInterleave);
        QTRY_VERIFY_WITH_TIMEOUT(!sensor->faults().isOn(sim::Fault::TargetListInterleave), 20000);
        const qint64 now = records(temporaryFile());
        QTRY_VERIFY_WITH_TIMEOUT(records(temporaryFile()) >= now + 10, 20000);
        const uint64_t foreign = api.foreignTargetLists(probe(*window()).handle1()) - foreignBefore;
        // The crossed halves come out as one list when the reader finds
        // nothing waiting after them, as it does unless the machine holds
        // it back for a list's time.
        qInfo("lists handed out and then shown to be two lists' halves: %llu", (unsigned long long)foreign);

        recordActiveWidget *panel = probe(*window()).recordIndicator();
        QVERIFY(panel);
        QTRY_COMPARE_WITH_TIMEOUT(panel->total(), probe(*window()).recorder()->figures().lost, loadScaledMs(5000));
        const uint32_t panelLost = panel->total();
        const QString target = dir.filePath(QStringLiteral("crossed-%1").arg(fileTag()));
        const QString validation = stopAndSave(target);
        const FileTruth truth = readFile(target + QStringLiteral(".bin"), rate, sentLists());
        QFile::remove(target + QStringLiteral(".bin"));
        QVERIFY(truth.records >= 20);
        QVERIFY2(truth.matchesSent, qPrintable(truth.firstMismatch));
        // The two crossed lists, and the one after them when the search for
        // the step passes over it (its zero tail and the next header look
        // like a header a few bytes early).
        QVERIFY2(truth.lost == 2 || truth.lost == 3, qPrintable(QString::number(truth.lost)));
        QCOMPARE(truth.restarts, 0u);
        QCOMPARE(panelLost, truth.lost);
        QCOMPARE(validationLost(validation), truth.lost);
    }

    // Stop while lists wait behind a held acquisition thread, in the API
    // and in the socket: every list that had reached the system at the press
    // is written, none counted lost, and none that came after it.
    void stopWithListsWaiting()
    {
        prompts.clear();
        QVERIFY(startRecording(100, false, true, true));
        sensor->settings().setWord("streamQueueLists", 1000); // a sensor's deep send buffer
        QTRY_VERIFY_WITH_TIMEOUT(records(temporaryFile()) >= 30, 20000);
        auto held = std::make_shared<QSemaphore>();
        auto holding = std::make_shared<QSemaphore>();
        QMetaObject::invokeMethod(
            probe(*window()).aquisition(),
            [held, holding] {
                holding->release();
                held->tryAcquire(1, 30000);
            },
            Qt::QueuedConnection);
        QVERIFY(holding->tryAcquire(1, 10000));
        const qint64 before = records(temporaryFile());
        QTest::qWait(1500); // the sensor's time: 150 lists pile up behind the held thread
        int written = -1; // what had reached the application's system
        QVERIFY(sensor->runOnSensorThread([&] { written = fullStream()->lastCounterAcknowledged(); }));
        static int run = 0;
        const QString target = dir.filePath(QStringLiteral("waiting-%1").arg(++run));
        prompts.enqueue(target);
        probe(*window()).ui()->actionRecord->trigger();
        held->release();
        QVERIFY(!probe(*window()).recorder());
        QTRY_VERIFY_WITH_TIMEOUT(prompts.lastTitle() == QStringLiteral("File Validation"), 120000);
        const QString validation = prompts.lastText();
        const FileTruth truth = readFile(target + QStringLiteral(".bin"), 100, sentLists());
        QFile::remove(target + QStringLiteral(".bin"));
        QVERIFY2(truth.matchesSent, qPrintable(truth.firstMismatch));
        QCOMPARE(truth.lost, 0u);
        QCOMPARE(validationLost(validation), 0u);
        qInfo("%lld records before the hold, %d in the file; last %u, the last the system had received %d", before,
              truth.records, truth.lastCounter, written);
        // The last list the application's system had received whole at the
        // press, or a later one.
        QVERIFY(written >= 0);
        QVERIFY2(int16_t(truth.lastCounter - int16_t(written)) >= 0,
                 qPrintable(QStringLiteral("last record %1, written %2").arg(truth.lastCounter).arg(written)));
        // The sensor went on sending through the drain of the piled-up
        // lists: none of those after the mark is in the file.
        const int acked = writtenAtMark;
        QVERIFY(acked >= 0);
        QVERIFY2(int16_t(truth.lastCounter - int16_t(acked)) <= 0,
                 qPrintable(QStringLiteral("last record %1, written at the mark %2").arg(truth.lastCounter).arg(acked)));
    }

    // Stop while the sensor is silent after a list: no header shows where
    // that list ended, so it is not stored; it counts as lost after the
    // last record, the same on the panel, in the log, in File Validation
    // and in a fresh check of the saved file.
    void stopAfterListNotShownWhole()
    {
        prompts.clear();
        const auto restore = keepingRecordingLog();
        QVERIFY(startRecording(20));
        QTRY_VERIFY_WITH_TIMEOUT(records(temporaryFile()) >= 10, 20000);
        sensor->faults().set(sim::Fault::TargetStreamSilent, true);
        // Every list the sensor sent has reached the application's system.
        int16_t lastSent = 0;
        int acknowledged = -1;
        QTRY_VERIFY_WITH_TIMEOUT(sensor->runOnSensorThread([&] {
            lastSent = fullStream()->lastFrameCounter();
            acknowledged = fullStream()->lastCounterAcknowledged();
        }) && acknowledged >= 0 && int16_t(acknowledged) == lastSent,
                                 20000);

        uint32_t panelAtSave = UINT32_MAX;
        prompts.atSave = [&] {
            if (recordActiveWidget *panel = probe(*window()).recordIndicator())
                panelAtSave = panel->total();
        };
        const QString target = dir.filePath(QStringLiteral("unproved"));
        const QString name = target + QStringLiteral(".bin");
        const QString validation = stopAndSave(target);
        prompts.atSave = nullptr;
        const FileTruth truth = readFile(name, 20, sentLists());
        QVERIFY(truth.records >= 10);
        QVERIFY2(truth.matchesSent, qPrintable(truth.firstMismatch));
        const uint32_t after = uint16_t(lastSent - int16_t(truth.lastCounter));
        QVERIFY2(after >= 1,
                 qPrintable(QStringLiteral("last record %1, last sent %2").arg(truth.lastCounter).arg(lastSent)));
        const uint32_t lost = truth.lost + after;
        QCOMPARE(panelAtSave, lost);
        QCOMPARE(validationLost(validation), lost);
        const QString said = recordingLog.join(QLatin1Char('\n'));
        const QRegularExpressionMatch m
            = QRegularExpression(QStringLiteral("Stop: (\\d+) lists sent before the Stop did not reach the recording"))
                  .match(said);
        QVERIFY2(m.hasMatch(), qPrintable(said));
        QCOMPARE(m.captured(1).toUInt(), after);

        recFileInfo_t info;
        QString error;
        QVERIFY2(recFileChecker::checkFile(name, &info, nullptr, &error), qPrintable(error));
        QCOMPARE(uint32_t(info.lostFrames), lost);
        QCOMPARE(uint32_t(info.listsNotInFile), after);
        QFile::remove(name);
    }

    // Stop while the lists come at 100 a second: the lists the program had
    // are all written (the frame counters step by one to the last), none is
    // counted lost, and the recording ends within a few lists of the sensor.
    void stopUnderLoad_data()
    {
        QTest::addColumn<int>("run");
        for (int i = 1; i <= 50; ++i)
            QTest::addRow("run %d", i) << i;
    }
    void stopUnderLoad()
    {
        prompts.clear();
        QVERIFY(startRecording(100));
        QTRY_VERIFY_WITH_TIMEOUT(records(temporaryFile()) >= 30, 20000);
        const int16_t sentAtStop = fullStream()->lastFrameCounter();
        const QString target = dir.filePath(QStringLiteral("stop-%1").arg(fileTag()));
        const QString validation = stopAndSave(target);
        const FileTruth truth = readFile(target + QStringLiteral(".bin"), 100, sentLists());
        QFile::remove(target + QStringLiteral(".bin"));
        QVERIFY2(truth.matchesSent, qPrintable(truth.firstMismatch));
        QCOMPARE(truth.lost, 0u);
        QCOMPARE(validationLost(validation), 0u);
        // The last record: the list the sensor had sent when Stop was
        // pressed, or one of the few on their way then.
        QVERIFY2(truth.records >= 30, qPrintable(QString::number(truth.records)));
        QVERIFY2(int16_t(truth.lastCounter - sentAtStop) >= -3,
                 qPrintable(QStringLiteral("last record %1, sent %2").arg(truth.lastCounter).arg(sentAtStop)));
    }
};

QTEST_MAIN(tst_recordingqueue)
#include "tst_recordingqueue.moc"
