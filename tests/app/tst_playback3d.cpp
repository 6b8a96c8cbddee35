// The range-Doppler 3-D view beside a playback, in the main window as main()
// composes it: a recording played to its end with the view open delivers
// every frame to the site plan, as it does with the view closed; the view
// takes every frame in, draws far fewer, and ends on the last frame; opened
// on a paused playback it shows the frame shown; a recording of reduced
// lists (the stand-in maps in every frame) shows the hint that it holds no
// map; asked for again, the view and the panel come back as they were.
// test-options: XVFB LIBS sim TIMEOUT 180

#include "composition.h"
#include "usersettings.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "mainwrapper.h"
#include "playbackcontrol.h"
#include "playbackthread.h"
#include "plot3d.h"
#include "prompts.h"
#include "recheader.h"
#include "simtargetlist.h"
#include "swplot.h"
#include "simtargetlistframe.h"
#include "trafficscene.h"
#include "ui_mainwindow.h"
#include "ui_playbackcontrol.h"
#include "testdeadline.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSaveFile>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <QtDataVisualization/QSurfaceDataProxy>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>

namespace {

constexpr int kFrames = 60;

// `frames` full target lists of the default scene, 10 ms apart (100 lists/s);
// `reduced`: with the stand-in maps the sensor interface puts into every
// reduced list, as a recording of reduced lists holds them; `frameSize`: the
// first so many bytes of each list (0: all).
bool writeRecording(const QString &path, int frames, bool reduced = false, uint32_t frameSize = 0)
{
    recHeader_t h;
    h.productCode = 6400;
    h.serialNumber = 4711;
    h.frameSize = frameSize ? frameSize : uint32_t(sim::TargetListFrameBuilder::FullLength);
    QByteArray header(recording::FileHeaderSize, '\0');
    recording::packHeader(h, reinterpret_cast<unsigned char *>(header.data()));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(header) != header.size())
        return false;
    sim::TrafficScene scene;
    auto builder = std::make_unique<sim::TargetListFrameBuilder>();
    for (int k = 0; k < frames; ++k) {
        scene.advance(0.01);
        builder->build(sim::TargetListStream::targetsOf(scene), int16_t(k + 1), uint32_t(k * 10));
        QByteArray bytes(reinterpret_cast<const char *>(builder->fullBytes()), int(builder->FullLength));
        if (reduced) {
            auto *list = reinterpret_cast<VMR6400_TargetList_t *>(bytes.data());
            for (int i = 0; i < VMR6400_MAP_ROWS; ++i)
                for (int j = 0; j < VMR6400_MAP_COLUMNS; ++j) {
                    const float magnitude = std::ldexp(1.0f, (i / 8) % 8 + (j / 8) % 8);
                    const float threshold = 1.0f;
                    std::memcpy(&list->magnitudeMap[i][j], &magnitude, sizeof magnitude);
                    std::memcpy(&list->thresholdMap[i][j], &threshold, sizeof threshold);
                }
        }
        char stamp[8];
        qToLittleEndian<qint64>(qint64(k) * 10, stamp);
        bytes.truncate(int(h.frameSize));
        if (file.write(stamp, 8) != 8 || file.write(bytes) != qint64(h.frameSize))
            return false;
    }
    return file.commit();
}

} // namespace

class tst_playback3d : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    ScriptedPrompts prompts;
    std::unique_ptr<ApplicationComposition> composition;
    QString recordingFile;

    MainWindow &window() { return *composition->mainWindow(); }

    plot3d *rangeDopplerView()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *v = qobject_cast<plot3d *>(w))
                return v;
        return nullptr;
    }

    struct Run {
        int delivered = 0;         // frames the site plan got
        int lastFrameNumber = 0;
        float lastMagnitude = 0;   // bin (100, 200) of the last delivered frame
    };

    // Opens the playback, plays the recording to its end and closes it.
    bool playToEnd(Run *run)
    {
        probe(window()).ui()->actionPlayback->trigger();
        playbackControl *panel = probe(window()).playbackPanel();
        playbackThread *engine = probe(window()).playback();
        if (!panel || !engine)
            return false;
        connect(engine, &playbackThread::signalPlotTargetData, this, [run](VMR6400_TargetList_t *frame) {
            ++run->delivered;
            run->lastMagnitude = frame->magnitudeMap[100][200];
        });
        connect(engine, &playbackThread::signalCurrentFrame, this, [run](int n) { run->lastFrameNumber = n; });
        emit panel->signalLoadFile(recordingFile); // shows frame 1
        panel->form()->bStart->click();
        if (!panel->isPlaying())
            return false;
        QDeadlineTimer deadline(60000);
        while (panel->isPlaying() && !deadline.hasExpired())
            QTest::qWait(20);
        const bool ended = !panel->isPlaying();
        panel->form()->pushButton->click(); // "Close Playback"
        return ended;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
        platform::openSettings(platform::SettingsStore::Application).setValue(QStringLiteral("CheckUpdate"), 0);
        Prompts::install(&prompts);
        recordingFile = dir.filePath(QStringLiteral("scene.bin"));
        QVERIFY(writeRecording(recordingFile, kFrames));
        composition.reset(new ApplicationComposition(ApplicationComposition::Options{false}));
        composition->window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(composition->window(), loadScaledMs(5000)));
    }
    void cleanupTestCase()
    {
        composition.reset();
        Prompts::install(nullptr);
    }

    // The view opened on a paused playback shows the frame the playback
    // shows, not the hint that no map came.
    void viewOpenedOnAPausedPlayback()
    {
        QVERIFY(!rangeDopplerView());
        probe(window()).ui()->actionPlayback->trigger();
        playbackControl *panel = probe(window()).playbackPanel();
        playbackThread *engine = probe(window()).playback();
        QVERIFY(panel && engine);
        float shown = 0;
        connect(engine, &playbackThread::signalPlotTargetData, this,
                [&shown](VMR6400_TargetList_t *frame) { shown = frame->magnitudeMap[100][200]; });
        emit panel->signalLoadFile(recordingFile); // shows frame 1
        QVERIFY(shown > 0);
        probe(window()).ui()->actionRDM->trigger();
        plot3d *view = rangeDopplerView();
        QVERIFY(view);
        QVERIFY(QTest::qWaitForWindowExposed(view, loadScaledMs(5000)));
        QVERIFY(!view->hintShown());
        QTRY_VERIFY_WITH_TIMEOUT(view->framesDrawn() == 1 && !view->drawPending(), loadScaledMs(10000));
        QCOMPARE(view->fftSeries->dataProxy()->itemAt(100, 200)->y(), 20.0f * std::log10(shown));
        panel->form()->pushButton->click(); // "Close Playback"
        view->close();
    }

    // The 3-D view and Playback asked for again while both are open, the
    // view covered by the main window, minimised or closed meanwhile: the
    // same view comes to the front, active, and draws the newest frame the
    // playback showed; the same panel keeps its file and frame. Neither
    // action makes a second window.
    void secondActionsBringWindowsBack_data()
    {
        QTest::addColumn<QString>("state"); // how the operator left the view
        QTest::newRow("behind the main window") << "behind";
        QTest::newRow("minimised") << "minimised";
        QTest::newRow("closed") << "closed";
    }
    void secondActionsBringWindowsBack()
    {
        QFETCH(QString, state);
        QWidget *main = composition->window();
        probe(window()).ui()->actionPlayback->trigger();
        playbackControl *panel = probe(window()).playbackPanel();
        playbackThread *engine = probe(window()).playback();
        QVERIFY(panel && engine);
        float shown = 0;
        connect(engine, &playbackThread::signalPlotTargetData, this,
                [&shown](VMR6400_TargetList_t *frame) { shown = frame->magnitudeMap[100][200]; });
        emit panel->signalLoadFile(recordingFile); // shows frame 1
        probe(window()).ui()->actionRDM->trigger();
        plot3d *view = rangeDopplerView();
        QVERIFY(view);
        QVERIFY(QTest::qWaitForWindowExposed(view, loadScaledMs(5000)));
        QTRY_VERIFY_WITH_TIMEOUT(view->framesDrawn() > 0 && !view->drawPending(), loadScaledMs(10000));

        if (state == QLatin1String("behind")) {
            main->raise();
            main->activateWindow();
            QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), main, loadScaledMs(5000));
        } else if (state == QLatin1String("minimised")) {
            view->showMinimized();
        } else {
            view->close();
        }
        // The playback goes on meanwhile: frames 2 to 6.
        for (int k = 0; k < 5; ++k)
            panel->form()->bStepForward->click();
        QCOMPARE(panel->form()->lActFrame->text(), QStringLiteral("6"));
        const int drawnBefore = view->framesDrawn();

        probe(window()).ui()->actionRDM->trigger();
        int views = 0;
        for (QWidget *top : QApplication::topLevelWidgets())
            views += qobject_cast<plot3d *>(top) ? 1 : 0;
        QCOMPARE(views, 1);
        QCOMPARE(rangeDopplerView(), view);
        QVERIFY(view->isVisible());
        QVERIFY(!view->isMinimized());
        // A closed view is mapped anew: on this bare X server (no window
        // manager) its focus request may carry a time older than the focus
        // change of its closing, and the server drops it. Under a window
        // manager it is made active too (tst_panelstacking).
        if (state != QLatin1String("closed"))
            QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), view, loadScaledMs(5000));
        QTRY_VERIFY_WITH_TIMEOUT(view->framesDrawn() > drawnBefore && !view->drawPending(), loadScaledMs(10000));
        QCOMPARE(view->fftSeries->dataProxy()->itemAt(100, 200)->y(), 20.0f * std::log10(shown));
        QVERIFY(!view->hintShown());

        main->activateWindow();
        probe(window()).ui()->actionPlayback->trigger();
        QCOMPARE(probe(window()).playbackPanel(), panel);
        QCOMPARE(probe(window()).playback(), engine);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), panel, loadScaledMs(5000));
        QCOMPARE(panel->form()->lMaxFrames->text(), QString::number(kFrames));
        QCOMPARE(panel->form()->lActFrame->text(), QStringLiteral("6"));
        QCOMPARE(engine->getFileName(), recordingFile);
        panel->form()->pushButton->click(); // "Close Playback"
        view->close();
    }

    // A recording whose frames carry no measured map (reduced lists with
    // their stand-in, frames that end before the map or before the
    // threshold) says so in the view; a recording of full lists then takes
    // the hint away.
    void recordingWithoutMapsSaysSo_data()
    {
        QTest::addColumn<bool>("reduced");
        QTest::addColumn<uint32_t>("frameSize");
        QTest::addColumn<QString>("hint"); // how the hint begins, "" for none
        const uint32_t mapAt = uint32_t(offsetof(VMR6400_TargetList_t, magnitudeMap));
        const uint32_t thresholdAt = uint32_t(offsetof(VMR6400_TargetList_t, thresholdMap));
        QTest::newRow("reduced lists") << true << 0u << "No range-Doppler map in these frames: they are reduced";
        QTest::newRow("frames end before the map")
            << false << mapAt << "No range-Doppler map in these frames: they end before it or inside it";
        QTest::newRow("frames end in the map")
            << false << mapAt + 4000u << "No range-Doppler map in these frames: they end before it or inside it";
        QTest::newRow("frames end before the threshold")
            << false << thresholdAt << "No threshold in these frames: they end before it";
        QTest::newRow("full lists") << false << 0u << "";
    }
    void recordingWithoutMapsSaysSo()
    {
        QFETCH(bool, reduced);
        QFETCH(uint32_t, frameSize);
        QFETCH(QString, hint);
        const QString name = dir.filePath(QStringLiteral("maps %1.bin").arg(QTest::currentDataTag()));
        QVERIFY(writeRecording(name, 5, reduced, frameSize));
        probe(window()).ui()->actionRDM->trigger();
        plot3d *view = rangeDopplerView();
        QVERIFY(view);
        QVERIFY(QTest::qWaitForWindowExposed(view, loadScaledMs(5000)));
        probe(window()).ui()->actionPlayback->trigger();
        playbackControl *panel = probe(window()).playbackPanel();
        QVERIFY(panel);
        // A failing check leaves the row here: the next row starts as this
        // one did, with the playback and the view closed.
        auto closeBoth = qScopeGuard([panel, view] {
            panel->form()->pushButton->click(); // "Close Playback"
            view->close();
        });
        const int drawnBefore = view->framesDrawn();
        emit panel->signalLoadFile(name); // shows frame 1
        QCOMPARE(prompts.count(Prompts::Kind::Warning), 0);
        QTRY_VERIFY_WITH_TIMEOUT(view->framesDrawn() > drawnBefore && !view->drawPending(), loadScaledMs(10000));
        QVERIFY2(hint.isEmpty() ? !view->noMapHintShown() : view->noMapHintText().startsWith(hint),
                 qPrintable(view->noMapHintText()));
        QVERIFY(!view->hintShown());
        if (const QString shots = qEnvironmentVariable("VERDANTA_SHOT_DIR"); !shots.isEmpty())
            view->grab().save(QDir(shots).filePath(QStringLiteral("3d-hint-%1.png").arg(QTest::currentDataTag())));
        const int drawnOdd = view->framesDrawn();
        emit panel->signalLoadFile(recordingFile);
        QTRY_VERIFY_WITH_TIMEOUT(view->framesDrawn() > drawnOdd && !view->drawPending(), loadScaledMs(10000));
        QVERIFY(!view->noMapHintShown());
    }

    void viewDoesNotHoldPlaybackBack()
    {
        Run without;
        QVERIFY(playToEnd(&without));
        QCOMPARE(without.delivered, kFrames);
        QCOMPARE(without.lastFrameNumber, kFrames);

        probe(window()).ui()->actionRDM->trigger();
        plot3d *view = rangeDopplerView();
        QVERIFY(view);
        QVERIFY(QTest::qWaitForWindowExposed(view, loadScaledMs(5000)));
        const int receivedBefore = view->framesReceived();
        const int drawnBefore = view->framesDrawn(); // the view may have drawn for an earlier case
        QElapsedTimer clock;
        clock.start();
        Run with;
        QVERIFY(playToEnd(&with));
        // Every frame reached the site plan, as without the view.
        QCOMPARE(with.delivered, without.delivered);
        QCOMPARE(with.lastFrameNumber, without.lastFrameNumber);
        // The view took every frame in and drew at its own pace, ending on
        // the newest.
        QCOMPARE(view->framesReceived() - receivedBefore, kFrames);
        QTRY_VERIFY_WITH_TIMEOUT(!view->drawPending(), loadScaledMs(10000));
        const int drawn = view->framesDrawn() - drawnBefore;
        QVERIFY2(drawn <= 1 + clock.elapsed() / plot3d::kDrawIntervalMs,
                 qPrintable(QStringLiteral("%1 draws in %2 ms").arg(drawn).arg(clock.elapsed())));
        QCOMPARE(view->fftSeries->dataProxy()->itemAt(100, 200)->y(), 20.0f * std::log10(with.lastMagnitude));
        view->close();
    }

    // With VERDANTA_SHOT_DIR set (a look by hand under a real display): the
    // main window as large as the screen with objects in its table, and the
    // 3-D view on the last played frame, saved as
    // <dir>/playback3d-<width>x<height>.png.
    void shot()
    {
        const QString folder = qEnvironmentVariable("VERDANTA_SHOT_DIR");
        if (folder.isEmpty())
            QSKIP("a look by hand (VERDANTA_SHOT_DIR)");
        QScreen *screen = QGuiApplication::primaryScreen();
        composition->window()->setGeometry(screen->availableGeometry());
        VMR6400_ObjectList_t lists[2];
        std::memset(lists, 0, sizeof lists);
        lists[0].header.format = 1;
        lists[0].header.count = 12;
        for (int i = 0; i < 12; ++i) {
            VMR6400_Object_t &o = lists[0].objects[i];
            o.id = uint32_t(4000000 + i);
            o.quality = i % 2 ? 90.0f : 53.6452f;
            o.objectType = i % 3 ? 30 : 10;
            o.zone1 = int16_t(i);
            o.zone2 = -1;
            o.x = i % 2 ? -12.0f : 3.14159f;
            o.y = 40.0f + float(i) * 7.25f;
            o.speed = i % 2 ? 10.0f : 13.88889f;
        }
        probe(window()).ui()->actionRDM->trigger();
        plot3d *view = rangeDopplerView();
        QVERIFY(view);
        view->move(screen->availableGeometry().topRight() - QPoint(view->width() + 20, -40));
        probe(window()).ui()->actionPlayback->trigger();
        playbackControl *panel = probe(window()).playbackPanel();
        QVERIFY(panel);
        emit panel->signalLoadFile(recordingFile);
        panel->hide();
        QTRY_VERIFY_WITH_TIMEOUT(view->framesDrawn() > 0 && !view->drawPending(), loadScaledMs(10000));
        probe(window()).plot()->slotObjectList({lists[0], lists[1]});
        view->raise();
        QTest::qWait(500); // let the window system map and paint (by hand only)
        const QSize size = screen->size();
        screen->grabWindow(0).save(QStringLiteral("%1/playback3d-%2x%3.png").arg(folder).arg(size.width()).arg(size.height()));
        panel->close();
    }
};

QTEST_MAIN(tst_playback3d)
#include "tst_playback3d.moc"
