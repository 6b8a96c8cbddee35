// Quit while a progress dialog holds the program, through the application as
// main() composes it: Ctrl+Q on the dialog or the main window's close during
// a project save ends the program once the save has ended, with the project
// file whole; during a connect to a sensor that never answers it cancels the
// connect and ends the program. Either way the event loop ends within 2 s of
// the moment the quit could be answered. Ctrl+Q typed through an X server
// (Xvfb, openbox and xdotool are real peers) in the first half second of a
// connect, before its progress dialog shows, is answered as well.
// test-options: SENSOR TIMEOUT 200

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

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QXmlStreamReader>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

const char kChild[] = "VERDANTA_QUITEARLY_CHILD";

QString run(const QString &program, const QStringList &args, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(10000))
        return QString();
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// Scripted message boxes and file names; the progress of a save is the real
// dialog, and its work waits at a gate the test opens.
class GatedSavePrompts : public ScriptedPrompts
{
public:
    std::atomic<bool> gateOpen{true};
    void runWithProgress(QWidget *parent, const QString &title, const QString &label,
                         const ProgressWork &work) override
    {
        records.append({Kind::Progress, title, label});
        Prompts::runWithProgress(parent, title, label, [this, work](const std::function<void(int)> &report) {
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

class tst_quitduringwork : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    GatedSavePrompts prompts;
    apptest::ConnectDialogOperator *connectOperator = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        apptest::isolateApplication(dir);
        Prompts::install(&prompts);
        connectOperator = new apptest::ConnectDialogOperator;
    }
    void cleanupTestCase()
    {
        delete connectOperator;
        Prompts::install(nullptr);
        platform::setApplicationFolder(QString());
    }

    void quitIsKept_data()
    {
        QTest::addColumn<bool>("save"); // else a connect
        QTest::addColumn<bool>("key");  // Ctrl+Q on the dialog, else the window's close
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
        if (save) {
            // An earlier version of the file: the save replaces it whole or not at all.
            prompts.enqueue(project);
            probe(*window).ui()->actionSave_Configuration_to_File->trigger();
            QVERIFY(wholeProject(project));
            prompts.gateOpen = false;
            prompts.enqueue(project);
            if (QFile::exists(project))
                prompts.enqueue(int(QMessageBox::Yes)); // the save dialog's own "replace?"
        } else {
            connectOperator->answers << QStringLiteral("127.0.0.3");
        }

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
        QAction *road = save ? probe(*window).ui()->actionSave_Configuration_to_File
                             : probe(*window).ui()->actionConnect1;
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
        QVERIFY2(took >= 0 && took < 2000, qPrintable(QString::number(took)));
        if (save)
            QVERIFY(wholeProject(project));
        else
            QVERIFY(!probe(*window).handle1());
        app.reset();
    }

    // Runs quitEarlyInChild on an X server of its own with openbox managing
    // its windows, so that the key reaches the program as a typed one does.
    void quitEarlyInAConnect()
    {
        if (qEnvironmentVariableIsSet(kChild))
            QSKIP("the child's own run");
        for (const char *peer : {"Xvfb", "openbox", "xdotool", "xprop"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(peer)).isEmpty())
                VERDANTA_MISSING_PEER(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(peer)));
        QProcess xvfb;
        xvfb.setProcessChannelMode(QProcess::SeparateChannels);
        xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                            QStringLiteral("0"), QStringLiteral("1366x768x24"),
                                            QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QVERIFY(xvfb.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(xvfb.canReadLine() || xvfb.state() != QProcess::Running, 15000);
        const QString display = QStringLiteral(":") + QString::fromLatin1(xvfb.readLine()).trimmed();
        if (display == QStringLiteral(":"))
            VERDANTA_MISSING_PEER(QStringLiteral("Xvfb did not start"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        QProcess openbox;
        openbox.setProcessEnvironment(env);
        openbox.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QVERIFY(openbox.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(run(QStringLiteral("xprop"), {QStringLiteral("-root"),
                                                               QStringLiteral("_NET_SUPPORTING_WM_CHECK")}, env)
                                     .contains(QStringLiteral("window id")),
                                 15000);

        QProcess child;
        env.insert(QString::fromLatin1(kChild), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("quitEarlyInChild")});
        QVERIFY(child.waitForStarted(10000));
        const bool ended = child.waitForFinished(90000);
        const QByteArray out = child.readAll();
        openbox.terminate();
        openbox.waitForFinished(5000);
        xvfb.terminate();
        xvfb.waitForFinished(5000);
        QVERIFY2(ended, out.constData());
        qInfo("%s", out.constData());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, out.constData());
        QVERIFY2(!out.contains("SKIP"), out.constData());
    }

    // In the child: Ctrl+Q typed as soon as the connect waits for a sensor
    // that never answers, long before its progress dialog would show. The
    // connect gives up and the program ends within 2 s of the key.
    void quitEarlyInChild()
    {
        if (!qEnvironmentVariableIsSet(kChild))
            QSKIP("runs as the child of quitEarlyInAConnect");
        verdanta_test::SilentSensor silent("127.0.0.3");
        QVERIFY(silent.start());
        std::unique_ptr<ApplicationComposition> app = apptest::composeApplication();
        QVERIFY(app);
        MainWindow *window = app->mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(app->window()));
        connectOperator->answers << QStringLiteral("127.0.0.3");

        QElapsedTimer sinceKey;
        bool dialogSeen = false;
        QTimer operatorHand;
        operatorHand.setInterval(10);
        connect(&operatorHand, &QTimer::timeout, [&] {
            if (qobject_cast<QProgressDialog *>(QApplication::activeModalWidget()))
                dialogSeen = true;
            // The connect waits (its dialog reads "Connecting to ...").
            if (!sinceKey.isValid() && !dialogSeen && probe(*window).connection()->jobsInFlight() == 1) {
                sinceKey.start();
                QProcess::startDetached(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+q")});
            }
        });
        operatorHand.start();
        QTimer::singleShot(0, probe(*window).ui()->actionConnect1, &QAction::trigger);
        QTimer failSafe;
        failSafe.setSingleShot(true);
        connect(&failSafe, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        failSafe.start(30000);
        const int code = app->run();
        const qint64 took = sinceKey.isValid() ? sinceKey.elapsed() : -1;
        operatorHand.stop();
        qInfo("the loop ended %lld ms after the key; a progress dialog %s", took,
              dialogSeen ? "had shown" : "never showed");
        QVERIFY(sinceKey.isValid());
        QCOMPARE(code, 0);
        QVERIFY2(took < 2000, qPrintable(QString::number(took)));
        QVERIFY(!probe(*window).handle1());
        app.reset();
    }
};

QTEST_MAIN(tst_quitduringwork)
#include "tst_quitduringwork.moc"
