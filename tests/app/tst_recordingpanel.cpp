// The recording panel and the ways out of a running recording, through the
// application as main() composes it against the simulated sensor:
// - closing the panel (the window's close, Escape) stops and saves as Stop
//   does; while it is up the main window takes no input, but Quit on the
//   panel and the main window's close reach the quit question; the panel is
//   a tool window of the main window, comes back in front after a cancelled
//   quit or a press on the main window, and the window's Record stops;
// - the safeguards that keep a running recording at quit, each alone: the
//   "No" answer keeps it for the next start, and so does the end of the event
//   loop (the aboutToQuit hook) with nobody asked.
// test-options: SENSOR TIMEOUT 300

#include "appfixture.h"
#include "composition.h"
#include "connectdriver.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "mainwrapper.h"
#include "platform.h"
#include "prompts.h"
#include "qrecorddata.h"
#include "recordactivewidget.h"
#include "recordingnames.h"
#include "simulatedsensor.h"
#include "ui_mainwindow.h"
#include "ui_recordactivewidget.h"
#include "testdeadline.h"

#include <QApplication>
#include <QCheckBox>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <algorithm>

#include <memory>

class tst_recordingpanel : public QObject, public apptest::AppFixture<>
{
    Q_OBJECT
    std::unique_ptr<sim::SimulatedSensor> sensor;
    std::unique_ptr<ApplicationComposition> app;
    MainWindow *window = nullptr;

    qint64 recordedFrames() const
    {
        const qint64 size = QFileInfo(probe(*window).recordingFile().fileName()).size();
        return size < 168 ? 0 : (size - 168) / 675884;
    }
    bool startRecording()
    {
        probe(*window).ui()->actionRecord->trigger();
        return probe(*window).recorder() && probe(*window).recordIndicator()
               && QTest::qWaitFor([this] { return recordedFrames() >= 3; }, 20000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(QDir().mkpath(dir.filePath("tmp")));
        qputenv("TMPDIR", QFile::encodeName(dir.filePath("tmp")));
        isolate(ConnectOperator::Started);
        sensor = apptest::makeSensor("127.0.0.2", 6400, 0, 20);
    }
    void cleanupTestCase() { release(); }
    void init()
    {
        prompts.clear();
        app = apptest::composeApplication();
        QVERIFY(app);
        window = app->mainWindow();
        app->window()->show();
        probe(*window).ui()->actionRecord->setCheckable(true);
        op->answers << QStringLiteral("127.0.0.2");
        probe(*window).ui()->actionConnect1->trigger();
        QVERIFY(probe(*window).handle1());
    }
    void cleanup()
    {
        app.reset();
        window = nullptr;
    }

    void closingThePanelStops_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("the window's close") << false;
        QTest::newRow("Escape") << true;
    }
    void closingThePanelStops()
    {
        QFETCH(bool, escape);
        QVERIFY(startRecording());
        QPointer<recordActiveWidget> panel = probe(*window).recordIndicator();
        QVERIFY(panel->isVisible());
        const QString target = dir.filePath(escape ? "escaped" : "closed");
        prompts.enqueue(target);
        if (escape) {
            QTest::keyClick(panel, Qt::Key_Escape);
        } else {
            QVERIFY(!panel->close()); // the close is refused; the stop follows
            QVERIFY(panel->isVisible());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!probe(*window).recorder(), loadScaledMs(10000));
        QVERIFY(panel.isNull());
        // The first question is the save dialog (the project is written
        // beside the recording behind progress, which asks nothing).
        auto firstAsked = std::find_if(prompts.records.cbegin(), prompts.records.cend(),
                                       [](const ScriptedPrompts::Record &r) { return r.kind != Prompts::Kind::Progress; });
        QVERIFY(firstAsked != prompts.records.cend());
        QCOMPARE(firstAsked->kind, Prompts::Kind::SaveFile);
        QVERIFY(QFileInfo(target + ".bin").size() >= 168 + 3 * 675884);
        QVERIFY(QFileInfo::exists(target + ".kprj"));
        QTRY_VERIFY_WITH_TIMEOUT(prompts.lastTitle() == QStringLiteral("File Validation"), 30000);
    }

    void quitReachesTheQuestionWhileThePanelIsUp()
    {
        QVERIFY(startRecording());
        recordActiveWidget *panel = probe(*window).recordIndicator();
        // Nothing modal: the window system's close of the main window is
        // not held back by the panel.
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QCOMPARE(panel->windowModality(), Qt::NonModal);
        // The main window takes no input meanwhile.
        QCheckBox *targets = probe(*window).ui()->checkShowTargets;
        const bool was = targets->isChecked();
        QTest::mouseClick(targets, Qt::LeftButton);
        QCOMPARE(targets->isChecked(), was);

        // Quit on the panel: the quit question; Cancel goes on recording.
        prompts.enqueue(int(QMessageBox::Cancel));
        panel->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(panel, loadScaledMs(5000)));
        QTest::keyClick(panel, Qt::Key_Q, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(prompts.count(Prompts::Kind::Question), 1, loadScaledMs(5000));
        QVERIFY(prompts.records.last().text.startsWith(QStringLiteral("A recording is running.")));
        QVERIFY(probe(*window).recorder());

        // The main window's close: the same question; Yes stops and saves.
        prompts.enqueue(int(QMessageBox::Yes));
        prompts.enqueue(dir.filePath("closedwindow"));
        QVERIFY(app->window()->close());
        QVERIFY(!probe(*window).recorder());
        QVERIFY(QFileInfo::exists(dir.filePath("closedwindow.bin")));
        QTRY_VERIFY_WITH_TIMEOUT(prompts.lastTitle() == QStringLiteral("File Validation"), 30000);
    }

    // The quit question answered Cancel leaves the main window in front: the
    // panel comes back over it, and the window's own Record (its tool bar
    // button, which the input guard lets through) stops and saves.
    void recordInTheWindowStopsAfterCancelledQuit()
    {
        QVERIFY(startRecording());
        QPointer<recordActiveWidget> panel = probe(*window).recordIndicator();
        // A tool window of the main window, placed inside it below the bars.
        QVERIFY(panel->windowFlags().testFlag(Qt::Tool));
        QCOMPARE(panel->parentWidget()->window(), app->window());
        QVERIFY(QRect(app->window()->mapToGlobal(QPoint(0, 0)), app->window()->size())
                    .contains(panel->frameGeometry()));
        QVERIFY(panel->y() >= probe(*window).ui()->toolBar->mapToGlobal(QPoint(0, 0)).y()
                                  + probe(*window).ui()->toolBar->height());

        prompts.enqueue(int(QMessageBox::Cancel));
        QVERIFY(!app->window()->close());
        QVERIFY(probe(*window).recorder());
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), panel.data(), loadScaledMs(5000));

        // A press elsewhere in the main window is kept away and shows the panel.
        app->window()->activateWindow();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), app->window(), loadScaledMs(5000));
        QTest::mouseClick(probe(*window).ui()->checkShowTargets, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), panel.data(), loadScaledMs(5000));

        auto *record = qobject_cast<QToolButton *>(
            probe(*window).ui()->toolBar->widgetForAction(probe(*window).ui()->actionRecord));
        QVERIFY(record);
        const QString target = dir.filePath("fromthewindow");
        prompts.enqueue(target);
        QTest::mouseClick(record, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!probe(*window).recorder(), loadScaledMs(10000));
        QVERIFY(panel.isNull());
        QVERIFY(QFileInfo(target + ".bin").size() >= 168 + 3 * 675884);
        QVERIFY(!probe(*window).ui()->actionRecord->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(prompts.lastTitle() == QStringLiteral("File Validation"), 30000);
    }

    // "No" keeps the recording where the next start finds it, and nobody is
    // asked for a name.
    void noKeepsIt()
    {
        QVERIFY(startRecording());
        const QString temp = probe(*window).recordingFile().fileName();
        prompts.enqueue(int(QMessageBox::No));
        QVERIFY(window->confirmQuit());
        QVERIFY(!probe(*window).recorder());
        QCOMPARE(prompts.count(Prompts::Kind::SaveFile), 0);
        QVERIFY(QFileInfo(temp).size() >= 168 + 3 * 675884);
        QVERIFY(QFileInfo::exists(recording::projectNameFor(temp)));
    }

    // The end of the event loop, however it came, keeps a running recording
    // without asking.
    void endOfTheEventLoopKeepsIt()
    {
        QVERIFY(startRecording());
        const QString temp = probe(*window).recordingFile().fileName();
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        QVERIFY(!probe(*window).recorder());
        QCOMPARE(prompts.count(Prompts::Kind::SaveFile), 0);
        QCOMPARE(prompts.count(Prompts::Kind::Question), 0);
        QVERIFY(QFileInfo(temp).size() >= 168 + 3 * 675884);
        QVERIFY(QFileInfo::exists(recording::projectNameFor(temp)));
    }
};

QTEST_MAIN(tst_recordingpanel)
#include "tst_recordingpanel.moc"
