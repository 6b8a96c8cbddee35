// A recording through the composed application while the simulated sensor's
// target-list stream stalls for 0.5, 1 and 3 s and then sends the lists it
// held all at once, at 20 and 100 lists a second: every list that arrived is
// in the file (the frame counters step by one), the panel counts none lost,
// and it shows the stall as a gap on a line of its own. And a stall of 13 s
// at 100 lists a second through which the sensor queues 50 lists and drops
// the rest: the queued lists come first, then the counter shows how far it
// ran on; the panel, File Validation and the reader's scan count exactly the
// lists the sensor dropped, and no restart.
// test-options: SENSOR SLOW TIMEOUT 400

#include "appfixture.h"
#include "aquisitionclass.h"
#include "composition.h"
#include "connectdriver.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "platform.h"
#include "prompts.h"
#include "qplaybackdata.h"
#include "qrecorddata.h"
#include "recordactivewidget.h"
#include "simfaults.h"
#include "simtargetlist.h"
#include "simulatedsensor.h"
#include "ui_mainwindow.h"
#include "ui_recordactivewidget.h"
#include "testdeadline.h"

#include <QApplication>
#include <QRegularExpression>
#include <QtEndian>
#include <QtTest>

#include <memory>
#include <vector>

class tst_recordingstall : public QObject, public apptest::AppFixture<>
{
    Q_OBJECT

    static qint64 records(const QString &file)
    {
        const qint64 size = QFileInfo(file).size();
        return size < 168 ? 0 : (size - 168) / 675884;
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

    void stallThenBurst_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("stallMs");
        for (double rate : {20.0, 100.0})
            for (int stall : {500, 1000, 3000})
                QTest::addRow("%g lists/s, %d ms", rate, stall) << rate << stall;
    }
    void stallThenBurst()
    {
        QFETCH(double, rate);
        QFETCH(int, stallMs);
        prompts.clear();
        auto sensor = apptest::makeSensor("127.0.0.2", 6400, 0, rate);
        auto app = apptest::composeApplication();
        QVERIFY(app);
        MainWindow *window = app->mainWindow();
        op->answers << QStringLiteral("127.0.0.2");
        probe(*window).ui()->actionConnect1->trigger();
        QVERIFY(probe(*window).handle1());
        probe(*window).ui()->actionRecord->setCheckable(true);
        probe(*window).ui()->actionRecord->trigger();
        QVERIFY(probe(*window).recorder());
        const QString temp = probe(*window).recordingFile().fileName();
        const qint64 before = qint64(rate / 2);
        QTRY_VERIFY_WITH_TIMEOUT(records(temp) >= before, 20000);

        sensor->faults().set(sim::Fault::TargetStreamHold, true);
        QTest::qWait(stallMs); // the outage: a stretch of the sensor's time, not a wait for a thread
        const qint64 atRelease = records(temp);
        sensor->faults().set(sim::Fault::TargetStreamHold, false);
        // The held lists and half a second more.
        const qint64 expected = atRelease + qint64(rate * stallMs / 1000.0) + qint64(rate / 2);
        QTRY_VERIFY_WITH_TIMEOUT(records(temp) >= expected, 30000);

        recordActiveWidget *panel = probe(*window).recordIndicator();
        QVERIFY(panel);
        QTRY_VERIFY_WITH_TIMEOUT(panel->form()->labelLostFrames->text().contains(QStringLiteral("\ngaps: ")), loadScaledMs(5000));
        QCOMPARE(panel->total(), 0u);
        // The stall is the longest gap (the machine's own hiccups may add
        // short ones at 100 lists a second).
        const QRegularExpression shown(QStringLiteral("^Lost Frames: 0\ngaps: (\\d+) \\(longest (\\d+\\.\\d) s\\)$"));
        const QRegularExpressionMatch m = shown.match(panel->form()->labelLostFrames->text());
        QVERIFY2(m.hasMatch(), qPrintable(panel->form()->labelLostFrames->text()));
        QVERIFY(m.captured(1).toInt() >= 1);
        QVERIFY2(m.captured(2).toDouble() >= stallMs / 1000.0 - 0.15, qPrintable(m.captured(2)));

        const QString target = dir.filePath(QStringLiteral("stall-%1-%2").arg(rate).arg(stallMs));
        prompts.enqueue(target);
        probe(*window).ui()->actionRecord->trigger(); // stop and save
        QVERIFY(!probe(*window).recorder());
        QTRY_VERIFY_WITH_TIMEOUT(prompts.lastTitle() == QStringLiteral("File Validation"), 60000);
        QVERIFY2(prompts.lastText().contains(QStringLiteral("Frames Lost:               0\n")),
                 qPrintable(prompts.lastText()));
        QVERIFY2(prompts.lastText().contains(QStringLiteral("gaps: ")), qPrintable(prompts.lastText()));

        // Every list in the file follows the one before it.
        qPlaybackData reader(nullptr);
        QVERIFY(reader.slotLoadFile(target + QStringLiteral(".bin")));
        const int n = reader.getNrOfFrames();
        QVERIFY(n >= expected);
        std::vector<char> frame(675876);
        quint16 previous = 0;
        for (int k = 1; k <= n; ++k) {
            uint32_t size = uint32_t(frame.size());
            QCOMPARE(reader.readFrame(uint32_t(k), frame.data(), &size, false), 0);
            const quint16 c = qFromLittleEndian<quint16>(frame.data() + 16);
            if (k > 1 && quint16(c - previous) != 1)
                QFAIL(qPrintable(QStringLiteral("record %1: counter %2 after %3").arg(k).arg(c).arg(previous)));
            previous = c;
        }
        reader.slotCloseFile();
        QFile::remove(target + QStringLiteral(".bin"));
        app.reset();
    }

    void stallThatDrops()
    {
        prompts.clear();
        auto sensor = apptest::makeSensor("127.0.0.2", 6400, 0, 100.0);
        sensor->settings().setWord("holdQueueLists", 50);
        auto app = apptest::composeApplication();
        QVERIFY(app);
        MainWindow *window = app->mainWindow();
        op->answers << QStringLiteral("127.0.0.2");
        probe(*window).ui()->actionConnect1->trigger();
        QVERIFY(probe(*window).handle1());
        probe(*window).ui()->actionRecord->setCheckable(true);
        probe(*window).ui()->actionRecord->trigger();
        QVERIFY(probe(*window).recorder());
        const QString temp = probe(*window).recordingFile().fileName();
        QTRY_VERIFY_WITH_TIMEOUT(records(temp) >= 50, 20000);

        // The lists the sensor threw away: what its streams dropped over
        // the stall (only the recorded one has a client).
        auto droppedSoFar = [&] {
            std::size_t n = 0;
            sensor->runOnSensorThread([&] {
                n = sim::fullTargetListStream(*sensor)->blocksDropped()
                    + sim::reducedTargetListStream(*sensor)->blocksDropped();
            });
            return n;
        };
        const std::size_t droppedBefore = droppedSoFar();
        sensor->faults().set(sim::Fault::TargetStreamHold, true);
        // Past what a going stream carries (1200 lists): a stretch of the
        // sensor's time, not a wait for a thread.
        QTest::qWait(13000);
        const qint64 atRelease = records(temp);
        sensor->faults().set(sim::Fault::TargetStreamHold, false);
        const uint dropped = uint(droppedSoFar() - droppedBefore);
        qInfo("the sensor dropped %u lists", dropped);
        QVERIFY2(dropped > 1200, qPrintable(QString::number(dropped)));
        // The queued lists and half a second more.
        QTRY_VERIFY_WITH_TIMEOUT(records(temp) >= atRelease + 100, 30000);

        recordActiveWidget *panel = probe(*window).recordIndicator();
        QVERIFY(panel);
        QTRY_COMPARE_WITH_TIMEOUT(panel->total(), dropped, loadScaledMs(5000));
        QCOMPARE(panel->restarts(), 0u);
        QVERIFY2(
            panel->form()->labelLostFrames->text().startsWith(QStringLiteral("Lost Frames: %1\ngaps: ").arg(dropped)),
            qPrintable(panel->form()->labelLostFrames->text()));

        const QString target = dir.filePath(QStringLiteral("stall-dropping"));
        prompts.enqueue(target);
        probe(*window).ui()->actionRecord->trigger(); // stop and save
        QVERIFY(!probe(*window).recorder());
        QTRY_VERIFY_WITH_TIMEOUT(prompts.lastTitle() == QStringLiteral("File Validation"), 60000);
        const QString validation = prompts.lastText();
        QVERIFY2(validation.contains(QStringLiteral("Frames Lost:               %1\n").arg(dropped)),
                 qPrintable(validation));
        QVERIFY2(!validation.contains(QStringLiteral("Sensor Restarts")), qPrintable(validation));

        qPlaybackData reader(nullptr);
        QSignalSpy scanned(&reader, &qPlaybackData::signalNrOfLostFramesInPlaybackFile);
        QVERIFY(reader.slotLoadFile(target + QStringLiteral(".bin")));
        QCOMPARE(scanned.size(), 1);
        QCOMPARE(scanned.at(0).at(0).value<uint32_t>(), uint32_t(dropped));
        QCOMPARE(reader.getCounterRestarts(), 0u);
        reader.slotCloseFile();
        QFile::remove(target + QStringLiteral(".bin"));
        app.reset();
    }
};

QTEST_MAIN(tst_recordingstall)
#include "tst_recordingstall.moc"
