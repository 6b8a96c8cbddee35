// A recording whose process is killed (SIGKILL) while it writes: what it
// leaves is whole records plus at most part of one; the next start finds it
// in the ended run's private temporary folder, offers it, saves the whole
// records under the chosen name and removes the folder. A folder whose
// process still runs is left alone. Declining asks once more before
// deleting; the camera video is saved with its recording; hidden files of a
// killed save are removed, and its half-done changes beside the chosen name
// repaired, at the next start. A recording kept while the disk holds its
// writes: Cancel ends the keep's wait, and the offer names the lists lost.
// test-options: ASAN

#include "platform.h"
#include "requirepeer.h"
#include "prompts.h"
#include "qplaybackdata.h"
#include "qrecorddata.h"
#include "qvideoencoder.h"
#include "recheader.h"
#include "recordingnames.h"
#include "recordinglog.h"
#include "recordingrecovery.h"
#include "rectestutil.h"
#include "processstate.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <QImage>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

// The recording process: records numbered frames every 10 ms until killed,
// and says "ready <file>" once a few are on disk.
int recordUntilKilled(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    recording::SensorIdentity sensor;
    sensor.productCode = 6400;
    auto *recorder = new qRecordData(recording::headerFromSensor(sensor), static_cast<RecordingVideoSink *>(nullptr));
    if (!recorder->isArmed())
        return 2;
    auto *frame = new std::vector<char>(recording::TargetListSize, 'k');
    auto *counter = new quint16(1);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        qToLittleEndian<quint16>(*counter, frame->data() + recording::FrameCounterOffset);
        recorder->saveFrame(frame->data(), uint(frame->size()));
        if (++*counter == 6) {
            std::printf("ready %s\n", qPrintable(recorder->getFileName()));
            std::fflush(stdout);
        }
    });
    timer.start(10);
    return app.exec();
}

// A run that ends (exit handlers and all) while its recording is still
// going: the private folder's hold keeps the recording for the next start.
int recordThenExit(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    recording::SensorIdentity sensor;
    sensor.productCode = 6400;
    auto *recorder = new qRecordData(recording::headerFromSensor(sensor), static_cast<RecordingVideoSink *>(nullptr));
    std::vector<char> frame(recording::TargetListSize, 'e');
    for (quint16 k = 1; k <= 3; ++k) {
        qToLittleEndian<quint16>(k, frame.data() + recording::FrameCounterOffset);
        if (!recorder->saveFrame(frame.data(), uint(frame.size())))
            return 2;
    }
    // The writer thread has the records on disk before the exit (the
    // queue of an exit that comes sooner is not what this run shows).
    if (!QTest::qWaitFor([recorder] { return recorder->figures().written == 3; }, 10000))
        return 3;
    std::printf("file %s\n", qPrintable(recorder->getFileName()));
    std::fflush(stdout);
    std::exit(0); // the recorder is never stopped
}

// The disk holds every write once `g_diskHeld` is set, far longer than
// any wait of the program.
std::atomic<bool> g_diskHeld{false};
int heldDisk(uint64_t)
{
    if (g_diskHeld.load())
        std::this_thread::sleep_for(std::chrono::seconds(120)); // the disk itself, not a wait for a thread
    return 0;
}

// A run that keeps its recording for the next start while the disk holds
// its writes, the operator pressing Cancel as soon as the wait shows that
// it moves: five records (the counter jumps from 3 to 7), four lists left in
// the queue. Says "kept <file> <lost> <not in file>".
int keepWhileDiskHeld(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ScriptedPrompts prompts;
    prompts.cancelProgress = true;
    Prompts::install(&prompts);
    qRecordData::setWriteHook(heldDisk);
    recording::SensorIdentity sensor;
    sensor.productCode = 6400;
    auto *recorder = new qRecordData(recording::headerFromSensor(sensor), static_cast<RecordingVideoSink *>(nullptr));
    std::vector<char> frame(recording::TargetListSize, 'h');
    // Stamped a sensor's 50 ms cycle apart, so that the time allows the
    // lists the counter's jump says were lost.
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    auto record = [&](quint16 counter) {
        qToLittleEndian<quint16>(counter, frame.data() + recording::FrameCounterOffset);
        return recorder->saveFrame(frame.data(), uint(frame.size()), start + 50 * counter);
    };
    for (quint16 k : {1, 2, 3, 7, 8})
        if (!record(k))
            return 2;
    if (!QTest::qWaitFor([&] { return recorder->figures().written == 5; }, 20000))
        return 3;
    g_diskHeld = true;
    for (quint16 k : {9, 10, 11, 12})
        if (!record(k))
            return 4;
    recorder->keepForNextStart();
    const qRecordData::Figures f = recorder->figures();
    std::printf("kept %s %u %u\n", qPrintable(recorder->getFileName()), f.lost, f.notInFile);
    std::fflush(stdout);
    std::_Exit(0); // the held write never ends
}

// A next start that saves the left recording in TMPDIR over `target` (an
// older recording) and stops itself at `moment` of the save, to be killed.
int recoverThenStop(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    rectest::isolate();
    ScriptedPrompts prompts;
    Prompts::install(&prompts);
    prompts.enqueue(int(QMessageBox::Yes));
    prompts.enqueue(QString::fromLocal8Bit(argv[2]));
    prompts.enqueue(int(QMessageBox::Yes)); // replace the older recording
    recording::armPausePoint(argv[3]);
    recording::offerLeftRecordings();
    return 3; // the save ended without passing the moment
}

} // namespace

class tst_recordingrecovery : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    ScriptedPrompts prompts;

private slots:
    void initTestCase()
    {
        rectest::isolate();
        QVERIFY(dir.isValid());
        QVERIFY(QDir().mkpath(dir.filePath("tmp")));
        QVERIFY(QDir().mkpath(dir.filePath("out")));
        Prompts::install(&prompts);
    }
    void cleanupTestCase() { Prompts::install(nullptr); }

    void killedRecordingIsOffered()
    {
        const QString tmp = dir.filePath("tmp");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", tmp);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {"--record-until-killed"});
        QVERIFY(child.waitForStarted(10000));
        QByteArray line;
        QTRY_VERIFY_WITH_TIMEOUT((line += child.readAllStandardOutput()).contains('\n'), 20000);
        QVERIFY2(line.startsWith("ready "), line.constData());
        const QString file = QString::fromLocal8Bit(line.mid(6).trimmed());
        QVERIFY(file.startsWith(tmp));

        qputenv("TMPDIR", QFile::encodeName(tmp));
        // While it runs, its folder is not anybody's leftover.
        QVERIFY(recording::findLeftRecordings().isEmpty());

        child.kill(); // SIGKILL: no exit handler runs
        QVERIFY(child.waitForFinished(10000));
        const qint64 recordLength = recording::recordLength(recording::TargetListSize);
        const qint64 size = QFileInfo(file).size();
        QVERIFY(size >= 168 + 5 * recordLength);
        // What a kill leaves: whole records and at most a part of the next.
        const qint64 whole = (size - 168) / recordLength;
        // The kill landing inside a record: a part of the next one follows.
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::Append));
            QVERIFY(f.write(QByteArray(1000, 'p')) == 1000);
        }

        const QList<recording::LeftRecording> left = recording::findLeftRecordings();
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().file, file);
        QCOMPARE(left.first().records, whole);

        const QString target = dir.filePath("out/rescued"); // no suffix typed
        prompts.enqueue(int(QMessageBox::Yes));
        prompts.enqueue(target);
        const QStringList saved = recording::offerLeftRecordings();
        QCOMPARE(saved, QStringList{target + ".bin"});
        QCOMPARE(prompts.records.first().kind, Prompts::Kind::Question);
        QVERIFY(prompts.records.first().text.contains(QFileInfo(file).fileName()));
        QCOMPARE(prompts.count(Prompts::Kind::Progress), 1);
        QCOMPARE(QFileInfo(target + ".bin").size(), 168 + whole * recordLength);
        QVERIFY(!QFileInfo::exists(QFileInfo(file).absolutePath())); // the ended run's folder is gone

        qPlaybackData reader(nullptr);
        QSignalSpy lost(&reader, &qPlaybackData::signalNrOfLostFramesInPlaybackFile);
        QVERIFY2(reader.slotLoadFile(target + ".bin"), qPrintable(reader.lastError()));
        QCOMPARE(qint64(reader.getNrOfFrames()), whole);
        QCOMPARE(lost.at(0).at(0).value<uint32_t>(), 0u);
        std::vector<char> frame(recording::TargetListSize);
        uint32_t n = uint32_t(frame.size());
        QCOMPARE(reader.readFrame(uint32_t(whole), frame.data(), &n, false), 0);
        QCOMPARE(int(qFromLittleEndian<quint16>(frame.data() + 16)), int(whole));
        reader.slotCloseFile();
        qunsetenv("TMPDIR");
    }

    void exitWhileRecordingKeepsIt()
    {
        const QString tmp = dir.filePath("tmp-exit");
        QVERIFY(QDir().mkpath(tmp));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", tmp);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {"--record-then-exit"});
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitCode(), 0);
        const QByteArray line = child.readAllStandardOutput();
        QVERIFY2(line.startsWith("file "), line.constData());
        const QString file = QString::fromLocal8Bit(line.mid(5).trimmed());
        qputenv("TMPDIR", QFile::encodeName(tmp));
        const QList<recording::LeftRecording> left = recording::findLeftRecordings();
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().file, file);
        QCOMPARE(left.first().records, qint64(3));
        QDir(left.first().folder).removeRecursively();
        qunsetenv("TMPDIR");
    }

    // A recording kept for the next start while the disk holds its writes:
    // the keep's wait moves and Cancel ends it at once, the lists still
    // queued counting lost; the next start's offer names every list it
    // lost, and the saved file keeps them for every later check.
    void keptWhileDiskHeld()
    {
        const QString tmp = dir.filePath("tmp-held");
        QVERIFY(QDir().mkpath(tmp));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", tmp);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {"--keep-while-disk-held"});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray said = child.readAllStandardError();
        QCOMPARE(child.exitCode(), 0);
        const QList<QByteArray> line = child.readAllStandardOutput().trimmed().split(' ');
        QVERIFY2(line.size() == 4 && line.at(0) == "kept", said.constData());
        const QString file = QString::fromLocal8Bit(line.at(1));
        const uint lost = line.at(2).toUInt(), notInFile = line.at(3).toUInt();
        QVERIFY2(said.contains("the wait for the disk was cancelled"), said.constData());
        QCOMPARE(notInFile, 4u);
        QVERIFY2(lost > notInFile, said.constData()); // the counter's jump too

        qputenv("TMPDIR", QFile::encodeName(tmp));
        const auto unset = qScopeGuard([] { qunsetenv("TMPDIR"); });
        const QList<recording::LeftRecording> left = recording::findLeftRecordings();
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().file, file);
        QCOMPARE(left.first().records, qint64(5));
        QCOMPARE(left.first().lostLists, lost);
        prompts.clear();
        prompts.enqueue(int(QMessageBox::Yes));
        prompts.enqueue(dir.filePath("out/keptheld"));
        QCOMPARE(recording::offerLeftRecordings(), QStringList{dir.filePath("out/keptheld.bin")});
        const QString offer = prompts.records.first().text;
        QVERIFY2(offer.contains(QStringLiteral("(5 frames, %1 lost, ").arg(lost)), qPrintable(offer));
        const recording::RecordingScan scan = qPlaybackData::scanFile(dir.filePath("out/keptheld.bin"));
        QVERIFY(scan.ok());
        QCOMPARE(scan.lostFrames, uint32_t(lost));
    }

    // Declined: deleted only after a second question that says so; a "No"
    // there, or a cancelled save dialog, keeps it for the next start.
    void declinedAndCancelled()
    {
        const QString tmp = dir.filePath("tmp2");
        const QString folder = makeLeftFolder(tmp, 3);
        qputenv("TMPDIR", QFile::encodeName(tmp));
        prompts.clear();
        prompts.enqueue(int(QMessageBox::Yes));
        prompts.enqueue(QVariant()); // save dialog cancelled
        QVERIFY(recording::offerLeftRecordings().isEmpty());
        QVERIFY(QFileInfo::exists(folder));

        prompts.clear();
        prompts.enqueue(int(QMessageBox::No));
        prompts.enqueue(int(QMessageBox::No)); // not deleted after all
        QVERIFY(recording::offerLeftRecordings().isEmpty());
        QCOMPARE(prompts.count(Prompts::Kind::Question), 2);
        QVERIFY2(prompts.lastText().contains(QStringLiteral("will be deleted")), qPrintable(prompts.lastText()));
        QVERIFY(QFileInfo::exists(folder));

        prompts.clear();
        prompts.enqueue(int(QMessageBox::No));
        prompts.enqueue(int(QMessageBox::Yes)); // delete it
        QVERIFY(recording::offerLeftRecordings().isEmpty());
        QVERIFY(!QFileInfo::exists(folder));
        qunsetenv("TMPDIR");
    }

    // A killed run's camera video (unfinished: no index, cut anywhere) is
    // saved with its recording as a finished video of one frame per whole
    // record; the hidden file a killed save left in the user's folder is
    // removed at the next start, and nothing else that its note names.
    void videoRecoveredAndPartFilesRemoved()
    {
        if (QStandardPaths::findExecutable("ffprobe").isEmpty())
            VERDANTA_MISSING_PEER(QStringLiteral("ffprobe is not installed"));
        const QString tmp = dir.filePath("tmp3");
        const QString folder = makeLeftFolder(tmp, 10);
        {
            // The camera's temporary video as a kill leaves it: 30 pictures
            // encoded, no trailer written.
            qVideoEncoder encoder(nullptr, 640, 480);
            QImage picture(640, 480, QImage::Format_RGB888);
            quint32 seed = 7;
            for (int k = 0; k < 30; ++k) {
                for (int y = 0; y < picture.height(); ++y) {
                    uchar *line = picture.scanLine(y);
                    for (int x = 0; x < picture.width() * 3; ++x)
                        line[x] = uchar((seed = seed * 1664525u + 1013904223u) >> 24);
                }
                encoder.encodeImage(picture);
            }
            QVERIFY(QFile::copy(encoder.temporaryFileName(), folder + "/13-12-2026-10-05-07-57.avi"));
        }
        const QString stale = dir.filePath("out/.lost.bin.verdanta-part");
        const QString precious = dir.filePath("out/precious.bin");
        QVERIFY(rectest::writeFile(stale, QByteArray(4096, 's')));
        QVERIFY(rectest::writeFile(precious, QByteArray(10, 'p')));
        QVERIFY(rectest::writeFile(folder + "/parts", (stale + "\n" + precious + "\n").toUtf8()));

        qputenv("TMPDIR", QFile::encodeName(tmp));
        prompts.clear();
        prompts.enqueue(int(QMessageBox::Yes));
        prompts.enqueue(dir.filePath("out/withvideo")); // the default suffix makes it ".bin"
        QCOMPARE(recording::offerLeftRecordings(), QStringList{dir.filePath("out/withvideo.bin")});
        QVERIFY(prompts.records.first().text.contains(QStringLiteral("with its camera video")));
        QVERIFY(!QFileInfo::exists(stale));
        QVERIFY(QFileInfo::exists(precious));
        QVERIFY(!QFileInfo::exists(folder));
        QProcess probe;
        probe.start("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                "stream=nb_read_frames", "-of", "csv=p=0", dir.filePath("out/withvideo.avi")});
        QVERIFY(probe.waitForFinished(30000));
        const QByteArray frames = probe.readAllStandardOutput().trimmed();
        qInfo("recovered video: %s frames for 10 records", frames.constData());
        QCOMPARE(frames, QByteArray("10"));
        // nothing hidden is left beside the saved files
        QCOMPARE(QDir(dir.filePath("out")).entryList({".*verdanta-part"}, QDir::Files | QDir::Hidden),
                 QStringList());
        qunsetenv("TMPDIR");
    }

    // What a kill leaves of a save beside the chosen name, by the moment it
    // came: the repair puts old files back while the data is not yet under
    // the chosen name, and only drops the hidden ones once it is (moved, or
    // a whole copy there: the save of a left recording copies, and a move
    // to another disk copies before it removes its source).
    void interruptedSaveRepaired_data()
    {
        QTest::addColumn<QString>("left"); // what the kill left beside the name: see below
        QTest::addColumn<QString>("data"); // where the data is: see below
        QTest::addColumn<QByteArray>("videoAfter"); // "" = no file
        QTest::addColumn<QByteArray>("projectAfter");
        // old video kept aside by a link only; new video placed over the name
        QTest::newRow("old aside, ours placed, data left") << "aside-placed" << "left" << QByteArray("old video")
                                                           << QByteArray("old project");
        QTest::newRow("old aside, ours placed, data moved") << "aside-placed" << "moved" << QByteArray("new video")
                                                            << QByteArray("new project");
        QTest::newRow("old aside, ours placed, data copied") << "aside-placed" << "copied"
                                                             << QByteArray("new video") << QByteArray("new project");
        QTest::newRow("old aside, ours placed, whole records copied") << "aside-placed" << "copied-whole"
                                                                      << QByteArray("new video")
                                                                      << QByteArray("new project");
        QTest::newRow("old aside, ours placed, older data still there") << "aside-placed" << "older"
                                                                        << QByteArray("old video")
                                                                        << QByteArray("old project");
        QTest::newRow("old linked aside, not yet replaced") << "aside-linked" << "left" << QByteArray("old video")
                                                            << QByteArray("old project");
        QTest::newRow("ours at a free name, data left") << "free-placed" << "left" << QByteArray() << QByteArray();
        QTest::newRow("ours at a free name, data moved") << "free-placed" << "moved" << QByteArray("new video")
                                                         << QByteArray("new project");
        QTest::newRow("the operator's link, not yet replaced") << "link" << "left" << QByteArray("linked video")
                                                               << QByteArray("linked project");
    }
    void interruptedSaveRepaired()
    {
        QFETCH(QString, left);
        QFETCH(QString, data);
        QFETCH(QByteArray, videoAfter);
        QFETCH(QByteArray, projectAfter);
        QTemporaryDir run, out;
        const QString dataFile = run.filePath("20240101_120000_6400_dataStream.bin");
        const QString place = out.filePath("chosen.bin");
        const QString video = recording::videoNameFor(place), project = recording::projectNameFor(place);
        QByteArray marker = "place\t" + QFile::encodeName(place) + '\n';
        for (const auto &c : {std::make_pair(video, QByteArray("video")), std::make_pair(project, QByteArray("project"))}) {
            const QString aside = recording::asideNameFor(c.first);
            if (left == "aside-placed") {
                QVERIFY(rectest::writeFile(aside, "old " + c.second));
                QVERIFY(rectest::writeFile(c.first, "new " + c.second));
                marker += "old\t" + QFile::encodeName(c.first) + '\n';
            } else if (left == "aside-linked") {
                QVERIFY(rectest::writeFile(c.first, "old " + c.second));
                QCOMPARE(::link(QFile::encodeName(c.first).constData(), QFile::encodeName(aside).constData()), 0);
                marker += "old\t" + QFile::encodeName(c.first) + '\n';
            } else if (left == "link") {
                QVERIFY(rectest::writeFile(out.filePath("elsewhere-" + c.second), "linked " + c.second));
                QVERIFY(QFile::link(out.filePath("elsewhere-" + c.second), c.first));
                marker += "new\t" + QFile::encodeName(c.first) + '\n';
            } else {
                QVERIFY(rectest::writeFile(c.first, "new " + c.second));
                marker += "new\t" + QFile::encodeName(c.first) + '\n';
            }
        }
        marker += "old\trelative/name.avi\n"; // never a name outside the save's own
        // Ours, and an older recording of the same length under the chosen
        // name (only its times differ).
        rectest::Spec ours, older;
        ours.frameSize = older.frameSize = 2000;
        for (int k = 1; k <= 40; ++k) {
            ours.stamps.push_back(1000 + 50 * k);
            older.stamps.push_back(900 + 50 * k);
        }
        const QByteArray recording = rectest::recordingBytes(ours);
        const QByteArray cut = recording + QByteArray(700, 'c'); // a record a kill cut off
        if (data == "moved") {
            QVERIFY(rectest::writeFile(place, recording));
        } else if (data == "copied") {
            QVERIFY(rectest::writeFile(place, recording));
            QVERIFY(rectest::writeFile(dataFile, recording));
        } else if (data == "copied-whole") {
            QVERIFY(rectest::writeFile(place, recording));
            QVERIFY(rectest::writeFile(dataFile, cut));
        } else if (data == "older") {
            QVERIFY(rectest::writeFile(place, rectest::recordingBytes(older)));
            QVERIFY(rectest::writeFile(dataFile, recording));
        } else {
            QVERIFY(rectest::writeFile(dataFile, cut));
        }
        const QByteArray dataBefore = rectest::readFile(dataFile);
        QVERIFY(rectest::writeFile(recording::saveMarkerFor(dataFile), marker));

        recording::repairInterruptedSaves(run.path());

        const auto contents = [](const QString &name) {
            QFile f(name);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QCOMPARE(contents(video), videoAfter);
        QCOMPARE(contents(project), projectAfter);
        QCOMPARE(QFileInfo::exists(video), !videoAfter.isEmpty());
        QVERIFY(!QFileInfo::exists(recording::asideNameFor(video)));
        QVERIFY(!QFileInfo::exists(recording::asideNameFor(project)));
        QVERIFY(!QFileInfo::exists(recording::saveMarkerFor(dataFile)));
        // The recording itself is not touched.
        QCOMPARE(rectest::readFile(dataFile), dataBefore);
    }

    // The save of a left recording over an older one, killed after the
    // video and project were placed (the older ones hidden) and after the
    // data was copied: the next start gives the older recording back whole,
    // or keeps the new one whole, and offers the left recording again (its
    // data is still in the folder either way).
    void recoverySaveKilled_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::newRow("companions placed") << "save-companions-placed";
        QTest::newRow("data copied") << "save-data-moved";
    }
    void recoverySaveKilled()
    {
        QFETCH(QString, moment);
        QTemporaryDir tmp, out;
        const QString folder = makeLeftFolder(tmp.path(), 6);
        const QString left = folder + "/20240101_120000_6400_dataStream.bin";
        const QByteArray leftData = rectest::readFile(left);
        QVERIFY(rectest::writeFile(recording::projectNameFor(left), "the left recording's project"));
        {
            qVideoEncoder encoder(nullptr, 640, 480);
            QImage picture(640, 480, QImage::Format_RGB888);
            for (int k = 0; k < 6; ++k) {
                picture.fill(QColor::fromHsv(40 * k, 200, 200));
                encoder.encodeImage(picture);
            }
            QVERIFY(QFile::copy(encoder.temporaryFileName(), folder + "/13-12-2026-10-05-07-57.avi"));
        }
        const QString chosen = out.filePath("chosen.bin");
        const QStringList chosenSet{chosen, recording::videoNameFor(chosen), recording::projectNameFor(chosen)};
        for (const QString &name : chosenSet)
            QVERIFY(rectest::writeFile(name, "older recording: " + QFile::encodeName(name)));

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", tmp.path());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        child.start(QCoreApplication::applicationFilePath(), {"--recover-then-stop", chosen, moment});
        QVERIFY(child.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(stoppedItself(child.processId()) || child.state() == QProcess::NotRunning, 60000);
        QVERIFY2(child.state() == QProcess::Running,
                 qPrintable(QString::fromLocal8Bit(child.readAllStandardError().right(2000))));
        child.kill();
        QVERIFY(child.waitForFinished(10000));

        // The next start.
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        prompts.clear();
        prompts.enqueue(int(QMessageBox::Yes));
        prompts.enqueue(out.filePath("recovered"));
        QCOMPARE(recording::offerLeftRecordings(), QStringList{out.filePath("recovered.bin")});
        qunsetenv("TMPDIR");
        for (const QString &name : chosenSet)
            QVERIFY2(!QFileInfo::exists(recording::asideNameFor(name)), qPrintable(name));
        const QByteArray saved = rectest::readFile(out.filePath("recovered.bin"));
        QCOMPARE(saved, leftData);
        QCOMPARE(rectest::readFile(out.filePath("recovered.kprj")), QByteArray("the left recording's project"));
        QVERIFY(QFileInfo(out.filePath("recovered.avi")).size() > 0);
        if (moment == "save-companions-placed") {
            // Nothing of the save that did not end stays under the chosen name.
            for (const QString &name : chosenSet)
                QCOMPARE(rectest::readFile(name), "older recording: " + QFile::encodeName(name));
        } else {
            // The save had ended: the new recording, whole, with its own video and project.
            QCOMPARE(rectest::readFile(chosen), saved);
            QCOMPARE(rectest::readFile(recording::projectNameFor(chosen)), QByteArray("the left recording's project"));
            const QByteArray video = rectest::readFile(recording::videoNameFor(chosen));
            QVERIFY(!video.isEmpty() && !video.startsWith("older recording"));
        }
        QVERIFY(!QFileInfo::exists(folder));
    }

    // A recording without a camera video saved over an older one that has
    // one: the operator agreed to replace every file of the name, and the
    // older video would pass for the new data's own.
    void olderVideoGoesWithTheSave()
    {
        QTemporaryDir tmp, out;
        const QString folder = makeLeftFolder(tmp.path(), 4);
        const QString chosen = out.filePath("chosen.bin");
        for (const QString &name : {chosen, recording::videoNameFor(chosen), recording::projectNameFor(chosen)})
            QVERIFY(rectest::writeFile(name, "older recording"));
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        prompts.clear();
        prompts.enqueue(int(QMessageBox::Yes));
        prompts.enqueue(chosen);
        prompts.enqueue(int(QMessageBox::Yes)); // replace them
        QCOMPARE(recording::offerLeftRecordings(), QStringList{chosen});
        qunsetenv("TMPDIR");
        QVERIFY(prompts.records.at(2).text.contains(QStringLiteral("chosen.avi")));
        QVERIFY(rectest::readFile(chosen).size() > 168);
        QVERIFY(!QFileInfo::exists(recording::videoNameFor(chosen)));
        QVERIFY(!QFileInfo::exists(recording::projectNameFor(chosen)));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"chosen.bin"});
        QVERIFY(!QFileInfo::exists(folder));
    }

    // A kill inside a video frame write leaves the last frame cut anywhere:
    // each frame reaches the file as it is encoded, the frame index names
    // only whole ones, and the save writes exactly one decodable frame per
    // whole record (the last picture again where the video ends early).
    void videoCutInsideAFrame_data()
    {
        QTest::addColumn<int>("indexEntries"); // whole entries the kill left
        QTest::addColumn<int>("indexTail");    // bytes of one more entry
        QTest::addColumn<int>("records");
        QTest::newRow("frame 12 cut, index names 11, 15 records") << 11 << 0 << 15;
        QTest::newRow("frame 12 cut, its entry cut, 15 records") << 11 << 3 << 15;
        QTest::newRow("frame 12 cut, 8 records") << 11 << 0 << 8;
    }
    void videoCutInsideAFrame()
    {
        QFETCH(int, indexEntries);
        QFETCH(int, indexTail);
        QFETCH(int, records);
        if (QStandardPaths::findExecutable("ffprobe").isEmpty() || QStandardPaths::findExecutable("ffmpeg").isEmpty())
            VERDANTA_MISSING_PEER(QStringLiteral("ffprobe and ffmpeg read the saved video"));
        const QString source = dir.filePath("cut.avi");
        const QString target = dir.filePath(QStringLiteral("cut-%1-%2-%3.avi").arg(indexEntries).arg(indexTail).arg(records));
        {
            qVideoEncoder encoder(nullptr, 640, 480);
            QImage picture(640, 480, QImage::Format_RGB888);
            quint32 seed = 11;
            qint64 wholeEnd = 0, lastEnd = 0;
            for (int k = 1; k <= 12; ++k) {
                for (int y = 0; y < picture.height(); ++y) {
                    uchar *line = picture.scanLine(y);
                    for (int x = 0; x < picture.width() * 3; ++x)
                        line[x] = uchar((seed = seed * 1664525u + 1013904223u) >> 24);
                }
                encoder.encodeImage(picture);
                // On the disk as soon as it is encoded.
                const qint64 size = QFileInfo(encoder.temporaryFileName()).size();
                QVERIFY(size > lastEnd);
                QCOMPARE(qVideoEncoder::indexedFrames(encoder.temporaryFileName()), qint64(k));
                wholeEnd = lastEnd;
                lastEnd = size;
            }
            QFile::remove(source);
            QVERIFY(QFile::copy(encoder.temporaryFileName(), source));
            QVERIFY(QFile::resize(source, (wholeEnd + lastEnd) / 2)); // inside frame 12
            QByteArray index = rectest::readFile(qVideoEncoder::indexNameFor(encoder.temporaryFileName()));
            QVERIFY(rectest::writeFile(qVideoEncoder::indexNameFor(source), index.left(indexEntries * 8 + indexTail)));
        }
        QString error;
        QVERIFY2(recording::saveVideo(source, records, target, &error), qPrintable(error));
        QProcess probe;
        probe.start("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                "stream=nb_read_frames", "-of", "csv=p=0", target});
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.readAllStandardOutput().trimmed().toInt(), records);
        QProcess decode;
        decode.start("ffmpeg", {"-v", "error", "-i", target, "-f", "null", "-"});
        QVERIFY(decode.waitForFinished(30000));
        QCOMPARE(decode.readAllStandardError(), QByteArray());
        QCOMPARE(probe.readAllStandardError(), QByteArray());
    }

    // A kill between a frame's write and its index entry: the video holds
    // whole frames the index does not name yet. The save reads only what
    // the index vouches for, and repeats its last picture to the records'
    // count, never a frame past it.
    void videoReadOnlyAsFarAsItsIndex()
    {
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
            VERDANTA_MISSING_PEER(QStringLiteral("ffmpeg reads the saved video"));
        const QString source = dir.filePath("unindexed.avi");
        const QString target = dir.filePath("unindexed-saved.avi");
        const int indexed = 8, whole = 11, records = 14;
        {
            // Frame k is a flat grey of 20 k.
            qVideoEncoder encoder(nullptr, 640, 480);
            QImage picture(640, 480, QImage::Format_RGB888);
            for (int k = 1; k <= whole; ++k) {
                picture.fill(QColor(20 * k, 20 * k, 20 * k));
                encoder.encodeImage(picture);
            }
            QCOMPARE(qVideoEncoder::indexedFrames(encoder.temporaryFileName()), qint64(whole));
            QFile::remove(source);
            QVERIFY(QFile::copy(encoder.temporaryFileName(), source));
            const QByteArray index = rectest::readFile(qVideoEncoder::indexNameFor(encoder.temporaryFileName()));
            QVERIFY(rectest::writeFile(qVideoEncoder::indexNameFor(source), index.left(indexed * 8)));
        }
        QString error;
        QVERIFY2(recording::saveVideo(source, records, target, &error), qPrintable(error));
        // The mean grey of frames 8 and 14 (0-based 7 and 13) of the save.
        const auto meanGrey = [&](int n) {
            QProcess decode;
            decode.start("ffmpeg", {"-v", "error", "-i", target, "-vf", QStringLiteral("select=eq(n\\,%1)").arg(n),
                                    "-vframes", "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
            if (!decode.waitForFinished(30000))
                return -1.0;
            const QByteArray bytes = decode.readAllStandardOutput();
            if (bytes.isEmpty())
                return -1.0;
            double sum = 0;
            for (char c : bytes)
                sum += uchar(c);
            return sum / bytes.size();
        };
        const double eighth = meanGrey(indexed - 1), last = meanGrey(records - 1);
        const QByteArray seen = QStringLiteral("frame %1: %2, frame %3: %4")
                                    .arg(indexed).arg(eighth).arg(records).arg(last).toLatin1();
        QVERIFY2(qAbs(eighth - 20 * indexed) < 12, seen.constData());
        QVERIFY2(qAbs(last - 20 * indexed) < 12, seen.constData());
    }

private:
    // The private temporary folder of an ended run holding a recording of
    // `records` records.
    QString makeLeftFolder(const QString &tmp, int records)
    {
        const QString folder = tmp + "/verdanta-abc123";
        QDir().mkpath(folder);
        // An owner that has ended: a process id no process has.
        rectest::writeFile(folder + "/owner", "2147483000 1");
        rectest::Spec spec;
        spec.frameSize = recording::TargetListSize;
        for (int k = 1; k <= records; ++k)
            spec.stamps.push_back(k);
        rectest::writeFile(folder + "/20240101_120000_6400_dataStream.bin", rectest::recordingBytes(spec));
        return folder;
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--record-until-killed") == 0)
        return recordUntilKilled(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--record-then-exit") == 0)
        return recordThenExit(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--keep-while-disk-held") == 0)
        return keepWhileDiskHeld(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--recover-then-stop") == 0)
        return recoverThenStop(argc, argv);
    QCoreApplication app(argc, argv);
    tst_recordingrecovery test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_recordingrecovery.moc"
