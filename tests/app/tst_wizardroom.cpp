// The wizard over the main window on a small, a laptop's and a desktop's
// screen (1024 x 700, 1366 x 768, 1920 x 1080), each an X server of the
// test's own (Xvfb) with openbox managing the windows, the application as
// main() composes it: the wizard's frame lies on the screen with Next, Close
// and Send in view, and at least kFreePlan of the plan stays in view beside
// it while the operator places the sensor (a real click there places it)
// and draws a zone (a new zone lands there). Every page shows all of its
// controls within the width of its view, nothing to scroll sideways (on the
// small screen its side-by-side groups stand one below the other). On the
// larger screens the wizard keeps the width its pages ask for, and lays
// each page out as before once it was narrowed and widened again. With
// VERDANTA_SHOT_DIR set, the screen is saved there at each size, with each
// page.
// Xvfb, openbox and xdotool are real peers (VERDANTA_REQUIRE_PEERS).
// test-options: TIMEOUT 240

#include "appfixture.h"
#include "composition.h"
#include "connectdriver.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "mainwrapper.h"
#include "requirepeer.h"
#include "swplot.h"
#include "ui_mainwindow.h"
#include "ui_wizard.h"
#include "wizard.h"
#include "testdeadline.h"
#include "testdesktop.h"

#include <QApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QMouseEvent>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const char kChild[] = "VERDANTA_WIZARDROOM_CHILD";

// The part of the plan a user needs beside the wizard to draw a new zone
// (100 px) and reshape it with room around it.
const QSize kFreePlan(400, 400);

// The largest strip of `shown` that `covered` leaves free.
QRect freeBeside(const QRect &shown, const QRect &covered)
{
    if (!covered.intersects(shown))
        return shown;
    const QRect strips[4] = {QRect(QPoint(shown.left(), shown.top()), QPoint(covered.left() - 1, shown.bottom())),
                             QRect(QPoint(covered.right() + 1, shown.top()), QPoint(shown.right(), shown.bottom())),
                             QRect(QPoint(shown.left(), shown.top()), QPoint(shown.right(), covered.top() - 1)),
                             QRect(QPoint(shown.left(), covered.bottom() + 1), QPoint(shown.right(), shown.bottom()))};
    QRect best;
    for (const QRect &r : strips) {
        const QRect c = r.intersected(shown);
        if (c.isValid() && qint64(c.width()) * c.height() > qint64(best.width()) * best.height())
            best = c;
    }
    return best;
}

QRect onScreen(const QWidget *w, const QRect &r)
{
    return QRect(w->mapToGlobal(r.topLeft()), r.size());
}

QString nameOf(const QWidget *w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// What the operator would have to scroll sideways for on the page `area`
// shows: a sideways scroll range, or a widget shown beyond the width of
// the view (the rows inside a list or table scroll in it, as they should).
QStringList sidewaysFaults(QScrollArea *area, const QString &page)
{
    QStringList faults;
    if (area->horizontalScrollBar()->maximum() > 0)
        faults << QStringLiteral("%1 scrolls %2 px sideways").arg(page).arg(area->horizontalScrollBar()->maximum());
    QWidget *view = area->viewport();
    for (QWidget *c : area->widget()->findChildren<QWidget *>()) {
        bool inItemView = false;
        for (QWidget *p = c->parentWidget(); p && p != area->widget(); p = p->parentWidget())
            inItemView = inItemView || qobject_cast<QAbstractScrollArea *>(p);
        if (!c->isVisible() || inItemView)
            continue;
        const int left = c->mapTo(view, QPoint(0, 0)).x();
        if (left < 0 || left + c->width() > view->width())
            faults << QStringLiteral("%1: %2 spans x %3 to %4 of a %5 px view")
                          .arg(page, nameOf(c))
                          .arg(left)
                          .arg(left + c->width())
                          .arg(view->width());
    }
    return faults;
}

// Runs xdotool on the test's display; false when it failed or took longer
// than a loaded machine could explain.
bool xdotool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(1000);
        qWarning("xdotool %s did not finish", qPrintable(args.join(QLatin1Char(' '))));
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The last press, move and release of the left button the program
// delivered to `surface`, on the screen.
class MouseSeen : public QObject
{
public:
    explicit MouseSeen(QWidget *surface)
        : surface(surface)
    {
        qApp->installEventFilter(this);
    }
    ~MouseSeen() override { qApp->removeEventFilter(this); }

    QPoint pressedAt{-1, -1};
    QPoint movedTo{-1, -1};
    QPoint releasedAt{-1, -1};

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (o == surface) {
            const auto *m = static_cast<QMouseEvent *>(e);
            if (e->type() == QEvent::MouseButtonPress && m->button() == Qt::LeftButton)
                pressedAt = m->globalPos();
            else if (e->type() == QEvent::MouseMove && (m->buttons() & Qt::LeftButton))
                movedTo = m->globalPos();
            else if (e->type() == QEvent::MouseButtonRelease && m->button() == Qt::LeftButton)
                releasedAt = m->globalPos();
        }
        return QObject::eventFilter(o, e);
    }

private:
    QWidget *surface;
};

void shot(const QString &name)
{
    const QString shots = qEnvironmentVariable("VERDANTA_SHOT_DIR");
    if (shots.isEmpty())
        return;
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QDir(shots).filePath(QStringLiteral("%1-%2.png").arg(name, qEnvironmentVariable("VERDANTA_WIZARDROOM_SCREEN"))));
}

} // namespace

class tst_wizardroom : public QObject, public apptest::AppFixture<>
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

    void wizardLeavesThePlanUsable_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::newRow("1024x700") << QStringLiteral("1024x700");
        QTest::newRow("1366x768") << QStringLiteral("1366x768");
        QTest::newRow("1920x1080") << QStringLiteral("1920x1080");
    }
    void wizardLeavesThePlanUsable()
    {
        QFETCH(QString, screen);
        if (qEnvironmentVariableIsSet(kChild))
            QSKIP("the child's own run");
        runInChild(screen, QStringLiteral("roomInChild"));
    }

    // In the child: DISPLAY is the test's own server, openbox manages it.
    void roomInChild()
    {
        if (!qEnvironmentVariableIsSet(kChild))
            QSKIP("runs as the child of wizardLeavesThePlanUsable");
        QVERIFY(dir.isValid());
        isolate();
        std::unique_ptr<ApplicationComposition> app = apptest::composeApplication();
        QVERIFY(app);
        MainWindow *window = app->mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(app->window(), loadScaledMs(5000)));
        probe(*window).ui()->actionConfiguration->trigger();
        wizard *w = probe(*window).configWizard();
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w, loadScaledMs(5000)));
        const QRect available = w->screen()->availableGeometry();
        // Framed by the window manager, and the frame on the screen.
        QTRY_VERIFY_WITH_TIMEOUT(w->frameGeometry() != w->geometry(), loadScaledMs(10000));
        QTRY_VERIFY2_WITH_TIMEOUT(available.contains(w->frameGeometry()),
                                  qPrintable(QStringLiteral("frame %1,%2 %3x%4 on %5x%6")
                                                 .arg(w->frameGeometry().x()).arg(w->frameGeometry().y())
                                                 .arg(w->frameGeometry().width()).arg(w->frameGeometry().height())
                                                 .arg(available.width()).arg(available.height())),
                                  loadScaledMs(10000));
        QStringList faults;
        // A button is in view when all of it lies inside the window, the
        // screen, and the part of its page the page's scroll area shows.
        const auto inView = [&](QPushButton *b) {
            if (!b->isVisible())
                return false;
            const QRect whole = onScreen(b, b->rect());
            return b->visibleRegion().boundingRect() == b->rect() && available.contains(whole)
                   && onScreen(w, w->rect()).contains(whole);
        };
        QTreeWidget *tree = w->ui->treeWidget;
        const auto showPage = [&](const QString &page) {
            QTreeWidgetItem *item = tree->findItems(page, Qt::MatchExactly | Qt::MatchRecursive).value(0);
            tree->setCurrentItem(item);
            emit tree->itemClicked(item, 0);
            QCoreApplication::processEvents();
        };
        const struct {
            const char *page;
            QPushButton *button;
        } buttons[] = {{"Sensor Position", w->ui->pushButtonNext5},
                       {"Event Zones", w->ui->pushButtonNext6_2},
                       {"Save Configuration", w->ui->pushButtonApplySettings}};
        for (const auto &b : buttons) {
            showPage(QString::fromLatin1(b.page));
            if (!inView(b.button))
                faults << QStringLiteral("%1 of %2 is not in view").arg(b.button->objectName(), QLatin1String(b.page));
            if (!inView(w->ui->pushButtonClose))
                faults << QStringLiteral("Close is not in view on %1").arg(QLatin1String(b.page));
        }

        // The plan in view beside the wizard.
        swplot *plan = probe(*window).plot();
        QWidget *surface = plan->drawingSurface();
        const auto freePlan = [&] {
            const QRect shown = onScreen(surface, surface->visibleRegion().boundingRect()).intersected(available);
            return freeBeside(shown, w->frameGeometry());
        };
        showPage(QStringLiteral("Sensor Position"));
        const QRect free = freePlan();
        qInfo("the wizard's frame %dx%d at %d,%d leaves %dx%d px of the plan at %d,%d", w->frameGeometry().width(),
              w->frameGeometry().height(), w->frameGeometry().x(), w->frameGeometry().y(), free.width(),
              free.height(), free.x(), free.y());
        if (free.width() < kFreePlan.width() || free.height() < kFreePlan.height())
            faults << QStringLiteral("%1 x %2 px of the plan beside the wizard").arg(free.width()).arg(free.height());

        // The site stands in that part, and the operator drags the sensor
        // across it with the real pointer.
        const sw_sensor_t &sensor = plan->sensors[0];
        QVERIFY(sensor.positionX != SW_UNSET && sensor.positionY != SW_UNSET);
        const double zoom = double(plan->zoom);
        const QPoint grip = surface->mapToGlobal(
            QPointF((sensor.positionX + 3.0) * zoom, (sensor.positionY + 3.0) * zoom).toPoint());
        if (!free.contains(grip))
            faults << QStringLiteral("the sensor at %1,%2 is not in the free plan").arg(grip.x()).arg(grip.y());
        const QPoint to = free.center();
        // Each step waits until the plan has seen the one before: a loaded
        // X server or program may otherwise lose a press or a move.
        MouseSeen seen(surface);
        const auto step = [&](const QStringList &args, const std::function<bool()> &done, const char *what) {
            if (!xdotool(args))
                return false;
            QDeadlineTimer deadline(10000);
            while (!done() && !deadline.hasExpired())
                QTest::qWait(10);
            if (!done())
                qWarning("the plan did not see %s", what);
            return done();
        };
        const auto move = [&](const QPoint &p) {
            return QStringList{QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())};
        };
        QVERIFY(step(move(grip), [&] { return QCursor::pos() == grip; }, "the pointer at the sensor"));
        QVERIFY(step({QStringLiteral("mousedown"), QStringLiteral("1")}, [&] { return seen.pressedAt == grip; },
                     "the press on the sensor"));
        QVERIFY(step(move(to + QPoint(5, 5)), [&] { return seen.movedTo == to + QPoint(5, 5); }, "the drag"));
        QVERIFY(step(move(to), [&] { return seen.movedTo == to; }, "the drag's end"));
        QVERIFY(step({QStringLiteral("mouseup"), QStringLiteral("1")}, [&] { return seen.releasedAt == to; },
                     "the release"));
        const QPointF expected = QPointF(surface->mapFromGlobal(to)) / zoom - QPointF(3.0, 3.0);
        const auto placed = [&] { return QPointF(sensor.positionX, sensor.positionY); };
        QTRY_VERIFY2_WITH_TIMEOUT((placed() - expected).manhattanLength() <= 4.0 / zoom + 2.0,
                                  qPrintable(QStringLiteral("the sensor is at %1,%2, not %3,%4")
                                                 .arg(placed().x()).arg(placed().y())
                                                 .arg(expected.x()).arg(expected.y())),
                                  loadScaledMs(5000));
        shot(QStringLiteral("wizard-sensor"));

        // A new zone lands there too.
        showPage(QStringLiteral("Event Zones"));
        w->ui->toolButtonEventZoneAdd->click();
        QCoreApplication::processEvents();
        const QPoint zone = surface->mapToGlobal((plan->newItemOrigin(100) + QPointF(50, 50)).toPoint());
        if (!freePlan().contains(zone))
            faults << QStringLiteral("a new zone lies at %1,%2, outside the free plan").arg(zone.x()).arg(zone.y());
        shot(QStringLiteral("wizard-zone"));

        // Every page, its zone settings enabled by the zone: all in view
        // by scrolling down alone.
        QStringList pages;
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            pages << (*it)->text(0);
        const auto pageArea = [&] {
            QScrollArea *area = w->ui->tabWidget->currentWidget()->findChild<QScrollArea *>();
            Q_ASSERT(area);
            return area;
        };
        for (const QString &page : qAsConst(pages)) {
            showPage(page);
            faults << sidewaysFaults(pageArea(), page);
            shot(QStringLiteral("wizard-page-") + QString(page).remove(QLatin1Char(' ')));
        }

        // The larger screens keep the wizard as wide as its pages ask (up to
        // the two thirds of the screen a new window may take), and each page
        // as the form lays it out: a wizard narrowed on a small screen and
        // opened again on a larger one shows each control where it was.
        if (available.width() >= 1366) {
            const int asked = qMin(w->sizeHint().width(), available.width() * 2 / 3);
            if (w->width() < asked)
                faults << QStringLiteral("the wizard is %1 px wide of the %2 it asks").arg(w->width()).arg(asked);
            const auto layouts = [&] {
                QMap<QString, QRect> places;
                for (const QString &page : qAsConst(pages)) {
                    showPage(page);
                    w->layout()->activate();
                    QWidget *content = pageArea()->widget();
                    for (QWidget *c : content->findChildren<QWidget *>())
                        if (c->isVisible() && !c->objectName().isEmpty() && !c->objectName().startsWith(QLatin1String("qt_")))
                            places.insert(c->objectName(), QRect(c->mapTo(content, QPoint(0, 0)), c->size()));
                }
                return places;
            };
            const QMap<QString, QRect> before = layouts();
            w->setNarrowPages(true);
            w->layout()->activate();
            w->setNarrowPages(false);
            const QMap<QString, QRect> after = layouts();
            for (auto it = before.cbegin(); it != before.cend(); ++it)
                if (after.value(it.key()) != it.value())
                    faults << QStringLiteral("%1 moved from %2,%3 %4x%5 to %6,%7 %8x%9 on widening")
                                  .arg(it.key())
                                  .arg(it.value().x()).arg(it.value().y()).arg(it.value().width()).arg(it.value().height())
                                  .arg(after.value(it.key()).x()).arg(after.value(it.key()).y())
                                  .arg(after.value(it.key()).width()).arg(after.value(it.key()).height());
        }
        w->configurationSent = 1;
        w->close();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
        app.reset();
        release();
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
        env.insert(QStringLiteral("VERDANTA_WIZARDROOM_SCREEN"), screen);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {childFunction});
        QVERIFY(child.waitForStarted(10000));
        // One row takes some 10 s, a few times that on a loaded machine.
        const bool ended = child.waitForFinished(left(90000));
        if (!ended) {
            child.kill();
            child.waitForFinished(5000);
        }
        const QByteArray out = child.readAll();
        desktop.stop();
        qInfo().noquote() << QString::fromLocal8Bit(out).split(QLatin1Char('\n')).filter(QStringLiteral("QINFO")).join(QLatin1Char('\n'));
        QVERIFY2(ended, qPrintable(QStringLiteral("the child at %1 did not end in time:\n%2")
                                       .arg(screen, QString::fromLocal8Bit(out))));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, out.constData());
        QVERIFY2(!out.contains("SKIP"), out.constData());
    }

    // What is left of the run's budget for a wait of at most `cap` ms,
    // keeping 15 s for a killed child's cleanup.
    int left(int cap) const { return int(qBound<qint64>(1000, budget.remainingTime() - 15000, cap)); }

    QDeadlineTimer budget;
};

QTEST_MAIN(tst_wizardroom)
#include "tst_wizardroom.moc"
