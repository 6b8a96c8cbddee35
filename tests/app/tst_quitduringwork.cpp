// Quit while a progress dialog holds the program, through the application as
// main() composes it: Ctrl+Q on the dialog or the main window's close during
// a project save ends the program once the save has ended, with the project
// file whole; during a connect to a sensor that never answers it cancels the
// connect and ends the program. Either way the event loop ends within 2 s of
// the moment the quit could be answered (scaled, as every wait, for a busy
// machine). On an X server with a window manager
// (Xvfb, openbox and xdotool are real peers) the same holds for Ctrl+Q typed
// and for the close button in the window manager's frame, before the
// progress dialog of a connect or a save shows and once it shows, for the
// close of the window's own title bar in the OEM looks, and for the close
// button in the frame of the connect dialog that reads "Connecting to...".
// test-options: SENSOR TIMEOUT 200

#include "appfixture.h"
#include "branding.h"
#include "composition.h"
#include "connectdriver.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "mainwrapper.h"
#include "platform.h"
#include "prompts.h"
#include "quitlatch.h"
#include "requirepeer.h"
#include "silentsensor.h"
#include "ui_mainwindow.h"
#include "testdeadline.h"
#include "testdesktop.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTimer>
#include <QXmlStreamReader>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

const char kChild[] = "VERDANTA_QUITEARLY_CHILD";

// The close button at the right end of `w`'s title bar in the window
// manager's frame, as high as the title bar; null while unframed. The frame
// is the one the manager states: Qt may keep margins it read before the
// window was framed, or not read them again for a second showing.
QPoint frameCloseButton(const QWidget *w)
{
    const QRect frame = managedFrame(w);
    const int title = w->geometry().top() - frame.top();
    if (frame.isNull() || title <= 0)
        return QPoint();
    return QPoint(frame.right() - title / 2, frame.top() + title / 2);
}

// Scripted message boxes and file names; the progress of a save is the real
// dialog, and its work waits at a gate the test opens.
class GatedSavePrompts : public ScriptedPrompts
{
public:
    std::atomic<bool> gateOpen{true};
    std::atomic<bool> working{false}; // a save's work has started
    void runWithProgress(QWidget *parent, const QString &title, const QString &label, const ProgressWork &work) override
    {
        records.append({Kind::Progress, title, label});
        Prompts::runWithProgress(parent, title, label, [this, work](const std::function<void(int)> &report) {
            working = true;
            for (int waited = 0; !gateOpen.load() && waited < 20000; waited += 5)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            work(report);
        });
    }
};

bool wholeProject(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return false;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd())
        xml.readNext();
    return !xml.hasError();
}

} // namespace

class tst_quitduringwork : public QObject, public apptest::AppFixture<GatedSavePrompts>
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolate(ConnectOperator::Started);
    }
    void cleanupTestCase()
    {
        desktop.stop();
        release();
    }

    void quitIsKept_data()
    {
        QTest::addColumn<bool>("save"); // else a connect
        QTest::addColumn<bool>("key"); // Ctrl+Q on the dialog, else the window's close
        QTest::newRow("save, Ctrl+Q") << true << true;
        QTest::newRow("save, close") << true << false;
        QTest::newRow("connect, Ctrl+Q") << false << true;
        QTest::newRow("connect, close") << false << false;
    }
    void quitIsKept()
    {
        QFETCH(bool, save);
        QFETCH(bool, key);
        prompts.clear();
        verdanta_test::SilentSensor silent("127.0.0.3");
        if (!save)
            QVERIFY(silent.start());
        std::unique_ptr<ApplicationComposition> app = apptest::composeApplication();
        QVERIFY(app);
        MainWindow *window = app->mainWindow();
        const QString project = dir.filePath(QStringLiteral("site.kprj"));
        if (save)
            QVERIFY(armGatedSave(window, project));
        else
            op->answers << QStringLiteral("127.0.0.3");

        QElapsedTimer answerable; // from the moment the quit can be answered
        bool quitGiven = false;
        QTimer operatorHand;
        operatorHand.setInterval(20);
        connect(&operatorHand, &QTimer::timeout, [&] {
            auto *progress = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
            if (!quitGiven && progress && progress->isVisible()) {
                quitGiven = true;
                if (key)
                    QTest::keyClick(progress, Qt::Key_Q, Qt::ControlModifier);
                else
                    app->window()->close();
                QVERIFY(app->quitLatch()->pending());
                if (save) {
                    // The save runs on for a while after the quit, then ends.
                    QTimer::singleShot(300, [&] {
                        answerable.start();
                        prompts.gateOpen = true;
                    });
                } else {
                    answerable.start(); // the connect gives up at once
                }
            }
        });
        operatorHand.start();
        QAction *road
            = save ? probe(*window).ui()->actionSave_Configuration_to_File : probe(*window).ui()->actionConnect1;
        QTimer::singleShot(0, road, &QAction::trigger);
        QTimer failSafe;
        failSafe.setSingleShot(true);
        connect(&failSafe, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        failSafe.start(30000);
        const int code = app->run();
        const qint64 took = answerable.isValid() ? answerable.elapsed() : -1;
        operatorHand.stop();
        prompts.gateOpen = true;
        QVERIFY(quitGiven);
        QCOMPARE(code, 0);
        qInfo("the loop ended %lld ms after the quit could be answered", took);
        QVERIFY2(took >= 0 && took < loadScaledMs(2000), qPrintable(QString::number(took)));
        if (save)
            QVERIFY(wholeProject(project));
        else
            QVERIFY(!probe(*window).handle1());
        app.reset();
    }

    // Runs quitOnTheDesktopChild on an X server of its own with openbox
    // managing its windows, so that the key and the close reach the program
    // as an operator's do.
    void quitOnTheDesktop_data() { addDesktopRows(); }
    void quitOnTheDesktop()
    {
        if (qEnvironmentVariableIsSet(kChild))
            QSKIP("the child's own run");
        // One desktop for every row.
        if (desktop.display().isEmpty())
            VERDANTA_START_DESKTOP(desktop, QStringLiteral("1366x768"), loadScaledMs(90000),
                                   QStringList{QStringLiteral("xdotool")});

        QProcess child;
        QProcessEnvironment env = desktop.environment();
        env.insert(QString::fromLatin1(kChild), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("quitOnTheDesktopChild:") + QString::fromLatin1(QTest::currentDataTag())});
        QVERIFY(child.waitForStarted(10000));
        const bool ended = child.waitForFinished(90000);
        if (!ended)
            child.kill();
        const QByteArray out = child.readAll();
        QVERIFY2(ended, out.constData());
        qInfo("%s", out.constData());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, out.constData());
        QVERIFY2(!out.contains("SKIP") && out.contains("Totals: 3 passed"), out.constData());
    }

    // In the child: Ctrl+Q typed, or the main window's close button in the
    // window manager's frame clicked (or, during a connect, the connect
    // dialog's), while a connect waits for a sensor
    // that never answers (before its progress dialog shows, or once it
    // shows) or while a project save runs (before its dialog shows, or
    // once it shows). A connect gives up and the program ends within 2 s of
    // the quit; a save is kept running past the quit, and once it may end
    // the program ends within 2 s, its project file whole.
    void quitOnTheDesktopChild_data() { addDesktopRows(); }
    void quitOnTheDesktopChild()
    {
        QFETCH(int, hand);
        QFETCH(bool, save);
        QFETCH(bool, early);
        if (!qEnvironmentVariableIsSet(kChild))
            QSKIP("runs as the child of quitOnTheDesktop");
        const bool ownTitle = hand == TitleClosePyr || hand == TitleCloseTessarine;
        if (ownTitle) {
            // The look is read from the application folder at the start.
            QFile oem(platform::applicationFile(QStringLiteral("oem.dat")));
            QVERIFY(oem.open(QIODevice::WriteOnly));
            oem.write(hand == TitleClosePyr ? branding::pyrCode : branding::tessarineCode);
            oem.write("\n");
            oem.close();
        }
        prompts.clear();
        verdanta_test::SilentSensor silent("127.0.0.3");
        if (!save)
            QVERIFY(silent.start());
        std::unique_ptr<ApplicationComposition> app = apptest::composeApplication();
        QVERIFY(app);
        MainWindow *window = app->mainWindow();
        mainwrapper *outer = app->window();
        QVERIFY(QTest::qWaitForWindowExposed(outer, loadScaledMs(5000)));
        const QString project = dir.filePath(QStringLiteral("site.kprj"));
        if (save)
            QVERIFY(armGatedSave(window, project));
        else
            op->answers << QStringLiteral("127.0.0.3");
        // The close button sits at the right end of the frame's title bar,
        // as high as the title bar; in the OEM looks it is the window's own.
        QPoint closeAt;
        if (ownTitle) {
            QWidget *control = outer->closeControl();
            QVERIFY(control);
            QTRY_VERIFY_WITH_TIMEOUT(control->isVisible() && control->width() > 4, loadScaledMs(10000));
            closeAt = control->mapToGlobal(control->rect().center());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!(closeAt = frameCloseButton(outer)).isNull(), loadScaledMs(10000));
        }

        QElapsedTimer answerable; // from the moment the quit can be answered
        bool given = false;
        bool dialogSeen = false;
        QTimer operatorHand;
        operatorHand.setInterval(10);
        connect(&operatorHand, &QTimer::timeout, [&] {
            auto *progress = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
            if (progress && progress->isVisible())
                dialogSeen = true;
            if (!given) {
                // Early: the work waits and no dialog shows yet. Else the
                // dialog shows and has the keyboard.
                const bool working = save ? prompts.working.load() : probe(*window).connection()->jobsInFlight() == 1;
                const bool now = early ? working && !dialogSeen
                                       : progress && progress->isVisible() && QApplication::activeWindow() == progress;
                if (!now)
                    return;
                if (hand == DialogClose) {
                    // The connect dialog, once the window manager framed
                    // it again after it was shown for the wait.
                    QWidget *asking = nullptr;
                    for (QWidget *top : QApplication::topLevelWidgets())
                        if (top->isVisible() && top->inherits("myIpAddressDialog"))
                            asking = top;
                    if (!asking)
                        return;
                    closeAt = frameCloseButton(asking);
                    if (closeAt.isNull())
                        return;
                }
                given = true;
                if (hand != CtrlQ)
                    QProcess::startDetached(QStringLiteral("xdotool"),
                                            {QStringLiteral("mousemove"), QString::number(closeAt.x()),
                                             QString::number(closeAt.y()), QStringLiteral("click"),
                                             QStringLiteral("1")});
                else
                    QProcess::startDetached(QStringLiteral("xdotool"),
                                            {QStringLiteral("key"), QStringLiteral("ctrl+q")});
                if (!save)
                    answerable.start(); // the connect gives up at once
            } else if (save && !answerable.isValid() && app->quitLatch()->pending()) {
                // The quit is kept; the save runs on for a while, then ends.
                answerable.start();
                QTimer::singleShot(300, [&] { prompts.gateOpen = true; });
            }
        });
        operatorHand.start();
        QAction *road
            = save ? probe(*window).ui()->actionSave_Configuration_to_File : probe(*window).ui()->actionConnect1;
        QTimer::singleShot(0, road, &QAction::trigger);
        QTimer failSafe;
        failSafe.setSingleShot(true);
        connect(&failSafe, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        failSafe.start(30000);
        const int code = app->run();
        const qint64 took = answerable.isValid() ? answerable.elapsed() - (save ? 300 : 0) : -1;
        operatorHand.stop();
        prompts.gateOpen = true;
        qInfo("the loop ended %lld ms after the quit could be answered; a progress dialog %s", took,
              dialogSeen ? "had shown" : "never showed");
        QVERIFY(given);
        QVERIFY2(answerable.isValid(), "the quit was lost");
        QCOMPARE(code, 0);
        QVERIFY2(took < loadScaledMs(2000), qPrintable(QString::number(took)));
        if (save)
            QVERIFY(wholeProject(project));
        else
            QVERIFY(!probe(*window).handle1());
        app.reset();
    }

private:
    enum Hand { CtrlQ, FrameClose, TitleClosePyr, TitleCloseTessarine, DialogClose };

    // Ctrl+Q or the close button, at each moment of a connect and a save;
    // the OEM title bar's close likewise, and in the other OEM look during
    // a save's dialog; the connect dialog's own close during a connect.
    static void addDesktopRows()
    {
        QTest::addColumn<int>("hand");
        QTest::addColumn<bool>("save"); // else a connect
        QTest::addColumn<bool>("early"); // before the progress dialog shows
        const char *names[]
            = {"ctrl+q", "close-button", "title-close", "tessarine-title-close", "connect-dialog-close"};
        for (int hand : {CtrlQ, FrameClose, TitleClosePyr, TitleCloseTessarine, DialogClose})
            for (bool save : {false, true})
                for (bool early : {true, false}) {
                    if (hand == TitleCloseTessarine && !(save && !early))
                        continue;
                    if (hand == DialogClose && save)
                        continue;
                    QTest::newRow(
                        qPrintable(QStringLiteral("%1 %2 %3")
                                       .arg(QLatin1String(names[hand]), QLatin1String(save ? "save" : "connect"),
                                            QLatin1String(early ? "early" : "dialog"))))
                        << hand << save << early;
                }
    }

    // Saves the project once (the earlier version the next save replaces
    // whole or not at all), then closes the gate and scripts the next save's
    // answers.
    bool armGatedSave(MainWindow *window, const QString &project)
    {
        prompts.enqueue(project);
        probe(*window).ui()->actionSave_Configuration_to_File->trigger();
        if (!wholeProject(project))
            return false;
        prompts.gateOpen = false;
        prompts.working = false;
        prompts.enqueue(project);
        prompts.enqueue(int(QMessageBox::Yes)); // the save dialog's own "replace?"
        return true;
    }

    TestDesktop desktop;
};

QTEST_MAIN(tst_quitduringwork)
#include "tst_quitduringwork.moc"
