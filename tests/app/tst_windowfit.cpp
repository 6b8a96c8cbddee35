// Every top-level window and dialog of the application on a laptop screen of
// 1366 x 768: none opens larger than the screen's available area or needs
// more than it to lay out its contents, and no two visible widgets of one
// layout overlap once the window is laid out at the size it gets there.
//
// The offscreen platform's screen cannot be given a size, so the windows are
// measured against the laptop's available area instead of the platform's
// screen: the client area must leave room for a task bar and a title bar.
// The range-Doppler view's OpenGL surface is measured on the X display, in a
// run of its own (tst_windowfit_xvfb); the wizard beside the plan and the
// docks once more on a real 1366 x 768 X screen (tst_windowfit_laptop).
// test-options: XFUNCS rangeDopplerView LAPTOP wizardPages wizardLeavesThePlanUsable engineeringDocks objectTable ASAN

#include "aboutdialog.h"
#include "appfixture.h"
#include "composition.h"
#include "changehostname.h"
#include "changeipaddress.h"
#include "conditiondialog.h"
#include "datetimedialog.h"
#include "editcam.h"
#include "ktl_debugging.h"
#include "ktl_interface.h"
#include "logindialog.h"
#include "macaddressdialog.h"
#include "connectdriver.h"
#include "docklayout.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "mainwrapper.h"
#include "messageinfo.h"
#include "mycamera.h"
#include "myipaddressdialog.h"
#include "mynetcamdialog.h"
#include "myudpdialog.h"
#include "networkresetdialog.h"
#include "platform.h"
#include "playbackcontrol.h"
#include "playbackselection.h"
#include "plot3d.h"
#include "prompts.h"
#include "requirepeer.h"
#include "recordactivewidget.h"
#include "recordselection.h"
#include "searchdialog.h"
#include "settings.h"
#include "swplot.h"
#include "legendstrip.h"
#include "ui_wizard.h"
#include "ui_mainwindow.h"
#include "updatedialog.h"
#include "updatestatus.h"
#include "uploaddialog.h"
#include "wizard.h"
#include "testdeadline.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QRegularExpression>
#include <QTabBar>
#include <QTableView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QLayout>
#include <QMenu>
#include <QSettings>
#include <QStackedLayout>
#include <QScreen>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// 1366 x 768 less a 40-pixel task bar and a 30-pixel title bar.
const QSize kClientArea(1366, 768 - 40 - 30);
// The same of a small screen of 1024 x 700.
const QSize kSmallClientArea(1024, 700 - 40 - 30);

// The window main() composes, shown normal at `size`; null when it could
// not be composed.
std::unique_ptr<ApplicationComposition> composedAt(const QSize &size)
{
    std::unique_ptr<ApplicationComposition> app = apptest::composeApplication();
    if (app) {
        app->window()->showNormal();
        app->window()->resize(size);
    }
    return app;
}

QString nameOf(const QObject *o)
{
    const QString n = o->objectName();
    return n.isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : n;
}

// Pairs of visible items of one layout whose rectangles intersect. Nested
// layouts take part with their own rectangle, so that a widget laid over a
// cell that holds a layout is found too.
QStringList overlaps(QWidget *window)
{
    QStringList found;
    QList<QLayout *> layouts = window->findChildren<QLayout *>();
    for (QLayout *l : qAsConst(layouts)) {
        if (qobject_cast<QStackedLayout *>(l))
            continue; // one page at a time by design
        QWidget *owner = l->parentWidget();
        if (!owner || (owner != window && !owner->isVisibleTo(window)))
            continue;
        QList<QPair<QString, QRect>> items;
        for (int i = 0; i < l->count(); ++i) {
            QLayoutItem *item = l->itemAt(i);
            if (QWidget *w = item->widget()) {
                if (w->isVisibleTo(window) && !w->geometry().isEmpty())
                    items.append({nameOf(w), w->geometry()});
            } else if (QLayout *sub = item->layout()) {
                if (!sub->isEmpty() && !sub->geometry().isEmpty())
                    items.append({QStringLiteral("layout ") + nameOf(sub), sub->geometry()});
            }
        }
        for (int a = 0; a < items.size(); ++a)
            for (int b = a + 1; b < items.size(); ++b)
                if (items[a].second.intersects(items[b].second))
                    found << QStringLiteral("%1 overlaps %2 in %3")
                                 .arg(items[a].first, items[b].first, nameOf(l));
    }
    return found;
}

// What the window needs and what it opens with, against the laptop's area;
// then the window is laid out at the size it gets there and its layouts are
// searched for overlaps.
void dumpTall(QWidget *w, int depth = 0)
{
    const QSize m = w->minimumSizeHint().expandedTo(w->minimumSize());
    if (m.height() > qEnvironmentVariableIntValue("WINDOWFIT_DUMP") || m.width() > 500)
        qInfo().noquote() << QString(depth * 2, QLatin1Char(' ')) + nameOf(w) << m << w->isVisible();
    for (QObject *c : w->children())
        if (auto *cw = qobject_cast<QWidget *>(c))
            if (!cw->isWindow())
                dumpTall(cw, depth + 1);
}

// With WINDOWFIT_SHOTS set to a folder (and a real display), each window is
// saved there as it opens, for a person to look at.
void shoot(QWidget *window, bool wholeScreen = false)
{
    const QString folder = qEnvironmentVariable("WINDOWFIT_SHOTS");
    if (folder.isEmpty() || !window->windowHandle())
        return;
    // No window manager maximises on a bare display server.
    if (window->windowState() & Qt::WindowMaximized)
        window->setGeometry(window->screen()->availableGeometry());
    QTest::qWait(300);
    static int n = 0;
    // Widgets render themselves; an OpenGL surface only shows on screen.
    const bool gl = window->findChild<QWidget *>(QStringLiteral("plotContainer"));
    const QPixmap shot = wholeScreen ? window->screen()->grabWindow(0)
                         : gl        ? window->screen()->grabWindow(window->winId())
                                     : window->grab();
    shot.save(QStringLiteral("%1/%2-%3.png").arg(folder).arg(++n, 2, 10, QLatin1Char('0')).arg(nameOf(window)));
}

QStringList faultsOf(QWidget *window, const QSize &area = kClientArea)
{
    if (qEnvironmentVariableIsSet("WINDOWFIT_DUMP"))
        dumpTall(window);
    QStringList faults;
    window->show();
    QCoreApplication::processEvents();
    shoot(window);
    QSize need = window->minimumSizeHint().expandedTo(window->minimumSize());
    if (window->layout())
        need = need.expandedTo(window->layout()->totalMinimumSize());
    const QSize given = window->size();
    if (need.width() > area.width() || need.height() > area.height())
        faults << QStringLiteral("%1 needs %2x%3").arg(nameOf(window)).arg(need.width()).arg(need.height());
    if (given.width() > area.width() || given.height() > area.height())
        faults << QStringLiteral("%1 opens at %2x%3").arg(nameOf(window)).arg(given.width()).arg(given.height());
    window->resize(given.boundedTo(area).expandedTo(need));
    if (window->layout())
        window->layout()->activate();
    QCoreApplication::processEvents();
    faults << overlaps(window);
    return faults;
}


// Widgets of `root` (as far as they are shown) that the user cannot read or
// use whole: cut by their parent (a scroll area's contents scroll, so they
// are not cut), smaller than their contents' minimum, a text control
// narrower than its text, a table that shows fewer than three rows below its
// header, or a scroll area that scrolls sideways although it could be wide
// enough.
QStringList cutOff(QWidget *root)
{
    QStringList found;
    const QList<QWidget *> all = root->findChildren<QWidget *>();
    for (QWidget *w : all) {
        if (w->isWindow() || !w->isVisibleTo(root->window()) || w->window() != root->window())
            continue;
        QWidget *parent = w->parentWidget();
        // Inner parts of scroll areas, item views, spin boxes and combo boxes
        // are laid out by their owners.
        bool inner = false;
        for (QWidget *a = parent; a && a != root; a = a->parentWidget())
            if (qobject_cast<QAbstractItemView *>(a) || qobject_cast<QAbstractSpinBox *>(a)
                || qobject_cast<QComboBox *>(a) || qobject_cast<QTabBar *>(a))
                inner = true;
        // Title-bar buttons are the style's own.
        if (inner || qobject_cast<QScrollBar *>(w) || qobject_cast<QTabBar *>(w->parentWidget())
            || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        auto *scroll = parent ? qobject_cast<QAbstractScrollArea *>(parent->parentWidget()) : nullptr;
        const bool scrolled = scroll && scroll->viewport() == parent;
        if (parent && !scrolled && parent->parentWidget() != nullptr && !qobject_cast<QAbstractScrollArea *>(parent)
            && !parent->rect().contains(w->geometry()))
            found << QStringLiteral("%1 cut by %2").arg(nameOf(w), nameOf(parent));
        QSize min = w->minimumSizeHint();
        // A push button's hint holds the style's minimum button width; its
        // text and icon are what must show.
        if (auto *b = qobject_cast<QPushButton *>(w))
            min.setWidth(b->fontMetrics().horizontalAdvance(b->text()) + (b->icon().isNull() ? 0 : b->iconSize().width())
                         + 8);
        const bool policyIgnores = w->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored;
        auto *label = qobject_cast<QLabel *>(w);
        const bool control = qobject_cast<QAbstractButton *>(w) || qobject_cast<QAbstractSpinBox *>(w)
                             || qobject_cast<QComboBox *>(w) || (label && !label->text().isEmpty());
        // Heights may give up the style's padding, never the text's line.
        min.setHeight(qMin(min.height(), w->fontMetrics().height() + 2));
        if (control && !policyIgnores && min.isValid()
            && (w->width() < min.width() || w->height() < min.height()))
            found << QStringLiteral("%1 is %2x%3 of %4x%5").arg(nameOf(w)).arg(w->width()).arg(w->height())
                         .arg(min.width()).arg(min.height());
        if (qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w)) {
            if (w->width() < w->sizeHint().width())
                found << QStringLiteral("%1 cuts its text (%2 of %3 px)").arg(nameOf(w)).arg(w->width())
                             .arg(w->sizeHint().width());
        }
        if (auto *table = qobject_cast<QTableView *>(w)) {
            // Rows as high as the table draws them (sized to their contents).
            const int row = table->model() && table->model()->rowCount() > 0
                                ? table->rowHeight(0)
                                : table->verticalHeader()->defaultSectionSize();
            const int rows = table->viewport()->height() / qMax(1, row);
            if (rows < 3)
                found << QStringLiteral("%1 shows %2 rows").arg(nameOf(w)).arg(rows);
        }
        if (auto *area = qobject_cast<QScrollArea *>(w)) {
            if (area->horizontalScrollBar()->isVisible() && area->widget()
                && area->widget()->minimumSizeHint().width() < area->width())
                found << QStringLiteral("%1 scrolls sideways").arg(nameOf(w));
        }
    }
    return found;
}
// Controls of a dock that lie above or below the part its scroll area shows:
// the user would have to scroll to reach them.
QStringList scrolledAway(QDockWidget *dock)
{
    QStringList found;
    auto *area = qobject_cast<QAbstractScrollArea *>(dock->widget());
    if (!area)
        return found;
    QWidget *viewport = area->viewport();
    for (QWidget *w : viewport->findChildren<QWidget *>()) {
        const bool control = qobject_cast<QAbstractButton *>(w) || qobject_cast<QAbstractSpinBox *>(w)
                             || qobject_cast<QComboBox *>(w);
        if (!control || !w->isVisibleTo(dock) || qobject_cast<QTabBar *>(w->parentWidget()))
            continue;
        bool inner = false;
        for (QWidget *a = w->parentWidget(); a && a != viewport; a = a->parentWidget())
            if (qobject_cast<QAbstractItemView *>(a) || qobject_cast<QAbstractSpinBox *>(a) || qobject_cast<QComboBox *>(a))
                inner = true;
        if (inner)
            continue;
        const int top = w->mapTo(viewport, QPoint(0, 0)).y();
        if (top < 0 || top + w->height() > viewport->height())
            found << QStringLiteral("%1 needs scrolling in %2").arg(nameOf(w), nameOf(dock));
    }
    return found;
}
// The object table of sensor 1 as its dock shows it: fewer than `least` rows
// in view, a second vertical scroll bar, or columns that neither fit nor can
// be scrolled to through a horizontal bar that lies in view.
QStringList objectTableFaults(QDockWidget *dock, QTableView *table, int least)
{
    QStringList found;
    const int rows = table->viewport()->height() / qMax(1, table->rowHeight(0));
    if (rows < least)
        found << QStringLiteral("the object table shows %1 rows (%2 px of %3 px rows)")
                     .arg(rows).arg(table->viewport()->height()).arg(table->rowHeight(0));
    int vertical = 0;
    for (QScrollBar *bar : dock->findChildren<QScrollBar *>())
        if (bar->orientation() == Qt::Vertical && bar->isVisible())
            ++vertical;
    if (vertical > 1)
        found << QStringLiteral("%1 vertical scroll bars in the object dock").arg(vertical);
    const QRect inDock = QRect(table->mapTo(dock, QPoint(0, 0)), table->size());
    if (!dock->rect().contains(inDock))
        found << QStringLiteral("the object table (%1,%2 %3x%4) is cut by its dock (%5x%6)")
                     .arg(inDock.x()).arg(inDock.y()).arg(inDock.width()).arg(inDock.height())
                     .arg(dock->width()).arg(dock->height());
    const int columns = table->horizontalHeader()->length();
    const int shown = table->viewport()->width();
    QScrollBar *bar = table->horizontalScrollBar();
    if (columns > shown) {
        const QRect barInDock = QRect(bar->mapTo(dock, QPoint(0, 0)), bar->size());
        if (!bar->isVisible() || !dock->rect().contains(barInDock))
            found << QStringLiteral("columns of %1 px in %2 px without a horizontal bar in view").arg(columns).arg(shown);
        const int saved = bar->value();
        bar->setValue(bar->maximum());
        const int last = table->horizontalHeader()->count() - 1;
        const int right = table->columnViewportPosition(last) + table->columnWidth(last);
        if (right > shown)
            found << QStringLiteral("the last column ends at %1 of %2 px when scrolled").arg(right).arg(shown);
        bar->setValue(saved);
    }
    // Every text shows whole: no cell is elided.
    for (int c = 0; c < table->horizontalHeader()->count(); ++c)
        for (int r = 0; r < table->model()->rowCount() && !table->model()->index(r, 0).data().toString().isEmpty(); ++r) {
            auto *delegate = qobject_cast<QStyledItemDelegate *>(table->itemDelegate());
            const QString text = delegate ? delegate->displayText(table->model()->index(r, c).data(), table->locale())
                                          : table->model()->index(r, c).data().toString();
            const int need = table->fontMetrics().horizontalAdvance(text) + 6;
            if (need > table->columnWidth(c))
                found << QStringLiteral("row %1 column %2 (%3) needs %4 of %5 px").arg(r).arg(c).arg(text).arg(need)
                             .arg(table->columnWidth(c));
        }
    return found;
}

} // namespace

class tst_windowfit : public QObject, public apptest::AppFixture<>
{
    Q_OBJECT

    using Factory = std::function<QWidget *()>;
    QList<QPair<QString, Factory>> dialogs;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolate();
    }
    void cleanupTestCase() { release(); }

    // The dialogs and windows that stand on their own, on the laptop's
    // screen and on a small one.
    void dialog_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QSize>("area");
        const char *names[] = {"About",          "Change host name", "Change IP address", "Condition",
                               "Date and time",  "Edit camera",      "Login",             "MAC address",
                               "Message info",   "Connect",          "Network camera",    "Event messages",
                               "Network reset",  "Playback control", "Playback selection", "Recording active",
                               "Record selection", "Camera search",  "Settings",          "Update",
                               "Update status",  "Upload"};
        for (int i = 0; i < int(sizeof names / sizeof *names); ++i) {
            QTest::newRow(names[i]) << i << kClientArea;
            QTest::addRow("%s at 1024x700", names[i]) << i << kSmallClientArea;
        }
    }
    void dialog()
    {
        QFETCH(int, kind);
        QFETCH(QSize, area);
        static QList<NetworkCameraEntry> cameras;
        std::unique_ptr<QWidget> w;
        switch (kind) {
        case 0: w.reset(new AboutDialog(nullptr, brandingStandard)); break;
        case 1: w.reset(new changehostname(QStringLiteral("site-controller-01"))); break;
        case 2: w.reset(new changeIpAddress(QStringLiteral("192.168.1.20"))); break;
        case 3: w.reset(new conditiondialog(nullptr)); break;
        case 4: w.reset(new datetimedialog(nullptr)); break;
        case 5: w.reset(new editcam(nullptr, &cameras, -1)); break;
        case 6: w.reset(new logindialog(nullptr)); break;
        case 7: w.reset(new macaddressdialog(nullptr)); break;
        case 8: w.reset(new messageinfo(nullptr)); break;
        case 9: w.reset(new myIpAddressDialog(nullptr, true, 0, brandingStandard)); break;
        case 10: w.reset(new myNetCamDialog(nullptr)); break;
        case 11: w.reset(new myudpdialog(nullptr, 62200, nullptr, 0)); break;
        case 12: w.reset(new networkresetdialog(nullptr)); break;
        case 13: w.reset(new playbackControl(brandingStandard)); break;
        case 14: w.reset(new playbackselection(nullptr)); break;
        case 15: w.reset(new recordActiveWidget(QStringLiteral("/data/recordings/crossing-north.bin"), false)); break;
        case 16: w.reset(new recordselection(nullptr)); break;
        case 17: w.reset(new searchdialog(nullptr)); break;
        case 18: w.reset(new settings(nullptr)); break;
        case 19: w.reset(new UpdateDialog(nullptr)); break;
        case 20: w.reset(new updateStatus(nullptr)); break;
        case 21: w.reset(new uploaddialog(nullptr, nullptr)); break;
        }
        QVERIFY(w);
        const QStringList faults = faultsOf(w.get(), area);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    }

    // The outer window with the main window in it, the wizard, the camera
    // widget and every window of the tracker workbench.
    void applicationWindows()
    {
        mainwrapper outer(nullptr, 6400, brandingStandard);
        QStringList faults = faultsOf(&outer);
        MainWindow *window = outer.hostedWindow();
        QVERIFY(window);
        // The wizard as the Configuration action opens it: sized to its
        // contents and fixed there.
        probe(*window).ui()->actionConfiguration->trigger();
        QVERIFY(probe(*window).configWizard() && probe(*window).configWizard()->isVisible());
        faults << faultsOf(probe(*window).configWizard());
        if (probe(*window).cameraWidget() && probe(*window).cameraWidget()->isWindow())
            faults << faultsOf(probe(*window).cameraWidget());
        ktl_interface *tracker = probe(*window).trackerInterface();
        QVERIFY(tracker && tracker->built && tracker->debugging);
        faults << faultsOf(tracker->debugging);
        const QList<QAbstractButton *> launchers = tracker->debugging->findChildren<QAbstractButton *>();
        for (QAbstractButton *b : launchers)
            if (b->objectName().startsWith(QStringLiteral("commandLinkButton_")))
                b->click();
        QCoreApplication::processEvents();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != &outer && w != tracker->debugging && w != probe(*window).configWizard()
                && !qobject_cast<QMenu *>(w))
                faults << faultsOf(w);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    }

    // Every page of the wizard, laid out as it opens beside the main window
    // on the laptop screen: nothing cut, squeezed or scrolled sideways; a
    // new zone lands in the part of the plan the wizard leaves in view, and
    // the file dialog it opens is its own.
    void wizardPages()
    {
        mainwrapper outer(nullptr, 6400, brandingStandard);
        // Shots for a person show the main window as large as the display.
        const bool forShots = qEnvironmentVariableIsSet("WINDOWFIT_SHOTS") && outer.screen();
        outer.resize(forShots ? outer.screen()->availableGeometry().size() - QSize(0, 30) : kClientArea);
        outer.show();
        QCoreApplication::processEvents();
        MainWindow *window = outer.hostedWindow();
        QVERIFY(window);
        probe(*window).ui()->actionConfiguration->trigger();
        wizard *w = probe(*window).configWizard();
        QVERIFY(w && w->isVisible());
        QStringList faults;
        QTreeWidget *tree = w->ui->treeWidget;
        QList<QTreeWidgetItem *> items;
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            items << *it;
        QVERIFY(items.size() > 5);
        for (QTreeWidgetItem *item : qAsConst(items)) {
            tree->setCurrentItem(item);
            emit tree->itemClicked(item, 0);
            QCoreApplication::processEvents();
            if (w->layout())
                w->layout()->activate();
            QCoreApplication::processEvents();
            shoot(w);
            for (const QString &f : cutOff(w))
                faults << item->text(0) + QStringLiteral(": ") + f;
        }
        faults.removeDuplicates();

        // A new event zone, on the Event Zones page.
        for (QTreeWidgetItem *item : qAsConst(items))
            if (item->text(0) == QLatin1String("Event Zones")) {
                tree->setCurrentItem(item);
                emit tree->itemClicked(item, 0);
            }
        QCoreApplication::processEvents();
        w->ui->toolButtonEventZoneAdd->click();
        QCoreApplication::processEvents();
        shoot(&outer, true);
        const QPointF at = probe(*window).plot()->newItemOrigin(100);
        QWidget *surface = probe(*window).plot()->drawingSurface();
        const QRect zone(surface->mapToGlobal(at.toPoint()), QSize(100, 100));
        const QRect shown(surface->mapToGlobal(surface->visibleRegion().boundingRect().topLeft()),
                          surface->visibleRegion().boundingRect().size());
        if (!shown.contains(zone.center()))
            faults << QStringLiteral("a new zone lies outside the plan's view");
        // Where the wizard leaves room for a zone beside it, the zone is there.
        const QRect hidden = w->frameGeometry();
        const bool roomBeside = shown.left() + 100 <= hidden.left() || hidden.right() + 100 <= shown.right()
                                || shown.top() + 100 <= hidden.top() || hidden.bottom() + 100 <= shown.bottom();
        if (roomBeside && hidden.contains(zone.center()))
            faults << QStringLiteral("a new zone lies under the wizard");

        prompts.clear();
        w->ui->toolButtonImagePath->click();
        if (prompts.count(Prompts::Kind::OpenFile) != 1 || prompts.lastDialogParent != w)
            faults << QStringLiteral("the background file dialog is not the wizard's");
        w->hide();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    }

    // The docks with the engineering controls shown, on the laptop screen.
    void engineeringDocks()
    {
        mainwrapper outer(nullptr, 6400, brandingStandard);
        outer.resize(kClientArea);
        outer.show();
        MainWindow *window = outer.hostedWindow();
        QVERIFY(window);
        window->slotToggleViewSettings();
        QCoreApplication::processEvents();
        outer.resize(kClientArea);
        if (outer.layout())
            outer.layout()->activate();
        QCoreApplication::processEvents();
        shoot(&outer);
        // What the docks show without scrolling depends on the desktop's
        // fonts: measured on the laptop display (tst_windowfit_laptop).
        const bool laptop = QGuiApplication::platformName() == QLatin1String("xcb");
        QStringList faults;
        for (QDockWidget *dock : window->findChildren<QDockWidget *>())
            if (dock->isVisible())
                faults << cutOff(dock) << (laptop ? scrolledAway(dock) : QStringList());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    }

    // The plan beside the wizard on the laptop screen: at least 400 x 400 px
    // of it stay in view and free while a page edits it (a new 100 px zone
    // with room to reshape it), a new zone and a new lineal land there, and
    // the docks that gave way come back as they were once the wizard closes.
    void wizardLeavesThePlanUsable()
    {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            QSKIP("measured on the 1366 x 768 X display by tst_windowfit_laptop");
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            VERDANTA_MISSING_PEER(QStringLiteral("the laptop screen needs an X display, not ")
                                  + QGuiApplication::platformName());
        const QSize screen = QGuiApplication::primaryScreen()->size();
        if (screen != QSize(1366, 768))
            VERDANTA_MISSING_PEER(QStringLiteral("the laptop screen is 1366 x 768, this one %1 x %2")
                                      .arg(screen.width()).arg(screen.height()));
        mainwrapper outer(nullptr, 6400, brandingStandard);
        outer.setGeometry(QRect(QPoint(0, 0), kClientArea));
        outer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&outer, loadScaledMs(5000)));
        MainWindow *window = outer.hostedWindow();
        QVERIFY(window);
        QCoreApplication::processEvents();
        QHash<QString, QPair<Qt::DockWidgetArea, int>> docks;
        for (QDockWidget *dock : window->findChildren<QDockWidget *>())
            if (dock->isVisible())
                docks.insert(dock->objectName(), {window->dockWidgetArea(dock), dock->width()});
        QVERIFY(docks.size() >= 4);

        probe(*window).ui()->actionConfiguration->trigger();
        wizard *w = probe(*window).configWizard();
        QVERIFY(QTest::qWaitForWindowExposed(w, loadScaledMs(5000)));
        QTreeWidget *tree = w->ui->treeWidget;
        QTreeWidgetItem *zones = tree->findItems(QStringLiteral("Event Zones"), Qt::MatchExactly | Qt::MatchRecursive).value(0);
        QVERIFY(zones);
        tree->setCurrentItem(zones);
        emit tree->itemClicked(zones, 0);
        w->ui->toolButtonEventZoneAdd->click();
        QCoreApplication::processEvents();
        shoot(&outer, true);

        QWidget *surface = probe(*window).plot()->drawingSurface();
        const QRect seen = surface->visibleRegion().boundingRect();
        const QRect shown = QRect(surface->mapToGlobal(seen.topLeft()), seen.size())
                                .intersected(QGuiApplication::primaryScreen()->availableGeometry());
        const QRect covered = w->frameGeometry();
        // The largest part of the shown plan beside the wizard.
        const QRect strips[4] = {QRect(QPoint(shown.left(), shown.top()), QPoint(covered.left() - 1, shown.bottom())),
                                 QRect(QPoint(covered.right() + 1, shown.top()), QPoint(shown.right(), shown.bottom())),
                                 QRect(QPoint(shown.left(), shown.top()), QPoint(shown.right(), covered.top() - 1)),
                                 QRect(QPoint(shown.left(), covered.bottom() + 1), QPoint(shown.right(), shown.bottom()))};
        QRect free = covered.intersects(shown) ? QRect() : shown;
        for (const QRect &r : strips) {
            const QRect c = r.intersected(shown);
            if (covered.intersects(shown) && c.isValid() && c.width() * c.height() > free.width() * free.height())
                free = c;
        }
        QVERIFY2(free.width() >= 400 && free.height() >= 400,
                 qPrintable(QStringLiteral("%1 x %2 px of the plan beside the wizard").arg(free.width()).arg(free.height())));
        const QPointF at = probe(*window).plot()->newItemOrigin(100);
        QVERIFY(free.contains(surface->mapToGlobal(at.toPoint() + QPoint(50, 50))));
        // A new lineal lands there too, both its ends.
        QTreeWidgetItem *lineals = tree->findItems(QStringLiteral("Lineals"), Qt::MatchExactly | Qt::MatchRecursive).value(0);
        QVERIFY(lineals);
        emit tree->itemClicked(lineals, 0);
        swplot *plan = probe(*window).plot();
        const int linealsBefore = plan->countLineals();
        w->ui->toolButtonLinealAdd->click();
        QCOMPARE(plan->countLineals(), linealsBefore + 1);
        const sw_lineal_t &lineal = plan->lineals[linealsBefore];
        for (const QPointF &end : {QPointF(lineal.point0X, lineal.point0Y), QPointF(lineal.point1X, lineal.point1Y)})
            QVERIFY2(free.contains(surface->mapToGlobal((end * double(plan->zoom)).toPoint())),
                     qPrintable(QStringLiteral("lineal end at %1,%2").arg(end.x()).arg(end.y())));

        QVERIFY(w->close());
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), loadScaledMs(5000));
        QTRY_VERIFY_WITH_TIMEOUT(window->findChild<QDockWidget *>(docks.keys().first())->isVisible(), loadScaledMs(5000));
        QCoreApplication::processEvents();
        for (auto it = docks.cbegin(); it != docks.cend(); ++it) {
            QDockWidget *dock = window->findChild<QDockWidget *>(it.key());
            QVERIFY2(dock->isVisible(), qPrintable(it.key()));
            QCOMPARE(window->dockWidgetArea(dock), it.value().first);
            QCOMPARE(dock->width(), it.value().second);
        }
    }

    // The object table in the main window's default layout on the laptop
    // screen: eight rows or more in view, one vertical scroll bar (the
    // table's own), every column in view or reachable through a horizontal
    // bar in view, also after the engineering controls were shown once; and
    // one number format per column.
    void objectTable()
    {
        mainwrapper outer(nullptr, 6400, brandingStandard);
        outer.setGeometry(QRect(QPoint(0, 0), kClientArea));
        outer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&outer, loadScaledMs(5000)));
        // The offscreen screen is smaller than the laptop's.
        outer.resize(kClientArea);
        MainWindow *window = outer.hostedWindow();
        QVERIFY(window);
        // The dock takes its rows once the window is laid out at its size,
        // as far as the lists in the dock column above it keep three lines:
        // eight with the laptop display's fonts (tst_windowfit_laptop), at
        // least three with the larger ones of the offscreen platform.
        QTableView *first = probe(*window).ui()->tableViewObjectlist1;
        const int rows = QGuiApplication::platformName() == QLatin1String("xcb") ? 8 : 3;
        QTRY_VERIFY2_WITH_TIMEOUT(first->viewport()->height() >= rows * first->rowHeight(0),
                     qPrintable(QStringLiteral("%1 px for %2 rows of %3 px")
                                    .arg(first->viewport()->height()).arg(rows).arg(first->rowHeight(0))), loadScaledMs(5000));
        VMR6400_ObjectList_t lists[2];
        std::memset(lists, 0, sizeof lists);
        lists[0].header.format = 1;
        lists[0].header.count = 12;
        for (int i = 0; i < 12; ++i) {
            VMR6400_Object_t &o = lists[0].objects[i];
            o.id = uint32_t(4000000 + i);
            o.quality = i % 2 ? 90.0f : 53.6452f;
            o.objectType = i % 3 ? 30 : 10;
            o.zone1 = int16_t(i);
            o.zone2 = int16_t(i + 1);
            o.x = i % 2 ? -12.0f : 3.14159f;
            o.y = 100.0f + float(i) * 7.25f;
            o.speed = i % 2 ? 10.0f : 13.88889f;
        }
        probe(*window).plot()->slotObjectList({lists[0], lists[1]});
        QCoreApplication::processEvents();
        shoot(&outer);
        Ui::MainWindow *ui = probe(*window).ui();
        QStringList faults = objectTableFaults(ui->dockObject, ui->tableViewObjectlist1, rows);
        window->slotToggleViewSettings();
        QCoreApplication::processEvents();
        window->slotToggleViewSettings();
        QCoreApplication::processEvents();
        for (const QString &f : objectTableFaults(ui->dockObject, ui->tableViewObjectlist1, rows))
            faults << QStringLiteral("after the engineering controls: ") + f;
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));

        // What the cells show: whole numbers for the identity, two decimals
        // in every float column, whatever the value.
        QTableView *table = ui->tableViewObjectlist1;
        auto *delegate = qobject_cast<QStyledItemDelegate *>(table->itemDelegate());
        QVERIFY(delegate);
        const QRegularExpression whole(QStringLiteral("^\\d+$")), decimals(QStringLiteral("^-?\\d+\\.\\d\\d$"));
        for (int row = 0; row < 12; ++row) {
            const auto shown = [&](int column) {
                return delegate->displayText(table->model()->index(row, column).data(), table->locale());
            };
            QVERIFY2(whole.match(shown(0)).hasMatch(), qPrintable(shown(0)));
            for (int column : {1, 2, 3, 5})
                QVERIFY2(decimals.match(shown(column)).hasMatch(),
                         qPrintable(QStringLiteral("row %1 column %2: %3").arg(row).arg(column).arg(shown(column))));
            QCOMPARE(shown(6), QStringLiteral("%1,%2").arg(row + 1).arg(row + 2));
        }
        QCOMPARE(table->model()->index(1, 1).data(Qt::DisplayRole).toDouble(), 90.0);
        QCOMPARE(delegate->displayText(table->model()->index(1, 1).data(), table->locale()), QStringLiteral("90.00"));
        QCOMPARE(delegate->displayText(table->model()->index(0, 1).data(), table->locale()), QStringLiteral("53.65"));
    }

    // The plan in the window the composition main() builds, at the desktop's,
    // the laptop's and a small window's size: the docks give way (their
    // contents scroll) before the plan is smaller than the user needs to
    // watch it, and a desktop's docks keep the width their contents need.
    // The engineering controls shown once and hidden again leave the side
    // columns as wide as before, so the object table's columns fit again.
    void planShare_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("roomy");
        QTest::newRow("1920x1050") << QSize(1920, 1050) << true;
        QTest::newRow("1366x698") << kClientArea << false;
        QTest::newRow("1024x700") << QSize(1024, 700) << false;
    }
    void planShare()
    {
        QFETCH(QSize, size);
        QFETCH(bool, roomy);
        std::unique_ptr<ApplicationComposition> app = composedAt(size);
        QVERIFY(app);
        MainWindow *window = app->mainWindow();
        Ui::MainWindow *ui = probe(*window).ui();
        QWidget *surface = probe(*window).plot()->drawingSurface();
        const LegendStrip *strip = probe(*window).plot()->legendStrip();
        // The plan's frame and the layout's rounding take a few pixels. The
        // plan is watched with its legend, in the strip below it.
        const QSize least = DockLayout::kPlanSize - QSize(6, 6);
        const auto plan
            = [surface, strip] { return surface->visibleRegion().boundingRect().size() + QSize(0, strip->height()); };
        QTRY_VERIFY2_WITH_TIMEOUT(plan().width() >= least.width() && plan().height() >= least.height(),
                     qPrintable(QStringLiteral("the plan is %1 x %2 px").arg(plan().width()).arg(plan().height())), loadScaledMs(5000));
        QTest::qWait(100); // the layout has settled
        QStringList faults;
        if (roomy)
            for (QScrollArea *area : window->findChildren<QScrollArea *>())
                if (area->parentWidget() && qobject_cast<QDockWidget *>(area->parentWidget())
                    && area->horizontalScrollBar()->isVisible())
                    faults << nameOf(area) + QStringLiteral(" scrolls sideways");

        QTableView *table = ui->tableViewObjectlist1;
        const auto fits = [table] { return table->horizontalHeader()->length() <= table->viewport()->width(); };
        const bool fitBefore = fits();
        QHash<QString, int> before;
        for (QDockWidget *dock : window->findChildren<QDockWidget *>())
            before.insert(dock->objectName(), dock->width());
        window->slotToggleViewSettings();
        QTest::qWait(100);
        window->slotToggleViewSettings();
        QTest::qWait(100);
        for (QDockWidget *dock : window->findChildren<QDockWidget *>())
            if (dock->width() != before.value(dock->objectName()))
                faults << QStringLiteral("%1 is %2 px wide after the engineering controls, %3 before")
                              .arg(dock->objectName()).arg(dock->width()).arg(before.value(dock->objectName()));
        if (fitBefore && !fits())
            faults << QStringLiteral("the object table's columns (%1 px) no longer fit its %2 px")
                          .arg(table->horizontalHeader()->length()).arg(table->viewport()->width());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    }

    // Every dock shows at least three lines of its list (the event
    // messages, the counting and object tables) without scrolling the dock,
    // in the window main() composes, at the desktop's, the laptop's and a
    // small window's size: a list cut to part of a line cannot be read.
    void docksShowThreeLines_data() { planShare_data(); }
    void docksShowThreeLines()
    {
        QFETCH(QSize, size);
        std::unique_ptr<ApplicationComposition> app = composedAt(size);
        QVERIFY(app);
        MainWindow *window = app->mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(app->window(), loadScaledMs(5000)));
        const auto faults = [window] {
            QStringList found;
            int lists = 0;
            for (QDockWidget *dock : window->findChildren<QDockWidget *>()) {
                if (!dock->isVisible())
                    continue;
                for (QAbstractItemView *view : dock->findChildren<QAbstractItemView *>()) {
                    if (!view->isVisibleTo(dock))
                        continue; // on a tab not shown, or a closed popup
                    ++lists;
                    auto *table = qobject_cast<QTableView *>(view);
                    const bool rows = view->model() && view->model()->rowCount() > 0;
                    const int line = rows ? view->sizeHintForRow(0)
                                   : table ? table->verticalHeader()->defaultSectionSize()
                                           : view->fontMetrics().height();
                    const int shown = view->viewport()->visibleRegion().boundingRect().height();
                    if (shown < 3 * line)
                        found << QStringLiteral("%1 in %2 shows %3 px of 3 lines of %4 px")
                                     .arg(nameOf(view), dock->windowTitle())
                                     .arg(shown)
                                     .arg(line);
                }
            }
            if (lists < 3)
                found << QStringLiteral("only %1 lists in the docks").arg(lists);
            return found;
        };
        shoot(app->window());
        QTRY_VERIFY2_WITH_TIMEOUT(faults().isEmpty(), qPrintable(faults().join(QStringLiteral("; "))), loadScaledMs(5000));
    }

    // The class legend in the window main() composes, at the desktop's, the
    // laptop's and a small window's size: its strip lies outside the part of
    // the plan in view and shows every class whole, and the plan's top-left
    // corner shows what the plan draws there (an object), nothing over it.
    void legendBesideThePlan_data() { planShare_data(); }
    void legendBesideThePlan()
    {
        QFETCH(QSize, size);
        std::unique_ptr<ApplicationComposition> app = composedAt(size);
        QVERIFY(app);
        MainWindow *window = app->mainWindow();
        swplot *plan = probe(*window).plot();
        QWidget *surface = plan->drawingSurface();
        LegendStrip *strip = plan->legendStrip();
        const QSize least = DockLayout::kPlanSize - QSize(6, 6);
        const auto seen = [surface] {
            const QRect r = surface->visibleRegion().boundingRect();
            return QRect(surface->mapToGlobal(r.topLeft()), r.size());
        };
        QTRY_VERIFY_WITH_TIMEOUT(seen().width() >= least.width() && seen().height() + strip->height() >= least.height()
                    && strip->height() == strip->heightForWidth(strip->width()), loadScaledMs(5000));
        const QRect stripRect(strip->mapToGlobal(QPoint(0, 0)), strip->size());
        QVERIFY2(!stripRect.intersects(seen()), qPrintable(QStringLiteral("legend %1,%2 %3x%4, plan %5,%6 %7x%8")
                                                               .arg(stripRect.x())
                                                               .arg(stripRect.y())
                                                               .arg(stripRect.width())
                                                               .arg(stripRect.height())
                                                               .arg(seen().x())
                                                               .arg(seen().y())
                                                               .arg(seen().width())
                                                               .arg(seen().height())));
        QStringList classes;
        for (const LegendStrip::Entry &e : strip->entries()) {
            classes << e.text;
            QVERIFY2((QRegion(e.square | e.textRect) - strip->visibleRegion()).isEmpty(), qPrintable(e.text));
        }
        QCOMPARE(classes, QStringList({"PEDESTRIAN/BIKE", "CAR", "SMALL TRUCK", "BIG TRUCK"}));

        // A car where the legend lay in the plan's corner.
        const QPoint corner(40, 40);
        const sw_point_t at = plan->pixelToMetres(0, corner.x() / plan->zoom, corner.y() / plan->zoom);
        const QColor before = plan->composedFrame().pixelColor(corner);
        VMR6400_ObjectList_t lists[2];
        std::memset(lists, 0, sizeof lists);
        lists[0].header.format = 1;
        lists[0].header.count = 1;
        lists[0].objects[0].id = 1;
        lists[0].objects[0].objectType = 30;
        lists[0].objects[0].zone1 = -1;
        lists[0].objects[0].zone2 = -1;
        lists[0].objects[0].x = at.x;
        lists[0].objects[0].y = at.y;
        lists[0].objects[0].speed = 10.0f;
        plan->slotObjectList({lists[0], lists[1]});
        const QColor after = plan->composedFrame().pixelColor(corner);
        QVERIFY2(after.red() > after.green() + 60 && after != before,
                 qPrintable(QStringLiteral("%1 before, %2 with the car").arg(before.name(), after.name())));
    }

    // The range-Doppler view needs OpenGL, so an X display (the surface's own
    // geometry is tested with the view).
    void rangeDopplerView()
    {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            QSKIP("measured on the X display by tst_windowfit_xvfb");
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            VERDANTA_MISSING_PEER(QStringLiteral("the range-Doppler view needs an X display with OpenGL, not ")
                                  + QGuiApplication::platformName());
        auto frame = std::make_unique<VMR6400_TargetList_t>();
        std::memset(frame.get(), 0, sizeof *frame);
        for (int i = 0; i < VMR6400_MAP_ROWS; ++i)
            for (int j = 0; j < VMR6400_MAP_COLUMNS; ++j)
                frame->magnitudeMap[i][j] = 10.0f + 5000.0f * float(std::exp(-((i - 128) * (i - 128) + (j - 60) * (j - 60)) / 200.0));
        plot3d view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, loadScaledMs(5000)));
        view.slotUpdate(frame.get());
        const QStringList faults = faultsOf(&view);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    }
};

QTEST_MAIN(tst_windowfit)
#include "tst_windowfit.moc"
