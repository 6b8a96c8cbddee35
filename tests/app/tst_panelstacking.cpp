// The recording panel under a real window manager: on an X server of its
// own (Xvfb) with openbox managing the windows, the application as main()
// composes it records from the simulated sensor; a click on the main window
// (a real pointer click, through the X server) leaves the panel above the
// main window, as the window manager stacks them; Playback Control and the
// 3-D view, covered by such a click or minimised, come back above the main
// window when their actions are asked for again; a send from the wizard
// shows its progress and Cancel above the wizard, which stays on top and at
// its place; Playback Control stays in view beside the wizard and comes
// back above the main window when it closes; the wizard minimised by the
// window manager gives the docks and the panel back, and comes back as it
// was when Configuration is asked for. Runs at 1920 x 1080 and
// 1366 x 768 (the send and the playback beside the wizard also at
// 1024 x 700); with VERDANTA_SHOT_DIR set, the screen is saved there.
// Xvfb, openbox, xdotool and xprop are real peers (VERDANTA_REQUIRE_PEERS).
// test-options: SENSOR TIMEOUT 420

#include "composition.h"
#include "connectdriver.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "mainwrapper.h"
#include "platform.h"
#include "playbackcontrol.h"
#include "plot3d.h"
#include "prompts.h"
#include "recheader.h"
#include "recordactivewidget.h"
#include "simfaults.h"
#include "simtargetlist.h"
#include "simtargetlistframe.h"
#include "simulatedsensor.h"
#include "requirepeer.h"
#include "sendthread.h"
#include "trafficscene.h"
#include "ui_mainwindow.h"
#include "ui_playbackcontrol.h"
#include "ui_wizard.h"
#include "wizard.h"
#include "testdeadline.h"
#include "testdesktop.h"

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QDir>
#include <QDockWidget>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScreen>
#include <QStatusBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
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
// them (xprop -spy).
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
    // The window manager took the window off the top at some time since
    // the spy started.
    bool leftTop()
    {
        read();
        for (const QString &line : qAsConst(lines))
            if (line.startsWith(QLatin1String("_NET_WM_STATE(")) && !line.contains(QLatin1String("_NET_WM_STATE_ABOVE")))
                return true;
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

// Counts the mouse button releases the program handles in one window.
class ReleaseCounter : public QObject
{
public:
    explicit ReleaseCounter(QWidget *window)
        : window(window)
    {
        qApp->installEventFilter(this);
    }
    ~ReleaseCounter() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::MouseButtonRelease && o->isWidgetType()
            && static_cast<QWidget *>(o)->window() == window)
            ++count;
        return false;
    }

private:
    QWidget *window;
};

// A real pointer click at `at` through the X server, bounded; it does not
// wait for the program. A synchronous move to where the pointer is already
// waits for a motion that never comes: the pointer moves only when it must.
void pointerClick(const QPoint &at)
{
    QStringList args;
    if (QCursor::pos() != at)
        args << QStringLiteral("mousemove") << QStringLiteral("--sync") << QString::number(at.x())
             << QString::number(at.y());
    run(QStringLiteral("xdotool"), args << QStringLiteral("click") << QStringLiteral("1"));
}

// A real pointer click at `at` in `window`, through the X server; returns
// once the program has handled it (a press it handles later would make the
// window ask for the focus again then).
bool clickAt(QWidget *window, const QPoint &at)
{
    ReleaseCounter released(window);
    pointerClick(at);
    QDeadlineTimer deadline(5000);
    while (released.count == 0 && !deadline.hasExpired())
        QTest::qWait(20);
    return released.count > 0;
}

// A point of the main window's status line that none of `others` covers.
QPoint uncoveredStatusPoint(QWidget *line, const QList<QWidget *> &others)
{
    for (int x = 10; x < line->width(); x += 20) {
        const QPoint at = line->mapToGlobal(QPoint(x, line->height() / 2));
        bool covered = false;
        for (QWidget *other : others)
            covered = covered || other->frameGeometry().contains(at);
        if (!covered)
            return at;
    }
    return QPoint(-1, -1);
}

// `frames` full target lists of the default scene, 50 ms apart.
bool writeSceneRecording(const QString &path, int frames)
{
    recHeader_t h;
    h.productCode = 6400;
    h.serialNumber = 4711;
    h.frameSize = sim::TargetListFrameBuilder::FullLength;
    QByteArray header(recording::FileHeaderSize, '\0');
    recording::packHeader(h, reinterpret_cast<unsigned char *>(header.data()));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(header) != header.size())
        return false;
    sim::TrafficScene scene;
    auto builder = std::make_unique<sim::TargetListFrameBuilder>();
    for (int k = 0; k < frames; ++k) {
        scene.advance(0.05);
        builder->build(sim::TargetListStream::targetsOf(scene), int16_t(k + 1), uint32_t(k * 50));
        char stamp[8];
        qToLittleEndian<qint64>(qint64(k) * 50, stamp);
        if (file.write(stamp, 8) != 8
            || file.write(reinterpret_cast<const char *>(builder->fullBytes()), builder->FullLength)
                   != qint64(builder->FullLength))
            return false;
    }
    return file.commit();
}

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
    void initTestCase()
    {
        // The rows share what the run may take, well inside its TIMEOUT,
        // so that a stuck child fails with its output instead of the
        // whole program being killed.
        budget.setRemainingTime(380000);
    }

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
            QVERIFY(QTest::qWaitForWindowExposed(app->window(), loadScaledMs(5000)));
            op->answers << QStringLiteral("127.0.0.2");
            probe(*window).ui()->actionConnect1->trigger();
            QVERIFY(probe(*window).handle1());
            probe(*window).ui()->actionRecord->trigger();
            recordActiveWidget *panel = probe(*window).recordIndicator();
            QVERIFY(panel);
            QVERIFY(QTest::qWaitForWindowExposed(panel, loadScaledMs(5000)));
            const quint64 panelId = panel->winId(), mainId = app->window()->winId();
            QTRY_VERIFY_WITH_TIMEOUT(stacking().contains(panelId) && stacking().contains(mainId), loadScaledMs(10000));

            // A real click on the main window, beside the panel: its status line.
            const QWidget *line = window->statusBar();
            const QPoint at = line->mapToGlobal(QPoint(20, line->height() / 2));
            QVERIFY(!panel->frameGeometry().contains(at));
            QVERIFY(clickAt(app->window(), at));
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
    // Playback Control and the 3-D view under a window manager: a click on
    // the main window stacks it above them (they are windows of their own,
    // not kept on top); Playback and 3-D view asked for again bring the
    // same windows back above it, active, with the file and frame they
    // showed, also from the task bar (minimised by the window manager).
    void playbackBackAfterAClick_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::newRow("1920x1080") << QStringLiteral("1920x1080");
        QTest::newRow("1366x768") << QStringLiteral("1366x768");
    }
    void playbackBackAfterAClick()
    {
        QFETCH(QString, screen);
        if (qEnvironmentVariableIsSet(kChild))
            QSKIP("the child's own run");
        runInChild(screen, QStringLiteral("playbackInChild"));
    }

    void playbackInChild()
    {
        if (!qEnvironmentVariableIsSet(kChild))
            QSKIP("runs as the child of playbackBackAfterAClick");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        apptest::isolateApplication(dir);
        ScriptedPrompts prompts;
        Prompts::install(&prompts);
        const QString recording = dir.filePath(QStringLiteral("crossing.bin"));
        QVERIFY(writeSceneRecording(recording, 40));
        {
            std::unique_ptr<ApplicationComposition> app = apptest::composeApplication();
            QVERIFY(app);
            MainWindow *window = app->mainWindow();
            QWidget *main = app->window();
            QVERIFY(QTest::qWaitForWindowExposed(main, loadScaledMs(5000)));
            const quint64 mainId = main->winId();
            probe(*window).ui()->actionPlayback->trigger();
            playbackControl *panel = probe(*window).playbackPanel();
            QVERIFY(panel);
            QVERIFY(QTest::qWaitForWindowExposed(panel, loadScaledMs(5000)));
            emit panel->signalLoadFile(recording);
            for (int k = 0; k < 11; ++k)
                panel->form()->bStepForward->click();
            QCOMPARE(panel->form()->lActFrame->text(), QStringLiteral("12"));
            probe(*window).ui()->actionRDM->trigger();
            plot3d *view = nullptr;
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *v = qobject_cast<plot3d *>(top))
                    view = v;
            QVERIFY(view);
            QVERIFY(QTest::qWaitForWindowExposed(view, loadScaledMs(5000)));
            QTRY_VERIFY_WITH_TIMEOUT(view->framesDrawn() > 0 && !view->drawPending(), 20000);
            const quint64 panelId = panel->winId(), viewId = view->winId();
            QTRY_VERIFY_WITH_TIMEOUT(stacking().contains(panelId) && stacking().contains(viewId)
                                         && stacking().contains(mainId),
                                     loadScaledMs(10000));
            const auto above = [&](quint64 top, quint64 below) {
                const QList<quint64> order = stacking();
                return order.indexOf(top) > order.indexOf(below);
            };
            const auto order = [&] {
                const QList<quint64> o = stacking();
                return QStringLiteral("stacking (bottom to top): main at %1, panel at %2, view at %3")
                    .arg(o.indexOf(mainId))
                    .arg(o.indexOf(panelId))
                    .arg(o.indexOf(viewId));
            };

            // A click on the main window puts it over both.
            const QPoint at = uncoveredStatusPoint(window->statusBar(), {panel, view});
            QVERIFY2(at.x() >= 0, "the panel and the view cover the whole status line");
            QVERIFY(clickAt(main, at));
            QTRY_VERIFY2_WITH_TIMEOUT(above(mainId, panelId) && above(mainId, viewId), qPrintable(order()), loadScaledMs(5000));
            QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), main, loadScaledMs(5000));

            // Playback again: the same panel above the main window, active.
            probe(*window).ui()->actionPlayback->trigger();
            QCOMPARE(probe(*window).playbackPanel(), panel);
            QTRY_VERIFY2_WITH_TIMEOUT(above(panelId, mainId), qPrintable(order()), loadScaledMs(5000));
            QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), panel, loadScaledMs(5000));
            QCOMPARE(panel->form()->lActFrame->text(), QStringLiteral("12"));
            QCOMPARE(panel->form()->lMaxFrames->text(), QStringLiteral("40"));
            QCOMPARE(panel->form()->cbFile->currentText(), QStringLiteral("crossing"));
            qInfo("%s", qPrintable(order()));
            shot(QStringLiteral("playback-again"));

            // The 3-D view again, after another click on the main window.
            QVERIFY(clickAt(main, at));
            QTRY_VERIFY2_WITH_TIMEOUT(above(mainId, viewId), qPrintable(order()), loadScaledMs(5000));
            QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), main, loadScaledMs(5000));
            probe(*window).ui()->actionRDM->trigger();
            QTRY_VERIFY2_WITH_TIMEOUT(above(viewId, mainId), qPrintable(order()), loadScaledMs(5000));
            QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), static_cast<QWidget *>(view), loadScaledMs(5000));
            shot(QStringLiteral("3d-view-again"));

            // Minimised by the window manager, the panel comes back from the
            // task bar.
            run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QString::number(panelId)});
            QTRY_VERIFY_WITH_TIMEOUT(shownAt(panelId) == QPoint(-1, -1), loadScaledMs(5000));
            probe(*window).ui()->actionPlayback->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(shownAt(panelId) != QPoint(-1, -1), loadScaledMs(5000));
            QTRY_VERIFY2_WITH_TIMEOUT(above(panelId, mainId) && above(panelId, viewId), qPrintable(order()), loadScaledMs(5000));
            QVERIFY(!panel->isMinimized());
            QCOMPARE(panel->form()->lActFrame->text(), QStringLiteral("12"));
            if (!qEnvironmentVariableIsEmpty("VERDANTA_SHOT_DIR"))
                QTest::qWait(600); // the window manager's restore animation (by hand only)
            shot(QStringLiteral("playback-from-taskbar"));

            panel->form()->pushButton->click();
            view->close();
        }
        Prompts::install(nullptr);
    }

    // Playback Control and the wizard: with a playback open, the wizard
    // (which stays on top) opened over the main window leaves the panel in
    // view, above it or beside it, also after a real click on the wizard;
    // once the wizard closes the panel stands above the main window, and a
    // click on the main window covers it again, as the panel is then an
    // ordinary window. At the desktop's, the laptop's and a small screen's
    // size.
    void playbackBesideTheWizard_data() { wizardStaysAfterASend_data(); }
    void playbackBesideTheWizard()
    {
        QFETCH(QString, screen);
        if (qEnvironmentVariableIsSet(kChild))
            QSKIP("the child's own run");
        runInChild(screen, QStringLiteral("playbackWizardInChild"));
    }

    void playbackWizardInChild()
    {
        if (!qEnvironmentVariableIsSet(kChild))
            QSKIP("runs as the child of playbackBesideTheWizard");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        apptest::isolateApplication(dir);
        ScriptedPrompts prompts;
        Prompts::install(&prompts);
        const QString recording = dir.filePath(QStringLiteral("crossing.bin"));
        QVERIFY(writeSceneRecording(recording, 40));
        {
            std::unique_ptr<ApplicationComposition> app = apptest::composeApplication();
            QVERIFY(app);
            MainWindow *window = app->mainWindow();
            QWidget *main = app->window();
            QVERIFY(QTest::qWaitForWindowExposed(main));
            probe(*window).ui()->actionPlayback->trigger();
            playbackControl *panel = probe(*window).playbackPanel();
            QVERIFY(panel);
            QVERIFY(QTest::qWaitForWindowExposed(panel));
            emit panel->signalLoadFile(recording);
            panel->form()->bStepForward->click();

            // The docks shown, by name.
            const auto docksShown = [&] {
                QStringList names;
                for (QDockWidget *dock : window->findChildren<QDockWidget *>())
                    if (dock->isVisible())
                        names << dock->objectName();
                names.sort();
                return names;
            };
            const QStringList docksAlone = docksShown();

            probe(*window).ui()->actionConfiguration->trigger();
            wizard *w = probe(*window).configWizard();
            QVERIFY(w);
            QVERIFY(QTest::qWaitForWindowExposed(w));
            QTRY_VERIFY_WITH_TIMEOUT(w->frameGeometry() != w->geometry(), 10000);
            const quint64 mainId = main->winId(), panelId = panel->winId(), wizardId = w->winId();
            QTRY_VERIFY_WITH_TIMEOUT(stacking().contains(panelId) && stacking().contains(wizardId), 10000);
            const QRect available = w->screen()->availableGeometry();
            const auto above = [&](quint64 top, quint64 below) {
                const QList<quint64> order = stacking();
                return order.indexOf(top) > order.indexOf(below);
            };
            const auto state = [&] {
                const QRect p = panel->frameGeometry(), z = w->frameGeometry();
                const QList<quint64> o = stacking();
                return QStringLiteral("panel %1,%2 %3x%4, wizard %5,%6 %7x%8, screen %9x%10; stacking (bottom to "
                                      "top): main at %11, wizard at %12, panel at %13")
                    .arg(p.x())
                    .arg(p.y())
                    .arg(p.width())
                    .arg(p.height())
                    .arg(z.x())
                    .arg(z.y())
                    .arg(z.width())
                    .arg(z.height())
                    .arg(available.width())
                    .arg(available.height())
                    .arg(o.indexOf(mainId))
                    .arg(o.indexOf(wizardId))
                    .arg(o.indexOf(panelId));
            };
            // In view: on the screen, and above the wizard or off it.
            const auto inReach = [&] {
                return available.contains(panel->frameGeometry()) && shownAt(panelId) != QPoint(-1, -1)
                       && (above(panelId, wizardId) || !panel->frameGeometry().intersects(w->frameGeometry()));
            };
            QTRY_VERIFY2_WITH_TIMEOUT(inReach(), qPrintable(state()), 10000);
            qInfo("with the wizard: %s", qPrintable(state()));
            shot(QStringLiteral("playback-with-wizard"));

            // A real click on the wizard, where the panel leaves it free.
            QPoint at(-1, -1);
            for (int y = 10; y < w->height() && at.x() < 0; y += 20)
                for (int x = 10; x < w->width() && at.x() < 0; x += 20) {
                    const QPoint p = w->mapToGlobal(QPoint(x, y));
                    if (!panel->frameGeometry().contains(p) && w->childAt(x, y) == w->ui->treeWidget->viewport())
                        at = p;
                }
            QVERIFY2(at.x() >= 0, "the panel covers the whole tree of the wizard");
            QVERIFY(clickAt(w, at));
            QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), static_cast<QWidget *>(w), 5000);
            QTRY_VERIFY2_WITH_TIMEOUT(inReach(), qPrintable(state()), 5000);

            // Minimised by the window manager (as by its title bar), the
            // wizard covers nothing: the docks that gave way come back, and
            // the panel stops staying above other programs. Configuration
            // brings the wizard back as it was (where the operator moved it,
            // on the page it showed), active; the docks give way again and
            // the panel stays in reach of it again.
            const QStringList docksWithWizard = docksShown();
            const auto panelAbove = [&] {
                return run(QStringLiteral("xprop"),
                           {QStringLiteral("-id"), QString::number(panelId), QStringLiteral("_NET_WM_STATE")})
                    .contains(QStringLiteral("_NET_WM_STATE_ABOVE"));
            };
            QTRY_VERIFY_WITH_TIMEOUT(panelAbove(), 5000);
            w->ui->treeWidget->setCurrentItem(
                w->ui->treeWidget->findItems(QStringLiteral("Event Zones"), Qt::MatchExactly | Qt::MatchRecursive)
                    .value(0));
            emit w->ui->treeWidget->itemClicked(w->ui->treeWidget->currentItem(), 0);
            // Moved sideways, its frame on the screen (the window manager
            // puts a frame that leaves it back on it as it maps it again).
            const QRect frameBefore = w->frameGeometry();
            const int dx = frameBefore.left() - 24 >= available.left() ? -24 : 24;
            QVERIFY(available.contains(frameBefore.translated(dx, 0)));
            w->move(w->pos() + QPoint(dx, 0));
            QTRY_VERIFY_WITH_TIMEOUT(w->frameGeometry().topLeft() != frameBefore.topLeft(), 5000);
            QTRY_VERIFY2_WITH_TIMEOUT(inReach(), qPrintable(state()), 5000);
            const QRect placed = w->frameGeometry();
            run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QString::number(wizardId)});
            QTRY_VERIFY_WITH_TIMEOUT(w->isMinimized() && shownAt(wizardId) == QPoint(-1, -1), 5000);
            QTRY_COMPARE_WITH_TIMEOUT(docksShown(), docksAlone, 5000);
            QTRY_VERIFY2_WITH_TIMEOUT(!panelAbove(), qPrintable(state()), 5000);
            QVERIFY(shownAt(panelId) != QPoint(-1, -1));
            qInfo("wizard minimised: docks %s; %s", qPrintable(docksShown().join(QLatin1Char(','))),
                  qPrintable(state()));
            shot(QStringLiteral("wizard-minimised"));

            probe(*window).ui()->actionConfiguration->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(!w->isMinimized() && shownAt(wizardId) != QPoint(-1, -1), 5000);
            QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), static_cast<QWidget *>(w), 5000);
            QTRY_COMPARE_WITH_TIMEOUT(w->frameGeometry(), placed, 5000);
            QCOMPARE(w->ui->tabWidget->currentIndex(), 6);
            QTRY_COMPARE_WITH_TIMEOUT(docksShown(), docksWithWizard, 5000);
            QTRY_VERIFY2_WITH_TIMEOUT(inReach() && panelAbove(), qPrintable(state()), 5000);
            qInfo("wizard back: docks %s; %s", qPrintable(docksShown().join(QLatin1Char(','))), qPrintable(state()));
            if (!qEnvironmentVariableIsEmpty("VERDANTA_SHOT_DIR"))
                QTest::qWait(500); // the windows repainted where they came back (by hand only)
            shot(QStringLiteral("wizard-back"));

            // The wizard closes: the panel stands above the main window.
            w->configurationSent = 1;
            w->close();
            QTRY_VERIFY_WITH_TIMEOUT(!stacking().contains(wizardId), 10000);
            QTRY_VERIFY2_WITH_TIMEOUT(above(panelId, mainId) && shownAt(panelId) != QPoint(-1, -1), qPrintable(state()),
                                      5000);
            qInfo("after the wizard: %s", qPrintable(state()));
            if (!qEnvironmentVariableIsEmpty("VERDANTA_SHOT_DIR"))
                QTest::qWait(500); // the main window repainted where the wizard stood (by hand only)
            shot(QStringLiteral("playback-after-wizard"));

            // An ordinary window again: a click on the main window covers it.
            const QPoint free = uncoveredStatusPoint(window->statusBar(), {panel});
            QVERIFY2(free.x() >= 0, "the panel covers the whole status line");
            QVERIFY(clickAt(main, free));
            QTRY_VERIFY2_WITH_TIMEOUT(above(mainId, panelId), qPrintable(state()), 5000);

            panel->form()->pushButton->click();
        }
        Prompts::install(nullptr);
    }

    // A send from the wizard, as the operator makes it under a window
    // manager: its progress dialog opens above the wizard (which stays on
    // top of the main window) with its Cancel in view and under the
    // pointer, shows the figure the wizard's bar shows, lets a stray Return
    // pass, and a real click on Cancel cancels. The result opens above the
    // wizard, which stays on top, where it stood and with the same frame
    // (a window made anew would be placed by the window manager's rules,
    // one turned resizable framed anew). At the desktop's, the laptop's and
    // a small screen's size.
    void wizardStaysAfterASend_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::newRow("1920x1080") << QStringLiteral("1920x1080");
        QTest::newRow("1366x768") << QStringLiteral("1366x768");
        QTest::newRow("1024x700") << QStringLiteral("1024x700");
    }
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
            QVERIFY(QTest::qWaitForWindowExposed(app->window(), loadScaledMs(5000)));
            op->answers << QStringLiteral("127.0.0.2");
            probe(*window).ui()->actionConnect1->trigger();
            QVERIFY(probe(*window).handle1());
            probe(*window).ui()->actionConfiguration->trigger();
            wizard *w = probe(*window).configWizard();
            QVERIFY(w);
            QVERIFY(QTest::qWaitForWindowExposed(w, loadScaledMs(5000)));
            const WId id = w->windowHandle()->winId();
            const quint64 mainId = app->window()->winId();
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
                                      qPrintable(placed()), loadScaledMs(10000));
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

            // What the operator sees, looked at every 50 ms while the send
            // runs: the windows as the X server shows and stacks them.
            struct Run {
                bool cancelIt = false;
                QStringList results; // the texts of the result boxes
                QStringList faults;
                bool dialogSeen = false;
                bool returnPressed = false;
                QElapsedTimer sinceReturn;
                bool cancelClicked = false;
                QElapsedTimer sinceClick;
                qint64 resultAfterClickMs = -1;
            } run;
            const auto exposed = [](QWidget *top) {
                return top->isVisible() && top->windowHandle() && top->windowHandle()->isExposed();
            };
            // The windows of the program stacked above `below`, by the window manager.
            const auto above = [](quint64 below) {
                const QList<quint64> order = stacking();
                QList<QWidget *> tops;
                for (QWidget *top : QApplication::topLevelWidgets())
                    if (top->isVisible() && top->internalWinId()
                        && order.indexOf(quint64(top->internalWinId())) > order.indexOf(below))
                        tops << top;
                return tops;
            };
            QTimer hand;
            hand.setInterval(50);
            connect(&hand, &QTimer::timeout, [&] {
                const QList<quint64> order = stacking();
                for (QWidget *top : QApplication::topLevelWidgets()) {
                    auto *box = qobject_cast<QMessageBox *>(top);
                    if (!box || !exposed(box) || !order.contains(quint64(box->internalWinId())))
                        continue;
                    // The result above the wizard, the wizard above the main window.
                    const int boxAt = order.indexOf(quint64(box->internalWinId()));
                    if (!(boxAt > order.indexOf(quint64(id)) && order.indexOf(quint64(id)) > order.indexOf(mainId)))
                        run.faults << QStringLiteral("stacked main %1, wizard %2, \"%3\" %4")
                                          .arg(order.indexOf(mainId))
                                          .arg(order.indexOf(quint64(id)))
                                          .arg(box->text())
                                          .arg(boxAt);
                    run.results << box->text();
                    if (run.cancelClicked && run.resultAfterClickMs < 0)
                        run.resultAfterClickMs = run.sinceClick.elapsed();
                    shot(QStringLiteral("wizard-result-%1").arg(run.results.size()));
                    box->button(QMessageBox::Ok)->click();
                }
                QProgressDialog *dialog = nullptr;
                for (QWidget *top : QApplication::topLevelWidgets())
                    if (auto *d = qobject_cast<QProgressDialog *>(top); d && exposed(d)
                        && order.contains(quint64(d->internalWinId())))
                        dialog = d;
                if (!dialog || !run.cancelIt || run.cancelClicked)
                    return;
                auto *cancel = dialog->findChild<QPushButton *>();
                if (!cancel)
                    return;
                const QRect cancelRect(cancel->mapToGlobal(QPoint(0, 0)), cancel->size());
                if (!run.dialogSeen) {
                    // Wait for the window manager to give it the focus.
                    if (QApplication::activeWindow() != dialog)
                        return;
                    run.dialogSeen = true;
                    shot(QStringLiteral("wizard-send-progress"));
                    for (QWidget *top : above(quint64(dialog->internalWinId())))
                        if (top->frameGeometry().intersects(cancelRect))
                            run.faults << QStringLiteral("%1 (%2) covers the Cancel")
                                              .arg(top->metaObject()->className(), top->windowTitle());
                    if (!dialog->screen()->availableGeometry().contains(cancelRect))
                        run.faults << QStringLiteral("the Cancel is off the screen");
                    // One figure: the wizard's bar in percent is the dialog's.
                    const QProgressBar *bar = w->ui->progressBar;
                    const int barPercent = bar->maximum() > 0 ? bar->value() * 100 / bar->maximum() : -1;
                    if (barPercent != dialog->value())
                        run.faults << QStringLiteral("the wizard shows %1 %, the dialog %2 %")
                                          .arg(barPercent)
                                          .arg(dialog->value());
                    // A Return meant for the wizard, typed as the dialog came up.
                    ::run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
                    run.returnPressed = true;
                    run.sinceReturn.start();
                    return;
                }
                // The key has reached the dialog: the send goes on.
                if (run.sinceReturn.elapsed() < 500)
                    return;
                if (dialog->labelText() == QObject::tr("Cancelling..."))
                    run.faults << QStringLiteral("a Return cancelled the send");
                const QPoint at = cancelRect.center();
                pointerClick(at);
                run.cancelClicked = true;
                run.sinceClick.start();
            });
            hand.start();
            Prompts::install(nullptr);
            // A send that completes, then one that waits on the sensor
            // (it never reads the file sent) until Cancel.
            w->ui->pushButtonApplySettings->click();
            QVERIFY(!answers.leftTop());
            sensor->faults().set(sim::Fault::TransferNoRead);
            run.cancelIt = true;
            QVERIFY(w->ui->pushButtonApplySettings->isEnabled());
            w->ui->pushButtonApplySettings->click();
            Prompts::install(&prompts);
            hand.stop();
            sensor->faults().set(sim::Fault::TransferNoRead, false);
            QVERIFY2(run.faults.isEmpty(), qPrintable(run.faults.join(QStringLiteral("; "))));
            QVERIFY(run.dialogSeen);
            QVERIFY(run.cancelClicked);
            // The click ended the send, not the sensor's silence.
            QVERIFY2(run.resultAfterClickMs >= 0 && run.resultAfterClickMs < Prompts::CancelGraceMs + 2000,
                     qPrintable(QStringLiteral("the result came %1 ms after the click").arg(run.resultAfterClickMs)));
            QCOMPARE(run.results,
                     QStringList({QStringLiteral("Settings sent successfully! Wizard Window can be closed now."),
                                  QStringLiteral("Error sending settings to sensor!\n\n"
                                                 "Can not send the settings to the system: cancelled")}));
            QVERIFY(!w->ui->groupBoxSendStatus->isVisible());
            QVERIFY(w->isVisible());
            // Stayed on top throughout, where it stood, framed as before.
            QVERIFY(!answers.leftTop());
            QTRY_COMPARE_WITH_TIMEOUT(shownAt(id), shown, loadScaledMs(5000));
            QCOMPARE(w->windowFlags(), flags);
            QCOMPARE(w->windowHandle()->flags(), windowFlags);
            QCOMPARE(wmFraming(id), framing);
            QCOMPARE(w->frameGeometry(), frame);
            qInfo("the wizard's frame stood at %d,%d (%dx%d) before the sends and after them", frame.x(), frame.y(),
                  frame.width(), frame.height());
            shot(QStringLiteral("wizard-after-send"));

            // The cancelled send has ended before the wizard goes.
            QTRY_VERIFY_WITH_TIMEOUT(!probe(*window).settingsSender() || probe(*window).settingsSender()->ended(), loadScaledMs(10000));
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
        // An X server of its own, so that no other test's windows are managed.
        TestDesktop desktop;
        VERDANTA_START_DESKTOP(desktop, screen, left(loadScaledMs(60000)), QStringList{QStringLiteral("xdotool")});
        QProcessEnvironment env = desktop.environment();

        QProcess child;
        env.insert(QString::fromLatin1(kChild), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("VERDANTA_PANELSTACK_SCREEN"), screen);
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
    }

    // What is left of the run's budget for a wait of at most `cap` ms,
    // keeping 15 s for a killed child's cleanup.
    int left(int cap) const { return int(qBound<qint64>(1000, budget.remainingTime() - 15000, cap)); }

    QDeadlineTimer budget;
};

QTEST_MAIN(tst_panelstacking)
#include "tst_panelstacking.moc"
