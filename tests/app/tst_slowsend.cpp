// The wizard's Send, through the application as main() composes it, to two
// simulated sensors that answer their commands slowly or not at all. A
// sensor answering every command in 3 s, and one in 4.5 s (inside the 5 s
// time-out), each get their whole site, read back equal. A sensor that holds
// one reply back gets its site with nothing misread; one that stops answering
// ends the send within the bound the sender states (one step's five waits),
// and the box names that sensor and step. With VERDANTA_SHOT_DIR set, the
// boxes are saved there as the operator sees them.
// test-options: SENSOR SLOW TIMEOUT 240

#include "appfixture.h"
#include "composition.h"
#include "configexchange.h"
#include "connectdriver.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "simfaults.h"
#include "simulatedsensor.h"
#include "swplot.h"
#include "testzones.h"
#include "ui_mainwindow.h"
#include "ui_wizard.h"
#include "vmr6400api.h"
#include "wizard.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstring>
#include <memory>

namespace {

const char *const kAddress[2] = {"127.0.0.2", "127.0.0.3"};
const QString kSent = QStringLiteral("Settings sent successfully! Wizard Window can be closed now.");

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

// A site of its own for sensor s: every value the send carries differs
// from the simulated sensor's defaults and from the other sensor's. An
// upward elevation is not sent, which spares a slow sensor one answer.
void fillSite(sw_sensor_t &sensor, int s)
{
    sensor.present = 1;
    sensor.installationHeight = 6.25f + float(s);
    sensor.elevationAngle = 5.0f;
    sensor.frequencyChannel = uint8_t(3 + s);
    sensor.highwayMode = 1;
    sensor.maxStopTime = uint16_t(41 + s);
    apptest::fillZones(sensor, s);
}

} // namespace

class tst_slowsend : public QObject, public apptest::AppFixture<>
{
    Q_OBJECT
    std::unique_ptr<sim::SimulatedSensor> sensors[2]; // outlive the window
    std::unique_ptr<ApplicationComposition> app; // as main() builds it
    MainWindow *window = nullptr;

    // Both sensors connected, the plan holding both sites, and the wizard
    // open on its last page with Send enabled.
    wizard *openWizard()
    {
        for (int s = 0; s < 2; ++s) {
            op->answers << QString::fromLatin1(kAddress[s]);
            (s == 0 ? probe(*window).ui()->actionConnect1 : probe(*window).ui()->actionConnect2)->trigger();
            if (!(s == 0 ? probe(*window).handle1() : probe(*window).handle2()))
                return nullptr;
        }
        swplot *plot = probe(*window).plot();
        plot->nrOfSensors = 2;
        for (int s = 0; s < 2; ++s)
            fillSite(plot->sensors[s], s);
        probe(*window).ui()->actionConfiguration->trigger();
        wizard *w = probe(*window).configWizard();
        emit w->signalGetSystemConnectionStatus();
        prompts.clear();
        return w->ui->pushButtonApplySettings->isEnabled() ? w : nullptr;
    }

    // Sensor s holds the plan's site: each value the send carries, read back
    // through the sensor's own commands and transfers (faults off).
    void verifySiteOn(int s)
    {
        const APIHandle_t h = s == 0 ? probe(*window).handle1() : probe(*window).handle2();
        const sw_sensor_t &want = probe(*window).plot()->sensors[s];
        float height = 0.0f;
        QCOMPARE(VMR6400_getInstallationHeight(h, &height), 0);
        QCOMPARE(height, want.installationHeight);
        int32_t channel = 0;
        QCOMPARE(VMR6400_getFrequencyChannel(h, &channel), 0);
        QCOMPARE(channel & 0xff, int(want.frequencyChannel));
        uint8_t highway = 0;
        QCOMPARE(VMR6400_getHighwayMode(h, &highway), 0);
        QCOMPARE(int(highway), int(want.highwayMode));
        int16_t stop = 0;
        QCOMPARE(VMR6400_getMaxStopTime(h, &stop), 0);
        QCOMPARE(int(stop), int(want.maxStopTime));
        VMR6400_IgnoreZones_t ignore;
        QCOMPARE(VMR6400_getIgnoreZones(h, &ignore), 0);
        QCOMPARE(QByteArray(ignore.zone[0].name, ignore.zone[0].nameLength), QByteArray("kerb"));
        QCOMPARE(int(ignore.zone[0].pointCount), 3);
        auto events = std::make_unique<VMR6400_EventZones_t>();
        QCOMPARE(VMR6400_getEventZones(h, events.get()), 0);
        QCOMPARE(QByteArray(events->zone[0].name, events->zone[0].nameLength), QByteArray("stopline"));
        QCOMPARE(int(events->zone[0].outputNumber), int(want.eventZones[0].outputNumber));
        // The project file as this send wrote it.
        QFile sent(configExchangeFile());
        QVERIFY(sent.open(QIODevice::ReadOnly));
        QTemporaryDir back;
        const QString path = back.filePath(QStringLiteral("back.kprj"));
        QCOMPARE(VMR6400_downloadConfigFile(h, path.toUtf8().constData()), 0);
        QFile got(path);
        QVERIFY(got.open(QIODevice::ReadOnly));
        QCOMPARE(got.readAll(), sent.readAll());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolate(ConnectOperator::Started);
        for (int s = 0; s < 2; ++s)
            sensors[s] = apptest::makeSensor(kAddress[s], 6400, 0, 5);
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
        for (auto &s : sensors)
            s->faults().clear();
        app.reset();
        window = nullptr;
    }

    // Sensor 1 answers every command in 3 s, Sensor 2 in 4.5 s, one request
    // at a time; the zone blocks' and the project file's requests, whose
    // replies the send does not wait for, are answered as late.
    void slowSensorsGetTheirSites()
    {
        wizard *w = openWizard();
        QVERIFY(w);
        const int delayMs[2] = {3000, 4500};
        for (int s = 0; s < 2; ++s) {
            sensors[s]->settings().setWord("replyDelayMs", uint32_t(delayMs[s]));
            sensors[s]->faults().set(sim::Fault::SlowReplies);
        }

        QElapsedTimer clock;
        clock.start();
        w->ui->pushButtonApplySettings->click();
        qInfo("the send took %lld ms", clock.elapsed());

        QCOMPARE(prompts.count(Prompts::Kind::Critical), 0);
        QCOMPARE(prompts.lastText(), kSent);
        for (int s = 0; s < 2; ++s) {
            sensors[s]->faults().clear();
            verifySiteOn(s);
        }
        w->configurationSent = 1;
        w->close();
    }

    // Sensor 1 holds its reply to the height back until the next request
    // (the height's repeat after its time-out); Sensor 2 takes the zone
    // blocks and then answers nothing more.
    void heldReplyAndSilentSensor()
    {
        wizard *w = openWizard();
        QVERIFY(w);
        sensors[0]->faults().set(sim::Fault::HoldReply, true, 0x1012);
        const uint32_t later[] = {0x1012, 0x100F, 0x9609, 0x9909, 0x990D, 0x9906};
        int before[6];
        for (int i = 0; i < 6; ++i)
            before[i] = sensors[1]->requestsReceived(later[i]);
        // Sensor 2 falls silent once its event-zone block is on its way.
        const int eventBlocks = sensors[1]->requestsReceived(0x9900);
        QTimer watch;
        watch.setInterval(20);
        connect(&watch, &QTimer::timeout, this, [&] {
            if (sensors[1]->requestsReceived(0x9900) > eventBlocks) {
                sensors[1]->faults().set(sim::Fault::NoReply);
                watch.stop();
            }
        });
        watch.start();
        QElapsedTimer clock;
        clock.start();

        w->ui->pushButtonApplySettings->click();

        const qint64 tookMs = clock.elapsed();
        qInfo("the send took %lld ms", tookMs);
        QCOMPARE(prompts.count(Prompts::Kind::Critical), 1);
        const QString text = prompts.lastText();
        shoot(QStringLiteral("send-silent-sensor"), QMessageBox::Critical, text);
        QCOMPARE(text, QStringLiteral("Error setting InstallationHeight!\n\n"
                                      "Sensor1 (127.0.0.2) got its site.\n"
                                      "Sensor2 (127.0.0.3) did not take the installation height: "
                                      "the sensor did not answer in time (code 21)."));
        // The silent sensor's height had its five tries, and nothing after
        // it was tried: the two pauses (6 s), Sensor 1's held reply (5 s) and
        // the five waits (25 s), not five waits for every step.
        QCOMPARE(sensors[1]->requestsReceived(later[0]) - before[0], 5);
        for (int i = 1; i < 6; ++i)
            QCOMPARE(sensors[1]->requestsReceived(later[i]) - before[i], 0);
        QVERIFY2(tookMs < 60000, qPrintable(QString::number(tookMs)));

        sensors[0]->faults().clear();
        verifySiteOn(0);
        w->configurationSent = 1;
        w->close();
    }
};

QTEST_MAIN(tst_slowsend)
#include "tst_slowsend.moc"
