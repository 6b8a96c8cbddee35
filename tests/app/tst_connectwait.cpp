// Connecting while the sensor keeps the application waiting, through the
// application as main() composes it: a sensor that accepts every connection
// and never answers, and a simulated sensor whose firmware reply comes late.
// The window keeps running its events, a progress dialog with Cancel shows,
// Cancel leaves the sensor disconnected with nothing of it set, the
// connection opened for it is closed, and the next connect works. Also: the
// connect dialog is on screen before its search runs, and a disconnect takes
// the sensor's last targets off the plan.
// test-options: SENSOR TIMEOUT 300

#include "appfixture.h"
#include "connectdriver.h"
#include "composition.h"
#include "connectioncontroller.h"
#include "guistall.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "mdns.h"
#include "myipaddressdialog.h"
#include "platform.h"
#include "prompts.h"
#include "silentsensor.h"
#include "simfaults.h"
#include "simulatedsensor.h"
#include "swplot.h"
#include "ui_mainwindow.h"
#include "vmr6400api.h"
#include "testdeadline.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Looks every 20 ms, in the GUI thread, for the connect's progress dialog;
// at its first sight calls `seen` and, when `cancel` is set, presses Cancel.
class ProgressOperator : public QObject
{
public:
    bool cancel = true;
    int sightings = 0;
    std::function<void()> seen;

    ProgressOperator()
    {
        connect(&timer, &QTimer::timeout, this, [this] { tick(); });
        timer.start(20);
    }

private:
    void tick()
    {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            QList<QProgressDialog *> dialogs = top->findChildren<QProgressDialog *>();
            dialogs << qobject_cast<QProgressDialog *>(top);
            for (QProgressDialog *d : dialogs) {
                if (!d || !d->isVisible() || d->wasCanceled())
                    continue;
                if (sightings++ == 0 && seen)
                    seen();
                if (cancel) {
                    for (QAbstractButton *b : d->findChildren<QAbstractButton *>())
                        b->click();
                }
                return;
            }
        }
    }
    QTimer timer;
};

} // namespace

class tst_connectwait : public QObject, public apptest::AppFixture<>
{
    Q_OBJECT
    std::unique_ptr<ApplicationComposition> app;
    MainWindow *window = nullptr;

    QAction *connect1() const { return probe(*window).ui()->actionConnect1; }

    // Runs the connect action with the operator's address; true when the
    // sensor ended up connected.
    bool connectSensor1(const QString &address)
    {
        op->answers << address;
        connect1()->trigger();
        return probe(*window).handle1() != nullptr;
    }

    // `address` is the stored address of Sensor 1 before the connect.
    void checkDisconnectedAsBefore(const QList<uint8_t> &address)
    {
        MainWindowProbe p(*window);
        QVERIFY(!p.handle1());
        QCOMPARE(connect1()->text(), QStringLiteral("Connect Sensor 1"));
        QCOMPARE(p.statusLabelSensor1()->text(), QStringLiteral("Sensor 1: Disconnected"));
        QCOMPARE(p.ui()->labelProductCodeValue1->text(), QString());
        QCOMPARE(p.ipAddress1(), address);
        QVERIFY(!p.aquisition());
        QVERIFY(!p.inclinationMonitor());
        QVERIFY(!p.ui()->actionRead_settings_from_System->isEnabled());
        QCOMPARE(prompts.records.size(), 0); // no message about a cancelled connect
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
    void init() { prompts.clear(); }

    // The connect waits in the connection thread while the window runs its
    // events: the progress dialog shows while the sensor holds the command
    // connection unanswered, and Cancel ends the wait with nothing set.
    void neverAnsweringSensor()
    {
        verdanta_test::SilentSensor silent("127.0.0.4");
        QVERIFY(silent.start());
        ProgressOperator progress;
        int acceptedWhenShown = -1;
        progress.seen = [&] { acceptedWhenShown = silent.accepted(); };
        const QList<uint8_t> before = probe(*window).ipAddress1();
        verdanta_test::GuiStallMeter meter;
        meter.start();
        QVERIFY(!connectSensor1(QStringLiteral("127.0.0.4")));
        const qint64 stall = meter.stop();
        qInfo("longest GUI stall around the cancelled connect: %lld ms", stall);
        QCOMPARE(progress.sightings > 0, true);
        // The sensor held the connection unanswered while the GUI thread ran
        // the dialog: the connect's work was elsewhere.
        QVERIFY2(acceptedWhenShown >= 1, qPrintable(QString::number(acceptedWhenShown)));
        checkDisconnectedAsBefore(before);
        // Coarse: the old road froze the window for the whole 5 s wait.
        QVERIFY2(stall < 2500, qPrintable(QString::number(stall)));

        // The given-up connect ends on its own and leaves no connection open.
        QTRY_COMPARE_WITH_TIMEOUT(probe(*window).connection()->jobsInFlight(), 0, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(silent.open(), 0, loadScaledMs(5000));

        // The next connect, to a sensor that answers, works.
        auto sensor = apptest::makeSensor("127.0.0.2");
        progress.cancel = false;
        QVERIFY(connectSensor1(QStringLiteral("127.0.0.2")));
        QCOMPARE(connect1()->text(), QStringLiteral("Disconnect Sensor 1"));
        QCOMPARE(probe(*window).statusLabelSensor1()->text(), QStringLiteral("Sensor 1: Connected to 127.0.0.2"));
        connect1()->trigger(); // disconnect
        QCOMPARE(connect1()->text(), QStringLiteral("Connect Sensor 1"));
    }

    // A sensor that answers the firmware read late; Cancel at the progress
    // dialog. The connection the connect opened is closed, whether the
    // reply comes after the command's time-out (the connect gives up on its
    // own) or within it (the connect runs to its end after the cancel); a
    // connection it found open already, Sensor 1's at the same address, is
    // left to Sensor 1.
    void cancelAfterTheConnectionOpened_data()
    {
        QTest::addColumn<int>("lateMs");
        QTest::addColumn<bool>("besideSensor1"); // Sensor 2 to the address Sensor 1 is connected to
        QTest::newRow("reply after the time-out") << 6000 << false;
        QTest::newRow("reply within the time-out") << 1500 << false;
        QTest::newRow("Sensor 1's address, reply within the time-out") << 1500 << true;
        QTest::newRow("Sensor 1's address, reply after the time-out") << 6000 << true;
    }
    void cancelAfterTheConnectionOpened()
    {
        QFETCH(int, lateMs);
        QFETCH(bool, besideSensor1);
        auto sensor = apptest::makeSensor("127.0.0.2");
        if (besideSensor1)
            QVERIFY(connectSensor1(QStringLiteral("127.0.0.2")));
        sensor->settings().setWord("lateReplyMs", uint32_t(lateMs));
        sensor->faults().set(sim::Fault::LateReply, true, 0x500C);
        ProgressOperator progress;
        const QList<uint8_t> before = probe(*window).ipAddress1();
        if (besideSensor1) {
            op->answers << QStringLiteral("127.0.0.2");
            probe(*window).ui()->actionConnect2->trigger();
            QVERIFY(!probe(*window).handle2());
            QCOMPARE(probe(*window).ui()->actionConnect2->text(), QStringLiteral("Connect Sensor 2"));
        } else {
            QVERIFY(!connectSensor1(QStringLiteral("127.0.0.2")));
            checkDisconnectedAsBefore(before);
        }
        QVERIFY(progress.sightings > 0);
        QTRY_COMPARE_WITH_TIMEOUT(probe(*window).connection()->jobsInFlight(), 0, 20000);
        sensor->faults().set(sim::Fault::LateReply, false);
        APIHandle_t h = nullptr;
        if (besideSensor1) {
            // Sensor 1's connection is open and serves it.
            int32_t channel = -1;
            QCOMPARE(VMR6400_getFrequencyChannel(probe(*window).handle1(), &channel), 0);
            QCOMPARE(VMR6400_openConnection(&h, 127, 0, 0, 2), 2);
            connect1()->trigger();
            QVERIFY(!probe(*window).handle1());
            // The close runs in the connection thread, behind the window.
            QTRY_COMPARE_WITH_TIMEOUT(probe(*window).connection()->jobsInFlight(), 0, 20000);
        }
        // No connection to the address is left open: opening it is new (0),
        // not the existing one (2).
        QCOMPARE(VMR6400_openConnection(&h, 127, 0, 0, 2), 0);
        QCOMPARE(VMR6400_closeConnection(h), 0);

        progress.cancel = false;
        QVERIFY(connectSensor1(QStringLiteral("127.0.0.2")));
        connect1()->trigger();
        QVERIFY(!probe(*window).handle1());
    }

    // The dialog is up before its search runs, and the search runs in the
    // discovery thread: the GUI thread keeps ticking while it listens.
    void dialogShownBeforeItsSearch()
    {
        mDNS probeSearch;
        if (probeSearch.openSockets().isEmpty())
            QSKIP("no address to search from here: the search ends at once");
        int ticks = 0;
        int ticksAtShow = -1, ticksAtList = -1;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] {
            ++ticks;
            auto *d = qobject_cast<myIpAddressDialog *>(QApplication::activeModalWidget());
            if (!d || !d->isVisible() || ticksAtShow >= 0)
                return;
            ticksAtShow = ticks;
            QVERIFY(d->discovery);
            connect(d->discovery, &mDNS::signalSendList, d, [&] {
                if (ticksAtList < 0)
                    ticksAtList = ticks;
                op->answers << QString(); // then cancel the dialog
            });
        });
        ticker.start(20);
        connect1()->trigger();
        QVERIFY(ticksAtShow >= 0);
        QVERIFY(ticksAtList >= 0);
        // About a second of listening: the GUI thread ran timers meanwhile.
        QVERIFY2(ticksAtList - ticksAtShow >= 10,
                 qPrintable(QStringLiteral("%1 -> %2").arg(ticksAtShow).arg(ticksAtList)));
        QCOMPARE(connect1()->text(), QStringLiteral("Connect Sensor 1"));
    }

    // After a disconnect the plan shows none of the sensor's targets, also
    // none of those the acquisition had still on their way.
    void disconnectClearsTargets()
    {
        auto sensor = apptest::makeSensor("127.0.0.2");
        QVERIFY(connectSensor1(QStringLiteral("127.0.0.2")));
        swplot *plan = probe(*window).plot();
        QCheckBox *show = probe(*window).ui()->checkShowTargets;
        show->setVisible(true);
        show->click();
        QVERIFY(show->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(!plan->targetHistory.isEmpty(), loadScaledMs(10000));

        connect1()->trigger();
        QVERIFY(!probe(*window).handle1());
        // Everything queued before this marker has been delivered after it ran.
        bool marker = false;
        QMetaObject::invokeMethod(this, [&] { marker = true; }, Qt::QueuedConnection);
        QTRY_VERIFY_WITH_TIMEOUT(marker, loadScaledMs(5000));
        QVERIFY(plan->targetHistory.isEmpty());
        show->click(); // off again for the next case
    }
};

QTEST_MAIN(tst_connectwait)
#include "tst_connectwait.moc"
