// The recording panel under a real window manager: on an X server of its
// own (Xvfb) with openbox managing the windows, the application as main()
// composes it records from the simulated sensor; a click on the main window
// (a real pointer click, through the X server) leaves the panel above the
// main window, as the window manager stacks them; the wizard stays at its
// place through a send. Runs at 1920 x 1080 and 1366 x 768; with
// VERDANTA_SHOT_DIR set, the screen is saved there.
// Xvfb, openbox, xdotool and xprop are real peers (VERDANTA_REQUIRE_PEERS).
// test-options: SENSOR TIMEOUT 240

#include "composition.h"
#include "connectdriver.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "mainwrapper.h"
#include "platform.h"
#include "prompts.h"
#include "recordactivewidget.h"
#include "requirepeer.h"
#include "ui_mainwindow.h"
#include "ui_wizard.h"
#include "wizard.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const char kChild[] = "VERDANTA_PANELSTACK_CHILD";

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(10000))
        return QString();
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// The managed windows, bottom to top, as the window manager stacks them.
QList<quint64> stacking()
{
    const QString out = run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    QList<quint64> ids;
    const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
    for (auto it = hex.globalMatch(out); it.hasNext();)
        ids << it.next().captured(0).toULongLong(nullptr, 16);
    return ids;
}

// The window's place on the screen as the X server shows it, while it is
// mapped; (-1, -1) while it is not.
QPoint shownAt(WId id)
{
    const QString out = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(id)});
    if (!out.contains(QStringLiteral("IsViewable")))
        return QPoint(-1, -1);
    const QRegularExpression x(QStringLiteral("Absolute upper-left X:\\s+(-?\\d+)"));
    const QRegularExpression y(QStringLiteral("Absolute upper-left Y:\\s+(-?\\d+)"));
    const QRegularExpressionMatch mx = x.match(out);
    const QRegularExpressionMatch my = y.match(out);
    if (!mx.hasMatch() || !my.hasMatch())
        return QPoint(-1, -1);
    return QPoint(mx.captured(1).toInt(), my.captured(1).toInt());
}

} // namespace

class tst_panelstacking : public QObject
{
    Q_OBJECT

private slots:
    void panelAboveAfterAClick_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::newRow("1920x1080") << QStringLiteral("1920x1080");
        QTest::newRow("1366x768") << QStringLiteral("1366x768");
    }
    void panelAboveAfterAClick()
    {
        QFETCH(QString, screen);
        if (qEnvironmentVariableIsSet(kChild))
            QSKIP("the child's own run");
        runInChild(screen, QStringLiteral("stackingInChild"));
    }

    // In the child: DISPLAY is the test's own server, openbox manages it.
    void stackingInChild()
    {
        if (!qEnvironmentVariableIsSet(kChild))
            QSKIP("runs as the child of panelAboveAfterAClick");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        apptest::isolateApplication(dir);
        ScriptedPrompts prompts;
        Prompts::install(&prompts);
        auto sensor = apptest::makeSensor("127.0.0.2", 6400, 0, 20);
        auto op = std::make_unique<apptest::ConnectDialogOperator>();
        {
            std::unique_ptr<ApplicationComposition> app = apptest::composeApplication();
            QVERIFY(app);
            MainWindow *window = app->mainWindow();
            QVERIFY(QTest::qWaitForWindowExposed(app->window()));
            op->answers << QStringLiteral("127.0.0.2");
            probe(*window).ui()->actionConnect1->trigger();
            QVERIFY(probe(*window).handle1());
            probe(*window).ui()->actionRecord->trigger();
            recordActiveWidget *panel = probe(*window).recordIndicator();
            QVERIFY(panel);
            QVERIFY(QTest::qWaitForWindowExposed(panel));
            const quint64 panelId = panel->winId(), mainId = app->window()->winId();
            QTRY_VERIFY_WITH_TIMEOUT(stacking().contains(panelId) && stacking().contains(mainId), 10000);

            // A real click on the main window, beside the panel: its status line.
            const QWidget *line = window->statusBar();
            const QPoint at = line->mapToGlobal(QPoint(20, line->height() / 2));
            QVERIFY(!panel->frameGeometry().contains(at));
            QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                                          QString::number(at.x()), QString::number(at.y()),
                                                          QStringLiteral("click"), QStringLiteral("1")});
            QTest::qWait(500); // the window manager's restack, seen through the X server
            const QList<quint64> order = stacking();
            qInfo("stacking (bottom to top): main at %d, panel at %d", int(order.indexOf(mainId)),
                  int(order.indexOf(panelId)));
            QVERIFY(order.indexOf(panelId) > order.indexOf(mainId));

            const QString shots = qEnvironmentVariable("VERDANTA_SHOT_DIR");
            if (!shots.isEmpty()) {
                QTest::qWait(1200); // the panel's size display has filled in
                QGuiApplication::primaryScreen()->grabWindow(0).save(
                    QDir(shots).filePath(QStringLiteral("recording-panel-%1.png")
                                             .arg(qEnvironmentVariable("VERDANTA_PANELSTACK_SCREEN"))));
            }

            // The window's Record stops it, as the panel's Stop would.
            prompts.enqueue(dir.filePath(QStringLiteral("stacked")));
            probe(*window).ui()->actionRecord->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(!probe(*window).recorder(), 20000);
        }
        Prompts::install(nullptr);
    }
    // The wizard stays where it stood through a send: showing the result
    // takes it off the top and puts it back, and a window made anew for it
    // would be placed by the window manager's rules, away from its place.
    void wizardStaysAfterASend_data() { panelAboveAfterAClick_data(); }
    void wizardStaysAfterASend()
    {
        QFETCH(QString, screen);
        if (qEnvironmentVariableIsSet(kChild))
            QSKIP("the child's own run");
        runInChild(screen, QStringLiteral("wizardInChild"));
    }

    void wizardInChild()
    {
        if (!qEnvironmentVariableIsSet(kChild))
            QSKIP("runs as the child of wizardStaysAfterASend");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        apptest::isolateApplication(dir);
        ScriptedPrompts prompts;
        Prompts::install(&prompts);
        auto sensor = apptest::makeSensor("127.0.0.2", 6400, 0, 20);
        auto op = std::make_unique<apptest::ConnectDialogOperator>();
        {
            std::unique_ptr<ApplicationComposition> app = apptest::composeApplication();
            QVERIFY(app);
            MainWindow *window = app->mainWindow();
            QVERIFY(QTest::qWaitForWindowExposed(app->window()));
            op->answers << QStringLiteral("127.0.0.2");
            probe(*window).ui()->actionConnect1->trigger();
            QVERIFY(probe(*window).handle1());
            probe(*window).ui()->actionConfiguration->trigger();
            wizard *w = probe(*window).configWizard();
            QVERIFY(w);
            QVERIFY(QTest::qWaitForWindowExposed(w));
            // Where the X server shows the wizard once the window manager
            // has placed it and it stands still.
            QPoint before;
            QTRY_VERIFY_WITH_TIMEOUT((before = shownAt(w->windowHandle()->winId())) != QPoint(-1, -1)
                                         && shownAt(w->windowHandle()->winId()) == before,
                                     10000);

            QTreeWidgetItem *save =
                w->ui->treeWidget->findItems(QStringLiteral("Save Configuration"), Qt::MatchExactly).value(0);
            QVERIFY(save);
            emit w->ui->treeWidget->itemClicked(save, 0);
            QVERIFY(w->ui->pushButtonApplySettings->isEnabled());
            // The result in the real box, read once the X server shows it,
            // as the operator reads it: meanwhile the window manager maps
            // the wizard again.
            bool answered = false;
            QTimer hand;
            hand.setInterval(50);
            connect(&hand, &QTimer::timeout, [&] {
                for (QWidget *top : QApplication::topLevelWidgets()) {
                    auto *box = qobject_cast<QMessageBox *>(top);
                    if (!box || !box->isVisible() || !box->windowHandle() || !box->windowHandle()->isExposed())
                        continue;
                    answered = true;
                    box->button(QMessageBox::Ok)->click();
                }
            });
            hand.start();
            Prompts::install(nullptr);
            w->ui->pushButtonApplySettings->click();
            Prompts::install(&prompts);
            hand.stop();
            QVERIFY(answered);
            QVERIFY(!w->ui->groupBoxSendStatus->isVisible());
            QVERIFY(w->isVisible());
            // The window manager may draw the frame for the changed hints
            // with another border, which moves the inside by its width; a
            // window placed anew moves by a title bar's height or more.
            auto near = [&] {
                const QPoint at = shownAt(w->windowHandle()->winId());
                return at != QPoint(-1, -1) && (at - before).manhattanLength() <= 4;
            };
            QTRY_VERIFY_WITH_TIMEOUT(near(), 10000);

            const QPoint after = shownAt(w->windowHandle()->winId());
            qInfo("the wizard stood at %d,%d before the send, at %d,%d after it", before.x(), before.y(), after.x(),
                  after.y());

            w->configurationSent = 1;
            w->close();
        }
        Prompts::install(nullptr);
    }

private:
    // Runs one test function of this program as a child on an X server of
    // its own (Xvfb at `screen`) with openbox managing its windows.
    void runInChild(const QString &screen, const QString &childFunction)
    {
        for (const char *peer : {"Xvfb", "openbox", "xdotool", "xprop"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(peer)).isEmpty())
                VERDANTA_MISSING_PEER(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(peer)));

        // An X server of its own, so that no other test's windows are managed.
        QProcess xvfb;
        xvfb.setProcessChannelMode(QProcess::SeparateChannels);
        xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                            QStringLiteral("0"), screen + QStringLiteral("x24"),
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
        // Managing once it names itself on the root window.
        qputenv("DISPLAY", display.toLocal8Bit());
        QTRY_VERIFY_WITH_TIMEOUT(run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                                     .contains(QStringLiteral("window id")),
                                 60000);

        QProcess child;
        env.insert(QString::fromLatin1(kChild), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("VERDANTA_PANELSTACK_SCREEN"), screen);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {childFunction});
        QVERIFY(child.waitForStarted(10000));
        const bool ended = child.waitForFinished(180000);
        const QByteArray out = child.readAll();
        openbox.terminate();
        openbox.waitForFinished(5000);
        xvfb.terminate();
        xvfb.waitForFinished(5000);
        QVERIFY2(ended, out.constData());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, out.constData());
        QVERIFY2(!out.contains("SKIP"), out.constData());
    }
};

QTEST_MAIN(tst_panelstacking)
#include "tst_panelstacking.moc"
