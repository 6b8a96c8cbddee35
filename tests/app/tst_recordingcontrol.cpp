// Recording and playback control of the main window: recordings refused
// without a sensor or an acquisition worker (the action unchecked again),
// the validation box of a valid, an empty and an invalid file, the header of
// a played file in the sensor information dock, and a playback opened and
// closed (panel, clock, camera widget hidden and shown again, local tracker),
// and a window closed with a playback open.
// test-options: ASAN

#include "appfixture.h"
#include "connectdriver.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "mycamera.h"
#include "platform.h"
#include "playbackcontrol.h"
#include "prompts.h"
#include "recfilechecker.h"
#include "recheader.h"
#include "shotprompts.h"
#include "withoutpermissionoverride.h"
#include "qvideodecoder.h"
#include "videolabelclass.h"
#include "ui_mainwindow.h"

#include <QLabel>
#include <QSaveFile>
#include <QSignalSpy>
#include <QSettings>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>

class tst_recordingcontrol : public QObject, public apptest::AppFixture<ShotPrompts>
{
    Q_OBJECT
    std::unique_ptr<MainWindow> window;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolate();
    }
    void cleanupTestCase() { release(); }
    void init()
    {
        prompts.clear();
        window = std::make_unique<MainWindow>(nullptr, 6400, brandingStandard);
    }
    void cleanup() { window.reset(); }

    void refusedStarts()
    {
        QAction *record = probe(*window).ui()->actionRecord;
        record->setCheckable(true);
        record->trigger();
        QVERIFY(!record->isChecked());
        QCOMPARE(prompts.lastTitle(), QStringLiteral("Verdanta Recording"));
        QCOMPARE(prompts.lastText(), QStringLiteral("Can't start recording. Please connect a Sensor!"));
        // Only a held handle is a connection: an action that merely reads
        // "Disconnect" starts nothing.
        probe(*window).ui()->actionConnect2->setText(QStringLiteral("Disconnect Sensor 2"));
        record->trigger();
        QVERIFY(!record->isChecked());
        QCOMPARE(prompts.lastText(), QStringLiteral("Can't start recording. Please connect a Sensor!"));
        QVERIFY(!probe(*window).recorder());
        probe(*window).ui()->actionConnect2->setText(QStringLiteral("Connect Sensor 2"));
    }

    void validationBox_data()
    {
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("lost");
        QTest::addColumn<QString>("expected");
        // The count and the share of lost frames carry the same caption.
        QTest::newRow("valid") << true << 99 << 1
                               << QStringLiteral("Frames:                        99\n"
                                                 "Frames Lost:               1\n"
                                                 "Frames Lost:               1.00%\n"
                                                 "Avg. Cycle Time:       50 ms\n");
        QTest::newRow("empty") << true << 0 << 0
                               << QStringLiteral("Frames:                        0\n"
                                                 "Frames Lost:               0\n"
                                                 "Frames Lost:               0.00%\n"
                                                 "Avg. Cycle Time:       50 ms\n");
        QTest::newRow("invalid") << false << 0 << 0 << QStringLiteral("\nFILE NOT VALID\n/data/run.bin");
    }
    void validationBox()
    {
        QFETCH(bool, valid);
        QFETCH(int, frames);
        QFETCH(int, lost);
        QFETCH(QString, expected);
        recFileInfo_t info;
        info.fileName = QStringLiteral("/data/run.bin");
        info.nrOfFrames = frames;
        info.lostFrames = lost;
        info.cycleTimeMs = 50;
        probe(*window).statusLabelValidation()->setText(QStringLiteral("x"));
        window->slotFileCheckerStopped(valid, info);
        QCOMPARE(probe(*window).statusLabelValidation()->text(), QString());
        QCOMPARE(prompts.lastTitle(), QStringLiteral("File Validation"));
        QCOMPARE(prompts.lastText(), QStringLiteral("File Validation Finished\n\nrun\n\n") + expected);
        QCOMPARE(prompts.records.last().kind, valid ? Prompts::Kind::Information : Prompts::Kind::Warning);
    }

    // A saved recording the check refuses: the box keeps its verdict and
    // names the file, the check it failed (or the system's reason it could
    // not be read) and what can be done.
    void refusedRecordingVerdict_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("advice");
        const QString remake = QStringLiteral("It cannot be replayed as it is; the recording has to be made again.");
        // Three whole records of 64-byte frames before the cut end at
        // 168 + 3 x 72 bytes.
        QTest::newRow("cut mid-record")
            << "cut"
            << "It ends inside a record: the last 30 bytes"
            << "The recording was cut short while it was saved (a full disk, or a write that failed). "
               "Its first 3 records are whole: a copy of its first 384 bytes plays them.";
        QTest::newRow("empty") << "empty"
                               << "The file is empty (0 bytes)." << remake;
        QTest::newRow("wrong header") << "header"
                                      << "Its header lacks a recording's marks" << remake;
        QTest::newRow("random bytes") << "random"
                                      << "Its header lacks a recording's marks" << remake;
        QTest::newRow("no read permission")
            << "unreadable"
            << "It cannot be opened for reading: " + QString::fromLocal8Bit(std::strerror(EACCES))
            << "Check that your user may read it and that its disk is attached.";
    }
    void refusedRecordingVerdict()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QFETCH(QString, advice);
        const QString path = dir.filePath(QStringLiteral("run ") + kind + QStringLiteral(".bin"));
        QFile::remove(path);
        {
            // Four records of 64-byte frames, 50 ms apart.
            recHeader_t h;
            h.productCode = 6400;
            h.frameSize = 64;
            QByteArray bytes(recording::FileHeaderSize, '\0');
            recording::packHeader(h, reinterpret_cast<unsigned char *>(bytes.data()));
            for (int k = 0; k < 4; ++k) {
                QByteArray record(8 + 64, '\0');
                record[0] = char(50 * k);
                record[8 + recording::FrameCounterOffset] = char(k + 1);
                bytes += record;
            }
            if (kind == QLatin1String("cut"))
                bytes.chop(72 - 30);
            else if (kind == QLatin1String("empty"))
                bytes.clear();
            else if (kind == QLatin1String("header"))
                bytes.replace(156, 4, QByteArray(4, '\0'));
            else if (kind == QLatin1String("random"))
                for (int i = 0; i < bytes.size(); ++i)
                    bytes[i] = char((i * 1103515245u + 12345u) >> 13);
            QSaveFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit());
        }
        if (kind == QLatin1String("unreadable"))
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        // The check as the record action starts it after a save.
        recFileChecker checker;
        connect(&checker, &recFileChecker::signalFileCheckingStarted, window.get(),
                &MainWindow::slotFileCheckerStarted);
        connect(&checker, &recFileChecker::signalFileCheckingFinished, window.get(),
                &MainWindow::slotFileCheckerStopped);
        QSignalSpy finished(&checker, &recFileChecker::signalFileCheckingFinished);
        {
            WithoutPermissionOverride asUser;
            checker.startChecking(path);
        }
        QVERIFY(finished.wait(20000));
        QTRY_COMPARE_WITH_TIMEOUT(prompts.count(Prompts::Kind::Warning), 1, 20000);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(prompts.lastTitle(), QStringLiteral("File Validation"));
        const QStringList lines = prompts.lastText().split(QLatin1Char('\n'));
        QCOMPARE(lines.mid(0, 6), (QStringList{"File Validation Finished", "", QFileInfo(path).completeBaseName(), "",
                                               "", "FILE NOT VALID"}));
        QCOMPARE(lines.value(6), QDir::toNativeSeparators(path));
        QVERIFY2(lines.value(7).startsWith(reason), qPrintable(prompts.lastText()));
        QCOMPARE(lines.value(8), advice);
        QCOMPARE(lines.size(), 9);
        QVERIFY(checker.stopThread());
    }

    void headerDisplay()
    {
        window->slotSetRecordingHeaderInGUI(6400, 4000000000ull, 1, 3, 85, 9, 9, 9, 2, 3, 7, 1, 3, 85, 3, 3, 12);
        QCOMPARE(probe(*window).ui()->labelProductCodeValue1->text(), QStringLiteral("6400"));
        QCOMPARE(probe(*window).ui()->labelVMRAppValue1->text(), QStringLiteral("1.085"));
        QCOMPARE(probe(*window).ui()->labelFirmwareValue1->text(), QStringLiteral("2.007"));
        QCOMPARE(probe(*window).ui()->labelHDFValue1->text(), QStringLiteral("3.012"));
        QCOMPARE(probe(*window).ui()->labelSerialValue1->text(), QStringLiteral("4000000000"));
    }

    void playbackOpenAndClose()
    {
        probe(*window).ui()->actionPlayback->trigger();
        QVERIFY(probe(*window).playback());
        QVERIFY(probe(*window).playbackPanel());
        QVERIFY(probe(*window).cameraWidget()->isHidden());
        QVERIFY(!probe(*window).trackerConnections().isEmpty()); // played frames go through the tracker
        QVERIFY(!probe(*window).ui()->checkUseLocalTracker->isEnabled());
        // Opening again keeps the clock and joins a new panel to it.
        auto *clock = probe(*window).playback();
        probe(*window).ui()->actionPlayback->trigger();
        QCOMPARE(probe(*window).playback(), clock);
        emit probe(*window).playbackPanel()->signalPlaybackClose();
        QVERIFY(!probe(*window).playback());
        QVERIFY(!probe(*window).videoDecoder());
        QVERIFY(!probe(*window).cameraWidget()->isHidden());
        QVERIFY(probe(*window).ui()->checkUseLocalTracker->isEnabled());
    }

    // A window closed with a playback open takes the playback with it: the
    // video decoder does not outlive the dock its picture was shown in.
    void windowGoesWithPlaybackOpen()
    {
        probe(*window).ui()->actionPlayback->trigger();
        QPointer<const qVideoDecoder> decoder = probe(*window).videoDecoder();
        QVERIFY(decoder);
        QVERIFY(decoder->videoLabel()->parent());
        window.reset();
        QVERIFY(decoder.isNull());
    }
};

QTEST_MAIN(tst_recordingcontrol)
#include "tst_recordingcontrol.moc"
