// Recording through the main window against the simulated sensor, with the
// operator's answers scripted: record about 2 s, stop and save as "run.dat"
// (the recording and "run.kprj" exist, the file passes the check with every
// frame counter in step and none lost, as the panel said); a start the sensor
// refuses; quitting during a recording; and the link state when the sensor
// dies and comes back.
// test-options: SENSOR TIMEOUT 300

#include "aquisitionclass.h"
#include "connectdriver.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "myipaddressdialog.h"
#include "platform.h"
#include "prompts.h"
#include "qplaybackdata.h"
#include "qrecorddata.h"
#include "recordactivewidget.h"
#include "simulatedsensor.h"
#include "ui_mainwindow.h"
#include "ui_myipaddressdialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

int refuseOutput(APIHandle_t, int) { return VMR6400_REFUSED; }

} // namespace

class tst_recordingsession : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    ScriptedPrompts prompts;
    apptest::ConnectDialogOperator *op = nullptr;
    std::unique_ptr<MainWindow> window;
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
        apptest::isolateApplication(dir);
        Prompts::install(&prompts);
        op = new apptest::ConnectDialogOperator;
        window = nullptr;
    }
    void cleanupTestCase()
    {
        delete op;
        Prompts::install(nullptr);
        platform::setApplicationFolder(QString());
    }
    void init()
    {
        prompts.clear();
        window = std::make_unique<MainWindow>(nullptr, 6400, brandingStandard);
        probe(*window).ui()->actionRecord->setCheckable(true);
    }
    void cleanup()
    {
        window.reset();
        sensor.reset();
    }

    void recordStopAndSave()
    {
        sensor = apptest::makeSensor("127.0.0.2", 6400, 0, 20);
        QVERIFY(connectSensor());
        probe(*window).ui()->actionRecord->trigger();
        QVERIFY(probe(*window).recorder());
        QVERIFY(probe(*window).recordIndicator());
        QTRY_VERIFY_WITH_TIMEOUT(recordedFrames() >= 40, 30000); // about 2 s
        const uint32_t shownLost = probe(*window).recordIndicator()->total();

        const QString target = dir.filePath("run.dat");
        prompts.enqueue(target);
        probe(*window).ui()->actionRecord->trigger(); // stop
        QVERIFY(!probe(*window).recorder());
        QVERIFY(!probe(*window).ui()->actionRecord->isChecked());
        QVERIFY(QFileInfo::exists(target));
        QVERIFY(QFileInfo::exists(dir.filePath("run.kprj")));
        QCOMPARE(prompts.count(Prompts::Kind::Progress), 1);
        // the recording is still a recording: not overwritten by the project
        QTRY_VERIFY_WITH_TIMEOUT(prompts.lastTitle() == QStringLiteral("File Validation"), 30000);
        QCOMPARE(prompts.records.last().kind, Prompts::Kind::Information);
        // what the panel showed is what the check finds: none
        QVERIFY2(prompts.lastText().contains(QStringLiteral("Frames Lost:               %1\n").arg(shownLost)),
                 qPrintable(prompts.lastText()));
        QCOMPARE(shownLost, 0u);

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
        reader.slotCloseFile();
        const recHeader_t h = reader.getRecordingHeader();
        Q_UNUSED(h);
    }

    void refusedStartStartsNothing()
    {
        AcquisitionCalls calls;
        calls.setTargetListOutput = refuseOutput;
        // the worker made by the connect uses it
        probe(*window).makeAcquisition() = [calls](APIHandle_t h1, APIHandle_t h2) {
            return new aquisitionClass(h1, h2, calls);
        };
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
        QCloseEvent close;
        QApplication::sendEvent(window.get(), &close);
        QVERIFY(close.isAccepted());
        QVERIFY(!probe(*window).recorder());
        QVERIFY(QFileInfo(dir.filePath("atquit.bin")).size() >= 168 + 3 * 675884);
        QTRY_VERIFY_WITH_TIMEOUT(prompts.lastTitle() == QStringLiteral("File Validation"), 30000);
    }

    void linkStateWhenTheSensorDies()
    {
        probe(*window).makeAcquisition() = [](APIHandle_t h1, APIHandle_t h2) {
            return new aquisitionClass(h1, h2, AcquisitionCalls(), 500);
        };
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
