// The small windows: the recording indicator (file size, lost frames, timers
// and stop), the two sensor choice dialogs, and the upload dialog against a
// scripted sensor API (modes, refusals, a failure part-way, a stalled
// transfer, success).

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "playbackselection.h"
#include "prompts.h"
#include "recordactivewidget.h"
#include "recordselection.h"
#include "rectestutil.h"
#include "ui_playbackselection.h"
#include "ui_recordactivewidget.h"
#include "ui_recordselection.h"
#include "ui_uploaddialog.h"
#include "uploaddialog.h"

#include <atomic>
#include <ctime>
#include <memory>

#include <QTimer>

// Drives the indicator, the two choice dialogs and the upload dialog through their forms, slots
// and signals, and compares label texts, button states and prompts with exact values. One
// ScriptedPrompts answers for the whole class and is cleared before each test and data row, so a
// test can count the prompts it caused. The upload tests swap the dialog's Api for lambdas before
// they click OK; that click returns only once the dialog has finished, so the checks follow it
// directly. Qt Test runs the slots in declaration order, which keeps the quitting test at the end.
class tst_recordingdialogs : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    ScriptedPrompts prompts;

    // The lambdas from api() capture this, so a test declares its ScriptedApi before the dialog,
    // which is then destroyed first.
    struct ScriptedApi {
        int getModeResult = 0, setModeResult = 0, uploadResult = 0;
        uint8_t mode = 0;
        QList<int> setModes;
        QList<QPair<int, int>> statuses;   // progress, error; the last repeats
        QByteArray uploadedName;
        // Links two calls: the cancel sets it and a later status poll reads it, possibly on
        // another thread.
        std::atomic<bool> cancelled{false};
        int polls = 0;
        uploaddialog::Api api()
        {
            uploaddialog::Api a;
            a.getPlaybackMode = [this](APIHandle_t, uint8_t *m) { *m = mode; return getModeResult; };
            a.setPlaybackMode = [this](APIHandle_t, uint8_t m) { setModes << m; return setModeResult; };
            // Assigning to the QByteArray copies the characters, so the name can still be compared
            // after the dialog's own buffer is gone.
            a.uploadRecordedFile = [this](APIHandle_t, const char *name) { uploadedName = name; return uploadResult; };
            a.getUploadStatus = [this](APIHandle_t, uint8_t *p, int32_t *e) {
                // With three entries the polls read index 0, 1, 2, 2 and so on. An empty list
                // gives index -1, for which value() returns the pair 0, 0. Once cancelled is set
                // the scripted progress goes on, but the error is replaced.
                const auto s = statuses.value(std::min(polls++, int(statuses.size()) - 1));
                *p = uint8_t(s.first);
                *e = cancelled ? int32_t(VMR6400_TRANSFER_CANCELLED) : s.second;
                return 0;
            };
            // Only raises the flag; the dialog learns that the transfer ended from its next status
            // poll.
            a.cancelTransfers = [this](APIHandle_t) {
                cancelled = true;
                return 0;
            };
            return a;
        }
    };

private slots:
    void initTestCase()
    {
        rectest::isolate();
        Prompts::install(&prompts);
    }
    void cleanupTestCase() { Prompts::install(nullptr); }
    // Runs before each data row too; without it the single prompt expected by upload() would add
    // up from row to row.
    void init() { prompts.clear(); }

    void indicator()
    {
        const QString file = dir.filePath("growing.bin");
        recordActiveWidget missing(dir.filePath("none.bin"), false);
        // Calls the slot by name at once, in this thread, so the test need not wait for the timer.
        // A file that does not exist counts as size zero.
        QMetaObject::invokeMethod(&missing, "slotGetFileSize");
        QCOMPARE(missing.form()->lFileSize->text(), QString("0.0 MB"));
        QCOMPARE(missing.pos(), QPoint(80, 80));
        // isHidden() reads the label's own hidden flag, so the check does not depend on the window
        // being shown. The constructor's second argument decides it: false here, true for the next
        // widget.
        QVERIFY(missing.form()->labelPlotinfo->isHidden());
        // 1572864 bytes are 1.5 times 1048576, so the expected "1.5 MB" also fixes the unit at
        // 1048576 bytes; decimal megabytes would give 1.6.
        QVERIFY(rectest::writeFile(file, QByteArray(1048576 + 524288, 'x')));
        recordActiveWidget w(file, true);
        QVERIFY(!w.form()->labelPlotinfo->isHidden());
        // Not modal (the quit question must reach the main window); its guard
        // keeps the other windows' input away instead.
        QCOMPARE(w.windowModality(), Qt::NonModal);
        QMetaObject::invokeMethod(&w, "slotGetFileSize");
        QCOMPARE(w.form()->lFileSize->text(), QString("1.5 MB"));
        // The slot takes newly lost frames, not a total: 3 and then 4 make 7.
        w.slotFramesLost(3);
        w.slotFramesLost(4);
        QCOMPARE(w.form()->labelLostFrames->text(), QString("Lost Frames: 7"));
        w.slotCounterRestart();                            // counted apart, never as lost
        QCOMPARE(w.form()->labelLostFrames->text(), QString("Lost Frames: 7, restarts: 1"));
        // The reason has to survive later updates of the label: the next lost frame raises 7 to 8
        // and the text in brackets stays.
        w.slotWriteFailed(QStringLiteral("disk full"));
        w.slotFramesLost(1);
        QCOMPARE(w.form()->labelLostFrames->text(), QString("Lost Frames: 8, restarts: 1 (cannot write: disk full)"));
        w.slotWriteFailed(QString());                      // writing works again
        QCOMPARE(w.form()->labelLostFrames->text(), QString("Lost Frames: 8, restarts: 1"));
        // The longest gap comes in milliseconds and is shown in seconds with one decimal: 5240
        // becomes 5.2.
        w.slotGaps(2, 5240);                               // a line of its own
        QCOMPARE(w.form()->labelLostFrames->text(), QString("Lost Frames: 8, restarts: 1\ngaps: 2 (longest 5.2 s)"));
        // Read first, so the test holds for either starting state. No event loop runs between here
        // and the comparison, so the icon timer cannot toggle it as well.
        const bool enabled = w.form()->lPicture->isEnabled();
        QMetaObject::invokeMethod(&w, "slotIconAnimate");
        QCOMPARE(w.form()->lPicture->isEnabled(), !enabled);
        bool timersStoppedFirst = false;
        // Looks at the timers during the emission itself. A check after the click would show only
        // that they stopped, not that they stopped before the receivers ran. The flag also stays
        // false if the signal never comes.
        connect(&w, &recordActiveWidget::signalRecordingStop, this,
                [&] { timersStoppedFirst = !w.fileSizeTimer.isActive() && !w.iconTimer.isActive(); });
        // Makes sure there is a running timer to stop, else the check after the click could pass
        // for nothing.
        QVERIFY(w.fileSizeTimer.isActive());
        w.form()->pbStop->click();
        QVERIFY(timersStoppedFirst);
    }

    void choiceDialogs()
    {
        recordselection source(nullptr);
        QCOMPARE(source.windowTitle(), QString("Recording source"));
        QCOMPARE(source.ui->comboBoxSelection->currentText(), QString("Sensor 1"));
        QCOMPARE(source.ui->comboBoxSelection->count(), 2);
        // The dialog is never executed; the click alone has to set the result.
        source.ui->pushButtonOk->click();
        QCOMPARE(source.result(), int(QDialog::Accepted));
        playbackselection destination(nullptr);
        QCOMPARE(destination.windowTitle(), QString("Playback destination"));
        QCOMPARE(destination.ui->comboBoxSelection->itemText(1), QString("Sensor 2"));
    }

    void upload_data()
    {
        // getMode and upload are the return codes of the scripted calls, and statuses holds
        // progress:error pairs separated by commas. setModes is the expected number of mode
        // changes, progress the value at which the bar must be left.
        QTest::addColumn<QString>("file");
        QTest::addColumn<uint>("mode");
        QTest::addColumn<int>("getMode");
        QTest::addColumn<int>("upload");
        QTest::addColumn<QString>("statuses");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("setModes");
        QTest::addColumn<int>("progress");
        QTest::newRow("no file") << "" << 0u << 0 << 0 << "" << "Verdanta" << "Please select a recorded file!" << 0 << 0;
        // A failed mode query ends the attempt before the mode is set.
        QTest::newRow("mode unreadable") << "r.bin" << 0u << 27 << 0 << "" << "Verdanta SE" << "Can not get playback mode status." << 0 << 0;
        QTest::newRow("too large") << "r.bin" << 0u << 0 << 13 << "" << "Verdanta SE" << "File size bigger than 3GB. Please upload a file < 3GB." << 0 << 0;
        // Mode 1 has to be set to 0 before the upload, so one change is expected although the
        // upload itself is then refused.
        QTest::newRow("refused") << "r.bin" << 1u << 0 << 12 << "" << "Verdanta SE" << "Can not upload recorded file!\nr.bin: the file cannot be read or written" << 1 << 0;
        // The bar keeps the last progress, 40, when the error arrives; it does not fall back to 0.
        QTest::newRow("error part-way") << "r.bin" << 0u << 0 << 0 << "10:0,40:0,40:22" << "Verdanta SE" << "Error while uploading file! Please try again.\nr.bin: the sensor refused or broke off the transfer" << 0 << 40;
        // Slow is not stalled: the percent stands still for many polls, and
        // only the API's own stall state ends the upload.
        QTest::newRow("slow, then stalled") << "r.bin" << 0u << 0 << 0 << "10:0,30:0,30:0,30:0,30:0,30:0,30:0,30:0,30:0,30:0,30:0,30:0,30:21" << "Verdanta SE" << "Error while uploading file! Please try again.\nr.bin: no data for 10 s" << 0 << 30;
        QTest::newRow("success") << "r.bin" << 1u << 0 << 0 << "0:0,50:0,100:0" << "Verdanta SE" << "Upload successful!" << 1 << 100;
    }
    void upload()
    {
        QFETCH(QString, file);
        QFETCH(uint, mode);
        QFETCH(int, getMode);
        QFETCH(int, upload);
        QFETCH(QString, statuses);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(int, setModes);
        QFETCH(int, progress);
        ScriptedApi scripted;
        scripted.mode = uint8_t(mode);
        scripted.getModeResult = getMode;
        scripted.uploadResult = upload;
        // "10:0,40:22" becomes the pairs (10, 0) and (40, 22). Skipping empty parts leaves the
        // list empty for rows without statuses.
        for (const QString &s : statuses.split(',', Qt::SkipEmptyParts))
            scripted.statuses << qMakePair(s.section(':', 0, 0).toInt(), s.section(':', 1, 1).toInt());
        uploaddialog dialog(nullptr, nullptr);
        dialog.api = scripted.api();
        dialog.pollIntervalMs = 5;
        QCOMPARE(dialog.windowTitle(), QString("Upload recorded file to system"));
        // No test writes r.bin: the scripted API takes only the name, so the dialog has to get
        // through without the file existing.
        dialog.form()->lineEditRecordFilePath->setText(file.isEmpty() ? QString() : dir.filePath(file));
        dialog.form()->pushButtonOk->click();
        QCOMPARE(prompts.records.size(), 1);
        QCOMPARE(prompts.lastTitle(), title);
        QCOMPARE(prompts.lastText(), text);
        QCOMPARE(scripted.setModes.size(), setModes);
        if (setModes)
            QCOMPARE(scripted.setModes.first(), 0);
        QCOMPARE(dialog.form()->progressBar->value(), progress);
        QVERIFY(dialog.form()->pushButtonOk->isEnabled());
        QVERIFY(dialog.form()->pushButtonCancel->isEnabled());
        if (upload == 0 && getMode == 0 && !file.isEmpty())
            QCOMPARE(QString::fromUtf8(scripted.uploadedName), dir.filePath(file));
    }

    // Cancel during an upload cancels it on the connection; the dialog names
    // the file and the reason, and is ready for the next upload.
    void uploadCancelled()
    {
        ScriptedApi scripted;
        // The last pair repeats without an error and below 100, so this upload can end only
        // through the cancel.
        scripted.statuses << qMakePair(10, 0) << qMakePair(20, 0);
        uploaddialog dialog(nullptr, nullptr);
        dialog.api = scripted.api();
        dialog.pollIntervalMs = 5;
        dialog.form()->lineEditRecordFilePath->setText(dir.filePath("r.bin"));
        prompts.clear();
        // Queued before the click on OK, because that click does not return until the upload is
        // over; the timer fires in the event loop running inside it.
        QTimer::singleShot(200, &dialog, [&] {
            QVERIFY(dialog.form()->pushButtonCancel->isEnabled());
            dialog.form()->pushButtonCancel->click();
        });
        dialog.form()->pushButtonOk->click();
        QVERIFY(scripted.cancelled.load());
        // One prompt in all: Cancel asks no question of its own, and the outcome is reported once.
        QCOMPARE(prompts.records.size(), 1);
        QCOMPARE(prompts.lastText(), QString("The upload was cancelled.\nr.bin: cancelled"));
        QVERIFY(dialog.form()->pushButtonOk->isEnabled());
    }

    // The application quits during an upload the sensor does not let go of:
    // the dialog cancels it and waits its short grace asleep (once the
    // application quits every loop leaves at once), then reports the cancel.
    // Last: after quit() no event loop of this process runs again.
    void uploadAtQuitWaitsAsleep()
    {
        // The stand-in outlives this test in the worker: it owns its state.
        struct Held {
            std::atomic<bool> cancelAsked{false};
            std::atomic<bool> release{false};
        };
        // The status and cancel lambdas each hold a copy of the pointer, so the state lives as
        // long as the last copy of the Api that uses it.
        auto held = std::make_shared<Held>();
        uploaddialog::Api a;
        a.getPlaybackMode = [](APIHandle_t, uint8_t *m) { *m = 0; return 0; };
        a.setPlaybackMode = [](APIHandle_t, uint8_t) { return 0; };
        a.uploadRecordedFile = [](APIHandle_t, const char *) { return 0; };
        // Keeps reporting 10 percent and no error even after the cancel was asked for, until
        // release is set.
        a.getUploadStatus = [held](APIHandle_t, uint8_t *p, int32_t *e) {
            *p = 10;
            *e = held->release ? int32_t(VMR6400_TRANSFER_CANCELLED) : 0;
            return 0;
        };
        a.cancelTransfers = [held](APIHandle_t) {
            held->cancelAsked = true;
            return 0;
        };
        uploaddialog dialog(nullptr, nullptr);
        dialog.api = a;
        dialog.pollIntervalMs = 5;
        dialog.form()->lineEditRecordFilePath->setText(dir.filePath("r.bin"));
        prompts.clear();
        // Fires inside the click below, while the upload is still being polled.
        QTimer::singleShot(200, qApp, &QCoreApplication::quit);
        timespec cpu0{}, cpu1{};
        // This clock counts only the calling thread's CPU time: sleeping adds almost nothing,
        // while a wait that spins through event loops would show up in full.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
        dialog.form()->pushButtonOk->click();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
        // Set only after the click has returned, which proves that the dialog gave up waiting by
        // itself. From now on a worker still polling sees the cancelled status and can end.
        held->release = true;
        // The nanosecond part may be negative: from 1 s 900000000 ns to 2 s 100000000 ns is 1000 -
        // 800 = 200 ms.
        const double cpuMs = double(cpu1.tv_sec - cpu0.tv_sec) * 1e3 + double(cpu1.tv_nsec - cpu0.tv_nsec) / 1e6;
        QVERIFY(held->cancelAsked.load());
        QVERIFY2(cpuMs < 300, qPrintable(QString("%1 ms of CPU in the GUI thread").arg(cpuMs)));
        QCOMPARE(prompts.lastText(), QString("The upload was cancelled.\nr.bin: cancelled"));
    }
};

// Creates one application object for all the tests, so a quit in one of them reaches every test
// after it.
QTEST_MAIN(tst_recordingdialogs)
#include "tst_recordingdialogs.moc"
