// The local tracker's thread end to end: synthetic frames go in through the
// queued slots, tracks, event lists and x/y targets come back through queued
// connections, as in the application; the debugging tables are filled in the
// GUI thread; a frame the tracker refuses gives nothing; the x/y targets
// arrive sorted by cluster; the synthetic worst case; and stopping with
// frames queued ends the thread in time and drops those frames.
// test-options: ASAN

#include <QtTest>

#include <QDoubleSpinBox>

#include <atomic>
#include <cstring>

#include "ktl_debugging.h"
#include "ktl_execute.h"
#include "ktl_interface.h"
#include "ktl_parameter.h"
#include "ktl_plot.h"
#include "ktl_infotargetlist.h"
#include "ktl_infotracklist.h"
#include "standarttablemodel.h"
#include "ktl_utils.h"
#include "prompts.h"
#include "tt_parameters.h"
#include "wbtesthelpers.h"
#include "testdeadline.h"

namespace {

// Lives in the test's (GUI) thread, like the site plan and the main window.
class Receiver : public QObject
{
    Q_OBJECT
public:
    // Each received signal adds one entry, so the size of a list counts signals. An empty track
    // list counts as well, which lets the tests use trackLists to count finished cycles.
    QList<QList<tt_ext_track_list_t>> trackLists;
    QList<QList<tt_event_message_t>> eventLists;
    QList<QList<tt_target_list_xy_t>> targetLists;
public slots:
    void slotPlotTrackData(QList<tt_ext_track_list_t> l) { trackLists << l; }
    void slotReceiveEventMessageList(QList<tt_event_message_t> l) { eventLists << l; }
    void slotPlotTargetListXy(QList<tt_target_list_xy_t> l) { targetLists << l; }
};

// Builds an active rectangular zone from two opposite corners. Fields not set here stay zero
// through the memset.
tt_event_zone_t motionZone(float x0, float y0, float x1, float y1)
{
    tt_event_zone_t z;
    std::memset(&z, 0, sizeof(z));
    z.active = 1;
    z.zone_type = TT_ZONE_MOTION;
    z.output_number = 1;
    z.point_count = 4;
    // The corners run around the edge, so the sides don't cross: for (-10, 60) and (0, 84) they
    // are (-10, 60), (0, 60), (0, 84) and (-10, 84).
    const tt_point_t corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    std::memcpy(z.points, corners, sizeof(corners));
    return z;
}

} // namespace

// The tests share one workbench but get a new receiver each. Results arrive through the event loop
// of the GUI thread, so the tests wait with QTRY macros, which keep it running; a plain sleep
// would deliver nothing.
class TestKtlExecute : public QObject
{
    Q_OBJECT

    QTemporaryDir settingsDir;
    ScriptedPrompts prompts;
    std::unique_ptr<ktl_interface> workbench;
    std::unique_ptr<Receiver> receiver;

    // Connects a new receiver to the current worker. A rebuild replaces `execute`, so the wiring
    // has to be repeated after one.
    void wire()
    {
        receiver.reset(new Receiver);
        ktl_execute *e = workbench->execute;
        connect(e, &ktl_execute::signalSendTrackData, receiver.get(), &Receiver::slotPlotTrackData,
                Qt::QueuedConnection);
        connect(e, &ktl_execute::signalSendEventMessageList, receiver.get(),
                &Receiver::slotReceiveEventMessageList, Qt::QueuedConnection);
        // With no type given, Qt decides at each emission: a signal from a thread other than the
        // receiver's is queued.
        connect(e, &ktl_execute::signalSendTargetListXy, receiver.get(), &Receiver::slotPlotTargetListXy);
    }
    // Returns when the frames are queued, not when they are processed. The call goes by name, so a
    // renamed slot still compiles and shows up only as a run-time warning and a wait that times
    // out. Each queued call carries its own copy of the ktl_frame.
    void feed(const std::vector<ktl_frame> &frames)
    {
        for (const ktl_frame &f : frames)
            QMetaObject::invokeMethod(workbench->execute, "slotCallTrackerFrame", Qt::QueuedConnection,
                                      Q_ARG(ktl_frame, f));
    }

private slots:
    void initTestCase()
    {
        wbtest::isolateSettings(settingsDir);
        // Fixes the time zone before the workbench is built, so local times don't depend on the
        // machine.
        qputenv("TZ", "UTC");
        Prompts::install(&prompts);
    }

    // One workbench for the whole run (building one takes seconds); every
    // test starts from no tracks, no zones and fresh wiring.
    void init()
    {
        prompts.clear();
        // Also true after a test that has given up the workbench, which then gets a new one here.
        if (!workbench) {
            workbench.reset(new ktl_interface);
            QVERIFY(workbench->built);
            tt_tracker *t = workbench->trackerObject();
            {
                // The worker thread uses the same tracker, so the clock is changed under its lock.
                QMutexLocker guard(workbench->trackerLock());
                t->setClock(wbtest::fixedClock, nullptr);
            }
            workbench->parameter->slotSetProductCode(QStringLiteral("Qarn-7320"));
        }
        // A full set of zeroed zones overwrites every slot, so no zone of an earlier test stays
        // active.
        std::vector<tt_event_zone_t> none(TT_MAX_EVENT_ZONES);
        std::memset(none.data(), 0, none.size() * sizeof(tt_event_zone_t));
        workbench->parameter->slotSetEventZone(none.data(), uint16_it(none.size()));
        // Without this a track of the previous test could live on and spoil the checks for an
        // empty first list and for object id 1.
        workbench->parameter->slotResetAllTracks();
        // Building and resetting must not have opened any dialog.
        QCOMPARE(prompts.records.size(), 0);
        wire();
    }
    void cleanup()
    {
        // Deleting the receiver cuts its connections and drops deliveries still waiting for it, so
        // late results can't reach the next test.
        receiver.reset();
    }
    void cleanupTestCase()
    {
        // The workbench goes first, while the scripted prompts can still answer anything it asks
        // on closing.
        workbench.reset();
        Prompts::install(nullptr);
    }

    void approachingVehicleGivesTracksAndTargets()
    {
        const int n = 60;
        feed(wbtest::vehicleSequence({{-3.0f, 150.0f, 0.0f, -15.0f}}, n));
        // The last track list arriving means that all n cycles are done. The target lists come by
        // a signal of their own and get their own wait.
        QTRY_COMPARE_WITH_TIMEOUT(receiver->trackLists.size(), n, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(receiver->targetLists.size(), n, loadScaledMs(5000));
        // Every cycle hands out a track list, empty until the track is
        // released; afterwards the one vehicle is one track near it.
        QVERIFY(receiver->trackLists.first().isEmpty());
        const QList<tt_ext_track_list_t> &last = receiver->trackLists.last();
        QCOMPARE(last.size(), 1);
        QCOMPARE(last[0].object_id, 1u);
        // The vehicle moves 15 * 0.05 = 0.75 m per frame. The first frame shows the start
        // position, so 60 frames are 59 steps: 150 - 44.25 = 105.75 m, with 1 m allowed for the
        // tracker's smoothing.
        QVERIFY(std::fabs(last[0].y - (150.0f - 15.0f * 0.05f * (n - 1))) < 1.0f);
        for (const auto &targets : receiver->targetLists)
            QCOMPARE(targets.size(), 2);
        QVERIFY(receiver->eventLists.isEmpty());  // no zones, no messages
    }

    void eventListsOnlyWhenThereAreMessages()
    {
        // The vehicle at x = -5 drives through this zone. At 0.75 m per frame it reaches y = 84
        // after 88 steps and y = 60 after 120, so the 140 frames below cover the time before,
        // inside and after.
        tt_event_zone_t zone = motionZone(-10.0f, 60.0f, 0.0f, 84.0f);
        workbench->parameter->slotSetEventZone(&zone, 1);
        // What the execution thread does, in order: a cycle hands out its
        // event messages before it refreshes the views (the X/Y plot's
        // replot), and ends with its tracks.
        ktl_execute *e = workbench->execute;
        QMutex stepsLock;
        QStringList steps;
        // Notes a step only when called in the worker's thread, since a replot can also come from
        // the GUI thread. The steps are written there and read here, hence the lock.
        auto note = [&, e](const char *step) {
            if (QThread::currentThread() != e->QObject::thread())
                return;
            QMutexLocker guard(&stepsLock);
            steps << QLatin1String(step);
        };
        QList<QMetaObject::Connection> probes;
        // The direct connection makes the probe run at the moment of the emission, in the emitting
        // thread. A queued one would record the order of delivery instead.
        probes << connect(e, &ktl_execute::signalSendEventMessageList, e, [&] { note("events"); },
                          Qt::DirectConnection);
        probes << connect(workbench->debuggingWindow()->xyPlot(), &ktl_plot::signalReplot, e, [&] { note("views"); },
                          Qt::DirectConnection);
        probes << connect(e, &ktl_execute::signalSendTrackData, e, [&] { note("tracks"); }, Qt::DirectConnection);
        const int n = 140;
        feed(wbtest::vehicleSequence({{-5.0f, 150.0f, 0.0f, -15.0f}}, n));
        QTRY_COMPARE_WITH_TIMEOUT(receiver->trackLists.size(), n, 30000);
        // The probes refer to local variables of this test, so they are cut before those go.
        for (const QMetaObject::Connection &c : probes)
            disconnect(c);
        {
            QMutexLocker guard(&stepsLock);
            QCOMPARE(steps.count("tracks"), n);
            // Events and tracks are queued to the same receiver, and a cycle sends its events
            // first. When the last track list has arrived, the event lists have too.
            QCOMPARE(steps.count("events"), receiver->eventLists.size());
            for (int i = 0; i < steps.size(); ++i) {
                if (steps[i] != QLatin1String("events"))
                    continue;
                // The steps of a cycle read "events, views, tracks", or "views, tracks" without
                // messages. The step before "events" must therefore be the end of the previous
                // cycle.
                QVERIFY2(i == 0 || steps[i - 1] == QLatin1String("tracks"), "event messages after the views");
                // value() gives an empty string past the end, so a missing step fails the
                // comparison instead of reading out of range.
                QCOMPARE(steps.value(i + 1), QString("views"));
            }
        }
        QVERIFY(!receiver->eventLists.isEmpty());
        // Fewer lists than cycles: a cycle without messages sends none.
        QVERIFY(receiver->eventLists.size() < n);
        for (const auto &list : receiver->eventLists) {
            QVERIFY(!list.isEmpty());
            for (const tt_event_message_t &m : list) {
                QCOMPARE(int(m.valid), 1);
                QVERIFY(QByteArray(m.text, 3) == "MZ;");
            }
        }
    }

    // The debugging tables show the cycles' targets and tracks; their
    // models hear of every change in their own (the GUI) thread.
    void tablesAreFilledInTheGuiThread()
    {
        ktl_debugging *d = workbench->debugging;
        standartTableModel *targets = d->targetList()->model();
        standartTableModel *tracks = d->trackList()->model();
        // Counts changes reported from another thread. It is atomic because such a probe would run
        // in that other thread, and shared so that it lives as long as the probes do.
        auto foreign = std::make_shared<std::atomic<int>>(0);
        QList<QMetaObject::Connection> probes;
        // Direct connections again: queued ones would always run in the model's own thread and
        // hide a change made elsewhere.
        for (standartTableModel *m : {targets, tracks})
            probes << connect(m, &QAbstractItemModel::dataChanged, m, [m, foreign] {
                if (QThread::currentThread() != m->thread())
                    ++*foreign;
            }, Qt::DirectConnection);
        const int n = 40;
        feed(wbtest::vehicleSequence({{-3.0f, 150.0f, 0.0f, -15.0f}}, n));
        QTRY_COMPARE_WITH_TIMEOUT(receiver->trackLists.size(), n, 20000);
        // The tables are filled separately from the track lists, so their first cells get waits of
        // their own.
        QTRY_VERIFY_WITH_TIMEOUT(!targets->cellText(0, 1).isEmpty(), loadScaledMs(5000));
        QTRY_VERIFY_WITH_TIMEOUT(!tracks->cellText(0, 0).isEmpty(), loadScaledMs(5000));
        QCOMPARE(targets->cellText(2, 1), QString());  // two targets per frame
        for (const QMetaObject::Connection &c : probes)
            disconnect(c);
        QCOMPARE(foreign->load(), 0);
    }

    void refusedFrameGivesNothing()
    {
        auto bad = wbtest::newFrame();
        // The contents are valid, which leaves the count set next as the reason for the refusal.
        wbtest::writeVehicles(*bad, {{0.0f, 50.0f, 0.0f, -10.0f}});
        bad->target_count = TT_MAX_TARGETS + 1;  // the tracker refuses it
        auto good = wbtest::vehicleSequence({{0.0f, 50.0f, 0.0f, -10.0f}}, 1, 1).front();
        // The plain pointer slot: the frames stay alive and unchanged here.
        QMetaObject::invokeMethod(workbench->execute, "slotCallTrackerComplete", Qt::QueuedConnection,
                                  Q_ARG(tt_target_list_advanced_t *, bad.get()));
        // The slot takes a pointer to non-const, while the shared frame is const, hence the cast.
        QMetaObject::invokeMethod(workbench->execute, "slotCallTrackerComplete", Qt::QueuedConnection,
                                  Q_ARG(tt_target_list_advanced_t *, const_cast<tt_target_list_advanced_t *>(good.get())));
        // The good frame is queued behind the refused one, so its list also shows that the worker
        // carries on after a refusal. Alone, the refused frame would give nothing to wait for.
        QTRY_COMPARE_WITH_TIMEOUT(receiver->trackLists.size(), 1, loadScaledMs(10000));
        QTRY_COMPARE_WITH_TIMEOUT(receiver->targetLists.size(), 1, loadScaledMs(5000));
        QCOMPARE(receiver->targetLists[0].size(), 2);
        QVERIFY(receiver->eventLists.isEmpty());
    }

    void targetsArriveInDescendingClusterOrder()
    {
        std::vector<wbtest::Vehicle> vehicles;
        // Six vehicles from (-20, 60) to (15, 105), each 7 m across and 9 m along from the one
        // before, to give the tracker several clusters to sort.
        for (int k = 0; k < 6; ++k)
            vehicles.push_back({-20.0f + 7.0f * k, 60.0f + 9.0f * k, 0.0f, -12.0f});
        feed(wbtest::vehicleSequence(vehicles, 10));
        QTRY_COMPARE_WITH_TIMEOUT(receiver->targetLists.size(), 10, loadScaledMs(10000));
        // Lists in which every cluster id is 0 would pass the order check too, so at least one
        // real cluster must be seen.
        bool sawClusters = false;
        for (const auto &list : receiver->targetLists) {
            // Equal neighbours are allowed, as several targets can share a cluster.
            for (int i = 1; i < list.size(); ++i)
                QVERIFY2(list[i - 1].cluster_id >= list[i].cluster_id,
                         qPrintable(QString("%1 before %2").arg(list[i - 1].cluster_id).arg(list[i].cluster_id)));
            // In descending order the first target has the highest id, so looking at it is enough.
            if (!list.isEmpty() && list.first().cluster_id > 0)
                sawClusters = true;
        }
        QVERIFY(sawClusters);
    }

    void worstCase_data()
    {
        QTest::addColumn<uint>("simCount");
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("range");
        QTest::addColumn<double>("velocity");
        QTest::addColumn<double>("azimuth");
        // These figures belong to the point x = 50, y = 4: range sqrt(2500 + 16) = 50.1597,
        // velocity -2 * 4 / 50.1597 = -0.1595, and azimuth atan(50 / 4) = 85.4261 degrees,
        // measured from the y axis.
        QTest::newRow("first at rest") << 0u << 0 << 50.1597 << -0.15950 << 85.4261;
        // Index 511 is the last of 512 targets, expected at x = 47, y = 64. The factor 57.29578
        // turns radians into degrees.
        QTest::newRow("last at rest") << 0u << 511 << std::sqrt(47.0 * 47.0 + 64.0 * 64.0)
                                      << -2.0 * 64.0 / std::sqrt(47.0 * 47.0 + 64.0 * 64.0)
                                      << std::atan(47.0 / 64.0) * 57.29578;
        // 10 cycles of 0.1 s move every row 2 m further.
        QTest::newRow("first after 1 s") << 10u << 0 << std::sqrt(2500.0 + 36.0) << -2.0 * 6.0 / std::sqrt(2536.0)
                                         << std::atan(50.0 / 6.0) * 57.29578;
    }
    void worstCase()
    {
        QFETCH(uint, simCount);
        QFETCH(int, index);
        QFETCH(double, range);
        QFETCH(double, velocity);
        QFETCH(double, azimuth);
        // The buffer has room for the tracker's full number of targets, as the generator gets no
        // size to check against.
        std::vector<tt_target_list_rv_t> targets(TT_MAX_TARGETS);
        uint16_t count = 0;
        workbench->execute->generateWorstCase(simCount, 0.1f, targets.data(), &count);
        QCOMPARE(int(count), 512);
        QVERIFY(std::fabs(targets[index].range - range) < 1e-3);
        QVERIFY(std::fabs(targets[index].radial_velocity - velocity) < 1e-4);
        QVERIFY(std::fabs(targets[index].azimuth - azimuth) < 1e-3);
        QCOMPARE(targets[index].amplitude, 70.0f);
    }

    void interfaceForwardsAndShows()
    {
        QVERIFY(!workbench->debugging->isVisible());
        QVERIFY(!workbench->parameter->isVisible());
        workbench->showDebugging();
        // The second call must leave the window open; showing is not a toggle.
        workbench->showDebugging();
        QVERIFY(workbench->debugging->isVisible());
        // Hidden again, because the later tests use the same workbench.
        workbench->debugging->hide();

        QSignalSpy frame(workbench.get(), &ktl_interface::signalSetPlaybackFrameNumber);
        workbench->slotSetPlaybackFrameNumber(-1);
        QCOMPARE(frame.size(), 1);
        // The signal carries an unsigned number, so -1 wraps round to 2^32 - 1 = 4294967295.
        QCOMPARE(frame.first().at(0).toUInt(), 4294967295u);
        QSignalSpy name(workbench.get(), &ktl_interface::signalSetPlaybackFilename);
        QSignalSpy state(workbench.get(), &ktl_interface::signalSetTimerState);
        workbench->slotSetPlaybackFilename("a.bin");
        workbench->slotSetTimerState(true);
        QCOMPARE(name.first().at(0).toString(), QString("a.bin"));
        QCOMPARE(state.first().at(0).toBool(), true);
    }

    void rebuildStartsAfresh()
    {
        tt_event_zone_t zone = motionZone(-10.0f, 60.0f, 0.0f, 84.0f);
        workbench->parameter->slotSetEventZone(&zone, 1);
        // Kept only for watching its destruction; after the rebuild the pointer must not be used.
        ktl_execute *old = workbench->execute;
        QSignalSpy destroyed(old, &QObject::destroyed);
        workbench->slotLoadLibrary("ignored");
        // The old worker is already gone when the slot returns, so the rebuild needs no wait.
        QCOMPARE(destroyed.size(), 1);
        QVERIFY(workbench->built);
        tt_event_zone_t zones[TT_MAX_EVENT_ZONES];
        workbench->parameter->slotGetEventZone(zones);
        // The zone set before the rebuild must not carry over into the new tracker.
        QCOMPARE(int(zones[0].active), 0);
        float range = 0;
        {
            QMutexLocker guard(workbench->trackerLock());
            workbench->trackerObject()->getParameterF32(TT_PARAMETER_F32_TARGET_LIMIT_RANGE_MAX, &range);
        }
        auto *box = workbench->parameter->parameterWidget("doubleSpinBox_limitRangeMax");
        // The editor is new as well, and must show the value that the new tracker holds.
        QCOMPARE(qobject_cast<QDoubleSpinBox *>(box)->value(), double(range));
        // The new worker runs cycles once wired again.
        wire();
        feed(wbtest::vehicleSequence({{0.0f, 50.0f, 0.0f, -10.0f}}, 2));
        QTRY_COMPARE_WITH_TIMEOUT(receiver->trackLists.size(), 2, loadScaledMs(10000));
        // The clock of the tracker survives; the defaults of the product come back.
        workbench->parameter->slotSetProductCode(QStringLiteral("Qarn-7320"));
    }

    void linksAreNotDoubled()
    {
        // The debugging button enables the links on every press.
        ktl_debugging *d = workbench->debugging;
        workbench->slotSignalsConnect(true);
        workbench->slotSignalsConnect(true);
        QSignalSpy marked(d->xyPlot(), &ktl_plot::addData);
        emit d->trackList()->signalSetMarkedTrack(3.0, 4.0);
        // A doubled connection would deliver the mark twice and give 2 here.
        QCOMPARE(marked.size(), 1);
        // One switch-off has to undo both switch-ons; the count staying at 1 below shows that no
        // link is left.
        workbench->slotSignalsConnect(false);
        emit d->trackList()->signalSetMarkedTrack(3.0, 4.0);
        QCOMPARE(marked.size(), 1);
    }

    // The stop waits for the cycle in progress only: the frames queued
    // behind it are skipped, and the thread ends within its deadline.
    void stoppingWithFramesQueuedDropsThem()
    {
        const int n = 200;
        ktl_execute *e = workbench->execute;
        {
            // The first cycle waits on the tracker's lock until every frame
            // is queued.
            QMutexLocker guard(workbench->trackerLock());
            feed(wbtest::vehicleSequence({{0.0f, 40.0f, 0.0f, -10.0f}}, n));
        }
        // Called after the lock is released. While this thread held it, the cycle in progress
        // could not finish, and the stop would wait for that cycle.
        QVERIFY(e->stopThread());
        QVERIFY(!e->workerThread().isRunning());
        // Delivers the lists of cycles that did finish. Without this the count would be 0 whatever
        // the worker had done.
        QCoreApplication::sendPostedEvents();
        // Some cycles may run between the release of the lock and the stop, so the test asks for
        // fewer than half of the 200 instead of an exact number.
        QVERIFY2(receiver->trackLists.size() < n / 2,
                 qPrintable(QString::number(receiver->trackLists.size())));
        // This workbench's worker has ended, so it is given up here and init() would build a new
        // one for a following test.
        workbench.reset();
    }
};

// Provides the QApplication and its event loop, through which the queued results reach the
// receiver.
QTEST_MAIN(TestKtlExecute)
#include "tst_ktlexecute.moc"
