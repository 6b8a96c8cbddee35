// Recording through the application as main() builds it (the composition)
// against the simulated sensor, with the operator's answers scripted: record
// about 2 s, stop and save as "run.dat" (the recording "run.dat.bin" and
// "run.dat.kprj" exist, the file passes the check with every frame counter in
// step and none lost, as the panel said); a write failure while the save
// dialog is open; a start the sensor refuses; quitting during a recording;
// the link state when the sensor dies and comes back; a name picked inside
// the temporary folder; the list handed back to the target-list boxes at the
// stop.
// test-options: SENSOR TIMEOUT 300 ASAN

#include "appfixture.h"
#include "aquisitionclass.h"
#include "composition.h"
#include "connectdriver.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "mainwrapper.h"
#include "myipaddressdialog.h"
#include "platform.h"
#include "prompts.h"
#include "qplaybackdata.h"
#include "qrecorddata.h"
#include "recordingcontroller.h"
#include "recordingnames.h"
#include "recordactivewidget.h"
#include "shotprompts.h"
#include "simulatedsensor.h"
#include "ui_mainwindow.h"
#include "ui_recordactivewidget.h"
#include "ui_myipaddressdialog.h"
#include "testdeadline.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

int refuseOutput(APIHandle_t, int) { return VMR6400_REFUSED; }

// The operator's answers, with something that happens while the save
// dialog is open (once).
class DialogPrompts : public ScriptedPrompts
{
public:
    std::function<void()> whileSaveDialogOpen;
    QString saveFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter,
                         const QString &defaultSuffix, QString *selectedFilter, bool askOverwrite) override
    {
        if (auto happen = std::exchange(whileSaveDialogOpen, nullptr))
            happen();
        return ScriptedPrompts::saveFileName(parent, caption, dir, filter, defaultSuffix, selectedFilter,
                                             askOverwrite);
    }
};

} // namespace

class tst_recordingsession : public QObject, public apptest::AppFixture<DialogPrompts>
{
    Q_OBJECT
    std::unique_ptr<ApplicationComposition> app;
    MainWindow *window = nullptr;
    std::unique_ptr<sim::SimulatedSensor> sensor; // outlives the window

    bool connectSensor()
    {
        op->answers << QStringLiteral("127.0.0.2");
        probe(*window).ui()->actionConnect1->trigger();
        return probe(*window).handle1() != nullptr;
    }
    qint64 recordedFrames() const
    {
        const qint64 size = QFileInfo(probe(*window).recordingFile().fileName()).size();
        return size < 168 ? 0 : (size - 168) / 675884;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Private temporary folders (and what the start offers) stay here.
        QVERIFY(QDir().mkpath(dir.filePath("tmp")));
        qputenv("TMPDIR", QFile::encodeName(dir.filePath("tmp")));
        isolate(ConnectOperator::Started);
        window = nullptr;
    }
    void cleanupTestCase() { release(); }
    void init()
    {
        prompts.clear();
        app = apptest::composeApplication();
        QVERIFY(app);
        window = app->mainWindow();
        probe(*window).ui()->actionRecord->setCheckable(true);
    }
    void cleanup()
    {
        app.reset();
        window = nullptr;
        sensor.reset();
    }

    void recordStopAndSave()
    {
        // A serial beyond the signed 32-bit range: shown as it is, stored as 0.
        sensor = apptest::makeSensor("127.0.0.2", 6400, 3000000000u, 20);
        QVERIFY(connectSensor());
        probe(*window).ui()->actionRecord->trigger();
        QVERIFY(probe(*window).recorder());
        QVERIFY(probe(*window).recordIndicator());
        QTRY_VERIFY_WITH_TIMEOUT(recordedFrames() >= 40, 30000); // about 2 s
        const uint32_t shownLost = probe(*window).recordIndicator()->total();

        const QString target = dir.filePath("run.dat.bin"); // a recording always ends in ".bin"
        prompts.enqueue(dir.filePath("run.dat"));
        // While the operator names the file, the status line says the
        // recording stopped, not that it runs.
        QString statusAtDialog, indicatorAtDialog;
        prompts.whileSaveDialogOpen = [&] {
            statusAtDialog = probe(*window).statusLabelRecording()->text();
            indicatorAtDialog = probe(*window).recordIndicator()->form()->lFileSize->text();
            ShotPrompts::shootScreen(QStringLiteral("recording-stopped-status"));
        };
        probe(*window).ui()->actionRecord->trigger(); // stop
        QVERIFY2(statusAtDialog.startsWith(QStringLiteral("Recording stopped: ")), qPrintable(statusAtDialog));
        QVERIFY2(!statusAtDialog.contains(QStringLiteral("active")), qPrintable(statusAtDialog));
        // Both say the size the file had when the recording stopped.
        QVERIFY2(statusAtDialog.contains(indicatorAtDialog.section(QLatin1Char(' '), 0, 0) + QStringLiteral("MB")),
                 qPrintable(statusAtDialog + " / " + indicatorAtDialog));
        QCOMPARE(probe(*window).statusLabelRecording()->text(), QString());
        QVERIFY(!probe(*window).recorder());
        QVERIFY(!probe(*window).ui()->actionRecord->isChecked());
        QVERIFY(QFileInfo::exists(target));
        QVERIFY(QFileInfo::exists(dir.filePath("run.dat.kprj")));
        // one save of the recording (after its wait for the writer, which
        // has a Cancel of its own); the project files beside it are written
        // behind progress of their own
        int saves = 0;
        for (const auto &r : prompts.records)
            saves += r.kind == Prompts::Kind::Progress && r.text == QStringLiteral("Saving the recording...");
        QCOMPARE(saves, 1);
        // the recording is still a recording: not overwritten by the project
        QTRY_VERIFY_WITH_TIMEOUT(prompts.lastTitle() == QStringLiteral("File Validation"), 30000);
        QCOMPARE(prompts.records.last().kind, Prompts::Kind::Information);
        // what the panel showed is what the check finds: none
        QVERIFY2(prompts.lastText().contains(QStringLiteral("Frames Lost:               %1\n").arg(shownLost)),
                 qPrintable(prompts.lastText()));
        QCOMPARE(shownLost, 0u);
        // the check's thread ended and its checker was freed
        QTRY_COMPARE_WITH_TIMEOUT(probe(*window).recordingController()->runningChecks(), 0, loadScaledMs(5000));

        // every frame counter follows the one before: nothing the sensor
        // sent while recording is missing
        qPlaybackData reader(nullptr);
        QVERIFY(reader.slotLoadFile(target));
        const int n = reader.getNrOfFrames();
        QVERIFY(n >= 40);
        std::vector<char> frame(675876);
        quint16 previous = 0;
        for (int k = 1; k <= n; ++k) {
            uint32_t size = uint32_t(frame.size());
            QCOMPARE(reader.readFrame(uint32_t(k), frame.data(), &size, false), 0);
            const quint16 c = qFromLittleEndian<quint16>(frame.data() + 16);
            if (k > 1)
                QCOMPARE(int(quint16(c - previous)), 1);
            previous = c;
        }
        // The header describes the sensor as the window showed it.
        const recHeader_t h = reader.getRecordingHeader();
        reader.slotCloseFile();
        const auto *ui = probe(*window).ui();
        QCOMPARE(ui->labelSerialValue1->text(), QStringLiteral("3000000000"));
        QCOMPARE(quint64(h.serialNumber), quint64(0));
        QCOMPARE(QString::number(h.productCode), ui->labelProductCodeValue1->text());
        QCOMPARE(h.productCode, 6400u);
        QCOMPARE(h.appVersionMajor, 1u);
        QCOMPARE(h.appVersionFixed, 3u);
        QCOMPARE(h.appVersionMinor, 85u);
        QCOMPARE(h.frameSize, 675876u);
        const QStringList fw = ui->labelVMRAppValue1->text().split(QLatin1Char('.'));
        QCOMPARE(fw.size(), 2);
        QCOMPARE(int(h.fwVersionMajor), fw[0].toInt());
        QCOMPARE(int(h.fwVersionMinor), fw[1].toInt());
        QCOMPARE(int(h.fwVersionFixed), fw[1].size());
        const QStringList dsp = ui->labelFirmwareValue1->text().split(QLatin1Char('.'));
        QCOMPARE(dsp.size(), 2);
        QCOMPARE(int(h.dspVersionMajor), dsp[0].toInt());
        QCOMPARE(int(h.dspVersionFixed), 3);
        QCOMPARE(int(h.dspVersionMinor), dsp[1].toInt());
        QCOMPARE(int(h.rfeVersionMajor), 0);
        QCOMPARE(int(h.rfeVersionFixed), 3);
        QCOMPARE(int(h.rfeVersionMinor), 0);
        for (uint32_t word : h.reserved)
            QCOMPARE(word, 0u);
    }

    // The project beside a recording and the one File > Save writes are the
    // same bytes for the same site (but the date they were written), a value
    // stored with more decimals than either writes included.
    void projectBesideTheRecordingIsFileSave()
    {
        const QString site = dir.filePath("site.kprj");
        prompts.enqueue(site);
        probe(*window).ui()->actionSave_Configuration_to_File->trigger();
        QFile f(site);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(f.readAll());
        f.close();
        const QRegularExpression posX(QStringLiteral("Background_PosX=\"[^\"]*\""));
        QVERIFY(text.contains(posX));
        text.replace(posX, QStringLiteral("Background_PosX=\"-12.3450\""));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
        f.close();
        prompts.enqueue(site);
        probe(*window).ui()->actionLoad_Configuration_from_File->trigger();

        sensor = apptest::makeSensor("127.0.0.2", 6400, 8, 20);
        QVERIFY(connectSensor());
        probe(*window).ui()->actionRecord->trigger();
        QVERIFY(probe(*window).recorder());
        QTRY_VERIFY_WITH_TIMEOUT(recordedFrames() >= 5, 30000);
        prompts.enqueue(dir.filePath("beside.bin"));
        probe(*window).ui()->actionRecord->trigger(); // stop and save
        QVERIFY(!probe(*window).recorder());
        const QString saved = dir.filePath("saved.kprj");
        prompts.enqueue(saved);
        probe(*window).ui()->actionSave_Configuration_to_File->trigger();

        auto bytes = [](const QString &name) {
            QFile file(name);
            if (!file.open(QIODevice::ReadOnly))
                return QString();
            return QString::fromUtf8(file.readAll()).replace(QRegularExpression(QStringLiteral("date=\"[^\"]*\"")),
                                                             QString());
        };
        const QString beside = bytes(dir.filePath("beside.kprj"));
        QVERIFY(!beside.isEmpty());
        QVERIFY2(beside.contains(QStringLiteral("Background_PosX=\"-12.35\"")),
                 qPrintable(beside.mid(beside.indexOf(QStringLiteral("Background_PosX")), 40)));
        QVERIFY(beside == bytes(saved));
        QTRY_VERIFY_WITH_TIMEOUT(prompts.lastTitle() == QStringLiteral("File Validation"), 30000);
    }

    // A write failure reported while the save dialog is open (sent before
    // the stop detached the recorder) finds the stop under way: the
    // recording is saved once, under the name given.
    void writeFailureWhileTheSaveDialogIsOpen()
    {
        sensor = apptest::makeSensor("127.0.0.2", 6400, 7, 20);
        QVERIFY(connectSensor());
        probe(*window).ui()->actionRecord->trigger();
        QVERIFY(probe(*window).recorder());
        QTRY_VERIFY_WITH_TIMEOUT(recordedFrames() >= 5, 30000);
        aquisitionClass *worker = probe(*window).aquisition();
        QVERIFY(worker);
        prompts.whileSaveDialogOpen = [worker] {
            emit worker->signalCannotRecord(QStringLiteral("No space left on device"));
        };
        prompts.enqueue(dir.filePath("during"));
        probe(*window).ui()->actionRecord->trigger(); // stop
        QVERIFY(!prompts.whileSaveDialogOpen);
        QVERIFY(!probe(*window).recorder());
        QVERIFY(!probe(*window).ui()->actionRecord->isChecked());
        QVERIFY(QFileInfo(dir.filePath("during.bin")).size() >= 168 + 5 * 675884);
        QCOMPARE(prompts.count(Prompts::Kind::SaveFile), 1);
    }

    void refusedStartStartsNothing()
    {
        AcquisitionCalls calls;
        calls.setTargetListOutput = refuseOutput;
        // the worker made by the connect uses it
        probe(*window).setAcquisitionMaker([calls](APIHandle_t h1, APIHandle_t h2) {
            return new aquisitionClass(h1, h2, calls);
        });
        sensor = apptest::makeSensor("127.0.0.2", 6400, 0, 20);
        QVERIFY(connectSensor());
        probe(*window).ui()->actionRecord->trigger();
        QVERIFY(!probe(*window).recorder());
        QVERIFY(!probe(*window).recordIndicator());
        QVERIFY(!probe(*window).ui()->actionRecord->isChecked());
        QCOMPARE(prompts.records.last().kind, Prompts::Kind::Critical);
        QCOMPARE(prompts.lastText(),
                 QStringLiteral("Could not start the recording: Sensor 1 did not switch its target list on."));
        const QStringList left = QDir(platform::privateTempFolder()).entryList({"*_dataStream.bin"});
        QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
    }

    void quittingAsksToSave()
    {
        sensor = apptest::makeSensor("127.0.0.2", 6400, 0, 20);
        QVERIFY(connectSensor());
        probe(*window).ui()->actionRecord->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(recordedFrames() >= 3, 20000);
        prompts.enqueue(int(QMessageBox::Cancel));
        QVERIFY(!window->confirmQuit());
        QVERIFY(probe(*window).recorder()); // still recording
        QCOMPARE(prompts.records.last().kind, Prompts::Kind::Question);
        prompts.enqueue(int(QMessageBox::Yes));
        prompts.enqueue(dir.filePath("atquit.bin"));
        QCloseEvent close; // the window's close
        QApplication::sendEvent(app->window(), &close);
        QVERIFY(close.isAccepted());
        QVERIFY(!probe(*window).recorder());
        QVERIFY(QFileInfo(dir.filePath("atquit.bin")).size() >= 168 + 3 * 675884);
        QTRY_VERIFY_WITH_TIMEOUT(prompts.lastTitle() == QStringLiteral("File Validation"), 30000);
    }

    // A name picked inside the program's own temporary folder (it goes at
    // exit) is not where the recording stays: it is saved in the data
    // folder instead, and the operator is told where.
    void savedIntoTheTemporaryFolder()
    {
        sensor = apptest::makeSensor("127.0.0.2", 6400, 0, 20);
        QVERIFY(connectSensor());
        probe(*window).ui()->actionRecord->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(recordedFrames() >= 3, 20000);
        const QString own = probe(*window).recordingFile().fileName();
        QVERIFY(own.startsWith(platform::privateTempFolder()));
        const QString target = QFileInfo(own).absolutePath() + QStringLiteral("/picked.bin");
        prompts.enqueue(target);
        probe(*window).ui()->actionRecord->trigger(); // stop
        QVERIFY(!probe(*window).recorder());
        QVERIFY(!QFileInfo::exists(target));
        const QString kept = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
            + QStringLiteral("/recordings/") + QFileInfo(own).fileName();
        QVERIFY(QFileInfo(kept).size() >= 168 + 3 * 675884);
        bool told = false;
        for (const auto &r : prompts.records)
            told = told || (r.kind == Prompts::Kind::Critical && r.text.contains(target) && r.text.contains(kept));
        QVERIFY(told);
        QTRY_VERIFY_WITH_TIMEOUT(prompts.lastTitle() == QStringLiteral("File Validation"), 30000);
        QFile::remove(kept);
        QFile::remove(recording::projectNameFor(kept));
    }

    // The stop hands the list back to what the target-list boxes show: the
    // sensor they switch (Sensor 2 when it is connected alone) streams the
    // list the ticked box names again, and the recording's other list stops.
    void stopGivesTheListBackToTheBoxes_data()
    {
        QTest::addColumn<int>("sensorIndex");
        QTest::addColumn<bool>("recordFull");
        QTest::addColumn<bool>("boxFull");
        QTest::newRow("Sensor 1, full list recorded, reduced shown") << 0 << true << false;
        QTest::newRow("Sensor 2 alone, full list recorded, reduced shown") << 1 << true << false;
        QTest::newRow("Sensor 2 alone, reduced list recorded, full shown") << 1 << false << true;
    }
    void stopGivesTheListBackToTheBoxes()
    {
        QFETCH(int, sensorIndex);
        QFETCH(bool, recordFull);
        QFETCH(bool, boxFull);
        const QString address = sensorIndex == 0 ? QStringLiteral("127.0.0.2") : QStringLiteral("127.0.0.3");
        sensor = apptest::makeSensor(qPrintable(address), 6400, 0, 20);
        Ui::MainWindow *ui = probe(*window).ui();
        op->answers << address;
        (sensorIndex == 0 ? ui->actionConnect1 : ui->actionConnect2)->trigger();
        QVERIFY(probe(*window).connection()->handle(uint8_t(sensorIndex)));
        QCheckBox *box = boxFull ? ui->checkShowTargetsFull : ui->checkShowTargets;
        box->setVisible(true);
        box->click();
        QVERIFY(box->isChecked());
        const unsigned short shownPort = boxFull ? 60910 : 60911;
        const unsigned short otherPort = boxFull ? 60911 : 60910;
        QTRY_COMPARE_WITH_TIMEOUT(sensor->stream(shownPort)->clientCount(), 1, loadScaledMs(10000));
        ui->checkRecordFull->setChecked(recordFull);

        ui->actionRecord->trigger();
        QVERIFY(probe(*window).recorder());
        QTRY_COMPARE_WITH_TIMEOUT(sensor->stream(recordFull ? 60910 : 60911)->clientCount(), 1, loadScaledMs(10000));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(probe(*window).recordingFile().fileName()).size() > 168, 20000);
        prompts.enqueue(dir.filePath(QStringLiteral("handback-%1.bin").arg(QTest::currentDataTag()).replace(' ', '_')));
        ui->actionRecord->trigger(); // stop
        QVERIFY(!probe(*window).recorder());
        QVERIFY(box->isChecked());
        QTRY_COMPARE_WITH_TIMEOUT(sensor->stream(shownPort)->clientCount(), 1, loadScaledMs(10000));
        QTRY_COMPARE_WITH_TIMEOUT(sensor->stream(otherPort)->clientCount(), 0, loadScaledMs(10000));
        QTRY_VERIFY_WITH_TIMEOUT(prompts.lastTitle() == QStringLiteral("File Validation"), 30000);
    }

    void linkStateWhenTheSensorDies()
    {
        probe(*window).setAcquisitionMaker([](APIHandle_t h1, APIHandle_t h2) {
            return new aquisitionClass(h1, h2, AcquisitionCalls(), 500);
        });
        sensor = apptest::makeSensor("127.0.0.2", 6400, 0, 20);
        QVERIFY(connectSensor());
        QCOMPARE(probe(*window).statusLabelSensor1()->text(), QStringLiteral("Sensor 1: Connected to 127.0.0.2"));
        // Healthy streaming raises no read failure: over three object lists
        // read (about three seconds, six times the silence limit).
        int objectLists = 0;
        QObject counting;
        QObject::connect(probe(*window).aquisition(), &aquisitionClass::signalObjectList, &counting,
                         [&objectLists] { ++objectLists; }, Qt::QueuedConnection);
        QTRY_VERIFY_WITH_TIMEOUT(objectLists >= 3, 20000);
        QVERIFY(!probe(*window).statusLabelMessage()->text().contains(QStringLiteral("Could not get Objectlist!")));
        QCOMPARE(probe(*window).statusLabelSensor1()->text(), QStringLiteral("Sensor 1: Connected to 127.0.0.2"));

        sensor.reset(); // the sensor dies
        QTRY_COMPARE_WITH_TIMEOUT(probe(*window).statusLabelSensor1()->text(),
                                  QStringLiteral("Sensor 1: no data from 127.0.0.2, reconnecting"), 15000);
        sensor = apptest::makeSensor("127.0.0.2", 6400, 0, 20); // and comes back
        QTRY_COMPARE_WITH_TIMEOUT(probe(*window).statusLabelSensor1()->text(),
                                  QStringLiteral("Sensor 1: Connected to 127.0.0.2"), 60000);
    }
};

QTEST_MAIN(tst_recordingsession)
#include "tst_recordingsession.moc"
