// Sensor commands of the menus, dialogs and check boxes, through the
// application as main() composes it: they run in the connection thread, so a
// sensor that stops answering leaves the window running. For a table of
// actions against a simulated sensor that leaves one command unanswered: the
// GUI thread keeps beating, a progress dialog with Cancel shows, Cancel
// returns control while the command is still out and says it was cancelled
// and what the sensor may still do (never the step's failure text), nothing
// after the cancelled command is sent, and a disconnect
// afterwards closes the connection. Against a sensor that answers, the same
// actions send what they always sent.
// test-options: SENSOR SLOW TIMEOUT 400 ASAN

#include "appfixture.h"
#include "changehostname.h"
#include "changeipaddress.h"
#include "datetimedialog.h"
#include "commandframe.h"
#include "composition.h"
#include "connectdriver.h"
#include "connectioncontroller.h"
#include "guistall.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "myudpdialog.h"
#include "platform.h"
#include "prompts.h"
#include "simfaults.h"
#include "simulatedsensor.h"
#include "swplot.h"
#include "ui_changehostname.h"
#include "ui_changeipaddress.h"
#include "ui_mainwindow.h"
#include "ui_myudpdialog.h"
#include "vmr6400api.h"
#include "testdeadline.h"

#include <QApplication>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <thread>

namespace {

enum class Act { Pll, HostnameWrite, NetworkRead, RemoveTrack, ShowTargets, EventOutputWrite, DateTimeWrite, Restart };

// Plays the operator at every modal window, every 20 ms in the GUI thread:
// cancels the first progress dialog when told to, types a host name, notes
// and closes the network settings, sends the event-message settings once
// and then closes them, confirms the date and time; any other window is
// noted and closed.
class Operator : public QObject
{
public:
    bool cancelProgress = false;
    int progressSightings = 0;
    QString hostnameToType;   // empty: note the shown name and close
    QString hostnameShown;
    int networkDialogs = 0;
    int shownAddressLastOctet = -1;
    bool shownStatic = false;
    int outputOkClicks = 0;
    QStringList unexpected;

    Operator()
    {
        connect(&timer, &QTimer::timeout, this, [this] { tick(); });
        timer.start(20);
    }

private:
    void tick()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        if (auto *p = qobject_cast<QProgressDialog *>(w)) {
            if (p->wasCanceled() || p->property("seen").toBool())
                return;
            p->setProperty("seen", true);
            if (progressSightings++ == 0 && cancelProgress)
                for (QPushButton *b : p->findChildren<QPushButton *>())
                    b->click();
        } else if (auto *h = qobject_cast<changehostname *>(w)) {
            if (hostnameToType.isEmpty()) {
                hostnameShown = h->ui->lineEditHostname->text();
                h->reject();
            } else {
                h->ui->lineEditHostname->setText(hostnameToType);
                h->ui->okButton->click();
            }
        } else if (auto *n = qobject_cast<changeIpAddress *>(w)) {
            ++networkDialogs;
            shownAddressLastOctet = n->ui->sbIp4->value();
            shownStatic = n->ui->staticCheck->isChecked();
            n->reject();
        } else if (auto *u = qobject_cast<myudpdialog *>(w)) {
            if (!u->ui->ok->isEnabled())
                return; // busy writing
            // "Ok" writes inside its click: clicked from outside this tick,
            // so that the timer goes on beating through the write's wait.
            if (outputOkClicks++ == 0)
                QTimer::singleShot(0, u->ui->ok, &QPushButton::click);
            else
                u->ui->cancel->click();
        } else if (auto *t = qobject_cast<datetimedialog *>(w)) {
            t->accept();
        } else if (auto *d = qobject_cast<QDialog *>(w)) {
            unexpected << QString::fromLatin1(d->metaObject()->className());
            d->reject();
        }
    }
    QTimer timer;
};

} // namespace

Q_DECLARE_METATYPE(Act)

class tst_commandjobs : public QObject, public apptest::AppFixture<>
{
    Q_OBJECT
    std::unique_ptr<ApplicationComposition> app;
    MainWindow *window = nullptr;
    std::unique_ptr<sim::SimulatedSensor> sensor;

    Ui::MainWindow *ui() const { return probe(*window).ui(); }
    ConnectionController *connection() const { return probe(*window).connection(); }

    bool requested(uint32_t id, CommandFrame *frame = nullptr)
    {
        CommandFrame f;
        const bool seen = sensor->lastRequest(id, &f);
        if (frame)
            *frame = f;
        return seen;
    }

    bool connectSensor1()
    {
        op->answers << QStringLiteral("127.0.0.2");
        ui()->actionConnect1->trigger();
        prompts.clear();
        return probe(*window).handle1() != nullptr;
    }

    void trigger(Act act)
    {
        switch (act) {
        case Act::Pll: ui()->actionset_PLL_frequency_fmid->trigger(); break;
        case Act::HostnameWrite: ui()->actionHostname_Sensor_1->trigger(); break;
        case Act::NetworkRead: ui()->actionNetwork_Settings_Sensor_1->trigger(); break;
        case Act::RemoveTrack:
            ui()->spinBoxObjectID->setValue(42);
            ui()->pushButtonRemoveTrack->click();
            break;
        case Act::ShowTargets: ui()->checkShowTargets->click(); break;
        case Act::EventOutputWrite: ui()->actionChange_EventMessage_Settings_Sensor_1->trigger(); break;
        case Act::DateTimeWrite: ui()->actionDate_Time_Configuration_Sensor_1->trigger(); break;
        case Act::Restart:
            prompts.enqueue(int(QMessageBox::Yes));
            ui()->actionRestart_System_Sensor_1->trigger();
            break;
        }
    }

    // The actions; `hang` is the command the sensor leaves unanswered (0:
    // the sensor answers every command, but another user of the sensor API
    // is caught in one, holding the API's lock), `failure` what the window
    // says when the wait is given up (empty: the action reports nothing).
    void actionTable()
    {
        QTest::addColumn<Act>("act");
        QTest::addColumn<uint>("hang");
        QTest::addColumn<QString>("failure");
        QTest::newRow("PLL frequency") << Act::Pll << 0x5000u
                                       << QStringLiteral("Cancelled. The sensor may still stop its modulation.");
        QTest::newRow("hostname write") << Act::HostnameWrite << 0x101Du
                                        << QStringLiteral("Cancelled. The sensor may still change its hostname.");
        QTest::newRow("network settings read")
            << Act::NetworkRead << 0x1007u << QStringLiteral("Cancelled. Nothing on the sensor was changed.");
        QTest::newRow("remove track") << Act::RemoveTrack << 0x9908u << QString();
        QTest::newRow("Show TargetList") << Act::ShowTargets << 0u << QString();
        // The second of the writes waits: its own step, not the first's.
        QTest::newRow("event message output write")
            << Act::EventOutputWrite << 0x102Fu << QStringLiteral("Cancelled. The sensor may still switch its TCP output.");
        QTest::newRow("date/time, second write")
            << Act::DateTimeWrite << 0x100Bu
            << QStringLiteral("Cancelled. The sensor may still switch its GPS time synchronisation.");
        QTest::newRow("restart") << Act::Restart << 0x1001u << QStringLiteral("Cancelled. The sensor may still restart.");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolate(ConnectOperator::Started);
        app = apptest::composeApplication();
        QVERIFY(app);
        window = app->mainWindow();
        QVERIFY(window);
    }
    void cleanupTestCase()
    {
        app.reset();
        release();
    }
    void init()
    {
        prompts.clear();
        sensor = apptest::makeSensor("127.0.0.2", 6400, 0, 5);
        QVERIFY(connectSensor1());
    }
    void cleanup()
    {
        if (probe(*window).handle1())
            ui()->actionConnect1->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(connection()->jobsInFlight(), 0, 20000);
        sensor.reset();
    }

    void stopsAnswering_data() { actionTable(); }
    void stopsAnswering()
    {
        QFETCH(Act, act);
        QFETCH(uint, hang);
        QFETCH(QString, failure);
        Operator op;
        op.cancelProgress = true;
        op.hostnameToType = QStringLiteral("cmdjobs-host");

        std::thread lockHolder;
        if (hang) {
            sensor->faults().set(sim::Fault::PartialReply, true, hang);
        } else {
            sensor->faults().set(sim::Fault::PartialReply, true, 0x1028);
            APIHandle_t h = probe(*window).handle1();
            lockHolder = std::thread([h] {
                int32_t version = 0;
                VMR6400_getInterfaceBoardVersion(h, &version);
            });
            QTRY_VERIFY_WITH_TIMEOUT(requested(0x1028), loadScaledMs(5000));
        }
        // A failed check still ends the hung command's thread first.
        struct Join
        {
            std::thread &t;
            ~Join()
            {
                if (t.joinable())
                    t.join();
            }
        } joinLockHolder{lockHolder};

        verdanta_test::GuiStallMeter meter;
        meter.start();
        trigger(act);
        const qint64 stall = meter.stop();
        const int stillOut = connection()->jobsInFlight();
        qInfo("longest GUI stall: %lld ms", stall);

        // The target-list switch never waits for a channel another user of
        // the API holds: it answers at once and the connection's mender
        // applies it once the channel is free. Every other action waits
        // with progress and Cancel, and control comes back while its
        // command is still out.
        const bool waits = act != Act::ShowTargets;
        QCOMPARE(op.progressSightings, waits ? 1 : 0);
        QCOMPARE(stillOut, waits ? 1 : 0);
        if (failure.isEmpty())
            QCOMPARE(prompts.records.size(), 0);
        else
            QCOMPARE(prompts.lastText(), failure);
        QVERIFY2(op.unexpected.isEmpty(), qPrintable(op.unexpected.join(',')));
        // Coarse: the old road held the window for the command's whole 5 s.
        QVERIFY2(stall < 1500, qPrintable(QString::number(stall)));

        switch (act) {
        case Act::Pll:
            // The rest of the sequence is not sent after the given-up stop.
            QTRY_COMPARE_WITH_TIMEOUT(connection()->jobsInFlight(), 0, 20000);
            QVERIFY(!requested(0x9605));
            break;
        case Act::NetworkRead:
            QCOMPARE(op.networkDialogs, 0);
            break;
        case Act::HostnameWrite:
            // Nothing failed: the status line tells no failure.
            QVERIFY(!probe(*window).statusLabelMessage()->text().startsWith(QStringLiteral("ERROR")));
            break;
        case Act::DateTimeWrite:
            QTRY_COMPARE_WITH_TIMEOUT(connection()->jobsInFlight(), 0, 20000);
            QVERIFY(requested(0x1008));
            QVERIFY(!requested(0x1020)); // the NTP switch after it
            break;
        case Act::Restart:
            // The sensor stays connected until it is known to restart.
            QVERIFY(probe(*window).handle1());
            break;
        case Act::EventOutputWrite:
            QTRY_COMPARE_WITH_TIMEOUT(connection()->jobsInFlight(), 0, 20000);
            QVERIFY(!requested(0x102B));
            QVERIFY(!requested(0x101A));
            QCOMPARE(op.outputOkClicks, 2); // the dialog stayed open and was closed
            break;
        default:
            break;
        }

        // A disconnect waits for the command still out, then closes.
        ui()->actionConnect1->trigger();
        QVERIFY(!probe(*window).handle1());
        QCOMPARE(ui()->actionConnect1->text(), QStringLiteral("Connect Sensor 1"));
        QCOMPARE(probe(*window).statusLabelSensor1()->text(), QStringLiteral("Sensor 1: Disconnected"));
        QTRY_COMPARE_WITH_TIMEOUT(connection()->jobsInFlight(), 0, 20000);
        if (lockHolder.joinable())
            lockHolder.join();
        sensor->faults().clear();
        // No connection to the address is left: opening it is new (0), not
        // the one still open (2).
        APIHandle_t h = nullptr;
        QCOMPARE(VMR6400_openConnection(&h, 127, 0, 0, 2), 0);
        QCOMPARE(VMR6400_closeConnection(h), 0);
        if (act == Act::ShowTargets)
            ui()->checkShowTargets->setChecked(false);
    }

    // The API-shaped read for callers outside the window's own files: the
    // outputs change only when the read ended.
    void udpSettingsRead()
    {
        APIHandle_t h = probe(*window).handle1();
        int32_t mode = -1;
        uint16_t port = 1;
        uint8_t ip[4] = {9, 9, 9, 9};
        QCOMPARE(connection()->getUdpSettings(h, &mode, &port, &ip[0], &ip[1], &ip[2], &ip[3]), 0);
        QCOMPARE(mode, 0);
        QCOMPARE(port, uint16_t(62200));
        QCOMPARE(ip[0], uint8_t(127));

        Operator op;
        op.cancelProgress = true;
        sensor->faults().set(sim::Fault::PartialReply, true, 0x101B);
        mode = -1;
        port = 1;
        QCOMPARE(connection()->getUdpSettings(h, &mode, &port, &ip[0], &ip[1], &ip[2], &ip[3]),
                 ConnectionController::commandAbandoned);
        QCOMPARE(op.progressSightings, 1);
        QCOMPARE(mode, -1);
        QCOMPARE(port, uint16_t(1));
        QCOMPARE(connection()->getUdpSettings(h, nullptr, &port, &ip[0], &ip[1], &ip[2], &ip[3]),
                 int(VMR6400_NULL_POINTER));
    }

    void answers_data() { actionTable(); }
    void answers()
    {
        QFETCH(Act, act);
        Operator op;
        op.hostnameToType = QStringLiteral("cmdjobs-host");
        trigger(act);
        QVERIFY2(op.unexpected.isEmpty(), qPrintable(op.unexpected.join(',')));
        CommandFrame f;
        switch (act) {
        case Act::Pll:
            // Stop, a second, PLL, a second: the wait shows its dialog.
            QVERIFY(requested(0x5000, &f));
            QCOMPARE(f.payload[0] & 0xffff, 0u);
            QVERIFY(requested(0x9605, &f));
            QCOMPARE(f.payload[0], 24154000u);
            QCOMPARE(f.payload[1] & 0xff, 1u);
            QCOMPARE(op.progressSightings, 1);
            QCOMPARE(prompts.lastText(), QStringLiteral("PLL frequency successfully set!"));
            break;
        case Act::HostnameWrite:
            QCOMPARE(prompts.lastText(),
                     QStringLiteral("Network hostname successfully changed. <br> Please reboot your system and reconnect!"));
            // Read back through the same road.
            op.hostnameToType.clear();
            trigger(act);
            QCOMPARE(op.hostnameShown, QStringLiteral("cmdjobs-host"));
            break;
        case Act::NetworkRead:
            QCOMPARE(op.networkDialogs, 1);
            QVERIFY(op.shownStatic);
            QCOMPARE(op.shownAddressLastOctet, 2);
            QVERIFY(!requested(0x1005));
            QCOMPARE(prompts.records.size(), 0);
            break;
        case Act::RemoveTrack:
            QVERIFY(requested(0x9908, &f));
            QCOMPARE(f.payload[0], 42u);
            break;
        case Act::ShowTargets: {
            swplot *plan = probe(*window).plot();
            QTRY_VERIFY_WITH_TIMEOUT(!plan->targetHistory.isEmpty(), loadScaledMs(10000));
            ui()->checkShowTargets->click();
            break;
        }
        case Act::EventOutputWrite:
            QVERIFY(requested(0x102D));
            QVERIFY(requested(0x102F));
            QVERIFY(requested(0x102B, &f));
            QCOMPARE(prompts.lastText(), QStringLiteral("Settings sent to system."));
            break;
        case Act::DateTimeWrite:
            QVERIFY(requested(0x1008));
            QVERIFY(requested(0x100B));
            QVERIFY(requested(0x1020));
            QCOMPARE(prompts.lastText(), QStringLiteral("Date/Time settings successfully changed!"));
            break;
        case Act::Restart:
            QVERIFY(requested(0x1001));
            QVERIFY(!probe(*window).handle1());
            break;
        }
        QCOMPARE(op.progressSightings, act == Act::Pll ? 1 : 0);
    }
};

QTEST_MAIN(tst_commandjobs)
#include "tst_commandjobs.moc"
