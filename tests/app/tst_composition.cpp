// The application as main() builds it (ApplicationComposition), against the
// simulated sensor on 127.0.0.2 and the RTSP test server as the sensor's
// camera on 127.0.0.2:8554, with the operator's answers scripted:
// - connect, connect the camera, record about 5 s, stop and save under a name
//   without suffix: ".bin", ".kprj" and ".avi" exist, the video has exactly
//   one frame per record (counted by ffprobe) and the playback's player maps
//   it one frame per record, nothing was lost, and every record is a list the
//   sensor sent;
// - File > Quit during a recording saves it when the operator says so;
// - Quit answered "No", and SIGTERM, in a run of the composition in a child
//   process: the recording is kept with its video, and the next start offers
//   it and saves both.
// test-options: SENSOR SLOW TIMEOUT 600 LIBS tests_cameras_support ASAN

#include "appfixture.h"
#include "composition.h"
#include "connectdriver.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "mycamera.h"
#include "networkcamera.h"
#include "platform.h"
#include "prompts.h"
#include "qplaybackdata.h"
#include "qvideodecoder.h"
#include "recheader.h"
#include "recordactivewidget.h"
#include "requirepeer.h"
#include "rtspserverprocess.h"
#include "simtargetlist.h"
#include "simulatedsensor.h"
#include "ui_mainwindow.h"
#include "usersettings.h"
#include "ffmpegnetworkcamera.h"
#include "testdeadline.h"

#include <QApplication>
#include <QMediaPlayer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

#include <cstddef>
#include <cstdio>
#include <map>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

const quint16 kCameraPort = 8554;

qint64 recordsIn(const QString &file)
{
    const qint64 size = QFileInfo(file).size();
    return size < recording::FileHeaderSize ? 0
                                            : (size - recording::FileHeaderSize)
                                                  / recording::recordLength(recording::TargetListSize);
}

// Frames of the first video stream, decoded and counted by ffprobe; -1 when
// ffprobe could not read the file.
qint64 videoFrames(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                        "stream=nb_read_frames", "-of", "csv=p=0", file});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return -1;
    bool ok = false;
    const qint64 n = p.readAllStandardOutput().trimmed().toLongLong(&ok);
    return ok ? n : -1;
}

// The operator's part of a run: connect Sensor 1 and its camera, start a
// recording. False with `why` when something did not come up.
bool connectAndRecord(MainWindow &w, apptest::ConnectDialogOperator &op, QString *why)
{
    op.answers << QStringLiteral("127.0.0.2");
    probe(w).ui()->actionConnect1->trigger();
    if (!probe(w).handle1()) {
        *why = QStringLiteral("the sensor did not connect");
        return false;
    }
    probe(w).ui()->pushButtonConnectCam1->click();
    ffmpegPicture *picture = probe(w).cameraWidget()->network()->picture();
    QDeadlineTimer deadline(30000);
    while (picture->currentImage().isNull() && !deadline.hasExpired())
        QTest::qWait(50);
    if (picture->currentImage().isNull()) {
        *why = QStringLiteral("no camera picture");
        return false;
    }
    probe(w).ui()->actionRecord->trigger();
    if (!probe(w).recorder()) {
        *why = QStringLiteral("the recording did not start");
        return false;
    }
    return true;
}

// The child run: the composition with an operator who connects, records, and
// then either quits answering "No" ("quit-no") or waits for SIGTERM
// ("sigterm"). Says "recording <file>" on stdout once some frames are stored.
int childRun(int argc, char **argv, const QString &mode, const QString &config)
{
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
    platform::openSettings(platform::SettingsStore::Application).setValue(QStringLiteral("CheckUpdate"), 0);
    ScriptedPrompts prompts;
    Prompts::install(&prompts);
    apptest::ConnectDialogOperator op;
    int code = 0;
    {
        ApplicationComposition composition(ApplicationComposition::Options{false});
        QString why;
        if (!connectAndRecord(*composition.mainWindow(), op, &why)) {
            std::fprintf(stderr, "child: %s\n", qPrintable(why));
            return 3;
        }
        MainWindow &w = *composition.mainWindow();
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            const QString file = probe(w).recordingFile().fileName();
            if (recordsIn(file) < 40)
                return;
            poll.stop();
            std::printf("recording %s\n", qPrintable(file));
            std::fflush(stdout);
            if (mode == QLatin1String("quit-no")) {
                prompts.enqueue(int(QMessageBox::No));
                probe(w).ui()->actionExit->trigger();
            }
        });
        poll.start(50);
        code = composition.run();
    }
    Prompts::install(nullptr);
    return code;
}

} // namespace

class tst_composition : public QObject, public apptest::AppFixture<>
{
    Q_OBJECT
    RtspServerProcess camera;
    std::unique_ptr<sim::SimulatedSensor> sensor;
    QString skipCamera;

    QString out(const QString &name) const { return dir.filePath(QStringLiteral("out/") + name); }

    // The recording stores the reduced lists (the default): the sensor's
    // block, then the maps the client fills in.
    sim::TargetListStream *reducedStream() const
    {
        return dynamic_cast<sim::TargetListStream *>(sensor->stream(60911));
    }

    std::unique_ptr<ApplicationComposition> startApplication(QStringList *offered = nullptr)
    {
        auto app = apptest::composeApplication(offered);
        if (!app)
            return nullptr;
        probe(*app->mainWindow()).ui()->actionRecord->setCheckable(true);
        return app;
    }

    // The saved recording's files, its video against its records, and every
    // record against the lists the sensor sent.
    void checkSaved(const QString &bin, bool withProject)
    {
        QVERIFY2(QFileInfo::exists(bin), qPrintable(bin));
        if (withProject)
            QVERIFY(QFileInfo::exists(QFileInfo(bin).path() + "/" + QFileInfo(bin).completeBaseName() + ".kprj"));
        const QString avi = QFileInfo(bin).path() + "/" + QFileInfo(bin).completeBaseName() + ".avi";
        QVERIFY2(QFileInfo::exists(avi), qPrintable(avi));

        qPlaybackData reader(nullptr);
        QVERIFY(reader.slotLoadFile(bin));
        const int records = reader.getNrOfFrames();
        QVERIFY(records >= 40);
        const qint64 frames = videoFrames(avi);
        qInfo("%s: %d records, ffprobe counted %lld video frames", qPrintable(QFileInfo(bin).fileName()), records,
              frames);
        QCOMPARE(frames, qint64(records));

        std::map<int16_t, uint64_t> sent;
        for (const auto &s : reducedStream()->sentDigests())
            sent[s.frameCounter] = s.digest;
        std::vector<char> frame(recording::TargetListSize);
        quint16 previous = 0;
        for (int k = 1; k <= records; ++k) {
            uint32_t size = uint32_t(frame.size());
            QCOMPARE(reader.readFrame(uint32_t(k), frame.data(), &size, false), 0);
            QCOMPARE(size, recording::TargetListSize);
            const quint16 c = qFromLittleEndian<quint16>(frame.data() + recording::FrameCounterOffset);
            if (k > 1)
                QCOMPARE(int(quint16(c - previous)), 1); // none lost
            previous = c;
            const auto it = sent.find(int16_t(c));
            QVERIFY2(it != sent.end(), qPrintable(QStringLiteral("record %1: counter %2 never sent").arg(k).arg(c)));
            // The sensor's block is the header and targets, then the tail,
            // which the client moves behind its maps; it marks the list
            // state (bytes 8..11) as new where the sensor sends 0.
            const std::size_t maps = offsetof(VMR6400_TargetList_t, magnitudeMap);
            const std::size_t tail = offsetof(VMR6400_TargetList_t, tail);
            std::vector<unsigned char> block(frame.begin(), frame.begin() + maps);
            block.insert(block.end(), frame.begin() + tail, frame.end());
            QCOMPARE(block.size(), std::size_t(VMR6400_REDUCED_BLOCK_LENGTH));
            std::fill(block.begin() + 8, block.begin() + 12, 0);
            QVERIFY2(it->second == sim::TargetListStream::digestOf(block.data(), block.size()),
                     qPrintable(QStringLiteral("record %1 differs from the list sent with counter %2").arg(k).arg(c)));
        }
        reader.slotCloseFile();
    }

    // The playback's video player spreads the video over the records: with
    // one frame per record, its frame count is the number of records.
    void playsFrameLocked(const QString &bin)
    {
        const qint64 records = recordsIn(bin);
        qVideoDecoder decoder(120);
        QSignalSpy maxFrames(&decoder, &qVideoDecoder::signalMaxFrames);
        decoder.slotSetCycleTimeMs(50);
        decoder.slotSetNumberOfSensorFrames(int(records));
        decoder.slotOpenFile(bin);
        if (!decoder.videoEnabled) {
            qInfo("no media service here: the playback of the video is not checked");
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!maxFrames.isEmpty() && decoder.mediaPlayer()->duration() > 0, 30000);
        QCOMPARE(maxFrames.last().at(0).toLongLong(), records);
        QVERIFY(decoder.setSensorFrame(int(records)));
        QTRY_COMPARE_WITH_TIMEOUT(decoder.mediaPlayer()->position(), decoder.mediaPlayer()->duration(), loadScaledMs(10000));
        decoder.slotCloseFile();
    }

    // A child run of the composition in `mode`; its recording's data file.
    QString runChild(const QString &mode, int *exitCode)
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", dir.filePath("tmp"));
        env.insert("HOME", dir.filePath("home"));
        env.insert("XDG_CONFIG_HOME", dir.filePath("home/.config"));
        env.insert("XDG_DATA_HOME", dir.filePath("home/.local/share"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--child", mode, dir.filePath("config-" + mode)});
        if (!child.waitForStarted(10000))
            return QString();
        QByteArray said;
        QDeadlineTimer deadline(90000);
        while (!said.contains('\n') && !deadline.hasExpired() && child.state() == QProcess::Running) {
            child.waitForReadyRead(500);
            said += child.readAllStandardOutput();
        }
        const QString file = QString::fromLocal8Bit(said).section('\n', 0, 0).section(' ', 1);
        if (mode == QLatin1String("sigterm"))
            child.terminate(); // SIGTERM
        if (!child.waitForFinished(60000)) {
            child.kill();
            child.waitForFinished(5000);
        }
        *exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
        qInfo("child %s: exit %d, stderr: %s", qPrintable(mode), *exitCode,
              child.readAllStandardError().right(400).constData());
        return file;
    }

    // What a run that ended with a recording kept leaves, and the next start
    // offering it: saved with its video, one frame per record.
    void keptAndOffered(const QString &mode, int expectedExit)
    {
        int code = 0;
        const QString file = runChild(mode, &code);
        QVERIFY2(!file.isEmpty(), "the child did not record");
        QCOMPARE(code, expectedExit);
        QVERIFY2(QFileInfo::exists(file), qPrintable(file + " was removed at exit"));
        const QString keptVideo = QFileInfo(file).path() + "/" + QFileInfo(file).completeBaseName() + ".avi";
        QVERIFY2(QFileInfo::exists(keptVideo), "the video was not kept with the recording");

        prompts.clear();
        prompts.enqueue(int(QMessageBox::Yes));
        prompts.enqueue(out("after-" + mode)); // no suffix: the dialog gives it ".bin"
        QStringList offered;
        auto app = startApplication(&offered);
        QVERIFY(app);
        QCOMPARE(offered, QStringList{out("after-" + mode + ".bin")});
        QVERIFY(prompts.records.first().text.contains(QStringLiteral("with its camera video")));
        checkSaved(out("after-" + mode + ".bin"), true); // with its project file
        QVERIFY2(!QFileInfo::exists(QFileInfo(file).path()), "the folder of the ended run is still there");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        for (const char *d : {"tmp", "out", "home"})
            QVERIFY(QDir().mkpath(dir.filePath(d)));
        // Private temporary folders of this run and its children live here.
        qputenv("TMPDIR", QFile::encodeName(dir.filePath("tmp")));
        isolate(ConnectOperator::Started);
        platform::openSettings(platform::SettingsStore::RecordingFolder)
            .setValue(QStringLiteral("recording_data_dir"), dir.filePath("out"));
        camera.setAddress(QStringLiteral("127.0.0.2"));
        if (!camera.start(kCameraPort, 640, 480)) {
            skipCamera = camera.error();
            return;
        }
        skipCamera.clear();
        sensor = apptest::makeSensor("127.0.0.2", 6400, 0, 20);
        QVERIFY(reducedStream());
        reducedStream()->keepSentDigests(20000);
    }
    void cleanupTestCase()
    {
        op.reset();
        sensor.reset();
        camera.stop();
        release();
    }
    void init()
    {
        if (!skipCamera.isEmpty()) {
            if (camera.peerMissing())
                VERDANTA_MISSING_PEER(skipCamera);
            QFAIL(qPrintable(skipCamera));
        }
        if (QStandardPaths::findExecutable("ffprobe").isEmpty())
            VERDANTA_MISSING_PEER(QStringLiteral("ffprobe is not installed"));
        prompts.clear();
    }

    void recordStopAndSaveWithVideo()
    {
        auto app = startApplication();
        QVERIFY(app);
        MainWindow &w = *app->mainWindow();
        QString why;
        QVERIFY2(connectAndRecord(w, *op, &why), qPrintable(why));
        const QString temp = probe(w).recordingFile().fileName();
        QTRY_VERIFY_WITH_TIMEOUT(recordsIn(temp) >= 100, 60000); // about 5 s at 20 lists a second
        QCOMPARE(probe(w).recordIndicator()->total(), 0u);

        prompts.enqueue(out("run")); // typed without its suffix
        probe(w).ui()->actionRecord->trigger(); // stop
        QVERIFY(!probe(w).recorder());
        QTRY_VERIFY_WITH_TIMEOUT(prompts.lastTitle() == QStringLiteral("File Validation"), 60000);
        QVERIFY2(prompts.lastText().contains(QStringLiteral("Frames Lost:               0\n")),
                 qPrintable(prompts.lastText()));
        checkSaved(out("run.bin"), true);
        playsFrameLocked(out("run.bin"));
        // nothing of the recording is left behind in the temporary folder
        QVERIFY(!QFileInfo::exists(temp));
        QVERIFY(QDir(QFileInfo(temp).path()).entryList({"*.avi", "*_dataStream.bin"}).isEmpty());
    }

    void quitDuringRecordingSaves()
    {
        auto app = startApplication();
        QVERIFY(app);
        MainWindow &w = *app->mainWindow();
        QString why;
        QVERIFY2(connectAndRecord(w, *op, &why), qPrintable(why));
        QTRY_VERIFY_WITH_TIMEOUT(recordsIn(probe(w).recordingFile().fileName()) >= 40, 60000);

        prompts.enqueue(int(QMessageBox::Yes));
        prompts.enqueue(out("atquit"));
        // Ctrl+Q, in the event loop as the program runs it
        QTimer::singleShot(0, &w, [&w] { probe(w).ui()->actionExit->trigger(); });
        QCOMPARE(app->run(), 0);
        // The first question is the quit question (project files are written
        // behind progress, which asks nothing).
        auto firstAsked = std::find_if(prompts.records.cbegin(), prompts.records.cend(),
                                       [](const ScriptedPrompts::Record &r) { return r.kind != Prompts::Kind::Progress; });
        QVERIFY(firstAsked != prompts.records.cend());
        QCOMPARE(firstAsked->kind, Prompts::Kind::Question);
        QVERIFY(!probe(w).recorder());
        checkSaved(out("atquit.bin"), true);
    }

    void quitAnsweredNoKeepsForNextStart() { keptAndOffered(QStringLiteral("quit-no"), 0); }
    void sigtermKeepsForNextStart() { keptAndOffered(QStringLiteral("sigterm"), 128 + 15); }
};

int main(int argc, char *argv[])
{
    if (argc >= 4 && qstrcmp(argv[1], "--child") == 0)
        return childRun(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    tst_composition tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_composition.moc"
