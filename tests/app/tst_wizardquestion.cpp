// The wizard's question at its close, "Do you want to send your
// configuration to your connected system?", through the application as
// main() composes it, with a simulated sensor connected: it comes when the
// sensor lacks the site (a project loaded, a change made in an earlier
// opening) and not when the sensor has exactly this site (sent from the
// wizard, or read back from the sensor).
// test-options: SENSOR TIMEOUT 300

#include "appfixture.h"
#include "composition.h"
#include "connectdriver.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "platform.h"
#include "prompts.h"
#include "simulatedsensor.h"
#include "swplot.h"
#include "ui_mainwindow.h"
#include "ui_wizard.h"
#include "wizard.h"

#include <QApplication>
#include <QtTest>

#include <cstring>
#include <memory>

namespace {

const QString kQuestion = QStringLiteral("Do you want to send your configuration to your connected system?");

void makeZone(swplot &plan, int i)
{
    sw_eventzones_t &z = plan.sensors[0].eventZones[i];
    std::memset(&z, 0, sizeof(z));
    z.enable = 1;
    z.nrOfZonePoints = 4;
    z.zonePoints[0] = {100, 100};
    z.zonePoints[1] = {200, 100};
    z.zonePoints[2] = {200, 200};
    z.zonePoints[3] = {100, 200};
}

} // namespace

class tst_wizardquestion : public QObject, public apptest::AppFixture<>
{
    Q_OBJECT
    std::unique_ptr<sim::SimulatedSensor> sensor;
    std::unique_ptr<ApplicationComposition> app;
    MainWindow *window = nullptr;

    wizard *wiz() const { return probe(*window).configWizard(); }
    // Opens the wizard and closes it (answering No should it ask); true
    // when it asked.
    bool openAndCloseAsks()
    {
        probe(*window).ui()->actionConfiguration->trigger();
        if (!wiz()->isVisible())
            return false;
        prompts.clear();
        prompts.enqueue(int(QMessageBox::No));
        wiz()->close();
        return prompts.count(Prompts::Kind::Question) == 1 && prompts.records.first().text == kQuestion;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolate(ConnectOperator::Started);
        sensor = apptest::makeSensor("127.0.0.2", 6400, 0, 5);
        app = apptest::composeApplication();
        QVERIFY(app);
        window = app->mainWindow();
        QVERIFY(window);
        op->answers << QStringLiteral("127.0.0.2");
        probe(*window).ui()->actionConnect1->trigger();
        QVERIFY(probe(*window).handle1());
    }
    void cleanupTestCase()
    {
        app.reset();
        sensor.reset();
        release();
    }

    void asksWhenSensorLacksTheSite()
    {
        // A project loaded with the sensor connected: the sensor never got it.
        makeZone(*probe(*window).plot(), 2);
        const QString file = dir.filePath(QStringLiteral("site.kprj"));
        QVERIFY(window->writeProjectFile(file));
        prompts.enqueue(file);
        probe(*window).ui()->actionLoad_Configuration_from_File->trigger();
        QCOMPARE(int(probe(*window).plot()->sensors[0].eventZones[2].enable), 1);
        QVERIFY(openAndCloseAsks());
        // Still not sent: the next opening asks again.
        QVERIFY(openAndCloseAsks());

        // Sent from the wizard: the sensor has exactly this site.
        probe(*window).ui()->actionConfiguration->trigger();
        emit wiz()->signalGetSystemConnectionStatus();
        QVERIFY(wiz()->ui->pushButtonApplySettings->isEnabled());
        prompts.clear();
        wiz()->ui->pushButtonApplySettings->click();
        QCOMPARE(prompts.lastText(), QStringLiteral("Settings sent successfully! Wizard Window can be closed now."));
        QVERIFY(wiz()->close());
        QVERIFY(!openAndCloseAsks());

        // A change in one opening, closed without sending: the next asks.
        probe(*window).ui()->actionConfiguration->trigger();
        makeZone(*probe(*window).plot(), 7);
        prompts.clear();
        prompts.enqueue(int(QMessageBox::No));
        QVERIFY(wiz()->close());
        QVERIFY(openAndCloseAsks());

        // Read back from the sensor: the plan holds what the sensor holds.
        prompts.clear();
        probe(*window).ui()->actionRead_settings_from_System->trigger();
        QCOMPARE(prompts.count(Prompts::Kind::Warning), 0);
        QVERIFY(!openAndCloseAsks());
    }
};

QTEST_MAIN(tst_wizardquestion)
#include "tst_wizardquestion.moc"
