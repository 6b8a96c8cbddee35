// Writer and reader together: frames written at the acquisition's pace come
// back byte for byte with their count, timing and lost frames; files the
// reader must refuse (fixtures of truncated and corrupt files) are refused
// without reading past their end; the reader's frame operations and the
// writer's stop paths (given name, dialog, cancel, second stop, failed move).
// test-options: ASAN

#include <climits>

#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <condition_variable>
#include <mutex>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform.h"
#include "prompts.h"
#include "qplaybackdata.h"
#include "qrecorddata.h"
#include "recordingnames.h"
#include "rectestutil.h"
#include "usersettings.h"
#include "testdeadline.h"

namespace {

// The recorder writes the remembered folder behind its caller's back: a test
// waits for those writes before it reads the store or writes it directly.
static QString rememberedFolder()
{
    platform::flushSettings(10000);
    return platform::openSettings(platform::SettingsStore::RecordingFolder).value("recording_data_dir").toString();
}
static void rememberFolder(const QString &folder)
{
    platform::flushSettings(10000);
    platform::openSettings(platform::SettingsStore::RecordingFolder).setValue("recording_data_dir", folder);
}

class SinkSpy : public RecordingVideoSink
{
public:
    QAtomicInt frames = 0;
    QAtomicInt stopped = 0;
    QStringList stops;
    void encodeFrame() override { frames.fetchAndAddOrdered(1); }
    void stopVideo(const QString &name) override
    {
        stops << name;
        stopped.fetchAndAddOrdered(1);
    }
};

// A disk whose flushes of one file do not end until the test lets each go
// (or after thirty seconds): what a busy or slow disk does to the recorder's
// flushes. Flushes of other files (a recorder of an earlier test still
// ending) pass at once.
struct SlowDisk {
    static std::mutex mutex;
    static std::condition_variable released;
    static bool holding;
    static ino_t file;      // the file whose flushes are held
    static int waiting;     // flushes held now
    static int heldCount;   // flushes held since hold()
    static quint64 tickets; // flushes let go since hold()
    // What was true when the last held flush ended, and its longest hold.
    static qint64 heldMs;
    static bool targetExisted;
    static int videosStopped;
    static QString target;
    static SinkSpy *sink;

    static int sync(int fd)
    {
        struct stat st;
        std::unique_lock<std::mutex> lock(mutex);
        if (holding && ::fstat(fd, &st) == 0 && st.st_ino == file) {
            ++waiting;
            ++heldCount;
            const quint64 mine = tickets + quint64(waiting);
            QElapsedTimer clock;
            clock.start();
            released.wait_for(lock, std::chrono::seconds(30), [mine] { return !holding || tickets >= mine; });
            --waiting;
            heldMs = qMax(heldMs, clock.elapsed());
            targetExisted = !target.isEmpty() && QFileInfo::exists(target);
            videosStopped = sink ? int(sink->stopped) : 0;
        }
        return ::fdatasync(fd);
    }
    static void hold(const QString &dataFile, const QString &targetName, SinkSpy *videoSink)
    {
        struct stat st;
        std::lock_guard<std::mutex> lock(mutex);
        holding = ::stat(QFile::encodeName(dataFile).constData(), &st) == 0;
        file = st.st_ino;
        waiting = heldCount = 0;
        tickets = 0;
        heldMs = 0;
        target = targetName;
        sink = videoSink;
        targetExisted = false;
        videosStopped = -1;
    }
    static void heal()
    {
        std::lock_guard<std::mutex> lock(mutex);
        holding = false;
        sink = nullptr;
        released.notify_all();
    }
    // Lets the held flushes end.
    static void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        tickets += quint64(waiting);
        released.notify_all();
    }
};
std::mutex SlowDisk::mutex;
std::condition_variable SlowDisk::released;
bool SlowDisk::holding = false, SlowDisk::targetExisted = false;
ino_t SlowDisk::file = 0;
int SlowDisk::waiting = 0, SlowDisk::heldCount = 0;
quint64 SlowDisk::tickets = 0;
qint64 SlowDisk::heldMs = 0;
int SlowDisk::videosStopped = -1;
QString SlowDisk::target;
SinkSpy *SlowDisk::sink = nullptr;

recHeader_t defaultHeader()
{
    recording::SensorIdentity sensor;
    sensor.productCode = 6400;
    sensor.serialWord = 99;
    sensor.firmware[0] = 2;
    sensor.firmware[2] = 12;
    sensor.dspWords[0] = 3;
    sensor.dspWords[1] = 104;
    sensor.secondary[0] = 1;
    sensor.secondary[2] = 7;
    return recording::headerFromSensor(sensor);
}
} // namespace

class tst_recordingfile : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    ScriptedPrompts prompts;

    QString path(const QString &name) { return dir.filePath(name); }
    QString fixture(const QString &name) { return qEnvironmentVariable("VERDANTA_TEST_DATA") + "/" + name; }
    // The save's or keep's own progress steps, apart from the wait for the
    // writer that comes first with a Cancel of its own.
    int savingSteps() const
    {
        int steps = 0;
        for (const auto &r : prompts.records)
            steps += r.kind == Prompts::Kind::Progress && !r.text.contains(QStringLiteral("Cancel stops waiting"));
        return steps;
    }

private slots:
    void initTestCase()
    {
        rectest::isolate();
        qRegisterMetaType<uint32_t>("uint32_t");
        QVERIFY(dir.isValid());
        Prompts::install(&prompts);
    }
    void cleanupTestCase() { Prompts::install(nullptr); }
    void init() { prompts.clear(); }

    void writeAndReadBack()
    {
        // A thread stands in for the acquisition: whole target lists whose
        // counters jump once by 3 (2 lost).
        SinkSpy sink;
        qRecordData recorder(defaultHeader(), &sink);
        const QString temp = recorder.getFileName();
        QVERIFY(temp.startsWith(platform::privateTempFolder()));
        QVERIFY(temp.endsWith("_6400_dataStream.bin"));
        const int n = 6;
        const quint16 counters[n] = {10, 11, 12, 13, 16, 17};
        QThread *acquisition = QThread::create([&] {
            std::vector<char> frame(recording::TargetListSize);
            for (int k = 0; k < n; ++k) {
                std::fill(frame.begin(), frame.end(), char(k + 1));
                qToLittleEndian<quint16>(counters[k], frame.data() + 16);
                qToLittleEndian<quint32>(50u * counters[k], frame.data() + 12); // the sensor's time (ms)
                QVERIFY(recorder.saveFrame(frame.data(), uint(frame.size())));
                QThread::msleep(10); // the acquisition's recording pause, not a wait
            }
        });
        acquisition->start();
        QVERIFY(acquisition->wait(20000));
        delete acquisition;
        QCOMPARE(int(sink.frames), n);

        const QString target = path("run1.bin");
        QCOMPARE(recorder.stopRecording(target), target);
        QVERIFY(!QFile::exists(temp));
        // Finished beside the data in the private folder, then placed.
        QCOMPARE(sink.stops, QStringList{recording::videoNameFor(temp)});
        QCOMPARE(QFileInfo(target).size(), qint64(168 + n * 675884));
        QCOMPARE(recorder.stopRecording(target), QString());   // a second stop touches nothing
        QVERIFY(!recorder.saveFrame(nullptr, 0));

        qPlaybackData reader(nullptr);
        QSignalSpy lost(&reader, &qPlaybackData::signalNrOfLostFramesInPlaybackFile);
        QCOMPARE(reader.choosePlaybackFile(target), target);
        QCOMPARE(reader.getNrOfFrames(), n);
        QCOMPARE(lost.size(), 1);
        QCOMPARE(lost.at(0).at(0).value<uint32_t>(), 2u);
        QVERIFY(reader.getMinCycleTime() >= 9);
        const recHeader_t h = reader.getRecordingHeader();
        QCOMPARE(h.serialNumber, quint64(99));
        QCOMPARE(h.frameSize, 675876u);
        std::vector<char> frame(recording::TargetListSize);
        for (int k = 1; k <= n; ++k) {
            uint32_t size = uint32_t(frame.size());
            QCOMPARE(reader.readNextFrame(frame.data(), &size), 0);
            QCOMPARE(size, 675876u);
            QCOMPARE(frame[1000], char(k));
            QCOMPARE(qFromLittleEndian<quint16>(frame.data() + 16), counters[k - 1]);
        }
        QCOMPARE(rememberedFolder(), dir.path());
    }

    void recordingsOfOneSecondGetTheirOwnFiles()
    {
        // Three recorders started at once: a kept temporary file of the same
        // second must not stop the next recording from starting.
        SinkSpy sink;
        qRecordData a(defaultHeader(), &sink), b(defaultHeader(), &sink), c(defaultHeader(), &sink);
        QVERIFY(a.isArmed() && b.isArmed() && c.isArmed());
        const QSet<QString> names{a.getFileName(), b.getFileName(), c.getFileName()};
        QCOMPARE(names.size(), 3);
        for (const QString &n : names) {
            QVERIFY(n.endsWith("_6400_dataStream.bin"));
            QVERIFY(QFile::exists(n));
        }
        for (qRecordData *r : {&a, &b, &c}) {
            prompts.enqueue(QVariant()); // the operator cancels...
            prompts.enqueue(int(QMessageBox::Yes)); // ...and discards it: nothing kept
            QCOMPARE(r->stopRecording(QString()), QString());
        }
        for (const QString &n : names)
            QVERIFY(!QFile::exists(n));
    }

    // Each refused fixture with the kind of its refusal, which picks the
    // advice the user gets.
    void acceptance_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<recording::Refusal>("kind");
        using R = recording::Refusal;
        QTest::newRow("167 bytes") << "short167.bin" << R::Short;
        QTest::newRow("header only") << "headeronly.bin" << R::HeaderOnly;
        QTest::newRow("partial last record") << "truncated.bin" << R::Cut;
        QTest::newRow("wrong second magic pair") << "badendmagic.bin" << R::NotRecording;
        QTest::newRow("record length wraps") << "wrappedframesize.bin" << R::BadHeader;
        QTest::newRow("frame without counter") << "tinyframesize.bin" << R::BadHeader;
        QTest::newRow("missing") << "nothere.bin" << R::Missing;
    }
    void acceptance()
    {
        QFETCH(QString, file);
        QFETCH(recording::Refusal, kind);
        qPlaybackData reader(nullptr);
        QVERIFY(!reader.slotLoadFile(fixture(file)));
        QVERIFY(!reader.lastError().isEmpty());
        QCOMPARE(reader.lastRefusal().kind, kind);
        QCOMPARE(reader.getNrOfFrames(), -1);
        char buffer[200];
        uint32_t size = sizeof buffer;
        QCOMPARE(reader.readNextFrame(buffer, &size), 6);
        QCOMPARE(reader.readFrame(1, buffer, &size, false), 6);
    }

    // A cut recording's advice names the whole records before the cut and
    // where they end: a copy of just those bytes loads and holds them.
    void cutRecordingKeepsItsWholeRecords()
    {
        qPlaybackData reader(nullptr);
        QVERIFY(!reader.slotLoadFile(fixture("truncated.bin")));
        const recording::RefusalReason cut = reader.lastRefusal();
        QCOMPARE(cut.kind, recording::Refusal::Cut);
        QVERIFY(cut.wholeRecords > 0);
        const QString advice = recording::refusalAdvice(cut, recording::AdviceFor::Playback);
        QVERIFY2(advice.contains(QStringLiteral("first %1 records").arg(cut.wholeRecords))
                     && advice.contains(QStringLiteral("first %1 bytes").arg(cut.wholeBytes)),
                 qPrintable(advice));
        QFile whole(fixture("truncated.bin"));
        QVERIFY(whole.open(QIODevice::ReadOnly));
        QTemporaryDir copyDir;
        const QString copy = copyDir.filePath(QStringLiteral("whole.bin"));
        QVERIFY(rectest::writeFile(copy, whole.read(cut.wholeBytes)));
        const recording::RecordingScan scan = qPlaybackData::scanFile(copy);
        QVERIFY2(scan.ok(), qPrintable(scan.error));
        QCOMPARE(int64_t(scan.records), cut.wholeRecords);
    }

    void extremeStamps_data()
    {
        QTest::addColumn<QString>("file");
        // Three records whose last stamp lies millions of years after the
        // others: the mean interval is far beyond an int.
        QTest::newRow("mean beyond int") << "farapartstamps.bin";
        // Stamps spread over the whole 64-bit range: the sum of the
        // intervals is beyond 64 bits.
        QTest::newRow("sum beyond 64 bits") << "overflowingstamps.bin";
    }
    void extremeStamps()
    {
        // The reader keeps such a file and reports the largest cycle time,
        // instead of a sum or a mean taken out of range.
        QFETCH(QString, file);
        qPlaybackData reader(nullptr);
        QVERIFY(reader.slotLoadFile(fixture(file)));
        QCOMPARE(reader.getNrOfFrames(), 3);
        QCOMPARE(reader.getCycleTime(), INT_MAX);
        std::vector<char> frame(700);
        uint32_t size = uint32_t(frame.size());
        QCOMPARE(reader.readFrame(3, frame.data(), &size, false), 0);
        QCOMPARE(size, 700u);
    }

    void smallFrameSize()
    {
        // frameSize 100, three records: 492 bytes, accepted; a larger
        // destination gets exactly the frame, a smaller one only its capacity.
        rectest::Spec spec;
        spec.stamps = {1000, 1100, 1250};
        const QByteArray bytes = rectest::recordingBytes(spec);
        QCOMPARE(bytes.size(), 492);
        QVERIFY(rectest::writeFile(path("small.bin"), bytes));
        qPlaybackData reader(nullptr);
        QVERIFY(reader.slotLoadFile(path("small.bin")));
        QCOMPARE(reader.getNrOfFrames(), 3);
        QCOMPARE(reader.getMinCycleTime(), 100);
        QCOMPARE(reader.getMaxCycleTime(), 150);
        QCOMPARE(reader.getCycleTime(), 125);
        char big[300];
        uint32_t size = sizeof big;
        QCOMPARE(reader.readFrame(2, big, &size, false), 0);
        QCOMPARE(size, 100u);
        QCOMPARE(big[50], rectest::patternByte(2, 50));
        char tiny[10] = {};
        size = sizeof tiny;
        QCOMPARE(reader.readFrame(3, tiny, &size, false), 0);
        QCOMPARE(size, 10u);
        QCOMPARE(tiny[9], rectest::patternByte(3, 9));
    }

    void frameOperations()
    {
        rectest::Spec spec;
        spec.stamps = {0, 100, 200, 300};
        spec.productCode = 7320;
        QVERIFY(rectest::writeFile(path("ops.bin"), rectest::recordingBytes(spec)));
        qPlaybackData reader(nullptr);
        QVERIFY(reader.slotLoadFile(path("ops.bin")));
        QSignalSpy reset(&reader, &qPlaybackData::signalResetAllTracks);
        QSignalSpy finished(&reader, &qPlaybackData::signalPlaybackFileFinished);
        QSignalSpy restart(&reader, &qPlaybackData::signalPlaybackFileRestart);
        QSignalSpy info(&reader, &qPlaybackData::signalUpdateSystemInformation);
        char buffer[100];
        uint32_t size = sizeof buffer;
        QCOMPARE(reader.getCurrentFrameNr(), 0);
        QCOMPARE(reader.readCurrentFrame(buffer, &size), 6);
        QCOMPARE(reader.readFrame(0, buffer, &size, true), 6);
        QCOMPARE(reader.readFrame(5, buffer, &size, true), 6);
        QCOMPARE(reader.getCurrentFrameNr(), 0);
        QCOMPARE(reader.readNextFrame(buffer, &size), 0);
        QCOMPARE(reset.size(), 1);
        QCOMPARE(buffer[40], rectest::patternByte(1, 40));
        QCOMPARE(reader.readPreviousFrame(buffer, &size), 0);
        QCOMPARE(restart.size(), 1);
        QCOMPARE(reader.getCurrentFrameNr(), 1);
        QCOMPARE(reader.readFrame(4, buffer, &size, true), 0);
        QCOMPARE(buffer[40], rectest::patternByte(4, 40));
        QCOMPARE(reader.readCurrentFrame(buffer, &size), 0);
        QCOMPARE(buffer[40], rectest::patternByte(4, 40));
        QCOMPARE(reader.readNextFrame(buffer, &size), 2);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toString(), path("ops.bin"));
        reader.slotSetAutoRewindEnable(true);
        reset.clear();
        QCOMPARE(reader.readNextFrame(buffer, &size), 0);
        QCOMPARE(reset.size(), 1);
        QCOMPARE(reader.getCurrentFrameNr(), 1);
        QCOMPARE(reader.readPreviousFrame(buffer, &size), 0);
        QCOMPARE(reader.getCurrentFrameNr(), 1);
        reader.getRecordingHeader();
        QCOMPARE(info.size(), 1);
        QCOMPARE(info.at(0).at(0).toString(), QString("7320"));
        QCOMPARE(info.at(0).at(1).toString(), QString("0.000"));
        QCOMPARE(reader.rewindFile(), 0);
        QCOMPARE(reader.getCurrentFrameNr(), 0);
        QVERIFY(reader.slotCloseFile());
        QVERIFY(!reader.slotCloseFile());
        QCOMPARE(reader.readFrame(1, buffer, &size, false), 6);
    }

    // Receivers of the reader's signals may ask the reader back from inside
    // the emission (the tracker reset asks for the frame number): no lock is
    // held across an emit, so this neither deadlocks nor reads torn state.
    void receiversMayCallBack()
    {
        rectest::Spec spec;
        spec.stamps = {0, 100, 200};
        spec.productCode = 7320;
        QVERIFY(rectest::writeFile(path("callback.bin"), rectest::recordingBytes(spec)));
        qPlaybackData reader(nullptr);
        QVERIFY(reader.slotLoadFile(path("callback.bin")));
        QStringList seen;
        auto ask = [&](const char *what) {
            seen << QStringLiteral("%1 %2/%3").arg(QLatin1String(what)).arg(reader.getCurrentFrameNr()).arg(reader.getNrOfFrames());
        };
        connect(&reader, &qPlaybackData::signalResetAllTracks, this, [&] { ask("reset"); }, Qt::DirectConnection);
        connect(&reader, &qPlaybackData::signalPlaybackFileFinished, this, [&] { ask("end"); }, Qt::DirectConnection);
        connect(&reader, &qPlaybackData::signalPlaybackFileRestart, this, [&] { ask("restart"); }, Qt::DirectConnection);
        connect(&reader, &qPlaybackData::signalUpdateSystemInformation, this, [&] { ask("info"); }, Qt::DirectConnection);
        char buffer[100];
        uint32_t size = sizeof buffer;
        QCOMPARE(reader.readNextFrame(buffer, &size), 0);
        QCOMPARE(reader.readPreviousFrame(buffer, &size), 0);
        QCOMPARE(reader.readFrame(3, buffer, &size, false), 0);
        QCOMPARE(reader.readNextFrame(buffer, &size), 2);
        reader.getRecordingHeader();
        QCOMPARE(seen, (QStringList{"reset 0/3", "restart 1/3", "end 3/3", "info 3/3", "reset 3/3"}));
    }

    void stopWithDialog()
    {
        rememberFolder(dir.path());
        SinkSpy sink;
        qRecordData recorder(defaultHeader(), &sink);
        const QString temp = recorder.getFileName();
        char frame[32] = {};
        QVERIFY(recorder.saveFrame(frame, sizeof frame));
        prompts.enqueue(path("chosen"));                // no suffix typed: ".bin" added
        QSignalSpy stopped(&recorder, &qRecordData::signalStopCsvRecording);
        QCOMPARE(recorder.stopRecording(QString()), path("chosen.bin"));
        QCOMPARE(prompts.count(Prompts::Kind::SaveFile), 1);
        QCOMPARE(prompts.records.first().title, QString("Choose file name for stream data..."));
        QCOMPARE(prompts.records.last().kind, Prompts::Kind::Progress); // the move, off the GUI thread
        QCOMPARE(stopped.size(), 1);
        QCOMPARE(QFileInfo(path("chosen.bin")).size(), qint64(168 + 40));
        // The video is finished beside the data in the private folder and
        // placed beside the target before the data file moves.
        QCOMPARE(sink.stops, QStringList{recording::videoNameFor(temp)});
    }

    void replacesExistingTarget()
    {
        rememberFolder("/an/earlier/folder");
        QVERIFY(rectest::writeFile(path("old.bin"), QByteArray(5000, 'x')));
        qRecordData recorder(defaultHeader(), static_cast<RecordingVideoSink *>(nullptr));
        char frame[32] = {};
        QVERIFY(recorder.saveFrame(frame, sizeof frame));
        QCOMPARE(recorder.stopRecording(path("old.bin")), path("old.bin"));
        QCOMPARE(QFileInfo(path("old.bin")).size(), qint64(168 + 40));
        // A save into another folder than the remembered one moves the memory along.
        QCOMPARE(rememberedFolder(), dir.path());
    }

    // The name typed without ".bin" is asked about with it: "No" keeps the
    // earlier recording and the dialog open for another name.
    void typedNameIsAskedAboutWithItsSuffix_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("replace") << true;
        QTest::newRow("another name") << false;
    }
    void typedNameIsAskedAboutWithItsSuffix()
    {
        QFETCH(bool, replace);
        rememberFolder(dir.path());
        QFile::remove(path("run2.bin"));
        QVERIFY(rectest::writeFile(path("run.bin"), QByteArray(5000, 'x')));
        qRecordData recorder(defaultHeader(), static_cast<RecordingVideoSink *>(nullptr));
        char frame[32] = {};
        QVERIFY(recorder.saveFrame(frame, sizeof frame));
        prompts.enqueue("run"); // typed in the start folder
        prompts.enqueue(int(replace ? QMessageBox::Yes : QMessageBox::No));
        if (!replace)
            prompts.enqueue("run2");
        const QString saved = path(replace ? "run.bin" : "run2.bin");
        QCOMPARE(recorder.stopRecording(QString()), saved);
        QCOMPARE(prompts.count(Prompts::Kind::Warning), 1);
        QCOMPARE(prompts.records.at(1).text, QString("run.bin already exists.\nDo you want to replace it?"));
        QCOMPARE(prompts.records.at(1).title, QString("Choose file name for stream data..."));
        QCOMPARE(QFileInfo(saved).size(), qint64(168 + 40));
        if (!replace)
            QCOMPARE(QFileInfo(path("run.bin")).size(), qint64(5000));
    }

    // Cancel asks "Discard this recording?": Yes discards (no data file, an
    // empty name to the camera, the folder memory untouched); No brings the
    // dialog back, where a name saves it; a recording never named is kept
    // for the next start.
    void cancelAsks_data()
    {
        QTest::addColumn<QVariantList>("answers");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("cancel, yes") << QVariantList{QVariant(), int(QMessageBox::Yes)} << "discarded";
        QTest::newRow("cancel, no, a name")
            << QVariantList{QVariant(), int(QMessageBox::No), path("later")} << "saved";
        QTest::newRow("cancel, then nothing") << QVariantList{} << "kept";
    }
    void cancelAsks()
    {
        QFETCH(QVariantList, answers);
        QFETCH(QString, outcome);
        rememberFolder("/keep/this");
        QFile::remove(path("later.bin"));
        SinkSpy sink;
        QString temp;
        {
            qRecordData recorder(defaultHeader(), &sink);
            temp = recorder.getFileName();
            QSignalSpy aborted(&recorder, &qRecordData::signalAbortCsvRecording);
            for (const QVariant &a : answers)
                prompts.enqueue(a);
            char frame[32] = {};
            QVERIFY(recorder.saveFrame(frame, sizeof frame));
            const QString saved = recorder.stopRecording(QString());
            QCOMPARE(saved, outcome == "saved" ? path("later.bin") : QString());
            QCOMPARE(aborted.size(), outcome == "saved" ? 0 : 1);
        }
        const int asked = outcome == "kept" ? qRecordData::maxSaveRounds : (outcome == "saved" ? 1 : 1);
        QCOMPARE(prompts.count(Prompts::Kind::Question), asked);
        for (const auto &r : prompts.records)
            if (r.kind == Prompts::Kind::Question) {
                QCOMPARE(r.text, QString("Discard this recording?"));
                QCOMPARE(r.title, QString("Verdanta Recording"));
            }
        QCOMPARE(QFile::exists(temp), outcome == "kept");
        if (outcome == "discarded")
            QCOMPARE(sink.stops, QStringList{QString()});
        else
            QCOMPARE(sink.stops, QStringList{recording::videoNameFor(temp)});
        if (outcome != "saved")
            QCOMPARE(rememberedFolder(),
                     QString("/keep/this"));
        QFile::remove(temp);
    }

    // The save dialog that opens without the operator's Stop says why.
    void saveDialogSaysWhy()
    {
        qRecordData recorder(defaultHeader(), static_cast<RecordingVideoSink *>(nullptr));
        char frame[32] = {};
        QVERIFY(recorder.saveFrame(frame, sizeof frame));
        recorder.setSaveReason("the recording stopped: cannot write: disk full");
        prompts.enqueue(path("why"));
        QCOMPARE(recorder.stopRecording(QString()), path("why.bin"));
        QCOMPARE(prompts.records.first().title,
                 QString("Choose file name for stream data... (the recording stopped: cannot write: disk full; "
                         "0 lists lost)"));
    }

    // Typed names against the files the save writes and the question it
    // asks: the data file always ends in ".bin", video and project take its
    // base name, and one question covers every existing file replaced.
    void typedNames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("project");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QStringList>("questions");
        const QString replace = "%1 already exists.\nDo you want to replace it?";
        QTest::newRow("run") << "run" << "run.bin" << "run.kprj" << QStringList{} << QStringList{};
        QTest::newRow("run.v2") << "run.v2" << "run.v2.bin" << "run.v2.kprj" << QStringList{} << QStringList{};
        QTest::newRow("trial.1") << "trial.1" << "trial.1.bin" << "trial.1.kprj" << QStringList{} << QStringList{};
        QTest::newRow("a.b.c") << "a.b.c" << "a.b.c.bin" << "a.b.c.kprj" << QStringList{} << QStringList{};
        QTest::newRow("run.bin") << "run.bin" << "run.bin" << "run.kprj" << QStringList{} << QStringList{};
        QTest::newRow("run.BIN") << "run.BIN" << "run.bin" << "run.kprj" << QStringList{} << QStringList{};
        QTest::newRow("trial.2 beside trial.1")
            << "trial.2" << "trial.2.bin" << "trial.2.kprj" << QStringList{"trial.1.bin", "trial.1.kprj"} << QStringList{};
        QTest::newRow("site.v2 over its project")
            << "site.v2" << "site.v2.bin" << "site.v2.kprj" << QStringList{"site.v2.kprj"}
            << QStringList{replace.arg("site.v2.kprj")};
        QTest::newRow("run over all three")
            << "run" << "run.bin" << "run.kprj" << QStringList{"run.bin", "run.avi", "run.kprj"}
            // One question about the name and the files beside it.
            << QStringList{"These files already exist:\nrun.bin\nrun.avi\nrun.kprj\nDo you want to replace them?"};
    }
    void typedNames()
    {
        QFETCH(QString, typed);
        QFETCH(QString, data);
        QFETCH(QString, project);
        QFETCH(QStringList, existing);
        QFETCH(QStringList, questions);
        QTemporaryDir folder;
        rememberFolder(folder.path());
        for (const QString &e : existing)
            QVERIFY(rectest::writeFile(folder.filePath(e), QByteArray("earlier")));
        qRecordData recorder(defaultHeader(), static_cast<RecordingVideoSink *>(nullptr));
        // The project written beside the data in the private folder at the start.
        QVERIFY(rectest::writeFile(recording::projectNameFor(recorder.getFileName()), QByteArray("<project/>")));
        char frame[32] = {};
        QVERIFY(recorder.saveFrame(frame, sizeof frame));
        prompts.enqueue(typed);
        for (int k = 0; k < questions.size(); ++k)
            prompts.enqueue(int(QMessageBox::Yes));
        QCOMPARE(recorder.stopRecording(QString()), folder.filePath(data));
        QCOMPARE(QFileInfo(folder.filePath(data)).size(), qint64(168 + 40));
        QCOMPARE(rectest::readFile(folder.filePath(project)), QByteArray("<project/>"));
        QStringList asked;
        for (const auto &r : prompts.records)
            if (r.kind == Prompts::Kind::Warning || r.kind == Prompts::Kind::Question)
                asked << r.text;
        QCOMPARE(asked, questions);
        for (const QString &e : existing)
            if (e.startsWith("trial.1"))
                QCOMPARE(rectest::readFile(folder.filePath(e)), QByteArray("earlier"));
    }

    // A chosen name that cannot take the recording: it goes beside that name
    // when the folder takes it, else into the user's data folder, and the
    // operator is told where; it is never left where the exit removes it.
    void failedMoveKeepsRecording_data()
    {
        QTest::addColumn<bool>("folderExists");
        QTest::newRow("beside the chosen name") << true;
        QTest::newRow("in the data folder") << false;
    }
    void failedMoveKeepsRecording()
    {
        QFETCH(bool, folderExists);
        SinkSpy sink;
        qRecordData recorder(defaultHeader(), &sink);
        const QString temp = recorder.getFileName();
        char frame[32] = {};
        QVERIFY(recorder.saveFrame(frame, sizeof frame));
        QString target;
        QString expected;
        if (folderExists) {
            // A folder where the file should go: a rename cannot replace it.
            QVERIFY(QDir().mkpath(path("blocked/x.bin")));
            target = path("blocked/x.bin");
            expected = path("blocked/") + QFileInfo(temp).fileName();
        } else {
            target = path("no/such/folder/x.bin");
            expected = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/recordings/"
                       + QFileInfo(temp).fileName();
        }
        QCOMPARE(recorder.stopRecording(target), expected);
        QVERIFY(!QFile::exists(temp));
        QCOMPARE(QFileInfo(expected).size(), qint64(168 + 40));
        QCOMPARE(savingSteps(), 1);
        QCOMPARE(prompts.count(Prompts::Kind::Critical), 1);
        QVERIFY(prompts.lastText().contains(expected));
        QCOMPARE(sink.stops, QStringList{recording::videoNameFor(temp)});
        QFile::remove(expected);
    }

    // What a kill leaves of a recording is whole records: the writer puts
    // each queued record into the file whole, without a buffer of its own.
    void recordsReachTheFileAtOnce()
    {
        qRecordData recorder(defaultHeader(), static_cast<RecordingVideoSink *>(nullptr));
        const QString temp = recorder.getFileName();
        std::vector<char> frame(recording::TargetListSize, 'r');
        for (int k = 1; k <= 3; ++k) {
            QVERIFY(recorder.saveFrame(frame.data(), uint(frame.size())));
            QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(temp).size(), qint64(168 + k * 675884), loadScaledMs(5000));
        }
        recorder.discard();
        QVERIFY(!QFile::exists(temp));
        QCOMPARE(recorder.stopRecording(path("never.bin")), QString());
    }

    // A slow disk holds the last flush: the save and the keep wait for it
    // in their worker while the window's own timers keep running, and the
    // data take the chosen name and the video ends only after it.
    void lastFlushWaitsInTheWorker_data()
    {
        QTest::addColumn<bool>("keep");
        QTest::newRow("save") << false;
        QTest::newRow("keep for the next start") << true;
    }
    void lastFlushWaitsInTheWorker()
    {
        QFETCH(bool, keep);
        SinkSpy sink;
        qRecordData recorder(defaultHeader(), &sink);
        const QString temp = recorder.getFileName();
        char frame[32] = {};
        QVERIFY(recorder.saveFrame(frame, sizeof frame));
        const QString target = path(keep ? "kept-unused.bin" : "slowdisk.bin");
        qRecordData::setSyncCall(&SlowDisk::sync);
        SlowDisk::hold(temp, target, &sink);
        struct Healed {
            ~Healed()
            {
                // A test that failed early leaves no flush held.
                SlowDisk::heal();
                qRecordData::setSyncCall(nullptr);
            }
        } healed;

        // Runs only while the GUI thread is free: it lets held flushes end.
        // A GUI thread that waited for the last flush itself would let it
        // end only past the stop's deadline.
        QTimer gui;
        gui.setInterval(20);
        connect(&gui, &QTimer::timeout, this, [] { SlowDisk::release(); });
        gui.start();
        if (keep)
            QVERIFY(recorder.keepForNextStart());
        else
            QCOMPARE(recorder.stopRecording(target), target);
        gui.stop();

        QVERIFY(SlowDisk::heldCount >= 1); // the last flush, at least
        QVERIFY2(SlowDisk::heldMs < qRecordData::syncStopDeadlineMs, "the GUI thread waited for the last flush");
        QVERIFY(!SlowDisk::targetExisted);
        QCOMPARE(SlowDisk::videosStopped, 0);
        QCOMPARE(sink.stops, QStringList{recording::videoNameFor(temp)});
        QCOMPARE(savingSteps(), 1);
        if (keep) {
            QVERIFY(QFileInfo::exists(temp));
            QFile::remove(temp);
        } else {
            QCOMPARE(QFileInfo(target).size(), qint64(168 + 40));
        }
    }

    void companionNames_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("video");
        QTest::newRow("plain") << "/r/a.bin" << "/r/a.avi";
        QTest::newRow("upper case") << "/r/a.BIN" << "/r/a.avi";
        QTest::newRow("dots") << "/r/a.b.bin" << "/r/a.b.avi";
        QTest::newRow("saved as avi") << "/r/a.avi" << "/r/a.avi.avi";
        QTest::newRow("no suffix") << "/r/a" << "/r/a.avi";
    }
    void companionNames()
    {
        QFETCH(QString, data);
        QFETCH(QString, video);
        QCOMPARE(recording::videoNameFor(data), video);
    }
};

QTEST_MAIN(tst_recordingfile)
#include "tst_recordingfile.moc"
