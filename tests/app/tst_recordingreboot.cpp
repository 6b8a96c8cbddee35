// A recording through the composed application whose simulated sensor
// reboots: silent for 2 or 3 s, then its counter at 0 or 5 and its clock from
// the start or run on, at 20 and 100 lists a second, and once while the link
// holds its lists (what it queued lost in the reboot, or sent). The sensor
// made no list while it was down: the panel, File Validation, a later check
// and the reader's scan count none lost and one restart, and the silence is a
// gap. And a backlog held at Record with room for 10 lists, 50 dropped after
// them: 50 lost, no restart. And sensors whose clock is a real one's: cycles
// that wobble or alternate, a rate that changes, a clock set back, lists made
// and not sent among them: the panel, File Validation, the check and the scan
// count exactly what the sensor's own log says it made and did not send (a
// counter and clock that leap 70,000 lists in a second, more than the time
// can hold, read as a restart). With VERDANTA_SHOT_DIR set (under a real
// display), the screen with the recording panel after the reboot and after a
// wobbling run and the File Validation boxes are saved there.
// test-options: SENSOR SLOW TIMEOUT 400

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
#include "shotprompts.h"
#include "simfaults.h"
#include "simtargetlist.h"
#include "simulatedsensor.h"
#include "ui_mainwindow.h"
#include "ui_recordactivewidget.h"

#include <QMessageBox>
#include <QRegularExpression>
#include <QtEndian>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

constexpr qint64 kRecord = qint64(sizeof(VMR6400_TargetList_t)) + 8;

qint64 records(const QString &file)
{
    const qint64 size = QFileInfo(file).size();
    return size < recording::FileHeaderSize ? 0 : (size - recording::FileHeaderSize) / kRecord;
}

struct FileList
{
    quint16 counter;
    quint32 timeMs;
};

// The counter and the sensor's time of the records of a data file from
// `from` on (negative: that many from the end); only those bytes are read.
std::vector<FileList> fileLists(const QString &bin, qint64 from = 0)
{
    std::vector<FileList> out;
    QFile f(bin);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const qint64 count = f.size() < recording::FileHeaderSize ? 0 : (f.size() - recording::FileHeaderSize) / kRecord;
    char head[6];
    for (qint64 i = from < 0 ? std::max<qint64>(0, count + from) : from; i < count; ++i) {
        if (!f.seek(recording::FileHeaderSize + i * kRecord + 8 + 12) || f.read(head, 6) != 6)
            break;
        out.push_back({qFromLittleEndian<quint16>(head + 4), qFromLittleEndian<quint32>(head)});
    }
    return out;
}

// What the sensor's log says a file of its lists lost: the lists made and
// not sent, and those sent and not in the file, between its first and last
// record; and the reboots there. False when the file holds a list the log
// lacks or out of order.
bool lostByLog(const std::vector<FileList> &file, const std::vector<sim::TargetListStream::SentList> &log,
               quint64 *lost, uint *restarts, QString *why)
{
    *lost = 0;
    *restarts = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < file.size(); ++i) {
        const std::size_t from = at;
        while (at < log.size()
               && (quint16(log[at].frameCounter) != file[i].counter || log[at].timeMs != file[i].timeMs))
            ++at;
        if (at == log.size()) {
            *why = QStringLiteral("record %1 (counter %2, %3 ms) is not in the sensor's log")
                       .arg(i)
                       .arg(file[i].counter)
                       .arg(file[i].timeMs);
            return false;
        }
        if (i > 0) {
            *lost += at - from; // sent, not stored
            for (std::size_t k = from; k <= at; ++k) {
                *lost += log[k].unsentBefore;
                *restarts += log[k].rebootBefore ? 1 : 0;
            }
        }
        ++at;
    }
    return true;
}

// A row's script, steps separated by ';': "wait N" (N more lists sent),
// "unsent N" (made on the timeline, not sent), "atonce N" (made in no
// time, not sent), either with "after K" (K lists sent first), "rate R",
// "clockset MS", "reboot MS" (silent that long, counter and clock from 0).
// The steps up to a wait act on the same list.
struct Step
{
    QString what;
    qint64 value = 0;
    int after = 0;
};

QVector<Step> parseScript(const QString &script)
{
    QVector<Step> steps;
    for (const QString &part : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList words = part.simplified().split(QLatin1Char(' '));
        Step step;
        step.what = words.value(0);
        step.value = words.value(1).toLongLong();
        if (words.value(2) == QLatin1String("after"))
            step.after = words.value(3).toInt();
        steps << step;
    }
    return steps;
}

std::vector<quint16> fileCounters(const QString &bin)
{
    std::vector<quint16> out;
    QFile f(bin);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(recording::FileHeaderSize))
        return out;
    std::vector<char> record(static_cast<size_t>(kRecord));
    while (f.read(record.data(), kRecord) == kRecord)
        out.push_back(qFromLittleEndian<quint16>(record.data() + 8 + recording::FrameCounterOffset));
    return out;
}

} // namespace

class tst_recordingreboot : public QObject, public apptest::AppFixture<>
{
    Q_OBJECT

    // The composed application recording from a sensor at `rate`.
    struct Run
    {
        std::unique_ptr<sim::SimulatedSensor> sensor;
        std::unique_ptr<ApplicationComposition> app;
        MainWindow *window = nullptr;
        QString temp;
    };

    // `clock`: the sensor's clock settings ("key=value"), set before its
    // first list. The sensor logs every list it sends.
    bool startRecording(Run &r, double rate, const QStringList &clock = QStringList())
    {
        r.sensor = apptest::makeSensor("127.0.0.2", 6400, 0, rate);
        for (const QString &setting : clock)
            r.sensor->settings().setWord(setting.section('=', 0, 0).toStdString(),
                                         uint32_t(setting.section('=', 1).toLongLong()));
        sim::fullTargetListStream(*r.sensor)->keepSentDigests(20000);
        sim::reducedTargetListStream(*r.sensor)->keepSentDigests(20000);
        r.app = apptest::composeApplication();
        if (!r.app)
            return false;
        r.window = r.app->mainWindow();
        op->answers << QStringLiteral("127.0.0.2");
        probe(*r.window).ui()->actionConnect1->trigger();
        if (!probe(*r.window).handle1())
            return false;
        probe(*r.window).ui()->actionRecord->setCheckable(true);
        probe(*r.window).ui()->actionRecord->trigger();
        if (!probe(*r.window).recorder())
            return false;
        r.temp = probe(*r.window).recordingFile().fileName();
        return true;
    }

    // The target-list stream the application reads.
    static sim::TargetListStream *streamRead(Run &r)
    {
        sim::TargetListStream *full = sim::fullTargetListStream(*r.sensor);
        return full->clientCount() > 0 ? full : sim::reducedTargetListStream(*r.sensor);
    }

    // Runs a script (see parseScript) on the stream; false (with why) when a
    // step does not come to pass in time.
    bool runScript(Run &r, sim::TargetListStream *stream, const QString &script, QString *why)
    {
        const QVector<Step> steps = parseScript(script);
        int i = 0;
        while (i < steps.size()) {
            if (steps[i].what == QLatin1String("wait")) {
                const std::size_t until = stream->listsPublished() + std::size_t(steps[i].value);
                if (!QTest::qWaitFor([&] { return stream->listsPublished() >= until; }, 30000)) {
                    *why = QStringLiteral("step %1: the lists stopped").arg(i);
                    return false;
                }
                ++i;
                continue;
            }
            // The steps up to the next wait, at once on the sensor's thread.
            int end = i;
            while (end < steps.size() && steps[end].what != QLatin1String("wait"))
                ++end;
            const std::size_t reboots = stream->reboots();
            bool unsent = false, reboot = false;
            sim::SimulatedSensor &sensor = *r.sensor;
            const bool ran = sensor.runOnSensorThread([&] {
                sim::SettingsStore &settings = sensor.settings();
                settings.setWord("unsentLists", 0);
                settings.setWord("unsentAtOnceLists", 0);
                for (int k = i; k < end; ++k) {
                    const Step &step = steps[k];
                    if (step.what == QLatin1String("unsent") || step.what == QLatin1String("atonce")) {
                        settings.setWord(step.what == QLatin1String("unsent") ? "unsentLists" : "unsentAtOnceLists",
                                         uint32_t(step.value));
                        settings.setWord("unsentAfterLists", uint32_t(step.after));
                        sensor.faults().set(sim::Fault::ListsUnsent);
                        unsent = true;
                    } else if (step.what == QLatin1String("rate")) {
                        settings.setWord("listRate", uint32_t(step.value));
                    } else if (step.what == QLatin1String("clockset")) {
                        settings.setWord("clockSetMs", uint32_t(int32_t(step.value)));
                        sensor.faults().set(sim::Fault::SensorClockSet);
                    } else if (step.what == QLatin1String("reboot")) {
                        settings.setWord("rebootSilenceMs", uint32_t(step.value));
                        settings.setWord("rebootCounter", 0);
                        settings.setWord("rebootClockRunsOn", 0);
                        sensor.faults().set(sim::Fault::TargetStreamReboot);
                        reboot = true;
                    }
                }
            });
            if (!ran) {
                *why = QStringLiteral("step %1: the sensor's thread did not answer").arg(i);
                return false;
            }
            const bool done = QTest::qWaitFor(
                [&] {
                    return !sensor.faults().isOn(sim::Fault::ListsUnsent)
                           && !sensor.faults().isOn(sim::Fault::SensorClockSet) && (!unsent || !stream->unsentPending())
                           && (!reboot || (stream->reboots() > reboots && !stream->rebooting()));
                },
                30000);
            if (!done) {
                *why = QStringLiteral("step %1: did not come to pass").arg(i);
                return false;
            }
            i = end;
        }
        return true;
    }

    // Stops and saves as `name`; the File Validation text.
    QString stopAndSave(Run &r, const QString &name)
    {
        prompts.enqueue(dir.filePath(name));
        probe(*r.window).ui()->actionRecord->trigger();
        if (!QTest::qWaitFor([&] { return prompts.lastTitle() == QStringLiteral("File Validation"); }, 60000))
            return QString();
        return prompts.lastText();
    }

    // A later check and the reader's scan of the saved file.
    void readBack(const QString &bin, uint lost, uint restarts)
    {
        recFileChecker checker;
        QSignalSpy finished(&checker, &recFileChecker::signalFileCheckingFinished);
        checker.startChecking(bin);
        QVERIFY(finished.wait(30000) || finished.size() == 1);
        const auto info = finished.at(0).at(1).value<recFileInfo_t>();
        QCOMPARE(uint(info.lostFrames), lost);
        QCOMPARE(uint(info.counterRestarts), restarts);
        QTRY_VERIFY_WITH_TIMEOUT(!checker.isRunning(), 10000);
        qPlaybackData reader(nullptr);
        QSignalSpy scanned(&reader, &qPlaybackData::signalNrOfLostFramesInPlaybackFile);
        QVERIFY(reader.slotLoadFile(bin));
        QCOMPARE(scanned.at(0).at(0).value<uint32_t>(), lost);
        QCOMPARE(reader.getCounterRestarts(), restarts);
        reader.slotCloseFile();
    }

    // The screen as the operator sees it, for a look by hand.
    void shoot(MainWindow *window, const QString &name, const QString &validation = QString())
    {
        if (qEnvironmentVariableIsEmpty("VERDANTA_SHOT_DIR"))
            return;
        window->showMaximized();
        if (validation.isEmpty()) {
            ShotPrompts::shootScreen(name);
            return;
        }
        QMessageBox box(QMessageBox::Information, QStringLiteral("File Validation"), validation, QMessageBox::Ok,
                        window);
        box.show();
        ShotPrompts::shootScreen(name);
        box.hide();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(QDir().mkpath(dir.filePath("tmp")));
        qputenv("TMPDIR", QFile::encodeName(dir.filePath("tmp")));
        isolate(ConnectOperator::Started);
    }
    void cleanupTestCase() { release(); }

    void reboot_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("silenceMs");
        QTest::addColumn<int>("counter");
        QTest::addColumn<bool>("runOn");
        QTest::addColumn<QString>("backlog"); // "": none held; "dropped" or "kept" by the reboot
        QTest::newRow("20 lists/s, 3 s, to 0, clock from the start") << 20.0 << 3000 << 0 << false << QString();
        QTest::newRow("20 lists/s, 3 s, to 5, clock run on") << 20.0 << 3000 << 5 << true << QString();
        QTest::newRow("100 lists/s, 2 s, to 0, clock from the start") << 100.0 << 2000 << 0 << false << QString();
        QTest::newRow("20 lists/s, held, backlog dropped") << 20.0 << 3000 << 0 << false << "dropped";
        QTest::newRow("20 lists/s, held, backlog kept") << 20.0 << 3000 << 0 << true << "kept";
    }
    void reboot()
    {
        QFETCH(double, rate);
        QFETCH(int, silenceMs);
        QFETCH(int, counter);
        QFETCH(bool, runOn);
        QFETCH(QString, backlog);
        prompts.clear();
        Run r;
        QVERIFY(startRecording(r, rate));
        r.sensor->settings().setWord("rebootSilenceMs", uint32_t(silenceMs));
        r.sensor->settings().setWord("rebootCounter", uint32_t(counter));
        r.sensor->settings().setWord("rebootClockRunsOn", runOn ? 1 : 0);
        r.sensor->settings().setWord("rebootKeepsBacklog", backlog == "kept" ? 1 : 0);
        sim::TargetListStream *stream = sim::fullTargetListStream(*r.sensor);
        sim::TargetListStream *reduced = sim::reducedTargetListStream(*r.sensor);
        const qint64 before = qint64(rate * 1.5);
        QTRY_VERIFY_WITH_TIMEOUT(records(r.temp) >= before, 20000);

        if (!backlog.isEmpty()) {
            r.sensor->faults().set(sim::Fault::TargetStreamHold, true);
            QTest::qWait(1000); // the sensor's lists queued: a stretch of its time, not a wait for a thread
        }
        r.sensor->faults().set(sim::Fault::TargetStreamReboot, true);
        QTRY_VERIFY_WITH_TIMEOUT(stream->reboots() + reduced->reboots() == 1, 10000);
        r.sensor->faults().set(sim::Fault::TargetStreamHold, false);
        QTRY_VERIFY_WITH_TIMEOUT(!stream->rebooting() && !reduced->rebooting(), 20000);
        const qint64 atReturn = records(r.temp);
        QTRY_VERIFY_WITH_TIMEOUT(records(r.temp) >= atReturn + qint64(rate), 30000);

        recordActiveWidget *panel = probe(*r.window).recordIndicator();
        QVERIFY(panel);
        QTRY_COMPARE_WITH_TIMEOUT(panel->restarts(), 1u, 10000);
        QCOMPARE(panel->total(), 0u);
        // The silence is the longest gap (the machine's own hiccups may add
        // short ones).
        const QString panelText = panel->form()->labelLostFrames->text();
        const QRegularExpression shown(
            QStringLiteral("^Lost Frames: 0, restarts: 1\ngaps: (\\d+) \\(longest (\\d+\\.\\d) s\\)$"));
        const QRegularExpressionMatch m = shown.match(panelText);
        QVERIFY2(m.hasMatch(), qPrintable(panelText));
        QVERIFY2(m.captured(2).toDouble() >= silenceMs / 1000.0 - 0.15, qPrintable(panelText));
        shoot(r.window, QStringLiteral("reboot-panel-%1").arg(QTest::currentDataTag()).replace(QRegularExpression("[^A-Za-z0-9]+"), "_"));

        const QString name = QStringLiteral("reboot-%1").arg(qHash(QString(QTest::currentDataTag())));
        const QString validation = stopAndSave(r, name);
        QVERIFY2(validation.contains(QStringLiteral("Frames Lost:               0\n")), qPrintable(validation));
        QVERIFY2(validation.contains(QStringLiteral("Sensor Restarts:           1\n")), qPrintable(validation));
        shoot(r.window, QStringLiteral("reboot-validation-%1").arg(QTest::currentDataTag()).replace(QRegularExpression("[^A-Za-z0-9]+"), "_"),
              validation);

        // The file: the counter steps by one but for the reboot's turn.
        const QString bin = dir.filePath(name + QStringLiteral(".bin"));
        const std::vector<quint16> counters = fileCounters(bin);
        int turns = 0;
        for (size_t i = 1; i < counters.size(); ++i)
            if (quint16(counters[i] - counters[i - 1]) != 1) {
                ++turns;
                QCOMPARE(int(counters[i]), counter);
            }
        QCOMPARE(turns, 1);
        readBack(bin, 0, 1);
        QFile::remove(bin);
        r.app.reset();
    }

    // Each row: the sensor's rate and clock, what it does while recorded,
    // and what it made and did not send (its log must agree). "at once"
    // rows keep every list's arrival on time, so the panel shows no gap.
    void clocks_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QStringList>("clock");
        QTest::addColumn<QString>("script");
        QTest::addColumn<uint>("unsent"); // by the sensor's log
        QTest::addColumn<uint>("reboots");
        QTest::addColumn<uint>("lost"); // what the recording shows
        QTest::addColumn<uint>("restarts");
        QTest::addColumn<bool>("gapless");
        auto row = [](const char *tag, double rate, const QStringList &clock, const QString &script, uint unsent,
                      uint reboots, bool gapless) {
            QTest::newRow(tag) << rate << clock << script << unsent << reboots << unsent << reboots << gapless;
        };
        const QString skips = QStringLiteral("%1 1; wait 10; %1 2; wait 10; %1 5; wait 10; %1 50; wait 10");
        row("20 lists/s, +-20 ms, skips of 1, 2, 5, 50", 20, {"cycleWobbleUs=20000", "clockSeed=4"},
            skips.arg("unsent"), 58, 0, false);
        row("20 lists/s, normal 10 ms, skips at once", 20,
            {"cycleWobbleUs=10000", "cycleWobbleNormal=1", "clockSeed=7"}, skips.arg("atonce"), 58, 0, true);
        row("40 and 60 ms in turn, skips at once", 20, {"cycleAlternateUs=10000"}, skips.arg("atonce"), 58, 0, true);
        row("100 lists/s, +-2 ms, 200 lost", 100, {"cycleWobbleUs=2000", "clockStampRounding=1"},
            "unsent 50; wait 30; unsent 150; wait 30", 200, 0, false);
        row("20 lists/s, +-10 ms, two outages", 20, {"cycleWobbleUs=10000", "clockDriftPpm=15000"},
            "unsent 30; wait 10; unsent 30; wait 10", 60, 0, false);
        row("100 lists/s, every other stamp 1 ms early, 100 lost", 100, {"cycleAlternateUs=1000"},
            "unsent 100; wait 30", 100, 0, false);
        // A skip needs one list at the new rate before it: a skip in the
        // first cycle of a new rate is a restart (nothing shows the rate).
        row("20 to 10 to 20 lists/s, 60 lost", 20, {},
            "rate 10; atonce 10 after 3; wait 10; rate 20; atonce 50 after 2; wait 10", 60, 0, true);
        row("20 to 5 to 20 lists/s, skips after each", 20, {},
            "rate 5; atonce 3 after 2; wait 8; rate 20; atonce 4 after 2; wait 10", 7, 0, true);
        row("20 to 100 lists/s, a skip after 4", 20, {"cycleWobblePercent=10"}, "rate 100; atonce 6 after 4; wait 50",
            6, 0, true);
        row("clock set back 1 s, then 1 h", 20, {"clockStartMs=7200000"},
            "clockset -1000; wait 10; clockset -3600000; wait 10", 0, 0, true);
        row("20 lists/s, +-20 ms, reboot", 20, {"cycleWobbleUs=20000"}, "reboot 2000; wait 20", 0, 1, false);
        // An outage past the counter takes 655 s at least; here the counter
        // and clock jump 70,000 lists in a second of silence, more than the
        // time between the arrivals can hold: a restart, none counted lost.
        QTest::newRow("70,000 lists in a second: a restart")
            << 100.0 << QStringList() << "unsent 100; atonce 69900; wait 30" << 70000u << 0u << 0u << 1u << false;
    }
    void clocks()
    {
        QFETCH(double, rate);
        QFETCH(QStringList, clock);
        QFETCH(QString, script);
        QFETCH(uint, unsent);
        QFETCH(uint, reboots);
        QFETCH(uint, lost);
        QFETCH(uint, restarts);
        QFETCH(bool, gapless);
        prompts.clear();
        Run r;
        QVERIFY(startRecording(r, rate, clock));
        sim::TargetListStream *stream = streamRead(r);
        // Long enough for the clock to be learnt.
        QTRY_VERIFY_WITH_TIMEOUT(records(r.temp) >= qint64(std::max(20.0, rate)), 20000);
        QString why;
        QVERIFY2(runScript(r, stream, script, &why), qPrintable(why));
        const quint16 last = quint16(stream->lastFrameCounter());
        auto stored = [&] {
            for (const FileList &list : fileLists(r.temp, -200))
                if (list.counter == last)
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(stored(), 30000);

        // The sensor did what the row says, and the recording holds what it sent.
        quint64 unsentByLog = 0;
        uint rebootsByLog = 0;
        QVERIFY2(lostByLog(fileLists(r.temp), stream->sentDigests(), &unsentByLog, &rebootsByLog, &why),
                 qPrintable(why));
        QCOMPARE(unsentByLog, quint64(unsent));
        QCOMPARE(rebootsByLog, reboots);

        recordActiveWidget *panel = probe(*r.window).recordIndicator();
        QVERIFY(panel);
        QTRY_VERIFY2_WITH_TIMEOUT(panel->total() == lost && panel->restarts() == restarts,
                                  qPrintable(panel->form()->labelLostFrames->text()), 5000);
        const QString panelText = panel->form()->labelLostFrames->text();
        const QString figure = QStringLiteral("Lost Frames: %1").arg(lost)
                               + (restarts ? QStringLiteral(", restarts: %1").arg(restarts) : QString());
        QVERIFY2(panelText.section(QLatin1Char('\n'), 0, 0) == figure, qPrintable(panelText));
        if (gapless) // no gap that is none
            QVERIFY2(!panelText.contains(QStringLiteral("gaps")), qPrintable(panelText));
        const bool shot = QTest::currentDataTag() == QByteArray("20 lists/s, +-20 ms, skips of 1, 2, 5, 50");
        if (shot)
            shoot(r.window, QStringLiteral("wobble-panel"));

        const QString name = QStringLiteral("clock-%1").arg(qHash(QString(QTest::currentDataTag())));
        const QString validation = stopAndSave(r, name);
        QVERIFY2(validation.contains(QStringLiteral("Frames Lost:               %1\n").arg(lost)),
                 qPrintable(validation));
        if (restarts)
            QVERIFY2(validation.contains(QStringLiteral("Sensor Restarts:           %1\n").arg(restarts)),
                     qPrintable(validation));
        else
            QVERIFY2(!validation.contains(QStringLiteral("Sensor Restarts")), qPrintable(validation));
        if (shot)
            shoot(r.window, QStringLiteral("wobble-validation"), validation);
        const QString bin = dir.filePath(name + QStringLiteral(".bin"));
        readBack(bin, lost, restarts);
        QFile::remove(bin);
        r.app.reset();
    }

    // The link holds the lists from Record on, with room for 10: the 50
    // after them are dropped, and the counter of the list after the hold
    // shows them, a skip larger than the backlog before it.
    void skipLargerThanTheBacklogAtRecord()
    {
        prompts.clear();
        Run r;
        r.sensor = apptest::makeSensor("127.0.0.2", 6400, 0, 20);
        r.sensor->settings().setWord("holdQueueLists", 10);
        r.app = apptest::composeApplication();
        QVERIFY(r.app);
        r.window = r.app->mainWindow();
        op->answers << QStringLiteral("127.0.0.2");
        probe(*r.window).ui()->actionConnect1->trigger();
        QVERIFY(probe(*r.window).handle1());
        r.sensor->faults().set(sim::Fault::TargetStreamHold, true);
        probe(*r.window).ui()->actionRecord->setCheckable(true);
        probe(*r.window).ui()->actionRecord->trigger();
        QVERIFY(probe(*r.window).recorder());
        r.temp = probe(*r.window).recordingFile().fileName();
        auto dropped = [&] {
            std::size_t n = 0;
            r.sensor->runOnSensorThread([&] {
                n = sim::fullTargetListStream(*r.sensor)->blocksDropped()
                    + sim::reducedTargetListStream(*r.sensor)->blocksDropped();
            });
            return n;
        };
        QTRY_VERIFY_WITH_TIMEOUT(dropped() >= 50, 30000);
        r.sensor->faults().set(sim::Fault::TargetStreamHold, false);
        const uint lost = uint(dropped());
        QVERIFY2(lost >= 50, qPrintable(QString::number(lost)));
        QTRY_VERIFY_WITH_TIMEOUT(records(r.temp) >= 40, 30000);

        recordActiveWidget *panel = probe(*r.window).recordIndicator();
        QVERIFY(panel);
        QTRY_COMPARE_WITH_TIMEOUT(panel->total(), lost, 5000);
        QCOMPARE(panel->restarts(), 0u);
        const QString validation = stopAndSave(r, QStringLiteral("skip-after-backlog"));
        QVERIFY2(validation.contains(QStringLiteral("Frames Lost:               %1\n").arg(lost)),
                 qPrintable(validation));
        QVERIFY2(!validation.contains(QStringLiteral("Sensor Restarts")), qPrintable(validation));

        // The file: 10 lists, then the skip.
        const QString bin = dir.filePath(QStringLiteral("skip-after-backlog.bin"));
        const std::vector<quint16> counters = fileCounters(bin);
        QVERIFY(counters.size() > 11);
        int skips = 0;
        for (size_t i = 1; i < counters.size(); ++i)
            if (quint16(counters[i] - counters[i - 1]) != 1) {
                ++skips;
                QCOMPARE(uint(quint16(counters[i] - counters[i - 1])), lost + 1);
                QVERIFY2(i <= 10, qPrintable(QString::number(i)));
            }
        QCOMPARE(skips, 1);
        readBack(bin, lost, 0);
        QFile::remove(bin);
        r.app.reset();
    }
};

QTEST_MAIN(tst_recordingreboot)
#include "tst_recordingreboot.moc"
