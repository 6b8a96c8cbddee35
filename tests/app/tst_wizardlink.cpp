// The configuration wizard inside the main window: the Configuration action
// opens it over the site plan (units, welcome page, not while recording),
// its edits reach the site plan and the answers fill it, its send request
// reaches the window's send slot and ends in a result, a project load fills
// its lists and the pages reached with Next, and the connect road keeps its
// sensors current against simulated sensors (hidden while connecting,
// "Sensor 2" offered once the second sensor is connected, no handle kept for
// a sensor that is gone).
// test-options: SENSOR TIMEOUT 300 ASAN

#include "inclination.h"
#include "usersettings.h"
#include "ktl_interface.h"
#include "ktl_parameter.h"
#include "connectdriver.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "myipaddressdialog.h"
#include "platform.h"
#include "prompts.h"
#include "simulatedsensor.h"
#include "swplot.h"
#include "ui_mainwindow.h"
#include "ui_myipaddressdialog.h"
#include "ui_wizard.h"
#include "wizard.h"
#include "testdeadline.h"

#include <QApplication>
#include <QProgressBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstring>
#include <memory>

namespace {

// Notes where the wizard's progress bar stands whenever a result box opens:
// that is what the operator sees beside the result.
class BarWatchingPrompts : public ScriptedPrompts
{
public:
    QProgressBar *bar = nullptr;
    QList<int> barAtResult;
    QMessageBox::StandardButton information(QWidget *parent, const QString &title, const QString &text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton) override
    {
        if (bar)
            barAtResult << bar->value();
        return ScriptedPrompts::information(parent, title, text, buttons, defaultButton);
    }
};

void makeZone(swplot &plan, int s, int i)
{
    sw_eventzones_t &z = plan.sensors[s].eventZones[i];
    std::memset(&z, 0, sizeof(z));
    z.enable = 1;
    z.nrOfZonePoints = 4;
    z.zonePoints[0] = {100, 100};
    z.zonePoints[1] = {200, 100};
    z.zonePoints[2] = {200, 200};
    z.zonePoints[3] = {100, 200};
    const QByteArray name = "Crossing";
    std::memcpy(z.zoneName, name.constData(), size_t(name.size()));
    z.zoneNameLength = uint8_t(name.size());
}

} // namespace

class tst_wizardlink : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    ScriptedPrompts prompts;
    apptest::ConnectDialogOperator *op = nullptr;
    std::vector<std::unique_ptr<sim::SimulatedSensor>> sensors; // outlive the window
    std::unique_ptr<MainWindow> window;

    bool connectSensor(int sensor, const QString &address)
    {
        op->answers << address;
        (sensor == 0 ? probe(*window).ui()->actionConnect1 : probe(*window).ui()->actionConnect2)->trigger();
        return (sensor == 0 ? probe(*window).handle1() : probe(*window).handle2()) != nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
        platform::setApplicationFolder(dir.path());
        Prompts::install(&prompts);
        op = new apptest::ConnectDialogOperator;
    }
    void cleanupTestCase()
    {
        delete op;
        Prompts::install(nullptr);
        platform::setApplicationFolder(QString());
    }
    void init()
    {
        QSettings store = platform::openSettings(platform::SettingsStore::Application);
        store.clear();
        store.setValue(QStringLiteral("CheckUpdate"), 0);
        store.sync();
        prompts.clear();
    }
    void cleanup()
    {
        window.reset();
        sensors.clear();
    }

    // The Configuration action opens the wizard on its welcome page, on top
    // of the site plan, with its lengths in the plan's unit; in feet the
    // plan's reference length follows the length the wizard shows.
    void opensWithUnits_data()
    {
        QTest::addColumn<int>("distanceUnit");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<float>("referenceLength");
        QTest::newRow("metres") << 0 << " m" << 10.0f;
        QTest::newRow("feet") << 2 << " feet" << 3.048f;
    }
    void opensWithUnits()
    {
        QFETCH(int, distanceUnit);
        QFETCH(QString, suffix);
        QFETCH(float, referenceLength);
        platform::openSettings(platform::SettingsStore::Application)
            .setValue(QStringLiteral("DistanceUnit"), distanceUnit);
        window = std::make_unique<MainWindow>(nullptr, 6400, brandingStandard);
        wizard *w = probe(*window).configWizard();
        QVERIFY(w);
        QVERIFY(!w->isVisible());
        QCOMPARE(w->sitePlan, probe(*window).plot());
        w->configurationSent = 1;
        w->ui->tabWidget->setCurrentIndex(5);

        probe(*window).ui()->actionConfiguration->trigger();
        QVERIFY(w->isVisible());
        QVERIFY(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(int(w->configurationSent), 0);
        QCOMPARE(w->ui->tabWidget->currentIndex(), 0);
        QCOMPARE(w->ui->doubleSpinBoxReferenceLength->suffix(), suffix);
        QCOMPARE(w->ui->doubleSpinBoxSensorInstallationHeight->suffix(), suffix);
        QCOMPARE(w->ui->doubleSpinBoxSensorMoveValue->suffix(), suffix);
        QCOMPARE(probe(*window).plot()->referenceLength, referenceLength);
        // no sensor: the map capture gets no position
        QCOMPARE(w->gpsCoordinate1, 0.0f);
        QCOMPARE(w->gpsCoordinate2, 0.0f);
        // fixed at the size of its contents
        QCOMPARE(w->minimumSize(), w->maximumSize());
    }

    void notWhileRecording()
    {
        sensors.push_back(apptest::makeSensor("127.0.0.2", 6400, 0, 10));
        window = std::make_unique<MainWindow>(nullptr, 6400, brandingStandard);
        QVERIFY(connectSensor(0, QStringLiteral("127.0.0.2")));
        probe(*window).ui()->actionRecord->trigger();
        QVERIFY(probe(*window).recorder());
        probe(*window).ui()->actionConfiguration->trigger();
        QVERIFY(!probe(*window).configWizard()->isVisible());
        prompts.enqueue(QString()); // the save dialog cancelled: the recording is dropped
        probe(*window).ui()->actionRecord->trigger();
        QVERIFY(!probe(*window).recorder());
        probe(*window).ui()->actionConfiguration->trigger();
        QVERIFY(probe(*window).configWizard()->isVisible());
    }

    // A zone added in the wizard is made by the site plan, and the plan's
    // answer completes the wizard's list.
    void editsReachTheSitePlan()
    {
        window = std::make_unique<MainWindow>(nullptr, 6400, brandingStandard);
        wizard *w = probe(*window).configWizard();
        probe(*window).ui()->actionConfiguration->trigger();
        w->ui->toolButtonEventZoneAdd->click();
        QCOMPARE(int(probe(*window).plot()->sensors[0].eventZones[0].enable), 1);
        QCOMPARE(w->ui->comboBoxEventZones->count(), 1);
        QCOMPARE(w->ui->comboBoxEventZones->currentText(), QStringLiteral("EventZone 1"));
        QCOMPARE(w->ui->comboBoxEventZones->currentData().toInt(), 0);
        w->ui->toolButtonEventZoneRemove->click();
        QCOMPARE(int(probe(*window).plot()->sensors[0].eventZones[0].enable), 0);
    }

    // The wizard's send request reaches the window's send slot, which always
    // answers with a result the wizard shows; the connection-status request
    // is answered at once.
    void sendRequestReachesTheWindow_data()
    {
        QTest::addColumn<bool>("localTracker");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing connected") << false << 11 << int(Prompts::Kind::Critical)
                                           << "Error sending settings to sensor!";
        QTest::newRow("local tracker on") << true << 0 << int(Prompts::Kind::Information)
                                          << "Settings sent successfully! Wizard Window can be closed now.";
    }
    void sendRequestReachesTheWindow()
    {
        QFETCH(bool, localTracker);
        QFETCH(int, code);
        QFETCH(int, kind);
        QFETCH(QString, text);
        window = std::make_unique<MainWindow>(nullptr, 6400, brandingStandard);
        if (localTracker) {
            probe(*window).ui()->checkUseLocalTracker->setVisible(true);
            probe(*window).ui()->checkUseLocalTracker->click();
            QVERIFY(!probe(*window).trackerConnections().isEmpty());
            prompts.clear();
        }
        wizard *w = probe(*window).configWizard();
        probe(*window).ui()->actionConfiguration->trigger();

        QSignalSpy status(window.get(), &MainWindow::signalConnectionStatusToWizard);
        emit w->signalGetSystemConnectionStatus();
        QCOMPARE(status.size(), 1);
        QCOMPARE(status.first().at(0).toBool(), localTracker);
        QCOMPARE(status.first().at(1).toBool(), localTracker);
        QCOMPARE(w->ui->pushButtonApplySettings->isEnabled(), localTracker);

        w->ui->pushButtonApplySettings->setEnabled(true);
        QSignalSpy result(window.get(), &MainWindow::signalResultSendSettingsToSystemToWizard);
        w->ui->pushButtonApplySettings->click();
        QCOMPARE(result.size(), 1);
        QCOMPARE(result.first().at(0).toInt(), code);
        QCOMPARE(prompts.records.size(), 1);
        QCOMPARE(int(prompts.records.first().kind), kind);
        QCOMPARE(prompts.lastText(), text);
        // back to idle: the wizard can be used and closed again
        QVERIFY(w->ui->groupBoxSendStatus->isHidden());
        QVERIFY(w->ui->treeWidget->isEnabled());
        QVERIFY(w->ui->pushButtonApplySettings->isEnabled());
    }

    // A project load fills the wizard's zone list through its hooks, and
    // the file dialogs hide a shown wizard first.
    void projectLoadFillsTheWizard()
    {
        window = std::make_unique<MainWindow>(nullptr, 6400, brandingStandard);
        wizard *w = probe(*window).configWizard();
        makeZone(*probe(*window).plot(), 0, 3);
        const QString file = dir.filePath(QStringLiteral("site.kprj"));
        QVERIFY(window->writeProjectFile(file));
        std::memset(&probe(*window).plot()->sensors[0].eventZones[3], 0, sizeof(sw_eventzones_t));

        probe(*window).ui()->actionConfiguration->trigger();
        QVERIFY(w->isVisible());
        prompts.enqueue(file);
        probe(*window).ui()->actionLoad_Configuration_from_File->trigger();
        QVERIFY(!w->isVisible());
        QCOMPARE(int(probe(*window).plot()->sensors[0].eventZones[3].enable), 1);
        QCOMPARE(w->ui->comboBoxEventZones->count(), 1);
        QCOMPARE(w->ui->comboBoxEventZones->itemData(0).toInt(), 3);
    }

    // After a load, the Sensor Position page reached with Next shows the
    // loaded site, not what it showed before; the next tree click hands
    // those values to the local tracker, and nothing stale reaches the site.
    void nextShowsTheLoadedSite_data()
    {
        QTest::addColumn<int>("distanceUnit");
        QTest::addColumn<double>("shownHeight");
        QTest::newRow("metres") << 0 << 6.5;
        QTest::newRow("feet") << 2 << 6.5 * 3.28084;
    }
    void nextShowsTheLoadedSite()
    {
        QFETCH(int, distanceUnit);
        QFETCH(double, shownHeight);
        platform::openSettings(platform::SettingsStore::Application)
            .setValue(QStringLiteral("DistanceUnit"), distanceUnit);
        window = std::make_unique<MainWindow>(nullptr, 6400, brandingStandard);
        probe(*window).ui()->checkUseLocalTracker->setVisible(true);
        probe(*window).ui()->checkUseLocalTracker->click();
        QVERIFY(probe(*window).trackerInterface());
        QVERIFY(!probe(*window).trackerConnections().isEmpty());
        prompts.clear();
        swplot *plan = probe(*window).plot();
        sw_sensor_t &record = plan->sensors[0];
        record.installationHeight = 6.5f;
        record.elevationAngle = -3.0f; // tilted down: the tracker takes 3
        record.maxStopTime = 120;
        const QString file = dir.filePath(QStringLiteral("heights.kprj"));
        QVERIFY(window->writeProjectFile(file));
        record.installationHeight = 1.0f;
        record.elevationAngle = 0.0f;
        record.maxStopTime = 300;

        // The page shows the values before the load.
        wizard *w = probe(*window).configWizard();
        auto walkToSensorPosition = [w] {
            for (QPushButton *next : {w->ui->pushButtonNext1, w->ui->pushButtonNext2, w->ui->pushButtonNext3,
                                      w->ui->pushButtonNext4})
                next->click();
            return w->ui->tabWidget->currentIndex() == 4;
        };
        probe(*window).ui()->actionConfiguration->trigger();
        QVERIFY(walkToSensorPosition());
        QCOMPARE(w->ui->spinBoxMaxStopTime->value(), 300);
        w->close();
        QVERIFY(!w->isVisible());

        prompts.enqueue(file);
        probe(*window).ui()->actionLoad_Configuration_from_File->trigger();
        QCOMPARE(record.installationHeight, 6.5f);
        probe(*window).ui()->actionConfiguration->trigger();
        QVERIFY(w->isVisible());
        QVERIFY(walkToSensorPosition());
        QVERIFY2(qAbs(w->ui->doubleSpinBoxSensorInstallationHeight->value() - shownHeight) < 0.01,
                 qPrintable(QString::number(w->ui->doubleSpinBoxSensorInstallationHeight->value())));
        QCOMPARE(w->ui->doubleSpinBoxSensorElevationAngle->value(), -3.0);
        QCOMPARE(w->ui->spinBoxMaxStopTime->value(), 120);

        // A tree click pushes the site's values to the tracker.
        QTreeWidgetItem *lineals = w->ui->treeWidget->topLevelItem(1)->child(3);
        emit w->ui->treeWidget->itemClicked(lineals, 0);
        QCOMPARE(w->ui->tabWidget->currentIndex(), 8);
        float height = 0, angle = 0;
        probe(*window).trackerInterface()->parameterEditor()->slotGetInstallationHeight(&height);
        probe(*window).trackerInterface()->parameterEditor()->slotGetInstallationAngle(&angle);
        QCOMPARE(height, 6.5f);
        QCOMPARE(angle, 3.0f);
        QCOMPARE(record.installationHeight, 6.5f);
        QCOMPARE(record.elevationAngle, -3.0f);
        QCOMPARE(int(record.maxStopTime), 120);
    }

    // A project saved as "site1" is "site1.kprj": the dialog asks about that
    // file when it exists, and the load dialog's filter lists what was
    // written.
    void projectSavedUnderTheTypedNameIsListed()
    {
        window = std::make_unique<MainWindow>(nullptr, 6400, brandingStandard);
        QTemporaryDir folder;
        QFile earlier(folder.filePath(QStringLiteral("site1.kprj")));
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
        earlier.close();
        makeZone(*probe(*window).plot(), 0, 5);
        prompts.enqueue(folder.filePath(QStringLiteral("site1")));
        prompts.enqueue(int(QMessageBox::Yes));
        probe(*window).ui()->actionSave_Configuration_to_File->trigger();
        QCOMPARE(prompts.count(Prompts::Kind::Warning), 1);
        for (const ScriptedPrompts::Record &r : prompts.records) {
            if (r.kind != Prompts::Kind::Warning)
                continue;
            QCOMPARE(r.title, QStringLiteral("Save Project to file"));
            QCOMPARE(r.text, QStringLiteral("site1.kprj already exists.\nDo you want to replace it?"));
        }
        QCOMPARE(prompts.count(Prompts::Kind::Critical), 0);
        QCOMPARE(QDir(folder.path()).entryList(QStringList{QStringLiteral("*.kprj")}, QDir::Files),
                 QStringList{QStringLiteral("site1.kprj")});
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("site1.kprj")});

        std::memset(&probe(*window).plot()->sensors[0].eventZones[5], 0, sizeof(sw_eventzones_t));
        prompts.enqueue(folder.filePath(QStringLiteral("site1.kprj")));
        probe(*window).ui()->actionLoad_Configuration_from_File->trigger();
        QCOMPARE(int(probe(*window).plot()->sensors[0].eventZones[5].enable), 1);
    }

    // Typed names with dots: the project always ends in ".kprj" and keeps
    // the whole typed name; an existing file is asked about.
    void projectNames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("existing");
        QTest::newRow("run") << "run" << "run.kprj" << false;
        QTest::newRow("run.v2") << "run.v2" << "run.v2.kprj" << false;
        QTest::newRow("trial.1") << "trial.1" << "trial.1.kprj" << false;
        QTest::newRow("a.b.c") << "a.b.c" << "a.b.c.kprj" << false;
        QTest::newRow("run.kprj") << "run.kprj" << "run.kprj" << false;
        QTest::newRow("run.KPRJ") << "run.KPRJ" << "run.kprj" << false;
        QTest::newRow("trial.1 over its earlier file") << "trial.1" << "trial.1.kprj" << true;
    }
    void projectNames()
    {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        QFETCH(bool, existing);
        window = std::make_unique<MainWindow>(nullptr, 6400, brandingStandard);
        QTemporaryDir folder;
        if (existing) {
            QFile earlier(folder.filePath(written));
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier");
        }
        prompts.enqueue(folder.filePath(typed));
        prompts.enqueue(int(QMessageBox::Yes));
        probe(*window).ui()->actionSave_Configuration_to_File->trigger();
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{written});
        QStringList asked;
        for (const ScriptedPrompts::Record &r : prompts.records)
            if (r.kind == Prompts::Kind::Warning || r.kind == Prompts::Kind::Question)
                asked << r.text;
        QCOMPARE(asked, existing ? QStringList{written + QStringLiteral(" already exists.\nDo you want to replace it?")}
                                 : QStringList{});
        QFile f(folder.filePath(written));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().startsWith("<?xml"));
    }

    // The connect road: a shown wizard is hidden, the wizard holds the
    // handles of the connected sensors only, and its sensor selection
    // offers "Sensor 2" once the second sensor has been connected, once.
    void connectRoad()
    {
        sensors.push_back(apptest::makeSensor("127.0.0.2", 6400, 0, 10));
        sensors.push_back(apptest::makeSensor("127.0.0.3", 6400, 0, 10));
        window = std::make_unique<MainWindow>(nullptr, 6400, brandingStandard);
        MainWindow &mw = *window;
        wizard *w = probe(mw).configWizard();
        QComboBox *selector = w->ui->comboBoxSensor;
        QCOMPARE(selector->count(), 1);

        probe(mw).ui()->actionConfiguration->trigger();
        QVERIFY(w->isVisible());
        QVERIFY(connectSensor(0, QStringLiteral("127.0.0.2")));
        QVERIFY(!w->isVisible());
        QCOMPARE(w->sensorHandle1, probe(mw).handle1());
        QVERIFY(!w->sensorHandle2);
        QCOMPARE(selector->count(), 1);

        // the inclination monitor's readings reach the wizard
        QVERIFY(probe(mw).inclinationMonitor());
        QSignalSpy stop(w, &wizard::signalStopInclinationTimer);
        emit probe(mw).inclinationMonitor()->signalInclinationSensorToWizard(0, -7.5f, 1.25f);
        QTRY_COMPARE_WITH_TIMEOUT(w->ui->doubleSpinBoxSensorRollAngle->value(), 1.25, loadScaledMs(5000));

        // with a sensor connected the wizard may send
        emit w->signalGetSystemConnectionStatus();
        QVERIFY(w->ui->pushButtonApplySettings->isEnabled());

        QVERIFY(connectSensor(1, QStringLiteral("127.0.0.3")));
        QCOMPARE(w->sensorHandle1, probe(mw).handle1());
        QCOMPARE(w->sensorHandle2, probe(mw).handle2());
        QCOMPARE(selector->count(), 2);
        QCOMPARE(selector->itemText(1), QStringLiteral("Sensor 2"));

        // Sensor 2 leaves and comes back: the plan keeps two sensors, the
        // selector keeps one "Sensor 2"
        probe(mw).ui()->actionConnect2->trigger();
        QVERIFY(!probe(mw).handle2());
        QVERIFY(!w->sensorHandle2);
        QVERIFY(connectSensor(1, QStringLiteral("127.0.0.3")));
        QCOMPARE(selector->count(), 2);

        // nothing connected: closing the wizard offers no send to a
        // sensor that is gone
        probe(mw).ui()->actionConnect1->trigger();
        probe(mw).ui()->actionConnect2->trigger();
        QVERIFY(!probe(mw).handle1() && !probe(mw).handle2());
        QVERIFY(!w->sensorHandle1 && !w->sensorHandle2);
        probe(mw).ui()->actionConfiguration->trigger();
        prompts.clear();
        QVERIFY(w->close());
        QCOMPARE(prompts.count(Prompts::Kind::Question), 0);
        QVERIFY(stop.size() >= 1);
    }

    // A send to a connected sensor ends with the bar at its maximum beside
    // the success message, however early the sending thread finished.
    void sendToSensorEndsWithAFullBar()
    {
        sensors.push_back(apptest::makeSensor("127.0.0.2", 6400, 0, 10));
        window = std::make_unique<MainWindow>(nullptr, 6400, brandingStandard);
        wizard *w = probe(*window).configWizard();
        QVERIFY(connectSensor(0, QStringLiteral("127.0.0.2")));
        probe(*window).ui()->actionConfiguration->trigger();
        emit w->signalGetSystemConnectionStatus();
        QVERIFY(w->ui->pushButtonApplySettings->isEnabled());

        BarWatchingPrompts watch;
        watch.bar = w->ui->progressBar;
        Prompts::install(&watch);
        QSignalSpy result(window.get(), &MainWindow::signalResultSendSettingsToSystemToWizard);
        w->ui->pushButtonApplySettings->click();
        Prompts::install(&prompts);
        QCOMPARE(result.size(), 1);
        QCOMPARE(result.first().at(0).toInt(), 0);
        QCOMPARE(watch.lastText(), QStringLiteral("Settings sent successfully! Wizard Window can be closed now."));
        QCOMPARE(watch.barAtResult, QList<int>{w->ui->progressBar->maximum()});
        QVERIFY(w->ui->groupBoxSendStatus->isHidden());
    }
};

QTEST_MAIN(tst_wizardlink)
#include "tst_wizardlink.moc"
