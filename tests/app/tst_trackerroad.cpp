// The local tracker's road in the application as main() composes it, fed by
// the simulated sensor on 127.0.0.2: the acquisition worker's lists reach the
// tracker thread without passing the GUI thread, the cycles never wait for
// the GUI thread, and their results reach the site plan and the debugging
// tables, whose models are written in the GUI thread only.
// test-options: SENSOR TIMEOUT 180 ASAN

#include "appfixture.h"
#include "connectdriver.h"
#include "composition.h"
#include "ktl_debugging.h"
#include "ktl_execute.h"
#include "ktl_infotargetlist.h"
#include "ktl_infotracklist.h"
#include "ktl_interface.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "platform.h"
#include "prompts.h"
#include "simulatedsensor.h"
#include "standarttablemodel.h"
#include "swplot.h"
#include "ui_mainwindow.h"
#include "testdeadline.h"

#include <QAbstractItemModelTester>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>

class tst_trackerroad : public QObject, public apptest::AppFixture<>
{
    Q_OBJECT
    std::unique_ptr<sim::SimulatedSensor> sensor; // outlives the window
    std::unique_ptr<ApplicationComposition> app;  // as main() builds it
    MainWindow *window = nullptr;

    void switchTrackerOn()
    {
        QCheckBox *box = probe(*window).ui()->checkUseLocalTracker;
        box->setVisible(true);
        box->click();
        QVERIFY(box->isChecked());
        QVERIFY(!probe(*window).trackerConnections().isEmpty());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolate(ConnectOperator::Started);
        sensor = apptest::makeSensor("127.0.0.2");
    }
    void cleanupTestCase()
    {
        release();
        sensor.reset();
    }
    void init()
    {
        app = apptest::composeApplication();
        QVERIFY(app);
        window = app->mainWindow();
        QVERIFY(window);
        QVERIFY(probe(*window).trackerInterface() && probe(*window).trackerInterface()->built);
        op->answers << QStringLiteral("127.0.0.2");
        probe(*window).ui()->actionConnect1->trigger();
        QVERIFY(probe(*window).handle1());
    }
    void cleanup()
    {
        app.reset();
        window = nullptr;
    }

    // Results reach the site plan and both tables; every change notice of
    // the tables' models comes from the GUI thread, and the models stay
    // consistent for a view.
    void resultsReachTheViews()
    {
        ktl_debugging *debugging = probe(*window).trackerInterface()->debuggingWindow();
        standartTableModel *targets = debugging->targetList()->model();
        standartTableModel *tracks = debugging->trackList()->model();
        QAbstractItemModelTester targetTester(targets, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester trackTester(tracks, QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto foreignWrites = std::make_shared<std::atomic<int>>(0);
        for (standartTableModel *m : {targets, tracks})
            connect(m, &QAbstractItemModel::dataChanged, m, [m, foreignWrites] {
                if (QThread::currentThread() != m->thread())
                    ++*foreignWrites;
            }, Qt::DirectConnection);
        QCOMPARE(targets->thread(), QThread::currentThread());

        QSignalSpy planTracks(probe(*window).plot(), &swplot::signalSetReadyForNextFrameFlag);
        switchTrackerOn();
        QTRY_VERIFY_WITH_TIMEOUT(planTracks.count() >= 5, loadScaledMs(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!targets->cellText(0, 1).isEmpty(), loadScaledMs(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!tracks->cellText(0, 0).isEmpty(), 20000);
        QCOMPARE(foreignWrites->load(), 0);
    }

    // With the GUI thread busy and serving nothing, the worker's lists still
    // reach the tracker thread and its cycles finish: neither the way in nor
    // the way out waits for the GUI thread. What piled up is shown after.
    void cyclesRunWhileTheGuiThreadIsBusy()
    {
        ktl_execute *exec = probe(*window).trackerInterface()->executeObject();
        auto cycles = std::make_shared<std::atomic<int>>(0);
        connect(exec, &ktl_execute::signalSendTrackData, exec, [cycles] { ++*cycles; }, Qt::DirectConnection);
        QSignalSpy planTracks(probe(*window).plot(), &swplot::signalSetReadyForNextFrameFlag);
        switchTrackerOn();
        QTRY_VERIFY_WITH_TIMEOUT(cycles->load() >= 1, loadScaledMs(10000));

        const int before = cycles->load();
        const int drawnBefore = planTracks.count();
        QDeadlineTimer deadline(10000);
        while (cycles->load() < before + 10 && !deadline.hasExpired())
            QThread::yieldCurrentThread();
        QVERIFY2(cycles->load() >= before + 10,
                 qPrintable(QString("%1 cycles while the GUI thread was busy").arg(cycles->load() - before)));
        QCOMPARE(planTracks.count(), drawnBefore);  // nothing was served meanwhile
        QTRY_VERIFY_WITH_TIMEOUT(planTracks.count() >= drawnBefore + 10, loadScaledMs(10000));
    }
};

QTEST_MAIN(tst_trackerroad)
#include "tst_trackerroad.moc"
