// Opening a recording for playback from the main window as main() composes
// it: the reader's scan runs in a worker thread behind the progress prompt
// titled "Playback" (the real dialog shows after 0.5 s, with Cancel), the
// file is then played from frame 1; Cancel leaves the playback without a
// file, with no warning and no handle on the file left open; Playback asked
// for again while one is open brings its panel back as it was. The opening
// paints Playback Control right after its handler (it prints the handler's
// time, the first paint and the longest GUI stall: a coarse look, run it
// under xcb with a window manager to see a real display).

#include "composition.h"
#include "usersettings.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "mainwrapper.h"
#include "playbackcontrol.h"
#include "qvideodecoder.h"
#include "videolabelclass.h"
#include "playbackthread.h"
#include "prompts.h"
#include "qplaybackdata.h"
#include "recheader.h"
#include "ui_mainwindow.h"
#include "ui_playbackcontrol.h"
#include "guistall.h"
#include "shotprompts.h"
#include "withoutpermissionoverride.h"
#include "testdeadline.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QPointer>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace {

// Notes the threads the scan reports its progress from.
class ThreadNotingPrompts : public ShotPrompts
{
public:
    QMutex mutex;
    QList<QThread *> reportThreads;

    bool runCancellable(QWidget *parent, const QString &title, const QString &label,
                        const CancellableWork &work) override
    {
        return ShotPrompts::runCancellable(
            parent, title, label, [&](const std::function<void(int)> &report, const std::function<bool()> &cancelled) {
                work([&](int p) {
                    {
                        QMutexLocker lock(&mutex);
                        reportThreads << QThread::currentThread();
                    }
                    report(p);
                }, cancelled);
            });
    }
};

// `frames` records of small frames (counters 1, 2, ...), 50 ms apart.
bool writeRecording(const QString &path, int frames, uint32_t productCode = 6400)
{
    recHeader_t h;
    h.productCode = productCode;
    h.frameSize = 64;
    QByteArray bytes(recording::FileHeaderSize, '\0');
    recording::packHeader(h, reinterpret_cast<unsigned char *>(bytes.data()));
    for (int k = 0; k < frames; ++k) {
        QByteArray record(8 + int(h.frameSize), '\0');
        qToLittleEndian<qint64>(qint64(k) * 50, record.data());
        qToLittleEndian<quint16>(quint16(k + 1), record.data() + 8 + recording::FrameCounterOffset);
        bytes += record;
    }
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// True when this process holds `path` open.
bool heldOpen(const QString &path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == target)
            return true;
    return false;
}

// Notes when a Playback Control window is first painted.
class FirstPaint : public QObject
{
public:
    QElapsedTimer clock;
    qint64 paintedAtMs = -1;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (paintedAtMs < 0 && e->type() == QEvent::Paint && o->isWidgetType()
            && static_cast<QWidget *>(o)->window()->windowTitle() == QLatin1String("Playback Control"))
            paintedAtMs = clock.elapsed();
        return false;
    }
};

} // namespace

class tst_playbackopen : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    ThreadNotingPrompts prompts;
    std::unique_ptr<ApplicationComposition> composition;
    QString recordingFile;

    MainWindow &window() { return *composition->mainWindow(); }

    playbackControl *openPanel()
    {
        probe(window()).ui()->actionPlayback->trigger();
        return probe(window()).playbackPanel();
    }

private slots:
    // The panel is painted before the handler's other work: it appears at
    // once on a real display too (there the window shows what lies beneath
    // it until its first paint).
    void panelDrawnAtOnce()
    {
        FirstPaint watch;
        qApp->installEventFilter(&watch);
        verdanta_test::GuiStallMeter stall;
        stall.start();
        watch.clock.start();
        probe(window()).ui()->actionPlayback->trigger();
        const qint64 handlerMs = watch.clock.elapsed();
        QTRY_VERIFY_WITH_TIMEOUT(watch.paintedAtMs >= 0, 20000);
        const qint64 longest = stall.stop();
        qApp->removeEventFilter(&watch);
        qInfo("Playback Control: handler %lld ms, first paint at %lld ms, longest stall %lld ms", handlerMs,
              watch.paintedAtMs, longest);
        QVERIFY(probe(window()).playbackPanel()->isVisible());
        probe(window()).playbackPanel()->form()->pushButton->click();
    }

    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
        platform::openSettings(platform::SettingsStore::Application).setValue(QStringLiteral("CheckUpdate"), 0);
        Prompts::install(&prompts);
        recordingFile = dir.filePath(QStringLiteral("long.bin"));
        QVERIFY(writeRecording(recordingFile, 3000));
        composition.reset(new ApplicationComposition(ApplicationComposition::Options{false}));
    }
    void cleanupTestCase()
    {
        composition.reset();
        Prompts::install(nullptr);
    }

    // Chosen in the panel's file dialog: scanned off the GUI thread, then
    // shown from frame 1.
    void scanRunsInWorker()
    {
        playbackControl *panel = openPanel();
        QVERIFY(panel);
        prompts.clear();
        prompts.reportThreads.clear();
        prompts.enqueue(recordingFile);
        panel->form()->bFile->click();
        QCOMPARE(prompts.count(Prompts::Kind::OpenFile), 1);
        QCOMPARE(prompts.count(Prompts::Kind::Progress), 1);
        for (const ScriptedPrompts::Record &r : prompts.records)
            if (r.kind == Prompts::Kind::Progress)
                QCOMPARE(r.title, QStringLiteral("Playback"));
        QVERIFY(!prompts.reportThreads.isEmpty());
        for (QThread *t : prompts.reportThreads)
            QVERIFY(t != QThread::currentThread());
        playbackThread *engine = probe(window()).playback();
        QVERIFY(engine);
        QCOMPARE(engine->getFileName(), recordingFile);
        QCOMPARE(panel->form()->lMaxFrames->text(), QStringLiteral("3000"));
        QCOMPARE(panel->form()->lActFrame->text(), QStringLiteral("1"));
        QCOMPARE(prompts.count(Prompts::Kind::Warning), 0);
        panel->form()->pushButton->click();
        QVERIFY(!probe(window()).playback());
        QVERIFY(!heldOpen(recordingFile));
    }

    // A refused recording is told with the headline, the file's name, which
    // check it failed or the system's reason it cannot be read, and the
    // advice for that reason; the panel then shows no file's figures.
    void refusedFileSaysWhy_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("advice");
        const QString invalid = QStringLiteral("File is not a valid playback file.");
        const QString foreign = QStringLiteral("Choose a recording made by this program.");
        const QString copyAgain = QStringLiteral("If it is a copy of a recording, copy it again; "
                                                 "otherwise choose a recording made by this program.");
        // Four records of 64-byte frames, the last cut 30 bytes in: three
        // whole ones end at 168 + 3 x 72 bytes.
        QTest::newRow("cut mid-record")
            << "cut" << invalid << "It ends inside a record: the last 30 bytes"
            << "The recording was cut short: if it is a copy, copy it again from the original. "
               "Its first 3 records are whole: a copy of its first 384 bytes plays them.";
        QTest::newRow("empty") << "empty" << invalid << "The file is empty (0 bytes)." << copyAgain;
        QTest::newRow("shorter than a header") << "short" << invalid << "The file (100 bytes) is shorter" << copyAgain;
        QTest::newRow("wrong header") << "header" << invalid << "Its header lacks a recording's marks" << foreign;
        QTest::newRow("random bytes") << "random" << invalid << "Its header lacks a recording's marks" << foreign;
        QTest::newRow("2 GB sparse") << "sparse" << invalid << "Its header lacks a recording's marks" << foreign;
        QTest::newRow("header only") << "headeronly" << invalid << "It holds no record, only a header."
                                     << "No list was recorded before it stopped, so there is nothing to play.";
        QTest::newRow("no read permission")
            << "unreadable"
            << "File cannot be read."
            << "It cannot be opened for reading: " + QString::fromLocal8Bit(std::strerror(EACCES))
            << "Check that your user may read it and that its disk is attached, "
               "or copy it to a folder you may read.";
    }
    void refusedFileSaysWhy()
    {
        QFETCH(QString, kind);
        QFETCH(QString, headline);
        QFETCH(QString, reason);
        QFETCH(QString, advice);
        const QString path = dir.filePath(QStringLiteral("refused ") + kind + QStringLiteral(".v1.bin"));
        QFile::remove(path);
        QVERIFY(writeRecording(path, 4));
        QFile file(path);
        if (kind == QLatin1String("cut")) {
            QVERIFY(file.resize(file.size() - (64 + 8) + 30));
        } else if (kind == QLatin1String("empty")) {
            QVERIFY(file.resize(0));
        } else if (kind == QLatin1String("short")) {
            QVERIFY(file.resize(100));
        } else if (kind == QLatin1String("header")) {
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.seek(156));
            QVERIFY(file.write("\0\0\0\0", 4) == 4);
            file.close();
        } else if (kind == QLatin1String("random")) {
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QByteArray noise(5000, '\0');
            quint32 x = 12345;
            for (char &c : noise)
                c = char((x = x * 1103515245u + 12345u) >> 24);
            QVERIFY(file.write(noise) == noise.size());
            file.close();
        } else if (kind == QLatin1String("sparse")) {
            QVERIFY(file.resize(0));
            QVERIFY(file.resize(qint64(2) << 30));
        } else if (kind == QLatin1String("headeronly")) {
            QVERIFY(file.resize(recording::FileHeaderSize));
        } else if (kind == QLatin1String("unreadable")) {
            QVERIFY(file.setPermissions(QFileDevice::WriteOwner));
        }

        playbackControl *panel = openPanel();
        QVERIFY(panel);
        // A good file first: its figures must not outlive the refusal.
        emit panel->signalLoadFile(recordingFile);
        QCOMPARE(panel->form()->lMaxFrames->text(), QStringLiteral("3000"));
        panel->form()->sbGoTo->setValue(2000);
        panel->form()->pbGoToFrame->click();
        QTRY_COMPARE_WITH_TIMEOUT(panel->form()->lActTime->text(), QStringLiteral("00:01:40"), loadScaledMs(5000));
        prompts.clear();
        {
            WithoutPermissionOverride asUser;
            emit panel->signalLoadFile(path);
        }
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(prompts.count(Prompts::Kind::Warning), 1);
        QCOMPARE(prompts.lastTitle(), QStringLiteral("Playback"));
        const QStringList lines = prompts.lastText().split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0), headline);
        QCOMPARE(lines.value(1), QDir::toNativeSeparators(path));
        QVERIFY2(lines.value(2).startsWith(reason), qPrintable(prompts.lastText()));
        QCOMPARE(lines.value(3), advice);
        QCOMPARE(lines.size(), 4);
        // Nothing of the earlier file is shown any more.
        QCOMPARE(panel->form()->lMaxFrames->text(), QStringLiteral("0"));
        QCOMPARE(panel->form()->lEndTime->text(), QStringLiteral("00:00:00"));
        QCOMPARE(panel->form()->lActTime->text(), QStringLiteral("00:00:00"));
        QCOMPARE(panel->form()->lActFrame->text(), QStringLiteral("0"));
        QVERIFY(!heldOpen(path));
        panel->form()->pushButton->click();
        QFile::remove(path);
    }

    // A recording without its video: the camera dock says so instead of
    // staying blank.
    void recordingWithoutVideoSaysSo()
    {
        playbackControl *panel = openPanel();
        QVERIFY(panel);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("long.avi"))));
        emit panel->signalLoadFile(recordingFile);
        QCOMPARE(panel->form()->lMaxFrames->text(), QStringLiteral("3000"));
        const qVideoDecoder *decoder = probe(window()).videoDecoder();
        QVERIFY(decoder);
        QCOMPARE(decoder->videoLabel()->text(),
                 QStringLiteral("No video with this recording: there is no long.avi beside it."));
        if (const QString shots = qEnvironmentVariable("VERDANTA_SHOT_DIR"); !shots.isEmpty())
            window().grab().save(QDir(shots).filePath(QStringLiteral("playback-novideo.png")));
        panel->form()->pushButton->click();
    }

    // A recording of a sensor whose frames no view plays: the panel says so
    // under its controls, and the next file that plays takes it away.
    void foreignSensorRecordingSaysSo()
    {
        const QString foreign = dir.filePath(QStringLiteral("other sensor.bin"));
        QVERIFY(writeRecording(foreign, 5, 7320));
        playbackControl *panel = openPanel();
        QVERIFY(panel);
        auto *hint = panel->findChild<QLabel *>(QStringLiteral("labelViewsHint"));
        QVERIFY(hint);
        QVERIFY(hint->isHidden());
        emit panel->signalLoadFile(foreign);
        QCOMPARE(panel->form()->lMaxFrames->text(), QStringLiteral("5"));
        QVERIFY(!hint->isHidden());
        QCOMPARE(hint->text(), QStringLiteral("No view shows the frames of this recording: it was made by a sensor "
                                              "of product code 7320, whose frames this program does not play."));
        if (const QString shots = qEnvironmentVariable("VERDANTA_SHOT_DIR"); !shots.isEmpty())
            panel->grab().save(QDir(shots).filePath(QStringLiteral("playback-foreign.png")));
        emit panel->signalLoadFile(recordingFile);
        QCOMPARE(panel->form()->lMaxFrames->text(), QStringLiteral("3000"));
        QVERIFY(hint->isHidden());
        panel->form()->pushButton->click();
    }

    // Recent files are named by all of their name but the last extension:
    // "site.v1.bin" and "site.v2.bin" stay apart.
    void recentFileNames()
    {
        const QString one = dir.filePath(QStringLiteral("good five ü.v1.bin"));
        const QString two = dir.filePath(QStringLiteral("good five ü.v2.bin"));
        QVERIFY(writeRecording(one, 3));
        QVERIFY(writeRecording(two, 3));
        playbackControl *panel = openPanel();
        QVERIFY(panel);
        emit panel->signalLoadFile(one);
        emit panel->signalLoadFile(two);
        QCOMPARE(panel->form()->cbFile->itemText(0), QStringLiteral("good five ü.v2"));
        QCOMPARE(panel->form()->cbFile->itemText(1), QStringLiteral("good five ü.v1"));
        panel->form()->pushButton->click();
        // A panel opened later reads them back from the store the same way.
        panel = openPanel();
        QCOMPARE(panel->form()->cbFile->findText(QStringLiteral("good five ü.v1")) >= 0, true);
        QCOMPARE(panel->form()->cbFile->findText(QStringLiteral("good five ü.v2")) >= 0, true);
        panel->form()->pushButton->click();
    }

    // Playback asked for again while a playback runs, its panel covered by
    // the main window or minimised: the same panel comes to the front,
    // active, with its file, recent files, frame count and times, and the
    // clock plays on; nothing is asked. Once the panel is closed, Playback
    // opens a fresh one as the first time.
    void secondPlaybackBringsPanelBack_data()
    {
        QTest::addColumn<QString>("state"); // how the operator left the panel
        QTest::newRow("behind the main window") << "behind";
        QTest::newRow("minimised") << "minimised";
        QTest::newRow("maximised, then minimised") << "maximised";
    }
    void secondPlaybackBringsPanelBack()
    {
        QFETCH(QString, state);
        const QString other = dir.filePath(QStringLiteral("other.bin"));
        QVERIFY(writeRecording(other, 3));
        QWidget *main = composition->window();
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main, loadScaledMs(5000)));
        playbackControl *panel = openPanel();
        QVERIFY(panel);
        QVERIFY(QTest::qWaitForWindowExposed(panel, loadScaledMs(5000)));
        emit panel->signalLoadFile(other);
        emit panel->signalLoadFile(recordingFile);
        panel->form()->sbGoTo->setValue(2000);
        panel->form()->pbGoToFrame->click();
        emit panel->signalChangeCycleTime(20);
        panel->form()->bStart->click();
        QVERIFY(panel->isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(panel->form()->lActFrame->text().toInt() > 2005, loadScaledMs(10000));

        if (state == QLatin1String("behind")) {
            main->raise();
            main->activateWindow();
            QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), main, loadScaledMs(5000));
        } else {
            if (state == QLatin1String("maximised"))
                panel->showMaximized();
            panel->showMinimized();
            QVERIFY(panel->isMinimized());
        }
        const auto recentFiles = [panel] {
            QStringList names;
            for (int i = 0; i < panel->form()->cbFile->count(); ++i)
                names << panel->form()->cbFile->itemData(i).toString();
            return names;
        };
        const QStringList recent = recentFiles();
        QCOMPARE(recent.mid(0, 3), QStringList({recordingFile, other, QString()}));
        playbackThread *engine = probe(window()).playback();
        QVERIFY(engine);
        prompts.clear();

        QPointer<playbackControl> first(panel);
        probe(window()).ui()->actionPlayback->trigger();

        // The same panel, the only one, in front and in charge.
        QVERIFY(first);
        QCOMPARE(probe(window()).playbackPanel(), panel);
        const int frameThen = panel->form()->lActFrame->text().toInt();
        int panels = 0;
        for (QWidget *top : QApplication::topLevelWidgets())
            panels += qobject_cast<playbackControl *>(top) ? 1 : 0;
        QCOMPARE(panels, 1);
        QVERIFY(panel->isVisible());
        QVERIFY(!panel->isMinimized());
        QCOMPARE(panel->isMaximized(), state == QLatin1String("maximised"));
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), panel, loadScaledMs(5000));
        QCOMPARE(prompts.records.size(), 0);
        // Its figures as they were: the file, the recent files, the length,
        // and the frame with its time.
        QCOMPARE(panel->form()->cbFile->currentText(), QStringLiteral("long"));
        QCOMPARE(recentFiles(), recent);
        QCOMPARE(panel->form()->lMaxFrames->text(), QStringLiteral("3000"));
        QCOMPARE(panel->form()->lEndTime->text(), QStringLiteral("00:02:30"));
        QVERIFY2(frameThen > 2005, qPrintable(panel->form()->lActFrame->text()));
        QCOMPARE(panel->form()->lActTime->text(), playbackControl::timeText(qint64(frameThen * 50.0 * 0.001)));
        // The same clock on the same file plays on.
        QCOMPARE(probe(window()).playback(), engine);
        QCOMPARE(engine->getFileName(), recordingFile);
        QVERIFY(panel->isPlaying());
        QVERIFY(panel->form()->bStart->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(panel->form()->lActFrame->text().toInt() > frameThen, loadScaledMs(10000));
        if (const QString shots = qEnvironmentVariable("VERDANTA_SHOT_DIR"); !shots.isEmpty())
            panel->grab().save(QDir(shots).filePath(QStringLiteral("playback-again-%1.png").arg(state)));

        // Closed, the next Playback starts afresh with the stored recent files.
        panel->showNormal();
        panel->form()->pushButton->click();
        QVERIFY(!probe(window()).playback());
        panel = openPanel();
        QVERIFY(panel && panel->isVisible());
        QVERIFY(probe(window()).playback() && probe(window()).playback()->getFileName().isEmpty());
        QCOMPARE(panel->form()->lMaxFrames->text(), QStringLiteral("0"));
        QCOMPARE(panel->form()->lActFrame->text(), QStringLiteral("0"));
        QCOMPARE(panel->form()->cbFile->currentText(), QString());
        QCOMPARE(panel->form()->cbFile->itemData(1).toString(), recordingFile);
        panel->form()->pushButton->click();
    }

    // Cancel while the file is read: no file loaded, no warning, nothing
    // left open; the panel can load the file afterwards.
    void cancelLeavesNothing()
    {
        playbackControl *panel = openPanel();
        QVERIFY(panel);
        prompts.clear();
        prompts.cancelProgress = true;
        emit panel->signalLoadFile(recordingFile);
        prompts.cancelProgress = false;
        QCOMPARE(prompts.count(Prompts::Kind::Progress), 1);
        QCOMPARE(prompts.count(Prompts::Kind::Warning), 0);
        playbackThread *engine = probe(window()).playback();
        QVERIFY(engine);
        QVERIFY(engine->getFileName().isEmpty());
        QCOMPARE(engine->getReader()->getNrOfFrames(), -1);
        QVERIFY(!engine->isLoading());
        QCOMPARE(panel->form()->lMaxFrames->text(), QStringLiteral("0"));
        QVERIFY(!heldOpen(recordingFile));

        emit panel->signalLoadFile(recordingFile);
        QCOMPARE(engine->getFileName(), recordingFile);
        QCOMPARE(panel->form()->lMaxFrames->text(), QStringLiteral("3000"));
        panel->form()->pushButton->click();
        QVERIFY(!heldOpen(recordingFile));
    }
};

QTEST_MAIN(tst_playbackopen)
#include "tst_playbackopen.moc"
