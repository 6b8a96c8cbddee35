// The playback panel: what each control emits and in which order (a table of
// actions), the start/pause state, the time labels, the slider's limits and
// the recent-files store.

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "playbackcontrol.h"
#include "prompts.h"
#include "rectestutil.h"
#include "usersettings.h"
#include "ui_playbackcontrol.h"

// Clicks the panel's own widgets, calls its slots and compares the result with expected values.
// record() turns the panel's signals into words in one shared list, so the order across different
// signals can be checked, which one spy per signal would not show. The action table and
// recentFiles() rely on that list, and it is cleared for each panel that is recorded. The settings
// store is emptied once before the first test, and recentFiles() counts on finding it empty.
class tst_playbackcontrol : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    // Installed by address, so it has to stay alive until cleanupTestCase() installs nullptr
    // again.
    ScriptedPrompts prompts;

    QStringList events;

    // Call it before the steps under test, as signals emitted earlier are not in the list. The
    // connections have no receiver object and end when the panel is destroyed, so a later panel
    // starts with none of them.
    void record(playbackControl &panel)
    {
        events.clear();
        // The other lambdas copy this one, so they keep working after record() has returned; only
        // the events member is shared.
        auto add = [this](const QString &s) { events << s; };
        connect(&panel, &playbackControl::signalSetReadyForNextFrameFlag, [=](bool b) { add(b ? "ready" : "notready"); });
        connect(&panel, &playbackControl::signalPlaybackStart, [=] { add("start"); });
        connect(&panel, &playbackControl::signalPlaybackPause, [=] { add("pause"); });
        connect(&panel, &playbackControl::signalNextFrame, [=] { add("next"); });
        connect(&panel, &playbackControl::signalPreviousFrame, [=] { add("previous"); });
        connect(&panel, &playbackControl::signalRewind, [=] { add("rewind"); });
        connect(&panel, &playbackControl::signalChooseFile, [=] { add("choose"); });
        connect(&panel, &playbackControl::signalSetFrameNr, [=](int n) { add(QString("frame %1").arg(n)); });
        connect(&panel, &playbackControl::signalChangeCycleTime, [=](int n) { add(QString("cycle %1").arg(n)); });
        // Drops the directory, because the temporary path differs from run to run.
        connect(&panel, &playbackControl::signalLoadFile, [=](const QString &f) { add("load " + QFileInfo(f).fileName()); });
        connect(&panel, &playbackControl::signalPlaybackClose, [=] { add("close"); });
    }

private slots:
    void initTestCase()
    {
        rectest::isolate();
        platform::openSettings(platform::SettingsStore::PlaybackFiles).clear();
        Prompts::install(&prompts);
    }
    void cleanupTestCase() { Prompts::install(nullptr); }

    // Steps are comma separated and run in order on a fresh panel. The emitted list must match in
    // full, so an empty list means that none of the recorded signals came.
    void actions_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("emitted");
        QTest::addColumn<bool>("playing");
        QTest::newRow("start") << "start" << QStringList{"ready", "start"} << true;
        QTest::newRow("start pause") << "start,start" << QStringList{"ready", "start", "ready", "pause"} << false;
        QTest::newRow("step forward") << "forward" << QStringList{"ready", "next"} << false;
        QTest::newRow("step back") << "back" << QStringList{"ready", "previous"} << false;
        QTest::newRow("rewind") << "rewind" << QStringList{"ready", "rewind"} << false;
        // The pause has to come before the file is chosen; the row below shows that a panel at
        // rest goes straight to "choose".
        QTest::newRow("file while playing pauses")
            << "start,file" << QStringList{"ready", "start", "ready", "pause", "choose"} << false;
        QTest::newRow("file while paused") << "file" << QStringList{"choose"} << false;
        QTest::newRow("go to 0 requests nothing") << "goto0" << QStringList{} << false;
        QTest::newRow("go to 7") << "goto7" << QStringList{"frame 7"} << false;
        // 11 is one past the 10 frames that actions() announces. The panel has to drop it, because
        // the spin box there accepts values up to 100.
        QTest::newRow("go to beyond the file") << "goto11" << QStringList{} << false;
        QTest::newRow("close") << "close" << QStringList{"close"} << false;
    }
    void actions()
    {
        QFETCH(QString, steps);
        QFETCH(QStringList, emitted);
        QFETCH(bool, playing);
        playbackControl panel(0);
        record(panel);
        // Comes after record(), so the expected lists also show that announcing a file emits none
        // of the recorded signals.
        panel.slotSetFileInfo(10, 100);
        Ui::playbackControl *ui = panel.form();
        // QSpinBox clamps setValue() to its maximum; a lower limit could turn 11 into a valid
        // frame and hide the panel's own check.
        ui->sbGoTo->setMaximum(100);
        for (const QString &step : steps.split(',')) {
            if (step == "start") ui->bStart->click();
            else if (step == "forward") ui->bStepForward->click();
            else if (step == "back") ui->bStepBack->click();
            else if (step == "rewind") ui->bRewind->click();
            else if (step == "file") ui->bFile->click();
            else if (step == "close") panel.close();
            else if (step.startsWith("goto")) {
                ui->sbGoTo->setValue(step.mid(4).toInt());
                ui->pbGoToFrame->click();
            }
        }
        QCOMPARE(events, emitted);
        QCOMPARE(panel.isPlaying(), playing);
        // The tooltip names what the next click does, not the current state.
        QCOMPARE(ui->bStart->toolTip(), QString(playing ? "Pause playback" : "Start playback"));
    }

    void timeLabels()
    {
        playbackControl panel(0);
        // 3000 frames at 200 ms are 600 s, hence the end time of 00:10:00.
        panel.slotSetFileInfo(3000, 200);
        Ui::playbackControl *ui = panel.form();
        QCOMPARE(ui->lEndTime->text(), QString("00:10:00"));
        QCOMPARE(ui->lMaxFrames->text(), QString("3000"));
        panel.slotSetCurrentFrame(1);
        QCOMPARE(ui->lActTime->text(), QString("00:00:00"));
        panel.slotSetCurrentFrame(5);
        QCOMPARE(ui->lActTime->text(), QString("00:00:01"));
        QCOMPARE(ui->lActFrame->text(), QString("5"));
        QCOMPARE(ui->sPosition->value(), 5);
        panel.slotSetCurrentFrame(3001);                   // beyond the file: ignored
        QCOMPARE(ui->lActFrame->text(), QString("5"));
        panel.slotSetCycleTime(200);
        QCOMPARE(ui->cycleTime->value(), 200);
        panel.slotNrOfLostFramesInPlaybackFile(42);
        QCOMPARE(ui->labelLostFrames->text(), QString("Lost Frames in Playbackfile: 42"));
        // The argument is in seconds and the text wraps at a full day: 86405 s leaves 5 s.
        QCOMPARE(playbackControl::timeText(24 * 3600 + 5), QString("00:00:05"));
    }

    void recentFiles()
    {
        // Two dots in the first name tell removing the last extension apart from cutting at the
        // first dot.
        const QString a = dir.filePath("first.run.bin"), b = dir.filePath("second.bin");
        QVERIFY(rectest::writeFile(a, "x"));
        QVERIFY(rectest::writeFile(b, "x"));
        {
            playbackControl panel(0);
            QCOMPARE(panel.form()->cbFile->count(), 1);
            // Three valid files on top of the one initial item give 4, so the list box shows the
            // repeated file again, while the stored list read back below holds it once.
            panel.slotFileValid(a, true);
            panel.slotFileValid(b, true);
            panel.slotFileValid(a, true);
            QCOMPARE(panel.form()->cbFile->count(), 4);
            // All of the name but its last extension.
            QCOMPARE(panel.form()->cbFile->itemText(0), QString("first.run"));
            panel.slotFileValid(QString(), false); // no file chosen: the headline alone
            QCOMPARE(prompts.lastTitle(), QString("Playback"));
            QCOMPARE(prompts.lastText(), QString("File is not a valid playback file."));
        }
        QVERIFY(platform::flushSettings(10000));
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        QCOMPARE(platform::openSettings(platform::SettingsStore::PlaybackFiles).value("playbackfiles").toStringList(), (QStringList{a, b}));
        // The name stays in the store; the next panel has to leave it out because the file is
        // gone.
        QFile::remove(b);
        playbackControl panel(0);
        record(panel);
        QComboBox *files = panel.form()->cbFile;
        QCOMPARE(files->count(), 2);                        // empty item and the one that still exists
        QCOMPARE(files->currentIndex(), 0);
        // Playback must be running when the file is selected, and clearing the list afterwards
        // removes the words of the start itself.
        panel.form()->bStart->click();
        events.clear();
        files->setCurrentIndex(1);
        QCOMPARE(events, (QStringList{"ready", "pause", "ready", "rewind", "load first.run.bin"}));
        QVERIFY(!panel.isPlaying());
    }
};

QTEST_MAIN(tst_playbackcontrol)
#include "tst_playbackcontrol.moc"
