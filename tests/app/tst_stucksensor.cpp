// A sensor that stops answering in the middle of a command, through the
// application as main() composes it. The operator cancels the command's
// wait; then neither the disconnect nor the quit waits on a thread that is
// caught in a sensor call: the window goes on, and the program's end comes
// within 2 s. Stop Recording behind such a command neither: the recording
// is saved whole while the command is still out.
// test-options: SENSOR TIMEOUT 200

#include "appfixture.h"
#include "composition.h"
#include "connectdriver.h"
#include "connectioncontroller.h"
#include "guistall.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "mainwrapper.h"
#include "platform.h"
#include "prompts.h"
#include "qplaybackdata.h"
#include "simfaults.h"
#include "simtargetlist.h"
#include "simulatedsensor.h"
#include "ui_mainwindow.h"
#include "vmr6400api.h"
#include "testdeadline.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Cancels every progress dialog that shows, as an operator tired of waiting.
void cancelProgressDialogs(QTimer &cancelling)
{
    QObject::connect(&cancelling, &QTimer::timeout, [] {
        if (auto *p = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget()))
            if (!p->wasCanceled())
                for (QPushButton *b : p->findChildren<QPushButton *>())
                    b->click();
    });
    cancelling.start(20);
}

// The program's connections are gone once the sensor's reply time-out has
// ended the command before them: the next test starts anew.
bool sensorFree()
{
    APIHandle_t h = nullptr;
    const int status = VMR6400_openConnection(&h, 127, 0, 0, 2);
    if (status == 0)
        VMR6400_closeConnection(h);
    return status == 0;
}

} // namespace

class tst_stucksensor : public QObject, public apptest::AppFixture<>
{
    Q_OBJECT
    std::unique_ptr<sim::SimulatedSensor> sensor;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolate(ConnectOperator::Started);
        sensor = apptest::makeSensor("127.0.0.2", 6400, 0, 20);
    }
    void cleanupTestCase() { release(); }

    void disconnectAndQuitGoOn_data()
    {
        QTest::addColumn<bool>("disconnectFirst");
        QTest::newRow("disconnect, then quit") << true;
        QTest::newRow("quit while connected") << false;
    }
    void disconnectAndQuitGoOn()
    {
        QFETCH(bool, disconnectFirst);
        prompts.clear();
        sensor->faults().clear();
        std::unique_ptr<ApplicationComposition> app = apptest::composeApplication();
        QVERIFY(app);
        MainWindow *window = app->mainWindow();
        Ui::MainWindow *ui = probe(*window).ui();
        op->answers << QStringLiteral("127.0.0.2");
        ui->actionConnect1->trigger();
        QVERIFY(probe(*window).handle1());
        QVERIFY(probe(*window).aquisition());

        // The sensor takes the PLL command and answers only part of it: the
        // command waits for the rest with the sensor API's lock held, and
        // every other user of the API (the acquisition cycle) waits behind it.
        sensor->faults().set(sim::Fault::PartialReply, true, 0x5000);
        QTimer cancelling;
        cancelProgressDialogs(cancelling);
        ui->actionset_PLL_frequency_fmid->trigger();
        QCOMPARE(probe(*window).connection()->jobsInFlight(), 1); // still out in the sensor call

        verdanta_test::GuiStallMeter meter;
        if (disconnectFirst) {
            meter.start();
            ui->actionConnect1->trigger();
            const qint64 stall = meter.stop();
            qInfo("disconnect: longest GUI stall %lld ms", stall);
            QVERIFY(!probe(*window).handle1());
            QVERIFY(!probe(*window).aquisition());
            QCOMPARE(probe(*window).statusLabelSensor1()->text(), QStringLiteral("Sensor 1: Disconnected"));
            // The disconnect handed the stop over instead of waiting: the
            // command is still out.
            QCOMPARE(probe(*window).connection()->jobsInFlight(), 2);
            // Coarse: waiting on the acquisition thread stalled 1.7-3.2 s.
            QVERIFY2(stall < 300, qPrintable(QString::number(stall)));
        }

        QElapsedTimer clock;
        clock.start();
        meter.start();
        QTimer::singleShot(0, ui->actionExit, &QAction::trigger);
        QCOMPARE(app->run(), 0);
        const qint64 stall = meter.stop();
        app.reset();
        const qint64 took = clock.elapsed();
        qInfo("quit: %lld ms, longest GUI stall before the loop ended %lld ms", took, stall);
        QVERIFY2(took < 2000, qPrintable(QString::number(took)));
        sensor->faults().clear();
        // The connection the quit left to close goes once the sensor's reply
        // time-out has ended the command before it: the next row starts anew.
        QTRY_VERIFY_WITH_TIMEOUT(sensorFree(), 20000);
    }

    // Record and Stop Recording while a cancelled command waits for a
    // sensor that stopped answering. The start's output switch waits behind
    // the command with the window's events running; the recording's end
    // needs nothing of the sensor (its output switch goes behind the
    // command), so the save dialog comes at once and the file holds every
    // list that came before the stop.
    void recordingBehindAStuckCommand()
    {
        prompts.clear();
        sensor->faults().clear();
        std::unique_ptr<ApplicationComposition> app = apptest::composeApplication();
        QVERIFY(app);
        MainWindow *window = app->mainWindow();
        Ui::MainWindow *ui = probe(*window).ui();
        ui->actionRecord->setCheckable(true);
        op->answers << QStringLiteral("127.0.0.2");
        ui->actionConnect1->trigger();
        QVERIFY(probe(*window).handle1());

        sensor->faults().set(sim::Fault::PartialReply, true, 0x5000);
        auto stuckCommand = [&] {
            QTimer cancelling;
            cancelProgressDialogs(cancelling);
            ui->actionset_PLL_frequency_fmid->trigger();
            return probe(*window).connection()->jobsInFlight() == 1;
        };
        QVERIFY(stuckCommand());
        verdanta_test::GuiStallMeter meter;
        meter.start();
        ui->actionRecord->trigger();
        const qint64 startStall = meter.stop();
        qInfo("record: longest GUI stall %lld ms", startStall);
        QVERIFY(probe(*window).recorder());
        // Coarse: the attach's output switch held the window up to 5 s.
        QVERIFY2(startStall < 300, qPrintable(QString::number(startStall)));
        auto *stream = dynamic_cast<sim::TargetListStream *>(sensor->stream(60911)); // the reduced list
        QVERIFY(stream);
        const std::size_t first = stream->listsPublished();
        QTRY_VERIFY_WITH_TIMEOUT(stream->listsPublished() >= first + 10, loadScaledMs(10000));

        QTRY_COMPARE_WITH_TIMEOUT(probe(*window).connection()->jobsInFlight(), 0, 15000);
        QVERIFY(stuckCommand());

        // A list the sensor sent one period before the stop has reached the
        // program by then.
        const int16_t sentBefore = stream->lastFrameCounter();
        QTRY_VERIFY_WITH_TIMEOUT(stream->lastFrameCounter() != sentBefore, loadScaledMs(5000));
        const QString target = dir.filePath(QStringLiteral("stuck.bin"));
        prompts.enqueue(target);
        meter.start();
        ui->actionRecord->trigger();
        const qint64 stall = meter.stop();
        qInfo("stop recording: longest GUI stall %lld ms", stall);
        QVERIFY(!probe(*window).recorder());
        QVERIFY(QFileInfo::exists(target));
        // The output switch waits behind the command; the stop did not.
        QVERIFY(probe(*window).connection()->jobsInFlight() >= 1);
        // Coarse: the detach's output switch held the window 5 s.
        QVERIFY2(stall < 300, qPrintable(QString::number(stall)));

        qPlaybackData reader(nullptr);
        QVERIFY(reader.slotLoadFile(target));
        const int n = reader.getNrOfFrames();
        QVERIFY(n >= 10);
        std::vector<char> frame(sizeof(VMR6400_TargetList_t));
        quint16 previous = 0;
        for (int k = 1; k <= n; ++k) {
            uint32_t size = uint32_t(frame.size());
            QCOMPARE(reader.readFrame(uint32_t(k), frame.data(), &size, false), 0);
            const quint16 c = qFromLittleEndian<quint16>(frame.data() + 16);
            if (k > 1)
                QCOMPARE(int(quint16(c - previous)), 1);
            previous = c;
        }
        reader.slotCloseFile();
        // No list that came before the stop is missing at the end.
        QVERIFY2(qint16(previous - quint16(sentBefore)) >= 0,
                 qPrintable(QStringLiteral("last %1, sent before the stop %2").arg(previous).arg(sentBefore)));

        app.reset();
        sensor->faults().clear();
        QTRY_VERIFY_WITH_TIMEOUT(sensorFree(), 20000);
    }
};

QTEST_MAIN(tst_stucksensor)
#include "tst_stucksensor.moc"
