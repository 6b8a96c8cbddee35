// The playback engine over recorded files: frame 1 at once after a load, the
// clock stepping through the frames with and without the local tracker's
// re-arming, the cycle-time rule, the end of the file with and without auto
// rewind, a stall of the GUI thread made up, a refused product code, short stored frames padded to a whole
// target list, and a frame held by a receiver never being overwritten.

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include "playbackthread.h"
#include "prompts.h"
#include "qplaybackdata.h"
#include "rectestutil.h"
#include "testdeadline.h"

// Runs the playback engine over small recordings written to a temporary directory and checks the
// signals it emits. makeFile() sets the frame count, spacing, product code and frame size, and
// each test builds its own engine. Loading emits its signals before slotLoadFile() returns, so a
// spy that should see frame 1 is attached before the load, and one that should count only later
// events after it. Tests of the clock wait in the event loop, while the others call the slots
// directly and compare at once.
Q_DECLARE_METATYPE(std::shared_ptr<const VMR6400_TargetList_t>)
Q_DECLARE_METATYPE(VMR6400_TargetList_t *)

class tst_playbackengine : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    // Answers the engine's file dialog from a queue, so an answer must be enqueued before the call
    // that opens the dialog.
    ScriptedPrompts prompts;

    // Frame i is stamped i * interval, so 5 frames at 190 give 0, 190, 380, 570 and 760. Returns
    // an empty string if the file could not be written. The directory is shared by the tests, so
    // each recording needs its own name.
    QString makeFile(const QString &name, int frames, int interval, uint32_t productCode = 6400,
                     uint32_t frameSize = recording::TargetListSize)
    {
        rectest::Spec spec;
        spec.frameSize = frameSize;
        spec.productCode = productCode;
        for (int i = 0; i < frames; ++i)
            spec.stamps << qint64(i) * interval;
        const QString file = dir.filePath(name);
        return rectest::writeFile(file, rectest::recordingBytes(spec)) ? file : QString();
    }
    // Reads the little-endian 16-bit frame number at byte 16, whatever the byte order of the host.
    // It sees the buffer as it is at the time of the call, so with a raw pointer taken from a spy
    // the engine must still be alive.
    static int frameOf(VMR6400_TargetList_t *frame)
    {
        return qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(frame) + 16);
    }

private slots:
    void initTestCase()
    {
        rectest::isolate();
        // QSignalSpy can only record arguments whose types are known to the meta-object system,
        // and the typedefs below are registered under the names used in signal signatures.
        qRegisterMetaType<std::shared_ptr<const VMR6400_TargetList_t>>();
        qRegisterMetaType<VMR6400_TargetList_t *>();
        qRegisterMetaType<uint64_t>("uint64_t");
        qRegisterMetaType<uint32_t>("uint32_t");
        qRegisterMetaType<uint16_t>("uint16_t");
        Prompts::install(&prompts);
    }
    void cleanupTestCase() { Prompts::install(nullptr); }
    // Runs before every test and every data row, so neither leftover answers nor recorded prompts
    // reach the next one; cancelledChoice() counts on this when it expects exactly one dialog.
    void init() { prompts.clear(); }

    void loadShowsFirstFrame()
    {
        // A spacing of 190 lies inside the band that is rounded to 200, so the file's own value
        // and the one in effect can be told apart below.
        const QString file = makeFile("a.bin", 5, 190);
        playbackThread engine(nullptr, nullptr);
        QSignalSpy loaded(&engine, &playbackThread::signalFileLoaded);
        QSignalSpy info(&engine, &playbackThread::signalSetFileInfo);
        QSignalSpy cycle(&engine, &playbackThread::signalSetCycleTime);
        QSignalSpy current(&engine, &playbackThread::signalCurrentFrame);
        QSignalSpy rdm(&engine, &playbackThread::signalRDMplot);
        QSignalSpy plot(&engine, &playbackThread::signalPlotTargetData);
        QSignalSpy header(&engine, &playbackThread::signalSetRecordingHeaderInGUI);
        QSignalSpy resets(engine.getReader(), &qPlaybackData::signalResetAllTracks);
        engine.slotLoadFile(file);
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(loaded.at(0).at(0).toString(), file);
        QVERIFY(loaded.at(0).at(1).toBool());
        QCOMPARE(info.at(0).at(0).toInt(), 5);
        QCOMPARE(info.at(0).at(1).toInt(), 190);
        QCOMPARE(cycle.last().at(0).toInt(), 200);
        QCOMPARE(engine.getTimer()->interval(), 200);
        // Loading sets the interval but leaves the clock stopped until playback is started.
        QVERIFY(!engine.getTimer()->isActive());
        QCOMPARE(current.size(), 1);
        QCOMPARE(current.at(0).at(0).toInt(), 1);
        QCOMPARE(rdm.size(), 1);
        QCOMPARE(plot.size(), 1);
        QCOMPARE(frameOf(plot.at(0).at(0).value<VMR6400_TargetList_t *>()), 1);
        QCOMPARE(header.at(0).at(1).value<uint64_t>(), quint64(4711));
        QCOMPARE(resets.size(), 2);   // the header, then the move to frame 1
        QCOMPARE(engine.getFileName(), file);
    }

    void clockSteps()
    {
        const QString file = makeFile("b.bin", 6, 5);
        playbackThread engine(nullptr, nullptr);
        QSignalSpy current(&engine, &playbackThread::signalCurrentFrame);
        QSignalSpy finished(&engine, &playbackThread::signalPlaybackFileFinished);
        engine.slotLoadFile(file);
        engine.slotChangeCycleTime(5);
        engine.slotPlaybackStart();
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() >= 1, loadScaledMs(10000));
        // The end stops the clock: nothing is read past it.
        QVERIFY(!engine.getTimer()->isActive());
        QList<int> seen;
        for (const auto &args : current)
            seen << args.at(0).toInt();
        // Frame 1 came from the load and 2 to 6 from the clock, with no frame skipped or read
        // twice.
        QCOMPARE(seen, (QList<int>{1, 2, 3, 4, 5, 6}));
        QCOMPARE(finished.at(0).at(0).toString(), file);
    }

    // A stall of the GUI thread costs the playback no time: the frames of
    // the ticks it let pass are read at once after it (without ticks), and
    // the engine says it is behind until it has caught up. With the local
    // tracker, the catch-up waits for each re-arm.
    void stallIsMadeUp_data()
    {
        QTest::addColumn<bool>("tracker");
        QTest::newRow("self-paced") << false;
        QTest::newRow("re-armed by the tracker") << true;
    }
    void stallIsMadeUp()
    {
        QFETCH(bool, tracker);
        const QString file = makeFile(tracker ? "s2.bin" : "s1.bin", 40, 10);
        playbackThread engine(nullptr, nullptr);
        engine.setLocalTrackerActive(tracker);
        QSignalSpy current(&engine, &playbackThread::signalCurrentFrame);
        QSignalSpy behind(&engine, &playbackThread::signalBehind);
        QSignalSpy finished(&engine, &playbackThread::signalPlaybackFileFinished);
        engine.slotLoadFile(file);
        engine.slotChangeCycleTime(10);
        // Counts the clock's ticks from before the start, for the comparison with the number of
        // frames read.
        QSignalSpy ticks(engine.getTimer(), &QTimer::timeout);
        bool stalled = false;
        // Connected after the load, so it first runs for frame 2. The zero timer re-arms the
        // engine from the event loop, after the read that emitted the signal has returned.
        connect(&engine, &playbackThread::signalCurrentFrame, this, [&](int n) {
            if (tracker) // the site plan re-arms after the tracker's round trip
                QTimer::singleShot(0, &engine, [&engine] { engine.slotSetReadyForNextFrameFlag(true); });
            // Blocks the event loop once for 200 ms, which is 20 cycles of 10 ms, and leaves 37 of
            // the 40 frames in which to catch up.
            if (n == 3 && !stalled) {
                stalled = true;
                QElapsedTimer busy; // the GUI thread busy, as with a long draw
                busy.start();
                while (busy.elapsed() < 200) {
                }
            }
        });
        // Frame 1 was delivered before the lambda above was connected and so re-armed nothing;
        // with the tracker active, the clock would tick without reading a frame.
        engine.slotSetReadyForNextFrameFlag(true); // as the window does at opening
        engine.slotPlaybackStart();
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() >= 1, 20000);
        QList<int> seen;
        for (const auto &args : current)
            seen << args.at(0).toInt();
        QCOMPARE(seen.size(), 40);
        QCOMPARE(seen.last(), 40);
        // Frame 1 came with the load; each tick reads at most one frame.
        QVERIFY2(seen.size() - 1 > ticks.size(),
                 qPrintable(QStringLiteral("%1 frames, %2 ticks").arg(seen.size()).arg(ticks.size())));
        // The engine must first report that it is behind and finally that it has caught up;
        // reports in between are left open.
        QVERIFY(!behind.isEmpty());
        QCOMPARE(behind.first().at(0).toBool(), true);
        QCOMPARE(behind.last().at(0).toBool(), false);
        QVERIFY(!engine.isBehind());
    }

    // With the local tracker active, each arming lets the clock read one frame. Waiting for three
    // ticks before each count shows that the clock runs and that only the missing flag holds the
    // frames back.
    void trackerPacing()
    {
        const QString file = makeFile("c.bin", 6, 5);
        playbackThread engine(nullptr, nullptr);
        engine.setLocalTrackerActive(true);
        QSignalSpy current(&engine, &playbackThread::signalCurrentFrame);
        engine.slotLoadFile(file);
        engine.slotChangeCycleTime(2);
        engine.slotPlaybackStart();
        QVERIFY(!engine.isReadyForNextFrame());
        // Ticks pass; nothing re-arms the engine.
        QSignalSpy ticks(engine.getTimer(), &QTimer::timeout);
        QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 3, loadScaledMs(5000));
        QCOMPARE(current.size(), 1);
        engine.slotSetReadyForNextFrameFlag(true);   // the site plan drew the tracks
        QTRY_COMPARE_WITH_TIMEOUT(current.size(), 2, loadScaledMs(5000));
        // The frame just read used up the flag, so three more ticks must not bring a third frame.
        ticks.clear();
        QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 3, loadScaledMs(5000));
        QCOMPARE(current.size(), 2);
        // direct reads deliver whatever the flag says and leave it alone
        engine.slotSetFrameNr(5);
        QCOMPARE(current.last().at(0).toInt(), 5);
        engine.slotPreviousFrame();
        QCOMPARE(current.last().at(0).toInt(), 4);
        // Neither direct read may set the flag, or the clock would read a frame the tracker has
        // not asked for.
        QVERIFY(!engine.isReadyForNextFrame());
        engine.slotPlaybackPause();
    }

    // Steps by hand, without the clock: the load shows frame 1, two steps reach frame 3, and the
    // third step runs past the end and returns to frame 1 with a single track reset.
    void autoRewind()
    {
        const QString file = makeFile("d.bin", 3, 100);
        playbackThread engine(nullptr, nullptr);
        engine.slotLoadFile(file);
        engine.slotSetAutoRewind(true);
        QSignalSpy current(&engine, &playbackThread::signalCurrentFrame);
        // Attached after the load, whose own resets would otherwise be counted.
        QSignalSpy resets(engine.getReader(), &qPlaybackData::signalResetAllTracks);
        engine.slotNextFrame();
        engine.slotNextFrame();
        QCOMPARE(resets.size(), 0);
        engine.slotNextFrame();
        QCOMPARE(resets.size(), 1);
        QCOMPARE(current.last().at(0).toInt(), 1);
        engine.slotRewind();
        QCOMPARE(current.last().at(0).toInt(), 1);
    }

    // Values strictly between 180 and 220 become 200. The rows take both limits, which stay as
    // they are, and their nearest neighbours inside, 181 and 219.
    void cycleTimeRule_data()
    {
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("inEffect");
        QTest::newRow("180") << 180 << 180;
        QTest::newRow("181") << 181 << 200;
        QTest::newRow("219") << 219 << 200;
        QTest::newRow("220") << 220 << 220;
        QTest::newRow("negative") << -190 << -190;
    }
    void cycleTimeRule()
    {
        QFETCH(int, requested);
        QFETCH(int, inEffect);
        playbackThread engine(nullptr, nullptr);
        QSignalSpy cycle(&engine, &playbackThread::signalSetCycleTime);
        engine.slotChangeCycleTime(requested);
        QCOMPARE(cycle.last().at(0).toInt(), inEffect);
        // Matters for the negative row: -190 is reported unchanged, yet the timer must get a
        // positive interval, as a QTimer at 0 fires on every pass of the event loop.
        QVERIFY(engine.getTimer()->interval() >= 1);
    }

    // Frames of a recording with another product code are still counted, one from the load and one
    // from the step, but none is handed on for plotting.
    void refusedProductCode()
    {
        const QString file = makeFile("e.bin", 3, 100, 7320);
        playbackThread engine(nullptr, nullptr);
        QSignalSpy current(&engine, &playbackThread::signalCurrentFrame);
        QSignalSpy rdm(&engine, &playbackThread::signalRDMplot);
        engine.slotLoadFile(file);
        engine.slotNextFrame();
        QCOMPARE(current.size(), 2);
        QCOMPARE(current.last().at(0).toInt(), 2);
        QCOMPARE(rdm.size(), 0);
    }

    // Stores 100 bytes per frame and looks at the rest of the target list. The bytes are OR-ed
    // together, so a single one that is not zero makes the result differ from 0.
    void shortFramesPadded()
    {
        const QString file = makeFile("f.bin", 2, 100, 6400, 100);
        playbackThread engine(nullptr, nullptr);
        // Starts at -1, so the final 0 also proves that the signal arrived.
        int padding = -1;
        connect(&engine, &playbackThread::signalRDMplot, this, [&](VMR6400_TargetList_t *frame) {
            const uchar *bytes = reinterpret_cast<const uchar *>(frame);
            padding = 0;
            for (size_t i = 100; i < sizeof(VMR6400_TargetList_t); ++i)
                padding |= bytes[i];
        });
        engine.slotLoadFile(file);
        QCOMPARE(padding, 0);
    }

    // Keeps the first frame as a receiver would and then reads on. If the engine reused that
    // buffer, the number at byte 16 would no longer be 1.
    void heldFrameStays()
    {
        const QString file = makeFile("g.bin", 4, 100);
        playbackThread engine(nullptr, nullptr);
        std::shared_ptr<const VMR6400_TargetList_t> held;
        // Takes only the first frame delivered, which is why it is connected before the load.
        connect(&engine, &playbackThread::signalTrackerFrame, this,
                [&](std::shared_ptr<const VMR6400_TargetList_t> f) { if (!held) held = f; });
        engine.slotLoadFile(file);
        QVERIFY(held);
        engine.slotSetFrameNr(3);
        engine.slotSameFrame();
        engine.slotNextFrame();
        QCOMPARE(frameOf(const_cast<VMR6400_TargetList_t *>(held.get())), 1);
    }

    void cancelledChoice()
    {
        playbackThread engine(nullptr, nullptr);
        QSignalSpy loaded(&engine, &playbackThread::signalFileLoaded);
        // An invalid QVariant stands for a cancelled dialog. The engine still reports a load, with
        // an empty name and false, so a listener gets an answer either way.
        prompts.enqueue(QVariant());
        engine.slotChooseFile();
        QCOMPARE(prompts.count(Prompts::Kind::OpenFile), 1);
        QCOMPARE(prompts.records.last().title, QString("Choose playback file"));
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(loaded.at(0).at(0).toString(), QString());
        QVERIFY(!loaded.at(0).at(1).toBool());
        // a vanished file by name falls back to the dialog
        const QString other = makeFile("h.bin", 2, 100);
        prompts.enqueue(other);
        // This file was never created, so the name reported must be the one enqueued for the
        // dialog, not the one passed in.
        engine.slotLoadFile(dir.filePath("gone.bin"));
        QCOMPARE(loaded.last().at(0).toString(), other);
        QVERIFY(loaded.last().at(1).toBool());
    }
};

QTEST_MAIN(tst_playbackengine)
#include "tst_playbackengine.moc"
