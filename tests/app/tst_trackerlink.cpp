// The local-tracker link of the main window and its view options: switching
// the tracker on and off through "Use local tracker", no doubled
// connections, target lists reaching the workbench's tracker thread (by copy
// and as shared frames) with tracks coming back to the site plan, a list sent
// while the tracker is off going nowhere; the target-list boxes excluding
// each other, the counting pause and the heat-map menu states.
// test-options: ASAN

#include "appfixture.h"
#include "heatmapgenerator.h"
#include "ktl_execute.h"
#include "ktl_interface.h"
#include "connectdriver.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "platform.h"
#include "prompts.h"
#include "swplot.h"
#include "ui_mainwindow.h"
#include "testdeadline.h"

#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <memory>

namespace {

std::shared_ptr<VMR6400_TargetList_t> frameWithTargets(uint16_t counter)
{
    auto frame = std::make_shared<VMR6400_TargetList_t>();
    std::memset(frame.get(), 0, sizeof(VMR6400_TargetList_t));
    unsigned char *bytes = reinterpret_cast<unsigned char *>(frame.get());
    std::memcpy(bytes + 16, &counter, 2);
    const uint16_t count = 3;
    std::memcpy(bytes + 18, &count, 2);
    for (int k = 0; k < count; ++k) {
        const float azimuth = float(k) - 1.0f, range = 20.0f + k, speed = -8.0f, level = 60.0f;
        unsigned char *t = bytes + 20 + 40 * k;
        std::memcpy(t + 0, &azimuth, 4);
        std::memcpy(t + 8, &range, 4);
        std::memcpy(t + 12, &speed, 4);
        std::memcpy(t + 24, &level, 4);
    }
    return frame;
}

} // namespace

class tst_trackerlink : public QObject, public apptest::AppFixture<>
{
    Q_OBJECT
    std::unique_ptr<MainWindow> window;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolate();
    }
    void cleanupTestCase() { release(); }
    void init() { window = std::make_unique<MainWindow>(nullptr, 6400, brandingStandard); }
    void cleanup() { window.reset(); }

    void switchOnAndOff()
    {
        MainWindow &w = *window;
        QVERIFY(probe(w).trackerInterface());
        QVERIFY(probe(w).trackerInterface()->built);
        QVERIFY(probe(w).trackerConnections().isEmpty());
        QVERIFY(!probe(w).ui()->pushButtonShowTrackParm->isEnabled());

        probe(w).ui()->checkUseLocalTracker->setVisible(true);
        QTest::mouseClick(probe(w).ui()->checkUseLocalTracker, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(probe(w).ui()->checkUseLocalTracker->isChecked());
        QVERIFY(!probe(w).trackerConnections().isEmpty());
        QVERIFY(probe(w).ui()->pushButtonShowTrackParm->isEnabled());
        QVERIFY(probe(w).ui()->checkShowTargets->isChecked() || probe(w).ui()->checkShowTargetsFull->isChecked());

        // Remade, never doubled.
        const int n = probe(w).trackerConnections().size();
        w.connectLocalTracker();
        QCOMPARE(probe(w).trackerConnections().size(), n);
        QSignalSpy tracks(probe(w).trackerInterface()->execute, &ktl_execute::signalSendTrackData);
        w.slotCallTrackerFrame(frameWithTargets(1));
        QTRY_COMPARE_WITH_TIMEOUT(tracks.count(), 1, loadScaledMs(5000));

        QTest::mouseClick(probe(w).ui()->checkUseLocalTracker, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(probe(w).trackerConnections().isEmpty());
        QVERIFY(!probe(w).ui()->pushButtonShowTrackParm->isEnabled());
    }

    void framesReachTheTracker()
    {
        MainWindow &w = *window;
        w.connectLocalTracker();
        QVERIFY(!probe(w).trackerConnections().isEmpty());
        QSignalSpy tracks(probe(w).trackerInterface()->execute, &ktl_execute::signalSendTrackData);
        QSignalSpy drawn(probe(w).plot(), &swplot::signalSetReadyForNextFrameFlag);

        // A list the caller refills at once (the playback clock's): the
        // tracker works on its own copy.
        auto reused = frameWithTargets(10);
        w.slotCallTracker(reused.get());
        std::memset(reused.get(), 0xEE, sizeof(VMR6400_TargetList_t));
        for (uint16_t i = 11; i < 15; ++i)
            w.slotCallTrackerFrame(frameWithTargets(i));
        QTRY_COMPARE_WITH_TIMEOUT(tracks.count(), 5, loadScaledMs(10000));
        // Every cycle's tracks were drawn by the plan (queued hand-back).
        QTRY_COMPARE_WITH_TIMEOUT(drawn.count(), 5, loadScaledMs(5000));

        w.disconnectLocalTracker();
        w.slotCallTrackerFrame(frameWithTargets(20));
        // A call queued to the tracker's thread after the list: once it has
        // run, a list that went there has been worked on too.
        auto marker = std::make_shared<std::atomic<bool>>(false);
        QMetaObject::invokeMethod(probe(w).trackerInterface()->execute, [marker] { *marker = true; },
                                  Qt::QueuedConnection);
        QTRY_VERIFY_WITH_TIMEOUT(marker->load(), loadScaledMs(5000));
        QCOMPARE(tracks.count(), 5);
        QCOMPARE(drawn.count(), 5);
    }

    void viewOptions()
    {
        MainWindow &w = *window;
        QSignalSpy hide(&w, &MainWindow::signalHideTargets);
        probe(w).ui()->checkShowTargetsFull->setVisible(true);
        QTest::mouseClick(probe(w).ui()->checkShowTargetsFull, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseClick(probe(w).ui()->checkShowTargets, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(probe(w).ui()->checkShowTargets->isChecked());
        QVERIFY(!probe(w).ui()->checkShowTargetsFull->isChecked());
        QVERIFY(!probe(w).ui()->doubleSpinPointSize->isHidden());
        QCOMPARE(hide.count(), 2);
        QCOMPARE(hide.last().at(0).toBool(), false);

        QCOMPARE(probe(w).ui()->pushPauseResume->text(), QStringLiteral("Pause"));
        probe(w).ui()->pushPauseResume->click();
        QVERIFY(probe(w).countingPaused());
        probe(w).ui()->pushPauseResume->click();
        QVERIFY(!probe(w).countingPaused());

        // Heat map: create, stop (remove offered), create again (fresh grids).
        QAction *create = probe(w).ui()->actionCreate_Heatmap_Tracks;
        create->trigger();
        QCOMPARE(create->text(), QStringLiteral("Stop Heatmap"));
        QVERIFY(probe(w).plot()->heatMaps[0] && probe(w).plot()->heatMaps[1]);
        QVERIFY(probe(w).plot()->heatMapObjects && probe(w).plot()->heatMapInObjectLayer);
        QVERIFY(!probe(w).ui()->actionRemove_Heatmap->isEnabled());
        QVERIFY(probe(w).plot()->heatMaps[0]->addPoint(1.0f, 10.0f) == 0);
        create->trigger();
        QCOMPARE(create->text(), QStringLiteral("Create Heatmap"));
        QVERIFY(!probe(w).plot()->heatMapObjects);
        QVERIFY(probe(w).ui()->actionRemove_Heatmap->isEnabled());
        probe(w).ui()->actionRemove_Heatmap->trigger();
        QVERIFY(!probe(w).plot()->heatMapInObjectLayer);
        QVERIFY(!probe(w).ui()->actionRemove_Heatmap->isEnabled());
        create->trigger();
        const uint16_t *grid = nullptr;
        heatMapExtent_t extent;
        QCOMPARE(probe(w).plot()->heatMaps[0]->getGrid(&grid, &extent), 0);
        uint16_t cols = 0, rows = 0;
        probe(w).plot()->heatMaps[0]->getCols(&cols);
        probe(w).plot()->heatMaps[0]->getRows(&rows);
        quint64 sum = 0;
        for (int i = 0; i < int(cols) * int(rows); ++i)
            sum += grid[i];
        QCOMPARE(sum, quint64(0));
    }
};

QTEST_MAIN(tst_trackerlink)
#include "tst_trackerlink.moc"
