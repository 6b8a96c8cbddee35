// The main window's dialogs while the wizard is up, under a real window
// manager: on an X server of its own (Xvfb) with openbox managing the
// windows, the application as main() composes it is connected to the
// simulated sensor, the wizard opened, and the operator clicks the main
// window (the wizard stays on top of it). Then Settings, About, Check for
// Updates, the Playback question and Event Message Info each open as the
// operator opens them, and each must come up above the wizard (by the window
// manager's stacking, with no window of the program above it over its
// frame), with its frame inside the screen's available area and its closing
// button inside it too; a real pointer click on that button, through the X
// server, must close it. One child process per screen size (1024 x 700,
// 1366 x 768 and 1920 x 1080) opens all of them; with VERDANTA_SHOT_DIR set,
// the screen is saved there as each dialog shows.
// Xvfb, openbox, xdotool and xprop are real peers (VERDANTA_REQUIRE_PEERS).
// test-options: SENSOR TIMEOUT 240

#include "composition.h"
#include "connectdriver.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "mainwrapper.h"
#include "platform.h"
#include "prompts.h"
#include "requirepeer.h"
#include "simulatedsensor.h"
#include "ui_mainwindow.h"
#include "wizard.h"
#include "testdeadline.h"
#include "testdesktop.h"

#include <QApplication>
#include <QDir>
#include <QCursor>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const char kChild[] = "VERDANTA_DIALOGSTACK_CHILD";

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
    const QString out
        = run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    QList<quint64> ids;
    const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
    for (auto it = hex.globalMatch(out); it.hasNext();)
        ids << it.next().captured(0).toULongLong(nullptr, 16);
    return ids;
}

// The frame the manager drew, else Qt's idea of it.
QRect framed(const QWidget *w)
{
    const QRect managed = managedFrame(w);
    return managed.isNull() ? w->frameGeometry() : managed;
}

QString screenName() { return qEnvironmentVariable("VERDANTA_DIALOGSTACK_SCREEN"); }

// The whole screen, into VERDANTA_SHOT_DIR when it is set.
void shot(const QString &name)
{
    const QString shots = qEnvironmentVariable("VERDANTA_SHOT_DIR");
    if (shots.isEmpty())
        return;
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QDir(shots).filePath(QStringLiteral("dialog-over-wizard-%1-%2.png").arg(name, screenName())));
}

QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// A real pointer click at `at` through the X server, bounded. A synchronous
// move to where the pointer is already (the last dialog's button may have
// stood there) waits for a motion that never comes: the pointer moves only
// when it must.
void click(const QPoint &at)
{
    QStringList args;
    if (QCursor::pos() != at)
        args << QStringLiteral("mousemove") << QStringLiteral("--sync") << QString::number(at.x())
             << QString::number(at.y());
    run(QStringLiteral("xdotool"), args << QStringLiteral("click") << QStringLiteral("1"));
}

// The button that closes a dialog without doing anything: its Cancel, Close
// or Ok, in that order.
QPushButton *closingButton(QWidget *dialog)
{
    const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
    for (const QString &text :
         {QStringLiteral("Cancel"), QStringLiteral("Close"), QStringLiteral("OK"), QStringLiteral("Ok")})
        for (QPushButton *b : buttons)
            if (b->isVisible() && b->text().remove(QLatin1Char('&')) == text)
                return b;
    return nullptr;
}

// Watches for the dialog a case opens, checks it as the operator sees it
// once the window manager has placed it, and closes it by a real click.
class DialogHand : public QObject
{
public:
    DialogHand(const QString &name, QWidget *wizardWindow, QSet<QWidget *> before)
        : name(name)
        , wizardWindow(wizardWindow)
        , before(std::move(before))
    {
        timer.setInterval(50);
        connect(&timer, &QTimer::timeout, this, [this] { look(); });
        timer.start();
        sinceStart.start();
    }
    bool done = false;
    QStringList faults;
    QString title;

private:
    void look()
    {
        if (done)
            return;
        if (sinceStart.elapsed() > loadScaledMs(30000)) {
            // Say how far it got, so that a failure on a busy machine tells
            // a window never shown from one the window manager never placed.
            if (!dialog)
                faults
                    << QStringLiteral("no new window was shown and exposed in %1 s").arg(sinceStart.elapsed() / 1000);
            else
                faults << QStringLiteral("\"%1\" came up but was not placed in %2 s: %3, %4, frame moved %5 times, "
                                         "last %6")
                              .arg(dialog->windowTitle())
                              .arg(sinceStart.elapsed() / 1000)
                              .arg(managedFrame(dialog).isNull() ? QStringLiteral("unframed")
                                                                 : QStringLiteral("framed"))
                              .arg(stacking().contains(quint64(dialog->internalWinId()))
                                       ? QStringLiteral("in the stacking")
                                       : QStringLiteral("not in the stacking"))
                              .arg(frameMoves)
                              .arg(describe(lastFrame));
            if (dialog)
                dialog->close();
            finish();
            return;
        }
        if (clicked && !dialog) { // closed, and gone with its caller's frame
            finish();
            return;
        }
        if (!dialog) {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (!before.contains(top) && top->isVisible() && !qobject_cast<QMenu *>(top)
                    && top->windowType() != Qt::ToolTip && top->windowHandle() && top->windowHandle()->isExposed())
                    dialog = top;
            return;
        }
        if (clicked) {
            if (!dialog->isVisible()) {
                finish();
            } else if (sinceClick.elapsed() > loadScaledMs(3000)) {
                faults << QStringLiteral("a click on its %1 did not reach it").arg(buttonText);
                dialog->close();
            }
            return;
        }
        // Placed: framed by the window manager, in its stacking, and where
        // it stays (the fit to the screen may move it once).
        const QList<quint64> order = stacking();
        const quint64 id = quint64(dialog->internalWinId());
        const QRect managed = managedFrame(dialog);
        if (managed.isNull() || !order.contains(id))
            return;
        if (managed != lastFrame) {
            lastFrame = managed;
            ++frameMoves;
            steady = 0;
            return;
        }
        if (++steady < 6)
            return;
        title = dialog->windowTitle();
        const QRect frame = lastFrame;
        const QRect available = dialog->screen()->availableGeometry();
        const int at = order.indexOf(id);
        const int wizardAt = order.indexOf(quint64(wizardWindow->internalWinId()));
        if (at < wizardAt)
            faults << QStringLiteral("stacked under the wizard (%1 below %2)").arg(at).arg(wizardAt);
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top != dialog && top->isVisible() && top->internalWinId()
                && order.indexOf(quint64(top->internalWinId())) > at && framed(top).intersects(frame))
                faults << QStringLiteral("%1 \"%2\" (%3) lies over its frame (%4)")
                              .arg(QString::fromLatin1(top->metaObject()->className()), top->windowTitle(),
                                   describe(framed(top)), describe(frame));
        if (!available.contains(frame))
            faults << QStringLiteral("its frame %1 leaves the screen's %2").arg(describe(frame), describe(available));
        QPushButton *button = closingButton(dialog);
        if (!button) {
            faults << QStringLiteral("it has no Cancel, Close or Ok");
            dialog->close();
            clicked = true;
            sinceClick.start();
            return;
        }
        buttonText = button->text();
        const QRect buttonRect(button->mapToGlobal(QPoint(0, 0)), button->size());
        if (!available.contains(buttonRect))
            faults << QStringLiteral("its %1 at %2 is off the screen").arg(buttonText, describe(buttonRect));
        qInfo("%s: frame %s, stacked %d above the wizard's %d", qPrintable(title), qPrintable(describe(frame)), at,
              wizardAt);
        shot(QString(name).replace(QLatin1Char(' '), QLatin1Char('-')));
        click(buttonRect.center());
        clicked = true;
        sinceClick.start();
    }
    void finish()
    {
        done = true;
        timer.stop();
    }

    QString name;
    QWidget *wizardWindow;
    QSet<QWidget *> before;
    QPointer<QWidget> dialog;
    QTimer timer;
    QElapsedTimer sinceStart;
    QElapsedTimer sinceClick;
    QRect lastFrame;
    int steady = 0;
    int frameMoves = 0;
    bool clicked = false;
    QString buttonText;
};

} // namespace

class tst_dialogstacking : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The rows share what the run may take, well inside its TIMEOUT,
        // so that a stuck child fails with its output instead of the
        // whole program being killed.
        budget.setRemainingTime(200000);
    }

    void dialogsAboveTheWizard_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::newRow("1024x700") << QStringLiteral("1024x700");
        QTest::newRow("1366x768") << QStringLiteral("1366x768");
        QTest::newRow("1920x1080") << QStringLiteral("1920x1080");
    }
    void dialogsAboveTheWizard()
    {
        QFETCH(QString, screen);
        if (qEnvironmentVariableIsSet(kChild))
            QSKIP("the child's own run");
        runInChild(screen, QStringLiteral("dialogsInChild"));
    }

    // In the child: DISPLAY is the test's own server, openbox manages it.
    void dialogsInChild()
    {
        if (!qEnvironmentVariableIsSet(kChild))
            QSKIP("runs as the child of dialogsAboveTheWizard");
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
            QVERIFY(QTest::qWaitForWindowExposed(app->window(), loadScaledMs(5000)));
            op->answers << QStringLiteral("127.0.0.2");
            probe(*window).ui()->actionConnect1->trigger();
            QVERIFY(probe(*window).handle1());
            probe(*window).ui()->actionConfiguration->trigger();
            wizard *w = probe(*window).configWizard();
            QVERIFY(w);
            QVERIFY(QTest::qWaitForWindowExposed(w, loadScaledMs(5000)));
            QTRY_VERIFY_WITH_TIMEOUT(!managedFrame(w).isNull() && stacking().contains(quint64(w->internalWinId())),
                                     loadScaledMs(10000));

            // The operator goes back to the main window: a real click on its
            // status line, beside the wizard.
            const QWidget *line = window->statusBar();
            const QPoint at = line->mapToGlobal(QPoint(20, line->height() / 2));
            QVERIFY(!managedFrame(w).contains(at));
            click(at);
            QTRY_VERIFY_WITH_TIMEOUT(app->window()->isActiveWindow(), loadScaledMs(5000));

            // The real dialogs, as the operator meets them.
            Prompts::install(nullptr);
            const QList<QPair<QString, std::function<void()>>> cases = {
                {QStringLiteral("Settings"), [&] { probe(*window).ui()->actionSettings->trigger(); }},
                {QStringLiteral("About"), [&] { probe(*window).ui()->actionAbout->trigger(); }},
                {QStringLiteral("Check for Updates"), [&] { probe(*window).ui()->actionCheck_for_Updates->trigger(); }},
                {QStringLiteral("Playback"), [&] { probe(*window).ui()->actionPlayback->trigger(); }},
                {QStringLiteral("Message Info"), [&] { probe(*window).ui()->pushButtonMessageInfo->click(); }},
            };
            QStringList faults;
            for (const auto &c : cases) {
                QSet<QWidget *> before;
                for (QWidget *top : QApplication::topLevelWidgets())
                    if (top->isVisible())
                        before << top;
                DialogHand hand(c.first, w, before);
                c.second(); // modal ones return once the hand has closed them
                QTRY_VERIFY_WITH_TIMEOUT(hand.done, loadScaledMs(40000));
                for (const QString &fault : qAsConst(hand.faults))
                    faults << QStringLiteral("%1 (\"%2\"): %3").arg(c.first, hand.title, fault);
                // The wizard is still up, on top of the main window.
                QVERIFY(w->isVisible());
            }
            Prompts::install(&prompts);
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
            // The Playback question was answered Cancel: nothing was disconnected.
            QVERIFY(probe(*window).handle1());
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
        TestDesktop desktop;
        VERDANTA_START_DESKTOP(desktop, screen, left(loadScaledMs(60000)), QStringList{QStringLiteral("xdotool")});
        QProcessEnvironment env = desktop.environment();

        QProcess child;
        env.insert(QString::fromLatin1(kChild), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("VERDANTA_DIALOGSTACK_SCREEN"), screen);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {childFunction});
        QVERIFY(child.waitForStarted(10000));
        const bool ended = child.waitForFinished(left(120000));
        if (!ended) {
            child.kill();
            child.waitForFinished(5000);
        }
        const QByteArray out = child.readAll();
        desktop.stop();
        QVERIFY2(ended, out.constData());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, out.constData());
        QVERIFY2(!out.contains("SKIP"), out.constData());
        qInfo("%s", out.constData());
    }

    // What is left of the run's budget for a wait of at most `cap` ms,
    // keeping 15 s for a killed child's cleanup.
    int left(int cap) const { return int(qBound<qint64>(1000, budget.remainingTime() - 15000, cap)); }

    QDeadlineTimer budget;
};

QTEST_MAIN(tst_dialogstacking)
#include "tst_dialogstacking.moc"
