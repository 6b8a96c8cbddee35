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

// How the window manager frames a window: the frame's borders and the actions
// it allows (a resizable window gets a resize handle and a maximise button).
QString wmFraming(WId id)
{
    return run(QStringLiteral("xprop"),
               {QStringLiteral("-id"), QString::number(id), QStringLiteral("_NET_FRAME_EXTENTS"),
                QStringLiteral("_NET_WM_ALLOWED_ACTIONS")});
}

// The window manager's answers to a window's hints, in the order it writes
// them (xprop -spy). It answers the hints of one change in the order the
// window sent them: the stacking state first, then the decorations, after
// which it writes the allowed actions again.
class WmAnswers
{
public:
    explicit WmAnswers(WId id)
        : id(id)
    {
    }
    ~WmAnswers()
    {
        spy.kill();
        spy.waitForFinished(5000);
    }
    // True once the spy reports (its first report is the state as it is).
    bool start()
    {
        spy.start(QStringLiteral("xprop"),
                  {QStringLiteral("-spy"), QStringLiteral("-id"), QString::number(id), QStringLiteral("_NET_WM_STATE"),
                   QStringLiteral("_NET_WM_ALLOWED_ACTIONS")});
        if (!spy.waitForStarted(10000))
            return false;
        QElapsedTimer t;
        t.start();
        while (!spy.canReadLine() && t.elapsed() < 10000)
            spy.waitForReadyRead(100);
        read();
        return !lines.isEmpty();
    }
    // The window was taken off the top, put back, and the window manager
    // has answered the hints sent with that.
    bool backOnTop()
    {
        read();
        int step = 0;
        for (const QString &line : qAsConst(lines)) {
            const bool state = line.startsWith(QLatin1String("_NET_WM_STATE("));
            const bool above = line.contains(QLatin1String("_NET_WM_STATE_ABOVE"));
            if (step == 0 && state && !above)
                step = 1;
            else if (step == 1 && state && above)
                step = 2;
            else if (step == 2 && line.startsWith(QLatin1String("_NET_WM_ALLOWED_ACTIONS(")))
                return true;
        }
        return false;
    }

private:
    void read()
    {
        while (spy.canReadLine())
            lines << QString::fromLocal8Bit(spy.readLine()).trimmed();
    }
    WId id;
    QProcess spy;
    QStringList lines;
};

// The whole screen, into VERDANTA_SHOT_DIR when it is set.
void shot(const QString &name)
{
    const QString shots = qEnvironmentVariable("VERDANTA_SHOT_DIR");
    if (shots.isEmpty())
        return;
    QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(shots).filePath(
        QStringLiteral("%1-%2.png").arg(name, qEnvironmentVariable("VERDANTA_PANELSTACK_SCREEN"))));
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
    // The wizard stays where it stood through a send, with the same frame:
    // showing the result takes it off the top and puts it back. A window
    // made anew would be placed by the window manager's rules, and a window
    // that had turned resizable meanwhile would be framed anew (a resize
    // handle, a maximise button), both away from its place.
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
            const WId id = w->windowHandle()->winId();
            const Qt::WindowFlags flags = w->windowFlags();
            const Qt::WindowFlags windowFlags = w->windowHandle()->flags();
            // Placed: the window manager has framed it, the frame stands on
            // the screen, and the X server shows it where the wizard has it.
            const QRect available = w->screen()->availableGeometry();
            const auto placed = [&] {
                return QStringLiteral("frame %1,%2 %3x%4 on %5x%6, shown at %7,%8, at %9,%10 for the wizard")
                    .arg(w->frameGeometry().x())
                    .arg(w->frameGeometry().y())
                    .arg(w->frameGeometry().width())
                    .arg(w->frameGeometry().height())
                    .arg(available.width())
                    .arg(available.height())
                    .arg(shownAt(id).x())
                    .arg(shownAt(id).y())
                    .arg(w->geometry().x())
                    .arg(w->geometry().y());
            };
            QTRY_VERIFY2_WITH_TIMEOUT(w->frameGeometry() != w->geometry() && available.contains(w->frameGeometry())
                                          && shownAt(id) == w->geometry().topLeft(),
                                      qPrintable(placed()), 10000);
            const QRect frame = w->frameGeometry();
            const QPoint shown = shownAt(id);
            // Framed as the fixed window it is: no resize handle, no maximise.
            const QString framing = wmFraming(id);
            QVERIFY2(framing.contains(QStringLiteral("_NET_FRAME_EXTENTS(CARDINAL) =")), qPrintable(framing));
            QVERIFY2(!framing.contains(QStringLiteral("_NET_WM_ACTION_RESIZE")), qPrintable(framing));
            shot(QStringLiteral("wizard-before-send"));

            QTreeWidgetItem *save =
                w->ui->treeWidget->findItems(QStringLiteral("Save Configuration"), Qt::MatchExactly).value(0);
            QVERIFY(save);
            emit w->ui->treeWidget->itemClicked(save, 0);
            QVERIFY(w->ui->pushButtonApplySettings->isEnabled());
            WmAnswers answers(id);
            QVERIFY(answers.start());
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
            // Once the window manager has answered the wizard's way back on
            // top, and with it the hints sent together, the frame is what it
            // will stay.
            QTRY_VERIFY_WITH_TIMEOUT(answers.backOnTop(), 10000);
            QTRY_COMPARE_WITH_TIMEOUT(shownAt(id), shown, 5000);
            QCOMPARE(w->windowFlags(), flags);
            QCOMPARE(w->windowHandle()->flags(), windowFlags);
            QCOMPARE(wmFraming(id), framing);
            QCOMPARE(w->frameGeometry(), frame);
            qInfo("the wizard's frame stood at %d,%d (%dx%d) before the send and after it", frame.x(), frame.y(),
                  frame.width(), frame.height());
            shot(QStringLiteral("wizard-after-send"));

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
