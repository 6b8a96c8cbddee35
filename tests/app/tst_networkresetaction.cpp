// The network reset over RS485 through the application as main() composes
// it: the operator picks a port in "Restore Network Defaults over RS485" and
// the exchange runs while the window keeps running. The sensor's end of the
// serial line is a socat pty pair played by the test; a sensor that does not
// answer can be waited out or cancelled.
// test-options: TIMEOUT 180

#include "appfixture.h"
#include "composition.h"
#include "connectdriver.h"
#include "guistall.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "networkresetdialog.h"
#include "platform.h"
#include "prompts.h"
#include "serialline.h"
#include "ui_mainwindow.h"
#include "ui_networkresetdialog.h"

#include <QApplication>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Plays the operator every 20 ms in the GUI thread: picks `port` in the reset
// dialog (as if the system listed it) and restores the factory default;
// `progress` watches the progress dialog and presses Cancel when told to.
class Operator : public QObject
{
public:
    QString port;
    apptest::ProgressDialogOperator progress;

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
        if (auto *d = qobject_cast<networkresetdialog *>(w)) {
            d->ui->comboBox_COMPortList->addItem(port);
            d->ui->comboBox_COMPortList->setCurrentText(port);
            d->ui->pushButtonRestore->click();
        }
    }
    QTimer timer;
};

} // namespace

class tst_networkresetaction : public QObject, public apptest::AppFixture<apptest::RealProgressPrompts>
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolate();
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
    void cleanup()
    {
        sensor.close();
        pty.stop();
    }

    void restore_data()
    {
        QTest::addColumn<QList<QByteArray>>("reply");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("message");
        QTest::newRow("acknowledged") << QList<QByteArray>{"RN_", "ACK"} << false
                                      << QStringLiteral("Settings successfully sent. Please restart your system!");
        QTest::newRow("no reply, waited out") << QList<QByteArray>{} << false
                                              << QStringLiteral("Unable to send network settings! No reply!");
        QTest::newRow("no reply, cancelled") << QList<QByteArray>{} << true
                                             << QStringLiteral("Cancelled. The sensor may still take the new network settings.");
    }
    void restore()
    {
        QFETCH(QList<QByteArray>, reply);
        QFETCH(bool, cancel);
        QFETCH(QString, message);
        QString ours;
        QString theirs;
        pty.start(&ours, &theirs);
        if (QTest::currentTestFailed() || ours.isEmpty()) // failed, or skipped without socat
            return;
        QVERIFY(sensor.open(theirs));
        sensor.answer("RESET_NETWORK_SETTINGS", reply);

        Operator op;
        op.port = ours;
        op.progress.cancel = cancel;
        verdanta_test::GuiStallMeter meter;
        meter.start();
        probe(*window).ui()->actionRestore_Network_Factory_Defaults->trigger();
        const qint64 stall = meter.stop();
        qInfo("longest GUI stall: %lld ms", stall);

        QCOMPARE(sensor.received(), QByteArray("RESET_NETWORK_SETTINGS"));
        if (message.isEmpty()) {
            QCOMPARE(prompts.count(Prompts::Kind::Information) + prompts.count(Prompts::Kind::Critical), 0);
        } else {
            QCOMPARE(prompts.lastText(), message);
        }
        // The unanswered exchange runs for 5 s; the dialog shows after 0.5 s
        // (an answered one may show it too on a busy machine).
        if (reply.isEmpty())
            QCOMPARE(op.progress.sightings, 1);
        // Coarse: the window was held for the whole exchange before.
        QVERIFY2(stall < 1000, qPrintable(QString::number(stall)));
    }

private:
    std::unique_ptr<ApplicationComposition> app;
    MainWindow *window = nullptr;
    verdanta_test::PtyPair pty;
    verdanta_test::FakeSerialSensor sensor;
};

QTEST_MAIN(tst_networkresetaction)
#include "tst_networkresetaction.moc"
