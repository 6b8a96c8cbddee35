// The checker on a good recording (counts, timing, lost frames, progress
// texts), and on truncated and corrupt files, which are reported not valid.
// test-options: ASAN

#include <QDir>
#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QTemporaryDir>
#include <QTest>
#include <QLabel>
#include <QScopeGuard>

#include "prompts.h"
#include "lossnote.h"
#include "qplaybackdata.h"
#include "recfilechecker.h"
#include "playbackcontrol.h"
#include "rectestutil.h"

#include <atomic>
#include <vector>

#include <sys/stat.h>

class tst_recfilechecker : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    ScriptedPrompts prompts;

    QString fixture(const QString &name) { return qEnvironmentVariable("VERDANTA_TEST_DATA") + "/" + name; }

    QList<QVariant> check(const QString &file, QStringList *progress = nullptr)
    {
        auto *checker = new recFileChecker;
        QSignalSpy started(checker, &recFileChecker::signalFileCheckingStarted);
        QSignalSpy info(checker, &recFileChecker::signalFileCheckingInfo);
        QSignalSpy finished(checker, &recFileChecker::signalFileCheckingFinished);
        checker->startChecking(file);
        if (finished.isEmpty())
            finished.wait(20000);
        const bool ended = QTest::qWaitFor([checker] { return !checker->isRunning(); }, 20000);
        if (progress)
            for (const auto &args : info)
                *progress << args.at(0).toString();
        const QList<QVariant> result = finished.isEmpty() ? QList<QVariant>() : finished.first();
        const bool valid = !result.isEmpty() && result.at(0).toBool();
        if (!ended || valid != (started.size() == 1))
            return {};
        delete checker;
        return result;
    }

private slots:
    void initTestCase()
    {
        rectest::isolate();
        Prompts::install(&prompts);
    }
    void cleanupTestCase() { Prompts::install(nullptr); }

    void goodFile()
    {
        rectest::Spec spec;
        spec.frameSize = recording::TargetListSize;
        for (int i = 0; i < 25; ++i) {
            spec.stamps << 1000 + 50 * i + (i == 10 ? 20 : 0);
            spec.counters << quint16(i < 3 ? 7 + i : 12 + i);   // 7, 8, 9, 15, ... : a jump of 6
        }
        const QString file = dir.filePath("good.bin");
        QVERIFY(rectest::writeFile(file, rectest::recordingBytes(spec)));
        QStringList progress;
        const QList<QVariant> r = check(file, &progress);
        QCOMPARE(r.size(), 2);
        QVERIFY(r.at(0).toBool());
        const recFileInfo_t info = r.at(1).value<recFileInfo_t>();
        QCOMPARE(info.fileName, file);
        QCOMPARE(info.nrOfFrames, 25);
        QCOMPARE(info.lostFrames, 5u);
        QCOMPARE(info.cycleTimeMs, 50);
        QCOMPARE(info.minIntervalMs, 30);
        QCOMPARE(info.maxIntervalMs, 70);
        QCOMPARE(progress, (QStringList{"File Validation Checked: 10 of 25", "File Validation Checked: 20 of 25"}));
    }

    // The caller only starts the check: the file is read, and every signal
    // of a good check sent, from the checker's own thread.
    void readsInItsOwnThread()
    {
        rectest::Spec spec;
        spec.frameSize = recording::TargetListSize;
        for (int i = 0; i < 30; ++i) {
            spec.stamps << 50 * i;
            spec.counters << quint16(i);
        }
        const QString file = dir.filePath("thread.bin");
        QVERIFY(rectest::writeFile(file, rectest::recordingBytes(spec)));
        recFileChecker checker;
        QList<QThread *> threads;
        QMutex mutex;
        auto note = [&] {
            QMutexLocker lock(&mutex);
            threads << QThread::currentThread();
        };
        connect(&checker, &recFileChecker::signalFileCheckingStarted, this, note, Qt::DirectConnection);
        connect(&checker, &recFileChecker::signalFileCheckingInfo, this, note, Qt::DirectConnection);
        connect(&checker, &recFileChecker::signalFileCheckingFinished, this, note, Qt::DirectConnection);
        checker.startChecking(file);
        QTRY_VERIFY_WITH_TIMEOUT(!checker.isRunning(), 20000);
        QMutexLocker lock(&mutex);
        QCOMPARE(threads.size(), 5); // started, 10, 20, 30, finished
        for (QThread *t : threads)
            QVERIFY(t != QThread::currentThread());
    }

    // An owner that goes while a check runs (the window closing) stops it:
    // the thread ends within the deadline, the file is reported not valid,
    // and its thread has ended, so nothing more can be sent.
    void stopMidCheck()
    {
        rectest::Spec spec;
        const int n = 200000;
        for (int i = 0; i < n; ++i) {
            spec.stamps << 50 * i;
            spec.counters << quint16(i);
        }
        const QString file = dir.filePath("long.bin");
        QVERIFY(rectest::writeFile(file, rectest::recordingBytes(spec)));
        recFileChecker checker;
        QSemaphore reached, proceed;
        std::atomic<int> progress{0};
        connect(&checker, &recFileChecker::signalFileCheckingInfo, this, [&](const QString &) {
            if (progress++ == 0) {
                reached.release();
                proceed.tryAcquire(1, 20000);
            }
        }, Qt::DirectConnection);
        QSignalSpy finished(&checker, &recFileChecker::signalFileCheckingFinished);
        checker.startChecking(file);
        QVERIFY(reached.tryAcquire(1, 20000));
        proceed.release();
        QVERIFY(checker.stopThread());
        QVERIFY(!checker.isRunning());
        QVERIFY(progress.load() < n / 10);
        QCOMPARE(finished.size(), 1);
        QVERIFY(!finished.at(0).at(0).toBool());
    }

    void lostFrameRule_data()
    {
        QTest::addColumn<QVector<quint16>>("counters");
        QTest::addColumn<int>("lost");
        // The same count as the recording panel: every pair from frame 1 on.
        QTest::newRow("from frame 1") << QVector<quint16>{1, 8, 9, 12} << 8;
        QTest::newRow("one frame") << QVector<quint16>{5} << 0;
        QTest::newRow("wrap and repeat") << QVector<quint16>{65534, 65535, 0, 0, 1} << 0;
        // A step further than the sensor can have sent in the time, ahead
        // or back, across the wrap or not, is a restart: nothing lost.
        QTest::newRow("jump of 29990 in 100 ms") << QVector<quint16>{10, 30000} << 0;
        QTest::newRow("back by 100 across the wrap") << QVector<quint16>{1, 2, 65438, 65439} << 0;
        QTest::newRow("gap across the wrap") << QVector<quint16>{65534, 2} << 3;
        QTest::newRow("restart") << QVector<quint16>{9, 3, 4} << 0;
    }
    void lostFrameRule()
    {
        QFETCH(QVector<quint16>, counters);
        QFETCH(int, lost);
        rectest::Spec spec;
        spec.counters = counters;
        for (int i = 0; i < counters.size(); ++i)
            spec.stamps << 100 * i;
        const QString file = dir.filePath("rule.bin");
        QVERIFY(rectest::writeFile(file, rectest::recordingBytes(spec)));
        QStringList progress;
        const QList<QVariant> r = check(file, &progress);
        QCOMPARE(r.size(), 2);
        QCOMPARE(r.at(1).value<recFileInfo_t>().lostFrames, uint32_t(lost));
        QVERIFY(progress.isEmpty());
    }

    // A refused file is reported not valid, named, with the check it
    // failed in the reader's own words (the playback refuses it the same way).
    void refusedFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("unreadable");
        QTest::newRow("truncated") << fixture("truncated.bin") << "It ends inside a record" << false;
        QTest::newRow("corrupt magic") << fixture("badendmagic.bin") << "Its header lacks a recording's marks" << false;
        QTest::newRow("corrupt frame size")
            << fixture("wrappedframesize.bin") << "Its header names a frame size of" << false;
        QTest::newRow("empty") << ""
                               << "The file is empty (0 bytes)." << false;
        QTest::newRow("random bytes") << "random"
                                      << "Its header lacks a recording's marks" << false;
        QTest::newRow("a folder") << "folder"
                                  << "It is a folder or a device, not a file." << true;
        QTest::newRow("gone, none chosen")
            << dir.filePath("gone.bin") << "The file does not exist, and no other file was chosen." << true;
    }
    void refusedFiles()
    {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        QFETCH(bool, unreadable);
        if (file.isEmpty()) {
            file = dir.filePath("empty.bin");
            QVERIFY(rectest::writeFile(file, QByteArray()));
        } else if (file == "random") {
            QByteArray noise(5000, '\0');
            quint32 x = 777;
            for (char &c : noise)
                c = char((x = x * 1103515245u + 12345u) >> 24);
            file = dir.filePath("random.bin");
            QVERIFY(rectest::writeFile(file, noise));
        } else if (file == "folder") {
            file = dir.filePath("folder.bin");
            QVERIFY(QDir().mkpath(file));
        }
        prompts.clear();
        prompts.enqueue(QString()); // a missing name asks for another file: none
        const QList<QVariant> r = check(file);
        QCOMPARE(r.size(), 2);
        QVERIFY(!r.at(0).toBool());
        const recFileInfo_t info = r.at(1).value<recFileInfo_t>();
        QCOMPARE(info.fileName, file);
        QVERIFY2(info.error.startsWith(reason), qPrintable(info.error));
        QCOMPARE(info.unreadable, unreadable);
        QCOMPARE(info.nrOfFrames, 0);
        QCOMPARE(info.lostFrames, 0u);
        if (QFileInfo::exists(file))
            QCOMPARE(info.error, qPlaybackData::scanFile(file).error);
    }

    // The lists a recording knew it lacks after its last record are noted
    // beside it: the check, the reader's scan and the playback panel count
    // them alike, but only for the records the note names (a note left
    // beside an older recording of the same name is not this one's), and
    // only from a regular file of a note's size, read without waiting.
    void lossNote_data()
    {
        QTest::addColumn<QByteArray>("note"); // "" writes the note for this file
        QTest::addColumn<QString>("special"); // "fifo", a device to link to, or ""
        QTest::addColumn<uint>("lost");
        const QByteArray noted = "lists not in the file: 27\nrecords: 4\nfirst time stamp: 1000\nlast time stamp: 1150\n";
        QTest::newRow("note of this file") << QByteArray() << QString() << 2u + 27u;
        QTest::newRow("written by hand") << noted << QString() << 2u + 27u;
        QTest::newRow("no note") << QByteArray("-") << QString() << 2u;
        QTest::newRow("other records") << QByteArray(noted).replace("records: 4", "records: 5") << QString() << 2u;
        QTest::newRow("other first stamp")
            << QByteArray(noted).replace("first time stamp: 1000", "first time stamp: 999") << QString() << 2u;
        QTest::newRow("other last stamp")
            << QByteArray(noted).replace("last time stamp: 1150", "last time stamp: 1151") << QString() << 2u;
        QTest::newRow("not a note") << QByteArray("\x7f\x45LF lists not in the file: x\n") << QString() << 2u;
        QTest::newRow("only its reserved room") << QByteArray(recording::kLossNoteRoom, '\n') << QString() << 2u;
        QTest::newRow("larger than a note")
            << noted + QByteArray(recording::kLossNoteRoom, '\n') << QString() << 2u;
        // The most a note holds: every reader says the same limit.
        QTest::newRow("most a note holds")
            << QByteArray(noted).replace("in the file: 27", "in the file: 4294967295") << QString() << 4294967295u;
        QTest::newRow("beyond 32 bits")
            << QByteArray(noted).replace("in the file: 27", "in the file: 4294967296") << QString() << 2u;
        QTest::newRow("a FIFO") << QByteArray("-") << QStringLiteral("fifo") << 2u;
        QTest::newRow("a link to an endless device") << QByteArray("-") << QStringLiteral("/dev/zero") << 2u;
        QTest::newRow("a link to an empty device") << QByteArray("-") << QStringLiteral("/dev/null") << 2u;
    }
    void lossNote()
    {
        QFETCH(QByteArray, note);
        QFETCH(QString, special);
        QFETCH(uint, lost);
        rectest::Spec spec;
        spec.counters = {7, 8, 9, 12};
        spec.stamps = {1000, 1050, 1100, 1150};
        const QString file = dir.filePath("noted.bin");
        const QString noteName = recording::lossNoteFor(file);
        QVERIFY(rectest::writeFile(file, rectest::recordingBytes(spec)));
        QFile::remove(noteName);
        if (note.isEmpty()) {
            QString error;
            QVERIFY2(recording::writeLossNote(file, 27, &error), qPrintable(error));
        } else if (note != "-") {
            QVERIFY(rectest::writeFile(noteName, note));
        }
        if (special == QStringLiteral("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(noteName).constData(), 0600), 0);
        else if (!special.isEmpty())
            QVERIFY(QFile::link(special, noteName));
        const auto removeNote = qScopeGuard([&] { QFile::remove(noteName); });

        const QList<QVariant> r = check(file);
        QCOMPARE(r.size(), 2);
        QVERIFY(r.at(0).toBool());
        QCOMPARE(r.at(1).value<recFileInfo_t>().lostFrames, uint32_t(lost));
        // The reader's scan, and the panel it feeds.
        qPlaybackData reader(nullptr);
        playbackControl panel(0);
        connect(&reader, &qPlaybackData::signalNrOfLostFramesInPlaybackFile, &panel,
                &playbackControl::slotNrOfLostFramesInPlaybackFile);
        QVERIFY2(reader.slotLoadFile(file), qPrintable(reader.lastError()));
        QCOMPARE(reader.getLostFrames(), uint32_t(lost));
        QCOMPARE(panel.findChild<QLabel *>(QStringLiteral("labelLostFrames"))->text(),
                 QStringLiteral("Lost Frames in Playbackfile: %1").arg(lost));
        reader.slotCloseFile();
        if (special.isEmpty()) {
            // No loss: the note goes.
            QString error;
            QVERIFY(recording::writeLossNote(file, 0, &error));
            QVERIFY(!QFile::exists(noteName));
        }
    }

    // The room reserved for a note when a recording starts reads as no note
    // until the note is written (a full disk's case: tst_recordingtrouble).
    void lossNoteIntoItsRoom()
    {
        rectest::Spec spec;
        spec.counters = {7, 8, 9, 12};
        spec.stamps = {1000, 1050, 1100, 1150};
        const QString file = dir.filePath("roomy.bin");
        QVERIFY(rectest::writeFile(file, rectest::recordingBytes(spec)));
        QString error;
        QVERIFY2(recording::reserveLossNote(file, &error), qPrintable(error));
        QCOMPARE(QFileInfo(recording::lossNoteFor(file)).size(), qint64(recording::kLossNoteRoom));
        recording::RecordsIdentity identity;
        QVERIFY(recording::readRecordsIdentity(file, &identity));
        QCOMPARE(recording::readLossNote(file, identity), 0u); // a reservation is no note
        // Written into it in place, it reads as the note.
        QVERIFY2(recording::writeLossNote(file, 27, &error), qPrintable(error));
        QCOMPARE(recording::readLossNote(file, identity), 27u);
    }

    // The check and the reader take a file by the same read checks: a
    // recording is the header and at least one whole record; each record is
    // a deliverable frame (the last one too), so one record is one frame.
    void sameVerdictAsTheReader_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("extraBytes");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("header only") << 0 << 0 << false;
        QTest::newRow("one record") << 1 << 0 << true;
        QTest::newRow("two records") << 2 << 0 << true;
        QTest::newRow("one record and a part") << 1 << 7 << false;
    }
    void sameVerdictAsTheReader()
    {
        QFETCH(int, records);
        QFETCH(int, extraBytes);
        QFETCH(bool, accepted);
        rectest::Spec spec;
        for (int i = 0; i < records; ++i) {
            spec.stamps << 1000 + 50 * i;
            spec.counters << quint16(5 + i);
        }
        const QString file = dir.filePath("verdict.bin");
        QVERIFY(rectest::writeFile(file, rectest::recordingBytes(spec) + QByteArray(extraBytes, 'x')));
        const QList<QVariant> r = check(file);
        QCOMPARE(r.size(), 2);
        QCOMPARE(r.at(0).toBool(), accepted);
        qPlaybackData reader(nullptr);
        QCOMPARE(reader.slotLoadFile(file), accepted);
        if (accepted) {
            QCOMPARE(r.at(1).value<recFileInfo_t>().nrOfFrames, records);
            QCOMPARE(reader.getNrOfFrames(), records);
            std::vector<char> frame(spec.frameSize);
            uint32_t size = spec.frameSize;
            QCOMPARE(reader.readFrame(uint32_t(records), frame.data(), &size, false), 0);
            reader.slotCloseFile();
        }
    }

    // A file cut while it is checked (moved over, or still being written by
    // another program): the record that cannot be read makes it not valid,
    // never a shorter valid one.
    void fileCutDuringTheCheck()
    {
        rectest::Spec spec;
        spec.frameSize = recording::TargetListSize;
        for (int i = 0; i < 6; ++i) {
            spec.stamps << 1000 + 50 * i;
            spec.counters << quint16(i);
        }
        const QString name = dir.filePath("cut.bin");
        const QByteArray bytes = rectest::recordingBytes(spec);
        QVERIFY(rectest::writeFile(name, bytes));
        const qint64 recordLength = (bytes.size() - recording::FileHeaderSize) / 6;
        recFileInfo_t info;
        QString error;
        const bool valid = recFileChecker::checkFile(name, &info, [&](int frame, int) {
            if (frame == 2)
                QFile::resize(name, recording::FileHeaderSize + 3 * recordLength + 100);
            return true;
        }, &error);
        QVERIFY(!valid);
        QVERIFY(info.unreadable);
        QCOMPARE(error, QStringLiteral("Record 4 cannot be read: the file ends before it (it is now %1 bytes; "
                                       "it was cut while it was read)")
                            .arg(recording::FileHeaderSize + 3 * recordLength + 100));
    }
};

QTEST_MAIN(tst_recfilechecker)
#include "tst_recfilechecker.moc"
