// A site laid out on one screen, loaded on another: the plan keeps positions
// in image pixels, so a project written at 1920 x 1080 lies outside the plan
// of a 1366 x 768 window, and one written at 1366 x 768 lies under the wizard
// at 1920 x 1080. After a load, and when the wizard opens, the plan's view
// moves so that the sensors and zones stand in the visible plan (beside the
// wizard), a new zone lands there, and a file written back holds what was
// loaded. The wizard's Next and Close buttons stay in view on every page.
//
// Offscreen the windows take both sizes; on X the window takes the screen
// (tst_siteinview_laptop: 1366 x 768, tst_siteinview_xvfb: 1920 x 1080).
// With SITEINVIEW_SHOTS set to a folder, the plan and the wizard's pages are
// saved there for a person to look at.
// test-options: LAPTOP loadAcrossScreens wizardButtonsInView XFUNCS loadAcrossScreens wizardButtonsInView

#include "appfixture.h"
#include "connectdriver.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "mainwrapper.h"
#include "platform.h"
#include "prompts.h"
#include "swplot.h"
#include "ui_mainwindow.h"
#include "ui_wizard.h"
#include "wizard.h"
#include "testdeadline.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtTest>

#include <memory>

namespace {

bool onX() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// The size the main window opens with: the given one offscreen, the screen's
// own on X (no window manager maximises it there).
QRect windowGeometry(const QSize &offscreen)
{
    if (!onX())
        return QRect(QPoint(0, 0), offscreen);
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// The outer window opens maximised: at the screen's size, which offscreen is
// not the size under test.
void place(QWidget &outer, const QRect &geometry)
{
    outer.setWindowState(Qt::WindowNoState);
    outer.setGeometry(geometry);
    outer.show();
}

void shoot(QWidget *window, const QString &name, bool wholeScreen = false)
{
    const QString folder = qEnvironmentVariable("SITEINVIEW_SHOTS");
    if (folder.isEmpty())
        return;
    QTest::qWait(200);
    const QPixmap shot = (wholeScreen && onX()) ? window->screen()->grabWindow(0) : window->grab();
    const QSize size = window->window()->size();
    shot.save(QStringLiteral("%1/%2-%3x%4-%5.png").arg(folder, QGuiApplication::platformName())
                  .arg(size.width()).arg(size.height()).arg(name));
}

// The project as a file holds it, less the time of writing.
QByteArray withoutDate(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray text = f.readAll();
    const int at = text.indexOf("date=\"");
    if (at >= 0)
        text.remove(at, text.indexOf('"', at + 6) - at + 1);
    return text;
}

// Where a sensor or zone point of the plan stands on its drawing surface, and
// which of them stand outside `seen` or inside `hidden` (surface pixels).
QStringList outOfView(swplot *plan, const QRect &seen, const QRect &hidden)
{
    QStringList faults;
    const auto check = [&](const QString &what, float x, float y) {
        const QPoint at(qRound(double(x) * double(plan->zoom)), qRound(double(y) * double(plan->zoom)));
        if (!seen.contains(at))
            faults << QStringLiteral("%1 at %2,%3 outside %4,%5 %6x%7").arg(what).arg(at.x()).arg(at.y())
                          .arg(seen.x()).arg(seen.y()).arg(seen.width()).arg(seen.height());
        else if (hidden.contains(at))
            faults << QStringLiteral("%1 at %2,%3 under the wizard").arg(what).arg(at.x()).arg(at.y());
    };
    for (int s = 0; s < plan->nrOfSensors; ++s) {
        const sw_sensor_t &sen = plan->sensors[s];
        check(QStringLiteral("sensor %1").arg(s + 1), sen.positionX + 3.0f, sen.positionY + 3.0f);
        for (int z = 0; z < SW_MAX_EVENT_ZONES; ++z)
            for (int k = 0; sen.eventZones[z].enable && k < sen.eventZones[z].nrOfZonePoints; ++k)
                check(QStringLiteral("event zone %1 point %2").arg(z + 1).arg(k), sen.eventZones[z].zonePoints[k].x,
                      sen.eventZones[z].zonePoints[k].y);
        for (int z = 0; z < SW_MAX_IGNORE_ZONES; ++z)
            for (int k = 0; sen.ignoreZones[z].enable && k < sen.ignoreZones[z].nrOfZonePoints; ++k)
                check(QStringLiteral("ignore zone %1 point %2").arg(z + 1).arg(k), sen.ignoreZones[z].zonePoints[k].x,
                      sen.ignoreZones[z].zonePoints[k].y);
    }
    return faults;
}

QRect seenPart(swplot *plan)
{
    QWidget *surface = plan->drawingSurface();
    return surface->visibleRegion().boundingRect().intersected(QRect(QPoint(0, 0), plan->layerSize()));
}

QRect hiddenBy(swplot *plan, QWidget *window)
{
    if (!window || !window->isVisible())
        return QRect();
    const QRect f = window->frameGeometry();
    return QRect(plan->drawingSurface()->mapFromGlobal(f.topLeft()), f.size());
}

void clickPage(wizard *w, const QString &text)
{
    QTreeWidget *tree = w->ui->treeWidget;
    QTreeWidgetItem *item = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive).value(0);
    QVERIFY2(item, qPrintable(text));
    tree->setCurrentItem(item);
    emit tree->itemClicked(item, 0);
    QCoreApplication::processEvents();
}

} // namespace

class tst_siteinview : public QObject, public apptest::AppFixture<>
{
    Q_OBJECT

    // A site laid out as a user would on a window of `size`: sensor 1 where
    // the plan puts it, two event zones and an ignore zone in front of it, a
    // lineal, a label and a background image; saved through the File menu.
    QString writeSite(const QSize &size)
    {
        const QString path = dir.filePath(QStringLiteral("site-%1x%2.kprj").arg(size.width()).arg(size.height()));
        if (QFile::exists(path))
            return path;
        mainwrapper outer(nullptr, 6400, brandingStandard);
        place(outer, QRect(QPoint(0, 0), size));
        if (!QTest::qWaitForWindowExposed(&outer, loadScaledMs(5000)))
            return QString();
        QCoreApplication::processEvents();
        MainWindow *window = outer.hostedWindow();
        swplot *plan = probe(*window).plot();
        const QString image = dir.filePath(QStringLiteral("crossing.png"));
        QImage picture(320, 240, QImage::Format_RGB32);
        picture.fill(QColor(90, 110, 90));
        QPainter(&picture).fillRect(140, 0, 40, 240, QColor(60, 60, 60));
        picture.save(image);
        plan->slotSetBackgroundImage(image);
        // In front of the sensor, within what the plan shows at this size.
        const sw_sensor_t &sensor = plan->sensors[0];
        const float sx = sensor.positionX, sy = sensor.positionY;
        const QRect shown = seenPart(plan);
        const float reach = float(qMin(shown.width(), shown.height())) * 0.8f / plan->zoom;
        plan->slotAddEventZone(0, QStringLiteral("NEWZONE"));
        plan->slotAddEventZone(0, QStringLiteral("NEWZONE"));
        plan->slotAddIgnoreZone(0, QStringLiteral("NEWZONE"));
        const float corners[3][4] = {{-0.45f, -0.9f, -0.05f, -0.3f}, {0.05f, -0.9f, 0.45f, -0.3f},
                                     {-0.2f, -0.25f, 0.2f, -0.1f}};
        sw_point_t *points[3] = {plan->sensors[0].eventZones[0].zonePoints,
                                 plan->sensors[0].eventZones[1].zonePoints, plan->sensors[0].ignoreZones[0].zonePoints};
        for (int z = 0; z < 3; ++z) {
            const float l = sx + corners[z][0] * reach, t = sy + corners[z][1] * reach;
            const float r = sx + corners[z][2] * reach, b = sy + corners[z][3] * reach;
            points[z][0] = {l, t};
            points[z][1] = {r, t};
            points[z][2] = {r, b};
            points[z][3] = {l, b};
        }
        plan->slotAddLineal();
        plan->slotAddTextlabel(QStringLiteral("NEWLABEL"));
        if (!outOfView(plan, shown, QRect()).isEmpty())
            return QString();
        prompts.enqueue(path);
        probe(*window).ui()->actionSave_Configuration_to_File->trigger();
        return QFile::exists(path) ? path : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolate();
    }
    void cleanupTestCase() { release(); }
    void init() { prompts.clear(); }

    void loadAcrossScreens_data()
    {
        QTest::addColumn<QSize>("written");
        QTest::addColumn<QSize>("loaded");
        QTest::newRow("written at 1920 x 1080") << QSize(1920, 1080) << QSize(1366, 768);
        QTest::newRow("written at 1366 x 768") << QSize(1366, 768) << QSize(1920, 1080);
    }

    void loadAcrossScreens()
    {
        QFETCH(QSize, written);
        QFETCH(QSize, loaded);
        const QString site = writeSite(written);
        QVERIFY(!site.isEmpty());

        mainwrapper outer(nullptr, 6400, brandingStandard);
        place(outer, windowGeometry(loaded));
        QVERIFY(QTest::qWaitForWindowExposed(&outer, loadScaledMs(5000)));
        QCoreApplication::processEvents();
        MainWindow *window = outer.hostedWindow();
        swplot *plan = probe(*window).plot();
        const QString tag = QStringLiteral("%1x%2").arg(written.width()).arg(written.height());

        prompts.enqueue(site);
        probe(*window).ui()->actionLoad_Configuration_from_File->trigger();
        QCoreApplication::processEvents();
        QStringList faults = outOfView(plan, seenPart(plan), QRect());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
        shoot(&outer, QStringLiteral("loaded-from-%1").arg(tag));

        // Only the view moved: the file written back is the one loaded.
        const QString back = dir.filePath(QStringLiteral("back-%1.kprj").arg(tag));
        QVERIFY(window->writeProjectFile(back));
        QCOMPARE(withoutDate(back), withoutDate(site));

        // The wizard opens beside the plan: the site stands beside it.
        probe(*window).ui()->actionConfiguration->trigger();
        wizard *w = probe(*window).configWizard();
        QVERIFY(QTest::qWaitForWindowExposed(w, loadScaledMs(5000)));
        QCoreApplication::processEvents();
        faults = outOfView(plan, seenPart(plan), hiddenBy(plan, w));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
        shoot(onX() ? static_cast<QWidget *>(&outer) : static_cast<QWidget *>(w),
              QStringLiteral("wizard-over-site-from-%1").arg(tag), true);
        QVERIFY(window->writeProjectFile(back));
        QCOMPARE(withoutDate(back), withoutDate(site));

        // The background page names where the background came from.
        clickPage(w, QStringLiteral("Background"));
        QCOMPARE(w->ui->lineEditBG_ImagePath->text(), QDir::toNativeSeparators(site));

        // A new zone lands in the part of the plan the user sees.
        clickPage(w, QStringLiteral("Event Zones"));
        w->ui->toolButtonEventZoneAdd->click();
        QCoreApplication::processEvents();
        faults = outOfView(plan, seenPart(plan), hiddenBy(plan, w));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
        shoot(onX() ? static_cast<QWidget *>(&outer) : static_cast<QWidget *>(w),
              QStringLiteral("new-zone-site-from-%1").arg(tag), true);
        w->hide();
    }

    // Every page of the wizard shows its Next button and the Close button
    // whole, inside the wizard and the screen, without scrolling.
    void wizardButtonsInView()
    {
        mainwrapper outer(nullptr, 6400, brandingStandard);
        place(outer, windowGeometry(QSize(1366, 768)));
        QVERIFY(QTest::qWaitForWindowExposed(&outer, loadScaledMs(5000)));
        MainWindow *window = outer.hostedWindow();
        probe(*window).ui()->actionConfiguration->trigger();
        wizard *w = probe(*window).configWizard();
        QVERIFY(QTest::qWaitForWindowExposed(w, loadScaledMs(5000)));
        const QRect screen = w->screen()->availableGeometry();
        if (onX())
            QVERIFY2(screen.contains(w->geometry()),
                     qPrintable(QStringLiteral("the wizard at %1,%2 %3x%4").arg(w->x()).arg(w->y())
                                    .arg(w->width()).arg(w->height())));
        QStringList faults;
        QList<QTreeWidgetItem *> items;
        for (QTreeWidgetItemIterator it(w->ui->treeWidget); *it; ++it)
            items << *it;
        for (QTreeWidgetItem *item : qAsConst(items)) {
            clickPage(w, item->text(0));
            QWidget *page = w->ui->tabWidget->currentWidget();
            QList<QPushButton *> buttons{w->ui->pushButtonClose};
            for (QPushButton *b : page->findChildren<QPushButton *>())
                if (b->objectName().startsWith(QLatin1String("pushButtonNext")))
                    buttons << b;
            for (QPushButton *b : qAsConst(buttons)) {
                const QRect at(b->mapTo(w, QPoint(0, 0)), b->size());
                // Inside the wizard and in no scrolled part of it.
                QWidget *clip = nullptr;
                for (QWidget *p = b->parentWidget(); p && p != w; p = p->parentWidget())
                    if (QString::fromLatin1(p->metaObject()->className()) == QLatin1String("QWidget")
                        && qobject_cast<QAbstractScrollArea *>(p->parentWidget()))
                        clip = p;
                if (!b->isVisible() || !w->rect().contains(at) || clip)
                    faults << QStringLiteral("%1: %2 at %3,%4 %5x%6%7").arg(item->text(0), b->objectName())
                                  .arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height())
                                  .arg(clip ? QStringLiteral(" scrolls") : QString());
            }
            shoot(w, QStringLiteral("page-%1").arg(item->text(0)).replace(QLatin1Char(' '), QLatin1Char('-')));
        }
        w->hide();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    }
};

QTEST_MAIN(tst_siteinview)
#include "tst_siteinview.moc"
