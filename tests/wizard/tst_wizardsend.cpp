// Sending from the last page, against a scripted stand-in for the main
// window's sender (connection status, progress, result), and the result
// texts.

#include <QCoreApplication>
#include <QTest>

#include "ui_wizard.h"
#include "wizardtestutil.h"

using namespace wizardtest;

namespace {

// Answers the wizard the way the main window does, from a script.
class SenderStandIn : public QObject
{
    Q_OBJECT
public:
    bool connected = false;
    bool localTracker = false;
    // Values sent in this order during one send; lastShown gets one entry for each, at the same
    // position.
    QList<int> progress;
    int result = -1;            // -1: no result (nothing to send to)
    bool groupShownWhileSending = false;
    bool treeDisabledWhileSending = false;
    // Not owned. SendRig sets it before the first connection, and the slots use it without a null
    // check.
    wizard *wiz = nullptr;

signals:
    void signalConnectionStatusToWizard(bool connected, bool localtracker);
    void signalUpdateProgressBarInWizard(int value);
    void signalResultSendSettingsToSystemToWizard(uint8_it errorcode);

public slots:
    void slotGetSystemConnectionStatus()
    {
        // A local tracker alone counts as a connection: connected false with localTracker true is
        // reported as (true, true).
        emit signalConnectionStatusToWizard(connected || localTracker, localTracker);
    }
    // Runs inside the wizard's own emit, so the widgets are seen in their mid-send state, before
    // the wizard returns to idle.
    void slotSendSettingsToSystem(bool fromWizard)
    {
        QVERIFY(fromWizard);
        // isHidden() tells whether the group itself is hidden, whereas isVisible() would also
        // depend on its parents being on screen.
        groupShownWhileSending = !wiz->ui->groupBoxSendStatus->isHidden();
        treeDisabledWhileSending = !wiz->ui->treeWidget->isEnabled();
        for (int v : progress) {
            emit signalUpdateProgressBarInWizard(v);
            // Pending events are handled before the bar is read, so the recorded value is the one
            // left after the step has settled.
            QCoreApplication::processEvents();
            lastShown << wiz->ui->progressBar->value();
        }
        if (result >= 0) {
            // Set before the signal, so it is already 1 when the wizard's result slot runs. With a
            // result of -1 both are left out.
            wiz->configurationSent = 1;
            emit signalResultSendSettingsToSystemToWizard(uint8_it(result));
        }
    }

public:
    QList<int> lastShown;
};

// The Rig base is built first, so the wizard exists when the constructor connects to it. On the
// way out the sender goes first and takes its connections with it, so the wizard's destruction
// cannot call into it.
struct SendRig : Rig {
    SenderStandIn sender;
    SendRig()
    {
        sender.wiz = wiz.get();
        QObject::connect(wiz.get(), &wizard::signalGetSystemConnectionStatus, &sender, &SenderStandIn::slotGetSystemConnectionStatus);
        QObject::connect(wiz.get(), &wizard::signalSendSettingsToSystem, &sender, &SenderStandIn::slotSendSettingsToSystem);
        QObject::connect(&sender, &SenderStandIn::signalConnectionStatusToWizard, wiz.get(), &wizard::slotConnectionStatusToWizard);
        QObject::connect(&sender, &SenderStandIn::signalUpdateProgressBarInWizard, wiz.get(), &wizard::slotUpdateProgressBarInWizard);
        QObject::connect(&sender, &SenderStandIn::signalResultSendSettingsToSystemToWizard, wiz.get(), &wizard::slotResultSendSettingsToSystemToWizard);
        wiz->show();
    }
};

} // namespace

class tst_wizardsend : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { isolate(); }

    void sendButtonFollowsConnectionStatus_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("localTracker");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("nothing") << false << false << false;
        QTest::newRow("sensor") << true << false << true;
        QTest::newRow("local tracker") << false << true << true;
    }

    void sendButtonFollowsConnectionStatus()
    {
        QFETCH(bool, connected);
        QFETCH(bool, localTracker);
        QFETCH(bool, enabled);
        SendRig rig;
        rig.sender.connected = connected;
        rig.sender.localTracker = localTracker;
        rig.clickTree("Save Configuration");
        QCOMPARE(rig.ui()->pushButtonApplySettings->isEnabled(), enabled);
        QVERIFY(rig.wiz->windowFlags() & Qt::WindowStaysOnTopHint);
    }

    void sendToSensorShowsProgressAndResult()
    {
        SendRig rig;
        rig.sender.connected = true;
        // The send's percentage; one beyond the bar's 100 is not shown.
        rig.sender.progress = {0, 11, 40, 101, 60};
        rig.sender.result = 0;
        // The page is reached with the Next button here and through the tree elsewhere. Both ways
        // must enable the send button, since click() on a disabled button does nothing.
        rig.ui()->pushButtonNext10->click();
        rig.ui()->pushButtonApplySettings->click();
        QVERIFY(rig.sender.groupShownWhileSending);
        QVERIFY(rig.sender.treeDisabledWhileSending);
        // The 101 leaves the bar at 40, hence the repeated entry; the 60 after it is shown again
        // as usual.
        QCOMPARE(rig.sender.lastShown, QList<int>({0, 11, 40, 40, 60}));
        QCOMPARE(rig.prompts.count(Prompts::Kind::Information), 1);
        QCOMPARE(rig.prompts.lastText(), QStringLiteral("Settings sent successfully! Wizard Window can be closed now."));
        QCOMPARE(rig.prompts.lastTitle(), QStringLiteral("Verdanta SE"));
        QVERIFY(rig.ui()->groupBoxSendStatus->isHidden());
        QCOMPARE(rig.ui()->progressBar->value(), 0);
        QVERIFY(rig.ui()->treeWidget->isEnabled());
        QVERIFY(rig.ui()->pushButtonApplySettings->isEnabled());
        // Sent during this opening: closing does not ask.
        rig.wiz->setSensorHandles(reinterpret_cast<VMR6400_AddressRecord *>(&rig), nullptr);
        QVERIFY(rig.wiz->close());
    }

    // When the sender finds nothing to send to it gives no result; the
    // wizard still ends the send, says so and can be closed.
    void sendWithoutResultReturnsToIdle()
    {
        SendRig rig;
        rig.sender.connected = true;
        rig.clickTree("Save Configuration");
        // The connection is dropped only after the page has opened: the button is enabled by then,
        // so the click still starts a send.
        rig.sender.connected = false;
        rig.sender.result = -1;
        rig.ui()->pushButtonApplySettings->click();
        QCOMPARE(rig.prompts.count(Prompts::Kind::Critical), 1);
        QVERIFY(rig.ui()->groupBoxSendStatus->isHidden());
        QVERIFY(rig.ui()->treeWidget->isEnabled());
        QVERIFY(rig.wiz->close());
    }

    void resultTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("critical");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << false << "Settings sent successfully! Wizard Window can be closed now.";
        QTest::newRow("1") << 1 << true << "Error set Ignore Zones!";
        QTest::newRow("2") << 2 << true << "Error set Event Zones!";
        QTest::newRow("3") << 3 << true << "Error setting InstallationHeight!";
        QTest::newRow("4") << 4 << true << "Error setting FrequencyChannel!";
        QTest::newRow("5") << 5 << true << "Error sending settings to sensor!";
        QTest::newRow("6") << 6 << true << "Error save all parameters!";
        QTest::newRow("7") << 7 << true << "Error setting InstallationAngle!";
        QTest::newRow("8") << 8 << true << "Error setting HighwayMode!";
        QTest::newRow("9") << 9 << true << "Error setting Unittypes!";
        QTest::newRow("10") << 10 << true << "Error setting MaxStopTime!";
        // Codes 11 and 255 share the text of code 5, so a number beyond the individually named
        // ones still ends in an error box.
        QTest::newRow("11") << 11 << true << "Error sending settings to sensor!";
        QTest::newRow("255") << 255 << true << "Error sending settings to sensor!";
    }

    void resultTexts()
    {
        QFETCH(int, code);
        QFETCH(bool, critical);
        QFETCH(QString, text);
        SendRig rig;
        rig.sender.localTracker = true;
        rig.sender.result = code;
        rig.clickTree("Save Configuration");
        rig.ui()->pushButtonApplySettings->click();
        // Exactly one box for each send, whether it succeeded or failed.
        QCOMPARE(rig.prompts.records.size(), 1);
        QCOMPARE(rig.prompts.records.first().kind, critical ? Prompts::Kind::Critical : Prompts::Kind::Information);
        QCOMPARE(rig.prompts.lastText(), text);
        // The button comes back after an error too, so the operator can try again.
        QVERIFY(rig.ui()->pushButtonApplySettings->isEnabled());
    }
};

QTEST_MAIN(tst_wizardsend)
#include "tst_wizardsend.moc"
