// A recording through the composed application whose simulated sensor
// reboots: silent for 2 or 3 s, then its counter at 0 or 5 and its clock from
// the start or run on, at 20 and 100 lists a second, and once while the link
// holds its lists (what it queued lost in the reboot, or sent). The sensor
// made no list while it was down: the panel, File Validation, a later check
// and the reader's scan count none lost and one restart, and the silence is a
// gap. And a backlog held at Record with room for 10 lists, 50 dropped after
// them: 50 lost, no restart. With VERDANTA_SHOT_DIR set (under a real
// display), the screen with the recording panel after the reboot and the File
// Validation box are saved there.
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

    bool startRecording(Run &r, double rate)
    {
        r.sensor = apptest::makeSensor("127.0.0.2", 6400, 0, rate);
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
