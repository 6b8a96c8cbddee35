// The configuration wizard and the connect dialog by keyboard, in the
// window main() composes: on every page of the wizard Tab gives the focus to
// each enabled control in view once per round, in reading order (the sensor
// selector, the tree, the page's controls top to bottom with Send among
// them, its Next, then Close), Shift+Tab walks the same round backwards,
// nothing hidden or decorative takes the focus, a control of a page that
// scrolls is scrolled into view, and Return on a tree item shows its page;
// on the narrowed wizard too, where Tab takes the page's stacked controls
// top to bottom.
// The connect dialog's round runs through the address, Ok and Cancel; its
// picture takes no focus.

#include "appfixture.h"
#include "composition.h"
#include "connectdriver.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "myipaddressdialog.h"
#include "swplot.h"
#include "ui_mainwindow.h"
#include "ui_myipaddressdialog.h"
#include "ui_wizard.h"
#include "wizard.h"
#include "testdeadline.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// The control that holds the focus: inner parts (a spin box's line edit)
// stand for their control.
QWidget *controlOf(QWidget *w)
{
    while (w && (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_"))))
        w = w->parentWidget();
    return w;
}

struct Walk {
    QList<QWidget *> order;  // the controls focused, from the one after the start
    bool closed = false;     // the focus came back to the start
    QStringList faults;      // focused while hidden, cut off or scrolled away
};

// Presses Tab (or Shift+Tab) from `start` until the focus is back there, at
// most 200 times, noting each control focused and whether the operator can
// see it: shown, enabled, and whole inside its window and the part of its
// page in view.
Walk walkFocus(QWidget *start, bool forward)
{
    Walk walk;
    start->setFocus(Qt::OtherFocusReason);
    if (controlOf(QApplication::focusWidget()) != start) {
        walk.faults << QStringLiteral("%1 takes no focus").arg(start->objectName());
        return walk;
    }
    for (int i = 0; i < 200; ++i) {
        QWidget *at = QApplication::focusWidget();
        if (forward)
            QTest::keyClick(at, Qt::Key_Tab);
        else
            QTest::keyClick(at, Qt::Key_Backtab, Qt::ShiftModifier);
        QCoreApplication::processEvents(); // as between two presses of the operator
        QWidget *now = controlOf(QApplication::focusWidget());
        if (!now) {
            walk.faults << QStringLiteral("the focus left the window");
            return walk;
        }
        if (now == start) {
            walk.closed = true;
            return walk;
        }
        walk.order << now;
        const QString name = now->objectName();
        if (!now->isVisible() || !now->isEnabled())
            walk.faults << name + QStringLiteral(" is focused while hidden or disabled");
        // The part of it the operator sees: a control taller than the view
        // of its page shows as much as fits.
        const QRect seen = now->visibleRegion().boundingRect();
        QWidget *view = nullptr;
        for (QWidget *p = now->parentWidget(); p && !view; p = p->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(p))
                view = area->viewport();
        const int room = view ? view->height() : now->window()->height();
        if (seen.width() < now->width() || seen.height() < qMin(now->height(), room))
            walk.faults << QStringLiteral("%1 is focused with %2x%3 of its %4x%5 px in view")
                               .arg(name).arg(seen.width()).arg(seen.height()).arg(now->width()).arg(now->height());
    }
    walk.faults << QStringLiteral("the focus did not come back to %1 in 200 presses").arg(start->objectName());
    return walk;
}

// The controls' names, one string, so that a mismatch shows both rounds.
QString names(const QList<QWidget *> &widgets)
{
    QStringList n;
    for (const QWidget *w : widgets)
        n << w->objectName();
    return n.join(QStringLiteral(", "));
}

// Every control of `window` an operator could use now: shown, enabled and
// taking the focus by Tab.
QList<QWidget *> usableControls(QWidget *window)
{
    QList<QWidget *> found;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (w->window() != window || !w->isVisible() || !w->isEnabled() || w->focusProxy()
            || (w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus)
            continue;
        if (QWidget *c = controlOf(w); c && !found.contains(c))
            found << c;
    }
    return found;
}

const QStringList kHead = {"comboBoxSensor", "pushButtonAddSensor", "pushButtonRemoveSensor", "treeWidget"};
const QStringList kTail = {"pushButtonClose"};

} // namespace

class tst_wizardkeys : public QObject, public apptest::AppFixture<>
{
    Q_OBJECT

    std::unique_ptr<ApplicationComposition> app;
    wizard *w = nullptr;
    QSize wideSize;

private slots:
    // The wizard as the Configuration action opens it, the local tracker on
    // (so that Send is enabled without a sensor), and one of each item the
    // pages make, so that their settings are enabled.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolate();
        app = apptest::composeApplication();
        QVERIFY(app);
        MainWindow *window = app->mainWindow();
        probe(*window).ui()->checkUseLocalTracker->setVisible(true);
        probe(*window).ui()->checkUseLocalTracker->click();
        probe(*window).ui()->actionConfiguration->trigger();
        w = probe(*window).configWizard();
        QVERIFY(w && w->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), w, loadScaledMs(5000));
        const auto show = [this](const char *page) {
            QTreeWidgetItem *item = w->ui->treeWidget->findItems(QString::fromLatin1(page),
                                                                 Qt::MatchExactly | Qt::MatchRecursive).value(0);
            emit w->ui->treeWidget->itemClicked(item, 0);
        };
        show("Event Zones");
        w->ui->toolButtonEventZoneAdd->click();
        show("Ignore Zones");
        w->ui->toolButtonIgnoreZoneAdd->click();
        show("Text label");
        w->ui->toolButtonTextlabelAdd->click();
        show("Lineals");
        w->ui->toolButtonLinealAdd->click();
        QVERIFY(w->ui->groupBoxEventZones->isEnabled());
        QVERIFY(w->ui->groupBoxIgnoreZones->isEnabled());
        QVERIFY(w->ui->groupBoxTextlabel->isEnabled());
        // The offscreen screen (800 x 600) is too small for the wizard and
        // the plan beside it, so the wizard was narrowed there (its groups
        // stacked, tst_wizardroom): laid out here as on a desktop screen, its pages as wide as their controls need and as
        // short as the screen, so that they scroll down.
        w->setNarrowPages(false);
        w->setFixedSize(w->size().expandedTo(QSize(w->minimumSizeHint().width(), 0)));
        wideSize = w->size();
    }
    // Back to the desktop layout after a case on the narrowed wizard.
    void cleanup()
    {
        if (!w)
            return;
        w->setNarrowPages(false);
        w->setMinimumSize(0, 0);
        w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        w->setFixedSize(wideSize);
    }
    void cleanupTestCase()
    {
        if (w) {
            w->configurationSent = 1;
            w->close();
        }
        app.reset();
        release();
    }

    // Each page, shown by Return on its tree item: the round of Tab and of
    // Shift+Tab, against the page's controls in reading order; also on the
    // wizard narrowed as far as it goes (as beside the plan on a small
    // screen), where its controls stand in one column and Tab takes them
    // top to bottom, left to right on a line.
    void tabWalksThePage_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("controls");
        QTest::addColumn<bool>("narrowed");
        for (const bool narrowed : {false, true})
            addPageRows(narrowed);
    }
    void tabWalksThePage()
    {
        QFETCH(QString, page);
        QFETCH(int, index);
        QFETCH(QStringList, controls);
        QFETCH(bool, narrowed);
        if (narrowed) {
            w->setNarrowPages(true);
            w->setMinimumSize(0, 0);
            w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            w->setFixedSize(w->minimumSizeHint().width(), wideSize.height());
            QVERIFY(w->width() < wideSize.width());
        }
        QTreeWidget *tree = w->ui->treeWidget;
        QTreeWidgetItem *item = tree->findItems(page, Qt::MatchExactly | Qt::MatchRecursive).value(0);
        QVERIFY(item);
        tree->expandAll();
        tree->setFocus(Qt::OtherFocusReason);
        tree->setCurrentItem(item);
        QTest::keyClick(tree, Qt::Key_Return);
        QCOMPARE(w->ui->tabWidget->currentIndex(), index);
        QCoreApplication::processEvents();
        if (index == 5) // Send is offered: the local tracker takes the site
            QVERIFY(w->ui->pushButtonApplySettings->isEnabled());

        const QStringList round = kHead + controls + kTail;
        const Walk forward = walkFocus(w->ui->comboBoxSensor, true);
        QVERIFY2(forward.faults.isEmpty(), qPrintable(forward.faults.join(QStringLiteral("; "))));
        QVERIFY(forward.closed);
        QCOMPARE(names(forward.order), round.mid(1).join(QStringLiteral(", ")));

        const Walk backward = walkFocus(w->ui->comboBoxSensor, false);
        QVERIFY2(backward.faults.isEmpty(), qPrintable(backward.faults.join(QStringLiteral("; "))));
        QVERIFY(backward.closed);
        QStringList reversed;
        for (auto it = round.crbegin(); it != round.crend() - 1; ++it)
            reversed << *it;
        QCOMPARE(names(backward.order), reversed.join(QStringLiteral(", ")));

        // Nothing the operator could use is left out of the round.
        QStringList missed;
        const QList<QWidget *> reached = forward.order + QList<QWidget *>{w->ui->comboBoxSensor};
        for (QWidget *c : usableControls(w))
            if (!reached.contains(c))
                missed << c->objectName();
        QVERIFY2(missed.isEmpty(), qPrintable(missed.join(QStringLiteral(", "))));

        // Narrowed, each control of the page stands below the one before it,
        // or beside it to its right.
        if (narrowed) {
            QWidget *content = w->ui->tabWidget->currentWidget()->findChild<QScrollArea *>()->widget();
            QWidget *previous = nullptr;
            QRect before;
            for (QWidget *c : forward.order) {
                if (!content->isAncestorOf(c))
                    continue;
                const QRect at(c->mapTo(content, QPoint(0, 0)), c->size());
                if (previous && at.center().y() <= before.bottom()
                    && !(at.left() >= before.right() && at.top() < before.bottom() && before.top() < at.bottom()))
                    QFAIL(qPrintable(QStringLiteral("%1 at %2,%3 comes after %4 at %5,%6")
                                         .arg(c->objectName()).arg(at.x()).arg(at.y())
                                         .arg(previous->objectName()).arg(before.x()).arg(before.y())));
                previous = c;
                before = at;
            }
        }
    }

    // The connect dialog as Connect opens it: one round of Tab runs from the
    // list of found sensors through the four address boxes to Ok and Cancel;
    // Shift+Tab walks it backwards; the picture beside the address is never
    // focused.
    void connectDialogRound()
    {
        MainWindow *window = app->mainWindow();
        w->hide();
        QStringList faults;
        QString forwardNames, backwardNames;
        bool seen = false;
        QTimer hand;
        hand.setInterval(20);
        connect(&hand, &QTimer::timeout, this, [&] {
            auto *d = qobject_cast<myIpAddressDialog *>(QApplication::activeModalWidget());
            if (seen || !d || !d->isVisible() || QApplication::activeWindow() != d)
                return;
            seen = true;
            const Walk forward = walkFocus(d->ui->ip1, true);
            const Walk backward = walkFocus(d->ui->ip1, false);
            faults << forward.faults << backward.faults;
            if (!forward.closed || !backward.closed)
                faults << QStringLiteral("a round did not close");
            forwardNames = names(forward.order);
            backwardNames = names(backward.order);
            for (const QList<QWidget *> &order : {forward.order, backward.order})
                if (order.contains(d->ui->graphicsView))
                    faults << QStringLiteral("the picture takes the focus");
            d->ui->cancel->click();
        });
        hand.start();
        probe(*window).ui()->actionConnect1->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(seen, loadScaledMs(5000));
        hand.stop();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
        QCOMPARE(forwardNames, QStringLiteral("ip2, ip3, ip4, ok, cancel, listWidgetDevices"));
        QCOMPARE(backwardNames, QStringLiteral("listWidgetDevices, cancel, ok, ip4, ip3, ip2"));
        QVERIFY(!probe(*window).handle1());
    }

private:
    void addPageRows(bool narrowed)
    {
        const auto row = [narrowed](const char *name) -> QTestData & {
            return narrowed ? QTest::addRow("%s narrowed", name) : QTest::newRow(name);
        };
        row("Welcome") << "Welcome" << 0 << QStringList{"pushButtonNext1"} << narrowed;
        row("Site Plan") << "Site Plan" << 1 << QStringList{"pushButtonNext2"} << narrowed;
        row("Background") << "Background" << 2
                          << QStringList{"lineEditBG_ImagePath", "toolButtonImagePath", "toolButtonMapCapture",
                                         "doubleSpinBoxBackgroundRotation", "spinBoxBGScale", "pushButtonNext3"}
                          << narrowed;
        row("Reference Length") << "Reference Length" << 3
                                << QStringList{"doubleSpinBoxReferenceLength", "pushButtonNext4"} << narrowed;
        row("Sensor Position")
            << "Sensor Position" << 4
            << QStringList{"doubleSpinBoxSensorAzimuthAngle",     "pushButtonMoveSensorUP",
                           "pushButtonMoveSensorLEFT",            "doubleSpinBoxSensorMoveValue",
                           "pushButtonMoveSensorRIGHT",           "pushButtonMoveSensorDOWN",
                           "doubleSpinBoxSensorInstallationHeight", "doubleSpinBoxSensorElevationAngle",
                           "doubleSpinBoxSensorRoadGradientAngle", "comboBoxFrequencyChannel",
                           "spinBoxMaxStopTime",                  "pushButtonHelp1",
                           "checkBoxHighwayMode",                 "pushButtonHelp2",
                           "pushButtonNext5"}
            << narrowed;
        row("Lineals") << "Lineals" << 8
                       << QStringList{"toolButtonLinealAdd", "toolButtonLinealRemove", "listWidgetLineals",
                                      "pushButtonNext9"}
                       << narrowed;
        row("Event Zones")
            << "Event Zones" << 6
            << QStringList{"comboBoxEventZones",       "toolButtonEventZoneAdd",    "toolButtonEventZoneRemove",
                           "lineEditEventZoneName",    "comboBoxEventZoneType",     "spinBoxPhaseNumber",
                           "spinBoxEventmessageDelay", "toolButtonEtaAdd",
                           "spinBoxOutputNumer",       "spinBoxEventmessageExtend", "toolButtonConditionAdd",
                           "toolButtonConditionEdit",  "toolButtonConditionRemove", "tableViewConditionlist",
                           "pushButtonNext6_2"}
            << narrowed;
        row("Ignore Zones") << "Ignore Zones" << 7
                            << QStringList{"comboBoxIgnoreZones", "toolButtonIgnoreZoneAdd",
                                           "toolButtonIgnoreZoneRemove", "lineEditIgnoreZoneName",
                                           "checkBox_IgnoreEverything", "pushButtonNext8"}
                            << narrowed;
        row("Text label")
            << "Text label" << 9
            << QStringList{"comboBoxTextlabel",          "toolButtonTextlabelAdd",         "toolButtonTextlabelRemove",
                           "lineEditTextlabelText",      "toolButtonTextlabelColor",       "spinBoxTextlabelFontsize",
                           "checkBoxTextlabelFontBold",  "checkBoxTextlabelFontUnderline", "checkBoxTextlabelFontItalic",
                           "doubleSpinBoxTextlabelRotationAngle", "pushButtonNext10"}
            << narrowed;
        row("Save Configuration") << "Save Configuration" << 5 << QStringList{"pushButtonApplySettings"} << narrowed;
    }
};

QTEST_MAIN(tst_wizardkeys)
#include "tst_wizardkeys.moc"
