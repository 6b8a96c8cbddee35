// What the operator reads when a send from the wizard, or a read-back, fails:
// the application as main() composes it, against one or two simulated
// sensors with a data port shut or a command refused. Each box shows its
// fixed line first, then which sensor failed and why; a send to two sensors
// says which of them got its site. With VERDANTA_SHOT_DIR set, each box is
// saved there as the operator sees it.
// test-options: SENSOR TIMEOUT 240

#include "appfixture.h"
#include "composition.h"
#include "connectdriver.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "simfaults.h"
#include "simtransfer.h"
#include "simulatedsensor.h"
#include "swplot.h"
#include "ui_mainwindow.h"
#include "ui_wizard.h"
#include "wizard.h"

#include <QDir>
#include <QMessageBox>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {

const char *const kAddress[2] = {"127.0.0.2", "127.0.0.3"};

// The box as the operator sees it, into VERDANTA_SHOT_DIR (by hand only).
void shoot(const QString &name, QMessageBox::Icon icon, const QString &text)
{
    const QString folder = qEnvironmentVariable("VERDANTA_SHOT_DIR");
    if (folder.isEmpty())
        return;
    QMessageBox box(icon, QStringLiteral("Verdanta SE"), text, QMessageBox::Ok);
    box.show();
    QTest::qWait(50);
    box.grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// "<line>\n\n<detail lines>" split in two; the detail empty when missing.
QStringList lineAndDetail(const QString &text)
{
    const int at = text.indexOf(QStringLiteral("\n\n"));
    if (at < 0)
        return {text, QString()};
    return {text.left(at), text.mid(at + 2)};
}

// A command failure in words with its code, as the boxes give it.
const QRegularExpression kCommandReason(QStringLiteral("^the sensor refused it \\(code \\d+\\)\\.$"));

} // namespace

class tst_sendreason : public QObject, public apptest::AppFixture<>
{
    Q_OBJECT
    std::unique_ptr<sim::SimulatedSensor> sensors[2]; // outlive the window
    std::unique_ptr<ApplicationComposition> app; // as main() builds it
    MainWindow *window = nullptr;
    // The message boxes shown (the progress of a work is none).
    int boxes() const
    {
        return prompts.count(Prompts::Kind::Information) + prompts.count(Prompts::Kind::Warning)
               + prompts.count(Prompts::Kind::Critical);
    }
    bool portShut[2] = {false, false};

    void shutDataPort(int s)
    {
        sim::TransferServer *server = sim::transferServer(*sensors[s]);
        QVERIFY(sensors[s]->runOnSensorThread([server] { server->shutdown(); }));
        portShut[s] = true;
    }
    void openDataPort(int s)
    {
        sim::TransferServer *server = sim::transferServer(*sensors[s]);
        std::string why;
        bool listening = false;
        QVERIFY(sensors[s]->runOnSensorThread([&] {
            server->shutdown();
            listening = server->listen(&why);
        }));
        QVERIFY2(listening, why.c_str());
        portShut[s] = false;
    }

    // The window with `count` sensors connected, the plan holding as many,
    // and the wizard open on its last page with Send enabled.
    wizard *openWizardWith(int count)
    {
        for (int s = 0; s < count; ++s) {
            op->answers << QString::fromLatin1(kAddress[s]);
            (s == 0 ? probe(*window).ui()->actionConnect1 : probe(*window).ui()->actionConnect2)->trigger();
            if (!(s == 0 ? probe(*window).handle1() : probe(*window).handle2()))
                return nullptr;
        }
        swplot *plot = probe(*window).plot();
        plot->nrOfSensors = uint8_t(count);
        for (int s = 0; s < count; ++s)
            plot->sensors[s].present = 1;
        probe(*window).ui()->actionConfiguration->trigger();
        wizard *w = probe(*window).configWizard();
        emit w->signalGetSystemConnectionStatus();
        prompts.clear();
        return w->ui->pushButtonApplySettings->isEnabled() ? w : nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolate(ConnectOperator::Started);
        for (int s = 0; s < 2; ++s)
            sensors[s] = apptest::makeSensor(kAddress[s]);
    }
    void cleanupTestCase()
    {
        release();
        for (auto &s : sensors)
            s.reset();
    }
    void init()
    {
        app = apptest::composeApplication();
        QVERIFY(app);
        window = app->mainWindow();
        QVERIFY(window);
        prompts.clear();
    }
    void cleanup()
    {
        for (int s = 0; s < 2; ++s) {
            sensors[s]->faults().clear();
            if (portShut[s])
                openDataPort(s);
        }
        app.reset();
        window = nullptr;
    }

    // The wizard's Send: the box's line for the first failed step, then one
    // line per sensor sent to: which got its site, which did not take what
    // and why.
    void sendSaysWhichSensorAndWhy_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("shutPortOf"); // -1: none
        QTest::addColumn<int>("refuseOn"); // the sensor that refuses the channel; -1: none
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("outcomes"); // per sensor: "site", "port" or "channel"
        QTest::newRow("one sensor, data port shut") << 1 << 0 << -1 << "Error set Ignore Zones!" << QStringList{"port"};
        QTest::newRow("two sensors, the second refuses the channel")
            << 2 << -1 << 1 << "Error setting FrequencyChannel!" << QStringList{"site", "channel"};
        QTest::newRow("two sensors, the first's data port shut")
            << 2 << 0 << -1 << "Error set Ignore Zones!" << QStringList{"port", "site"};
    }
    void sendSaysWhichSensorAndWhy()
    {
        QFETCH(int, count);
        QFETCH(int, shutPortOf);
        QFETCH(int, refuseOn);
        QFETCH(QString, line);
        QFETCH(QStringList, outcomes);
        wizard *w = openWizardWith(count);
        QVERIFY(w);
        if (shutPortOf >= 0)
            shutDataPort(shutPortOf);
        if (refuseOn >= 0)
            sensors[refuseOn]->faults().set(sim::Fault::RefuseCommand, true, 0x9609);

        w->ui->pushButtonApplySettings->click();

        QCOMPARE(prompts.count(Prompts::Kind::Critical), 1);
        const QString text = prompts.lastText();
        shoot(QStringLiteral("send-%1").arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-').remove(',')),
              QMessageBox::Critical, text);
        const QStringList parts = lineAndDetail(text);
        QCOMPARE(parts[0], line);
        const QStringList lines = parts[1].split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), count);
        for (int s = 0; s < count; ++s) {
            const QString who = QStringLiteral("Sensor%1 (%2)").arg(s + 1).arg(QString::fromLatin1(kAddress[s]));
            const QString &got = lines[s];
            if (outcomes[s] == QLatin1String("site")) {
                QCOMPARE(got, who + QStringLiteral(" got its site."));
            } else if (outcomes[s] == QLatin1String("channel")) {
                const QString prefix = who + QStringLiteral(" did not take the frequency channel: ");
                QVERIFY2(got.startsWith(prefix), qPrintable(got));
                QVERIFY2(kCommandReason.match(got.mid(prefix.size())).hasMatch(), qPrintable(got));
            } else {
                // The port's own reason, taken where the transfer failed.
                const QString prefix = who + QStringLiteral(" did not take the ignore zones: ");
                QVERIFY2(got.startsWith(prefix), qPrintable(got));
                QVERIFY2(got.contains(QLatin1String("62110")) && got.endsWith(QLatin1Char('.')), qPrintable(got));
            }
        }
        // Back to idle; the next send carries no old report.
        QVERIFY(w->ui->groupBoxSendStatus->isHidden());
        QVERIFY(w->ui->pushButtonApplySettings->isEnabled());
        for (int s = 0; s < 2; ++s) {
            sensors[s]->faults().clear();
            if (portShut[s])
                openDataPort(s);
        }
        prompts.clear();
        w->ui->pushButtonApplySettings->click();
        QCOMPARE(prompts.lastText(), QStringLiteral("Settings sent successfully! Wizard Window can be closed now."));
        w->configurationSent = 1;
        w->close();
    }

    // The menu's send to two sensors failing in different ways: one box,
    // each sensor's line with its own step and cause.
    void menuSendNamesEachSensorsCause()
    {
        QVERIFY(openWizardWith(2));
        probe(*window).configWizard()->hide();
        shutDataPort(0);
        sensors[1]->faults().set(sim::Fault::RefuseCommand, true, 0x9609);
        window->slotSendSettingsToSystem(false);
        QCOMPARE(boxes(), 1);
        QCOMPARE(prompts.count(Prompts::Kind::Warning), 1);
        const QString text = prompts.lastText();
        shoot(QStringLiteral("menu-send-two-sensors"), QMessageBox::Warning, text);
        const QStringList parts = lineAndDetail(text);
        QCOMPARE(parts[0], QStringLiteral("Can not send the settings to the system."));
        const QStringList lines = parts[1].split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith(QStringLiteral("Sensor1 (127.0.0.2) did not take the ignore zones: the sensor "
                                                    "refused the transfer connection on port 62110")),
                 qPrintable(text));
        const QString second = QStringLiteral("Sensor2 (127.0.0.3) did not take the frequency channel: ");
        QVERIFY2(lines[1].startsWith(second), qPrintable(text));
        QVERIFY2(kCommandReason.match(lines[1].mid(second.size())).hasMatch(), qPrintable(text));
    }

    // Read settings from System: a channel the sensor does not give, and
    // the project file and zone blocks behind a shut data port, are each
    // said in one box: the fixed lines, then the sensor and why.
    void readBackSaysWhichSensorAndWhy()
    {
        op->answers << QString::fromLatin1(kAddress[0]);
        probe(*window).ui()->actionConnect1->trigger();
        QVERIFY(probe(*window).handle1());
        prompts.clear();
        sensors[0]->faults().set(sim::Fault::RefuseCommand, true, 0x960A);
        probe(*window).ui()->actionRead_settings_from_System->trigger();
        QCOMPARE(boxes(), 1);
        QCOMPARE(prompts.count(Prompts::Kind::Information), 1);
        QString text = prompts.lastText();
        shoot(QStringLiteral("read-back-channel"), QMessageBox::Information, text);
        QStringList parts = lineAndDetail(text);
        QCOMPARE(parts[0], QStringLiteral("Can not read frequency channel!"));
        QString prefix = QStringLiteral("Sensor1 (127.0.0.2) gave no frequency channel: ");
        QVERIFY2(parts[1].startsWith(prefix), qPrintable(text));
        QVERIFY2(kCommandReason.match(parts[1].mid(prefix.size())).hasMatch(), qPrintable(text));

        // Everything behind a shut data port is one failure: one box, the
        // port's reason once, taken where the transfer failed.
        sensors[0]->faults().clear();
        shutDataPort(0);
        prompts.clear();
        probe(*window).ui()->actionRead_settings_from_System->trigger();
        QCOMPARE(boxes(), 1);
        QCOMPARE(prompts.count(Prompts::Kind::Warning), 1);
        text = prompts.lastText();
        shoot(QStringLiteral("read-back-port"), QMessageBox::Warning, text);
        parts = lineAndDetail(text);
        QCOMPARE(parts[0], QStringLiteral("Can not read the project file from Sensor1\nCan not read event zones! "
                                          "Sensor1\nCan not read ignore zones! Sensor1"));
        prefix = QStringLiteral("Sensor1 (127.0.0.2) gave no project file, event zones or ignore zones: the sensor "
                                "refused the transfer connection on port 62110");
        QVERIFY2(parts[1].startsWith(prefix) && !parts[1].contains(QLatin1Char('\n')), qPrintable(text));
    }
};

QTEST_MAIN(tst_sendreason)
#include "tst_sendreason.moc"
