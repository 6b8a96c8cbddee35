// A camera recording of the application as main() composes it, killed
// (SIGKILL) in a child process: while it records, right after a video frame
// reached the file (before the frame index names it), during the save after
// the video and the project were placed beside the chosen name (a free one, or
// an older recording's) but before the data file moved, and right after it
// moved. The next start offers what the kill left and leaves the chosen name
// as a save that did not end found it; saved, the data file, its ".avi" and
// its ".kprj" are there, the video decodes without an error and has as many
// frames as the data file has records. The camera is the GStreamer RTSP test
// server; ffprobe and ffmpeg read the video.
// test-options: SENSOR TIMEOUT 400 LIBS tests_cameras_support

#include "appfixture.h"
#include "composition.h"
#include "connectdriver.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "ffmpegnetworkcamera.h"
#include "mycamera.h"
#include "networkcamera.h"
#include "platform.h"
#include "prompts.h"
#include "recordinglog.h"
#include "recordingnames.h"
#include "requirepeer.h"
#include "rtspserverprocess.h"
#include "simulatedsensor.h"
#include "processstate.h"
#include "ui_mainwindow.h"
#include "videolabelclass.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <cstdio>

#include <sys/prctl.h>

namespace {

constexpr quint16 kRtspPort = 8561;
constexpr qint64 kRecord = 675884;

qint64 records(const QString &file)
{
    const qint64 size = QFileInfo(file).size();
    return size < 168 ? -1 : ((size - 168) % kRecord ? -1 : (size - 168) / kRecord);
}

// The child: records with the camera until it is killed; `moment` says where
// it stops itself for the kill ("running" does not stop).
int runChild(const QString &moment, const QString &url, const QString &folder)
{
    QTemporaryDir home;
    apptest::isolateApplication(home);
    ScriptedPrompts prompts;
    Prompts::install(&prompts);
    apptest::ConnectDialogOperator op;
    auto sensor = apptest::makeSensor("127.0.0.2", 6400, 0, 20);
    auto app = apptest::composeApplication();
    if (!app)
        return 2;
    MainWindow *window = app->mainWindow();
    op.answers << QStringLiteral("127.0.0.2");
    probe(*window).ui()->actionConnect1->trigger();
    if (!probe(*window).handle1())
        return 3;
    myCamera *camera = probe(*window).cameraWidget();
    if (!camera->connectNetworkStream(url))
        return 4;
    if (!QTest::qWaitFor([camera] { return !camera->network()->picture()->currentImage().isNull(); }, 20000))
        return 5;
    probe(*window).ui()->actionRecord->setCheckable(true);
    probe(*window).ui()->actionRecord->trigger();
    if (!probe(*window).recorder())
        return 6;
    const QString data = probe(*window).recordingFile().fileName();
    if (!QTest::qWaitFor([&] { return records(data) >= 20; }, 30000))
        return 7;
    std::printf("recording %s\n", qPrintable(data));
    std::fflush(stdout);
    if (moment == QLatin1String("video-frame-written")) {
        recording::armPausePoint("video-frame-written");
    } else if (moment.startsWith(QLatin1String("save-"))) {
        recording::armPausePoint(moment == QLatin1String("save-companions-placed") ? "save-companions-placed"
                                                                                  : "save-data-moved");
        prompts.enqueue(folder + QStringLiteral("/chosen"));
        if (QFile::exists(folder + QStringLiteral("/chosen.bin")))
            prompts.enqueue(int(QMessageBox::Yes)); // replace the older recording
        probe(*window).ui()->actionRecord->trigger(); // stop and save
    }
    for (;;) // until killed
        QTest::qWait(100);
}

} // namespace

class tst_recordingkills : public QObject, public apptest::AppFixture<>
{
    Q_OBJECT
    RtspServerProcess camera;

    // ffprobe's count of decoded frames, or -1; `errors` gets what ffmpeg
    // says at level "error" when it decodes the whole video.
    qint64 decodedFrames(const QString &video, QByteArray *errors)
    {
        QProcess probe;
        probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-count_frames", "-select_streams", "v:0",
                                                "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", video});
        if (!probe.waitForFinished(60000) || probe.exitCode() != 0)
            return -1;
        QProcess decode;
        decode.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", video, "-f", "null", "-"});
        if (!decode.waitForFinished(60000))
            return -1;
        *errors = decode.readAllStandardError() + probe.readAllStandardError();
        return probe.readAllStandardOutput().trimmed().toLongLong();
    }

    void checkSaved(const QString &data)
    {
        const qint64 n = records(data);
        QVERIFY2(n >= 20, qPrintable(QStringLiteral("%1: %2 records").arg(data).arg(n)));
        QVERIFY2(QFileInfo(recording::projectNameFor(data)).size() > 0, qPrintable(data));
        QByteArray errors;
        QCOMPARE(decodedFrames(recording::videoNameFor(data), &errors), n);
        QVERIFY2(errors.isEmpty(), errors.constData());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(QDir().mkpath(dir.filePath("tmp")));
        qputenv("TMPDIR", QFile::encodeName(dir.filePath("tmp")));
        isolate();
        if (QStandardPaths::findExecutable("ffprobe").isEmpty() || QStandardPaths::findExecutable("ffmpeg").isEmpty())
            VERDANTA_MISSING_PEER("ffprobe and ffmpeg read the saved videos");
        REQUIRE_RTSP_SERVER(camera, camera.start(kRtspPort, 640, 480));
    }
    void cleanupTestCase() { release(); }

    void killed_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::addColumn<int>("afterMs"); // "running": how long after the first second
        QTest::addColumn<bool>("overOld"); // the save replaces an older recording
        QTest::newRow("recording, at once") << "running" << 0 << false;
        QTest::newRow("recording, 0.7 s later") << "running" << 700 << false;
        QTest::newRow("recording, 1.9 s later") << "running" << 1900 << false;
        QTest::newRow("after a video frame, before its index") << "video-frame-written" << 0 << false;
        QTest::newRow("save: video and project placed, data not moved") << "save-companions-placed" << 0 << false;
        QTest::newRow("save: data moved") << "save-data-moved" << 0 << false;
        QTest::newRow("save over an older one: companions placed, data not moved")
            << "save-companions-placed" << 0 << true;
        QTest::newRow("save over an older one: data moved") << "save-data-moved" << 0 << true;
    }
    void killed()
    {
        QFETCH(QString, moment);
        QFETCH(int, afterMs);
        QFETCH(bool, overOld);
        const QString folder = dir.filePath(QTest::currentDataTag()).replace(QLatin1Char(':'), QLatin1Char('_'));
        QVERIFY(QDir().mkpath(folder));
        const QString chosen = folder + QStringLiteral("/chosen.bin");
        const QStringList chosenSet{chosen, recording::videoNameFor(chosen), recording::projectNameFor(chosen)};
        if (overOld) {
            for (const QString &name : chosenSet) {
                QFile old(name);
                QVERIFY(old.open(QIODevice::WriteOnly));
                old.write("older recording: " + QFile::encodeName(name));
            }
        }

        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(), {"--child", moment, camera.url(), folder});
        QVERIFY(child.waitForStarted(10000));
        QByteArray out, err;
        QTRY_VERIFY_WITH_TIMEOUT((out += child.readAllStandardOutput()).contains('\n')
                                     || child.state() == QProcess::NotRunning,
                                 90000);
        QVERIFY2(child.state() == QProcess::Running,
                 qPrintable(QStringLiteral("child ended with %1: %2")
                                .arg(child.exitCode())
                                .arg(QString::fromLocal8Bit(child.readAllStandardError().right(2000)))));
        if (moment == QLatin1String("running")) {
            QTest::qWait(afterMs); // a moment of the operator's, not a wait for a thread
        } else {
            QTRY_VERIFY_WITH_TIMEOUT((err += child.readAllStandardError()).contains("stopped at " + moment.toLatin1())
                                         || stoppedItself(child.processId()),
                                     120000);
        }
        child.kill();
        QVERIFY(child.waitForFinished(10000));

        // The next start offers what the kill left in the private folder.
        prompts.clear();
        prompts.enqueue(int(QMessageBox::Yes));
        prompts.enqueue(folder + QStringLiteral("/recovered"));
        QStringList offered;
        auto app = apptest::composeApplication(&offered);
        QVERIFY(app);
        app.reset();
        // No hidden old file stays beside the chosen name.
        for (const QString &name : chosenSet)
            QVERIFY2(!QFile::exists(recording::asideNameFor(name)), qPrintable(name));
        if (moment == QLatin1String("save-data-moved")) {
            QCOMPARE(offered, QStringList{});
            checkSaved(chosen);
            return;
        }
        QCOMPARE(offered, QStringList{folder + QStringLiteral("/recovered.bin")});
        checkSaved(offered.first());
        if (moment == QLatin1String("save-companions-placed")) {
            // The save that did not end changed nothing under the chosen
            // name: the older recording is whole again, or there is none.
            for (const QString &name : chosenSet) {
                QFile old(name);
                if (!overOld) {
                    QVERIFY2(!old.exists(), qPrintable(name));
                    continue;
                }
                QVERIFY2(old.open(QIODevice::ReadOnly), qPrintable(name));
                QCOMPARE(old.readAll(), "older recording: " + QFile::encodeName(name));
            }
        }
    }
};

int main(int argc, char **argv)
{
    if (argc == 5 && qstrcmp(argv[1], "--child") == 0) {
        // A child left stopped by a test that failed would hold the sensor's
        // ports for every test after it: it ends with its parent.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        QApplication a(argc, argv);
        return runChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                        QString::fromLocal8Bit(argv[4]));
    }
    QApplication a(argc, argv);
    tst_recordingkills t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_recordingkills.moc"
