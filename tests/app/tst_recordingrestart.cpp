// A recording through the composed application whose first lists come
// bunched (the sensor sends its first 1.5 s at once, or the acquisition is
// held 0.7 s at Record) and whose sensor restarts its frame counter from
// about 40000 to 3 a few seconds later: the panel, the File Validation box, a
// later check and the reader's scan all read what the file holds (the
// counter steps by one but for the one restart: none lost, one restart).
// And a backlog read at Record whose counter skips 5 lists among the lists
// that come at once: 5 lost, no restart, the same everywhere.
// test-options: SENSOR SLOW TIMEOUT 300

#include "appfixture.h"
#include "aquisitionclass.h"
#include "composition.h"
#include "connectdriver.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "prompts.h"
#include "qplaybackdata.h"
#include "qrecorddata.h"
#include "recfilechecker.h"
#include "recheader.h"
#include "recordactivewidget.h"
#include "simfaults.h"
#include "simtargetlist.h"
#include "simulatedsensor.h"
#include "ui_mainwindow.h"
#include "ui_recordactivewidget.h"
#include "testdeadline.h"

#include <QRegularExpression>
#include <QSemaphore>
#include <QTcpSocket>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <memory>
#include <vector>

namespace {

constexpr qint64 kRecord = qint64(sizeof(VMR6400_TargetList_t)) + 8;

// The sensor's counter, steered from its own thread as each list goes out:
// raised to about 40000 once, and later started again at 3.
std::atomic<sim::SimulatedSensor *> steered{nullptr};
std::atomic<bool> raiseCounter{false};
std::atomic<bool> restartCounter{false};
// Lists to go before the counter skips 5 once (-1: none); then -2 turns the
// skip off again.
std::atomic<int> skipAfter{-1};

void afterList(int16_t sent)
{
    sim::SimulatedSensor *s = steered.load();
    if (!s)
        return;
    const int toGo = skipAfter.load();
    if (toGo == -2) {
        s->faults().set(sim::Fault::FrameCounterJump, false);
        skipAfter = -1;
    } else if (toGo == 0) {
        s->settings().setWord("frameCounterJump", 5);
        s->faults().set(sim::Fault::FrameCounterJump, true);
        skipAfter = -2;
    } else if (toGo > 0) {
        skipAfter = toGo - 1;
    }
    const uint16_t counter = uint16_t(sent);
    if (raiseCounter) {
        if (counter >= 39000 && counter < 41000) {
            s->faults().set(sim::Fault::FrameCounterJump, false);
            raiseCounter = false;
        } else {
            s->settings().setWord("frameCounterJump", 39999u - counter);
            s->faults().set(sim::Fault::FrameCounterJump, true);
        }
    } else if (restartCounter.exchange(false)) {
        s->settings().setWord("frameCounterBack", counter - 3u);
        s->faults().set(sim::Fault::FrameCounterBack, true);
    }
}

qint64 records(const QString &file)
{
    const qint64 size = QFileInfo(file).size();
    return size < recording::FileHeaderSize ? 0 : (size - recording::FileHeaderSize) / kRecord;
}

struct FileCounters
{
    std::vector<quint16> counters;
    std::vector<qint64> stamps;
};

FileCounters readCounters(const QString &bin)
{
    FileCounters out;
    QFile f(bin);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(recording::FileHeaderSize))
        return out;
    std::vector<char> record(static_cast<size_t>(kRecord));
    while (f.read(record.data(), kRecord) == kRecord) {
        out.stamps.push_back(qFromLittleEndian<qint64>(record.data()));
        out.counters.push_back(qFromLittleEndian<quint16>(record.data() + 8 + 16));
    }
    return out;
}

} // namespace

class tst_recordingrestart : public QObject, public apptest::AppFixture<>
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(QDir().mkpath(dir.filePath("tmp")));
        qputenv("TMPDIR", QFile::encodeName(dir.filePath("tmp")));
        isolate(ConnectOperator::Started);
    }
    void cleanupTestCase() { release(); }

    void bunchedStartThenRestart_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("bunch");
        for (double rate : {20.0, 100.0}) {
            QTest::addRow("%g lists/s, the sensor's first 1.5 s at once", rate) << rate << "sensor";
            QTest::addRow("%g lists/s, the acquisition held 0.7 s at Record", rate) << rate << "acquisition";
        }
    }
    void bunchedStartThenRestart()
    {
        QFETCH(double, rate);
        QFETCH(QString, bunch);
        prompts.clear();
        sim::SensorOptions o;
        o.address = "127.0.0.2";
        o.rate = rate;
        auto sensor = std::make_unique<sim::SimulatedSensor>(o);
        auto *stream = dynamic_cast<sim::TargetListStream *>(sensor->stream(60910));
        QVERIFY(stream);
        stream->setPublishHook(afterList);
        steered = sensor.get();
        auto unsteer = qScopeGuard([] { steered = nullptr; });
        std::string error;
        QVERIFY2(sensor->start(&error), error.c_str());
        auto app = apptest::composeApplication();
        QVERIFY(app);
        MainWindow *window = app->mainWindow();
        op->answers << QStringLiteral("127.0.0.2");
        probe(*window).ui()->actionConnect1->trigger();
        QVERIFY(probe(*window).handle1());
        if (!probe(*window).ui()->checkRecordFull->isChecked())
            probe(*window).ui()->checkRecordFull->click();

        // The counter where a sensor that has run for a while has it: the
        // sensor sends only to a client, and the application takes the
        // stream only once it records.
        {
            QTcpSocket listener;
            listener.connectToHost(QStringLiteral("127.0.0.2"), 60910);
            QVERIFY(listener.waitForConnected(5000));
            raiseCounter = true;
            QTRY_VERIFY_WITH_TIMEOUT(!raiseCounter && uint16_t(stream->lastFrameCounter()) >= 39000, 20000);
        }

        auto held = std::make_shared<QSemaphore>();
        auto holding = std::make_shared<QSemaphore>();
        if (bunch == "sensor") {
            sensor->faults().set(sim::Fault::TargetStreamHold, true);
        } else {
            QMetaObject::invokeMethod(
                probe(*window).aquisition(),
                [held, holding] {
                    holding->release();
                    held->tryAcquire(1, 700); // the held acquisition thread itself, not a wait for one
                },
                Qt::QueuedConnection);
            QVERIFY(holding->tryAcquire(1, 10000));
        }
        probe(*window).ui()->actionRecord->setCheckable(true);
        probe(*window).ui()->actionRecord->trigger();
        QVERIFY(probe(*window).recorder());
        const QString temp = probe(*window).recordingFile().fileName();
        if (bunch == "sensor") {
            QTest::qWait(1500); // the sensor's lists held back: a stretch of its time, not a wait for a thread
            sensor->faults().set(sim::Fault::TargetStreamHold, false);
        }
        // About 2.5 s after Record, the sensor starts again at 3.
        const qint64 before = qint64(rate * 2.5);
        QTRY_VERIFY_WITH_TIMEOUT(records(temp) >= before, 30000);
        restartCounter = true;
        QTRY_VERIFY_WITH_TIMEOUT(!restartCounter, loadScaledMs(10000));
        QTRY_VERIFY_WITH_TIMEOUT(records(temp) >= before + qint64(rate), 30000);

        recordActiveWidget *panel = probe(*window).recordIndicator();
        QVERIFY(panel);
        QTRY_VERIFY_WITH_TIMEOUT(panel->restarts() == 1u, loadScaledMs(10000));
        const QString panelText = panel->form()->labelLostFrames->text();

        const QString target = dir.filePath(QStringLiteral("restart-%1-%2").arg(rate).arg(bunch));
        prompts.enqueue(target);
        probe(*window).ui()->actionRecord->trigger(); // stop and save
        QVERIFY(!probe(*window).recorder());
        QTRY_VERIFY_WITH_TIMEOUT(prompts.lastTitle() == QStringLiteral("File Validation"), 60000);
        const QString validation = prompts.lastText();
        const QString bin = target + QStringLiteral(".bin");

        // What the file holds: the counter steps by one but for the restart.
        const FileCounters file = readCounters(bin);
        QVERIFY(file.counters.size() > size_t(before));
        int turns = 0;
        quint16 turnedTo = 0;
        for (size_t i = 1; i < file.counters.size(); ++i)
            if (quint16(file.counters[i] - file.counters[i - 1]) != 1)
                ++turns, turnedTo = file.counters[i];
        QCOMPARE(turns, 1);
        QVERIFY2(turnedTo <= 10, qPrintable(QString::number(turnedTo)));
        if (bunch == "sensor") {
            // The bunch is there: the held lists arrive far faster than the
            // sensor's cycle (a loaded machine spreads them over a few ms).
            const double bunchMs = 500.0 / rate;
            int bunched = 0;
            for (size_t i = 1; i < file.stamps.size() && i < size_t(rate * 2); ++i)
                if (double(file.stamps[i] - file.stamps[i - 1]) < bunchMs)
                    ++bunched;
            QVERIFY2(bunched >= int(rate), qPrintable(QString::number(bunched)));
        }

        // Panel, File Validation, a later check and the reader agree on it.
        QVERIFY2(panelText.startsWith(QStringLiteral("Lost Frames: 0, restarts: 1")), qPrintable(panelText));
        QVERIFY2(validation.contains(QStringLiteral("Frames Lost:               0\n")), qPrintable(validation));
        QVERIFY2(validation.contains(QStringLiteral("Sensor Restarts:           1\n")), qPrintable(validation));
        recFileChecker checker;
        QSignalSpy finished(&checker, &recFileChecker::signalFileCheckingFinished);
        checker.startChecking(bin);
        QVERIFY(finished.wait(30000) || finished.size() == 1);
        const auto info = finished.at(0).at(1).value<recFileInfo_t>();
        QCOMPARE(info.lostFrames, 0);
        QCOMPARE(info.counterRestarts, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!checker.isRunning(), loadScaledMs(10000));
        qPlaybackData reader(nullptr);
        QSignalSpy scanned(&reader, &qPlaybackData::signalNrOfLostFramesInPlaybackFile);
        QVERIFY(reader.slotLoadFile(bin));
        QCOMPARE(scanned.at(0).at(0).value<uint32_t>(), 0u);
        QCOMPARE(reader.getCounterRestarts(), 1u);
        reader.slotCloseFile();
        QFile::remove(bin);
        app.reset();
    }

    void skipInTheBacklogAtRecord()
    {
        prompts.clear();
        sim::SensorOptions o;
        o.address = "127.0.0.2";
        o.rate = 20;
        auto sensor = std::make_unique<sim::SimulatedSensor>(o);
        auto *stream = dynamic_cast<sim::TargetListStream *>(sensor->stream(60910));
        QVERIFY(stream);
        stream->setPublishHook(afterList);
        steered = sensor.get();
        auto unsteer = qScopeGuard([] {
            steered = nullptr;
            skipAfter = -1;
        });
        std::string error;
        QVERIFY2(sensor->start(&error), error.c_str());
        auto app = apptest::composeApplication();
        QVERIFY(app);
        MainWindow *window = app->mainWindow();
        op->answers << QStringLiteral("127.0.0.2");
        probe(*window).ui()->actionConnect1->trigger();
        QVERIFY(probe(*window).handle1());
        if (!probe(*window).ui()->checkRecordFull->isChecked())
            probe(*window).ui()->checkRecordFull->click();

        // The link holds the lists from Record on; ten lists into the
        // hold the sensor skips 5.
        sensor->faults().set(sim::Fault::TargetStreamHold, true);
        probe(*window).ui()->actionRecord->setCheckable(true);
        probe(*window).ui()->actionRecord->trigger();
        QVERIFY(probe(*window).recorder());
        QTRY_VERIFY_WITH_TIMEOUT(stream->clientCount() >= 1, loadScaledMs(10000));
        skipAfter = 10;
        QTRY_VERIFY_WITH_TIMEOUT(skipAfter == -1, loadScaledMs(10000));
        QTest::qWait(500); // more of the sensor's lists held: a stretch of its time, not a wait for a thread
        sensor->faults().set(sim::Fault::TargetStreamHold, false);
        const QString temp = probe(*window).recordingFile().fileName();
        QTRY_VERIFY_WITH_TIMEOUT(records(temp) >= 40, 30000);

        recordActiveWidget *panel = probe(*window).recordIndicator();
        QVERIFY(panel);
        QTRY_COMPARE_WITH_TIMEOUT(panel->total(), 5u, loadScaledMs(5000));
        QCOMPARE(panel->restarts(), 0u);
        const QString target = dir.filePath(QStringLiteral("skip-in-backlog"));
        prompts.enqueue(target);
        probe(*window).ui()->actionRecord->trigger(); // stop and save
        QVERIFY(!probe(*window).recorder());
        QTRY_VERIFY_WITH_TIMEOUT(prompts.lastTitle() == QStringLiteral("File Validation"), 60000);
        const QString validation = prompts.lastText();
        const QString bin = target + QStringLiteral(".bin");

        // The file: one skip of 5, among the lists that came at once.
        const FileCounters file = readCounters(bin);
        int skips = 0;
        for (size_t i = 1; i < file.counters.size(); ++i)
            if (quint16(file.counters[i] - file.counters[i - 1]) != 1) {
                ++skips;
                QCOMPARE(quint16(file.counters[i] - file.counters[i - 1]), quint16(6));
                qInfo("the skip at record %zu, %lld ms after the one before", i + 1,
                      file.stamps[i] - file.stamps[i - 1]);
            }
        QCOMPARE(skips, 1);

        QVERIFY2(validation.contains(QStringLiteral("Frames Lost:               5\n")), qPrintable(validation));
        QVERIFY2(!validation.contains(QStringLiteral("Sensor Restarts")), qPrintable(validation));
        recFileChecker checker;
        QSignalSpy finished(&checker, &recFileChecker::signalFileCheckingFinished);
        checker.startChecking(bin);
        QVERIFY(finished.wait(30000) || finished.size() == 1);
        const auto info = finished.at(0).at(1).value<recFileInfo_t>();
        QCOMPARE(info.lostFrames, 5);
        QCOMPARE(info.counterRestarts, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!checker.isRunning(), loadScaledMs(10000));
        qPlaybackData reader(nullptr);
        QSignalSpy scanned(&reader, &qPlaybackData::signalNrOfLostFramesInPlaybackFile);
        QVERIFY(reader.slotLoadFile(bin));
        QCOMPARE(scanned.at(0).at(0).value<uint32_t>(), 5u);
        QCOMPARE(reader.getCounterRestarts(), 0u);
        reader.slotCloseFile();
        QFile::remove(bin);
        app.reset();
    }
};

QTEST_MAIN(tst_recordingrestart)
#include "tst_recordingrestart.moc"
